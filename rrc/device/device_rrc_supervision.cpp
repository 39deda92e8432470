// The device role's supervision of its link: the MAC's reports, suspension and resumption,
// re-establishment (its own and a child's through it) and the release answer that ends a link.
#include <string.h>

#include "ddc_msg.h"
#include "device_rrc.h"
#include "mac_msg.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "rlc_msg.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"
#include "rrc_timer_handle.h"

#define RRC_RED "\033[1;31m"
#define RRC_MAGENTA "\033[1;35m"
#define RRC_CYAN "\033[1;36m"
#define RRC_RESET "\033[0m"

namespace {

// C-RNTIs above this one are temporary (a random access under way).
constexpr uint16_t RRC_LAST_CRNTI = 1001;
// Size given to rrc_pdu_request for the completion message; the length written into the record is
// the one that comes back through len.
constexpr int32_t RRC_REEST_CPLT_DATA_SIZE = 24;

// The re-establishment causes the device gives (m_reest__cause_type).
enum : uint8_t {
    // Also the resting value: rcv_mac_rrc_resume_rsp puts the context back to it when a
    // re-establishment ends.
    reest_cause_none = 0,
    // This cause sends the suspend answer into a new network search, where the other causes go
    // straight to a re-establishment request.
    reest_cause_out_of_sync = 1,
    reest_cause_sr_failure = 2,
    reest_cause_cqi_ack_over = 3,
    reest_cause_rlc_retx_over = 4,
};

}  // namespace

// Sorts the report into three paths. In_Sync and Out_Of_Sync just move T310, Sr_Failure and
// Cqi_Ack_Over leave the switch with a cause and go to link_failure, and Cqi_Over concerns a
// child's link and is finished inside its case. The test of m_ctxt must stay ahead of all of them,
// because link_failure uses m_ctxt without testing it.
void DeviceRrc::rcv_mac_rrc_report_ind(MwMsgBlock* mblk) {
    const auto* ind = rrc_record_in<mac_rrc_report_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES | MW_MASK_PRI,
             RRC_RED "<- MAC_RRC_REPORT_IND r=0x%x l=%s %s\n" RRC_RESET, ind->rnti,
             get_rrc_link(ind->link), get_rrc_mac_report_cause(ind->cause));
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null r=0x%x", __func__, ind->rnti);
        return;
    }
    rrc_tl_stat__reest& total = time_line()->total_reest;
    uint8_t cause = reest_cause_none;
    switch (ind->cause) {
        case In_Sync:
            // Counted only when it cancels a running T310, so in_sync_cnt is the number of
            // recoveries and not of In_Sync reports.
            if (m_timer_T310 != nullptr) {
                ++total.in_sync_cnt;
                stop_T310();
            }
            return;
        case Out_Of_Sync:
            // While one of these waits is open the report is just logged. Starting T310 as well
            // would let its expiry suspend or release the link in the middle of that wait.
            if (m_timer_T300 != nullptr || m_timer_T301 != nullptr || m_timer_T311 != nullptr) {
                mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] %s T300=0x%x T301=0x%x T311=0x%x\n",
                         __func__, get_rrc_mac_report_cause(ind->cause),
                         rrc_handle_of(m_timer_T300), rrc_handle_of(m_timer_T301),
                         rrc_handle_of(m_timer_T311));
            } else if (m_timer_T310 != nullptr) {
                // T310 must not be restarted by a repeated report: start_T310 stops the running
                // timer and begins again, so reports arriving faster than its length would push
                // the expiry away for ever.
                mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                         RRC_MAGENTA "%s] %s T310=%p is running\n" RRC_RESET, __func__,
                         get_rrc_mac_report_cause(ind->cause), static_cast<void*>(m_timer_T310));
            } else {
                ++total.out_of_sync_cnt;
                // From here the timer decides: In_Sync stops it, or timeout_T310 suspends a
                // connected link and releases one that is not connected.
                start_T310(m_ctxt->m_crnti);
            }
            return;
        case Sr_Failure:
            ++total.sr_fail_cnt;
            cause = reest_cause_sr_failure;
            break;
        case Cqi_Ack_Over:
            ++total.cqi_ack_over_cnt;
            cause = reest_cause_cqi_ack_over;
            break;
        case Cqi_Over: {
            ++total.cqi_over_cnt;
            // Link 0 is the side towards the children, link 1 the device's own link, so the child
            // is looked up on link 0 whatever the report says in its link field.
            RrcContext* child = GetRrcContext(ind->rnti, 0, 1, __func__, __LINE__);
            if (child == nullptr)
                return;
            // A connected child can still be told with a release message. One that is not
            // connected gets none and is dropped locally.
            if (child->m_state == RRC_CONNECTED) {
                sndRrcConnectionRelease(child, 1, 1);
                return;
            }
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x equpi=0x%x not CONNECTED\n", __func__,
                     ind->rnti, child->m_equipmentId);
            // A release request covers one link, so the child needs one for each side.
            proc_rrc_pdcp_rnti_release_req(ind->rnti, 0);
            proc_rrc_pdcp_rnti_release_req(ind->rnti, 1);
            return;
        }
        default:
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] cause=%d\n", __func__, ind->cause);
            return;
    }
    link_failure(ind->rnti, cause);
}

// What a retransmission overflow means depends on the state of the own context. Idle means the
// connection was never completed and link 1 is released; connected means either the own link or a
// child's has failed, told apart by the link field; in other states the report is counted and
// otherwise ignored.
void DeviceRrc::rcv_rlc_rrc_report_ind(MwMsgBlock* mblk) {
    const auto* ind = rrc_record_in<rlc_rrc_report_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_PRI,
             RRC_RED "<- RLC_RRC_REPORT_IND rlc_retx_over r=0x%x l=%s lcid=%d\n" RRC_RESET,
             ind->rnti, get_rrc_link(ind->link), ind->lc_id);
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null r=0x%x", __func__, ind->rnti);
        return;
    }
    ++time_line()->total_reest.rlc_retx_over_cnt;
    if (m_ctxt->m_state == RRC_IDLE) {
        // The M7 never got through.
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] rlc_retx_over M7 tx_fail\n", __func__);
        // There is no established connection to re-establish yet, so the link is released and not
        // suspended.
        proc_rrc_pdcp_rnti_release_req(ind->rnti, 1);
        return;
    }
    if (m_ctxt->m_state != RRC_CONNECTED)
        return;
    // Link 1 is the own link and takes the common failure path, which suspends it first.
    if (ind->link == 1) {
        link_failure(ind->rnti, reest_cause_rlc_retx_over);
        return;
    }
    // Towards a child: its delegate's link is released for re-establishment.
    RrcContext* child = GetRrcContext(ind->rnti, 0, 1, __func__, __LINE__);
    if (child == nullptr)
        return;
    // The report names the child by its link 0 context, but the release has to go through the
    // delegate, which is looked up from that child.
    RrcContext* delegate = get_delegate_ctxt(child, 1, __func__, __LINE__);
    if (delegate != nullptr)
        sndRrcConnectionRelease(delegate, 1, 2);
}

void DeviceRrc::rcv_mac_rrc_relay_master_rsp(MwMsgBlock*) {
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI | MW_MASK_TST, "<- MAC_RRC_RELAY_MASTER_RSP\n");
}

// The steps every link failure of the own link takes.
void DeviceRrc::link_failure(uint16_t rnti, uint8_t cause) {
    // The expiry of T302 suspends the link by itself and with its own cause. Left running, it
    // could ask for a second suspension during this one.
    if (m_timer_T302 != nullptr)
        stop_T302(__func__, __LINE__);
    // A running T310 means the link was already out of sync, and that outweighs the cause passed
    // in. Sr_Failure (2) arriving while T310 runs is stored as 1, so the suspend answer leads to a
    // new search and not to a request on the old link.
    if (m_timer_T310 != nullptr) {
        cause = reest_cause_out_of_sync;
        stop_T310();
    }
    // The expiry of the release timer releases all links, so a re-establishment begun now would be
    // cut off. T302 and T310 are already stopped at this point and stay stopped.
    if (m_timer_Rel != nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RRC_MAGENTA "%s] T_Rel=%p is running\n" RRC_RESET,
                 __func__, static_cast<void*>(m_timer_Rel));
        return;
    }
    if (m_ctxt->m_state == RRC_CONNECTED) {
        // Stored before the suspend request because rcv_mac_rrc_suspend_rsp reads it to choose the
        // next step. The mask keeps six bits; the causes 0 to 4 pass unchanged.
        m_ctxt->m_reest__cause_type = cause & 0x3F;
        proc_rrc_pdcp_suspend_req(m_ctxt->m_crnti, 1);
    } else {
        proc_rrc_pdcp_rnti_release_req(rnti, 1);
    }
}

// Second step of a re-establishment, after the suspend request. A child's context just becomes
// suspended and waits for its own procedure; the own context goes on from here, by a new search or
// by a request to the MAC.
void DeviceRrc::rcv_mac_rrc_suspend_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<mac_rrc_suspend_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES, "<- MAC_RRC_SUSPEND_RSP r=0x%x l=%s\n", rsp->rnti,
             get_rrc_link(rsp->link));
    if (rsp->result != mac_rrc_result_success) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] fail\n", __func__);
        return;
    }
    RrcContext* ctxt = GetRrcContext(rsp->rnti, rsp->link, 0, __func__, __LINE__);
    if (ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null r=0x%x", __func__, rsp->rnti);
        return;
    }
    // Accepts one answer for each suspension. A repeated answer finds _rrc_suspend and is dropped,
    // so T301 and the request are not issued twice.
    if (ctxt->m_suspendState != _rrc_suspending) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] not suspending\n", __func__);
        return;
    }
    ctxt->m_suspendState = _rrc_suspend;
    if (ctxt != m_ctxt)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] reest_cause=%s\n", __func__,
             get_rrc_reest_cause_type(ctxt->m_reest__cause_type));
    if (ctxt->m_reest__cause_type == reest_cause_out_of_sync) {
        // Search the network again.
        m_sync_fail_cnt = 0;
        proc_reest__sync_req();
        return;
    }
    // T301 has to be running for the confirmation to be accepted: rcv_mac_rrc_reestablish_cnf
    // drops an answer when the handle is null.
    start_T301(ctxt);
    snd_rrc_mac_reestablish_req(ctxt->m_crnti, ctxt->m_reest__cause_type);
}

// Closes a re-establishment: the context leaves the resuming state, RLC is told and the stored
// cause is cleared. A failed answer is just logged here, and the context keeps its state and
// cause.
void DeviceRrc::rcv_mac_rrc_resume_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<mac_rrc_resume_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    const bool ok = rsp->result == mac_rrc_result_success;
    mw_print(RRC_PRINT_BLK, ok ? RRC_MASK_RES : (RRC_MASK_RES | MW_MASK_ABN),
             ok ? "<- MAC_RRC_RESUME_RSP r=0x%x l=%s ret=%s\n"
                : RRC_RED "<- MAC_RRC_RESUME_RSP r=0x%x l=%s ret=%s\n" RRC_RESET,
             rsp->rnti, get_rrc_link(rsp->link), get_rrc_result(rsp->result));
    if (!ok)
        return;
    RrcContext* ctxt = GetRrcContext(rsp->rnti, rsp->link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    // Guards against an answer nobody waits for, such as a duplicate, which would send RLC a
    // second completion.
    if (ctxt->m_suspendState != _rrc_resuming) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] not resuming\n", __func__);
        return;
    }
    ctxt->m_suspendState = _rrc_not_suspend;
    snd_rrc_rlc_reestablish_cplt(rsp->rnti, rsp->link);
    // Copied before it is cleared, since the banner at the end still names the cause.
    const uint8_t cause = ctxt->m_reest__cause_type;
    ctxt->m_reest__cause_type = reest_cause_none;
    // Emptied for the own link only; the resumption of a child leaves both as they are.
    if (ctxt == m_ctxt) {
        m_RLR.clear();
        m_rlr_req.clear();
        if (printing(MW_MASK_TST)) {
            m_RLR.show_rlr();
            m_rlr_req.show();
        }
    }
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES,
             RRC_CYAN
             "==============================================================\n"
             "==  Reestablishment Complete[%s] r=0x%x e=0x%x  %s\n"
             "==============================================================\n" RRC_RESET,
             get_rrc_reest_cause_type(cause), ctxt->m_crnti, ctxt->m_equipmentId,
             get_rrc_link(ctxt->m_link));
}

// Takes the MAC's answer to the request sent after the suspension. Success sends the completion
// message and re-establishes PDCP, a reject releases everything, and an overflow of
// retransmissions goes back to searching the network.
void DeviceRrc::rcv_mac_rrc_reestablish_cnf(MwMsgBlock* mblk) {
    const auto* cnf = rrc_record_in<mac_rrc_reestablish_cnf_t>(mblk, __func__);
    if (cnf == nullptr)
        return;
    const bool ok = cnf->result == mac_rrc_reestablish_success;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES,
             ok ? "<- MAC_RRC_REESTABLISH_CNF r=0x%x l=%s result=%s\n"
                : RRC_RED "<- MAC_RRC_REESTABLISH_CNF r=0x%x l=%s result=%s\n" RRC_RESET,
             cnf->rnti, get_rrc_link(cnf->link), get_rrc_reestablish_cnf_result(cnf->result));
    // T301 runs from the request until its answer: without it, or for another C-RNTI, the answer
    // is of a link already gone.
    if (m_ctxt == nullptr || m_timer_T301 == nullptr || cnf->rnti != m_ctxt->m_crnti ||
        m_ctxt->m_state != RRC_CONNECTED) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x not awaited (T301=0x%x), dropped\n",
                 __func__, cnf->rnti, rrc_handle_of(m_timer_T301));
        return;
    }
    // Stopped before the result is acted on: if it expired later, timeout_T301 would release the
    // link that has just been restored.
    stop_T301(__func__, __LINE__);
    switch (cnf->result) {
        case mac_rrc_reestablish_success:
            // The procedure is not over yet. The cause stays on the context until
            // rcv_mac_rrc_resume_rsp clears it.
            sndRrcReestablishmentComplete(cnf->rnti);
            proc_rrc_pdcp_reestablish_req(cnf->rnti, cnf->link);
            // In this mode T310 starts without an Out_Of_Sync report. Unless something stops it,
            // an In_Sync report for instance, it expires and suspends the link again.
            if (is_sync_test == 1 && m_ctxt != nullptr)
                start_T310(m_ctxt->m_crnti);
            break;
        case mac_rrc_reestablish_reject:
            // The children are relayed over the own link and cannot outlive it, so a reject
            // releases all links and not just this C-RNTI.
            proc_rrc_pdcp_rnti_release_req_all();
            break;
        case mac_rrc_reestablish_retx_over:
            // Zeroed so that failures of an earlier search do not count against this one.
            m_sync_fail_cnt = 0;
            proc_reest__sync_req();
            break;
        default:
            break;
    }
}

// A child asks to re-establish through this device. It is accepted (0) only if both RRC and the
// MAC still hold its context; otherwise it is refused (1).
void DeviceRrc::rcv_mac_rrc_reestablish_ind(MwMsgBlock* mblk) {
    const auto* ind = rrc_record_in<mac_rrc_reestablish_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES, "<- MAC_RRC_REESTABLISH_IND r=0x%x\n", ind->rnti);
    RrcContext* ctxt = GetRrcContext(ind->rnti, 0, 0, __func__, __LINE__);
    if (ctxt == nullptr) {
        if (ind->is_mac_ctxt_exist == 1)
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] is_mac_ctxt_exist=1\n", __func__);
        snd_rrc_mac_reestablish_rsp(ind->rnti, ind->link, ind->equip_id, 1);
        return;
    }
    // The MAC has lost the child, so the RRC context is a leftover. It is released after the
    // refusal, or it would stay behind for a link that no longer exists.
    if (ind->is_mac_ctxt_exist == 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] RrcContext exist but is_mac_ctxt_exist=0 so reject\n", __func__);
        snd_rrc_mac_reestablish_rsp(ind->rnti, ind->link, ind->equip_id, 1);
        proc_rrc_pdcp_rnti_release_req(ind->rnti, ind->link);
        return;
    }
    ctxt->m_is_reestablish_ind = 1;
    // An active context is accepted and then suspended. One already suspended needs just the
    // answer, since a second suspend request would have nothing to do.
    if (ctxt->m_suspendState == _rrc_not_suspend) {
        snd_rrc_mac_reestablish_rsp(ind->rnti, ind->link, ind->equip_id, 0);
        proc_rrc_pdcp_suspend_req(ind->rnti, ind->link);
    } else if (ctxt->m_suspendState == _rrc_suspend) {
        snd_rrc_mac_reestablish_rsp(ind->rnti, ind->link, ind->equip_id, 0);
    }
    // Suspending or resuming: the answer comes with the end of that step.
}

// Last step of a release. A child's context is cleaned up quietly; for the own link DDC is told
// how the connection ended, the remaining children are released and the context is removed.
void DeviceRrc::rcv_mac_rrc_release_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<mac_rrc_release_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    // Affects the colour of the line and nothing else: 1001 with success prints plain, 1002 prints
    // red even with success. A failed result still goes on to the teardown below.
    const bool red = rsp->rnti > RRC_LAST_CRNTI || rsp->result != mac_rrc_result_success;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_PRI | MW_MASK_TST,
             red ? RRC_RED "<- MAC_RRC_RELEASE_RSP r=0x%x l=%s ret=%s\n" RRC_RESET
                 : "<- MAC_RRC_RELEASE_RSP r=0x%x l=%s ret=%s\n",
             rsp->rnti, get_rrc_link(rsp->link), get_rrc_result(rsp->result));
    if (m_ctxt != nullptr && m_ctxt->m_state == RRC_CONNECTED && rsp->rnti > RRC_LAST_CRNTI)
        return;  // a child's random access that never got a C-RNTI
    RrcContext* ctxt = GetRrcContext(rsp->rnti, rsp->link, 0, __func__, __LINE__);
    if (ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null r=0x%x", __func__, rsp->rnti);
        return;
    }
    if (printing(RRC_MASK_PRO))
        mw_print(RRC_PRINT_BLK, RRC_MASK_PRO,
                 RRC_RED
                 "==============================================================\n"
                 "=====  Release Complete r=0x%x link=%s equip=0x%x =====\n"
                 "==============================================================\n" RRC_RESET,
                 ctxt->m_crnti, get_rrc_link(ctxt->m_link), ctxt->m_equipmentId);
    // DDC hears about the own connection only, so the end of a child sends it nothing.
    if (ctxt != m_ctxt) {
        m_rlr_req.clear_rnti(rsp->rnti);
        release_child_context(ctxt);
        return;
    }
    // The connection was never completed, so DDC gets a negative answer to its establishment
    // request and not a release indication. The report type may have been set by
    // timeout_conn_rel_timer.
    if (ctxt->m_state != RRC_CONNECTED) {
        snd_rrc_ddc_est_cnf(rsp->rnti, 0, 1, ctxt->m_est_cnf__report_type);
    } else {
        switch (ctxt->m_conn_release_proc) {
            case conn_rel_proc__stop_ind:
                Reset();
                snd_rrc_ddc_stop_ind();
                break;
            case conn_rel_proc__none:
                snd_rrc_ddc_rel_ind();
                break;
            default:
                // DDC holds the device connected: whatever ended it, DDC is told.
                mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                         "<- MAC_RRC_RELEASE_RSP r=0x%x l=%s conn_release_proc=%d\n", rsp->rnti,
                         get_rrc_link(rsp->link), ctxt->m_conn_release_proc);
                snd_rrc_ddc_rel_ind();
                break;
        }
    }
    m_RLR.clear();
    m_rlr_req.clear();
    // The children went with the relay's own link; one the release has not reached yet goes now.
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = MwQueue<RrcContext>::next_of(c)) {
        // A context already being released has its request under way; skipping it avoids sending a
        // second one.
        if (c->m_release_state != _rrc_no_releasing)
            continue;
        // Marked before the request goes out, so that a later pass over the queue skips this
        // child.
        c->m_release_state = _rrc_releasing;
        snd_rrc_pdcp_rnti_release_req(c->m_crnti, c->m_link);
    }
    // Comes last because the choice of the DDC indication above reads the state and release
    // procedure from the context. It works from the ids in the answer, not from ctxt.
    RemoveRrcContext(rsp->rnti, rsp->link, 1, __func__, __LINE__);
}

// ---------------------------------------------------------------------------------------------
// Requests and indications of the supervision.
// ---------------------------------------------------------------------------------------------

int DeviceRrc::snd_rrc_mac_reestablish_rsp(uint16_t rnti, uint8_t link, uint32_t equip_id,
                                           uint8_t result) {
    MwMsgBlock* mblk = nullptr;
    auto* rsp = rrc_link_request<rrc_mac_reestablish_rsp_t>(&mblk, rnti, link,
                                                            RRC_MAC_REESTABLISH_RSP, __func__);
    // Returns -1 when no record could be made, otherwise the result of send_to. The callers in
    // rcv_mac_rrc_reestablish_ind do not look at it.
    if (rsp == nullptr)
        return -1;
    rsp->result = result;
    rsp->equip_id = equip_id;
    mw_print(RRC_PRINT_BLK, result == 0 ? RRC_MASK_RES : (RRC_MASK_RES | MW_MASK_ABN),
             "-> RRC_MAC_REESTABLISH_RSP r=0x%x l=%d equip=0x%x ret=%s\n", rnti, link, equip_id,
             result == 0 ? "success" : "fail");
    return send_to(m_ports.mac_task, mblk, __func__);
}

int DeviceRrc::sndRrcReestablishmentComplete(uint16_t rnti) {
    RrcReestablsihmentComplete msg;
    msg.m_trid = 0;
    msg.m_crnti = rnti;
    MwMsgBlock* mblk = nullptr;
    int len = 0;
    auto* req = rrc_pdu_request<rrc_mac_reestablish_cplt_t>(&mblk, msg, RRC_REEST_CPLT_DATA_SIZE, 0,
                                                            &len, __func__);
    if (req == nullptr)
        return -1;
    req->rnti = rnti;
    req->link = 1;
    req->type = type_rrc_reestablishment_complete;
    req->pdu_leng = static_cast<uint32_t>(len);
    // Set by hand, because rrc_pdu_request takes no message id, unlike rrc_link_request above.
    mblk->SetMsgID(RRC_MAC_REESTABLISH_CPLT);
    if (printing(RRC_MASK_MSG))
        msg.Show();
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES | MW_MASK_SGN, "-> RrcReestablishmentComplete r=0x%x\n",
             rnti);
    // Counted before the block is sent, so a failing send_to is included.
    ++time_line()->tx_message.re_est_cnt;
    return send_to(m_ports.mac_task, mblk, __func__);
}

int DeviceRrc::snd_rrc_ddc_stop_ind() {
    ++time_line()->total_reest.stop_ind_cnt;
    return rrc_send_bare(m_ports.ddc_task, RRC_DDC_STOP_IND, MW_MASK_ABN | MW_MASK_PRI,
                         "-> RRC_DDC_STOP_IND\n", __func__);
}

int DeviceRrc::snd_rrc_ddc_rel_ind() {
    ++time_line()->total_reest.disconnect_ind_cnt;
    return rrc_send_bare(m_ports.ddc_task, RRC_DDC_RELEASE_IND, MW_MASK_ABN | MW_MASK_PRI,
                         "-> RRC_DDC_RELEASE_IND\n", __func__);
}
