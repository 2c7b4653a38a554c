// Nibble-plane memory images: fills, packing, and the memory table.
#include "card/sample_images.h"

#include <cstring>

#include "calibration/model_flags.h"
#include "card/block_transfers.h"

namespace {

// A segment-table unit is 16 samples, or 32 on Orvik cards; a data word index carries 4 samples,
// or 8 on Orvik cards.
constexpr uint32_t OTHER_UNIT_SHIFT = 4, ORVIK_UNIT_SHIFT = 5;
constexpr uint32_t OTHER_WORD_SHIFT = 2, ORVIK_WORD_SHIFT = 3;
constexpr uint32_t SPARE_SAMPLES = 1024;  // images run this many samples past the data
constexpr uint32_t NIBBLE_BITS = 4;
constexpr uint16_t NIBBLE = 0xF;
constexpr uint16_t NIBBLE_REPEAT = 0x1111;

// {half, bank} of each image, in the order the images are sent.
constexpr uint32_t ORVIK_MEMORIES[][2] = {{1, 2}, {1, 1}, {1, 0}, {0, 2}, {0, 1}, {0, 0}};
// Entry i is the {half, bank} of image i, which carries nibble i of the samples.
constexpr uint32_t CHANNEL1_MEMORIES[][2] = {{0, 1}, {1, 0}, {0, 0}};
constexpr uint32_t CHANNEL2_MEMORIES[][2] = {{1, 2}, {0, 2}, {1, 1}};
constexpr uint32_t HALF = 0, BANK = 1;

// On an Orvik card the six-entry table comes back whatever the channel. On other cards a channel
// other than 1 or 2 gets null, and no image is then sent.
const uint32_t (*MemoriesOf(int32_t channel))[2] {
    if (IsOrvik) return ORVIK_MEMORIES;
    if (channel == 1) return CHANNEL1_MEMORIES;
    if (channel == 2) return CHANNEL2_MEMORIES;
    return nullptr;
}

uint16_t FillWord(uint16_t level, uint32_t plane) {
    // Example: level 0x0ABC on plane 1 gives nibble 0xB, and 0xB times 0x1111 is 0xBBBB, so each
    // of the word's four sample slots holds that nibble.
    return uint16_t(((level >> (NIBBLE_BITS * plane)) & NIBBLE) * NIBBLE_REPEAT);
}

void PutRepeated(uint8_t *block, uint32_t first, uint32_t count, uint16_t word) {
    // Writes count copies of word into image words first, first+1, and so on, through the byte
    // pointer ImageWordAt gives.
    for (uint32_t i = 0; i < count; ++i) std::memcpy(ImageWordAt(block, first + i), &word, sizeof word);
}

uint16_t *DataWords(uint8_t *block, uint32_t firstWord) {
    // Data word 0 sits right after the 14 leading fill words.
    return reinterpret_cast<uint16_t *>(ImageWordAt(block, LEADING_FILL_WORDS + firstWord));
}

}  // namespace

void SwapKeldoBitsInPlace(uint16_t *samples, size_t count) {
    for (size_t i = 0; i < count; ++i) samples[i] = SwapKeldoBits(samples[i]);
}

uint16_t LoadLevel(int32_t level) {
    const uint16_t word = uint16_t(level);
    // Only the low 16 bits are kept. On a Keldo card the level is swapped in the same way as the
    // samples.
    return IsKeldo ? SwapKeldoBits(word) : word;
}

uint32_t MemoryUnitShift() { return IsOrvik ? ORVIK_UNIT_SHIFT : OTHER_UNIT_SHIFT; }
uint32_t SamplesPerDataWord() { return 1u << (IsOrvik ? ORVIK_WORD_SHIFT : OTHER_WORD_SHIFT); }
uint32_t ImageCount() { return IsOrvik ? MAX_IMAGES : PLANES; }

uint32_t DataWordCount(uint32_t samples) {
    // A remainder below one word is dropped. For example, 10 samples give 2 words at 4 per word,
    // or 1 word on an Orvik card.
    return samples >> (IsOrvik ? ORVIK_WORD_SHIFT : OTHER_WORD_SHIFT);
}

uint32_t ImageLength(uint32_t samples) {
    // Example: 4000 samples on a non-Orvik card give (4000 + 1024) >> 2 = 1256 words.
    return (samples + SPARE_SAMPLES) >> (IsOrvik ? ORVIK_WORD_SHIFT : OTHER_WORD_SHIFT);
}

size_t ImageBlocksBytes(uint32_t length) { return ImageCount() * MemoryImageBlockBytes(length); }

uint8_t *ImageBlock(uint8_t *blocks, uint32_t image, uint32_t length) {
    // Every block has the same size, so image i starts at i times one block's bytes.
    return blocks + image * MemoryImageBlockBytes(length);
}

const uint8_t *ImageBlock(const uint8_t *blocks, uint32_t image, uint32_t length) {
    return blocks + image * MemoryImageBlockBytes(length);
}

uint32_t ImagesSent(int32_t channel) { return MemoriesOf(channel) == nullptr ? 0 : ImageCount(); }

void PutImageFrames(uint8_t *blocks, uint32_t length, uint32_t dataWords, uint16_t startLevel,
                    uint16_t endLevel) {
    // Index just past the trailing fill. From here up to the closing word the image is zeroed.
    const uint32_t trailingEnd = LEADING_FILL_WORDS + dataWords + TRAILING_FILL_WORDS;
    for (uint32_t image = 0; image < ImageCount(); ++image) {
        uint8_t *block = ImageBlock(blocks, image, length);
        // On Orvik cards, images 3-5 repeat the fill nibbles of planes 0-2.
        const uint32_t plane = image % PLANES;
        PutBlockHeader(block, CMD_MEM_IMAGE);
        PutRepeated(block, 0, LEADING_FILL_WORDS, FillWord(startLevel, plane));
        PutRepeated(block, LEADING_FILL_WORDS + dataWords, TRAILING_FILL_WORDS, FillWord(endLevel, plane));
        // The zeros up to the image's length, and the closing word after it.
        std::memset(ImageWordAt(block, trailingEnd), 0, IMAGE_WORD_BYTES * (length + 1 - trailingEnd));
    }
}

void PackDataWords(uint8_t *blocks, uint32_t length, uint32_t firstWord, const uint16_t *samples,
                   uint32_t words, bool swap, uint16_t *swappedOut) {
    // Sized for six images; only the first ImageCount() entries are set, matching the three or six
    // that PackPlaneWords fills for the orvik flag.
    uint16_t *images[MAX_IMAGES];
    for (uint32_t image = 0; image < ImageCount(); ++image)
        images[image] = DataWords(ImageBlock(blocks, image, length), firstWord);
    PackPlaneWords(images, samples, words, IsOrvik != 0, swap, swappedOut);
}

void SendSampleImages(int32_t card, int32_t channel, const uint8_t *blocks, uint32_t length) {
    const uint32_t(*memories)[2] = MemoriesOf(channel);
    if (memories == nullptr) return;
    // Image i goes to memories[i]. For example, on a non-Orvik card, channel 1's nibble-0 image
    // goes to half 0, bank 1.
    for (uint32_t image = 0; image < ImageCount(); ++image)
        SendMemoryImageBlock(card, ImageBlock(blocks, image, length), length,
                             int32_t(memories[image][HALF]), memories[image][BANK]);
}
