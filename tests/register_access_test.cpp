// Register frames on the link, the shadow copies that successful writes
// leave, the 32-bit read-back, queue status and block writes.
#include <climits>
#include <cstring>

#include "card/registers.h"
#include "link/device_link.h"
#include "tests/card_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// FillShadows and Shadows work on the library's single RegisterShadow array, not on a particular
// card.
class RegisterAccess : public OpenCardTest {
protected:
    // Distinct values in all eight shadows, written through the card.
    void FillShadows() {
        // Each register gets its own value, 0xA0000000 plus its number, so a test can tell which
        // shadow changed; the log is then cleared so the test sees only its own calls.
        for (uint8_t reg = 0; reg < SHADOWED_REGISTERS; ++reg)
            ASSERT_EQ(Quorvane_Write_Reg(1, reg, 0xA0000000u + reg), STATUS_OK);
        sim::ClearLog();
    }
    // Returns a copy, so a later comparison is made against the values as they were.
    static std::vector<uint32_t> Shadows() {
        return std::vector<uint32_t>(RegisterShadow, RegisterShadow + SHADOWED_REGISTERS);
    }
};

struct FrameCase {
    uint8_t reg;
    uint32_t value;
    Bytes frame;
};

// The cases give the frame layout: register 0 is sent as its bare 4-byte value, low byte first,
// and registers 1 to 9 get a header 00 00 00 reg before the value, so register 3 with 0x0C000100
// becomes 00 00 00 03 00 01 00 0C.
TEST_F(RegisterAccess, EachWriteIsOneFrameThatTheCardDecodes) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    const FrameCase cases[] = {
        {0, 0x00000000, {0x00, 0x00, 0x00, 0x00}},
        {0, 0x0C000100, {0x00, 0x01, 0x00, 0x0C}},
        {0, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {1, 0x00000000, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {1, 0x12345678, {0x00, 0x00, 0x00, 0x01, 0x78, 0x56, 0x34, 0x12}},
        {2, 0x00000001, {0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00}},
        {3, 0x0C000100, {0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x0C}},
        {7, 0x80000002, {0x00, 0x00, 0x00, 0x07, 0x02, 0x00, 0x00, 0x80}},
        {8, 0x80000000, {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x80}},
        {9, 0xFFFFFFFF, {0x00, 0x00, 0x00, 0x09, 0xFF, 0xFF, 0xFF, 0xFF}},
        {9, 0x00000000, {0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00}},
    };
    const sim::Card &card = CardNo(1);
    for (const auto &c : cases) {
        SCOPED_TRACE("register " + std::to_string(c.reg) + " value " + std::to_string(c.value));
        sim::ClearLog();
        // The card counts writes per register, so a frame sent twice would show up here as well as
        // in the log.
        const uint32_t writesBefore = card.registerWrites[c.reg];
        EXPECT_EQ(Quorvane_Write_Reg(1, c.reg, c.value), STATUS_OK);
        ASSERT_EQ(sim::Log().size(), 1u);
        EXPECT_EQ(sim::Log()[0].fn, sim::Fn::Write);
        EXPECT_EQ(sim::Log()[0].length, c.frame.size());
        EXPECT_EQ(sim::Log()[0].bytes, c.frame);
        EXPECT_EQ(card.registers[c.reg], c.value);
        EXPECT_EQ(card.registerWrites[c.reg], writesBefore + 1);
    }
    EXPECT_EQ(card.malformedWrites, 0);
}

// Register numbers 10 to 255 are refused with STATUS_BAD_REGISTER by both the public write and
// WriteRegisterCommand, before anything is sent and without touching the shadows.
TEST_F(RegisterAccess, RegistersAboveNineAreRefusedOnAnOpenCard) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    ASSERT_NO_FATAL_FAILURE(FillShadows());
    const auto shadows = Shadows();
    const auto registers = CardNo(1).registers;
    for (const uint8_t reg : {uint8_t(10), uint8_t(11), uint8_t(15), uint8_t(128), uint8_t(255)}) {
        SCOPED_TRACE("register " + std::to_string(reg));
        EXPECT_EQ(Quorvane_Write_Reg(1, reg, 0x12345678), STATUS_BAD_REGISTER);
        EXPECT_EQ(WriteRegisterCommand(1, reg, 0), STATUS_BAD_REGISTER);
    }
    EXPECT_TRUE(sim::Log().empty()) << "nothing sent";
    EXPECT_EQ(Shadows(), shadows);
    EXPECT_EQ(CardNo(1).registers, registers);
}

// Cards that are not open, whether attached and unopened, zero, negative or above ten, get
// STATUS_NOT_OPEN even with register 255, so the open check comes before the register check.
TEST_F(RegisterAccess, CardNotOpenIsRefusedBeforeTheRegisterNumber) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    AddCard("Quorvane_E_SN00999_M2");  // card 2: attached, never opened
    ASSERT_NO_FATAL_FAILURE(FillShadows());
    const auto shadows = Shadows();
    const uint64_t callsBefore = sim::CallCount();
    for (const int32_t card : {2, 0, -1, 11, INT32_MAX, INT32_MIN})
        for (const uint8_t reg : {uint8_t(0), uint8_t(3), uint8_t(9), uint8_t(10), uint8_t(15), uint8_t(255)}) {
            SCOPED_TRACE("card " + std::to_string(card) + " register " + std::to_string(reg));
            EXPECT_EQ(Quorvane_Write_Reg(card, reg, 0xFFFFFFFF), STATUS_NOT_OPEN);
        }
    EXPECT_EQ(sim::CallCount(), callsBefore) << "no driver call";
    EXPECT_EQ(Shadows(), shadows);
    // A later bit change starts from the last successful write.
    Quorvane_Debug(1, 1);
    EXPECT_EQ(CardNo(1).registers[3], 0xA0000003u | CTRL_DEBUG);
}

// Registers 0 to 9 all reach the card, but only those below SHADOWED_REGISTERS keep a shadow; a
// failed write returns the driver code and leaves both the shadow and the card as they were.
TEST_F(RegisterAccess, OnlySuccessfulWritesOfRegistersZeroToSevenKeepAShadow) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    ASSERT_NO_FATAL_FAILURE(FillShadows());
    for (uint8_t reg = 0; reg <= 9; ++reg) {
        SCOPED_TRACE("register " + std::to_string(reg));
        auto expected = Shadows();
        const uint32_t value = 0x5A000000u | reg;
        EXPECT_EQ(Quorvane_Write_Reg(1, reg, value), STATUS_OK);
        EXPECT_EQ(CardNo(1).registers[reg], value) << "the card has it";
        if (reg < SHADOWED_REGISTERS) expected[reg] = value;
        EXPECT_EQ(Shadows(), expected);

        // A driver failure is passed through and leaves shadow and card as they were.
        expected = Shadows();
        sim::FailNext(sim::Fn::Write, 1, FT_IO_ERROR);
        EXPECT_EQ(Quorvane_Write_Reg(1, reg, ~value), int32_t(FT_IO_ERROR));
        EXPECT_EQ(CardNo(1).registers[reg], value);
        EXPECT_EQ(Shadows(), expected);
    }
}

// Debug sets or clears CTRL_DEBUG in the shadow of register 3, leaving every other bit from the
// last raw write; 0xFF7FFFFF has every bit set except 0x00800000, the one that Debug sets in the
// next test.
TEST_F(RegisterAccess, BitChangesStartFromTheLastRawWrite) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    for (const uint32_t raw : {0x00000000u, 0xFFFFFFFFu, 0x12345678u, 0x0C000100u, 0xFF7FFFFFu}) {
        SCOPED_TRACE(raw);
        ASSERT_EQ(Quorvane_Write_Reg(1, 3, raw), STATUS_OK);
        Quorvane_Debug(1, 1);
        EXPECT_EQ(CardNo(1).registers[3], raw | CTRL_DEBUG);
        Quorvane_Debug(1, 0);
        EXPECT_EQ(CardNo(1).registers[3], raw & ~CTRL_DEBUG);
    }
}

// The shadow is zero after load, so the first Debug sends register 3 with only 0x00800000: 00 00
// 00 03 then 00 00 80 00.
TEST_F(RegisterAccess, FirstBitChangeAfterLoadSendsOnlyItsOwnBit) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    EXPECT_EQ(Quorvane_Debug(1, 1), 0);
    EXPECT_EQ(Writes(), (std::vector<Bytes>{{0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x80, 0x00}}));
    EXPECT_EQ(RegisterShadow[3], 0x00800000u);
}

// Both cards use the one shadow, so Stop on card 2 sends the word 0x00800000, which still carries
// the debug bit set through card 1.
TEST_F(RegisterAccess, TwoCardsShareOneShadow) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(2));
    Quorvane_Debug(1, 1);
    Quorvane_Stop(2);
    EXPECT_EQ(CardNo(1).controlWords, std::vector<uint32_t>{0x00800000});
    EXPECT_EQ(CardNo(2).controlWords, std::vector<uint32_t>{0x00800000});
}

struct ReadCase {
    Bytes queued;
    uint32_t limit;  // UINT32_MAX: whatever is queued, up to 4
    uint32_t value;
};

// One 4-byte Read with no command before it; the first byte is the most significant, a short read
// leaves the low bytes zero ({0x0C, 0x00} gives 0x0C000000), and a fifth queued byte is not taken.
TEST_F(RegisterAccess, ReadBackTakesTheFirstByteAsMostSignificant) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    const ReadCase cases[] = {
        {{0x0C, 0x00, 0x01, 0x00}, UINT32_MAX, 0x0C000100},
        {{0x12, 0x34, 0x56, 0x78, 0x9A}, UINT32_MAX, 0x12345678},
        {{0x0C, 0x00}, UINT32_MAX, 0x0C000000},            // short read: low bytes zero
        {{0xAB, 0xCD, 0xEF, 0x01}, 3, 0xABCDEF00},          // the driver delivers three
        {{}, UINT32_MAX, 0x00000000},                       // nothing arrived
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // Clearing the card's receive queue stops a byte left by an earlier case, such as 0x9A,
        // from being read in the next one.
        CardNo(1).rx.clear();
        sim::QueueReceive(ids[0], c.queued);
        if (c.limit != UINT32_MAX) sim::LimitNextRead(c.limit);
        sim::ClearLog();
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(Quorvane_Read_Reg(1, &value), STATUS_OK);
        EXPECT_EQ(value, c.value);
        ASSERT_EQ(sim::Log().size(), 1u) << "one read, nothing sent first";
        EXPECT_EQ(sim::Log()[0].fn, sim::Fn::Read);
        EXPECT_EQ(sim::Log()[0].length, 4u);
    }
    // The host sees the value in its own byte order.
    sim::QueueReceive(ids[0], {0x0C, 0x00, 0x01, 0x00});
    // The expected bytes are the little-endian layout of 0x0C000100.
    uint32_t value = 0;
    ASSERT_EQ(Quorvane_Read_Reg(1, &value), STATUS_OK);
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x00, 0x01, 0x00, 0x0C}));
}

// Even when the read fails, the destination is written from the read buffer, which was zeroed, so
// it holds 0 and not the queued bytes.
TEST_F(RegisterAccess, FailedReadStillWritesTheDestination) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    sim::QueueReceive(ids[0], {0x01, 0x02, 0x03, 0x04});
    sim::FailNext(sim::Fn::Read, 1, FT_IO_ERROR);
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(Quorvane_Read_Reg(1, &value), int32_t(FT_IO_ERROR));
    EXPECT_EQ(value, 0u) << "the zeroed buffer, nothing delivered";
}

// With valid pointers, a card that is not open is refused and no output is written; a null pointer
// gives STATUS_BAD_ARGUMENT whether the card is open or not, so the pointer check comes first, and
// neither refusal calls the driver or takes any queued byte.
TEST_F(RegisterAccess, ReadAndQueueStatusRefuseCardsNotOpenAndNullPointers) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    AddCard("Quorvane_E_SN00999_M2");
    sim::QueueReceive(ids[0], {0x01, 0x02, 0x03, 0x04});
    const uint64_t callsBefore = sim::CallCount();
    for (const int32_t card : {2, 0, -1, 11}) {
        SCOPED_TRACE(card);
        uint32_t value = 0xDEADBEEF, rx = 7, tx = 8, event = 9;
        EXPECT_EQ(Quorvane_Read_Reg(card, &value), STATUS_NOT_OPEN);
        EXPECT_EQ(value, 0xDEADBEEFu);
        EXPECT_EQ(Quorvane_GetStatus(card, &rx, &tx, &event), STATUS_NOT_OPEN);
        EXPECT_EQ(rx, 7u);
        EXPECT_EQ(tx, 8u);
        EXPECT_EQ(event, 9u);
    }
    uint32_t a = 1, b = 2, c = 3;
    for (const int32_t card : {1, 2}) {
        EXPECT_EQ(Quorvane_Read_Reg(card, nullptr), STATUS_BAD_ARGUMENT);
        EXPECT_EQ(Quorvane_GetStatus(card, nullptr, &b, &c), STATUS_BAD_ARGUMENT);
        EXPECT_EQ(Quorvane_GetStatus(card, &a, nullptr, &c), STATUS_BAD_ARGUMENT);
        EXPECT_EQ(Quorvane_GetStatus(card, &a, &b, nullptr), STATUS_BAD_ARGUMENT);
    }
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 3u);
    EXPECT_EQ(sim::CallCount(), callsBefore) << "no driver call";
    EXPECT_EQ(CardNo(1).rx.size(), 4u) << "nothing consumed";
}

// The receive count, transmit count and event status come from one driver GetStatus call; when it
// fails, its code is returned and the outputs are left alone.
TEST_F(RegisterAccess, QueueStatusIsTheDriversOwn) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    sim::QueueReceive(ids[0], {1, 2, 3, 4, 5});
    sim::SetEventStatus(0x101);
    uint32_t rx = 0, tx = 99, event = 0;
    EXPECT_EQ(Quorvane_GetStatus(1, &rx, &tx, &event), STATUS_OK);
    EXPECT_EQ(rx, 5u);
    EXPECT_EQ(tx, 0u);
    EXPECT_EQ(event, 0x101u);
    EXPECT_EQ(CountOf(sim::Fn::GetStatus), 1u);

    sim::FailNext(sim::Fn::GetStatus, 1, FT_DEVICE_NOT_OPENED);
    rx = 11;
    EXPECT_EQ(Quorvane_GetStatus(1, &rx, &tx, &event), int32_t(FT_DEVICE_NOT_OPENED));
    EXPECT_EQ(rx, 11u);
}

// After register 2 is set to 2, the card takes the block's header 00 00 00 0A and eight value
// bytes, low byte first, as one 64-bit entry; the block goes out in one Write straight from the
// caller's memory.
TEST_F(RegisterAccess, WriteBlockSendsTheCallersBufferInOneWrite) {
    ASSERT_NO_FATAL_FAILURE(OpenCards(1));
    ASSERT_EQ(Quorvane_Write_Reg(1, 2, 2), STATUS_OK);  // a table of one 64-bit entry follows
    sim::ClearLog();
    const uint8_t block[12] = {0x00, 0x00, 0x00, 0x0A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(WriteBlock(1, block, sizeof block), STATUS_OK);
    ASSERT_EQ(sim::Log().size(), 1u);
    const sim::Call &call = sim::Log()[0];
    EXPECT_EQ(call.fn, sim::Fn::Write);
    EXPECT_EQ(call.length, 12u);
    EXPECT_EQ(call.buffer, reinterpret_cast<uintptr_t>(block)) << "written from the caller's memory";
    EXPECT_EQ(call.bytes, Bytes(block, block + 12));
    EXPECT_EQ(CardNo(1).segmentTable, std::vector<uint64_t>{0x0807060504030201ull});

    // A failed write returns the driver code, and cards 2 and 0, which are not open, are refused
    // without a driver call.
    sim::FailNext(sim::Fn::Write, 1, FT_IO_ERROR);
    EXPECT_EQ(WriteBlock(1, block, sizeof block), int32_t(FT_IO_ERROR));
    const uint64_t callsBefore = sim::CallCount();
    EXPECT_EQ(WriteBlock(2, block, sizeof block), STATUS_NOT_OPEN);
    EXPECT_EQ(WriteBlock(0, block, sizeof block), STATUS_NOT_OPEN);
    EXPECT_EQ(sim::CallCount(), callsBefore);
}

}  // namespace
