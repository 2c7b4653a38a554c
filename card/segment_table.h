// Segment-table entries (64-bit SegCode) and the frame that every loaded
// table has: two fill entries, the data entries, a trailing entry and one
// zero entry after the entries a loader fills.
#pragma once

#include <cstddef>
#include <cstdint>

// EndAddress (bits 0-18) 2, LoopCount (19-34) 1, SecondCount (35-50) 1.
constexpr uint64_t FILL_ENTRY = 0x0000000800080002;
// The trailing entry is this plus the data's memory units: EndAddress U + 5.
constexpr uint64_t TRAILING_ENTRY_BASE = 0x0000000800080005;
constexpr uint32_t FIRST_DATA_ENTRY = 2;
constexpr uint32_t FIRST_DATA_ADDRESS = 2;  // end address of the fill entries
constexpr unsigned LOOP_COUNT_SHIFT = 19;
constexpr unsigned SECOND_COUNT_SHIFT = 35;
constexpr uint64_t LOOP_COUNT_FIELD = 0xFFFFull << LOOP_COUNT_SHIFT;
constexpr uint64_t SECOND_COUNT_ONE = 1ull << SECOND_COUNT_SHIFT;
constexpr uint64_t SECOND_COUNT_REPEAT = 0xFFFFull << SECOND_COUNT_SHIFT;
constexpr uint64_t NEXT_WAITS = 1ull << 51;
constexpr uint32_t SEQ_END_INDEX_SHIFT = 19;  // register 4: index of the last data entry
constexpr uint32_t SEQ_END_ADDRESS_MASK = 0x7FFFF;

constexpr uint64_t TrailingEntry(uint32_t units) { return TRAILING_ENTRY_BASE + units; }
constexpr uint32_t TrailingEndAddress(uint32_t units) { return uint32_t(TRAILING_ENTRY_BASE & SEQ_END_ADDRESS_MASK) + units; }

// A table block with `filled` entries and the zero entry after them.
size_t TableBlockBytes(uint32_t filled);
// Header, both fill entries, the trailing entry at filled - 1 and the zero
// entry at filled; the loader puts the data entries in between.
void PutTableFrame(uint8_t *block, uint32_t filled, uint32_t units);
// Registers 4, 5 and 6, then the table with its zero entry.
void SendSegmentTable(int32_t card, const uint8_t *block, uint32_t filled, uint32_t units);
