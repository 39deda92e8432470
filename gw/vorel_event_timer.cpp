/*
 * Runs a thread that counts its passes and gives the PHY task's semaphore in each, then sleeps.
 * Instance makes the object on first use, and Create starts the thread.
 */
#include "vorel_event_timer.h"

#include <unistd.h>
#include <new>

#include "gw_layers.h"
#include "mw_alloc.h"

VorelEventTimer* vorelEventTimer = nullptr;

VorelEventTimer::VorelEventTimer() : MwTask(0), event_count(0) {}

VorelEventTimer* VorelEventTimer::Instance() {
    if (vorelEventTimer == nullptr) {
        vorelEventTimer = new (std::nothrow) VorelEventTimer();
        if (vorelEventTimer != nullptr) {
            i_new(vorelEventTimer, sizeof(VorelEventTimer), __FILE__, __func__, __LINE__);
        }
    }
    return vorelEventTimer;
}

int VorelEventTimer::Create() {
    if (CreateThread("evt", 0x10000, 98, -1) == MW_THREAD_FAIL)
        return -1;
    return 1;
}

int VorelEventTimer::Service() {
    for (;;) {
        event_count++;
        phy_thread_event_func();
        // The sleep comes on top of the pass's own work, so a period is somewhat longer than 5 ms.
        usleep(5000);
    }
    return 0;
}

void phy_thread_event_func() {
    RealPhy::Instance()->GiveSemaphore();
}

void print_thread_event_func() {}
