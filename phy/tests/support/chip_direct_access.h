// PHY register access straight to a modem chip model (no bus, no QSPI mutex), for the tests that
// run the PHY against the model.
#pragma once

#include "modem_chip.h"
#include "phy_board.h"

class ChipDirect : public PhyBoardAccess {
public:
    explicit ChipDirect(ModemChip& c) : chip_(c) {}
    TIMING read_rxtime() override {
        chip_.Write(128, 32);
        chip_.Write(128, 0);
        return phy_split_timer_word(chip_.Read(150));
    }
    int32_t read_reg(int32_t reg) override {
        return static_cast<int32_t>(chip_.Read(static_cast<uint32_t>(reg)));
    }
    void write_reg(int32_t reg, int32_t value) override {
        chip_.Write(static_cast<uint32_t>(reg), static_cast<uint32_t>(value));
    }

private:
    ModemChip& chip_;
};
