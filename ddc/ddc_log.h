// DdcLog: the UDP log link. Its thread "log" drains the log ring to one connected peer in data
// messages of at most 1440 bytes, one in flight at a time, each acknowledged before the next
// leaves; unacknowledged, a message goes out again every idle tick of 100 ms. A command line in
// a data message from the connected peer runs as a console line in the "log" thread. Only the
// viewer at the one configured IPv4 address and port can connect: no other address or port
// takes the link (and with it the console) from the viewer, connected or not.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

#include <atomic>

#include "ddc_log_msg.h"
#include "ddc_refusals.h"
#include "mw_task.h"

#define LOG_IDLE_TICK_US 100000
// Idle ticks after which the peer counts as gone.
#define LOG_CONNECT_CHECK_TICKS 200
#define LOG_SEND_BUF_SIZE 1536
// The port the log viewer sends from, unless config/ddc.conf names another.
#define DDC_LOG_PEER_PORT 20001

class DdcLog : public MwTask {
public:
    // The single object (published in gDdcLog), made on the first call.
    static DdcLog* Instance();
    // Stops the thread and deletes the object.
    static void ReleaseInstance();

    // Tests make links of their own; the program has the one of Instance().
    DdcLog();
    ~DdcLog() override;

    using MwTask::Create;
    // Keeps the port, allocates the ring and starts the thread "log": 0, or -1 when the ring
    // cannot be allocated (no thread then).
    int Create(int my_port);
    int Delete() override { return 0; }
    // The link loop: -1 when the socket cannot be opened or bound, else it runs while the
    // thread does.
    int Service() override;

    // Opens the socket on every local address and m_my_port, and the ring starts taking the
    // lines Create attached it for: 0, or -1 after a line.
    int OpenLink();
    // One wait of at most timeout_us for a datagram: it is handled, or, when none came, the
    // idle tick runs. The idle tick keeps to the clock: the wait ends at the tick's time, and a
    // datagram handled after it runs the tick too, so a stream of datagrams (a stranger's
    // refused ones among them) never postpones it.
    void Poll(long timeout_us);
    // The clock of the idle tick, in microseconds (monotonic by default; tests set their own).
    void SetClock(uint64_t (*now_us)()) { m_now_us = now_us; }

    int OnSend_addr(char* message, int length, sockaddr_in* address);
    int OnSend(char* message, int length, char* ip, int port);
    void OnTimeout();
    // One datagram of length bytes (data has one byte more, for the command line's end): 1, or
    // 0 when empty.
    int OnRecvData(unsigned char* data, int length, sockaddr_in* sender);

    // The only address a peer may connect from; a text that is no IPv4 address keeps the one
    // set, with a line. 0, or -1 when refused.
    int SetPeerIp(const char* ip);
    // The only port the viewer may connect from; one outside 1~65535 keeps the one set, with a
    // line. 0, or -1 when refused.
    int SetPeerPort(int port);
    // Whether the viewer's address is one of this host's.
    bool PeerIsOnThisHost() const;
    // What the start-up line adds on who else can run console lines: "" when only a privileged
    // process of this host can send as the viewer.
    const char* PeerTrustNote() const;
    // The bound port (tests bind port 0), or 0 before the bind.
    uint16_t BoundPort() const;
    // How OpenLink went, from any thread: 1 bound, -1 refused, 0 not yet tried. WaitOpened
    // waits at most timeout_ms for it to be tried.
    int WaitOpened(int timeout_ms) const;

    int m_my_port;
    char m_peer_ip[16];
    int m_peer_port;
    int log_send_sock;
    uint32_t m_bConnect;
    sockaddr_in m_sockDstAddr;
    uint32_t m_nSendSeq;
    uint32_t m_nRecvSeq;
    int m_nLogDataSendLen;
    uint8_t m_bufSendMsg[LOG_SEND_BUF_SIZE];
    uint32_t m_nTimeoutCntForConnectCheck;
    uint32_t m_bFlag;

private:
    bool Accepted(uint16_t msg_id, const sockaddr_in* sender);
    // Takes up to 1440 bytes from the ring as the next data message and sends it.
    void SendNext();
    void SendInFlight();
    void SendResponse(uint16_t msg_id);
    // A connect or alive request from the accepted address: the sender becomes the connected
    // peer and is answered.
    void TakePeer(const sockaddr_in* sender, const char* req, uint16_t rsp_id, const char* rsp);

    // Runs the idle tick and sets the next one's time.
    void IdleTick(uint64_t now);
    // The summary line of refusals counted without a line.
    void SayRefusedSummary(uint32_t unsaid);

    in_addr m_peer_addr;
    uint64_t (*m_now_us)();
    // When the next idle tick is due.
    uint64_t m_next_tick_us;
    // The connect and alive requests of senders other than the viewer, refused.
    DdcRefusals m_refusals;
    std::atomic<int> m_open_state{0};
    uint8_t m_recvBuf[LOG_RECV_MAX + 1];
    char m_cmdLine[LOG_RECV_MAX + 1];

    static DdcLog* _instance;
};

extern DdcLog* gDdcLog;
