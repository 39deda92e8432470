// Service among many devices that always have data: the queue walks of both directions serve
// every device in turn, so none waits behind the same first few, whatever the session settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "mw_debug.h"
#include "support/mac_air_device.h"

namespace {

struct FairCase {
    const char* name;
    bool uplink;
    // The cell's session settings: the test cell's, or what RRC sends for one session per
    // carrier at 6 carriers (downlink 1 x 4, uplink 1 x 6).
    uint8_t dl_sessions, ul_sessions;
    // Transmissions of one slot when every device has data: downlink one whole slot (wait 0)
    // or four single RBs (wait 3); uplink one grant per carrier.
    int per_slot;
};

class MacFairService : public MacAirFixture, public ::testing::WithParamInterface<FairCase> {};

TEST_P(MacFairService, FortyDevicesWithEndlessDataAreAllServedInTurn) {
    const FairCase& fc = GetParam();
    constexpr int kCarriers = 6;
    constexpr int kDevices = 40;
    constexpr int kFrames = 10;
    Configure(kCarriers);
    mac->m_config.max_dl_scheduling_session_num = fc.dl_sessions;
    mac->m_config.max_ul_scheduling_session_num = fc.ul_sessions;
    std::vector<uint16_t> devs;
    for (int i = 0; i < kDevices; i++) {
        const uint16_t r = Device(MAC_STATE_CONNECTED, fc.uplink ? 0 : 1000000, 3);
        ASSERT_NE(r, 0);
        devs.push_back(r);
        if (fc.uplink) {
            MwLockGuard lock(g_qphy_mutex);
            ASSERT_EQ(mac->AppendScheduling(MAC_SCH_UL, r, 1000000), 0);
            // Every segment the device is granted arrives.
            air.ul_script[r].assign(2000, AirUlSegment{0, {}});
        } else {
            rlc_pdus.lengths[r].assign(1000, 10);
            rlc_pdus.remained[r] = 1000000;
        }
    }
    // The service of each device, by slot: a new downlink transmission or uplink grant counts
    // once in the statistics of the slot that scheduled it.
    std::map<uint16_t, std::vector<int>> served;
    std::map<uint16_t, int32_t> seen;
    const int slots = kFrames * 20;
    for (int t = 0; t < slots; t++) {
        Run(2);
        for (uint16_t r : devs) {
            const MacStatistics& s = mac->GetContext(r)->master_common->statistics;
            const int32_t n = fc.uplink ? s.rxCount : s.txCount;
            for (int32_t k = seen[r]; k < n; k++)
                served[r].push_back(t);
            seen[r] = n;
        }
        if (t % 20 == 19) {
            rlc.Drain();
            rrc.Drain();
        }
    }
    // Strict turns give each device one service in every ceil(40 / per_slot) slots; two slots
    // more cover the first slot of the run and a slot whose reservations leave fewer
    // transmissions. A device's first service and every gap between two services stay within it.
    const int bound = (kDevices + fc.per_slot - 1) / fc.per_slot + 2;
    size_t most = 0, least = SIZE_MAX;
    for (uint16_t r : devs) {
        const std::vector<int>& t = served[r];
        ASSERT_FALSE(t.empty()) << "rnti " << r << " never served";
        EXPECT_LE(t[0], bound) << "rnti " << r;
        for (size_t k = 1; k < t.size(); k++)
            EXPECT_LE(t[k] - t[k - 1], bound) << "rnti " << r << " service " << k;
        EXPECT_LE(slots - 1 - t.back(), bound) << "rnti " << r << " left out at the end";
        most = std::max(most, t.size());
        least = std::min(least, t.size());
    }
    EXPECT_LE(most, 2 * least);
    // The slots were used: every slot carried what it can hold, within the turns.
    size_t total = 0;
    for (auto& kv : served)
        total += kv.second.size();
    EXPECT_GE(total, static_cast<size_t>((slots - 2 * bound) * fc.per_slot));
}

INSTANTIATE_TEST_SUITE_P(Directions, MacFairService,
                         ::testing::Values(FairCase{"downlink_test_cell", false, 18, 8, 4},
                                           FairCase{"downlink_rrc_sessions", false, 4, 6, 1},
                                           FairCase{"uplink_test_cell", true, 18, 8, 6},
                                           FairCase{"uplink_rrc_sessions", true, 4, 6, 6}),
                         [](const ::testing::TestParamInfo<FairCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace

namespace {

class MacQuietScheduling : public MacAirFixture {};

// A device whose two processes both wait for their results is normal for the walks: it is
// passed over, in both directions, without an error record, and served once a process ends.
TEST_F(MacQuietScheduling, ADeviceWithBothProcessesRunningIsPassedOverWithoutARecord) {
    Configure(2);
    const uint16_t r = Device(MAC_STATE_CONNECTED, 1000000, 3);
    rlc_pdus.lengths[r].assign(20, 10);
    rlc_pdus.remained[r] = 1000000;
    MacMasterContext* m = mac->GetContext(r)->master;
    {
        MwLockGuard lock(g_qphy_mutex);
        ASSERT_EQ(mac->AppendScheduling(MAC_SCH_UL, r, 1000000), 0);
        for (int i = 0; i < 2; i++) {
            ASSERT_NE(m->tx_arq.Run(2, 4, 3, 4, MwMsgBlock::Assign(MDB_ALLOC, 32)), nullptr);
            ASSERT_NE(m->rx_arq.Run(1, 4, 3, 4, nullptr), nullptr);
        }
    }
    air.ul_script[r].assign(40, AirUlSegment{0, {}});
    MwDebug::RemoveAll(const_cast<MwDebugDataQueue*>(&MwDebug::Instance()->ErrorQueue()));
    Run(20);
    const MwDebugDataQueue& errors = MwDebug::Instance()->ErrorQueue();
    for (const MwDebugData* d = errors.head; d; d = d->next)
        ADD_FAILURE() << "error record " << (d->comment ? d->comment : "") << " at line "
                      << d->line;
    const MacStatistics& s = mac->GetContext(r)->master_common->statistics;
    EXPECT_EQ(s.txCount, 0);
    EXPECT_EQ(s.rxCount, 0);
    // One process of each direction ends: the device is served again.
    {
        MwLockGuard lock(g_qphy_mutex);
        m->tx_arq.RxACK(0);
        m->rx_arq.RxACK(0);
    }
    Run(8);
    rlc.Drain();
    EXPECT_GE(s.txCount, 1);
    EXPECT_GE(s.rxCount, 1);
}

}  // namespace
