// The senders of the application side: each turns what came over the UDP link into an
// application message in the DDC task's queue. They run in the caller's thread ("DdcSock").
#include <string.h>

#include "ddc_app.h"
#include "ddc_app_msg.h"
#include "ddc_frame.h"
#include "ddc_msg.h"
#include "ddc_print.h"
#include "ddc_svc_app_info.h"
#include "ddc_task.h"
#include "mw_block_pool.h"

namespace {

// A message block with a zeroed record R; with data_size > 0 also a data buffer of that size
// whose read and write pointers stand behind the headroom. Null after "mblk err" / "param err".
template <typename R>
MwMsgBlock* app_message(uint16_t id, R*& rec, int32_t data_size, const char* func) {
    // The block and parameter calls get the sender's name through func but this template's own
    // __LINE__, so their bookings tell senders apart by name, not by line.
    MwMsgBlock* mblk =
        MwMsgBlockPool::Instance()->Assign(func, __LINE__, MDB_ALLOC, data_size, data_size > 0);
    if (mblk == nullptr) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] mblk err\n" DDC_COLOR_END, func);
        return nullptr;
    }
    rec = static_cast<R*>(mblk->AllocParam(sizeof(R), func, __LINE__));
    // The pointers move only when there is a data buffer, and a non-zero result of either move
    // counts as failure. Both move by the same 4 bytes, so the block starts out empty with its
    // headroom in front: a data_size of 14 leaves room for 10 bytes.
    if (rec == nullptr || (data_size > 0 && (mblk->wr_ptr(DDC_APP_DATA_OFFSET) != 0 ||
                                             mblk->rd_ptr(DDC_APP_DATA_OFFSET) != 0))) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] param err\n" DDC_COLOR_END, func);
        // The block has not been queued yet, so it still belongs to this function and would be
        // lost to the pool without the release.
        mblk->Release(func, __LINE__);
        return nullptr;
    }
    // Zeroing here lets the senders skip the reserved fields and leave the unused tail of a list
    // alone.
    memset(rec, 0, sizeof(R));
    mblk->SetMsgID(id);
    return mblk;
}

// Last step of each sender. The block goes to the DDC task's queue, so neither it nor its record
// may be touched afterwards; that is why the senders print their log line first. The result of the
// queueing is passed back unchanged.
int post(Ddc* ddc, MwMsgBlock* mblk, const char* func) {
    return ddc_put_to(ddc, mblk, func);
}

}  // namespace

// Builds the request even when the data is too long to carry. With data_leng 3000 no data buffer
// is requested and nothing is copied, yet the record still says 3000, so a reader must check
// data_leng before it touches the block's data. With 2048, the largest length carried, the buffer
// takes 2052 bytes.
int DdcApp::snd_app_ddc_data_req(uint32_t device_id, uint8_t is_sps, int8_t meter_eb_id,
                                 uint8_t seq_index, uint16_t data_leng, const uint8_t* data) {
    // Data beyond what DDC carries comes without its bytes; the handler refuses it.
    const bool carried = data_leng <= DDC_APP_DATA_MAX;
    // The type of r selects the template's record type and thereby the size allocated. It has to
    // match the message id passed along, because the compiler does not tie the two together.
    app_ddc_data_req_t* r = nullptr;
    MwMsgBlock* mblk =
        app_message(APP_DDC_DATA_REQ, r, carried ? data_leng + DDC_APP_DATA_OFFSET : 0, __func__);
    if (mblk == nullptr)
        return -1;
    r->device_id = device_id;
    r->is_sps = is_sps;
    r->meter_eb_id = meter_eb_id;
    r->seq_index = seq_index;
    r->data_offset = DDC_APP_DATA_OFFSET;
    r->data_leng = data_leng;
    // Requests on this route have no result callback, so whoever reads the record has to test
    // cbResp before calling it.
    r->cbResp = nullptr;
    if (carried && data_leng > 0) {
        // The write pointer already stands behind the headroom. Copying comes first and advancing
        // second, since the advance is what makes the bytes count as the block's content.
        memcpy(mblk->wr_ptr(), data, data_leng);
        mblk->wr_ptr(data_leng);
    }
    ddc_print(DDC_MASK_DLD,
              "-> APP_DDC_DATA_REQ device_id=0x%x is_sps=%d meter_eb_id=%d seq_index=%d "
              "data_offset=%d data_leng=%d\n",
              device_id, is_sps, meter_eb_id, seq_index, r->data_offset, data_leng);
    return post(m_ddcInstance, mblk, __func__);
}

int DdcApp::snd_app_ddc_svc_data_req(uint32_t device_id, uint8_t svc_id, uint8_t seq_index,
                                     uint16_t data_leng, const uint8_t* data, uint32_t peer_ip,
                                     uint16_t peer_port) {
    socket_ddc_svc_data_req_t* r = nullptr;
    // The sum is computed as int, so a data_leng of 65535 asks for 65539 bytes instead of wrapping
    // round to 3.
    MwMsgBlock* mblk =
        app_message(APP_DDC_SVC_DATA_REQ, r, data_leng + DDC_APP_DATA_OFFSET, __func__);
    if (mblk == nullptr)
        return -1;
    r->device_id = device_id;
    r->svc_id = svc_id;
    r->seq_index = seq_index;
    r->data_offset = DDC_APP_DATA_OFFSET;
    r->data_leng = data_leng;
    // The queue separates the message from the datagram it came in, so the source address has to
    // travel in the record for the handler to compare it.
    r->peer_ip = peer_ip;
    r->peer_port = peer_port;
    if (data_leng > 0) {
        memcpy(mblk->wr_ptr(), data, data_leng);
        mblk->wr_ptr(data_leng);
    }
    ddc_print(DDC_MASK_DLD,
              "-> APP_DDC_SVC_DATA_REQ svc_id=0x%x device_id=0x%x seq_index=%d data_offset=%d "
              "data_leng=%d\n",
              svc_id, device_id, seq_index, r->data_offset, data_leng);
    return post(m_ddcInstance, mblk, __func__);
}

namespace {

// Shared by the three messages whose record is a device id alone; their record types are typedefs
// of one struct. A message that gains a field of its own has to leave this helper. The text in
// line is used as a print format with device_id as its single argument, so it must hold exactly
// one matching conversion.
int device_id_message(Ddc* ddc, uint16_t id, uint32_t device_id, const char* line,
                      const char* func) {
    app_ddc_reg_rsp_t* r = nullptr;
    MwMsgBlock* mblk = app_message(id, r, 0, func);
    if (mblk == nullptr)
        return -1;
    r->device_id = device_id;
    ddc_print(DDC_MASK_REG, line, device_id);
    return post(ddc, mblk, func);
}

}  // namespace

// __func__ is taken here and handed down, so errors are logged under this method's name and not
// the helper's.
int DdcApp::snd_app_ddc_reg_rsp(uint32_t device_id) {
    return device_id_message(m_ddcInstance, APP_DDC_REG_RSP, device_id,
                             "-> APP_DDC_REG_RSP device_id=0x%x\n", __func__);
}

int DdcApp::snd_app_ddc_dereg_rsp(uint32_t device_id) {
    return device_id_message(m_ddcInstance, APP_DDC_DEREG_RSP, device_id,
                             "-> APP_DDC_DEREG_RSP device_id=0x%x\n", __func__);
}

int DdcApp::snd_app_ddc_release_req(uint32_t device_id) {
    return device_id_message(m_ddcInstance, APP_DDC_RELEASE_REQ, device_id,
                             "-> APP_DDC_RELEASE_REQ device_id=0x%x\n", __func__);
}

// The values go into the record as received; judging the identifier type or the sequence index is
// left to the handler in the DDC task.
int DdcApp::snd_app_ddc_ca_setup_rsp(uint16_t seq_index, uint8_t dev_id_type,
                                     uint32_t app_boot_time) {
    app_ddc_ca_setup_rsp_t* r = nullptr;
    MwMsgBlock* mblk = app_message(APP_DDC_CA_SETUP_RSP, r, 0, __func__);
    if (mblk == nullptr)
        return -1;
    r->seq_index = seq_index;
    r->device_identifier_type = dev_id_type;
    r->app_boot_time = app_boot_time;
    ddc_print(DDC_MASK_CAS,
              "-> APP_DDC_CA_SETUP_RSP seq_idx=%d dev_id_type=%d app_boot_time=0x%08x\n", seq_index,
              dev_id_type, app_boot_time);
    return post(m_ddcInstance, mblk, __func__);
}

int DdcApp::snd_app_ddc_echo_rsp(uint16_t seq_index, uint32_t app_boot_time) {
    app_ddc_echo_rsp_t* r = nullptr;
    MwMsgBlock* mblk = app_message(APP_DDC_ECHO_RSP, r, 0, __func__);
    if (mblk == nullptr)
        return -1;
    r->seq_index = seq_index;
    r->app_boot_time = app_boot_time;
    ddc_print(DDC_MASK_ECH, "-> APP_DDC_ECHO_RSP seq_index=%d app_boot_time=0x%08x\n", seq_index,
              app_boot_time);
    return post(m_ddcInstance, mblk, __func__);
}

// Record and fields match those of snd_app_ddc_svc_echo_req, so the message id alone tells an
// answer from a request. Here app_boot_time belongs to the side that answers.
int DdcApp::snd_app_ddc_svc_echo_rsp(uint8_t svc_id, uint16_t seq_index, uint32_t app_boot_time,
                                     uint32_t peer_ip, uint16_t peer_port) {
    app_ddc_svc_echo_rsp_t* r = nullptr;
    MwMsgBlock* mblk = app_message(APP_DDC_SVC_ECHO_RSP, r, 0, __func__);
    if (mblk == nullptr)
        return -1;
    r->svc_id = svc_id;
    r->seq_index = seq_index;
    r->app_boot_time = app_boot_time;
    r->peer_ip = peer_ip;
    r->peer_port = peer_port;
    ddc_print(DDC_MASK_ECH,
              "-> APP_DDC_SVC_ECHO_RSP svc_id=0x%x seq_index=%d app_boot_time=0x%08x\n", svc_id,
              seq_index, app_boot_time);
    return post(m_ddcInstance, mblk, __func__);
}

int DdcApp::snd_app_ddc_svc_echo_req(uint8_t svc_id, uint16_t seq_index, uint32_t app_boot_time,
                                     uint32_t peer_ip, uint16_t peer_port) {
    socket_ddc_svc_echo_req_t* r = nullptr;
    MwMsgBlock* mblk = app_message(APP_DDC_SVC_ECHO_REQ, r, 0, __func__);
    if (mblk == nullptr)
        return -1;
    r->svc_id = svc_id;
    r->seq_index = seq_index;
    r->app_boot_time = app_boot_time;
    r->peer_ip = peer_ip;
    r->peer_port = peer_port;
    char text[16];
    ddc_print(DDC_MASK_ECH,
              "-> APP_DDC_SVC_ECHO_REQ svc_id=0x%x seq_index=%d app_boot_time=0x%08x ip=%s "
              "port=%d\n",
              svc_id, seq_index, app_boot_time, ddc_ip_text(peer_ip, text), peer_port);
    return post(m_ddcInstance, mblk, __func__);
}

// param_type_list points at raw frame bytes, two for each parameter, and the caller must have
// checked that 2 * param_num of them are there.
int DdcApp::snd_app_ddc_gw_parameter_req(uint32_t device_id, uint8_t param_num,
                                         const uint8_t* param_type_list, uint32_t peer_ip,
                                         uint16_t peer_port) {
    app_ddc_gw_param_req_t* r = nullptr;
    MwMsgBlock* mblk = app_message(APP_DDC_GW_PARAM_REQ, r, 0, __func__);
    if (mblk == nullptr)
        return -1;
    r->device_id = device_id;
    r->param_num = param_num;
    // Entry i is read from byte 2 * i, so three parameters use bytes 0 to 5. As param_num is 8
    // bits wide it ends at 255 and stays inside the 256 entries; the second condition matters once
    // either size changes. Entries beyond param_num stay zero.
    for (int i = 0; i < param_num && i < DDC_APP_PARAM_LIST_NUM; i++)
        r->param_list[i] = ddc_get_u16(param_type_list + 2 * i);
    r->peer_ip = peer_ip;
    r->peer_port = peer_port;
    // The size given is that of the whole record, with all 256 list entries, however few
    // parameters were asked for.
    ddc_mix_print(DDC_MASK_PRM, r, static_cast<int>(sizeof(*r)),
                  "-> APP_DDC_GW_PARAM_REQ device_id=0x%x num=%d", device_id, param_num);
    return post(m_ddcInstance, mblk, __func__);
}

// The service id comes before the device id here, the reverse of snd_app_ddc_svc_data_req. Both
// are plain integers, so a swapped call would compile and cut the device id down to 8 bits.
int DdcApp::snd_app_ddc_device_info_req(uint8_t svc_id, uint32_t device_id, uint32_t peer_ip,
                                        uint16_t peer_port) {
    socket_ddc_device_info_req_t* r = nullptr;
    MwMsgBlock* mblk = app_message(APP_DDC_DEVICE_INFO_REQ, r, 0, __func__);
    if (mblk == nullptr)
        return -1;
    r->device_id = device_id;
    r->svc_id = svc_id;
    r->peer_ip = peer_ip;
    r->peer_port = peer_port;
    char text[16];
    ddc_print(DDC_MASK_REG, "-> APP_DDC_DEVICE_INFO_REQ svc_id=0x%x device_id=0x%x ip=%s port=%d\n",
              svc_id, device_id, ddc_ip_text(peer_ip, text), peer_port);
    return post(m_ddcInstance, mblk, __func__);
}

namespace {

// Registration and deregistration share one record type and differ in message id and log text. The
// text in line must take the service id, the address as a string and the port, in that order.
int svc_reg_message(Ddc* ddc, uint16_t id, uint8_t svc_id, uint32_t peer_ip, uint16_t peer_port,
                    const char* line, const char* func) {
    socket_ddc_svc_reg_req_t* r = nullptr;
    MwMsgBlock* mblk = app_message(id, r, 0, func);
    if (mblk == nullptr)
        return -1;
    r->svc_id = svc_id;
    r->peer_ip = peer_ip;
    r->peer_port = peer_port;
    char text[16];
    ddc_print(DDC_MASK_REG, line, svc_id, ddc_ip_text(peer_ip, text), peer_port);
    return post(ddc, mblk, func);
}

}  // namespace

int DdcApp::snd_app_ddc_svc_reg_req(uint8_t svc_id, uint32_t peer_ip, uint16_t peer_port) {
    return svc_reg_message(m_ddcInstance, APP_DDC_SVC_REG_REQ, svc_id, peer_ip, peer_port,
                           "-> APP_DDC_SVC_REG_REQ svc_id=0x%x ip=%s port=%d\n", __func__);
}

int DdcApp::snd_app_ddc_svc_dereg_req(uint8_t svc_id, uint32_t peer_ip, uint16_t peer_port) {
    return svc_reg_message(m_ddcInstance, APP_DDC_SVC_DEREG_REQ, svc_id, peer_ip, peer_port,
                           "-> APP_DDC_SVC_DEREG_REQ svc_id=0x%x ip=%s port=%d\n", __func__);
}

namespace {

// A callback pointer for a "%p" of the log.
template <typename F>
void* fn(F f) {
    // "%p" expects a void pointer, and a function pointer needs this cast to become one. The
    // result is meant for printing, not for calling.
    return reinterpret_cast<void*>(f);
}

}  // namespace

// Copies the callbacks into the record and queues it; none is called or tested here, so a null one
// travels on as null. When no block is to be had the caller learns it from the -1, not through
// cbResp. cbRegCnf and cbDeregCnf share a type, as do cbStopInd and cbDisconnectInd, so the
// compiler does not notice a mix-up within either pair.
int DdcApp::snd_app_ddc_est_req(uint32_t equip_id, uint8_t svc_type, uint8_t num_of_meter,
                                vorel_cb_reg_cnf_t cbRegCnf, vorel_cb_data_cnf_t cbDataCnf,
                                vorel_cb_data_ind_t cbDataInd, vorel_cb_reg_cnf_t cbDeregCnf,
                                vorel_cb_ind_t cbStopInd, vorel_cb_ind_t cbDisconnectInd,
                                vorel_cb_resp_t cbResp) {
    app_ddc_est_req_t* r = nullptr;
    MwMsgBlock* mblk = app_message(APP_DDC_EST_REQ, r, 0, __func__);
    if (mblk == nullptr)
        return -1;
    r->equip_id = equip_id;
    r->svc_type = svc_type;
    r->num_of_meter = num_of_meter;
    r->cbRegCnf = cbRegCnf;
    r->cbDataCnf = cbDataCnf;
    r->cbDataInd = cbDataInd;
    r->cbDeregCnf = cbDeregCnf;
    r->cbStopInd = cbStopInd;
    r->cbDisconnectInd = cbDisconnectInd;
    r->cbResp = cbResp;
    ddc_print(DDC_MASK_EST,
              "-> APP_DDC_EST_REQ EquipID=0x%08x svc_type=%d num_of_meter=%d \n\t\tcbRegCnf=%p "
              "cbDataCnf=%p cbDataInd=%p cbDeregCnf=%p cbStopInd=%p cbDisconnectInd=%p "
              "cbResp=%p\n",
              equip_id, svc_type, num_of_meter, fn(cbRegCnf), fn(cbDataCnf), fn(cbDataInd),
              fn(cbDeregCnf), fn(cbStopInd), fn(cbDisconnectInd), fn(cbResp));
    return post(m_ddcInstance, mblk, __func__);
}

// The return value tells about the queueing and not about the parameter, whose value is not looked
// up in this call.
int DdcApp::snd_app_ddc_get_param_req(uint8_t type, vorel_cb_get_rsp_t cbGetRsp,
                                      vorel_cb_resp_t cbResp) {
    app_ddc_get_req_t* r = nullptr;
    MwMsgBlock* mblk = app_message(APP_DDC_GET_PARAM_REQ, r, 0, __func__);
    if (mblk == nullptr)
        return -1;
    r->type = type;
    r->cbGetRsp = cbGetRsp;
    r->cbResp = cbResp;
    ddc_print(DDC_MASK_PRM, "-> APP_DDC_GET_PARAM_REQ type=%d cbGetRsp=%p cbResp=%p\n", type,
              fn(cbGetRsp), fn(cbResp));
    return post(m_ddcInstance, mblk, __func__);
}

int DdcApp::snd_app_ddc_set_param_req(uint8_t type, const uint8_t* val, int len,
                                      vorel_cb_resp_t cbResp) {
    // Checked before a block is taken, because len is signed and goes into the buffer size: -20
    // would give a size of -4. A null val is accepted with len 0, and 2048 is the largest length
    // that passes.
    if (len < 0 || len > DDC_APP_DATA_MAX || (val == nullptr && len > 0)) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] type=%d len=%d refused\n" DDC_COLOR_END, __func__, type,
                  len);
        return -1;
    }
    app_ddc_set_req_t* r = nullptr;
    // The size stays above zero even for len 0, so there is a data buffer in each case. The
    // headroom takes 4 of the 16 extra bytes. The record has no data_offset field, so the value is
    // found through the block's read pointer.
    MwMsgBlock* mblk = app_message(APP_DDC_SET_PARAM_REQ, r, len + 16, __func__);
    if (mblk == nullptr)
        return -1;
    r->type = type;
    r->len = len;
    r->cbResp = cbResp;
    if (len > 0) {
        // The value is copied into the block, so the caller may reuse or free val once this method
        // returns.
        memcpy(mblk->wr_ptr(), val, static_cast<size_t>(len));
        mblk->wr_ptr(len);
    }
    ddc_mix_print(DDC_MASK_PRM, val, len, "-> APP_DDC_SET_PARAM_REQ type=%d cbResp=%p", type,
                  fn(cbResp));
    return post(m_ddcInstance, mblk, __func__);
}
