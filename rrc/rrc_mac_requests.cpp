// The requests of both roles to the MAC: the dedicated configuration of a device link (kept in
// the context for its display) and the release, suspension and resumption of one; and the
// small helpers every request goes through.
#include <string.h>

#include "mac_msg.h"
#include "mw_msg_block.h"
#include "rrc.h"
#include "rrc_code_tables.h"
#include "rrc_context.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"

namespace {

constexpr int32_t PRI_TST_CFG = MW_MASK_PRI | MW_MASK_TST | MW_MASK_CFG;

}  // namespace

// The port is optional, so without it a recorded start time is 0 rather than a call through a null
// pointer.
uint32_t Rrc::sample_time() const {
    return m_ports.sample_time != nullptr ? m_ports.sample_time() : 0;
}

// Folds IsPrint's answer to a bool, so that a long dump can be skipped before its arguments are
// gathered.
bool Rrc::printing(int32_t mask) {
    return IsPrint(RRC_PRINT_BLK, mask) != 0;
}

// Notes the request before the block is handed over, because rrc_put_to gives the block away or
// releases it, and mblk must not be read afterwards. For the same reason the C-RNTI is copied into
// a local. A null mblk is not noted and comes back as -1 from rrc_put_to.
int Rrc::send_to(MwTask* task, MwMsgBlock* mblk, const char* func) {
    uint16_t rnti = 0;
    const bool noted = mblk != nullptr && note_request(mblk, &rnti);
    const int sent = rrc_put_to(task, mblk, func);
    // Takes back only a note this call made, so a dropped request leaves none behind; a request
    // that note_request declined has nothing to undo.
    if (sent != 0 && noted)
        unnote_request(rnti);
    return sent;
}

// A null cqi, ul_sr or dl_sr means that part is off: the record arrives zeroed, so its enabled
// flag and fields stay 0. Gives 0 when the MAC's queue took the block and -1 otherwise.
int Rrc::snd_rrc_mac_dedicated_config_req(RrcContext* ctxt, const CqiConfig* cqi,
                                          const SchedulingRequestConfig* ul_sr,
                                          const SchedulingRequestConfig* dl_sr, uint8_t harq,
                                          uint8_t max_cqi, uint8_t max_sr, uint8_t tpc,
                                          uint8_t n310, uint8_t n311) {
    // 0xFFFF stands in for the C-RNTI here, since a null context has none to read.
    if (__chk_rrc_ctxt_null_f(ctxt, 0xFFFF, __func__) != 0)
        return -1;
    MwMsgBlock* mblk = nullptr;
    rrc_mac_dedicated_config_req_t* req =
        rrc_new_request<rrc_mac_dedicated_config_req_t>(&mblk, __func__);
    if (req == nullptr)
        return -1;
    req->rnti = ctxt->m_crnti;
    req->link = ctxt->m_link;
    req->tier_depth = ctxt->m_tier_depth;
    req->delegate_rnti = get_delegate_rnti(ctxt);
    req->tpc = tpc;
    req->max_cqi_cnt = max_cqi;
    req->maxHarqReTxCount = harq;
    // The request carries the SNR in eight signed bits, so just -128 to 127 survives the cast.
    req->dl_snr = static_cast<int8_t>(ctxt->m_dlSnr);
    req->max_sr_count = max_sr;
    req->n310 = n310;
    req->n311 = n311;
    if (ul_sr != nullptr) {
        req->is_ul_sr_enabled = 1;
        req->ul_sr_subframe = ul_sr->sf;
        req->ul_sr_slot = ul_sr->slot;
        req->ul_sr_carrier = ul_sr->carrier;
        req->ul_sr_loc = ul_sr->location;
        req->ul_sr_shift = ul_sr->shift;
        req->ul_sr_is_odd_frame = ul_sr->is_odd_frame;
        // The period goes out as the value looked up in tbl_sr_period, not as the code held in the
        // configuration; the context copy below takes the looked-up value too.
        req->ul_sr_period = rrc_code(tbl_sr_period, ul_sr->sr_period);
    }
    if (dl_sr != nullptr) {
        req->is_dl_sr_enabled = 1;
        req->dl_sr_subframe = dl_sr->sf;
        req->dl_sr_slot = dl_sr->slot;
        req->dl_sr_carrier = dl_sr->carrier;
        req->dl_sr_loc = dl_sr->location;
        req->dl_sr_shift = dl_sr->shift;
        req->dl_sr_is_odd_frame = dl_sr->is_odd_frame;
        req->dl_sr_period = rrc_code(tbl_sr_period, dl_sr->sr_period);
    }
    if (cqi != nullptr) {
        req->is_cqi_enabled = 1;
        req->cqi_frame = cqi->fr;
        req->cqi_subframe = cqi->sf;
        req->cqi_slot = cqi->slot;
        req->cqi_carrier = cqi->carrier;
        req->cqi_loc = cqi->location;
        req->cqi_period = rrc_code(tbl_cqi_period, cqi->cqi_period);
    }

    // Copies from the request rather than from the arguments, so a part that was not given
    // overwrites the earlier settings with zeros and reads as disabled. This has to happen before
    // send_to, after which req is no longer ours. The copy stays even when the send fails. The
    // downlink SR, tpc, n310 and n311 are not copied.
    rrc_ctxt_mac_config_t& mc = ctxt->mac_config;
    mc.cqi.enabled = req->is_cqi_enabled;
    mc.cqi.period = req->cqi_period;
    mc.cqi.fr = req->cqi_frame;
    mc.cqi.sf = req->cqi_subframe;
    mc.cqi.slot = req->cqi_slot;
    mc.cqi.car = req->cqi_carrier;
    mc.cqi.loc = req->cqi_loc;
    mc.ul_sr.enabled = req->is_ul_sr_enabled;
    mc.ul_sr.period = req->ul_sr_period;
    mc.ul_sr.sf = req->ul_sr_subframe;
    mc.ul_sr.slot = req->ul_sr_slot;
    mc.ul_sr.car = req->ul_sr_carrier;
    mc.ul_sr.loc = req->ul_sr_loc;
    mc.ul_sr.shift = req->ul_sr_shift;
    mc.maxHARQ_tx = harq;
    mc.max_cqi = max_cqi;
    mc.max_sr = max_sr;

    // rrc_new_request leaves the id unset, unlike rrc_link_request, so it must be set before the
    // block is sent.
    mblk->SetMsgID(RRC_MAC_DEDICATED_CONFIG_REQ);
    mw_print(RRC_PRINT_BLK, PRI_TST_CFG, "-> RRC_MAC_DEDICATED_CONFIG_REQ r=0x%x l=%s\n", req->rnti,
             get_rrc_link(req->link));
    // The detailed dump reads many fields of req, so it is guarded by the mask and must stay ahead
    // of send_to. Each bracketed SR group prints period, subframe, slot, carrier, location and
    // shift; the CQI group has the frame after the period and no shift.
    if (printing(MW_MASK_TST | MW_MASK_CFG)) {
        const int32_t m = MW_MASK_TST | MW_MASK_CFG;
        mw_print(RRC_PRINT_BLK, m, "%22s < RRC_MAC_DEDICATED_CONFIG_REQ >\n", "");
        mw_print(RRC_PRINT_BLK, m, "%22s r=%d l=%s depth=%d dl_snr=%d tpc=%d dele_rnti=%d\n", "",
                 req->rnti, get_rrc_link(req->link), req->tier_depth, req->dl_snr, req->tpc,
                 req->delegate_rnti);
        mw_print(RRC_PRINT_BLK, m,
                 "%22s ul_sr[%d][%d/%d/%d/%d/%d/%d] dl_sr[%d][%d/%d/%d/%d/%d/%d] "
                 "cqi[%d][%d/%d/%d/%d/%d/%d] harq=%d max_cqi=%d\n",
                 "", req->is_ul_sr_enabled, req->ul_sr_period, req->ul_sr_subframe, req->ul_sr_slot,
                 req->ul_sr_carrier, req->ul_sr_loc, req->ul_sr_shift, req->is_dl_sr_enabled,
                 req->dl_sr_period, req->dl_sr_subframe, req->dl_sr_slot, req->dl_sr_carrier,
                 req->dl_sr_loc, req->dl_sr_shift, req->is_cqi_enabled, req->cqi_period,
                 req->cqi_frame, req->cqi_subframe, req->cqi_slot, req->cqi_carrier, req->cqi_loc,
                 req->maxHarqReTxCount, req->max_cqi_cnt);
    }
    return send_to(m_ports.mac_task, mblk, __func__);
}

// send_link builds the record, sets the id, logs the line and passes the block through send_to, so
// the request is offered to note_request like the dedicated configuration. No context is looked
// up: rnti and link go out as given.
int Rrc::snd_rrc_mac_release_req(uint16_t rnti, uint8_t link) {
    return send_link<rrc_mac_release_req_t>(m_ports.mac_task, RRC_MAC_RELEASE_REQ, rnti, link,
                                            MW_MASK_PRI, "-> RRC_MAC_RELEASE_REQ r=0x%x l=%s\n",
                                            __func__);
}

// Takes the same path as the release, but its line is logged under RRC_MASK_RES instead of
// MW_MASK_PRI.
int Rrc::snd_rrc_mac_suspend_req(uint16_t rnti, uint8_t link) {
    return send_link<rrc_mac_suspend_req_t>(m_ports.mac_task, RRC_MAC_SUSPEND_REQ, rnti, link,
                                            RRC_MASK_RES, "-> RRC_MAC_SUSPEND_REQ r=0x%x l=%s\n",
                                            __func__);
}

// Counterpart of the suspension, with the same record fields and the same log mask.
int Rrc::snd_rrc_mac_resume_req(uint16_t rnti, uint8_t link) {
    return send_link<rrc_mac_resume_req_t>(m_ports.mac_task, RRC_MAC_RESUME_REQ, rnti, link,
                                           RRC_MASK_RES, "-> RRC_MAC_RESUME_REQ r=0x%x l=%s\n",
                                           __func__);
}
