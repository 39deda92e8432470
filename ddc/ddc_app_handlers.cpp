// The handlers of the application side, in the "ddc" thread: the connection with app (CA
// set-up and echo), the completion of registrations and deregistrations, downlink data, device
// release and information, link parameters read from the MAC, and the service applications.
#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include "ddc_app.h"
#include "ddc_app_count.h"
#include "ddc_app_msg.h"
#include "ddc_print.h"
#include "ddc_record.h"
#include "ddc_rrc.h"
#include "ddc_svc_app_info.h"
#include "ddc_task.h"
#include "mac_msg.h"
#include "mw_mutex.h"

namespace {

// Gateway parameter ids (vorel_get_parameter_t) read from the MAC status.
enum vorel_get_parameter_t : uint16_t {
    // Has no case in param_value, so a request for id 0 is answered as an unknown type.
    _VOREL_PARAM__NONE = 0,
    // The ids arrive in app's requests and count up from here, ending at 17 for
    // _VOREL_PARAM__UL_TX_NB. A new id belongs at the end, as one put in between would shift the
    // meaning of those after it.
    _VOREL_PARAM__DL_BLER = 1,
    _VOREL_PARAM__UL_BLER,
    _VOREL_PARAM__DL_SNR,
    _VOREL_PARAM__UL_SNR,
    _VOREL_PARAM__DL_MCS,
    _VOREL_PARAM__UL_MCS,
    _VOREL_PARAM__DL_ARQ_FNB,
    _VOREL_PARAM__UL_ARQ_FNB,
    _VOREL_PARAM__DL_ARQ_SNB,
    _VOREL_PARAM__UL_ARQ_SNB,
    _VOREL_PARAM__UL_PHR,
    _VOREL_PARAM__UL_RSSI,
    _VOREL_PARAM__NOISE,
    _VOREL_PARAM__DL_RETX_NB,
    _VOREL_PARAM__UL_RETX_NB,
    _VOREL_PARAM__DL_TX_NB,
    _VOREL_PARAM__UL_TX_NB,
};

// Keeps a negative reading recoverable in the unsigned 32-bit value field: -5 becomes 0xFFFFFFFB,
// which the receiver reads back as a signed number.
uint32_t sign_extended(int16_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

// Gives the magnitude, so -95 becomes 95. The widening comes first, which lets -32768 become 32768
// where 16 bits could not hold it.
uint32_t absolute(int16_t v) {
    return static_cast<uint32_t>(abs(static_cast<int32_t>(v)));
}

// The value of parameter id in the MAC status; false for an unknown id.
bool param_value(const mac_ddc_status_rsp_t& s, uint16_t id, uint32_t* value) {
    // Signal ratios, MCS and power headroom keep their sign, the counters and error rates are
    // copied as they are, and RSSI and noise lose their sign.
    switch (id) {
        case _VOREL_PARAM__DL_BLER:
            *value = s.dl_bler;
            return true;
        case _VOREL_PARAM__UL_BLER:
            *value = s.ul_bler;
            return true;
        case _VOREL_PARAM__DL_SNR:
            *value = sign_extended(s.dl_snr);
            return true;
        case _VOREL_PARAM__UL_SNR:
            *value = sign_extended(s.ul_snr);
            return true;
        case _VOREL_PARAM__DL_MCS:
            *value = sign_extended(s.dl_mcs);
            return true;
        case _VOREL_PARAM__UL_MCS:
            *value = sign_extended(s.ul_mcs);
            return true;
        case _VOREL_PARAM__DL_ARQ_FNB:
            *value = s.dl_arq_fail_num;
            return true;
        case _VOREL_PARAM__UL_ARQ_FNB:
            *value = s.ul_arq_fail_num;
            return true;
        case _VOREL_PARAM__DL_ARQ_SNB:
            *value = s.dl_arq_succ_num;
            return true;
        case _VOREL_PARAM__UL_ARQ_SNB:
            *value = s.ul_arq_succ_num;
            return true;
        case _VOREL_PARAM__UL_PHR:
            *value = sign_extended(s.phr);
            return true;
        // Sent as a magnitude, as is the noise below. The receiver cannot tell the sign from the
        // value.
        case _VOREL_PARAM__UL_RSSI:
            *value = absolute(s.ul_rssi);
            return true;
        case _VOREL_PARAM__NOISE:
            *value = absolute(s.n0);
            return true;
        case _VOREL_PARAM__DL_RETX_NB:
            *value = s.dl_re_tx_num;
            return true;
        case _VOREL_PARAM__UL_RETX_NB:
            *value = s.ul_re_tx_num;
            return true;
        case _VOREL_PARAM__DL_TX_NB:
            *value = s.dl_tx_num;
            return true;
        case _VOREL_PARAM__UL_TX_NB:
            *value = s.ul_tx_num;
            return true;
        // value is left untouched, so the caller must not use it after false.
        default:
            return false;
    }
}

// app's configured address, host order (0 when it does not parse).
uint32_t app_address(const Ddc* d) {
    // inet_pton returns 1 only for a well-formed IPv4 address, and a is filled in only then. The
    // conversion to host order matches the numeric addresses that the sndXxx functions take.
    in_addr a;
    return inet_pton(AF_INET, d->app_peer_ip, &a) == 1 ? ntohl(a.s_addr) : 0;
}

// The device's entry in REG_TRIG or REG_CPLT that device_id names in naming, or null after
// the "not exist" line (with a, the request of ip:port, said as a's refusals are).
ddc_rnti_reg_info_t* reg_device(Ddc* d, uint32_t device_id, const char* func, DdcApp* a = nullptr,
                                uint32_t ip = 0, uint16_t port = 0,
                                uint8_t naming = DDC_NAMING_OF_LINK) {
    ddc_rnti_reg_info_t* e = d->GetRegDeviceInfo(device_id, naming);
    // Without a the line is printed each time; with a, SayRefusal decides whether it is. The
    // result is null either way, so callers need no log of their own.
    if (e == nullptr && (a == nullptr || a->SayRefusal(ip, port, REFUSED_DEVICE)))
        ddc_print(MW_MASK_ABN, "%s] dev_type=%d device_id=0x%x not exist\n", func,
                  d->NamingType(naming), device_id);
    return e;
}

// Whether the registered service application is the sender ip:port; a stranger is logged
// (with a, said as a's refusals are).
bool from_svc_app(const DdcSvcAppInfo* s, uint32_t ip, uint16_t port, const char* func,
                  DdcApp* a = nullptr) {
    // Address and port must both match. A second program on the same host but on another port
    // counts as a stranger.
    if (s->_u_peer_ip == ip && s->_peer_port == port)
        return true;
    if (a != nullptr && !a->SayRefusal(ip, port, REFUSED_SVC_NOT_ITS))
        return false;
    // Two buffers, because both addresses are used in the same print and one would overwrite the
    // other.
    char from[16], reg[16];
    ddc_print(MW_MASK_ERR,
              DDC_RED
              "%s] svc_id=0x%x from ip=%s port=%d is not its application (ip=%s "
              "port=%d), dropped\n" DDC_COLOR_END,
              func, s->_svc_id, ddc_ip_text(ip, from), port, ddc_ip_text(s->_u_peer_ip, reg),
              s->_peer_port);
    return false;
}

// Null when the block carries no data part, which data_len_of turns into length 0.
const uint8_t* data_of(MwMsgBlock* mblk) {
    return mblk->GetDataBlock() != nullptr ? mblk->rd_ptr() : nullptr;
}

int32_t data_len_of(MwMsgBlock* mblk) {
    return data_of(mblk) != nullptr ? mblk->Length() : 0;
}

// Whether the block carries the data_leng bytes its request names (with a, the request of
// ip:port, its refusal said as a's refusals are).
bool data_len_ok(MwMsgBlock* mblk, uint16_t data_leng, const char* func, DdcApp* a = nullptr,
                 uint32_t ip = 0, uint16_t port = 0) {
    // The lengths must be equal; neither a shorter nor a longer block passes. A request that names
    // 0 bytes passes without any data part.
    if (data_len_of(mblk) == static_cast<int32_t>(data_leng))
        return true;
    if (a == nullptr || a->SayRefusal(ip, port, REFUSED_DATA_LEN))
        ddc_print(MW_MASK_ABN, "%s] req.data_len=%d mblk.data_len=%d\n", func, data_leng,
                  data_len_of(mblk));
    return false;
}

}  // namespace

// Completes the connection set-up with app. An answer with the right sequence number stores app's
// boot time and its choice of identifier, moves from the set-up timer to the echo timer and has
// the devices announced again.
void DdcApp::rcv_app_ddc_ca_setup_rsp(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<app_ddc_ca_setup_rsp_t>(mblk, __func__);
    if (r == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_print(DDC_MASK_CAS,
              "<- APP_DDC_CA_SETUP_RSP seq_idx=%d dev_id_type=%d app_boot_time=0x%08x\n",
              r->seq_index, r->device_identifier_type, r->app_boot_time);
    count_app_rx(d, &ddc_tl_stat__app_rx_t::ca_setup_rsp_cnt);
    // Zero stands for no boot time known: rcv_app_ddc_echo_rsp sets it when the connection is
    // given up. Another value here means an answer came while one was already stored.
    if (d->app_boot_time != 0)
        ddc_print(DDC_MASK_CAS, "%s] rcv app_boot_time=%d prev app_boot_time=%d\n", __func__,
                  r->app_boot_time, d->app_boot_time);
    // Only the answer to the latest request counts. If requests 7 and 8 have gone out, the answer
    // to 7 is dropped here before it changes any connection state, though it has been counted as
    // received.
    if (r->seq_index != d->ca_setup_req__seq_index) {
        ddc_print(MW_MASK_ABN, "%s] req_seq_index=%d rcv_seq_index=%d\n", __func__,
                  d->ca_setup_req__seq_index, r->seq_index);
        return;
    }
    // The reference for the echo: rcv_app_ddc_echo_rsp compares each answer with this value to
    // notice that app has restarted.
    d->app_boot_time = r->app_boot_time;
    d->ca_setup_rsp__seq_index = r->seq_index;
    // Has to be stored before the devices are announced again below, since the link's naming
    // depends on it.
    d->device_identifier_type = r->device_identifier_type;
    d->is_gw_app_connected = 1;
    d->stop_T_CA_SETUP(__func__, __LINE__);
    d->start_T_ECHO();
    // Every completed registration is announced again on the new connection.
    d->ReregTrigRntiRegInfo();
    d->start_T3450(__func__, __LINE__);
}

// Keeps the connection alive or gives it up. What decides is app's boot time, not the sequence
// number.
void DdcApp::rcv_app_ddc_echo_rsp(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<app_ddc_echo_rsp_t>(mblk, __func__);
    if (r == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_print(DDC_MASK_ECH, "<- APP_DDC_ECHO_RSP seq_index=%d app_boot_time=0x%08x\n", r->seq_index,
              r->app_boot_time);
    count_app_rx(d, &ddc_tl_stat__app_rx_t::echo_rsp_cnt);
    d->rsp_seq_index = r->seq_index;
    d->echo_rsp_cnt++;
    // A number that does not match is only logged. The answer still counts and its boot time is
    // still checked.
    if (d->req_seq_index != d->rsp_seq_index)
        ddc_print(MW_MASK_ABN, "%s] req_seq_index=%d rsp_seq_index=%d\n", __func__,
                  d->req_seq_index, d->rsp_seq_index);
    // The same boot time means the same run of app, so the connection stands and the timers are
    // left alone.
    if (r->app_boot_time == d->app_boot_time)
        return;
    ddc_print(MW_MASK_ABN, DDC_RED "%s] app_boot_time diff prev=0x%08x rcv=0x%08x\n" DDC_COLOR_END,
              __func__, d->app_boot_time, r->app_boot_time);
    // A different boot time means app has started anew and no longer knows the devices. DDC goes
    // back to connection set-up; the new boot time is not stored here but taken from the set-up
    // answer that follows.
    d->stop_T_ECHO(__func__, __LINE__);
    d->start_T_CA_SETUP();
    d->app_boot_time = 0;
    d->is_gw_app_connected = 0;
}

// The answer to GWAPP_REG_IND: the device moves on to a completed registration. Data towards app
// needs that state, as sndDataInd looks for REG_CPLT.
void DdcApp::rcv_app_ddc_reg_rsp(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<app_ddc_reg_rsp_t>(mblk, __func__);
    if (r == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_print(DDC_MASK_REG, "<- APP_DDC_REG_RSP device_id=0x%x\n", r->device_id);
    const ddc_rnti_reg_info_t* e = reg_device(d, r->device_id, __func__);
    if (e == nullptr)
        return;
    // The rnti is taken out of the entry first, because the calls that follow identify the device
    // by it.
    const uint16_t rnti = e->rnti;
    count_app_rx(d, &ddc_tl_stat__app_rx_t::reg_rsp_cnt);
    if (d->SetRegCplt_rnti_reg_info(rnti, __func__, __LINE__) != 0)
        ddc_print(MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, rnti);
}

void DdcApp::rcv_app_ddc_dereg_rsp(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<app_ddc_dereg_rsp_t>(mblk, __func__);
    if (r == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_print(DDC_MASK_DRG, "<- APP_DDC_DEREG_RSP r=0x%x\n", r->device_id);
    // reg_device would not find this device: it looks in REG_TRIG and REG_CPLT, while a device
    // whose GWAPP_DEREG_IND went out is in DEREG_TRIG.
    const ddc_rnti_reg_info_t* e = d->GetDeregTrigDeviceInfo(r->device_id);
    if (e == nullptr) {
        ddc_print(MW_MASK_ABN, "%s] dev_type=%d device_id=0x%x not exist\n", __func__,
                  d->device_identifier_type, r->device_id);
        return;
    }
    count_app_rx(d, &ddc_tl_stat__app_rx_t::dereg_rsp_cnt);
    // The last step of a deregistration. e points into the table this call changes, so it must not
    // be used afterwards.
    d->RegNoneRntiRegInfo(e->rnti);
}

// Downlink data from app. The device is found first, then the length is checked, then SendData
// takes the request. Two counters tell the requests that passed the checks from those SendData
// accepted.
void DdcApp::rcv_app_ddc_data_req(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<app_ddc_data_req_t>(mblk, __func__);
    if (r == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_mix_print(DDC_MASK_DLD, data_of(mblk), data_len_of(mblk),
                  "<- APP_DDC_DATA_REQ is_sps=%d meter_eb_id=%d seq_index=%d data_leng=%d "
                  "cbResp=%p",
                  r->is_sps, r->meter_eb_id, r->seq_index, r->data_leng,
                  reinterpret_cast<void*>(r->cbResp));
    const ddc_rnti_reg_info_t* e = reg_device(d, r->device_id, __func__);
    if (e == nullptr)
        return;
    const uint16_t rnti = e->rnti;
    // Two cases end here. Data above DDC_APP_DATA_MAX is answered with result 1 so that app learns
    // of it; any other mismatch of lengths is logged and gets no answer.
    if (!data_len_ok(mblk, r->data_leng, __func__)) {
        // Data longer than DDC carries came without its bytes: refused to app.
        if (r->data_leng > DDC_APP_DATA_MAX)
            sndDataCnf(rnti, r->seq_index, 1, d->app_peer_ip, d->app_peer_port);
        return;
    }
    count_app_rx(d, &ddc_tl_stat__app_rx_t::data_req_cnt);
    // Service id 0 and the null service object mark the data as app's own. The service variant
    // below passes its id and object instead.
    const uint8_t result = d->SendData(rnti, r->is_sps, r->meter_eb_id, 0, r->seq_index,
                                       r->data_offset, r->data_leng, mblk, nullptr);
    // The per-device and sequence bookkeeping below is for accepted data only. No confirmation is
    // sent from here when SendData refuses.
    if (result != VOREL_E_SUCCESS)
        return;
    count_app_rx(d, &ddc_tl_stat__app_rx_t::data_req_succ_cnt);
    d->RegRntiDataReqCnt(rnti);
    d->ondReqEquipInfoCnt(rnti);
    d->seqInfo__snd_cnt(0, r->seq_index);
}

// Downlink data from a service application. Device, service, sender and length are checked in that
// order and the first failure ends the request, so a request causes at most one refusal. None of
// these refusals is answered.
void DdcApp::rcv_app_ddc_svc_data_req(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<socket_ddc_svc_data_req_t>(mblk, __func__);
    if (r == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_mix_print(DDC_MASK_DLD, data_of(mblk), data_len_of(mblk),
                  "<- APP_DDC_SVC_DATA_REQ svc_id=0x%x seq_index=%d data_leng=%d", r->svc_id,
                  r->seq_index, r->data_leng);
    // A service application names devices as its registration's answer told it.
    const uint8_t naming = d->NamingOfSvcApp(r->svc_id, r->peer_ip, r->peer_port);
    const ddc_rnti_reg_info_t* e =
        reg_device(d, r->device_id, __func__, this, r->peer_ip, r->peer_port, naming);
    if (e == nullptr)
        return;
    // The 0 asks for the lookup without its own log line, because the refusal is worded here and
    // goes through SayRefusal.
    DdcSvcAppInfo* s = d->isSvcAppInfo(r->svc_id, 0);
    if (s == nullptr) {
        if (SayRefusal(r->peer_ip, r->peer_port, REFUSED_SVC_UNKNOWN))
            ddc_print(MW_MASK_ABN, "%s] svc_id=0x%x not exist\n", __func__, r->svc_id);
        return;
    }
    // The sender is checked before the length, so a stranger using another application's svc_id is
    // refused as such whatever data it sent.
    if (!from_svc_app(s, r->peer_ip, r->peer_port, __func__, this) ||
        !data_len_ok(mblk, r->data_leng, __func__, this, r->peer_ip, r->peer_port))
        return;
    const uint16_t rnti = e->rnti;
    count_app_rx(d, &ddc_tl_stat__app_rx_t::data_req_cnt);
    // A service request has no is_sps or meter_eb_id of its own, so fixed values stand in for
    // them: 0 and -1.
    if (d->SendData(rnti, 0, -1, r->svc_id, r->seq_index, r->data_offset, r->data_leng, mblk, s) !=
        VOREL_E_SUCCESS)
        return;
    count_app_rx(d, &ddc_tl_stat__app_rx_t::data_req_succ_cnt);
    d->RegRntiDataReqCnt(rnti);
    d->ondReqEquipInfoCnt(rnti);
}

// Only passes the request on to RRC, by rnti. The registration entry is not changed here and app
// gets no direct answer.
void DdcApp::rcv_app_ddc_release_req(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<app_ddc_release_req_t>(mblk, __func__);
    if (r == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_print(DDC_MASK_DRG, "<- APP_DDC_RELEASE_REQ r=0x%x\n", r->device_id);
    const ddc_rnti_reg_info_t* e = reg_device(d, r->device_id, __func__);
    if (e != nullptr)
        d->m_rrcInterface->snd_ddc_rrc_release_req(e->rnti);
}

// Reads link parameters of one device from the MAC and answers app. An answer goes out in each
// case once the record is valid, also for an unknown device, so app is not left waiting.
void DdcApp::rcv_app_ddc_gw_parameter_req(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<app_ddc_gw_param_req_t>(mblk, __func__);
    if (r == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_mix_print(DDC_MASK_PRM, r, static_cast<int>(sizeof(*r)),
                  "<- APP_DDC_GW_PARAM_REQ device_id=0x%x param_num=%d", r->device_id,
                  r->param_num);
    // What is not read answers 20 with value 0.
    uint8_t results[DDC_APP_PARAM_LIST_NUM];
    // Both arrays hold DDC_APP_PARAM_LIST_NUM elements and are indexed up to param_num, which
    // therefore must not exceed that number.
    uint32_t values[DDC_APP_PARAM_LIST_NUM];
    // memset can set an error code here only because the elements are single bytes.
    memset(results, VOREL_E_DEVICEIDINVALID, sizeof(results));
    memset(values, 0, sizeof(values));
    uint8_t result = VOREL_E_SUCCESS;
    const ddc_rnti_reg_info_t* e = reg_device(d, r->device_id, __func__);
    mac_ddc_status_rsp_t status;
    memset(&status, 0, sizeof(status));
    // Preset to failure. If there is no device or no MAC to ask, the status keeps this value and
    // the test below gives the error answer; zeroed fields are never taken for readings.
    status.result = 1;
    if (e != nullptr && d->ports().mac_status != nullptr) {
        ddc_mac_status_req_t req;
        memset(&req, 0, sizeof(req));
        req.rnti = e->rnti;
        d->ports().mac_status(&req, &status);
    } else if (e != nullptr) {
        ddc_print(MW_MASK_ABN, "%s] r=0x%x no MAC to read the link status\n", __func__, e->rnti);
    }
    // The results and values keep their presets, so each requested parameter is answered with the
    // error code and value 0.
    if (e == nullptr || status.result != 0) {
        result = VOREL_E_DEVICEIDINVALID;
    } else {
        for (int i = 0; i < r->param_num; i++) {
            uint32_t v = 0;
            // An unknown id spoils only its own element. For ids 1, 99 and 3 with dl_bler 10 and
            // dl_snr 12, the values are 10, 0 and 12, the second result is
            // VOREL_E_UNKNOWNPARAMTYPE and the overall result stays success.
            if (!param_value(status, r->param_list[i], &v)) {
                results[i] = VOREL_E_UNKNOWNPARAMTYPE;
                continue;
            }
            results[i] = VOREL_E_SUCCESS;
            // All bits set is taken as no reading. The answer as a whole then fails and the loop
            // ends, so the parameters after this one keep their presets.
            if (v == 0xFFFFFFFFu) {
                result = VOREL_E_DEVICEIDINVALID;
                break;
            }
            values[i] = v;
        }
    }
    // device_id is returned as app sent it. The answer goes to the configured address of app and
    // not to a sender, since this record is not read for a peer address.
    sndGetParamRsp(r->device_id, result, r->param_num, r->param_list, results, values,
                   app_address(d), static_cast<uint16_t>(d->app_peer_port));
}

// Looks up a device for app or a service application and answers the sender. A device that is not
// found gets a log line at most and no answer.
void DdcApp::rcv_app_ddc_device_info_req(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<socket_ddc_device_info_req_t>(mblk, __func__);
    if (r == nullptr)
        return;
    char text[16];
    ddc_print(DDC_MASK_REG, "<- APP_DDC_DEVICE_INFO_REQ svc_id=0x%x device_id=0x%x ip=%s port=%d\n",
              r->svc_id, r->device_id, ddc_ip_text(r->peer_ip, text), r->peer_port);
    // Asked and answered in the naming of the asker: a service application's own, app's else.
    const uint8_t naming = m_ddcInstance->NamingOfSvcApp(r->svc_id, r->peer_ip, r->peer_port);
    const ddc_rnti_reg_info_t* e =
        reg_device(m_ddcInstance, r->device_id, __func__, this, r->peer_ip, r->peer_port, naming);
    // The rnti is handed over rather than the entry. sndDeviceInfoRsp looks it up again and
    // requires REG_CPLT.
    if (e != nullptr)
        sndDeviceInfoRsp(r->svc_id, e->rnti, r->peer_ip, r->peer_port, naming);
}

// Registers a service application. Whatever the outcome, the sender gets an answer: result 0 when
// newly registered, 1 when the id is 0, already held or cannot be registered.
void DdcApp::rcv_app_ddc_svc_reg_req(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<socket_ddc_svc_reg_req_t>(mblk, __func__);
    if (r == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    char text[16];
    ddc_print(DDC_MASK_REG, "<- APP_DDC_SVC_REG_REQ svc_id=0x%x ip=%s port=%d\n", r->svc_id,
              ddc_ip_text(r->peer_ip, text), r->peer_port);
    uint8_t result = 0;
    // Id 0 has to be kept free: rcv_app_ddc_data_req passes 0 to SendData for app's own data, so a
    // service under this id could not be told from app.
    if (r->svc_id == 0) {
        // Service id 0 is the master application's own.
        if (SayRefusal(r->peer_ip, r->peer_port, REFUSED_SVC_ID_0))
            ddc_print(MW_MASK_ERR, DDC_RED "%s] svc_id=0x%x is app's, refused\n" DDC_COLOR_END,
                      __func__, r->svc_id);
        result = 1;
    } else if (d->isSvcAppInfo(r->svc_id, 0) != nullptr) {
        // The lookup says whose it is.
        if (SayRefusal(r->peer_ip, r->peer_port, REFUSED_SVC_HELD))
            d->isSvcAppInfo(r->svc_id, 1);
        // An id in use is refused even to the application that holds it. Repeating a registration
        // thus gives result 1, but its answer still brings the current device list.
        result = 1;
    } else if (d->regSvcAppInfo(r->svc_id, r->peer_ip, r->peer_port) == nullptr) {
        if (SayRefusal(r->peer_ip, r->peer_port, REFUSED_SVC_NOT_REG))
            ddc_print(MW_MASK_ERR, DDC_RED "%s] svc_id=0x%x not registered\n" DDC_COLOR_END,
                      __func__, r->svc_id);
        result = 1;
    }
    // The naming the registration (new or held) keeps: the master's set-up answer may change
    // the link's later, this application's stays.
    sndSvcRegRsp(r->svc_id, result, r->peer_ip, r->peer_port,
                 d->NamingOfSvcApp(r->svc_id, r->peer_ip, r->peer_port));
}

// Ends a service registration. The sender gets no answer, so the outcome shows only in the log and
// in later requests under this id.
void DdcApp::rcv_app_ddc_svc_dereg_req(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<socket_ddc_svc_dereg_req_t>(mblk, __func__);
    if (r == nullptr)
        return;
    char text[16];
    ddc_print(DDC_MASK_REG, "<- APP_DDC_SVC_DEREG_REQ svc_id=0x%x ip=%s port=%d\n", r->svc_id,
              ddc_ip_text(r->peer_ip, text), r->peer_port);
    // A service id is held by one application at most: one not held is a refusal.
    Ddc* d = m_ddcInstance;
    const DdcSvcAppInfo* s = d->isSvcAppInfo(r->svc_id, 0);
    // The holder's own request goes straight through, as the match is tested first and SayRefusal
    // is then not called. Any other sender reaches deregSvcAppInfo only when SayRefusal allows the
    // refusal to be logged.
    if ((s != nullptr && s->_u_peer_ip == r->peer_ip && s->_peer_port == r->peer_port) ||
        SayRefusal(r->peer_ip, r->peer_port, REFUSED_SVC_DEREG))
        d->deregSvcAppInfo(r->svc_id, r->peer_ip, r->peer_port, 1);
}

// The answer to sndSvcEchoReq. It is taken only from the registered address and port, so no one
// else can keep a service's echo count going.
void DdcApp::rcv_app_ddc_svc_echo_rsp(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<app_ddc_svc_echo_rsp_t>(mblk, __func__);
    if (r == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_print(DDC_MASK_ECH,
              "<- APP_DDC_SVC_ECHO_RSP svc_id=0x%x seq_index=%d app_boot_time=0x%08x\n", r->svc_id,
              r->seq_index, r->app_boot_time);
    DdcSvcAppInfo* s = d->isSvcAppInfo(r->svc_id, 0);
    if (s == nullptr) {
        if (SayRefusal(r->peer_ip, r->peer_port, REFUSED_SVC_UNKNOWN))
            ddc_print(MW_MASK_ABN, "rx APP_DDC_SVC_ECHO_RSP svc_id=0x%x not exist\n", r->svc_id);
        return;
    }
    if (!from_svc_app(s, r->peer_ip, r->peer_port, __func__, this))
        return;
    // The echo fields of the service object are changed under svc_obj_mutex. The guard holds it to
    // the end of the function, so the comparison below sees the value just written.
    MwLockGuard lock(*d->svc_obj_mutex);
    s->rsp_seq_index = r->seq_index;
    s->echo_rsp_cnt++;
    // As with app's echo, a number that does not match is logged and the answer still counts.
    if (s->req_seq_index != s->rsp_seq_index)
        ddc_print(MW_MASK_ABN, "%s] req_seq_index=%d rsp_seq_index=%d\n", __func__,
                  s->req_seq_index, s->rsp_seq_index);
}

// A service application checks with this whether DDC still holds its registration, so silence is
// the negative answer.
void DdcApp::rcv_app_ddc_svc_echo_req(MwMsgBlock* mblk) {
    const auto* r = ddc_record_of<socket_ddc_svc_echo_req_t>(mblk, __func__);
    if (r == nullptr)
        return;
    char text[16];
    ddc_print(DDC_MASK_ECH,
              "<- APP_DDC_SVC_ECHO_REQ svc_id=0x%x seq_index=%d vorel_boot_time=0x%08x ip=%s "
              "port=%d\n",
              r->svc_id, r->seq_index, r->app_boot_time, ddc_ip_text(r->peer_ip, text),
              r->peer_port);
    // Only an application DDC holds is confirmed: one dropped (or never registered) misses
    // its answers and registers again.
    const DdcSvcAppInfo* s = m_ddcInstance->isSvcAppInfo(r->svc_id, 0);
    if (s == nullptr) {
        if (SayRefusal(r->peer_ip, r->peer_port, REFUSED_SVC_UNKNOWN))
            ddc_print(MW_MASK_ABN, "%s] svc_id=0x%x not registered: echo not confirmed\n", __func__,
                      r->svc_id);
        return;
    }
    // The sender must be the registered application itself. A confirmation to another one would
    // let it believe that it holds the id.
    if (!from_svc_app(s, r->peer_ip, r->peer_port, __func__, this))
        return;
    // Sent to the address the request came from, which at this point equals the registered one,
    // with the request's own sequence number.
    sndSvcEchoRsp(r->svc_id, r->seq_index, r->peer_ip, r->peer_port);
}
