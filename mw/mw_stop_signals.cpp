/*
 * Turns a stop signal into an ordinary function call on a thread of its own. The signals are first
 * blocked, so that they stay pending instead of ending the program; a detached thread then
 * collects one with sigwait, passes its name to the stored callback and ends.
 */
#include "mw_stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

namespace {
void (*g_on_stop)(const char*) = nullptr;

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

const char* stop_signal_name(int sig) {
    switch (sig) {
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        // The waited set holds three signals, so only SIGINT is left here.
        default:
            return "SIGINT";
    }
}

void* wait_for_stop(void*) {
    const sigset_t set = stop_signals();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    g_on_stop(stop_signal_name(sig));
    return nullptr;
}
}  // namespace

void mw_block_stop_signals() {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A write to a closed pipe or socket fails with EPIPE instead of ending the program unsaid.
    signal(SIGPIPE, SIG_IGN);
}

int mw_start_stop_signal_thread(void (*on_stop)(const char* name)) {
    // Stored before pthread_create, so the new thread is sure to see it.
    g_on_stop = on_stop;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 0x10000);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    const int rc = pthread_create(&t, &attr, wait_for_stop, nullptr);
    pthread_attr_destroy(&attr);
    // pthread_create returns its error number and does not set errno.
    if (rc != 0) {
        printf("no thread for SIGTERM and SIGINT: %s\n", strerror(rc));
        return -1;
    }
    return 0;
}
