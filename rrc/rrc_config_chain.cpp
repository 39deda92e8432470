// The configuration chain both roles run for a device link: RLC and PDCP per logical channel
// (0, then 1 and 3), the meter information, then the role's MAC dedicated configuration; and the
// PDCP step of a meter's addition.
#include "mw_msg_block.h"
#include "rrc.h"
#include "rrc_context.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"

namespace {

// The channel ids double as the steps of the chain: a response for 0 starts 1, one for 1 starts 3,
// and one for 3 moves on to the meter information.
constexpr uint8_t LC_CCCH = 0;
constexpr uint8_t LC_SRB = 1;
constexpr uint8_t LC_DRB = 3;
// C-RNTIs above this one skip the PDCP configuration of channels 1 and 3.
constexpr uint16_t RRC_LAST_FULL_CONFIG_RNTI = 1001;

}  // namespace

// Advances the chain when RLC has configured a channel. For channels 1 and 3 a round runs from the
// PDCP request through rcv_pdcp_rrc_config_rsp to an RLC request, whose response comes back here.
// A failed result removes the context, so no later step can run on it.
void Rrc::rcv_rlc_rrc_config_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<rlc_rrc_config_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    const uint16_t rnti = rsp->rnti;
    const uint8_t link = rsp->link;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- RLC_RRC_CONFIG_RSP r=0x%x l=%s lcid=%d\n", rnti,
             get_rrc_link(link), rsp->lc_id);
    if (rsp->result != 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] fail r=0x%x l=%s\n", __func__, rnti,
                 get_rrc_link(link));
        RemoveRrcContext(rnti, link, 1, __func__, __LINE__);
        return;
    }
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || is_releasing_step(ctxt, __func__))
        return;
    // This check comes before the bearer is added, so an unexpected channel leaves no entry in the
    // table; it also means that the default case below stands for channel 3 alone.
    if (rsp->lc_id != LC_CCCH && rsp->lc_id != LC_SRB && rsp->lc_id != LC_DRB) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x lcid=%d not configured, dropped\n",
                 __func__, rnti, rsp->lc_id);
        return;
    }
    // AddRadioBearer refuses a channel that already has a bearer, so a repeated response ends here
    // and does not start the next step twice.
    RadioBearer* rb = ctxt->AddRadioBearer(rsp->lc_id, __func__, __LINE__);
    if (rb == nullptr)
        return;
    rb->m_lcid = rsp->lc_id;
    switch (rsp->lc_id) {
        case LC_CCCH:
            rb->m_rbid = 0;
            // C-RNTI 1001 still takes the full path through channels 1 and 3, while 1002 goes
            // straight to the MAC dedicated configuration.
            if (ctxt->m_crnti > RRC_LAST_FULL_CONFIG_RNTI) {
                proc_rrc_mac_dedicated_config_req(rnti, link);
                return;
            }
            snd_rrc_pdcp_config_req(rnti, link, LC_SRB, ctxt);
            break;
        case LC_SRB:
            rb->m_rbid = 1;
            snd_rrc_pdcp_config_req(rnti, link, LC_DRB, ctxt);
            break;
        default:
            rb->m_rbid = 1;
            rb->m_ebid = 1;
            snd_rrc_pdcp_meter_info_req(rnti, link);
            break;
    }
}

// Shared entry check of the PDCP responses: returns the context to continue with, or null when the
// step must stop. A failed result removes the context, unless it is already being released.
RrcContext* Rrc::config_step_context(uint16_t rnti, uint8_t link, uint32_t result,
                                     const char* func) {
    if (result != 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] fail r=0x%x\n", func, rnti);
        // A context being released ends with its release, which tells what must be told.
        const RrcContext* ctxt = GetRrcContext(rnti, link, 0, __FILE__, __LINE__);
        if (ctxt != nullptr && is_releasing_step(ctxt, func))
            return nullptr;
        RemoveRrcContext(rnti, link, 1, func, __LINE__);
        return nullptr;
    }
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || is_releasing_step(ctxt, func))
        return nullptr;
    return ctxt;
}

void Rrc::rcv_pdcp_rrc_config_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<pdcp_rrc_config_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- PDCP_RRC_CONFIG_RSP r=0x%x l=%s lcid=%d\n", rsp->rnti,
             get_rrc_link(rsp->link), rsp->lc_id);
    RrcContext* ctxt = config_step_context(rsp->rnti, rsp->link, rsp->result, __func__);
    if (ctxt == nullptr)
        return;
    // The channel id is passed on unchanged, so the RLC response names the same channel and
    // selects the next step there.
    snd_rrc_rlc_config_req(rsp->rnti, rsp->link, rsp->lc_id, ctxt);
}

void Rrc::rcv_pdcp_rrc_meter_add_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<pdcp_rrc_meter_add_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- PDCP_RRC_METER_ADD_RSP r=0x%x l=%s lcid=%d\n",
             rsp->rnti, get_rrc_link(rsp->link), rsp->lc_id);
    RrcContext* ctxt = config_step_context(rsp->rnti, rsp->link, rsp->result, __func__);
    if (ctxt == nullptr)
        return;
    // The bearer must already exist, since this step looks it up and creates none; without it the
    // addition stops and the context stays.
    RadioBearer* rb = bearer_of(ctxt, rsp->lc_id, __func__);
    if (rb == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] ctxt null r=0x%x l=%s lcid=%d\n", __func__,
                 rsp->rnti, get_rrc_link(rsp->link), rsp->lc_id);
        return;
    }
    // The state is recorded before the RLC request goes out, so the bearer already shows PDCP as
    // done when the answer arrives.
    rb->m_addState = _pdcp_config;
    snd_rrc_rlc_meter_add_req(rsp->rnti, rsp->link, rsp->lc_id, rb->m_ebid);
}
