// MwTime: one wall-clock sample and its local calendar time.
#pragma once

#include <sys/time.h>
#include <time.h>

class MwTime {
public:
    MwTime();
    // Takes the sample now.
    void GetTime();
    // Takes the given instant as the sample (seconds since 1970 and microseconds).
    void SetTime(time_t sec, long usec);

    int Year() const { return tm_.tm_year; }  // years since 1900
    int Month() const { return tm_.tm_mon; }  // 0 to 11
    int Day() const { return tm_.tm_mday; }   // 1 to 31
    int Hour() const { return tm_.tm_hour; }
    int Minute() const { return tm_.tm_min; }
    int Second() const { return tm_.tm_sec; }
    int Milliseconds() const { return static_cast<int>(usec_ / 1000); }
    int Microseconds() const { return static_cast<int>(usec_); }
    time_t Seconds() const { return sec_; }

    // The current time in seconds since 1970, independent of the sample.
    static time_t GetSecTime();

private:
    time_t sec_;
    long usec_;
    struct tm tm_;
};
