// Argument widths at the shipped library's boundary, on the real calling
// convention: the exports are looked up by name, as a host written in
// another language finds them, and called through prototypes that pass
// wider values than the exports take. The bits above each argument's
// width are garbage to the callee (AAPCS64 and the x86-64 convention
// alike leave them unspecified): an 8-bit flag counts by its low 8 bits, a
// register number by its low 8 bits, a 32-bit argument by its low 32
// bits, and a level by its low 16 bits.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/quorvane_lib.h"
#include "d2xx/sim.h"

namespace {

constexpr uint32_t CTRL_INT_TRIG = 0x20000;
constexpr uint64_t SECOND_COUNT = 0xFFFFull << 35;

template <typename Prototype>
Prototype Export(const char *name) {
    void *symbol = dlsym(RTLD_DEFAULT, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Prototype>(symbol);
}

// 64-bit arguments with garbage above the low 32 bits.
constexpr uint64_t Dirty(uint32_t low) { return 0xA5A5A5A500000000ull | low; }

class ArgumentWidths : public ::testing::Test {
protected:
    int card_ = -1;
    void SetUp() override {
        sim::Reset();
        card_ = sim::AddDevice(sim::Described("Quorvane_E_SN00224_M2"));
        ASSERT_EQ(Quorvane_GetNumCards(), 1);
        ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    }
    void TearDown() override {
        Quorvane_Close(1);
        sim::Reset();
    }
    const sim::Card &Card() const { return sim::CardState(card_); }
    bool InternalTrigger() const { return (Card().registers[3] & CTRL_INT_TRIG) != 0; }
};

TEST_F(ArgumentWidths, TriggerSourceFlagCountsByItsLowEightBits) {
    using Wide = int32_t (*)(int32_t, uint32_t);
    using Wider = int32_t (*)(uint64_t, uint64_t);
    const auto selExtTrig = Export<Wide>("Quorvane_SelExtTrig");
    const auto selExtTrig64 = Export<Wider>("Quorvane_SelExtTrig");
    struct Case {
        uint32_t flag;
        bool internal;
    };
    for (const Case &c : {Case{0x100, true}, Case{0x1FF, false}, Case{0xFFFFFF00, true}, Case{0x80, false},
                          Case{0x10000, true}, Case{0x01, false}}) {
        EXPECT_EQ(selExtTrig(1, c.flag), 0);
        EXPECT_EQ(InternalTrigger(), c.internal) << std::hex << "flag 0x" << c.flag;
        EXPECT_EQ(selExtTrig64(Dirty(1), Dirty(c.flag)), 0);
        EXPECT_EQ(InternalTrigger(), c.internal) << std::hex << "flag 0x" << Dirty(c.flag);
    }
}

TEST_F(ArgumentWidths, SoftTriggerFlagOfRunCountsByItsLowEightBits) {
    using Wide = int32_t (*)(int32_t, uint32_t);
    const auto run = Export<Wide>("Quorvane_Run");
    struct Case {
        uint32_t flag;
        size_t writes;  // 17 for the run, 5 more for a soft trigger
    };
    for (const Case &c : {Case{0x200, 17}, Case{0x201, 22}, Case{0xFF00, 17}, Case{0xFFFFFF01, 22}}) {
        const size_t before = Card().controlWords.size();
        EXPECT_EQ(run(1, c.flag), 0);
        EXPECT_EQ(Card().controlWords.size() - before, c.writes) << std::hex << "flag 0x" << c.flag;
    }
}

TEST_F(ArgumentWidths, RegisterNumberCountsByItsLowEightBits) {
    using Wide = int32_t (*)(int32_t, uint32_t, uint32_t);
    using Wider = int32_t (*)(uint64_t, uint64_t, uint64_t);
    const auto writeReg = Export<Wide>("Quorvane_Write_Reg");
    const auto writeReg64 = Export<Wider>("Quorvane_Write_Reg");
    EXPECT_EQ(writeReg(1, 0x103, 0x0C000123), STATUS_OK);
    EXPECT_EQ(Card().registers[3], 0x0C000123u);
    EXPECT_EQ(writeReg(1, 0x7707, 0x11), STATUS_OK);
    EXPECT_EQ(Card().registers[7], 0x11u);
    EXPECT_EQ(writeReg64(Dirty(1), Dirty(0x106), Dirty(0x22)), STATUS_OK);
    EXPECT_EQ(Card().registers[6], 0x22u);
    // 0x1FF is register 255: refused, nothing sent.
    const size_t writes = sim::Log().size();
    EXPECT_EQ(writeReg(1, 0x1FF, 1), STATUS_BAD_REGISTER);
    EXPECT_EQ(sim::Log().size(), writes);
}

TEST_F(ArgumentWidths, RepeatLastCountsByItsLowEightBits) {
    using Wide = int32_t (*)(int32_t, int32_t, uint32_t, int32_t, int32_t, const TSegment *, uint32_t);
    const auto createSegments = Export<Wide>("Quorvane_CreateSegments");
    std::vector<uint16_t> samples(16, 0x0123);
    const TSegment segment{samples.data(), 16, 3, 0, 0};
    struct Case {
        uint32_t repeatLast;
        uint64_t secondCount;
    };
    for (const Case &c : {Case{0x100, 1}, Case{0x101, 0xFFFF}, Case{0xFFFFFF00, 1}, Case{0x80, 0xFFFF}}) {
        ASSERT_EQ(createSegments(1, 1, 1, 0, 0, &segment, c.repeatLast), 0);
        ASSERT_GE(Card().segmentTable.size(), 3u);
        EXPECT_EQ((Card().segmentTable[2] & SECOND_COUNT) >> 35, c.secondCount) << std::hex << "repeat last 0x" << c.repeatLast;
    }
}

// The leading fill of image A0, A1, A2 holds nibble 0, 1, 2 of the start
// level, the trailing fill those of the end level; channel 1 sends them to
// half 0 bank 1, half 1 bank 0 and half 0 bank 0.
void ExpectFills(const sim::Card &card, uint16_t start, uint16_t end, uint32_t dataWords) {
    const std::vector<uint16_t> *images[3] = {&card.memory[0][1], &card.memory[1][0], &card.memory[0][0]};
    for (uint32_t plane = 0; plane < 3; ++plane) {
        const std::vector<uint16_t> &image = *images[plane];
        ASSERT_GT(image.size(), 14 + dataWords);
        EXPECT_EQ(image[0], ((start >> (4 * plane)) & 0xF) * 0x1111) << "plane " << plane;
        EXPECT_EQ(image[14 + dataWords], ((end >> (4 * plane)) & 0xF) * 0x1111) << "plane " << plane;
    }
}

TEST_F(ArgumentWidths, LevelsCountByTheirLowSixteenBits) {
    using Single = int32_t (*)(int32_t, int32_t, uint32_t, uint32_t, int32_t, int32_t, uint16_t *, int32_t);
    using Single64 = int32_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint16_t *, uint64_t);
    using Sequence = int32_t (*)(int32_t, int32_t, uint32_t, int32_t, int32_t, const TSegment *, uint8_t);
    const auto single = Export<Single>("Quorvane_CreateSingleSegment");
    const auto single64 = Export<Single64>("Quorvane_CreateSingleSegment");
    const auto sequence = Export<Sequence>("Quorvane_CreateSegments");
    std::vector<uint16_t> samples(16, 0x0FFF);

    ASSERT_EQ(single(1, 1, 16, 1, 0x12345, int32_t(0xFFFF0456), samples.data(), 0), 0);
    ExpectFills(Card(), 0x2345, 0x0456, 4);
    ASSERT_EQ(single64(Dirty(1), Dirty(1), Dirty(16), Dirty(1), Dirty(0x7FFF0789), Dirty(0x00010ABC), samples.data(),
                       Dirty(0)),
              0);
    ExpectFills(Card(), 0x0789, 0x0ABC, 4);
    const TSegment segment{samples.data(), 16, 1, 0, 0};
    ASSERT_EQ(sequence(1, 1, 1, int32_t(0x80001234), 0x7FFF5678, &segment, 0), 0);
    ExpectFills(Card(), 0x1234, 0x5678, 4);
}

// 32-bit arguments: the card number and a value, with garbage above them.
TEST_F(ArgumentWidths, ThirtyTwoBitArgumentsCountByTheirLowThirtyTwoBits) {
    using Place = int32_t (*)(uint64_t, uint64_t);
    const auto placeMarker = Export<Place>("Quorvane_Place_MRK2");
    EXPECT_EQ(placeMarker(Dirty(1), Dirty(100)), 0);
    EXPECT_EQ(Card().registers[7], 103u);
    // Card number -1 in its low half: refused, nothing written.
    const size_t writes = sim::Log().size();
    EXPECT_NE(placeMarker(0x00000001FFFFFFFFull, 5), 0);
    EXPECT_EQ(sim::Log().size(), writes);
}

}  // namespace
