// kesagw's UDP log link on port 20000, in a network namespace of the test's own: a peer on
// 127.0.0.1 connects, receives the logged text with the time-line rows in order, acknowledges
// each message and runs console lines; peers elsewhere are not heard.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "kesagw_run.h"
#include "net_namespace.h"

namespace {

constexpr int kTimeoutMs = 120000;
constexpr uint16_t kLogPort = 20000;
// The viewer's port, set in config/ddc.conf (log_peer_port=) in place of the default 20001.
constexpr uint16_t kViewerPort = 20002;

class LogPeer {
public:
    explicit LogPeer(const char* ip, uint16_t port = 0) {
        sock_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, ip, &a.sin_addr);
        bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    ~LogPeer() { close(sock_); }
    void Send(uint16_t id, uint32_t seq, const std::string& text = "") {
        std::vector<uint8_t> m = {static_cast<uint8_t>(id >> 8),
                                  static_cast<uint8_t>(id),
                                  static_cast<uint8_t>((8 + text.size()) >> 8),
                                  static_cast<uint8_t>(8 + text.size()),
                                  static_cast<uint8_t>(seq >> 24),
                                  static_cast<uint8_t>(seq >> 16),
                                  static_cast<uint8_t>(seq >> 8),
                                  static_cast<uint8_t>(seq)};
        m.insert(m.end(), text.begin(), text.end());
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(kLogPort);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        sendto(sock_, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    // One datagram within timeout_ms; empty when none came.
    std::vector<uint8_t> Recv(int timeout_ms) {
        pollfd p = {sock_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return {};
        uint8_t b[4096];
        ssize_t n = recv(sock_, b, sizeof(b), 0);
        return n > 0 ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>();
    }
    // Receives data messages, acknowledging each, until the text holds want.
    bool ReadUntil(const std::string& want, int timeout_ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (text_.find(want, from_) != std::string::npos)
                return true;
            std::vector<uint8_t> m = Recv(200);
            if (m.size() <= 8 || m[1] != 21)
                continue;
            uint32_t seq = (static_cast<uint32_t>(m[4]) << 24) | (m[5] << 16) | (m[6] << 8) | m[7];
            if (seq != last_seq_) {
                text_.append(m.begin() + 8, m.end());
                seqs_.push_back(seq);
                last_seq_ = seq;
            }
            Send(22, seq);
        }
        return text_.find(want, from_) != std::string::npos;
    }
    void Mark() { from_ = text_.size(); }
    const std::string& Text() const { return text_; }
    const std::vector<uint32_t>& Seqs() const { return seqs_; }

private:
    int sock_ = -1;
    std::string text_;
    size_t from_ = 0;
    uint32_t last_seq_ = 0xFFFFFFFFu;
    std::vector<uint32_t> seqs_;
};

TEST(KesagwLogLink, PeerReceivesTheLogInOrderAndRunsConsoleLines) {
    std::string why;
    if (!enter_own_net_namespace(&why))
        GTEST_SKIP() << "no network namespace of our own: " << why;
    KesagwRun run;
    run.WriteConfig("ddc.conf",
                    "app_ip=127.0.0.1\napp_port=50001\nlog_peer_ip=127.0.0.1\nlog_peer_port=" +
                        std::to_string(kViewerPort) + "\n");
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    ASSERT_EQ(p.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs), 0) << p.Output();

    // A peer at another address is not answered.
    LogPeer stranger("127.0.0.2");
    stranger.Send(17, 0);
    LogPeer peer("127.0.0.1", kViewerPort);
    // The link binds its port once the "log" thread runs, which on a loaded machine may come
    // after the prompt: the connect is repeated, as a peer does, until it is answered.
    std::vector<uint8_t> rsp;
    for (int i = 0; i < 30 && rsp.empty(); i++) {
        peer.Send(17, 0);
        rsp = peer.Recv(2000);
    }
    ASSERT_EQ(rsp, (std::vector<uint8_t>{0, 18, 0, 0, 0, 0, 0, 0})) << p.Output();
    EXPECT_TRUE(stranger.Recv(300).empty());

    // Queued text first, then the time line's rows in their order, numbered from 0.
    ASSERT_TRUE(peer.ReadUntil("[     3][", 20000)) << peer.Text();
    const std::string& t = peer.Text();
    EXPECT_LT(t.find("[     1]["), t.find("[     2]["));
    EXPECT_LT(t.find("[     2]["), t.find("[     3]["));
    // Start-up's "mt": the MAC's PHY and PHY-loop columns close each row.
    EXPECT_NE(t.find(" | PHY ==== ========== | PHY_LOOP == "), std::string::npos) << t;
    EXPECT_NE(t.find(" = MAC"), std::string::npos) << t;
    ASSERT_FALSE(peer.Seqs().empty());
    EXPECT_EQ(peer.Seqs()[0], 0u);
    for (size_t i = 1; i < peer.Seqs().size(); i++)
        EXPECT_EQ(peer.Seqs()[i], peer.Seqs()[i - 1] + 1);

    // Another port of the peer's address takes no link with an alive or connect request, and
    // its "quit" runs nothing.
    LogPeer other_port("127.0.0.1");
    other_port.Send(19, 0);
    other_port.Send(17, 0);
    other_port.Send(21, 0, "quit");
    EXPECT_TRUE(other_port.Recv(300).empty());
    // The peer's own console line runs and its output comes back over the link.
    peer.Mark();
    peer.Send(21, 0, "help");
    ASSERT_TRUE(peer.ReadUntil("Show Command", 20000)) << peer.Text();
    EXPECT_EQ(p.Output().find("Exit Kesa Application!"), std::string::npos);

    // DDC's link group: an uplink SDU counts 1 in that period's row and 0 in the next.
    ASSERT_EQ(p.Write("dt vorel\n"), 0);
    peer.Mark();
    ASSERT_TRUE(peer.ReadUntil("] |   0 | 0 0 |   0   0", 20000)) << peer.Text();
    ASSERT_EQ(p.Write("sim_ddc ul 1 0C000109\n"), 0);
    peer.Mark();
    ASSERT_TRUE(peer.ReadUntil("] |   0 | 0 0 |   0   1", 20000)) << peer.Text();
    peer.Mark();
    EXPECT_TRUE(peer.ReadUntil("] |   0 | 0 0 |   0   0", 20000)) << peer.Text();

    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
}

}  // namespace
