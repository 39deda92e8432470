/*
 * Links app to DDC over one UDP socket. Create starts the thread and Service opens the socket;
 * each datagram then passes recv, which drops other senders, recv_proc, which takes frames out of
 * rcv_buff, and MessageHandler, which picks a method by command. Those methods check and log the
 * payload and, apart from the report and parameter answers, queue a record to the app thread
 * through put_app. In the other direction send_frame numbers and frames a message and send puts it
 * on the socket. Instance has to come before Create, as the static recv finds its object through
 * gAppSocket.
 */
#include "app_socket.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "app.h"
#include "app_frame_read.h"
#include "app_print.h"
#include "app_text.h"
#include "app_types.h"
#include "mw_alloc.h"

// Both pointers name the same object: Instance sets them together and ReleaseInstance clears them
// together. recv goes through gAppSocket and drops the datagram while it is null.
AppSocket* AppSocket::_instance = nullptr;
AppSocket* gAppSocket = nullptr;

namespace {

// Every line of app's reassembly is an abnormality, and said: only DDC's datagrams reach it.
const ddc_frame_log_t kFrameLog = {
    mw_print, mw_mix_print, MW_BLK_APP_OWN, MW_MASK_ABN, MW_MASK_ABN, MW_MASK_ABN,
    "",       "",           nullptr,        nullptr,     nullptr};

// The kinds of refusal of a sender's datagrams, each said once per sender.
enum : uint8_t {
    REFUSED_NOT_DDC = 0,   // a datagram of a sender not DDC
    REFUSED_OVERSIZE = 1,  // a datagram longer than the receive buffer
};

}  // namespace

// The receive numbers start as if frame 255 had just arrived: 255 + 1 wraps to 0 in eight bits,
// which is the value next_rcv_seq starts with.
AppSocket::AppSocket()
    : MwTask(0),
      m_my_port(0),
      m_str_my_ip("0"),
      m_str_peer_ip(""),
      m_upeer_ip(0),
      m_peer_port(0),
      snd_seq(0),
      rcv_seq(255),
      next_rcv_seq(0),
      rcv_buff_total_leng(0),
      rcv_buff() {}

AppSocket::~AppSocket() {}

// Creates the object on the first call and returns the same one afterwards. The test and the
// creation take no lock, so the first call has to be over before other threads call.
AppSocket* AppSocket::Instance() {
    if (_instance == nullptr) {
        _instance = new AppSocket();
        // Paired with the i_delete in ReleaseInstance, which passes the same pointer and size; a
        // change to one has to be made to the other.
        i_new(_instance, sizeof(AppSocket), __FILE__, __func__, __LINE__);
        gAppSocket = _instance;
    }
    return _instance;
}

// Takes things down in the reverse order of their use: first the thread, which works on this
// object, then the socket, then the memory. Deleting earlier would leave the thread with a
// dangling object. A call without an instance does nothing, so a second call is harmless, and a
// later Instance builds a new object.
void AppSocket::ReleaseInstance() {
    if (_instance == nullptr)
        return;
    if (_instance->IsThreadRun()) {
        // The flag is 1 from Create until OpenSocket has returned in Service, so it tells the
        // closing call whether the thread is still on its way through that step.
        _instance->CloseWhileRunning(_instance->m_service_running);
        _instance->DestoryThread();
    }
    _instance->CloseSocket();
    i_delete(_instance, sizeof(AppSocket), __func__, __LINE__);
    delete _instance;
    _instance = nullptr;
    gAppSocket = nullptr;
}

// Sets the buffer size, the callback and both addresses before it starts the thread, because
// Service reads m_str_my_ip and m_my_port as soon as it runs. The result is 0 in each case; a
// thread that did not start shows in the red line and in m_service_running being 0.
int AppSocket::Create(int port, const char* peer_ip, int peer_port) {
    BuffSize(APP_SOCKET_RECV_SIZE);
    // A burst of refusals that ends is summed up within a second of its summary's time.
    IdleWait(1000);
    SetSocketCallback(&AppSocket::recv);
    snprintf(m_str_my_ip, sizeof(m_str_my_ip), "%s", "0");
    m_my_port = port;
    // At most 15 characters are kept, the length of 255.255.255.255. A null peer_ip becomes empty
    // text, which inet_pton refuses, so m_upeer_ip is then 0.
    snprintf(m_str_peer_ip, sizeof(m_str_peer_ip), "%.15s", peer_ip != nullptr ? peer_ip : "");
    in_addr a;
    m_upeer_ip = inet_pton(AF_INET, m_str_peer_ip, &a) == 1 ? ntohl(a.s_addr) : 0;
    m_peer_port = peer_port;
    mw_printf("%s] my[ip=%s port=%d]\n", __func__, m_str_my_ip, m_my_port);
    mw_printf("%s] peer[ip=%s port=%d]\n", __func__, m_str_peer_ip, m_peer_port);
    // Set before the thread exists: Service clears the flag, and setting it after CreateThread
    // could overwrite that with a stale 1.
    m_service_running = 1;
    if (CreateThread("AppSock", 0x10000, 46, -1) == MW_THREAD_FAIL) {
        m_service_running = 0;
        app_print(MW_MASK_ERR, APP_RED "%s] thread AppSock not started\n" APP_COLOR_END, __func__);
    }
    return 0;
}

// Opens the UDP port and ends the whole process when that fails, since app has no other way to
// reach DDC through this class. The local address text is "0", as Create left it.
int AppSocket::Service() {
    mw_printf("%s] handle=%d\n", __func__, Handle());
    const int rc =
        OpenSocket(m_str_my_ip, static_cast<uint16_t>(m_my_port), MW_SOCKET_TYPE_UDP_SESSION);
    // Cleared before the result is looked at, so the flag goes down after success and failure
    // alike.
    m_service_running = 0;
    if (rc != 0) {
        mw_printf("2 %s] handle=%d\n", __func__, Handle());
        mw_printf("%s] OpenSocket error\n", __func__);
        mw_printf(
            "\033[1;31mUDP port %d cannot be opened: app ends (is another app on it?)\n\033[0m",
            m_my_port);
        // _exit does not flush the stdio buffers, so without this call a buffered error text could
        // be lost. It also skips the atexit handlers and static destructors.
        fflush(stdout);
        _exit(1);
    }
    return 0;
}

// Takes over the block and releases it once at the end, whether the datagram was handled, refused
// or empty. The handlers therefore may not keep pointers into it; put_app copies what the app
// thread needs.
int32_t AppSocket::recv(MwMsgBlock* block) {
    if (block == nullptr)
        return -1;
    uint32_t ip = 0;
    uint16_t port = 0;
    Sender(block, &ip, &port);
    const int32_t len = block->Length();
    // Room for the longest dotted address, 15 characters, and its end zero.
    char text[16];
    app_mix_print(APP_MASK_RXS, block->rd_ptr(), len, "recv peer ip=%s port=%d",
                  app_ip_text(ip, text), port);
    AppSocket* s = gAppSocket;
    if (s != nullptr && len > 0) {
        // Only DDC speaks on this link: anyone else on the board could otherwise take it over
        // with a set-up of its own, empty the device table and receive app's answers.
        if (!s->IsDdc(ip, port))
            s->Refused(len, ip, port);
        else
            s->recv_proc(block->rd_ptr(), static_cast<uint32_t>(len), ip, port);
    }
    block->Release(__func__, __LINE__);
    return 0;
}

// Tells the caller whether to print its line about a dropped datagram. For DDC's own address the
// answer is true each time and nothing is counted. For another sender m_refusals decides by
// address, port and kind; when it answers no, it may hand back a count of unsaid refusals, which
// is printed here as a summary instead of the caller's line.
bool AppSocket::SayRefusal(uint32_t ip, uint16_t port, uint8_t what) {
    if (IsDdc(ip, port))
        return true;
    uint32_t summary = 0;
    if (m_refusals.ShouldSay(ip, port, what, &summary))
        return true;
    if (summary != 0)
        SaySummary(summary);
    return false;
}

// Gives the refusals not printed since they were last summed up, with the running total behind
// them. Called from SayRefusal while datagrams keep coming and from Idle when they stop.
void AppSocket::SaySummary(uint32_t unsaid) {
    app_print(MW_MASK_ABN, "recv] %u more datagrams of senders not DDC dropped (%llu in all)\n",
              unsaid, static_cast<unsigned long long>(m_refusals.total()));
}

// Without this a burst's last refusals would stay unsaid until another refused datagram came
// along, because SayRefusal runs just on arrivals.
void AppSocket::Idle() {
    uint32_t unsaid = 0;
    if (m_refusals.Due(&unsaid))
        SaySummary(unsaid);
}

// Answers for datagrams longer than the receive buffer. They have a kind of their own, so a sender
// already named for not being DDC can still be named once for this.
bool AppSocket::SayDropped(uint32_t ip, uint16_t port) {
    return SayRefusal(ip, port, REFUSED_OVERSIZE);
}

void AppSocket::Refused(int32_t len, uint32_t ip, uint16_t port) {
    // Said once per sender, then counted: a stranger cannot fill the console.
    char text[16];
    if (SayRefusal(ip, port, REFUSED_NOT_DDC))
        app_print(MW_MASK_ABN, "recv] %d bytes of ip=%s port=%d dropped: not DDC\n", len,
                  app_ip_text(ip, text), port);
}

// Works in two steps over the same buffer and byte count: ddc_frame_hold decides whether there is
// anything to go on with, then ddc_frame_take calls the lambda for the frames it finds. A datagram
// may thus lead to no call of MessageHandler or to several. Both steps have to be given the same
// capacity, or one could run past what the other allows for.
void AppSocket::recv_proc(const uint8_t* data, uint32_t leng, uint32_t peer_ip,
                          uint16_t peer_port) {
    if (!ddc_frame_hold(rcv_buff, &rcv_buff_total_leng, APP_SOCKET_RCV_BUFF_SIZE, data, leng,
                        kFrameLog, __func__))
        return;
    ddc_frame_take(rcv_buff, &rcv_buff_total_leng, APP_SOCKET_RCV_BUFF_SIZE, data, leng, true,
                   kFrameLog, __func__,
                   [&](const ddc_frame_t& f) { MessageHandler(f, peer_ip, peer_port); });
}

// Judges the result of the payload readers: 0 means the record was filled, another value is the
// length the message needed. With want = 8 and len = 5 it prints both and returns false, and the
// caller drops the message before it uses any field.
bool AppSocket::LengthOk(uint32_t want, uint32_t len, const char* who) {
    if (want == 0)
        return true;
    app_print(MW_MASK_ABN, "%s] want_len=%d rcv_len=%d\n", who, want, len);
    return false;
}

// Notes the frame's sequence number and passes the payload to the method for its command. The
// number is not compared with the expected one: a gap or a repeat is handled like any other frame,
// and the two values serve show_info. The payload is valid during this call, so the methods read
// or copy it before they return.
void AppSocket::MessageHandler(const ddc_frame_t& f, uint32_t ip, uint16_t port) {
    rcv_seq = f.seq;
    // The cast makes the number wrap as the sender's does: after 255 comes 0.
    next_rcv_seq = static_cast<uint8_t>(f.seq + 1);
    const uint8_t* p = f.payload;
    const uint32_t len = f.payload_len;
    switch (f.cmd) {
        case GWAPP_SVC_ECHO_REQ:
            rcv_vorel_svc_echo(p, len, true, ip, port);
            break;
        case GWAPP_SVC_ECHO_RSP:
            rcv_vorel_svc_echo(p, len, false, ip, port);
            break;
        case GWAPP_SVC_REG_RSP:
            rcv_vorel_svc_reg_rsp(p, len, ip, port);
            break;
        case GWAPP_DEVICE_INFO_RSP:
            rcv_vorel_device_info_rsp(p, len, ip, port);
            break;
        case GWAPP_REG_IND:
            rcv_vorel_reg_ind(p, len, ip, port);
            break;
        case GWAPP_DATA_CNF:
            rcv_vorel_data_cnf(p, len, ip, port);
            break;
        case GWAPP_DATA_IND:
            // Plain and NAS data share one layout and one method; the flag picks the message id
            // and the log text.
            rcv_vorel_data_ind(p, len, false, ip, port);
            break;
        case GWAPP_NAS_DATA_IND:
            rcv_vorel_data_ind(p, len, true, ip, port);
            break;
        case GWAPP_DEREG_IND:
            rcv_vorel_dereg_ind(p, len, ip, port);
            break;
        case GWAPP_REPORT_IND:
            rcv_vorel_report_ind(p, len);
            break;
        case GWAPP_GET_PARAM_RSP:
            rcv_vorel_get_param_rsp(p, len);
            break;
        case GWAPP_CA_SETUP_REQ:
            rcv_vorel_ca_setup_req(p, len, ip, port);
            break;
        case GWAPP_ECHO_REQ:
            rcv_vorel_echo_req(p, len, ip, port);
            break;
        // An unknown command costs this one frame: it is logged and the frames behind it are still
        // taken.
        default:
            app_print(MW_MASK_ABN, "%s] abnormal command=0x%x\n", __func__, f.cmd);
            break;
    }
}

// Serves both directions of the service echo, as request and response have the same fields. The
// app thread tells them apart by the message id alone.
void AppSocket::rcv_vorel_svc_echo(const uint8_t* p, uint32_t len, bool req, uint32_t ip,
                                   uint16_t port) {
    vorel_svc_echo_t r;
    if (!LengthOk(ddc_read_svc_echo(p, len, &r), len, __func__))
        return;
    char text[16];
    app_mix_print(APP_MASK_ECH | APP_MASK_SKT, p, 8,
                  req ? "<- GW_MSG_ID__SVC_ECHO_REQ svc_id=0x%x seq_index=%d "
                        "vorel_boot_time=0x%08x ip=%s port=%d"
                      : "<- GW_MSG_ID__SVC_ECHO_RSP svc_id=0x%x seq_index=%d "
                        "vorel_boot_time=0x%08x ip=%s port=%d",
                  r.svc_id, r.seq_index, r.boot_time, app_ip_text(ip, text), port);
    socket_app_svc_echo_req_t m = {};
    m.svc_id = r.svc_id;
    m.seq_index = r.seq_index;
    m.vorel_boot_time = r.boot_time;
    m.peer_ip = ip;
    m.peer_port = port;
    put_app(req ? SOCKET_APP_SVC_ECHO_REQ : SOCKET_APP_SVC_ECHO_RSP, &m, sizeof(m), 16, nullptr, 0,
            false);
    app_print(APP_MASK_ECH,
              req ? "-> SOCKET_APP_SVC_ECHO_REQ svc_id=0x%x seq_index=%d vorel_boot_time=%d "
                    "peer_ip=%s peer_port=%d\n"
                  : "-> SOCKET_APP_SVC_ECHO_RSP svc_id=0x%x seq_index=%d vorel_boot_time=%d "
                    "peer_ip=%s peer_port=%d\n",
              m.svc_id, m.seq_index, m.vorel_boot_time, text, port);
}

// Passes on the registration answer with its device list. The list has a variable length, so it
// travels as the block's data while the fixed fields go in the parameter record.
void AppSocket::rcv_vorel_svc_reg_rsp(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port) {
    app_svc_reg_rsp_t r;
    const uint32_t want = app_read_svc_reg_rsp(p, len, &r);
    if (want != 0) {
        app_print(MW_MASK_ABN, "rx GW_MSG_ID__SVC_REG_RSP rcv len=%d cal len=%d\n", len, want);
        return;
    }
    char text[16];
    app_mix_print(APP_MASK_REG | APP_MASK_SKT, p, APP_SVC_REG_RSP_FIXED_LEN,
                  "<- GW_MSG_ID__SVC_REG_RSP svc_id=0x%x result=0x%x num_of_rnti=%d "
                  "vorel_boot_time=0x%08x ip=%s port=%d",
                  r.svc_id, r.result, r.num_of_device, r.vorel_boot_time, app_ip_text(ip, text),
                  port);
    // One struct for each device the message counts. The wire entries are APP_SVC_REG_DEVICE_LEN
    // bytes apart and the structs sizeof(svc_reg_device_list_t), so the list is rebuilt entry by
    // entry and not copied as a whole.
    std::string list(static_cast<size_t>(r.num_of_device) * sizeof(svc_reg_device_list_t), '\0');
    for (uint32_t i = 0; i < r.num_of_device; i++) {
        svc_reg_device_list_t d = {};
        d.device_id = ddc_get_u32(r.list + APP_SVC_REG_DEVICE_LEN * i);
        d.tier_depth = r.list[APP_SVC_REG_DEVICE_LEN * i + 4];
        // Copied bytewise because the string's storage is made for characters and promises no
        // alignment for the struct.
        memcpy(&list[i * sizeof(d)], &d, sizeof(d));
        app_print(APP_MASK_REG, "list[%d].device_id=0x%x\n", i, d.device_id);
    }
    socket_app_svc_reg_rsp_t m = {};
    m.svc_id = r.svc_id;
    m.result = r.result;
    m.device_identifier_type = r.device_identifier_type;
    m.num_of_device = r.num_of_device;
    m.vorel_boot_time = r.vorel_boot_time;
    m.peer_ip = ip;
    m.peer_port = port;
    // With no devices the list is empty and no end zero is asked for, so put_app sends the record
    // without data; the receiver goes by num_of_device.
    put_app(SOCKET_APP_SVC_REG_RSP, &m, sizeof(m), 20,
            reinterpret_cast<const uint8_t*>(list.data()), static_cast<uint32_t>(list.size()),
            false);
    app_mix_print(APP_MASK_REG, list.data(), static_cast<int>(list.size()),
                  "-> SOCKET_APP_SVC_REG_RSP svc_id=0x%x result=%d device_identifier_type=%d "
                  "num_of_device=%d vorel_boot_time=0x%08x peer_ip=%s peer_port=%d",
                  m.svc_id, m.result, m.device_identifier_type, m.num_of_device, m.vorel_boot_time,
                  text, port);
}

// The sender's address and port are used for the log line here; the record for the app thread
// carries service, device and result but no peer.
void AppSocket::rcv_vorel_device_info_rsp(const uint8_t* p, uint32_t len, uint32_t ip,
                                          uint16_t port) {
    app_device_info_rsp_t r;
    if (!LengthOk(app_read_device_info_rsp(p, len, &r), len, __func__))
        return;
    char text[16];
    app_mix_print(APP_MASK_REG | APP_MASK_SKT, p, 16,
                  "<- GW_MSG_ID__DEVICE_INFO_RSP svc_id=0x%x device_id=0x%x vorel_id=0x%x "
                  "equip_id=0x%08x result=%d ip=%s port=%d",
                  r.svc_id, r.device_id, r.vorel_id, r.equip_id, r.result, app_ip_text(ip, text),
                  port);
    socket_app_device_info_rsp_t m = {};
    m.svc_id = r.svc_id;
    m.result = r.result;
    m.device_id = r.device_id;
    m.vorel_id = r.vorel_id;
    m.equip_id = r.equip_id;
    put_app(SOCKET_APP_DEVICE_INFO_RSP, &m, sizeof(m), 16, nullptr, 0, false);
    app_print(APP_MASK_REG,
              "-> SOCKET_APP_DEVICE_INFO_RSP svc_id=0x%x device_id=0x%x vorel_id=0x%x "
              "equip_id=0x%08x result=%d\n",
              m.svc_id, m.device_id, m.vorel_id, m.equip_id, m.result);
}

void AppSocket::rcv_vorel_reg_ind(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port) {
    vorel_reg_ind_t r;
    if (!LengthOk(ddc_read_reg_ind(p, len, &r), len, __func__))
        return;
    char text[16];
    app_mix_print(APP_MASK_REG | APP_MASK_SKT, p, 8,
                  "<- GW_MSG_ID__REG_IND device_id=0x%x svc=%d tier=%d ip=%s port=%d", r.device_id,
                  r.svc_type, r.tier_depth, app_ip_text(ip, text), port);
    socket_app_reg_ind_t m = {};
    m.device_id = r.device_id;
    m.svc_type = r.svc_type;
    m.tier_depth = r.tier_depth;
    m.peer_ip = ip;
    m.peer_port = port;
    put_app(SOCKET_APP_REG_IND, &m, sizeof(m), 16, nullptr, 0, false);
    app_print(MW_MASK_PRI,
              "-> SOCKET_APP_REG_IND device_id=0x%x tier_depth=%d peer_ip=%s "
              "peer_port=%d\n",
              m.device_id, m.tier_depth, text, port);
}

// Hands the app thread the result of a data message sent earlier; device_id and seq_index go along
// unchanged so that the answer can be matched to its request.
void AppSocket::rcv_vorel_data_cnf(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port) {
    vorel_data_cnf_t r;
    if (!LengthOk(ddc_read_data_cnf(p, len, &r), len, __func__))
        return;
    char text[16];
    app_mix_print(APP_MASK_DCF | APP_MASK_SKT, p, 8,
                  "<- GW_MSG_ID__DATA_CNF device_id=0x%x seq_index=%d result=%d ip=%s port=%d",
                  r.device_id, r.seq_index, r.result, app_ip_text(ip, text), port);
    socket_app_data_cnf_t m = {};
    m.device_id = r.device_id;
    m.seq_index = r.seq_index;
    m.result = r.result;
    m.peer_ip = ip;
    m.peer_port = port;
    put_app(SOCKET_APP_DATA_CNF, &m, sizeof(m), 16, nullptr, 0, false);
    app_print(APP_MASK_DCF,
              "-> SOCKET_APP_DATA_CNF device_id=0x%x seq_index=%d result=%d "
              "peer_ip=%s peer_port=%d\n",
              m.device_id, m.seq_index, m.result, text, port);
}

// Passes a device's uplink data on, the bytes behind the 8-byte header as block data and their
// count in the record.
void AppSocket::rcv_vorel_data_ind(const uint8_t* p, uint32_t len, bool nas, uint32_t ip,
                                   uint16_t port) {
    vorel_data_ind_t r;
    // The length has to fit exactly: data_leng = 20 needs len = 28, and 27 or 29 is dropped. The
    // reader's result is tested first, because r is not filled when it fails.
    if (ddc_read_data_ind(p, len, &r) != 0 || len != 8u + r.data_leng) {
        // The length field sits at bytes 6 and 7, so a payload under 8 bytes prints 0 for both
        // values instead of reading beyond its end.
        app_print(MW_MASK_ABN, "%s] sub_data_leng=%d data_leng=%d\n", __func__,
                  len >= 8 ? len - 8 : 0, len >= 8 ? ddc_get_u16(p + 6) : 0);
        return;
    }
    char text[16];
    app_mix_print(nas ? APP_MASK_SKT | MW_MASK_ABN : APP_MASK_SKT, p, 8,
                  nas ? "<- GW_MSG_ID__NAS_DATA_IND device_id=0x%x ip=%s port=%d"
                      : "<- GW_MSG_ID__DATA_IND device_id=0x%x ip=%s port=%d",
                  r.device_id, app_ip_text(ip, text), port);
    socket_app_data_ind_t m = {};
    m.device_id = r.device_id;
    m.data_leng = r.data_leng;
    m.peer_ip = ip;
    m.peer_port = port;
    // An end zero is asked for, so even an indication with data_leng = 0 arrives with a data part,
    // one zero byte long.
    put_app(nas ? SOCKET_APP_NAS_DATA_IND : SOCKET_APP_DATA_IND, &m, sizeof(m), 16, r.data,
            r.data_leng, true);
    // Reads the frame's own bytes and not the queued copy, which belongs to the app thread after
    // put_app and may be gone already.
    app_mix_print(APP_MASK_DCF, r.data, r.data_leng,
                  nas ? "-> SOCKET_APP_NAS_DATA_IND device_id=0x%x data_leng=%d peer_ip=%s "
                        "peer_port=%d"
                      : "-> SOCKET_APP_DATA_IND device_id=0x%x data_leng=%d peer_ip=%s "
                        "peer_port=%d",
                  m.device_id, m.data_leng, text, port);
}

void AppSocket::rcv_vorel_dereg_ind(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port) {
    uint32_t device_id = 0;
    if (!LengthOk(app_read_dereg_ind(p, len, &device_id), len, __func__))
        return;
    char text[16];
    app_mix_print(APP_MASK_DRG | APP_MASK_SKT, p, 4,
                  "<- GW_MSG_ID__DEREG_IND device_id=0x%x ip=%s port=%d", device_id,
                  app_ip_text(ip, text), port);
    // Whether the device has an entry is asked in the "app" thread, which owns the table.
    socket_app_dereg_ind_t m = {};
    m.device_id = device_id;
    m.peer_ip = ip;
    m.peer_port = port;
    put_app(SOCKET_APP_DEREG_IND, &m, sizeof(m), 16, nullptr, 0, false);
    app_print(MW_MASK_PRI, "-> SOCKET_APP_DEREG_IND device_id=0x%x peer_ip=%s peer_port=%d\n",
              device_id, text, port);
}

// A report ends here: its values are printed and nothing is queued for the app thread.
void AppSocket::rcv_vorel_report_ind(const uint8_t* p, uint32_t len) {
    app_report_ind_t r;
    if (!LengthOk(app_read_report_ind(p, len, &r), len, __func__))
        return;
    app_mix_print(APP_MASK_RPT | APP_MASK_SKT, p, 12,
                  "<- REPORT IND device_id=0x%x report_type=%d value=0x%08x", r.device_id,
                  r.report_type, r.value);
}

// Turns the parameter answer into one log line of result, id and value for each parameter, as in
// "0*T3:-70 ". Nothing is queued for the app thread.
void AppSocket::rcv_vorel_get_param_rsp(const uint8_t* p, uint32_t len) {
    app_get_param_rsp_t r;
    if (!LengthOk(app_read_get_param_rsp(p, len, &r), len, __func__))
        return;
    // Room for 255 parameters of "%d*T%d:%d " at their widest.
    static const size_t kItem = 3 + 2 + 5 + 1 + 11 + 1;
    // The widest item is "255*T65535:-2147483648 " with 23 characters, which is kItem; one more
    // byte holds the end zero.
    char list[DDC_MAX_PARAM_NUM * kItem + 1];
    size_t used = 0;
    list[0] = '\0';
    // snprintf returns the length it wanted, not the length it wrote, so used can pass the array's
    // size after a cut. The test then ends the loop before sizeof(list) - used would wrap to a
    // huge number.
    for (uint32_t i = 0; i < r.num_of_param && used < sizeof(list); i++) {
        const int n = snprintf(list + used, sizeof(list) - used, "%d*T%d:%d ", r.results[i],
                               ddc_get_u16(r.ids + 2 * i),
                               static_cast<int32_t>(ddc_get_u32(r.values + 4 * i)));
        if (n < 0)
            break;
        used += static_cast<size_t>(n);
    }
    app_mix_print(APP_MASK_PRM | APP_MASK_SKT, p, 8,
                  "<- GW_MSG_ID__GET_PARAM_RSP device_id=0x%x result=%d param_num=%d %s",
                  r.device_id, r.result, r.num_of_param, list);
}

// Reads the same layout as the echo request but also passes on device_identifier_type, which the
// echo leaves out.
void AppSocket::rcv_vorel_ca_setup_req(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port) {
    vorel_echo_t r;
    if (!LengthOk(ddc_read_echo(p, len, &r), len, __func__))
        return;
    char text[16];
    app_mix_print(APP_MASK_CAS | APP_MASK_SKT, p, 8,
                  "<- GW_MSG_ID__CA_SETUP_REQ seq_idx=%d dev_id_type=%d vorel_boot_time=0x%08x "
                  "ip=%s port=%d",
                  r.seq_index, r.device_identifier_type, r.boot_time, app_ip_text(ip, text), port);
    // recv took the frame only from DDC's address and port, which stay those of the command line.
    socket_app_ca_setup_req_t m = {};
    m.seq_index = r.seq_index;
    m.device_identifier_type = r.device_identifier_type;
    m.vorel_boot_time = r.boot_time;
    m.peer_ip = ip;
    m.peer_port = port;
    put_app(SOCKET_APP_CA_SETUP_REQ, &m, sizeof(m), 16, nullptr, 0, false);
    app_print(MW_MASK_PRI,
              "-> SOCKET_APP_CA_SETUP_REQ seq_idx=%d dev_id_type=%d "
              "vorel_boot_time=0x%08x peer_ip=%s peer_port=%d\n",
              m.seq_index, m.device_identifier_type, m.vorel_boot_time, text, port);
}

// Prints DDC's boot time beside the one app holds, so a change between two echoes can be seen in
// the log. The new value is just queued here; this method does not store it.
void AppSocket::rcv_vorel_echo_req(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port) {
    vorel_echo_t r;
    if (!LengthOk(ddc_read_echo(p, len, &r), len, __func__))
        return;
    char text[16];
    app_mix_print(APP_MASK_ECH | APP_MASK_SKT, p, 8,
                  "<- GW_MSG_ID__ECHO_REQ rcv[seq_index=%d vorel_boot_time=0x%08x] prev "
                  "vorel_boot_time=0x%08x ip=%s port=%d",
                  r.seq_index, r.boot_time, gApp != nullptr ? gApp->get_vorel_boot_time() : 0,
                  app_ip_text(ip, text), port);
    socket_app_echo_req_t m = {};
    m.seq_index = r.seq_index;
    m.vorel_boot_time = r.boot_time;
    m.peer_ip = ip;
    m.peer_port = port;
    put_app(SOCKET_APP_ECHO_REQ, &m, sizeof(m), 16, nullptr, 0, false);
    app_print(APP_MASK_ECH,
              "-> SOCKET_APP_ECHO_REQ seq_index=%d vorel_boot_time=0x%x "
              "peer_ip=%s peer_port=%d\n",
              m.seq_index, m.vorel_boot_time, text, port);
}

// Builds a message block from a record and optional data and queues it to the app thread. Both are
// copied, so the caller's local record and the receive buffer are free again on return. Without an
// App, or when memory or the queue refuses, the message is dropped; the caller gets no result and
// prints its "->" line regardless.
void AppSocket::put_app(uint16_t msg_id, const void* rec, uint32_t rec_size, uint32_t param_size,
                        const uint8_t* data, uint32_t data_len, bool zero_end) {
    // Read once, so that the null test and the Put below work on the same pointer.
    App* app = gApp;
    if (app == nullptr)
        return;
    // A data part is made when there are bytes to carry or an end zero is wanted. A null data
    // pointer rules it out whatever the other arguments say.
    const bool with_data = data != nullptr && (data_len > 0 || zero_end);
    MwMsgBlock* mb =
        with_data
            ? MwMsgBlock::Assign(MDB_ALLOC, static_cast<int32_t>(data_len + (zero_end ? 16 : 0)))
            : MwMsgBlock::Assign(MDB_ALLOC, 0, false);
    if (mb == nullptr) {
        app_print(MW_MASK_ERR, "%s] Assign Err\n", __func__);
        return;
    }
    void* param = mb->AllocParam(static_cast<int32_t>(param_size), __func__, __LINE__);
    if (param == nullptr || (with_data && mb->wr_ptr() == nullptr)) {
        app_print(MW_MASK_ERR, "%s] Assign Err\n", __func__);
        mb->Release(__func__, __LINE__);
        return;
    }
    memcpy(param, rec, rec_size);
    if (with_data) {
        if (data_len > 0)
            memcpy(mb->wr_ptr(), data, data_len);
        // The end zero counts in the block's length: 20 data bytes make 21 here, in a block of 36,
        // while data_leng in the record stays 20. A receiver that needs the true length takes it
        // from the record.
        uint32_t n = data_len;
        if (zero_end)
            mb->wr_ptr()[n++] = 0;
        mb->wr_ptr(static_cast<int32_t>(n));
    }
    mb->SetMsgID(msg_id);
    // After a successful Put the block is no longer this method's to touch or release. A refused
    // one is still owned here and would leak without the release.
    if (app->Put(mb) < 0) {
        app_print(MW_MASK_ERR, "%s] Put Err msgId=0x%x\n", __func__, msg_id);
        mb->Release(__func__, __LINE__);
    }
}

// Frames the message in place, so buff already holds it and needs room for what the frame adds to
// msg_len; the returned n is the whole frame. The atomic step gives concurrent senders different
// numbers. A number is spent even when the send fails, so the peer may see a gap.
int AppSocket::send_frame(uint8_t* buff, uint32_t msg_len, uint8_t cmd, int32_t pnt_level,
                          uint32_t peer_ip, uint16_t peer_port) {
    const uint8_t seq = snd_seq.fetch_add(1);
    const uint32_t n = ddc_frame_write(buff, cmd, seq, msg_len, true);
    return send(buff, n, pnt_level, peer_ip, peer_port);
}

// Sends one datagram and returns what SendTo reports, with each failure turned into 0. A caller
// therefore never sees a negative value and can test for 0 alone.
int AppSocket::send(const uint8_t* buff, uint32_t len, int32_t pnt_level, uint32_t peer_ip,
                    uint16_t peer_port) {
    (void)pnt_level;
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, static_cast<int32_t>(len));
    if (mb == nullptr || mb->wr_ptr() == nullptr) {
        app_print(MW_MASK_ERR, "%s] msgBlock=NULL\n", __func__);
        if (mb != nullptr)
            mb->Release(__func__, __LINE__);
        return 0;
    }
    void* param = mb->AllocParam(MW_SOCKET_PARAM_SIZE, __func__, __LINE__);
    if (param == nullptr) {
        app_print(MW_MASK_ERR, "%s] msgBlock=NULL\n", __func__);
        mb->Release(__func__, __LINE__);
        return 0;
    }
    // The destination travels in the block's parameter as a sockaddr_in. The callers pass address
    // and port in host order, so both are turned to network order here and nowhere before.
    // Clearing the struct first keeps stray stack bytes out of its padding field.
    sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(peer_port);
    to.sin_addr.s_addr = htonl(peer_ip);
    memcpy(param, &to, sizeof(to));
    memcpy(mb->wr_ptr(), buff, len);
    mb->wr_ptr(static_cast<int32_t>(len));
    const int32_t sent = SendTo(mb);
    // Released after success and failure alike: unlike Put in put_app, SendTo leaves the block
    // with its caller.
    mb->Release(__func__, __LINE__);
    if (sent < 0) {
        app_print(MW_MASK_ERR, "%s] SendTo Error\n", __func__);
        return 0;
    }
    return sent;
}

// Reads the counters without a lock, so the two receive numbers may come from different frames
// while traffic runs; good for a status display, not for a decision.
void AppSocket::show_info() {
    mw_printf("=================================================================\n");
    mw_printf(" app socket info\n");
    mw_printf("my_ip   =%15s m_my_port   =%5d\n", m_str_my_ip, m_my_port);
    mw_printf("peer_ip =%15s m_peer_port =%5d\n", m_str_peer_ip, m_peer_port);
    mw_printf("snd_seq       =%d\n", snd_seq.load());
    mw_printf("rcv_seq       =%d\n", rcv_seq);
    mw_printf("next_rcv_seq  =%d\n", next_rcv_seq);
    mw_printf("=================================================================\n");
}
