// Middleware start-up.
#include "mw_init.h"

#include <mutex>
#include <new>

#include "mw_alloc.h"
#include "mw_build.h"
#include "mw_block_pool.h"
#include "mw_crc.h"
#include "mw_debug.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "mw_thread.h"
#include "mw_timer.h"

namespace {
MwInit* g_init = nullptr;
std::once_flag g_init_once;
}  // namespace

// The handler fetches its singleton when the command runs, so it needs no object pointer; this
// holds for all four report commands.
void t_ii_cmd(void*, int, char**) {
    MwThreadManager::Instance()->ShowThreadStatus();
}
void t_mbp_cmd(void*, int, char**) {
    MwMsgBlockPool::Instance()->ShowInfo();
}
void t_tmr_cmd(void*, int, char**) {
    MwTimer::Instance()->Show();
}
void t_debug_cmd(void*, int, char**) {
    MwDebugShow();
}

// Services come first and commands last, so no report can be asked for through these commands
// before the service behind it exists.
MwInit::MwInit() {
    MwThreadManager::Instance();
    MwPrintMask::Instance();
    MwMsgBlockPool::Instance();
    MwTimer::Instance();
#if !MW_IS_APP
    // app keeps no error and warning records.
    MwDebug::Instance();
#endif
    MwCRC::Init();
    MwShell* shell = MwShell::Instance();
    shell->SetCommand(nullptr, t_ii_cmd, 0, "ii", "Show Thread Manager");
    shell->SetCommand(nullptr, t_mbp_cmd, 0, "mbp", "Show MsgBlockPool");
    shell->SetCommand(nullptr, t_tmr_cmd, 0, "tmr", "Show Timer");
#if !MW_IS_APP
    // Registered under the same condition that creates MwDebug above, although t_debug_cmd itself
    // is compiled in both builds.
    shell->SetCommand(nullptr, t_debug_cmd, 0, "debug", "show debug log");
#endif
}

MwInit* MwInit::Instance() {
    // Threads arriving during construction wait here and see only the finished object. The
    // constructor must therefore not reach MwInit::Instance() itself, or it would wait for its own
    // end.
    std::call_once(g_init_once, [] {
        g_init = new (std::nothrow) MwInit();
        i_new(g_init, sizeof(MwInit), __FILE__, "MwInit::Instance", __LINE__);
    });
    return g_init;
}
