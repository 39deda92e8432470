// The log ring: 2 MiB of text that every line written through mw_puts is appended to while the
// UDP log link runs, and that the "log" thread drains towards the link's peer, oldest first.
// Queued text is never overwritten: a line that does not fit is cut, and above 0x1FB000 queued
// bytes a line is left out whole.
#pragma once

#include <stdint.h>

#include <atomic>

#include "mw_mutex.h"

#define LOG_RING_SIZE 0x200000u
#define LOG_RING_QUEUE_MAX 0x1FB000u
#define LOG_RING_EMPTY 0xFFFFFFFFu

class DdcLogRing {
public:
    DdcLogRing() = default;
    // The process's ring is never destroyed; rings of tests give their buffer back.
    ~DdcLogRing();
    DdcLogRing(const DdcLogRing&) = delete;
    DdcLogRing& operator=(const DdcLogRing&) = delete;

    // Allocates the ring once (booked as start-up use): 0, or -1 after a line when it cannot.
    int Allocate();
    // From the bind of the link's socket on, appends are taken.
    void SetRunning() { log_send_is_running.store(1, std::memory_order_release); }
    bool IsRunning() const { return log_send_is_running.load(std::memory_order_acquire) != 0; }

    // Appends length bytes: -1 while the link is not running, 0 when more than 0x1FB000 bytes
    // are queued (nothing stored), 1 when stored (what does not fit before the oldest queued
    // byte is dropped).
    int Put(const char* text, unsigned int length);
    // Moves up to max bytes into buffer, oldest first; the number moved. A ring drained to
    // empty starts again at position 0.
    unsigned int Get(unsigned char* buffer, unsigned int max);
    // Bytes queued.
    unsigned int Length();

    uint32_t HeadPos();
    uint32_t TailPos();
    // Empties the ring and stops taking appends (tests).
    void Reset();

private:
    uint32_t UsedLocked() const;

    char* m_pLogData = nullptr;
    uint32_t m_nHeadPos = 0;
    uint32_t m_nTailPos = LOG_RING_EMPTY;
    MwMutex log_send_sem;
    std::atomic<int> log_send_is_running{0};
};

// The process's ring; made on first use and kept to the end of the process, so that threads
// still logging while the process exits never meet a destroyed mutex.
DdcLogRing& ddc_log_ring();

// The appender mw_puts calls for every line (attached by the log link once it is bound).
int putLogData(const char* text, int length);
// Bytes queued in the process's ring.
unsigned int getLogDataLen();
