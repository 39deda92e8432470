/*
 * Ends the process with 1 on a stop signal until g_started is set, and runs "quit" after that.
 */
#include "gw_stop_signals.h"

#include <stdio.h>

#include <atomic>

#include "gw_commands.h"
#include "gw_exit.h"
#include "mw_print.h"
#include "mw_stop_signals.h"

namespace {
std::atomic<bool> g_started{false};

void on_stop(const char* name) {
    if (!g_started.load()) {
        printf("kesagw] %s during start-up: start-up ends\n", name);
        gw_exit(1);
    }
    mw_printf("kesagw] %s: quit\n", name);
    gw_run_quit();
}
}  // namespace

void gw_start_stop_signals() {
    // Blocked before the thread starts, because a new thread inherits the signal mask.
    mw_block_stop_signals();
    mw_start_stop_signal_thread(on_stop);
}

void gw_stop_signals_started() {
    g_started.store(true);
}
