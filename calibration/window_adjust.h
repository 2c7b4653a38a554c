// Window-adjust calibration: the record and table kinds, and the lookup
// that turns a card's description and a clock rate into the 8-bit code for
// the window-adjust bits of the control register.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One calibration entry: applies from Threshold Hz upward. A threshold of 0
// marks an empty entry. Each nibble of Code holds a value from 0 to 3.
struct TWinAdj {
    uint64_t Threshold;
    uint8_t Code;
};

constexpr size_t WINADJ_STANDARD_ENTRIES = 12;
constexpr size_t WINADJ_ORVIK_ENTRIES = 44;

// Standard kind (ordinary and Keldo cards): 2.8 GHz down to 1.7 GHz.
using TWinAdjArray = std::array<TWinAdj, WINADJ_STANDARD_ENTRIES>;
// Orvik kind (Orvik and OrvikX cards): 4.3 GHz down to 100 MHz, then 25 MHz.
using TWinAdjArray_Orvik = std::array<TWinAdj, WINADJ_ORVIK_ENTRIES>;

// The code for a card at a clock rate in Hz. The description (length bytes,
// no terminator needed) is matched whole against the listed cards of the
// kind that IsOrvik chooses; an unlisted card gets the kind's default table.
// 0 when no entry applies, including a rate that is not a number.
uint8_t LookupWindowAdjust(const char *description, size_t length, double rate);
