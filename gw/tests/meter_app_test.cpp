// The meter test application: its commands, its timers walked tick by tick, the test payloads
// it sends and returns, the registration of its meters and the shell-line payloads.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ddc_app.h"
#include "ddc_app_msg.h"
#include "ddc_msg.h"
#include "kesa_device_param.h"
#include "mw_shell.h"
#include "mw_timer.h"
#include "support/app_test_support.h"
#include "vorel_app_print.h"

namespace {

class MeterAppTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Register(0x22, 0x122);
    }
    // Registers the bearers through the registration confirmation (all successful).
    void RegisterMeters(const std::vector<int8_t>& eb_ids) {
        std::vector<vorel_meter_eb_id_item_t> items;
        for (int8_t e : eb_ids)
            items.push_back({e, 0});
        CMeterApp::app_cbRegCnf(0, static_cast<uint8_t>(items.size()), items.data());
    }
    void Indicate(std::vector<uint8_t> p) {
        CMeterApp::app_cbDataInd(p.empty() ? nullptr : p.data(), static_cast<uint16_t>(p.size()));
    }
};

TEST_F(MeterAppTest, AdWithReturnMs1SendsWaitZeroAndAsksForTheReturn) {
    Command(meter_, APP_CMD_AD, {"2", "60", "1"});
    std::vector<std::vector<uint8_t>> p = TakePayloads();
    ASSERT_EQ(p.size(), 2u);
    for (size_t i = 0; i < p.size(); i++) {
        ASSERT_EQ(p[i].size(), 60u);
        EXPECT_EQ(p[i][0], 1);        // test data
        EXPECT_EQ(p[i][1], i);        // the sequence index
        EXPECT_EQ(U16(p[i], 2), 60);  // whole payload
        EXPECT_EQ(static_cast<int8_t>(p[i][4]), -1);
        EXPECT_EQ(p[i][5], 1);            // is_return
        EXPECT_EQ(U16(p[i], 8), 44);      // sdu_leng
        EXPECT_EQ(U16(p[i], 10), 0);      // return_wait_ms: 1 is sent as 0
        EXPECT_EQ(U16(p[i], 14), 65535);  // send_max
        EXPECT_TRUE(HasPattern(p[i]));
    }
    EXPECT_EQ(meter_->is_return_trig, 1);
    EXPECT_EQ(meter_->app_data_send_max, 65535u);
}

TEST_F(MeterAppTest, SadWithEbId40UsesAnyBearerAndRunsItsCycles) {
    {
        DdcOutputCapture out;
        Command(meter_, APP_CMD_SAD, {"3", "20", "100", "40"});
        EXPECT_TRUE(out.Contains("sad num=3 len=20 timeout=100 ebid=-1\n")) << out.Text();
    }
    std::vector<std::vector<uint8_t>> first = TakePayloads();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(static_cast<int8_t>(first[0][4]), -1);
    EXPECT_EQ(first[0][5], 0);  // no return
    EXPECT_EQ(first[0].size(), 20u);
    EXPECT_EQ(meter_->context_id, 1);
    Walk(meter_, 100);
    EXPECT_EQ(TakePayloads().size(), 1u);
    Walk(meter_, 100);
    EXPECT_EQ(TakePayloads().size(), 1u);
    Walk(meter_, 500);  // three sent: the cycles are over
    EXPECT_TRUE(TakePayloads().empty());
    EXPECT_EQ(meter_->T_DATA_timer, nullptr);

    // "tad" stops a running cycle.
    Command(meter_, APP_CMD_TAD);
    Command(meter_, APP_CMD_SAD, {"10", "20", "100"});
    TakePayloads();
    Command(meter_, APP_CMD_TAD);
    EXPECT_EQ(meter_->T_DATA_timer, nullptr);
    EXPECT_EQ(meter_->T_DATA_try_count, 0u);
    Walk(meter_, 500);
    EXPECT_TRUE(TakePayloads().empty());
}

TEST_F(MeterAppTest, MadWithLen5SendsHeaderOnlyPayloadsOnEveryBearerForItsPasses) {
    meter_->reg_meter_eb_id[0] = 3;
    meter_->reg_meter_eb_id[4] = 9;
    Command(meter_, APP_CMD_MAD, {"5", "1000", "2"});
    std::vector<std::vector<uint8_t>> p = TakePayloads();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].size(), 16u);
    EXPECT_EQ(U16(p[0], 8), 0);
    EXPECT_EQ(p[0][4], 3);
    EXPECT_EQ(p[1][4], 9);
    EXPECT_EQ(p[0][5], 0);
    Walk(meter_, 950);
    EXPECT_TRUE(TakePayloads().empty());
    Walk(meter_, 50);
    EXPECT_EQ(TakePayloads().size(), 2u);  // the second pass
    Walk(meter_, 3000);
    EXPECT_TRUE(TakePayloads().empty());  // two passes in all
}

// A "mad" while the meter timer's expiry waits in the queue: the waiting expiry is no longer
// the kept handle's and is dropped, so one chain of meter data runs on.
TEST_F(MeterAppTest, MadWhileAnExpiryIsQueuedLeavesOneChain) {
    meter_->reg_meter_eb_id[0] = 3;
    Command(meter_, APP_CMD_MAD, {"16", "100", "65535"});
    TakePayloads();
    MwTimer::Instance()->Tick();
    MwTimer::Instance()->Tick();  // the expiry is queued, not yet served
    Command(meter_, APP_CMD_MAD, {"16", "100", "65535"});
    EXPECT_EQ(TakePayloads().size(), 1u);
    {
        DdcOutputCapture out;
        while (meter_->Service() == 0) {
        }
        EXPECT_TRUE(out.Contains("T_METER_timer=0x")) << out.Text();
        EXPECT_TRUE(out.Contains("rcv_timeout_meter] tmr=0x")) << out.Text();
    }
    EXPECT_TRUE(TakePayloads().empty());
    for (int period = 0; period < 5; period++) {
        Walk(meter_, 100);
        EXPECT_EQ(TakePayloads().size(), 1u) << "period " << period;
    }
}

// The return exchange of "ad": a payload from the peer (dev 1) comes back with its send count
// raised until the count reaches send_max.
TEST_F(MeterAppTest, ReturnExchangeEndsAtSendMax) {
    Command(meter_, APP_CMD_AD, {"0", "60", "5", "2"});  // no payload, the exchange armed
    ASSERT_EQ(meter_->is_return_trig, 1);
    // Through DDC's data indication of an in-process application (service 0).
    ddc_->_cbDataInd = CMeterApp::app_cbDataInd;
    std::vector<uint8_t> first = TestPayload(40, 1, 0, 1, 0, 2);
    ddc_->m_appInterface->cbDataInd(0, first.data(), static_cast<uint16_t>(first.size()));
    std::vector<std::vector<uint8_t>> p = TakePayloads();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].size(), 40u);
    EXPECT_EQ(U16(p[0], 12), 1);  // send_count
    EXPECT_EQ(U16(p[0], 14), 2);
    EXPECT_TRUE(HasPattern(p[0]));
    EXPECT_EQ(meter_->app_data_send_count, 1u);

    DdcOutputCapture out;
    Indicate(TestPayload(40, 1, 0, 1, 1, 2));
    EXPECT_TRUE(TakePayloads().empty());
    EXPECT_EQ(meter_->is_return_trig, 0);
    EXPECT_TRUE(out.Contains("send_count=2 send_max=2\n")) << out.Text();
    EXPECT_TRUE(out.Contains(std::string(70, '=') + "\n")) << out.Text();
    // Without the exchange armed nothing more is returned.
    Indicate(TestPayload(40, 1, 0, 1, 0, 2));
    EXPECT_TRUE(TakePayloads().empty());
}

TEST_F(MeterAppTest, ReturnAfterItsWaitIsRebuiltFromTheHeader) {
    meter_->_seq_idx = 40;
    Indicate(TestPayload(60, 1, 100));
    EXPECT_TRUE(TakePayloads().empty());
    ASSERT_NE(meter_->T_RETURN_DATA_timer, nullptr);
    Walk(meter_, 100);
    std::vector<std::vector<uint8_t>> p = TakePayloads();
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].size(), 60u);
    EXPECT_EQ(p[0][0], 1);
    EXPECT_EQ(p[0][1], 40);       // the application's sequence index
    EXPECT_EQ(U16(p[0], 2), 44);  // the len field holds sdu_leng
    EXPECT_EQ(U16(p[0], 10), 100);
    EXPECT_TRUE(HasPattern(p[0]));

    // More test data than a return carries: not returned after its wait.
    DdcOutputCapture out;
    Indicate(TestPayload(16 + 2017, 1, 100));
    Walk(meter_, 150);
    EXPECT_TRUE(TakePayloads().empty());
    EXPECT_TRUE(out.Contains("sdu_leng=2017 max=2032\n")) << out.Text();
}

// A test payload is outside input: one shorter than its header or whose header claims more
// than arrived is dropped with a line, and nothing reads past its end.
TEST_F(MeterAppTest, MalformedTestPayloadsAreDropped) {
    std::vector<uint8_t> claims_len = TestPayload(60, 1, 0);
    claims_len[2] = 0;
    claims_len[3] = 61;  // the whole payload claimed one byte longer
    std::vector<uint8_t> claims_sdu = TestPayload(60, 1, 0);
    claims_sdu[9] = 45;  // sdu_leng one more than arrived
    std::vector<uint8_t> short_header = TestPayload(16, 1, 0);
    short_header.pop_back();
    const struct {
        const char* name;
        std::vector<uint8_t> payload;
        const char* line;
    } cases[] = {
        {"below the header", short_header, "len=15 below header=16, dropped"},
        {"msg id only", {1}, "len=1 below header=16, dropped"},
        {"whole length over", claims_len, "len=60 hdr len=61 sdu_leng=44 more than arrived"},
        {"sdu length over", claims_sdu, "len=60 hdr len=60 sdu_leng=45 more than arrived"},
    };
    meter_->is_return_trig = 1;
    for (const auto& c : cases) {
        DdcOutputCapture out;
        Indicate(c.payload);
        EXPECT_TRUE(out.Contains(c.line)) << c.name << "\n" << out.Text();
        EXPECT_TRUE(TakePayloads().empty()) << c.name;
        EXPECT_EQ(meter_->T_RETURN_DATA_timer, nullptr) << c.name;
    }
    DdcOutputCapture out;
    CMeterApp::app_cbDataInd(nullptr, 20);
    EXPECT_TRUE(out.Contains("data=NULL leng=20 dropped")) << out.Text();
}

std::vector<std::vector<std::string>> g_ran;
void recording_command(void*, int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 0; i < argc; i++)
        words.push_back(argv[i]);
    g_ran.push_back(words);
}

std::vector<uint8_t> shell_payload(const std::string& text, bool with_zero) {
    std::vector<uint8_t> p(4 + text.size() + (with_zero ? 1 : 0), 0);
    p[0] = 3;
    memcpy(p.data() + 4, text.data(), text.size());
    return p;
}

// A shell-line payload runs as a console line: through the shell's own parsing, to its
// registered commands only, cut to its line length, never to a system shell.
TEST_F(MeterAppTest, ShellLinePayloadsRunThroughTheConsoleShell) {
    MwShell::Instance()->SetCommand(nullptr, recording_command, 0, "t38rec", "");
    g_ran.clear();
    Indicate(shell_payload("t38rec a b", true));
    Indicate(shell_payload("t38rec c", false));  // no 0 byte: the text ends at the payload's end
    Indicate({3, 0, 0, 0});                      // 4 bytes: nothing to run
    Indicate(shell_payload("t38rec x;rm -rf /tmp/x", true));
    Indicate(shell_payload("t38rec " + std::string(100, 'y'), true));
    ASSERT_EQ(g_ran.size(), 4u);
    EXPECT_EQ(g_ran[0], std::vector<std::string>({"a", "b"}));
    EXPECT_EQ(g_ran[1], std::vector<std::string>({"c"}));
    EXPECT_EQ(g_ran[2], std::vector<std::string>({"x;rm", "-rf", "/tmp/x"}));
    ASSERT_EQ(g_ran[3].size(), 1u);
    EXPECT_LT(g_ran[3][0].size(), 64u);

    DdcOutputCapture out;
    Indicate(shell_payload("ls /", true));
    EXPECT_TRUE(out.Contains(" ls : Not defined command\n")) << out.Text();
    // A shell line may name the application's own commands (its mutex is given back first).
    meter_->RegisterCommand();
    Indicate(shell_payload("tad", true));
    EXPECT_EQ(meter_->is_data_timer_trigger, 0);
}

// A registration confirmation lists the meters and starts meter data: 500 bytes every
// max(1000 x SPS period, 30000) ms, 65535 passes.
TEST_F(MeterAppTest, RegistrationListsMetersAndStartsMeterData) {
    g_device_param.sps_period = 45;
    // Through DDC's callback of an in-process application, from its meter lists.
    ddc_->_cbRegCnf = CMeterApp::app_cbRegCnf;
    const int8_t eb_ids[] = {3, 3, 4, 5};
    const int8_t results[] = {0, 0, 1, 0};
    memcpy(ddc_->toup_meter_eb_id, eb_ids, sizeof(eb_ids));
    memcpy(ddc_->toup_meter_result, results, sizeof(results));
    DdcOutputCapture out;
    ddc_->m_appInterface->cbRegCnf(0, 4);
    EXPECT_TRUE(out.Contains("[1] eb_id=3 already exist")) << out.Text();
    EXPECT_TRUE(out.Contains("[2] id=4 result=1")) << out.Text();
    EXPECT_EQ(meter_->state, 1);
    EXPECT_EQ(meter_->_num_of_meter, 2);
    EXPECT_EQ(meter_->reg_meter_eb_id[0], 3);
    EXPECT_EQ(meter_->reg_meter_eb_id[1], 5);
    EXPECT_EQ(meter_->T_METER_timeout, 45000u);
    EXPECT_EQ(meter_->T_METER_max_count, 65535u);
    std::vector<std::vector<uint8_t>> p = TakePayloads();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].size(), 500u);
    EXPECT_EQ(p[1][4], 5);

    // Registered once: a later confirmation changes nothing.
    std::vector<vorel_meter_eb_id_item_t> more = {{7, 0}};
    CMeterApp::app_cbRegCnf(0, 1, more.data());
    EXPECT_EQ(meter_->_num_of_meter, 2);
    EXPECT_TRUE(TakePayloads().empty());
    Walk(meter_, 45000);
    EXPECT_EQ(TakePayloads().size(), 2u);
}

// 1000 x the SPS period is computed wide: a long period is held, never wrapped to a short one.
TEST_F(MeterAppTest, MeterPeriodIsComputedWideAndHeld) {
    const struct {
        uint32_t sps_s;
        uint32_t ms;
    } cases[] = {{0, 30000},
                 {29, 30000},
                 {30, 30000},
                 {31, 31000},
                 {4294967, 2147483647u},
                 {4294968, 2147483647u},
                 {5000000, 2147483647u},
                 {0xFFFFFFFFu, 2147483647u}};
    for (const auto& c : cases)
        EXPECT_EQ(CMeterApp::meter_period(c.sps_s), c.ms) << c.sps_s;
    g_device_param.sps_period = 4294968;  // 1000 x wraps 32 bits to 704 ms
    RegisterMeters({3});
    EXPECT_EQ(meter_->T_METER_timeout, 2147483647u);
    TakePayloads();
    Walk(meter_, 60000);
    EXPECT_TRUE(TakePayloads().empty());
}

TEST_F(MeterAppTest, The31stBearerIsDropped) {
    std::vector<int8_t> ids;
    for (int8_t e = 3; e <= 33; e++)
        ids.push_back(e);
    DdcOutputCapture out;
    RegisterMeters(ids);
    EXPECT_EQ(meter_->_num_of_meter, 30);
    EXPECT_TRUE(out.Contains("idx=30 meter_num=31 gDdc->_num_of_meter=30")) << out.Text();
    EXPECT_EQ(meter_->reg_meter_eb_id[29], 32);
    EXPECT_EQ(TakePayloads().size(), 30u);
}

TEST_F(MeterAppTest, DeregistrationFreesTheSlotsOfItsMeters) {
    RegisterMeters({3, 5});
    TakePayloads();
    std::vector<vorel_meter_eb_id_item_t> items = {{5, 0}, {7, 0}, {3, 1}};
    DdcOutputCapture out;
    CMeterApp::app_cbDeregCnf(0, 3, items.data());
    EXPECT_TRUE(out.Contains("[0] meter_id=5 is de-registered gApp->_num_of_meter=1"))
        << out.Text();
    EXPECT_TRUE(out.Contains("idx=1 list[i].eb_id=7 not exist")) << out.Text();
    EXPECT_TRUE(out.Contains("[2] meter_eb_id=3 result=1")) << out.Text();
    EXPECT_EQ(meter_->_num_of_meter, 1);
    EXPECT_EQ(meter_->reg_meter_eb_id[0], 3);
    EXPECT_EQ(meter_->reg_meter_eb_id[1], -1);
    CMeterApp::app_cbDeregCnf(0, 1, items.data() + 2);  // failed again: 3 stays
    EXPECT_EQ(meter_->_num_of_meter, 1);
}

TEST_F(MeterAppTest, GetParamAsksForItsTypesInOrder) {
    Command(meter_, APP_CMD_GET_PARAM);
    std::vector<uint8_t> types;
    for (const DdcQueued& q : TakeDdcQueue()) {
        EXPECT_EQ(q.id, APP_DDC_GET_PARAM_REQ);
        types.push_back(q.Record<app_ddc_get_req_t>().type);
    }
    const std::vector<uint8_t> want = {1,   2,   3,   4,   5,   6,   128, 129, 130,
                                       161, 162, 163, 164, 165, 166, 167, 168, 169,
                                       170, 171, 172, 173, 174, 175, 176, 177};
    EXPECT_EQ(types, want);

    Command(meter_, APP_CMD_SET_PARAM, {"a1", "300"});
    std::vector<DdcQueued> q = TakeDdcQueue();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].Record<app_ddc_set_req_t>().type, 0xA1);
    int32_t v = 0;
    ASSERT_EQ(q[0].data.size(), 4u);
    memcpy(&v, q[0].data.data(), 4);
    EXPECT_EQ(v, 300);
    DdcOutputCapture out;
    Command(meter_, APP_CMD_SET_PARAM, {"a1"});
    EXPECT_TRUE(out.Contains("set_param type(0x) value\n"));
    EXPECT_TRUE(TakeDdcQueue().empty());
    // A type past a byte, a value past 32 bits or no number: refused, nothing asked.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"1a1", "3"}, {"a1", "4294967296"}, {"a1", "3x"}, {"zz", "1"}}) {
        DdcOutputCapture refused;
        Command(meter_, APP_CMD_SET_PARAM, args);
        EXPECT_TRUE(refused.Contains("nothing done")) << refused.Text();
        EXPECT_TRUE(TakeDdcQueue().empty()) << args[0] << " " << args[1];
    }
}

// 2,000 ms after the start-request delay starts, the session is asked for with the device
// parameters.
TEST_F(MeterAppTest, StartRequestTwoSecondsLaterFromTheDeviceParameters) {
    g_device_param.equipment_id = 0xE0000021u;
    g_device_param.service_mode = 1;
    g_device_param.num_meter = 4;
    {
        MwLockGuard lock(meter_->m_mutex);
        meter_->start_T_SND_START_REQ(__func__, __LINE__);
    }
    Walk(meter_, 1950);
    EXPECT_TRUE(TakeDdcQueue().empty());
    meter_->_seq_idx = 9;
    Walk(meter_, 50);
    std::vector<DdcQueued> q = TakeDdcQueue();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].id, APP_DDC_EST_REQ);
    const auto r = q[0].Record<app_ddc_est_req_t>();
    EXPECT_EQ(r.equip_id, 0xE0000021u);
    EXPECT_EQ(r.svc_type, 1);
    EXPECT_EQ(r.num_of_meter, 4);
    EXPECT_EQ(r.cbRegCnf, CMeterApp::app_cbRegCnf);
    EXPECT_EQ(meter_->_seq_idx, 0);
    EXPECT_EQ(meter_->T_SND_START_REQ_timer, nullptr);
}

// The unregistered "app_start" asks for both applications' sessions at once.
TEST_F(MeterAppTest, AppStartAsksForBothSessions) {
    CMonApp::Instance();
    g_device_param.num_meter = 2;
    std::vector<std::string> words = {"4660", "0"};
    std::vector<char*> argv = {&words[0][0], &words[1][0]};
    DdcOutputCapture out;
    app_start(nullptr, 2, argv.data());
    EXPECT_TRUE(out.Contains("app_reg equip_id=4660 svc_type=0 num_of_meter=2\n")) << out.Text();
    EXPECT_TRUE(out.Contains("VorelServiceRegisterRequest] svc_id=0x34\n")) << out.Text();
    std::vector<DdcQueued> q = TakeDdcQueue();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].Record<app_ddc_est_req_t>().equip_id, 4660u);
    EXPECT_EQ(q[0].Record<app_ddc_est_req_t>().num_of_meter, 2);
    app_reg(nullptr, 0, nullptr);  // the interface's registration requests do nothing
    app_dereg(nullptr, 0, nullptr);
    EXPECT_TRUE(TakeDdcQueue().empty());
}

TEST_F(MeterAppTest, CreateSetsUpItsBlockCommandsThreadAndDelay) {
    MwPrintMask::EnableBlk(MW_BLK_APP, 0, "APP");
    ASSERT_EQ(meter_->Create(), 0);
    EXPECT_TRUE(meter_->IsThreadRun());
    EXPECT_STREQ(meter_->GetName(), "cmet");
    EXPECT_EQ(MwPrintMask::GetPrintMask(MW_BLK_APP), static_cast<int32_t>(0xC0000023u));
    EXPECT_STREQ(MwPrintMask::BitName(MW_BLK_APP, APP_MASK_PER), "PER");
    std::vector<std::string> names;
    MwShell* shell = MwShell::Instance();
    for (int i = 0; i < shell->GetCommandCount(); i++)
        names.push_back(shell->GetCommand(i)->_commandString);
    for (const char* want : {"ad", "sad", "tad", "per", "mad", "cmet", "get_param", "set_param"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    EXPECT_NE(meter_->T_SND_START_REQ_timer, nullptr);
}

TEST_F(MeterAppTest, PerClearsTheCountersAndCmetShowsTheMeters) {
    MwShell::Instance();
    meter_->dummy_data_rcv_count = 5;
    meter_->_seq_idx = 8;
    Command(meter_, APP_CMD_PER);
    EXPECT_EQ(meter_->dummy_data_rcv_count, 0u);
    EXPECT_EQ(meter_->_seq_idx, 0);
    EXPECT_TRUE(app_per_printed());
    Indicate(TestPayload(20, 0, 0));
    EXPECT_EQ(meter_->dummy_data_rcv_count, 1u);
    MwPrintMask::SetPrintMask(MW_BLK_APP, "PER", 0);

    RegisterMeters({3, 12});
    TakePayloads();
    DdcOutputCapture out;
    Command(meter_, APP_CMD_CMET);
    EXPECT_TRUE(out.Contains("usage: app\n")) << out.Text();
    EXPECT_TRUE(out.Contains("_num_of_meter   =2\n")) << out.Text();
    EXPECT_TRUE(out.Contains("idx= 0  1  2 ")) << out.Text();
    EXPECT_TRUE(out.Contains("reg-M= 3 12    \n") || out.Contains("reg-M= 3 12       "))
        << out.Text();
}

// The callbacks (DDC's thread), the commands (the shell's) and the timers (the application's)
// change the fields at once; the application's mutex keeps them apart (the tsan build checks).
TEST_F(MeterAppTest, CallbacksCommandsAndTimersFromTheirThreads) {
    meter_->reg_meter_eb_id[0] = 3;
    std::atomic<bool> stop{false};
    std::thread callbacks([&] {
        std::vector<uint8_t> p = TestPayload(40, 1, 0);
        for (int i = 0; i < 200 && !stop; i++) {
            CMeterApp::app_cbDataCnf(1, 3, static_cast<uint8_t>(i), 0);
            CMeterApp::app_cbDataInd(p.data(), static_cast<uint16_t>(p.size()));
            std::vector<vorel_meter_eb_id_item_t> items = {{static_cast<int8_t>(3 + i % 20), 0}};
            CMeterApp::app_cbDeregCnf(0, 1, items.data());
        }
    });
    std::thread commands([&] {
        for (int i = 0; i < 50 && !stop; i++) {
            Command(meter_, APP_CMD_MAD, {"16", "50", "65535"});
            Command(meter_, APP_CMD_AD, {"1", "20", "0"});
            Command(meter_, APP_CMD_TAD);
        }
    });
    for (int i = 0; i < 200; i++) {
        Walk(meter_, 50);
        TakeDdcQueue();
    }
    stop = true;
    callbacks.join();
    commands.join();
    Command(meter_, APP_CMD_MAD, {"16", "50", "1"});
    Walk(meter_, 200);
    TakeDdcQueue();
}

}  // namespace
