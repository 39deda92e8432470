// The MAC's columns of DDC's time line: every writer's rows against their texts, the sections
// the option word selects, the metering cut and the room a writer is given.
#include <gtest/gtest.h>

#include <string>

#include "mac_time_line_text.h"
#include "support/mac_air_device.h"
#include "support/mac_test_support.h"

namespace {

std::string spaces(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

class MacTimeLine : public GatewayMacFixture<KeepingTask> {
protected:
    void SetUp() override {
        GatewayMacFixture<KeepingTask>::SetUp();
        saved_ = phy_global();
        MacPorts p = mac->ports();
        p.tl_func_bitmap = &opt;
        p.tl_stat_period = &period;
        p.tl_phy = &phy;
        p.tl_total_phy = &total_phy;
        mac->SetPorts(p);
        PhyGlobal& g = phy_global();
        g.RF_Info.tx_gain = 7;
        g.RF_Info.rx_gain = 12;
        g.g_qphy_nos0 = -95;
        g.g_qphy_rx_ra_pow = -60;
        g.g_frame = 4;  // the time line shows frame parity 1
    }
    void TearDown() override {
        phy_global() = saved_;
        GatewayMacFixture<KeepingTask>::TearDown();
    }

    std::string Row(int line, int room = 4080) {
        std::string buf(static_cast<size_t>(room) + 16, '#');
        const int n = mac->GetTimeLine(line, &buf[0], room);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, room < 0 ? 0 : room);
        return buf.substr(0, static_cast<size_t>(n < 0 ? 0 : n));
    }
    std::string Write(int (GatewayMacResourceLog::*writer)(int, char*, int,
                                                           const MacResourceLogView&) const,
                      int line, const MacResourceLogView& v, int room = 4080) {
        std::string buf(static_cast<size_t>(room) + 16, '#');
        const int n = (mac->resource_log.*writer)(line, &buf[0], room, v);
        EXPECT_LE(n, room < 0 ? 0 : room);
        return buf.substr(0, static_cast<size_t>(n));
    }
    MacContext* ConnectedDevice() {
        MacContext* c = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
        EXPECT_NE(c, nullptr);
        c->master->state = MAC_STATE_CONNECTED;
        MacCommonContext& m = *c->master_common;
        m.rx_phr = 30;
        m.sch__pow_sig_db = -80;
        m.sch__pow_nos_db = -110;
        m.dl_snr = 12;
        m.ul_snr = 9;
        m.dl_mcs = 5;
        m.ul_mcs = 4;
        m.dl_mcs_offset = 1;
        m.ul_mcs_offset = 2;
        m.statistics.txCount = 90;
        m.statistics.reTxCount = 10;
        m.statistics.rxCount = 40;
        m.statistics.spsRxCount = 3;
        m.statistics.spsRxCrcCount = 1;
        c->master->tx_arq.arq_fail_count = 2;
        c->master->tx_arq.arq_succ_count = 88;
        c->master->rx_arq.arq_succ_count = 40;
        return c;
    }

    MwStatCounter<uint32_t> opt = 0;
    MwStatCounter<uint8_t> period = 2;
    mac_tl_stat__phy_t phy{};
    mac_tl_stat__phy_t total_phy{};

private:
    PhyGlobal saved_;
};

TEST_F(MacTimeLine, PhySectionRowsAndTheMacMark) {
    mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
    opt = MAC_TL_OPT_PHY;
    EXPECT_EQ(Row(0), " = MAC" + spaces(15) + "=");
    EXPECT_EQ(Row(1), " | PHY ==== ==========");
    EXPECT_EQ(Row(2), " |ctxt gain |   rxPow ");
    EXPECT_EQ(Row(3), " |num gt gr |  n0   ra");
    EXPECT_EQ(Row(4), " |  1  7 12 | -95  -60");
    // The resource section alone does not mark the row; no option, no columns.
    opt = MAC_TL_OPT_SCHED;
    EXPECT_EQ(Row(0).substr(0, 12), spaces(12));
    opt = 0;
    EXPECT_EQ(Row(0), "");
}

TEST_F(MacTimeLine, PhyLoopSectionFromDdcsCounters) {
    opt = MAC_TL_OPT_PHY_LOOP;
    EXPECT_EQ(Row(1), " | PHY_LOOP == ====================== ===================");
    EXPECT_EQ(Row(3), " |   sem  loop |   sem  loop  avg cnt | 10 5m 1m 05 01  0");
    EXPECT_EQ(Row(4), " |     0     0 |     0     0    0   0 |  0  0  0  0  0  0");  // count 0
    total_phy.phy_wait_sem_max_time = 1200;
    total_phy.phy_loop_max_time = 3400;
    phy.phy_wait_sem_max_time = 900;
    phy.phy_loop_max_time = 2100;
    phy.phy_loop_total_time__int = 60000;
    phy.phy_loop_total_cnt__int = 40;
    phy.phy_load_1ms_cnt = 5;
    phy.phy_load_500us_cnt = 10;
    phy.phy_load_100us_cnt = 20;
    phy.phy_load_0us_cnt = 5;
    EXPECT_EQ(Row(4), " |  1200  3400 |   900  2100 1500  20 |  0  0  5 10 20  5");
    period = 0;  // no loops per second without a period
    EXPECT_EQ(Row(4), " |  1200  3400 |   900  2100 1500   0 |  0  0  5 10 20  5");
}

TEST_F(MacTimeLine, ResourceColumnsShowThePreviousFrameAndClearIt) {
    mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
    GatewayMacResourceLog& log = mac->resource_log;
    log.dlsch[1][0][0][0] = {0x100ABu, 0, 5, {0, 0}};  // low 12 bits: AB
    log.dlsch[1][2][1][0] = {0x1Fu, 1, 0xC, {0, 0}};
    log.dlsch[0][0][1][0] = {0x77u, 0, 1, {0, 0}};  // the frame being written: not shown
    log.ulsch[1][4][1][0] = {0x5u, 0, 3, 0, 0};
    log.rach[1] = 2;
    log.cch[1][0][1][0] = {MAC_RES_LOG_SR, 0, 3, 0, 0};  // three SRs
    log.cch[1][1][0][0] = {0xC4u, 0, 21, 2, 0};
    log.cch[1][1][1][0] = {0x7u, 0, -3, 0, 0};
    opt = MAC_TL_OPT_SCHED;
    ASSERT_EQ(mac->m_config.service_mode, AMI_Mode);  // metering: five subframes shown
    ASSERT_EQ(mac->m_config.start_relay_subfr, 5);
    const std::string dl = " | AB.5" + spaces(20) + " 1FxC" + spaces(20);
    const std::string ul = " |" + spaces(45) + "  5.3";
    const std::string cch = " |  2 |   .    3  c4+A  7-0" + std::string("   . ") + "   . " +
                            "   . " + "   . " + "   . " + "   . ";
    ASSERT_EQ(dl.size(), 52u);
    ASSERT_EQ(cch.size(), 57u);
    EXPECT_EQ(Row(4), " |   1  0  0" + dl + ul + cch);
    EXPECT_EQ(log.dlsch[1][0][0][0].equip_id, 0u);  // cleared after the data row
    EXPECT_EQ(log.rach[1], 0);
    EXPECT_EQ(log.dlsch[0][0][1][0].equip_id, 0x77u);
    // Title rows take the same cut widths.
    EXPECT_EQ(Row(1), " | MAC =====" + (" | MAC-DLSCH " + std::string(39, '=')) +
                          (" | MAC-ULSCH " + std::string(39, '=')) +
                          (" | MAC-ULCCH " + std::string(44, '=')));
    EXPECT_EQ(Row(3).substr(12, 52), " |  0-0  0-1  1-0  1-1  2-0  2-1  3-0  3-1  4-0  4-1");
}

TEST_F(MacTimeLine, SharedChannelCellsAreBoundedByTheirRoom) {
    MacResourceLogView v;
    v.start_relay_subfr = 10;
    for (int sf = 0; sf < MAC_NUM_SUBFRAME; sf++)
        for (int sl = 0; sl < MAC_NUM_SLOT; sl++)
            mac->resource_log.dlsch[1][sf][sl][0] = {0xABCu, 0, 2, {0, 0}};  // 3-digit ids
    const auto dl = &GatewayMacResourceLog::Get_DLSCH_TimeLine;
    const auto cch = &GatewayMacResourceLog::Get_CCH_TimeLine;
    v.frame = 2;
    EXPECT_EQ(Write(dl, 4, v).size(), 2u + 20 * 6);
    EXPECT_EQ(Write(dl, 4, v, 50), Write(dl, 4, v).substr(0, 50));
    EXPECT_EQ(Write(dl, 4, v, 0), "");
    EXPECT_EQ(Write(dl, 4, v, -5), "");
    EXPECT_EQ(Write(dl, 0, v).size(), 102u);
    EXPECT_EQ(Write(dl, 2, v).size(), 102u);
    EXPECT_EQ(Write(dl, 3, v).size(), 102u);
    EXPECT_EQ(Write(cch, 0, v).size(), 107u);
    EXPECT_EQ(Write(cch, 1, v).size(), 107u);
    EXPECT_EQ(Write(cch, 2, v).size(), 107u);
    EXPECT_EQ(Write(cch, 3, v).size(), 107u);
    EXPECT_EQ(
        Write(cch, 4, v), " |  0 |" + [] {
            std::string s;
            for (int i = 0; i < 20; i++)
                s += "   . ";
            return s;
        }());
    v.metering = true;
    EXPECT_EQ(Write(dl, 4, v).size(), 52u);
    EXPECT_EQ(Write(cch, 0, v).size(), 57u);
}

TEST_F(MacTimeLine, DeviceColumnsWithThePeriodsTrafficAndErrorRates) {
    MacContext* c = ConnectedDevice();
    MacContext* sync = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);  // SYNC: no columns
    ASSERT_NE(sync, nullptr);
    ASSERT_NE(mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, c->rnti), nullptr);  // shares c's
    opt = MAC_TL_OPT_CHILD;
    char rnti[8];
    snprintf(rnti, sizeof(rnti), "0x%03x", c->rnti);
    EXPECT_EQ(Row(0), " = MAC" + spaces(80) + "=");
    EXPECT_EQ(Row(1), std::string(" | PHY[") + rnti +
                          "]==================== ================== ========= "
                          "========================");
    EXPECT_EQ(Row(3),
              " |PHR  sig  nos |dl ul dl ul dl ul|su er su er  rx er|  dl   ul|fail   succ|fail   "
              "succ");
    EXPECT_EQ(Row(4),
              " | 30  -80 -110 |12  9  5  4  1  2|90 10 40  0   3  1|10.0  0.0|   2     88|   0 "
              "    40");
    // The next period starts from here.
    c->master_common->statistics.txCount += 3;
    EXPECT_EQ(Row(4).substr(34, 30), "| 3  0  0  0   0  0| 0.0  0.0|");
    // Room for 30 characters: 30 placed and reported.
    const std::string full = Row(2);
    EXPECT_EQ(Row(2, 30), full.substr(0, 30));
}

}  // namespace
