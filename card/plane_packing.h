// Packing sample words into the data words of the nibble-plane images, and
// the Keldo bit-pair swap that a Keldo card's samples pass through first.
//
// A data word of image p carries nibble p of four consecutive samples, the
// first sample's in bits 0-3. Whole blocks of words go through vector code
// (SSE2 on x86-64, NEON on 64-bit Arm) that reads each sample once; the
// words after the last whole block take the same steps one at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Keldo bit pairs 0/1, 2/3, 4/5, 6/7 and 8/9 change places, bit 10 stays.
constexpr uint16_t KELDO_EVEN_BITS = 0x155, KELDO_ODD_BITS = 0x2AA, KELDO_KEPT_BIT = 0x400;

inline uint16_t SwapKeldoBits(uint16_t value) {
    return uint16_t(((value & KELDO_EVEN_BITS) << 1) | ((value & KELDO_ODD_BITS) >> 1) |
                    (value & KELDO_KEPT_BIT));
}

// Fills `words` data words of each image from the samples. `images` points
// at the first word to fill in each of three images (nibbles 0, 1, 2) or,
// when `orvik`, six: a word index then carries eight samples, the first
// four in images 0-2 and the next four in images 3-5.
// With `swap` the samples are Keldo-swapped on the way; `swappedOut`, when
// not null, also receives the swapped samples and may be `samples` itself.
void PackPlaneWords(uint16_t *const images[], const uint16_t *samples, size_t words, bool orvik,
                    bool swap, uint16_t *swappedOut);
