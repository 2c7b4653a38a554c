// The window-adjust bits of control register 3 that go with a clock rate.
#pragma once

#include <cstdint>

// The high nibble drives bits 12 and 13, the low nibble bits 14 and 15, one
// register write per bit from the shadow; a nibble above 3 writes nothing.
void WriteWindowAdjustCode(int32_t card, uint8_t code);
