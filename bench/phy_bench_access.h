// What the PHY benchmarks share: a log that keeps nothing and register access straight to the
// chip model, counted.
#pragma once

#include <stdint.h>

#include "phy_log.h"
#include "support/counting_chip_access.h"

class QuietLog : public PhyLogSink {
public:
    void print(int, uint32_t, const char*) override {}
    void puts(const char*) override {}
};
