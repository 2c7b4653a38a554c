// The clock-setting search: the synthesiser's full scan against the direct
// computation, both on 6 GHz, the target that takes the scan longest
// (k 0, INT 600, FRAC 0: 5,042,666 evaluations). The goal is a direct
// search at least 10,000 times faster than the scan.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "card/clock_search.h"

namespace {

constexpr double WORST_TARGET = 6e9;

struct Hit {
    uint32_t k, INT, FRAC;
    double f;
};

Hit ScanForSetting(double target) {
    Hit hit{};
    for (uint32_t k = 7;; --k) {
        for (uint32_t INT = 300; INT <= 600; ++INT)
            for (uint32_t FRAC = 0; FRAC <= 2094; ++FRAC) {
                const uint32_t MOD = 2095;
                const double q = double(FRAC) / double(MOD);
                const double s = double(INT) + q;
                const double p = 10000000.0 * s;
                hit = Hit{k, INT, FRAC, p / double(uint32_t(1) << k)};
                if (hit.f >= target) return hit;
            }
        if (k == 0) return hit;
    }
}

void BM_ScanForSetting(benchmark::State &state) {
    double target = WORST_TARGET;
    for (auto _ : state) {
        benchmark::DoNotOptimize(target);
        Hit hit = ScanForSetting(target);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_ScanForSetting)->Unit(benchmark::kMicrosecond);

void BM_FindClockSetting(benchmark::State &state) {
    double target = WORST_TARGET;
    for (auto _ : state) {
        benchmark::DoNotOptimize(target);
        ClockSetting setting = FindClockSetting(target);
        benchmark::DoNotOptimize(setting);
    }
}
BENCHMARK(BM_FindClockSetting)->Unit(benchmark::kNanosecond);

}  // namespace

