// kesagw's UDP link to app as a process on the stand-in board, in a network namespace of the
// test's own (every kesagw binds port 50000): a test app on 127.0.0.1:50001 is asked for the CA
// set-up every 5 s, bad frames change nothing, and the stand-in's "sim_ddc" registers a device.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ddc_frame.h"
#include "kesagw_run.h"
#include "net_namespace.h"
#include "tests/support/ddc_bytes.h"

namespace {

constexpr int kTimeoutMs = 120000;

double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The test's app: bound where config/ddc.conf says app is (or a service application on
// another port).
class TestApp {
public:
    explicit TestApp(uint16_t port = 50001) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    ~TestApp() { close(fd_); }
    bool Bound() const { return bound_; }
    // The next frame within ms (cmd 0 when none), with the sender's port.
    ddc_frame_t Next(int ms, Bytes* buf, uint16_t* from) {
        timeval tv = {ms / 1000, (ms % 1000) * 1000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        buf->assign(9000, 0);
        sockaddr_in a = {};
        socklen_t n = sizeof(a);
        ssize_t r = recvfrom(fd_, buf->data(), buf->size(), 0, reinterpret_cast<sockaddr*>(&a), &n);
        ddc_frame_t f = {};
        if (r <= 0)
            return f;
        *from = ntohs(a.sin_port);
        if (ddc_frame_decode(buf->data(), static_cast<uint32_t>(r), 9000, true, &f) != DDC_FRAME_OK)
            f.cmd = 0;
        return f;
    }
    void SendTo(uint16_t port, const Bytes& b) {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }

    // The next frame of cmd within ms, passing over others (cmd 0 when none came); with
    // want, the first of cmd whose payload it takes.
    ddc_frame_t Expect(uint8_t cmd, Bytes* buf, int ms = 30000,
                       bool (*want)(const ddc_frame_t&) = nullptr) {
        const double end = now_s() + ms / 1000.0;
        uint16_t from = 0;
        while (now_s() < end) {
            ddc_frame_t f = Next(static_cast<int>((end - now_s()) * 1000) + 1, buf, &from);
            if (f.cmd == cmd && (want == nullptr || want(f)))
                return f;
        }
        return ddc_frame_t{};
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

Bytes frame_of(uint8_t cmd, const Bytes& payload) {
    Bytes f(payload.size() + DDC_FRAME_OVERHEAD);
    std::copy(payload.begin(), payload.end(), f.begin() + DDC_FRAME_HDR_LEN);
    ddc_frame_write(f.data(), cmd, 0, static_cast<uint32_t>(payload.size()), true);
    return f;
}

TEST(KesagwDdcLink, CaSetupEveryFiveSecondsAndSimulatedRegistration) {
    std::string why;
    ASSERT_TRUE(enter_own_net_namespace(&why)) << why;
    TestApp app;
    ASSERT_TRUE(app.Bound());
    KesagwRun run;
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    int seen = p.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs);
    ASSERT_EQ(seen, 0) << p.Output();

    Bytes buf;
    uint16_t from = 0;
    double last = 0;
    for (int i = 0; i < 3; i++) {
        ddc_frame_t f = app.Next(30000, &buf, &from);
        ASSERT_EQ(f.cmd, GWAPP_CA_SETUP_REQ) << i << "\n" << p.Output();
        EXPECT_EQ(from, 50000);
        vorel_echo_t e = {};
        ASSERT_EQ(ddc_read_echo(f.payload, f.payload_len, &e), 0u);
        EXPECT_EQ(e.seq_index, i);
        EXPECT_EQ(e.device_identifier_type, 0);
        EXPECT_EQ(f.seq, i);
        const double t = now_s();
        if (i > 0) {
            EXPECT_GE(t - last, 4.0) << "requests closer than the 5 s period";
        }
        last = t;
        // Bad frames between the requests: dropped, the link goes on.
        Bytes bad = frame_of(GWAPP_CA_SETUP_RSP, Bytes(8));
        bad[3] = 0x17;
        app.SendTo(50000, bad);
        Bytes crc = frame_of(GWAPP_ECHO_RSP, Bytes(8));
        crc[9] ^= 1;
        app.SendTo(50000, crc);
        app.SendTo(50000, frame_of(GWAPP_CA_SETUP_RSP, Bytes(7)));
    }
    EXPECT_TRUE(p.WaitFor("STX ERROR", kTimeoutMs)) << p.Output();
    EXPECT_TRUE(p.WaitFor("CRC ERROR", kTimeoutMs)) << p.Output();
    EXPECT_TRUE(p.WaitFor("want_len=8 rcv_len=7", kTimeoutMs)) << p.Output();

    size_t from_out = p.Output().size();
    ASSERT_EQ(p.Write("sim_ddc reg 21 e0000021 1 0\n"), 0);
    ASSERT_TRUE(p.WaitFor("GW APP is not connected", kTimeoutMs, from_out)) << p.Output();
    from_out = p.Output().size();
    ASSERT_EQ(p.Write("ddc\n"), 0);
    ASSERT_TRUE(p.WaitFor("REG_TRIG", kTimeoutMs, from_out)) << p.Output();
    EXPECT_TRUE(p.WaitFor("0xe0000021   0x021", kTimeoutMs, from_out)) << p.Output();

    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
}

// app's side of a device's life: set-up, registration, data both ways, refused and unknown
// requests, deregistration and the loss of the link; a service application registers and is
// dropped when it answers no echo.
TEST(KesagwDdcLink, AppCompletesRegistrationsCarriesDataAndLosesTheLink) {
    std::string why;
    ASSERT_TRUE(enter_own_net_namespace(&why)) << why;
    TestApp app;
    TestApp svc(50002);
    ASSERT_TRUE(app.Bound());
    ASSERT_TRUE(svc.Bound());
    KesagwRun run;
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    ASSERT_EQ(p.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs), 0) << p.Output();
    auto shell = [&](const std::string& line, const std::string& until) {
        const size_t from = p.Output().size();
        EXPECT_EQ(p.Write(line + "\n"), 0);
        EXPECT_TRUE(p.WaitFor(until, kTimeoutMs, from)) << line << "\n" << p.Output();
        return from;
    };
    // Repeats a shell command until its output holds text (with absent, lacks it).
    auto poll = [&](const std::string& line, const std::string& text, bool absent = false) {
        for (int i = 0; i < 100; i++) {
            const size_t from = p.Output().size();
            EXPECT_EQ(p.Write(line + "\n"), 0);
            const bool end = p.WaitFor("---------------------stat", 2000, from);
            const bool has = p.Output().find(text, from) != std::string::npos;
            if (end && has != absent)
                return true;
            usleep(100000);
        }
        return false;
    };

    // Set-up with the equipment id as the device identifier.
    Bytes buf;
    ddc_frame_t f = app.Expect(GWAPP_CA_SETUP_REQ, &buf);
    ASSERT_EQ(f.cmd, GWAPP_CA_SETUP_REQ) << p.Output();
    vorel_echo_t e = {};
    ASSERT_EQ(ddc_read_echo(f.payload, f.payload_len, &e), 0u);
    app.SendTo(50000, frame_of(GWAPP_CA_SETUP_RSP, cat({be16(e.seq_index), {1, 0}, be32(0x1111)})));
    ASSERT_TRUE(poll("ddc", "is_gw_app_connected =1")) << p.Output();

    // A service application registers; it will answer no echo.
    svc.SendTo(50000, frame_of(GWAPP_SVC_REG_REQ, {1, 0, 0, 0}));
    f = svc.Expect(GWAPP_SVC_REG_RSP, &buf);
    ASSERT_EQ(f.cmd, GWAPP_SVC_REG_RSP) << p.Output();
    EXPECT_EQ(f.payload[1], 0);

    // Registration: announced to both, completed by app.
    shell("sim_ddc reg 21 e0000021 1 0", "msgId=0x4505 queued");
    f = app.Expect(GWAPP_REG_IND, &buf);
    ASSERT_EQ(f.cmd, GWAPP_REG_IND) << p.Output();
    EXPECT_EQ(ddc_get_u32(f.payload), 0xE0000021u);
    EXPECT_EQ(svc.Expect(GWAPP_REG_IND, &buf).cmd, GWAPP_REG_IND);
    app.SendTo(50000, frame_of(GWAPP_REG_RSP, cat({be32(0xE0000021), {0, 0, 0, 0}})));
    ASSERT_TRUE(poll("ddc", "0xe0000021   0x021    0       CPLT")) << p.Output();

    // Uplink, then downlink counted and confirmed from PDCP's report.
    shell("sim_ddc ul 21 040077 1", "msgId=0x3a01 queued");
    f = app.Expect(GWAPP_DATA_IND, &buf);
    ASSERT_EQ(f.cmd, GWAPP_DATA_IND) << p.Output();
    EXPECT_EQ(ddc_get_u32(f.payload), 0xE0000021u);
    app.SendTo(50000,
               frame_of(GWAPP_DATA_REQ, cat({be32(0xE0000021), {0, 0}, be16(3), {7, 8, 9}})));
    ASSERT_TRUE(poll("ddc", "0xe0000021   0x021    0       CPLT    1      1      1")) << p.Output();
    shell("sim_ddc cnf 21 0 0", "msgId=0x3a02 queued");
    f = app.Expect(GWAPP_DATA_CNF, &buf, 30000,
                   [](const ddc_frame_t& c) { return c.payload[4] == 0 && c.payload[5] == 0; });
    ASSERT_EQ(f.cmd, GWAPP_DATA_CNF) << p.Output();

    // Too long: refused with result 1 for its sequence index.
    app.SendTo(50000, frame_of(GWAPP_DATA_REQ,
                               cat({be32(0xE0000021), {5, 0}, be16(3000), Bytes(3000, 0x33)})));
    f = app.Expect(GWAPP_DATA_CNF, &buf, 30000,
                   [](const ddc_frame_t& c) { return c.payload[4] == 5; });
    ASSERT_EQ(f.cmd, GWAPP_DATA_CNF) << p.Output();
    EXPECT_EQ(f.payload[5], 1);

    // The MAC knows no such device: 20.
    app.SendTo(50000, frame_of(GWAPP_GET_PARAM_REQ,
                               cat({be32(0xE0000021), {0, 0, 0, 1}, be16(1), {0, 0}})));
    f = app.Expect(GWAPP_GET_PARAM_RSP, &buf);
    ASSERT_EQ(f.cmd, GWAPP_GET_PARAM_RSP) << p.Output();
    EXPECT_EQ(f.payload[6], 20);

    // Deregistration: announced, answered, gone.
    shell("sim_ddc dereg 21", "msgId=0x4507 queued");
    f = app.Expect(GWAPP_DEREG_IND, &buf);
    ASSERT_EQ(f.cmd, GWAPP_DEREG_IND) << p.Output();
    app.SendTo(50000, frame_of(GWAPP_DEREG_RSP, cat({be32(0xE0000021), {0, 0, 0, 0}})));
    EXPECT_TRUE(poll("ddc", "0xe0000021   0x021", true)) << p.Output();

    // The service application that answers no echo is dropped after 4.
    EXPECT_TRUE(p.WaitFor("rcv_timeout_svc_echo] Check svc=1 seq_index", kTimeoutMs)) << p.Output();
    EXPECT_TRUE(poll("ddc", "svc_app_info.size=0")) << p.Output();

    // An echo answered with another boot time: the link is down, the set-up resumes.
    f = app.Expect(GWAPP_ECHO_REQ, &buf);
    ASSERT_EQ(f.cmd, GWAPP_ECHO_REQ) << p.Output();
    ASSERT_EQ(ddc_read_echo(f.payload, f.payload_len, &e), 0u);
    app.SendTo(50000, frame_of(GWAPP_ECHO_RSP, cat({be16(e.seq_index), {0, 0}, be32(0x2222)})));
    // (Unanswered echoes may have cleared the kept boot time already.)
    ASSERT_TRUE(p.WaitFor("rcv=0x00002222", kTimeoutMs)) << p.Output();
    EXPECT_EQ(app.Expect(GWAPP_CA_SETUP_REQ, &buf).cmd, GWAPP_CA_SETUP_REQ) << p.Output();

    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
}

// Strangers on the road: app's set-up answer split around a stranger's datagram is taken whole,
// and a thousand bad datagrams of each kind (longer than the receive buffer too) from one stranger
// make a few lines, not thousands.
TEST(KesagwDdcLink, StrangerNeitherBreaksAppsFrameNorMultipliesLines) {
    std::string why;
    ASSERT_TRUE(enter_own_net_namespace(&why)) << why;
    TestApp app;
    TestApp stranger(50100);
    TestApp last(50101);
    ASSERT_TRUE(app.Bound());
    ASSERT_TRUE(stranger.Bound());
    ASSERT_TRUE(last.Bound());
    KesagwRun run;
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    ASSERT_EQ(p.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs), 0) << p.Output();

    Bytes buf;
    ddc_frame_t f = app.Expect(GWAPP_CA_SETUP_REQ, &buf);
    ASSERT_EQ(f.cmd, GWAPP_CA_SETUP_REQ) << p.Output();
    vorel_echo_t e = {};
    ASSERT_EQ(ddc_read_echo(f.payload, f.payload_len, &e), 0u);
    const Bytes rsp = frame_of(GWAPP_CA_SETUP_RSP, cat({be16(e.seq_index), {1, 0}, be32(0x1111)}));
    app.SendTo(50000, Bytes(rsp.begin(), rsp.begin() + 9));
    stranger.SendTo(50000, frame_of(GWAPP_SVC_ECHO_REQ, cat({{9, 0}, be16(1), be32(1)})));
    usleep(100000);
    app.SendTo(50000, Bytes(rsp.begin() + 9, rsp.end()));
    // The set-up is taken whole: app is connected.
    bool connected = false;
    for (int i = 0; i < 50 && !connected; i++) {
        const size_t from = p.Output().size();
        EXPECT_EQ(p.Write("ddc\n"), 0);
        connected = p.WaitFor("is_gw_app_connected =1", 2000, from);
    }
    EXPECT_TRUE(connected) << p.Output();

    const Bytes good = frame_of(GWAPP_ECHO_RSP, {0, 2, 0, 0, 0x12, 0x34, 0x56, 0x78});
    Bytes stx = good;
    stx[3] = 0x17;
    Bytes crc = good;
    crc[10] ^= 0xFF;
    Bytes len = good;
    len[6] = 0;
    len[7] = 2;
    Bytes etx = good;
    etx[18] = 0;
    const Bytes kinds[] = {
        stx,
        crc,
        len,
        etx,
        frame_of(0x55, {1, 2, 3, 4}),
        frame_of(GWAPP_SVC_REG_REQ, {0, 0, 0, 0}),
        frame_of(GWAPP_SVC_ECHO_REQ, {}),
        Bytes(good.begin(), good.begin() + 10),
        Bytes(3073, 0x5A),  // longer than DDC's receive buffer
    };
    const size_t from = p.Output().size();
    for (const Bytes& k : kinds) {
        for (int i = 0; i < 1000; i++) {
            stranger.SendTo(50000, k);
            if (i % 200 == 199)
                usleep(20000);  // within the socket's receive buffer
        }
    }
    usleep(100000);
    // DDC takes the datagrams in order: this one's line comes after every other's.
    last.SendTo(50000, frame_of(GWAPP_DEVICE_INFO_REQ, cat({{9, 0, 0, 0}, be32(0x77)})));
    ASSERT_TRUE(p.WaitFor("device_id=0x77 not exist", 30000, from))
        << p.Output().substr(from, 4000);
    const std::string text = p.Output().substr(from);
    for (const char* said :
         {"STX ERROR", "CRC ERROR", "LENGTH ERROR length=2", "ETX ERROR", "abnormal command=0x55",
          "is app's, refused", "want_len=8 rcv_len=0", "10 bytes held dropped",
          "datagram of 3073 bytes from 127.0.0.1:50100 longer than the receive buffer (3072), "
          "dropped"})
        EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text.substr(0, 4000);
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_LE(lines, 50u) << text.substr(0, 4000);

    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
}

}  // namespace
