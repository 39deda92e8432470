// The PHY task against the modem chip model on the host's monotonic clock: a process-like test
// that runs for 10 s. It carries the label "process": select it with -L process (or -R RealClock),
// leave it out with -LE process. It runs alone (RUN_SERIAL), and what it checks holds on a loaded
// host too: a late poll may lose intervals, but never adds, repeats or reorders one.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include "../support/chip_direct_access.h"
#include "../support/phy_test_support.h"
#include "modem_chip.h"
#include "mw_timer.h"
#include "phy_board.h"
#include "phy_global.h"
#include "phy_mac_ind.h"
#include "phy_primitives.h"
#include "real_phy.h"

namespace {

constexpr int kIntervalsPerHyperframe = 900 * 10 * 2 * 2;

// The position as one count of intervals, so that order survives the hyperframe's wrap within a
// run (the run starts in hyperframe 0 and lasts far less than four hyperframes).
long linear_interval(const RadioTime& t) {
    return static_cast<long>(t.hf) * kIntervalsPerHyperframe +
           ((t.frame * 10L + t.subframe) * 2 + t.slot) * 2 + t.sel;
}

RadioTime next_interval(const RadioTime& t) {
    if (t.sel == 0)
        return RadioTime{t.hf, t.frame, t.subframe, t.slot, 1};
    RadioTime n = radio_time_next_slot(t);
    n.sel = 0;
    return n;
}

long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

}  // namespace

// Records the slot indications the MAC receives.
class SlotMac : public PhyMacInd {
public:
    void Slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot,
                  uint8_t sel) override {
        slots.push_back(RadioTime{hf, frame, subframe, slot, sel});
    }
    void RxSCH_ind(uintptr_t, uint8_t, uint16_t, int, int) override {}
    void RxRACH_ind(uint8_t, uint8_t*) override {}
    void RxSR_ind(uintptr_t, uint8_t, uint8_t*) override {}
    void RxACK_ind(rxack_ind_t&) override {}
    void RxCQI_ind(uintptr_t, uint8_t, int, int*, int, int) override {}
    std::vector<RadioTime> slots;
};

TEST(RealClock, PhyTaskGivesTwentyTicksASecond) {
    PhyFixture fx;
    ModemChip chip;
    chip.SetPower(true);
    chip.Write(129, 9000u << 16);  // the subframe counter wraps with the hyperframe
    ChipDirect access(chip);
    phy_set_board_access(&access);
    sys_config_req_t sys{};
    sys.rf_num_ch = 1;
    ASSERT_EQ(SysConfig_req(sys), 0);
    ASSERT_EQ(Start_req(), 0);

    MwTimer* timer = MwTimer::Instance();
    ASSERT_EQ(timer->Create("TMR", 0x10000, 95, -1), 0);
    uint32_t ticks_before = timer->GetTime();
    SlotMac mac;
    RealPhy* phy = RealPhy::Instance();
    phy->SetMac(&mac);
    long started = now_ms();
    ASSERT_EQ(phy->Create(), 0);  // the real tick and indication road
    sleep(10);
    phy->DestoryThread();
    long elapsed_slots = (now_ms() - started) / 50;
    phy->SetMac(nullptr);
    phy_set_board_access(nullptr);

    // Every interval-0 event gave one tick and one indication; wait for the timer thread to
    // take the last gives.
    uint32_t events0 = 0;
    for (const RadioTime& t : mac.slots)
        events0 += t.sel == 0 ? 1 : 0;
    uint32_t ticks = timer->GetTime() - ticks_before;
    for (long deadline = now_ms() + 5000; ticks < events0 && now_ms() < deadline;) {
        usleep(10000);
        ticks = timer->GetTime() - ticks_before;
    }
    EXPECT_EQ(ticks, events0);

    // The indications follow the chip's clock: never repeated or backwards, and spanning the
    // time the task ran. A poll delayed by a loaded host loses intervals (printed as lost, or a
    // whole slot passed over), never adds one: when none was lost, the run is one unbroken
    // sequence of twenty ticks a second.
    ASSERT_GE(mac.slots.size(), 2u);
    bool unbroken = true;
    for (size_t i = 1; i < mac.slots.size(); i++) {
        ASSERT_GT(linear_interval(mac.slots[i]), linear_interval(mac.slots[i - 1]))
            << "indication " << i;
        unbroken = unbroken && mac.slots[i] == next_interval(mac.slots[i - 1]);
    }
    long span_slots = (linear_interval(mac.slots.back()) - linear_interval(mac.slots.front())) / 2;
    EXPECT_LE(span_slots, elapsed_slots + 1);
    EXPECT_GE(span_slots, elapsed_slots - 3);
    EXPECT_LE(static_cast<long>(ticks), elapsed_slots + 1);
    if (unbroken) {
        // Only the task's first poll may come too late for the first interval.
        EXPECT_GE(static_cast<long>(ticks), elapsed_slots - 3);
        int lost = 0;
        for (const std::string& l : fx.log.lines)
            lost += l.find("lost int") != std::string::npos ? 1 : 0;
        EXPECT_LE(lost, 1);
    } else {
        // Under load: still at least every other slot, so the tick road did not stall.
        EXPECT_GE(static_cast<long>(ticks), elapsed_slots / 2);
    }
}
