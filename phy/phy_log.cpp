#include "phy_log.h"

#include <stdarg.h>
#include <stdio.h>

#include "mw_print.h"

void PhyLogSink::print(int blk, uint32_t mask, const char* text) {
    mw_print(blk, mask, "%s", text);
}

void PhyLogSink::puts(const char* text) {
    mw_puts(text);
}

namespace {
PhyLogSink g_default_sink;
PhyLogSink* g_sink = &g_default_sink;
constexpr int kLineSize = 1024;

void vprint(int blk, uint32_t mask, const char* format, va_list ap) {
    char line[kLineSize];
    vsnprintf(line, sizeof(line), format, ap);
    g_sink->print(blk, mask, line);
}
}  // namespace

void phy_set_log_sink(PhyLogSink* sink) {
    g_sink = sink != nullptr ? sink : &g_default_sink;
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
    char text[kLineSize];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    g_sink->puts(text);
}

void phy_puts(const char* text) {
    g_sink->puts(text);
}
