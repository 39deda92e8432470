/*
 * Sends PHY log output by one of two routes, chosen per thread. An ordinary thread formats a line
 * and gives it to the current sink at once. A thread marked with phy_log_through_ring formats into
 * a ring slot and calls the wake function, and phy_log_drain later hands the lines to the sink in
 * order. Masked lines are tested with wants before either route, while raw text skips that test.
 */
#include "phy_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "mw_print.h"
#include "phy_log_ring.h"

bool PhyLogSink::wants(int blk, uint32_t mask) {
    return is_print_enabled(blk, static_cast<int32_t>(mask)) != 0;
}

void PhyLogSink::print(int blk, uint32_t mask, const char* text) {
    mw_print(blk, static_cast<int32_t>(mask), "%s", text);
}

void PhyLogSink::puts(const char* text) {
    mw_puts(text);
}

namespace {
PhyLogSink g_default_sink;
std::atomic<PhyLogSink*> g_sink{&g_default_sink};
constexpr int kLineSize = 1024;

PhyLogRing g_ring;
std::atomic<void (*)()> g_ring_wake{nullptr};
// Set per thread, so phy_log_through_ring must run on the very thread whose output it redirects.
// The ring takes a single producer, so no two threads may have this set together.
thread_local bool t_through_ring = false;
uint32_t g_dropped_reported = 0;  // the printing side's

PhyLogSink* sink() {
    return g_sink.load(std::memory_order_acquire);
}

// The line into the ring on the PHY thread: false when it is full (the line is dropped).
void ring_put(int blk, uint32_t mask, bool raw, const char* format, va_list ap) {
    // The text is formatted straight into the slot, which the drain can see only after Push. It is
    // cut at 255 characters, against 1023 on the direct route.
    PhyLogRing::Entry* e = g_ring.Reserve();
    if (e == nullptr)
        return;
    e->blk = blk;
    e->mask = mask;
    e->raw = raw;
    vsnprintf(e->text, sizeof(e->text), format, ap);
    g_ring.Push();
    void (*wake)() = g_ring_wake.load(std::memory_order_acquire);
    if (wake != nullptr)
        wake();
}

// What the layers above print on the PHY thread through the middleware (the MAC's lines, already
// formatted): raw text into the ring, a long text over as many entries as it takes, printed
// back to back.
void ring_text(const char* text) {
    // One byte per entry is kept for the terminator, which leaves 255: a text of 600 characters
    // takes entries of 255, 255 and 90.
    constexpr size_t kChunk = sizeof(PhyLogRing::Entry::text) - 1;
    size_t left = strlen(text);
    while (left > 0) {
        PhyLogRing::Entry* e = g_ring.Reserve();
        if (e == nullptr)
            return;
        const size_t n = left < kChunk ? left : kChunk;
        e->blk = kPhyPrintBlock;
        e->mask = 0;
        e->raw = true;
        memcpy(e->text, text, n);
        e->text[n] = '\0';
        g_ring.Push();
        text += n;
        left -= n;
    }
    void (*wake)() = g_ring_wake.load(std::memory_order_acquire);
    if (wake != nullptr)
        wake();
}

void vprint(int blk, uint32_t mask, const char* format, va_list ap) {
    PhyLogSink* s = sink();
    if (!s->wants(blk, mask))
        return;
    if (t_through_ring) {
        ring_put(blk, mask, false, format, ap);
        return;
    }
    char line[kLineSize];
    vsnprintf(line, sizeof(line), format, ap);
    s->print(blk, mask, line);
}

void vraw(const char* format, va_list ap) {
    if (t_through_ring) {
        ring_put(kPhyPrintBlock, 0, true, format, ap);
        return;
    }
    char text[kLineSize];
    vsnprintf(text, sizeof(text), format, ap);
    sink()->puts(text);
}

void raw(const char* format, ...) __attribute__((format(printf, 1, 2)));
void raw(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vraw(format, ap);
    va_end(ap);
}
}  // namespace

void phy_set_log_sink(PhyLogSink* sink) {
    g_sink.store(sink != nullptr ? sink : &g_default_sink, std::memory_order_release);
}

void phy_log_through_ring(bool on) {
    t_through_ring = on;
    // The diversion must follow the flag, or the middleware's lines from this thread would take
    // another route than the PHY's own.
    mw_puts_divert_thread(on ? ring_text : nullptr);
}

void phy_log_set_ring_wake(void (*wake)()) {
    g_ring_wake.store(wake, std::memory_order_release);
}

int phy_log_drain() {
    PhyLogSink* s = sink();
    int n = 0;
    // A slot is popped only after the sink has returned, since the producer may refill it right
    // after Pop. Lines that arrive during the loop are printed too.
    for (const PhyLogRing::Entry* e = g_ring.Front(); e != nullptr; e = g_ring.Front()) {
        if (e->raw)
            s->puts(e->text);
        else
            s->print(e->blk, e->mask, e->text);
        g_ring.Pop();
        n++;
    }
    uint32_t dropped = g_ring.Dropped();
    // The ring's count is cumulative, so the difference is what was lost since the last report. It
    // is marked as reported even when the mask hides the line.
    if (dropped != g_dropped_reported) {
        char line[96];
        snprintf(line, sizeof(line), "phy log ring full: %u line(s) dropped (%u in all)\n",
                 dropped - g_dropped_reported, dropped);
        g_dropped_reported = dropped;
        if (s->wants(kPhyPrintBlock, PHY_ERR))
            s->print(kPhyPrintBlock, PHY_ERR, line);
    }
    return n;
}

uint32_t phy_log_dropped() {
    return g_ring.Dropped();
}

void phy_print(uint32_t mask, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vprint(kPhyPrintBlock, mask, format, ap);
    va_end(ap);
}

void phy_print_blk(int blk, uint32_t mask, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vprint(blk, mask, format, ap);
    va_end(ap);
}

void phy_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vraw(format, ap);
    va_end(ap);
}

void phy_puts(const char* text) {
    if (t_through_ring) {
        // The text passes as an argument and not as the format, so a percent sign in it prints as
        // it stands.
        raw("%s", text);
        return;
    }
    sink()->puts(text);
}
