// AppVorel's senders: the payload of every request app sends, framed by AppSocket.
#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app.h"
#include "app_frame_read.h"
#include "app_print.h"
#include "app_socket.h"
#include "app_text.h"
#include "app_vorel.h"
#include "ddc_frame.h"

// Builds the payload of the requests and responses app sends to DDC and hands each to the socket
// as one frame. The senders fill a small zeroed head, log it and pass it to send_payload, which
// joins it with the data, if there is any, in a buffer with room for the framing. The three data
// requests share snd_data, which also looks up the device and numbers the request. Responses go to
// the address the caller names, while the service echo, release and parameter requests go to DDC's
// current address. Without a socket nothing is sent.
uint32_t AppVorel::ddc_ip() const {
    return gAppSocket != nullptr ? gAppSocket->m_upeer_ip : 0;
}

uint16_t AppVorel::ddc_port() const {
    return gAppSocket != nullptr ? static_cast<uint16_t>(gAppSocket->m_peer_port) : 0;
}

// Returns 0 without a socket, otherwise what send_frame returns. head and data are copied, so the
// caller's buffers are free again on return.
int AppVorel::send_payload(uint8_t cmd, const uint8_t* head, uint32_t head_len, const uint8_t* data,
                           uint32_t data_len, int32_t pnt_level, uint32_t peer_ip,
                           uint16_t peer_port) {
    if (gAppSocket == nullptr)
        return 0;
    const uint32_t msg_len = head_len + data_len;
    // The payload is placed behind DDC_FRAME_HDR_LEN free bytes so that send_frame can work in the
    // same buffer without moving it. With a head of 8 and 100 bytes of data, msg_len is 108, the
    // buffer is 108 + DDC_FRAME_OVERHEAD bytes, and the data starts at DDC_FRAME_HDR_LEN + 8.
    // msg_len leaves the overhead out.
    std::vector<uint8_t> buff(msg_len + DDC_FRAME_OVERHEAD);
    memcpy(buff.data() + DDC_FRAME_HDR_LEN, head, head_len);
    // Senders without data pass nullptr, which memcpy must not be given even for a length of 0.
    if (data_len > 0)
        memcpy(buff.data() + DDC_FRAME_HDR_LEN + head_len, data, data_len);
    return gAppSocket->send_frame(buff.data(), msg_len, cmd, pnt_level, peer_ip, peer_port);
}

// The sequence number is the request's own, so DDC can match the two. The head is 8 bytes: the
// number at 0, the identifier type at 2, a zero byte at 3 and app's boot time at 4.
void AppVorel::snd_vorel_ca_setup_rsp(uint16_t seq_index, uint8_t dev_id_type, uint32_t peer_ip,
                                      uint16_t peer_port) {
    uint8_t p[8] = {};
    ddc_put_u16(p, seq_index);
    p[2] = dev_id_type;
    ddc_put_u32(p + 4, m_app->app_boot_time);
    app_print(APP_MASK_CAS,
              "-> GW_MSG_ID__CA_SETUP_RSP seq_idx=%d dev_id_type=%d "
              "app_boot_time=0x%08x\n",
              seq_index, dev_id_type, m_app->app_boot_time);
    send_payload(GWAPP_CA_SETUP_RSP, p, sizeof(p), nullptr, 0, APP_MASK_CAS, peer_ip, peer_port);
}

// Same layout as the setup response, with bytes 2 and 3 left 0. pnt_level adds mask bits to the
// log line only; it does not reach send_payload.
void AppVorel::snd_vorel_echo_rsp(uint16_t seq_index, uint32_t peer_ip, uint16_t peer_port,
                                  int32_t pnt_level) {
    uint8_t p[8] = {};
    ddc_put_u16(p, seq_index);
    ddc_put_u32(p + 4, m_app->app_boot_time);
    app_print(APP_MASK_ECH | APP_MASK_SKT | pnt_level,
              "-> GW_MSG_ID__ECHO_RSP seq_index=%d app_boot_time=0x%08x\n", seq_index,
              m_app->app_boot_time);
    send_payload(GWAPP_ECHO_RSP, p, sizeof(p), nullptr, 0, APP_MASK_ECH, peer_ip, peer_port);
}

namespace {

// REG_RSP and DEREG_RSP: the device id and result 0 (success).
void put_result_rsp(uint8_t* p, uint32_t device_id) {
    ddc_put_u32(p, device_id);
    p[4] = app_vorel_result__success;
}

}  // namespace

void AppVorel::snd_vorel_reg_rsp(uint32_t device_id, uint32_t peer_ip, uint16_t peer_port,
                                 uint8_t result) {
    uint8_t p[8] = {};
    put_result_rsp(p, device_id);
    // Must follow put_result_rsp, which writes success into the same byte; the other way round a
    // failure would be reported as success.
    p[4] = result;
    app_print(APP_MASK_REG, "-> GW_MSG_ID__REG_RSP device_id=0x%x result=%d\n", device_id, result);
    send_payload(GWAPP_REG_RSP, p, sizeof(p), nullptr, 0, APP_MASK_REG, peer_ip, peer_port);
}

void AppVorel::snd_vorel_dereg_rsp(uint32_t device_id, uint32_t peer_ip, uint16_t peer_port) {
    uint8_t p[8] = {};
    put_result_rsp(p, device_id);
    app_print(APP_MASK_REG, "-> GW_MSG_ID__DEREG_RSP device_id=0x%x result=%d\n", device_id, 0);
    send_payload(GWAPP_DEREG_RSP, p, sizeof(p), nullptr, 0, APP_MASK_REG, peer_ip, peer_port);
}

// The answer to this comes back through rcv_device_info_rsp. device_id is the wire id, not the
// stack id, which is usually still unknown when this is sent.
void AppVorel::snd_vorel_device_info_req(uint32_t device_id, uint32_t peer_ip, uint16_t peer_port) {
    uint8_t p[8] = {};
    p[0] = m_app->_svc_id;
    ddc_put_u32(p + 4, device_id);
    app_print(APP_MASK_REG, "-> GW_MSG_ID__DEVICE_INFO_REQ svc_id=0x%x device_id=0x%x\n",
              m_app->_svc_id, device_id);
    send_payload(GWAPP_DEVICE_INFO_REQ, p, sizeof(p), nullptr, 0, APP_MASK_REG, peer_ip, peer_port);
}

void AppVorel::snd_vorel_svc_reg_req(uint8_t svc_id, uint32_t peer_ip, uint16_t peer_port) {
    uint8_t p[4] = {svc_id, 0, 0, 0};
    app_print(APP_MASK_REG, "-> GW_MSG_ID__SVC_REG_REQ svc_id=0x%x\n", svc_id);
    send_payload(GWAPP_SVC_REG_REQ, p, sizeof(p), nullptr, 0, APP_MASK_REG, peer_ip, peer_port);
}

// Returns the request's service id and number unchanged and adds app's boot time, at the same
// offsets that sndSvcEchoReq uses.
void AppVorel::snd_vorel_svc_echo_rsp(uint8_t svc_id, uint16_t seq_index, uint32_t peer_ip,
                                      uint16_t peer_port) {
    uint8_t p[8] = {};
    p[0] = svc_id;
    ddc_put_u16(p + 2, seq_index);
    ddc_put_u32(p + 4, m_app->app_boot_time);
    app_print(APP_MASK_ECH,
              "-> GW_MSG_ID__SVC_ECHO_RSP svc_id=0x%x seq_index=%d "
              "app_boot_time=0x%08x\n",
              svc_id, seq_index, m_app->app_boot_time);
    send_payload(GWAPP_SVC_ECHO_RSP, p, sizeof(p), nullptr, 0, APP_MASK_ECH, peer_ip, peer_port);
}

void AppVorel::sndSvcEchoReq() {
    // Raised before sending, so req_seq_index is the number of the latest request and
    // rcv_svc_echo_rsp can compare the answer with it. After 65535 it goes on with 0.
    m_app->req_seq_index = static_cast<uint16_t>(m_app->req_seq_index + 1);
    m_app->echo_req_cnt++;
    uint8_t p[8] = {};
    p[0] = m_app->_svc_id;
    ddc_put_u16(p + 2, m_app->req_seq_index);
    ddc_put_u32(p + 4, m_app->app_boot_time);
    char text[16];
    app_print(APP_MASK_ECH,
              "-> GWAPP_SVC_ECHO_REQ svc_id=0x%x seq_index=%d rsp_seq_idx=%d ip=%s port=%d\n",
              m_app->_svc_id, m_app->req_seq_index, m_app->rsp_seq_index,
              app_ip_text(ddc_ip(), text), ddc_port());
    send_payload(GWAPP_SVC_ECHO_REQ, p, sizeof(p), nullptr, 0, APP_MASK_ECH, ddc_ip(), ddc_port());
}

// Puts an 8 byte head before the data: device id at 0, sequence number at 4, service id at 5 for
// service data only, and the data length at 6. who is the public sender's name, so that a log line
// names the request and not this helper.
int AppVorel::snd_data(uint8_t cmd, uint32_t rnti, const uint8_t* data, uint32_t data_leng,
                       uint32_t peer_ip, uint16_t peer_port, const char* who) {
    app_rnti_reg_info_t* e = m_app->get_rnti_reg_info(rnti);
    if (e == nullptr) {
        app_print(MW_MASK_ABN,
                  cmd == GWAPP_SVC_DATA_REQ ? "%s] rnti=%d not exist\n" : "%s] r=0x%x not exist\n",
                  who, rnti);
        return 0;
    }
    // Head, data and framing together must stay within 0xFFFF bytes. This also makes the cast of
    // data_leng to 16 bits below lossless.
    if (data_leng > 0xFFFF - DDC_FRAME_OVERHEAD - 8) {
        app_print(MW_MASK_ABN, "%s] rnti=0x%x data_len=%d too long\n", who, rnti, data_leng);
        return 0;
    }
    // One 8 bit number per entry serves all three kinds of data request, going from 255 back to 0.
    // It is taken after the checks above, so a rejected request leaves no gap in the sequence.
    const uint8_t seq = e->data_req_seq_idx;
    e->data_req_seq_idx = static_cast<uint8_t>(seq + 1);
    uint8_t p[8] = {};
    ddc_put_u32(p, m_app->wire_device_id(e));
    p[4] = seq;
    if (cmd == GWAPP_SVC_DATA_REQ)
        p[5] = m_app->_svc_id;
    ddc_put_u16(p + 6, static_cast<uint16_t>(data_leng));
    char text[16];
    app_ip_text(peer_ip, text);
    if (cmd == GWAPP_SVC_DATA_REQ) {
        app_mix_print(APP_MASK_TXD, data, static_cast<int>(data_leng), "DATA len=%d", data_leng);
        app_mix_print(APP_MASK_TXD, p, 8,
                      "-> SVC_DATA_REQ svc_id=0x%x rnti=%d seq_index=%d data_len=%d msg_len=%d",
                      m_app->_svc_id, rnti, seq, data_leng, data_leng + 8);
    } else {
        const bool nas = cmd == GWAPP_NAS_DATA_REQ;
        // data_req_cnt counts plain data requests only. NAS requests are left out here but do
        // count in dummy_data_snd_count below while the performance mask is on.
        if (!nas)
            e->data_req_cnt++;
        app_mix_print(APP_MASK_TXD, data, static_cast<int>(data_leng),
                      nas ? "-> [0x%3x] NAS_DATA_REQ device_id=0x%x seq_index=%02X data_len=%d "
                            "vorel_msg_len=%d ip=%s port=%d"
                          : "-> [0x%3x] DATA_REQ device_id=0x%x seq_index=%02X data_len=%4d "
                            "vorel_msg_len=%4d ip=%s port=%d",
                      e->equip_id, m_app->wire_device_id(e), seq, data_leng, data_leng + 8, text,
                      peer_port);
        if (IsPrint(MW_BLK_APP_OWN, APP_MASK_PER)) {
            m_app->dummy_data_snd_count++;
            app_mix_print(
                APP_MASK_PER, data, static_cast<int>(data_leng),
                nas ? "-> [0x%3x] NAS_DATA len=%d cnt=%d" : "-> [0x%3x] DATA len=%d cnt=%d",
                e->equip_id, data_leng, m_app->dummy_data_snd_count);
        }
    }
    return send_payload(cmd, p, sizeof(p), data, data_leng, APP_MASK_TXD, peer_ip, peer_port);
}

// The result of snd_data is dropped here and in the two senders below, so a caller learns of an
// unknown rnti or an oversized payload only from the log.
void AppVorel::SndDataRequest(uint32_t rnti, const uint8_t* data, uint32_t data_leng,
                              uint32_t peer_ip, uint16_t peer_port) {
    snd_data(GWAPP_DATA_REQ, rnti, data, data_leng, peer_ip, peer_port, __func__);
}

void AppVorel::SndNASDataRequest(uint32_t rnti, const uint8_t* data, uint32_t data_leng,
                                 uint32_t peer_ip, uint16_t peer_port) {
    snd_data(GWAPP_NAS_DATA_REQ, rnti, data, data_leng, peer_ip, peer_port, __func__);
}

void AppVorel::SndSvcDataRequest(uint32_t rnti, const uint8_t* data, uint32_t data_leng,
                                 uint32_t peer_ip, uint16_t peer_port) {
    snd_data(GWAPP_SVC_DATA_REQ, rnti, data, data_leng, peer_ip, peer_port, __func__);
}

void AppVorel::SndSvcDeregRequest(uint32_t peer_ip, uint16_t peer_port) {
    uint8_t p[4] = {m_app->_svc_id, 0, 0, 0};
    app_print(APP_MASK_TXD, "-> SVC_DEREG_REQ svc_id=0x%x\n", m_app->_svc_id);
    send_payload(GWAPP_SVC_DEREG_REQ, p, sizeof(p), nullptr, 0, APP_MASK_TXD, peer_ip, peer_port);
}

// Sent even when the table has no entry for rnti: the value given then goes out in place of the
// device id. This lets a release be requested for a device app no longer holds.
void AppVorel::SndReleaseRequest(uint32_t rnti) {
    app_rnti_reg_info_t* e = m_app->get_rnti_reg_info(rnti);
    if (e == nullptr)
        app_print(MW_MASK_ABN, "%s] r=0x%x not exist but send\n", __func__, rnti);
    uint8_t p[4];
    ddc_put_u32(p, e != nullptr ? m_app->wire_device_id(e) : rnti);
    app_print(MW_MASK_ABN, "-> REL_REQ rnti=0x%x\n", rnti);
    send_payload(GWAPP_RELEASE_REQ, p, sizeof(p), nullptr, 0, MW_MASK_ABN, ddc_ip(), ddc_port());
}

// Asks for the parameters numbered 1 to param_num. As with the release request, a missing entry
// does not stop it and rnti then stands in for the device id.
void AppVorel::SndGetParamRequest(uint32_t rnti, uint8_t param_num, int32_t pnt_level) {
    app_rnti_reg_info_t* e = m_app->get_rnti_reg_info(rnti);
    if (e == nullptr)
        app_print(MW_MASK_ABN, "%s] r=0x%x not exist but send\n", __func__, rnti);
    const uint32_t device_id = e != nullptr ? m_app->wire_device_id(e) : rnti;
    // The ids follow the 8 byte head with two bytes each, so a param_num of 3 puts 1, 2 and 3 at
    // offsets 8, 10 and 12. The vector starts as zeros, so anything ddc_pad4 adds behind the last
    // id goes out as 0. With a param_num of 0 there are no ids to write.
    std::vector<uint8_t> p(8 + ddc_pad4(2u * param_num), 0);
    ddc_put_u32(p.data(), device_id);
    p[7] = param_num;
    std::string ids;
    for (uint32_t i = 0; i < param_num; i++) {
        ddc_put_u16(p.data() + 8 + 2 * i, static_cast<uint16_t>(i + 1));
        ids += std::to_string(i + 1) + " ";
    }
    app_print(APP_MASK_PRM | pnt_level,
              "-> GW_MSG_ID__GET_PARAM_REQ device_id=0x%x r=0x%x param_num=%d {%s}\n", device_id,
              rnti, param_num, ids.c_str());
    send_payload(GWAPP_GET_PARAM_REQ, p.data(), static_cast<uint32_t>(p.size()), nullptr, 0,
                 APP_MASK_PRM, ddc_ip(), ddc_port());
}
