/*
 * Supports the fuzz targets with a sleep that only adds to a counter, a reset of the simulated
 * driver, the library's state and that counter, and a violation report that aborts.
 */
#include "fuzz/fuzz_support.h"

#include "d2xx/sim.h"
#include "link/device_link.h"

void ResetLibraryState();  // tests/library_state.cpp

namespace {

uint64_t slept = 0;

}  // namespace

void SleepMilliseconds(uint32_t milliseconds) { slept += milliseconds; }

uint64_t SleptMilliseconds() { return slept; }

void FreshLibrary() {
    sim::Reset();
    ResetLibraryState();
    // Zeroing the counter makes SleptMilliseconds count only the current input's sleeps.
    slept = 0;
}

void Violation(const char *condition, const char *file, int line, const std::string &detail) {
    std::fprintf(stderr, "\nviolation at %s:%d: %s\n  %s\n", file, line, condition, detail.c_str());
    std::abort();
}
