// A wall clock the tests set, for what dates itself by an injected one (the log file's,
// mw_log_file_set_clock): the stack's threads may read it while a test moves it.
#pragma once

#include <time.h>

#include <atomic>

inline std::atomic<time_t>& mw_test_wall_now() {
    static std::atomic<time_t> now{0};
    return now;
}

inline void mw_test_wall_clock(time_t* sec, long* usec) {
    *sec = mw_test_wall_now().load();
    *usec = 0;
}

// The local time of a day (month 1 to 12) and a time of it.
inline time_t mw_test_local_time(int year, int mon, int day, int h, int m, int s) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return mktime(&t);
}
