// Hooks through which the middleware reaches services of the layers above it: the DDC log ring,
// the program's directory and the radio time. Each works with nothing attached.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The directory of the program file with a trailing "/" (empty: the working directory). Set by
// main before the middleware starts; the log file is created in it.
// Kept whole whatever its length; never null.
extern char* gExecPath;
// Stores dir as gExecPath, adding the trailing "/" when missing. 0, or -1 when dir is null or no
// memory is left.
int mw_set_exec_path(const char* dir);
// Stores the directory part of a program path (argv[0]) as gExecPath.
int mw_set_exec_path_from_program(const char* program);

// The DDC log ring: takes length bytes of text; -1 when the log sender is not running, 1 when
// taken, 0 when dropped. The attached function must never print through mw_puts.
typedef int (*MwPutLogDataFn)(const char* text, int length);
void mw_attach_log_ring(MwPutLogDataFn fn);
// Hands text to the attached log ring; -1 when none is attached.
int mw_log_ring_put(const char* text, int length);

// The radio time in packed form and its unpacking (attached by the PHY).
struct MwUnpackTime {
    int hour;
    int hyperframe;
    int frame;
    int subframe;
    int slot;
    int interval;
};
typedef uint32_t (*MwPackTimeFn)();
typedef void (*MwUnpackTimeFn)(uint32_t packed, MwUnpackTime* out);
void mw_attach_radio_time(MwPackTimeFn pack, MwUnpackTimeFn unpack);
// 0 when nothing is attached.
uint32_t mw_pack_time();
// All fields 0 when nothing is attached.
void mw_unpack_time(uint32_t packed, MwUnpackTime* out);
