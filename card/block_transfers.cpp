// Segment-table and memory-image transfers: the raw exports and the send
// steps that the waveform loaders share with them.
#include "card/block_transfers.h"

#include <cstring>
#include <new>

#include "card/no_throw.h"
#include "card/registers.h"
#include "link/device_link.h"

// Blocks are filled with whole host words; the wire order is little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "blocks are built in host byte order");

namespace {

// The command fills the header's top byte; e.g. CMD_MEM_IMAGE 11 gives 0x0B000000.
constexpr uint32_t COMMAND_SHIFT = 24;
// Each 8-byte entry is two 32-bit words; e.g. 2047 entries announce 4094.
constexpr uint32_t TABLE_WORDS_PER_ENTRY = 2;  // register 2 counts a table in 32-bit words
constexpr uint32_t BANK_IDLE = 3;

}  // namespace

// Nothrow new makes a failed allocation an empty pointer instead of an exception, and callers turn
// that into STATUS_NO_MEMORY.
std::unique_ptr<uint8_t[]> AllocateBlock(size_t bytes) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

// memcpy writes in host byte order, which the static_assert fixes as little-endian, and needs no
// alignment of block.
void PutBlockHeader(uint8_t *block, uint32_t command) {
    const uint32_t header = command << COMMAND_SHIFT;
    std::memcpy(block, &header, sizeof header);
}

// Entry 0 starts right after the 4-byte header, so entry i sits at byte 4 + 8 i.
void PutTableEntry(uint8_t *block, uint32_t index, uint64_t entry) {
    std::memcpy(block + BLOCK_HEADER_BYTES + TABLE_ENTRY_BYTES * index, &entry, sizeof entry);
}

int32_t SendSegmentTableBlock(int32_t card, const uint8_t *block, uint32_t entries) {
    Quorvane_Write_Reg(card, REG_XFER_LEN, TABLE_WORDS_PER_ENTRY * entries);
    return WriteBlock(card, block, uint32_t(SegmentTableBlockBytes(entries)));
}

int32_t SendMemoryImageBlock(int32_t card, const uint8_t *block, uint32_t wordCount, int32_t half,
                             uint32_t bank) {
    Quorvane_Write_Reg(card, REG_XFER_LEN, wordCount);
    // The half bit is set only for half 1; every other value clears it.
    ChangeControlBits(card, CTRL_MEM_HALF, half == 1);
    // The bank field reaches the shadow whatever its write reports. Bank
    // bits above the field's two spill into bits 28 to 31 and stay there.
    RegisterShadow[REG_CONTROL] = (RegisterShadow[REG_CONTROL] & ~CTRL_MEM_BANK) | bank << CTRL_MEM_BANK_SHIFT;
    Quorvane_Write_Reg(card, REG_CONTROL, RegisterShadow[REG_CONTROL]);
    const int32_t status = WriteBlock(card, block, uint32_t(MemoryImageBlockBytes(wordCount)));
    // Runs whatever WriteBlock reported, so the bank field is always left at 3; the block's own
    // status is what returns.
    SetControlBits(card, BANK_IDLE << CTRL_MEM_BANK_SHIFT);
    return status;
}

extern "C" QUORVANE_API int32_t Quorvane_WriteSegCode(int32_t card, const uint64_t *entries,
                                                       uint32_t lastIndex) {
    return NoThrow<int32_t>(STATUS_NO_MEMORY, [&]() -> int32_t {
        // lastIndex is the last entry, not the count: 2046 sends 2047 entries in a 16,380-byte
        // block.
        if (lastIndex >= MAX_SEG_TABLE_ENTRIES || entries == nullptr) return STATUS_BAD_ARGUMENT;
        const uint32_t count = lastIndex + 1;
        const auto block = AllocateBlock(SegmentTableBlockBytes(count));
        if (!block) return STATUS_NO_MEMORY;
        PutBlockHeader(block.get(), CMD_SEG_TABLE);
        std::memcpy(block.get() + BLOCK_HEADER_BYTES, entries, TABLE_ENTRY_BYTES * count);
        return SendSegmentTableBlock(card, block.get(), count);
    });
}

extern "C" QUORVANE_API int32_t Quorvane_Write_QDR(int32_t card, const uint16_t *words,
                                                    uint32_t wordCount, int32_t half, uint32_t bank) {
    return NoThrow<int32_t>(STATUS_NO_MEMORY, [&]() -> int32_t {
        // At the limit of 0x800000 words the block is 4 + 2 x 8,388,609 = 16,777,222 bytes.
        if (wordCount == 0 || wordCount > MAX_IMAGE_WORDS || words == nullptr) return STATUS_BAD_ARGUMENT;
        const auto block = AllocateBlock(MemoryImageBlockBytes(wordCount));
        if (!block) return STATUS_NO_MEMORY;
        PutBlockHeader(block.get(), CMD_MEM_IMAGE);
        std::memcpy(ImageWordAt(block.get(), 0), words, IMAGE_WORD_BYTES * wordCount);
        std::memset(ImageWordAt(block.get(), wordCount), 0, IMAGE_WORD_BYTES);  // closing word
        return SendMemoryImageBlock(card, block.get(), wordCount, half, bank);
    });
}
