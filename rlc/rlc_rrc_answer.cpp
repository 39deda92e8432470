// The RLC's answers to RRC's requests, each built in the request's own block in place of the
// request's record.
#include <string.h>

#include "rlc.h"
#include "rlc_block_check.h"
#include "rlc_ports.h"
#include "rlc_print.h"
#include "rlc_rrc.h"
#include "rlc_upper_msg.h"

namespace {

// The block's parameter area replaced by a zeroed answer record T with id, or null (with the
// block check's line; the block is released then).
template <typename T>
T* answer_record(MwMsgBlock* mblk, uint16_t id, const char* func) {
    if (__chk_mblk_null_f(mblk, func) != 0)
        return nullptr;
    auto* rec = static_cast<T*>(mblk->AllocParam(sizeof(T), func, __LINE__));
    if (__chk_mblk_param_null_f(mblk, rec, func) != 0)
        return nullptr;
    memset(static_cast<void*>(rec), 0, sizeof(T));
    mblk->SetMsgID(id);
    return rec;
}

// An answer of (rnti, link, result).
bool put_link_rsp(MwMsgBlock* mblk, uint16_t id, uint16_t rnti, uint8_t link, uint8_t result,
                  const char* func) {
    auto* rsp = answer_record<rlc_rrc_link_rsp_t>(mblk, id, func);
    if (rsp == nullptr)
        return false;
    rsp->rnti = rnti;
    rsp->link = link;
    rsp->result = result;
    return true;
}

bool put_meter_rsp(MwMsgBlock* mblk, uint16_t id, uint16_t rnti, uint8_t link, uint8_t lc_id,
                   uint8_t result, const char* func) {
    auto* rsp = answer_record<rlc_rrc_meter_rsp_t>(mblk, id, func);
    if (rsp == nullptr)
        return false;
    rsp->rnti = rnti;
    rsp->link = link;
    rsp->lc_id = lc_id;
    rsp->result = result;
    return true;
}

}  // namespace

void RlcRrc::snd_rlc_rrc_config_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                    uint8_t result) {
    auto* rsp = answer_record<rlc_rrc_config_rsp_t>(mblk, RLC_RRC_CONFIG_RSP, __func__);
    if (rsp == nullptr)
        return;
    rsp->rnti = rnti;
    rsp->link = link;
    rsp->lc_id = lc_id;
    rsp->result = result;
    rlc_mix_print(MW_MASK_PRI, rsp, sizeof(*rsp), "-> RLC_RRC_CONFIG_RSP r=0x%x lcid=%d result=%d",
                  rnti, lc_id, result);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

void RlcRrc::snd_rlc_rrc_rnti_release_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                          uint8_t result) {
    if (!put_link_rsp(mblk, RLC_RRC_RNTI_RELEASE_RSP, rnti, link, result, __func__))
        return;
    rlc_mix_print(MW_MASK_PRI | MW_MASK_ABN, mblk->GetParam(), sizeof(rlc_rrc_link_rsp_t),
                  "-> RLC_RRC_RNTI_RELEASE_RSP r=0x%x l=%d result=%d", rnti, link, result);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

void RlcRrc::snd_rlc_rrc_meter_info_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                        uint8_t result) {
    if (!put_link_rsp(mblk, RLC_RRC_METER_INFO_RSP, rnti, link, result, __func__))
        return;
    rlc_mix_print(MW_MASK_PRI, mblk->GetParam(), sizeof(rlc_rrc_link_rsp_t),
                  "-> RLC_RRC_METER_INFO_RSP");
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

void RlcRrc::snd_rlc_rrc_meter_info_del_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                            uint8_t result) {
    if (!put_link_rsp(mblk, RLC_RRC_METER_INFO_DEL_RSP, rnti, link, result, __func__))
        return;
    rlc_mix_print(MW_MASK_PRI, mblk->GetParam(), sizeof(rlc_rrc_link_rsp_t),
                  "-> RLC_RRC_METER_INFO_DEL_RSP");
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

void RlcRrc::snd_rlc_rrc_meter_add_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                       uint8_t result) {
    if (!put_meter_rsp(mblk, RLC_RRC_METER_ADD_RSP, rnti, link, lc_id, result, __func__))
        return;
    rlc_mix_print(MW_MASK_PRI, mblk->GetParam(), sizeof(rlc_rrc_meter_rsp_t),
                  "-> RLC_RRC_METER_ADD_RSP r=0x%x l=%d lcid=%d ret=%d", rnti, link, lc_id, result);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

void RlcRrc::snd_rlc_rrc_meter_del_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                       uint8_t result) {
    if (!put_meter_rsp(mblk, RLC_RRC_METER_DEL_RSP, rnti, link, lc_id, result, __func__))
        return;
    rlc_mix_print(MW_MASK_PRI, mblk->GetParam(), sizeof(rlc_rrc_meter_rsp_t),
                  "-> RLC_RRC_METER_DEL_RSP r=0x%x l=%d lcid=%d ret=%d", rnti, link, lc_id, result);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

void RlcRrc::snd_rlc_rrc_param_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t result) {
    auto* rsp = answer_record<rlc_rrc_param_rsp_t>(mblk, RLC_RRC_PARAM_RSP, __func__);
    if (rsp == nullptr)
        return;
    rsp->rnti = rnti;
    rsp->result = result;
    rlc_mix_print(MW_MASK_PRI, rsp, sizeof(*rsp), "-> RLC_RRC_PARAM_RSP");
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

void RlcRrc::snd_rlc_rrc_suspend_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                     uint8_t result) {
    if (!put_link_rsp(mblk, RLC_RRC_SUSPEND_RSP, rnti, link, result, __func__))
        return;
    rlc_mix_print(RLC_MASK_RES | MW_MASK_PRI, mblk->GetParam(), sizeof(rlc_rrc_link_rsp_t),
                  "-> RLC_RRC_SUSPEND_RSP r=%d l=%d ret=%d", rnti, link, result);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

void RlcRrc::snd_rlc_rrc_resume_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result) {
    if (!put_link_rsp(mblk, RLC_RRC_RESUME_RSP, rnti, link, result, __func__))
        return;
    rlc_mix_print(RLC_MASK_RES | MW_MASK_PRI, mblk->GetParam(), sizeof(rlc_rrc_link_rsp_t),
                  "-> RLC_RRC_RESUME_RSP r=0x%x l=%d ret=%d", rnti, link, result);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

void RlcRrc::snd_rlc_rrc_reestablish_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                         uint8_t result) {
    if (!put_link_rsp(mblk, RLC_RRC_REESTABLISH_RSP, rnti, link, result, __func__))
        return;
    rlc_mix_print(RLC_MASK_RES | MW_MASK_PRI, mblk->GetParam(), sizeof(rlc_rrc_link_rsp_t),
                  "-> RLC_RRC_REESTABLISH_RSP r=0x%x l=%d ret=%d", rnti, link, result);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}
