// How a window-adjust code becomes writes of control register 3.
#include "card/clock_rate.h"
#include "card/registers.h"
#include "tests/fixture.h"

namespace {

class WindowAdjustWrites : public SimTest {};

// Worked example from the cases: the high nibble drives A0 and A1, and the low nibble drives B0
// and B1. There is one write per bit, in the order A0, A1, B0, B1, even when the bit is unchanged.
// For 0x12, A0 is set and A1 cleared, then B0 is cleared and B1 set.
TEST_F(WindowAdjustWrites, EachNibbleDrivesItsPairOneBitPerWrite) {
    constexpr uint32_t A0 = CTRL_WINADJ_A0, A1 = CTRL_WINADJ_A1, B0 = CTRL_WINADJ_B0, B1 = CTRL_WINADJ_B1;
    // The bits of base lie outside 12..15 and must survive every write unchanged.
    const uint32_t base = 0x0C000100;
    struct Case {
        uint8_t code;
        uint32_t start;  // bits 12..15 before the call
        std::vector<uint32_t> words;
    };
    // A nibble above 3 leaves its pair untouched and unwritten, as with 0xF3, 0x34, 0x4F and 0xFF.
    const Case cases[] = {
        {0x00, A0 | A1 | B0 | B1,
         {base | A1 | B0 | B1, base | B0 | B1, base | B1, base}},
        {0x33, 0, {base | A0, base | A0 | A1, base | A0 | A1 | B0, base | A0 | A1 | B0 | B1}},
        {0x21, 0, {base, base | A1, base | A1 | B0, base | A1 | B0}},
        {0x12, A1 | B0, {base | A0 | A1 | B0, base | A0 | B0, base | A0, base | A0 | B1}},
        {0xF3, A1, {base | A1 | B0, base | A1 | B0 | B1}},
        {0x34, B1, {base | A0 | B1, base | A0 | A1 | B1}},
        {0x4F, A0 | B1, {}},
        {0xFF, 0, {}},
    };
    const int cardId = AddCard("Quorvane_E_SN1");
    Quorvane_GetNumCards();
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    for (const Case &c : cases) {
        ASSERT_EQ(Quorvane_Write_Reg(1, REG_CONTROL, base | c.start), STATUS_OK);
        // Clearing the record after the setup write means only the writes made by
        // WriteWindowAdjustCode are compared.
        Card(cardId).controlWords.clear();
        WriteWindowAdjustCode(1, c.code);
        EXPECT_EQ(Card(cardId).controlWords, c.words) << "code 0x" << std::hex << int(c.code);
    }
}

}  // namespace
