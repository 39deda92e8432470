// The slot tick: each tick is checked against the successor of the last; missed positions are
// replayed (their expected ACKs settle as NACKs), once-a-frame work runs at its positions.
#include <gtest/gtest.h>

#include <string>

#include "mw_debug.h"
#include "support/mac_air_device.h"

namespace {

class MacSlotTick : public MacAirFixture {
protected:
    void SetUp() override {
        MacAirFixture::SetUp();
        MwDebug::RemoveAll(const_cast<MwDebugDataQueue*>(&MwDebug::Instance()->ErrorQueue()));
        errors_before_ = MwDebug::Instance()->time_error_count;
    }
    void Tick(int frame, int subframe, int slot, int sel) {
        MwLockGuard lock(g_qphy_mutex);
        mac->Slot_ind(0, static_cast<uint16_t>(frame), static_cast<uint8_t>(subframe),
                      static_cast<uint8_t>(slot), static_cast<uint8_t>(sel));
    }
    int TimeErrors() const { return MwDebug::Instance()->time_error_count - errors_before_; }
    // The text of the newest error record of the tick (source and code 143), or "".
    std::string LastTimeError() const {
        const MwDebugData* d = MwDebug::Instance()->ErrorQueue().tail;
        if (!d || std::string(d->file) != "mac/mac_gw_phy" || d->line != 143 || !d->comment)
            return "";
        return d->comment;
    }

private:
    int errors_before_ = 0;
};

TEST_F(MacSlotTick, TicksOutOfSequenceAreReplayedUpToTheCurrentOne) {
    struct Case {
        const char* name;
        int first[4];   // frame, subframe, slot, sel of the first tick after start
        int second[4];  // of the next tick (frame -1: none)
        int errors;
        const char* text;
    };
    const Case cases[] = {
        {"first tick at 0.0.1", {0, 0, 0, 1}, {-1, 0, 0, 0}, 0, ""},
        {"first tick elsewhere", {0, 2, 1, 0}, {-1, 0, 0, 0}, 1, "e=0.0.1 cur=2.1.0 cnt=9"},
        {"one missed tick", {0, 0, 0, 1}, {0, 0, 1, 1}, 1, "e=0.1.0 cur=0.1.1 cnt=1"},
        {"repeated position", {0, 0, 0, 1}, {0, 0, 0, 1}, 1, "e=0.1.0 cur=0.0.1 cnt=39"},
        {"back to the predecessor", {0, 0, 0, 1}, {0, 0, 0, 0}, 1, "e=0.1.0 cur=0.0.0 cnt=38"},
        {"frame jump", {5, 0, 0, 1}, {77, 0, 1, 0}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayMac::ReleaseInstance();
        mac = gateway_mac_with(&rrc, &rlc);
        MwDebug::RemoveAll(const_cast<MwDebugDataQueue*>(&MwDebug::Instance()->ErrorQueue()));
        const int before = MwDebug::Instance()->time_error_count;
        Tick(c.first[0], c.first[1], c.first[2], c.first[3]);
        if (c.second[0] >= 0)
            Tick(c.second[0], c.second[1], c.second[2], c.second[3]);
        EXPECT_EQ(MwDebug::Instance()->time_error_count - before, c.errors);
        EXPECT_EQ(LastTimeError(), c.text);
        rrc.Drain();
    }
}

TEST_F(MacSlotTick, ExpectedAcksOfReplayedPositionsSettleAsNacks) {
    const uint16_t rnti = Device();
    MacContext* ctx = mac->GetContext(rnti);
    MwMsgBlock* held = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 16, true);
    mac_arq_info_t* p = ctx->master->tx_arq.Run(1, 4, 3, 4, held);
    ASSERT_NE(p, nullptr);
    MacAckBuff& e = mac->macTxRxBuff[0][1].rxAck[0];
    e.isEnable = 1;
    e.subfr = 0;
    e.slot = 1;
    e.rnti = rnti;
    e.pid = p->pid;
    Tick(0, 0, 0, 1);
    Tick(0, 0, 1, 0);  // (0,1,0) ticks, (0,1,1) is lost
    Tick(0, 1, 0, 0);  // replays (0,1,1) and (1,0,0)
    EXPECT_EQ(LastTimeError(), "e=0.1.1 cur=1.0.0 cnt=1");
    EXPECT_EQ(e.isEnable, 0);
    EXPECT_EQ(p->re_tx_count, 1);
    EXPECT_EQ(p->en_re_tx, 1);
}

TEST_F(MacSlotTick, TimeBaseLostIntervalsReachTheMacAsOneReplay) {
    Configure(2);
    Run(8);  // up to (2,0,0)
    // The chip timer jumps from (2,0,0) to (3,1,1): the PHY disarms the lost positions, the
    // MAC replays them.
    subframe_ = 3;
    slot_ = 1;
    sel_ = 1;
    Run(1);
    EXPECT_EQ(TimeErrors(), 1);
    EXPECT_EQ(LastTimeError(), "e=2.0.1 cur=3.1.1 cnt=6");
    Run(10);
    EXPECT_EQ(TimeErrors(), 1);
}

TEST_F(MacSlotTick, FrameInfoGoesToRrcOnceAFrameAtTheSecondSubframe) {
    Configure(1);
    Run(2 * 40);
    const auto infos = rrc.Records<mac_rrc_frame_info_ind_t>(MAC_RRC_FRAME_INFO_IND);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].frame, 0);
    EXPECT_EQ(infos[0].subframe, 1);
    EXPECT_EQ(infos[1].frame, 1);
    EXPECT_EQ(TimeErrors(), 0);
}

struct MibCalls {
    static std::vector<int>& Busy() {
        static std::vector<int> busy;
        return busy;
    }
    static int GetMib(uint8_t busy, uint8_t* buffer) {
        Busy().push_back(busy);
        for (int i = 0; i < MAC_BCH_DATA_SIZE; i++)
            buffer[i] = static_cast<uint8_t>(0x50 + i + busy);
        return 8 * MAC_BCH_DATA_SIZE;
    }
    static int Refuse(uint8_t busy, uint8_t* buffer) {
        (void)busy;
        buffer[0] = 0;
        return -1;
    }
};

TEST_F(MacSlotTick, BroadcastIsUpdatedAtTheLastTickOfTheFrameWithTheBusyFlag) {
    Configure(1);
    // Without RRC's port the broadcast stays what the link configuration gave.
    Run(40);
    EXPECT_EQ(phy_global().PHY_SysInfo.bch_data[0] & 0xFF, 0xA1u);

    MacPorts ports = mac->ports();
    ports.get_mib = MibCalls::GetMib;
    mac->SetPorts(ports);
    MibCalls::Busy().clear();
    std::vector<uint16_t> devices;
    for (int i = 0; i < 7; i++)
        devices.push_back(Device(MAC_STATE_CONNECTED, 0));
    {
        MwLockGuard lock(g_qphy_mutex);
        // Far more than the frames granted here take: the devices stay queued.
        for (int i = 0; i < 6; i++)
            ASSERT_EQ(mac->AppendScheduling(MAC_SCH_UL, devices[i], 1000000), 0);
    }
    Run(40);
    {
        MwLockGuard lock(g_qphy_mutex);
        ASSERT_EQ(mac->AppendScheduling(MAC_SCH_UL, devices[6], 1000000), 0);
    }
    Run(40);
    EXPECT_EQ(MibCalls::Busy(), (std::vector<int>{0, 1}));
    uint8_t bch[8];
    memcpy(bch, phy_global().PHY_SysInfo.bch_data, sizeof(bch));
    EXPECT_EQ(bch[0], 0x51);
    EXPECT_EQ(bch[7], 0x58);
    // A block RRC could not encode leaves the broadcast as it was.
    ports.get_mib = MibCalls::Refuse;
    mac->SetPorts(ports);
    Run(40);
    EXPECT_EQ(phy_global().PHY_SysInfo.bch_data[0] & 0xFF, 0x51u);
}

}  // namespace
