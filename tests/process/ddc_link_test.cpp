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

namespace {

constexpr int kTimeoutMs = 120000;

typedef std::vector<uint8_t> Bytes;

double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The test's app: bound where config/ddc.conf says app is.
class TestApp {
public:
    TestApp() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(50001);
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

}  // namespace
