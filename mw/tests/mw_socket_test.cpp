// MwSocket over real UDP on the loopback interface (127.0.0.1 only).
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "mw_socket.h"
#include "mw_task.h"

namespace {

using std::chrono::milliseconds;

// What the receive callback saw: the datagram's bytes and the address in the parameter area.
struct Received {
    std::vector<uint8_t> data;
    // Kept in network byte order as found in the block, while ip and port are in host order; the
    // tests compare both readings with the real sender.
    sockaddr_in from;
    uint32_t ip;  // the sender as MwSocket::Sender reads it
    uint16_t port;
};

// The callback is a plain function, so the record it fills is shared by the tests of this file.
struct Recorder {
    // Held for the fields below, because the callback may run in a receive thread while the test
    // reads from its own.
    std::mutex m;
    std::condition_variable cv;
    std::vector<Received> got;
    MwSocket* echo = nullptr;  // when set, every block is sent back before it is released
    int echoResult = 0;
    bool keep = false;  // when set, blocks are kept (as a task's queue would)
    std::vector<MwMsgBlock*> kept;

    // Leaves kept alone: blocks held from an earlier run have to go back to the pool through
    // ReleaseKept.
    void Reset(MwSocket* echoOn = nullptr, bool keepBlocks = false) {
        std::lock_guard<std::mutex> l(m);
        got.clear();
        echo = echoOn;
        echoResult = 0;
        keep = keepBlocks;
    }
    // Also turns keep off, so blocks that arrive later are released by the callback again.
    void ReleaseKept() {
        std::lock_guard<std::mutex> l(m);
        for (MwMsgBlock* mb : kept)
            mb->Release();
        kept.clear();
        keep = false;
    }
    // The condition is tested before sleeping, so datagrams recorded earlier count too. Returns
    // false if fewer than n are there when the limit has passed.
    bool WaitFor(size_t n, milliseconds limit = milliseconds(5000)) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, limit, [&] { return got.size() >= n; });
    }
};
Recorder g_rec;

// The callback is responsible for the block it gets: it either releases it or stores it in kept.
// Everything needed from the block is therefore copied, and the echo sent, before that happens.
int32_t record_block(MwMsgBlock* mb) {
    Received r;
    const uint8_t* p = mb->rd_ptr();
    if (mb->Length() > 0)
        r.data.assign(p, p + mb->Length());
    // The sender's address lies at the start of the parameter area in the form of a sockaddr_in.
    memcpy(&r.from, mb->GetParam(), sizeof(r.from));
    MwSocket::Sender(mb, &r.ip, &r.port);
    MwSocket* echo;
    {
        // The lock covers just the reading of the pointer; the send runs outside it and does not
        // block a test that wants the record.
        std::lock_guard<std::mutex> l(g_rec.m);
        echo = g_rec.echo;
    }
    const int echoed = echo != nullptr ? echo->SendTo(mb) : 0;
    // Block, echo result and record change under one lock, so a test woken by WaitFor finds the
    // block already released or kept and echoResult already set.
    std::lock_guard<std::mutex> l(g_rec.m);
    if (g_rec.keep)
        g_rec.kept.push_back(mb);
    else
        mb->Release();
    g_rec.echoResult = echoed;
    g_rec.got.push_back(std::move(r));
    g_rec.cv.notify_all();
    return 0;
}

// Returns 0 on an error and also for a socket that is not bound yet; the waiting loops of the
// tests poll until the value is no longer 0.
uint16_t local_port(int fd) {
    sockaddr_in a;
    socklen_t len = sizeof(a);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

// Takes the port in host order and converts it; port 0 lets the system choose a free one at bind.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A plain UDP socket on 127.0.0.1 with an ephemeral port, playing the peer.
class Peer {
public:
    Peer() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(0);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        // A reply that does not come makes Recv fail after 5 seconds instead of hanging the test.
        timeval tv{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
    ~Peer() { close(fd_); }
    uint16_t Port() const { return local_port(fd_); }
    ssize_t Send(uint16_t toPort, const std::vector<uint8_t>& data) {
        sockaddr_in to = loopback(toPort);
        return sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof(to));
    }
    // The buffer is enlarged for the call and then cut to what arrived; an error leaves it empty
    // and returns -1. The default of 70000 is more than a UDP datagram can carry, so nothing is
    // cut off.
    ssize_t Recv(std::vector<uint8_t>& out, size_t max = 70000) {
        out.resize(max);
        ssize_t n = recv(fd_, out.data(), out.size(), 0);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return n;
    }

private:
    int fd_;
};

// Gives 3, 10, 17 and so on, modulo 256: index 36 is 255 and index 37 is 6. Since 7 is odd, the
// values repeat only after 256 bytes, so shifted or swapped data shows up in a comparison.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// A socket whose descriptor the test sets up itself, so single receive steps can be driven
// without the endless loop.
class StepSocket : public MwSocket {
public:
    ~StepSocket() override { CloseSocket(); }
    // Sets the handle and type that an open would leave behind, so that sending, single receive
    // steps and the check for an open socket work without a loop. Returns the port a peer has to
    // send to.
    uint16_t BindLoopback() {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        _addr._handle = fd;
        _type = MW_SOCKET_TYPE_UDP_SESSION;
        return local_port(fd);
    }
    // Replaces the handle without closing the earlier one; whoever opened that descriptor still
    // has to close it.
    void UseHandle(int fd) { _addr._handle = fd; }
};

// Runs OpenSocket's receive loop in a thread of its own until the test ends.
class LoopSocket {
public:
    explicit LoopSocket(uint32_t buffSize = 3072, uint16_t port = 0,
                        int retryMs = MW_SOCKET_RETRY_WAIT_MS) {
        // Size, retry wait and callback are set before the thread starts, because the receive loop
        // needs them from its first datagram.
        sock_.BuffSize(buffSize);
        sock_.RetryWait(retryMs);
        sock_.SetSocketCallback(record_block);
        thread_ = std::thread([this, port] { result_ = sock_.OpenSocket("127.0.0.1", port, 3); });
        // The handle is set before the bind; the port appears once the bind is done.
        for (int i = 0; i < 5000 && port_ == 0; i++) {
            int fd = sock_.Handle();
            if (fd >= 0)
                port_ = local_port(fd);
            // Up to 5000 rounds of about 1 ms. If the open fails, port_ stays 0, which is why the
            // tests check Port() before they send.
            if (port_ == 0)
                std::this_thread::sleep_for(milliseconds(1));
        }
    }
    ~LoopSocket() {
        // The close has to come before the join, since OpenSocket stays in its receive loop until
        // the socket is closed. The join in turn has to come before sock_ is destroyed, which the
        // thread still uses.
        sock_.CloseSocket();
        thread_.join();
    }
    MwSocket& Sock() { return sock_; }
    uint16_t Port() const { return port_; }
    int Result() const { return result_; }

private:
    MwSocket sock_;
    std::thread thread_;
    uint16_t port_ = 0;
    // Differs from the results 0 and -1 of OpenSocket, so it means that the call has not returned
    // yet.
    int result_ = -2;
};

// Calls must not be nested, as GoogleTest permits one capture of stdout at a time. The capture
// covers the whole process, so lines printed by a receive thread meanwhile are included.
std::string output_of(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST(MwSocket, CreatedClosedWithDefaults) {
    MwSocket s;
    EXPECT_EQ(MW_SOCKET_TYPE_NONE, s.Type());
    EXPECT_EQ(-1, s.Handle());
    EXPECT_EQ(MW_SOCKET_MAX_BUFF_SIZE, s.BuffSize());
}

TEST(MwSocket, BuffSizeStaysWithinTheBlockBufferLimit) {
    MwSocket s;
    // The rows run on the same socket, and a refused size leaves the previous one in force: 0
    // after 3072 keeps 3072, and 70000 keeps 65507. That limit is the largest UDP payload over
    // IPv4, 65535 - 20 - 8.
    struct {
        uint32_t size;
        int result;
        uint32_t kept;
    } cases[] = {{3072, 0, 3072},    {0, -1, 3072},      {MW_SOCKET_MAX_BUFF_SIZE, 0, 65507},
                 {65508, -1, 65507}, {70000, -1, 65507}, {1, 0, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, s.BuffSize(c.size)) << c.size;
        EXPECT_EQ(c.kept, s.BuffSize()) << c.size;
    }
    // The largest receive size can really be taken from the pool.
    MwMsgBlock* mb = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC,
                                                        MW_SOCKET_MAX_BUFF_SIZE, true);
    ASSERT_NE(nullptr, mb);
    EXPECT_GE(static_cast<uint32_t>(mb->DataBlockSize()), MW_SOCKET_MAX_BUFF_SIZE);
    mb->Release();
}

TEST(MwSocket, DatagramsReachTheCallbackIntactWithTheSender) {
    LoopSocket loop(3072);
    ASSERT_NE(0, loop.Port());
    Peer peer;
    // An empty datagram, the smallest one with data, and one that fills the receive buffer
    // exactly; the empty one has to reach the callback like the others.
    const size_t sizes[] = {0, 1, 3072};
    g_rec.Reset();
    for (size_t n : sizes)
        ASSERT_EQ(static_cast<ssize_t>(n), peer.Send(loop.Port(), pattern(n)));
    ASSERT_TRUE(g_rec.WaitFor(3));
    std::lock_guard<std::mutex> l(g_rec.m);
    // Matching by index relies on the datagrams arriving in the order in which they were sent.
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(pattern(sizes[i]), g_rec.got[i].data) << sizes[i];
        EXPECT_EQ(AF_INET, g_rec.got[i].from.sin_family);
        EXPECT_EQ(htonl(INADDR_LOOPBACK), g_rec.got[i].from.sin_addr.s_addr);
        EXPECT_EQ(peer.Port(), ntohs(g_rec.got[i].from.sin_port));
        EXPECT_EQ(static_cast<uint32_t>(INADDR_LOOPBACK), g_rec.got[i].ip);
        EXPECT_EQ(peer.Port(), g_rec.got[i].port);
    }
    EXPECT_EQ(loop.Port(), loop.Sock().BoundPort());
}

TEST(MwSocket, BoundPortAndSenderAreZeroWithoutASocketOrAnAddress) {
    MwSocket s;
    EXPECT_EQ(0, s.BoundPort());
    EXPECT_EQ(0, MwSocket::BoundPort(-1));
    MwMsgBlock* mb = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 5, true);
    ASSERT_NE(nullptr, mb);
    // Both start at 1, so the zeros checked below must have been written by Sender.
    uint32_t ip = 1;
    uint16_t port = 1;
    MwSocket::Sender(mb, &ip, &port);
    EXPECT_EQ(0u, ip);
    EXPECT_EQ(0, port);
    mb->Release();
}

TEST(MwSocket, SendToAnswersAReceivedBlockToItsSender) {
    LoopSocket loop(2048);
    ASSERT_NE(0, loop.Port());
    // From here on the callback sends each block back through the socket it came in on.
    g_rec.Reset(&loop.Sock());
    Peer peer;
    const auto data = pattern(700);
    peer.Send(loop.Port(), data);
    std::vector<uint8_t> back;
    ASSERT_EQ(700, peer.Recv(back));
    EXPECT_EQ(data, back);
    // The reply can reach the peer before the callback has stored its result, so echoResult is
    // read only after this wait.
    ASSERT_TRUE(g_rec.WaitFor(1));
    std::lock_guard<std::mutex> l(g_rec.m);
    EXPECT_EQ(700, g_rec.echoResult);
    // The recorder outlives this test, and its pointer must not go on naming a socket that is
    // destroyed with loop.
    g_rec.echo = nullptr;
}

TEST(MwSocket, SendToUsesTheAddressTheCallerFilledIn) {
    StepSocket s;
    ASSERT_NE(0, s.BindLoopback());
    Peer peer;
    MwMsgBlock* mb = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 5, true);
    ASSERT_NE(nullptr, mb);
    memcpy(mb->wr_ptr(), "hello", 5);
    // Moves the write position past the five bytes copied in, which gives the block its length of
    // 5; SendTo reports the same number.
    mb->wr_ptr(5);
    sockaddr_in to = loopback(peer.Port());
    // The destination goes to the same place where a received block carries its sender, so one
    // SendTo serves answers and new messages.
    memcpy(mb->AllocParam(MW_SOCKET_PARAM_SIZE, __func__, __LINE__), &to, sizeof(to));
    EXPECT_EQ(5, s.SendTo(mb));
    mb->Release();
    std::vector<uint8_t> got;
    ASSERT_EQ(5, peer.Recv(got));
    EXPECT_EQ(0, memcmp(got.data(), "hello", 5));
}

TEST(MwSocket, SendsWhileTheLoopClosesNeverReachAClosedDescriptor) {
    Peer peer;
    std::atomic<int> sent{0};
    std::atomic<int> refused{0};
    std::string out = output_of([&] {
        LoopSocket loop;
        ASSERT_NE(0, loop.Port());
        std::thread sender([&] {
            MwMsgBlock* mb =
                MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 4, true);
            memcpy(mb->wr_ptr(), "ping", 4);
            mb->wr_ptr(4);
            sockaddr_in to = loopback(peer.Port());
            memcpy(mb->AllocParam(MW_SOCKET_PARAM_SIZE, __func__, __LINE__), &to, sizeof(to));
            // Sends until the close is seen, however slow the closing thread is on this host
            // (bounded: 10 s).
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (refused.load() == 0 && std::chrono::steady_clock::now() < until)
                (loop.Sock().SendTo(mb) == 4 ? sent : refused)++;
            mb->Release();
        });
        // At least 20 sends succeed before the close, so it falls into a running series of sends
        // and not before it.
        while (sent.load() < 20)
            std::this_thread::yield();
        loop.Sock().CloseSocket();
        // The sender uses the socket inside loop, so it has to finish before loop is destroyed at
        // the end of the lambda.
        sender.join();
    });
    EXPECT_GE(sent.load(), 20);
    EXPECT_EQ(refused.load(), 1);  // refused once the loop has closed the socket
    (void)out;
}

TEST(MwSocket, DestroyingASocketStopsAndAwaitsItsReceiveLoop) {
    std::string out = output_of([] {
        MwSocket* s = new MwSocket();
        std::atomic<int> result{-2};
        std::thread loop([s, &result] { result = s->OpenSocket("127.0.0.1", 0, 3); });
        // Waits until the socket is bound, so that the delete meets an open socket and not a
        // thread that has yet to open one.
        for (int i = 0; i < 5000 && (s->Handle() < 0 || local_port(s->Handle()) == 0); i++)
            std::this_thread::sleep_for(milliseconds(1));
        delete s;  // returns once the loop has left the object
        loop.join();
        // A result of 0 shows that the loop was ended by the close; a failed open would give -1.
        EXPECT_EQ(0, result.load());
    });
    (void)out;
}

TEST(MwSocket, SendToRefusesABlockWithoutADestination) {
    StepSocket s;
    ASSERT_NE(0, s.BindLoopback());
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    EXPECT_EQ(-1, s.SendTo(nullptr));

    // No parameter area: nothing to send to (an area would be fresh, uninitialised memory).
    MwMsgBlock* mb = pool->Assign(__func__, __LINE__, MDB_ALLOC, 8, true);
    ASSERT_NE(nullptr, mb);
    // Gives the block a length of 8, so the missing address is what the refusal is about and not
    // an empty block.
    mb->wr_ptr(8);
    std::string out = output_of([&] { EXPECT_EQ(-1, s.SendTo(mb)); });
    EXPECT_NE(std::string::npos, out.find("no destination address")) << out;
    EXPECT_EQ(nullptr, mb->GetParam());

    // An area too small for a socket address, and one that holds no IPv4 address.
    mb->AllocParam(4, __func__, __LINE__);
    EXPECT_EQ(-1, s.SendTo(mb));
    // Now the area is large enough, but its address family is 0 and not AF_INET, so the block
    // still has no usable destination.
    memset(mb->AllocParam(MW_SOCKET_PARAM_SIZE, __func__, __LINE__), 0, MW_SOCKET_PARAM_SIZE);
    EXPECT_EQ(-1, s.SendTo(mb));
    mb->Release();

    // A closed socket sends nothing.
    MwSocket closed;
    mb = pool->Assign(__func__, __LINE__, MDB_ALLOC, 8, true);
    // The destination is complete this time, which leaves the closed socket as the reason for the
    // refusal.
    sockaddr_in to = loopback(9);
    memcpy(mb->AllocParam(MW_SOCKET_PARAM_SIZE, __func__, __LINE__), &to, sizeof(to));
    EXPECT_EQ(-1, closed.SendTo(mb));
    mb->Release();
}

TEST(MwSocket, SecondOpenIsRefusedAndKeepsTheOpenSocket) {
    StepSocket s;
    ASSERT_NE(0, s.BindLoopback());
    const int fd = s.Handle();
    char expect[64];
    // The descriptor is printed as eight hexadecimal digits, so handle 5 would read 00000005; the
    // expected text is built from the real handle.
    snprintf(expect, sizeof(expect), " [Socket-UDP] Already Open Socket = %08x\n", fd);
    std::string out = output_of([&] { EXPECT_EQ(-1, s.OpenSocket("127.0.0.1", 0, 3)); });
    EXPECT_NE(std::string::npos, out.find(expect)) << out;
    EXPECT_EQ(fd, s.Handle());
    EXPECT_EQ(MW_SOCKET_TYPE_UDP_SESSION, s.Type());
}

TEST(MwSocket, FormsThatAreNotBuiltFailWithTypeNone) {
    // 3 is left out because it is the type the other tests open successfully.
    for (int type : {0, 1, 2, 4, 5, 6, 7, -1}) {
        MwSocket s;
        std::string out = output_of([&] { EXPECT_EQ(-1, s.OpenSocket("127.0.0.1", 0, type)); });
        EXPECT_NE(std::string::npos, out.find("not supported")) << type << out;
        EXPECT_EQ(MW_SOCKET_TYPE_NONE, s.Type()) << type;
        EXPECT_EQ(-1, s.Handle()) << type;
    }
}

TEST(MwSocket, BadAddressTextFails) {
    MwSocket s;
    std::string out = output_of([&] { EXPECT_EQ(-1, s.OpenSocket("300.1.2.x", 0, 3)); });
    EXPECT_NE(std::string::npos, out.find("bad address")) << out;
    EXPECT_EQ(MW_SOCKET_TYPE_NONE, s.Type());
    EXPECT_EQ(-1, s.Handle());
}

TEST(MwSocket, PortInUseFailsClosedAndCanBeOpenedLater) {
    uint16_t port = 0;
    MwSocket s;
    std::string out;
    {
        // Its scope matters: the port is taken during the failing open and is free again once the
        // block ends.
        Peer holder;  // holds the port
        port = holder.Port();
        out = output_of([&] { EXPECT_EQ(-1, s.OpenSocket("127.0.0.1", port, 3)); });
    }
    EXPECT_NE(std::string::npos, out.find("ip=127.0.0.1 port=" + std::to_string(port))) << out;
    EXPECT_NE(std::string::npos, out.find("bind error[" + std::string(strerror(EADDRINUSE)) + "]"))
        << out;
    EXPECT_EQ(std::string::npos, out.find("Rebind")) << "no rebind is made, so none is promised";
    EXPECT_EQ(MW_SOCKET_TYPE_NONE, s.Type());
    EXPECT_EQ(-1, s.Handle());

    // Nothing was left open, so the port can be opened once it is free.
    LoopSocket later(64, port);
    ASSERT_EQ(port, later.Port());
    g_rec.Reset();
    Peer peer;
    peer.Send(port, pattern(9));
    ASSERT_TRUE(g_rec.WaitFor(1));
}

TEST(MwSocket, LongerDatagramIsDroppedNotDeliveredCut) {
    StepSocket s;
    s.BuffSize(100);
    s.SetSocketCallback(record_block);
    const uint16_t port = s.BindLoopback();
    g_rec.Reset();
    Peer peer;
    // 101 bytes is one more than the buffer takes and 100 fills it exactly. The long one is sent
    // first, so the second receive also shows that a drop does not disturb the next datagram.
    peer.Send(port, pattern(101));
    peer.Send(port, pattern(100));
    const uint32_t freeBefore = MwMsgBlockPool::Instance()->FreeMsgBlocks();
    std::string out = output_of([&] { EXPECT_EQ(MW_SOCKET_RECV_DROPPED, s.ReceiveOnce()); });
    EXPECT_NE(std::string::npos, out.find("datagram of 101 bytes")) << out;
    // The same number of free blocks as before means that the block taken for the dropped datagram
    // went back to the pool.
    EXPECT_EQ(freeBefore, MwMsgBlockPool::Instance()->FreeMsgBlocks());
    EXPECT_EQ(MW_SOCKET_RECV_DELIVERED, s.ReceiveOnce());
    std::lock_guard<std::mutex> l(g_rec.m);
    ASSERT_EQ(1u, g_rec.got.size());
    EXPECT_EQ(pattern(100), g_rec.got[0].data);
}

// The owner decides whether a drop is said: one that counts a stranger's refusals is asked,
// with the sender, before any line is formatted.
TEST(MwSocket, OwnerDecidesWhetherALongerDatagramIsSaid) {
    // Records each question and answers with say. The vector needs no lock, since ReceiveOnce is
    // called in the test's own thread.
    struct CountingSocket : StepSocket {
        bool say = false;
        std::vector<std::pair<uint32_t, uint16_t>> asked;
        bool SayDropped(uint32_t ip, uint16_t port) override {
            asked.emplace_back(ip, port);
            return say;
        }
    } s;
    s.BuffSize(100);
    s.SetSocketCallback(record_block);
    const uint16_t port = s.BindLoopback();
    g_rec.Reset();
    Peer peer;
    peer.Send(port, pattern(101));
    peer.Send(port, pattern(102));
    // With say false the datagram is still dropped and the owner asked once, but no line is
    // printed.
    std::string out = output_of([&] { EXPECT_EQ(MW_SOCKET_RECV_DROPPED, s.ReceiveOnce()); });
    EXPECT_EQ(out.find("longer than the receive buffer"), std::string::npos) << out;
    ASSERT_EQ(s.asked.size(), 1u);
    EXPECT_EQ(s.asked[0].first, static_cast<uint32_t>(INADDR_LOOPBACK));
    EXPECT_EQ(s.asked[0].second, peer.Port());
    s.say = true;
    out = output_of([&] { EXPECT_EQ(MW_SOCKET_RECV_DROPPED, s.ReceiveOnce()); });
    EXPECT_NE(std::string::npos,
              out.find("datagram of 102 bytes from 127.0.0.1:" + std::to_string(peer.Port()) +
                       " longer than the receive buffer (100), dropped"))
        << out;
    std::lock_guard<std::mutex> l(g_rec.m);
    EXPECT_TRUE(g_rec.got.empty());
}

// With an idle wait the receive loop runs the owner's Idle() when no datagram comes, and after
// each datagram; without one it waits for datagrams alone.
TEST(MwSocket, IdleRunsWhenNoDatagramComesWithinTheIdleWait) {
    struct IdleSocket : MwSocket {
        // Atomic because Idle runs in the receive thread while the test reads the count.
        std::atomic<int> idles{0};
        void Idle() override { idles++; }
    };
    for (const int wait_ms : {0, 20}) {
        SCOPED_TRACE(wait_ms);
        IdleSocket s;
        s.IdleWait(wait_ms);
        s.SetSocketCallback(record_block);
        g_rec.Reset();
        std::thread loop([&] { s.OpenSocket("127.0.0.1", 0, MW_SOCKET_TYPE_UDP_SESSION); });
        ASSERT_EQ(s.WaitOpened(5000), 1);
        const uint16_t port = s.BoundPort();
        std::string out = output_of([&] {
            // With a wait of 0 this sleeps 200 rounds of about 1 ms, so that an unwanted Idle call
            // would have time to show. With 20 ms it ends as soon as three calls are counted,
            // after 2000 rounds at the latest.
            for (int i = 0; i < 2000 && (wait_ms == 0 ? i < 200 : s.idles.load() < 3); i++)
                std::this_thread::sleep_for(milliseconds(1));
        });
        if (wait_ms == 0)
            EXPECT_EQ(s.idles.load(), 0);
        else
            EXPECT_GE(s.idles.load(), 3);
        // An idle wait that ends without a datagram is no receive error.
        EXPECT_EQ(out.find("recvfrom error"), std::string::npos) << out;
        // With a wait of 0 this is still 0, so a later rise comes from the datagram. With 20 ms an
        // ordinary idle turn can raise the count as well.
        const int before = s.idles.load();
        Peer peer;
        peer.Send(port, pattern(10));
        for (int i = 0; i < 2000 && s.idles.load() == before; i++)
            std::this_thread::sleep_for(milliseconds(1));
        EXPECT_GT(s.idles.load(), before);
        {
            std::lock_guard<std::mutex> l(g_rec.m);
            EXPECT_EQ(g_rec.got.size(), 1u);
        }
        // Ends the receive loop, without which the join would wait forever; s and the thread are
        // made anew for the next wait time.
        s.CloseSocket();
        loop.join();
    }
}

TEST(MwSocket, ExhaustedPoolDelaysReceptionUntilABlockIsFree) {
    StepSocket s;
    s.BuffSize(64);
    s.SetSocketCallback(record_block);
    const uint16_t port = s.BindLoopback();
    g_rec.Reset();
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    std::vector<MwMsgBlock*> held;
    testing::internal::CaptureStdout();
    // Assign returns null once no block is left, which ends the loop with the whole pool in held.
    while (MwMsgBlock* mb = pool->Assign(__func__, __LINE__, MDB_ALLOC, 0, false))
        held.push_back(mb);
    Peer peer;
    peer.Send(port, pattern(33));
    // Waiting twice shows that the step can be repeated without losing the datagram, which stays
    // with the socket until a block is free to take it.
    EXPECT_EQ(MW_SOCKET_RECV_WAIT, s.ReceiveOnce());
    EXPECT_EQ(MW_SOCKET_RECV_WAIT, s.ReceiveOnce());
    testing::internal::GetCapturedStdout();
    {
        std::lock_guard<std::mutex> l(g_rec.m);
        EXPECT_TRUE(g_rec.got.empty());
    }
    EXPECT_EQ(0u, pool->FreeMsgBlocks());
    // A single free block is enough for the receive step to go on.
    held.back()->Release();
    held.pop_back();
    EXPECT_EQ(MW_SOCKET_RECV_DELIVERED, s.ReceiveOnce());
    // The pool is shared by the whole process, so later tests would find it empty if these blocks
    // were not returned.
    for (MwMsgBlock* mb : held)
        mb->Release();
    std::lock_guard<std::mutex> l(g_rec.m);
    ASSERT_EQ(1u, g_rec.got.size());
    EXPECT_EQ(pattern(33), g_rec.got[0].data);
    EXPECT_EQ(peer.Port(), ntohs(g_rec.got[0].from.sin_port));
}

TEST(MwSocket, ReceiveLoopResumesWhenTheExhaustedPoolFreesABlock) {
    // The short retry wait of 5 ms lets the loop notice a freed block quickly.
    LoopSocket loop(64, 0, 5);
    ASSERT_NE(0, loop.Port());
    g_rec.Reset(nullptr, true);  // the callback keeps its blocks, as a task's queue would
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    std::vector<MwMsgBlock*> held;
    testing::internal::CaptureStdout();
    // The loop already holds the block it waits in; take every other one.
    while (MwMsgBlock* mb = pool->Assign(__func__, __LINE__, MDB_ALLOC, 0, false))
        held.push_back(mb);
    if (held.size() == MwMsgBlockPool::NumMsgBlocks()) {
        // The loop had not taken its block yet: give it one and let it take it.
        held.back()->Release();
        held.pop_back();
        // Waits until the loop has taken the block just released; from then on no block is free
        // and both cases continue alike.
        for (int i = 0; i < 5000 && pool->FreeMsgBlocks() != 0; i++)
            std::this_thread::sleep_for(milliseconds(1));
    }
    // From here on outcomes are stored and checked only after the blocks are returned: a failing
    // ASSERT leaves the test at once and would leave the pool exhausted and stdout captured.
    const uint32_t freeAfterExhaust = pool->FreeMsgBlocks();
    Peer peer;
    peer.Send(loop.Port(), pattern(20));  // received into the block the loop holds
    peer.Send(loop.Port(), pattern(21));  // waits: the first block stays with the callback
    const bool first = g_rec.WaitFor(1);
    // 50 ms is about ten retry waits of the loop, so a second datagram received too early would
    // have time to show. False is the expected result.
    const bool early = g_rec.WaitFor(2, milliseconds(50));
    // Gives back exactly one block, which the loop needs for the datagram of 21 bytes.
    held.back()->Release();
    held.pop_back();
    const bool second = g_rec.WaitFor(2);
    testing::internal::GetCapturedStdout();
    for (MwMsgBlock* mb : held)
        mb->Release();
    // The callback kept both received blocks, so they are returned here along with the held ones.
    g_rec.ReleaseKept();
    EXPECT_EQ(0u, freeAfterExhaust);
    ASSERT_TRUE(first);
    EXPECT_FALSE(early) << "nothing is received while no block is free";
    ASSERT_TRUE(second);
    std::lock_guard<std::mutex> l(g_rec.m);
    EXPECT_EQ(pattern(20), g_rec.got[0].data);
    EXPECT_EQ(pattern(21), g_rec.got[1].data);
}

TEST(MwSocket, ReceiveErrorWaitsAndReturnsTheBlock) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    StepSocket s;
    s.UseHandle(fds[0]);  // not a socket: every receive fails
    // Compared again after two failed receives: a block lost on the error path would lower the
    // count.
    const uint32_t freeBefore = MwMsgBlockPool::Instance()->FreeMsgBlocks();
    std::string out = output_of([&] {
        EXPECT_EQ(MW_SOCKET_RECV_WAIT, s.ReceiveOnce());
        EXPECT_EQ(MW_SOCKET_RECV_WAIT, s.ReceiveOnce());
    });
    EXPECT_NE(std::string::npos, out.find("recvfrom error")) << out;
    EXPECT_EQ(freeBefore, MwMsgBlockPool::Instance()->FreeMsgBlocks());
    // The test owns the pipe, so the handle is taken away before the ends are closed; otherwise
    // the destructor of s would close a descriptor number that is no longer its own.
    s.UseHandle(-1);
    close(fds[0]);
    close(fds[1]);
}

// Has to exist although it does nothing, because the default action of SIGUSR1 ends the process.
void on_signal(int) {}

TEST(MwSocket, InterruptedReceiveIsRetriedAtOnce) {
    struct sigaction sa, old;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = on_signal;  // no SA_RESTART: a blocked receive returns EINTR
    sigaction(SIGUSR1, &sa, &old);
    StepSocket s;
    s.BindLoopback();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // Starts with a value other than the expected RETRY, so the check cannot pass without a result
    // from the thread.
    MwSocketRecvResult r = MW_SOCKET_RECV_DELIVERED;
    std::thread t([&] {
        MwSocketRecvResult res = s.ReceiveOnce();
        std::lock_guard<std::mutex> l(m);
        r = res;
        done = true;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> l(m);
        // The signal may come before the thread blocks; then the next one interrupts it.
        for (int i = 0; i < 500 && !done; i++) {
            // The thread has not been joined yet, so its handle is still valid. A signal goes out
            // about every 10 ms, up to 500 times, until the thread reports that its receive has
            // returned.
            pthread_kill(t.native_handle(), SIGUSR1);
            cv.wait_for(l, milliseconds(10), [&] { return done; });
        }
    }
    t.join();
    EXPECT_EQ(MW_SOCKET_RECV_RETRY, r);
    // Restored after the join, when no further signal is sent and the handler is no longer needed.
    sigaction(SIGUSR1, &old, nullptr);
}

// The shape the system uses: a task without queue whose service routine opens the socket.
class EchoSocketTask : public MwTask, public MwSocket {
public:
    EchoSocketTask() : MwTask(0) {}
    int Service() override {
        // Does not return until the socket is closed, so the task's thread spends its life in the
        // receive loop.
        opened = OpenSocket("127.0.0.1", 0, MW_SOCKET_TYPE_UDP_SESSION);
        return 0;
    }
    std::atomic<int> opened{-2};
};

TEST(MwSocket, SocketTaskReceivesInItsOwnThread) {
    EchoSocketTask task;
    task.BuffSize(512);
    task.SetSocketCallback(record_block);
    // The address of the task converts to its MwSocket part, so the callback echoes through the
    // socket that the task's own thread is reading.
    g_rec.Reset(&task);
    ASSERT_NE(MW_THREAD_FAIL, task.CreateThread("TestSock", 64 * 1024, 46, -1));
    uint16_t port = 0;
    for (int i = 0; i < 5000 && port == 0; i++) {
        // The socket is opened in the new thread, so the handle and then the port have to be
        // polled for.
        if (task.Handle() >= 0)
            port = local_port(task.Handle());
        if (port == 0)
            std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_NE(0, port);
    Peer peer;
    peer.Send(port, pattern(512));
    std::vector<uint8_t> back;
    EXPECT_EQ(512, peer.Recv(back));
    EXPECT_EQ(pattern(512), back);
    // The echo goes out before the callback records the datagram; this wait lets the callback
    // finish before the socket is closed.
    g_rec.WaitFor(1);
    // Closing first lets OpenSocket return and Service end, after which the thread can be taken
    // down and opened holds its final 0.
    task.CloseSocket();
    task.DestoryThread();
    EXPECT_EQ(0, task.opened.load());
    std::lock_guard<std::mutex> l(g_rec.m);
    // task is destroyed at the end of the test, so the shared recorder must not keep a pointer to
    // it.
    g_rec.echo = nullptr;
}

}  // namespace
