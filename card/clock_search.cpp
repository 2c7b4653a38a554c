// Direct computation of the scan's hit. Within one k the rate grows
// strictly with (INT, FRAC) in scan order, so the hit is found by
// estimating its place from the target and then settling the last step
// or two by comparing the target with exactly rounded rates.
#include "card/clock_search.h"

#include <cmath>

namespace {

constexpr uint32_t STEPS_PER_K = (CLOCK_INT_LAST - CLOCK_INT_FIRST + 1) * CLOCK_MOD;
constexpr uint32_t LAST_STEP = STEPS_PER_K - 1;
constexpr double DIVIDERS[CLOCK_K_FIRST + 1] = {1, 2, 4, 8, 16, 32, 64, 128};

// Steps number the settings of one k in scan order: INT 300, FRAC 0 is step 0.
double StepRate(uint32_t k, uint32_t step) {
    return ClockSettingRate(k, CLOCK_INT_FIRST + step / CLOCK_MOD, step % CLOCK_MOD);
}

ClockSetting SettingAt(uint32_t k, uint32_t step) {
    const uint32_t INT = CLOCK_INT_FIRST + step / CLOCK_MOD;
    const uint32_t FRAC = step % CLOCK_MOD;
    return ClockSetting{k, INT, FRAC, CLOCK_MOD, ClockSettingRate(k, INT, FRAC)};
}

// Nearly exact place of the target in the grid of k, clamped to the grid;
// the rounding error is far below one step, so the estimate is off by at
// most one step.
uint32_t EstimateStep(uint32_t k, double target) {
    const double place =
        (target * DIVIDERS[k] / CLOCK_BASE_HZ - double(CLOCK_INT_FIRST)) * double(CLOCK_MOD);
    if (!(place > 0.0)) return 0;
    if (place >= double(LAST_STEP)) return LAST_STEP;
    return uint32_t(std::ceil(place));
}

// The first step of k whose rate reaches the target; the caller has made
// sure that the last step reaches it.
uint32_t FirstStepReaching(uint32_t k, double target) {
    uint32_t step = EstimateStep(k, target);
    while (step > 0 && StepRate(k, step - 1) >= target) --step;
    while (!(StepRate(k, step) >= target)) ++step;
    return step;
}

}  // namespace

double ClockSettingRate(uint32_t k, uint32_t INT, uint32_t FRAC) {
    const double q = double(FRAC) / double(CLOCK_MOD);
    const double s = double(INT) + q;
    const double p = CLOCK_BASE_HZ * s;
    return p / DIVIDERS[k];
}

ClockSetting FindClockSetting(double target) {
    for (uint32_t k = CLOCK_K_FIRST + 1; k-- > 0;)
        if (StepRate(k, LAST_STEP) >= target) return SettingAt(k, FirstStepReaching(k, target));
    return SettingAt(0, LAST_STEP);
}
