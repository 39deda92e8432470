// The assembly of one downlink MAC PDU of an RNTI context: the grant plan (control PDUs, then
// retransmissions, then new data, channel by channel), the subheaders with their L fields and
// padding, and the RLC PDUs written by their entities.
#include <string.h>

#include "rlc.h"
#include "rlc_entity.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_sdu_buff.h"
#include "rlc_text.h"

namespace {

constexpr uint8_t kLcidPadding = 63;
constexpr uint8_t kSubhdrE = 0x40;

// Subheaders and L fields of the planned list; spare is the grant minus the planned bytes.
int write_subheaders(RlcPduList* list, int spare, uint8_t* out) {
    const int head_pad = spare == 1 ? 1 : spare == 2 ? 2 : 0;
    const int tail_pad = spare >= 3 ? 1 : 0;
    const int total = head_pad + static_cast<int>(list->size) + tail_pad;
    int k = 0;
    int n = 0;
    for (int i = 0; i < head_pad; i++, k++)
        out[n++] = static_cast<uint8_t>(kLcidPadding | (k == total - 1 ? 0 : kSubhdrE));
    for (rlc_pdu_list__item_info_t* it = list->first(); it != nullptr;
         it = RlcPduList::next_of(it), k++) {
        const bool last = k == total - 1;
        out[n++] = static_cast<uint8_t>((it->lcid & 0x3F) | (last ? 0 : kSubhdrE));
        if (last)
            continue;
        if (it->rlc_pdu_leng < 128) {
            out[n++] = static_cast<uint8_t>(it->rlc_pdu_leng);
        } else {
            out[n++] = static_cast<uint8_t>(0x80 | ((it->rlc_pdu_leng >> 8) & 0x7F));
            out[n++] = static_cast<uint8_t>(it->rlc_pdu_leng & 0xFF);
        }
    }
    if (tail_pad)
        out[n++] = kLcidPadding;
    return n;
}

}  // namespace

int16_t RlcRntiContext::MakeMacPdu(mac_rlc_get_mpdu_req_t* req, uint8_t* mac_buff,
                                   uint32_t* remained_lcg_leng, uint8_t* sdu_cnt) {
    Rlc* rlc = gRlc;
    RlcPduList list;
    int8_t reason = MPDU_REASON_SUCC;
    int len = 0;
    const int tb = req->tb_size;
    if (tb == 0 || rlc == nullptr) {
        reason = MPDU_REASON_INVTBLEN;
        rlc_print(RLC_MASK_PMP, "%s] r=%d l=%d type=%s tb_size=%d reason=%s\n", __func__, rnti,
                  link, get_mpdu_req_type(req->mpdu_type), tb, get_mac_pdu_reason(reason));
    } else {
        int planned = 0;
        if (req->mpdu_type == _MPDU__ON_DEMAND) {
            if (tb < 3 && link == _L2__LINK_MASTER) {
                reason = MPDU_REASON_INVTBLEN;
                rlc_print(RLC_MASK_GPL, "%s] r=%d l=%d tb_size=%d\n", __func__, rnti, link, tb);
            } else {
                rlc->m_iPoolRlcLengList->reset();
                rlc->m_ipool_amd_pdu_param->reset();
                rlc->m_ipool_am_retx_pdu_seg->reset();
                rlc->m_ipool_amd_retx_pdu->reset();
                uint16_t remaining = static_cast<uint16_t>(tb);
                bool ended = false;
                for (uint8_t lcid = 0; lcid < 4 && !ended; lcid++) {
                    if (entity[lcid] == nullptr || pbuff_stat[lcid] == nullptr ||
                        pbuff_stat[lcid]->get_control_pdu_count() == 0)
                        continue;
                    uint16_t left = remaining;
                    int ret = entity[lcid]->get_pdu_leng_list_item__control(&list, remaining, &left,
                                                                            &reason);
                    rlc_print(RLC_MASK_GPL, "%s] ctrl lcid=%d ret=%4d reason=%s\n", __func__, lcid,
                              ret, get_mac_pdu_reason(reason));
                    if (ret < 0)
                        ended = true;
                    remaining = left;
                }
                if (!ended) {
                    MwLockGuard hold(*retxMutex);
                    for (uint8_t lcid = 0; lcid < 4 && !ended; lcid++) {
                        if (entity[lcid] == nullptr || pbuff_stat[lcid] == nullptr ||
                            pbuff_stat[lcid]->get_retx_sdu_count() == 0)
                            continue;
                        uint16_t left = remaining;
                        uint8_t is_bsr = 0;
                        uint32_t bsr_val = 0;
                        int ret = entity[lcid]->get_pdu_leng_list_item__retx(
                            &list, 0, remaining, &left, &is_bsr, &bsr_val, &reason);
                        rlc_print(RLC_MASK_GPL, "%s] retx lcid=%d ret=%4d reason=%s\n", __func__,
                                  lcid, ret, get_mac_pdu_reason(reason));
                        remaining = left;
                        if (ret < 0)
                            ended = true;
                    }
                }
                if (!ended) {
                    MwLockGuard hold(*newtxMutex);
                    for (uint8_t lcid = 0; lcid < 4 && !ended; lcid++) {
                        if (entity[lcid] == nullptr)
                            continue;
                        uint16_t left = remaining;
                        int ret = entity[lcid]->get_pdu_leng_list_item__newtx(&list, remaining,
                                                                              &left, &reason);
                        rlc_print(RLC_MASK_GPL, "%s] nwtx lcid=%d ret=%4d reason=%s\n", __func__,
                                  lcid, ret, get_mac_pdu_reason(reason));
                        if (ret < 0)
                            ended = true;
                        if (ret > 0)
                            remaining = left;
                    }
                }
                planned = tb - remaining;
                rlc_print(RLC_MASK_GPL | RLC_MASK_TBS,
                          "sum tb_size=%d q_base.size=%d ret=%d reason=%s is_bsr=%d(%d) "
                          "remained_leng=%d\n",
                          tb, static_cast<int>(list.size), planned, get_mac_pdu_reason(reason), 0,
                          0, remaining);
            }
        } else if (req->mpdu_type == _MPDU__BCH || req->mpdu_type == _MPDU__SPS) {
            // A BCH MAC PDU is padding only; SPS PDUs are the device side's.
            if (tb < 3) {
                reason = MPDU_REASON_INVTBLEN;
                rlc_print(RLC_MASK_GPL, "%s] r=0x%x l=%d tb_size=%d\n", __func__, rnti, link, tb);
            }
        } else {
            reason = MPDU_REASON_INVMPDUTYPE;
            rlc_print(RLC_MASK_GPL, "%s] invalid mpdu_type=%d\n", __func__, req->mpdu_type);
        }

        len = write_subheaders(&list, tb - planned, mac_buff);
        rlc_mix_print(RLC_MASK_GPL, mac_buff, len, "%s] MAC-SUBHDR r=0x%x l=%s", __func__, rnti,
                      get_rlc_link(link));
        int buff_size = tb - len;
        for (rlc_pdu_list__item_info_t* it = list.first(); it != nullptr;
             it = RlcPduList::next_of(it)) {
            RlcEntity* ent = it->lcid < RLC_MAX_LCID ? entity[it->lcid] : nullptr;
            if (ent == nullptr) {
                rlc_print(MW_MASK_ABN, "%s] lc_id=%d entity=NULL\n", __func__, it->lcid);
                continue;
            }
            const int n = ent->make_pdu(it, mac_buff + len,
                                        static_cast<uint16_t>(buff_size > 0 ? buff_size : 0));
            rlc_mix_print(RLC_MASK_GPL, mac_buff + len, n, "%s] MAC-SDU lcid=%d len=%d", __func__,
                          it->lcid, n);
            if (n != it->rlc_pdu_leng)
                rlc_print(MW_MASK_ABN, "%s] lcid=%d pre_cal_leng=%d new_cal_leng=%d\n", __func__,
                          it->lcid, it->rlc_pdu_leng, n);
            len += n;
            buff_size -= n;
        }
    }
    if (remained_lcg_leng != nullptr) {
        if (req->mpdu_type == _MPDU__ON_DEMAND)
            *remained_lcg_leng = lcg_on_demand.get_size();
        else if (req->mpdu_type == _MPDU__BCH)
            *remained_lcg_leng = lcg_bcch.get_size();
    }
    rlc_mix_print(RLC_MASK_PMP, mac_buff, len,
                  "%s] r=0x%x l=%d lcid=%d tier=%d mpdu=%s tbsize=%d reason=%s remain_buffer=%d "
                  "sdu_cnt=%d pduLeng=%d",
                  __func__, rnti, link, req->lc_id, req->tier_depth,
                  get_mpdu_req_type(req->mpdu_type), tb, get_mac_pdu_reason(reason),
                  remained_lcg_leng != nullptr ? static_cast<int>(*remained_lcg_leng) : 0,
                  static_cast<int>(list.size), len);
    if (sdu_cnt != nullptr)
        *sdu_cnt = static_cast<uint8_t>(list.size);
    return static_cast<int16_t>(len);
}
