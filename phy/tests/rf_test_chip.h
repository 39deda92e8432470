// A modem chip model reached straight through the PHY's register access, for the RF tests.
#pragma once

#include "modem_chip.h"
#include "phy_board.h"
#include "phy_global.h"
#include "support/chip_direct_access.h"

class RfTestChip : public PhyBoardAccess {
public:
    RfTestChip() {
        chip.SetClock(&clock);
        chip.SetPower(true);
        chip.SetTraceLimit(0);
        // From here on the PHY's register accesses reach this chip. The destructor takes the
        // registration back first, before the members it leads to are destroyed.
        phy_set_board_access(this);
        reset_phy_global();
    }
    ~RfTestChip() override {
        phy_set_board_access(nullptr);
        reset_phy_global();
    }
    TIMING read_rxtime() override { return direct_.read_rxtime(); }
    int32_t read_reg(int32_t reg) override { return direct_.read_reg(reg); }
    void write_reg(int32_t reg, int32_t value) override { direct_.write_reg(reg, value); }
    RfTransceiverModel& rf() { return chip.RfFront().Transceiver(); }

    // Declared before chip, which keeps a pointer to it, so the clock is destroyed after the chip.
    ManualChipClock clock;
    ModemChip chip;

private:
    ChipDirect direct_{chip};
};
