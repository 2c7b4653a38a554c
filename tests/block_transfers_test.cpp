// Raw segment-table and memory-image transfers: what goes on the link, in
// which order, what the card then holds, and what the shadow of register 3
// keeps.
#include <vector>

#include "card/block_transfers.h"
#include "card/registers.h"
#include "tests/allocation_faults.h"
#include "tests/card_memories.h"
#include "tests/fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Every test starts with one open card, number 1, whose description names a standard model and
// card. The driver log is cleared after opening, so Writes(), CountOf() and sim::Log() show only
// what the test itself sends.
class BlockTransfers : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        cardId = AddCard("Quorvane_E_SN00224_M2");
        // Enumerating before Quorvane_Open sets the product filter that the open's own enumeration
        // matches descriptions against.
        Quorvane_GetNumCards();
        ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
        sim::ClearLog();
    }
    // Puts the control register and its shadow at a known word.
    void Control(uint32_t word) {
        // The write goes through the library, so the card's register 3 and
        // RegisterShadow[REG_CONTROL] hold the same word. The log is cleared again so that a
        // test's write list starts with its own transfer.
        ASSERT_EQ(Quorvane_Write_Reg(1, REG_CONTROL, word), STATUS_OK);
        sim::ClearLog();
    }
    sim::Card &State() { return Card(cardId); }
    int cardId = -1;
};

// A count argument of n sends n + 1 entries, so 0 sends one. Register 2 gets twice the entry
// count, here 2. The block is a header word 0x0A000000, sent little-endian as 0, 0, 0, 0x0A,
// followed by each entry in little-endian order.
TEST_F(BlockTransfers, OneEntryTable) {
    const uint64_t entry = 0x0102030405060708;
    EXPECT_EQ(Quorvane_WriteSegCode(1, &entry, 0), STATUS_OK);
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(DescribeWrites({writes[0]}), Strings{"r2=0x00000002"});
    EXPECT_EQ(writes[1], (std::vector<uint8_t>{0, 0, 0, 0x0A, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(State().segmentTable, std::vector<uint64_t>{entry});
    EXPECT_EQ(State().malformedWrites, 0);
}

// 2046 sends 2047 entries, the most accepted: register 2 gets 2 x 2047 = 0xFFE, and the block is 4
// + 2047 x 8 = 16380 bytes.
TEST_F(BlockTransfers, LargestTable) {
    std::vector<uint64_t> entries(2047);
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = 0x8000000000000001ull * i + (i << 20);
    EXPECT_EQ(Quorvane_WriteSegCode(1, entries.data(), 2046), STATUS_OK);
    EXPECT_EQ(DescribeWrites(Writes()), (Strings{"r2=0x00000FFE", "table[2047]"}));
    EXPECT_EQ(Writes()[1].size(), 16380u);
    EXPECT_EQ(State().segmentTable, entries);
    EXPECT_EQ(State().malformedWrites, 0);
}

// Each call is refused before anything reaches the driver, so the log stays empty and the shadow
// keeps its word. 2047 would mean 2048 table entries, and an image takes 1 to 8388608 words.
TEST_F(BlockTransfers, RefusedCountsAndNullPointersSendNothing) {
    Control(0x0C000100);
    const uint64_t entries[1] = {1};
    const uint16_t words[1] = {1};
    EXPECT_EQ(Quorvane_WriteSegCode(1, entries, 2047), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Quorvane_WriteSegCode(1, entries, 0xFFFFFFFF), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Quorvane_WriteSegCode(1, nullptr, 0), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Quorvane_Write_QDR(1, words, 0, 1, 0), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Quorvane_Write_QDR(1, words, 8388609, 1, 0), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Quorvane_Write_QDR(1, words, 0xFFFFFFFF, 1, 0), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Quorvane_Write_QDR(1, nullptr, 1, 1, 0), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sim::Log().size(), 0u);
    EXPECT_EQ(RegisterShadow[REG_CONTROL], 0x0C000100u);
}

// Write_QDR's last three arguments are count, half and bank. Register 3 first gets the half bit
// (0x0C000100 becomes 0x0E000100), then bank 2 in bits 26 and up (0x0A000100). Then comes the
// block: header 0x0B000000, the word 0x1234 as 0x34 0x12, and two zero bytes that fill it out to
// eight. Last, bank 3 is written back with the half bit kept.
TEST_F(BlockTransfers, OneWordImageAndItsFiveWrites) {
    Control(0x0C000100);
    const uint16_t word = 0x1234;
    EXPECT_EQ(Quorvane_Write_QDR(1, &word, 1, 1, 2), STATUS_OK);
    const auto writes = Writes();
    EXPECT_EQ(DescribeWrites(writes), (Strings{"r2=0x00000001", "r3=0x0E000100", "r3=0x0A000100",
                                               "image[1]", "r3=0x0E000100"}));
    EXPECT_EQ(writes[3], (std::vector<uint8_t>{0, 0, 0, 0x0B, 0x34, 0x12, 0, 0}));
    EXPECT_EQ(State().memory[1][2], std::vector<uint16_t>{0x1234});
    EXPECT_EQ(State().lastImageClosing, std::vector<uint16_t>{0});
    EXPECT_EQ(RegisterShadow[REG_CONTROL], 0x0E000100u);
    EXPECT_EQ(State().malformedWrites, 0);
}

// The control word starts with the half bit set, so the test sees a value of 2, 0 or -1 clear it.
// The last control word is the one written after the block.
TEST_F(BlockTransfers, OnlyHalfOneSetsTheHalfBit) {
    const uint16_t word = 7;
    for (int32_t half : {2, 0, -1, 1}) {
        Control(0x0C000100 | CTRL_MEM_HALF);
        Quorvane_Write_QDR(1, &word, 1, half, 0);
        EXPECT_EQ(State().controlWords.back(), half == 1 ? 0x0E000100u : 0x0C000100u) << half;
        EXPECT_EQ(State().memory[half == 1 ? 1 : 0][0], std::vector<uint16_t>{7}) << half;
    }
}

// Register 3 words that a Write_QDR to a given bank must produce.
struct BankCase {
    uint32_t bank;
    uint32_t bankWord;   // register 3 during the block
    uint32_t afterWord;  // register 3 and its shadow afterwards
};

TEST_F(BlockTransfers, BankFieldAndTheBitsAboveIt) {
    // The bank goes in as bank << 26 in a 32-bit word: 4 gives 0x10000000, and 64 shifts out
    // entirely and gives bank 0. Putting bank 3 back affects only bits 26 and 27, so bits 28 to 31
    // set by banks 4 to 63 stay set afterwards.
    const BankCase cases[] = {
        {0, 0x00000100, 0x0C000100},
        {1, 0x04000100, 0x0C000100},
        {3, 0x0C000100, 0x0C000100},
        {4, 0x10000100, 0x1C000100},
        {5, 0x14000100, 0x1C000100},
        {63, 0xFC000100, 0xFC000100},
        {64, 0x00000100, 0x0C000100},
    };
    const uint16_t word = 1;
    for (const auto &c : cases) {
        Control(0x0C000100);
        Quorvane_Write_QDR(1, &word, 1, 0, c.bank);
        // The four control words are the one from Control(), the half write, the bank write and
        // the write-back. They are cleared after each case so these positions hold for the next
        // case.
        ASSERT_EQ(State().controlWords.size(), 4u);
        EXPECT_EQ(State().controlWords[2], c.bankWord) << c.bank;
        EXPECT_EQ(State().controlWords[3], c.afterWord) << c.bank;
        EXPECT_EQ(RegisterShadow[REG_CONTROL], c.afterWord) << c.bank;
        State().controlWords.clear();
    }
    // Bits 28-31 left by a bank above 3 stay through later bit changes.
    Control(0x0C000100);
    Quorvane_Write_QDR(1, &word, 1, 0, 5);
    // Quorvane_Debug builds its word from the shadow, so bit 28 left by bank 5 reaches the card
    // together with bit 23.
    Quorvane_Debug(1, 1);
    EXPECT_EQ(State().registers[REG_CONTROL], 0x1C800100u);
}

// Card 2 is never added, and 11 and -1 lie outside 1 to 10. None of these calls reaches the
// driver, but the bank step has already stored bank 0 in the shadow, and the next write from the
// shadow, Debug on card 1, carries it to an open card.
TEST_F(BlockTransfers, ImageToACardThatIsNotOpenLeavesItsBankInTheShadow) {
    Control(0x0C000100);
    const uint16_t word = 1;
    const uint64_t entry = 1;
    EXPECT_EQ(Quorvane_Write_QDR(2, &word, 1, 1, 0), STATUS_NOT_OPEN);
    EXPECT_EQ(Quorvane_WriteSegCode(2, &entry, 0), STATUS_NOT_OPEN);
    EXPECT_EQ(Quorvane_Write_QDR(11, &word, 1, 1, 0), STATUS_NOT_OPEN);
    EXPECT_EQ(Quorvane_Write_QDR(-1, &word, 1, 1, 0), STATUS_NOT_OPEN);
    EXPECT_EQ(CountOf(sim::Fn::Write), 0u);
    EXPECT_EQ(RegisterShadow[REG_CONTROL], 0x00000100u) << "bank 0 stored, half bit unchanged";
    Quorvane_Debug(1, 1);
    EXPECT_EQ(State().registers[REG_CONTROL], 0x00800100u);
}

TEST_F(BlockTransfers, FailedBlockWriteIsReportedAndTheBankStillGoesBackToThree) {
    Control(0x0C000100);
    const uint16_t word = 1;
    // The block is the fourth driver call of the image write, after register 2, the half write and
    // the bank write.
    sim::FailCall(sim::CallCount() + 4, FT_IO_ERROR);  // register 2, half, bank, then the block
    EXPECT_EQ(Quorvane_Write_QDR(1, &word, 1, 0, 1), FT_IO_ERROR);
    // Bank 3 is written back even after the block fails.
    EXPECT_EQ(DescribeWrites(Writes()).back(), "r3=0x0C000100");
    EXPECT_EQ(State().memoryLoads[0][1], 0);

    const uint64_t entry = 5;
    // In a table write the block is the second call, after register 2.
    sim::FailCall(sim::CallCount() + 2, FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(Quorvane_WriteSegCode(1, &entry, 0), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(State().segmentTableLoads, 0);
}

// A register write that fails does not change the status returned; only the block's status is
// reported.
TEST_F(BlockTransfers, FailedRegisterWritesDoNotStopTheBlock) {
    const uint16_t word = 9;
    // The half bit's write fails: the image lands in half 0.
    Control(0x0C000100);
    sim::FailCall(sim::CallCount() + 2, FT_IO_ERROR);
    EXPECT_EQ(Quorvane_Write_QDR(1, &word, 1, 1, 2), STATUS_OK);
    EXPECT_EQ(State().memory[0][2], std::vector<uint16_t>{9});
    // A failed half write leaves the shadow without the half bit.
    EXPECT_EQ(RegisterShadow[REG_CONTROL], 0x0C000100u);
    // The bank's write fails: the shadow took the bank all the same, and
    // the block reaches the card while it still selects bank 3.
    Control(0x0C000100);
    sim::FailCall(sim::CallCount() + 3, FT_IO_ERROR);
    EXPECT_EQ(Quorvane_Write_QDR(1, &word, 1, 1, 2), STATUS_OK);
    // The failed bank write leaves the card on bank 3 when the block arrives, so the simulated
    // card records the image as stray.
    EXPECT_EQ(State().strayImages, 1);
    EXPECT_EQ(State().controlWords.back(), 0x0E000100u);
    // Register 2's write fails: the block still goes out.
    Control(0x0C000100);
    const uint64_t entry = 3;
    sim::FailCall(sim::CallCount() + 1, FT_IO_ERROR);
    EXPECT_EQ(Quorvane_WriteSegCode(1, &entry, 0), STATUS_OK);
    EXPECT_EQ(State().segmentTable, std::vector<uint64_t>{3});
}

// 8388608 words is the most an image may hold, and register 2 gets the word count itself, not
// twice it as in a table write. Logging is off so that the 16 MiB block is not copied into the
// log.
TEST_F(BlockTransfers, LargestImage) {
    std::vector<uint16_t> words(8388608);
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(i * 40503u);
    sim::SetLogging(false);
    EXPECT_EQ(Quorvane_Write_QDR(1, words.data(), 8388608, 0, 2), STATUS_OK);
    EXPECT_EQ(State().registers[2], 8388608u);
    EXPECT_EQ(State().memory[0][2], words);
    EXPECT_EQ(State().lastImageClosing, std::vector<uint16_t>{0});
    EXPECT_EQ(State().malformedWrites, 0);
}

TEST_F(BlockTransfers, BufferThatCannotBeHadSendsNothing) {
    Control(0x0C000100);
    const uint16_t word = 1;
    const uint64_t entry = 1;
    // The next nothrow array allocation fails. This is the block buffer, which is obtained before
    // any driver call, so nothing is sent and the shadow keeps its word.
    FailNothrowAllocation(1);
    EXPECT_EQ(Quorvane_Write_QDR(1, &word, 1, 1, 0), STATUS_NO_MEMORY);
    FailNothrowAllocation(1);
    EXPECT_EQ(Quorvane_WriteSegCode(1, &entry, 0), STATUS_NO_MEMORY);
    // Clears any pending failure so that later allocations in this binary succeed.
    FailNothrowAllocation(0);
    EXPECT_EQ(sim::Log().size(), 0u);
    EXPECT_EQ(RegisterShadow[REG_CONTROL], 0x0C000100u);
}

}  // namespace
