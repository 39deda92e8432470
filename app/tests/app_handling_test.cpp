// app's handling of DDC's messages, against a test DDC over loopback UDP: echo and boot times,
// device information and log files, log text, deregistration, the service application's
// registration and echo timers (driven tick by tick) and the reassembly of frames.
#include <arpa/inet.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app.h"
#include "app_args.h"
#include "app_print.h"
#include "app_socket.h"
#include "app_test_ddc.h"
#include "app_vorel.h"
#include "ddc_frame.h"
#include "ddc_reassembly_cases.h"
#include "mw_init.h"
#include "mw_timer.h"

namespace {

using namespace app_test;

// Most tests here hand app one DDC frame with SendAndHandle and read the answers with Recv, in the
// order app sent them; the reassembly tests call recv_proc themselves to choose where a datagram
// is cut. The fixture adds nothing to its base, so app, its socket and the log directory come from
// there. Service handles one waiting message and returns 0, or -1 when none waits, so a -1 proves
// that nothing reached the App task. Time moves by Tick, whose step is 50 ms (200 ticks are 10 s),
// and an expiry takes effect at the Service after it. An answer left unread would be taken for the
// next one expected.
class AppHandling : public AppWithTestDdc {};

TEST_F(AppHandling, EchoWithANewBootTimeEmptiesTheTableBeforeTheAnswer) {
    SetUpDevice(0x1234, 5);
    // Bytes 0 and 1 are the echo's index, which the answer must bring back; the last four bytes
    // are DDC's boot time, here still the one app knows.
    SendAndHandle(GWAPP_ECHO_REQ, {0, 7, 0, 0, 0, 0, 0, 1});
    ddc_frame_t f = Recv();
    ASSERT_EQ(GWAPP_ECHO_RSP, f.cmd);
    EXPECT_EQ(7, ddc_get_u16(f.payload));
    EXPECT_EQ(1u, app_->get_active_rnti_count()) << "same boot time";
    // Boot time 2 differs from the stored 1, so DDC has restarted and its old devices no longer
    // count.
    SendAndHandle(GWAPP_ECHO_REQ, {0, 8, 0, 0, 0, 0, 0, 2});
    EXPECT_EQ(GWAPP_ECHO_RSP, Recv().cmd);
    EXPECT_EQ(0u, app_->get_active_rnti_count());
    EXPECT_EQ(2u, app_->vorel_boot_time);
}

TEST_F(AppHandling, DeviceInformationOpensTheLogFileAndLogTextLandsThere) {
    SetUpDevice(0x1234, 5);
    app_rnti_reg_info_t* e = app_->get_equipid_reg_info(0x1234);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(5u, e->rnti);
    ASSERT_NE(nullptr, e->fp);
    const std::string text = "meter says hello\n";
    // The same text arrives twice, first under stack id 9, which is not this device's, then under
    // its own 5. Byte 5 of the log header carries the id and the text starts at byte 8.
    for (uint16_t stack_id : {9, 5}) {
        Bytes log = {2, 0, 0, 0, 0, static_cast<uint8_t>(stack_id), 0, 0};
        log.insert(log.end(), text.begin(), text.end());
        Bytes p = u32_payload(0x1234, 8);
        // Bytes 6 and 7 must give the length of what follows the 8-byte header; app drops a data
        // indication that holds less than it says.
        ddc_put_u16(p.data() + 6, static_cast<uint16_t>(log.size()));
        p.insert(p.end(), log.begin(), log.end());
        SendAndHandle(GWAPP_DATA_IND, p);
    }
    // Both indications count, since each names the known equipment id; the stack id decides only
    // what is written to the file.
    EXPECT_EQ(2u, e->data_ind_cnt);
    glob_t g;
    ASSERT_EQ(0, glob((dir_ + "/dev_1234_*.txt").c_str(), 0, nullptr, &g));
    ASSERT_EQ(1u, g.gl_pathc);
    std::ifstream in(g.gl_pathv[0]);
    globfree(&g);
    // The entry still holds the file open here, so the text is found only if app does not leave it
    // in the stream's buffer.
    const std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, found) << "only the text with the device's own stack id";
}

// Links planted at every name the device's file may take in the next seconds: the file they
// point to stays as it was, the refusal is said, and the device is served without its file.
TEST_F(AppHandling, DeviceFileIsNotWrittenThroughALinkPlantedAtItsName) {
    // Lets app's lines reach standard output, where the refusal is looked for below.
    app_register_print_block();
    // This path lies beside dir_, not in it, so the test removes the file itself at its end.
    const std::string outside = dir_ + "_outside.txt";
    std::ofstream(outside) << "keep me\n";
    const time_t now = time(nullptr);
    // The file name holds the time to the second, and the second in which app opens it is not
    // known beforehand. Twelve names, from one second back to ten ahead, leave room for a slow
    // run.
    for (time_t t = now - 1; t <= now + 10; t++) {
        tm lt;
        localtime_r(&t, &lt);
        char name[64];
        // The format must stay the same as app's own, or the links stand at names app does not
        // use. tm_mon counts from 0, so 5 March at 14:07:09 gives dev_1234_0205_140709.txt.
        snprintf(name, sizeof(name), "dev_1234_%02d%02d_%02d%02d%02d.txt", lt.tm_mon, lt.tm_mday,
                 lt.tm_hour, lt.tm_min, lt.tm_sec);
        // With an error code passed, a link that cannot be made does not throw.
        std::error_code ec;
        std::filesystem::create_symlink(outside, dir_ + "/" + name, ec);
    }
    testing::internal::CaptureStdout();
    SetUpDevice(0x1234, 5);
    const std::string out = testing::internal::GetCapturedStdout();
    app_rnti_reg_info_t* e = app_->get_equipid_reg_info(0x1234);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(5u, e->rnti);
    // Only the file is missing: the stack id above shows that the device's information was still
    // taken.
    EXPECT_EQ(nullptr, e->fp);
    EXPECT_NE(std::string::npos, out.find(" is a symbolic link: refused, not written")) << out;
    std::ifstream in(outside);
    EXPECT_EQ("keep me\n",
              std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    std::filesystem::remove(outside);
}

// Hard links planted at every name the device's file may take: the file they name stays as it
// was, and the device's file is a new one of app's own.
TEST_F(AppHandling, DeviceFileIsNotWrittenThroughAHardLinkPlantedAtItsName) {
    app_register_print_block();
    const std::string outside = dir_ + "_outside.txt";
    std::ofstream(outside) << "keep me\n";
    const time_t now = time(nullptr);
    // As for symbolic links, each second in which app may open the file gets its own name. The
    // names must match app's format: with no link in the way, the checks below would pass without
    // testing anything.
    for (time_t t = now - 1; t <= now + 10; t++) {
        tm lt;
        localtime_r(&t, &lt);
        char name[64];
        snprintf(name, sizeof(name), "dev_1234_%02d%02d_%02d%02d%02d.txt", lt.tm_mon, lt.tm_mday,
                 lt.tm_hour, lt.tm_min, lt.tm_sec);
        std::error_code ec;
        // A hard link needs both names on one file system, which a path beside dir_ normally
        // gives.
        std::filesystem::create_hard_link(outside, dir_ + "/" + name, ec);
    }
    testing::internal::CaptureStdout();
    SetUpDevice(0x1234, 5);
    testing::internal::GetCapturedStdout();
    app_rnti_reg_info_t* e = app_->get_equipid_reg_info(0x1234);
    ASSERT_NE(nullptr, e);
    // Unlike with a symbolic link, the device does get its file here.
    ASSERT_NE(nullptr, e->fp);
    fputs("device text\n", e->fp);
    // Without the flush the text could still sit in the stream's buffer, and the outside file
    // would look untouched even if both were the same file.
    fflush(e->fp);
    std::ifstream in(outside);
    EXPECT_EQ("keep me\n",
              std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    std::filesystem::remove(outside);
}

TEST_F(AppHandling, EquipmentReportedUnderAnotherStackIdDropsTheOldEntry) {
    SetUpDevice(0x1234, 5);
    SetUpDevice(0x5678, 6);
    // Relies on the table being filled in order, so that the second device is entry 1. Two entries
    // now hold 0x1234, under stack ids 5 and 6.
    app_->rnti_reg_info[1].equip_id = 0x1234;  // the same equipment behind stack id 6
    Bytes info(16, 0);
    // The equipment id stands at bytes 4 and 12 and the stack id at byte 8; byte 1, the result,
    // stays 0 for success. The information confirms stack id 5, so the entry under 6 must go.
    ddc_put_u32(info.data() + 4, 0x1234);
    ddc_put_u32(info.data() + 8, 5);
    ddc_put_u32(info.data() + 12, 0x1234);
    SendAndHandle(GWAPP_DEVICE_INFO_RSP, info);
    EXPECT_EQ(1u, app_->get_active_rnti_count());
    EXPECT_EQ(nullptr, app_->get_rnti_reg_info(6));
    EXPECT_NE(nullptr, app_->get_rnti_reg_info(5));
}

TEST_F(AppHandling, DeregistrationOfAKnownDeviceIsAnswered) {
    SetUpDevice(0x1234, 5);
    SendAndHandle(GWAPP_DEREG_IND, u32_payload(0x9999, 4));  // unknown: dropped, no answer
    EXPECT_EQ(1u, app_->get_active_rnti_count());
    SendAndHandle(GWAPP_DEREG_IND, u32_payload(0x1234, 4));
    ddc_frame_t f = Recv();
    ASSERT_EQ(GWAPP_DEREG_RSP, f.cmd);
    // Had the unknown device been answered, its response would have come first and shown 0x9999
    // here.
    EXPECT_EQ(0x1234u, ddc_get_u32(f.payload));
    EXPECT_EQ(0u, app_->get_active_rnti_count());
    EXPECT_EQ(-1, app_->Service()) << "nothing else reached the App task";
}

TEST_F(AppHandling, ForEverReturnsWhileTheTriggerStands) {
    SetUpDevice(0x1234, 5);
    app_->is_return_trig = 1;
    // Bytes 14 and 15 are the send limit, here 0xFFFF; bytes 12 and 13, the count so far, stay 0
    // in every round. Bytes 8 and 9 give no test data, so the PDU is its 16-byte header alone.
    Bytes pdu = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    for (int i = 0; i < 5; i++) {
        Bytes p = u32_payload(0x1234, 8);
        ddc_put_u16(p.data() + 6, 16);
        p.insert(p.end(), pdu.begin(), pdu.end());
        SendAndHandle(GWAPP_DATA_IND, p);
        // Each return sends a parameter query before its data request; both must be read, or the
        // next round would start with a leftover frame.
        ASSERT_EQ(GWAPP_GET_PARAM_REQ, Recv().cmd);
        ddc_frame_t d = Recv();
        ASSERT_EQ(GWAPP_DATA_REQ, d.cmd);
        EXPECT_EQ(i + 1, d.payload[4])
            << "the entry's data-request index (the session query took 0)";
    }
    EXPECT_EQ(1, app_->is_return_trig);
}

TEST_F(AppHandling, ReturnAfterAWaitGoesOutOnTheTimersExpiry) {
    SetUpDevice(0x1234, 5);
    // Bytes 10 and 11 ask for a wait of 100 ms, which is two ticks of 50 ms; bytes 8 and 9
    // announce the two data bytes at the end.
    Bytes pdu = {1, 0, 0, 0, 0, 1, 1, 0, 0, 2, 0, 100, 0, 0, 0, 0, 0x11, 0x22};
    Bytes p = u32_payload(0x1234, 8);
    ddc_put_u16(p.data() + 6, static_cast<uint16_t>(pdu.size()));
    p.insert(p.end(), pdu.begin(), pdu.end());
    SendAndHandle(GWAPP_DATA_IND, p);
    ASSERT_EQ(1u, app_->return_data_pending());
    Tick(1);
    // After 50 ms of the 100 the timer has not expired, so no message waits.
    EXPECT_EQ(-1, app_->Service());
    Tick(1);
    ASSERT_EQ(0, app_->Service());
    EXPECT_EQ(0u, app_->return_data_pending()) << "a one-shot's handle is cleared";
    EXPECT_EQ(GWAPP_GET_PARAM_REQ, Recv().cmd);
    ddc_frame_t d = Recv();
    ASSERT_EQ(GWAPP_DATA_REQ, d.cmd);
    // The 8-byte request header and the whole PDU, 16 header bytes and 2 of data.
    EXPECT_EQ(8u + 18, d.payload_len);
}

TEST_F(AppHandling, ServiceApplicationRegistersEchoesAndRegistersAnew) {
    // Set directly, in place of a command-line argument; a service application registers itself
    // with DDC rather than waiting for DDC's set-up.
    app_->_svc_id = 1;
    app_->start_SVC_REG_REQ(T_SVC_REG_REQ_START_TIMEOUT, sock_->m_upeer_ip, ddc_port_);
    // The start delay is 40 ticks, or 2 s: nothing may go out at 39.
    Tick(39);
    EXPECT_EQ(-1, app_->Service());
    Tick(1);
    ASSERT_EQ(0, app_->Service());
    ddc_frame_t f = Recv();
    ASSERT_EQ(GWAPP_SVC_REG_REQ, f.cmd);
    EXPECT_EQ(1, f.payload[0]);
    Tick(200);  // unanswered: again every 10 s
    ASSERT_EQ(0, app_->Service());
    EXPECT_EQ(GWAPP_SVC_REG_REQ, Recv().cmd);
    // A response for another service id is ignored.
    SendAndHandle(GWAPP_SVC_REG_RSP, {2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5});
    // The wait still runs, so the request would be repeated.
    EXPECT_NE(nullptr, app_->T_wait_SVC_REG_RSP_timer);
    // Byte 0 is the service id, bytes 6 and 7 the number of devices and the last four bytes DDC's
    // boot time; one 8-byte item for each device follows.
    Bytes rsp = {1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5};
    Bytes dev = u32_payload(0x1234, 8);
    rsp.insert(rsp.end(), dev.begin(), dev.end());
    SendAndHandle(GWAPP_SVC_REG_RSP, rsp);
    EXPECT_EQ(nullptr, app_->T_wait_SVC_REG_RSP_timer);
    EXPECT_EQ(1u, app_->get_active_rnti_count());
    EXPECT_EQ(GWAPP_DEVICE_INFO_REQ, Recv().cmd);
    // The echo's period is 100 ticks, or 5 s, and its one expiry sends both the echo and the
    // question for the device's information.
    Tick(100);
    ASSERT_EQ(0, app_->Service());
    f = Recv();
    ASSERT_EQ(GWAPP_SVC_ECHO_REQ, f.cmd);
    EXPECT_EQ(0, ddc_get_u16(f.payload + 2)) << "the first echo carries index 0";
    EXPECT_EQ(GWAPP_DEVICE_INFO_REQ, Recv().cmd) << "a device still without information";
    // DDC restarted: the echo stops and registration starts again 12 s later.
    SendAndHandle(GWAPP_SVC_ECHO_RSP, {1, 0, 0, 0, 0, 0, 0, 9});
    EXPECT_EQ(nullptr, app_->T_SVC_ECHO_timer);
    // The sum is 0 only when the table counts no device and the search by equipment id finds none
    // either.
    EXPECT_EQ(0u, app_->get_active_rnti_count() + (app_->get_equipid_reg_info(0x1234) != nullptr))
        << "the restarted DDC's devices are its own to tell";
    EXPECT_EQ(0, Recv(100).cmd);
    // 12 s are 240 ticks, so one tick short of that must still be silent.
    Tick(239);
    EXPECT_EQ(-1, app_->Service());
    Tick(1);
    ASSERT_EQ(0, app_->Service());
    EXPECT_EQ(GWAPP_SVC_REG_REQ, Recv().cmd);
    // The request has started the wait for its response again; stopping it keeps the timer from
    // running on past the test.
    app_->stop_wait_SVC_REG_RSP(__func__, __LINE__);
}

TEST_F(AppHandling, ReassemblyKeepsWhatFollowsABadFrame) {
    const uint32_t ip = sock_->m_upeer_ip;
    Bytes echo = frame_of(GWAPP_ECHO_REQ, {0, 1, 0, 0, 0, 0, 0, 1});
    // Split over two datagrams.
    sock_->recv_proc(echo.data(), 5, ip, ddc_port_);
    // Five bytes are the four 0x16 and the command, too few to know the frame's length, so they
    // are held.
    EXPECT_EQ(-1, app_->Service());
    sock_->recv_proc(echo.data() + 5, static_cast<uint32_t>(echo.size() - 5), ip, ddc_port_);
    ASSERT_EQ(0, app_->Service());
    EXPECT_EQ(GWAPP_ECHO_RSP, Recv().cmd);
    // A bad CRC followed by a good frame in one datagram: the good one is taken with it.
    Bytes two = echo;
    // Byte 10 is the third payload byte. Start and length stay good, so app can still tell where
    // the bad frame ends and the next begins.
    two[10] ^= 1;
    two.insert(two.end(), echo.begin(), echo.end());
    sock_->recv_proc(two.data(), static_cast<uint32_t>(two.size()), ip, ddc_port_);
    EXPECT_EQ(0u, sock_->rcv_buff_total_leng);
    ASSERT_EQ(0, app_->Service()) << "the frame behind the bad one is taken at once";
    EXPECT_EQ(GWAPP_ECHO_RSP, Recv().cmd);
    // One message only: the bad frame was not passed on.
    EXPECT_EQ(-1, app_->Service());
    // The last byte is not 0x16, so this opens no frame, but four bytes are fewer than a header
    // and are kept for now.
    Bytes stx = {0x16, 0x16, 0x16, 0x17};
    sock_->recv_proc(stx.data(), 4, ip, ddc_port_);
    EXPECT_EQ(4u, sock_->rcv_buff_total_leng);
    // Four bytes other than 0x16 at the start drop everything held; the rest of a frame behind
    // them is lost with them.
    sock_->recv_proc(echo.data() + 4, static_cast<uint32_t>(echo.size() - 4), ip, ddc_port_);
    EXPECT_EQ(0u, sock_->rcv_buff_total_leng);
    EXPECT_EQ(-1, app_->Service());
    // A datagram that opens a frame of its own drops what is held before it and is taken.
    sock_->recv_proc(stx.data(), 4, ip, ddc_port_);
    // The 4 bytes held and this whole frame arrive apart; it is the frame's own start that tells
    // app to let the held ones go.
    sock_->recv_proc(echo.data(), static_cast<uint32_t>(echo.size()), ip, ddc_port_);
    EXPECT_EQ(0u, sock_->rcv_buff_total_leng);
    ASSERT_EQ(0, app_->Service());
    EXPECT_EQ(GWAPP_ECHO_RSP, Recv().cmd);
}

// Each outcome of the reassembly writes its own line.
TEST_F(AppHandling, ReassemblyOutcomesWriteTheirLines) {
    app_register_print_block();
    const uint32_t ip = sock_->m_upeer_ip;
    const DdcReassemblyLines lines = {"[APP]", "[ABN]", "[ABN]", "[ABN]", "", ""};
    for (const DdcReassemblyCase& c : ddc_reassembly_cases(
             frame_of(GWAPP_ECHO_REQ, {0, 1, 0, 0, 0, 0, 0, 1}), APP_SOCKET_RCV_BUFF_SIZE, lines)) {
        // A capture for each case, so that a line written by an earlier case cannot satisfy a
        // later one.
        testing::internal::CaptureStdout();
        for (const Bytes& d : c.datagrams)
            sock_->recv_proc(d.data(), static_cast<uint32_t>(d.size()), ip, ddc_port_);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find(c.line)) << c.line << "\n" << out;
        // Handles what the case delivered and reads each answer, leaving nothing queued for the
        // next case.
        while (app_->Service() == 0)
            Recv();
        // A case may end with part of a frame held, which would otherwise run into the next case's
        // first datagram.
        sock_->rcv_buff_total_leng = 0;
    }
}

TEST(AppArgs, DefaultsAndServicePrompt) {
    char prog[] = "app";
    char* none[] = {prog};
    app_args_t a;
    app_parse_args(1, none, &a);
    EXPECT_EQ(0, a.svc_id);
    EXPECT_EQ(50001, a.my_port);
    EXPECT_STREQ("127.0.0.1", a.peer_ip);
    EXPECT_EQ(50000, a.peer_port);
    char ff[] = "ff";
    char* svc[] = {prog, ff};
    testing::internal::CaptureStdout();
    app_parse_args(2, svc, &a);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0xFF, a.svc_id);
    // The default port is 50001 plus the service id: 50001 + 255 = 50256.
    EXPECT_EQ(50256, a.my_port);
    char prompt[32];
    app_prompt(a.svc_id, prompt, sizeof(prompt));
    EXPECT_STREQ("MON_FF> ", prompt);
    app_prompt(0, prompt, sizeof(prompt));
    EXPECT_STREQ("APP> ", prompt);
}

// A value is read whole and in range, or the usage goes out with 2; "-h" and "--help" give it
// with 0; good arguments, none or some of them, start (APP_ARGS_START) with no usage at all.
TEST(AppArgs, UsageWhenAskedOrWrong) {
    // The service id is read as hexadecimal, with or without 0x, and must fit a byte: "ff" is 255,
    // while "100" is 256 and refused. Ports are decimal, from 1 to 65535.
    const struct {
        std::vector<std::string> args;
        int result;
        const char* said;  // on standard error
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"0", "99999"}, 2, "app: myport \"99999\" refused\n"},
        {{"0", "0"}, 2, "app: myport \"0\" refused\n"},
        {{"0", "500x"}, 2, "app: myport \"500x\" refused\n"},
        {{"100"}, 2, "app: svc_id \"100\" refused\n"},
        {{"zz"}, 2, "app: svc_id \"zz\" refused\n"},
        {{"0", "50001", "127.0.0"}, 2, "app: peer_ip \"127.0.0\" refused\n"},
        {{"0", "50001", "127.0.0.1", "70000"}, 2, "app: peer_port \"70000\" refused\n"},
        {{"0", "50001", "127.0.0.1", "50000", "x"}, 2, "app: argument \"x\" refused\n"},
        {{"0x1f", "60000", "10.0.0.2", "50002"}, APP_ARGS_START, ""},
        {{"0", "65535"}, APP_ARGS_START, ""},
        {{}, APP_ARGS_START, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"app"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers go into the strings of words, so words must be complete by now; adding to
        // it later could move them. No null pointer ends argv, so the parser has to go by the
        // count.
        for (auto& w : words)
            argv.push_back(&w[0]);
        app_args_t a;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int rc = app_parse_args(static_cast<int>(argv.size()), argv.data(), &a);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.result, rc) << words.back();
        if (c.result == APP_ARGS_START) {
            EXPECT_EQ(std::string::npos, (out + err).find("usage")) << out << err;
            continue;
        }
        // Usage that was asked for goes to standard output, usage after a wrong argument to
        // standard error.
        const std::string& usage = c.result == 0 ? out : err;
        // Position 0 means the refusal comes before the usage; an empty text matches there too.
        EXPECT_EQ(0u, usage.find(c.said)) << usage;
        EXPECT_NE(std::string::npos, usage.find("usage: app [svc_id] [myport]")) << usage;
    }
    // The last good case's values.
    char prog[] = "app", svc[] = "0x1f", port[] = "60000", ip[] = "10.0.0.2", peer[] = "50002";
    // The loop checks results and output but not the values stored, so they are read here.
    char* good[] = {prog, svc, port, ip, peer};
    app_args_t a;
    EXPECT_EQ(APP_ARGS_START, app_parse_args(5, good, &a));
    EXPECT_EQ(0x1F, a.svc_id);
    EXPECT_EQ(60000, a.my_port);
    EXPECT_STREQ("10.0.0.2", a.peer_ip);
    EXPECT_EQ(50002, a.peer_port);
}

}  // namespace
