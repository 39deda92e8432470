// The monitoring test application: its start request (a service registration that the stack
// API only logs), its service data, its callbacks and its state dump.
#include <gtest/gtest.h>

#include <string.h>

#include "ddc_app_msg.h"
#include "ddc_msg.h"
#include "kesa_device_param.h"
#include "mw_shell.h"
#include "support/app_test_support.h"
#include "vorel_app_print.h"

namespace {

class MonAppTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        mon_ = CMonApp::Instance();
        ASSERT_NE(mon_, nullptr);
        Register(0x22, 0x122);
    }
    CMonApp* mon_ = nullptr;
};

TEST_F(MonAppTest, StartRequestRegistersTheServiceIdOfTheEquipmentId) {
    g_device_param.equipment_id = 0xE0001234u;
    {
        MwLockGuard lock(mon_->m_mutex);
        mon_->start_T_SND_START_REQ(__func__, __LINE__);
    }
    DdcOutputCapture out;
    Walk(mon_, 2000);
    EXPECT_EQ(mon_->svc_id, 0x34);
    EXPECT_TRUE(out.Contains("VorelServiceRegisterRequest] svc_id=0x34\n")) << out.Text();
    EXPECT_TRUE(TakeDdcQueue().empty());  // no request is made
    EXPECT_EQ(mon_->state, 0);            // and none answers
}

TEST_F(MonAppTest, TestDataGoesAsServiceDataOfItsServiceId) {
    mon_->svc_id = 0x34;
    Command(mon_, APP_CMD_SAD, {"2", "30", "100"});
    Walk(mon_, 100);
    std::vector<DdcQueued> q = TakeDdcQueue();
    ASSERT_EQ(q.size(), 2u);
    for (size_t i = 0; i < q.size(); i++) {
        EXPECT_EQ(q[i].id, APP_DDC_SVC_DATA_REQ);
        const auto r = q[i].Record<socket_ddc_svc_data_req_t>();
        EXPECT_EQ(r.svc_id, 0x34);
        EXPECT_EQ(r.device_id, 0x22u);
        EXPECT_EQ(r.seq_index, i);
        EXPECT_EQ(q[i].data.size(), 30u);
        EXPECT_TRUE(HasPattern(q[i].data));
    }
}

// The disconnect indication stops the test timers as "tad" does and leaves state 1.
TEST_F(MonAppTest, DisconnectStopsTheTestTimersAndLeavesTheRegisteredState) {
    CMonApp::app_cbServiceRegCnf();
    EXPECT_EQ(mon_->state, 1);
    Command(mon_, APP_CMD_SAD, {"10", "30", "100"});
    Command(mon_, APP_CMD_AD, {"0", "60", "5", "2"});
    TakeDdcQueue();
    ASSERT_NE(mon_->T_DATA_timer, nullptr);
    CMonApp::app_cbServiceDisconnectInd();
    EXPECT_EQ(mon_->state, 0);
    EXPECT_EQ(mon_->T_DATA_timer, nullptr);
    EXPECT_EQ(mon_->is_data_timer_trigger, 0);
    EXPECT_EQ(mon_->is_return_trig, 0);
    Walk(mon_, 1000);
    EXPECT_TRUE(TakeDdcQueue().empty());
}

// Service data indications carry log text and shell lines; test data is not the monitoring
// application's.
TEST_F(MonAppTest, ServiceDataIndicationsRunShellLinesOnly) {
    uint8_t test_data[40] = {1};
    DdcOutputCapture out;
    CMonApp::app_cbServiceDataInd(test_data, sizeof(test_data));
    EXPECT_TRUE(out.Contains("app_cbServiceDataInd] msg_id=1\n")) << out.Text();
    EXPECT_TRUE(TakeDdcQueue().empty());
    mon_->RegisterCommand();
    out.Clear();
    const char line[] = "\3\0\0\0cmon";
    CMonApp::app_cbServiceDataInd(reinterpret_cast<uint8_t*>(const_cast<char*>(line)), 8);
    EXPECT_TRUE(out.Contains("usage: cmon\n")) << out.Text();
    EXPECT_TRUE(out.Contains("T_REPORT_LOG=0x00000000 TIMEOUT=     0")) << out.Text();
}

}  // namespace
