// Hooks to the layers above the middleware.
#include "mw_hooks.h"

#include <stdlib.h>
#include <string.h>
#include <atomic>

namespace {
char g_no_exec_path[1] = "";
std::atomic<MwPutLogDataFn> g_log_ring{nullptr};
std::atomic<MwPackTimeFn> g_pack_time{nullptr};
std::atomic<MwUnpackTimeFn> g_unpack_time{nullptr};

// The path is set by main before other threads run; an earlier one is given back.
int store_exec_path(const char* dir, size_t len) {
    // Testing len first avoids reading before the start of an empty dir, which gets no slash.
    bool slash = len == 0 || dir[len - 1] == '/';
    // Two spare bytes: one for an added slash, one for the NUL.
    char* path = static_cast<char*>(malloc(len + 2));
    if (!path)
        return -1;
    memcpy(path, dir, len);
    if (!slash)
        path[len++] = '/';
    path[len] = '\0';
    // The old path is freed only after the copy and the switch, so dir may point into gExecPath
    // itself. The initial static array never came from malloc and must not reach free.
    char* old = gExecPath;
    gExecPath = path;
    if (old != g_no_exec_path)
        free(old);
    return 0;
}
}  // namespace

char* gExecPath = g_no_exec_path;

int mw_set_exec_path(const char* dir) {
    if (!dir)
        return -1;
    return store_exec_path(dir, strlen(dir));
}

int mw_set_exec_path_from_program(const char* program) {
    if (!program)
        return -1;
    const char* last = strrchr(program, '/');
    if (!last)
        return mw_set_exec_path("./");
    // The + 1 keeps the slash: "bin/mw" gives "bin/".
    return store_exec_path(program, static_cast<size_t>(last - program) + 1);
}

void mw_attach_log_ring(MwPutLogDataFn fn) {
    g_log_ring.store(fn);
}

int mw_log_ring_put(const char* text, int length) {
    // Loaded once, so the pointer tested is the pointer called.
    MwPutLogDataFn fn = g_log_ring.load();
    if (!fn || !text)
        return -1;
    return fn(text, length);
}

void mw_attach_radio_time(MwPackTimeFn pack, MwUnpackTimeFn unpack) {
    g_pack_time.store(pack);
    g_unpack_time.store(unpack);
}

uint32_t mw_pack_time() {
    MwPackTimeFn fn = g_pack_time.load();
    // Until a clock is attached, the time stamp is 0.
    return fn ? fn() : 0;
}

void mw_unpack_time(uint32_t packed, MwUnpackTime* out) {
    if (!out)
        return;
    // Cleared first, so the caller gets zeros when no unpack function is attached.
    memset(out, 0, sizeof(*out));
    MwUnpackTimeFn fn = g_unpack_time.load();
    if (fn)
        fn(packed, out);
}
