/*
 * Reads back a simulated card's sample memories and the byte writes sent to it, turning both into
 * values tests can compare. MemoriesOf fixes which half and bank each image comes from and in what
 * order. HeldImages copies those images in that order, and HeldSamples rebuilds 12-bit samples
 * from them by taking one nibble per image. Low12, KeldoSwapped and TestSamples produce the
 * expected sample values. DescribeWrites and SentTable decode the logged writes by their leading
 * little-endian word.
 */
#include "tests/card_memories.h"

#include <cstdio>

namespace {

// Index of the first data word in every image; the words before it are not read as samples.
constexpr size_t DATA_START = 14;

// Little-endian: bytes 01 02 03 04 give 0x04030201.
uint32_t Le32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

const std::vector<Memory> &MemoriesOf(Layout layout) {
    static const std::vector<Memory> channel1 = {{0, 1}, {1, 0}, {0, 0}};
    static const std::vector<Memory> channel2 = {{1, 2}, {0, 2}, {1, 1}};
    static const std::vector<Memory> orvik = {{1, 2}, {1, 1}, {1, 0}, {0, 2}, {0, 1}, {0, 0}};
    switch (layout) {
        case Layout::Channel1: return channel1;
        case Layout::Channel2: return channel2;
        default: return orvik;
    }
}

std::vector<std::vector<uint16_t>> HeldImages(const sim::Card &card, Layout layout) {
    std::vector<std::vector<uint16_t>> images;
    // Each image is copied out of card.memory[half][bank], so the result does not change when the
    // card is written later.
    for (const Memory &memory : MemoriesOf(layout)) images.push_back(card.memory[memory.half][memory.bank]);
    return images;
}

std::vector<uint16_t> HeldSamples(const sim::Card &card, Layout layout, size_t dataWords) {
    const auto images = HeldImages(card, layout);
    // Three images make one sample group: 1 group for the channel layouts and 2 for Orvik.
    const size_t groups = images.size() / 3;  // A, and B on Orvik cards
    std::vector<uint16_t> samples;
    for (size_t w = 0; w < dataWords; ++w)
        for (size_t group = 0; group < groups; ++group)
            for (unsigned m = 0; m < 4; ++m) {
                uint16_t sample = 0;
                // Image 0 of a group supplies bits 0-3, image 1 bits 4-7 and image 2 bits 8-11.
                // With m 0 and words 0x4321, 0x8765 and 0xCBA9, the sample is 0x951.
                for (unsigned nibble = 0; nibble < 3; ++nibble) {
                    const auto &image = images[3 * group + nibble];
                    // An image shorter than the requested words reads as 0xFFFF, so each missing
                    // nibble is F.
                    const uint16_t word = DATA_START + w < image.size() ? image[DATA_START + w] : 0xFFFF;
                    sample = uint16_t(sample | ((word >> (4 * m)) & 0xF) << (4 * nibble));
                }
                samples.push_back(sample);
            }
    return samples;
}

std::vector<uint16_t> Low12(const std::vector<uint16_t> &samples) {
    std::vector<uint16_t> low;
    for (uint16_t sample : samples) low.push_back(sample & 0x0FFF);
    return low;
}

uint16_t KeldoSwapped(uint16_t sample) {
    uint16_t swapped = 0;
    // Swaps the two bits of each pair from 0-1 up to 8-9, so 0x001 becomes 0x002. Bit 10 is kept
    // as it is and bits 11-15 are dropped.
    for (unsigned pair = 0; pair < 5; ++pair) {
        const unsigned low = 2 * pair;
        if (sample & (1u << low)) swapped = uint16_t(swapped | 1u << (low + 1));
        if (sample & (1u << (low + 1))) swapped = uint16_t(swapped | 1u << low);
    }
    return uint16_t(swapped | (sample & 0x400));
}

std::vector<uint16_t> KeldoSwapped(const std::vector<uint16_t> &samples) {
    std::vector<uint16_t> swapped;
    for (uint16_t sample : samples) swapped.push_back(KeldoSwapped(sample));
    return swapped;
}

std::vector<uint16_t> TestSamples(size_t count, uint32_t seed) {
    std::vector<uint16_t> samples(count);
    uint32_t state = seed * 2654435761u + 1;
    for (auto &sample : samples) {
        // Unsigned arithmetic wraps modulo 2^32, and the top 16 bits become the sample, so the
        // same seed always gives the same samples.
        state = state * 1664525u + 1013904223u;
        sample = uint16_t(state >> 16);
    }
    return samples;
}

std::vector<std::string> DescribeWrites(const std::vector<std::vector<uint8_t>> &writes) {
    std::vector<std::string> text;
    for (const auto &bytes : writes) {
        if (bytes.size() == 4) {
            text.push_back("r0=" + Hex(Le32(bytes.data())));
            continue;
        }
        // The top byte of the first word is the block code. A write shorter than 4 bytes gets code
        // 0 and is shown as "?size".
        const uint32_t code = bytes.size() >= 4 ? Le32(bytes.data()) >> 24 : 0;
        if (code >= 1 && code <= 9 && bytes.size() == 8)
            text.push_back("r" + std::to_string(code) + "=" + Hex(Le32(bytes.data() + 4)));
        else if (code == 10)
            text.push_back("table[" + std::to_string((bytes.size() - 4) / 8) + "]");
        else if (code == 11)
            text.push_back("image[" + std::to_string((bytes.size() - 6) / 2) + "]");
        else
            text.push_back("?" + std::to_string(bytes.size()));
    }
    return text;
}

std::vector<uint64_t> SentTable(const std::vector<std::vector<uint8_t>> &writes) {
    for (const auto &bytes : writes)
        if (bytes.size() >= 12 && Le32(bytes.data()) == 0x0A000000u) {
            std::vector<uint64_t> entries;
            for (size_t offset = 4; offset + 8 <= bytes.size(); offset += 8)
                entries.push_back(uint64_t(Le32(&bytes[offset])) | uint64_t(Le32(&bytes[offset + 4])) << 32);
            return entries;
        }
    return {};
}
