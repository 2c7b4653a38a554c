// Nibble-plane memory images: fills, packing, and the memory table.
#include "card/sample_images.h"

#include <cstring>

#include "calibration/model_flags.h"
#include "card/block_transfers.h"

namespace {

constexpr uint32_t OTHER_UNIT_SHIFT = 4, ORVIK_UNIT_SHIFT = 5;
constexpr uint32_t OTHER_WORD_SHIFT = 2, ORVIK_WORD_SHIFT = 3;
constexpr uint32_t SPARE_SAMPLES = 1024;  // images run this many samples past the data
constexpr uint32_t NIBBLE_BITS = 4;
constexpr uint16_t NIBBLE = 0xF;
constexpr uint16_t NIBBLE_REPEAT = 0x1111;
constexpr uint32_t GROUP = 4;  // samples in one data word of one image

// Keldo bit pairs 0/1, 2/3, 4/5, 6/7 and 8/9 change places, bit 10 stays.
constexpr uint16_t KELDO_EVEN_BITS = 0x155, KELDO_ODD_BITS = 0x2AA, KELDO_KEPT_BIT = 0x400;

// {half, bank} of each image, in the order the images are sent.
constexpr uint32_t ORVIK_MEMORIES[][2] = {{1, 2}, {1, 1}, {1, 0}, {0, 2}, {0, 1}, {0, 0}};
constexpr uint32_t CHANNEL1_MEMORIES[][2] = {{0, 1}, {1, 0}, {0, 0}};
constexpr uint32_t CHANNEL2_MEMORIES[][2] = {{1, 2}, {0, 2}, {1, 1}};
constexpr uint32_t HALF = 0, BANK = 1;

const uint32_t (*MemoriesOf(int32_t channel))[2] {
    if (IsOrvik) return ORVIK_MEMORIES;
    if (channel == 1) return CHANNEL1_MEMORIES;
    if (channel == 2) return CHANNEL2_MEMORIES;
    return nullptr;
}

uint16_t FillWord(uint16_t level, uint32_t plane) {
    return uint16_t(((level >> (NIBBLE_BITS * plane)) & NIBBLE) * NIBBLE_REPEAT);
}

void PutRepeated(uint8_t *block, uint32_t first, uint32_t count, uint16_t word) {
    for (uint32_t i = 0; i < count; ++i) std::memcpy(ImageWordAt(block, first + i), &word, sizeof word);
}

// The hot loops below work on blocks of a fixed size with unaliased
// pointers, which the compiler turns into vector code; the few words or
// samples after the last whole block take the same steps one at a time.
constexpr uint32_t PACK_BLOCK = 64;  // groups of four samples
constexpr size_t SWAP_BLOCK = 64;    // samples

// One data word of an image from four samples: the first sample's nibble in
// bits 0-3, the fourth's in bits 12-15.
inline uint16_t PlaneWord(const uint16_t *group, uint32_t plane) {
    const uint32_t shift = NIBBLE_BITS * plane;
    return uint16_t((group[0] >> shift & NIBBLE) | (group[1] >> shift & NIBBLE) << 4 |
                    (group[2] >> shift & NIBBLE) << 8 | (group[3] >> shift & NIBBLE) << 12);
}

inline void PackGroup(uint16_t *a, uint16_t *b, uint16_t *c, const uint16_t *group) {
    *a = PlaneWord(group, 0);
    *b = PlaneWord(group, 1);
    *c = PlaneWord(group, 2);
}

// PACK_BLOCK consecutive groups of four samples into words of the three planes.
void PackBlock(uint16_t *__restrict a, uint16_t *__restrict b, uint16_t *__restrict c,
               const uint16_t *__restrict samples) {
    for (uint32_t g = 0; g < PACK_BLOCK; ++g) PackGroup(a + g, b + g, c + g, samples + GROUP * g);
}

// Orvik cards: the first four samples of each word's eight to `a`, the
// next four to `b`, for PACK_BLOCK words.
void DealBlock(uint16_t *__restrict a, uint16_t *__restrict b, const uint16_t *__restrict samples) {
    for (uint32_t w = 0; w < PACK_BLOCK; ++w)
        for (uint32_t m = 0; m < GROUP; ++m) {
            a[GROUP * w + m] = samples[2 * GROUP * w + m];
            b[GROUP * w + m] = samples[2 * GROUP * w + GROUP + m];
        }
}

void SwapBlockInPlace(uint16_t *samples) {
    for (size_t i = 0; i < SWAP_BLOCK; ++i) samples[i] = SwapKeldoBits(samples[i]);
}

void CopySwappedBlock(uint16_t *__restrict destination, const uint16_t *__restrict source) {
    for (size_t i = 0; i < SWAP_BLOCK; ++i) destination[i] = SwapKeldoBits(source[i]);
}

uint16_t *DataWords(uint8_t *block, uint32_t firstWord) {
    return reinterpret_cast<uint16_t *>(ImageWordAt(block, LEADING_FILL_WORDS + firstWord));
}

// Other cards: a data word holds four consecutive samples.
void PackOther(uint16_t *const images[], const uint16_t *samples, uint32_t words) {
    uint32_t w = 0;
    for (; w + PACK_BLOCK <= words; w += PACK_BLOCK)
        PackBlock(images[0] + w, images[1] + w, images[2] + w, samples + size_t(GROUP) * w);
    for (; w < words; ++w) PackGroup(images[0] + w, images[1] + w, images[2] + w, samples + size_t(GROUP) * w);
}

// Orvik cards: a word index holds eight samples, the first four in the A
// images and the next four in the B images. Each block of samples is dealt
// out to A and B first, then packed like an ordinary card's.
void PackOrvik(uint16_t *const images[], const uint16_t *samples, uint32_t words) {
    constexpr uint32_t perWord = 2 * GROUP;
    uint16_t a[GROUP * PACK_BLOCK], b[GROUP * PACK_BLOCK];
    uint32_t w = 0;
    for (; w + PACK_BLOCK <= words; w += PACK_BLOCK) {
        DealBlock(a, b, samples + size_t(perWord) * w);
        PackBlock(images[0] + w, images[1] + w, images[2] + w, a);
        PackBlock(images[3] + w, images[4] + w, images[5] + w, b);
    }
    for (; w < words; ++w) {
        const uint16_t *word = samples + size_t(perWord) * w;
        PackGroup(images[0] + w, images[1] + w, images[2] + w, word);
        PackGroup(images[3] + w, images[4] + w, images[5] + w, word + GROUP);
    }
}

}  // namespace

uint16_t SwapKeldoBits(uint16_t value) {
    return uint16_t(((value & KELDO_EVEN_BITS) << 1) + ((value & KELDO_ODD_BITS) >> 1) +
                    (value & KELDO_KEPT_BIT));
}

void SwapKeldoBitsInPlace(uint16_t *samples, size_t count) {
    size_t i = 0;
    for (; i + SWAP_BLOCK <= count; i += SWAP_BLOCK) SwapBlockInPlace(samples + i);
    for (; i < count; ++i) samples[i] = SwapKeldoBits(samples[i]);
}

void CopySwappingKeldoBits(uint16_t *destination, const uint16_t *source, size_t count) {
    size_t i = 0;
    for (; i + SWAP_BLOCK <= count; i += SWAP_BLOCK) CopySwappedBlock(destination + i, source + i);
    for (; i < count; ++i) destination[i] = SwapKeldoBits(source[i]);
}

uint16_t LoadLevel(int32_t level) {
    const uint16_t word = uint16_t(level);
    return IsKeldo ? SwapKeldoBits(word) : word;
}

uint32_t MemoryUnitShift() { return IsOrvik ? ORVIK_UNIT_SHIFT : OTHER_UNIT_SHIFT; }
uint32_t SamplesPerDataWord() { return 1u << (IsOrvik ? ORVIK_WORD_SHIFT : OTHER_WORD_SHIFT); }
uint32_t ImageCount() { return IsOrvik ? MAX_IMAGES : PLANES; }

uint32_t DataWordCount(uint32_t samples) {
    return samples >> (IsOrvik ? ORVIK_WORD_SHIFT : OTHER_WORD_SHIFT);
}

uint32_t ImageLength(uint32_t samples) {
    return (samples + SPARE_SAMPLES) >> (IsOrvik ? ORVIK_WORD_SHIFT : OTHER_WORD_SHIFT);
}

size_t ImageBlocksBytes(uint32_t length) { return ImageCount() * MemoryImageBlockBytes(length); }

uint8_t *ImageBlock(uint8_t *blocks, uint32_t image, uint32_t length) {
    return blocks + image * MemoryImageBlockBytes(length);
}

const uint8_t *ImageBlock(const uint8_t *blocks, uint32_t image, uint32_t length) {
    return blocks + image * MemoryImageBlockBytes(length);
}

uint32_t ImagesSent(int32_t channel) { return MemoriesOf(channel) == nullptr ? 0 : ImageCount(); }

void PutImageFrames(uint8_t *blocks, uint32_t length, uint32_t dataWords, uint16_t startLevel,
                    uint16_t endLevel) {
    const uint32_t trailingEnd = LEADING_FILL_WORDS + dataWords + TRAILING_FILL_WORDS;
    for (uint32_t image = 0; image < ImageCount(); ++image) {
        uint8_t *block = ImageBlock(blocks, image, length);
        const uint32_t plane = image % PLANES;
        PutBlockHeader(block, CMD_MEM_IMAGE);
        PutRepeated(block, 0, LEADING_FILL_WORDS, FillWord(startLevel, plane));
        PutRepeated(block, LEADING_FILL_WORDS + dataWords, TRAILING_FILL_WORDS, FillWord(endLevel, plane));
        // The zeros up to the image's length, and the closing word after it.
        std::memset(ImageWordAt(block, trailingEnd), 0, IMAGE_WORD_BYTES * (length + 1 - trailingEnd));
    }
}

void PackDataWords(uint8_t *blocks, uint32_t length, uint32_t firstWord, const uint16_t *samples,
                   uint32_t words) {
    uint16_t *images[MAX_IMAGES];
    for (uint32_t image = 0; image < ImageCount(); ++image)
        images[image] = DataWords(ImageBlock(blocks, image, length), firstWord);
    if (IsOrvik)
        PackOrvik(images, samples, words);
    else
        PackOther(images, samples, words);
}

void SendSampleImages(int32_t card, int32_t channel, const uint8_t *blocks, uint32_t length) {
    const uint32_t(*memories)[2] = MemoriesOf(channel);
    if (memories == nullptr) return;
    for (uint32_t image = 0; image < ImageCount(); ++image)
        SendMemoryImageBlock(card, ImageBlock(blocks, image, length), length,
                             int32_t(memories[image][HALF]), memories[image][BANK]);
}
