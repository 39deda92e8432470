// The device role's own requests: to the MAC (stop, random access, relay master, context and
// relay-link settings), its release request on the signalling bearer, and its confirmations
// and indications to DDC.
#include <string.h>

#include "ddc_msg.h"
#include "device_rrc.h"
#include "mac_msg.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "pdcp_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"

namespace {

// Data buffers of the relay master request (the encoded relay MIB) and the release request.
constexpr int32_t RRC_RELAY_MASTER_DATA_SIZE = 36;
constexpr int32_t RRC_RELEASE_REQ_DATA_SIZE = 24;
// Given as report_msg_type with the release request, the one PDU built here.
constexpr uint16_t RRC_REPORT_NONE = 0x400;

}  // namespace

int DeviceRrc::snd_rrc_mac_stop_req() {
    return rrc_send_bare(m_ports.mac_task, RRC_MAC_STOP_REQ,
                         MW_MASK_ABN | MW_MASK_ESS | MW_MASK_PRI, "-> RRC_MAC_STOP_REQ\n",
                         __func__);
}

// The parameter cell_id ends up as target_dev_id: the relay search passes the candidate's device
// id in it. As in the other requests built this way, a null record means that no block was had,
// and -1 is returned with nothing sent.
int DeviceRrc::snd_rrc_mac_rach_req(uint8_t rach_type, uint16_t cell_id, uint8_t is_odd_fr) {
    MwMsgBlock* mblk = nullptr;
    rrc_mac_rach_req_t* req = rrc_new_request<rrc_mac_rach_req_t>(&mblk, __func__);
    if (req == nullptr)
        return -1;
    req->rach_type = rach_type;
    req->target_dev_id = cell_id;
    req->is_odd_frame = is_odd_fr;
    mblk->SetMsgID(RRC_MAC_RA_REQ);
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN | MW_MASK_TST,
             "\033[1;33m-> RRC_MAC_RA_REQ rach_type=%s cell=0x%x is_odd=%d\n\033[0m",
             rach_type == 0 ? "SIB" : "CON", cell_id, is_odd_fr);
    return send_to(m_ports.mac_task, mblk, __func__);
}

// A record that travels in the block's data, to DDC: 0, or -1 when nothing was sent.
template <typename T>
static int send_data_record(MwTask* ddc, uint16_t id, const T& rec, const char* func) {
    // The record is copied byte for byte, so T must be plain data without pointers of its own.
    const int32_t size = static_cast<int32_t>(sizeof(T));
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(func, __LINE__, MDB_ALLOC, size, true);
    // A block can be had and still be of no use, without a buffer or with one smaller than the
    // record. It is then released here, as nobody else holds it.
    if (mblk == nullptr || mblk->wr_ptr() == nullptr || mblk->DataBlockSize() < size) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] mblk err\n", func);
        if (mblk != nullptr)
            mblk->Release(func, __LINE__);
        return -1;
    }
    memcpy(mblk->wr_ptr(), &rec, sizeof(rec));
    mblk->wr_ptr(size);
    mblk->SetMsgID(id);
    return rrc_put_to(ddc, mblk, func);
}

// Fills list from the bearers of m_ctxt, which the caller must have checked for null, and returns
// the number of entries. An add_state of 0xFF matches any. With three matching bearers and one
// failed meter the result is 4 and *fail_cnt grows by 1; the caller has to set it to 0 beforehand.
uint8_t DeviceRrc::own_meter_list(meter_id_item_t* list, uint8_t state, uint8_t add_state,
                                  bool with_failed, uint8_t* fail_cnt) {
    int n = 0;
    // Entries beyond DDC_MAX_METER are left out without an error, so the array is not overrun and
    // the returned count matches what was written.
    for (const RadioBearer* rb : m_ctxt->m_radioBearer)
        if (rb != nullptr && rb->m_state == state &&
            (add_state == 0xFF || rb->m_addState == add_state) && n < DDC_MAX_METER)
            list[n++] = {static_cast<int8_t>(rb->m_ebid), 0, {0, 0}};
    if (with_failed) {
        for (const Meter_RegistrationFailed* fm : m_ctxt->m_fail_meter) {
            if (fm != nullptr && n < DDC_MAX_METER) {
                // A failed meter has no bearer id to report, so its entry carries -1 and a 1 in
                // the second field, where registered ones have 0.
                list[n++] = {-1, 1, {0, 0}};
                ++*fail_cnt;
            }
        }
        // The failures are handed over once: after this a second confirmation does not list them
        // again.
        m_ctxt->DeleteFailMeter();
        m_ctxt->m_numOfFailMeter = 0;
    }
    return static_cast<uint8_t>(n);
}

// A result of 0 means success and brings the meter list along. With another value the list stays
// empty and any failed meters remain stored in the context.
int DeviceRrc::snd_rrc_ddc_est_cnf(uint16_t rnti, uint32_t est_cnf_timeout, uint8_t result,
                                   uint8_t reason) {
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] m_ctxt=NULL\n", __func__);
        return -1;
    }
    rrc_ddc_est_cnf_t cnf;
    // The whole record is sent as raw bytes, so clearing it also gives unused list entries and
    // padding a defined value.
    memset(&cnf, 0, sizeof(cnf));
    cnf.rnti = rnti;
    cnf.result = result;
    cnf.tier_depth = 0;
    cnf.reason = reason;
    cnf.est_cnf_timeout = est_cnf_timeout;
    uint8_t fail_cnt = 0;
    if (result == 0) {
        // Registered meters first, then the failed ones, at most 30 in all.
        cnf.num_of_meter = own_meter_list(cnf.list, _completely_register, 0xFF, true, &fail_cnt);
        // Notes when the attach was confirmed, with the HFN taken modulo 4: an m_hfn of 7 is
        // stored as 3. An attach with m_vorel_attach set leaves the earlier note as it is.
        if (!m_ctxt->m_vorel_attach)
            m_ddc_est_cnf = {static_cast<uint16_t>(m_hfn % 4), static_cast<uint16_t>(m_frame)};
        // Counted before the send, so the two counters follow the results and not the messages
        // delivered.
        ++time_line()->total_reest.est_cnf__succ_cnt;
    } else {
        ++time_line()->total_reest.est_cnf__fail_cnt;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_PRI | MW_MASK_TST,
             "-> RRC_DDC_EST_CNF r=0x%x numOfMeter=%d(fail_cnt=%d) to=%d result=%s reason=%d\n",
             rnti, cnf.num_of_meter, fail_cnt, est_cnf_timeout, get_rrc_result(result), reason);
    return send_data_record(m_ports.ddc_task, RRC_DDC_EST_CNF, cnf, __func__);
}

// Reports the bearers in state _normal whose add state is _rlc_config, followed by the failed
// meters. The failures are taken from the context whatever result says. The rnti serves the log
// and is not put in the record.
int DeviceRrc::snd_rrc_ddc_reg_cnf(uint16_t rnti, uint8_t result) {
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] m_ctxt=NULL\n", __func__);
        return -1;
    }
    rrc_ddc_meter_reg_cnf_t cnf;
    memset(&cnf, 0, sizeof(cnf));
    cnf.result = result;
    uint8_t fail_cnt = 0;
    cnf.num_of_meter = own_meter_list(cnf.list, _normal, _rlc_config, true, &fail_cnt);
    mw_print(RRC_PRINT_BLK, MW_MASK_ESS | MW_MASK_PRI,
             "-> RRC_DDC_REG_CNF(r=0x%x, numOfMeter=%d(fail=%d)\n", rnti, cnf.num_of_meter,
             fail_cnt);
    return send_data_record(m_ports.ddc_task, RRC_DDC_REG_CNF, cnf, __func__);
}

// Lists the bearers in state _delete, so it has to be sent while they are still in the context.
// Failed registrations are not asked for: they stay stored for a later confirmation, and fail_cnt
// remains 0.
int DeviceRrc::snd_rrc_ddc_dereg_cnf(uint16_t rnti, uint8_t result) {
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] m_ctxt=NULL\n", __func__);
        return -1;
    }
    rrc_ddc_meter_dereg_cnf_t cnf;
    memset(&cnf, 0, sizeof(cnf));
    cnf.result = result;
    uint8_t fail_cnt = 0;
    cnf.num_of_meter = own_meter_list(cnf.list, _delete, 0xFF, false, &fail_cnt);
    mw_print(RRC_PRINT_BLK, MW_MASK_ESS | MW_MASK_PRI,
             "-> RRC_DDC_DEREG_CNF r=0x%x numOfMeter=%d\n", rnti, cnf.num_of_meter);
    return send_data_record(m_ports.ddc_task, RRC_DDC_DEREG_CNF, cnf, __func__);
}

// The timeout comes before the count, and both are uint16_t, so the compiler does not notice if a
// caller swaps them.
int DeviceRrc::snd_rrc_ddc_m6_ind(uint8_t tier_depth, uint16_t retx_timeout, uint16_t retx_count,
                                  uint8_t sr_count) {
    MwMsgBlock* mblk = nullptr;
    auto* ind = rrc_new_request<rrc_ddc_m6_ind_t>(&mblk, __func__);
    if (ind == nullptr)
        return -1;
    ind->tier_depth = tier_depth;
    ind->max_sr_count = sr_count;
    ind->retx_count = retx_count;
    ind->retx_timeout = retx_timeout;
    mblk->SetMsgID(RRC_DDC_M6_IND);
    mw_print(RRC_PRINT_BLK, MW_MASK_ESS | MW_MASK_PRI,
             "-> RRC_DDC_M6_IND tier=%d retx_timeout=%d retx_count=%d sr_count=%d\n", tier_depth,
             retx_timeout, retx_count, sr_count);
    return send_to(m_ports.ddc_task, mblk, __func__);
}

int DeviceRrc::snd_rrc_ddc_end_device_ind(uint16_t rnti, uint32_t equip_id, uint8_t state,
                                          uint8_t vorel_attach) {
    MwMsgBlock* mblk = nullptr;
    auto* ind = rrc_new_request<rrc_ddc_end_device_ind_t>(&mblk, __func__);
    if (ind == nullptr)
        return -1;
    ind->rnti = rnti;
    ind->state = state;
    ind->vorel_attach = vorel_attach;
    ind->equip_id = equip_id;
    mblk->SetMsgID(RRC_DDC_END_DEVICE_IND);
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI | MW_MASK_TST,
             "-> RRC_DDC_END_DEVICE_IND r=0x%x equip=0x%x state=%d vorel_attach=%d\n", rnti,
             equip_id, state, vorel_attach);
    return send_to(m_ports.ddc_task, mblk, __func__);
}

int DeviceRrc::snd_rrc_ddc_wait_for_est_cnf(uint32_t timeout) {
    MwMsgBlock* mblk = nullptr;
    auto* ind = rrc_new_request<rrc_ddc_wait_for_est_cnf_t>(&mblk, __func__);
    if (ind == nullptr)
        return -1;
    ind->timeout = timeout;
    mblk->SetMsgID(RRC_DDC_WAIT_FOR_EST_CNF);
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_PRI, "-> RRC_DDC_WAIT_FOR_EST_CNF to=%d\n",
             timeout);
    return send_to(m_ports.ddc_task, mblk, __func__);
}

// Gives the MAC both identities in one message, the temporary one first; their equal types make
// the order worth checking at each call.
int DeviceRrc::snd_rrc_mac_ctxt_info_req(uint16_t tcrnti, uint16_t crnti) {
    MwMsgBlock* mblk = nullptr;
    auto* req = rrc_new_request<rrc_mac_ctxt_info_req_t>(&mblk, __func__);
    if (req == nullptr)
        return -1;
    req->tcrnti = tcrnti;
    req->crnti = crnti;
    mblk->SetMsgID(RRC_MAC_CTXT_INFO_REQ);
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN | MW_MASK_PRI,
             "-> RRC_MAC_CTXT_INFO_REQ tcr=0x%x cr=0x%x\n", tcrnti, crnti);
    return send_to(m_ports.mac_task, mblk, __func__);
}

// The command is copied field by field, so the MAC's record keeps no reference to msg. The start
// is given by the pair of HFN and frame, and both are needed to place it.
int DeviceRrc::snd_rrc_mac_rlr_set_req(const RelayLinkRscCmd& msg) {
    MwMsgBlock* mblk = nullptr;
    auto* req = rrc_new_request<rrc_mac_rlr_set_req_t>(&mblk, __func__);
    if (req == nullptr)
        return -1;
    req->target_rnti = msg.m_target_rnti;
    req->dl = msg.m_dl;
    req->carrier = msg.m_car;
    req->start_hfn = msg.m_start_hfn;
    req->start_frame = msg.m_start_sfn;
    req->num_of_frame = msg.m_num_of_frame;
    mblk->SetMsgID(RRC_MAC_RLR_SET_REQ);
    mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_PRI,
             "-> RRC_MAC_RLR_SET_REQ r=0x%x is_dl=%d car=%d sfn=%d fr=%d num=%d\n",
             msg.m_target_rnti, msg.m_dl, msg.m_car, msg.m_start_hfn, msg.m_start_sfn,
             msg.m_num_of_frame);
    return send_to(m_ports.mac_task, mblk, __func__);
}

void DeviceRrc::proc_rrc_mac_relay_master_req() {
    // Becoming a relay needs an own context, an m_rrnti and a tier left for children. With a
    // maximum depth of 4, a device at depth 3 may ask, one at depth 4 may not.
    if (m_ctxt == nullptr || m_ctxt->m_rrnti == 0 || m_ctxt->m_tier_depth >= _mib.m_max_tier_depth)
        return;
    m_ctxt->m_relay_master_requested = 1;
    snd_rrc_mac_relay_master_req();
}

int DeviceRrc::snd_rrc_mac_relay_master_req() {
    if (m_ctxt == nullptr)
        return -1;
    // Starts from the system information of the device's own relay, so cell-wide settings pass
    // down unchanged. Power, device id and depth are then replaced by its own: below a relay at
    // depth 1 the device announces depth 2.
    master_mib = _mib;
    master_mib.m_tx_pwr = m_relay_tx_pwr;
    master_mib.m_dev_id = m_ctxt->m_rrnti;
    master_mib.m_cur_tier_depth = m_ctxt->m_tier_depth;
    if (printing(RRC_MASK_MSG))
        master_mib.Show();
    MwMsgBlock* mblk = nullptr;
    int len = 0;
    // The MIB is encoded into the block's data at this point, so all changes to master_mib have to
    // be made before. The fields set afterwards belong to the request record alone.
    auto* req = rrc_pdu_request<rrc_mac_relay_master_req_t>(
        &mblk, master_mib, RRC_RELAY_MASTER_DATA_SIZE, 0, &len, __func__);
    if (req == nullptr)
        return -1;
    req->device_id = m_ctxt->m_rrnti;
    req->rach_mode = master_mib.m_op_mode;
    req->tier_depth = m_ctxt->m_tier_depth;
    req->tx_pow = m_relay_tx_pwr;
    req->rx_pow = m_relay_rx_pwr;
    mblk->SetMsgID(RRC_MAC_RELAY_MASTER_REQ);
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_PRI,
             "-> RRC_MAC_RELAY_MASTER_REQ r=0x%x rach_mode=%d depth=%d tx_pow=%d rx_pow=%d\n",
             req->device_id, req->rach_mode, req->tier_depth, req->tx_pow, req->rx_pow);
    return send_to(m_ports.mac_task, mblk, __func__);
}

// Encodes the release request and hands it to PDCP. The identity goes out twice: inside the
// encoded message for the peer, and in the request record so that PDCP can tell whose bearer to
// use.
int DeviceRrc::MakeRrcReleaseRequest(uint16_t rnti) {
    RrcReleaseRequest msg;
    msg.m_rrcTransactionIdentifier = 0;
    msg.m_crnti = rnti;
    msg.m_cause = 0;
    MwMsgBlock* mblk = nullptr;
    auto* req =
        rrc_srb_pdu_request<rrc_pdcp_pdu_req_t>(&mblk, msg, RRC_RELEASE_REQ_DATA_SIZE, __func__);
    if (req == nullptr)
        return -1;
    req->rnti = rnti;
    // Link 1 is the side that proc_rrc_pdcp_suspend_req counts the own context m_ctxt to.
    req->link = 1;
    req->report_msg_type = RRC_REPORT_NONE;
    mblk->SetMsgID(RRC_PDCP_PDU_REQ);
    if (printing(RRC_MASK_MSG))
        msg.Show();
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, " -> Rrc_Release_Req r=0x%03x\n", rnti);
    return send_to(m_ports.pdcp_task, mblk, __func__);
}
