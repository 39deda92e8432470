/*
 * Handles the NIDD session messages that devices send as NAS data. ReceiveHandler picks the
 * handler by the first byte. A create request takes an address from the pool, records it in App's
 * device table and is answered through AppVorel; a session report only updates the table. The pool
 * is empty of settings until init() has run, which needs App's TAP address and pool size.
 */
#include "app_nidd.h"

#include "app.h"
#include "app_nidd_msg.h"
#include "app_print.h"
#include "app_vorel.h"

void CAppNidd::init() {
    m_pool.init(m_app->m_my_u_tun_ip, m_app->m_num_of_ip_pool);
}

void CAppNidd::ReceiveHandler(uint32_t rnti, uint32_t length, const uint8_t* data, uint32_t peer_ip,
                              uint16_t peer_port) {
    // Guards the read of data[0]; the handlers check the full length of their own message. Unknown
    // types are ignored without a print.
    if (data == nullptr || length == 0)
        return;
    switch (data[0]) {
        case NIDD_SESS_CREATE_REQ:
            rcv_sess_create_req(rnti, length, data, peer_ip, peer_port);
            break;
        case NIDD_GET_DEV_SESS_INFO_RSP:
            rcv_get_dev_sess_info_rsp(rnti, length, data);
            break;
        default:
            break;
    }
}

void CAppNidd::rcv_sess_create_req(uint32_t rnti, uint32_t length, const uint8_t* data,
                                   uint32_t peer_ip, uint16_t peer_port) {
    nidd_sess_create_req_t req = {};
    // The reader returns 0 when the message could be decoded, otherwise the length it wants. This
    // comes before the dump, which reads the full fixed length.
    const uint32_t want = nidd_read_sess_create_req(data, length, &req);
    if (want != 0) {
        app_print(MW_MASK_ABN, "%s] NIDD_SESS_CREATE_REQ len=%d want=%d dropped\n", __func__,
                  length, want);
        return;
    }
    app_mix_print(APP_MASK_NID, data, NIDD_SESS_CREATE_REQ_LEN,
                  "<- NIDD_SESS_CREATE_REQ equip_id=0x%x", req.equip_id);
    // Address 0 means that the pool has none to give. The request then ends without an answer and
    // the table stays unchanged.
    const uint32_t ip = m_pool.getIP();
    if (ip == 0) {
        app_print(APP_MASK_NID, "%s] IP is empty\n", __func__);
        return;
    }
    // The entry gets its address before the answer leaves, so the table already knows the session
    // when the device starts to use it.
    m_app->set_rnti_reg_info__ip_port(rnti, ip, m_dev_port);
    // From the device's side: its own address and port come first as source, then the application
    // server's as destination.
    const nidd_sess_create_answer_t s = {
        NIDD_SESS_CREATE_ANSWER, req.equip_id, ip, m_dev_port, m_as_ip, m_as_port};
    uint8_t msg[NIDD_SESS_INFO_LEN];
    nidd_write_sess_info(s, msg);
    app_mix_print(APP_MASK_NID, msg, NIDD_SESS_INFO_LEN,
                  "-> NIDD_SESS_CREATE_ANSWER equip_id=0x%x src[0x%x %d] dst[0x%x %d]",
                  req.equip_id, ip, m_dev_port, m_as_ip, m_as_port);
    m_app->m_vorelInterface->SndNASDataRequest(rnti, msg, NIDD_SESS_INFO_LEN, peer_ip, peer_port);
}

void CAppNidd::rcv_get_dev_sess_info_rsp(uint32_t rnti, uint32_t length, const uint8_t* data) {
    // Not initialised, so its fields may be used only after the reader has returned 0.
    nidd_get_dev_sess_info_rsp_t s;
    const uint32_t want = nidd_read_sess_info(data, length, &s);
    if (want != 0) {
        app_print(MW_MASK_ABN, "%s] NIDD_GET_DEV_SESS_INFO_RSP len=%d want=%d dropped\n", __func__,
                  length, want);
        return;
    }
    app_mix_print(APP_MASK_NID, data, NIDD_SESS_INFO_LEN,
                  "<- NIDD_GET_DEV_SESS_INFO_RSP equip_id=0x%x src[0x%x %d] dst[0x%x %d]",
                  s.equip_id, s.src_ip, s.src_port, s.dst_ip, s.dst_port);
    // Only a free pool address is taken: one not in the pool, or held by another device, is not.
    if (m_pool.usedIP(s.src_ip) == 0)
        m_app->set_rnti_reg_info__ip_port(rnti, s.src_ip, s.src_port);
}

// Sends only the question. The device's answer arrives later as NAS data and goes through
// ReceiveHandler to rcv_get_dev_sess_info_rsp.
void CAppNidd::snd_get_dev_sess_info_req(uint32_t rnti, uint32_t peer_ip, uint16_t peer_port) {
    uint8_t msg[NIDD_GET_DEV_SESS_INFO_REQ_LEN];
    nidd_write_get_dev_sess_info_req({NIDD_GET_DEV_SESS_INFO_REQ}, msg);
    app_mix_print(APP_MASK_NID, msg, NIDD_GET_DEV_SESS_INFO_REQ_LEN,
                  "-> NIDD_GET_DEV_SESS_INFO_REQ");
    m_app->m_vorelInterface->SndNASDataRequest(rnti, msg, NIDD_GET_DEV_SESS_INFO_REQ_LEN, peer_ip,
                                               peer_port);
}
