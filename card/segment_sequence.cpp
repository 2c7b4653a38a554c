// Loading a sequence of up to 1000 segments: one table entry per segment,
// and the segments' samples joined into one waveform between the fills.
#include <algorithm>
#include <cstring>
#include <new>

#include "calibration/model_flags.h"
#include "card/block_transfers.h"
#include "card/no_throw.h"
#include "card/registers.h"
#include "card/sample_images.h"
#include "card/segment_table.h"

namespace {

constexpr uint32_t MAX_SEGMENTS = 1000;
constexpr uint64_t MAX_TOTAL_SAMPLES = 8400001;
constexpr uint32_t FRAME_ENTRIES = 3;  // two fills before the data entries, the trailing entry after
constexpr int32_t WAITS = 1;           // only exactly 1 means "waits for a trigger"

bool Waits(const TSegment &segment) { return segment.WaitTrigger == WAITS; }

// Sum of all lengths, or refusal: a segment with samples to read but no address.
bool JoinedLength(const TSegment *records, uint32_t count, uint64_t &total) {
    total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (records[i].Length > 0 && records[i].Samples == nullptr) return false;
        total += records[i].Length;
    }
    return true;
}

// Fields are placed unmasked, as the host gave them.
uint64_t DataEntry(const TSegment &segment, const TSegment *next, bool repeat, uint64_t address) {
    const uint64_t loops = uint64_t(segment.Loops) << LOOP_COUNT_SHIFT;
    uint64_t entry;
    if (next != nullptr && Waits(*next))
        entry = uint64_t(next->Loops) << SECOND_COUNT_SHIFT | NEXT_WAITS | loops | address;
    else if (repeat)
        entry = loops | SECOND_COUNT_REPEAT | address;
    else
        entry = loops | SECOND_COUNT_ONE | address;
    // A segment that waits for a trigger plays once per trigger.
    if (Waits(segment)) entry = (entry & ~LOOP_COUNT_FIELD) | uint64_t(1) << LOOP_COUNT_SHIFT;
    return entry;
}

void PutDataEntries(uint8_t *table, const TSegment *records, uint32_t count, bool repeatLast) {
    const uint32_t shift = MemoryUnitShift();
    uint64_t address = FIRST_DATA_ADDRESS;
    for (uint32_t i = 0; i < count; ++i) {
        address += records[i].Length >> shift;  // a remainder below one unit is dropped
        const bool last = i + 1 == count;
        const TSegment *next = last ? nullptr : &records[i + 1];
        PutTableEntry(table, FIRST_DATA_ENTRY + i, DataEntry(records[i], next, last && repeatLast, address));
    }
}

// Packs the segments' samples as one joined stream without a joined copy:
// whole words of a segment straight from the host's array, a word that
// straddles two segments through a one-word piece. A Keldo card's samples
// are swapped on the way; the host's arrays are only read. Samples after
// the last whole data word are in no image.
void PackJoinedSamples(uint8_t *blocks, uint32_t length, const TSegment *records, uint32_t count,
                       bool swap) {
    const uint32_t perWord = SamplesPerDataWord();
    uint16_t piece[MAX_SAMPLES_PER_WORD];
    uint32_t filled = 0, word = 0;
    const auto pack = [&](const uint16_t *samples, uint32_t words) {
        PackDataWords(blocks, length, word, samples, words, swap, nullptr);
        word += words;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t *source = records[i].Samples;
        uint32_t left = records[i].Length;
        if (left == 0) continue;  // its Samples may be null
        if (filled > 0) {
            const uint32_t take = std::min(left, perWord - filled);
            std::memcpy(piece + filled, source, take * sizeof *source);
            filled += take;
            source += take;
            left -= take;
            if (filled < perWord) continue;
            pack(piece, 1);
            filled = 0;
        }
        const uint32_t words = left / perWord;
        pack(source, words);
        filled = left - words * perWord;
        std::memcpy(piece, source + size_t(words) * perWord, filled * sizeof *source);
    }
}

}  // namespace

extern "C" QUORVANE_API int32_t Quorvane_CreateSegments(int32_t card, int32_t channel,
                                                         uint32_t segmentCount, int32_t startLevel,
                                                         int32_t endLevel, const TSegment *segments,
                                                         uint8_t repeatLast) {
    return NoThrow<int32_t>(STATUS_NO_MEMORY, [&]() -> int32_t {
        if (card == 0) return STATUS_BAD_CARD;
        if (segmentCount > MAX_SEGMENTS || (segmentCount > 0 && segments == nullptr))
            return STATUS_BAD_ARGUMENT;
        // The load works from its own copy of the records.
        const std::unique_ptr<TSegment[]> records(new (std::nothrow) TSegment[segmentCount]);
        if (!records) return STATUS_NO_MEMORY;
        if (segmentCount > 0) std::memcpy(records.get(), segments, segmentCount * sizeof *segments);
        uint64_t total = 0;
        if (!JoinedLength(records.get(), segmentCount, total) || total > MAX_TOTAL_SAMPLES)
            return STATUS_BAD_ARGUMENT;

        const uint32_t samples = uint32_t(total);
        const uint32_t filled = segmentCount + FRAME_ENTRIES;
        const uint32_t units = samples >> MemoryUnitShift();
        const uint32_t length = ImageLength(samples);
        const bool sendsImages = ImagesSent(channel) > 0;
        // Everything is built before anything is sent.
        const auto table = AllocateBlock(TableBlockBytes(filled));
        std::unique_ptr<uint8_t[]> images;
        if (sendsImages) images = AllocateBlock(ImageBlocksBytes(length));
        if (!table || (sendsImages && !images)) return STATUS_NO_MEMORY;
        PutTableFrame(table.get(), filled, units);
        PutDataEntries(table.get(), records.get(), segmentCount, repeatLast != 0);
        if (sendsImages) {
            PutImageFrames(images.get(), length, DataWordCount(samples), LoadLevel(startLevel),
                           LoadLevel(endLevel));
            PackJoinedSamples(images.get(), length, records.get(), segmentCount, IsKeldo != 0);
        }

        SetControlBits(card, CTRL_SEQ_MODE);
        SendSegmentTable(card, table.get(), filled, units);
        // Bits 19 and up: index of the last data entry; below: the end address kept in the shadow.
        const uint32_t lastDataEntry = segmentCount + FIRST_DATA_ENTRY - 1;
        Quorvane_Write_Reg(card, REG_SEQ_END,
                           lastDataEntry << SEQ_END_INDEX_SHIFT | (RegisterShadow[REG_SEQ_END] & SEQ_END_ADDRESS_MASK));
        if (sendsImages) SendSampleImages(card, channel, images.get(), length);
        return 0;
    });
}
