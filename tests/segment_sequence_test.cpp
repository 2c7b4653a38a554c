// Loading a sequence of segments: the table entries with their trigger and
// repeat fields, the second write of register 4, the joined samples in the
// card's memories, refusals, and failures on the way.
#include <vector>

#include "card/block_transfers.h"
#include "card/registers.h"
#include "tests/allocation_faults.h"
#include "tests/card_memories.h"
#include "tests/fixture.h"

namespace {

using Strings = std::vector<std::string>;
using Entries = std::vector<uint64_t>;
using Samples = std::vector<uint16_t>;

const char *const OTHER = "Quorvane_E_SN00224_M2";
const char *const ORVIK = "Quorvane_Z_OrvikB_SN0243_M16";
const char *const KELDO = "Quorvane_Z_Keldo_SN0900_M8";

// Entries 0 and 1 of every table. Their fields, as the tests below read them, are the end address
// in bits 0 to 18 (2 here), LoopCount from bit 19 (1) and SecondCount from bit 35 (1).
constexpr uint64_t FILL = 0x0000000800080002;

// The fixture keeps arrays, so the records' pointers outlive each call; moving a vector keeps its
// buffer, so pointers into earlier arrays survive the outer vector's growth.
class SegmentSequence : public SimTest {
protected:
    int Open(const char *description) { return OpenOnlyCard(description); }
    // Records over sample arrays kept by the fixture.
    std::vector<TSegment> Segments(const std::vector<uint32_t> &lengths, uint32_t seed = 1) {
        std::vector<TSegment> segments;
        for (uint32_t length : lengths) {
            // The seed rises per segment so the segments' samples differ; a zero length gets a
            // null pointer, which the loader accepts, as RefusalsSendNothing shows.
            arrays.push_back(TestSamples(length, seed++));
            segments.push_back(TSegment{length > 0 ? arrays.back().data() : nullptr, length, 1, 0, 0});
        }
        return segments;
    }
    // Every array in creation order; this equals the load's samples only while arrays holds just
    // this load's records, so tests that make a second load clear it first.
    Samples Joined() const {
        Samples joined;
        for (const auto &array : arrays) joined.insert(joined.end(), array.begin(), array.end());
        return joined;
    }
    std::vector<Samples> arrays;
};

Samples Head(const Samples &samples, size_t count) { return Samples(samples.begin(), samples.begin() + long(count)); }

TEST_F(SegmentSequence, WorkedTwoSegmentLoad) {
    const int id = Open(OTHER);
    auto segments = Segments({64, 32});
    segments[0].Loops = 3;
    segments[1].Loops = 5;
    segments[1].WaitTrigger = 1;
    ASSERT_EQ(Quorvane_CreateSegments(1, 1, 2, 0, 0, segments.data(), 1), 0);
    // End addresses advance by 64/16 = 4 to 6 and by 32/16 = 2 to 8, and the trailing entry is 5 +
    // 96/16 = 11. Segment 1 waits, so its entry has LoopCount 1 and its 5 loops go to entry 2 as
    // SecondCount with NextWaits at bit 51, beside entry 2's own LoopCount 3; repeat-last puts
    // 0xFFFF in entry 3's SecondCount.
    EXPECT_EQ(Card(id).segmentTable,
              (Entries{FILL, FILL, 0x0008002800180006, 0x0007FFF800080008, 0x000000080008000B, 0}));
    // r2 is twice the entry count, 0xC for six entries, and the second r4 is the segment count + 1
    // from bit 19 over the end address: 3 << 19 | 0xB. Each image follows r2 = 280 = (96 + 1024) /
    // 4 and sits between control words, the last of which brings back 0x0C400100.
    EXPECT_EQ(DescribeWrites(Writes()),
              (Strings{"r3=0x0C400100", "r4=0x0000000B", "r5=0x00080002", "r6=0x00000008",
                       "r2=0x0000000C", "table[6]", "r4=0x0018000B",
                       "r2=0x00000118", "r3=0x0C400100", "r3=0x04400100", "image[280]", "r3=0x0C400100",
                       "r2=0x00000118", "r3=0x0E400100", "r3=0x02400100", "image[280]", "r3=0x0E400100",
                       "r2=0x00000118", "r3=0x0C400100", "r3=0x00400100", "image[280]", "r3=0x0C400100"}));
    // 96 samples fill 24 words with no remainder.
    EXPECT_EQ(HeldSamples(Card(id), Layout::Channel1, 24), Low12(Joined()));
    // The second image's first trailing fill word, 0 because the end level is 0.
    EXPECT_EQ(HeldImages(Card(id), Layout::Channel1)[1][14 + 24], 0);
    EXPECT_EQ(RegisterShadow[REG_SEQ_END], 0x0018000Bu);

    // Without repeat-last the last entry's SecondCount is 1.
    Open(OTHER);
    ASSERT_EQ(Quorvane_CreateSegments(1, 1, 2, 0, 0, segments.data(), 0), 0);
    EXPECT_EQ(Card(id).segmentTable.at(3), 0x0000000800080008u);
}

TEST_F(SegmentSequence, NoSegments) {
    for (const char *model : {OTHER, ORVIK}) {
        const int id = Open(model);
        // Zero segments with null records are accepted: the table is the two fills, the trailing
        // entry 5 + 0 and a closing 0, r2 = 8, and r4 goes from 5 to 1 << 19 | 5.
        ASSERT_EQ(Quorvane_CreateSegments(1, 2, 0, 0x0345, 0x0678, nullptr, 1), 0);
        EXPECT_EQ(Card(id).segmentTable, (Entries{FILL, FILL, 0x0000000800080005, 0}));
        const auto writes = DescribeWrites(Writes());
        EXPECT_EQ(Strings(writes.begin(), writes.begin() + 7),
                  (Strings{"r3=0x0C400100", "r4=0x00000005", "r5=0x00080002", "r6=0x00000008",
                           "r2=0x00000008", "table[4]", "r4=0x00080005"}));
        const bool orvik = model == ORVIK;
        const auto images = HeldImages(Card(id), orvik ? Layout::Orvik : Layout::Channel2);
        for (size_t i = 0; i < images.size(); ++i) {
            // With no data words an image is 1024 / samples per word long, 256 or 128 on Orvik;
            // word 13 is the last leading fill, 14 to 28 are trailing fill and 29 is zero.
            ASSERT_EQ(images[i].size(), orvik ? 128u : 256u);
            const uint16_t lead = uint16_t(((0x0345 >> (4 * (i % 3))) & 0xF) * 0x1111);
            const uint16_t trail = uint16_t(((0x0678 >> (4 * (i % 3))) & 0xF) * 0x1111);
            EXPECT_EQ(images[i][13], lead);
            EXPECT_EQ(images[i][14], trail);
            EXPECT_EQ(images[i][28], trail);
            EXPECT_EQ(images[i][29], 0);
        }
    }
}

// data runs from entry 2 up to, but not including, the trailing entry; the table ends with that
// entry and a 0.
struct EntryCase {
    const char *what;
    std::vector<TSegment> records;  // Samples filled in by the test
    uint8_t repeatLast;
    Entries data;  // entries 2 and up to the trailing entry
};

TEST_F(SegmentSequence, TriggerAndRepeatFields) {
    // Only WaitTrigger 1 waits. A waiting segment's entry gets LoopCount 1 and its loops move to
    // the previous entry as SecondCount with NextWaits; a waiting first segment's loops go
    // nowhere. In the spill case LoopCount 0x10001 puts its bit 16 on bit 35 inside SecondCount,
    // and SecondCount 0x12345 puts its bit 16 on bit 51, where NextWaits sits.
    const EntryCase cases[] = {
        {"a first segment that waits plays once; its loops appear nowhere",
         {{nullptr, 16, 9, 1, 0}, {nullptr, 16, 4, 0, 0}},
         0,
         {0x0000000800080003, 0x0000000800200004}},
        {"the segment before a waiting one carries its loops and NextWaits",
         {{nullptr, 32, 2, 0, 0}, {nullptr, 16, 7, 1, 0}, {nullptr, 16, 1, 0, 0}},
         1,
         {0x0008003800100004, 0x0000000800080005, 0x0007FFF800080006}},
        {"WaitTrigger 2 does not wait; Loops 0 stays 0",
         {{nullptr, 16, 0, 2, 0}, {nullptr, 16, 6, 2, 0}},
         0,
         {0x0000000800000003, 0x0000000800300004}},
        {"waiting after waiting: LoopCount 1 and the next loops as SecondCount",
         {{nullptr, 16, 5, 1, 0}, {nullptr, 16, 8, 1, 0}},
         1,
         {0x0008004000080003, 0x0007FFF800080004}},
        {"unmasked fields spill over",
         {{nullptr, 16, 0x10001, 0, 0}, {nullptr, 16, 0x12345, 1, 0}},
         0,
         {0x00091A2800080003, 0x0000000800080004}},
    };
    for (const auto &c : cases) {
        const int id = Open(OTHER);
        auto records = c.records;
        std::vector<uint32_t> lengths;
        for (const auto &record : records) lengths.push_back(record.Length);
        const std::vector<TSegment> withSamples = Segments(lengths);
        // The case's Loops and WaitTrigger fields are kept; only the sample pointers come from the
        // fixture.
        for (size_t i = 0; i < records.size(); ++i) records[i].Samples = withSamples[i].Samples;
        ASSERT_EQ(Quorvane_CreateSegments(1, 1, uint32_t(records.size()), 0, 0, records.data(), c.repeatLast), 0);
        const auto &table = Card(id).segmentTable;
        // Two fills, one entry per record, the trailing entry and a closing 0.
        ASSERT_EQ(table.size(), records.size() + 4) << c.what;
        EXPECT_EQ(Entries(table.begin() + 2, table.end() - 2), c.data) << c.what;
        EXPECT_EQ(table[0], FILL) << c.what;
        EXPECT_EQ(table[1], FILL) << c.what;
    }
}

TEST_F(SegmentSequence, RecordAfterTheLastOneNeverWaits) {
    const int id = Open(OTHER);
    auto segments = Segments({16, 16, 16});
    segments[2].WaitTrigger = 1;
    segments[2].Loops = 99;
    ASSERT_EQ(Quorvane_CreateSegments(1, 1, 2, 0, 0, segments.data(), 0), 0);
    // With a count of 2 the third record is not read, so its wait and 99 loops leave entry 3 a
    // plain final entry: LoopCount 1, SecondCount 1, end 4.
    EXPECT_EQ(Card(id).segmentTable.at(3), 0x0000000800080004u);
}

TEST_F(SegmentSequence, DroppedRemaindersInTableAndImages) {
    // Lengths of 24: the table advances one unit per segment, the images
    // hold all 48 samples back to back, and the trailing entry counts U = 3.
    const int id = Open(OTHER);
    auto segments = Segments({24, 24});
    ASSERT_EQ(Quorvane_CreateSegments(1, 2, 2, 0, 0, segments.data(), 0), 0);
    // 24 / 16 rounds down, so each segment advances the end address by one, to 3 and then 4; the
    // trailing entry uses the total, 5 + 48 / 16 = 8.
    EXPECT_EQ(Card(id).segmentTable,
              (Entries{FILL, FILL, 0x0000000800080003, 0x0000000800080004, 0x0000000800080008, 0}));
    EXPECT_EQ(HeldSamples(Card(id), Layout::Channel2, 12), Low12(Joined()));

    // Orvik, 100 samples in all: 12 data words, samples 96 to 99 in no image.
    const int orvik = Open(ORVIK);
    arrays.clear();
    segments = Segments({33, 0, 67});
    // End level 0x0111 gives the trailing fill 0x1111 in all three planes; each image is (100 +
    // 1024) / 8 = 140 words, with data in 14 to 25, trailing fill in 26 to 40 and zeros from 41.
    ASSERT_EQ(Quorvane_CreateSegments(1, 1, 3, 0, 0x0111, segments.data(), 0), 0);
    const auto images = HeldImages(Card(orvik), Layout::Orvik);
    for (const auto &image : images) {
        ASSERT_EQ(image.size(), 140u);
        EXPECT_EQ(image[14 + 12], 0x1111);
        EXPECT_EQ(image[28 + 12], 0x1111);
        EXPECT_EQ(image[29 + 12], 0);
    }
    EXPECT_EQ(HeldSamples(Card(orvik), Layout::Orvik, 12), Low12(Head(Joined(), 96)));
    // Trailing entry: 5 + 100 / 32 = 8.
    EXPECT_EQ(Card(orvik).segmentTable.at(5), 0x0000000800080008u);
}

TEST_F(SegmentSequence, JoinedSamplesComeBackOnEveryLayout) {
    // Lengths that straddle the packing pieces and words, a null empty segment among them.
    const std::vector<uint32_t> lengths = {4095, 3, 1, 0, 5000, 7, 4096, 9};
    struct Layouts {
        const char *model;
        Layout layout;
        int32_t channel;
    };
    for (const auto &l : {Layouts{OTHER, Layout::Channel1, 1}, Layouts{OTHER, Layout::Channel2, 2},
                          Layouts{ORVIK, Layout::Orvik, 0}, Layouts{KELDO, Layout::Channel2, 2}}) {
        const int id = Open(l.model);
        arrays.clear();
        const auto segments = Segments(lengths, 40);
        const Samples joined = Joined();
        const size_t perWord = l.layout == Layout::Orvik ? 8 : 4;
        const size_t words = joined.size() / perWord;
        ASSERT_EQ(Quorvane_CreateSegments(1, l.channel, uint32_t(segments.size()), 0, 0, segments.data(), 0), 0);
        // Keldo cards hold the swapped samples; the others hold the low 12 bits.
        const Samples expected = l.model == KELDO ? KeldoSwapped(joined) : Low12(joined);
        EXPECT_EQ(HeldSamples(Card(id), l.layout, words), Head(expected, words * perWord)) << l.model;
        EXPECT_EQ(HeldImages(Card(id), l.layout)[0].size(), (joined.size() + 1024) / perWord) << l.model;
        // Unlike a single load on a Keldo card, a sequence load leaves the host's arrays as they
        // were.
        EXPECT_EQ(Joined(), joined) << "the host's arrays are only read";
        EXPECT_EQ(Card(id).malformedWrites, 0);
    }
}

TEST_F(SegmentSequence, KeldoLevelsAndTheHostsArrays) {
    const int id = Open(KELDO);
    auto segments = Segments({20, 12});
    const Samples before = Joined();
    // The levels reach the card swapped: the leading fill is 0x2222 and the trailing fill 0x1111,
    // after 32 / 4 = 8 data words.
    ASSERT_EQ(Quorvane_CreateSegments(1, 1, 2, 0x0001, 0x0002, segments.data(), 0), 0);
    EXPECT_EQ(Joined(), before);
    const auto images = HeldImages(Card(id), Layout::Channel1);
    EXPECT_EQ(images[0][0], 0x2222);
    EXPECT_EQ(images[0][14 + 8], 0x1111);
    EXPECT_EQ(HeldSamples(Card(id), Layout::Channel1, 8), KeldoSwapped(before));
}

TEST_F(SegmentSequence, ChannelWithoutMemories) {
    const int id = Open(OTHER);
    auto segments = Segments({16});
    // Channel 3 has no memories, so everything up to the second r4 write, 2 << 19 | 6, is sent,
    // and no image.
    ASSERT_EQ(Quorvane_CreateSegments(1, 3, 1, 0, 0, segments.data(), 0), 0);
    EXPECT_EQ(DescribeWrites(Writes()),
              (Strings{"r3=0x0C400100", "r4=0x00000006", "r5=0x00080002", "r6=0x00000008",
                       "r2=0x0000000A", "table[5]", "r4=0x00100006"}));
    EXPECT_EQ(Card(id).segmentTableLoads, 1);
}

TEST_F(SegmentSequence, LimitsOfCountAndTotal) {
    // 1000 records over one shared array: 999 of 8400 samples and one of 8401.
    const int id = Open(OTHER);
    // Every record points at the start of this one array, which has room for the last record to be
    // made one sample longer.
    const Samples shared = TestSamples(8402, 2);
    std::vector<TSegment> segments(1000, TSegment{shared.data(), 8400, 1, 0, 0});
    segments.back().Length = 8401;
    // 999 x 8400 + 8401 = 8400001 samples in 1000 records is accepted: 1004 entries, r2 = 2008 and
    // a trailing entry of 5 + 525000.
    ASSERT_EQ(Quorvane_CreateSegments(1, 3, 1000, 0, 0, segments.data(), 0), 0);
    EXPECT_EQ(Card(id).segmentTable.size(), 1004u);
    EXPECT_EQ(Card(id).registers[2], 2008u);
    EXPECT_EQ(Card(id).segmentTable.at(1002), 0x0000000800080005u + 8400001 / 16);
    // The trailing end address 525005 is wider than 19 bits, so register 4 keeps only 525005 &
    // 0x7FFFF below 1001 << 19.
    EXPECT_EQ(Card(id).registers[4], 1001u << 19 | ((5 + 8400001 / 16) & 0x7FFFF));

    sim::ClearLog();
    segments.back().Length = 8402;
    // One more sample, 8400002 in all, is refused.
    EXPECT_EQ(Quorvane_CreateSegments(1, 3, 1000, 0, 0, segments.data(), 0), STATUS_BAD_ARGUMENT);
    segments.back().Length = 0xFFFFFFFF;  // the sum does not wrap around
    EXPECT_EQ(Quorvane_CreateSegments(1, 3, 1000, 0, 0, segments.data(), 0), STATUS_BAD_ARGUMENT);
    segments.back().Length = 8401;
    segments.push_back(segments.back());
    segments.back().Length = 0;
    // A 1001st record is refused even with length 0.
    EXPECT_EQ(Quorvane_CreateSegments(1, 3, 1001, 0, 0, segments.data(), 0), STATUS_BAD_ARGUMENT);
    // None of the three refusals made a simulator call since ClearLog.
    EXPECT_EQ(sim::Log().size(), 0u);
}

TEST_F(SegmentSequence, LargestLoadComesBackFromTheMemories) {
    const int id = Open(OTHER);
    const Samples shared = TestSamples(8401, 3);
    std::vector<TSegment> segments(1000, TSegment{shared.data(), 8400, 1, 0, 0});
    segments.back().Length = 8401;
    sim::SetLogging(false);
    ASSERT_EQ(Quorvane_CreateSegments(1, 2, 1000, 0, 0, segments.data(), 1), 0);
    Samples joined;
    for (const auto &segment : segments) joined.insert(joined.end(), segment.Samples, segment.Samples + segment.Length);
    // 8400001 / 4 = 2100000 whole words, so one sample is dropped; each image is (8400001 + 1024)
    // / 4 = 2100256 words long.
    const size_t words = 8400001 / 4;
    // With EXPECT_TRUE on ==, a mismatch does not print both two-million-element vectors.
    EXPECT_TRUE(HeldSamples(Card(id), Layout::Channel2, words) == Head(Low12(joined), words * 4));
    EXPECT_EQ(HeldImages(Card(id), Layout::Channel2)[2].size(), (8400001u + 1024) / 4);
    // End address 2 + 1000 x 525 = 0x802CA: past its 19 bits, OR-ed over LoopCount 1.
    EXPECT_EQ(Card(id).segmentTable.at(1001), 0x0007FFF8000802CAu);
    EXPECT_EQ(Card(id).malformedWrites, 0);
}

TEST_F(SegmentSequence, RefusalsSendNothing) {
    Open(OTHER);
    auto segments = Segments({16, 16});
    // Card 0 is refused with STATUS_BAD_CARD; a null record array with a count of 2, and a
    // 16-sample record with no samples, are refused with STATUS_BAD_ARGUMENT.
    EXPECT_EQ(Quorvane_CreateSegments(0, 1, 2, 0, 0, segments.data(), 0), STATUS_BAD_CARD);
    EXPECT_EQ(Quorvane_CreateSegments(1, 1, 2, 0, 0, nullptr, 0), STATUS_BAD_ARGUMENT);
    segments[1].Samples = nullptr;
    EXPECT_EQ(Quorvane_CreateSegments(1, 1, 2, 0, 0, segments.data(), 0), STATUS_BAD_ARGUMENT);
    // The log stays empty after all three refusals, so each is made before any write.
    EXPECT_EQ(sim::Log().size(), 0u);
    segments[1].Length = 0;  // nothing to read: accepted
    EXPECT_EQ(Quorvane_CreateSegments(1, 1, 2, 0, 0, segments.data(), 0), 0);
    EXPECT_GT(CountOf(sim::Fn::Write), 0u);
}

TEST_F(SegmentSequence, CardThatIsNotOpenReceivesNothing) {
    Open(KELDO);
    auto segments = Segments({40, 8});
    const Samples before = Joined();
    for (int32_t card : {3, 11, -2}) {
        // Numbers that name no open card return 0 and write nothing, unlike card 0, which is
        // refused above.
        EXPECT_EQ(Quorvane_CreateSegments(card, 2, 2, 0, 0, segments.data(), 1), 0) << card;
        EXPECT_EQ(CountOf(sim::Fn::Write), 0u) << card;
    }
    EXPECT_EQ(Joined(), before);
}

TEST_F(SegmentSequence, SecondRegister4WriteKeepsTheOldEndAddressWhenTheFirstFails) {
    const int id = Open(OTHER);
    ASSERT_EQ(Quorvane_Write_Reg(1, REG_SEQ_END, 0xFFF12345), STATUS_OK);
    auto segments = Segments({160});
    // Register 4 now holds 0xFFF12345; when the first r4 write fails the shadow keeps it, so the
    // second write carries 2 << 19 over the old end address 0x12345 instead of 5 + 160 / 16 = 15.
    sim::FailCall(sim::CallCount() + 2, FT_IO_ERROR);  // register 3, then the first register 4
    ASSERT_EQ(Quorvane_CreateSegments(1, 3, 1, 0, 0, segments.data(), 0), 0);
    EXPECT_EQ(Card(id).registers[4], 2u << 19 | 0x12345);
}

TEST_F(SegmentSequence, FailedTableBlockDoesNotStopTheImages) {
    const int id = Open(OTHER);
    auto segments = Segments({64});
    // Call 6 is the table block, after r3, r4, r5, r6 and r2.
    sim::FailCall(sim::CallCount() + 6, FT_IO_ERROR);
    ASSERT_EQ(Quorvane_CreateSegments(1, 1, 1, 0, 0, segments.data(), 0), 0);
    EXPECT_EQ(Card(id).segmentTableLoads, 0);
    // The second r4 write still goes out: 2 << 19 | (5 + 64 / 16).
    EXPECT_EQ(Card(id).registers[4], 2u << 19 | 9);
    EXPECT_EQ(HeldSamples(Card(id), Layout::Channel1, 16), Low12(Joined()));
}

TEST_F(SegmentSequence, BufferThatCannotBeHadSendsNothing) {
    Open(KELDO);
    auto segments = Segments({40, 8});
    const Samples before = Joined();
    // With 0 no allocation fails, so this load succeeds and NothrowAllocations then gives how many
    // nothrow allocations it made.
    FailNothrowAllocation(0);
    ASSERT_EQ(Quorvane_CreateSegments(1, 1, 2, 0, 0, segments.data(), 0), 0);
    const int allocations = NothrowAllocations();
    EXPECT_GE(allocations, 2);
    // Each of those allocations is failed in turn; every such load must return STATUS_NO_MEMORY,
    // send nothing and leave the host's arrays as they were.
    for (int k = 1; k <= allocations; ++k) {
        Open(KELDO);
        FailNothrowAllocation(k);
        EXPECT_EQ(Quorvane_CreateSegments(1, 1, 2, 0, 0, segments.data(), 0), STATUS_NO_MEMORY) << k;
        EXPECT_EQ(sim::Log().size(), 0u) << k;
        EXPECT_EQ(Joined(), before);
    }
    // Failure injection is turned off again so later tests allocate normally.
    FailNothrowAllocation(0);
}

}  // namespace
