// The uplink loop at the PHY boundary: devices queued for the uplink are granted the next slot
// (one device per carrier from the highest down), the control channel announces each grant with
// the kept power and timing commands, the stand-in devices send on the granted RBs and the
// result comes back in the ACK bitmap of the slot after.
#include <gtest/gtest.h>

#include "phy_helpers.h"
#include "support/mac_air_device.h"

namespace {

class MacUlLayer : public MacAirFixture {
protected:
    // A connected device with bytes to send, queued for the uplink.
    uint16_t UlDevice(int32_t bytes = 32) {
        const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
        MwLockGuard lock(g_qphy_mutex);
        EXPECT_EQ(mac->AppendScheduling(MAC_SCH_UL, r, bytes), 0);
        return r;
    }
    MacContext* Ctx(uint16_t rnti) { return mac->GetContext(rnti); }
    // The grants waiting in the receive chain of (subframe, slot).
    std::vector<MacSchBuff> GrantsOf(int subframe, int slot) {
        std::vector<MacSchBuff> out;
        for (MwMsgBlock* m = mac->macTxRxBuff[subframe][slot].rx_mblk; m; m = m->GetCont()) {
            const MacSchBuff* s = static_cast<const MacSchBuff*>(m->GetParam());
            if (s && s->type == SCH_ON_DEMAND)
                out.push_back(*s);
        }
        return out;
    }
    std::vector<QPHY_USCH_PARA> ReceptionsOf(uint16_t rnti) {
        std::vector<QPHY_USCH_PARA> out;
        for (const QPHY_USCH_PARA& u : air.usch_seen)
            if (static_cast<uint16_t>(u.cinit_scr) == rnti)
                out.push_back(u);
        return out;
    }
};

TEST_F(MacUlLayer, RequestIsGrantedAnnouncedReceivedAndAcknowledged) {
    Configure(2);
    const uint16_t r = UlDevice(32);
    {
        MwLockGuard lock(g_qphy_mutex);
        Ctx(r)->master_common->tpc = 7;
        Ctx(r)->master_common->time_advance = 1;
        Ctx(r)->master_common->rx_phr = 10;
    }
    for (int i = 0; i < mac->maxScheduledRB; i++)
        air.ul_script[r].push_back(AirUlSegment{0, {}});
    RunTo(0, 1, 1);  // the tick (0,1,0) granted (1,0) and announced it
    const std::vector<MacSchBuff> g = GrantsOf(1, 0);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].rnti, r);
    EXPECT_EQ(g[0].sptr_car, 1);
    EXPECT_EQ(g[0].sptr_rb, 0);
    EXPECT_EQ(g[0].size_rb, mac->maxScheduledRB);
    EXPECT_EQ(g[0].seg_num, mac->maxScheduledRB);
    EXPECT_EQ(g[0].tpc, 7);
    EXPECT_EQ(g[0].ta, 1);
    ASSERT_GE(air.last_cch.num_dci0, 1);
    const _dci0& d = air.last_cch.dci0[0];
    EXPECT_EQ(d.rnti, r);
    EXPECT_EQ(d.tpc, 7);
    EXPECT_EQ(d.start_car, 1);
    EXPECT_EQ(d.size_rb, mac->maxScheduledRB);
    {
        MwLockGuard lock(g_qphy_mutex);
        MacCommonContext* c = Ctx(r)->master_common;
        EXPECT_EQ(c->tpc, 5);
        EXPECT_EQ(c->time_advance, 0);
        EXPECT_EQ(c->rx_phr, 10 - tpc_table[7]);
        EXPECT_EQ(Ctx(r)->master->_rxRemainedLength, 0);
    }
    RunTo(1, 1, 1);  // received at (1,0), acknowledged on the channel of (1,1)
    const std::vector<QPHY_USCH_PARA> rx = ReceptionsOf(r);
    ASSERT_EQ(rx.size(), static_cast<size_t>(mac->maxScheduledRB));
    for (size_t i = 0; i < rx.size(); i++) {
        EXPECT_EQ(rx[i].sptr_car, 1);
        EXPECT_EQ(rx[i].size_rb, 1);
    }
    // The whole transport block was good: nothing remains, the device left the queue.
    EXPECT_EQ(mac->sched.ul_sr_q.count(), 0u);
    EXPECT_FALSE(Ctx(r)->master->rx_arq.IsRun());
    EXPECT_TRUE(air.violations.empty()) << air.violations.front();
}

TEST_F(MacUlLayer, SixCarriersGrantSixOfEightDevicesFromTheHighestCarrierDown) {
    Configure(6);
    std::vector<uint16_t> devs;
    for (int i = 0; i < 8; i++)
        devs.push_back(UlDevice(500));
    RunTo(0, 1, 1);
    const std::vector<MacSchBuff> g = GrantsOf(1, 0);
    ASSERT_EQ(g.size(), 6u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(g[i].rnti, devs[i]);
        EXPECT_EQ(g[i].sptr_car, 5 - i);
        EXPECT_EQ(g[i].ack_pos_index, i);
        EXPECT_LE(g[i].size_rb, mac->maxScheduledRB);
    }
    // Wait: devices queued - 1, capped by sessions / carriers (8 / 6).
    MwLockGuard lock(g_qphy_mutex);
    EXPECT_EQ(Ctx(devs[0])->master_common->ul_wait_count, 1);
    EXPECT_EQ(mac->sched.ul_sr_q.count(), 8u);
}

TEST_F(MacUlLayer, GrantKeepsToTheFirstFreeRunAndMaxScheduledRb) {
    Configure(1);
    const uint16_t r = UlDevice(500);
    {
        MwLockGuard lock(g_qphy_mutex);
        mac->rbTable.GetRB_Info(1, 0, 0)->ulRB[1] = 1;
    }
    RunTo(0, 1, 1);
    std::vector<MacSchBuff> g = GrantsOf(1, 0);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].sptr_rb, 0);
    EXPECT_EQ(g[0].size_rb, 1);
    mac->maxScheduledRB = 2;
    RunTo(1, 0, 1);
    g = GrantsOf(1, 1);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].rnti, r);
    EXPECT_EQ(g[0].size_rb, 2);
}

TEST_F(MacUlLayer, FailedTwoRbReceptionIsRepeatedOnRbsTwoAndThree) {
    Configure(1);
    mac->maxScheduledRB = 2;
    const uint16_t r = UlDevice(32);
    for (int i = 0; i < 2; i++)
        air.ul_script[r].push_back(AirUlSegment{1, {}});
    RunTo(1, 1, 0);  // granted at (0,1,0), failed at (1,0)
    RunTo(1, 1, 1);
    const std::vector<MacSchBuff> g = GrantsOf(2, 0);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].rnti, r);
    EXPECT_EQ(g[0].sptr_rb, 2);
    EXPECT_EQ(g[0].size_rb, 2);
    EXPECT_EQ(g[0].sv, 1);
}

TEST_F(MacUlLayer, MeteringModeGrantsTheFirstSlotOfTheNextFrameOverTheSpsSubframes) {
    Configure(1, AMI_Mode);
    RunTo(4, 1, 0);
    const uint16_t r = UlDevice(500);
    Run(1);
    const std::vector<MacSchBuff> g = GrantsOf(0, 0);
    ASSERT_GE(g.size(), 1u);
    EXPECT_EQ(g.back().rnti, r);
    ASSERT_GE(air.last_cch.num_dci0, 1);
    EXPECT_EQ(air.last_cch.dci0[0].rnti, r);
    EXPECT_TRUE(GrantsOf(5, 0).empty());
}

}  // namespace
