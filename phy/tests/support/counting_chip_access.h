// Register access straight to a modem chip model, each register read and write counted.
#pragma once

#include <stdint.h>

#include "chip_direct_access.h"
#include "modem_chip.h"
#include "phy_board.h"

class CountingAccess : public PhyBoardAccess {
public:
    explicit CountingAccess(ModemChip& chip) : direct_(chip) {}
    TIMING read_rxtime() override { return direct_.read_rxtime(); }
    int32_t read_reg(int32_t reg) override {
        count++;
        return direct_.read_reg(reg);
    }
    void write_reg(int32_t reg, int32_t value) override {
        count++;
        direct_.write_reg(reg, value);
    }
    uint64_t count = 0;

private:
    ChipDirect direct_;
};
