// VorelEventTimer: the 5 ms event thread "evt", which wakes the PHY task's semaphore.
#pragma once

#include <stdint.h>

#include "mw_task.h"

class VorelEventTimer : public MwTask {
public:
    static VorelEventTimer* Instance();

    ~VorelEventTimer() override {}
    // Starts the thread "evt" (64 KiB, SCHED_FIFO 98, no pinning); 1 once it runs, -1 when
    // the thread cannot be made.
    int Create() override;
    // The thread's loop: never returns.
    int Service() override;

    uint32_t event_count;

private:
    VorelEventTimer();
};

extern VorelEventTimer* vorelEventTimer;

// Gives the PHY task's semaphore.
void phy_thread_event_func();
void print_thread_event_func();
