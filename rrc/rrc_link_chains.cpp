// The steps of a device link's suspension, resumption and release that RLC's and PDCP's answers
// take in both roles' chains: each answer {rnti, link, result} starts the next request of its
// chain; a failed suspension or resumption step removes the context as the role removes it, a
// failed release step goes on all the same; a device being released takes only the release's
// steps.
#include "mw_msg_block.h"
#include "rrc.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"

void Rrc::link_chain_step(MwMsgBlock* mblk, const LinkChainStep& step) {
    // Both layers answer a device link with {rnti, link, result}.
    const auto* rsp = rrc_record_in<pdcp_rrc_link_rsp_t>(mblk, step.handler);
    if (rsp == nullptr)
        return;
    const uint16_t rnti = rsp->rnti;
    const uint8_t link = rsp->link;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- %s r=0x%x l=%s\n", step.name, rnti,
             get_rrc_link(link));
    if (rsp->result != 0) {
        mw_print(RRC_PRINT_BLK, step.fail_mask, step.fail_line, step.handler, rnti,
                 get_rrc_link(link));
        if (!step.fail_goes_on) {
            RemoveRrcContext(rnti, link, 1, step.handler, __LINE__);
            return;
        }
    }
    if (step.stops_when_releasing &&
        is_releasing_step(GetRrcContext(rnti, 0, __FILE__, __LINE__), step.handler))
        return;
    (this->*step.next)(rnti, link);
}

void Rrc::rcv_pdcp_rrc_suspend_rsp(MwMsgBlock* mblk) {
    link_chain_step(mblk, {__func__, "PDCP_RRC_SUSPEND_RSP", MW_MASK_ABN, "%s] r=0x%x l=%s\n",
                           false, true, &Rrc::snd_rrc_rlc_suspend_req});
}

void Rrc::rcv_rlc_rrc_suspend_rsp(MwMsgBlock* mblk) {
    link_chain_step(mblk, {__func__, "RLC_RRC_SUSPEND_RSP", MW_MASK_ERR, "%s] fail r=0x%x l=%s\n",
                           false, true, &Rrc::snd_rrc_mac_suspend_req});
}

void Rrc::rcv_rlc_rrc_resume_rsp(MwMsgBlock* mblk) {
    link_chain_step(mblk, {__func__, "RLC_RRC_RESUME_RSP", MW_MASK_ERR, "%s] fail r=%d l=%s\n",
                           false, true, &Rrc::snd_rrc_mac_resume_req});
}

void Rrc::rcv_rlc_rrc_rnti_release_rsp(MwMsgBlock* mblk) {
    link_chain_step(mblk, {__func__, "RLC_RRC_RNTI_RELEASE_RSP", MW_MASK_ERR,
                           "%s] Fail r=0x%x l=%s\n", true, false, &Rrc::snd_rrc_mac_release_req});
}

void Rrc::rcv_rlc_rrc_release_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<rlc_rrc_release_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- RLC_RRC_RELEASE_RSP r=0x%x l=%s lcid=%d\n", rsp->rnti,
             get_rrc_link(rsp->link), rsp->lc_id);
    if (rsp->result != 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] fail r=0x%x\n", __func__, rsp->rnti);
        RemoveRrcContext(rsp->rnti, rsp->link, 1, __func__, __LINE__);
    }
}
