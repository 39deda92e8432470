// Time source of the modem chip model: the host's monotonic clock, or a clock that tests set.
#pragma once

#include <stdint.h>

#include <atomic>

class ChipClock {
public:
    virtual ~ChipClock() = default;
    virtual uint64_t NowNs() const = 0;
};

class RealChipClock : public ChipClock {
public:
    uint64_t NowNs() const override;
};

class ManualChipClock : public ChipClock {
public:
    uint64_t NowNs() const override { return now_ns_.load(); }
    void SetNs(uint64_t ns) { now_ns_.store(ns); }
    void AdvanceNs(uint64_t ns) { now_ns_.fetch_add(ns); }

private:
    std::atomic<uint64_t> now_ns_{0};
};
