// The clock synthesiser's grid of settings and the search for the setting
// that a requested rate gets: the first one, in the synthesiser's fixed
// scan order, whose rate is not below the target.
#pragma once

#include <cstdint>

// A setting gives CLOCK_BASE_HZ x (INT + FRAC / MOD) / 2^k.
constexpr double CLOCK_BASE_HZ = 10000000.0;
constexpr uint32_t CLOCK_K_FIRST = 7;  // the scan runs k from 7 down to 0
constexpr uint32_t CLOCK_INT_FIRST = 300;
constexpr uint32_t CLOCK_INT_LAST = 600;
constexpr uint32_t CLOCK_FRAC_LAST = 2094;
constexpr uint32_t CLOCK_MOD = 2095;

struct ClockSetting {
    uint32_t k;     // output divider exponent
    uint32_t INT;   // integer part of the multiplier
    uint32_t FRAC;  // numerator of the fractional part
    uint32_t MOD;   // denominator, always CLOCK_MOD
    double f;       // rate of the setting, Hz
};

// Rate of one setting, rounded step by step exactly as the synthesiser
// programming always has: FRAC / MOD, plus INT, times 10 MHz, over 2^k.
double ClockSettingRate(uint32_t k, uint32_t INT, uint32_t FRAC);

// The setting the scan stops at for this target: the largest k whose top
// setting reaches the target, then the smallest (INT, FRAC) at that k that
// does. A target no setting reaches (NaN included) gets the last setting,
// k 0, INT 600, FRAC 2094. Works in constant time.
ClockSetting FindClockSetting(double target);
