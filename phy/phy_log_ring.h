// The bounded ring through which the PHY thread hands the lines it prints to the printing side
// (the dump task), so that a line printed in the PHY step never allocates, never waits on the
// print or log-file locks and never flushes the console or the log file on the PHY thread.
// One producer (the PHY thread) and one consumer (the printing side), no lock: a full ring
// drops the line and counts it.
#pragma once

#include <stdint.h>

#include <atomic>

class PhyLogRing {
public:
    static constexpr int kSlots = 256;
    static constexpr int kTextSize = 256;  // a longer line is cut

    struct Entry {
        int blk;
        uint32_t mask;
        bool raw;  // text written as it is (phy_puts), else a masked line
        char text[kTextSize];
    };

    // The producer's side: the slot to fill, or nullptr when the ring is full (the line is
    // counted as dropped); Push hands the filled slot over.
    Entry* Reserve();
    void Push();
    // The consumer's side: the oldest line handed over, or nullptr; Pop frees it.
    const Entry* Front();
    void Pop();
    // Lines dropped because the ring was full, since the start.
    uint32_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    Entry slots_[kSlots];
    std::atomic<uint32_t> head_{0};  // next to fill (producer)
    std::atomic<uint32_t> tail_{0};  // next to print (consumer)
    std::atomic<uint32_t> dropped_{0};
};
