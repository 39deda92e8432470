// The device role's search among relays: the relay synchronisation's answer in each of its three
// modes, the system information of each candidate and its acceptance, the end of the search, the
// waits for synchronisation and system information, and the search again after a lost link.
#include <string.h>

#include "ddc_msg.h"
#include "device_rrc.h"
#include "mac_msg.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"
#include "rrc_timer_handle.h"

#define RRC_RED "\033[1;31m"
#define RRC_GREEN "\033[1;32m"
#define RRC_YELLOW "\033[1;33m"
#define RRC_RESET "\033[0m"

namespace {

// Candidates kept of a relay synchronisation, and the reference-power margin below the first
// that drops a further one.
constexpr uint8_t RRC_MAX_KEPT_CANDIDATES = 2;
constexpr int RRC_CANDIDATE_PWR_MARGIN = 15;
// Bounds the index into the answer's dev array in relay_search_result, beside the bound that
// m_det_num gives.
constexpr int RRC_RSYNC_DEVICES = 8;
// Main-link SNR at which a device not yet attached goes to the gateway itself.
constexpr int RRC_MAIN_SNR_FOR_GATEWAY = 3;
// Failed answers and expiries of the SIB timer add to the same counter, so one failed answer and
// two silences already use up a candidate.
constexpr uint8_t RRC_SIB_FAIL_LIMIT = 3;
// Compared in proc_reest__sync_req: at a count of 5 another synchronisation is still requested, at
// 6 the contexts are released instead.
constexpr uint8_t RRC_SYNC_FAIL_LIMIT = 6;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The relay synchronisation's answer.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::rcv_mac_rrc_rsync_cnf(MwMsgBlock* mblk) {
    // The answer is read against m_rsync_mode, so the mode has to be set before a request goes
    // out. In the sib_req and con_req modes one named relay was asked for and is checked here; in
    // another mode the answer lists the relays heard and goes to relay_search_result.
    const auto* cnf = rrc_record_in<mac_rrc_rsync_cnf_t>(mblk, __func__);
    if (cnf == nullptr)
        return;
    const bool ok = cnf->result == mac_rrc_result_success;
    mw_print(RRC_PRINT_BLK, ok ? MW_MASK_SGN : (MW_MASK_SGN | MW_MASK_ABN),
             "<- MAC_RRC_RSYNC_CNF mode=%s ret=%s main_snr=%d fail_cnt=%d\n",
             get_rrc_rsync_mode_type(m_rsync_mode), get_rrc_result(cnf->result), cnf->main_snr,
             m_sync_fail_cnt);
    // A failure in the sib_req mode gives up this candidate at once. In the other modes nothing is
    // stopped or sent here, so a running timer goes on and its expiry decides.
    if (!ok) {
        if (m_rsync_mode == rsync_mode__sib_req)
            proc_rcv_sib_cnf();
        return;
    }
    if (m_rsync_mode == rsync_mode__con_req || m_rsync_mode == rsync_mode__sib_req) {
        if (m_timer_Sync != nullptr)
            stop_sync_timer();
        // A count other than 1 is logged but does not reject the answer: dev[0] alone is judged
        // below.
        if (cnf->det_num != 1)
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     RRC_RED
                     "%s] mode=%s det_num=%d syncreq__target_dev_id=0x%x force num=1\n" RRC_RESET,
                     __func__, get_rrc_rsync_mode_type(m_rsync_mode), cnf->det_num,
                     m_syncreq__target_dev_id);
        const uint16_t target = m_syncreq__target_dev_id;
        // A target of 0 means that no device was named and matches nothing, not even an answer
        // whose dev_id is 0.
        const bool is_target = target != 0 && cnf->dev[0].dev_id == target;
        if (m_rsync_mode == rsync_mode__con_req) {
            if (is_target) {
                mw_print(RRC_PRINT_BLK, MW_MASK_TST,
                         "mode=%s det_num=%d syncreq__target_dev_id=0x%x dev_id=0x%d "
                         "is_odd_frame=%d ref_pwr=%d\n",
                         get_rrc_rsync_mode_type(m_rsync_mode), 1, target, cnf->dev[0].dev_id,
                         cnf->dev[0].is_odd_frame, cnf->dev[0].ref_sig_pwr);
                // The mode is con_req by now, so proc_rcv_sib_cnf skips its walk over the
                // candidates and goes on to configure the MAC from _mib.
                proc_rcv_sib_cnf();
            }
            return;
        }
        if (!is_target) {
            mw_print(
                RRC_PRINT_BLK, MW_MASK_ABN,
                RRC_RED
                "%s] mode=%s det_num=%d syncreq__target_dev_id=0x%x rcv_dev_id=0x%x\n" RRC_RESET,
                __func__, get_rrc_rsync_mode_type(m_rsync_mode), 1, target, cnf->dev[0].dev_id);
            // Another relay than the candidate answered. It counts as this candidate's outcome,
            // and the walk goes on to the next one.
            proc_rcv_sib_cnf();
            return;
        }
        // proc_rcv_sib_cnf can move the index one behind the last kept candidate, so it is checked
        // before the entry is written.
        if (m_candi_dev_seq >= RRC_MAX_RELAY_CANDIDATES)
            return;
        // The entry is refreshed with the frame parity and power of this newer answer.
        // rcv_mac_rrc_sib_cnf later copies it to m_sync_target if the relay is accepted.
        sync__dev_info_t& cand = m_relay_dev_candi_list[m_candi_dev_seq];
        cand = {cnf->dev[0].dev_id, cnf->dev[0].is_odd_frame, cnf->dev[0].ref_sig_pwr};
        mw_print(RRC_PRINT_BLK, MW_MASK_TST,
                 "mode=%s det_num=%d syncreq__target_dev_id=0x%03x dev_id=0x%x is_odd_frame=%d "
                 "ref_pwr=%d\n",
                 get_rrc_rsync_mode_type(m_rsync_mode), 1, target, cand.dev_id, cand.is_odd_frame,
                 cand.ref_sig_pwr);
        // The candidate's own settings are unknown until its system information has been read, so
        // 8, -98, 7 and 1 stand in the places that proc_rcv_sib_cnf fills from _mib, and the
        // measured power stands where it passes m_tx_pwr.
        snd_rrc_mac_common_config_req(m_devDB.m_cell_id, cand.dev_id, 8, m_devDB.m_service_mode,
                                      -98, 7, cand.ref_sig_pwr, 1);
        return;
    }
    relay_search_result(mblk, *cnf);
}

// Turns the list of relays heard into at most two candidates and asks the MAC to synchronise to
// the first. The exits for a missing MIB byte, an empty list or a wrong target leave the sync
// timer alone, so a running one still ends the wait.
void DeviceRrc::relay_search_result(MwMsgBlock* mblk, const mac_rrc_rsync_cnf_t& cnf) {
    // Cleared for each successful answer that gets here, even one that is dropped further down, so
    // the limit in proc_reest__sync_req counts failures in a row.
    m_sync_fail_cnt = 0;
    // Without an own context there is nothing to attach, so the MAC is told to stop and the list
    // is ignored.
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null\n", __func__);
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] after sync_timer expired\n", __func__);
        snd_rrc_mac_stop_req();
        return;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] main_snr=%d auto_sync=%d state=%s gw_first=%d\n",
             __func__, cnf.main_snr, m_devDB.m_auto_sync, get_rrc_conn_state(m_ctxt->m_state),
             m_devDB.m_gw_first);
    // All three conditions must hold. With m_gw_first set and no connection, a main_snr of 3 turns
    // to the gateway, while 2 goes on with the relays.
    if (m_ctxt->m_state != RRC_CONNECTED && cnf.main_snr >= RRC_MAIN_SNR_FOR_GATEWAY &&
        (m_devDB.m_auto_sync || m_devDB.m_gw_first)) {
        // The gateway itself is heard: synchronise to it.
        if (m_timer_Sync != nullptr)
            stop_sync_timer();
        snd_rrc_ddc_re_sync_ind();
        start_sync_timer();
        // The first argument is 0 for the gateway, named by its cell id, and 1 in the requests for
        // a relay, named by its device id.
        snd_rrc_mac_sync_req(0, 0, m_devDB.m_cell_id, 0, 0);
        return;
    }
    // The relay MIB byte, when the block carries one.
    if (mblk->rd_ptr() == nullptr || mblk->Length() < 1) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] no relay MIB byte, dropped\n", __func__);
        return;
    }
    // The byte is split up for the log and has no part in the selection. For 0x35 the log shows
    // id_odd=1, rach_enable=1 and ref_pwr=5(20).
    const uint8_t rmib = mblk->rd_ptr()[0];
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN | MW_MASK_TST,
             "<- R-MIB is_relay=%d det_num=%d dl_snr=%d id_odd=%d rach_enable=%d ref_pwr=%d(%d)\n",
             cnf.isRelay, cnf.det_num, cnf.dl_snr, (rmib >> 5) & 1, (rmib >> 4) & 1, rmib & 0x0F,
             (rmib & 0x0F) + 15);
    if (cnf.det_num == 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] det_num==0\n", __func__);
        return;
    }
    const uint16_t target = m_syncreq__target_dev_id;
    // When a target is named, the answer has to hold exactly that one device; a list that has it
    // among others is dropped too.
    if (target != 0 && (cnf.det_num != 1 || cnf.dev[0].dev_id != target)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] syncreq__target_dev_id=0x%03x cnf->det_num=%d dev[0].dev_id=0x%03x\n",
                 __func__, target, cnf.det_num, cnf.dev[0].dev_id);
        return;
    }
    m_det_num = cnf.det_num < RRC_MAX_RELAY_CANDIDATES ? cnf.det_num : RRC_MAX_RELAY_CANDIDATES;
    if (m_det_num > RRC_MAX_KEPT_CANDIDATES) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RRC_RED "%s] det_num=%d force setting\n" RRC_RESET,
                 __func__, m_det_num);
        // proc_rcv_sib_cnf also reads the entry at index m_det_num, one behind the last kept, so
        // the number kept must stay below the size of the candidate list.
        m_det_num = RRC_MAX_KEPT_CANDIDATES;
    }
    for (int i = 0; i < m_det_num && i < RRC_RSYNC_DEVICES; ++i) {
        // Powers compared as ints: a weak first device must not wrap the margin.
        if (i > 0 && static_cast<int>(cnf.dev[i].ref_sig_pwr) + RRC_CANDIDATE_PWR_MARGIN <=
                         static_cast<int>(cnf.dev[0].ref_sig_pwr)) {
            // The list is cut at the first device that is too weak against dev[0], and later ones
            // are not looked at. If dev[0] has 60, a second one with 45 is dropped, as 45 + 15 <=
            // 60, and one with 46 is kept. Entry 0 is exempt, so at least one candidate remains.
            m_det_num = static_cast<uint8_t>(i);
            break;
        }
        m_relay_dev_candi_list[i] = {cnf.dev[i].dev_id, cnf.dev[i].is_odd_frame,
                                     cnf.dev[i].ref_sig_pwr};
        mw_print(RRC_PRINT_BLK, MW_MASK_TST, "[%d] dev_id=0x%x is_odd_frame=%d ref_pwr=%d\n", i,
                 cnf.dev[i].dev_id, cnf.dev[i].is_odd_frame, cnf.dev[i].ref_sig_pwr);
    }
    // A true result ends the search here, before a candidate is asked for its system information.
    if (reestablish_if_connected())
        return;
    if (m_timer_Sync != nullptr)
        stop_sync_timer();
    snd_rrc_ddc_rsync_ind(3, 10, m_det_num);
    // Index, failure count and mode are set before the request, because the answer and both
    // timeouts are judged by them.
    m_sib_fail_cnt = 0;
    m_candi_dev_seq = 0;
    m_rsync_mode = rsync_mode__sib_req;
    start_sync_timer();
    snd_rrc_mac_sync_req(1, 0, m_relay_dev_candi_list[0].dev_id, 1,
                         m_relay_dev_candi_list[0].is_odd_frame);
}

// ---------------------------------------------------------------------------------------------
// A candidate's system information.
// ---------------------------------------------------------------------------------------------

bool DeviceRrc::sib_accepted(const mac_rrc_sib_cnf_t& cnf) const {
    // Judges the candidate in sib against the best one so far in _mib. The caller has already
    // checked that sib decoded and fits this device. The rules exclude each other: automatic
    // search first, then a named relay, then a wanted tier.
    const DeviceRrcDB& db = m_devDB;
    if (db.m_auto_sync) {
        // The relay must lie above the configured tier: with m_tier 3 a depth of 2 passes and 3 is
        // refused.
        if (sib.m_cur_tier_depth >= db.m_tier) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     RRC_RED
                     "%s] auto_sync=1 db.tier=%d sib[cell=0x%x dev=0x%x depth=%d "
                     "dl_snr=%d]\n" RRC_RESET,
                     __func__, db.m_tier, sib.m_cell_id, sib.m_dev_id, sib.m_cur_tier_depth,
                     sib.dl_snr);
            return false;
        }
        // The first candidate replaces whatever _mib held from before. A later one must be
        // shallower, or equally deep with a better SNR: against a kept depth 2 with SNR 10, depth
        // 1 with SNR 4 wins, while depth 2 with SNR 10 loses.
        return m_candi_dev_seq == 0 || _mib.m_cur_tier_depth > sib.m_cur_tier_depth ||
               (_mib.m_cur_tier_depth == sib.m_cur_tier_depth && sib.dl_snr > _mib.dl_snr);
    }
    // With a named relay its identity decides alone; depth and SNR are not compared.
    if (db.m_relay_target != 0)
        return cnf.rach_target_rnti == db.m_relay_target;
    // Nothing is kept yet, so the relay must be exactly one tier above the wanted one: m_tier 2
    // needs depth 1. Computed as int, m_tier 0 gives -1 instead of wrapping round to a large
    // depth.
    if (!_mib.decode_ok)
        return static_cast<int>(sib.m_cur_tier_depth) == static_cast<int>(db.m_tier) - 1;
    return sib.m_cur_tier_depth == db.m_tier && sib.dl_snr > _mib.dl_snr;
}

void DeviceRrc::rcv_mac_rrc_sib_cnf(MwMsgBlock* mblk) {
    const auto* cnf = rrc_record_in<mac_rrc_sib_cnf_t>(mblk, __func__);
    if (cnf == nullptr)
        return;
    const bool ok = cnf->result == mac_rrc_result_success;
    mw_print(RRC_PRINT_BLK, ok ? (MW_MASK_PRI | MW_MASK_TST) : (MW_MASK_PRI | MW_MASK_ABN),
             "<- MAC_RRC_SIB_CNF r=0x%x dl_snr=%d ret=%s fail_cnt=%d\n", cnf->rach_target_rnti,
             cnf->dl_snr, get_rrc_result(cnf->result), m_sib_fail_cnt);
    // Behind the end of the list an all-zero entry is used instead of a read out of bounds.
    const sync__dev_info_t cand = m_candi_dev_seq < RRC_MAX_RELAY_CANDIDATES
                                      ? m_relay_dev_candi_list[m_candi_dev_seq]
                                      : sync__dev_info_t{0, 0, 0};
    if (!ok) {
        if (m_timer_SIB != nullptr)
            stop_sib_timer();
        ++m_sib_fail_cnt;
        // The first and second failure ask the same candidate again, with the timer started before
        // the request. The third gives it up.
        if (m_sib_fail_cnt < RRC_SIB_FAIL_LIMIT) {
            start_sib_timer();
            snd_rrc_mac_rach_req(rach_type_sib, cand.dev_id, cand.is_odd_frame);
            return;
        }
        proc_rcv_sib_cnf();
        return;
    }
    // The information as far as the block's data really goes; a short one leaves the SIB timer
    // to ask again.
    RrcMasterInformationBlock info;
    int len = 0;
    if (!decode_info_block(mblk, info, "SIB", &len, __func__))
        return;
    m_sib_fail_cnt = 0;
    if (m_timer_SIB != nullptr)
        stop_sib_timer();
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN | MW_MASK_TST, RRC_GREEN "<- SIB" RRC_RESET,
                 mblk->rd_ptr(), len);
    // sib is overwritten only after the decode succeeded, so a short block leaves the earlier
    // contents in place. The SNR and the device id come from the confirmation, not from the
    // decoded block.
    sib = info;
    sib.dl_snr = static_cast<int8_t>(cnf->dl_snr);
    sib.m_dev_id = cnf->rach_target_rnti;
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        sib.Show();
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
             "m_get_sib_seq=%d sib[cell=0x%x dev=0x%x depth=%d dl_snr=%d]\n", m_candi_dev_seq,
             sib.m_cell_id, sib.m_dev_id, sib.m_cur_tier_depth, sib.dl_snr);
    // Checked before the count is adopted below, as the relay-link tables are set up with it.
    // Clearing decode_ok refuses this relay, but the walk still goes on at the end of the method.
    if (sib.m_num_ch > RLR_MAX_CARRIERS || sib.m_num_ch > RLR_REQ_MAX_ITEMS) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_RED "%s] sib{num_ch=%d} above %d, refused\n" RRC_RESET, __func__, sib.m_num_ch,
                 RLR_MAX_CARRIERS);
        sib.decode_ok = 0;
    } else if (m_devDB.m_num_ch != sib.m_num_ch) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_RED "%s] FOR TEST dev{num_ch=%d} sib{num_ch=%d}\n" RRC_RESET, __func__,
                 m_devDB.m_num_ch, sib.m_num_ch);
        m_devDB.m_num_ch = sib.m_num_ch;
        m_RLR.init_rlr(m_devDB.m_num_ch);
    }
    // A differing carrier count within the limits has been adopted above, so at this point it is
    // the service mode that can refuse the relay.
    if (sib.decode_ok &&
        (m_devDB.m_service_mode != sib.m_service_mode || m_devDB.m_num_ch != sib.m_num_ch)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_RED "%s] dev{mode=%d num_car=%d} sib{mode=%d num_car=%d}\n" RRC_RESET,
                 __func__, m_devDB.m_service_mode, m_devDB.m_num_ch, sib.m_service_mode,
                 sib.m_num_ch);
        sib.decode_ok = 0;
    }
    // A relay already at the maximum depth has no tier left below it: with a maximum of 4, depth 3
    // passes and 4 is refused.
    if (sib.decode_ok && sib.m_cur_tier_depth >= sib.m_max_tier_depth) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] cur_tier_depth=%d max_tier_depth=%d\n", __func__,
                 sib.m_cur_tier_depth, sib.m_max_tier_depth);
        sib.decode_ok = 0;
    }
    if (sib.decode_ok && sib_accepted(*cnf)) {
        // _mib and m_sync_target must change together. The end of the search synchronises to the
        // one and configures the MAC from the other, so both have to name the same relay.
        _mib = sib;
        m_sync_target = cand;
    }
    if (_mib.decode_ok)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_YELLOW "%s] mib[cell=0x%x dev=0x%x depth=%d dl_snr=%d]\n" RRC_RESET, __func__,
                 _mib.m_cell_id, _mib.m_dev_id, _mib.m_cur_tier_depth, _mib.dl_snr);
    // Reached for an accepted and a refused relay alike, since either way this candidate is done.
    proc_rcv_sib_cnf();
}

// ---------------------------------------------------------------------------------------------
// The end of the relay search.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::proc_rcv_sib_cnf() {
    // Each outcome of a candidate, good, failed or timed out, comes through here. With m_det_num 2
    // the index goes from 0 to 1 and then to 2, each step sending a request; the next call finds 2
    // < 2 false and falls through to the decision.
    if (m_rsync_mode == rsync_mode__sib_req && m_candi_dev_seq < m_det_num) {
        // After the last candidate this names the entry behind it, which the search left empty;
        // its outcome comes back here with the index equal to the count.
        ++m_candi_dev_seq;
        m_sib_fail_cnt = 0;
        start_sync_timer();
        const sync__dev_info_t& cand = m_relay_dev_candi_list[m_candi_dev_seq];
        snd_rrc_mac_sync_req(1, 0, cand.dev_id, 1, cand.is_odd_frame);
        return;
    }
    if (!_mib.decode_ok) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_RED "%s] det_num=%d candi_seq=%d mib.decode=0 want_tier=%d\n" RRC_RESET,
                 __func__, m_det_num, m_candi_dev_seq, m_devDB.m_tier);
        if (m_ctxt != nullptr) {
            // The confirmation has to go first: it takes the identity from m_ctxt and is refused
            // once that is gone.
            snd_rrc_ddc_est_cnf(m_ctxt->m_crnti, 0, 1, 0);
            end_own_context();
        }
        return;
    }
    if (m_rsync_mode == rsync_mode__sib_req) {
        // The mode changes before a new synchronisation is sent, so that its answer leads back
        // here past both sib_req branches.
        m_rsync_mode = rsync_mode__con_req;
        mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] rsync_mode=%s\n", __func__,
                 get_rrc_rsync_mode_type(m_rsync_mode));
        // The MAC was led through the candidates in order, so the last one needs no new
        // synchronisation. With 0x11 and 0x12 as candidates, keeping 0x12 goes straight on and
        // keeping 0x11 synchronises again. The test for a count above 0 keeps the index from
        // becoming -1.
        const bool last_is_kept =
            m_det_num > 0 && m_relay_dev_candi_list[m_det_num - 1].dev_id == m_sync_target.dev_id;
        if (!last_is_kept) {
            // The relay the MAC is on is not the kept one: synchronise to that one again.
            snd_rrc_ddc_re_sync_ind();
            start_sync_timer();
            snd_rrc_mac_sync_req(1, 0, m_sync_target.dev_id, 1, m_sync_target.is_odd_frame);
            return;
        }
    }
    if (reestablish_if_connected())
        return;
    // The device sits one tier below its relay: a relay at depth 1 puts it at 2.
    if (m_ctxt != nullptr)
        m_ctxt->m_tier_depth = static_cast<uint8_t>(_mib.m_cur_tier_depth + 1);
    snd_rrc_ddc_mib_ind();
    // The target power is turned into the MAC's value by (-45 - p) * 2, so p = 4 gives -98, the
    // figure used while the candidates are being read.
    snd_rrc_mac_common_config_req(m_devDB.m_cell_id, _mib.m_dev_id, _mib.m_max_tier_depth,
                                  m_devDB.m_service_mode, (-45 - _mib.m_pre_init_target_pwr) * 2,
                                  _mib.m_pre_trans_max, _mib.m_tx_pwr, _mib.m_op_mode);
}

// Tries the kept relay again, once per call. T311 guards each attempt, and its expiry counts a
// failure and calls this method again until the limit ends the attempts.
void DeviceRrc::proc_reest__sync_req() {
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_TST, RRC_RED "%s] sync_fail_cnt=%d\n" RRC_RESET,
             __func__, m_sync_fail_cnt);
    if (m_sync_fail_cnt < RRC_SYNC_FAIL_LIMIT) {
        start_T311();
        m_rsync_mode = rsync_mode__sync_req;
        snd_rrc_mac_sync_req(m_syncreq_is_rsync, 0, m_sync_target.dev_id, 1,
                             m_sync_target.is_odd_frame);
        return;
    }
    // Cleared so that a later loss of the link gets its full number of attempts again.
    m_sync_fail_cnt = 0;
    if (m_timer_T311 != nullptr)
        stop_T311();
    proc_rrc_pdcp_rnti_release_req_all();
}

// ---------------------------------------------------------------------------------------------
// The waits of the search.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::timeout_sync_timer(MwMsgBlock* mblk) {
    if (!own_expiry(mblk, m_timer_Sync, "sync", __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR | MW_MASK_TST, "%s] sync to=%d mode=%s\n", __func__,
             m_sync_timeout, get_rrc_rsync_mode_type(m_rsync_mode));
    // The stop is sent before proc_rcv_sib_cnf asks for the next candidate; sent afterwards, it
    // would reach the MAC behind the new request.
    sync_fail_cnt();
    snd_rrc_mac_stop_req();
    // A silent candidate is treated like a failed one. In the other modes the expiry ends the
    // attempt to attach as a whole.
    if (m_rsync_mode == rsync_mode__sib_req) {
        proc_rcv_sib_cnf();
        return;
    }
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null\n", __func__);
        return;
    }
    snd_rrc_ddc_est_cnf(m_ctxt->m_crnti, 0, 1, 0);
    end_own_context();
}

void DeviceRrc::timeout_sib_timer(MwMsgBlock* mblk) {
    if (!own_expiry(mblk, m_timer_SIB, "SIB", __func__))
        return;
    // Counts on from the failed answers of the same candidate; proc_rcv_sib_cnf sets the counter
    // back when it moves to the next.
    ++m_sib_fail_cnt;
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR | MW_MASK_TST, "%s] SIB to=%d fail_cnt=%d\n", __func__,
             m_SIB_timeout, m_sib_fail_cnt);
    if (m_sib_fail_cnt >= RRC_SIB_FAIL_LIMIT) {
        proc_rcv_sib_cnf();
        return;
    }
    const sync__dev_info_t cand = m_candi_dev_seq < RRC_MAX_RELAY_CANDIDATES
                                      ? m_relay_dev_candi_list[m_candi_dev_seq]
                                      : sync__dev_info_t{0, 0, 0};
    start_sib_timer();
    snd_rrc_mac_rach_req(rach_type_sib, cand.dev_id, cand.is_odd_frame);
}

void DeviceRrc::timeout_T311(MwMsgBlock* mblk) {
    if (!own_expiry(mblk, m_timer_T311, "T311", __func__))
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES | MW_MASK_TMR, "%s] T311 to=%d\n", __func__,
             m_T311_timeout);
    // The failure is counted first, as proc_reest__sync_req compares the counter to decide between
    // another attempt and the release.
    sync_fail_cnt();
    proc_reest__sync_req();
}

// ---------------------------------------------------------------------------------------------
// Indications of the search to DDC.
// ---------------------------------------------------------------------------------------------

int DeviceRrc::snd_rrc_ddc_re_sync_ind() {
    return rrc_send_bare(m_ports.ddc_task, RRC_DDC_RE_SYNC_IND, MW_MASK_PRI | MW_MASK_TST,
                         "-> RRC_DDC_RE_SYNC_IND\n", __func__);
}

// Both leading parameters are uint8_t, so swapped arguments would compile unnoticed: the mode
// comes first, then the number of preamble transmissions.
int DeviceRrc::snd_rrc_ddc_rsync_ind(uint8_t rach_mode, uint8_t pre_tans_max, uint8_t dev_num) {
    MwMsgBlock* mblk = nullptr;
    auto* ind = rrc_new_request<rrc_ddc_rsync_ind_t>(&mblk, __func__);
    if (ind == nullptr)
        return -1;
    ind->preamble_trans_max = pre_tans_max;
    ind->rach_mode = rach_mode;
    ind->dev_num = dev_num;
    mblk->SetMsgID(RRC_DDC_RSYNC_IND);
    mw_print(RRC_PRINT_BLK, MW_MASK_ESS | MW_MASK_PRI, "-> RRC_DDC_RSYNC_IND\n");
    return send_to(m_ports.ddc_task, mblk, __func__);
}
