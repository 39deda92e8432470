// Wall-clock samples. Each sample converts its own second (localtime_r), so samples taken by
// different threads share nothing.
#include "mw_time.h"

#include <string.h>

MwTime::MwTime() : sec_(0), usec_(0) {
    memset(&tm_, 0, sizeof(tm_));
}

void MwTime::GetTime() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    SetTime(tv.tv_sec, tv.tv_usec);
}

void MwTime::SetTime(time_t sec, long usec) {
    sec_ = sec;
    usec_ = usec;
    if (!localtime_r(&sec_, &tm_))
        memset(&tm_, 0, sizeof(tm_));
}

time_t MwTime::GetSecTime() {
    return time(nullptr);
}
