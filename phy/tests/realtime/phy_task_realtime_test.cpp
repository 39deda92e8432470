// The PHY task against the modem chip model on the host's monotonic clock: a process-like test
// that runs for 10 s. It carries the label "process": select it with -L process (or -R RealClock),
// leave it out with -LE process.
#include <gtest/gtest.h>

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

RadioTime next_interval(const RadioTime& t) {
    if (t.sel == 0)
        return RadioTime{t.hf, t.frame, t.subframe, t.slot, 1};
    RadioTime n = radio_time_next_slot(t);
    n.sel = 0;
    return n;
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
    ASSERT_EQ(phy->Create(), 0);  // the real tick and indication road
    sleep(10);
    phy->DestoryThread();
    usleep(100000);  // the timer thread takes the last gives
    uint32_t ticks = timer->GetTime() - ticks_before;
    phy->SetMac(nullptr);
    phy_set_board_access(nullptr);

    EXPECT_GE(ticks, 198u);
    EXPECT_LE(ticks, 202u);
    for (const std::string& l : fx.log.lines)
        EXPECT_EQ(l.find("lost int"), std::string::npos) << l;
    ASSERT_GE(mac.slots.size(), 2u);
    for (size_t i = 1; i < mac.slots.size(); i++) {
        ASSERT_EQ(mac.slots[i], next_interval(mac.slots[i - 1])) << "indication " << i;
    }
}
