// Sample words, the Keldo bit-pair swap, and the nibble-plane memory images
// of a load: their sizes, their fills, the packing of samples into data
// words, and which of the card's six sample memories each image goes to.
//
// The images of one load live in one buffer, one complete memory-image
// block after another (A0, A1, A2, then B0, B1, B2 on Orvik cards), so that
// each can be sent as it stands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "card/plane_packing.h"

constexpr uint32_t MAX_IMAGES = 6;
constexpr uint32_t MAX_SAMPLES_PER_WORD = 8;  // per image word index, on Orvik cards
constexpr uint32_t PLANES = 3;  // nibbles 0-2 of a sample word reach the card
constexpr uint32_t LEADING_FILL_WORDS = 14;
constexpr uint32_t TRAILING_FILL_WORDS = 15;

void SwapKeldoBitsInPlace(uint16_t *samples, size_t count);
// A start or end level argument as the images use it: its low 16 bits,
// swapped on a Keldo card.
uint16_t LoadLevel(int32_t level);

// Sizes of a load of n samples on the card opened last.
uint32_t MemoryUnitShift();     // log2 of the samples per segment-table unit
uint32_t SamplesPerDataWord();  // per image word index
uint32_t ImageCount();
uint32_t DataWordCount(uint32_t samples);
uint32_t ImageLength(uint32_t samples);
size_t ImageBlocksBytes(uint32_t length);
uint8_t *ImageBlock(uint8_t *blocks, uint32_t image, uint32_t length);
const uint8_t *ImageBlock(const uint8_t *blocks, uint32_t image, uint32_t length);

// How many images the memory table sends for this channel: all of them, or
// none for a channel other than 1 and 2 on a card that is not an Orvik.
uint32_t ImagesSent(int32_t channel);

// Header, leading and trailing fills, zeros and closing word of every image.
void PutImageFrames(uint8_t *blocks, uint32_t length, uint32_t dataWords, uint16_t startLevel,
                    uint16_t endLevel);
// Data words firstWord .. firstWord + words - 1 of every image, from
// SamplesPerDataWord() samples each, Keldo-swapped on the way when `swap`;
// `swappedOut`, when not null, receives the swapped samples as well (see
// PackPlaneWords).
void PackDataWords(uint8_t *blocks, uint32_t length, uint32_t firstWord, const uint16_t *samples,
                   uint32_t words, bool swap, uint16_t *swappedOut);
// Each image to its memory, in the order of the memory table.
void SendSampleImages(int32_t card, int32_t channel, const uint8_t *blocks, uint32_t length);
