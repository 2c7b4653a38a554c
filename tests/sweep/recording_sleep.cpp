/*
 * Replaces the platform sleep: each request is only appended to one shared list.
 */
#include "tests/sweep/recording_sleep.h"

#include "link/device_link.h"

std::vector<uint32_t> &RecordedSleeps() {
    static std::vector<uint32_t> sleeps;
    return sleeps;
}

void SleepMilliseconds(uint32_t milliseconds) { RecordedSleeps().push_back(milliseconds); }
