// The blocking millisecond sleep of the FPGA reset.
#include <cerrno>
#include <ctime>

#include "link/device_link.h"

void SleepMilliseconds(uint32_t milliseconds) {
    timespec remaining{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
