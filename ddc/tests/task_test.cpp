/*
 * Checks the DDC task itself: the defaults of a new instance, the way Service routes a queued
 * block by the top hex digit of its id and then by the whole id, a request without a receiver, and
 * the thread that Create starts. A handler is recognised by the log line it leaves. Blocks are
 * given away to DDC, so the pool counts taken by the fixture at tear-down also show whether they
 * were released.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include "ddc_app.h"
#include "ddc_msg.h"
#include "ddc_pdcp.h"
#include "ddc_rrc.h"
#include "ddc_timer.h"
#include "support/ddc_test_support.h"

namespace {

class DdcTaskTest : public DdcTest {};

TEST_F(DdcTaskTest, InstanceIsTheGlobalAndStartsWithItsDefaults) {
    EXPECT_EQ(Ddc::Instance(), ddc_);
    EXPECT_EQ(gDdc, ddc_);
    EXPECT_EQ(ddc_->m_pdcpInterface->m_ddcInstance, ddc_);
    EXPECT_EQ(ddc_->m_timerInterface->tl_stat_period, 1);
    EXPECT_STREQ(ddc_->app_peer_ip, "127.0.0.1");
    EXPECT_EQ(ddc_->app_peer_port, 50001u);
    // The fixture names devices by C-RNTI; a DDC of its own names them by equipment id until
    // the CA set-up answer says otherwise.
    EXPECT_EQ(ddc_->device_identifier_type, app_vorel_device_identifier__vorel_id);
    // The fixture's SetUp overwrites the naming, so the built-in default can be seen only on an
    // instance made without it. SetUp is then called again to wire a new instance for the checks
    // below, because ddc_ points to the released one until then.
    Ddc::ReleaseInstance();
    EXPECT_EQ(Ddc::Instance()->device_identifier_type, app_vorel_device_identifier__equip_id);
    Ddc::ReleaseInstance();
    SetUp();
    EXPECT_EQ(ddc_->is_gw_app_connected, 0);
    EXPECT_EQ(ddc_->m_use_app_crc, 1);
    EXPECT_EQ(ddc_->state, ST_DDC_IDLE);
    EXPECT_EQ(ddc_->_svc_type, 255);
    EXPECT_EQ(ddc_->m_seqInfoQueue.count(), 1u);
    EXPECT_EQ(ddc_->m_seqInfoQueue.first()->_svc_id, 0);
    EXPECT_EQ(ddc_->toup_meter_result[29], 1);
    EXPECT_EQ(ddc_->reg_meter_eb_id[0], -1);
    for (const ddc_rnti_reg_info_t& e : ddc_->rnti_reg_info)
        ASSERT_EQ(e.state, REG_STATE__NONE);
    // After Delete, Service returns -1, the value that also ends the loop in ServeAll.
    EXPECT_EQ(ddc_->Delete(), 0);
    EXPECT_EQ(ddc_->Service(), -1);
    Ddc::ReleaseInstance();
    EXPECT_EQ(gDdc, nullptr);
    // Gives ddc_ a live instance again, which TearDown then releases.
    ddc_ = Ddc::Instance();
}

struct RouteCase {
    uint16_t id;
    const char* expect;  // the line the routed block leaves
};

// Every id of the routing table reaches its interface object; ids no handler lists and
// sources other than 3, 4, 6 and 7 are printed; every block goes back to the pool.
TEST_F(DdcTaskTest, EveryMessageIsRoutedByItsSourceThenItsId) {
    // The source is the id's top hex digit: 0x3A01 has source 3, 0x5301 has source 5. Several
    // expected texts end before a value that this test leaves open, such as a timer pointer or a
    // port.
    const RouteCase cases[] = {
        {0x3A01, "rcv_pdcp_ddc_data_ind] eb_id=0 (1~32)"},
        {0x3A02, "sndDataCnf] r=0x0 not exist"},
        {0x3A03, "ReceiveHandler] msgId=0x3a03"},
        {0x4505, "rcv_rrc_ddc_reg_ind] param err"},
        {0x4507, "rcv_rrc_ddc_dereg_ind] param err"},
        {0x4501, "rcv_rrc_ddc_est_cnf] len=3 need="},
        {0x4502, "rcv_rrc_ddc_release_ind] Vorel state != EST_CNF"},
        {0x4506, "rcv_rrc_ddc_mib_ind] T3410_timer=NULL"},
        {0x4508, "cbStopInd] _cbStopInd=NULL"},
        {0x4509, "rcv_rrc_ddc_m6_ind] T3410_timer=NULL"},
        {0x450A, "rcv_rrc_ddc_rsync_ind] T3410_timer=NULL"},
        {0x450B, "<- RRC_DDC_RE_SYNC_IND"},
        {0x450C, "<- RRC_DDC_END_DEVICE_IND r=0x0 equip=0x0 state=0"},
        {0x450D, "<- RRC_DDC_WAIT_FOR_EST_CNF to="},
        {0x4503, "ReceiveHandler] msgId=0x4503"},
        {0x4504, "ReceiveHandler] msgId=0x4504"},
        {0x6501, "rcv_timeout_t3402] T3402_timer=0 "},
        {0x6502, "rcv_timeout_t3410] tmr="},
        {0x6503, "rcv_timeout_t3411] T3411_timer=0 "},
        {0x6507, "rcv_timeout_t3450] T3450_timer=0 "},
        {0x6508, "rcv_timeout_t3451] T3451_timer=0 "},
        {0x6509, "rcv_timeout_t_ca_setup] T_CA_SETUP_timer=0 "},
        {0x650A, "rcv_timeout_techo] TECHO_timer=0x0"},
        {0x650B, "rcv_timeout_svc_echo] tmr=NULL"},
        {0x650C, "timeout_callback_est_cnf] cbEstCnf_timer=0 "},
        {0x6504, "ReceiveHandler] msgId=0x6504"},
        {0x7503, "rcv_app_ddc_data_req] param err"},
        {0x7505, "rcv_app_ddc_dereg_rsp] dev_type=0 device_id=0x0 not exist"},
        {0x7507, "rcv_app_ddc_reg_rsp] dev_type=0 device_id=0x0 not exist"},
        {0x7508, "<- APP_DDC_CA_SETUP_RSP seq_idx=0 dev_id_type=0"},
        {0x7509, "rcv_app_ddc_echo_rsp] req_seq_index=65535 rsp_seq_index=0"},
        {0x750A, "rcv_app_ddc_release_req] dev_type=0 device_id=0x0 not exist"},
        {0x750B, "rcv_app_ddc_gw_parameter_req] param err"},
        {0x750C, "rcv_app_ddc_device_info_req] param err"},
        {0x750D, "rcv_app_ddc_svc_data_req] param err"},
        {0x750E, "rcv_app_ddc_svc_reg_req] svc_id=0x0 is app's, refused"},
        {0x750F, "<- APP_DDC_SVC_DEREG_REQ svc_id=0x0 ip=0.0.0.0 port="},
        {0x7510, "rcv_app_ddc_svc_echo_rsp] param err"},
        {0x7511, "rcv_app_ddc_svc_echo_req] param err"},
        {0x7501, "ReceiveHandler] msgId=0x7501"},
        {0x7512, "ReceiveHandler] msgId=0x7512"},
        {0x7513, "ReceiveHandler] msgId=0x7513"},
        {0x5301, "Service] src=0x5"},
        {0x1201, "Service] src=0x1"},
        {0x8001, "Service] src=0x8"},
    };
    for (const RouteCase& c : cases) {
        // A new capture for each case, so a line left by an earlier id cannot satisfy this one.
        DdcOutputCapture out;
        // Three data bytes and a zeroed 8-byte record: hence "len=3" and the ids of 0x0 in the
        // expected lines.
        ASSERT_GE(ddc_->Putq(MakeBlock(c.id, {1, 2, 3}, 4, 8)), 0);
        // Exactly one block served means that the handler queued no follow-up to DDC itself.
        EXPECT_EQ(ServeAll(), 1) << std::hex << c.id;
        EXPECT_TRUE(out.Contains(c.expect)) << std::hex << c.id << "\n" << out.Text();
    }
    // None of these blocks made DDC send anything on to its neighbours.
    EXPECT_EQ(pdcp_.Count(), 0u);
    EXPECT_EQ(rrc_.Count(), 0u);
}

// Id 1 carries source 0: the queue prints its source; handed to the timer side it is ignored.
TEST_F(DdcTaskTest, TimerIdOneIsIgnoredWithoutALine) {
    DdcOutputCapture out;
    // Handed over directly, without Service, so the source is not looked at; the handler has to
    // release the block, or the pool check at tear-down fails.
    ddc_->m_timerInterface->ReceiveHandler(MakeBlock(DDC_TIMER_IGNORED));
    EXPECT_EQ(out.Text(), "");
    ddc_->Putq(MakeBlock(DDC_TIMER_IGNORED));
    EXPECT_EQ(ServeAll(), 1);
    EXPECT_TRUE(out.Contains("Service] src=0x0"));
}

// Without a PDCP task in the build the request is logged and released.
TEST_F(DdcTaskTest, RequestForANeighbourNotBuiltIsLoggedAndReleased) {
    // Default ports replace those of the fixture, so no PDCP task is known. The request fails with
    // -1, and the leak check at tear-down covers its block.
    DdcPorts ports;
    ddc_->SetPorts(ports);
    const uint8_t data[] = {1, 2};
    DdcOutputCapture out;
    EXPECT_EQ(ddc_->m_pdcpInterface->snd_ddc_pdcp_data_req(5, 0, 1, 0, 0x500, data, 2, 0), -1);
    EXPECT_TRUE(out.Contains("msgId=0x5301 no receiver, dropped")) << out.Text();
}

TEST_F(DdcTaskTest, CreateStartsTheThreadThatServesTheQueue) {
    ddc_->Create();
    EXPECT_TRUE(ddc_->IsThreadRun());
    EXPECT_STREQ(ddc_->GetName(), "ddc");
    DdcOutputCapture out;
    ddc_->Put(MakeBlock(0x4501));
    // The thread serves the queue in its own time, so the output is polled for up to 200 times 5
    // ms, one second. ServeAll is not used here, as it would compete for the block.
    for (int i = 0; i < 200 && !out.Contains("rcv_rrc_ddc_est_cnf] "); i++)
        usleep(5000);
    EXPECT_TRUE(out.Contains("rcv_rrc_ddc_est_cnf] len=0"));
}

}  // namespace
