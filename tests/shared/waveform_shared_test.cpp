// Waveform loading through the shipped shared library's exports.
#include <gtest/gtest.h>

#include <vector>

#include "card/quorvane_lib.h"
#include "d2xx/sim.h"

namespace {

TEST(SharedLibrary, LoadsAWaveformAndASequence) {
    sim::Reset();
    const int card = sim::AddDevice(sim::Described("Quorvane_E_SN00224_M2"));
    ASSERT_EQ(Quorvane_GetNumCards(), 1);
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    std::vector<uint16_t> samples = {0x0ABC, 0x0123, 0x0456, 0x0789};
    // Word 14, the first word after the leading fill, packs one nibble of each of the four
    // samples, with sample 0 in the low nibble. The three images take nibbles 0, 1 and 2: C,3,6,9
    // gives 0x963C, B,2,5,8 gives 0x852B, and A,1,4,7 gives 0x741A.
    EXPECT_EQ(Quorvane_CreateSingleSegment(1, 1, 4, 1, 0, 0, samples.data(), 0), 0);
    const sim::Card &state = sim::CardState(card);
    EXPECT_EQ(state.memory[0][1].at(14), 0x963C);
    EXPECT_EQ(state.memory[1][0].at(14), 0x852B);
    EXPECT_EQ(state.memory[0][0].at(14), 0x741A);

    const TSegment segments[] = {{samples.data(), 4, 2, 0, 0}};
    // Channel 2 sends nibble 0 to half 1 bank 2, and this one-segment sequence leaves a five-entry
    // table.
    EXPECT_EQ(Quorvane_CreateSegments(1, 2, 1, 0, 0, segments, 0), 0);
    EXPECT_EQ(state.segmentTable.size(), 5u);
    EXPECT_EQ(state.memory[1][2].at(14), 0x963C);
    // Card 0 is refused with STATUS_BAD_CARD.
    EXPECT_EQ(Quorvane_CreateSegments(0, 2, 1, 0, 0, segments, 0), STATUS_BAD_CARD);

    const uint16_t word = 0x1234;
    // A raw write replaces that memory's whole image with the single word given.
    EXPECT_EQ(Quorvane_Write_QDR(1, &word, 1, 1, 2), STATUS_OK);
    EXPECT_EQ(state.memory[1][2], std::vector<uint16_t>{0x1234});
    const uint64_t entry = 42;
    // The raw table write likewise leaves just the one entry.
    EXPECT_EQ(Quorvane_WriteSegCode(1, &entry, 0), STATUS_OK);
    EXPECT_EQ(state.segmentTable, std::vector<uint64_t>{42});
    EXPECT_EQ(Quorvane_Close(1), STATUS_OK);
}

}  // namespace
