// Start-up: the FPGA reset, the register defaults and the synthesiser's
// start-up words; the choice of the 10 MHz reference; the serial words
// shifted through control register 3 and what the card's synthesiser
// latches from them.
#include <array>
#include <climits>

#include "card/clock_synthesiser.h"
#include "card/registers.h"
#include "link/device_link.h"
#include "tests/card_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;
using SynthRegisters = std::array<uint32_t, 6>;

// The six start-up words in the order they are sent (addresses 5 down to 0).
const Words INTERNAL_WORDS = {0x00400005, 0x619161DC, 0xE9000013, 0x00015E42, 0x80000141, 0x00C80000};
// Only the words for addresses 2 and 1 differ from INTERNAL_WORDS (0x00015E42 against 0x00004E42,
// and 0x80000141 against 0x80000001); the order and the other four words are the same.
const Words EXTERNAL_WORDS = {0x00400005, 0x619161DC, 0xE9000013, 0x00004E42, 0x80000001, 0x00C80000};
// Values of registers 0 to 7 right after start-up, indexed by register; only register 3, which
// carries the synthesiser's serial lines, and register 7 are non-zero.
const uint32_t DEFAULTS[8] = {0, 0, 0, 0x0C000100, 0, 0, 0, 3};

// Files each word under its address, the low three bits; for example 0x00C80000 & 7 = 0 goes to
// slot 0. A later word of the same address overwrites an earlier one, and a word with address 6 or
// 7 would fall outside the array, so only start-up lists go in.
SynthRegisters ByAddress(const Words &inOrder) {
    SynthRegisters registers{};
    for (uint32_t word : inOrder) registers[word & 7] = word;
    return registers;
}

// Copies the library's SynthWords into an array so whole sets compare with one EXPECT_EQ.
SynthRegisters LibrarySynthWords() {
    SynthRegisters words{};
    for (int i = 0; i < SYNTH_REGISTERS; ++i) words[size_t(i)] = SynthWords[i];
    return words;
}

// The library's shadows of registers 0 to 7, as a vector comparable with DEFAULTS.
Words LibraryShadows() { return Words(RegisterShadow, RegisterShadow + SHADOWED_REGISTERS); }

// An 8-byte register frame: byte 3 is the register and bytes 4 to 7 the value, low byte first;
// Frame(3, 0x0C000100) is {0,0,0,3,0x00,0x01,0x00,0x0C}.
Bytes Frame(uint8_t reg, uint32_t value) {
    return {0, 0, 0, reg, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// Register 3 while the word 0x00400005 is shifted out from the start-up
// word 0x0C000100: latch up, clock down, latch down; per bit data, clock
// up, clock down; latch up.
Words SerialExample() {
    Words words = {0x0C000100, 0x0C000100, 0x0C000000};
    const Words zero = {0x0C000000, 0x0C000010, 0x0C000000};
    const Words one = {0x0C000020, 0x0C000030, 0x0C000020};
    for (int bit = 31; bit >= 0; --bit) {
        // 0x00400005 has bits 22, 2 and 0 set, so only those steps raise the data line; 3 + 32 × 3
        // + 1 gives 100 words.
        const Words &step = (bit == 22 || bit == 2 || bit == 0) ? one : zero;
        words.insert(words.end(), step.begin(), step.end());
    }
    // The data line is left as bit 0 set it, so the final latch-up reads 0x0C000120 rather than
    // 0x0C000100.
    words.push_back(0x0C000120);
    return words;
}

class Startup : public OpenCardTest {
protected:
    // Distinct non-zero values, so a test can see whether a call cleared, kept or rewrote
    // SynthWords.
    static void PresetSynthWords() {
        for (int i = 0; i < SYNTH_REGISTERS; ++i) SynthWords[i] = 0x1000u + uint32_t(i);
    }
    // Matching cards under the current filter.
    static int32_t MatchingCards() {
        // Starts at -1 so that a call which leaves the count unset does not pass as zero cards.
        int32_t count = -1;
        EXPECT_EQ(EnumerateCards(count), STATUS_OK);
        return count;
    }
};

TEST_F(Startup, InitializeSendsTheDefaultsAndTheInternalReferenceWords) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    SetCardName("Zephyr");
    EXPECT_EQ(Quorvane_Initialize(1), STATUS_OK);
    const sim::Card &card = CardNo(1);
    EXPECT_EQ(card.fpgaResets, 1);

    // On the link: the reset's bit modes, then the eight defaults, then
    // 600 frames of register 3; register 15 sends nothing.
    const auto &log = sim::Log();
    // 608 writes are the 8 default frames plus 600 frames for register 3, that is 6 words of 100
    // frames each.
    ASSERT_EQ(log.size(), 4u + 608u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(log[i].fn, sim::Fn::SetBitMode);
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 608u);
    // Register 0 goes out as a 4-byte frame rather than the 8-byte form Frame builds.
    EXPECT_EQ(writes[0], (Bytes{0, 0, 0, 0}));
    for (uint8_t reg = 1; reg < 8; ++reg) EXPECT_EQ(writes[reg], Frame(reg, DEFAULTS[reg])) << int(reg);
    for (size_t i = 8; i < writes.size(); ++i) {
        ASSERT_EQ(writes[i].size(), 8u);
        ASSERT_EQ(writes[i][3], 3) << "frame " << i;
    }

    for (uint8_t reg = 0; reg < 8; ++reg) EXPECT_EQ(card.registers[reg], DEFAULTS[reg]) << int(reg);
    EXPECT_EQ(card.registerWrites[15], 0u);
    EXPECT_EQ(card.malformedWrites, 0);
    EXPECT_EQ(LibraryShadows(), Words(DEFAULTS, DEFAULTS + 8));

    EXPECT_EQ(card.synthWords, INTERNAL_WORDS);
    EXPECT_EQ(card.synth, ByAddress(INTERNAL_WORDS));
    EXPECT_EQ(LibrarySynthWords(), ByAddress(INTERNAL_WORDS));
    EXPECT_DOUBLE_EQ(sim::SynthRate(card), 2e9);

    // The first word goes out exactly as the serial example has it.
    ASSERT_EQ(card.controlWords.size(), 601u);
    // controlWords[0] is the default write of register 3; the 100 frames after it are the first
    // start-up word.
    EXPECT_EQ(Words(card.controlWords.begin() + 1, card.controlWords.begin() + 101), SerialExample());
    // The last word, 0x00C80000, ends with a 0 bit, so its closing latch-up leaves the data line
    // low and register 3 back at 0x0C000100.
    EXPECT_EQ(card.controlWords.back(), 0x0C000100u);

    EXPECT_EQ(Quorvane_Close(1), STATUS_OK) << "the filter is the product word again";
}

struct ReferenceCase {
    int32_t external;
    // A reference to one of the namespace-level word lists, so it stays valid for the whole test.
    const Words &words;
    uint32_t control;
};

TEST_F(Startup, Ext10MHzReinitialisesWithTheChosenReference) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    // Any non-zero value selects the external reference, as the cases 5 and -1 show.
    const ReferenceCase cases[] = {
        {1, EXTERNAL_WORDS, 0x0C000500},
        {0, INTERNAL_WORDS, 0x0C000100},
        {5, EXTERNAL_WORDS, 0x0C000500},
        {-1, EXTERNAL_WORDS, 0x0C000500},
    };
    const sim::Card &card = CardNo(1);
    int resets = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.external);
        sim::ClearLog();
        EXPECT_EQ(Quorvane_Ext10MHz(1, c.external), 0);
        EXPECT_EQ(Ext10MHzSelected, c.external != 0 ? 1 : 0);
        // Each call resets the FPGA again, so the count grows by one per case.
        EXPECT_EQ(card.fpgaResets, ++resets);
        EXPECT_EQ(card.synth, ByAddress(c.words));
        EXPECT_EQ(Words(card.synthWords.end() - 6, card.synthWords.end()), c.words);
        EXPECT_EQ(LibrarySynthWords(), ByAddress(c.words));
        EXPECT_DOUBLE_EQ(sim::SynthRate(card), 2e9);
        // The reference bit follows the start-up in one more write.
        const auto writes = Writes();
        // The 608 writes of a full start-up plus one write of register 3 that sets the reference
        // bit 0x400.
        ASSERT_EQ(writes.size(), 609u);
        EXPECT_EQ(writes.back(), Frame(3, c.control));
        EXPECT_EQ(card.registers[3], c.control);
        EXPECT_EQ(RegisterShadow[3], c.control);
    }
}

// The choice stored by Ext10MHz decides which words a later Initialize sends, but Initialize
// itself writes register 3 back to 0x0C000100 without the 0x400 bit.
TEST_F(Startup, RecordedReferenceAppliesToLaterStartUpsWithoutTheReferenceBit) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(2));
    EXPECT_EQ(Quorvane_Ext10MHz(1, 1), 0);
    ASSERT_EQ(CardNo(1).registers[3], 0x0C000500u);

    EXPECT_EQ(Quorvane_Initialize(2), STATUS_OK);
    EXPECT_EQ(CardNo(2).synth, ByAddress(EXTERNAL_WORDS));
    EXPECT_EQ(CardNo(2).registers[3], 0x0C000100u);
    EXPECT_EQ(LibrarySynthWords(), ByAddress(EXTERNAL_WORDS));
    EXPECT_EQ(CardNo(1).registers[3], 0x0C000500u) << "card 1 untouched";

    EXPECT_EQ(Quorvane_Initialize(1), STATUS_OK);
    EXPECT_EQ(Words(CardNo(1).synthWords.end() - 6, CardNo(1).synthWords.end()), EXTERNAL_WORDS);
    EXPECT_EQ(CardNo(1).registers[3], 0x0C000100u);
    EXPECT_EQ(RegisterShadow[3], 0x0C000100u);
}

TEST_F(Startup, Ext10MHzOnACardNotOpenRecordsTheChoiceOnly) {
    AddCard("Quorvane_E_SN00224_M2");
    PresetSynthWords();
    EXPECT_EQ(Quorvane_Ext10MHz(1, 1), 0);
    EXPECT_EQ(Ext10MHzSelected, 1);
    EXPECT_EQ(sim::CallCount(), 0u) << "nothing reaches the driver";
    // The start-up attempt clears the preset words even though it stops before sending anything.
    EXPECT_EQ(LibrarySynthWords(), SynthRegisters{}) << "cleared by the start-up attempt";
    EXPECT_EQ(LibraryShadows(), Words(8, 0));
}

TEST_F(Startup, Ext10MHzIgnoresCardNumbersBelowOne) {
    AddCard("Zephyr_A_SN7");
    AddCard("Quorvane_E_SN00224_M2");
    // Every combination of earlier choice, invalid card number and requested reference must be
    // refused with no side effect at all.
    for (const int32_t prior : {0, 1})
        for (const int32_t card : {0, -1, INT32_MIN})
            for (const int32_t external : {0, 1}) {
                SCOPED_TRACE(std::to_string(prior) + " " + std::to_string(card) + " " + std::to_string(external));
                Ext10MHzSelected = prior;
                PresetSynthWords();
                const SynthRegisters preset = LibrarySynthWords();
                SetCardName("Zephyr");
                const uint64_t callsBefore = sim::CallCount();
                EXPECT_EQ(Quorvane_Ext10MHz(card, external), STATUS_BAD_CARD);
                EXPECT_EQ(sim::CallCount(), callsBefore);
                EXPECT_EQ(Ext10MHzSelected, prior);
                EXPECT_EQ(LibrarySynthWords(), preset);
                // Under the Zephyr filter set just above, exactly one added card matches, so the
                // filter was left as it was.
                EXPECT_EQ(MatchingCards(), 1);
                EXPECT_EQ(CardIndex[1], 0) << "still the other family's filter";
            }
}

struct ResetRefusal {
    const char *what;
    int32_t card;
    bool failLastBitMode;
    int32_t status;
};

TEST_F(Startup, InitializeStopsAtARefusedReset) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    AddCard("Quorvane_E_SN00999_M2");  // card 2, never opened
    AddCard("Zephyr_A_SN7");
    ASSERT_EQ(Quorvane_Write_Reg(1, 3, 0x0C080100), STATUS_OK);
    const Words shadows = LibraryShadows();
    const ResetRefusal cases[] = {
        {"card not open", 2, false, STATUS_NOT_OPEN},
        {"card 0", 0, false, STATUS_NOT_OPEN},
        {"card 11", 11, false, STATUS_NOT_OPEN},
        {"driver fails the reset", 1, true, int32_t(FT_IO_ERROR)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PresetSynthWords();
        SetCardName("Zephyr");
        sim::ClearLog();
        // Failing the fourth call makes the last SetBitMode of the reset fail.
        if (c.failLastBitMode) sim::FailCall(CallFromNow(4), FT_IO_ERROR);
        EXPECT_EQ(Quorvane_Initialize(c.card), c.status);
        EXPECT_EQ(CountOf(sim::Fn::Write), 0u);
        // The reset's four bit-mode calls appear only when the card is open; the other refusals
        // reach no driver call.
        EXPECT_EQ(sim::Log().size(), c.failLastBitMode ? 4u : 0u);
        EXPECT_EQ(LibrarySynthWords(), SynthRegisters{});
        EXPECT_EQ(LibraryShadows(), shadows);
        EXPECT_EQ(MatchingCards(), 2) << "the filter is the product word again";
    }
    // Only the raw write made before the loop ever reached the card's register 3.
    EXPECT_EQ(CardNo(1).controlWords, Words{0x0C080100});
}

TEST_F(Startup, InitializeReturnsZeroWhenOnlyItsRegisterWritesFail) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    ASSERT_EQ(Quorvane_Write_Reg(1, 3, 0x0C080100), STATUS_OK);
    sim::ClearLog();
    // Makes all 608 start-up writes fail; the reset's bit-mode calls still succeed.
    sim::FailNext(sim::Fn::Write, 608, FT_IO_ERROR);
    EXPECT_EQ(Quorvane_Initialize(1), STATUS_OK);
    const sim::Card &card = CardNo(1);
    EXPECT_EQ(CountOf(sim::Fn::Write), 608u) << "every write still attempted";
    EXPECT_EQ(card.fpgaResets, 1);
    // The reset cleared every register and no frame arrived afterwards.
    EXPECT_EQ(card.registers, (std::array<uint32_t, 16>{})) << "as the reset left them";
    EXPECT_TRUE(card.synthWords.empty());
    // Failed writes leave the shadows as they were before Initialize: register 3 still holds the
    // raw value written above, and register 7 is not set to its default of 3.
    EXPECT_EQ(LibraryShadows(), (Words{0, 0, 0, 0x0C080100, 0, 0, 0, 0}));
    EXPECT_EQ(LibrarySynthWords(), ByAddress(INTERNAL_WORDS)) << "kept though not sent";
}

class SynthWord : public Startup {
protected:
    // Every SynthWord test starts from register 3 at its start-up value 0x0C000100 with an empty
    // log.
    void SetUp() override {
        Startup::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenCards(1));
        ASSERT_EQ(Quorvane_Write_Reg(1, 3, 0x0C000100), STATUS_OK);
        sim::ClearLog();
    }
};

TEST_F(SynthWord, GoesOutAsTheSerialExample) {
    WriteSynthWord(1, 0x00400005);
    const sim::Card &card = CardNo(1);
    EXPECT_EQ(Writes().size(), 100u);
    EXPECT_EQ(AttemptedControlWords(), SerialExample());
    EXPECT_EQ(Words(card.controlWords.begin() + 1, card.controlWords.end()), SerialExample());
    // Shadow of register 3 after the last step: latch high, clock low, data still high from bit 0.
    EXPECT_EQ(RegisterShadow[3], 0x0C000120u) << "data bit left at bit 0";
    EXPECT_EQ(card.synthWords, Words{0x00400005});
    EXPECT_EQ(card.synth[5], 0x00400005u);
    EXPECT_EQ(SynthWords[5], 0x00400005u);

    // The next word clears the data bit at its first data step only.
    sim::ClearLog();
    WriteSynthWord(1, 0x619161DC);
    const Words next = AttemptedControlWords();
    ASSERT_EQ(next.size(), 100u);
    // The latch is already high and the clock low, so the first two words repeat 0x0C000120; the
    // data bit drops only at bit 31 of 0x619161DC, which is 0.
    EXPECT_EQ(Words(next.begin(), next.begin() + 4), (Words{0x0C000120, 0x0C000120, 0x0C000020, 0x0C000000}));
    EXPECT_EQ(card.synth[4], 0x619161DCu);
}

TEST_F(SynthWord, RaisesTheLatchBeforeLoweringAClockLeftHigh) {
    ASSERT_EQ(Quorvane_Write_Reg(1, 3, 0x0C000030), STATUS_OK);  // clock and data high, latch low
    sim::ClearLog();
    WriteSynthWord(1, 0x00C80000);
    const Words words = AttemptedControlWords();
    ASSERT_EQ(words.size(), 100u);
    // The latch goes up while the clock is still high, and the clock is lowered only after that.
    EXPECT_EQ(Words(words.begin(), words.begin() + 4), (Words{0x0C000130, 0x0C000120, 0x0C000020, 0x0C000000}));
    // The raw write clocked a 1 in; the first latch edge loads it.
    EXPECT_EQ(CardNo(1).synthWords, (Words{0x00000001, 0x00C80000}));
}

TEST_F(SynthWord, CarriesEveryOtherBitOfTheControlRegister) {
    // Only these three lines may change while a word is shifted out.
    const uint32_t lines = CTRL_SYNTH_CLK | CTRL_SYNTH_DATA | CTRL_SYNTH_LE;
    const uint32_t base = 0xF0000100u | CTRL_RUN | CTRL_DEBUG | CTRL_INT_TRIG | CTRL_WINADJ_A0 |
                          CTRL_WINADJ_B1 | CTRL_EXT_10MHZ | CTRL_MEM_BANK | CTRL_SEQ_MODE;
    ASSERT_EQ(Quorvane_Write_Reg(1, 3, base), STATUS_OK);
    sim::ClearLog();
    WriteSynthWord(1, 0xE9000013);
    const Words words = AttemptedControlWords();
    ASSERT_EQ(words.size(), 100u);
    // Every other bit of register 3 stays at its value in every frame of the word.
    for (uint32_t word : words) ASSERT_EQ(word & ~lines, base & ~lines);
    EXPECT_EQ(CardNo(1).synth[3], 0xE9000013u);
}

TEST_F(SynthWord, AddressSixOrSevenIsShiftedOutButNotKept) {
    // 0x12345676 & 7 is 6 and 0xFFFFFFFF & 7 is 7; neither address has a slot in SynthWords or in
    // the card's synth array.
    for (const uint32_t word : {0x12345676u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(word);
        PresetSynthWords();
        const SynthRegisters preset = LibrarySynthWords();
        sim::ClearLog();
        WriteSynthWord(1, word);
        EXPECT_EQ(Writes().size(), 100u);
        EXPECT_EQ(LibrarySynthWords(), preset);
        EXPECT_EQ(CardNo(1).synthWords.back(), word);
        EXPECT_EQ(CardNo(1).synth, SynthRegisters{});
    }
}

TEST_F(SynthWord, IsKeptEvenWhenTheCardIsNotOpen) {
    const uint64_t callsBefore = sim::CallCount();
    // SynthWords[1] receives the word because 0x80000141 & 7 is 1.
    WriteSynthWord(2, 0x80000141);
    EXPECT_EQ(SynthWords[1], 0x80000141u);
    EXPECT_EQ(sim::CallCount(), callsBefore);
}

struct SerialFault {
    const char *step;
    int write;              // 1..100 within the word
    uint32_t nextAttempt;   // the write after the failed one; 0: none
    // Register 3's shadow after all 100 writes, built only from writes that succeeded.
    uint32_t shadowAfter;
    Words latched;          // after this word and then 0x619161DC
};

// One failed write while 0x00400005 is shifted out from 0x0C000100: the
// rest of the word still goes out, built from the older shadow, and the
// synthesiser latches what actually reached its lines.
TEST_F(SynthWord, FailedWriteInTheMiddleOfAWord) {
    // Shift-out writes run 1 to 3 for the latch, then 4 + 3 × (31 − k) for the data of bit k, with
    // its clock rise and fall following. So bit 22's data is write 31 and bit 2's clock rise is
    // write 92. A missed rise drops a bit: 0x00400005 shifts in 31 bits and latches as 0x00200001.
    const SerialFault cases[] = {
        {"latch raised first", 1, 0x0C000100, 0x0C000120, {0x00400005, 0x619161DC}},
        {"latch lowered", 3, 0x0C000100, 0x0C000120, {0x619161DC}},  // no edge at the end
        {"data of bit 22", 31, 0x0C000010, 0x0C000120, {0x00000005, 0x619161DC}},
        {"clock rise of bit 2", 92, 0x0C000020, 0x0C000120, {0x00200001, 0x619161DC}},
        {"clock fall of bit 22", 33, 0x0C000010, 0x0C000120, {0x00200005, 0x619161DC}},
        {"clock fall of bit 0", 99, 0x0C000130, 0x0C000130, {0x00400005, 0x619161DC}},
        {"latch raised last", 100, 0, 0x0C000020, {0x00400005, 0x619161DC}},  // latched by the next word
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        // Each case starts from a fresh simulator and library so earlier faults do not leak into
        // it.
        sim::Reset();
        ResetLibraryState();
        ids.clear();
        ASSERT_NO_FATAL_FAILURE(OpenCards(1));
        ASSERT_EQ(Quorvane_Write_Reg(1, 3, 0x0C000100), STATUS_OK);
        sim::ClearLog();
        sim::FailCall(CallFromNow(uint64_t(c.write)), FT_IO_ERROR);
        WriteSynthWord(1, 0x00400005);

        const Words attempted = AttemptedControlWords();
        ASSERT_EQ(attempted.size(), 100u) << "the word carries on";
        EXPECT_EQ(sim::Log()[size_t(c.write - 1)].status, FT_IO_ERROR);
        // With nextAttempt 0 the failed write is the last of the word and no later write exists.
        if (c.nextAttempt != 0) {
            EXPECT_EQ(attempted[size_t(c.write)], c.nextAttempt);
        }
        EXPECT_EQ(RegisterShadow[3], c.shadowAfter);
        EXPECT_EQ(CardNo(1).controlWords.size(), 100u) << "the start-up word and 99 of 100";
        EXPECT_EQ(SynthWords[5], 0x00400005u);

        // A second word shows whether the first one's latch edge, or the missing edge, lets the
        // card latch something.
        WriteSynthWord(1, 0x619161DC);
        EXPECT_EQ(CardNo(1).synthWords, c.latched);
        EXPECT_EQ(CardNo(1).synth, ByAddress(c.latched));
    }
}

}  // namespace
