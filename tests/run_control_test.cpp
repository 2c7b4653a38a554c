// Run, stop, trigger source, soft trigger, debug bit and marker 2: the
// words the card receives in control register 3 and what it then holds.
#include <climits>
#include <functional>

#include "card/registers.h"
#include "tests/card_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;
using Action = std::function<int32_t()>;

constexpr uint32_t STARTUP_WORD = 0x0C000100;  // external trigger, not running

// Concatenates `pair` `times` times, so Repeat({a, b}, 3) gives a, b, a, b, a, b; a count of zero
// or less gives an empty list.
Words Repeat(const Words &pair, int times) {
    Words words;
    for (int i = 0; i < times; ++i) words.insert(words.end(), pair.begin(), pair.end());
    return words;
}

// Concatenates the parts in order; RUN_WORDS uses it to splice 1 + 8 + 1 + 6 + 1 = 17 words.
Words Join(std::initializer_list<Words> parts) {
    Words words;
    for (const auto &part : parts) words.insert(words.end(), part.begin(), part.end());
    return words;
}

// Quorvane_Run's 17 words from the start-up word.
const Words RUN_WORDS = Join({{0x0C100100}, Repeat({0x0C300100, 0x0C100100}, 4), {0x0C000100},
                              Repeat({0x0C200100, 0x0C000100}, 3), {0x0C080100}});

// Card 1 is opened and card 2 is attached but left closed, so the not-open tests have an attached
// card number to try.
class RunControl : public OpenCardTest {
protected:
    void SetUp() override {
        OpenCardTest::SetUp();
        // ASSERT_NO_FATAL_FAILURE stops SetUp when the helper fails fatally, so no test runs on a
        // card that did not open.
        ASSERT_NO_FATAL_FAILURE(OpenCards(1));
        AddCard("Quorvane_E_SN00999_M2");  // card 2: attached, never opened
    }
    // Control register and its shadow at `word`; log and word history empty.
    void StartFrom(uint32_t word) {
        // The register write comes before the clearing, so this set-up word is never counted among
        // the words a test expects.
        ASSERT_EQ(Quorvane_Write_Reg(1, 3, word), STATUS_OK);
        CardNo(1).controlWords.clear();
        sim::ClearLog();
    }
    // Control-register words card 1 has received since the last StartFrom.
    const Words &Received() { return CardNo(1).controlWords; }
};

// One call under test: start is the control word it begins from and words the full sequence the
// card must receive; the last of those words is what register 3 and its shadow must hold
// afterwards.
struct WordsCase {
    const char *call;
    uint32_t start;
    Action action;
    Words words;
};

TEST_F(RunControl, WorkedWordSequences) {
    // The words are rebuilt from the shadow each time: "Run(0), already running" is RUN_WORDS with
    // 0x00080000 ORed into every word, and the soft trigger started from 0x0C010100 ends by
    // writing that word back.
    const WordsCase cases[] = {
        {"Run(0)", STARTUP_WORD, [] { return Quorvane_Run(1, 0); }, RUN_WORDS},
        {"Run(1)", STARTUP_WORD, [] { return Quorvane_Run(1, 1); },
         Join({RUN_WORDS, {0x0C0A0100, 0x0C0A0100, 0x0C0B0100, 0x0C0A0100, 0x0C080100}})},
        {"SelExtTrig(0), SoftTrigger", STARTUP_WORD,
         [] { return Quorvane_SelExtTrig(1, 0) | Quorvane_SoftTrigger(1); },
         {0x0C020100, 0x0C020100, 0x0C020100, 0x0C030100, 0x0C020100, 0x0C020100}},
        {"Debug(1)", STARTUP_WORD, [] { return Quorvane_Debug(1, 1); }, {0x0C800100}},
        {"Stop, not running", STARTUP_WORD, [] { return Quorvane_Stop(1); }, {0x0C000100}},
        {"Stop, running", 0x0C080100, [] { return Quorvane_Stop(1); }, {0x0C000100}},
        {"Run(0), already running", 0x0C080100, [] { return Quorvane_Run(1, 0); },
         Join({{0x0C180100}, Repeat({0x0C380100, 0x0C180100}, 4), {0x0C080100},
               Repeat({0x0C280100, 0x0C080100}, 3), {0x0C080100}})},
        {"SoftTrigger, soft-trigger bit set by the host", 0x0C010100, [] { return Quorvane_SoftTrigger(1); },
         {0x0C030100, 0x0C020100, 0x0C030100, 0x0C020100, 0x0C010100}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_NO_FATAL_FAILURE(StartFrom(c.start));
        EXPECT_EQ(c.action(), 0);
        EXPECT_EQ(Received(), c.words);
        EXPECT_EQ(Writes().size(), c.words.size()) << "one frame per word";
        EXPECT_EQ(AttemptedControlWords(), c.words);
        // The library's shadow and the card's register must agree on the last word after every
        // call.
        EXPECT_EQ(RegisterShadow[3], c.words.back());
        EXPECT_EQ(CardNo(1).registers[3], c.words.back());
    }
}

// Flag values other than 0 and 1: SelExtTrig treats 1, 128 and 255 alike and clears 0x00020000,
// Debug sets 0x00800000 only for 1 and clears it for 0, 2, -1 and 257, and Run(255) sends what
// Run(1) sends.
TEST_F(RunControl, FlagTruthTests) {
    const WordsCase cases[] = {
        {"SelExtTrig(1)", 0x0C020100, [] { return Quorvane_SelExtTrig(1, 1); }, {0x0C000100}},
        {"SelExtTrig(255)", 0x0C020100, [] { return Quorvane_SelExtTrig(1, 255); }, {0x0C000100}},
        {"SelExtTrig(128)", 0x0C020100, [] { return Quorvane_SelExtTrig(1, 128); }, {0x0C000100}},
        {"SelExtTrig(0)", 0x0C000100, [] { return Quorvane_SelExtTrig(1, 0); }, {0x0C020100}},
        {"Debug(1)", 0x0C000100, [] { return Quorvane_Debug(1, 1); }, {0x0C800100}},
        {"Debug(0)", 0x0C800100, [] { return Quorvane_Debug(1, 0); }, {0x0C000100}},
        {"Debug(2)", 0x0C800100, [] { return Quorvane_Debug(1, 2); }, {0x0C000100}},
        {"Debug(-1)", 0x0C800100, [] { return Quorvane_Debug(1, -1); }, {0x0C000100}},
        {"Debug(257)", 0x0C800100, [] { return Quorvane_Debug(1, 257); }, {0x0C000100}},
        {"Run(255)", STARTUP_WORD, [] { return Quorvane_Run(1, 255); },
         Join({RUN_WORDS, {0x0C0A0100, 0x0C0A0100, 0x0C0B0100, 0x0C0A0100, 0x0C080100}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_NO_FATAL_FAILURE(StartFrom(c.start));
        EXPECT_EQ(c.action(), 0);
        EXPECT_EQ(Received(), c.words);
    }
}

// failedWrite counts from the call's first write, attempts is every write made including the
// failed one, and received is what reached the card.
struct FaultCase {
    const char *what;
    Action action;
    int failedWrite;  // 1-based within the call
    size_t attempts;
    Words received;
};

// A failed write leaves the shadow as it was: the later words lack its
// change, every remaining write is still made and the result is 0.
TEST_F(RunControl, FailedWriteInTheMiddleOfASequence) {
    // Worked case: in Run(0) writes 1 to 9 are 0x0C100100 and four pairs; write 10, which clears
    // 0x00100000, fails, so the shadow keeps that bit and all seven later words carry it, ending
    // at 0x0C180100, with 16 of 17 words arriving.
    const FaultCase cases[] = {
        {"Run(0), sequencer reset not set", [] { return Quorvane_Run(1, 0); }, 1, 17,
         Join({Repeat({0x0C200100, 0x0C000100}, 4), {0x0C000100}, Repeat({0x0C200100, 0x0C000100}, 3),
               {0x0C080100}})},
        {"Run(0), sequencer reset not cleared", [] { return Quorvane_Run(1, 0); }, 10, 17,
         Join({{0x0C100100}, Repeat({0x0C300100, 0x0C100100}, 4), Repeat({0x0C300100, 0x0C100100}, 3),
               {0x0C180100}})},
        {"Run(1), soft trigger not raised", [] { return Quorvane_Run(1, 1); }, 20, 22,
         Join({RUN_WORDS, {0x0C0A0100, 0x0C0A0100, 0x0C0A0100, 0x0C080100}})},
        {"SoftTrigger, internal trigger not selected", [] { return Quorvane_SoftTrigger(1); }, 1, 5,
         {0x0C000100, 0x0C010100, 0x0C000100, 0x0C000100}},
        {"SoftTrigger, saved word not restored", [] { return Quorvane_SoftTrigger(1); }, 5, 5,
         {0x0C020100, 0x0C020100, 0x0C030100, 0x0C020100}},
        {"Debug(1)", [] { return Quorvane_Debug(1, 1); }, 1, 1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(StartFrom(STARTUP_WORD));
        // The write at position failedWrite in this call gets an I/O error, yet the call must
        // still return 0.
        sim::FailCall(CallFromNow(uint64_t(c.failedWrite)), FT_IO_ERROR);
        EXPECT_EQ(c.action(), 0);
        EXPECT_EQ(Writes().size(), c.attempts);
        EXPECT_EQ(Received(), c.received);
        // When nothing arrives, as in the Debug case, the register keeps the start-up word.
        const uint32_t last = c.received.empty() ? STARTUP_WORD : c.received.back();
        EXPECT_EQ(RegisterShadow[3], last);
        EXPECT_EQ(CardNo(1).registers[3], last);
    }
}

TEST_F(RunControl, CardNotOpenSendsNothingAndReturnsZero) {
    // Every call below must return 0, make no simulator call and leave the shadow at this start
    // word.
    ASSERT_NO_FATAL_FAILURE(StartFrom(0x0C0A0100));
    // Card 2 is attached but closed; with two cards attached, 0, -1, 11 and INT32_MIN name no
    // card.
    for (const int32_t card : {2, 0, -1, 11, INT32_MIN}) {
        SCOPED_TRACE(card);
        const uint64_t callsBefore = sim::CallCount();
        EXPECT_EQ(Quorvane_SelExtTrig(card, 0), 0);
        EXPECT_EQ(Quorvane_Run(card, 1), 0);
        EXPECT_EQ(Quorvane_Stop(card), 0);
        EXPECT_EQ(Quorvane_SoftTrigger(card), 0);
        EXPECT_EQ(Quorvane_Debug(card, 1), 0);
        EXPECT_EQ(sim::CallCount(), callsBefore);
        EXPECT_EQ(RegisterShadow[3], 0x0C0A0100u);
    }
    // Place_MRK2 is tried only with 2 and 11 here, because numbers below 1 get STATUS_BAD_CARD, as
    // the last test shows.
    for (const int32_t card : {2, 11}) EXPECT_EQ(Quorvane_Place_MRK2(card, 5), 0);
    EXPECT_EQ(RegisterShadow[7], 0u);
    // StartFrom cleared the log, so an empty log means none of these calls reached the card.
    EXPECT_TRUE(sim::Log().empty());
}

TEST_F(RunControl, MarkerTwoIsPositionPlusThreeWrapping) {
    const struct {
        int32_t position;
        uint32_t value;
    } cases[] = {
        {0, 3}, {-3, 0}, {-1, 2}, {-4, 0xFFFFFFFF}, {1000, 1003}, {INT32_MAX, 0x80000002}, {INT32_MIN, 0x80000003},
    };
    ASSERT_NO_FATAL_FAILURE(StartFrom(STARTUP_WORD));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        sim::ClearLog();
        EXPECT_EQ(Quorvane_Place_MRK2(1, c.position), 0);
        const uint32_t v = c.value;
        // A single frame: four bytes 0, 0, 0, 7 naming register 7, then the value low byte first,
        // so 1003 = 0x3EB goes out as EB 03 00 00.
        EXPECT_EQ(Writes(), (std::vector<Bytes>{
                                {0, 0, 0, 7, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}}));
        EXPECT_EQ(CardNo(1).registers[7], v);
        EXPECT_EQ(RegisterShadow[7], v);
    }
    EXPECT_TRUE(Received().empty()) << "the control register is not touched";
}

TEST_F(RunControl, MarkerTwoIgnoresCardNumbersBelowOne) {
    ASSERT_EQ(Quorvane_Place_MRK2(1, 7), 0);
    const uint64_t callsBefore = sim::CallCount();
    // Numbers below 1 are refused with STATUS_BAD_CARD before any simulator call, unlike the
    // closed or absent numbers above, which return 0.
    for (const int32_t card : {0, -1, INT32_MIN}) EXPECT_EQ(Quorvane_Place_MRK2(card, 0), STATUS_BAD_CARD);
    EXPECT_EQ(sim::CallCount(), callsBefore);
    // Still 10, the 7 + 3 placed by the first call.
    EXPECT_EQ(RegisterShadow[7], 10u);
    EXPECT_EQ(CardNo(1).registers[7], 10u);
}

}  // namespace
