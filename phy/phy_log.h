// The PHY's one way to the log: masked lines on print block 0 ("PHY") and raw text.
// A test may install a sink that records what the PHY writes. A line whose mask is off costs
// the mask test alone: it is not formatted. On the PHY thread (phy_log_through_ring) lines go
// through a bounded ring to the printing side, which hands them to the sink (phy_log_drain).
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
    // Whether a line of this block and mask is written (tested before it is formatted): the
    // middleware's print mask.
    virtual bool wants(int blk, uint32_t mask);
    // A masked line of print block `blk` (already formatted).
    virtual void print(int blk, uint32_t mask, const char* text);
    // Text written as it is, without prefix or mask (shell output, colour escapes).
    virtual void puts(const char* text);
};

void phy_set_log_sink(PhyLogSink* sink);  // nullptr: the middleware's log again

// Marks the calling thread as the PHY thread (or not): what it prints goes into the ring, the
// PHY's own lines and what the layers it calls print through the middleware.
void phy_log_through_ring(bool on);
// Called after each line put into the ring (the printing side's wake-up; nullptr: none).
void phy_log_set_ring_wake(void (*wake)());
// The printing side: hands every line in the ring to the sink, then one line for the lines
// dropped since the last drain; gives the lines handed over.
int phy_log_drain();
// Lines the ring dropped because it was full, since the start.
uint32_t phy_log_dropped();

void phy_print(uint32_t mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
void phy_print_blk(int blk, uint32_t mask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void phy_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void phy_puts(const char* text);
