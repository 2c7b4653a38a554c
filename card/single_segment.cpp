// Loading one waveform as a single looping segment between a leading and a
// trailing fill.
#include "calibration/model_flags.h"
#include "card/block_transfers.h"
#include "card/no_throw.h"
#include "card/registers.h"
#include "card/sample_images.h"
#include "card/segment_table.h"

namespace {

constexpr uint32_t OTHER_MAX_SAMPLES = 0x800000;
constexpr uint32_t ORVIK_MAX_SAMPLES = 0x1000000;
constexpr uint32_t ENDLESS_LOOPS = 0xFFFF;  // what a loop count of 0 stands for
constexpr uint32_t TABLE_FILLED = 4;        // two fills, the waveform, the trailing entry
constexpr uint32_t WAVEFORM_ENTRY = FIRST_DATA_ENTRY;

uint32_t MaxSamples() { return IsOrvik ? ORVIK_MAX_SAMPLES : OTHER_MAX_SAMPLES; }

// Fields are placed unmasked: a loop count above 16 bits reaches SecondCount.
uint64_t WaveformEntry(uint32_t loops, uint32_t units) {
    return SECOND_COUNT_ONE | uint64_t(loops) << LOOP_COUNT_SHIFT | (uint64_t(units) + FIRST_DATA_ADDRESS);
}

// On a Keldo card the packing stores the swapped samples back into the
// host's array, which is where the host gets them; the samples after the
// last whole data word are swapped there too.
void PackHostSamples(uint8_t *blocks, uint32_t length, uint16_t *samples, uint32_t count, bool swap) {
    const uint32_t words = DataWordCount(count);
    PackDataWords(blocks, length, 0, samples, words, swap, swap ? samples : nullptr);
    const size_t packed = size_t(words) * SamplesPerDataWord();
    if (swap) SwapKeldoBitsInPlace(samples + packed, count - packed);
}

}  // namespace

extern "C" QUORVANE_API int32_t Quorvane_CreateSingleSegment(int32_t card, int32_t channel,
                                                              uint32_t sampleCount, uint32_t loops,
                                                              int32_t startLevel, int32_t endLevel,
                                                              uint16_t *samples, int32_t sequenceMode) {
    return NoThrow<int32_t>(STATUS_NO_MEMORY, [&]() -> int32_t {
        if (card == 0) return STATUS_BAD_CARD;
        if (sampleCount == 0 || sampleCount > MaxSamples() || samples == nullptr) return STATUS_BAD_ARGUMENT;
        const uint32_t units = sampleCount >> MemoryUnitShift();
        const uint32_t length = ImageLength(sampleCount);
        const bool sendsImages = ImagesSent(channel) > 0;
        // Everything is built before anything is sent, so that a buffer
        // that cannot be had leaves the card and the host's array untouched.
        uint8_t table[SegmentTableBlockBytes(TABLE_FILLED + 1)];
        std::unique_ptr<uint8_t[]> images;
        if (sendsImages) {
            images = AllocateBlock(ImageBlocksBytes(length));
            if (!images) return STATUS_NO_MEMORY;
        }
        PutTableFrame(table, TABLE_FILLED, units);
        PutTableEntry(table, WAVEFORM_ENTRY, WaveformEntry(loops == 0 ? ENDLESS_LOOPS : loops, units));
        const bool swap = IsKeldo != 0;
        const uint16_t start = LoadLevel(startLevel), end = LoadLevel(endLevel);
        if (sendsImages) {
            PutImageFrames(images.get(), length, DataWordCount(sampleCount), start, end);
            PackHostSamples(images.get(), length, samples, sampleCount, swap);
        } else if (swap) {
            SwapKeldoBitsInPlace(samples, sampleCount);
        }

        ChangeControlBits(card, CTRL_SEQ_MODE, sequenceMode == 1);
        SendSegmentTable(card, table, TABLE_FILLED, units);
        if (sendsImages) SendSampleImages(card, channel, images.get(), length);
        return 0;
    });
}
