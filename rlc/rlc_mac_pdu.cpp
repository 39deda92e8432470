// The assembly of one downlink MAC PDU of an RNTI context: the RLC PDUs written by their
// entities, then the subheaders (with their L fields and padding) and the control elements
// in front of them.
//
// The header is written from the lengths the entities actually wrote, not only from the plan:
// an entity that writes fewer bytes than it planned (or nothing) would otherwise leave an L
// field that makes the receiver misparse every later PDU of the MAC PDU. Every write is
// bounded by the grant.
#include <string.h>

#include "rlc.h"
#include "rlc_bits.h"
#include "rlc_entity.h"
#include "rlc_mac_pdu_format.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_sdu_buff.h"
#include "rlc_text.h"

namespace {

struct ce_info_t {
    uint8_t num;
    uint8_t bytes;
};

// The subheaders of the control elements: relayed requests, DL SNR, power headroom, BSR.
ce_info_t control_elements(RlcRntiSrList* rnti_sr_q, uint8_t is_bsr, uint8_t is_dl_snr,
                           uint8_t is_ul_gt, uint8_t* lcids) {
    ce_info_t ce = {0, 0};
    if (rnti_sr_q != nullptr) {
        for (rlc_rnti_sr__item_info_t* it = rnti_sr_q->first(); it != nullptr;
             it = RlcRntiSrList::next_of(it)) {
            if (ce.num >= RLC_MAC_MAX_CE - 3)
                break;
            lcids[ce.num++] = ul_sch_lcid_type__rnti_sr;
            ce.bytes = static_cast<uint8_t>(ce.bytes + 2);
        }
    }
    if (is_dl_snr) {
        lcids[ce.num++] = ul_sch_lcid_type__dl_snr;
        ce.bytes++;
    }
    if (is_ul_gt) {
        lcids[ce.num++] = ul_sch_lcid_type__ul_gt;
        ce.bytes++;
    }
    if (is_bsr) {
        lcids[ce.num++] = ul_sch_lcid_type__short_bsr;
        ce.bytes++;
    }
    return ce;
}

// The header of the list's PDUs of non-zero length, without padding yet.
void build_header(RlcPduList* list, const uint8_t* ce_lcids, ce_info_t ce, rlc_mac_pdu_hdr_t* hdr) {
    memset(hdr, 0, sizeof(*hdr));
    hdr->ce_num = ce.num;
    memcpy(hdr->ce_lcid, ce_lcids, ce.num);
    for (rlc_pdu_list__item_info_t* it = list->first(); it != nullptr;
         it = RlcPduList::next_of(it)) {
        if (it->rlc_pdu_leng == 0 || hdr->sdu_num >= RLC_MAC_MAX_SDU)
            continue;
        hdr->sdu[hdr->sdu_num].lcid = it->lcid;
        hdr->sdu[hdr->sdu_num].leng = it->rlc_pdu_leng;
        hdr->sdu_num++;
    }
}

}  // namespace

int16_t RlcRntiContext::MakeMacPdu(mac_rlc_get_mpdu_req_t* req, uint8_t* mac_buff,
                                   uint32_t* remained_lcg_leng, uint8_t* sdu_cnt) {
    RlcPduList list;
    RlcRntiSrList rnti_sr_q;
    uint8_t is_bsr = 0;
    uint32_t bsr_val = 0;
    uint8_t is_dl_snr = 0;
    uint8_t dl_snr_val = 0;
    uint8_t is_ul_gt = 0;
    uint8_t ul_gt_val = 0;
    int8_t reason = MPDU_REASON_SUCC;
    int len = 0;
    const uint16_t grant = req->tb_size;
    if (grant == 0 || gRlc == nullptr || mac_buff == nullptr) {
        reason = MPDU_REASON_INVTBLEN;
        rlc_print(RLC_MASK_PMP, "%s] r=%d l=%d type=%s tb_size=%d reason=%s\n", __func__, rnti,
                  link, get_mpdu_req_type(req->mpdu_type), grant, get_mac_pdu_reason(reason));
    } else {
        // The plan works on a copy: the control elements lower its grant.
        mac_rlc_get_mpdu_req_t plan = *req;
        if (link == _L2__LINK_SLAVE && plan.mpdu_type == _MPDU__ON_DEMAND) {
            get_rnti_sr_list(&rnti_sr_q, &plan, &reason);
            if (plan.tb_size >= 2 && plan.is_dl_snr) {
                is_dl_snr = 1;
                dl_snr_val = plan.dl_snr_val & 63;
                plan.tb_size = static_cast<uint16_t>(plan.tb_size - 2);
            }
            if (plan.tb_size >= 2 && plan.is_phr) {
                is_ul_gt = 1;
                ul_gt_val = plan.phr_val & 127;
                plan.tb_size = static_cast<uint16_t>(plan.tb_size - 2);
            }
        }
        uint16_t planned = 0;
        if (reason >= 0)
            planned = get_rlc_pdu_list(&list, &plan, &is_bsr, &bsr_val, &reason);
        const uint16_t ce_planned = static_cast<uint16_t>(grant - plan.tb_size);
        len = make_mac_pdu(&list, &rnti_sr_q, req, is_bsr, bsr_val, is_dl_snr, dl_snr_val, is_ul_gt,
                           ul_gt_val, mac_buff, static_cast<uint16_t>(planned + ce_planned));
        if (len < 0)
            len = 0;
    }
    if (remained_lcg_leng != nullptr) {
        if (req->mpdu_type == _MPDU__ON_DEMAND)
            *remained_lcg_leng = lcg_on_demand.get_size();
        else if (req->mpdu_type == _MPDU__BCH)
            *remained_lcg_leng = lcg_bcch.get_size();
    }
    uint8_t placed = 0;
    for (rlc_pdu_list__item_info_t* it = list.first(); it != nullptr;
         it = RlcPduList::next_of(it)) {
        if (it->rlc_pdu_leng != 0)
            placed++;
    }
    rlc_mix_print(RLC_MASK_PMP, mac_buff, len,
                  "%s] r=0x%x l=%d lcid=%d tier=%d mpdu=%s tbsize=%d reason=%s remain_buffer=%d "
                  "sdu_cnt=%d pduLeng=%d",
                  __func__, rnti, link, req->lc_id, req->tier_depth,
                  get_mpdu_req_type(req->mpdu_type), grant, get_mac_pdu_reason(reason),
                  remained_lcg_leng != nullptr ? static_cast<int>(*remained_lcg_leng) : 0, placed,
                  len);
    if (sdu_cnt != nullptr)
        *sdu_cnt = placed;
    return static_cast<int16_t>(len);
}

int16_t RlcRntiContext::make_mac_pdu(RlcPduList* list, RlcRntiSrList* rnti_sr_q,
                                     mac_rlc_get_mpdu_req_t* req, uint8_t is_bsr, uint32_t bsr_val,
                                     uint8_t is_dl_snr, uint8_t dl_snr_val, uint8_t is_ul_gt,
                                     uint8_t ul_gt_val, uint8_t* mac_buff,
                                     uint16_t expect_mac_pdu_leng) {
    const int grant = req->tb_size;
    const bool with_ce = req->link_dir == _L2__LINK_SLAVE && req->mpdu_type == _MPDU__ON_DEMAND;
    if (!with_ce) {
        rnti_sr_q = nullptr;
        is_bsr = is_dl_snr = is_ul_gt = 0;
    }
    uint8_t ce_lcids[RLC_MAC_MAX_CE];
    ce_info_t ce = control_elements(rnti_sr_q, is_bsr, is_dl_snr, is_ul_gt, ce_lcids);

    // The planned layout places the RLC PDUs behind the planned header.
    rlc_mac_pdu_hdr_t hdr;
    build_header(list, ce_lcids, ce, &hdr);
    const int planned_bytes = rlc_mac_pdu_planned_bytes(&hdr, ce.bytes);
    if (planned_bytes != expect_mac_pdu_leng)
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%d planned=%d list=%d\n", __func__, rnti, link,
                  expect_mac_pdu_leng, planned_bytes);
    rlc_mac_pdu_set_padding(&hdr, grant - planned_bytes);
    int sdu_base = rlc_mac_pdu_hdr_size(&hdr) + ce.bytes;
    if (sdu_base > grant)
        sdu_base = grant;
    const int sdu_bytes = make_mac_pdu__sdu(list, mac_buff + sdu_base, grant - sdu_base);

    // The header of what was written: the padding rule keeps it within the grant. It may
    // differ in size from the planned one, and then the PDUs move to their final place. The
    // entities have booked out what they wrote, so when the control elements leave no room
    // for it they give way (the BSR first), never the PDUs.
    int spare = 0;
    int hdr_len = 0;
    for (;;) {
        build_header(list, ce_lcids, ce, &hdr);
        spare = grant - rlc_mac_pdu_planned_bytes(&hdr, ce.bytes);
        rlc_mac_pdu_set_padding(&hdr, spare);
        hdr_len = rlc_mac_pdu_hdr_size(&hdr);
        if ((spare >= 0 && hdr_len + ce.bytes + sdu_bytes <= grant) || ce.num == 0)
            break;
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%d ce=%d sdu=%d tb_size=%d, control element dropped\n",
                  __func__, rnti, link, ce.bytes, sdu_bytes, grant);
        if (is_bsr)
            is_bsr = 0;
        else if (is_ul_gt)
            is_ul_gt = 0;
        else if (is_dl_snr)
            is_dl_snr = 0;
        else
            rnti_sr_q = nullptr;
        ce = control_elements(rnti_sr_q, is_bsr, is_dl_snr, is_ul_gt, ce_lcids);
    }
    if (spare < 0 || hdr_len + ce.bytes + sdu_bytes > grant) {
        rlc_print(MW_MASK_ERR, "%s] r=0x%x l=%d hdr=%d ce=%d sdu=%d tb_size=%d\n", __func__, rnti,
                  link, hdr_len, ce.bytes, sdu_bytes, grant);
        return 0;
    }
    if (hdr_len + ce.bytes != sdu_base)
        memmove(mac_buff + hdr_len + ce.bytes, mac_buff + sdu_base, static_cast<size_t>(sdu_bytes));
    int n = make_mac_pdu__subheader(list, rnti_sr_q, spare, is_bsr, is_dl_snr, is_ul_gt, mac_buff,
                                    hdr_len);
    if (n != hdr_len) {
        rlc_print(MW_MASK_ERR, "%s] r=0x%x l=%d header=%d expected=%d\n", __func__, rnti, link, n,
                  hdr_len);
        return 0;
    }
    n += make_mac_pdu__control_element(rnti_sr_q, is_bsr, bsr_val, is_dl_snr, dl_snr_val, is_ul_gt,
                                       ul_gt_val, mac_buff + n, ce.bytes);
    n += sdu_bytes;
    if (with_ce && is_bsr && bsr_val != 0) {
        start_retx_bsr_timer();
        start_periodic_bsr_timer();
    }
    return static_cast<int16_t>(n);
}

int RlcRntiContext::make_mac_pdu__subheader(RlcPduList* list, RlcRntiSrList* rnti_sr_q, int spare,
                                            uint8_t is_bsr, uint8_t is_dl_snr, uint8_t is_ul_gt,
                                            uint8_t* mac_buff, int buff_size) {
    uint8_t ce_lcids[RLC_MAC_MAX_CE];
    ce_info_t ce = control_elements(rnti_sr_q, is_bsr, is_dl_snr, is_ul_gt, ce_lcids);
    rlc_mac_pdu_hdr_t hdr;
    build_header(list, ce_lcids, ce, &hdr);
    rlc_mac_pdu_set_padding(&hdr, spare);
    const int n = rlc_mac_pdu_hdr_write(&hdr, mac_buff, buff_size);
    if (n < 0) {
        rlc_print(MW_MASK_ERR, "%s] r=0x%x l=%s header=%d buff_size=%d\n", __func__, rnti,
                  get_rlc_link(link), rlc_mac_pdu_hdr_size(&hdr), buff_size);
        return -1;
    }
    rlc_mix_print(RLC_MASK_GPL, mac_buff, n, "%s] MAC-SUBHDR r=0x%x l=%s", __func__, rnti,
                  get_rlc_link(link));
    return n;
}

int RlcRntiContext::make_mac_pdu__control_element(RlcRntiSrList* rnti_sr_q, uint8_t is_bsr,
                                                  uint32_t bsr_val, uint8_t is_dl_snr,
                                                  uint8_t dl_snr_val, uint8_t is_ul_gt,
                                                  uint8_t ul_gt_val, uint8_t* mac_buff,
                                                  int buff_size) {
    int n = 0;
    if (rnti_sr_q != nullptr) {
        int k = 0;
        for (rlc_rnti_sr__item_info_t* it = rnti_sr_q->first(); it != nullptr && n + 2 <= buff_size;
             it = RlcRntiSrList::next_of(it), k++) {
            if (k >= RLC_MAC_MAX_CE - 3)
                break;
            // The 10-bit RNTI in the first 10 bits.
            mac_buff[n++] = static_cast<uint8_t>((it->rnti >> 2) & 0xFF);
            mac_buff[n++] = static_cast<uint8_t>((it->rnti & 0x3) << 6);
        }
    }
    if (is_dl_snr && n < buff_size)
        mac_buff[n++] = dl_snr_val & 0x3F;
    if (is_ul_gt && n < buff_size)
        mac_buff[n++] = ul_gt_val & 0x7F;
    if (is_bsr && n < buff_size)
        mac_buff[n++] = get_bsr_val(static_cast<int32_t>(bsr_val)) & 0x3F;
    return n;
}

int RlcRntiContext::make_mac_pdu__sdu(RlcPduList* list, uint8_t* mac_buff, int buff_size) {
    int pos = 0;
    int index = 0;
    for (rlc_pdu_list__item_info_t* it = list->first(); it != nullptr;
         it = RlcPduList::next_of(it), index++) {
        const int planned = it->rlc_pdu_leng;
        RlcEntity* ent = it->lcid < RLC_MAX_LCID ? entity[it->lcid] : nullptr;
        // The header holds at most RLC_MAC_MAX_SDU PDUs: any further one gets no room.
        int room = index < RLC_MAC_MAX_SDU ? buff_size - pos : 0;
        if (room > planned)
            room = planned;
        if (room < 0)
            room = 0;
        int n = 0;
        if (ent == nullptr) {
            rlc_print(MW_MASK_ABN, "%s] lc_id=%d entity=NULL\n", __func__, it->lcid);
            // The TM segment record is a heap item that only the entity's writer gives back.
            if (it->rlc_mode == RLC_MODE_TM && it->param != nullptr && gRlc != nullptr)
                gRlc->m_pool_tx_pdu_seg->PutMemoryItem(it->param, __func__, __LINE__);
            it->param = nullptr;
        } else {
            // Room for the planned length only: the header cannot hold more.
            n = ent->make_pdu(it, mac_buff + pos, static_cast<uint16_t>(room));
            if (n > room) {
                rlc_print(MW_MASK_ERR, "%s] lcid=%d wrote=%d room=%d\n", __func__, it->lcid, n,
                          room);
                n = room;
            }
            rlc_mix_print(RLC_MASK_GPL, mac_buff + pos, n, "%s] MAC-SDU lcid=%d len=%d", __func__,
                          it->lcid, n);
        }
        if (n != planned) {
            rlc_print(MW_MASK_ABN, "%s] lcid=%d pre_cal_leng=%d new_cal_leng=%d\n", __func__,
                      it->lcid, planned, n);
            // The header describes what was written.
            it->rlc_pdu_leng = static_cast<uint16_t>(n);
            it->mac_subhdr__leng_field = rlc_mac_l_field_size(static_cast<uint32_t>(n));
        }
        pos += n;
    }
    return pos;
}
