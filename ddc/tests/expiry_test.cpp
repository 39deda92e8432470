// What the expiries of the DDC timers do, on the deterministic tick: the repeats of pending
// registrations, the CA set-up, the echo supervision of app and of service applications, and
// the expiries that are no longer current.
#include <gtest/gtest.h>

#include "ddc_app.h"
#include "ddc_msg.h"
#include "ddc_svc_app_info.h"
#include "mw_timer.h"
#include "support/ddc_link_test.h"

namespace {

class DdcExpiryTest : public DdcLinkTest {
protected:
    // The set-up timer the socket started would interleave its expiries: each test starts
    // what it needs.
    void SetUp() override {
        DdcLinkTest::SetUp();
        ca_setup_started_ = ddc_->T_CA_SETUP_timer != nullptr;
        ddc_->stop_T_CA_SETUP(__func__, __LINE__);
    }
    // Walks ticks and serves what reached the queue: the expiries served.
    int TicksServed(int n) {
        Ticks(n);
        return ServeAll();
    }
    // The next n frames the peer receives (fewer when they stop coming).
    std::vector<std::pair<uint8_t, Bytes>> Frames(UdpPeer& peer, int n) {
        std::vector<std::pair<uint8_t, Bytes>> v;
        for (int i = 0; i < n; i++) {
            Bytes p;
            uint8_t c = peer.RecvFrame(&p);
            if (c == 0)
                break;
            v.push_back({c, p});
        }
        return v;
    }

    bool ca_setup_started_ = false;
};

// The repeats that name devices on the link, under each naming.
class DdcExpiryNamingTest : public DdcNamed<DdcExpiryTest> {};
DDC_NAMING_CASES(DdcExpiryNamingTest);

TEST_P(DdcExpiryNamingTest, PendingRegistrationsRepeatWithTheLatestServiceTypeWhileConnected) {
    ddc_->_svc_type = 0;
    Register(0x61, 0xE61, false, 2);
    Register(0x62, 0xE62, false, 3);
    ddc_->_svc_type = 1;  // the later registration's
    ddc_->start_T3450(__func__, __LINE__);
    // Not connected: nothing sent, the timer runs on.
    EXPECT_EQ(TicksServed(60), 1);
    EXPECT_TRUE(app_.Quiet(50));
    ASSERT_NE(ddc_->T3450_timer, nullptr);
    ddc_->is_gw_app_connected = 1;
    EXPECT_EQ(TicksServed(60), 1);
    auto got = Frames(app_, 2);
    ASSERT_EQ(got.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(got[i].first, GWAPP_REG_IND);
        EXPECT_EQ(ddc_get_u32(got[i].second.data()),
                  Id(static_cast<uint16_t>(0x61 + i), static_cast<uint32_t>(0xE61 + i)));
        EXPECT_EQ(got[i].second[4], 1) << "svc_type";
        EXPECT_EQ(got[i].second[5], 2 + i) << "tier_depth";
    }
    // Once none is pending the timer stops.
    ASSERT_EQ(ddc_->SetRegCplt_rnti_reg_info(0x61, __func__, __LINE__), 0);
    ASSERT_EQ(ddc_->SetRegCplt_rnti_reg_info(0x62, __func__, __LINE__), 0);
    EXPECT_EQ(TicksServed(60), 1);
    EXPECT_EQ(ddc_->T3450_timer, nullptr);
    EXPECT_TRUE(app_.Quiet(50));
    EXPECT_EQ(TicksServed(200), 0);
}

TEST_P(DdcExpiryNamingTest, PendingDeregistrationsRepeatUntilAnswered) {
    Register(0x63, 0xE63);
    ASSERT_EQ(ddc_->DeregTrigRntiRegInfo(0x63), 0);
    ddc_->is_gw_app_connected = 1;
    ddc_->start_T3451(__func__, __LINE__);
    EXPECT_EQ(TicksServed(60), 1);
    auto got = Frames(app_, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, GWAPP_DEREG_IND);
    EXPECT_EQ(ddc_get_u32(got[0].second.data()), Id(0x63, 0xE63));
    EXPECT_NE(ddc_->T3451_timer, nullptr);
    ddc_->RegNoneRntiRegInfo(0x63);
    EXPECT_EQ(TicksServed(60), 1);
    EXPECT_EQ(ddc_->T3451_timer, nullptr);
}

// An expiry that is no longer the current one, or comes after its timer was stopped, does
// nothing.
TEST_F(DdcExpiryTest, StaleOrStoppedExpiriesAreIgnored) {
    Register(0x64, 0xE64, false);
    ddc_->is_gw_app_connected = 1;
    ddc_->start_T3450(__func__, __LINE__);
    Ticks(60);
    ddc_->start_T3450(__func__, __LINE__);  // the queued expiry is stale now
    DdcOutputCapture out;
    EXPECT_EQ(ServeAll(), 1);
    EXPECT_TRUE(out.Contains("rcv_timeout_t3450] tmr=0x")) << out.Text();
    EXPECT_TRUE(app_.Quiet(50));
    ddc_->stop_T3450(__func__, __LINE__);
    ddc_->start_T_CA_SETUP();
    Ticks(100);
    ddc_->stop_T_CA_SETUP(__func__, __LINE__);  // as app's answer does
    EXPECT_EQ(ServeAll(), 1);
    EXPECT_TRUE(out.Contains("rcv_timeout_t_ca_setup] T_CA_SETUP_timer=0")) << out.Text();
    EXPECT_EQ(ddc_->T_CA_SETUP_timer, nullptr);
    EXPECT_TRUE(app_.Quiet(50));
}

TEST_F(DdcExpiryTest, CaSetupRepeatsEveryFiveSecondsCountingFromZero) {
    // The socket's creation started the set-up timer.
    ASSERT_TRUE(ca_setup_started_);
    ddc_->start_T_CA_SETUP();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(TicksServed(99), 0);
        EXPECT_EQ(TicksServed(1), 1);
        auto got = Frames(app_, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].first, GWAPP_CA_SETUP_REQ);
        EXPECT_EQ(ddc_get_u16(got[0].second.data()), i);
    }
    // Unanswered for long: logged, still sent.
    ddc_->ca_setup_req__seq_index = 0x0002;
    ddc_->ca_setup_rsp__seq_index = 0xFFFC;
    DdcOutputCapture out;
    EXPECT_EQ(TicksServed(100), 1);
    EXPECT_TRUE(out.Contains("Check Seq_Index snd=2 rcv=65532 diff=6")) << out.Text();
    EXPECT_EQ(Frames(app_, 1).size(), 1u);
}

TEST_F(DdcExpiryTest, SixUnansweredEchoesClearAppsBootTimeAcrossTheWrap) {
    ddc_->app_boot_time = 0x1234;
    ddc_->req_seq_index = 0xFFFD;
    ddc_->rsp_seq_index = 0xFFFD;
    ddc_->start_T_ECHO();
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(TicksServed(100), 1);
        EXPECT_EQ(ddc_->app_boot_time, 0x1234u) << i;
    }
    EXPECT_EQ(Frames(app_, 6).size(), 6u);
    EXPECT_EQ(ddc_->req_seq_index, 0x0003);
    EXPECT_EQ(TicksServed(100), 1);
    EXPECT_EQ(ddc_->app_boot_time, 0u);
    // The echo goes on: DDC stays connected until app answers with another boot time.
    auto got = Frames(app_, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, GWAPP_ECHO_REQ);
    EXPECT_EQ(ddc_get_u16(got[0].second.data()), 4);
    ddc_->stop_T_ECHO(__func__, __LINE__);
}

TEST_F(DdcExpiryTest, ServiceApplicationIsDroppedAfterFourUnansweredEchoes) {
    UdpPeer svc;
    DdcSvcAppInfo* s = ddc_->regSvcAppInfo(8, kLoopback, svc.Port());
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(TicksServed(100), 1) << i;
    auto got = Frames(svc, 4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].first, GWAPP_SVC_ECHO_REQ);
    EXPECT_EQ(got[0].second[0], 8);
    EXPECT_EQ(ddc_get_u16(got[3].second.data() + 2), 3);
    DdcOutputCapture out;
    EXPECT_EQ(TicksServed(100), 1);
    EXPECT_TRUE(out.Contains("Check svc=8 seq_index snd=3 rcv=65535 diff=4")) << out.Text();
    EXPECT_EQ(ddc_->isSvcAppInfo(8, 0), nullptr);
    EXPECT_TRUE(svc.Quiet(50));
    EXPECT_EQ(TicksServed(200), 0);
}

}  // namespace
