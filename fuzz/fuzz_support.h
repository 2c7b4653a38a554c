// Shared by the fuzz targets: a fresh simulated driver and library for
// every input, a sleep that only adds up what it was asked for, and the
// check that ends the run on a violation so that libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The simulated driver emptied and the library back at its load-time state.
void FreshLibrary();
uint64_t SleptMilliseconds();

[[noreturn]] void Violation(const char *condition, const char *file, int line, const std::string &detail);

#define FUZZ_CHECK(condition, detail)                                                  \
    do {                                                                               \
        if (!(condition)) Violation(#condition, __FILE__, __LINE__, std::string(detail)); \
    } while (0)
