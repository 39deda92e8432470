// What strangers on DDC's port make DDC print, at the print mask kesagw starts DDC with: each
// kind of refused or undecodable datagram is said once per sender and then counted, so a
// thousand datagrams of one kind give a line or two, not a thousand. app's own refusals are said
// each time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "ddc_app.h"
#include "ddc_frame.h"
#include "ddc_print.h"
#include "ddc_socket.h"
#include "mw_block_pool.h"
#include "support/ddc_bytes.h"
#include "support/ddc_link_test.h"

namespace {

// DDC's print mask as kesagw's start-up sets it: errors, abnormalities and deregistrations.
constexpr int32_t kKesagwDdcMask = 0x08000003;

class DdcStrangerLinesTest : public DdcLinkTest {
protected:
    void SetUp() override {
        DdcLinkTest::SetUp();
        MwPrintMask::EnableBlk(MW_BLK_DDC, kKesagwDdcMask, "DDC");
        Register(0x41, 0xE0000041);
        // Service 9 is held by its application on port 39009.
        Send(frame_of(GWAPP_SVC_REG_REQ, {9, 0, 0, 0}), 39009);
        ServeAll();
        ASSERT_NE(ddc_->isSvcAppInfo(9, 0), nullptr);
    }
    void TearDown() override {
        MwPrintMask::EnableBlk(MW_BLK_DDC, DDC_PRINT_MASK, "DDC");
        DdcLinkTest::TearDown();
    }

    void Send(const Bytes& d, uint16_t port) {
        sock_->recv_proc(d.data(), static_cast<uint32_t>(d.size()), kLoopback, port);
    }

    // The lines that n datagrams d from port make (dumps included), DDC's queue served as they
    // come.
    size_t LinesOf(const Bytes& d, uint16_t port, int n, std::string* text) {
        DdcOutputCapture out;
        for (int i = 0; i < n; i++) {
            Send(d, port);
            if (i % 50 == 49)
                ServeAll();
        }
        ServeAll();
        *text = out.Text();
        return Lines(*text);
    }

    static size_t Lines(const std::string& text) {
        size_t lines = 0;
        for (char c : text)
            lines += c == '\n';
        return lines;
    }

    static Bytes EchoRsp() {
        return frame_of(GWAPP_ECHO_RSP, {0, 2, 0, 0, 0x12, 0x34, 0x56, 0x78});
    }
};

struct StrangerCase {
    const char* kind;
    Bytes datagram;
    const char* line;  // said once
};

std::vector<StrangerCase> stranger_cases() {
    const Bytes f = frame_of(GWAPP_ECHO_RSP, {0, 2, 0, 0, 0x12, 0x34, 0x56, 0x78});
    Bytes stx = f;
    stx[3] = 0x17;
    Bytes crc = f;
    crc[10] ^= 0xFF;
    Bytes len = f;
    len[6] = 0;
    len[7] = 2;
    Bytes etx = f;
    etx[18] = 0;
    const Bytes half(f.begin(), f.begin() + 10);
    const Bytes info = frame_of(GWAPP_DEVICE_INFO_REQ, cat({{9, 0, 0, 0}, be32(0x41)}));
    const Bytes twice = cat({info, info});
    return {
        {"bad STX", stx, "STX ERROR of ip=127.0.0.1 port="},
        {"bad CRC", crc, "recv_proc] CRC ERROR cal="},
        {"lying length", len, "LENGTH ERROR length=2 (6~8187)"},
        {"bad ETX", etx, "ETX ERROR val=0x00"},
        {"unknown command", frame_of(0x55, {1, 2, 3, 4}), "abnormal command=0x55"},
        {"master command", f, "cmd=0xff from ip=127.0.0.1 port="},
        {"half frames", half, "10 bytes held dropped"},
        {"short echo", frame_of(GWAPP_SVC_ECHO_REQ, {}),
         "rcv_vorel_svc_echo_req] want_len=8 rcv_len=0"},
        {"short registration", frame_of(GWAPP_SVC_REG_REQ, {1}),
         "rcv_app_ddc_svc_reg_req] want_len=4 rcv_len=1"},
        {"service id 0", frame_of(GWAPP_SVC_REG_REQ, {0, 0, 0, 0}), "svc_id=0x0 is app's, refused"},
        {"service held", frame_of(GWAPP_SVC_REG_REQ, {9, 0, 0, 0}),
         "isSvcAppInfo] svc_id=0x9 ip=127.0.0.1 port=39009 already exist"},
        {"deregistration", frame_of(GWAPP_SVC_DEREG_REQ, {7, 0, 0, 0}),
         "deregSvcAppInfo] svc_id=0x7 ip=127.0.0.1 port="},
        {"echo answer", frame_of(GWAPP_SVC_ECHO_RSP, cat({{9, 0}, be16(1), be32(1)})),
         "svc_id=0x9 from ip=127.0.0.1 port="},
        {"unknown service's echo", frame_of(GWAPP_SVC_ECHO_RSP, cat({{7, 0}, be16(1), be32(1)})),
         "APP_DDC_SVC_ECHO_RSP svc_id=0x7 not exist"},
        {"service data", frame_of(GWAPP_SVC_DATA_REQ, cat({be32(0x41), {0, 9}, be16(1), {5}})),
         "rcv_app_ddc_svc_data_req] svc_id=0x9 from ip=127.0.0.1 port="},
        {"unknown service's data",
         frame_of(GWAPP_SVC_DATA_REQ, cat({be32(0x41), {0, 7}, be16(1), {5}})),
         "rcv_app_ddc_svc_data_req] svc_id=0x7 not exist"},
        {"unknown device's data",
         frame_of(GWAPP_SVC_DATA_REQ, cat({be32(0x99), {0, 9}, be16(1), {5}})),
         "device_id=0x99 not exist"},
        {"unregistered service's echo request",
         frame_of(GWAPP_SVC_ECHO_REQ, cat({{7, 0}, be16(1), be32(1)})),
         "svc_id=0x7 not registered: echo not confirmed"},
        {"another's echo request", frame_of(GWAPP_SVC_ECHO_REQ, cat({{9, 0}, be16(1), be32(1)})),
         "rcv_app_ddc_svc_echo_req] svc_id=0x9 from ip=127.0.0.1 port="},
        {"request repeated in a datagram", twice, "1 repeated requests in one datagram"},
        {"unknown device's information",
         frame_of(GWAPP_DEVICE_INFO_REQ, cat({{9, 0, 0, 0}, be32(0x99)})),
         "rcv_app_ddc_device_info_req] dev_type=0 device_id=0x99 not exist"},
    };
}

// A thousand datagrams of each kind, each kind from a stranger of its own, and all of them again
// from one stranger: a line or two a kind, the rest counted.
TEST_F(DdcStrangerLinesTest, EachKindIsSaidOncePerStrangerThenCounted) {
    const std::vector<StrangerCase> cases = stranger_cases();
    uint64_t counted = 0;
    uint16_t port = 41000;
    for (const StrangerCase& c : cases) {
        std::string text;
        const size_t lines = LinesOf(c.datagram, port++, 1000, &text);
        EXPECT_NE(text.find(c.line), std::string::npos) << c.kind << "\n" << text;
        // The line of the refusal, a dump behind it for some, and a summary should one be due.
        EXPECT_LE(lines, 3u) << c.kind << "\n" << text.substr(0, 3000);
        counted += 1000;
    }
    EXPECT_GE(sock_->m_refusals.total() + ddc_->m_appInterface->m_refusals.total(), counted);
    // One stranger sending every kind in turn.
    DdcOutputCapture out;
    for (int i = 0; i < 200; i++) {
        for (const StrangerCase& c : cases)
            Send(c.datagram, 42000);
        ServeAll();
    }
    const std::string text = out.Text();
    EXPECT_LE(Lines(text), 3 * cases.size()) << text.substr(0, 3000);
    // The service's application is still served.
    EXPECT_NE(ddc_->isSvcAppInfo(9, 0), nullptr);
}

uint32_t g_clock_ms = 0;
uint32_t test_clock() {
    return g_clock_ms;
}

// A burst of a stranger's datagrams that ends is summed up once its summary is due, with no
// datagram after it: the receive loop's idle wake-up says the count.
TEST_F(DdcStrangerLinesTest, ABurstThatEndsIsSummedUpOnceItsSummaryIsDue) {
    sock_->m_refusals.SetClock(test_clock);
    g_clock_ms = 1000;
    std::string text;
    LinesOf(stranger_cases()[0].datagram, 43000, 20, &text);
    EXPECT_EQ(text.find("more datagrams"), std::string::npos) << text;
    DdcOutputCapture out;
    g_clock_ms = 10999;
    sock_->Idle();
    EXPECT_EQ(out.Text().find("more datagrams"), std::string::npos) << out.Text();
    g_clock_ms = 11000;
    sock_->Idle();
    EXPECT_NE(out.Text().find("] 19 more datagrams of senders not app refused or not decoded"),
              std::string::npos)
        << out.Text();
    // Said once.
    g_clock_ms = 30000;
    const size_t said = out.Text().size();
    sock_->Idle();
    EXPECT_EQ(out.Text().size(), said) << out.Text();
    sock_->m_refusals.SetClock(nullptr);
}

int SvcApps(Ddc* d) {
    int n = 0;
    for (int id = 1; id < 256; id++)
        n += d->isSvcAppInfo(static_cast<uint8_t>(id), 0) != nullptr;
    return n;
}

// A flood of every kind from 8 stranger ports, some registering service ids of their own: what
// the pools lack afterwards is one timer entry (a message block with its 128-byte buffer) per
// service application registered, its echo supervision, held until its echoes go unanswered
// (four, 5 s apart) and it is dropped; then every block is back.
TEST_F(DdcStrangerLinesTest, FloodOfStrangersHoldsOnlyTheirRegistrationsUntilTheirEchoesFail) {
    const std::vector<StrangerCase> cases = stranger_cases();
    // Timer entries only: the socket's own thread holds a heap buffer now and then while it
    // waits for a datagram.
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    const uint32_t before = pool->FreeDataBlocks(MDB_128);
    const int held_before = SvcApps(ddc_);
    for (int i = 0; i < 8000; i++) {
        const uint16_t port = static_cast<uint16_t>(43000 + i % 8);
        if (i % 100 < 8)
            Send(frame_of(GWAPP_SVC_REG_REQ, {static_cast<uint8_t>(20 + i % 8), 0, 0, 0}), port);
        else
            Send(cases[static_cast<size_t>(i) % cases.size()].datagram, port);
        if (i % 50 == 49)
            ServeAll();
    }
    ServeAll();
    const int held = SvcApps(ddc_);
    EXPECT_EQ(held, held_before + 8);
    EXPECT_EQ(pool->FreeDataBlocks(MDB_128) + static_cast<uint32_t>(held - held_before), before);
    // 30 s of ticks: no stranger answers its echoes.
    for (int t = 0; t < 600; t++) {
        Ticks(1);
        ServeAll();
    }
    EXPECT_EQ(SvcApps(ddc_), 0);
    EXPECT_EQ(pool->FreeDataBlocks(MDB_128), before + static_cast<uint32_t>(held_before));
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// A thousand datagrams longer than the receive buffer from one stranger, through the socket's
// own receive loop: one line, the rest counted. app's are said each time.
TEST_F(DdcStrangerLinesTest, OversizeDatagramsOfAStrangerAreSaidOnceThenCounted) {
    UdpPeer stranger;
    const Bytes big(DDC_SOCKET_RECV_SIZE + 1, 0x5A);
    Bytes crc = EchoRsp();
    crc[10] ^= 0xFF;
    DdcOutputCapture out;
    // Ten at a time, within the kernel's receive buffer; app's bad frame behind each ten says
    // when the socket has taken them.
    for (int batch = 1; batch <= 100; batch++) {
        for (int i = 0; i < 10; i++)
            stranger.SendTo(sock_->BoundPort(), big);
        app_.SendTo(sock_->BoundPort(), crc);
        for (int i = 0; i < 5000 && Count(out.Text(), "CRC ERROR") < static_cast<size_t>(batch);
             i++)
            usleep(1000);
        ASSERT_EQ(Count(out.Text(), "CRC ERROR"), static_cast<size_t>(batch)) << out.Text();
    }
    for (int i = 0; i < 3; i++)
        app_.SendTo(sock_->BoundPort(), big);
    app_.SendTo(sock_->BoundPort(), crc);
    for (int i = 0; i < 5000 && Count(out.Text(), "CRC ERROR") < 101; i++)
        usleep(1000);
    const std::string text = out.Text();
    const std::string line = "longer than the receive buffer (3072), dropped";
    EXPECT_EQ(Count(text, "from 127.0.0.1:" + std::to_string(stranger.Port()) + " " + line), 1u)
        << text.substr(0, 3000);
    EXPECT_EQ(Count(text, "from 127.0.0.1:" + std::to_string(app_.Port()) + " " + line), 3u)
        << text.substr(0, 3000);
    // Besides app's lines, the stranger's one and a summary should one be due.
    EXPECT_LE(Count(text, "\n") - Count(text, "CRC ERROR") - 3, 2u) << text.substr(0, 3000);
}

// A stranger who registers every service id from one port and answers no echo: each of its
// services is dropped after four unanswered echoes, and the drops make a line, not 253.
TEST_F(DdcStrangerLinesTest, ExpiriesOfAStrangersRegistrationsAreSaidOnceThenCounted) {
    for (int id = 1; id < 256; id++) {
        Send(frame_of(GWAPP_SVC_REG_REQ, {static_cast<uint8_t>(id), 0, 0, 0}), 44000);
        if (id % 50 == 49)
            ServeAll();
    }
    ServeAll();
    EXPECT_EQ(SvcApps(ddc_), 255);
    DdcOutputCapture out;
    // 30 s of ticks: no echo is answered.
    for (int t = 0; t < 600; t++) {
        Ticks(1);
        ServeAll();
    }
    EXPECT_EQ(SvcApps(ddc_), 0);
    const std::string text = out.Text();
    // One line of the stranger's, one of the application of service 9 on port 39009.
    EXPECT_EQ(Count(text, "rcv_timeout_svc_echo] Check svc="), 2u) << text.substr(0, 3000);
    EXPECT_EQ(Count(text, "Check svc=9 "), 1u) << text.substr(0, 3000);
    EXPECT_LE(Count(text, "\n"), 4u) << text.substr(0, 3000);
}

// app at its configured address and port is said every time: the operator sees each of its
// faults.
TEST_F(DdcStrangerLinesTest, AppsOwnRefusalsAreSaidEachTime) {
    Bytes crc = EchoRsp();
    crc[10] ^= 0xFF;
    std::string text;
    LinesOf(crc, app_.Port(), 20, &text);
    size_t said = 0;
    for (size_t at = text.find("CRC ERROR"); at != std::string::npos;
         at = text.find("CRC ERROR", at + 1))
        said++;
    EXPECT_EQ(said, 20u) << text;
    LinesOf(frame_of(0x55, {}), app_.Port(), 20, &text);
    said = 0;
    for (size_t at = text.find("abnormal command=0x55"); at != std::string::npos;
         at = text.find("abnormal command=0x55", at + 1))
        said++;
    EXPECT_EQ(said, 20u) << text;
}

}  // namespace
