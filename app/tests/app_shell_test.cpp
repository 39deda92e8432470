// app's console commands and the expiries of its timers, with a test DDC over loopback UDP and
// the timer driven tick by tick (one tick is 50 ms): test-data cycles and their stop, returns,
// parameter queries, releases, shell lines to a device, the usage lines, the return rebuild and
// the service echo's stale and missing handles.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

#include "app_print.h"
#include "app_test_ddc.h"
#include "app_test_payload.h"
#include "app_vorel.h"
#include "mw_shell.h"

namespace {

using namespace app_test;

// A console line and a text of what it prints.
struct LineCase {
    const char* line;
    const char* text;
};

class AppShell : public AppWithTestDdc {
protected:
    void SetUp() override {
        AppWithTestDdc::SetUp();
        testing::internal::CaptureStdout();
        app_register_print_block();
        app_->RegisterShellCommands();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        // Nothing may stay queued or running for the next test's App.
        app_->stop_T_DATA(__func__, __LINE__);
        if (app_->T_get_param != nullptr)
            app_->stop_T_get_param(__func__, __LINE__);
        AppWithTestDdc::TearDown();
    }
    // Runs a console line: what it printed.
    std::string Line(const std::string& line) {
        testing::internal::CaptureStdout();
        MwShell::InputCommandProc(line.c_str());
        return testing::internal::GetCapturedStdout();
    }
    // Runs a console line and lets the App task take what the line put to it (the test
    // traffic's requests): what the line printed.
    std::string Console(const std::string& line) {
        const std::string out = Line(line);
        while (app_->Service() == 0) {
        }
        return out;
    }
    // n ticks, then every expiry they brought handled: the count handled.
    int TickAndHandle(int n) {
        Tick(n);
        int handled = 0;
        while (app_->Service() == 0)
            handled++;
        return handled;
    }
    // The commands of the frames app sends within a short wait.
    std::vector<uint8_t> Cmds(std::vector<ddc_frame_t>* frames = nullptr) {
        std::vector<uint8_t> cmds;
        for (;;) {
            ddc_frame_t f = Recv(200);
            if (f.cmd == 0)
                return cmds;
            cmds.push_back(f.cmd);
            if (frames != nullptr) {
                // The payload pointer is into the receive buffer: keep a copy.
                kept_.push_back(Bytes(f.payload, f.payload + f.payload_len));
                f.payload = kept_.back().data();
                frames->push_back(f);
            }
        }
    }
    static bool Has(const std::string& out, const std::string& text) {
        return out.find(text) != std::string::npos;
    }

    std::vector<Bytes> kept_;
};

TEST_F(AppShell, UsageLines) {
    const LineCase cases[] = {
        {"dev_rel", "usage: dev_rel [rnti] (ex: dev_rel [0/rnti])\n"},
        {"get_param 1", "usage: get_param [rnti] [param_num] (ex: get_param [0/rnti] [18])\n"},
        {"prd_get_param 0 18",
         "usage: prd_get_param rnti param_num timeout (ex: prd_get_param [0/rnti] [18] "
         "[timeout])\n"},
        {"app", "usage: app\n"},
        {"sad",
         "usage: sad [rnti] [num] [len] [timeout] [repeat] (ex: sad [1] [100] [512] [100] "
         "[1])\n"},
        {"sad", "sad rnti=0x0 num=10 len=60 timeout=100\nsad_cmd] rnti=0 so return\n"},
        {"ad",
         "usage: ad [rnti] [num] [len] [return_ms] [max_send] (ex: ad [1] [10] [512] [0] "
         "[0])\n"},
        {"ad", "ad rnti=0x0 num=1 data_leng=60 return_wait_ms=100 max_cnt=65535\n"},
        {"devcmd 1", "usage: devcmd rnti command (ex: devcmd 0x1 pt)\n"},
        {"devcmd 0 pt", "app_shell rnti=0x0 cmd=pt \ndevcmd_cmd] rnti=0 so return\n"},
        {"logid", "usage: logid equip_id (ex: logid 0x25)\nlog_print_equip_id=0x00000000\n"},
        {"logid 0x25", "log_print_equip_id=0x00000025\n"},
        {"svc_dereg", "usage: svc_dereg (ex: svc_dereg)\n"},
        {"tad", "stop_app_data\n"},
        {"per", "dummy_data_rcv_count = 0\ndummy_data_snd_count = 0\ndummy_data_cnf_count = 0\n"},
        {"ver", "\tDevice  DATA="},
        {"ver",
         "] Build=0009\n============================================================="
         "\n"},
    };
    for (const LineCase& c : cases)
        EXPECT_TRUE(Has(Line(c.line), c.text)) << c.line;
    while (app_->Service() == 0) {
    }
    EXPECT_EQ(nullptr, app_->T_DATA_timer) << "no device: no test data";
    EXPECT_EQ(nullptr, app_->T_device_release);
    EXPECT_EQ(nullptr, app_->T_get_param);
    EXPECT_EQ(GWAPP_SVC_DEREG_REQ, Recv().cmd);
    EXPECT_EQ(0, Recv(200).cmd) << "nothing else went to DDC";
    // The commands stand in the table in their order.
    const char* const names[] = {"ver",       "dev_rel", "get_param", "prd_get_param", "app",
                                 "sad",       "tad",     "ad",        "devcmd",        "logid",
                                 "svc_dereg", "per",     "ipp"};
    MwShell* shell = MwShell::Instance();
    int at = 0;
    while (at < shell->GetCommandCount() && strcmp(shell->GetCommand(at)->_commandString, "ver"))
        at++;
    for (const char* name : names)
        EXPECT_STREQ(name, shell->GetCommand(at++)->_commandString);
}

TEST_F(AppShell, PerClearsTheCountsAndPrintsOnlyThePerCategory) {
    SetUpDevice(0x1234, 1);
    app_->dummy_data_snd_count = 7;
    app_->dummy_data_cnf_count = 3;
    EXPECT_NE(0, app_->get_rnti_reg_info(1)->data_req_seq_idx);
    Line("apm app txd 1");
    Line("per");
    EXPECT_EQ(0u, app_->dummy_data_snd_count);
    EXPECT_EQ(0u, app_->dummy_data_cnf_count);
    EXPECT_EQ(0, app_->get_rnti_reg_info(1)->data_req_seq_idx);
    EXPECT_TRUE(IsPrint(MW_BLK_APP_OWN, APP_MASK_PER));
    EXPECT_FALSE(IsPrint(MW_BLK_APP_OWN, APP_MASK_TXD));
    EXPECT_FALSE(IsPrint(MW_BLK_APP_OWN, MW_MASK_TMR));
    Line("apm app per 0");
    Line("apm app txd 1");
}

TEST_F(AppShell, TestDataCyclesSendRepeatPayloadsEachPeriodThenStop) {
    SetUpDevice(0x1234, 1);
    Console("sad 1 3 100 1000 2");
    for (int cycle = 0; cycle < 3; cycle++) {
        EXPECT_EQ(0, TickAndHandle(19)) << cycle;
        EXPECT_EQ(1, TickAndHandle(1)) << cycle;
        std::vector<ddc_frame_t> f;
        ASSERT_EQ(std::vector<uint8_t>(2, GWAPP_DATA_REQ), Cmds(&f)) << cycle;
        for (const ddc_frame_t& d : f) {
            ASSERT_EQ(8u + 100, d.payload_len);
            const uint8_t* p = d.payload + 8;
            EXPECT_EQ(1, p[0]);
            EXPECT_EQ(0xFF, p[4]) << "meter_eb_id -1";
            EXPECT_EQ(0, p[5]) << "is_return";
            EXPECT_EQ(84, ddc_get_u16(p + 8));
            EXPECT_EQ(0, ddc_get_u16(p + 14));
            EXPECT_EQ(0xF0, p[16]) << "pattern: (16 - 32) mod 256";
            EXPECT_EQ(67, p[99]);
        }
    }
    EXPECT_EQ(1, TickAndHandle(20)) << "the cycles are over at the fourth expiry";
    EXPECT_TRUE(Cmds().empty());
    EXPECT_EQ(nullptr, app_->T_DATA_timer);
    EXPECT_EQ(0, TickAndHandle(40));
}

TEST_F(AppShell, TadStopsTheCyclesInBetween) {
    SetUpDevice(0x1234, 1);
    Console("sad 1 3 100 1000 2");
    EXPECT_EQ(1, TickAndHandle(20));
    EXPECT_EQ(2u, Cmds().size());
    app_->is_return_trig = 1;
    Console("tad");
    EXPECT_EQ(0u, app_->T_DATA_try_count);
    EXPECT_EQ(0, app_->is_return_trig);
    EXPECT_EQ(0, TickAndHandle(60));
    EXPECT_TRUE(Cmds().empty());
}

// A test-data cycle's payloads are held to 100 with a line: the cycles go on, and DDC's echo
// between two cycles is answered.
TEST_F(AppShell, TestDataRepeatIsBoundedAndDdcIsAnsweredBetweenCycles) {
    SetUpDevice(0x1234, 1);
    const std::string out = Line("sad 1 3 60 100 4294967295");
    EXPECT_TRUE(Has(out, "sad] repeat=4294967295 above 100, 100 taken\n")) << out;
    // The later cycles take the place of the earlier ones.
    Console("sad 1 3 60 100 150");
    const app_rnti_reg_info_t* e = app_->get_rnti_reg_info(1);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(1, TickAndHandle(2));
    EXPECT_EQ(100u, e->data_req_cnt);
    SendAndHandle(GWAPP_ECHO_REQ, {0, 7, 0, 0, 0, 0, 0, 1});
    ddc_frame_t f;
    do
        f = Recv();
    while (f.cmd == GWAPP_DATA_REQ);
    ASSERT_EQ(GWAPP_ECHO_RSP, f.cmd);
    EXPECT_EQ(7, ddc_get_u16(f.payload));
    EXPECT_EQ(1, TickAndHandle(2));
    EXPECT_EQ(200u, e->data_req_cnt);
    Console("tad");
}

// A number is read whole and within what it travels in, or the line is refused with a line and
// nothing is queued: no negative count read as its wrap, no trailing word dropped, no return
// wait cut to 16 bits.
TEST_F(AppShell, NumbersAreReadWholeAndInRangeOrTheLineIsRefused) {
    SetUpDevice(0x1234, 1);
    const app_rnti_reg_info_t* e = app_->get_rnti_reg_info(1);
    ASSERT_NE(nullptr, e);
    const LineCase cases[] = {
        {"ad 1 -1", "ad] num=-1 is not a decimal number from 0 to 4294967295, nothing done\n"},
        {"ad 1 10 x", "ad] len=x is not a decimal number from 0 to 4294967295, nothing done\n"},
        {"ad 1 1 60 70000", "ad] return_ms=70000 is not a decimal number from 0 to 65535"},
        {"ad 1 1 60 0 65536", "ad] max_send=65536 is not a decimal number from 0 to 65535"},
        {"ad 1z", "ad] rnti=1z is not a hexadecimal number from 0 to 4294967295"},
        {"sad 1 3 60 100 2x", "sad] repeat=2x is not a decimal number"},
        {"sad 1 99999999999", "sad] num=99999999999 is not a decimal number"},
        {"dev_rel q", "dev_rel] rnti=q is not a hexadecimal number"},
        {"get_param 1 +3", "get_param] param_num=+3 is not a decimal number"},
        {"prd_get_param 0 18 1s", "prd_get_param] timeout=1s is not a decimal number"},
        {"devcmd 1g pt", "devcmd] rnti=1g is not a hexadecimal number"},
        // A C-RNTI is 16 bits; a query asks for 1 to 18 parameters, at most once a second;
        // a word more than the command takes refuses the line.
        {"dev_rel 0x10000", "dev_rel] rnti=0x10000 is not a hexadecimal number from 0 to 65535"},
        {"dev_rel 0x1 junk", "dev_rel] takes 1 words, \"junk\" is one more, nothing done\n"},
        {"get_param 1 0", "get_param] param_num=0 is not a decimal number from 1 to 18"},
        {"prd_get_param 0 0 0", "prd_get_param] param_num=0 is not a decimal number from 1 to 18"},
        {"prd_get_param 1 300 10", "prd_get_param] param_num=300 is not a decimal number"},
        {"prd_get_param 1 18 10", "prd_get_param] timeout=10 is not a decimal number from 1000 to"},
        {"prd_get_param 1 18 -1", "prd_get_param] timeout=-1 is not a decimal number"},
        {"prd_get_param 1 18 1000 x", "prd_get_param] takes 3 words"},
        {"logid 0x25z", "logid] equip_id=0x25z is not a hexadecimal number"},
    };
    for (const LineCase& c : cases)
        EXPECT_TRUE(Has(Line(c.line), c.text)) << c.line;
    while (app_->Service() == 0) {
    }
    EXPECT_EQ(0u, e->data_req_cnt) << "nothing sent";
    EXPECT_EQ(nullptr, app_->T_DATA_timer);
    EXPECT_EQ(nullptr, app_->T_device_release);
    EXPECT_EQ(nullptr, app_->T_get_param);
    EXPECT_EQ(0u, app_->m_log_print_equip_id);
}

// "ad" sends nothing from the console: the "app" thread sends its payloads 16 at a time, takes
// DDC's messages in between, and "tad" stops the rest. Its count is held to 1000 with a line.
TEST_F(AppShell, ReturnDataIsSentInBoundedStepsOffTheConsoleAndTadStopsIt) {
    SetUpDevice(0x1234, 1);
    const app_rnti_reg_info_t* e = app_->get_rnti_reg_info(1);
    ASSERT_NE(nullptr, e);
    const std::string out = Line("ad 1 4294967295 60 0 0");
    EXPECT_TRUE(Has(out, "ad] num=4294967295 above 1000, 1000 taken\n")) << out;
    EXPECT_EQ(0u, e->data_req_cnt) << "the console sends nothing";
    ASSERT_EQ(0, app_->Service());
    EXPECT_EQ(16u, e->data_req_cnt);
    // DDC's echo, queued behind the next step, is answered before the rest is sent.
    Send(GWAPP_ECHO_REQ, {0, 8, 0, 0, 0, 0, 0, 1});
    for (int i = 0; i < 2000 && app_->GetQueue()->message_count() < 2; i++)
        usleep(1000);
    ASSERT_EQ(0, app_->Service());
    ASSERT_EQ(0, app_->Service());
    EXPECT_EQ(32u, e->data_req_cnt);
    ddc_frame_t f;
    do
        f = Recv();
    while (f.cmd == GWAPP_DATA_REQ);
    ASSERT_EQ(GWAPP_ECHO_RSP, f.cmd);
    EXPECT_EQ(8, ddc_get_u16(f.payload));
    while (app_->Service() == 0) {
    }
    EXPECT_EQ(1000u, e->data_req_cnt);
    // Stopped in between: the step already queued goes out, nothing after it.
    Line("ad 1 1000 60 0 0");
    ASSERT_EQ(0, app_->Service());
    Console("tad");
    EXPECT_EQ(1032u, e->data_req_cnt);
    EXPECT_EQ(0, TickAndHandle(10));
    EXPECT_EQ(1032u, e->data_req_cnt);
}

TEST_F(AppShell, TestDataOfAShortLengthCarriesItsWholeHeader) {
    SetUpDevice(0x1234, 1);
    Console("sad 1 1 3 50 1");
    EXPECT_EQ(1, TickAndHandle(1));
    std::vector<ddc_frame_t> f;
    ASSERT_EQ(std::vector<uint8_t>(1, GWAPP_DATA_REQ), Cmds(&f));
    ASSERT_EQ(8u + 16, f[0].payload_len);
    EXPECT_EQ(0, ddc_get_u16(f[0].payload + 8 + 8)) << "sdu_leng 0";
}

TEST_F(AppShell, TestDataEndsWhenTheDeviceIsGone) {
    SetUpDevice(0x1234, 1);
    Console("sad 1 5 60 100 1");
    EXPECT_EQ(1, TickAndHandle(2));
    EXPECT_EQ(1u, Cmds().size());
    SendAndHandle(GWAPP_DEREG_IND, u32_payload(0x1234, 4));
    ASSERT_EQ(GWAPP_DEREG_RSP, Recv().cmd);
    EXPECT_EQ(1, TickAndHandle(2));
    EXPECT_TRUE(Cmds().empty());
    EXPECT_EQ(nullptr, app_->T_DATA_timer);
    EXPECT_EQ(0, TickAndHandle(10));
}

// A test payload from the device back to app.
Bytes data_ind(uint32_t equip, const uint8_t* pdu, size_t n) {
    Bytes p = u32_payload(equip, 8 + n);
    ddc_put_u16(p.data() + 6, static_cast<uint16_t>(n));
    memcpy(p.data() + 8, pdu, n);
    return p;
}

TEST_F(AppShell, ReturnAtOnceUntilTheSendCountReachesItsMaximum) {
    SetUpDevice(0x1234, 1);
    Console("ad 1 1 60 1 3");
    EXPECT_EQ(1, app_->is_return_trig);
    std::vector<ddc_frame_t> f;
    ASSERT_EQ(std::vector<uint8_t>(1, GWAPP_DATA_REQ), Cmds(&f));
    ASSERT_EQ(8u + 60, f[0].payload_len);
    Bytes pdu(f[0].payload + 8, f[0].payload + 68);
    EXPECT_EQ(1, pdu[5]) << "is_return";
    EXPECT_EQ(0, ddc_get_u16(pdu.data() + 10)) << "1 ms is sent as 0: at once";
    EXPECT_EQ(3, ddc_get_u16(pdu.data() + 14));
    for (uint16_t count = 1; count <= 2; count++) {
        SendAndHandle(GWAPP_DATA_IND, data_ind(0x1234, pdu.data(), pdu.size()));
        std::vector<ddc_frame_t> back;
        ASSERT_EQ((std::vector<uint8_t>{GWAPP_GET_PARAM_REQ, GWAPP_DATA_REQ}), Cmds(&back));
        pdu.assign(back[1].payload + 8, back[1].payload + back[1].payload_len);
        EXPECT_EQ(count, ddc_get_u16(pdu.data() + 12));
    }
    SendAndHandle(GWAPP_DATA_IND, data_ind(0x1234, pdu.data(), pdu.size()));
    EXPECT_TRUE(Cmds().empty()) << "the third return reached send_max";
    EXPECT_EQ(0, app_->is_return_trig);
}

TEST_F(AppShell, TestDataWithoutReturnLeavesTheTrigger) {
    SetUpDevice(0x1234, 1);
    for (uint8_t trig : {0, 1}) {
        app_->is_return_trig = trig;
        Console("ad 1 2 20 0 0");
        std::vector<ddc_frame_t> f;
        ASSERT_EQ(std::vector<uint8_t>(2, GWAPP_DATA_REQ), Cmds(&f));
        EXPECT_EQ(0, f[0].payload[8 + 5]) << "is_return";
        EXPECT_EQ(trig, app_->is_return_trig);
    }
}

TEST_F(AppShell, PeriodicParameterQueryOfEveryDeviceAndItsStop) {
    SetUpDevice(0x1234, 1);
    SetUpDevice(0x5678, 2);
    Line("prd_get_param 0 18 1000");
    for (int period = 0; period < 2; period++) {
        EXPECT_EQ(0, TickAndHandle(19));
        EXPECT_EQ(1, TickAndHandle(1));
        std::vector<ddc_frame_t> f;
        ASSERT_EQ(std::vector<uint8_t>(2, GWAPP_GET_PARAM_REQ), Cmds(&f));
        EXPECT_EQ(0x1234u, ddc_get_u32(f[0].payload));
        EXPECT_EQ(0x5678u, ddc_get_u32(f[1].payload));
        EXPECT_EQ(18, f[0].payload[7]);
    }
    EXPECT_NE(nullptr, app_->T_get_param);
    // A line that is not the command's form leaves the query running.
    EXPECT_TRUE(Has(Line("prd_get_param 1 18 -1"), "timeout=-1 is not a decimal number"));
    EXPECT_NE(nullptr, app_->T_get_param);
    Line("prd_get_param 0 18 1000");
    EXPECT_EQ(nullptr, app_->T_get_param);
    EXPECT_EQ(0, TickAndHandle(60));
    EXPECT_TRUE(Cmds().empty());
}

TEST_F(AppShell, OneParameterQueryAndReleasesFiftyMillisecondsLater) {
    SetUpDevice(0x1234, 1);
    SetUpDevice(0x5678, 2);
    struct Case {
        const char* line;
        std::vector<uint8_t> cmds;
        std::vector<uint32_t> devices;
    };
    const Case cases[] = {
        {"get_param 2 18", {GWAPP_GET_PARAM_REQ}, {0x5678}},
        {"get_param 9 18", {}, {}},
        {"dev_rel 1", {GWAPP_RELEASE_REQ}, {0x1234}},
        {"dev_rel 0", {GWAPP_RELEASE_REQ, GWAPP_RELEASE_REQ}, {0x1234, 0x5678}},
    };
    for (const Case& c : cases) {
        Line(c.line);
        EXPECT_EQ(1, TickAndHandle(1)) << c.line;
        std::vector<ddc_frame_t> f;
        EXPECT_EQ(c.cmds, Cmds(&f)) << c.line;
        for (size_t i = 0; i < f.size() && i < c.devices.size(); i++)
            EXPECT_EQ(c.devices[i], ddc_get_u32(f[i].payload)) << c.line;
        EXPECT_EQ(nullptr, app_->T_get_param) << "a one-shot's handle is cleared";
        EXPECT_EQ(nullptr, app_->T_device_release);
    }
}

// "dev_rel 0" and "get_param 0" of a full table: every request reaches DDC, in windows with a
// pause between them, so that DDC's socket thread takes a window before the next comes (a whole
// table at once overruns a receive buffer of the common size, which drops the rest unseen). The
// test's own buffer holds the whole table, so what it sees does not depend on its thread's turn.
TEST_F(AppShell, RequestsToAFullTableAllReachDdcInPausedWindows) {
    const uint32_t kDevices = 1000;
    for (uint32_t r = 1; r <= kDevices; r++)
        ASSERT_TRUE(app_->add_rnti_reg_info(r, 1, 0));
    const int whole = 2 * 1024 * 1024;
    ASSERT_EQ(0, setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &whole, sizeof(whole)));
    // Each of the 31 windows after the first waits its pause first.
    const auto kLeast = std::chrono::milliseconds(2 * ((kDevices - 1) / 32));
    const std::pair<const char*, uint8_t> cases[] = {{"get_param 0 18", GWAPP_GET_PARAM_REQ},
                                                     {"dev_rel 0", GWAPP_RELEASE_REQ}};
    for (const auto& c : cases) {
        Line(c.first);
        std::vector<uint32_t> got;
        std::thread ddc([&] {
            for (ddc_frame_t f = Recv(500); f.cmd == c.second; f = Recv(500))
                got.push_back(ddc_get_u32(f.payload));
        });
        testing::internal::CaptureStdout();
        const auto from = std::chrono::steady_clock::now();
        EXPECT_EQ(1, TickAndHandle(1)) << c.first;
        const auto took = std::chrono::steady_clock::now() - from;
        testing::internal::GetCapturedStdout();
        ddc.join();
        EXPECT_GE(took, kLeast) << c.first << ": the requests went out without their pauses";
        ASSERT_EQ(kDevices, got.size()) << c.first;
        for (uint32_t i = 0; i < kDevices; i++)
            ASSERT_EQ(i + 1, got[i]) << c.first;
    }
}

TEST_F(AppShell, ShellLineToADevice) {
    SetUpDevice(0x1234, 0x12);
    Line("devcmd 12 pt");
    std::vector<ddc_frame_t> f;
    ASSERT_EQ(std::vector<uint8_t>(1, GWAPP_DATA_REQ), Cmds(&f));
    ASSERT_EQ(8u + 7, f[0].payload_len);
    const uint8_t want[7] = {3, 0, 0, 0, 'p', 't', 0};
    EXPECT_EQ(0, memcmp(f[0].payload + 8, want, 7));
    Line("devcmd 0 ls -al\n");
    ASSERT_EQ(std::vector<uint8_t>(1, GWAPP_DATA_REQ), Cmds(&f));
    EXPECT_EQ(0, memcmp(f[1].payload + 8 + 4, "ls -al", 7)) << "the first device; no line feed";
    app_->_svc_id = 1;
    Line("devcmd 12 pt");
    EXPECT_EQ(std::vector<uint8_t>(1, GWAPP_SVC_DATA_REQ), Cmds());
}

TEST_F(AppShell, ReturnRebuildsPatternDataAndRefusesAnOversizedHeader) {
    SetUpDevice(0x1234, 1);
    for (uint16_t sdu_leng : {40, APP_MAX_RETURN_SDU_LENG, APP_MAX_RETURN_SDU_LENG + 1, 0xFFFF}) {
        uint8_t hdr[16] = {1, 0, 0, 0, 0xFF, 1, 0, 0};
        ddc_put_u16(hdr + 8, sdu_leng);
        ddc_put_u16(hdr + 12, 2);
        uint32_t words[4];
        memcpy(words, hdr, sizeof(words));
        app_->start_T_RETURN_DATA(1, words, 50, sock_->m_upeer_ip, ddc_port_, __func__, __LINE__);
        EXPECT_EQ(1, TickAndHandle(1));
        std::vector<ddc_frame_t> f;
        const std::vector<uint8_t> cmds = Cmds(&f);
        if (sdu_leng > APP_MAX_RETURN_SDU_LENG) {
            EXPECT_TRUE(cmds.empty()) << sdu_leng;
            continue;
        }
        ASSERT_EQ((std::vector<uint8_t>{GWAPP_GET_PARAM_REQ, GWAPP_DATA_REQ}), cmds);
        ASSERT_EQ(8u + 16 + sdu_leng, f[1].payload_len);
        const uint8_t* p = f[1].payload + 8;
        EXPECT_EQ(0, memcmp(p, hdr, 16)) << "the header as carried";
        for (uint32_t i = 16; i < 16u + sdu_leng; i++)
            ASSERT_EQ(static_cast<uint8_t>(i - 32), p[i]) << i;
    }
}

TEST_F(AppShell, ServiceEchoIgnoresStaleAndMissingHandles) {
    app_->_svc_id = 1;
    Line("apm app ech 1");
    app_->start_T_SVC_ECHO();
    Tick(100);                 // the expiry waits in App's queue
    app_->start_T_SVC_ECHO();  // a new echo timer: the waiting expiry is stale
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, app_->Service());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Has(out, "gApp->T_SVC_ECHO_timer=0x")) << out;
    EXPECT_EQ(0, Recv(200).cmd);

    Tick(100);
    app_->stop_T_SVC_ECHO(__func__, __LINE__);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, app_->Service());
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Has(out, "T_SVC_ECHO_timer=0 \n")) << out;
    EXPECT_EQ(0, Recv(200).cmd);

    // Three answers missing: the echo goes on.
    app_->req_seq_index = 10;
    app_->rsp_seq_index = 7;
    app_->start_T_SVC_ECHO();
    Tick(100);
    EXPECT_EQ(0, app_->Service());
    ddc_frame_t f = Recv();
    ASSERT_EQ(GWAPP_SVC_ECHO_REQ, f.cmd);
    EXPECT_EQ(11, ddc_get_u16(f.payload + 2));
    // More missing: DDC no longer holds the application, which registers again 2 s later with
    // its table emptied.
    app_->req_seq_index = 10;
    app_->rsp_seq_index = 5;
    ASSERT_TRUE(app_->add_rnti_reg_info(0x4444, 0, 0));
    Tick(100);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, app_->Service());
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Has(out, "Check svc=1 seq_index snd=10 rcv=5 diff=5: registers again")) << out;
    EXPECT_EQ(nullptr, app_->T_SVC_ECHO_timer);
    EXPECT_EQ(nullptr, app_->get_equipid_reg_info(0x4444));
    EXPECT_EQ(0, Recv(200).cmd);
    Tick(40);
    EXPECT_EQ(0, app_->Service());
    f = Recv();
    ASSERT_EQ(GWAPP_SVC_REG_REQ, f.cmd);
    app_->stop_wait_SVC_REG_RSP(__func__, __LINE__);
}

}  // namespace
