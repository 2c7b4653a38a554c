// Decoding inside a simulated card: what its USB interface pins and its
// FPGA make of the bit modes and the bytes it receives.
#pragma once

#include "d2xx/sim.h"

namespace sim {

void ApplyBitMode(Card &card, uint8_t mask, uint8_t mode);
void ReceiveWrite(Card &card, const uint8_t *bytes, uint32_t length);

}  // namespace sim
