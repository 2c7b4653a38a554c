// Test helpers for waveform loads: what a simulated card's six sample
// memories hold, read back as images and as samples per the card's memory
// layout, and a compact description of everything written to a card.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d2xx/sim.h"

enum class Layout { Channel1, Channel2, Orvik };

struct Memory {
    int half;
    int bank;
};

// The memory of each image, A0 A1 A2 (B0 B1 B2 on Orvik cards), in the order sent.
const std::vector<Memory> &MemoriesOf(Layout layout);
// The images a card holds, in the same order.
std::vector<std::vector<uint16_t>> HeldImages(const sim::Card &card, Layout layout);
// The 12-bit samples carried by the first dataWords data words (from word
// 14) of the held images: four per word, eight on Orvik cards.
std::vector<uint16_t> HeldSamples(const sim::Card &card, Layout layout, size_t dataWords);

// Bits 0-11 of each sample, as the card keeps them.
std::vector<uint16_t> Low12(const std::vector<uint16_t> &samples);
// The Keldo bit-pair swap, worked out bit by bit.
uint16_t KeldoSwapped(uint16_t sample);
std::vector<uint16_t> KeldoSwapped(const std::vector<uint16_t> &samples);
// Deterministic samples using all 16 bits.
std::vector<uint16_t> TestSamples(size_t count, uint32_t seed);

// Each write as text: "r3=0x00400000", "table[5]", "image[512]".
std::vector<std::string> DescribeWrites(const std::vector<std::vector<uint8_t>> &writes);
// The table entries of the first segment-table block among the writes.
std::vector<uint64_t> SentTable(const std::vector<std::vector<uint8_t>> &writes);
