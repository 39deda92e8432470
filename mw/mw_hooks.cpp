// Hooks to the layers above the middleware.
#include "mw_hooks.h"

#include <string.h>
#include <atomic>

char gExecPath[MW_EXEC_PATH_SIZE] = "";

namespace {
std::atomic<MwPutLogDataFn> g_log_ring{nullptr};
std::atomic<MwPackTimeFn> g_pack_time{nullptr};
std::atomic<MwUnpackTimeFn> g_unpack_time{nullptr};
}  // namespace

int mw_set_exec_path(const char* dir) {
    if (!dir)
        return -1;
    size_t len = strlen(dir);
    bool slash = len == 0 || dir[len - 1] == '/';
    if (len + (slash ? 0 : 1) + 1 > sizeof(gExecPath))
        return -1;
    memcpy(gExecPath, dir, len);
    if (!slash)
        gExecPath[len++] = '/';
    gExecPath[len] = '\0';
    return 0;
}

int mw_set_exec_path_from_program(const char* program) {
    if (!program)
        return -1;
    const char* last = strrchr(program, '/');
    if (!last)
        return mw_set_exec_path("./");
    size_t len = static_cast<size_t>(last - program) + 1;
    if (len + 1 > sizeof(gExecPath))
        return -1;
    memcpy(gExecPath, program, len);
    gExecPath[len] = '\0';
    return 0;
}

void mw_attach_log_ring(MwPutLogDataFn fn) {
    g_log_ring.store(fn);
}

int mw_log_ring_put(const char* text, int length) {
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
    return fn ? fn() : 0;
}

void mw_unpack_time(uint32_t packed, MwUnpackTime* out) {
    if (!out)
        return;
    memset(out, 0, sizeof(*out));
    MwUnpackTimeFn fn = g_unpack_time.load();
    if (fn)
        fn(packed, out);
}
