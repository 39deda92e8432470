// The end of a re-establishment as RRC and PDCP tell it: RRC's completion arms the data
// notification of the context, and PDCP's answer goes on to RRC as the RLC's own.
#include "rlc.h"
#include "rlc_block_check.h"
#include "rlc_ports.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_rrc.h"
#include "rlc_text.h"
#include "rlc_upper_msg.h"

void RlcRrc::snd_rlc_rrc_reestablish_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                         uint8_t result) {
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return;
    // The request's block carries the answer in place of PDCP's record.
    auto* rsp = static_cast<rlc_rrc_reestablish_rsp_t*>(
        mblk->AllocParam(sizeof(rlc_rrc_reestablish_rsp_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, rsp, __func__) != 0)
        return;
    rsp->rnti = rnti;
    rsp->link = link;
    rsp->result = result;
    mblk->SetMsgID(RLC_RRC_REESTABLISH_RSP);
    rlc_print(RLC_MASK_RES | MW_MASK_PRI, "-> RLC_RRC_REESTABLISH_RSP r=0x%x l=%s result=%d\n",
              rnti, get_rlc_link(link), result);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

void RlcRrc::rcv_rrc_rlc_reestablish_cplt(MwMsgBlock* mblk) {
    auto* req = static_cast<rrc_rlc_reestablish_cplt_t*>(mblk->GetParam());
    if (req == nullptr || mblk->GetParamSize() < static_cast<int32_t>(sizeof(*req))) {
        rlc_print(MW_MASK_ERR, "%s] RRC_RLC_REESTABLISH_CPLT without its record\n", __func__);
        return;
    }
    rlc_mix_print(RLC_MASK_RES | MW_MASK_PRI, req, sizeof(*req),
                  "<- RRC_RLC_REESTABLISH_CPLT r=0x%x l=%d", req->rnti, req->link);
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(req->rnti, req->link, 1, __func__, __LINE__);
    if (ctxt != nullptr)
        ctxt->start_reest_pdu_noti_timer();
}
