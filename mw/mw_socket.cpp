// MwSocket: the UDP session whose datagrams travel in message blocks.
#include "mw_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "mw_print.h"

static_assert(MW_SOCKET_MAX_BUFF_SIZE + MW_ALLOC_EXTRA <= MW_MAX_BUFF_SIZE,
              "the largest receive buffer must fit the data block's size field");
// SendTo, Sender and ReceiveOnce test or allocate a parameter area by MW_SOCKET_PARAM_SIZE but
// copy sizeof(sockaddr_in) bytes, so the two must stay equal or a copy would overrun the area.
static_assert(sizeof(sockaddr_in) == MW_SOCKET_PARAM_SIZE, "IPv4 socket address is 16 bytes");

namespace {

// Splits the wait so that tv_nsec stays below one second: 1500 ms gives 1 s and 500000000 ns. Zero
// or less returns at once, so a retry wait of 0 makes the receive loop try again without a pause.
void sleep_ms(int ms) {
    if (ms <= 0)
        return;
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // nanosleep writes the time still to sleep back into ts, so a signal neither cuts the wait
    // short nor starts it over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

MwSocket::MwSocket()
    : _type(MW_SOCKET_TYPE_NONE),
      _buffSize(MW_SOCKET_MAX_BUFF_SIZE),
      _func(nullptr),
      _session(nullptr),
      _retryWaitMs(MW_SOCKET_RETRY_WAIT_MS),
      _rcvBufBytes(0),
      _idleWaitMs(0),
      _stop(false),
      _looping(false),
      _loopThread() {}

MwSocket::~MwSocket() {
    std::unique_lock<std::mutex> lock(_fdMutex);
    // The loop's own thread must not wait here, since it would be waiting for itself to end.
    if (_looping.load() && !pthread_equal(_loopThread, pthread_self())) {
        _stop = true;
        shutdown(_addr.Handle(), SHUT_RDWR);
        // The wait gives up _fdMutex while it sleeps. RunUdpLoop needs that mutex to close the
        // descriptor and clear _looping, so holding it here would block both threads for good.
        _loopEnded.wait(lock, [this] { return !_looping.load(); });
    }
    if (_addr._handle >= 0)
        CloseLocked();
}

void MwSocket::CloseLocked() {
    close(_addr.Handle());
    // Marked closed in the same locked step as close(), because the system may hand the same
    // number to another descriptor at once.
    _addr._handle = -1;
    _type = MW_SOCKET_TYPE_NONE;
}

int MwSocket::BuffSize(uint32_t size) {
    if (size == 0 || size > MW_SOCKET_MAX_BUFF_SIZE) {
        mw_printf("%s] receive size %u refused (1 to %u), kept %u\n", "BuffSize", size,
                  MW_SOCKET_MAX_BUFF_SIZE, _buffSize);
        return -1;
    }
    _buffSize = size;
    return 0;
}

// The block leaves the caller's hands on both paths, to the callback or through Release, so a
// caller must not touch it afterwards.
int32_t MwSocket::Recv(MwMsgBlock* block) {
    if (block == nullptr)
        return -1;
    if (_func == nullptr) {
        block->Release();
        return 0;
    }
    return _func(block);
}

bool MwSocket::SayDropped(uint32_t, uint16_t) {
    return true;
}

// ReceiveOnce calls Recv directly, so a derived class that wants to see the loop's datagrams
// overrides Recv; overriding RecvFrom alone does not reach them.
int32_t MwSocket::RecvFrom(MwMsgBlock* block) {
    return Recv(block);
}

int32_t MwSocket::SendTo(MwMsgBlock* block) {
    if (block == nullptr) {
        mw_printf("%s] block=NULL\n", "SendTo");
        return -1;
    }
    // The destination must be one the caller gave: a block without a 16-byte address area, or
    // with an area that holds no IPv4 address, is refused rather than sent to whatever it holds.
    const void* param = block->GetParam();
    if (param == nullptr || block->GetParamSize() < MW_SOCKET_PARAM_SIZE) {
        mw_printf("%s] no destination address in the block (mid=0x%04x)\n", "SendTo",
                  block->GetMsgID());
        return -1;
    }
    sockaddr_in to;
    // Copied out rather than read through a cast pointer, so the parameter area needs no
    // particular alignment.
    memcpy(&to, param, sizeof(to));
    if (to.sin_family != AF_INET) {
        mw_printf("%s] destination family %d is not IPv4 (mid=0x%04x)\n", "SendTo", to.sin_family,
                  block->GetMsgID());
        return -1;
    }
    // Held from reading the handle until sendto returns, so a close from another thread waits for
    // the send to finish.
    std::lock_guard<std::mutex> lock(_fdMutex);
    const int fd = _addr._handle;
    if (fd < 0) {
        mw_printf("%s] socket not open\n", "SendTo");
        return -1;
    }
    const int32_t len = block->Length();
    const uint8_t* data = block->rd_ptr();
    ssize_t sent;
    // A send interrupted by a signal is repeated with the same data. A length of zero or less goes
    // out as an empty datagram, which UDP allows, and the result is then 0, not an error.
    do {
        sent = sendto(fd, data, len > 0 ? static_cast<size_t>(len) : 0, 0,
                      reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return -1;
    return static_cast<int32_t>(sent);
}

int MwSocket::OpenSocket(const char* ip_text, uint16_t port, int type) {
    if (_addr._handle >= 0) {
        // The open socket keeps its form.
        mw_printf(" [Socket-UDP] Already Open Socket = %08x\n", _addr.Handle());
        return -1;
    }
    // Set before the open, because OpenUdpSession returns 0 only after its loop has ended; until
    // then Type() has to show the running form.
    _type = static_cast<MW_SOCKET_TYPE>(type);
    int ret = -1;
    switch (type) {
        case MW_SOCKET_TYPE_UDP_SESSION:
            ret = OpenUdpSession(ip_text, port);
            break;
        default:
            // Only the UDP session is built; TCP, multicast and SCTP forms are not.
            mw_printf("%s] socket type %d not supported\n", "OpenSocket", type);
            break;
    }
    if (ret != 0) {
        _type = MW_SOCKET_TYPE_NONE;
        _openState = -1;
    }
    return ret;
}

// Polls in steps of 1 ms, counting the steps and not the clock, so the real wait can be somewhat
// longer than timeout_ms. A result of 0 means the time ran out; a timeout of 0 just reads the
// state.
int MwSocket::WaitOpened(int timeout_ms) const {
    for (int ms = 0; _openState.load() == 0 && ms < timeout_ms; ms++)
        usleep(1000);
    return _openState.load();
}

int MwSocket::OpenUdpSession(const char* ip_text, uint16_t port) {
    // The address is checked before a descriptor exists, so bad text leaves nothing to close.
    if (_addr.SetIP(ip_text) != 0) {
        mw_printf("%s] bad address [%s]\n", "OpenUdpSession", ip_text ? ip_text : "(null)");
        return -1;
    }
    _addr.SetPort(port);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        mw_printf("socket error\n");
        return -1;
    }
    {
        // Handle, _looping and _loopThread change together under the mutex and before bind. A
        // CloseSocket that comes during the rest of the setup therefore only sets _stop, and the
        // first ReceiveOnce then ends the loop.
        std::lock_guard<std::mutex> lock(_fdMutex);
        _addr._handle = fd;
        // From here CloseSocket stops the loop instead of closing under it.
        _looping = true;
        _loopThread = pthread_self();
    }
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &_addr._sockaddr.sin_addr, text, sizeof(text));
    mw_printf("_addr.handle=%d ip=%s port=%d\n", fd, text, port);
    if (_rcvBufBytes > 0) {
        // Datagrams that come while the buffer is full are dropped by the kernel unseen.
        const int asked = _rcvBufBytes;
        int got = 0;
        socklen_t n = sizeof(got);
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof(asked)) != 0) {
            char err[128];
            mw_printf("SO_RCVBUF %d refused[%s]\n", asked, strerror_r(errno, err, sizeof(err)));
        }
        // Reads back what was really granted. Linux reports twice the size it accepted, so asking
        // for 100000 can show 200000. A refusal is only logged and the open goes on.
        getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &n);
        mw_printf("receive buffer asked=%d got=%d\n", asked, got);
    }

    if (bind(fd, reinterpret_cast<const sockaddr*>(&_addr._sockaddr), sizeof(_addr._sockaddr)) !=
        0) {
        // No rebind is attempted: the socket is closed so that the owner may open it again.
        char err[128];
        // The returned pointer is printed and not err, because this form of strerror_r may return
        // a text that lies outside the buffer.
        const char* msg = strerror_r(errno, err, sizeof(err));
        mw_printf("bind error[%s]. Socket closed, not rebound\n", msg);
        // Takes back what was published above. _stop is cleared so that a close requested during
        // the setup does not end the loop of the next open, and the notify frees a destructor
        // waiting for _looping to drop.
        std::lock_guard<std::mutex> lock(_fdMutex);
        close(fd);
        _addr._handle = -1;
        _stop = false;
        _looping = false;
        _loopEnded.notify_all();
        return -1;
    }
    // Limits each recvfrom: 1500 ms becomes 1 s and 500000 us. When it runs out, recvfrom fails
    // with EAGAIN, which ReceiveOnce reports as MW_SOCKET_RECV_IDLE.
    if (_idleWaitMs > 0) {
        timeval tv;
        tv.tv_sec = _idleWaitMs / 1000;
        tv.tv_usec = (_idleWaitMs % 1000) * 1000;
        if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) {
            char err[128];
            mw_printf("SO_RCVTIMEO %d ms refused[%s]\n", _idleWaitMs,
                      strerror_r(errno, err, sizeof(err)));
        }
    }
    // Has to come before the loop, which returns only once the socket is closed; a thread in
    // WaitOpened goes on from here.
    _openState = 1;
    RunUdpLoop();
    return 0;
}

// Only MW_SOCKET_RECV_STOPPED leaves the loop; after every other result, retries and errors
// included, Idle() runs. The retry sleep is not cut short by CloseSocket, so a stop can take up to
// _retryWaitMs longer.
void MwSocket::RunUdpLoop() {
    for (;;) {
        const MwSocketRecvResult r = ReceiveOnce();
        if (r == MW_SOCKET_RECV_STOPPED)
            break;
        if (r == MW_SOCKET_RECV_WAIT)
            sleep_ms(_retryWaitMs);
        Idle();
    }
    // CloseSocket takes the same mutex, so it either sets _stop before this point or finds the
    // handle at -1 and does nothing. No stop request is thus carried over into the next open.
    std::lock_guard<std::mutex> lock(_fdMutex);
    CloseLocked();
    _stop = false;
    _looping = false;
    _loopEnded.notify_all();
}

// With a loop running this returns before the descriptor is closed, so the handle may still be
// valid for a moment afterwards.
void MwSocket::CloseSocket() {
    std::lock_guard<std::mutex> lock(_fdMutex);
    if (_addr._handle < 0)
        return;
    if (_looping.load()) {
        _stop = true;
        // Wakes a receive that waits for a datagram; the loop closes the socket.
        shutdown(_addr.Handle(), SHUT_RDWR);
        return;
    }
    CloseLocked();
}

// Returns the same way whether running became 0 or the 5000 rounds ran out; a caller that must
// know reads running again.
void MwSocket::CloseWhileRunning(const std::atomic<int>& running) {
    for (int i = 0; i < 5000 && running.load() != 0; i++) {
        CloseSocket();
        sleep_ms(1);
    }
}

// Asks the kernel, because after an open with port 0 _addr still holds 0 and not the port that was
// picked.
uint16_t MwSocket::BoundPort(int fd) {
    if (fd < 0)
        return 0;
    sockaddr_in a;
    socklen_t n = sizeof(a);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        return 0;
    return ntohs(a.sin_port);
}

void MwSocket::Sender(const MwMsgBlock* block, uint32_t* ip, uint16_t* port) {
    sockaddr_in from;
    memset(&from, 0, sizeof(from));
    if (block->GetParam() != nullptr && block->GetParamSize() >= MW_SOCKET_PARAM_SIZE)
        memcpy(&from, block->GetParam(), sizeof(from));
    *ip = ntohl(from.sin_addr.s_addr);
    *port = ntohs(from.sin_port);
}

MwSocketRecvResult MwSocket::ReceiveOnce() {
    if (_stop.load())
        return MW_SOCKET_RECV_STOPPED;
    MwMsgBlock* mb =
        MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, _buffSize, true);
    if (mb == nullptr)
        return MW_SOCKET_RECV_WAIT;
    void* param = mb->AllocParam(MW_SOCKET_PARAM_SIZE, __func__, __LINE__);
    if (param == nullptr) {
        mw_printf("%s:%d] Alloc=NL\n", "OpenUdpSession", 960);
        mb->Release();
        return MW_SOCKET_RECV_WAIT;
    }
    sockaddr_in from;
    memset(&from, 0, sizeof(from));
    from.sin_family = AF_INET;
    socklen_t fromLen = sizeof(from);
    // At most the configured size is taken; MSG_TRUNC makes the call report the datagram's
    // whole length, so a longer one is seen and dropped rather than delivered cut.
    uint32_t room = static_cast<uint32_t>(mb->DataBlockSize());
    if (room > _buffSize)
        room = _buffSize;
    const ssize_t n = recvfrom(_addr.Handle(), mb->wr_ptr(), room, MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLen);
    // Tested before n is looked at: shutdown can make recvfrom return 0, which would otherwise
    // pass for an empty datagram. A datagram that arrived at the same moment is discarded.
    if (_stop.load()) {
        mb->Release();
        return MW_SOCKET_RECV_STOPPED;
    }
    if (n < 0) {
        // Saved first, since Release may change errno.
        const int e = errno;
        mb->Release();
        if (e == EINTR)
            return MW_SOCKET_RECV_RETRY;
        if (e == EAGAIN || e == EWOULDBLOCK)
            return MW_SOCKET_RECV_IDLE;
        char err[128];
        mw_printf("%s] recvfrom error[%s], retry in %d ms\n", "OpenUdpSession",
                  strerror_r(e, err, sizeof(err)), _retryWaitMs);
        return MW_SOCKET_RECV_WAIT;
    }
    // With a room of 1000, a datagram of 1001 bytes gives n = 1001 although only 1000 were stored,
    // and is dropped; one of exactly 1000 is delivered.
    if (static_cast<size_t>(n) > room) {
        mb->Release();
        if (SayDropped(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port))) {
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
            mw_printf(
                "%s] datagram of %d bytes from %s:%d longer than the receive buffer (%u), "
                "dropped\n",
                "OpenUdpSession", static_cast<int>(n), text, ntohs(from.sin_port), room);
        }
        return MW_SOCKET_RECV_DROPPED;
    }
    memset(param, 0, MW_SOCKET_PARAM_SIZE);
    memcpy(param, &from, sizeof(from));
    mb->wr_ptr(static_cast<int32_t>(n));
    // An empty datagram (n = 0) is delivered too. mb is not used after this call, and the
    // callback's result is ignored, so a failing callback does not stop the loop.
    Recv(mb);
    return MW_SOCKET_RECV_DELIVERED;
}
