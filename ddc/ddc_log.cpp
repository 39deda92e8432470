/*
 * Sends the log ring's bytes to one viewer over UDP and runs the command lines that viewer sends
 * back. Create prepares the ring and starts the thread; Service opens the socket there and loops
 * in Poll, which hands datagrams to OnRecvData and due ticks to IdleTick. Both paths share
 * m_nLogDataSendLen: zero lets SendNext take new text, nonzero means m_bufSendMsg still waits for
 * its acknowledgement. The thread reads the peer's address and port without a lock, so set them
 * before Create.
 */
#include "ddc_log.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "ddc_booked.h"
#include "ddc_log_ring.h"
#include "ddc_log_trace.h"
#include "ddc_print.h"
#include "mw_hooks.h"
#include "mw_shell.h"
#include "mw_socket.h"

DdcLog* DdcLog::_instance = nullptr;
DdcLog* gDdcLog = nullptr;

namespace {

uint64_t monotonic_us() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // The seconds are widened before the multiplication, which would overflow a 32-bit time_t. 2 s
    // and 5,000,000 ns give 2,005,000.
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

}  // namespace

// Creation takes no lock, so the first call has to be over before other threads call this.
DdcLog* DdcLog::Instance() {
    if (_instance == nullptr) {
        _instance = ddc_booked_new<DdcLog>(__func__, __LINE__);
        gDdcLog = _instance;
    }
    return _instance;
}

void DdcLog::ReleaseInstance() {
    if (_instance == nullptr)
        return;
    // The destructor stops the thread and closes the socket while both pointers are still set;
    // they are cleared after it. A later Instance() builds a new object.
    ddc_booked_delete(_instance, __func__, __LINE__);
    _instance = nullptr;
    gDdcLog = nullptr;
}

// The send number starts at 0xFFFFFFFF so that the increment in SendNext wraps and the first data
// message carries 0. A zero m_next_tick_us means that no tick is scheduled yet.
DdcLog::DdcLog()
    : MwTask(0),
      m_my_port(0),
      m_peer_ip("127.0.0.1"),
      m_peer_port(DDC_LOG_PEER_PORT),
      log_send_sock(-1),
      m_bConnect(0),
      m_sockDstAddr(),
      m_nSendSeq(0xFFFFFFFFu),
      m_nRecvSeq(0xFFFFFFFFu),
      m_nLogDataSendLen(0),
      m_bufSendMsg(),
      m_nTimeoutCntForConnectCheck(0),
      m_bFlag(0),
      m_peer_addr(),
      m_now_us(monotonic_us),
      m_next_tick_us(0),
      m_refusals(),
      m_recvBuf(),
      m_cmdLine() {
    // Accepted compares this binary form while the log lines print the text, so the two have to
    // change together.
    inet_pton(AF_INET, m_peer_ip, &m_peer_addr);
}

DdcLog::~DdcLog() {
    // The thread's loop waits on log_send_sock, so the thread is stopped before the socket is
    // closed.
    if (IsThreadRun())
        DestoryThread();
    if (log_send_sock >= 0)
        close(log_send_sock);
}

int DdcLog::SetPeerIp(const char* ip) {
    in_addr addr;
    // Parsing goes into a local, so a refused text leaves both stored forms untouched. The length
    // test leaves room for 15 characters and the end, enough for 255.255.255.255.
    if (ip == nullptr || strlen(ip) >= sizeof(m_peer_ip) || inet_pton(AF_INET, ip, &addr) != 1) {
        mw_printf(DDC_RED "%s] log_peer_ip=%.*s is no IPv4 address, %s kept\n" DDC_COLOR_END,
                  __func__, 64, ip != nullptr ? ip : "", m_peer_ip);
        return -1;
    }
    snprintf(m_peer_ip, sizeof(m_peer_ip), "%s", ip);
    m_peer_addr = addr;
    return 0;
}

int DdcLog::SetPeerPort(int port) {
    // Accepted compares this value with a 16-bit port, so a larger or negative one could never
    // match a sender.
    if (port < 1 || port > 65535) {
        mw_printf(DDC_RED "%s] log_peer_port=%d is no port (1~65535), %d kept\n" DDC_COLOR_END,
                  __func__, port, m_peer_port);
        return -1;
    }
    m_peer_port = port;
    return 0;
}

int DdcLog::Create(int my_port) {
    m_my_port = my_port;
    // The ring has to exist before putLogData is attached, and the port is stored before the
    // thread starts because OpenLink reads it there.
    if (ddc_log_ring().Allocate() != 0)
        return -1;
    // mw_puts hands every line to the ring from here on; it refuses them until the socket is
    // bound.
    mw_attach_log_ring(putLogData);
    if (CreateThread("log", 0x10000, 50, -1) == MW_THREAD_FAIL)
        ddc_print(MW_MASK_ERR, "%s] thread log not started\n", __func__);
    return 0;
}

bool DdcLog::PeerIsOnThisHost() const {
    // An address of this host's is one a socket binds to; any other is refused the bind.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    // The port stays 0, so the system picks a free one and a busy port cannot make a local address
    // look foreign.
    a.sin_family = AF_INET;
    a.sin_addr = m_peer_addr;
    const bool local = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(s);
    return local;
}

const char* DdcLog::PeerTrustNote() const {
    // The link has no secret: whoever sends from the viewer's address and port runs console
    // lines. Say where that is more than the viewer.
    const bool local = PeerIsOnThisHost();
    const bool privileged = m_peer_port < 1024;
    if (local && privileged)
        return "";
    if (local)
        return " (a port any local process may bind while no viewer holds it)";
    if (privileged)
        return " (an address of another host: anyone on the path can send as it)";
    return " (an address of another host and a port any process may bind: anyone on the path "
           "can send as it)";
}

int DdcLog::OpenLink() {
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        ddc_print(MW_MASK_ERR, "%s] socket err\n", "Service");
        m_open_state = -1;
        return -1;
    }
    sockaddr_in me;
    memset(&me, 0, sizeof(me));
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_ANY);
    me.sin_port = htons(static_cast<uint16_t>(m_my_port));
    if (bind(sock, reinterpret_cast<sockaddr*>(&me), sizeof(me)) < 0) {
        ddc_print(MW_MASK_ERR, "%s] bind err\n", "Service");
        // log_send_sock is not set yet, so the destructor would not close this socket.
        close(sock);
        m_open_state = -1;
        return -1;
    }
    ddc_print(MW_MASK_ABN,
              "%s] << Log Sender >> created port=%d, console lines from ip=%s port=%d%s\n",
              "Service", m_my_port, m_peer_ip, m_peer_port, PeerTrustNote());
    // The socket is stored before m_open_state becomes 1. That atomic store makes the descriptor
    // visible to another thread that sees 1 and then calls BoundPort.
    log_send_sock = sock;
    ddc_log_ring().SetRunning();
    m_open_state = 1;
    return 0;
}

// The timeout counts sleeps of at least 1 ms, so the real wait can be longer. A timeout of 0
// returns the present state at once.
int DdcLog::WaitOpened(int timeout_ms) const {
    for (int ms = 0; m_open_state.load() == 0 && ms < timeout_ms; ms++)
        usleep(1000);
    return m_open_state.load();
}

uint16_t DdcLog::BoundPort() const {
    return MwSocket::BoundPort(log_send_sock);
}

int DdcLog::Service() {
    if (OpenLink() != 0)
        return -1;
    // A stop request is noticed between two Polls, so after about one tick unless a console line
    // runs longer.
    while (IsThreadRun())
        Poll(LOG_IDLE_TICK_US);
    return 0;
}

void DdcLog::IdleTick(uint64_t now) {
    // The next tick counts from now, not from the missed time, so a delay causes no burst of
    // ticks. One due at 100,000 but run at 350,000 is followed by one at 450,000.
    m_next_tick_us = now + LOG_IDLE_TICK_US;
    // A burst of refused requests that has ended is summed up once its summary is due.
    uint32_t unsaid = 0;
    if (m_refusals.Due(&unsaid))
        SayRefusedSummary(unsaid);
    OnTimeout();
}

void DdcLog::SayRefusedSummary(uint32_t unsaid) {
    ddc_log_trace(MW_MASK_ERR,
                  "%s] %u more requests of senders not the viewer refused (%llu in all)\n",
                  "OnRecvData", unsaid, static_cast<unsigned long long>(m_refusals.total()));
}

void DdcLog::Poll(long timeout_us) {
    uint64_t now = m_now_us();
    if (m_next_tick_us == 0)
        m_next_tick_us = now + LOG_IDLE_TICK_US;
    // The wait ends at the idle tick's time at the latest.
    const uint64_t until_tick = m_next_tick_us > now ? m_next_tick_us - now : 0;
    if (timeout_us < 0)
        timeout_us = 0;
    // With a timeout of 100,000 and the tick 30,000 away, select waits 30,000.
    if (static_cast<uint64_t>(timeout_us) > until_tick)
        timeout_us = static_cast<long>(until_tick);
    // select overwrites both sets, so they are built anew on each call.
    fd_set rd;
    fd_set ex;
    FD_ZERO(&rd);
    FD_ZERO(&ex);
    FD_SET(log_send_sock, &rd);
    FD_SET(log_send_sock, &ex);
    timeval tv;
    tv.tv_sec = timeout_us / 1000000;
    tv.tv_usec = timeout_us % 1000000;
    int ret = select(log_send_sock + 1, &rd, nullptr, &ex, &tv);
    ddc_log_trace(DDC_MASK_LOG, "%s] ret=%d\n", "Service", ret);
    // A timeout_us shorter than the time to the tick also ends here; the tick then runs early and
    // is scheduled anew.
    if (ret == 0) {
        IdleTick(m_now_us());
        return;
    }
    if (ret > 0 && !FD_ISSET(log_send_sock, &ex) && FD_ISSET(log_send_sock, &rd)) {
        // One byte more than the largest datagram read: room for the command line's end.
        memset(m_recvBuf, 0, sizeof(m_recvBuf));
        sockaddr_in sender;
        memset(&sender, 0, sizeof(sender));
        socklen_t slen = sizeof(sender);
        // A datagram longer than LOG_RECV_MAX is cut to that size, which keeps the last byte of
        // m_recvBuf zero.
        ssize_t n = recvfrom(log_send_sock, m_recvBuf, LOG_RECV_MAX, 0,
                             reinterpret_cast<sockaddr*>(&sender), &slen);
        if (n >= 0)
            OnRecvData(m_recvBuf, static_cast<int>(n), &sender);
    }
    // Whatever came, the tick that is due runs now.
    now = m_now_us();
    if (now >= m_next_tick_us)
        IdleTick(now);
}

// Returns the length asked for, or 0 when nothing was sent. The link ignores the result: a lost
// data message is sent again by OnTimeout.
int DdcLog::OnSend_addr(char* message, int length, sockaddr_in* address) {
    if (log_send_sock < 0 || message == nullptr || address == nullptr || length < 0)
        return 0;
    ssize_t n = sendto(log_send_sock, message, static_cast<size_t>(length), 0,
                       reinterpret_cast<sockaddr*>(address), sizeof(*address));
    return n < 0 ? 0 : length;
}

int DdcLog::OnSend(char* message, int length, char* ip, int port) {
    sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (ip == nullptr || inet_pton(AF_INET, ip, &to.sin_addr) != 1)
        return 0;
    return OnSend_addr(message, length, &to);
}

// Connect and alive requests are matched against the configured viewer, other messages against the
// stored peer. That peer outlives a timeout, so a late acknowledgement still gets through.
bool DdcLog::Accepted(uint16_t msg_id, const sockaddr_in* sender) {
    if (msg_id == LOG_CONNECT_REQ || msg_id == LOG_LINK_ALIVE_REQ) {
        // The viewer's address and port both: another port of its address would otherwise
        // take the link, and the console with it, from the viewer without a word.
        if (sender->sin_addr.s_addr == m_peer_addr.s_addr && ntohs(sender->sin_port) == m_peer_port)
            return true;
        // Said once per sender, then counted: a stranger cannot fill the console.
        uint32_t unsaid = 0;
        char ip[16];
        switch (m_refusals.Refuse(ntohl(sender->sin_addr.s_addr), ntohs(sender->sin_port),
                                  DdcRefusals::NowMs(), &unsaid)) {
            case DdcRefusals::SAY_SENDER:
                inet_ntop(AF_INET, &sender->sin_addr, ip, sizeof(ip));
                ddc_log_trace(MW_MASK_ERR,
                              "%s] msg_id=%d from ip=%s port=%d refused: the viewer is ip=%s "
                              "port=%d\n",
                              "OnRecvData", msg_id, ip, ntohs(sender->sin_port), m_peer_ip,
                              m_peer_port);
                break;
            case DdcRefusals::SAY_SUMMARY:
                SayRefusedSummary(unsaid);
                break;
            case DdcRefusals::SAY_NOTHING:
                break;
        }
        return false;
    }
    // Nothing matches before the first connection (all zero).
    return sender->sin_addr.s_addr == m_sockDstAddr.sin_addr.s_addr &&
           sender->sin_port == m_sockDstAddr.sin_port && m_sockDstAddr.sin_port != 0;
}

// A response is a bare header with length and number 0. It goes to m_sockDstAddr, so TakePeer
// stores the sender first.
void DdcLog::SendResponse(uint16_t msg_id) {
    uint8_t rsp[LOG_DATA_HDR_SIZE];
    log_encode_hdr(rsp, msg_id, 0, 0);
    OnSend_addr(reinterpret_cast<char*>(rsp), LOG_DATA_HDR_SIZE, &m_sockDstAddr);
}

// An alive request can also bring back a link that timed out. The numbers and the message in
// flight are kept, so the next tick sends that message again.
void DdcLog::TakePeer(const sockaddr_in* sender, const char* req, uint16_t rsp_id,
                      const char* rsp) {
    m_nTimeoutCntForConnectCheck = 0;
    ddc_log_trace(DDC_MASK_LOG, "<- rcv %s\n", req);
    m_sockDstAddr = *sender;
    m_bConnect = 1;
    SendResponse(rsp_id);
    ddc_log_trace(DDC_MASK_LOG, "-> snd %s\n", rsp);
}

// A repeat is byte for byte the first sending, with the same number.
void DdcLog::SendInFlight() {
    OnSend_addr(reinterpret_cast<char*>(m_bufSendMsg), m_nLogDataSendLen + LOG_DATA_HDR_SIZE,
                &m_sockDstAddr);
}

// Call this only with nothing in flight, because it overwrites m_bufSendMsg. An empty ring leaves
// the length at 0 and uses up no number.
void DdcLog::SendNext() {
    m_nLogDataSendLen =
        static_cast<int>(ddc_log_ring().Get(m_bufSendMsg + LOG_DATA_HDR_SIZE, LOG_DATA_MAX_TEXT));
    if (m_nLogDataSendLen == 0)
        return;
    m_nSendSeq++;
    // The announced length includes the header: 5 bytes of text are announced as 5 +
    // LOG_DATA_HDR_SIZE.
    log_encode_hdr(m_bufSendMsg, MSG_ID_LOG_DATA_REQ,
                   static_cast<uint16_t>(m_nLogDataSendLen + LOG_DATA_HDR_SIZE), m_nSendSeq);
    SendInFlight();
}

int DdcLog::OnRecvData(unsigned char* data, int length, sockaddr_in* sender) {
    if (data == nullptr || sender == nullptr || length <= 0)
        return 0;
    // The first nonempty datagram is printed once per object, before the sender is checked, so the
    // line shows arrival and not acceptance.
    if (m_bFlag == 0) {
        m_bFlag = 1;
        printf("OnRecvData ADDR=%08X:%d\n", ntohl(sender->sin_addr.s_addr),
               ntohs(sender->sin_port));
        fflush(stdout);
    }
    const log_data_hdr_t hdr = log_decode_hdr(data, length);
    ddc_log_trace(DDC_MASK_LOG, "%s] msg_id=0x%x\n", __func__, hdr.msg_id);
    // The check comes before the link's state is touched, so a refused sender cannot reset the
    // timeout count. Refused datagrams return 1 as well.
    if (!Accepted(hdr.msg_id, sender))
        return 1;
    switch (hdr.msg_id) {
        case LOG_CONNECT_REQ:
            // Numbers start afresh and a message in flight is abandoned.
            m_nSendSeq = 0xFFFFFFFFu;
            m_nRecvSeq = 0xFFFFFFFFu;
            // No data leaves on the connect itself; the next tick finds nothing in flight and
            // calls SendNext, which starts at number 0.
            m_nLogDataSendLen = 0;
            TakePeer(sender, "LOG_CONNECT_REQ", LOG_CONNECT_RSP, "LOG_CONNECT_RSP");
            break;
        case LOG_LINK_ALIVE_REQ:
            TakePeer(sender, "LOG_LINK_ALIVE_REQ", LOG_LINK_ALIVE_RSP, "LOG_LINK_ALIVE_RSP");
            break;
        case MSG_ID_LOG_DATA_RSP:
            m_nTimeoutCntForConnectCheck = 0;
            m_nRecvSeq = hdr.seq;
            ddc_log_trace(DDC_MASK_LOG, "<- rcv MSG_ID_LOG_DATA_RSP:snd_seq:%d,rcv_seq:%d\n",
                          static_cast<int>(m_nSendSeq), static_cast<int>(m_nRecvSeq));
            // The acknowledgement of the message in flight completes it whenever it comes,
            // the link down or not: it is never sent again.
            if (m_nRecvSeq == m_nSendSeq)
                m_nLogDataSendLen = 0;
            // With 7 in flight, an answer for 6 changes nothing and 7 is repeated at the next
            // tick. An answer for 7 sends 8 at once, so a full ring drains faster than one message
            // per tick.
            if (m_bConnect == 1 && m_nRecvSeq == m_nSendSeq) {
                SendNext();
                if (m_nLogDataSendLen != 0)
                    ddc_log_trace(DDC_MASK_LOG, "-> snd MSG_ID_LOG_DATA_REQ: snd_seq:%d, len:%d\n",
                                  static_cast<int>(m_nSendSeq),
                                  m_nLogDataSendLen + LOG_DATA_HDR_SIZE);
                else
                    ddc_log_trace(DDC_MASK_LOG, "   rcv MSG_ID_LOG_DATA_RSP:Log Data Len: %d\n", 0);
            }
            break;
        case MSG_ID_LOG_DATA_REQ:
            m_nTimeoutCntForConnectCheck = 0;
            // A peer whose link timed out still passes Accepted; this test holds back its command
            // lines until a connect or alive request restores the link.
            if (m_bConnect == 1) {
                log_command_text(data, length, hdr.len, m_cmdLine, sizeof(m_cmdLine));
                MwShell::InputCommandProc(m_cmdLine);
            }
            break;
        default:
            // Unknown ids leave the timeout count alone, so they do not keep the link up.
            ddc_log_trace(DDC_MASK_LOG, "OnRecvData: msg:0x%04X\n", hdr.msg_id);
            break;
    }
    return 1;
}

void DdcLog::OnTimeout() {
    m_nTimeoutCntForConnectCheck++;
    ddc_log_trace(DDC_MASK_LOG, "%s] m_bConnect=%d\n", __func__, static_cast<int>(m_bConnect));
    if (m_bConnect == 0)
        return;
    // The count passes 200 on the 201st tick without a known message from the peer, about 20 s at
    // 100 ms a tick.
    if (m_nTimeoutCntForConnectCheck > LOG_CONNECT_CHECK_TICKS) {
        ddc_log_trace(MW_MASK_ERR, "%s] TimeCount=%d Connect(%d->0)\n", __func__,
                      static_cast<int>(m_nTimeoutCntForConnectCheck), 1);
        // Only the flag is cleared: the peer's address and the message in flight stay for a later
        // alive request.
        m_bConnect = 0;
        return;
    }
    ddc_log_trace(DDC_MASK_LOG, "%s:%d m_nLogDataSendLen=%d\n", __func__, __LINE__,
                  m_nLogDataSendLen);
    // The else branch restarts sending after the ring ran empty, when no acknowledgement is left
    // to trigger SendNext.
    if (m_nLogDataSendLen != 0)
        SendInFlight();
    else
        SendNext();
}
