// The frame of a loaded segment table and the registers that go with it.
#include "card/segment_table.h"

#include "card/block_transfers.h"
#include "card/registers.h"

namespace {

// Registers 5 and 6 hold the first entry of the table, a fill entry.
constexpr uint32_t SEQ_FIRST_LO = uint32_t(FILL_ENTRY);
constexpr uint32_t SEQ_FIRST_HI = uint32_t(FILL_ENTRY >> 32);

}  // namespace

size_t TableBlockBytes(uint32_t filled) { return SegmentTableBlockBytes(filled + 1); }

void PutTableFrame(uint8_t *block, uint32_t filled, uint32_t units) {
    PutBlockHeader(block, CMD_SEG_TABLE);
    for (uint32_t entry = 0; entry < FIRST_DATA_ENTRY; ++entry) PutTableEntry(block, entry, FILL_ENTRY);
    PutTableEntry(block, filled - 1, TrailingEntry(units));
    PutTableEntry(block, filled, 0);
}

void SendSegmentTable(int32_t card, const uint8_t *block, uint32_t filled, uint32_t units) {
    Quorvane_Write_Reg(card, REG_SEQ_END, TrailingEndAddress(units));
    Quorvane_Write_Reg(card, REG_SEQ_FIRST_LO, SEQ_FIRST_LO);
    Quorvane_Write_Reg(card, REG_SEQ_FIRST_HI, SEQ_FIRST_HI);
    SendSegmentTableBlock(card, block, filled + 1);
}
