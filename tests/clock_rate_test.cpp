// Clock-rate programming seen from the card: the words its synthesiser
// latches, the rate it then runs at, the rates refused, and the
// window-adjust bits of control register 3 that its calibration gives.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "calibration/model_flags.h"
#include "card/clock_synthesiser.h"
#include "card/registers.h"
#include "tests/fixture.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

constexpr uint32_t MOD_2095 = 2095;
constexpr uint32_t WINADJ_BITS = 0xF000;  // bits 12..15 of control register 3
constexpr unsigned WINADJ_SHIFT = 12;
constexpr size_t SYNTH_WRITES = 600;  // six words of 100 register-3 writes
constexpr size_t WINADJ_WRITES = 4;

// Saved words by slot, as an internal-reference start-up leaves them.
const std::vector<uint32_t> STARTUP_SLOTS = {0x00C80000, 0x80000141, 0x00015E42,
                                             0xE9000013, 0x619161DC, 0x00400005};

// 1,234,567,800 Hz after that start-up: k 2, INT 493, FRAC 1733.
constexpr double WORKED_REQUEST = 1234567800.0;
constexpr double WORKED_RESULT = 1234568019.09;  // to the cent
const std::vector<uint32_t> WORKED_WORDS = {0x61A161DC, 0x00F68000, 0x00F6B628,
                                            0x80004179, 0x00F6B628, 0x80004179};
const std::vector<uint32_t> WORKED_SLOTS = {0x00F6B628, 0x80004179, 0x00015E42,
                                            0xE9000013, 0x61A161DC, 0x00400005};

const char *const UNLISTED_ORDINARY = "Quorvane_E_SN99999_M2";     // default table W01
const char *const LISTED_ORDINARY = "Quorvane_C_SN00119_M2";       // W04: nibbles that differ
const char *const LISTED_KELDO = "Quorvane_Z_Keldo_SN0900_M8";     // W11
const char *const UNLISTED_KELDO = "Quorvane_Z_Keldo_SN0999_M8";   // W01
const char *const LISTED_ORVIKX = "Quorvane_Z_OrvikX1_SN368_M16";  // V26
const char *const UNLISTED_ORVIKX = "Quorvane_Z_OrvikX9_SN999_M16";  // V01
const char *const UNLISTED_ORVIK = "Quorvane_Z_OrvikC_SN999_M16";  // V01

// The setting as the card's synthesiser registers hold it.
uint32_t LatchedK(const sim::Card &card) { return (card.synth[4] >> 20) & 7; }
uint32_t LatchedINT(const sim::Card &card) { return (card.synth[0] >> 15) & 0xFFFF; }
uint32_t LatchedFRAC(const sim::Card &card) { return (card.synth[0] >> 3) & 0xFFF; }
uint32_t LatchedMOD(const sim::Card &card) { return (card.synth[1] >> 3) & 0xFFF; }

uint32_t WinAdjField(uint32_t control) { return (control & WINADJ_BITS) >> WINADJ_SHIFT; }

std::vector<uint32_t> SavedWords() { return std::vector<uint32_t>(SynthWords, SynthWords + 6); }

void SetSavedWords(const std::vector<uint32_t> &words) {
    for (size_t slot = 0; slot < words.size(); ++slot) SynthWords[slot] = words[slot];
}

// One request and what an initialised card then does.
struct RateRow {
    double request;
    uint32_t k, INT, FRAC;
    double result;
    uint8_t code;  // window-adjust bits from the card's own table
};

class ClockRate : public SimTest {
protected:
    // Lists the card and opens it as card 1, so the model flags follow its description.
    static int OpenOnly(const std::string &description) {
        const int id = AddCard(description);
        SetCardName("Quorvane");
        EXPECT_EQ(Quorvane_Open(1), STATUS_OK);
        return id;
    }
    static int OpenAndStart(const std::string &description) {
        const int id = OpenOnly(description);
        EXPECT_EQ(Quorvane_Initialize(1), STATUS_OK);
        return id;
    }

    // A fresh driver and library inside one test.
    static void Fresh() {
        sim::Reset();
        ResetLibraryState();
    }

    static void SetWindowAdjustBits(uint32_t bits) {
        EXPECT_EQ(Quorvane_Write_Reg(1, REG_CONTROL,
                                     (RegisterShadow[REG_CONTROL] & ~WINADJ_BITS) |
                                         bits << WINADJ_SHIFT),
                  STATUS_OK);
    }

    // Sets every row's rate on card 1, started up with the internal
    // reference. The card runs at its synthesiser's rate times runFactor.
    static void ExpectRows(int id, const std::vector<RateRow> &rows, double runFactor) {
        for (const RateRow &row : rows) {
            SCOPED_TRACE(::testing::Message() << "request " << std::to_string(row.request));
            const size_t latchedBefore = Card(id).synthWords.size();
            sim::ClearLog();
            const double result = Quorvane_SetClkRate(1, row.request);
            const sim::Card &card = Card(id);
            EXPECT_NEAR(result, row.result, 0.005);
            EXPECT_EQ(result, runFactor * sim::SynthRate(card));
            EXPECT_EQ(LatchedK(card), row.k);
            EXPECT_EQ(LatchedINT(card), row.INT);
            EXPECT_EQ(LatchedFRAC(card), row.FRAC);
            EXPECT_EQ(LatchedMOD(card), MOD_2095);
            // Bits outside the fields stay as the start-up words had them.
            EXPECT_EQ(card.synth[4], 0x618161DCu | row.k << 20);
            EXPECT_EQ(card.synth[0], row.INT << 15 | row.FRAC << 3);
            EXPECT_EQ(card.synth[1], 0x80004179u);
            EXPECT_EQ(card.synth[2], STARTUP_SLOTS[2]);
            EXPECT_EQ(card.synthWords.size(), latchedBefore + 6);
            EXPECT_EQ(CountOf(sim::Fn::Write), SYNTH_WRITES + WINADJ_WRITES);
            EXPECT_EQ(sim::WindowAdjustBits(card), row.code);
        }
    }
};

// The range's limits, 25 MHz and 6 GHz, are both rows here.
TEST_F(ClockRate, OrdinaryCardGetsTheFirstGridRateNotBelowTheRequest) {
    const int id = OpenAndStart(LISTED_ORDINARY);
    ExpectRows(id,
               {
                   {25e6, 7, 320, 0, 25e6, 0x00},  // below every threshold
                   {100e6, 5, 320, 0, 100e6, 0x22},
                   {1e9, 2, 400, 0, 1e9, 0x33},
                   {WORKED_REQUEST, 2, 493, 1733, WORKED_RESULT, 0x11},
                   {2e9, 1, 400, 0, 2e9, 0x11},
                   {2.6e9, 1, 520, 0, 2.6e9, 0x23},
                   {2.75e9, 1, 550, 0, 2.75e9, 0x30},
                   {3.002e9, 1, 600, 838, 3.002e9, 0x01},  // k 1 wins over k 0
                   {6e9, 0, 600, 0, 6e9, 0x01},
               },
               1.0);
}

// Looked up with the request: at the halved rate 1 GHz would give 0x33 and
// 2 GHz 0x22.
TEST_F(ClockRate, KeldoCardRunsItsSynthesiserAtHalfTheRequest) {
    const int id = OpenAndStart(LISTED_KELDO);
    ExpectRows(id,
               {
                   {25e6, 7, 300, 0, 46875000.0, 0x00},
                   {40e6, 7, 300, 0, 46875000.0, 0x00},
                   {46875000.0, 7, 300, 0, 46875000.0, 0x00},
                   {1e9, 3, 400, 0, 1e9, 0x22},
                   {2e9, 2, 400, 0, 2e9, 0x00},
                   {6e9, 1, 600, 0, 6e9, 0x00},
               },
               2.0);
}

// Every request, refusable or not, becomes 4 GHz and is looked up there;
// at 1e12 the table would give 0x00 and at 2 GHz 0x11.
TEST_F(ClockRate, OrvikXCardRunsAt4GHzWhateverIsAsked) {
    const int id = OpenAndStart(LISTED_ORVIKX);
    std::vector<RateRow> rows;
    for (const double request : {25e6, 2e9, 6e9, 1e12, 1.0, 0.0, -5e9, NaN, INF, -INF})
        rows.push_back({request, 0, 400, 0, 4e9, 0x33});
    ExpectRows(id, rows, 1.0);
}

TEST_F(ClockRate, WorkedWordSequenceAfterInternalStartUp) {
    const int id = OpenAndStart(UNLISTED_ORDINARY);
    sim::ClearLog();
    const double result = Quorvane_SetClkRate(1, WORKED_REQUEST);
    EXPECT_NEAR(result, WORKED_RESULT, 0.005);
    EXPECT_EQ(result, sim::SynthRate(Card(id)));

    const auto writes = Writes();
    ASSERT_EQ(writes.size(), SYNTH_WRITES + WINADJ_WRITES);
    for (size_t i = 0; i < SYNTH_WRITES; ++i) {
        ASSERT_EQ(writes[i].size(), 8u) << "write " << i;
        EXPECT_EQ(writes[i][0] | writes[i][1] | writes[i][2], 0) << "write " << i;
        EXPECT_EQ(writes[i][3], REG_CONTROL) << "write " << i;
    }
    const auto &latched = Card(id).synthWords;
    ASSERT_EQ(latched.size(), 12u);  // the six start-up words, then these
    EXPECT_EQ(std::vector<uint32_t>(latched.begin() + 6, latched.end()), WORKED_WORDS);
    EXPECT_EQ(SavedWords(), WORKED_SLOTS);
    EXPECT_EQ(std::vector<uint32_t>(Card(id).synth.begin(), Card(id).synth.end()), WORKED_SLOTS);
}

// The rate change sends the same six words; the reference shows only in the
// synthesiser's register 2, and the reference bit of register 3 stays set.
TEST_F(ClockRate, ExternalReferenceKeepsItsWordTwo) {
    const int id = OpenOnly(UNLISTED_ORDINARY);
    ASSERT_EQ(Quorvane_Ext10MHz(1, 1), 0);
    const double result = Quorvane_SetClkRate(1, WORKED_REQUEST);
    EXPECT_NEAR(result, WORKED_RESULT, 0.005);
    EXPECT_EQ(result, sim::SynthRate(Card(id)));
    const auto &latched = Card(id).synthWords;
    ASSERT_EQ(latched.size(), 12u);
    EXPECT_EQ(std::vector<uint32_t>(latched.begin() + 6, latched.end()), WORKED_WORDS);
    std::vector<uint32_t> expected = WORKED_SLOTS;
    expected[2] = 0x00004E42;
    EXPECT_EQ(SavedWords(), expected);
    EXPECT_EQ(std::vector<uint32_t>(Card(id).synth.begin(), Card(id).synth.end()), expected);
    EXPECT_TRUE(Card(id).registers[REG_CONTROL] & CTRL_EXT_10MHZ);
}

// Without a start-up every saved word is 0, so every word carries address 0
// and is filed in slot 0; slot 1 is never written.
TEST_F(ClockRate, WithoutStartUpEveryWordGoesToRegisterZero) {
    const int id = OpenOnly(UNLISTED_ORDINARY);
    EXPECT_NEAR(Quorvane_SetClkRate(1, WORKED_REQUEST), WORKED_RESULT, 0.005);
    const std::vector<uint32_t> sent = {0x00200000, 0x00F68000, 0x00F6B628,
                                        0x00004178, 0x00003628, 0x00004178};
    EXPECT_EQ(Card(id).synthWords, sent);
    EXPECT_EQ(SavedWords(), std::vector<uint32_t>({0x4178, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Card(id).synthLatched[0]);
    for (size_t slot = 1; slot < 6; ++slot) EXPECT_FALSE(Card(id).synthLatched[slot]) << slot;
}

TEST_F(ClockRate, RatesOutsideTheRangeAreRefusedWithoutAnyDriverCall) {
    const int ordinary = AddCard(UNLISTED_ORDINARY);
    const int keldo = AddCard(LISTED_KELDO);
    const double refused[] = {std::nextafter(25e6, 0.0),
                              std::nextafter(6e9, INF),
                              0.0,
                              -25e6,
                              12.5e6,  // a Keldo card's halved target would be in range
                              6.1e9,
                              std::numeric_limits<double>::max(),
                              NaN,
                              -NaN,
                              INF,
                              -INF};
    const std::vector<uint32_t> saved = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    SetCardName("Quorvane");
    for (const int card : {1, 2}) {
        ASSERT_EQ(Quorvane_Open(card), STATUS_OK);
        EXPECT_EQ(IsKeldo, card == 2 ? 1 : 0);
        SetSavedWords(saved);
        const uint32_t shadow = RegisterShadow[REG_CONTROL];
        sim::ClearLog();
        for (const double rate : refused) {
            EXPECT_EQ(Quorvane_SetClkRate(card, rate), 0.0) << "card " << card << " rate " << rate;
            EXPECT_TRUE(sim::Log().empty()) << "card " << card << " rate " << rate;
        }
        EXPECT_EQ(SavedWords(), saved);
        EXPECT_EQ(RegisterShadow[REG_CONTROL], shadow);
    }
    EXPECT_TRUE(Card(ordinary).controlWords.empty());
    EXPECT_TRUE(Card(keldo).controlWords.empty());
}

// The window-adjust bits need no start-up: they follow the control
// register's shadow, which the synthesiser writes leave alone there.
struct LookupRow {
    const char *description;
    double request;
    double result;
    uint8_t code;
};

TEST_F(ClockRate, UnlistedCardsTakeTheDefaultTableOfTheirKind) {
    const LookupRow rows[] = {
        {UNLISTED_ORDINARY, 2.8e9, 2.8e9, 0x22},  // a listed W04 card gets 0x01
        {UNLISTED_ORDINARY, 2.1e9, 2.1e9, 0x33},
        {UNLISTED_ORDINARY, 1e9, 1e9, 0x00},
        {UNLISTED_ORDINARY, 100e6, 100e6, 0x33},
        {UNLISTED_ORDINARY, 99999999.0, 100e6, 0x00},  // the grid rate is not what is looked up
        {UNLISTED_KELDO, 2.1e9, 2.1e9, 0x33},          // halved it would be 0x00
        {UNLISTED_ORVIK, 6e9, 6e9, 0x00},              // an Orvik card is not fixed at 4 GHz
        {UNLISTED_ORVIK, 3.95e9, 3.95e9, 0x22},
        {UNLISTED_ORVIK, 25e6, 25e6, 0x22},
        {UNLISTED_ORVIKX, 2e9, 4e9, 0x33},         // at 2 GHz it would be 0x00
    };
    for (const LookupRow &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.description << " at " << std::to_string(row.request));
        Fresh();
        const int id = OpenOnly(row.description);
        SetWindowAdjustBits(0x5);  // the bits of code 0x11, which no row expects
        sim::ClearLog();
        EXPECT_NEAR(Quorvane_SetClkRate(1, row.request), row.result, 0.005);
        EXPECT_EQ(CountOf(sim::Fn::Write), SYNTH_WRITES + WINADJ_WRITES);
        EXPECT_EQ(sim::WindowAdjustBits(Card(id)), row.code);
        EXPECT_EQ(WinAdjField(RegisterShadow[REG_CONTROL]), WinAdjField(Card(id).registers[3]));
    }
}

// Bits 12, 13, 14, 15 are written in that order, one write each, every
// write from the shadow the one before left, even when nothing changes.
// Built-in codes never hold a nibble above 3, so every code costs four.
struct PatternRow {
    const char *description;
    double request;
    uint8_t code;
    uint32_t before;     // bits 12..15 before the call
    uint32_t after[4];   // bits 12..15 after each window-adjust write
};

TEST_F(ClockRate, EachNibbleDrivesItsPairInBitOrder) {
    const PatternRow rows[] = {
        {UNLISTED_ORDINARY, 25e6, 0x00, 0xF, {0xE, 0xC, 0x8, 0x0}},  // four clearing writes
        {UNLISTED_ORDINARY, 25e6, 0x00, 0x0, {0x0, 0x0, 0x0, 0x0}},
        {UNLISTED_ORDINARY, 2.1e9, 0x33, 0x0, {0x1, 0x3, 0x7, 0xF}},
        {UNLISTED_ORDINARY, 2.1e9, 0x33, 0xF, {0xF, 0xF, 0xF, 0xF}},
        {LISTED_ORDINARY, 2.6e9, 0x23, 0x1, {0x0, 0x2, 0x6, 0xE}},
        {LISTED_ORDINARY, 2.8e9, 0x01, 0xF, {0xE, 0xC, 0xC, 0x4}},
        {LISTED_ORDINARY, 2.75e9, 0x30, 0x5, {0x5, 0x7, 0x3, 0x3}},
    };
    for (const PatternRow &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.description << " at " << std::to_string(row.request));
        Fresh();
        const int id = OpenOnly(row.description);
        SetWindowAdjustBits(row.before);
        sim::ClearLog();
        Quorvane_SetClkRate(1, row.request);
        const auto &words = Card(id).controlWords;
        ASSERT_EQ(CountOf(sim::Fn::Write), SYNTH_WRITES + WINADJ_WRITES);
        ASSERT_GE(words.size(), WINADJ_WRITES + 1);
        const uint32_t lastSynthWord = words[words.size() - WINADJ_WRITES - 1];
        EXPECT_EQ(WinAdjField(lastSynthWord), row.before);
        for (size_t i = 0; i < WINADJ_WRITES; ++i) {
            const uint32_t word = words[words.size() - WINADJ_WRITES + i];
            EXPECT_EQ(WinAdjField(word), row.after[i]) << "write " << i;
            EXPECT_EQ(word & ~WINADJ_BITS, lastSynthWord & ~WINADJ_BITS) << "write " << i;
        }
        EXPECT_EQ(sim::WindowAdjustBits(Card(id)), row.code);
    }
}

// The card's details cannot be read once its words are sent: no lookup, no
// window-adjust write, the same result.
struct UnreadableCase {
    const char *name;
    std::function<void(int id)> arm;
};

TEST_F(ClockRate, UnreadableDetailsLeaveTheWindowAdjustBits) {
    const UnreadableCase cases[] = {
        {"device list fails", [](int) { sim::FailNext(sim::Fn::CreateDeviceInfoList, 1, FT_IO_ERROR); }},
        {"detail read fails", [](int) { sim::FailNext(sim::Fn::GetDeviceInfoDetail, 1, FT_IO_ERROR); }},
        {"card unplugged",
         [](int id) {
             sim::SetHook([id](sim::Fn fn) {
                 if (fn == sim::Fn::CreateDeviceInfoList) sim::RemoveDevice(id);
             });
         }},
    };
    for (const UnreadableCase &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const int id = OpenOnly(UNLISTED_ORDINARY);
        SetWindowAdjustBits(0xF);  // 1 GHz would clear them all
        sim::ClearLog();
        c.arm(id);
        EXPECT_EQ(Quorvane_SetClkRate(1, 1e9), 1e9);
        EXPECT_EQ(CountOf(sim::Fn::Write), SYNTH_WRITES);
        EXPECT_EQ(Card(id).synthWords.size(), 6u);
        EXPECT_EQ(sim::WindowAdjustBits(Card(id)), 0x33);
        EXPECT_EQ(WinAdjField(RegisterShadow[REG_CONTROL]), 0xFu);
    }
}

// Writes to a card number with no open card are refused before the driver;
// the words are filed all the same. A listed card's details are still read
// (one read more than enumerating the two devices takes); a card number
// outside 1 to 10 gets no read of its own.
TEST_F(ClockRate, UnwritableCardStillFilesTheWordsAndGivesTheRate) {
    struct Case {
        int32_t card;
        size_t detailReads;
    };
    const Case cases[] = {{2, 3}, {0, 2}, {11, 2}, {-1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "card " << c.card);
        Fresh();
        OpenOnly(UNLISTED_ORDINARY);  // card 1 is open and never addressed
        const int listed = AddCard(UNLISTED_ORDINARY);
        SetSavedWords(STARTUP_SLOTS);
        const uint32_t shadow = RegisterShadow[REG_CONTROL];
        sim::ClearLog();
        EXPECT_NEAR(Quorvane_SetClkRate(c.card, WORKED_REQUEST), WORKED_RESULT, 0.005);
        EXPECT_EQ(CountOf(sim::Fn::Write), 0u);
        EXPECT_EQ(CountOf(sim::Fn::GetDeviceInfoDetail), c.detailReads);
        EXPECT_EQ(SavedWords(), WORKED_SLOTS);
        EXPECT_EQ(RegisterShadow[REG_CONTROL], shadow);
        EXPECT_TRUE(Card(listed).controlWords.empty());
    }
}

// One window-adjust write fails on the way from bits 0x0 to code 0x33: the
// card never gets that bit, and the later words, built from the shadow,
// lack it too.
TEST_F(ClockRate, AFailedWindowAdjustWriteIsMissingFromLaterWords) {
    const uint32_t bits[WINADJ_WRITES] = {CTRL_WINADJ_A0, CTRL_WINADJ_A1, CTRL_WINADJ_B0,
                                          CTRL_WINADJ_B1};
    const uint8_t held[WINADJ_WRITES] = {0x23, 0x13, 0x32, 0x31};
    const int id = OpenOnly(UNLISTED_ORDINARY);
    for (size_t failed = 0; failed < WINADJ_WRITES; ++failed) {
        SCOPED_TRACE(::testing::Message() << "failed write " << failed);
        SetWindowAdjustBits(0x0);
        const size_t wordsBefore = Card(id).controlWords.size();
        size_t writes = 0;
        sim::SetHook([&writes, failed](sim::Fn fn) {
            if (fn == sim::Fn::Write && ++writes == SYNTH_WRITES + 1 + failed)
                sim::FailCall(sim::CallCount(), FT_IO_ERROR);
        });
        EXPECT_EQ(Quorvane_SetClkRate(1, 2.1e9), 2.1e9);
        sim::SetHook(nullptr);
        const auto &words = Card(id).controlWords;
        ASSERT_EQ(words.size(), wordsBefore + SYNTH_WRITES + WINADJ_WRITES - 1);
        for (size_t i = words.size() - (WINADJ_WRITES - 1 - failed); i < words.size(); ++i)
            EXPECT_EQ(words[i] & bits[failed], 0u) << "word " << i;
        EXPECT_EQ(sim::WindowAdjustBits(Card(id)), held[failed]);
        EXPECT_EQ(RegisterShadow[REG_CONTROL] & bits[failed], 0u);
    }
}

}  // namespace
