// The device role's timers walked tick by tick: their durations, starts that stop their own
// running timer, stops of expired timers, stale expiries, what each expiry does, and the fan-out
// of PDCP requests over a context and its relayed descendants.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ddc_msg.h"
#include "device_rrc_fixture.h"
#include "mac_msg.h"
#include "pdcp_msg.h"
#include "rrc_durations.h"

namespace {

using DeviceRrcTimers = DeviceRrcFixture;
using Links = std::vector<std::pair<int, int>>;

TEST_F(DeviceRrcTimers, DurationsOfEveryTimer) {
    RrcContext* me = own(0x10);
    rrc->_mib.m_op_mode = 1;
    rrc->_mib.m_pre_trans_max = 7;
    out_of([&] { rrc->start_T301(me); });
    EXPECT_EQ(rrc->m_T301_timeout, 19000u);
    me->m_tier_depth = 1;
    out_of([&] { rrc->start_T301(me); });
    EXPECT_EQ(rrc->m_T301_timeout, 47000u);

    rrc->m_t302 = 7;  // 0 ms: the release wait takes 5 s
    out_of([&] { rrc->start_conn_rel_timer(2, 0); });
    EXPECT_EQ(rrc->m_Rel_timeout, 5000u);
    rrc->m_t302 = 1;
    out_of([&] { rrc->start_conn_rel_timer(2, 0); });
    EXPECT_EQ(rrc->m_Rel_timeout, 10000u);

    out_of([&] {
        rrc->start_sib_timer();
        rrc->start_sync_timer();
        rrc->start_T311();
    });
    EXPECT_EQ(rrc->m_SIB_timeout, 305000u);
    EXPECT_EQ(rrc->m_sync_timeout, 20000u);
    EXPECT_EQ(rrc->m_T311_timeout, 20000u);

    // T300: towards the gateway at tier 0; after a relay sync one tier below the relay.
    out_of([&] { rrc->start_T300(); });
    EXPECT_EQ(rrc->m_T300_timeout, get_wait_for_m6_timeout(0, 1, 7) + 5000u);
    rrc->_mib.m_cur_tier_depth = 1;
    rrc->m_syncreq_is_rsync = 1;
    std::string out = out_of([&] { rrc->start_T300(); });
    EXPECT_EQ(rrc->m_T300_timeout, get_wait_for_m6_timeout(2, 1, 7) + 5000u);
    EXPECT_TRUE(has(out, "start_T300] depth=2 T300=")) << out;

    // T310 code 0 lasts 0 ms: its expiry comes at the next tick.
    rrc->m_t310 = 0;
    out_of([&] { rrc->start_T310(0x10); });
    EXPECT_EQ(rrc->m_T310_timeout, 0u);
    out = out_of([&] {
        MwTimer::Instance()->Tick();
        serve();
    });
    EXPECT_TRUE(has(out, "timeout_T310] r=0x10 to=0")) << out;
    EXPECT_EQ(rrc->m_timer_T310, nullptr);
    rrc->m_t310 = 2;
    out_of([&] { rrc->start_T310(0x10); });
    EXPECT_EQ(rrc->m_T310_timeout, 10000u);
}

TEST_F(DeviceRrcTimers, AStartStopsItsOwnRunningTimer) {
    RrcContext* me = own(0x10);
    out_of([&] { rrc->start_T301(me); });
    MwTimerData* first = rrc->m_timer_T301;
    fire(3000);
    out_of([&] { rrc->start_T301(me); });
    EXPECT_NE(rrc->m_timer_T301, nullptr);
    // Only the second one expires, 5 s after its start.
    std::string out = walk(2100);
    EXPECT_FALSE(has(out, "Expire TIMER_T301")) << out;
    EXPECT_EQ(out.find("tmr="), std::string::npos) << out;
    out = walk(3000);
    EXPECT_TRUE(has(out, "Expire TIMER_T301 r=0x10")) << out;
    (void)first;
}

TEST_F(DeviceRrcTimers, AStopAfterTheExpiryLeavesTheQueuedExpiryStale) {
    RrcContext* me = own(0x10, RRC_CONNECTED);
    rrc->m_T302_timeout = 1000;
    out_of([&] { rrc->start_T302(0x10); });
    fire(1000);  // expired, its block queued
    std::string out = out_of([&] { rrc->stop_T302("caller", 12); });
    EXPECT_TRUE(has(out, "stop_T302] T302=0x")) << out;
    EXPECT_TRUE(has(out, "is_timeout=1 (caller:12)")) << out;
    EXPECT_EQ(rrc->m_timer_T302, nullptr);
    // The expiry still arrives, finds no handle and does nothing.
    out = out_of([&] { serve(); });
    EXPECT_TRUE(has(out, "timeout_T302] T302=0x0 tmr=0x")) << out;
    EXPECT_TRUE(pdcp.blocks.empty());
    EXPECT_EQ(me->m_suspendState, _rrc_not_suspend);
    // A stop without a running timer names it.
    out = out_of([&] { rrc->stop_T302("caller", 13); });
    EXPECT_TRUE(has(out, "stop_T302] T302=NULL\n")) << out;
}

TEST_F(DeviceRrcTimers, T300EndsTheAttemptByTheContextItFinds) {
    out_of([&] { rrc->start_T300(); });
    std::string out = walk(rrc->m_T300_timeout);
    EXPECT_TRUE(has(out, "timeout_T300] m_ctxt=NULL")) << out;

    own(0x44);
    out_of([&] { rrc->start_T300(); });
    walk(rrc->m_T300_timeout);
    EXPECT_EQ(links_of<rrc_mac_release_req_t>(mac), (Links{{0x44, 1}}));
    ASSERT_NE(rrc->m_ctxt, nullptr);

    // No C-RNTI yet: the MAC never answered; DDC learns of the failure and the context goes.
    mac.clear();
    rrc->m_ctxt->m_crnti = 0;
    out_of([&] { rrc->start_T300(); });
    out = walk(rrc->m_T300_timeout);
    EXPECT_TRUE(has(out, "crnti=0 need to check MAC-Procedure")) << out;
    EXPECT_TRUE(mac.blocks.empty());
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
    rrc_ddc_est_cnf_t cnf;
    ASSERT_EQ(ddc.blocks[0]->Length(), static_cast<int32_t>(sizeof(cnf)));
    memcpy(&cnf, ddc.blocks[0]->rd_ptr(), sizeof(cnf));
    EXPECT_EQ(cnf.result, 1);
    EXPECT_EQ(cnf.rnti, 0);
    EXPECT_EQ(rrc->m_ctxt, nullptr);
    EXPECT_EQ(tl.total_reest.est_cnf__fail_cnt, 1);
}

TEST_F(DeviceRrcTimers, LinkSupervisionExpiries) {
    RrcContext* me = own(0x10, RRC_CONNECTED);
    // T301: the own link is released.
    out_of([&] { rrc->start_T301(me); });
    walk(rrc->m_T301_timeout);
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp), (Links{{0x10, 1}}));
    EXPECT_EQ(me->m_release_state, _rrc_releasing);
    pdcp.clear();
    me->m_release_state = _rrc_no_releasing;

    // T302 stops T310, marks the cause and suspends the link.
    rrc->m_T302_timeout = 2000;
    rrc->m_t310 = 4;
    out_of([&] {
        rrc->start_T302(0x10);
        rrc->start_T310(0x10);
    });
    walk(2000);
    EXPECT_EQ(rrc->m_timer_T310, nullptr);
    EXPECT_EQ(me->m_reest__cause_type, rrc_reestablish_req__cause__rel_cmd__reestablish);
    EXPECT_EQ(links_of<rrc_pdcp_suspend_req_t>(pdcp), (Links{{0x10, 1}}));
    EXPECT_EQ(me->m_suspendState, _rrc_suspending);
    pdcp.clear();
    me->m_suspendState = _rrc_not_suspend;

    // T310 while connected: out of sync, suspended; while idle: released.
    rrc->m_t310 = 1;
    out_of([&] { rrc->start_T310(0x10); });
    walk(5000);
    EXPECT_EQ(me->m_reest__cause_type, rrc_reestablish_req__cause__out_of_sync);
    EXPECT_EQ(links_of<rrc_pdcp_suspend_req_t>(pdcp), (Links{{0x10, 1}}));
    pdcp.clear();
    me->m_state = RRC_IDLE;
    out_of([&] { rrc->start_T310(0x10); });
    walk(5000);
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp), (Links{{0x10, 1}}));
}

TEST_F(DeviceRrcTimers, TheConnectionReleaseWaitReleasesEveryLinkWithItsReasons) {
    RrcContext* me = own(0x10, RRC_CONNECTED);
    listed(0x20, 0, me);
    listed(0x20, 1);
    rrc->m_t302 = 0;
    std::string out = out_of([&] { rrc->start_conn_rel_timer(1, 15); });
    EXPECT_TRUE(has(out, "\033[1;31mstart_conn_rel_timer] Rel=0x")) << out;
    walk(5000);
    EXPECT_EQ(me->m_conn_release_proc, 1);
    EXPECT_EQ(me->m_est_cnf__report_type, 15);
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp),
              (Links{{0x20, 0}, {0x20, 1}, {0x10, 1}}));
}

TEST_F(DeviceRrcTimers, TheWaitForAChildsMessageReleasesByWhatItWaitedFor) {
    RrcContext* me = own(0x10, RRC_CONNECTED);
    RrcContext* m = listed(0x20, 0, me);
    RrcContext* s = listed(0x20, 1);
    out_of([&] { rrc->start_WF_M_timer(s, 3000, wait_for_M7); });
    std::string out = walk(3000);
    EXPECT_TRUE(has(out, "r=0x20 l=slv wait_for=")) << out;
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp), (Links{{0x20, 0}, {0x20, 1}}));
    pdcp.clear();

    // The own context waiting for M8 releases its own link (its children are releasing
    // already).
    out_of([&] { rrc->start_WF_M_timer(me, 2000, wait_for_M7OK_M8); });
    walk(2000);
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp), (Links{{0x10, 1}}));
    pdcp.clear();

    // Another wait ends without a release; a stopped one never expires.
    out_of([&] { rrc->start_WF_M_timer(m, 1000, wait_for_M6); });
    walk(1000);
    out_of([&] {
        rrc->start_WF_M_timer(m, 1000, wait_for_M7);
        rrc->stop_WF_M_timer(m);
    });
    walk(1000);
    EXPECT_TRUE(pdcp.blocks.empty());
}

TEST_F(DeviceRrcTimers, TheWaitForARelayedM6DropsTheRecordAndBothMacLinks) {
    RrcConnectionReq req;
    out_of([&] {
        rrc->putTcrntiCtxt(0x301, 0, &req);
        rrc->start_WF_M6(0x301);
    });
    const uint32_t to = rrc->m_tcrntiQueue.first()->m_timeout_WF_M6;
    EXPECT_EQ(to, rrc->get_relay_WF_M6_timeout());
    walk(to);
    EXPECT_EQ(rrc->m_tcrntiQueue.count(), 0u);
    EXPECT_EQ(links_of<rrc_mac_release_req_t>(mac), (Links{{0x301, 0}, {0x301, 1}}));
}

TEST_F(DeviceRrcTimers, AnUnknownTimerIdIsLoggedAndReleased) {
    MwMsgBlock* mblk = rrc_test_block(0x6499, nullptr, 0);
    std::string out = out_of([&] { rrc->proc_rcv_timer_rrc(mblk); });
    EXPECT_TRUE(has(out, "proc_rcv_timer_rrc] msgid=0x6499")) << out;
}

// Own context 0x10 (link 1); a child relay 0x20 (master link below the own context, slave link
// below it too) and a grandchild 0x30 (master link below the child's master link).
class DeviceRrcFanOut : public DeviceRrcFixture {
protected:
    void SetUp() override {
        DeviceRrcFixture::SetUp();
        me = own(0x10, RRC_CONNECTED);
        child_m = listed(0x20, 0, me);
        child_s = listed(0x20, 1, me);
        grand_m = listed(0x30, 0, child_m);
        grand_s = listed(0x30, 1, child_s);
    }
    RrcContext *me, *child_m, *child_s, *grand_m, *grand_s;
};

TEST_F(DeviceRrcFanOut, ReleaseGoesToDescendantsFirstEachOnce) {
    out_of([&] { rrc->proc_rrc_pdcp_rnti_release_req(0x20, 0); });
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp), (Links{{0x30, 0}, {0x20, 0}}));
    pdcp.clear();
    // Those already releasing are not asked again.
    out_of([&] { rrc->proc_rrc_pdcp_rnti_release_req_all(); });
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp),
              (Links{{0x20, 1}, {0x30, 1}, {0x10, 1}}));
    pdcp.clear();
    out_of([&] { rrc->proc_rrc_pdcp_rnti_release_req_all(); });
    EXPECT_TRUE(pdcp.blocks.empty());
}

TEST_F(DeviceRrcFanOut, ReleaseOfTheOwnLinkTakesEveryoneBelowIt) {
    out_of([&] { rrc->proc_rrc_pdcp_rnti_release_req(0x10, 1); });
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp),
              (Links{{0x20, 0}, {0x20, 1}, {0x30, 0}, {0x30, 1}, {0x10, 1}}));
}

TEST_F(DeviceRrcFanOut, SuspendAndReestablishFollowTheLinks) {
    // The upper link: every slave link, then the own context.
    out_of([&] { rrc->proc_rrc_pdcp_suspend_req(0x10, 1); });
    EXPECT_EQ(links_of<rrc_pdcp_suspend_req_t>(pdcp), (Links{{0x20, 1}, {0x30, 1}, {0x10, 1}}));
    EXPECT_EQ(child_s->m_suspendState, _rrc_suspending);
    EXPECT_EQ(child_m->m_suspendState, _rrc_not_suspend);
    pdcp.clear();
    // A child's master link: what hangs below it on master links, then itself.
    out_of([&] { rrc->proc_rrc_pdcp_suspend_req(0x20, 0); });
    EXPECT_EQ(links_of<rrc_pdcp_suspend_req_t>(pdcp), (Links{{0x30, 0}, {0x20, 0}}));
    pdcp.clear();

    // Suspended (as the MAC's answers leave them) ones resume.
    for (RrcContext* c : {me, child_m, child_s, grand_m, grand_s})
        c->m_suspendState = _rrc_suspend;
    out_of([&] { rrc->proc_rrc_pdcp_reestablish_req(0x20, 0); });
    EXPECT_EQ(links_of<rrc_pdcp_reestablish_req_t>(pdcp), (Links{{0x30, 0}, {0x20, 0}}));
    EXPECT_EQ(grand_m->m_suspendState, _rrc_resuming);
    pdcp.clear();
    out_of([&] { rrc->proc_rrc_pdcp_reestablish_req(0x10, 1); });
    EXPECT_EQ(links_of<rrc_pdcp_reestablish_req_t>(pdcp), (Links{{0x20, 1}, {0x30, 1}, {0x10, 1}}));
    pdcp.clear();
    // An unknown context starts nothing.
    out_of([&] { rrc->proc_rrc_pdcp_suspend_req(0x99, 0); });
    EXPECT_TRUE(pdcp.blocks.empty());
}

}  // namespace
