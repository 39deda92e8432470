// MwPrintDefer: while one lives, what the calling thread writes through mw_puts, mw_print and
// mw_printf is kept in the object (a bounded buffer) instead of going to the console, the log
// file and the log ring; it is written when the outermost one ends. A thread that holds a lock a
// real-time thread waits on keeps one over its hold, declared before the lock's guard, so that
// its lines are printed after the lock is let go and never while it is held. Lines that do not
// fit are dropped whole and counted in one line at the end. A thread that already hands its text
// elsewhere (the PHY thread's ring) keeps doing so.
#pragma once

#include <stddef.h>
#include <stdint.h>

class MwPrintDefer {
public:
    static constexpr size_t kSize = 4096;

    MwPrintDefer();
    ~MwPrintDefer();
    MwPrintDefer(const MwPrintDefer&) = delete;
    MwPrintDefer& operator=(const MwPrintDefer&) = delete;

    // Bytes kept so far, and texts dropped for want of room (the outermost object's).
    size_t Kept() const;
    uint32_t Dropped() const;

private:
    static void Keep(const char* text);

    bool active_ = false;  // the outermost of the thread, and no divert was in place
    size_t used_ = 0;
    uint32_t dropped_ = 0;
    char text_[kSize];
};
