// The frame builders of the application side: each writes its command's payload 8 bytes behind
// the read pointer of a block sized for the frame and hands it to the socket task, which frames
// and sends it.
#include <string.h>

#include "ddc_app.h"
#include "ddc_app_count.h"
#include "ddc_frame.h"
#include "ddc_print.h"
#include "ddc_socket.h"
#include "ddc_svc_app_info.h"
#include "ddc_task.h"
#include "ddc_timer.h"
#include "mw_block_pool.h"

namespace {

// A block for a frame of payload_len bytes of payload, zeroed; its payload pointer in *payload.
MwMsgBlock* frame_block(uint32_t payload_len, uint8_t** payload, const char* func) {
    // The block covers header, payload and whatever else DDC_FRAME_OVERHEAD reserves, while the
    // payload pointer skips only DDC_FRAME_HDR_LEN. Pass the payload length alone here, without
    // the overhead.
    const int32_t size = static_cast<int32_t>(payload_len + DDC_FRAME_OVERHEAD);
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(func, __LINE__, MDB_ALLOC, size, true);
    if (mblk == nullptr || mblk->rd_ptr() == nullptr) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] mblk err\n" DDC_COLOR_END, func);
        // A block that came without a read pointer still belongs to this function, so it goes back
        // to the pool before null is returned.
        if (mblk != nullptr)
            mblk->Release(func, __LINE__);
        return nullptr;
    }
    // The builders write only the fields they fill. The gaps between them go out as zero because
    // of this memset, not as old contents of the pool block.
    memset(mblk->rd_ptr(), 0, static_cast<size_t>(size));
    *payload = mblk->rd_ptr() + DDC_FRAME_HDR_LEN;
    return mblk;
}

// Takes the block over from the builder: it is released here when there is no socket task, and
// otherwise passed on to send_frame. A builder must not touch mblk after this call, so logging and
// counting come before it. The result is -1 without a socket, else whatever send_frame returns.
int hand_to_socket(MwMsgBlock* mblk, uint32_t payload_len, uint8_t cmd, const char* ip,
                   uint32_t port, const char* func) {
    if (gDdcSocket == nullptr) {
        ddc_print(MW_MASK_ABN, "%s] cmd=0x%x to ip=%s port=%d: no socket\n", func, cmd, ip, port);
        mblk->Release(func, __LINE__);
        return -1;
    }
    return gDdcSocket->send_frame(mblk, payload_len, cmd, ip, port, 0);
}

// For callers that hold the peer as a number, such as the service applications' records. It turns
// the address into text and goes through the overload above.
int hand_to_socket(MwMsgBlock* mblk, uint32_t payload_len, uint8_t cmd, uint32_t ip, uint32_t port,
                   const char* func) {
    // Fifteen characters of the longest dotted IPv4 address plus the terminator. The text lives
    // only as long as this call.
    char text[16];
    return hand_to_socket(mblk, payload_len, cmd, ddc_ip_text(ip, text), port, func);
}

// Returns the first entry with this rnti whose state passes ok. REG_STATE__NONE is ruled out
// before ok is asked, so even any_state cannot select an unused entry. The pointer leads into the
// DDC table itself and is not a copy.
ddc_rnti_reg_info_t* entry_in(Ddc* ddc, uint16_t rnti, bool (*ok)(uint8_t state)) {
    for (ddc_rnti_reg_info_t& e : ddc->rnti_reg_info) {
        if (e.rnti == rnti && e.state != REG_STATE__NONE && ok(e.state))
            return &e;
    }
    return nullptr;
}

// For the registration indication, which is sent without asking how far the registration has come.
bool any_state(uint8_t) {
    return true;
}
bool reg_cplt(uint8_t s) {
    return s == REG_STATE__REG_CPLT;
}
// For the deregistration indication: only a device whose deregistration has been triggered is
// announced as leaving.
bool dereg_trig(uint8_t s) {
    return s == REG_STATE__DEREG_TRIG;
}

// The frame of entry e's command: a block for payload_len bytes with e's device_id in naming
// written first; null when there is no block.
MwMsgBlock* entry_frame(const Ddc* ddc, const ddc_rnti_reg_info_t& e, uint8_t naming,
                        uint32_t payload_len, const char* func, uint8_t** payload,
                        uint32_t* device_id) {
    MwMsgBlock* mblk = frame_block(payload_len, payload, func);
    if (mblk == nullptr)
        return nullptr;
    *device_id = ddc->DeviceIdOf(e, naming);
    // The device_id takes payload bytes 0 to 3 in each frame built through here, so callers place
    // their own fields from byte 4 on.
    ddc_put_u32(*payload, *device_id);
    return mblk;
}

// The frame of a device's command: its registration entry in a state ok takes, a block for
// payload_len bytes and the device_id in naming written first. Null (nothing sent) when there
// is no such entry (logged with not_exist) or no block.
MwMsgBlock* device_frame(Ddc* ddc, uint16_t rnti, bool (*ok)(uint8_t), uint8_t naming,
                         uint32_t payload_len, const char* not_exist, const char* func,
                         uint8_t** payload, const ddc_rnti_reg_info_t** entry,
                         uint32_t* device_id) {
    // The entry is looked up before a block is taken, so an unknown device costs no allocation and
    // leaves nothing to release.
    const ddc_rnti_reg_info_t* e = entry_in(ddc, rnti, ok);
    if (e == nullptr) {
        // not_exist is used as the format string itself. It must take exactly a string and then an
        // integer, func and rnti in that order.
        ddc_print(MW_MASK_ABN, not_exist, func, rnti);
        return nullptr;
    }
    *entry = e;
    return entry_frame(ddc, *e, naming, payload_len, func, payload, device_id);
}

}  // namespace

// Announces a device to an application. The 8-byte payload is device_id, svc_type at byte 4,
// tier_depth at byte 5 and two zero bytes. Returns -1 when the device has no entry in use or no
// block is to be had.
int DdcApp::sndRegInd(uint16_t rnti, uint8_t svc_type, uint8_t tier_depth, const char* uip,
                      uint32_t port, uint8_t naming) {
    uint8_t* p = nullptr;
    const ddc_rnti_reg_info_t* e = nullptr;
    uint32_t device_id = 0;
    MwMsgBlock* mblk = device_frame(m_ddcInstance, rnti, any_state, naming, 8,
                                    "%s] rnti=0x%x not exist\n", __func__, &p, &e, &device_id);
    if (mblk == nullptr)
        return -1;
    p[4] = svc_type;
    p[5] = tier_depth;
    ddc_print(DDC_MASK_REG,
              "-> GWAPP_REG_IND device_id=0x%x svc_type=%d tier_depth=%d ip=%s port=%d\n",
              device_id, svc_type, tier_depth, uip, port);
    // Counted once the frame is built and before the socket takes it, so the counter does not tell
    // whether the send succeeded.
    count_app_tx(m_ddcInstance, &ddc_tl_stat__app_tx_t::reg_ind_cnt);
    return hand_to_socket(mblk, 8, GWAPP_REG_IND, uip, port, __func__);
}

// Finds the entry by rnti and leaves the frame to sndDeregIndOf. A device in another state than
// DEREG_TRIG is logged as not existing and nothing is sent.
int DdcApp::sndDeregInd(uint16_t rnti, const char* uip, uint32_t port, const char* title,
                        uint8_t naming) {
    const ddc_rnti_reg_info_t* e = entry_in(m_ddcInstance, rnti, dereg_trig);
    if (e == nullptr) {
        ddc_print(MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, rnti);
        return -1;
    }
    return sndDeregIndOf(*e, uip, port, title, naming);
}

// For a caller that already holds the entry. The state is not checked here, so that is up to the
// caller. The function name is passed as fixed text, which makes the log lines read the same
// whichever of the two was called.
int DdcApp::sndDeregIndOf(const ddc_rnti_reg_info_t& e, const char* uip, uint32_t port,
                          const char* title, uint8_t naming) {
    uint8_t* p = nullptr;
    uint32_t device_id = 0;
    MwMsgBlock* mblk = entry_frame(m_ddcInstance, e, naming, 4, "sndDeregInd", &p, &device_id);
    if (mblk == nullptr)
        return -1;
    // title is only for the log and may be null. It does not travel in the frame.
    ddc_print(DDC_MASK_DRG, "-> GWAPP_DEREG_IND(%s) device_id=0x%x equip_id=0x%x ip=%s port=%d\n",
              title != nullptr ? title : "", device_id, e.equip_id, uip, port);
    count_app_tx(m_ddcInstance, &ddc_tl_stat__app_tx_t::dereg_ind_cnt);
    return hand_to_socket(mblk, 4, GWAPP_DEREG_IND, uip, port, "sndDeregInd");
}

// Carries uplink data of a device in REG_CPLT to an application: device_id at byte 0, the length
// at byte 6 and the data from byte 8. Bytes 4 and 5 stay zero.
int DdcApp::sndDataInd(uint16_t rnti, const uint8_t* data, uint16_t leng, const char* ip,
                       uint32_t port, uint8_t naming) {
    // Kept in 32 bits because the sum can exceed what leng's type holds: a leng of 65535 gives
    // 65543. A leng of 100 gives a payload of 108.
    const uint32_t payload_len = 8u + leng;
    uint8_t* p = nullptr;
    const ddc_rnti_reg_info_t* e = nullptr;
    uint32_t device_id = 0;
    MwMsgBlock* mblk = device_frame(m_ddcInstance, rnti, reg_cplt, naming, payload_len,
                                    "%s] r=0x%x not exist\n", __func__, &p, &e, &device_id);
    if (mblk == nullptr)
        return -1;
    ddc_put_u16(p + 6, leng);
    // With no data the pointer may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (leng > 0)
        memcpy(p + 8, data, leng);
    ddc_print(DDC_MASK_ULD,
              "-> GWAPP_DATA_IND device_id=0x%x r=0x%x equip=0x%x data_leng=%d ip=%s port=%d\n",
              device_id, rnti, e->equip_id, leng, ip, port);
    count_app_tx(m_ddcInstance, &ddc_tl_stat__app_tx_t::data_ind_cnt);
    return hand_to_socket(mblk, payload_len, GWAPP_DATA_IND, ip, port, __func__);
}

// Tells app how its downlink data request ended, matched by seq_index. The device is named in the
// link's naming, so this suits app and not a service application with a naming of its own.
int DdcApp::sndDataCnf(uint16_t rnti, uint8_t seq_index, int cnf_result, const char* ip,
                       uint32_t port) {
    uint8_t* p = nullptr;
    const ddc_rnti_reg_info_t* e = nullptr;
    uint32_t device_id = 0;
    MwMsgBlock* mblk = device_frame(m_ddcInstance, rnti, reg_cplt, DDC_NAMING_OF_LINK, 8,
                                    "%s] r=0x%x not exist\n", __func__, &p, &e, &device_id);
    if (mblk == nullptr)
        return -1;
    // Any non-zero result becomes 1. A plain cast to one byte would turn 256 into 0, which reads
    // as success.
    const uint8_t result = cnf_result != 0 ? 1 : 0;
    p[4] = seq_index;
    p[5] = result;
    ddc_print(DDC_MASK_DCF,
              "-> GWAPP_DATA_CNF device_id=0x%x seq_index=%d r=0x%x equip=0x%x result=%d\n",
              device_id, seq_index, rnti, e->equip_id, result);
    return hand_to_socket(mblk, 8, GWAPP_DATA_CNF, ip, port, __func__);
}

int DdcApp::sndReportInd(uint16_t rnti, uint8_t report_type, uint32_t value, const char* ip,
                         uint32_t port) {
    uint8_t* p = nullptr;
    const ddc_rnti_reg_info_t* e = nullptr;
    uint32_t device_id = 0;
    MwMsgBlock* mblk = device_frame(m_ddcInstance, rnti, reg_cplt, DDC_NAMING_OF_LINK, 12,
                                    "%s] r=0x%x not exist\n", __func__, &p, &e, &device_id);
    if (mblk == nullptr)
        return -1;
    // The type sits in the last byte of the second word, so bytes 4 to 6 stay zero and value
    // starts at byte 8.
    p[7] = report_type;
    ddc_put_u32(p + 8, value);
    ddc_print(MW_MASK_PRI, "-> GWAPP_REPORT_IND device_id=0x%x report_type=%d value=%d\n",
              device_id, report_type, value);
    return hand_to_socket(mblk, 12, GWAPP_REPORT_IND, ip, port, __func__);
}

int DdcApp::sndCASetupReq(const char* ip, uint32_t port) {
    Ddc* d = m_ddcInstance;
    // Advanced before the block is asked for, so a failed attempt also uses up a number; after
    // 65535 comes 0. rcv_app_ddc_ca_setup_rsp accepts only an answer that carries this latest
    // value, which makes answers to earlier requests stale.
    d->ca_setup_req__seq_index = static_cast<uint16_t>(d->ca_setup_req__seq_index + 1);
    uint8_t* p = nullptr;
    MwMsgBlock* mblk = frame_block(8, &p, __func__);
    if (mblk == nullptr)
        return -1;
    ddc_put_u16(p, d->ca_setup_req__seq_index);
    p[2] = app_vorel_device_identifier__vorel_id;
    // The gateway's boot time goes out in the echo requests as well, at the same offset.
    ddc_put_u32(p + 4, d->vorel_boot_time);
    ddc_print(DDC_MASK_CAS,
              "-> GWAPP_CA_SETUP_REQ seq_idx=%d dev_id_type=%d vorel_boot_time=0x%08x\n",
              d->ca_setup_req__seq_index, 0, d->vorel_boot_time);
    count_app_tx(m_ddcInstance, &ddc_tl_stat__app_tx_t::ca_setup_req_cnt);
    return hand_to_socket(mblk, 8, GWAPP_CA_SETUP_REQ, ip, port, __func__);
}

int DdcApp::sndEchoReq(const char* ip, uint32_t port) {
    Ddc* d = m_ddcInstance;
    // The number that rcv_app_ddc_echo_rsp compares with the answer. It and echo_req_cnt move even
    // when no block is found and nothing is sent.
    d->req_seq_index = static_cast<uint16_t>(d->req_seq_index + 1);
    d->echo_req_cnt++;
    uint8_t* p = nullptr;
    MwMsgBlock* mblk = frame_block(8, &p, __func__);
    if (mblk == nullptr)
        return -1;
    ddc_put_u16(p, d->req_seq_index);
    ddc_put_u32(p + 4, d->vorel_boot_time);
    ddc_print(DDC_MASK_ECH, "-> GWAPP_ECHO_REQ seq_index=%d ip=%s port=%d\n", d->req_seq_index, ip,
              port);
    count_app_tx(m_ddcInstance, &ddc_tl_stat__app_tx_t::echo_req_cnt);
    return hand_to_socket(mblk, 8, GWAPP_ECHO_REQ, ip, port, __func__);
}

// The echo towards one service application. Sequence number and counters live in its own object,
// so the echoes of different services do not disturb each other or those of app.
int DdcApp::sndSvcEchoReq(DdcSvcAppInfo* obj) {
    if (obj == nullptr)
        return -1;
    obj->req_seq_index = static_cast<uint16_t>(obj->req_seq_index + 1);
    obj->echo_req_cnt++;
    uint8_t* p = nullptr;
    MwMsgBlock* mblk = frame_block(8, &p, __func__);
    if (mblk == nullptr)
        return -1;
    // svc_id is at byte 0 and byte 1 stays zero; the sequence number follows at byte 2 and the
    // boot time at byte 4. sndSvcEchoRsp uses the same layout.
    p[0] = obj->_svc_id;
    ddc_put_u16(p + 2, obj->req_seq_index);
    ddc_put_u32(p + 4, m_ddcInstance->vorel_boot_time);
    char text[16];
    ddc_print(DDC_MASK_ECH,
              "-> GWAPP_SVC_ECHO_REQ svc_id=0x%x seq_index=%d rsp_seq_idx=%d ip=%s port=%d\n",
              obj->_svc_id, obj->req_seq_index, obj->rsp_seq_index,
              ddc_ip_text(obj->_u_peer_ip, text), obj->_peer_port);
    return hand_to_socket(mblk, 8, GWAPP_SVC_ECHO_REQ, obj->_u_peer_ip, obj->_peer_port, __func__);
}

// Answers a service application's echo with the seq_index it sent, so that it can match the answer
// to its request.
int DdcApp::sndSvcEchoRsp(uint8_t svc_id, uint16_t seq_index, uint32_t uip, uint16_t port) {
    uint8_t* p = nullptr;
    MwMsgBlock* mblk = frame_block(8, &p, __func__);
    if (mblk == nullptr)
        return -1;
    p[0] = svc_id;
    ddc_put_u16(p + 2, seq_index);
    ddc_put_u32(p + 4, m_ddcInstance->vorel_boot_time);
    char text[16];
    ddc_print(DDC_MASK_ECH, "-> GWAPP_SVC_ECHO_RSP svc_id=0x%x seq_index=%d ip=%s port=%d\n",
              svc_id, seq_index, ddc_ip_text(uip, text), port);
    return hand_to_socket(mblk, 8, GWAPP_SVC_ECHO_RSP, uip, port, __func__);
}

// Answers a service registration with the list of devices in REG_TRIG or REG_CPLT. The list is
// sent whatever result says, so a refused application receives it too.
int DdcApp::sndSvcRegRsp(uint8_t svc_id, uint8_t result, uint32_t ip, uint16_t port,
                         uint8_t naming) {
    Ddc* d = m_ddcInstance;
    // The first pass only counts, because the block has to be sized before anything is written.
    // With 3 matching devices the payload is 12 + 8 * 3 = 36 bytes.
    uint32_t count = 0;
    for (const ddc_rnti_reg_info_t& e : d->rnti_reg_info)
        count += (e.state == REG_STATE__REG_TRIG || e.state == REG_STATE__REG_CPLT) ? 1 : 0;
    // Sized from the count: every entry of the table fits.
    const uint32_t payload_len = 12u + 8u * count;
    uint8_t* p = nullptr;
    MwMsgBlock* mblk = frame_block(payload_len, &p, __func__);
    if (mblk == nullptr)
        return -1;
    p[0] = svc_id;
    p[1] = result;
    // Tells the receiver which kind of identifier the device ids in the list are. They are
    // produced below from the same naming.
    p[2] = d->NamingType(naming);
    ddc_put_u16(p + 6, static_cast<uint16_t>(count));
    ddc_put_u32(p + 8, d->vorel_boot_time);
    uint8_t* item = p + 12;
    for (const ddc_rnti_reg_info_t& e : d->rnti_reg_info) {
        // Must select exactly the entries the first pass counted. If this test took more, the
        // items would run past the end of the block.
        if (e.state != REG_STATE__REG_TRIG && e.state != REG_STATE__REG_CPLT)
            continue;
        ddc_put_u32(item, d->DeviceIdOf(e, naming));
        item[4] = e.tier_depth;
        // An item is 8 bytes: device_id, tier_depth and three bytes left zero.
        item += 8;
    }
    ddc_print(DDC_MASK_REG,
              "-> GWAPP_SVC_REG_RSP svc_id=0x%x result=%d num_of_dev=0x%x vorel_boot_time=0x%08x\n",
              svc_id, result, count, d->vorel_boot_time);
    return hand_to_socket(mblk, payload_len, GWAPP_SVC_REG_RSP, ip, port, __func__);
}

// Answers also when the lookup fails, with VOREL_E_DEVICEIDINVALID and all ids zero. The entry has
// to be in REG_CPLT, so a device still in REG_TRIG is answered as invalid.
int DdcApp::sndDeviceInfoRsp(uint8_t svc_id, uint16_t rnti, uint32_t uip, uint16_t port,
                             uint8_t naming) {
    const ddc_rnti_reg_info_t* e = entry_in(m_ddcInstance, rnti, reg_cplt);
    uint8_t* p = nullptr;
    MwMsgBlock* mblk = frame_block(16, &p, __func__);
    if (mblk == nullptr)
        return -1;
    uint8_t result = VOREL_E_SUCCESS;
    uint32_t device_id = 0, vorel_id = 0, equip_id = 0;
    if (e == nullptr) {
        ddc_print(MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, rnti);
        result = VOREL_E_DEVICEIDINVALID;
    } else {
        device_id = m_ddcInstance->DeviceIdOf(*e, naming);
        vorel_id = e->rnti;
        equip_id = e->equip_id;
    }
    p[0] = svc_id;
    p[1] = result;
    ddc_put_u32(p + 4, device_id);
    ddc_put_u32(p + 8, vorel_id);
    ddc_put_u32(p + 12, equip_id);
    char text[16];
    ddc_print(DDC_MASK_REG,
              "-> GWAPP_DEVICE_INFO_RSP svc_id=0x%x device_id=0x%x result=%d vorel_id=0x%x "
              "equip_id=0x%08x ip=%s port=%d\n",
              svc_id, device_id, result, vorel_id, equip_id, ddc_ip_text(uip, text), port);
    return hand_to_socket(mblk, 16, GWAPP_DEVICE_INFO_RSP, uip, port, __func__);
}

// Writes three lists one after the other: types of 2 bytes, results of 1 byte and values of 4
// bytes. The three input arrays run in parallel and must each hold param_num elements.
int DdcApp::sndGetParamRsp(uint32_t device_id, uint8_t result, uint8_t param_num,
                           const uint16_t* param_type_list, const uint8_t* param_result_list,
                           const uint32_t* param_value_list, uint32_t ip, uint16_t port) {
    // The list offsets in full width: every count of parameters a request can name fits.
    const uint32_t ids_len = ddc_pad4(2u * param_num);
    const uint32_t results_len = ddc_pad4(param_num);
    // The first two lists are padded separately so that the values start on a word. For 4
    // parameters the lists take 8, 4 and 16 bytes, which makes a payload of 36 with the 8 fixed
    // bytes.
    const uint32_t payload_len = 8u + ids_len + results_len + 4u * param_num;
    uint8_t* p = nullptr;
    MwMsgBlock* mblk = frame_block(payload_len, &p, __func__);
    if (mblk == nullptr)
        return -1;
    ddc_put_u32(p, device_id);
    p[6] = result;
    p[7] = param_num;
    uint8_t* ids = p + 8;
    // These offsets must use the padded lengths that went into payload_len, or the last values
    // would not fit the block.
    uint8_t* results = ids + ids_len;
    uint8_t* values = results + results_len;
    for (uint32_t i = 0; i < param_num; i++) {
        ddc_put_u16(ids + 2 * i, param_type_list[i]);
        results[i] = param_result_list[i];
        ddc_put_u32(values + 4 * i, param_value_list[i]);
        ddc_print(DDC_MASK_PRM, "param_value[%d]={%2d/%2d/%8d}\n", i, param_type_list[i],
                  param_result_list[i], param_value_list[i]);
    }
    ddc_print(DDC_MASK_PRM, "-> GWAPP_GET_PARAM_RSP device_id=0x%x result=%d param_num=%d\n",
              device_id, result, param_num);
    return hand_to_socket(mblk, payload_len, GWAPP_GET_PARAM_RSP, ip, port, __func__);
}
