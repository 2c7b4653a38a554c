// The two data blocks that carry bulk data to a card: a segment table and a
// memory image. Each block is built completely (header word, payload and,
// for an image, its closing word) before it goes out in one driver write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "card/quorvane_lib.h"

constexpr uint32_t CMD_SEG_TABLE = 10;
constexpr uint32_t CMD_MEM_IMAGE = 11;
constexpr uint32_t MAX_SEG_TABLE_ENTRIES = 2047;  // entries 0..2046 fit the card's table buffer
constexpr uint32_t MAX_IMAGE_WORDS = 0x800000;
constexpr size_t BLOCK_HEADER_BYTES = 4;
constexpr size_t TABLE_ENTRY_BYTES = 8;
constexpr size_t IMAGE_WORD_BYTES = 2;

constexpr size_t SegmentTableBlockBytes(uint32_t entries) {
    return BLOCK_HEADER_BYTES + TABLE_ENTRY_BYTES * entries;
}
// The image's words and one closing word after them.
constexpr size_t MemoryImageBlockBytes(uint32_t words) {
    return BLOCK_HEADER_BYTES + IMAGE_WORD_BYTES * (size_t(words) + 1);
}

// A buffer for one call; empty when the memory cannot be obtained.
std::unique_ptr<uint8_t[]> AllocateBlock(size_t bytes);

void PutBlockHeader(uint8_t *block, uint32_t command);
void PutTableEntry(uint8_t *block, uint32_t index, uint64_t entry);
// Word i of an image block, in the block's byte order.
inline uint8_t *ImageWordAt(uint8_t *block, size_t index) {
    return block + BLOCK_HEADER_BYTES + IMAGE_WORD_BYTES * index;
}

// Shared send steps for blocks that their caller built completely.
// Register 2 announces the entries (in 32-bit words), then the block goes out.
int32_t SendSegmentTableBlock(int32_t card, const uint8_t *block, uint32_t entries);
// Register 2, the half bit, the bank field (stored in the shadow before it
// is written), the block, and the bank field back to 3.
int32_t SendMemoryImageBlock(int32_t card, const uint8_t *block, uint32_t wordCount, int32_t half,
                             uint32_t bank);
