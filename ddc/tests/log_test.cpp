// The UDP log link: its message codec, the log ring, and the link against a peer socket on
// loopback. The link's idle tick is driven by hand (a wait of 0 with nothing received).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ddc_log.h"
#include "ddc_log_msg.h"
#include "ddc_log_ring.h"
#include "ddc_print.h"
#include "mw_hooks.h"
#include "mw_init.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "support/ddc_test_support.h"

namespace {

// ---- codec ----

TEST(DdcLogMsg, HeaderIsBigEndianAndShortDatagramsReadZero) {
    const uint8_t full[] = {0, 22, 0x01, 0x02, 0xA1, 0xB2, 0xC3, 0xD4};
    log_data_hdr_t h = log_decode_hdr(full, 8);
    EXPECT_EQ(h.msg_id, 22);
    EXPECT_EQ(h.len, 0x0102);
    EXPECT_EQ(h.seq, 0xA1B2C3D4u);
    h = log_decode_hdr(full, 3);
    EXPECT_EQ(h.msg_id, 22);
    EXPECT_EQ(h.len, 0x0100);
    EXPECT_EQ(h.seq, 0u);
    h = log_decode_hdr(nullptr, 8);
    EXPECT_EQ(h.msg_id, 0);
    uint8_t out[8];
    log_encode_hdr(out, 21, 0x0108, 0x01020304u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0, 21, 1, 8, 1, 2, 3, 4}));
}

std::vector<uint8_t> DataMsg(uint16_t len, const std::string& text) {
    std::vector<uint8_t> m(8);
    log_encode_hdr(m.data(), MSG_ID_LOG_DATA_REQ, len, 0);
    m.insert(m.end(), text.begin(), text.end());
    return m;
}

TEST(DdcLogMsg, CommandTextEndsAtZeroAtLenOrAtTheBytesReceived) {
    const struct {
        uint16_t len;
        std::string text;
        int received;  // -1: all
        std::string want;
    } cases[] = {
        {12, "help", -1, "help"},
        {10, "help", -1, "he"},                   // len before the end
        {200, "help", -1, "help"},                // len beyond the bytes received
        {3, "help", -1, "help"},                  // len below the header is not read
        {0, std::string("he\0lp", 5), -1, "he"},  // the first zero byte
        {12, "help", 8, ""},                      // a bare header
        {12, "help", 5, ""},                      // shorter than the header
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> m = DataMsg(c.len, c.text);
        int n = c.received < 0 ? static_cast<int>(m.size()) : c.received;
        char out[64];
        size_t got = log_command_text(m.data(), n, c.len, out, sizeof(out));
        EXPECT_EQ(std::string(out), c.want) << c.len << " " << c.received;
        EXPECT_EQ(got, c.want.size());
    }
}

// A datagram of 2048 bytes: its 2040 characters of text all reach the line with its end.
TEST(DdcLogMsg, WholeDatagramKeepsRoomForTheTerminator) {
    std::vector<uint8_t> m = DataMsg(2048, std::string(LOG_RECV_MAX - 8, 'x'));
    ASSERT_EQ(m.size(), static_cast<size_t>(LOG_RECV_MAX));
    std::vector<char> out(LOG_RECV_MAX + 1, '#');
    EXPECT_EQ(log_command_text(m.data(), LOG_RECV_MAX, 2048, out.data(), out.size()),
              static_cast<size_t>(LOG_RECV_MAX - 8));
    EXPECT_EQ(out[LOG_RECV_MAX - 8], '\0');
    // A smaller buffer cuts the line and still ends it.
    char small[5];
    EXPECT_EQ(log_command_text(m.data(), LOG_RECV_MAX, 2048, small, sizeof(small)), 4u);
    EXPECT_STREQ(small, "xxxx");
}

// ---- ring ----

class DdcLogRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        ASSERT_EQ(ring_.Allocate(), 0);
    }
    std::string Drain(unsigned int max) {
        std::vector<unsigned char> b(max + 1);
        unsigned int n = ring_.Get(b.data(), max);
        return std::string(reinterpret_cast<char*>(b.data()), n);
    }
    // Queues n bytes of c in lines of at most 60000 bytes.
    void Fill(size_t n, char c = 'f') {
        std::string chunk(60000, c);
        while (n > 0) {
            size_t k = n < chunk.size() ? n : chunk.size();
            ASSERT_EQ(ring_.Put(chunk.data(), static_cast<unsigned int>(k)), 1);
            n -= k;
        }
    }
    DdcLogRing ring_;
};

TEST_F(DdcLogRingTest, RefusedBeforeTheLinkRunsThenQueuedAndDrainedInOrder) {
    EXPECT_EQ(ring_.Put("early\n", 6), -1);
    EXPECT_EQ(ring_.Length(), 0u);
    ring_.SetRunning();
    EXPECT_EQ(ring_.Put("one\n", 4), 1);
    EXPECT_EQ(ring_.Put("two\n", 4), 1);
    EXPECT_EQ(ring_.Length(), 8u);
    EXPECT_EQ(Drain(5), "one\nt");
    EXPECT_EQ(ring_.TailPos(), 5u);
    // Drained to empty: back at position 0.
    EXPECT_EQ(Drain(100), "wo\n");
    EXPECT_EQ(ring_.Length(), 0u);
    EXPECT_EQ(ring_.HeadPos(), 0u);
    EXPECT_EQ(ring_.TailPos(), LOG_RING_EMPTY);
    EXPECT_EQ(Drain(100), "");
    // An empty line leaves an empty ring empty.
    EXPECT_EQ(ring_.Put("", 0), 1);
    EXPECT_EQ(ring_.Length(), 0u);
}

TEST_F(DdcLogRingTest, AboveTheThresholdLinesAreRefusedAndTheQueueIsKept) {
    ring_.SetRunning();
    Fill(LOG_RING_QUEUE_MAX);
    EXPECT_EQ(ring_.Put("x", 1), 1);  // at the threshold still taken
    EXPECT_EQ(ring_.Length(), LOG_RING_QUEUE_MAX + 1);
    EXPECT_EQ(ring_.Put("late\n", 5), 0);
    EXPECT_EQ(ring_.Length(), LOG_RING_QUEUE_MAX + 1);
    EXPECT_EQ(Drain(3), "fff");
}

// What does not fit in front of the oldest byte is dropped, never written over it; a full ring
// is drained like any other.
TEST_F(DdcLogRingTest, NoOverwriteAndAFullRingDrainsWhole) {
    ring_.SetRunning();
    Fill(LOG_RING_QUEUE_MAX - 10);
    std::string big(30000, 'b');
    big[0] = 'B';
    EXPECT_EQ(ring_.Put(big.data(), static_cast<unsigned int>(big.size())), 1);
    EXPECT_EQ(ring_.Length(), LOG_RING_SIZE);
    EXPECT_EQ(ring_.HeadPos(), ring_.TailPos());
    EXPECT_EQ(ring_.Put("z", 1), 0);
    std::string all = Drain(LOG_RING_SIZE);
    ASSERT_EQ(all.size(), static_cast<size_t>(LOG_RING_SIZE));
    EXPECT_EQ(all[0], 'f');
    EXPECT_EQ(all[LOG_RING_QUEUE_MAX - 10], 'B');
    EXPECT_EQ(all.back(), 'b');
    EXPECT_EQ(ring_.TailPos(), LOG_RING_EMPTY);
    EXPECT_EQ(ring_.HeadPos(), 0u);
}

TEST_F(DdcLogRingTest, TextWrapsPastTheEndAndComesOutWhole) {
    ring_.SetRunning();
    Fill(LOG_RING_SIZE - 4);
    EXPECT_EQ(Drain(LOG_RING_SIZE - 6).size(), static_cast<size_t>(LOG_RING_SIZE - 6));
    EXPECT_EQ(ring_.Put("abcdefgh", 8), 1);  // 4 bytes to the end, 4 from position 0
    EXPECT_EQ(ring_.HeadPos(), 4u);
    EXPECT_EQ(ring_.Length(), 10u);
    EXPECT_EQ(Drain(100), "ffabcdefgh");
    EXPECT_EQ(ring_.HeadPos(), 0u);
    // A line ending exactly at the end puts the head back at 0.
    Fill(LOG_RING_SIZE - 1);
    Drain(LOG_RING_SIZE - 2);
    EXPECT_EQ(ring_.Put("e", 1), 1);
    EXPECT_EQ(ring_.HeadPos(), 0u);
    EXPECT_EQ(Drain(10), "fe");
}

// ---- link ----

struct LineRecord {
    std::vector<std::string> lines;
};
LineRecord g_lines;

// The link's clock in the tests: it moves only when a test moves it.
uint64_t g_log_now_us = 1000000;
uint64_t log_test_clock() {
    return g_log_now_us;
}

void record_line(void*, int argc, char** argv) {
    std::string l;
    for (int i = 0; i < argc; i++)
        l += std::string(i ? " " : "") + argv[i];
    g_lines.lines.push_back(l);
}

class DdcLogLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        static bool registered = false;
        if (!registered) {
            MwShell::Instance()->RegisterCommand(nullptr, record_line, "lktst", "log link test");
            registered = true;
        }
        g_lines.lines.clear();
        ddc_log_ring().Reset();
        ASSERT_EQ(ddc_log_ring().Allocate(), 0);
        link_ = new DdcLog();
        link_->SetClock(log_test_clock);
        mw_attach_log_ring(putLogData);  // as Create does
        ASSERT_EQ(link_->OpenLink(), 0);
        port_ = link_->BoundPort();
        ASSERT_NE(port_, 0);
        peer_ = Peer("127.0.0.1");
        ASSERT_EQ(link_->SetPeerPort(PortOf(peer_)), 0);
    }
    static uint16_t PortOf(int s) {
        sockaddr_in a = {};
        socklen_t n = sizeof(a);
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    void TearDown() override {
        mw_attach_log_ring(nullptr);
        delete link_;
        for (int s : socks_)
            close(s);
        ddc_log_ring().Reset();
    }
    int Peer(const char* ip) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        EXPECT_GE(s, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &a.sin_addr);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        socks_.push_back(s);
        return s;
    }
    void Send(int s, uint16_t id, uint32_t seq = 0, const std::string& text = "", int len = -1) {
        std::vector<uint8_t> m(8);
        log_encode_hdr(m.data(), id, static_cast<uint16_t>(len < 0 ? 8 + text.size() : len), seq);
        m.insert(m.end(), text.begin(), text.end());
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ASSERT_EQ(sendto(s, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                  static_cast<ssize_t>(m.size()));
        Serve();  // the datagram is there: it is handled, not an idle tick
    }
    // One wait of the link with nothing received: an idle tick.
    void Serve() { link_->Poll(0); }
    void Ticks(int n) {
        for (int i = 0; i < n; i++)
            Serve();
    }
    // Every datagram that reached s.
    std::vector<std::vector<uint8_t>> Recv(int s) {
        std::vector<std::vector<uint8_t>> got;
        uint8_t b[4096];
        ssize_t n;
        while ((n = recv(s, b, sizeof(b), MSG_DONTWAIT)) >= 0)
            got.emplace_back(b, b + n);
        return got;
    }
    static std::string Text(const std::vector<uint8_t>& m) {
        return m.size() > 8 ? std::string(m.begin() + 8, m.end()) : std::string();
    }
    // Connects peer_ and takes the connect response.
    void Connect() {
        Send(peer_, LOG_CONNECT_REQ);
        ASSERT_EQ(Recv(peer_).size(), 1u);
        ASSERT_EQ(link_->m_bConnect, 1u);
    }
    void Queue(const std::string& text) {
        ASSERT_EQ(putLogData(text.data(), static_cast<int>(text.size())), 1);
    }

    DdcLog* link_ = nullptr;
    uint16_t port_ = 0;
    int peer_ = -1;
    std::vector<int> socks_;
};

TEST_F(DdcLogLinkTest, ConnectAnswersAndTheFirstDataLeavesOnTheFirstIdleTickWithSeq0) {
    // Lines go into the ring through mw_puts once the link is bound.
    mw_puts("queued before the peer\n");
    EXPECT_EQ(getLogDataLen(), 23u);
    Send(peer_, LOG_CONNECT_REQ, 77);
    auto rsp = Recv(peer_);
    ASSERT_EQ(rsp.size(), 1u);
    EXPECT_EQ(rsp[0], (std::vector<uint8_t>{0, 18, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Recv(peer_).empty());
    Ticks(1);
    auto data = Recv(peer_);
    ASSERT_EQ(data.size(), 1u);
    log_data_hdr_t h = log_decode_hdr(data[0].data(), static_cast<int>(data[0].size()));
    EXPECT_EQ(h.msg_id, MSG_ID_LOG_DATA_REQ);
    EXPECT_EQ(h.seq, 0u);
    EXPECT_EQ(h.len, 8 + 23);
    EXPECT_EQ(Text(data[0]), "queued before the peer\n");
    EXPECT_EQ(getLogDataLen(), 0u);
}

TEST_F(DdcLogLinkTest, UnacknowledgedDataIsResentEachTickUntilItsAckThenTheNextFollowsAtOnce) {
    Connect();
    std::string big(LOG_DATA_MAX_TEXT + 100, 'a');
    big.back() = 'Z';
    Queue(big);
    Ticks(1);
    auto first = Recv(peer_);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].size(), 8u + LOG_DATA_MAX_TEXT);
    for (int i = 0; i < 3; i++) {
        Ticks(1);
        auto again = Recv(peer_);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0], first[0]);
    }
    // Another number is only recorded: the same message goes again on the next tick.
    Send(peer_, MSG_ID_LOG_DATA_RSP, 5);
    EXPECT_TRUE(Recv(peer_).empty());
    EXPECT_EQ(link_->m_nRecvSeq, 5u);
    Ticks(1);
    ASSERT_EQ(Recv(peer_), first);
    // Its own number: the rest leaves at once with seq 1.
    Send(peer_, MSG_ID_LOG_DATA_RSP, 0);
    auto next = Recv(peer_);
    ASSERT_EQ(next.size(), 1u);
    log_data_hdr_t h = log_decode_hdr(next[0].data(), static_cast<int>(next[0].size()));
    EXPECT_EQ(h.seq, 1u);
    EXPECT_EQ(Text(next[0]), std::string(99, 'a') + "Z");
    // Acknowledged with the ring empty: the next line waits for a tick.
    Send(peer_, MSG_ID_LOG_DATA_RSP, 1);
    EXPECT_TRUE(Recv(peer_).empty());
    EXPECT_EQ(link_->m_nLogDataSendLen, 0);
    Queue("later\n");
    EXPECT_TRUE(Recv(peer_).empty());
    Ticks(1);
    auto later = Recv(peer_);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(log_decode_hdr(later[0].data(), 8).seq, 2u);
    EXPECT_EQ(Text(later[0]), "later\n");
}

TEST_F(DdcLogLinkTest, After201IdleTicksTheLinkDropsAndAnAliveRequestResumesWithTheOldSeq) {
    Connect();
    Queue("in flight\n");
    Ticks(1);  // sent on tick 1
    ASSERT_EQ(Recv(peer_).size(), 1u);
    Ticks(199);  // ticks 2..200 resend
    EXPECT_EQ(Recv(peer_).size(), 199u);
    EXPECT_EQ(link_->m_bConnect, 1u);
    Ticks(1);
    EXPECT_EQ(link_->m_bConnect, 0u);
    Ticks(5);
    EXPECT_TRUE(Recv(peer_).empty());
    // While down, a data message runs nothing.
    Send(peer_, MSG_ID_LOG_DATA_REQ, 0, "lktst down");
    EXPECT_TRUE(g_lines.lines.empty());
    Send(peer_, LOG_LINK_ALIVE_REQ);
    auto rsp = Recv(peer_);
    ASSERT_EQ(rsp.size(), 1u);
    EXPECT_EQ(rsp[0], (std::vector<uint8_t>{0, 20, 0, 0, 0, 0, 0, 0}));
    Ticks(1);
    auto again = Recv(peer_);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(log_decode_hdr(again[0].data(), 8).seq, 0u);
    EXPECT_EQ(Text(again[0]), "in flight\n");
    // A new connect request starts the numbers afresh and abandons the message.
    Queue("fresh\n");
    Send(peer_, LOG_CONNECT_REQ);
    Recv(peer_);
    Ticks(1);
    auto fresh = Recv(peer_);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(log_decode_hdr(fresh[0].data(), 8).seq, 0u);
    EXPECT_EQ(Text(fresh[0]), "fresh\n");
}

TEST_F(DdcLogLinkTest, OnlyTheConfiguredAddressConnectsAndTheConnectedPeerStays) {
    Connect();
    int other = Peer("127.0.0.2");
    Send(other, LOG_CONNECT_REQ);
    Send(other, LOG_LINK_ALIVE_REQ);
    EXPECT_TRUE(Recv(other).empty());
    Queue("to the peer\n");
    Ticks(1);
    EXPECT_EQ(Recv(peer_).size(), 1u);
    EXPECT_TRUE(Recv(other).empty());
    // Another accepted address: the same peer now connects from there only.
    EXPECT_EQ(link_->SetPeerIp("localhost"), -1);
    EXPECT_STREQ(link_->m_peer_ip, "127.0.0.1");
    EXPECT_EQ(link_->SetPeerIp("127.0.0.2"), 0);
    EXPECT_EQ(link_->SetPeerPort(PortOf(other)), 0);
    Send(other, LOG_CONNECT_REQ);
    EXPECT_EQ(Recv(other).size(), 1u);
}

// Another port of the viewer's address takes no link: neither a connected one (its connect or
// alive request is refused with a line, once) nor, with it, the console.
TEST_F(DdcLogLinkTest, AnotherPortOfTheViewersAddressNeverTakesTheLink) {
    // DDC's print block as the task has it: ERR printed.
    MwPrintMask::SetBlkMask(MW_BLK_DDC, 1);
    MwPrintMask::EnableBlk(MW_BLK_DDC, DDC_PRINT_MASK, "DDC");
    int other_port = Peer("127.0.0.1");
    testing::internal::CaptureStdout();
    Send(other_port, LOG_CONNECT_REQ);
    EXPECT_EQ(link_->m_bConnect, 0u) << "refused while no viewer is connected too";
    Connect();
    Send(other_port, LOG_LINK_ALIVE_REQ);
    Send(other_port, LOG_LINK_ALIVE_REQ);
    Send(other_port, MSG_ID_LOG_DATA_REQ, 0, "lktst taken");
    // A second port of the stranger's, in turn with the first: each said once, then counted.
    int third_port = Peer("127.0.0.1");
    for (int i = 0; i < 50; i++)
        Send(i % 2 ? third_port : other_port, LOG_LINK_ALIVE_REQ);
    const std::string out = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t at = out.find(" refused: the viewer"); at != std::string::npos;
         at = out.find(" refused: the viewer", at + 1))
        lines++;
    EXPECT_EQ(lines, 2u) << out;
    EXPECT_NE(out.find("port=" + std::to_string(PortOf(third_port)) + " refused"),
              std::string::npos)
        << out;
    EXPECT_TRUE(Recv(other_port).empty());
    EXPECT_TRUE(g_lines.lines.empty());
    EXPECT_EQ(link_->m_sockDstAddr.sin_port, htons(PortOf(peer_)));
    const std::string line =
        "OnRecvData] msg_id=17 from ip=127.0.0.1 port=" + std::to_string(PortOf(other_port)) +
        " refused: the viewer is ip=127.0.0.1 port=" + std::to_string(PortOf(peer_)) + "\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find("msg_id=19 from ip=127.0.0.1 port=" + std::to_string(PortOf(other_port))),
              std::string::npos)
        << "said once per sender\n"
        << out;
    // The viewer still has the link and the console.
    Send(peer_, MSG_ID_LOG_DATA_REQ, 0, "lktst mine");
    EXPECT_EQ(g_lines.lines, (std::vector<std::string>{"mine"}));
    EXPECT_EQ(link_->SetPeerPort(0), -1);
    EXPECT_EQ(link_->SetPeerPort(65536), -1);
    EXPECT_EQ(link_->m_peer_port, PortOf(peer_));
}

// The start-up line says which peer may run console lines, and who else could send as it.
TEST_F(DdcLogLinkTest, StartLineSaysWhichPeerMayRunConsoleLines) {
    struct Case {
        const char* ip;
        int port;
        const char* note;
    };
    const Case cases[] = {
        {"127.0.0.1", 20001, " (a port any local process may bind while no viewer holds it)"},
        {"127.0.0.1", 999, ""},
        {"192.0.2.7", 999, " (an address of another host: anyone on the path can send as it)"},
        {"192.0.2.7", 20001, " (an address of another host and a port any process may bind"},
    };
    MwPrintMask::SetBlkMask(MW_BLK_DDC, 1);
    MwPrintMask::EnableBlk(MW_BLK_DDC, DDC_PRINT_MASK, "DDC");
    for (const Case& c : cases) {
        DdcLog l;
        l.m_my_port = 0;
        ASSERT_EQ(l.SetPeerIp(c.ip), 0);
        ASSERT_EQ(l.SetPeerPort(c.port), 0);
        testing::internal::CaptureStdout();
        ASSERT_EQ(l.OpenLink(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string line =
            std::string("<< Log Sender >> created port=0, console lines from ip=") + c.ip +
            " port=" + std::to_string(c.port) + c.note;
        EXPECT_NE(out.find(line + (*c.note == '\0' ? "\n" : "")), std::string::npos)
            << c.ip << " " << c.port << "\n"
            << out;
    }
}

TEST_F(DdcLogLinkTest, CommandLinesRunOnlyFromTheConnectedPeerWhileConnected) {
    Send(peer_, MSG_ID_LOG_DATA_REQ, 0, "lktst before");
    EXPECT_TRUE(g_lines.lines.empty());
    Connect();
    // Another port of the same address: not the peer.
    int other_port = Peer("127.0.0.1");
    Send(other_port, MSG_ID_LOG_DATA_REQ, 0, "lktst other");
    Send(other_port, MSG_ID_LOG_DATA_RSP, 0);
    EXPECT_TRUE(g_lines.lines.empty());
    EXPECT_EQ(link_->m_nRecvSeq, 0xFFFFFFFFu);
    Send(peer_, MSG_ID_LOG_DATA_REQ, 0, "lktst one two");
    // len beyond the bytes received ends the line at the bytes received.
    Send(peer_, MSG_ID_LOG_DATA_REQ, 0, "lktst three", 500);
    Send(peer_, MSG_ID_LOG_DATA_REQ, 0, "lktst fourfive", 8 + 10);
    EXPECT_EQ(g_lines.lines, (std::vector<std::string>{"one two", "three", "four"}));
    // What the line prints is queued for the peer like any other line.
    Send(peer_, MSG_ID_LOG_DATA_REQ, 0, "help", 12);
    Ticks(1);
    std::string text;
    for (const auto& m : Recv(peer_))
        text += Text(m);
    EXPECT_NE(text.find("Show Command"), std::string::npos) << text;
}

TEST_F(DdcLogLinkTest, EmptyDatagramsAndOtherIdsChangeNothing) {
    Connect();
    Queue("x\n");
    Ticks(1);
    Recv(peer_);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(sendto(peer_, "", 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    Serve();
    for (uint16_t id : {0, 18, 20, 23, 0xFFFF})
        Send(peer_, id, 0);
    EXPECT_TRUE(Recv(peer_).empty());
    EXPECT_EQ(link_->m_nSendSeq, 0u);
    EXPECT_EQ(link_->m_nRecvSeq, 0xFFFFFFFFu);
    EXPECT_EQ(link_->m_nLogDataSendLen, 2);
    EXPECT_EQ(link_->m_bConnect, 1u);
}

// The idle count is the peer's: a stranger's datagrams keep no link alive.
TEST_F(DdcLogLinkTest, StrangersDoNotKeepTheLinkAlive) {
    Connect();
    int other = Peer("127.0.0.2");
    Ticks(150);
    Send(other, LOG_LINK_ALIVE_REQ);
    Ticks(51);
    EXPECT_EQ(link_->m_bConnect, 0u);
}

// The idle tick keeps to the clock: a stranger's datagram every 50 ms neither holds back the
// data nor the viewer's disconnection.
TEST_F(DdcLogLinkTest, AStrangersDatagramsDoNotPostponeTheIdleTick) {
    Connect();
    int other = Peer("127.0.0.2");
    Queue("through the storm\n");
    int data = 0;
    for (int i = 0; i < 8; i++) {
        g_log_now_us += 50000;
        Send(other, LOG_CONNECT_REQ);  // refused; handled, no idle wait
        data += static_cast<int>(Recv(peer_).size());
    }
    // 400 ms: the message left on the first tick and went again on the three after it.
    EXPECT_EQ(data, 4);
    // The viewer is gone: 20 s of the stranger alone ends the link.
    for (int i = 0; i < 420 && link_->m_bConnect == 1; i++) {
        g_log_now_us += 50000;
        Send(other, LOG_LINK_ALIVE_REQ);
    }
    EXPECT_EQ(link_->m_bConnect, 0u);
    Recv(peer_);
}

// An acknowledgement that comes after the link dropped completes the message in flight: the
// link does not wedge on it and the next text follows once the viewer is back.
TEST_F(DdcLogLinkTest, ALateAcknowledgementCompletesTheMessageInFlight) {
    Connect();
    Queue("in flight\n");
    Ticks(1);
    ASSERT_EQ(Recv(peer_).size(), 1u);
    Ticks(LOG_CONNECT_CHECK_TICKS);
    ASSERT_EQ(link_->m_bConnect, 0u);
    Recv(peer_);
    Send(peer_, MSG_ID_LOG_DATA_RSP, 0);
    EXPECT_EQ(link_->m_nLogDataSendLen, 0);
    Queue("next\n");
    Send(peer_, LOG_LINK_ALIVE_REQ);
    ASSERT_EQ(Recv(peer_).size(), 1u);
    Ticks(1);
    auto next = Recv(peer_);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(log_decode_hdr(next[0].data(), 8).seq, 1u);
    EXPECT_EQ(Text(next[0]), "next\n");
    Send(peer_, MSG_ID_LOG_DATA_RSP, 1);
    EXPECT_EQ(link_->m_nLogDataSendLen, 0);
}

// ---- start-up ----

class DdcLogStartTest : public DdcTest {};

TEST_F(DdcLogStartTest, LogPeerIpComesFromTheConfigAndANonAddressKeepsTheDefault) {
    char tmpl[] = "/tmp/ddc_log_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/ddc.conf";
    FILE* fp = fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fputs("log_peer_ip=any\nlog_peer_ip=0\n", fp);
    fclose(fp);
    DdcOutputCapture out;
    ddc_->ReadDdcConfigFile(path.c_str());
    EXPECT_STREQ(ddc_->log_peer_ip, "127.0.0.1");
    EXPECT_TRUE(out.Contains(":1: log_peer_ip=any: not a dotted IPv4 address")) << out.Text();
    fp = fopen(path.c_str(), "w");
    fputs("app_ip=10.0.0.9\nlog_peer_ip=10.1.2.3\n", fp);
    fclose(fp);
    EXPECT_EQ(ddc_->log_peer_port, 20001u);
    ddc_->ReadDdcConfigFile(path.c_str());
    EXPECT_STREQ(ddc_->log_peer_ip, "10.1.2.3");
    EXPECT_EQ(ddc_->log_peer_port, 20001u);
    fp = fopen(path.c_str(), "w");
    fputs("log_peer_port=30123\nlog_peer_port=0\n", fp);
    fclose(fp);
    ddc_->ReadDdcConfigFile(path.c_str());
    EXPECT_EQ(ddc_->log_peer_port, 30123u);
    EXPECT_TRUE(out.Contains(":2: log_peer_port=0: out of range 1..65535")) << out.Text();
    EXPECT_STREQ(ddc_->app_peer_ip, "10.0.0.9");
    unlink(path.c_str());
    rmdir(tmpl);
}

TEST_F(DdcLogStartTest, CreateStartsTheLogThreadWhichBindsAndTakesLines) {
    ddc_log_ring().Reset();
    DdcLog* log = DdcLog::Instance();
    EXPECT_EQ(gDdcLog, log);
    EXPECT_EQ(log->Create(0), 0);
    EXPECT_TRUE(log->IsThreadRun());
    EXPECT_STREQ(log->GetName(), "log");
    for (int i = 0; i < 400 && !ddc_log_ring().IsRunning(); i++)
        usleep(5000);
    EXPECT_TRUE(ddc_log_ring().IsRunning());
    EXPECT_EQ(mw_log_ring_put("seen\n", 5), 1);
    mw_attach_log_ring(nullptr);
    DdcLog::ReleaseInstance();
    EXPECT_EQ(gDdcLog, nullptr);
    ddc_log_ring().Reset();
}

}  // namespace
