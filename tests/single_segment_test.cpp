// Loading one waveform as a single segment: the table and registers the
// card receives, the order of everything sent, the Keldo swap in the
// host's array, refusals, cards that are not open, and failures on the way.
#include <vector>

#include "card/block_transfers.h"
#include "card/registers.h"
#include "tests/allocation_faults.h"
#include "tests/card_memories.h"
#include "tests/fixture.h"

namespace {

using Strings = std::vector<std::string>;
using Entries = std::vector<uint64_t>;

// The three descriptions pick the card models whose layouts and limits the tests compare.
const char *const OTHER = "Quorvane_E_SN00224_M2";
const char *const ORVIK = "Quorvane_Z_OrvikB_SN0243_M16";
const char *const KELDO = "Quorvane_Z_Keldo_SN0900_M8";

class SingleSegment : public SimTest {
protected:
    // Returns the simulator's id for the card, which the tests pass to Card() to inspect what it
    // received.
    int Open(const char *description) { return OpenOnlyCard(description); }
};

// Loops 0 gives the same waveform entry as loops 65535 in LoopsAndUnits. The driver traffic is a
// control word, registers 4, 5 and 6, r2, and the five-entry table. Then come three 512-word
// images, each preceded by r2 and bracketed by register 3 writes that select its half and bank and
// then restore the control word.
TEST_F(SingleSegment, WorkedLoadOnAnOrdinaryCard) {
    const int id = Open(OTHER);
    auto samples = TestSamples(1024, 1);
    ASSERT_EQ(Quorvane_CreateSingleSegment(1, 1, 1024, 0, 0, 0, samples.data(), 0), 0);
    EXPECT_EQ(Card(id).segmentTable, (Entries{0x0000000800080002, 0x0000000800080002, 0x0000000FFFF80042,
                                              0x0000000800080045, 0}));
    EXPECT_EQ(DescribeWrites(Writes()),
              (Strings{"r3=0x0C000100", "r4=0x00000045", "r5=0x00080002", "r6=0x00000008",
                       "r2=0x0000000A", "table[5]",
                       "r2=0x00000200", "r3=0x0C000100", "r3=0x04000100", "image[512]", "r3=0x0C000100",
                       "r2=0x00000200", "r3=0x0E000100", "r3=0x02000100", "image[512]", "r3=0x0E000100",
                       "r2=0x00000200", "r3=0x0C000100", "r3=0x00000100", "image[512]", "r3=0x0C000100"}));
    // The card keeps only the low 12 bits of each sample, 256 words for 1024 samples.
    EXPECT_EQ(HeldSamples(Card(id), Layout::Channel1, 256), Low12(samples));
    EXPECT_EQ(Card(id).malformedWrites, 0);
}

// Mode 1 shows as bit 0x400000 in the first control word. The Orvik layout spreads the samples
// over six 256-word images, each taking five writes after the six header writes.
TEST_F(SingleSegment, WorkedLoadOnAnOrvikCard) {
    const int id = Open(ORVIK);
    auto samples = TestSamples(1024, 2);
    ASSERT_EQ(Quorvane_CreateSingleSegment(1, 2, 1024, 1, 0, 0, samples.data(), 1), 0);
    EXPECT_EQ(Card(id).segmentTable, (Entries{0x0000000800080002, 0x0000000800080002, 0x0000000800080022,
                                              0x0000000800080025, 0}));
    const auto writes = DescribeWrites(Writes());
    EXPECT_EQ(Strings(writes.begin(), writes.begin() + 6),
              (Strings{"r3=0x0C400100", "r4=0x00000025", "r5=0x00080002", "r6=0x00000008",
                       "r2=0x0000000A", "table[5]"}));
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "image[256]"), 6);
    EXPECT_EQ(writes.size(), 6u + 6 * 5);
    EXPECT_EQ(HeldSamples(Card(id), Layout::Orvik, 128), Low12(samples));
}

TEST_F(SingleSegment, LoopsAndUnits) {
    struct Case {
        uint32_t samples, loops;
        uint64_t waveform, trailing;
    };
    const Case cases[] = {
        {20, 1, 0x0000000800080003, 0x0000000800080006},  // U = 1, all 20 samples packed
        {15, 7, 0x0000000800380002, 0x0000000800080005},  // U = 0
        {1024, 65535, 0x0000000FFFF80042, 0x0000000800080045},
        {16, 0x20000, 0x0000001800000003, 0x0000000800080006},  // unmasked into SecondCount
    };
    for (const auto &c : cases) {
        const int id = Open(OTHER);
        auto samples = TestSamples(c.samples, 9);
        ASSERT_EQ(Quorvane_CreateSingleSegment(1, 2, c.samples, c.loops, 0, 0, samples.data(), 0), 0);
        EXPECT_EQ(Card(id).segmentTable.at(2), c.waveform) << c.samples << " " << c.loops;
        EXPECT_EQ(Card(id).segmentTable.at(3), c.trailing) << c.samples << " " << c.loops;
        // Only whole groups of four samples are held: 15 samples keep 12 and 20 keep all 20.
        EXPECT_EQ(HeldSamples(Card(id), Layout::Channel2, c.samples / 4),
                  Low12(std::vector<uint16_t>(samples.begin(), samples.begin() + c.samples / 4 * 4)));
    }
}

TEST_F(SingleSegment, OnlyModeOneSetsSequenceMode) {
    for (int32_t mode : {1, 0, 2, -1}) {
        const int id = Open(OTHER);
        // The sequence-mode bit is preset to the opposite of what the mode should give, so the
        // check sees the load change it.
        ASSERT_EQ(Quorvane_Write_Reg(1, REG_CONTROL, 0x0C000100 | (mode == 1 ? 0 : CTRL_SEQ_MODE)), 0);
        uint16_t samples[16] = {};
        ASSERT_EQ(Quorvane_CreateSingleSegment(1, 1, 16, 1, 0, 0, samples, mode), 0);
        EXPECT_EQ(Card(id).controlWords.at(2), mode == 1 ? 0x0C400100u : 0x0C000100u) << mode;
        // The shadow must agree with what the card was sent.
        EXPECT_EQ((RegisterShadow[REG_CONTROL] & CTRL_SEQ_MODE) != 0, mode == 1) << mode;
    }
}

// On a Keldo card the swap is written back into the caller's array, including the three samples
// after the last whole word, which reach no image.
TEST_F(SingleSegment, KeldoSwapIsWrittenBackIntoTheHostsArray) {
    const int id = Open(KELDO);
    const auto original = TestSamples(4099, 4);  // three samples after the last whole word
    auto samples = original;
    ASSERT_EQ(Quorvane_CreateSingleSegment(1, 1, 4099, 1, 0x0001, 0x0002, samples.data(), 0), 0);
    EXPECT_EQ(samples, KeldoSwapped(original));
    EXPECT_EQ(HeldSamples(Card(id), Layout::Channel1, 1024),
              Low12(KeldoSwapped(std::vector<uint16_t>(original.begin(), original.begin() + 4096))));
    const auto images = HeldImages(Card(id), Layout::Channel1);
    // The fills are checked on the first image: the leading fill at word 0, the trailing fill
    // after the 14 leading words and 1024 data words.
    EXPECT_EQ(images[0][0], 0x2222);
    EXPECT_EQ(images[0][14 + 1024], 0x1111);
    // The same array again: swapped back, the card gets bits 0-10 unswapped.
    ASSERT_EQ(Quorvane_CreateSingleSegment(1, 1, 4099, 1, 0, 0, samples.data(), 0), 0);
    // The expected result of swapping twice: each original sample with only bits 0-10 kept.
    std::vector<uint16_t> low11;
    for (size_t i = 0; i < original.size(); ++i) low11.push_back(original[i] & 0x7FF);
    EXPECT_EQ(samples, low11);
    EXPECT_EQ(HeldSamples(Card(id), Layout::Channel1, 1024),
              std::vector<uint16_t>(low11.begin(), low11.begin() + 4096));
}

// The swap happens before any image is chosen or any card is checked: channel 3 loads no image and
// card 4 is not open, yet the array is swapped both times.
TEST_F(SingleSegment, KeldoSwapHappensWithoutImagesAndOnCardsThatAreNotOpen) {
    Open(KELDO);
    const auto original = TestSamples(37, 5);
    auto samples = original;
    ASSERT_EQ(Quorvane_CreateSingleSegment(1, 3, 37, 1, 0, 0, samples.data(), 0), 0);
    EXPECT_EQ(samples, KeldoSwapped(original));
    samples = original;
    ASSERT_EQ(Quorvane_CreateSingleSegment(4, 1, 37, 1, 0, 0, samples.data(), 0), 0);
    EXPECT_EQ(samples, KeldoSwapped(original));
}

// The card is checked before the count and the samples pointer, so card 0 with a null array
// reports STATUS_BAD_CARD. Each refusal sends nothing, leaves the array unswapped and leaves the
// control shadow at its reset value. An Orvik card still refuses 0x1000001 samples.
TEST_F(SingleSegment, RefusalsSendNothingAndLeaveTheArray) {
    struct Case {
        const char *model;
        int32_t card;
        uint32_t count;
        bool nullSamples;
        int32_t status;
    };
    const Case cases[] = {
        {KELDO, 0, 16, false, STATUS_BAD_CARD},
        {KELDO, 1, 0, false, STATUS_BAD_ARGUMENT},
        {KELDO, 1, 0x800001, false, STATUS_BAD_ARGUMENT},
        {KELDO, 1, 16, true, STATUS_BAD_ARGUMENT},
        {OTHER, 1, 0xFFFFFFFF, false, STATUS_BAD_ARGUMENT},
        {ORVIK, 1, 0x1000001, false, STATUS_BAD_ARGUMENT},
        {ORVIK, 0, 0, true, STATUS_BAD_CARD},
    };
    for (const auto &c : cases) {
        Open(c.model);
        const auto original = TestSamples(16, 6);
        auto samples = original;
        EXPECT_EQ(Quorvane_CreateSingleSegment(c.card, 1, c.count, 1, 0, 0,
                                               c.nullSamples ? nullptr : samples.data(), 1),
                  c.status)
            << c.model << " " << c.count;
        EXPECT_EQ(sim::Log().size(), 0u) << c.model << " " << c.count;
        EXPECT_EQ(samples, original);
        EXPECT_EQ(RegisterShadow[REG_CONTROL], 0x0C000100u);
    }
}

TEST_F(SingleSegment, LargestCountsAccepted) {
    // No image for channel 3: the table shows the load was taken. The
    // trailing entry's end address runs past its 19 bits into LoopCount.
    const int id = Open(OTHER);
    // One sample more than the count, so the same array also serves the refused call below.
    std::vector<uint16_t> samples(0x800001);
    ASSERT_EQ(Quorvane_CreateSingleSegment(1, 3, 0x800000, 1, 0, 0, samples.data(), 0), 0);
    EXPECT_EQ(Card(id).segmentTable.at(2), 0x0000000800080002u) << "OR-ed: the address's bit 19 meets LoopCount 1";
    EXPECT_EQ(Card(id).segmentTable.at(3), 0x0000000800100005u);
    EXPECT_EQ(Card(id).registers[4], 0x80005u);
    sim::ClearLog();
    // One sample over the ordinary limit is refused before anything is sent.
    EXPECT_EQ(Quorvane_CreateSingleSegment(1, 3, 0x800001, 1, 0, 0, samples.data(), 0), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sim::Log().size(), 0u);
}

// An Orvik card takes 0x800001 samples where an ordinary card stops at 0x800000. Logging is turned
// off here.
TEST_F(SingleSegment, LargestOrvikLoadComesBackFromTheMemories) {
    const int id = Open(ORVIK);
    auto samples = TestSamples(0x800001, 8);
    sim::SetLogging(false);
    ASSERT_EQ(Quorvane_CreateSingleSegment(1, 1, 0x800001, 1, 0x0FFF, 0x0123, samples.data(), 0), 0);
    EXPECT_EQ(Card(id).segmentTable.at(3), 0x0000000800080005u + 0x40000);
    const auto images = HeldImages(Card(id), Layout::Orvik);
    // Each of the six images holds 0x100000 data words plus the fills.
    for (const auto &image : images) ASSERT_EQ(image.size(), 0x100080u);
    samples.pop_back();  // the sample after the last whole word is in no image
    EXPECT_TRUE(HeldSamples(Card(id), Layout::Orvik, 0x100000) == Low12(samples));
    // By these expectations, image 0 ends with nibble 0 of the end level 0x0123, image 4 with
    // nibble 1, and the last leading word of image 5 is 0xFFFF for the start level 0x0FFF.
    EXPECT_EQ(images[0][14 + 0x100000], 0x3333);
    EXPECT_EQ(images[5][13], 0xFFFF);
    EXPECT_EQ(images[4][14 + 0x100000], 0x2222);
    EXPECT_EQ(Card(id).malformedWrites, 0);
}

TEST_F(SingleSegment, CardThatIsNotOpenReceivesNothing) {
    Open(OTHER);
    auto samples = TestSamples(64, 1);
    // Each number that is not an open card returns 0 and sends no write.
    for (int32_t card : {2, 11, -1, 1000}) {
        EXPECT_EQ(Quorvane_CreateSingleSegment(card, 1, 64, 1, 0, 0, samples.data(), 1), 0) << card;
        EXPECT_EQ(CountOf(sim::Fn::Write), 0u) << card;
    }
    // What a transfer to it leaves: the bank of its last image in the shadow.
    EXPECT_EQ(RegisterShadow[REG_CONTROL], 0x00000100u);
}

// Call numbers: registers 3, 4, 5, 6 and r2 take five calls, so first + 5 is the table block. The
// first image takes five more calls, and the second image's r2 and two register 3 writes take
// three, so the next call is its block. The load still returns 0, and all 21 writes are made.
TEST_F(SingleSegment, FailedBlocksDoNotStopTheLoad) {
    const int id = Open(OTHER);
    auto samples = TestSamples(64, 2);
    // The call numbers of the table block and the second image's block.
    const uint64_t first = sim::CallCount() + 1;
    sim::FailCall(first + 5, FT_IO_ERROR);
    sim::FailCall(first + 6 + 5 + 3, FT_IO_ERROR);
    ASSERT_EQ(Quorvane_CreateSingleSegment(1, 2, 64, 1, 0, 0, samples.data(), 0), 0);
    EXPECT_EQ(DescribeWrites({CallsOf(sim::Fn::Write)[5].bytes}), Strings{"table[5]"});
    // The failed blocks are not taken by the card: the table shows no load and neither does memory
    // [0][2].
    EXPECT_EQ(Card(id).segmentTableLoads, 0);
    EXPECT_EQ(Card(id).memoryLoads[1][2], 1);
    EXPECT_EQ(Card(id).memoryLoads[0][2], 0) << "the failed image";
    EXPECT_EQ(Card(id).memoryLoads[1][1], 1);
    EXPECT_EQ(CountOf(sim::Fn::Write), 6u + 3 * 5);
    EXPECT_EQ(Card(id).registers[REG_CONTROL], 0x0E000100u);
}

// With the allocation fault armed the call reports STATUS_NO_MEMORY. The Keldo array stays
// unswapped, so the swap happens only once the buffer is had.
TEST_F(SingleSegment, BufferThatCannotBeHadSendsNothingAndLeavesTheArray) {
    Open(KELDO);
    const auto original = TestSamples(100, 3);
    auto samples = original;
    FailNothrowAllocation(1);
    EXPECT_EQ(Quorvane_CreateSingleSegment(1, 1, 100, 1, 0, 0, samples.data(), 0), STATUS_NO_MEMORY);
    // Disarms the allocation fault so that later allocations succeed.
    FailNothrowAllocation(0);
    EXPECT_EQ(sim::Log().size(), 0u);
    EXPECT_EQ(samples, original);
}

}  // namespace
