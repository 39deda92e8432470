// A modem chip model reached straight through the PHY's register access, for the RF tests.
#pragma once

#include "modem_chip.h"
#include "phy_board.h"
#include "phy_global.h"

// PHY register access straight to a chip model (no bus, no QSPI mutex).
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

class RfTestChip : public PhyBoardAccess {
public:
    RfTestChip() {
        chip.SetClock(&clock);
        chip.SetPower(true);
        chip.SetTraceLimit(0);
        phy_set_board_access(this);
        reset_phy_global();
    }
    ~RfTestChip() override {
        phy_set_board_access(nullptr);
        reset_phy_global();
    }
    TIMING read_rxtime() override {
        chip.Write(128, 32);
        chip.Write(128, 0);
        return phy_split_timer_word(chip.Read(150));
    }
    int32_t read_reg(int32_t reg) override {
        return static_cast<int32_t>(chip.Read(static_cast<uint32_t>(reg)));
    }
    void write_reg(int32_t reg, int32_t value) override {
        chip.Write(static_cast<uint32_t>(reg), static_cast<uint32_t>(value));
    }
    RfTransceiverModel& rf() { return chip.RfFront().Transceiver(); }

    ManualChipClock clock;
    ModemChip chip;
};
