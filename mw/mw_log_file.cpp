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
#include "mw_out_file.h"
#include "mw_print.h"
#include "mw_time.h"

namespace {

struct LogFile {
    MwMutex gMutexLogFile;
    std::atomic<bool> gDoLogFile{false};  // switched by "save_log"
    std::atomic<MwWallClockFn> clock{nullptr};
    FILE* gLogFile = nullptr;
    int gLogFileYear = -1;  // the date the open file was opened on
    int gLogFileMonth = -1;
    int gLogFileDay = -1;
    std::string name;
    std::string refused;  // the last name refused, not tried again (the next second's name is)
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
    // What was planted at a name is refused once; the names change with every second.
    if (lf.refused == name) {
        free(name);
        return;
    }
    const char* refused = nullptr;
    lf.gLogFile = mw_out_file_open(name, &refused);
    if (lf.gLogFile) {
        lf.gLogFileYear = t.Year();
        lf.gLogFileMonth = t.Month();
        lf.gLogFileDay = t.Day();
        lf.name = name;
    } else {
        // Standard output only: nothing reached under the file mutex may go through mw_puts.
        if (refused != nullptr) {
            printf("%s] logFile=%s is %s: refused, not written\n", "open_logFile", name, refused);
            lf.refused = name;
        } else {
            printf("%s] logFile=%s open Fail\n", "open_logFile", name);
        }
        fflush(stdout);
    }
    free(name);
}
#endif

}  // namespace

void mw_set_log_to_file(bool on) {
    log_file().gDoLogFile.store(on);
}
bool mw_log_to_file() {
    return log_file().gDoLogFile.load();
}
void mw_log_file_set_clock(MwWallClockFn fn) {
    log_file().clock.store(fn);
}

int mw_log_file_name(char* buf, size_t size) {
    LogFile& lf = log_file();
    MwLockGuard lock(lf.gMutexLogFile);
    if (!lf.gLogFile || !buf || size == 0)
        return -1;
    snprintf(buf, size, "%s", lf.name.c_str());
    return 0;
}

void mw_log_file_close() {
    LogFile& lf = log_file();
    MwLockGuard lock(lf.gMutexLogFile);
    if (lf.gLogFile)
        fclose(lf.gLogFile);
    lf.gLogFile = nullptr;
    lf.gLogFileYear = lf.gLogFileMonth = lf.gLogFileDay = -1;
    lf.name.clear();
}

void MW_PUT_MON_DATA(const char* text) {
#if MW_IS_APP
    (void)text;
#else
    if (!text)
        return;
    LogFile& lf = log_file();
    MwLockGuard lock(lf.gMutexLogFile);
    if (!lf.gDoLogFile.load())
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
    if (lf.gLogFile && (lf.gLogFileYear != t.Year() || lf.gLogFileMonth != t.Month() ||
                        lf.gLogFileDay != t.Day())) {
        fclose(lf.gLogFile);
        lf.gLogFile = nullptr;
    }
    if (!lf.gLogFile)
        open_log_file(lf, t);
    if (lf.gLogFile) {
        fputs(text, lf.gLogFile);
        fflush(lf.gLogFile);
    }
#endif
}
