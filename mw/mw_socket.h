// MwSocket: a BSD socket whose datagrams arrive as message blocks and leave from message blocks.
//
// The form the system uses is the UDP session: OpenSocket binds a datagram socket and then runs
// the receive loop in the calling thread, handing every datagram, with its sender's address in
// the block's 16-byte parameter area, to the receive callback. A task class that owns a socket
// derives from both MwTask and MwSocket and opens the socket in its service routine.
#pragma once

#include <netinet/in.h>
#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "mw_socket_addr.h"

class MwMsgBlock;

enum MW_SOCKET_TYPE {
    MW_SOCKET_TYPE_NONE = 0,
    MW_SOCKET_TYPE_TCP_SERVER = 1,
    MW_SOCKET_TYPE_TCP_SESSION = 2,
    MW_SOCKET_TYPE_UDP_SESSION = 3,
    MW_SOCKET_TYPE_UDP_MULTICAST = 4,
    MW_SOCKET_TYPE_SCTP_SERVER = 5,
    MW_SOCKET_TYPE_SCTP_SESSION = 6,
};

// The receive callback: owns the block it is given.
typedef int32_t (*MwSocketCallback)(MwMsgBlock* block);

// Largest datagram payload over IPv4; also the default receive size. A block buffer of this size
// still fits the data block's 16-bit size field.
#define MW_SOCKET_MAX_BUFF_SIZE 65507u
// Size of the socket address held in a datagram block's parameter area.
#define MW_SOCKET_PARAM_SIZE 16
// Wait before the receive loop tries again when no block can be had or the socket reports an error.
#define MW_SOCKET_RETRY_WAIT_MS 1000

// What one step of the receive loop did.
enum MwSocketRecvResult {
    MW_SOCKET_RECV_DELIVERED = 0,  // a datagram went to the callback (or was released without one)
    MW_SOCKET_RECV_DROPPED = 1,    // a datagram longer than the receive buffer was dropped
    MW_SOCKET_RECV_RETRY = 2,      // interrupted by a signal: go again at once
    MW_SOCKET_RECV_WAIT = 3,       // no block, no parameter area or a receive error: wait first
    MW_SOCKET_RECV_STOPPED = 4,    // CloseSocket was called: the loop ends
    MW_SOCKET_RECV_IDLE = 5,       // no datagram came within the idle wait
};

class MwSocket {
public:
    MwSocket();
    // A running receive loop is stopped and waited for before the socket is closed.
    virtual ~MwSocket();
    MwSocket(const MwSocket&) = delete;
    MwSocket& operator=(const MwSocket&) = delete;

    // Hands a received block to the callback (which then owns it); without a callback the block
    // is released. Returns the callback's result, 0 without one.
    virtual int32_t RecvFrom(MwMsgBlock* block);
    virtual int32_t Recv(MwMsgBlock* block);
    // Sends the block's unread bytes as one datagram to the IPv4 socket address that the caller
    // put in the block's parameter area (or that the receive loop put there). The block stays
    // with the caller. Returns the bytes sent, or -1.
    virtual int32_t SendTo(MwMsgBlock* block);

    // Receive size of every datagram block: 1 to MW_SOCKET_MAX_BUFF_SIZE; -1 (size kept) otherwise.
    int BuffSize(uint32_t size);
    uint32_t BuffSize() const { return _buffSize; }
    void SetSocketCallback(MwSocketCallback func) { _func = func; }
    // How long the receive loop waits before trying again (MW_SOCKET_RETRY_WAIT_MS at creation).
    void RetryWait(int ms) { _retryWaitMs = ms; }
    // The kernel receive buffer a UDP session asks for before it binds (0, the default: the
    // system's own). The system may give less; what it gave is logged.
    void RecvBufferBytes(int bytes) { _rcvBufBytes = bytes; }
    // The longest the receive loop waits for a datagram before it runs Idle() all the same (0,
    // the default: it waits for the next datagram). Set before OpenSocket.
    void IdleWait(int ms) { _idleWaitMs = ms; }

    // Opens the form given by type. For MW_SOCKET_TYPE_UDP_SESSION the socket is bound to
    // ip_text:port and the receive loop runs in the calling thread until CloseSocket; the call then
    // returns 0. -1 when the socket is already open, the type is not built, the address text is
    // no IPv4 address, or the socket cannot be created or bound (the socket is then closed again).
    int OpenSocket(const char* ip_text, uint16_t port, int type);
    // Stops the receive loop (from any thread); the loop closes the socket on its way out. A socket
    // without a running loop is closed at once.
    void CloseSocket();

    // Closes the socket every millisecond, for at most 5 s, while running is not 0: the owner's
    // mark that its service routine has not yet left OpenSocket. A receive loop that opens only
    // after the first close is so stopped too.
    void CloseWhileRunning(const std::atomic<int>& running);

    // How the last OpenSocket went, from any thread: 1 bound (the receive loop runs), -1 refused
    // (not bound), 0 not yet tried. WaitOpened waits at most timeout_ms for it to be tried.
    int OpenState() const { return _openState.load(); }
    int WaitOpened(int timeout_ms) const;

    // The port the socket is bound to (port 0 binds one the system picks); 0 while not bound.
    uint16_t BoundPort() const { return BoundPort(Handle()); }
    // The same of any descriptor; 0 for -1 or one not bound.
    static uint16_t BoundPort(int fd);
    // The sender the receive loop put in a datagram block's parameter area, in host order;
    // 0 and 0 when the block carries none.
    static void Sender(const MwMsgBlock* block, uint32_t* ip, uint16_t* port);

    // One step of the receive loop: takes a block and its parameter area, then receives one
    // datagram into it. Nothing is received while no complete block can be had.
    MwSocketRecvResult ReceiveOnce();

    MW_SOCKET_TYPE Type() const { return _type; }
    int Handle() const { return _addr.Handle(); }
    MwSocketAddr& Addr() { return _addr; }

protected:
    // Whether the drop of a datagram of ip:port (host order) longer than the receive buffer is
    // said with a line. Every one is here; an owner that knows its peers says a stranger's first
    // and counts the rest, as it does with the stranger's other refusals.
    virtual bool SayDropped(uint32_t ip, uint16_t port);
    // Run by the receive loop, in its thread, after every datagram and after every idle wait
    // that ended without one: what the owner keeps over time (a count of refusals to sum up)
    // is seen to here. Nothing here.
    virtual void Idle() {}

    MW_SOCKET_TYPE _type;
    uint32_t _buffSize;
    MwSocketCallback _func;
    MwSocketAddr _addr;
    MwSocketAddr* _session;

private:
    int OpenUdpSession(const char* ip_text, uint16_t port);
    void RunUdpLoop();

    // Closes the descriptor and marks the socket closed; _fdMutex held.
    void CloseLocked();

    int _retryWaitMs;
    int _rcvBufBytes;
    int _idleWaitMs;
    std::atomic<bool> _stop;
    std::atomic<bool> _looping;
    std::atomic<int> _openState{0};
    // Held while the descriptor is used to send and while it is closed, so that a send never
    // reaches a descriptor closed (or already reused) under it; the end of the receive loop is
    // signalled under it.
    std::mutex _fdMutex;
    std::condition_variable _loopEnded;
    pthread_t _loopThread;
};
