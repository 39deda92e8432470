// The device role's attach: DDC's establishment request, the choice of the synchronisation, the
// main synchronisation with the MIB, the MAC common configuration, the random access and the
// connection request (M5) to the MAC; and the frame indication that feeds the window checks.
#include <stdlib.h>
#include <string.h>

#include "ddc_msg.h"
#include "device_rrc.h"
#include "kesa_device_param.h"
#include "mac_msg.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"
#include "rrc_timer_handle.h"

// These literals join their neighbours at compile time, so a format string that opens with a
// colour has to end with RRC_RESET or the terminal stays coloured.
#define RRC_RED "\033[1;31m"
#define RRC_YELLOW "\033[1;33m"
#define RRC_RESET "\033[0m"

namespace {

// Meters an M7 can carry.
constexpr uint8_t RRC_MAX_M7_METER = 30;
// Data buffer of the connection request to the MAC.
constexpr int32_t RRC_M5_DATA_SIZE = 32;

// The member order matches the first three parameters of snd_rrc_mac_sync_req. A blind choice
// always carries target 0 here, and a targeted one a nonzero id.
struct SyncChoice {
    uint8_t is_rsync;
    uint8_t is_blind;
    uint16_t target;
};

}  // namespace

// The request of a device that starts its attach (or searches again after sync failures).
static SyncChoice choose_sync(const DeviceRrcDB& db, uint8_t sync_fail_cnt) {
    // In automatic mode the parity of the failure count alternates the two kinds of search, and
    // the tier is not looked at. With a cell id of 0x12, count 0 targets that cell, count 1
    // searches blind for a relay, and count 2 targets the cell again.
    if (db.m_auto_sync) {
        if (sync_fail_cnt % 2 == 1)
            return {1, 1, 0};
        if (db.m_cell_id != 0)
            return {0, 0, db.m_cell_id};
        return {0, 1, 0};
    }
    // Without automatic mode the failure count plays no part, so each retry repeats the same
    // choice. A nonzero tier means relay synchronisation, blind only when no relay target is
    // configured.
    if (db.m_tier != 0)
        return db.m_relay_target != 0 ? SyncChoice{1, 0, db.m_relay_target} : SyncChoice{1, 1, 0};
    if (db.m_cell_id != 0)
        return {0, 0, db.m_cell_id};
    return {0, 1, 0};
}

// Starts an attach only when no context exists. With a context present the request just ends the
// old attach or connection and returns before any of its own fields are stored.
void DeviceRrc::rcv_ddc_rrc_est_req(MwMsgBlock* mblk) {
    const auto* req = rrc_record_in<ddc_rrc_est_req_t>(mblk, __func__);
    if (req == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_ESS | MW_MASK_PRI,
             "<- DDC_RRC_EST_REQ equip_id=0x%x num_of_meter=%d\n", req->equip_id,
             req->num_of_meter);
    // Counted before the context check, so requests that merely end an existing context are
    // included.
    ++time_line()->total_reest.est_req_cnt;
    if (m_ctxt != nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] ctxt already exist r=0x%x\n", __func__,
                 m_ctxt->m_crnti);
        // Before its random access is answered the attach holds no C-RNTI that a release could
        // follow through the lower layers.
        if (m_ctxt->m_state != RRC_CONNECTED && m_ctxt->m_crnti == 0 &&
            m_ctxt->m_release_state == _rrc_no_releasing) {
            abort_attach(__func__);
            return;
        }
        proc_rrc_pdcp_rnti_release_req_all();
        return;
    }
    // The context is allocated before anything from the request is stored, so a failed allocation
    // leaves the device parameters and m_devDB as they were.
    RrcContext* ctxt = AllocOwnContext();
    if (ctxt == nullptr)
        return;
    if (m_ports.mac_set_equipment_id != nullptr)
        m_ports.mac_set_equipment_id(req->equip_id);
    // Seeding with the equipment id lets devices draw different rand() sequences, while the same
    // device restarts the same sequence with each attach. The seed applies to the whole process.
    srand(req->equip_id);
    if (m_ports.device_param != nullptr) {
        m_ports.device_param->equipment_id = req->equip_id;
        m_ports.device_param->service_mode = req->svc_type;
    }
    ctxt->m_equipmentId = req->equip_id;
    ctxt->m_svc_type = req->svc_type;
    // The M7 lists at most 30 meters.
    uint8_t meters = req->num_of_meter;
    if (meters > RRC_MAX_M7_METER) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] num_of_meter=%d cut to %d\n", __func__, meters,
                 RRC_MAX_M7_METER);
        meters = RRC_MAX_M7_METER;
    }
    ctxt->m_num_of_reg_meter = meters;
    ctxt->m_vorel_attach = req->is_vorel_attach;
    // The requested mode matters twice later: snd_rrc_mac_sync_req zeroes the relay subframe
    // counts when it is nonzero, and rcv_mac_rrc_sync_cnf refuses a cell whose MIB names another
    // mode.
    m_devDB.m_service_mode = req->svc_type;

    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] auto_sync=%d tier=%d sync_fail_cnt=%d\n", __func__,
             m_devDB.m_auto_sync, m_devDB.m_tier, m_sync_fail_cnt);
    m_RLR.init_rlr(m_devDB.m_num_ch);
    m_rlr_req.init(m_devDB.m_num_ch);
    m_det_num = 0;
    // The timer starts before the request goes out, because a failed confirm is not handled on
    // arrival but left to this timer.
    start_sync_timer();
    // Must be set before the call below: in this mode snd_rrc_mac_sync_req marks the stored MIB as
    // not decoded.
    m_rsync_mode = rsync_mode__sync_req;
    const SyncChoice c = choose_sync(m_devDB, m_sync_fail_cnt);
    snd_rrc_mac_sync_req(c.is_rsync, c.is_blind, c.target, 1, 0);
}

// A channel count the tables of carriers and requests (6 each) cannot hold.
static bool channel_count_too_big(uint8_t num_ch) {
    return num_ch > RLR_MAX_CARRIERS || num_ch > RLR_REQ_MAX_ITEMS;
}

// Takes the MIB through a chain of checks: result, context, decoding, target, channel count and
// service mode. A confirm that fails one of them returns before stop_sync_timer, so a running sync
// timer goes on and still governs the attempt. Only a MIB that passes them all leads to
// re-establishment or to the common configuration.
void DeviceRrc::rcv_mac_rrc_sync_cnf(MwMsgBlock* mblk) {
    const auto* cnf = rrc_record_in<mac_rrc_sync_cnf_t>(mblk, __func__);
    if (cnf == nullptr)
        return;
    const bool ok = cnf->result == mac_rrc_result_success;
    mw_print(RRC_PRINT_BLK, ok ? (MW_MASK_SGN | MW_MASK_TST) : (MW_MASK_SGN | MW_MASK_ABN),
             "<- MAC_RRC_SYNC_CNF ret=%s fail_cnt=%d\n", get_rrc_result(cnf->result),
             m_sync_fail_cnt);
    if (!ok)
        return;  // the sync timer decides
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null\n", __func__);
        return;
    }
    // The MIB as far as the block's data really goes.
    RrcMasterInformationBlock mib;
    int len = 0;
    if (!decode_info_block(mblk, mib, "MIB", &len, __func__))
        return;
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- MIB", mblk->rd_ptr(), len);
    // Copied from the local only after a full decode, so a malformed block cannot damage the
    // stored MIB. The checks below come after the copy, so _mib also holds a MIB that they refuse.
    _mib = mib;
    // With the main synchronisation the MIB's sender is the cell itself, so the cell id serves as
    // device id. The target check below and the common configuration both rely on this.
    _mib.m_dev_id = _mib.m_cell_id;
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        _mib.Show();
    // A stored target of 0 stands for a blind search and accepts whichever cell answered.
    // Otherwise the ids must match: with target 0x012 a MIB from cell 0x034 is dropped.
    if (m_syncreq__target_dev_id != 0 && m_syncreq__target_dev_id != _mib.m_dev_id) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] syncreq__target_dev_id=0x%03x _mib.m_dev_id=0x%03x\n", __func__,
                 m_syncreq__target_dev_id, _mib.m_dev_id);
        return;
    }
    if (m_syncreq__target_dev_id == 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_SGN,
                 "<- m_devDB.cell_id=0 MIB.cell_id=0x%x\n", _mib.m_cell_id);
        // The blind search is now pinned to the cell it found. While this value stands, a further
        // confirm from a different cell fails the target check above.
        m_syncreq__target_dev_id = _mib.m_cell_id;
    }
    // A count of 7 (3 bits) names more channels than the carrier and request tables hold.
    if (channel_count_too_big(_mib.m_num_ch)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_RED "%s] mib{num_ch=%d} above %d, refused\n" RRC_RESET, __func__,
                 _mib.m_num_ch, RLR_MAX_CARRIERS);
        return;
    }
    // The cell's channel count wins over the configured one: with 1 configured and 3 in the MIB,
    // the device goes on with 3 and sets up its carrier table again. Both counts agree afterwards,
    // so the next test turns on the service mode.
    if (m_devDB.m_num_ch != _mib.m_num_ch) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_RED "%s] FOR TEST dev{num_ch=%d} _mib{num_ch=%d}\n" RRC_RESET, __func__,
                 m_devDB.m_num_ch, _mib.m_num_ch);
        m_devDB.m_num_ch = _mib.m_num_ch;
        m_RLR.init_rlr(m_devDB.m_num_ch);
    }
    if (m_devDB.m_service_mode != _mib.m_service_mode || m_devDB.m_num_ch != _mib.m_num_ch) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_RED "%s] dev{mod=%d num_ch=%d} mib{mod=%d num_ch=%d}\n" RRC_RESET, __func__,
                 m_devDB.m_service_mode, m_devDB.m_num_ch, _mib.m_service_mode, _mib.m_num_ch);
        return;
    }
    // Reset only once the cell has passed every check. In automatic mode the next choice therefore
    // starts from an even count, with the main synchronisation.
    m_sync_fail_cnt = 0;
    m_sync_target = {_mib.m_cell_id, 0, 0};
    // A connected device keeps its context and asks for re-establishment, so the steps of a fresh
    // attach below must not run for it.
    if (reestablish_if_connected())
        return;
    stop_sync_timer();
    snd_rrc_ddc_mib_ind();
    // The initial power is derived from a MIB field that counts down from -45, and the result is
    // doubled: a field of 0 gives -90, a field of 10 gives (-45 - 10) * 2 = -110.
    snd_rrc_mac_common_config_req(_mib.m_cell_id, _mib.m_dev_id, _mib.m_max_tier_depth,
                                  m_devDB.m_service_mode, (-45 - _mib.m_pre_init_target_pwr) * 2,
                                  _mib.m_pre_trans_max, _mib.m_tx_pwr, _mib.m_op_mode);
}

// Chooses the random access that follows the configuration, using the kind of synchronisation that
// snd_rrc_mac_sync_req recorded and the progress through the relay candidates.
void DeviceRrc::rcv_mac_rrc_common_config_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<mac_rrc_common_config_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    const bool ok = rsp->result == mac_rrc_result_success;
    mw_print(RRC_PRINT_BLK, ok ? (MW_MASK_PRI | MW_MASK_TST) : (MW_MASK_PRI | MW_MASK_ABN),
             "<- MAC_RRC_COMMON_CONFIG_RSP ret=%s\n", get_rrc_result(rsp->result));
    // The flag is raised by snd_rrc_mac_common_config_req when a context exists, and cleared just
    // below. One request thus lets through one response, and a duplicate cannot start a second
    // random access.
    if (m_ctxt == nullptr || !m_wait_common_config) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] no attach waits for it, dropped\n", __func__);
        return;
    }
    m_wait_common_config = 0;
    if (!ok) {
        // The attach ends here: no random access follows, DDC is answered now.
        abort_attach(__func__);
        return;
    }
    // After a main synchronisation the access goes straight to the cell. T300 must start before
    // the request, since rcv_mac_rrc_rach_cnf drops a confirm that arrives while T300 is not
    // running.
    if (!m_syncreq_is_rsync) {
        start_T300();
        snd_rrc_mac_rach_req(rach_type_con, _mib.m_cell_id, 0);
    } else if (m_candi_dev_seq >= m_det_num) {
        // The candidate list is used up, so the device connects to the one described by _mib. The
        // parity of its tier depth fills the odd-frame argument: depth 1 or 3 gives 1, depth 2
        // gives 0.
        start_T300();
        snd_rrc_mac_rach_req(rach_type_con, _mib.m_dev_id, _mib.m_cur_tier_depth % 2);
    } else {
        // Here m_candi_dev_seq is below m_det_num, which keeps the index within the detected
        // entries. With 3 detected, positions 0 to 2 each ask a candidate for its SIB, and
        // position 3 takes the connection branch above.
        const sync__dev_info_t& cand = m_relay_dev_candi_list[m_candi_dev_seq];
        // This access runs under the SIB timer instead of T300, so its confirm does not lead to an
        // M5 unless T300 is running as well.
        start_sib_timer();
        snd_rrc_mac_rach_req(rach_type_sib, cand.dev_id, cand.is_odd_frame);
    }
}

// Turns the answer to the connection's random access into either the M5 or the end of the attach.
void DeviceRrc::rcv_mac_rrc_rach_cnf(MwMsgBlock* mblk) {
    const auto* cnf = rrc_record_in<mac_rrc_rach_cnf_t>(mblk, __func__);
    if (cnf == nullptr)
        return;
    const bool ok = cnf->result == mac_rrc_result_success;
    mw_print(RRC_PRINT_BLK, ok ? (MW_MASK_PRI | MW_MASK_TST) : (MW_MASK_PRI | MW_MASK_ABN),
             ok ? "<- MAC_RRC_RACH_CNF r=0x%x dl_snr=%d result=%d\n"
                : RRC_RED "<- MAC_RRC_RACH_CNF r=0x%x dl_snr=%d result=%d\n" RRC_RESET,
             cnf->rnti, cnf->dl_snr, cnf->result);
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] m_ctxt=NULL\n" RRC_RESET, __func__);
        return;
    }
    // Only the random access of the attach under way (T300 runs from its request until the M6)
    // is answered here, and only once.
    if (m_timer_T300 == nullptr || m_ctxt->m_crnti != 0 ||
        m_ctxt->m_release_state != _rrc_no_releasing) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x not awaited (cr=0x%x T300=0x%x), dropped\n", __func__, cnf->rnti,
                 m_ctxt->m_crnti, rrc_handle_of(m_timer_T300));
        return;
    }
    if (!ok) {
        if (m_timer_T300 != nullptr)
            stop_T300(__func__, __LINE__);
        // The check above let only a C-RNTI of 0 through, so DDC is told of the failure with 0.
        // The context must outlive this call, as the argument is read from it.
        snd_rrc_ddc_est_cnf(m_ctxt->m_crnti, 0, 1, 0);
        end_own_context();
        return;
    }
    // Storing the C-RNTI also closes the gate above: a repeated confirm finds it nonzero and is
    // dropped, so no second M5 goes out.
    m_ctxt->m_crnti = cnf->rnti;
    m_ctxt->m_dlSnr = cnf->dl_snr;
    sndRrcConnectionRequest(cnf->rnti, cnf->dl_snr);
}

void DeviceRrc::rcv_mac_rrc_frame_info_ind(MwMsgBlock* mblk) {
    const auto* ind = rrc_record_in<mac_rrc_frame_info_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    m_hfn = ind->hf;
    m_frame = ind->frame;
    m_sf = ind->subframe;
    // Both window checks work on the hyper frame number modulo 256. The cast in the second call
    // has the same effect as the remainder here: 300 becomes 44 in both.
    m_RLR.check_rlr_release(static_cast<uint8_t>(ind->hf % 256), ind->frame);
    m_rlr_req.check_rlr_req_release(static_cast<uint8_t>(ind->hf), ind->frame);
}

// ---------------------------------------------------------------------------------------------
// Requests of the attach.
// ---------------------------------------------------------------------------------------------

bool DeviceRrc::decode_info_block(MwMsgBlock* mblk, RrcMasterInformationBlock& info,
                                  const char* what, int* len, const char* func) {
    *len = mblk->rd_ptr() != nullptr ? mblk->Length() : 0;
    // The length is tested first, since a negative value cast to size_t would become a huge size.
    // A block without data counts as length 0 and is refused here too.
    if (*len <= 0 || rrc_decode_pdu(info, mblk->rd_ptr(), static_cast<size_t>(*len)) < 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] %s short or malformed len=%d, dropped\n", func,
                 what, *len);
        return false;
    }
    return true;
}

// Returns true when it has taken over, which tells the caller to stop its attach steps. Without a
// context, or before RRC_CONNECTED, it changes nothing.
bool DeviceRrc::reestablish_if_connected() {
    if (m_ctxt == nullptr || m_ctxt->m_state != RRC_CONNECTED)
        return false;
    if (m_timer_T311 != nullptr)
        stop_T311();
    // T311 ends and T301 starts before the request leaves, so the wait for the answer is already
    // timed when MAC receives it.
    start_T301(m_ctxt);
    snd_rrc_mac_reestablish_req(m_ctxt->m_crnti, m_ctxt->m_reest__cause_type);
    return true;
}

// Besides sending the request, this records what rcv_mac_rrc_sync_cnf and
// rcv_mac_rrc_common_config_rsp later decide by. That state is written before the block is
// obtained, so it has changed even when -1 is returned.
int DeviceRrc::snd_rrc_mac_sync_req(uint8_t is_rsync, uint8_t is_blind_search, uint16_t target_id,
                                    uint8_t en_agc, uint8_t is_odd_sync) {
    if (m_rsync_mode == rsync_mode__sync_req) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ESS, "%s] _mib.decode_ok=0\n", __func__);
        _mib.decode_ok = 0;
    }
    m_syncreq_is_rsync = is_rsync ? 1 : 0;
    // A blind search stores 0 whatever target_id holds, because the confirm handler reads 0 as no
    // fixed target. The message itself still carries target_id as given.
    m_syncreq__target_dev_id = is_blind_search ? 0 : target_id;
    MwMsgBlock* mblk = nullptr;
    rrc_mac_sync_req_t* req = rrc_new_request<rrc_mac_sync_req_t>(&mblk, __func__);
    if (req == nullptr)
        return -1;
    const DeviceRrcDB& db = m_devDB;
    req->type = is_rsync;
    req->search_mode = is_blind_search;
    req->target_id = target_id;
    req->ch_index = db.m_ch_index;
    req->num_ch = db.m_num_ch;
    req->num_frame = db.m_num_fr;
    req->num_subfr = db.m_num_sf;
    // A nonzero service mode reports no relay subframes, whatever counts are configured.
    req->num_relay_subfr = db.m_service_mode ? 0 : db.m_num_sf_relay;
    req->num_relay_sps_subfr = db.m_service_mode ? 0 : db.m_num_sf_relay_sps;
    req->size_pre = db.m_size_pre;
    req->rf_band = db.m_rf_band;
    req->en_agc = en_agc;
    req->is_odd_sync = is_odd_sync;
    mblk->SetMsgID(RRC_MAC_SYNC_REQ);
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN,
             RRC_YELLOW
             "-> RRC_MAC_SYNC_REQ %s mode=%s type=%s %d/%d en_agc=%s is_odd_sync=%d "
             "target=0x%03x rf=%d car=%d/%d fr=%d sf=%d/%d/%d\n" RRC_RESET,
             is_rsync ? "relay" : "main", get_rrc_rsync_mode_type(m_rsync_mode),
             is_blind_search ? "blind" : "target", m_candi_dev_seq, m_det_num,
             en_agc ? "agc" : "fix", is_odd_sync, target_id, req->rf_band, req->ch_index,
             req->num_ch, req->num_frame, req->num_subfr, req->num_relay_subfr,
             req->num_relay_sps_subfr);
    return send_to(m_ports.mac_task, mblk, __func__);
}

// Asks MAC for the common configuration and arms the wait for its response. The values come from
// the caller, apart from the two fixed random access settings.
int DeviceRrc::snd_rrc_mac_common_config_req(uint16_t cell_id, uint16_t dev_id, uint8_t max_tier,
                                             uint8_t mode, int32_t init_pwr, uint8_t pre_tans_max,
                                             uint8_t ref_pwr, uint8_t rach_mode) {
    MwMsgBlock* mblk = nullptr;
    auto* req = rrc_new_request<rrc_mac_common_config_req_t>(&mblk, __func__);
    if (req == nullptr)
        return -1;
    req->gw_id = cell_id;
    req->dev_id = dev_id;
    req->tier_depth = max_tier;
    req->service_mode = mode;
    req->rach_numberOfRA_Preambles = 64;
    req->rach_powerRampingStep = 4;
    req->preamble_initial_target_pwr = init_pwr;
    req->rach_preambleTransMax = pre_tans_max;
    req->ref_signal_pwr = ref_pwr;
    req->rach_mode = rach_mode;
    mblk->SetMsgID(RRC_MAC_COMMON_CONFIG_REQ);
    // Set before sending so that the response finds it, and only after the block was obtained, so
    // a failed allocation leaves no wait behind. Without a context no response is expected.
    m_wait_common_config = m_ctxt != nullptr ? 1 : 0;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI | MW_MASK_TST,
             "-> RRC_MAC_COMMON_CONFIG_REQ gw=0x%x dev=0x%x init_pwr=%d trans_mx=%d ref_pwr=%d "
             "rach_mode=%d\n",
             cell_id, dev_id, init_pwr, pre_tans_max, ref_pwr, rach_mode);
    return send_to(m_ports.mac_task, mblk, __func__);
}

// Ends an attach that has not reached a connection. The order matters: MAC is stopped first, DDC
// is then answered with the C-RNTI read from the context, and the context goes last. Without a
// context nothing is sent.
void DeviceRrc::abort_attach(const char* func) {
    if (m_ctxt == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] attach of equip_id=0x%x ends\n", func,
             m_ctxt->m_equipmentId);
    snd_rrc_mac_stop_req();
    snd_rrc_ddc_est_cnf(m_ctxt->m_crnti, 0, 1, 0);
    end_own_context();
}

// The C-RNTI and equipment id sent are those of the context, which is why a context is required.
// The rnti argument appears only in the error print.
int DeviceRrc::snd_rrc_mac_reestablish_req(uint16_t rnti, uint8_t cause) {
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null r=0x%x", __func__, rnti);
        return -1;
    }
    MwMsgBlock* mblk = nullptr;
    auto* req = rrc_new_request<rrc_mac_reestablish_req_t>(&mblk, __func__);
    if (req == nullptr)
        return -1;
    req->rnti = m_ctxt->m_crnti;
    req->equip_id = m_ctxt->m_equipmentId;
    req->cause = cause;
    mblk->SetMsgID(RRC_MAC_REESTABLISH_REQ);
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES, "-> RRC_MAC_REESTABLISH_REQ r=0x%x equip_id=0x%x\n",
             req->rnti, req->equip_id);
    return send_to(m_ports.mac_task, mblk, __func__);
}

int DeviceRrc::snd_rrc_ddc_mib_ind() {
    MwMsgBlock* mblk = nullptr;
    auto* ind = rrc_new_request<rrc_ddc_sysinfo_ind_t>(&mblk, __func__);
    if (ind == nullptr)
        return -1;
    ind->rach_mode = _mib.m_op_mode;
    ind->preamble_trans_max = _mib.m_pre_trans_max;
    // The MIB indication can be built without a context; the tier depth is then reported as 0.
    ind->tier_depth = m_ctxt != nullptr ? m_ctxt->m_tier_depth : 0;
    mblk->SetMsgID(RRC_DDC_MIB_IND);
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "-> RRC_DDC_MIB_IND\n");
    return send_to(m_ports.ddc_task, mblk, __func__);
}

// Builds the M5 from what rcv_ddc_rrc_est_req stored in the context and the C-RNTI and SNR of the
// random access confirm. It returns -1 when there is no context or no block could be made.
int DeviceRrc::sndRrcConnectionRequest(uint16_t rnti, uint8_t dl_snr) {
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null r=0x%x", __func__, rnti);
        return -1;
    }
    RrcConnectionReq m5;
    m5.m_tr_id = 0;
    m5.u.m_crnti = rnti;
    m5.m_equipmentId = m_ctxt->m_equipmentId;
    m5.m_serviceType = m_ctxt->m_svc_type;
    // Any nonzero setting is reduced to 1 here and in the next line, so the message carries plain
    // 0 or 1 flags.
    m5.m_relay_master = m_devDB.m_is_relay_master ? 1 : 0;
    m5.m_vorel_attach = m_ctxt->m_vorel_attach ? 1 : 0;
    m5.m_dl_snr = dl_snr;
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        m5.Show();
    MwMsgBlock* mblk = nullptr;
    int len = 0;
    auto* req = rrc_pdu_request<rrc_mac_pdu_req_t>(&mblk, m5, RRC_M5_DATA_SIZE, 0, &len, __func__);
    if (req == nullptr)
        return -1;
    req->rnti = rnti;
    req->link = 1;
    req->type = type_rrc_connection_req;
    mblk->SetMsgID(RRC_MAC_PDU_REQ);
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, "-> M5(RrcConnectionRequest) r=0x%x equip_id=0x%08x\n",
             rnti, m5.m_equipmentId);
    // Counted once the M5 is encoded, before send_to reports its result, so a failed send is
    // included while a failed encoding is not.
    ++time_line()->tx_message.m5_cnt;
    return send_to(m_ports.mac_task, mblk, __func__);
}
