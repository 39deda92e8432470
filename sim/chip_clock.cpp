/*
 * Gives the host's monotonic time as one nanosecond count.
 */
#include "chip_clock.h"

#include <time.h>

uint64_t RealChipClock::NowNs() const {
    struct timespec ts;
    // Monotonic, so setting the wall clock never moves it back.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
