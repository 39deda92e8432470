// The daily log file.
#include "mw_log_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <atomic>
#include <string>

#include "mw_alloc.h"
#include "mw_build.h"
#include "mw_hooks.h"
#include "mw_mutex.h"
#include "mw_print.h"
#include "mw_time.h"

namespace {

struct LogFile {
    MwMutex mutex;  // gMutexLogFile
    std::atomic<bool> doLogFile{false};
    std::atomic<MwWallClockFn> clock{nullptr};
    FILE* file = nullptr;
    int year = -1;
    int month = -1;
    int day = -1;
    std::string name;
};

LogFile& log_file() {
    static LogFile lf;
    return lf;
}

#if !MW_IS_APP
// Opens the file named after the sample; the caller holds the mutex.
void open_log_file(LogFile& lf, const MwTime& t) {
    size_t size = strlen(gExecPath) + 128;
    char* name = static_cast<char*>(malloc(size));
    if (!name)
        return;
    snprintf(name, size, "%sgwLog_%4d_%02d%02d_%02d%02d%02d.txt", gExecPath, t.Year() + 1900,
             t.Month() + 1, t.Day(), t.Hour(), t.Minute(), t.Second());
    lf.file = fopen(name, "w");
    if (lf.file) {
        lf.year = t.Year();
        lf.month = t.Month();
        lf.day = t.Day();
        lf.name = name;
    } else {
        // Standard output only: nothing reached under the file mutex may go through mw_puts.
        printf("%s] logFile=%s open Fail\n", "open_logFile", name);
        fflush(stdout);
    }
    free(name);
}
#endif

}  // namespace

void mw_set_log_to_file(bool on) {
    log_file().doLogFile.store(on);
}
bool mw_log_to_file() {
    return log_file().doLogFile.load();
}
void mw_log_file_set_clock(MwWallClockFn fn) {
    log_file().clock.store(fn);
}

int mw_log_file_name(char* buf, size_t size) {
    LogFile& lf = log_file();
    MwLockGuard lock(lf.mutex);
    if (!lf.file || !buf || size == 0)
        return -1;
    snprintf(buf, size, "%s", lf.name.c_str());
    return 0;
}

void mw_log_file_close() {
    LogFile& lf = log_file();
    MwLockGuard lock(lf.mutex);
    if (lf.file)
        fclose(lf.file);
    lf.file = nullptr;
    lf.year = lf.month = lf.day = -1;
    lf.name.clear();
}

void MW_PUT_MON_DATA(const char* text) {
#if MW_IS_APP
    (void)text;
#else
    if (!text)
        return;
    LogFile& lf = log_file();
    MwLockGuard lock(lf.mutex);
    if (!lf.doLogFile.load())
        return;
    MwTime t;
    MwWallClockFn clock = lf.clock.load();
    if (clock) {
        time_t sec = 0;
        long usec = 0;
        clock(&sec, &usec);
        t.SetTime(sec, usec);
    } else {
        t.GetTime();
    }
    if (lf.file && (lf.year != t.Year() || lf.month != t.Month() || lf.day != t.Day())) {
        fclose(lf.file);
        lf.file = nullptr;
    }
    if (!lf.file)
        open_log_file(lf, t);
    if (lf.file) {
        fputs(text, lf.file);
        fflush(lf.file);
    }
#endif
}
