// The MAC's side of RRC: the configuration and control requests, their answers and the
// re-establishment exchange.
#include <string.h>

#include "gateway_mac.h"
#include "mac_print.h"
#include "mw_debug.h"
#include "mw_print.h"
#include "real_phy.h"

namespace {

// An SR resource of a dedicated configuration: present with its place and period, or absent.
void set_sr(SR_Info& sr, uint8_t enabled, uint8_t subframe, uint8_t slot, uint8_t carrier,
            uint8_t loc, uint8_t shift, uint8_t period) {
    // Absence clears just the flag; place and period keep their earlier values, so isPresent has
    // to be tested before they are used.
    if (!enabled) {
        sr.isPresent = 0;
        return;
    }
    sr.isPresent = 1;
    sr.subframe = subframe;
    sr.slot = slot;
    sr.carrier = carrier;
    sr.loc = loc;
    sr.shift = shift;
    sr.sr_period = period;
}

}  // namespace

// Runs one RRC request to its end and returns that handler's result. The block goes with the call:
// the handler releases it or turns it into the answer, and an unknown message is released here
// without an answer.
int GatewayMac::RrcMacHandler(MwMsgBlock* mblk) {
    if (!mblk)
        return -1;
    switch (mblk->GetMsgID()) {
        case RRC_MAC_SYSTEM_CONFIG_REQ:
            return RrcMacSystemConfigReqProc(mblk);
        case RRC_MAC_DEDICATED_CONFIG_REQ:
            return RrcMacDedicatedConfigReqProc(mblk);
        case RRC_MAC_RELEASE_REQ:
            return RrcMacReleaseReqProc(mblk);
        case RRC_MAC_REESTABLISH_RSP:
            return RrcMacReestablishRspProc(mblk);
        case RRC_MAC_SUSPEND_REQ:
            return RrcMacSuspendReqProc(mblk);
        case RRC_MAC_RESUME_REQ:
            return RrcMacResumeReqProc(mblk);
        default:
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "RrcMacHandler Unknown Msg Type, type=%08x\n",
                     mblk->GetMsgID());
            mblk->Release();
            return -1;
    }
}

// RRC waits for this answer at start, so every request gets one: a refused configuration is
// answered with result 1 and leaves the configuration in force as it was.
int GatewayMac::RrcMacSystemConfigReqProc(MwMsgBlock* mblk) {
    const rrc_mac_system_config_req_t* rec = RecordOf<rrc_mac_system_config_req_t>(mblk);
    if (!rec) {
        Fail(__func__, __LINE__);
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] no parameter record\n", __func__);
        TxMacRrcSystemConfigRsp(mblk, mac_rrc_result_fail);
        return -1;
    }
    // The copy does not depend on the block, whose parameter record is replaced when the block
    // becomes the answer.
    const rrc_mac_system_config_req_t req = *rec;
    // This mode takes no relay subframes of either kind, so a single non-zero count refuses the
    // request before the general check.
    if (req.service_mode == PEXO_Mode && (req.relay_subfr != 0 || req.relay_sps_subfr != 0)) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR,
                 "SysConfig Fail! Pexo mode relay[subfr=%d, sps_subfr=%d]\n", req.relay_subfr,
                 req.relay_sps_subfr);
        TxMacRrcSystemConfigRsp(mblk, mac_rrc_result_fail);
        return -1;
    }
    const char* reason = nullptr;
    // Runs on the request before anything is applied, so a refusal here has nothing to undo.
    if (MacConfig::Check(req, &reason) != 0) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR,
                 "SysConfig Fail! %s [num_ch=%d num_subfr=%d relay_subfr=%d sps_subfr=%d]\n",
                 reason, req.num_ch, req.num_subfr, req.relay_subfr, req.relay_sps_subfr);
        TxMacRrcSystemConfigRsp(mblk, mac_rrc_result_fail);
        return -1;
    }

    // Put back when the PHY refuses the cell.
    const MacConfig config_before = m_config;
    const uint16_t gateway_before = link_params.gateway_id;
    const uint8_t duplex_before = link_params.device_duplex_mode;
    // Has to come before the PHY request is filled, because most of its fields are read back from
    // m_config and not from the request.
    m_config.Apply(req);
    link_params.gateway_id = m_config.gateway_id;
    link_params.device_duplex_mode = req.duplex_mode;

    sys_config_req_t sys;
    memset(&sys, 0, sizeof(sys));
    sys.gw_id = m_config.gateway_id;
    sys.txp_offset = req.txp_offset;
    sys.rxp_offset = req.rxp_offset;
    sys.rf_band = m_config.rf_band;
    sys.rf_sptr_ch = m_config.ch_index;
    sys.rf_num_ch = m_config.num_ch;
    sys.num_frame = m_config.num_frame;
    sys.num_subfr = m_config.num_subfr;
    sys.num_relay_subfr = m_config.relay_subfr;
    sys.num_relay_sps_subfr = m_config.relay_sps_subfr;
    sys.size_pre = m_config.size_pre;
    RealPhy* phy = RealPhy::Instance();
    const int configured = phy->SysConfig_req(&sys);

    // The PHY copies a whole broadcast payload; a shorter one is padded with zeros.
    uint8_t bch[MAC_BCH_DATA_SIZE] = {};
    // The broadcast payload is the data part of the request block; a block without data counts as
    // length 0 and gives an all-zero payload.
    uint8_t* bch_data = mblk->rd_ptr();
    const int32_t bch_len = bch_data ? mblk->Length() : 0;
    if (bch_len < MAC_BCH_DATA_SIZE) {
        if (bch_len > 0)
            memcpy(bch, bch_data, static_cast<size_t>(bch_len));
        bch_data = bch;
    }
    phy_link_config_req_t link;
    memset(&link, 0, sizeof(link));
    link.tx_pwr = req.tx_pwr;
    link.rx_pwr = req.rx_pwr;
    link.rach_mod = m_config.rach_mode;
    // Points into the request block or the local buffer, so the block may not be released or
    // turned into the answer before LinkConfig_req has returned.
    link.bch_data = bch_data;
    // Each PHY step runs only when the one before returned 0, and -1 is carried down the chain, so
    // started alone tells the outcome. If SysConfig_req returns 3, linked and started are both -1
    // and the log still shows the 3.
    const int linked = configured == 0 ? phy->LinkConfig_req(&link) : -1;
    const int started = linked == 0 ? phy->Start_req() : -1;
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI, "<- RRC_MAC_SYSTEM_CONFIG_REQ result=%d %sDuplex\n",
             started, device_duplex_mode() == Full_Duplex ? "Full" : "Half");
    if (started != 0) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR,
                 "SysConfig Fail! PHY SysConfig_req=%d LinkConfig_req=%d Start_req=%d\n",
                 configured, linked, started);
        // The gateway id and the duplex mode are also held in link_params, outside m_config, and
        // need their own restore. All three are back before RRC sees the failure.
        m_config = config_before;
        link_params.gateway_id = gateway_before;
        link_params.device_duplex_mode = duplex_before;
        TxMacRrcSystemConfigRsp(mblk, mac_rrc_result_fail);
        return -1;
    }
    if (IsPrint(MAC_PRINT_BLK, MW_MASK_ABN | MW_MASK_CFG))
        m_config.Show();
    return TxMacRrcSystemConfigRsp(mblk, mac_rrc_result_success);
}

// Turns the request block into the answer: the parameter record is swapped for the result record,
// then the message id is changed. If no record can be had, the block is released and RRC gets no
// answer.
int GatewayMac::TxMacRrcSystemConfigRsp(MwMsgBlock* mblk, uint8_t result) {
    if (!mblk)
        return Fail(__func__, __LINE__);
    // Naming rsp in its own initialiser is fine here: sizeof takes the type and does not read the
    // pointer.
    mac_rrc_system_config_rsp_t* rsp =
        static_cast<mac_rrc_system_config_rsp_t*>(ReplaceParam(mblk, sizeof(*rsp)));
    if (!rsp) {
        mblk->Release();
        return Fail(__func__, __LINE__);
    }
    rsp->result = result;
    mblk->SetMsgID(MAC_RRC_SYSTEM_CONFIG_RSP);
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI, "-> MAC_RRC_SYSTEM_CONFIG_RSP\n");
    return Send(m_ports.rrc_task, mblk, __func__);
}

// Works in a fixed order: check the contexts, settle the common part, then set the SR and CQI
// resources, the ARQ limits and the state, and answer. The refusals come before the resources are
// touched, so a refused device keeps those it had.
int GatewayMac::RrcMacDedicatedConfigReqProc(MwMsgBlock* mblk) {
    const rrc_mac_dedicated_config_req_t* rec = RecordOf<rrc_mac_dedicated_config_req_t>(mblk);
    if (!rec) {
        // Without a record there is no rnti or link to answer for, so the block is just released.
        mblk->Release();
        return Fail(__func__, __LINE__);
    }
    const rrc_mac_dedicated_config_req_t req = *rec;
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI, "<- RRC_MAC_DEDICATED_CONFIG_REQ rnti=%03x link=%d\n",
             req.rnti, req.link);
    MacContext* ctx = GetContext(req.rnti);
    MacContext* delegate = GetContext(req.delegate_rnti);
    // A device behind a relay needs a known delegate; at depth 0 a missing one does not matter.
    if (req.tier_depth != 0 && !delegate) {
        TxMacRrcDedicatedConfigRsp(mblk, req.rnti, req.link, mac_rrc_result_fail);
        return -1;
    }
    if (!ctx || !ctx->master) {
        TxMacRrcDedicatedConfigRsp(mblk, req.rnti, req.link, mac_rrc_result_fail);
        return -1;
    }
    // Three cases: a device owning its common part refreshes the MCS and ends the suspension, one
    // sharing a relay's part leaves it alone, and one without a part gets it below.
    if (ctx->isCreateMasterCommon && ctx->master_common) {
        ctx->master_common->SetDLMCS(req.dl_snr);
        ctx->master_common->isSuspend = 0;
    } else if (!ctx->master_common) {
        // The common part and the RNTI naming its owner go together; RRC's channel report
        // follows the pointer from its own thread under the context mutex. A device heard
        // directly whose relay went gets a part of its own; one behind a relay joins the relay
        // carrying its delegate, or is not served.
        bool joined;
        {
            // The inner braces end the lock before the log and the answer, so the mutex covers
            // just the change of the common part.
            MwLockGuard lock(context_mutex);
            joined =
                req.tier_depth == 0 ? ctx->OwnCommonPart() : delegate && ctx->JoinRelay(*delegate);
        }
        if (!joined) {
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] rnti=%03x tier=%d D=%03x no common part\n",
                     "RrcMacDedicatedConfigReqProc", req.rnti, req.tier_depth, req.delegate_rnti);
            TxMacRrcDedicatedConfigRsp(mblk, req.rnti, req.link, mac_rrc_result_fail);
            return -1;
        }
        // A joined part belongs to the relay and serves its other devices too, so only an owner
        // sets the MCS and the suspension.
        if (ctx->isCreateMasterCommon) {
            ctx->master_common->SetDLMCS(req.dl_snr);
            ctx->master_common->isSuspend = 0;
        }
    }
    // Set only once the common part is settled; a refused request leaves the old depth.
    ctx->cur_tier_depth = req.tier_depth;

    MacMasterContext* m = ctx->master;
    // The device's record takes the period as sent, even 0. The sr_period below is not per device
    // and follows the latest enabled non-zero one: 40 and then 0 leaves 40.
    set_sr(m->ul_sr, req.is_ul_sr_enabled, req.ul_sr_subframe, req.ul_sr_slot, req.ul_sr_carrier,
           req.ul_sr_loc, req.ul_sr_shift, req.ul_sr_period);
    // The SR poll divides by the period: a period of 0 keeps the one in force.
    if (req.is_ul_sr_enabled && req.ul_sr_period > 0)
        sr_period = req.ul_sr_period;
    // The downlink SR goes into the device's record alone and has no effect on sr_period.
    set_sr(m->dl_sr, req.is_dl_sr_enabled, req.dl_sr_subframe, req.dl_sr_slot, req.dl_sr_carrier,
           req.dl_sr_loc, req.dl_sr_shift, req.dl_sr_period);
    // Turning the report off clears just the flag. The fail_count is not reset here;
    // RrcMacResumeReqProc does that.
    if (req.is_cqi_enabled) {
        m->cqi.isPresent = 1;
        m->cqi.max_cqi_cnt = req.max_cqi_cnt;
        m->cqi.frame = req.cqi_frame;
        m->cqi.subframe = req.cqi_subframe;
        m->cqi.slot = req.cqi_slot;
        m->cqi.carrier = req.cqi_carrier;
        m->cqi.loc = req.cqi_loc;
        m->cqi.cqi_period = req.cqi_period;
    } else {
        m->cqi.isPresent = 0;
    }
    // Withdraws the re-establishment permission that a suspend gave. Both ARQ directions share one
    // limit from the request.
    m->isReestablishEnable = 0;
    m->tx_arq.max_arq_re_tx_count = req.maxHarqReTxCount;
    m->rx_arq.max_arq_re_tx_count = req.maxHarqReTxCount;
    // Set last, when the resources are in place; RlcMacPduNotiReqProc tests this state before it
    // queues downlink data.
    m->state = MAC_STATE_M6;
    return TxMacRrcDedicatedConfigRsp(mblk, req.rnti, req.link, mac_rrc_result_success);
}

int GatewayMac::RrcMacReleaseReqProc(MwMsgBlock* mblk) {
    const rrc_mac_release_req_t* rec = RecordOf<rrc_mac_release_req_t>(mblk);
    if (!rec) {
        mblk->Release();
        return -1;
    }
    // Both values are copied out before the block is handed over for the answer.
    const uint16_t rnti = rec->rnti;
    const uint8_t link = rec->link;
    // RRC is answered in either case; the return value follows the release of the context and not
    // the sending of the answer.
    const uint8_t result = ReleaseContext(rnti) == 0 ? mac_rrc_result_success : mac_rrc_result_fail;
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI, "<- RRC_MAC_RELEASE_REQ DevID=%03x,link=%d,result=%d\n",
             rnti, link, result);
    TxMacRrcReleaseRsp(mblk, rnti, link, result);
    return result == mac_rrc_result_success ? 0 : -1;
}

// Stops traffic for a device but keeps its context: the scheduling entries and ARQ contents go,
// while the state, SR and CQI settings stay for RrcMacResumeReqProc or a new dedicated
// configuration.
int GatewayMac::RrcMacSuspendReqProc(MwMsgBlock* mblk) {
    const rrc_mac_suspend_req_t* rec = RecordOf<rrc_mac_suspend_req_t>(mblk);
    if (!rec) {
        mblk->Release();
        return Fail(__func__, __LINE__);
    }
    const uint16_t rnti = rec->rnti;
    const uint8_t link = rec->link;
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI, "<- RRC_MAC_SUSPEND_REQ DevID=%03x,link=%d,result=%d\n",
             rnti, link, 1);
    MacContext* ctx = GetContext(rnti);
    const bool found = ctx && ctx->master;
    if (found) {
        // Both directions are taken off the queue, so no scheduling entry stays behind for the
        // suspended device.
        RemoveScheduling(MAC_SCH_DL, rnti);
        RemoveScheduling(MAC_SCH_UL, rnti);
        // A device behind a relay shares the relay's common part with its siblings: its own
        // suspension stays on its own link.
        if (ctx->isCreateMasterCommon && ctx->master_common)
            ctx->master_common->isSuspend = 1;
        // Allows re-establishment while suspended; a resume or a dedicated configuration takes it
        // back.
        ctx->master->isReestablishEnable = 1;
        mw_print(MAC_PRINT_BLK, MAC_MASK_RES, "Mac Suspend OK! rnti=%03x\n", rnti);
        ctx->master->tx_arq.Clear(__FILE__, __LINE__);
        ctx->master->rx_arq.Clear(__FILE__, __LINE__);
    } else {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] Not Found Context!(%03x)\n",
                 "RrcMacSuspendReqProc", rnti);
    }
    // The answer travels in a block of its own, so the request can go first; rnti and link were
    // copied out for that.
    mblk->Release();
    TxMacRrcSuspendRsp(rnti, link, found ? mac_rrc_result_success : mac_rrc_result_fail);
    return found ? 0 : -1;
}

// Lifts what the suspend set, but brings back neither the queue entries nor the ARQ contents it
// dropped; downlink data needs a new notification to be queued.
int GatewayMac::RrcMacResumeReqProc(MwMsgBlock* mblk) {
    const rrc_mac_resume_req_t* rec = RecordOf<rrc_mac_resume_req_t>(mblk);
    if (!rec) {
        mblk->Release();
        return Fail(__func__, __LINE__);
    }
    const uint16_t rnti = rec->rnti;
    const uint8_t link = rec->link;
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI | MAC_MASK_CRC,
             "<- RRC_MAC_RESUME_REQ rnti=%03x,link=%d,result=%d\n", rnti, link, 1);
    MacContext* ctx = GetContext(rnti);
    const bool found = ctx && ctx->master;
    if (found) {
        if (ctx->isCreateMasterCommon && ctx->master_common)
            ctx->master_common->isSuspend = 0;
        ctx->master->isReestablishEnable = 0;
        ctx->master->state = MAC_STATE_CONNECTED;
        // Failures counted before the suspension do not count against the resumed device.
        ctx->master->cqi.fail_count = 0;
        mw_print(MAC_PRINT_BLK, MAC_MASK_RES, "Mac Resume OK! rnti=%03x\n", rnti);
    } else {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] Not Found Context!(%03x)\n",
                 "RrcMacResumeReqProc", rnti);
    }
    TxMacRrcResumeRsp(rnti, link, found ? mac_rrc_result_success : mac_rrc_result_fail);
    mblk->Release();
    return found ? 0 : -1;
}

// Reports a re-establishment attempt to RRC through the port callback and not through the task
// queue used for the configuration answer.
int GatewayMac::TxMacRrcReestablishInd(uint32_t equip_id, uint16_t rnti, uint8_t link,
                                       uint8_t cause, uint8_t is_exist) {
    mac_rrc_reestablish_ind_t* ind = nullptr;
    MwMsgBlock* mblk =
        NewBlock(MAC_RRC_REESTABLISH_IND, sizeof(*ind), reinterpret_cast<void**>(&ind), __func__);
    if (!mblk)
        return -1;
    ind->rnti = rnti;
    ind->link = link;
    ind->cause = cause;
    ind->equip_id = equip_id;
    ind->is_mac_ctxt_exist = is_exist;
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI | MAC_MASK_RES,
             "-> MAC_RRC_REESTABLISH_IND Rnti=%03x,link=%d,cause=%d\n", rnti, link, cause);
    // The port may be unset; the block is then released here and the call fails.
    if (!m_ports.reestablish_ind) {
        mblk->Release();
        return Fail(__func__, __LINE__);
    }
    // The callback is lent the block, not given it: the release follows as soon as it returns.
    m_ports.reestablish_ind(mblk);
    mblk->Release();
    return 0;
}

int GatewayMac::RrcMacReestablishRspProc(MwMsgBlock* mblk) {
    const rrc_mac_reestablish_rsp_t* rec = RecordOf<rrc_mac_reestablish_rsp_t>(mblk);
    if (!rec) {
        mblk->Release();
        return Fail(__func__, __LINE__);
    }
    // Copied whole, so the block can be released at once and the paths below need not care for it.
    const rrc_mac_reestablish_rsp_t rsp = *rec;
    mblk->Release();
    // Both rnti and equip_id have to match. When the random-access session is gone, the answer is
    // logged and dropped.
    MacRachSession* s = m_rach.Find(rsp.rnti, rsp.equip_id);
    if (!s) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "Reestablish Fail e=%x r=%x result=%d\n", rsp.equip_id,
                 rsp.rnti, rsp.result);
        return -1;
    }
    // With isReestReject set, the session gets a reject whatever RRC answered; the log below still
    // shows RRC's own result.
    s->reestablish_result = static_cast<char>(
        isReestReject ? static_cast<uint8_t>(rrc_reestablishment_reject) : rsp.result);
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI | MAC_MASK_RES,
             "<- RRC_MAC_REESTABLISH_RSP e=%x r=%x result=%d\n", rsp.equip_id, rsp.rnti,
             rsp.result);
    return 0;
}
