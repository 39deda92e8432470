// AppVorel's handlers of DDC's messages.
#include "app_vorel.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "app.h"
#include "app_nidd.h"
#include "app_print.h"
#include "app_text.h"
#include "app_tuntap.h"
#include "app_types.h"
#include "ddc_frame.h"
#include "mw_out_file.h"

namespace {

// Acts on the messages DDC sends to app: one switch picks the handler, which reads the parameter
// block as a typed record, updates the device table held by App and sends the answer or the next
// request. A device enters the table through a registration or the device list of a service
// registration answer, and gets its stack id and equipment id from a device information answer.
// Its data is then passed on as UDP or read as log text or dummy data. vorel_boot_time ties the
// table to one run of DDC; a changed value makes the handlers start the table afresh.
template <typename T>
const T* record(MwMsgBlock* mb) {
    // A block that is absent or shorter than T gives nullptr, and the handlers then return without
    // an answer. A longer block is accepted. The pointer returned points into the message block,
    // so it must not be used once the block is released.
    if (mb->GetParam() == nullptr || mb->GetParamSize() < static_cast<int32_t>(sizeof(T)))
        return nullptr;
    return static_cast<const T*>(mb->GetParam());
}

}  // namespace

app_rnti_reg_info_t* AppVorel::find_device(uint32_t device_id, const char* func) {
    app_rnti_reg_info_t* e = m_app->get_reg_info(device_id);
    if (e == nullptr)
        app_print(MW_MASK_ABN, "%s] device_id=0x%x not exist\n", func, device_id);
    return e;
}

// The handlers only borrow the block. It is released once, after the switch, so they may return
// early at any point without leaking it, and an unknown message id is released too. A handler must
// therefore neither release the block itself nor keep a pointer into it, and a new case must leave
// the switch with break, not return.
void AppVorel::ReceiveHandler(MwMsgBlock* mb) {
    switch (mb->GetMsgID()) {
        case SOCKET_APP_CA_SETUP_REQ:
            rcv_ca_setup_req(mb);
            break;
        case SOCKET_APP_ECHO_REQ:
            rcv_echo_req(mb);
            break;
        case SOCKET_APP_REG_IND:
            rcv_reg_ind(mb);
            break;
        case SOCKET_APP_DEREG_IND:
            rcv_dereg_ind(mb);
            break;
        case SOCKET_APP_DEVICE_INFO_RSP:
            rcv_device_info_rsp(mb);
            break;
        case SOCKET_APP_DATA_IND:
            rcv_data_ind(mb);
            break;
        case SOCKET_APP_DATA_CNF:
            rcv_data_cnf(mb);
            break;
        case SOCKET_APP_SVC_REG_RSP:
            rcv_svc_reg_rsp(mb);
            break;
        case SOCKET_APP_SVC_ECHO_REQ:
            rcv_svc_echo_req(mb);
            break;
        case SOCKET_APP_SVC_ECHO_RSP:
            rcv_svc_echo_rsp(mb);
            break;
        case SOCKET_APP_NAS_DATA_IND:
            rcv_nas_data_ind(mb);
            break;
        default:
            app_print(MW_MASK_ABN, "%s] msgId=0x%x\n", __func__, mb->GetMsgID());
            break;
    }
    mb->Release(__func__, __LINE__);
}

// A setup request starts over whatever the boot time says: the table is reset even when
// vorel_boot_time is the one already known. From here on entries are matched by equipment id, and
// the response tells DDC so; rcv_svc_reg_rsp instead takes the identifier type from DDC's message.
void AppVorel::rcv_ca_setup_req(MwMsgBlock* mb) {
    const socket_app_ca_setup_req_t* r = record<socket_app_ca_setup_req_t>(mb);
    if (r == nullptr)
        return;
    char text[16];
    app_mix_print(APP_MASK_CAS | MW_MASK_ABN, r, static_cast<int>(sizeof(*r)),
                  "<- SOCKET_APP_CA_SETUP_REQ seq_index=%d vorel_boot_time=0x%08x ip=%s port=%d",
                  r->seq_index, r->vorel_boot_time, app_ip_text(r->peer_ip, text), r->peer_port);
    m_app->set_vorel_boot_time(r->vorel_boot_time);
    m_app->device_identifier_type = app_vorel_device_identifier__equip_id;
    m_app->init_rnti_reg_info(__func__, __LINE__);
    snd_vorel_ca_setup_rsp(r->seq_index, app_vorel_device_identifier__equip_id, r->peer_ip,
                           r->peer_port);
}

// The echo doubles as the restart check and as the clock for repeated device information requests.
// The response goes out whether or not the boot time matches.
void AppVorel::rcv_echo_req(MwMsgBlock* mb) {
    const socket_app_echo_req_t* r = record<socket_app_echo_req_t>(mb);
    if (r == nullptr)
        return;
    int32_t mask = APP_MASK_ECH;
    // A different boot time means the entries belong to an earlier run of DDC, so they are
    // dropped. The new value is stored only after the print below, so that the line can show both
    // the received and the old one.
    if (r->vorel_boot_time != m_app->vorel_boot_time) {
        m_app->init_rnti_reg_info(__func__, __LINE__);
        mask |= MW_MASK_ABN;
    }
    char text[16];
    app_print(mask,
              "<- SOCKET_APP_ECHO_REQ seq_index=%d vorel_boot_time diff[rcv=0x%08x my=0x%08x] "
              "ip=%s port=%d\n",
              r->seq_index, r->vorel_boot_time, m_app->vorel_boot_time,
              app_ip_text(r->peer_ip, text), r->peer_port);
    m_app->set_vorel_boot_time(r->vorel_boot_time);
    snd_vorel_echo_rsp(r->seq_index, r->peer_ip, r->peer_port, 0);
    ask_missing_device_info(r->peer_ip, r->peer_port);
}

void AppVorel::ask_missing_device_info(uint32_t peer_ip, uint16_t peer_port) {
    // A few a time, in turn from where the last round ended: every entry gets its turn.
    uint32_t asked = 0;
    // The start is copied because the loop moves device_info_ask_index with each request;
    // computing i from the moving index would skip entries.
    const int from = m_app->device_info_ask_index;
    for (int n = 0; n < APP_MAX_RNTI_REG_INFO && asked < APP_DEVICE_INFO_ASK_MAX; n++) {
        // The index wraps at the end of the table: with from at the last slot, n=0 looks at that
        // slot, n=1 at slot 0, n=2 at slot 1. The loop bound keeps a slot from being visited twice
        // in one round.
        const int i = (from + n) % APP_MAX_RNTI_REG_INFO;
        const app_rnti_reg_info_t& e = m_app->rnti_reg_info[i];
        // Free slots and entries that already have a stack id are passed over and do not count
        // towards APP_DEVICE_INFO_ASK_MAX.
        if (e.state == REG_STATE__NONE || e.rnti != 0)
            continue;
        snd_vorel_device_info_req(m_app->wire_device_id(&e), peer_ip, peer_port);
        asked++;
        // The next round starts behind the last entry asked. When nothing was asked the index
        // stays where it was.
        m_app->device_info_ask_index = static_cast<uint16_t>((i + 1) % APP_MAX_RNTI_REG_INFO);
    }
}

// Enters the device in the table, then asks for its device information, since the registration
// itself carries no stack id. Only master app mode answers with a registration response; in the
// other mode the device information request is all that is sent.
void AppVorel::rcv_reg_ind(MwMsgBlock* mb) {
    const socket_app_reg_ind_t* r = record<socket_app_reg_ind_t>(mb);
    if (r == nullptr)
        return;
    app_mix_print(APP_MASK_REG, r, static_cast<int>(sizeof(*r)),
                  "<- SOCKET_APP_REG_IND device_id=0x%x svc=%d tier=%d", r->device_id, r->svc_type,
                  r->tier_depth);
    // In master mode a boot time of 0 means that no setup, echo or service registration has
    // delivered one yet. The registration is dropped without a response, because the table could
    // not be tied to a run of DDC.
    if (m_app->is_master_app_mode() && m_app->vorel_boot_time == 0) {
        app_print(APP_MASK_REG | MW_MASK_ABN, "%s] vorel_boot_time=0\n", __func__);
        return;
    }
    // A device registered anew replaces its entry: tier, stack id and address are learned again.
    app_rnti_reg_info_t* old = m_app->get_reg_info(r->device_id);
    // The old entry must go before the new one is added, so that the device id is never held twice
    // and the old entry's slot is given up first.
    if (old != nullptr)
        m_app->del_reg_info(old, __func__);
    // A registration the table cannot keep is answered with failure, never with success.
    if (!m_app->add_rnti_reg_info(r->device_id, r->tier_depth, 1)) {
        if (m_app->is_master_app_mode())
            snd_vorel_reg_rsp(r->device_id, r->peer_ip, r->peer_port, app_vorel_result__fail);
        return;
    }
    if (m_app->is_master_app_mode())
        snd_vorel_reg_rsp(r->device_id, r->peer_ip, r->peer_port);
    snd_vorel_device_info_req(r->device_id, r->peer_ip, r->peer_port);
}

// Removes the device's entry and, in master app mode, confirms it. A device that is not in the
// table gets a "not exist" line and no response.
void AppVorel::rcv_dereg_ind(MwMsgBlock* mb) {
    const socket_app_dereg_ind_t* r = record<socket_app_dereg_ind_t>(mb);
    if (r == nullptr)
        return;
    app_mix_print(APP_MASK_DRG, r, static_cast<int>(sizeof(*r)),
                  "<- SOCKET_APP_DEREG_IND device_id=0x%x", r->device_id);
    if (m_app->is_master_app_mode() && m_app->vorel_boot_time == 0) {
        app_print(APP_MASK_DRG, "<- SOCKET_APP_DEREG_IND vorel_boot_time=0\n");
        return;
    }
    app_rnti_reg_info_t* e = find_device(r->device_id, __func__);
    if (e == nullptr)
        return;
    m_app->del_reg_info(e, __func__);
    if (m_app->is_master_app_mode())
        snd_vorel_dereg_rsp(r->device_id, r->peer_ip, r->peer_port);
}

// Completes an entry: it finds the device the answer is about, clears away entries that conflict
// with it, stores both ids, asks for the session information and opens the device's log file.
// Until this has run the entry's rnti is 0, which is what makes rcv_data_ind and
// ask_missing_device_info send the request again.
void AppVorel::rcv_device_info_rsp(MwMsgBlock* mb) {
    const socket_app_device_info_rsp_t* r = record<socket_app_device_info_rsp_t>(mb);
    if (r == nullptr)
        return;
    app_mix_print(APP_MASK_REG, r, static_cast<int>(sizeof(*r)),
                  "<- SOCKET_APP_DEVICE_INFO_RSP device_id=0x%x vorel_id=0x%x equip_id=0x%08x "
                  "result=%d",
                  r->device_id, r->vorel_id, r->equip_id, r->result);
    // A failure answer (the device's registration not complete yet) carries no ids: the entry
    // stays without a stack id and is asked for again.
    if (r->result != 0) {
        app_print(MW_MASK_ABN, "%s] result=%d device_id=0x%x: not yet, asked again later\n",
                  __func__, r->result, r->device_id);
        return;
    }
    // The lookup follows the identifier type agreed with DDC: by equipment id or by stack id. The
    // entry may stay nullptr here, and the removal below runs even then, so stale entries of this
    // equipment id go although the answer itself finds no place.
    app_rnti_reg_info_t* e = nullptr;
    if (m_app->device_identifier_type == app_vorel_device_identifier__equip_id) {
        e = m_app->get_equipid_reg_info(r->equip_id);
    } else if (m_app->device_identifier_type == app_vorel_device_identifier__vorel_id) {
        e = m_app->get_rnti_reg_info(r->vorel_id);
    } else {
        app_print(MW_MASK_ABN, "%s] device_identifier_type=%d not exist\n", __func__,
                  m_app->device_identifier_type);
        return;
    }
    // Every other entry of the equipment id goes; the answer's own entry stays.
    m_app->del_rnti_reg_info__with_equipid(r->equip_id, r->vorel_id, e);
    if (e == nullptr) {
        if (m_app->device_identifier_type == app_vorel_device_identifier__equip_id)
            app_print(MW_MASK_ABN, "%s] equip_id=0x%x not exist\n", __func__, r->equip_id);
        else
            app_print(MW_MASK_ABN, "%s] vorel_id=0x%x not exist\n", __func__, r->vorel_id);
        return;
    }
    // A stack id may belong to one entry only, because data and timers find their entry by it. It
    // is therefore taken from other entries before it is written here.
    m_app->drop_rnti_of_others(r->vorel_id, e);
    e->rnti = r->vorel_id;
    e->equip_id = r->equip_id;
    m_app->m_niddInterface->snd_get_dev_sess_info_req(e->rnti, ddc_ip(), ddc_port());
    // The file is opened once per entry. An entry that already has one keeps it when a later
    // answer arrives, and a failed open is tried again with the next answer.
    if (e->fp == nullptr) {
        const time_t now = time(nullptr);
        tm t;
        localtime_r(&now, &t);
        char name[64];
        snprintf(name, sizeof(name), "dev_%x_%02d%02d_%02d%02d%02d.txt", e->equip_id, t.tm_mon,
                 t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        // Never through a link planted at the foreseeable name.
        const char* refused = nullptr;
        // A refusal sets the reason in refused, which separates it from an ordinary failure to
        // open. Either way fp stays nullptr and the entry works on without a file;
        // rcv_data_ind__log_data checks for that.
        e->fp = mw_out_file_open(name, &refused);
        if (e->fp == nullptr && refused != nullptr)
            app_print(MW_MASK_ERR, "%s] %s is %s: refused, not written\n", __func__, name, refused);
        else if (e->fp == nullptr)
            app_print(MW_MASK_ERR, "%s] %s not open\n", __func__, name);
    }
    // With several devices active, only one device's log text is to reach the console. 0 stands
    // for no choice yet, so the first device answered while more than one is active is taken, and
    // later answers leave the choice alone.
    if (m_app->get_active_rnti_count() > 1 && m_app->m_log_print_equip_id == 0)
        m_app->m_log_print_equip_id = e->equip_id;
}

// Sends the payload on one of two ways. An entry with an IP address has it passed on unread as a
// UDP packet; otherwise the first byte tells whether it is dummy data or log data, and other
// values are ignored.
void AppVorel::rcv_data_ind(MwMsgBlock* mb) {
    const socket_app_data_ind_t* r = record<socket_app_data_ind_t>(mb);
    if (r == nullptr)
        return;
    app_rnti_reg_info_t* e = find_device(r->device_id, __func__);
    if (e == nullptr)
        return;
    uint8_t* data = mb->rd_ptr();
    const uint32_t len = mb->Length() > 0 && data != nullptr
                             ? static_cast<uint32_t>(mb->Length()) - 1  // the 0 byte behind
                             : 0;
    // The smaller of what the block holds and what the record claims is used, so a wrong data_leng
    // cannot lead past the block. With Length() 11, len is 10: a data_leng of 20 is cut to 10, and
    // one of 8 stays 8.
    const uint32_t data_leng = len < r->data_leng ? len : r->data_leng;
    char text[16];
    app_mix_print(APP_MASK_RXD | APP_MASK_DCF, data, static_cast<int>(data_leng),
                  "<- [0x%3x] DATA_IND device_id=0x%x data_leng=%4d ip=%s port=%d\n", e->equip_id,
                  r->device_id, data_leng, app_ip_text(r->peer_ip, text), r->peer_port);
    e->data_ind_cnt++;
    // Data can arrive before the device information did, or after that answer failed. The data is
    // a sign that the device is there, so the request is repeated at once instead of waiting for
    // the next echo.
    if (e->rnti == 0)
        snd_vorel_device_info_req(r->device_id, r->peer_ip, r->peer_port);
    if (e->ip_addr != 0) {
        CAppNidd* nidd = m_app->m_niddInterface;
        char src[16];
        char dst[16];
        app_mix_print(APP_MASK_NIM, data, static_cast<int>(data_leng),
                      "NON-IP DATA equip_id=0x%x src[%s:%d] dst[%s:%d]", e->equip_id,
                      app_ip_text(e->ip_addr, src), nidd->dev_port(),
                      app_ip_text(nidd->as_ip(), dst), nidd->as_port());
        // The device's address and port are the source and the application server's the
        // destination, as if the device had sent the packet itself. Only a non-zero result is
        // counted as sent.
        if (m_app->m_tuntapInterface->snd_udp_pdu(e->ip_addr, nidd->as_ip(), nidd->dev_port(),
                                                  nidd->as_port(), data, data_leng) != 0)
            e->udp_snd_cnt++;
        return;
    }
    // data may be nullptr when the length is 0, so this check has to come before data[0] is read.
    if (data_leng == 0)
        return;
    switch (data[0]) {
        case app_msg_id__DUMMY_DATA:
            rcv_data_ind__dummy_data(e->rnti, data_leng, data, r->peer_ip, r->peer_port);
            break;
        case app_msg_id__LOG_DATA:
            rcv_data_ind__log_data(e->rnti, data_leng, data);
            break;
        default:
            break;
    }
}

// Appends the device's log text to its file and shows it on the console if this is the device
// chosen for that. The stack id inside the payload must equal the one of the entry the data came
// in on; otherwise the text would land in another device's file.
void AppVorel::rcv_data_ind__log_data(uint32_t rnti, uint32_t length, const uint8_t* data) {
    if (length < APP_LOG_HDR_LEN) {
        app_print(MW_MASK_ABN, "%s] rnti=0x%x length=%d below %d\n", __func__, rnti, length,
                  APP_LOG_HDR_LEN);
        return;
    }
    const uint32_t vorel_id = ddc_get_u16(data + 4);
    if (vorel_id != rnti) {
        mw_printf("%s] vorel_id=0x%x rnti=%d\n", __func__, vorel_id, rnti);
        return;
    }
    app_rnti_reg_info_t* e = m_app->get_rnti_reg_info(vorel_id);
    if (e == nullptr) {
        app_print(MW_MASK_ABN, "%s] vorel_id=0x%x not exist\n", __func__, vorel_id);
        return;
    }
    // The text ends at its 0 byte, or with the payload.
    const char* text = reinterpret_cast<const char*>(data + APP_LOG_HDR_LEN);
    // strnlen stops at the end of the payload, so the text needs no 0 byte of its own. For the
    // same reason the output below uses a counted write and "%.*s" instead of plain string output.
    const size_t n = strnlen(text, length - APP_LOG_HDR_LEN);
    if (e->fp != nullptr) {
        fwrite(text, 1, n, e->fp);
        // Flushed after each piece, so the file can be followed while the device runs and little
        // is lost if the process ends abruptly.
        fflush(e->fp);
    }
    if (e->equip_id == m_app->m_log_print_equip_id)
        mw_printf("%.*s", static_cast<int>(n), text);
}

// Handles test traffic that can travel back and forth. The payload is checked and counted, and if
// is_return is set it goes back to the device, at once or after return_wait_ms. The send count
// lives in the payload itself, at offset 12, so no counter per device is needed here.
void AppVorel::rcv_data_ind__dummy_data(uint32_t rnti, uint32_t length, uint8_t* data,
                                        uint32_t peer_ip, uint16_t peer_port) {
    app_rnti_reg_info_t* e = m_app->get_rnti_reg_info(rnti);
    if (e == nullptr) {
        app_print(MW_MASK_ABN, "%s] rnti=0x%x not exist\n", __func__, rnti);
        return;
    }
    if (length < APP_DUMMY_HDR_LEN) {
        app_print(MW_MASK_ABN, "%s] equip_id=0x%x length=%d below %d\n", __func__, e->equip_id,
                  length, APP_DUMMY_HDR_LEN);
        return;
    }
    const uint8_t seq = data[1];
    const int8_t meter_eb_id = static_cast<int8_t>(data[4]);
    const uint8_t is_return = data[5];
    const uint8_t dev = data[6];
    const uint16_t sdu_leng = ddc_get_u16(data + 8);
    const uint16_t return_wait_ms = ddc_get_u16(data + 10);
    uint16_t send_count = ddc_get_u16(data + 12);
    const uint16_t send_max = ddc_get_u16(data + 14);
    app_mix_print(APP_MASK_RXD, data, static_cast<int>(length),
                  "<- [0x%3x] dummy_data eb_id=%d pdu_leng=%d sdu_leng=%d is_return=%d "
                  "return_wait=%d cnt=%d/%d",
                  e->equip_id, meter_eb_id, length, sdu_leng, is_return, return_wait_ms, send_count,
                  send_max);
    // The payload must be exactly the header plus sdu_leng bytes: an sdu_leng of 100 passes only
    // with a length of 100 + APP_DUMMY_HDR_LEN. A truncated or padded one is logged and not
    // returned.
    if (length != static_cast<uint32_t>(sdu_leng) + APP_DUMMY_HDR_LEN) {
        app_mix_print(MW_MASK_ABN, data, static_cast<int>(length),
                      "%s] equip_id=0x%x eb_id=%d pdu_leng=%d sdu_leng=%d is_return=%d "
                      "return_wait=%d cnt=%d/%d",
                      __func__, e->equip_id, meter_eb_id, length, sdu_leng, is_return,
                      return_wait_ms, send_count, send_max);
        return;
    }
    if (IsPrint(MW_BLK_APP_OWN, APP_MASK_PER)) {
        m_app->dummy_data_rcv_count++;
        app_mix_print(APP_MASK_PER, data, static_cast<int>(length),
                      "rcv data equip_id=0x%x seq=%d len=%d cnt=%d", e->equip_id, seq, length,
                      m_app->dummy_data_rcv_count);
    }
    if (is_return == 0)
        return;
    // For dev 0 this side counts the rounds and is_return_trig must be set for the exchange to go
    // on. For other values the payload goes back with its count unchanged.
    if (dev == 0) {
        if (m_app->is_return_trig == 0) {
            app_print(MW_MASK_ABN, "%s] is_return_trig=0\n", __func__);
            return;
        }
        send_count++;
        ddc_put_u16(data + 12, send_count);
        // The count is raised before the test. With send_max 3, a payload arriving with count 1
        // goes back with 2, and one arriving with 2 becomes 3, which ends the run and clears the
        // trigger. A send_max of 0xFFFF means no limit.
        if (send_max != 0xFFFF && send_count >= send_max) {
            m_app->is_return_trig = 0;
            return;
        }
    }
    // Without a wait the whole payload goes back now, preceded by a parameter request for the same
    // device.
    if (return_wait_ms == 0) {
        SndGetParamRequest(e->rnti, APP_GET_PARAM_NUM, 0);
        SndDataRequest(e->rnti, data, length, peer_ip, peer_port);
        return;
    }
    // The delayed return is given only the first 16 bytes, copied because the message block is
    // released before the timer can fire. They include the raised send count at offset 12. memcpy
    // is used since data need not be aligned for uint32_t.
    uint32_t words[4];
    memcpy(words, data, sizeof(words));
    (void)m_app->start_T_RETURN_DATA(e->rnti, words, return_wait_ms, peer_ip, peer_port, __func__,
                                     __LINE__);
}

// NAS data shares the record type of ordinary data but is left to the NIDD interface to interpret,
// under the entry's stack id. The length is limited to what the block holds, as in rcv_data_ind.
void AppVorel::rcv_nas_data_ind(MwMsgBlock* mb) {
    const socket_app_data_ind_t* r = record<socket_app_data_ind_t>(mb);
    if (r == nullptr)
        return;
    app_rnti_reg_info_t* e = find_device(r->device_id, __func__);
    if (e == nullptr)
        return;
    char text[16];
    const uint8_t* data = mb->rd_ptr();
    const uint32_t held =
        mb->Length() > 0 && data != nullptr ? static_cast<uint32_t>(mb->Length()) : 0;
    const uint32_t data_leng = held < r->data_leng ? held : r->data_leng;
    app_mix_print(APP_MASK_RXD | APP_MASK_DCF | MW_MASK_ABN, data, static_cast<int>(data_leng),
                  "<- [0x%3x] NAS_DATA_IND device_id=0x%x data_leng=%d ip=%s port=%d", e->equip_id,
                  r->device_id, data_leng, app_ip_text(r->peer_ip, text), r->peer_port);
    m_app->m_niddInterface->ReceiveHandler(e->rnti, data_leng, data, r->peer_ip, r->peer_port);
}

void AppVorel::rcv_data_cnf(MwMsgBlock* mb) {
    const socket_app_data_cnf_t* r = record<socket_app_data_cnf_t>(mb);
    if (r == nullptr)
        return;
    app_rnti_reg_info_t* e = find_device(r->device_id, __func__);
    if (e == nullptr)
        return;
    char text[16];
    app_print(APP_MASK_TXD | APP_MASK_DCF,
              "<- [0x%3x] DATA_CNF device_id=0x%x seq_index=%02X result=%d ip=%s port=%d\n",
              e->equip_id, r->device_id, r->seq_index, r->result, app_ip_text(r->peer_ip, text),
              r->peer_port);
    // The performance counter moves only while its print mask is on, whereas data_cnf_cnt of the
    // entry counts each confirmation. The confirmation's result is logged and changes neither
    // count.
    if (IsPrint(MW_BLK_APP_OWN, APP_MASK_PER)) {
        m_app->dummy_data_cnf_count++;
        app_print(APP_MASK_PER,
                  "<- [0x%3x] DATA_CNF device_id=0x%x seq_index=%d result=%d cnf_cnt=%d\n",
                  e->equip_id, r->device_id, r->seq_index, r->result, m_app->dummy_data_cnf_count);
    }
    e->data_cnf_cnt++;
}

// Takes over DDC's device list after a service registration. The boot time is compared before it
// is stored, since storing first would hide a restart, and the identifier type must be set before
// the device information answers come in, as they are matched by it.
void AppVorel::rcv_svc_reg_rsp(MwMsgBlock* mb) {
    const socket_app_svc_reg_rsp_t* r = record<socket_app_svc_reg_rsp_t>(mb);
    if (r == nullptr)
        return;
    char text[16];
    app_print(APP_MASK_REG,
              "<- SVC_REG_RSP svc_id=0x%x result=%d num_of_device=%d vorel_boot_time=0x%08x "
              "ip=%s port=%d\n",
              r->svc_id, r->result, r->num_of_device, r->vorel_boot_time,
              app_ip_text(r->peer_ip, text), r->peer_port);
    // An answer for another service is ignored before the wait is stopped, so app goes on waiting
    // for its own.
    if (r->svc_id != m_app->_svc_id) {
        app_print(MW_MASK_ABN, "<- SVC_REG_RSP svc_id=0x%x rcv svc_id=0x%x\n", m_app->_svc_id,
                  r->svc_id);
        return;
    }
    m_app->stop_wait_SVC_REG_RSP(__func__, __LINE__);
    // Another DDC's table: nothing of the last one's stays.
    if (r->vorel_boot_time != m_app->vorel_boot_time)
        m_app->init_rnti_reg_info(__func__, __LINE__);
    m_app->set_vorel_boot_time(r->vorel_boot_time);
    m_app->device_identifier_type = r->device_identifier_type;
    // The list is in the block's data part, and its real size limits the loop: a num_of_device of
    // 10 with room for 4 records reads 4. Each record is copied out because its place in the block
    // need not be aligned.
    const uint32_t n = static_cast<uint32_t>(mb->Length()) / sizeof(svc_reg_device_list_t);
    for (uint32_t i = 0; i < r->num_of_device && i < n; i++) {
        svc_reg_device_list_t d;
        memcpy(&d, mb->rd_ptr() + i * sizeof(d), sizeof(d));
        app_print(APP_MASK_REG, "[%d] device_id=0x%x tier_depth=%d\n", i, d.device_id,
                  d.tier_depth);
        // A device the table does not take is not asked about, as its answer would find no entry.
        if (m_app->add_rnti_reg_info(d.device_id, d.tier_depth, 1))
            snd_vorel_device_info_req(d.device_id, r->peer_ip, r->peer_port);
    }
    // The periodic echo starts only after a successful exchange; rcv_svc_echo_rsp stops it again
    // when DDC has restarted.
    m_app->start_T_SVC_ECHO();
}

void AppVorel::rcv_svc_echo_req(MwMsgBlock* mb) {
    const socket_app_svc_echo_req_t* r = record<socket_app_svc_echo_req_t>(mb);
    if (r == nullptr)
        return;
    char text[16];
    app_print(APP_MASK_ECH,
              "<- SVC_ECHO_REQ svc_id=0x%x seq_index=%d vorel_boot_time=0x%08x ip=%s port=%d\n",
              r->svc_id, r->seq_index, r->vorel_boot_time, app_ip_text(r->peer_ip, text),
              r->peer_port);
    snd_vorel_svc_echo_rsp(r->svc_id, r->seq_index, r->peer_ip, r->peer_port);
}

void AppVorel::rcv_svc_echo_rsp(MwMsgBlock* mb) {
    const socket_app_svc_echo_rsp_t* r = record<socket_app_svc_echo_rsp_t>(mb);
    if (r == nullptr)
        return;
    char text[16];
    app_print(APP_MASK_ECH,
              "<- SVC_ECHO_RSP svc_id=0x%x seq_index=%d vorel_boot_time=0x%08x ip=%s port=%d\n",
              r->svc_id, r->seq_index, r->vorel_boot_time, app_ip_text(r->peer_ip, text),
              r->peer_port);
    // The answer is counted even if its number is not that of the last request; a late or lost
    // echo only shows up in the log and has no other effect.
    m_app->rsp_seq_index = r->seq_index;
    m_app->echo_rsp_cnt++;
    if (m_app->req_seq_index != m_app->rsp_seq_index)
        app_print(APP_MASK_ECH, "%s] req_seq_index=%d rsp_seq_index=%d\n", __func__,
                  m_app->req_seq_index, m_app->rsp_seq_index);
    if (r->vorel_boot_time == m_app->vorel_boot_time)
        return;
    app_print(MW_MASK_ABN, "%s] vorel_boot_time diff[rcv=0x%08x 0x%08x]\n", __func__,
              r->vorel_boot_time, m_app->vorel_boot_time);
    // In master mode a difference is only logged here, as DDC's own setup and echo requests renew
    // the state there.
    if (m_app->is_master_app_mode())
        return;
    // DDC restarted: the devices and their stack ids are the new DDC's to tell.
    m_app->init_rnti_reg_info(__func__, __LINE__);
    // The echo stops until the service is registered again. The new boot time is not stored here:
    // rcv_svc_reg_rsp does that together with the new device list.
    m_app->stop_T_SVC_ECHO(__func__, __LINE__);
    m_app->start_SVC_REG_REQ(T_SVC_REG_REQ_RESTART_TIMEOUT, ddc_ip(), ddc_port());
}
