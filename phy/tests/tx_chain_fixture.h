// Fixture of the transmit-chain tests: the PHY's register access reaches a chip model on a
// manual clock, optionally through a mutation of the register writes (a step of the chain
// changed or left out), and the slots the chip sends are read from its air port.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "air_port.h"
#include "modem_chip.h"
#include "phy_board.h"
#include "phy_global.h"
#include "phy_primitives.h"
#include "qphy_cm_drv.h"
#include "qphy_tx_chain.h"
#include "support/chip_direct_access.h"
#include "support/phy_test_support.h"

// A register write on its way to the chip: the mutation may change the value, or return false
// to leave the write out.
using TxMutation = std::function<bool(int32_t reg, int32_t& value)>;
// An accelerator operation on its way to the chip, with its parameter registers 65-68 as
// written since the operation before: the mutation may change them, or return false to leave
// the operation out.
using TxOpMutation = std::function<bool(uint32_t op, uint32_t para[4])>;

class TxChip : public PhyBoardAccess {
public:
    explicit TxChip(ModemChip& chip) : direct_(chip) {}
    TIMING read_rxtime() override { return direct_.read_rxtime(); }
    int32_t read_reg(int32_t reg) override {
        reads++;
        if (reg == 73 && waits_dropped)
            return 0;
        int32_t v = direct_.read_reg(reg);
        return read_mutation ? read_mutation(reg, v) : v;
    }
    void write_reg(int32_t reg, int32_t value) override {
        writes++;
        if (record)
            written.push_back({reg, value});
        if (mutation && !mutation(reg, value))
            return;
        if (reg >= 65 && reg <= 68)
            para_[reg - 65] = static_cast<uint32_t>(value);
        if (reg == 64 && value != 0 && op_mutation) {
            uint32_t p[4] = {para_[0], para_[1], para_[2], para_[3]};
            bool keep = op_mutation(static_cast<uint32_t>(value), p);
            for (int i = 0; i < 4; i++) {
                if (p[i] != para_[i])
                    direct_.write_reg(65 + i, static_cast<int32_t>(p[i]));
            }
            if (!keep)
                return;
        }
        direct_.write_reg(reg, value);
    }
    TxMutation mutation;
    TxOpMutation op_mutation;
    std::function<int32_t(int32_t reg, int32_t value)> read_mutation;
    bool waits_dropped = false;  // register 73 reads done without asking the chip
    bool record = false;
    std::vector<std::pair<int32_t, int32_t>> written;
    uint64_t reads = 0;
    uint64_t writes = 0;

private:
    ChipDirect direct_;
    uint32_t para_[4] = {0, 0, 0, 0};
};

class TxChainTest : public ::testing::Test {
protected:
    static constexpr uint64_t kSlotNs = 50000000;

    void SetUp() override {
        chip.SetClock(&clock);
        chip.SetPower(true);
        chip.SetTraceLimit(0);
        phy_set_board_access(&access);
        phy_set_chains(nullptr);  // the PHY's own transmit chain
        saved_limit_ = qphy_set_poll_limit(50);
        Configure(1, 0);
    }
    void TearDown() override {
        qphy_set_poll_limit(saved_limit_);
        phy_set_board_access(nullptr);
    }

    // A started PHY of num_car carriers and preambles of size_pre positions.
    void Configure(int num_car, int size_pre, int tx_power = 20) {
        PhyGlobal& g = phy_global();
        g.PHY_SysInfo.gw_id = 0x25;
        g.PHY_SysInfo.num_car = num_car;
        g.PHY_SysInfo.size_pre = size_pre;
        g.PHY_SysInfo.scale_tx = 1024;
        g.RF_Info.offset_txp = 0;
        g.RF_Info.tx_gain = tx_power;
        g.System_State = PHY_STATE_STARTED;
        GenSyncSeq();
    }

    // Arms a shared channel of slot (subframe, slot).
    int ArmSch(int subfr, int slot, int sptr_car, int size_car, int sptr_rb, int size_rb,
               int morder, int c_rate, uint8_t* pdu, uint16_t size_pdu8, uint32_t scramble = 9) {
        txsch_req_t t{};
        t.subfr_tx = static_cast<uint8_t>(subfr);
        t.slot_tx = static_cast<uint8_t>(slot);
        t.c_rate = static_cast<uint8_t>(c_rate);
        t.sptr_car = static_cast<uint8_t>(sptr_car);
        t.size_car = static_cast<uint8_t>(size_car);
        t.sptr_rb = static_cast<uint8_t>(sptr_rb);
        t.size_rb = static_cast<uint8_t>(size_rb);
        t.morder = static_cast<uint8_t>(morder);
        t.ptr_pdu8 = pdu;
        t.size_pdu8 = size_pdu8;
        t.scramble_id = scramble;
        return TxSCH_req(t);
    }

    // The slot the chip sends at slot index `index` of its timer (the clock is moved past its
    // end); the slots before it are passed over.
    AirSlot SentAt(uint64_t index) {
        clock.SetNs((index + 1) * kSlotNs);
        AirSlot s;
        while (chip.Air().PopSent(&s)) {
            if (s.index == index)
                return s;
        }
        ADD_FAILURE() << "slot " << index << " not sent";
        return AirSlot();
    }

    // Prepares slot (subframe, slot) of frame 0 at interval 1 and gives what it sent.
    AirSlot PrepareAndSend(int subfr, int slot, int sel = 1) {
        qphy_tx_proc(0, 0, subfr, slot, sel);
        return SentAt(static_cast<uint64_t>(2 * subfr + slot));
    }

    // The chip power-cycled with the clock back at 0: empty buffers, nothing on the air port.
    void Restart() {
        clock.SetNs(0);
        chip.SetPower(false);
        chip.SetPower(true);
        chip.Air().Clear();
    }

    ManualChipClock clock;
    ModemChip chip;
    TxChip access{chip};
    PhyFixture fx_;  // log recorder and clean PHY state
    int32_t saved_limit_ = 0;
};
