// The requests of both roles to RLC and PDCP: they configure, suspend, re-establish, resume and
// release a device's entities, with the RLC timer values taken from the context's connection
// configuration.
#include <string.h>

#include "mw_msg_block.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rlc_types.h"
#include "rrc.h"
#include "rrc_code_tables.h"
#include "rrc_context.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"

// Terminal escape sequences for bold red and for the return to normal; a line opened with the
// first must end with the second, or the text after it stays red.
#define RRC_RED "\033[1;31m"
#define RRC_RESET "\033[0m"

namespace {

// The logical channels the configuration requests know: RLC accepts all three, PDCP just LC_SRB
// and LC_DRB.
constexpr uint8_t LC_CCCH = 0;
constexpr uint8_t LC_SRB = 1;
constexpr uint8_t LC_DRB = 3;

// Translates the acknowledged-mode part of a connection configuration into the values RLC takes.
// The codes go through the tables, and the three timers are scaled to milliseconds. rc must hold
// an AM configuration, because its u.am member is the one read.
void fill_am(rlc_config__ex_t& out, const RlcConfig& rc, uint32_t extra_poll_ms) {
    out.t = static_cast<uint32_t>(rc.t);
    const RlcConfigAm& am = rc.u.am;
    rlc_config_am_ul__ex_t& ul = out.u.am__ex.ul__ex;
    // Timer table entries count steps of 50 ms. With an entry of 4 and 2000 ms extra, the timer is
    // 50 * 4 + 2000 = 2200 ms. The extra applies to this timer alone, not to reordering or status
    // prohibit.
    ul.t_poll_retransmit =
        50u * rrc_code(tbl_poll_retx_timeout, am.t_PollRetransmit) + extra_poll_ms;
    ul.poll_pdu = rrc_code(tbl_poll_pdu_count, am.pollPDU);
    ul.poll_byte = rrc_code(tbl_poll_byte, am.pollByte);
    ul.max_retx_threshold = rrc_code(tbl_am_max_retx_threshold, am.maxRetxThreshold);
    rlc_config_am_dl__ex_t& dl = out.u.am__ex.dl__ex;
    dl.t_reordering = 50u * rrc_code(tbl_reordering_timeout, am.t_Reordering);
    dl.t_status_prohibit = 50u * rrc_code(tbl_status_prohibit_timeout, am.t_StatusProhibit);
}

// The extra poll-retransmit time of a device (ms): its SR period at tier 0, its relay's first
// relay SR period plus a second when relayed, two seconds without one; none on link 1.
uint32_t extra_poll_time(const RrcContext& ctxt, const RrcConnectionConfiguration& m6,
                         uint8_t link) {
    // Tested first, so the tier and the SR lists play no part for a link other than 0.
    if (link != 0)
        return 0;
    const RadioResourceConfigDedicated& rr = m6.m_radioResourceConfigDedicated;
    // SR period entries count steps of 100 ms, so an entry of 5 adds 500 ms to the poll timer.
    if (ctxt.m_tier_depth == 0)
        return 100u * rrc_code(tbl_sr_period, rr.schedulingRequest_Config.sr_period);
    // The count is checked before elem[0] is read. With an entry of 5 in its uplink part, a
    // relayed device gets 100 * 5 + 1000 = 1500 ms.
    if (rr.relay_SchedulingRequest_ConfigList.n > 0)
        return 100u * rrc_code(tbl_sr_period,
                               rr.relay_SchedulingRequest_ConfigList.elem[0].ul.sr_period) +
               1000u;
    return 2000u;
}

}  // namespace

// Finds the bearer of a logical channel in the context, or gives null. The id is checked against
// RRC_MAX_RADIO_BEARER, itself already out of range, before the context is asked. ctxt must not be
// null, since its C-RNTI is read for the log. Callers must test the result, and they log a line of
// their own as well.
RadioBearer* Rrc::bearer_of(RrcContext* ctxt, uint32_t lc_id, const char* func) {
    if (lc_id >= static_cast<uint32_t>(RRC_MAX_RADIO_BEARER)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x lcid=%u out of range, dropped\n", func,
                 ctxt->m_crnti, lc_id);
        return nullptr;
    }
    return ctxt->GetRadioBearer(_opt_lc_id, lc_id);
}

// ---------------------------------------------------------------------------------------------
// Requests to RLC.
// ---------------------------------------------------------------------------------------------

int Rrc::snd_rrc_rlc_config_req(uint16_t rnti, uint8_t link, uint8_t lcid, RrcContext* ctxt) {
    // The checks run before a block is assigned, so these early returns have nothing to release.
    if (__chk_rrc_ctxt_null_f(ctxt, rnti, __func__) != 0)
        return -1;
    const RrcConnectionConfiguration* m6 = ctxt->m_rrcConnectionConfiguration;
    // The common channel takes nothing from the connection configuration, so it can be set up
    // before the context has one; the other channels cannot.
    if (lcid != LC_CCCH && m6 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x no connection configuration\n", __func__,
                 rnti);
        return -1;
    }
    // Without this test an unknown id, such as 2, would fall through to the data bearer's settings
    // below.
    if (lcid != LC_CCCH && lcid != LC_SRB && lcid != LC_DRB) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x lcid=%d no RLC configuration\n", __func__,
                 rnti, lcid);
        return -1;
    }
    MwMsgBlock* mblk = nullptr;
    auto* req =
        rrc_link_request<rrc_rlc_config_req_t>(&mblk, rnti, link, RRC_RLC_CONFIG_REQ, __func__);
    if (req == nullptr)
        return -1;
    req->lc_id = lcid;
    req->tier_depth = ctxt->m_tier_depth;
    req->is_end_dev_rnti = 1;
    // Transparent mode needs just its type here; the other configuration fields stay zero from
    // rrc_new_request.
    if (lcid == LC_CCCH) {
        req->rlc_config__ex.t = rlc_config_type_tm;
    } else {
        const RadioResourceConfigDedicated& rr = m6->m_radioResourceConfigDedicated;
        // Signalling has a single entry in the configuration, while data bearers are a list of
        // which the first entry is used.
        const RlcConfig& rc = lcid == LC_SRB ? rr.srb_ToAddModList.elem.rlc_Config
                                             : rr.drb_ToAddModList.elem[0].rlc_Config;
        // The extra time depends on link and tier: at tier 1 with no relay SR entry, link 0 gets
        // 2000 ms on top of the configured poll timer and link 1 gets none.
        fill_am(req->rlc_config__ex, rc, extra_poll_time(*ctxt, *m6, link));
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "-> RRC_RLC_CONFIG_REQ r=0x%x l=%s lcid=%d\n", rnti,
             get_rrc_link(link), lcid);
    return send_to(m_ports.rlc_task, mblk, __func__);
}

// Neither a context nor a bearer is consulted: lcid and ebid reach RLC as the caller gave them, so
// the caller must have them right.
int Rrc::snd_rrc_rlc_meter_add_req(uint16_t rnti, uint8_t link, uint8_t lcid, uint8_t ebid) {
    MwMsgBlock* mblk = nullptr;
    auto* req = rrc_link_request<rrc_rlc_meter_add_req_t>(&mblk, rnti, link, RRC_RLC_METER_ADD_REQ,
                                                          __func__);
    if (req == nullptr)
        return -1;
    req->lc_id = lcid;
    req->eb_id = ebid;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "-> RRC_RLC_METER_ADD_REQ r=0x%x l=%s lcid=%d ebid=%d\n",
             rnti, get_rrc_link(link), lcid, ebid);
    return send_to(m_ports.rlc_task, mblk, __func__);
}

// RLC is told the logical channel alone; unlike the add request, no eb_id is filled in.
int Rrc::snd_rrc_rlc_meter_delete_req(uint16_t rnti, uint8_t link, uint8_t lcid) {
    MwMsgBlock* mblk = nullptr;
    auto* req = rrc_link_request<rrc_rlc_meter_del_req_t>(&mblk, rnti, link, RRC_RLC_METER_DEL_REQ,
                                                          __func__);
    if (req == nullptr)
        return -1;
    req->lc_id = lcid;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "-> RRC_RLC_METER_DEL_REQ\n");
    return send_to(m_ports.rlc_task, mblk, __func__);
}

// The line has no conversions; the C-RNTI and link text that send_link still passes to mw_print
// are simply left unused.
int Rrc::snd_rrc_rlc_suspend_req(uint16_t rnti, uint8_t link) {
    return send_link<rrc_rlc_suspend_req_t>(m_ports.rlc_task, RRC_RLC_SUSPEND_REQ, rnti, link,
                                            MW_MASK_PRI, "-> RRC_RLC_SUSPEND_REQ\n", __func__);
}

// The context is looked up first, and without one nothing is sent. The request then carries the
// context's own m_crnti rather than the argument, so RLC gets the id the context holds at this
// moment.
int Rrc::snd_rrc_rlc_reestablish_req(uint16_t rnti, uint8_t link) {
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    return send_link<rrc_rlc_reestablish_req_t>(
        m_ports.rlc_task, RRC_RLC_REESTABLISH_REQ, ctxt->m_crnti, link, MW_MASK_PRI,
        "-> RRC_RLC_REESTABLISH_REQ r=0x%x l=%s\n", __func__);
}

// Sent without a context lookup, unlike the PDCP resumption, so a missing context does not stop it
// here.
int Rrc::snd_rrc_rlc_resume_req(uint16_t rnti, uint8_t link) {
    return send_link<rrc_rlc_resume_req_t>(m_ports.rlc_task, RRC_RLC_RESUME_REQ, rnti, link,
                                           MW_MASK_PRI, "-> RRC_RLC_RESUME_REQ r=0x%x\n", __func__);
}

// Needs no context either; rnti is passed on unchanged, so the caller must give the one RLC is to
// act on.
int Rrc::snd_rrc_rlc_reestablish_cplt(uint16_t rnti, uint8_t link) {
    return send_link<rrc_rlc_reestablish_cplt_t>(
        m_ports.rlc_task, RRC_RLC_REESTABLISH_CPLT, rnti, link, MW_MASK_PRI,
        "-> RRC_RLC_REESTABLISH_CPLT r=0x%x l=%s\n", __func__);
}

// Looks up no context, so it can still be sent once the device's context is gone.
int Rrc::snd_rrc_rlc_rnti_release_req(uint16_t rnti, uint8_t link) {
    return send_link<rrc_rlc_rnti_release_req_t>(
        m_ports.rlc_task, RRC_RLC_RNTI_RELEASE_REQ, rnti, link, MW_MASK_PRI,
        "-> RRC_RLC_RNTI_RELEASE_REQ r=0x%x l=%s\n", __func__);
}

// ---------------------------------------------------------------------------------------------
// Requests to PDCP.
// ---------------------------------------------------------------------------------------------

int Rrc::snd_rrc_pdcp_config_req(uint16_t rnti, uint8_t link, uint8_t lcid, RrcContext* ctxt) {
    if (__chk_rrc_ctxt_null_f(ctxt, rnti, __func__) != 0)
        return -1;
    // Signalling uses fixed values and so needs no connection configuration; the data bearer reads
    // its values from one. With none in the context, lcid 1 goes on and lcid 3 is refused, as is
    // the common channel in either case.
    if (lcid != LC_SRB && (lcid != LC_DRB || ctxt->m_rrcConnectionConfiguration == nullptr)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x lcid=%d no PDCP configuration\n", __func__,
                 rnti, lcid);
        return -1;
    }
    MwMsgBlock* mblk = nullptr;
    auto* req =
        rrc_link_request<rrc_pdcp_config_req_t>(&mblk, rnti, link, RRC_PDCP_CONFIG_REQ, __func__);
    if (req == nullptr)
        return -1;
    req->tier_depth = 0;
    if (lcid == LC_SRB) {
        req->rb_id = 1;
        // A signalling bearer belongs to no EPS bearer, which -1 marks; eb_id is signed to allow
        // this.
        req->eb_id = -1;
        req->lc_id = LC_SRB;
        // The same mode value a data bearer gets below when its RLC bearer is not UM.
        req->rlc_mode = 2;
        req->discard_timeout = 0;
    } else {
        // As in the RLC request, the first entry of the data bearer list is the one used, so both
        // layers are configured from the same entry.
        const DrbToAddMod& drb = ctxt->m_rrcConnectionConfiguration->m_radioResourceConfigDedicated
                                     .drb_ToAddModList.elem[0];
        req->rb_id = static_cast<uint8_t>(drb.drb_Identity);
        req->eb_id = static_cast<int8_t>(drb.eps_BearerIdentity);
        // The channel id comes from the configuration, not from lcid, which only chose this
        // branch; the log line below shows the id actually sent.
        req->lc_id = static_cast<uint8_t>(drb.logicalChannelIdentity);
        req->rlc_mode = drb.pdcp_Config.rlcBearer == rlcBearer_UM ? 3 : 2;
        // The discard timer is optional, so its code is looked up only when the presence flag is
        // set. Without it the timeout is 0, as for signalling.
        req->discard_timeout =
            drb.pdcp_Config.m.discardTimerPresent
                ? rrc_code(tbl_pdcp_discard_timeout, drb.pdcp_Config.discardTimer)
                : 0;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI,
             "-> RRC_PDCP_CONFIG_REQ r=%d l=%s rbid=%d ebid=%d lcid=%d\n", rnti, get_rrc_link(link),
             req->rb_id, req->eb_id, req->lc_id);
    return send_to(m_ports.pdcp_task, mblk, __func__);
}

// Names the device link and nothing more; no meter or bearer goes into the request.
int Rrc::snd_rrc_pdcp_meter_info_req(uint16_t rnti, uint8_t link) {
    return send_link<rrc_pdcp_meter_info_req_t>(
        m_ports.pdcp_task, RRC_PDCP_METER_INFO_REQ, rnti, link, MW_MASK_PRI,
        "-> RRC_PDCP_METER_INFO_REQ r=0x%x l=%s\n", __func__);
}

// Works from a context the caller already holds and takes C-RNTI, link and bearer ids from it. The
// bearer must already be in the context, otherwise nothing is sent and the result is -1.
int Rrc::snd_rrc_pdcp_meter_add_req(RrcContext* ctxt, uint8_t lcid) {
    if (__chk_rrc_ctxt_null_f(ctxt, 0xFFFF, __func__) != 0)
        return -1;
    const RadioBearer* rb = bearer_of(ctxt, lcid, __func__);
    if (rb == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] bearer_ctxt null r=0x%x lcid=%d\n", __func__,
                 ctxt->m_crnti, lcid);
        return -1;
    }
    MwMsgBlock* mblk = nullptr;
    auto* req = rrc_link_request<rrc_pdcp_meter_add_req_t>(&mblk, ctxt->m_crnti, ctxt->m_link,
                                                           RRC_PDCP_METER_ADD_REQ, __func__);
    if (req == nullptr)
        return -1;
    // The ids are copied from the stored bearer, so the request matches what the context records
    // for this channel; eb_id is narrowed to the signed byte the record holds.
    req->eb_id = static_cast<int8_t>(rb->m_ebid);
    req->rb_id = rb->m_rbid;
    req->lc_id = rb->m_lcid;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "-> RRC_PDCP_METER_ADD_REQ r=0x%x l=%s ebid=%d lcid=%d\n",
             req->rnti, get_rrc_link(req->link), req->eb_id, req->lc_id);
    return send_to(m_ports.pdcp_task, mblk, __func__);
}

// Must be called while the bearer is still in the context, because its eb_id and rb_id are read
// from there. Removing the bearer first would end in the -1 below, with PDCP told nothing.
int Rrc::snd_rrc_pdcp_meter_delete_req(uint16_t rnti, uint8_t link, uint8_t lcid) {
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    const RadioBearer* rb = bearer_of(ctxt, lcid, __func__);
    if (rb == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                 RRC_RED "%s] bearer_ctxt null r=0x%03x l=%s lcid=%d\n" RRC_RESET, __func__, rnti,
                 get_rrc_link(link), lcid);
        return -1;
    }
    MwMsgBlock* mblk = nullptr;
    auto* req = rrc_link_request<rrc_pdcp_meter_del_req_t>(&mblk, rnti, link,
                                                           RRC_PDCP_METER_DEL_REQ, __func__);
    if (req == nullptr)
        return -1;
    req->eb_id = static_cast<int8_t>(rb->m_ebid);
    req->rb_id = rb->m_rbid;
    req->lc_id = rb->m_lcid;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI,
             "-> RRC_PDCP_METER_DEL_REQ r=0x%x l=%s ebid=%d rbid=%d lcid=%d\n", rnti,
             get_rrc_link(link), req->eb_id, req->rb_id, req->lc_id);
    return send_to(m_ports.pdcp_task, mblk, __func__);
}

// The lookup serves as an existence test: its result is not kept, and the request carries the
// caller's rnti.
int Rrc::snd_rrc_pdcp_suspend_req(uint16_t rnti, uint8_t link) {
    if (GetRrcContext(rnti, link, 1, __FILE__, __LINE__) == nullptr)
        return -1;
    return send_link<rrc_pdcp_suspend_req_t>(m_ports.pdcp_task, RRC_PDCP_SUSPEND_REQ, rnti, link,
                                             MW_MASK_PRI, "-> RRC_PDCP_SUSPEND_REQ r=0x%x l=%s\n",
                                             __func__);
}

// Like the RLC re-establishment, this sends the context's m_crnti instead of the argument, so both
// layers are given the same id while the context is unchanged.
int Rrc::snd_rrc_pdcp_reestablish_req(uint16_t rnti, uint8_t link) {
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    return send_link<rrc_pdcp_reestablish_req_t>(
        m_ports.pdcp_task, RRC_PDCP_REESTABLISH_REQ, ctxt->m_crnti, link, MW_MASK_PRI,
        "-> RRC_PDCP_REESTABLISH_REQ r=0x%x l=%s\n", __func__);
}

// Requires a context in the same way as the suspension, and likewise sends the caller's rnti.
int Rrc::snd_rrc_pdcp_resume_req(uint16_t rnti, uint8_t link) {
    if (GetRrcContext(rnti, link, 1, __FILE__, __LINE__) == nullptr)
        return -1;
    return send_link<rrc_pdcp_resume_req_t>(m_ports.pdcp_task, RRC_PDCP_RESUME_REQ, rnti, link,
                                            MW_MASK_PRI, "-> RRC_PDCP_RESUME_REQ r=0x%x l=%s\n",
                                            __func__);
}

// Has no context test, unlike the suspension and resumption above, so it does not depend on being
// sent before the context is freed.
int Rrc::snd_rrc_pdcp_rnti_release_req(uint16_t rnti, uint8_t link) {
    return send_link<rrc_pdcp_rnti_release_req_t>(
        m_ports.pdcp_task, RRC_PDCP_RNTI_RELEASE_REQ, rnti, link, MW_MASK_PRI,
        "-> RRC_PDCP_RNTI_RELEASE_REQ r=0x%x l=%s\n", __func__);
}
