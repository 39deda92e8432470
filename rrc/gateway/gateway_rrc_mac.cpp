// The gateway RRC towards the MAC and DDC: the MAC requests with every field they fill, the
// MAC's responses and indications, the synchronous re-establishment answer on the PHY thread,
// DDC's SPS notice and release request, and the registration indications to DDC.
#include <string.h>

#include "ddc_msg.h"
#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mac_msg.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_code_tables.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"

// Terminal colour sequences, joined to the format strings as adjacent literals. A text that opens
// with a colour has to end with RRC_RESET, or the colour runs on into whatever is printed next.
#define RRC_RED "\033[1;31m"
#define RRC_CYAN "\033[1;36m"
#define RRC_YELLOW "\033[1;33m"
#define RRC_RESET "\033[0m"

namespace {

// The relay-link command's block: PDCP's headroom, then the message.
constexpr int32_t RRC_RLR_CMD_DATA_SIZE = 36;
// Report type of a downlink message: 0x400 plus the message's report index.
constexpr uint16_t RRC_REPORT_RELAY_LINK_RSC_CMD = 0x400 + 19;

constexpr int32_t ESS_PRI = MW_MASK_ESS | MW_MASK_PRI;
constexpr int32_t ABN_PRI = MW_MASK_ABN | MW_MASK_PRI;

}  // namespace

// The counters are bumped from the gw_rrc and PHY threads and read by DDC's.
void GatewayRrc::bump_reest(MwStatCounter<uint16_t> rrc_tl_stat__reest::*counter) {
    // The pointer to member is applied to the total_reest of time_line(), so a caller names just
    // the statistic, such as &rrc_tl_stat__reest::cqi_over_cnt.
    ++(time_line()->total_reest.*counter);
}

// ---------------------------------------------------------------------------------------------
// Requests to the MAC.
// ---------------------------------------------------------------------------------------------

int GatewayRrc::snd_rrc_mac_reestablish_rsp(uint16_t rnti, uint8_t link, uint32_t equip_id,
                                            uint8_t result) {
    // The answer goes to the MAC by a direct call of mac_func, on the caller's own thread, and not
    // through send_to as the indications to DDC do. Returns 0 once the block is handed over, -1 if
    // no block could be had or no receiver is set.
    MwMsgBlock* mblk = nullptr;
    rrc_mac_reestablish_rsp_t* rsp = rrc_new_request<rrc_mac_reestablish_rsp_t>(&mblk, __func__);
    if (rsp == nullptr)
        return -1;
    rsp->rnti = rnti;
    rsp->link = link;
    rsp->result = result;
    rsp->equip_id = equip_id;
    mblk->SetMsgID(RRC_MAC_REESTABLISH_RSP);
    const bool success = result == rrc_reestablishment_success;
    mw_print(RRC_PRINT_BLK, success ? RRC_MASK_RES : (RRC_MASK_RES | MW_MASK_ABN),
             "-> RRC_MAC_REESTABLISH_RSP r=0x%x l=%d equip=0x%x result=%s\n", rnti, link, equip_id,
             success ? "success" : "reject");
    if (m_ports.mac_func == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] msgId=0x%x no receiver, dropped\n", __func__,
                 RRC_MAC_REESTABLISH_RSP);
        // Nobody has taken the block yet, so it is given back here. On the normal path mac_func
        // receives it and this function does not touch it again.
        mblk->Release(__func__, __LINE__);
        return -1;
    }
    m_ports.mac_func(mblk);
    return 0;
}

// Writes rnti when a context for the equipment is found. On false the caller's variable keeps its
// old value, so the result has to be tested before rnti is used.
bool GatewayRrc::exist_rnti_with_equip_id(uint32_t equip_id, uint16_t& rnti) const {
    const RrcContext* ctxt = IsRrcContext(equip_id);
    if (ctxt == nullptr)
        return false;
    rnti = ctxt->m_crnti;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The relay-link resource command to a relayed device, through its tier-0 relay.
// ---------------------------------------------------------------------------------------------

int GatewayRrc::sndRelayLinkRscCmd(uint16_t target_rnti, uint8_t dl, uint8_t carrier,
                                   uint8_t start_hfn, uint16_t start_frame, uint16_t num_of_frame,
                                   uint32_t alloc_seq) {
    RrcContext* ctxt = GetRrcContext(target_rnti, 0, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    // A tier-0 device has no relay above it, so there is no relay link to command and the request
    // is refused before a block is taken.
    if (ctxt->m_tier_depth == 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x tier=0\n", __func__, target_rnti);
        return -1;
    }
    RelayLinkRscCmd cmd;
    cmd.m_trid = 0;
    cmd.m_dl = dl;
    cmd.m_car = carrier;
    cmd.m_start_hfn = start_hfn;
    // The relay is the target's parent context. With no parent linked the field goes out as 0, and
    // the command is still sent.
    cmd.m_relay_rnti =
        ctxt->m_relay_parent_ctxt != nullptr ? ctxt->m_relay_parent_ctxt->m_crnti : 0;
    cmd.m_target_rnti = target_rnti;
    cmd.m_start_sfn = start_frame;
    cmd.m_num_of_frame = num_of_frame;
    cmd.m_alloc_seq = alloc_seq;
    MwMsgBlock* mblk = nullptr;
    auto* req =
        rrc_srb_pdu_request<rrc_pdcp_pdu_req_t>(&mblk, cmd, RRC_RLR_CMD_DATA_SIZE, __func__);
    if (req == nullptr)
        return -1;
    if (printing(RRC_MASK_MSG))
        cmd.Show();

    // Two addresses are in play: the PDU is sent to the C-RNTI that get_delegate_rnti gives for
    // the target, while the target's own C-RNTI travels inside the command. The line printed below
    // shows both.
    req->rnti = get_delegate_rnti(ctxt);
    req->link = 0;
    req->report_msg_type = RRC_REPORT_RELAY_LINK_RSC_CMD;
    mblk->SetMsgID(RRC_PDCP_PDU_REQ);
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN | RRC_MASK_RLR,
             RRC_YELLOW
             "-> RLR Cmd {t-r=0x%x r-r=0x%x ca=%d %d.%d num=%d seq=%d} rnti=0x%x\n" RRC_RESET,
             cmd.m_target_rnti, cmd.m_relay_rnti, cmd.m_car, cmd.m_start_hfn, cmd.m_start_sfn,
             cmd.m_num_of_frame, cmd.m_alloc_seq, req->rnti);
    return send_to(m_ports.pdcp_task, mblk, __func__);
}

// ---------------------------------------------------------------------------------------------
// Indications to DDC.
// ---------------------------------------------------------------------------------------------

uint8_t GatewayRrc::pack_meter_eb_ids(const RrcContext& ctxt, int8_t* eb_id, int room) {
    // Bearer slots are walked upwards from RRC_FIRST_METER_LCID and empty ones skipped, so the ids
    // end up packed without gaps. If the first slot holds ebid 3, the second is empty and the
    // third holds 5, eb_id starts {3, 5} and 2 is returned. Bearers beyond room are left out, and
    // entries past the returned count are not written.
    int packed = 0;
    for (int lcid = RRC_FIRST_METER_LCID; lcid < RRC_MAX_RADIO_BEARER && packed < room; ++lcid) {
        const RadioBearer* rb = ctxt.m_radioBearer[lcid];
        if (rb != nullptr)
            eb_id[packed++] = static_cast<int8_t>(rb->m_ebid);
    }
    return static_cast<uint8_t>(packed);
}

// Tells DDC of a device and its meter bearers, and records in m_ddc_told that DDC knows it. That
// flag is what rcv_ddc_rrc_release_req later checks before it lets DDC release the device.
int GatewayRrc::snd_rrc_ddc_reg_ind(uint16_t rnti) {
    RrcContext* ctxt = GetRrcContext(rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    MwMsgBlock* mblk = nullptr;
    rrc_ddc_reg_ind_t* ind = rrc_new_request<rrc_ddc_reg_ind_t>(&mblk, __func__);
    if (ind == nullptr)
        return -1;
    ind->rnti = ctxt->m_crnti;
    ind->tier_depth = ctxt->m_tier_depth;
    ind->svc_type = ctxt->m_svc_type;
    ind->equip_id = ctxt->m_equipmentId;
    ind->vorel_attach = ctxt->m_vorel_attach;
    ind->num_of_meter = pack_meter_eb_ids(*ctxt, ind->eb_id, DDC_MAX_METER);
    mblk->SetMsgID(RRC_DDC_REG_IND);
    mw_print(RRC_PRINT_BLK, ESS_PRI, "-> RRC_DDC_REG_IND r=0x%x\n", rnti);
    const int sent = send_to(m_ports.ddc_task, mblk, __func__);
    // Set only after the message was accepted: a device whose indication failed to go out stays
    // unknown to DDC, and a release request on its C-RNTI is turned down.
    if (sent == 0)
        ctxt->m_ddc_told = 1;
    return sent;
}

// Counterpart of snd_rrc_ddc_reg_ind. It looks the context up by C-RNTI and reads its bearers, so
// it has to run while the context still exists; free_released_context calls it before the removal
// for that reason.
int GatewayRrc::snd_rrc_ddc_dereg_ind(uint16_t rnti) {
    RrcContext* ctxt = GetRrcContext(rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    MwMsgBlock* mblk = nullptr;
    rrc_ddc_dereg_ind_t* ind = rrc_new_request<rrc_ddc_dereg_ind_t>(&mblk, __func__);
    if (ind == nullptr)
        return -1;
    ind->rnti = rnti;
    ind->num_of_meter = pack_meter_eb_ids(*ctxt, ind->eb_id, DDC_MAX_METER);
    mblk->SetMsgID(RRC_DDC_DEREG_IND);
    mw_print(RRC_PRINT_BLK, ESS_PRI, "-> RRC_DDC_DEREG_IND r=0x%x\n", rnti);
    // Cleared before the send and whatever its result, so from here on a DDC release request for
    // this C-RNTI is refused.
    ctxt->m_ddc_told = 0;
    return send_to(m_ports.ddc_task, mblk, __func__);
}

// ---------------------------------------------------------------------------------------------
// MAC handlers.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::rcv_mac_rrc_dedicated_config_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<mac_rrc_dedicated_config_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- MAC_RRC_DEDICATED_CONFIG_RSP r=0x%x\n", rsp->rnti);
    // When the MAC could not configure the device, the setup is abandoned through the same release
    // procedure that serves PDCP's request, and no configuration is sent.
    if (rsp->result != mac_rrc_result_success) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "rx MAC_RRC_DEDICATED_CONFIG_RSP Fail r=0x%x\n",
                 rsp->rnti);
        proc_rrc_pdcp_rnti_release_req(rsp->rnti, rsp->link);
        return;
    }
    // The context is looked up again because the answer comes later than the request: it may be
    // gone, or its release may have begun, and in both cases the setup must not go on.
    RrcContext* ctxt = GetRrcContext(rsp->rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || is_releasing(ctxt, __func__))
        return;
    // A rejection noted in the context takes the place of the configuration. It is sent at this
    // point, after the MAC's success, and the M7 timer is not started.
    if (ctxt->m_M6_reject) {
        sndRrcConnectionReject(ctxt);
        return;
    }
    // Started before the configuration goes out, so the timer is already running when the message
    // leaves.
    start_WF_M7_timer(rsp->rnti);
    // Read by equipment id and cut to 16 bits. The value is stored in the context and copied into
    // the prepared configuration, if there is one, so that both agree; this has to come before the
    // send below.
    ctxt->m_rrnti = static_cast<uint16_t>(read_relay_master_config(ctxt->m_equipmentId));
    if (ctxt->m_rrcConnectionConfiguration != nullptr)
        ctxt->m_rrcConnectionConfiguration->m_deviceConfig.m_rrnti = ctxt->m_rrnti;
    // A relayed device gets its configuration by the DCCH variant, a tier-0 device by the CCCH
    // one.
    if (ctxt->m_tier_depth > 0)
        sndConnectionConfiguration_dcch(ctxt);
    else
        sndConnectionConfiguration_ccch(ctxt);
}

// Puts the meter bearers, ebid 3 to 32, back to fail. Only a notice handled by
// rcv_ddc_rrc_sps_rx_notify turns one to success, so a bearer that hears nothing before its next
// check counts as failed without further bookkeeping.
void GatewayRrc::set_sps_result_fail(RrcContext* ctxt) {
    for (RadioBearer* rb : ctxt->m_radioBearer)
        if (rb != nullptr && rb->m_ebid >= 3 && rb->m_ebid <= 32)
            rb->m_sps_result = sps_data_result_fail;
}

// The MAC's frame indication is the clock for the SPS check: it stores the current time, judges
// the bearers whose last SPS frame was two frames ago, then runs the periodic checks at the end.
void GatewayRrc::rcv_mac_rrc_frame_info_ind(MwMsgBlock* mblk) {
    const auto* ind = rrc_record_in<mac_rrc_frame_info_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    const int period = static_cast<int>(_sps_period);
    // Position in the SPS period of the frame two before this one. Adding m_num_fr keeps the sum
    // from going negative at frames 0 and 1: with m_num_fr 100 and period 10, frame 1 gives 99 %
    // 10 = 9 and frame 12 gives 110 % 10 = 0. A period of 0 yields 0 and avoids the division.
    const int s = period > 0 ? (gatewaySystemDB.m_num_fr + ind->frame - 2) % period : 0;
    // Stored ahead of the loop because the printed lines and the checks at the end work from these
    // members, not from the indication.
    m_hfn = ind->hf;
    m_frame = ind->frame;
    m_sf = ind->subframe;
    mw_print(RRC_PRINT_BLK, MW_MASK_NOR, "<- MAC_RRC_FRAME_INFO_IND fr=%d sf=%d\n", m_frame.load(),
             m_sf);
    for (std::atomic<RrcContext*>& slot : m_rrcContext) {
        RrcContext* ctxt = slot.load(std::memory_order_acquire);
        // The slot is loaded once, so the test and the uses below see the same pointer. Contexts
        // that are suspending, suspended or resuming are passed over, and their bearers are
        // neither counted nor reset here.
        if (ctxt == nullptr || ctxt->m_suspendState != _rrc_not_suspend)
            continue;
        for (int lcid = 0; lcid < RRC_MAX_RADIO_BEARER; ++lcid) {
            RadioBearer* rb = ctxt->m_radioBearer[lcid];
            // A bearer is judged in the one frame of the period where s equals its
            // m_last_sps_frame. With that at 9 and the numbers above, this happens at frames 1,
            // 11, 21 and so on.
            if (rb == nullptr || rb->m_ebid < 3 || rb->m_ebid > 32 || rb->m_last_sps_frame != s)
                continue;
            if (rb->m_sps_result != sps_data_result_success) {
                mw_print(RRC_PRINT_BLK, RRC_MASK_SPS,
                         RRC_RED
                         "<- MAC_RRC_FRAME_INFO_IND fail r=0x%x ebid=%d sfn=%d(sps_fr=%d) "
                         "sf=%d\n" RRC_RESET,
                         ctxt->m_crnti, rb->m_ebid, m_frame.load(), s, m_sf);
                ctxt->m_snd_sps_result_fail_cnt++;
            } else {
                mw_print(RRC_PRINT_BLK, RRC_MASK_SRI,
                         "<- MAC_RRC_FRAME_INFO_IND m_fr=%d sps_fr=%d\n", m_frame.load(), s);
            }
            // The bearer marked as the device's last closes the period. The report is sent first
            // and the results are reset afterwards; the other way round, the successes just
            // gathered would be wiped before the report is made.
            if (rb->m_last_meter_bearer) {
                sndDeviceSpsResultInformation(ctxt);
                set_sps_result_fail(ctxt);
            }
        }
    }
    // These run on each indication, whether or not a bearer was due, and after m_hfn and m_frame
    // were brought up to date.
    check_rlr_release(m_hfn, m_frame);
    proc_check_sps_rcv_zero_count(m_frame);
    age_asked();
}

void GatewayRrc::rcv_mac_rrc_release_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<mac_rrc_release_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    const uint16_t rnti = rsp->rnti;
    mw_print(RRC_PRINT_BLK, ABN_PRI, "<- MAC_RRC_RELEASE_RSP r=0x%x\n", rnti);
    // A failure is printed and nothing more: the release continues as on success, so the context
    // does not linger because the MAC reported an error.
    if (rsp->result != mac_rrc_result_success)
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] Fail r=0x%x\n", __func__, rnti);
    // Only the release that asked the MAC ends the context: a MAC release asked for on its own
    // (a device's MAC context without it), or one of a release that has ended, leaves it alone.
    RrcContext* ctxt = release_answer(rrc_release_mac, rnti, __func__);
    if (ctxt == nullptr)
        return;
    free_released_context(ctxt, rsp->link);
}

// Ends a context in a fixed order: DDC is told, the radio resources are given back, a waiting
// connection request is copied out, and then the context is removed. Whatever needs ctxt or a
// lookup by its C-RNTI belongs before RemoveRrcContext.
void GatewayRrc::free_released_context(RrcContext* ctxt, uint8_t link) {
    const uint16_t rnti = ctxt->m_crnti;
    if (ctxt->m_state == RRC_CONNECTED)
        snd_rrc_ddc_dereg_ind(rnti);
    // Called ahead of the SPS release because its result is passed on there: 1 when the re-attach
    // timer function returns true, otherwise 0.
    const bool keep = Start_Timer_Re_Attach(ctxt);
    release_sps_resource__with_rnti(ctxt->m_crnti, keep ? 1 : 0);
    // Relayed and tier-0 devices have their CQI and SR resources released by different functions,
    // so the tier depth in the context has to be intact still.
    if (ctxt->m_tier_depth > 0) {
        release_cqi_relay_resource(ctxt->m_crnti);
        release_relay_sr_resource(ctxt->m_crnti, ctxt->m_tier_depth);
    } else {
        release_cqi_resource(ctxt->m_crnti);
        release_sr_resource(rnti);
    }
    free_rlr_with_equip_id(ctxt->m_equipmentId);
    // Copied by value, since the request lives in the context that is about to be removed. The
    // relay's C-RNTI in the union has meaning for a relayed request alone, and it is used only
    // after the message type is checked below.
    const RrcConnectionReq waiting = ctxt->m_rrcConnRequest;
    const bool is_waiting = ctxt->m_is_rrc_conn_request != 0;
    const RrcContextRef waiting_relay{waiting.u.m_relay_node_rnti,
                                      ctxt->m_rrcConnRequest_relay_made};
    if (printing(RRC_MASK_PRO)) {
        mw_print(RRC_PRINT_BLK, RRC_MASK_PRO,
                 "\n===============================================================\n");
        mw_print(RRC_PRINT_BLK, RRC_MASK_PRO,
                 "===== Release Complete r=0x%x l=%s equip=0x%x =====\n", rnti,
                 get_rrc_link(ctxt->m_link), ctxt->m_equipmentId);
        mw_print(RRC_PRINT_BLK, RRC_MASK_PRO,
                 "===============================================================\n\n");
    }
    // The context is gone: with it the MAC may hand the C-RNTI out again.
    RemoveRrcContext(rnti, link, __FILE__, __LINE__);
    // With the old context out of the way, a request that was waiting in it is taken up as a new
    // one. The relay check compares m_made as well as the C-RNTI, so a relay that has left and
    // whose C-RNTI went to another device does not match.
    if (!is_waiting)
        return;
    // A relayed request goes on only through the relay it came by.
    if (waiting.m_messageId == RRC_MSG_TYPE_RELAY_CONN_REQ &&
        context_of(waiting_relay, "proc_rcvConnectionRequest") == nullptr)
        return;
    proc_rcvConnectionRequest(waiting, 0);
}

// Finishes the step from _rrc_suspending to _rrc_suspend. An answer that finds any other state,
// such as a second one or one that comes after a resume, changes nothing.
void GatewayRrc::rcv_mac_rrc_suspend_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<mac_rrc_suspend_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES, "<- MAC_RRC_SUSPEND_RSP r=0x%x\n", rsp->rnti);
    if (rsp->result != mac_rrc_result_success) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] fail\n" RRC_RESET, __func__);
        return;
    }
    RrcContext* ctxt = GetRrcContext(rsp->rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    if (ctxt->m_suspendState != _rrc_suspending) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] not suspending\n", __func__);
        return;
    }
    ctxt->m_suspendState = _rrc_suspend;
    // The device completed its re-establishment meanwhile: it goes on now.
    if (ctxt->m_reest_cplt_kept) {
        // Cleared before the call so that the kept completion is served once. The state was set to
        // _rrc_suspend just above, so the procedure starts from a finished suspension.
        ctxt->m_reest_cplt_kept = 0;
        proc_rrc_pdcp_reestablish_req(rsp->rnti, 0);
    }
}

// Last step of a re-establishment: the context returns to normal service, the timer begun in
// suspend_for_mac_reestablishment is stopped, and RLC is told.
void GatewayRrc::rcv_mac_rrc_resume_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<mac_rrc_resume_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES, "<- MAC_RRC_RESUME_RSP r=0x%x\n", rsp->rnti);
    if (rsp->result != mac_rrc_result_success) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "rx MAC_RRC_RESUME_RSP fail\n" RRC_RESET);
        return;
    }
    RrcContext* ctxt = GetRrcContext(rsp->rnti, rsp->link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    // An answer counts only while a resume is in progress; a late or repeated one must not stop
    // the timer or report completion to RLC again.
    if (ctxt->m_suspendState != _rrc_resuming) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "rx MAC_RRC_RESUME_RSP not resuming\n");
        return;
    }
    ctxt->m_suspendState = _rrc_not_suspend;
    stop_mac_reest_timer(ctxt);
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES,
             RRC_CYAN "===============================================\n" RRC_RESET);
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES,
             RRC_CYAN "===== Re-establishment Complete r=0x%x equip=0x%x =====\n" RRC_RESET,
             ctxt->m_crnti, ctxt->m_equipmentId);
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES,
             RRC_CYAN "===============================================\n" RRC_RESET);
    // Sent after the state is _rrc_not_suspend again, so RLC is told of completion when the
    // context is already back in service.
    snd_rrc_rlc_reestablish_cplt(rsp->rnti, rsp->link);
}

void GatewayRrc::rcv_mac_rrc_report_ind(MwMsgBlock* mblk) {
    const auto* ind = rrc_record_in<mac_rrc_report_ind_t>(mblk, __func__);
    // Cqi_Over is the one cause acted on; an indication with another cause ends here without a
    // line printed.
    if (ind == nullptr || ind->cause != Cqi_Over)
        return;
    RrcContext* ctxt = GetRrcContext(ind->rnti, 0, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, ABN_PRI, RRC_RED "<- MAC_RRC_REPORT_IND r=0x%x cqi_over\n" RRC_RESET,
             ind->rnti);
    // The MAC was asked to release the C-RNTI: what it reports of it is another device's.
    if (ctxt->m_release_asked[rrc_release_mac] > 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x its release asked the MAC already, nothing done\n", __func__,
                 ind->rnti);
        return;
    }
    // Counted after the check above, so reports about a C-RNTI whose release has already asked the
    // MAC do not add to the statistic.
    bump_reest(&rrc_tl_stat__reest::cqi_over_cnt);
    // Without a finished connection no RRC release message is sent; the context goes straight into
    // the release procedure.
    if (ctxt->m_state != RRC_CONNECTED) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x equpi=0x%x not CONNECTED\n", __func__,
                 ind->rnti, ctxt->m_equipmentId);
        proc_rrc_pdcp_rnti_release_req(ind->rnti, 0);
        return;
    }
    // For a device behind a relay the report is printed with its parent and nothing is released.
    // Only a connected device without a parent reaches the release below.
    if (ctxt->m_relay_parent_ctxt != nullptr) {
        mw_print(RRC_PRINT_BLK, ABN_PRI,
                 "<- MAC_RRC_REPORT_IND cqi_over r=0x%x parent_ctxt=0x%x(0x%x)\n", ind->rnti,
                 ctxt->m_relay_parent_ctxt->m_equipmentId, ctxt->m_relay_parent_ctxt->m_crnti);
        return;
    }
    sndRrcConnectionRelease(ctxt, 1, 1);
}

// Starts the suspension through the procedure that serves PDCP's request, then reads the context
// afresh to see what came of it. The timer is started only if the state is now _rrc_suspending, so
// a suspension that did not begin leaves no timer running.
void GatewayRrc::suspend_for_mac_reestablishment(uint16_t rnti, uint8_t link) {
    proc_rrc_pdcp_suspend_req(rnti, link);
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __FILE__, __LINE__);
    if (ctxt != nullptr && ctxt->m_suspendState == _rrc_suspending)
        start_mac_reest_timer(ctxt);
}

namespace {

// The context's part of a re-establishment indication, put into RRC's own queue from the PHY
// thread: 0, or -1 (with a line) when no block could be had.
int post_reestablish_act(GatewayRrc& rrc, const RrcContext& ctxt, uint16_t rnti, uint8_t link,
                         uint8_t action) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 0, false);
    auto* act = mblk != nullptr ? static_cast<rrc_reestablish_act_t*>(mblk->AllocPooledParam(
                                      sizeof(rrc_reestablish_act_t), __func__, __LINE__))
                                : nullptr;
    // Two failures meet here: no block at all, or a block without room for the record. In the
    // second case the block must be given back.
    if (act == nullptr) {
        if (mblk != nullptr)
            mblk->Release(__func__, __LINE__);
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x action=%d: no block, dropped\n", __func__,
                 rnti, action);
        return -1;
    }
    // Clears what the pooled memory may hold from earlier use, so fields not set below read as
    // zero.
    memset(act, 0, sizeof(*act));
    act->rnti = rnti;
    act->link = link;
    act->action = action;
    // The equipment id and m_made identify the context as the PHY thread saw it. RRC's thread
    // compares both before acting, because the C-RNTI may have passed to another context while the
    // message was queued.
    act->equip_id = ctxt.m_equipmentId;
    act->made = ctxt.m_made;
    mblk->SetMsgID(RRC_REESTABLISH_ACT);
    // A refused block still belongs to this function and is released here; an accepted one belongs
    // to the queue and is not touched again.
    if (rrc.Put(mblk) < 0) {
        mblk->Release(__func__, __LINE__);
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x action=%d: queue refused\n", __func__,
                 rnti, action);
        return -1;
    }
    return 0;
}

}  // namespace

// Runs on the PHY thread and splits the work: the MAC is answered at once from what can be read of
// the context, and changes to the context are posted as an action for rcv_rrc_reestablish_act. The
// result of the post is not used, as the answer has already been given by then.
void GatewayRrc::rcv_mac_rrc_reestablish_ind(MwMsgBlock* mblk) {
    const auto* ind = rrc_record_in<mac_rrc_reestablish_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    const uint16_t rnti = ind->rnti;
    const uint8_t link = ind->link;
    const uint32_t equip_id = ind->equip_id;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES, "<- MAC_RRC_REESTABLISH_IND r=0x%x equp_id=0x%x \n", rnti,
             equip_id);
    bump_reest(&rrc_tl_stat__reest::mac_reest_ind_cnt);
    const bool known = m_deviceHistory.isExist(equip_id) != 0;
    // The PHY thread reads the context (its equipment and suspension state, published whole)
    // and changes nothing of it: RRC's thread does, from the message posted here.
    ReaderHold hold(*this);
    // The pointer is used only while hold is in scope. What outlives this function is the posted
    // record, which carries the C-RNTI and m_made and no pointer.
    const RrcContext* ctxt = GetRrcContext(rnti, 0, __FILE__, __LINE__);
    // The C-RNTI alone is not enough: the device must be in the history and the context must carry
    // the same equipment id. Otherwise control falls to the reject at the end.
    if (known && ctxt != nullptr && ctxt->m_equipmentId == equip_id) {
        // Its release has begun (and may have asked the MAC, which then holds the C-RNTI for
        // another random access): the device goes, it does not come back on this context.
        if (ctxt->m_release_state != _rrc_no_releasing) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x is being released, so reject\n",
                     __func__, rnti);
            bump_reest(&rrc_tl_stat__reest::mac_reest_ind__reject_cnt);
            snd_rrc_mac_reestablish_rsp(rnti, link, equip_id, rrc_reestablishment_reject);
            return;
        }
        // RRC still has a context but the MAC has none, so there is nothing to resume on. The
        // device is rejected and the leftover RRC context is posted for release.
        if (ind->is_mac_ctxt_exist == 0) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     "%s] RrcContext exist but is_mac_ctxt_exist=0 so reject\n", __func__);
            bump_reest(&rrc_tl_stat__reest::mac_reest_ind__reject_cnt);
            snd_rrc_mac_reestablish_rsp(rnti, link, equip_id, rrc_reestablishment_reject);
            post_reestablish_act(*this, *ctxt, rnti, link, rrc_reest_act_release);
            return;
        }
        // The state is loaded once, since RRC's thread may change it meanwhile. Not suspended:
        // success, and a suspension is posted. Suspended already: success, and just the mark. In
        // between: the mark alone, with no new answer to the MAC.
        switch (ctxt->m_suspendState.load()) {
            case _rrc_not_suspend:
                snd_rrc_mac_reestablish_rsp(rnti, link, equip_id, rrc_reestablishment_success);
                post_reestablish_act(*this, *ctxt, rnti, link, rrc_reest_act_suspend);
                break;
            case _rrc_suspend:
                snd_rrc_mac_reestablish_rsp(rnti, link, equip_id, rrc_reestablishment_success);
                post_reestablish_act(*this, *ctxt, rnti, link, rrc_reest_act_mark);
                break;
            default:
                // Suspending or resuming: the device's earlier request is still being served.
                post_reestablish_act(*this, *ctxt, rnti, link, rrc_reest_act_mark);
                break;
        }
        return;
    }
    if (ind->is_mac_ctxt_exist == 1 && known)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] is_mac_ctxt_exist=1\n", __func__);
    // Reached for an unknown device, a C-RNTI without a context, or one whose context belongs to
    // other equipment. No action is posted, so an existing context of another device is left as it
    // is.
    bump_reest(&rrc_tl_stat__reest::mac_reest_ind__reject_cnt);
    snd_rrc_mac_reestablish_rsp(rnti, link, equip_id, rrc_reestablishment_reject);
}

// The second half of the indication, on RRC's own thread, where the context may be changed. Time
// has passed since the answer, so the context is identified again before anything is done to it.
void GatewayRrc::rcv_rrc_reestablish_act(MwMsgBlock* mblk) {
    const auto* act = rrc_record_in<rrc_reestablish_act_t>(mblk, __func__);
    if (act == nullptr)
        return;
    // Released since, or the C-RNTI now another context's: nothing of it is done (one line).
    RrcContext* ctxt = context_of(RrcContextRef{act->rnti, act->made}, __func__);
    if (ctxt == nullptr)
        return;
    if (ctxt->m_equipmentId != act->equip_id) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x equip=0x%x not 0x%x, nothing done\n",
                 __func__, act->rnti, ctxt->m_equipmentId, act->equip_id);
        return;
    }
    // A release returns before the mark below, which is meant for a device that comes back on this
    // context.
    if (act->action == rrc_reest_act_release) {
        proc_rrc_pdcp_rnti_release_req(act->rnti, act->link);
        return;
    }
    // Set for both the suspend and the mark action, and before the suspension starts.
    ctxt->m_is_reestablish_ind = 1;
    if (act->action == rrc_reest_act_suspend) {
        // The suspension the indication answered for, unless one began meanwhile.
        if (ctxt->m_suspendState == _rrc_not_suspend)
            suspend_for_mac_reestablishment(act->rnti, act->link);
    }
}

// ---------------------------------------------------------------------------------------------
// DDC handlers.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::rcv_ddc_rrc_sps_rx_notify(MwMsgBlock* mblk) {
    const auto* n = rrc_record_in<ddc_rrc_sps_rx_notify_t>(mblk, __func__);
    if (n == nullptr)
        return;
    mw_mix_print(RRC_PRINT_BLK, RRC_MASK_SPS, "<- DDC_RRC_SPS_RX_NOTIFY r=0x%x ebid=%d sps_sn=%d",
                 n, static_cast<int>(sizeof(*n)), n->rnti, n->eb_id, n->sps_sn);
    RrcContext* ctxt = GetRrcContext(n->rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    // The sequence number and the count belong to the device and are updated before the bearer is
    // looked up, so a notice with an unknown ebid still counts as received. The count is 8 bits
    // wide and goes from 255 back to 0.
    ctxt->m_sps_sn = n->sps_sn;
    ctxt->m_sps_rcv_cnt_for_sps_period =
        static_cast<uint8_t>(ctxt->m_sps_rcv_cnt_for_sps_period + 1);
    RadioBearer* rb = ctxt->GetRadioBearer(_opt_eb_id, n->eb_id);
    if (rb == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] Bearer ctxt null r=0x%x\n" RRC_RESET,
                 __func__, n->rnti);
        return;
    }
    // Stays at success until rcv_mac_rrc_frame_info_ind has reported the period and
    // set_sps_result_fail resets it.
    rb->m_sps_result = sps_data_result_success;
    rb->m_sps_sn = n->sps_sn;
}

// Releases a device at DDC's request, provided m_ddc_told is set. If C-RNTI 0x10 was freed and
// given to a new device that has not been registered with DDC, a late request for 0x10 finds the
// flag at 0 and the new device stays connected.
void GatewayRrc::rcv_ddc_rrc_release_req(MwMsgBlock* mblk) {
    const auto* req = rrc_record_in<ddc_rrc_release_req_t>(mblk, __func__);
    if (req == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "<- DDC_RRC_RELEASE_REQ r=0x%x\n", req->rnti);
    RrcContext* ctxt = GetRrcContext(req->rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    // DDC names the device by its C-RNTI: the release is of the device DDC registered, not of
    // one set up on that C-RNTI since, which DDC has not been told of.
    if (!ctxt->m_ddc_told) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x equip=0x%x is no device DDC was told of, nothing released\n", __func__,
                 req->rnti, ctxt->m_equipmentId);
        return;
    }
    sndRrcConnectionRelease(ctxt, 2, 0);
}
