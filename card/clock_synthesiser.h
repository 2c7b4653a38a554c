// The card's clock synthesiser: six 32-bit words shifted in through three
// bits of control register 3, most significant bit first.
#pragma once

#include <cstdint>

constexpr int SYNTH_REGISTERS = 6;

// Last word handed over for each synthesiser register address 0..5.
extern uint32_t SynthWords[SYNTH_REGISTERS];
// The reference of the last accepted external-reference choice (0 or 1).
extern int32_t Ext10MHzSelected;

void WriteSynthWord(int32_t card, uint32_t word);
