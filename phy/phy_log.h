// The PHY's one way to the log: masked lines on print block 0 ("PHY") and raw text.
// A test may install a sink that records what the PHY writes.
#pragma once

#include <stdint.h>

constexpr int kPhyPrintBlock = 0;
constexpr uint32_t PHY_ERR = 1u << 0;
constexpr uint32_t PHY_ABN = 1u << 1;
constexpr uint32_t PHY_ESS = 1u << 2;
constexpr uint32_t PHY_SGN = 1u << 3;
constexpr uint32_t PHY_RXT = 1u << 4;  // receive chain and detection trace
constexpr uint32_t PHY_SYN = 1u << 31;

class PhyLogSink {
public:
    virtual ~PhyLogSink() = default;
    // A masked line of print block `blk` (already formatted).
    virtual void print(int blk, uint32_t mask, const char* text);
    // Text written as it is, without prefix or mask (shell output, colour escapes).
    virtual void puts(const char* text);
};

void phy_set_log_sink(PhyLogSink* sink);  // nullptr: the middleware's log again

void phy_print(uint32_t mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
void phy_print_blk(int blk, uint32_t mask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void phy_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void phy_puts(const char* text);
