// The daily log file "gwLog_YYYY_MMDD_hhmmss.txt" in the program's directory (gExecPath).
// It is opened by the first text written while file logging is on and replaced by a new one at
// the first text of a new day; a failed open is reported on standard output and retried with the
// next text. A symbolic link or anything else not a regular file at the name is refused with a
// line, never written through, and its name not tried again.
#pragma once

#include <stddef.h>
#include <time.h>

// Switches file logging on or off (off at start; a file already open stays open).
void mw_set_log_to_file(bool on);
bool mw_log_to_file();

// The wall clock the log file dates its files by (tests inject their own; null: the real one).
typedef void (*MwWallClockFn)(time_t* sec, long* usec);
void mw_log_file_set_clock(MwWallClockFn fn);

// Copies the name of the open file into buf; 0, or -1 when none is open.
int mw_log_file_name(char* buf, size_t size);
// Closes the open file (if any).
void mw_log_file_close();
