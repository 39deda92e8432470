// The RLC's answers to RRC's requests, each built in the request's own block in place of the
// request's record.
#include <stdio.h>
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
    // Shared first step of the answers. After a null return the sender just stops: there is no
    // block left for it to send or release.
    if (__chk_mblk_null_f(mblk, func) != 0)
        return nullptr;
    // The request's record is gone after this call, so a pointer a handler took into it is stale.
    // That is why the senders get their identifiers as plain values.
    auto* rec = static_cast<T*>(mblk->AllocParam(sizeof(T), func, __LINE__));
    if (__chk_mblk_param_null_f(mblk, rec, func) != 0)
        return nullptr;
    // Answer fields that a sender does not set reach RRC as 0 instead of leftovers in the
    // parameter area.
    memset(static_cast<void*>(rec), 0, sizeof(T));
    mblk->SetMsgID(id);
    return rec;
}

// The answer's trace: text (a format of rnti, link, lc_id and result, of which it may use
// none or some) with a dump of the record.
void trace_answer(MwMsgBlock* mblk, int32_t mask, size_t rec_size, const char* text, uint16_t rnti,
                  uint8_t link, int lc_id, uint8_t result) {
    // snprintf cuts off what does not fit. The meter-add text at its widest, with rnti 0xffff and
    // 255 for the other three values, takes 56 characters, so 96 leaves room.
    char title[96];
    // A negative lc_id selects the three-value form, which is why the parameter is an int and not
    // a uint8_t. The choice must match the format: with lc_id 5 passed to a text ending in "l=%d
    // ret=%d", the 5 would be printed as the result. A text with no conversions ignores the extra
    // arguments.
    if (lc_id < 0)
        snprintf(title, sizeof(title), text, rnti, link, result);
    else
        snprintf(title, sizeof(title), text, rnti, link, lc_id, result);
    // The finished title goes through "%s" so that it is not read as a format a second time.
    rlc_mix_print(mask, mblk->GetParam(), static_cast<int32_t>(rec_size), "%s", title);
}

}  // namespace

// Common sender for answers that carry no lc_id. text serves three purposes: it is the trace
// format, and it stands in for the function name both in the block checks and in the put.
void RlcRrc::snd_link_rsp(MwMsgBlock* mblk, uint16_t id, uint16_t rnti, uint8_t link,
                          uint8_t result, int32_t mask, const char* text) {
    auto* rsp = answer_record<rlc_rrc_link_rsp_t>(mblk, id, text);
    if (rsp == nullptr)
        return;
    rsp->rnti = rnti;
    rsp->link = link;
    rsp->result = result;
    // The -1 says that text has no place for an lc_id. The trace reads the record from the block,
    // so it must come before the put gives the block away.
    trace_answer(mblk, mask, sizeof(*rsp), text, rnti, link, -1, result);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, text);
}

// Same steps as snd_link_rsp for the answers about one channel. Here text must take four values,
// in the order rnti, link, lc_id, result.
void RlcRrc::snd_meter_rsp(MwMsgBlock* mblk, uint16_t id, uint16_t rnti, uint8_t link,
                           uint8_t lc_id, uint8_t result, const char* text) {
    auto* rsp = answer_record<rlc_rrc_meter_rsp_t>(mblk, id, text);
    if (rsp == nullptr)
        return;
    rsp->rnti = rnti;
    rsp->link = link;
    rsp->lc_id = lc_id;
    rsp->result = result;
    trace_answer(mblk, MW_MASK_PRI, sizeof(*rsp), text, rnti, link, lc_id, result);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, text);
}

// Has a record type of its own and so fills it directly. The trace line leaves out the link, which
// can still be found in the dump of the record.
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
    // Traced under the abnormal mask as well, matching the trace of the release request, so both
    // ends of a release show up with either mask.
    snd_link_rsp(mblk, RLC_RRC_RNTI_RELEASE_RSP, rnti, link, result, MW_MASK_PRI | MW_MASK_ABN,
                 "-> RLC_RRC_RNTI_RELEASE_RSP r=0x%x l=%d result=%d");
}

void RlcRrc::snd_rlc_rrc_meter_info_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                        uint8_t result) {
    // This text has no conversions, so rnti, link and result are visible only in the record dump.
    snd_link_rsp(mblk, RLC_RRC_METER_INFO_RSP, rnti, link, result, MW_MASK_PRI,
                 "-> RLC_RRC_METER_INFO_RSP");
}

void RlcRrc::snd_rlc_rrc_meter_info_del_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                            uint8_t result) {
    snd_link_rsp(mblk, RLC_RRC_METER_INFO_DEL_RSP, rnti, link, result, MW_MASK_PRI,
                 "-> RLC_RRC_METER_INFO_DEL_RSP");
}

void RlcRrc::snd_rlc_rrc_meter_add_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                       uint8_t result) {
    snd_meter_rsp(mblk, RLC_RRC_METER_ADD_RSP, rnti, link, lc_id, result,
                  "-> RLC_RRC_METER_ADD_RSP r=0x%x l=%d lcid=%d ret=%d");
}

void RlcRrc::snd_rlc_rrc_meter_del_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                       uint8_t result) {
    snd_meter_rsp(mblk, RLC_RRC_METER_DEL_RSP, rnti, link, lc_id, result,
                  "-> RLC_RRC_METER_DEL_RSP r=0x%x l=%d lcid=%d ret=%d");
}

// The answer has no link to fill in: the parameter request is handled for the slave link alone.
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
    // This text prints the rnti in decimal, unlike the re-establish and resume answers: 0x46
    // appears here as r=70.
    snd_link_rsp(mblk, RLC_RRC_SUSPEND_RSP, rnti, link, result, RLC_MASK_RES | MW_MASK_PRI,
                 "-> RLC_RRC_SUSPEND_RSP r=%d l=%d ret=%d");
}

// Called by ReceiveHandler with a fail result when the request could not be started; otherwise it
// runs later, on the block of PDCP's answer.
void RlcRrc::snd_rlc_rrc_reestablish_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                         uint8_t result) {
    snd_link_rsp(mblk, RLC_RRC_REESTABLISH_RSP, rnti, link, result, RLC_MASK_RES | MW_MASK_PRI,
                 "-> RLC_RRC_REESTABLISH_RSP r=0x%x l=%d ret=%d");
}

void RlcRrc::snd_rlc_rrc_resume_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result) {
    snd_link_rsp(mblk, RLC_RRC_RESUME_RSP, rnti, link, result, RLC_MASK_RES | MW_MASK_PRI,
                 "-> RLC_RRC_RESUME_RSP r=0x%x l=%d ret=%d");
}
