/*
 * Carries framed commands between the DDC and its UDP peers. On the receive thread a datagram goes
 * from recv to recv_proc, which joins it to bytes held earlier, and a finished frame goes to
 * MessageHandler, whose handlers decode the payload and call the application side. Outgoing frames
 * go through send_frame, which completes header and trailer, and then send, which addresses and
 * releases the block. Held bytes, refusal counts and the current sender are members without a
 * lock, because the receive thread alone works on them; the send sequence is atomic because
 * several threads build frames. Create sets up the peer and the socket options before the thread
 * starts.
 */
#include "ddc_socket.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "ddc_app.h"
#include "ddc_print.h"
#include "ddc_svc_app_info.h"
#include "ddc_task.h"
#include "mw_alloc.h"
#include "mw_data_block.h"

DdcSocket* DdcSocket::_instance = nullptr;
DdcSocket* gDdcSocket = nullptr;

namespace {

// DDC's reassembly lines: what is held in the socket's own category, lost frames as errors.
const ddc_frame_log_t kFrameLog = {mw_print,    mw_mix_print, MW_BLK_DDC, DDC_MASK_RXS,
                                   MW_MASK_ERR, MW_MASK_ABN,  DDC_RED,    DDC_COLOR_END,
                                   nullptr,     nullptr,      nullptr};

// The kinds of refusal of the socket's own (besides the reassembly's, ddc_frame.h), and a
// command whose payload is short is refused as its command code.
enum : uint8_t {
    // The kind travels in one byte together with the reassembly's kinds and the command codes, and
    // refusals are counted by sender and kind. A new value must differ from all of those, or two
    // kinds would share one first line.
    REFUSED_HELD_OF_OTHER = 18,  // held bytes dropped for another sender's datagram
    REFUSED_NOT_APP = 19,        // a master application's command of a sender not app
    REFUSED_UNKNOWN_CMD = 20,
    REFUSED_REPEATED = 21,  // a request repeated within one datagram
    REFUSED_OVERSIZE = 22,  // a datagram longer than the receive buffer
};

// The sender of a datagram in the reassembly, for its say.
struct FrameSender {
    // Lives on the stack of recv_proc, and the log holds a plain pointer to it, so it is valid
    // only during the ddc_frame calls made there.
    DdcSocket* sock;
    uint32_t ip;
    uint16_t port;
};

// Receiving and sending both ask here, so the two directions agree on the CRC. Without a Ddc the
// CRC is on.
bool use_crc() {
    return gDdc == nullptr || gDdc->m_use_app_crc != 0;
}

// Null while there is no Ddc. The handlers then still decode and log the frame, but hand nothing
// on.
DdcApp* app_side() {
    return gDdc != nullptr ? gDdc->m_appInterface : nullptr;
}

}  // namespace

// rcv_seq 255 and next_rcv_seq 0 fit together as if frame 255 had just come, since 255 + 1 wraps
// to 0 in eight bits.
DdcSocket::DdcSocket()
    : MwTask(0),
      m_my_port(DDC_APP_PORT),
      m_my_ip("0"),
      m_peer_port(0),
      m_peer_ip(""),
      snd_seq(0),
      rcv_seq(255),
      next_rcv_seq(0),
      rcv_buff_total_leng(0),
      rcv_buff(),
      other_buff_total_leng(0),
      other_buff(),
      other_buff_ip(0),
      other_buff_port(0),
      m_peer_u_ip(0) {}

DdcSocket::~DdcSocket() {}

DdcSocket* DdcSocket::Instance() {
    if (_instance == nullptr) {
        _instance = new DdcSocket();
        i_new(_instance, sizeof(DdcSocket), __FILE__, __func__, __LINE__);
        gDdcSocket = _instance;
    }
    return _instance;
}

// The thread has to be finished before the delete, because Service and the receive loop work on
// members of this object. Without a running thread only the close and the delete are left to do.
// Calling it again does nothing, as _instance is null by then.
void DdcSocket::ReleaseInstance() {
    if (_instance == nullptr)
        return;
    if (_instance->IsThreadRun()) {
        // The receive loop may not be open yet: stop it whenever it opens, until Service ends.
        _instance->CloseWhileRunning(_instance->m_service_running);
        _instance->DestoryThread();
    }
    _instance->CloseSocket();
    i_delete(_instance, sizeof(DdcSocket), __func__, __LINE__);
    delete _instance;
    _instance = nullptr;
    gDdcSocket = nullptr;
}

// All that the receive loop depends on is set before CreateThread, since the new thread may enter
// Service and open the socket at once.
int DdcSocket::Create(int port, const char* peer_ip, uint32_t peer_port) {
    // At 3072 bytes a datagram always fits an empty hold buffer of 8192, and still fits behind as
    // many as 5120 bytes held.
    BuffSize(DDC_SOCKET_RECV_SIZE);
    RecvBufferBytes(DDC_SOCKET_KERNEL_RCVBUF);
    // A burst of refusals that ends is summed up within a second of its summary's time.
    IdleWait(1000);
    SetSocketCallback(&DdcSocket::recv);
    snprintf(m_my_ip, sizeof(m_my_ip), "%s", "0");
    m_my_port = port;
    SetPeer(peer_ip, peer_port);
    // Raised before the thread exists, not inside Service: otherwise a release right after Create
    // could read 0 and take a loop that is about to open for one that has ended. It is taken back
    // if the thread does not start.
    m_service_running = 1;
    if (CreateThread("DdcSock", 0x10000, 46, -1) == MW_THREAD_FAIL) {
        m_service_running = 0;
        ddc_print(MW_MASK_ERR, DDC_RED "%s] thread DdcSock not started\n" DDC_COLOR_END, __func__);
    }
    if (gDdc != nullptr)
        gDdc->start_T_CA_SETUP();
    return 0;
}

// The address is kept twice, as text for the log lines and as a host-order number for IsMasterApp.
// "%.15s" cuts the text to what m_peer_ip holds with its terminator. inet_pton takes dotted
// addresses only, so a host name, an empty or a null peer_ip leaves the number at 0.
void DdcSocket::SetPeer(const char* peer_ip, uint32_t peer_port) {
    snprintf(m_peer_ip, sizeof(m_peer_ip), "%.15s", peer_ip != nullptr ? peer_ip : "");
    m_peer_port = static_cast<int>(peer_port);
    in_addr a;
    m_peer_u_ip = inet_pton(AF_INET, m_peer_ip, &a) == 1 ? ntohl(a.s_addr) : 0;
}

// Runs on the thread DdcSock and stays in OpenSocket for as long as the receive loop runs. The
// flag is cleared after a failed open as well, so that ReleaseInstance does not go on waiting for
// a loop that never opened.
int DdcSocket::Service() {
    if (OpenSocket(m_my_ip, static_cast<uint16_t>(m_my_port), MW_SOCKET_TYPE_UDP_SESSION) != 0)
        ddc_print(MW_MASK_ERR, "%s] handle=%d\n", __func__, Handle());
    m_service_running = 0;
    return 0;
}

// Address and port must both match: another program on app's own host, sending from a different
// port, counts as a stranger.
bool DdcSocket::IsMasterApp(uint32_t peer_ip, uint16_t peer_port) const {
    return peer_ip == m_peer_u_ip && static_cast<int>(peer_port) == m_peer_port;
}

// Static because the socket takes it as a plain callback, hence the way back through gDdcSocket.
// The block is released here whatever became of its contents, so nothing may keep a pointer into
// it after recv_proc returns. An empty datagram is logged and goes no further.
int32_t DdcSocket::recv(MwMsgBlock* msgBlock) {
    if (msgBlock == nullptr)
        return -1;
    uint32_t ip = 0;
    uint16_t port = 0;
    Sender(msgBlock, &ip, &port);
    const int32_t len = msgBlock->Length();
    ddc_mix_print(DDC_MASK_RXS, msgBlock->rd_ptr(), len, "recv");
    if (gDdcSocket != nullptr && len > 0)
        gDdcSocket->recv_proc(msgBlock->rd_ptr(), static_cast<uint32_t>(len), ip, port);
    msgBlock->Release(__func__, __LINE__);
    return 0;
}

// True tells the caller to print its line, false to stay quiet; the refusal itself stands either
// way. A call for a stranger also counts, so it belongs once on a path that really refuses, never
// in a mere query. App's refusals return before the counter and are therefore missing from the
// totals.
bool DdcSocket::SayRefusal(uint32_t ip, uint16_t port, uint8_t what) {
    if (IsMasterApp(ip, port))
        return true;
    uint32_t summary = 0;
    if (m_refusals.ShouldSay(ip, port, what, &summary))
        return true;
    // Non-zero when a summary has come due with this refusal; it is the number of refusals that
    // went without a line.
    if (summary != 0)
        SaySummary(summary);
    return false;
}

// The fixed "recv_proc" files the line under the receive path, whether it is reached from
// SayRefusal or from Idle.
void DdcSocket::SaySummary(uint32_t unsaid) {
    ddc_print(MW_MASK_ERR,
              DDC_RED
              "%s] %u more datagrams of senders not app refused or not decoded "
              "(%llu in all)\n" DDC_COLOR_END,
              "recv_proc", unsaid, static_cast<unsigned long long>(m_refusals.total()));
}

void DdcSocket::Idle() {
    uint32_t unsaid = 0;
    if (m_refusals.Due(&unsaid))
        SaySummary(unsaid);
}

bool DdcSocket::SayDropped(uint32_t ip, uint16_t port) {
    return SayRefusal(ip, port, REFUSED_OVERSIZE);
}

// Works in two steps on one buffer: ddc_frame_hold decides whether the datagram is taken up with
// the bytes already held, and ddc_frame_take passes a checked frame to the lambda. All that
// differs between app and the other senders is chosen beforehand: the buffer, its length, and how
// refusals are logged.
void DdcSocket::recv_proc(const uint8_t* data, uint32_t leng, uint32_t peer_ip,
                          uint16_t peer_port) {
    // app's bytes are held apart: no other sender's datagram breaks app's frame.
    const bool app = IsMasterApp(peer_ip, peer_port);
    // buf and held must come from the same side, since the length describes that buffer's
    // contents.
    uint8_t* buf = app ? rcv_buff : other_buff;
    uint32_t* held = app ? &rcv_buff_total_leng : &other_buff_total_leng;
    // The other senders' bytes held belong to one of them: another's datagram cannot continue
    // them.
    if (!app && other_buff_total_leng > 0 &&
        (peer_ip != other_buff_ip || peer_port != other_buff_port)) {
        // Said and counted against the sender who loses the bytes, not the one whose datagram
        // arrived. If A left 100 bytes and B sends next, A's 100 are dropped and B starts at 0,
        // whether or not the line is printed.
        if (SayRefusal(other_buff_ip, other_buff_port, REFUSED_HELD_OF_OTHER)) {
            char was[16], now[16];
            ddc_print(MW_MASK_ABN,
                      "%s] %d bytes held of ip=%s port=%d dropped: datagram of ip=%s port=%d\n",
                      __func__, other_buff_total_leng, ddc_ip_text(other_buff_ip, was),
                      other_buff_port, ddc_ip_text(peer_ip, now), peer_port);
        }
        other_buff_total_leng = 0;
    }
    FrameSender from = {this, peer_ip, peer_port};
    // A copy, because the hooks set below point at this call's locals while kFrameLog is shared.
    // For app, say stays null.
    ddc_frame_log_t log = kFrameLog;
    if (!app) {
        // Captures nothing, so that it converts to a plain function pointer; the sender reaches it
        // through say_ctx instead.
        log.say = [](void* ctx, int what) {
            const FrameSender* f = static_cast<const FrameSender*>(ctx);
            return f->sock->SayRefusal(f->ip, f->port, static_cast<uint8_t>(what));
        };
        log.say_ctx = &from;
    }
    // A stranger's bad start is said with the sender, once: its next ones are counted.
    char sender[96] = "";
    if (!app) {
        char ip[16];
        snprintf(sender, sizeof(sender),
                 " of ip=%s port=%d (not app; its next ones are counted in a line now and then)",
                 ddc_ip_text(peer_ip, ip), peer_port);
        log.sender = sender;
    }
    if (!ddc_frame_hold(buf, held, DDC_SOCKET_RCV_BUFF_SIZE, data, leng, log, __func__))
        return;
    // Noted only after the datagram was accepted, so that bytes left in other_buff carry the
    // address which the next datagram is compared with.
    if (!app) {
        other_buff_ip = peer_ip;
        other_buff_port = peer_port;
    }
    // Clears the record of the previous datagram. It has to come before ddc_frame_take, whose
    // lambda asks Take for each frame: when a request comes twice in one datagram, the first goes
    // to MessageHandler and the second is only counted as dropped.
    m_answers.Start();
    ddc_frame_take(buf, held, DDC_SOCKET_RCV_BUFF_SIZE, data, leng, use_crc(), log, __func__,
                   [&](const ddc_frame_t& f) {
                       if (m_answers.Take(f.cmd))
                           MessageHandler(f, peer_ip, peer_port);
                   });
    // The count is tested first, so that SayRefusal does not count a refusal where nothing was
    // dropped. Several repeats in one datagram make a single refusal.
    if (m_answers.dropped() != 0 && SayRefusal(peer_ip, peer_port, REFUSED_REPEATED)) {
        char text[16];
        ddc_print(MW_MASK_ABN,
                  "%s] %u repeated requests in one datagram of ip=%s port=%d dropped: each is "
                  "answered once a datagram\n",
                  __func__, m_answers.dropped(), ddc_ip_text(peer_ip, text), peer_port);
    }
}

// want is what a ddc_read function returned: 0 when the payload was long enough and the record is
// filled, otherwise the length it needs. The sender and command come from the m_from members, so
// this works only below MessageHandler, which sets them. The record must not be used after false.
bool DdcSocket::LengthOk(uint32_t want, uint32_t len, const char* who) {
    if (want == 0)
        return true;
    if (SayRefusal(m_from_ip, m_from_port, m_from_cmd))
        ddc_print(MW_MASK_ABN, "%s] want_len=%d rcv_len=%d\n", who, want, len);
    return false;
}

// Two switches in turn: the first turns away master commands of other senders, the second
// dispatches. A command listed only in the second is accepted from any sender, so a new master
// command needs its case in both.
void DdcSocket::MessageHandler(const ddc_frame_t& f, uint32_t peer_ip, uint16_t peer_port) {
    rcv_seq = f.seq;
    // The cast wraps 255 to 0. The numbers are recorded here, not compared: a gap does not stop a
    // frame.
    next_rcv_seq = static_cast<uint8_t>(f.seq + 1);
    // Set before any handler runs, because LengthOk reads them to count a short payload against
    // its sender and command.
    m_from_ip = peer_ip;
    m_from_port = peer_port;
    m_from_cmd = f.cmd;
    const uint8_t* p = f.payload;
    const uint32_t n = f.payload_len;
    switch (f.cmd) {
        case GWAPP_REG_RSP:
        case GWAPP_DATA_REQ:
        case GWAPP_DEREG_RSP:
        case GWAPP_GET_PARAM_REQ:
        case GWAPP_RELEASE_REQ:
        case GWAPP_CA_SETUP_RSP:
        case GWAPP_ECHO_RSP:
            // The master application's commands: only from app's configured address and port.
            if (!IsMasterApp(peer_ip, peer_port)) {
                // Said once per sender, then counted: a stranger cannot fill the console.
                char from[16];
                if (SayRefusal(peer_ip, peer_port, REFUSED_NOT_APP))
                    ddc_print(MW_MASK_ERR,
                              DDC_RED
                              "%s] cmd=0x%x from ip=%s port=%d is not app (ip=%s port=%d), "
                              "dropped\n" DDC_COLOR_END,
                              __func__, f.cmd, ddc_ip_text(peer_ip, from), peer_port, m_peer_ip,
                              m_peer_port);
                // Outside the SayRefusal test on purpose: the command is dropped even when the
                // line about it is suppressed.
                return;
            }
            break;
        default:
            break;
    }
    switch (f.cmd) {
        case GWAPP_REG_RSP:
            rcv_app_ddc_reg_rsp(p, n, false);
            break;
        case GWAPP_DEREG_RSP:
            rcv_app_ddc_reg_rsp(p, n, true);
            break;
        case GWAPP_DATA_REQ:
            rcv_app_ddc_data_req(p, n, false, peer_ip, peer_port);
            break;
        case GWAPP_SVC_DATA_REQ:
            rcv_app_ddc_data_req(p, n, true, peer_ip, peer_port);
            break;
        case GWAPP_GET_PARAM_REQ:
            rcv_app_ddc_get_param_req(p, n, peer_ip, peer_port);
            break;
        case GWAPP_RELEASE_REQ:
            rcv_app_ddc_release_req(p, n);
            break;
        case GWAPP_CA_SETUP_RSP:
            rcv_app_ddc_echo_rsp(p, n, true, peer_ip, peer_port);
            break;
        case GWAPP_ECHO_RSP:
            rcv_app_ddc_echo_rsp(p, n, false, peer_ip, peer_port);
            break;
        case GWAPP_SVC_ECHO_RSP:
            rcv_svc_echo(p, n, false, peer_ip, peer_port);
            break;
        case GWAPP_SVC_ECHO_REQ:
            rcv_svc_echo(p, n, true, peer_ip, peer_port);
            break;
        case GWAPP_SVC_REG_REQ:
            rcv_app_ddc_svc_reg_req(p, n, false, peer_ip, peer_port);
            break;
        case GWAPP_SVC_DEREG_REQ:
            rcv_app_ddc_svc_reg_req(p, n, true, peer_ip, peer_port);
            break;
        case GWAPP_DEVICE_INFO_REQ:
            rcv_app_ddc_device_info_req(p, n, peer_ip, peer_port);
            break;
        default:
            if (SayRefusal(peer_ip, peer_port, REFUSED_UNKNOWN_CMD))
                ddc_print(MW_MASK_ABN, "%s] abnormal command=0x%x\n", __func__, f.cmd);
            break;
    }
}

// Both answers have the same payload, so dereg only picks the log texts and the call at the end. A
// non-zero result is logged and stops here; the application side hears of successes only.
void DdcSocket::rcv_app_ddc_reg_rsp(const uint8_t* p, uint32_t len, bool dereg) {
    const char* who = dereg ? "rcv_app_ddc_dereg_rsp" : "rcv_app_ddc_reg_rsp";
    vorel_reg_rsp_t r;
    if (!LengthOk(ddc_read_reg_rsp(p, len, &r), len, who))
        return;
    ddc_mix_print(dereg ? DDC_MASK_DRG : DDC_MASK_REG, p, static_cast<int>(len),
                  dereg ? "<- GWAPP_DEREG_RSP device_id=0x%x result=%d"
                        : "<- GWAPP_REG_RSP device_id=0x%x result=%d",
                  r.device_id, r.result);
    if (r.result != 0) {
        ddc_print(MW_MASK_ABN, "%s] device_id=0x%x result=%d\n", who, r.device_id, r.result);
        return;
    }
    if (DdcApp* a = app_side())
        dereg ? a->snd_app_ddc_dereg_rsp(r.device_id) : a->snd_app_ddc_reg_rsp(r.device_id);
}

// svc goes to the reader as well, because only the service form carries a svc_id. That form comes
// from any service application, so its sender is passed on; the other form has already been
// matched to app and goes on without address.
void DdcSocket::rcv_app_ddc_data_req(const uint8_t* p, uint32_t len, bool svc, uint32_t ip,
                                     uint16_t port) {
    const char* who = svc ? "rcv_app_ddc_svc_data_req" : "rcv_app_ddc_data_req";
    vorel_data_req_t r;
    if (!LengthOk(ddc_read_data_req(p, len, svc, &r), len, who))
        return;
    DdcApp* a = app_side();
    if (svc) {
        ddc_mix_print(DDC_MASK_DLD, p, static_cast<int>(len),
                      "<- GWAPP_SVC_DATA_REQ device_id=0x%x seq=%d svc_id=0x%x len=%d", r.device_id,
                      r.seq_index, r.svc_id, r.data_leng);
        ddc_mix_print(DDC_MASK_DLD, r.data, r.data_leng, "<- SVC_DATA_REQ leng=%d", r.data_leng);
        if (a != nullptr)
            a->snd_app_ddc_svc_data_req(r.device_id, r.svc_id, r.seq_index, r.data_leng, r.data, ip,
                                        port);
        return;
    }
    ddc_mix_print(DDC_MASK_DLD, p, static_cast<int>(len),
                  "<- GWAPP_DATA_REQ device_id=0x%x seq=%d len=%d", r.device_id, r.seq_index,
                  r.data_leng);
    if (a != nullptr)
        a->snd_app_ddc_data_req(r.device_id, 0, -1, r.seq_index, r.data_leng, r.data);
}

void DdcSocket::rcv_app_ddc_get_param_req(const uint8_t* p, uint32_t len, uint32_t ip,
                                          uint16_t port) {
    vorel_get_parameter_req_t r;
    // Checked here and not by LengthOk so that the line can show the length in two parts: a want
    // of 16 is printed as (8+8). The refusal is counted under the command code, just as LengthOk
    // would do.
    const uint32_t want = ddc_read_get_param_req(p, len, &r);
    if (want != 0) {
        if (SayRefusal(ip, port, GWAPP_GET_PARAM_REQ))
            ddc_print(MW_MASK_ABN, "%s] want_len=(%d+%d) rcv_len=%d\n", "rcv_app_ddc_get_param_req",
                      8, want - 8, len);
        return;
    }
    char text[16];
    ddc_mix_print(DDC_MASK_PRM, p, static_cast<int>(len),
                  "<- GWAPP_GET_PARAM_REQ device_id=0x%x param_num=%d ip=%s port=%d", r.device_id,
                  r.num_of_param, ddc_ip_text(ip, text), port);
    if (DdcApp* a = app_side())
        a->snd_app_ddc_gw_parameter_req(r.device_id, r.num_of_param, r.ids, ip, port);
}

// Takes no sender: MessageHandler lets this command through from app alone.
void DdcSocket::rcv_app_ddc_release_req(const uint8_t* p, uint32_t len) {
    uint32_t device_id = 0;
    if (!LengthOk(ddc_read_release_req(p, len, &device_id), len, "rcv_app_ddc_release_req"))
        return;
    ddc_mix_print(DDC_MASK_DRG, p, static_cast<int>(len), "<- GWAPP_RELEASE_REQ device_id=0x%x",
                  device_id);
    if (DdcApp* a = app_side())
        a->snd_app_ddc_release_req(device_id);
}

// Serves two answers with one payload layout. The setup answer also hands on the device identifier
// type, the plain echo only the sequence index and boot time; ip and port serve the log line of
// the echo.
void DdcSocket::rcv_app_ddc_echo_rsp(const uint8_t* p, uint32_t len, bool ca_setup, uint32_t ip,
                                     uint16_t port) {
    vorel_echo_t r;
    if (!LengthOk(ddc_read_echo(p, len, &r), len,
                  ca_setup ? "rcv_app_ddc_ca_setup_rsp" : "rcv_app_ddc_echo_rsp"))
        return;
    DdcApp* a = app_side();
    if (ca_setup) {
        ddc_mix_print(DDC_MASK_CAS, p, static_cast<int>(len),
                      "<- GWAPP_CA_SETUP_RSP seq_idx=%d dev_id_type=%d app_boot_time=0x%08x",
                      r.seq_index, r.device_identifier_type, r.boot_time);
        if (a != nullptr)
            a->snd_app_ddc_ca_setup_rsp(r.seq_index, r.device_identifier_type, r.boot_time);
        return;
    }
    char text[16];
    ddc_mix_print(DDC_MASK_ECH, p, static_cast<int>(len),
                  "<- GWAPP_ECHO_RSP seq_index=%d app_boot_time=0x%08x ip=%s port%d", r.seq_index,
                  r.boot_time, ddc_ip_text(ip, text), port);
    if (a != nullptr)
        a->snd_app_ddc_echo_rsp(r.seq_index, r.boot_time);
}

// Requests and answers share one layout. Neither is tied to app's address, so both pass ip and
// port on, which is how the application side learns which service application spoke.
void DdcSocket::rcv_svc_echo(const uint8_t* p, uint32_t len, bool request, uint32_t ip,
                             uint16_t port) {
    vorel_svc_echo_t r;
    if (!LengthOk(ddc_read_svc_echo(p, len, &r), len,
                  request ? "rcv_vorel_svc_echo_req" : "rcv_app_ddc_svc_echo_rsp"))
        return;
    DdcApp* a = app_side();
    if (request) {
        char text[16];
        ddc_mix_print(DDC_MASK_ECH, p, static_cast<int>(len),
                      "<- GWAPP_SVC_ECHO_REQ svc_id=0x%x seq_index=%d app_boot_time=0x%08x ip=%s "
                      "port=%d",
                      r.svc_id, r.seq_index, r.boot_time, ddc_ip_text(ip, text), port);
        if (a != nullptr)
            a->snd_app_ddc_svc_echo_req(r.svc_id, r.seq_index, r.boot_time, ip, port);
        return;
    }
    ddc_mix_print(DDC_MASK_ECH, p, static_cast<int>(len),
                  "<- GWAPP_SVC_ECHO_RSP svc_id=0x%x seq_index=%d app_boot_time=0x%08x", r.svc_id,
                  r.seq_index, r.boot_time);
    if (a != nullptr)
        a->snd_app_ddc_svc_echo_rsp(r.svc_id, r.seq_index, r.boot_time, ip, port);
}

// Registration and its removal differ only in log text and in the call made. The sender goes along
// with svc_id, as these commands are accepted from any address.
void DdcSocket::rcv_app_ddc_svc_reg_req(const uint8_t* p, uint32_t len, bool dereg, uint32_t ip,
                                        uint16_t port) {
    vorel_svc_id_req_t r;
    if (!LengthOk(ddc_read_svc_id_req(p, len, &r), len,
                  dereg ? "rcv_app_ddc_svc_dereg_req" : "rcv_app_ddc_svc_reg_req"))
        return;
    ddc_mix_print(DDC_MASK_REG, p, static_cast<int>(len),
                  dereg ? "<- GWAPP_SVC_DEREG_REQ svc_id=0x%x" : "<- GWAPP_SVC_REG_REQ svc_id=0x%x",
                  r.svc_id);
    if (DdcApp* a = app_side())
        dereg ? a->snd_app_ddc_svc_dereg_req(r.svc_id, ip, port)
              : a->snd_app_ddc_svc_reg_req(r.svc_id, ip, port);
}

// Any sender may ask, so the application side gets the address and port together with the two ids.
void DdcSocket::rcv_app_ddc_device_info_req(const uint8_t* p, uint32_t len, uint32_t ip,
                                            uint16_t port) {
    vorel_device_info_req_t r;
    if (!LengthOk(ddc_read_device_info_req(p, len, &r), len, "rcv_app_ddc_device_info_req"))
        return;
    char text[16];
    ddc_mix_print(DDC_MASK_REG, p, static_cast<int>(len),
                  "<- GWAPP_DEVICE_INFO_REQ svc_id=0x%x device_id=0x%x ip=%s port=%d", r.svc_id,
                  r.device_id, ddc_ip_text(ip, text), port);
    if (DdcApp* a = app_side())
        a->snd_app_ddc_device_info_req(r.svc_id, r.device_id, ip, port);
}

// The text buffer is local, which is enough because the other overload has finished with the
// address when it returns.
int DdcSocket::send_frame(MwMsgBlock* msgBlock, uint32_t msg_len, uint8_t cmd, uint32_t peer_ip,
                          uint32_t peer_port, int32_t PNT_LEVEL) {
    char text[16];
    return send_frame(msgBlock, msg_len, cmd, ddc_ip_text(peer_ip, text), peer_port, PNT_LEVEL);
}

// The payload is already in place, so only the room for the whole frame is checked before anything
// is written. Except for a null block, the block is used up on every path, and the caller must not
// touch or release it afterwards.
int DdcSocket::send_frame(MwMsgBlock* msgBlock, uint32_t msg_len, uint8_t cmd, const char* peer_ip,
                          uint32_t peer_port, int32_t PNT_LEVEL) {
    if (msgBlock == nullptr)
        return -1;
    uint8_t* frame = msgBlock->rd_ptr();
    const uint32_t frame_len = msg_len + DDC_FRAME_OVERHEAD;
    // Counted from the read pointer to the end of the data block, not from the write pointer,
    // because the frame starts at the read pointer.
    const int32_t room = frame != nullptr
                             ? static_cast<int32_t>(msgBlock->GetDataBlock()->GetBuff() +
                                                    msgBlock->DataBlockSize() - frame)
                             : 0;
    // Compared as signed 64-bit values: against the unsigned frame_len a negative room would turn
    // into a huge one and pass.
    if (frame == nullptr || static_cast<int64_t>(frame_len) > room) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] cmd=0x%x frame_len=%d room=%d\n" DDC_COLOR_END,
                  __func__, cmd, frame_len, room);
        msgBlock->Release(__func__, __LINE__);
        return -1;
    }
    // Drawn after the room check, so a frame refused there leaves no gap in the sequence.
    // fetch_add gives two building threads different numbers, and 255 is followed by 0.
    const uint8_t seq = snd_seq.fetch_add(1);
    ddc_frame_write(frame, cmd, seq, msg_len, use_crc());
    // wr_ptr moves by a distance, so the distance is worked out from wherever the builder left the
    // pointer. With a frame of 120 bytes and the pointer 60 bytes in, it moves 60 further and the
    // block's length becomes 120.
    msgBlock->wr_ptr(static_cast<int32_t>(frame + frame_len - msgBlock->wr_ptr()));
    return send(msgBlock, peer_ip, peer_port, PNT_LEVEL);
}

// Parses the address before asking for the parameter area, so a bad one costs only the release.
// The port is cut to 16 bits.
int DdcSocket::send(MwMsgBlock* msgBlock, const char* peer_ip, uint32_t peer_port,
                    int32_t PNT_LEVEL) {
    if (msgBlock == nullptr)
        return -1;
    sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(peer_port));
    if (peer_ip == nullptr || inet_pton(AF_INET, peer_ip, &to.sin_addr) != 1) {
        ddc_print(MW_MASK_ERR, "%s] SendTo Error ip=%s port=%d \n", __func__,
                  peer_ip != nullptr ? peer_ip : "(null)", peer_port);
        msgBlock->Release(__func__, __LINE__);
        return -1;
    }
    void* param = msgBlock->AllocParam(MW_SOCKET_PARAM_SIZE, __func__, __LINE__);
    if (param == nullptr) {
        ddc_print(MW_MASK_ERR, "%s:%d] Alloc=NL\n", "send", __LINE__);
        msgBlock->Release(__func__, __LINE__);
        return -1;
    }
    // The destination travels in the block's parameter area, which is all that SendTo is given.
    // MW_SOCKET_PARAM_SIZE must therefore be no smaller than a sockaddr_in.
    memcpy(param, &to, sizeof(to));
    // The caller's level is masked with DDC_MASK_SKT, so it can add only bits of that mask to the
    // transmit category.
    ddc_mix_print(DDC_MASK_TXS | (PNT_LEVEL & DDC_MASK_SKT), msgBlock->rd_ptr(), msgBlock->Length(),
                  "%s] ip=%s port=%d data", __func__, peer_ip, peer_port);
    const int32_t sent = SendTo(msgBlock);
    if (sent < 0)
        ddc_print(MW_MASK_ERR, "%s] SendTo Error ip=%s port=%d \n", __func__, peer_ip, peer_port);
    // SendTo leaves the release to its caller, so this runs after success and failure alike; sent
    // is a plain number and may still be read.
    msgBlock->Release(__func__, __LINE__);
    return sent < 0 ? -1 : 0;
}
