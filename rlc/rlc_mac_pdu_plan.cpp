// The grant plan of one downlink MAC PDU of an RNTI context: control PDUs first, then
// retransmissions (under retxMutex), then new data (under newtxMutex), channel by channel; and
// the bookkeeping of the planned list.
#include <string.h>

#include "rlc.h"
#include "rlc_am.h"
#include "rlc_entity.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_sdu_buff.h"
#include "rlc_text.h"

namespace {

constexpr uint8_t kOnDemandLcids = 4;  // lcid 0-3 take part in on-demand plans
constexpr uint8_t kBsrBytes = 2;       // subheader and one byte of a short BSR
// Leaves three of the RLC_MAC_MAX_CE slots for the SNR, power headroom and BSR elements.
constexpr uint8_t kMaxRntiSr = 12;

const char* data_type_text(uint8_t t) {
    return get_rlc_pdu__data_type(t);
}

}  // namespace

// Returns how many bytes of req->tb_size the plan uses, subheaders and BSR included. On 0 with an
// empty list the caller still builds a MAC PDU, made of padding. is_bsr and bsr_val are written
// only on the on-demand path, and there only when a BSR is due, so the caller must clear them
// beforehand.
uint16_t RlcRntiContext::get_rlc_pdu_list(RlcPduList* list, mac_rlc_get_mpdu_req_t* req,
                                          uint8_t* is_bsr, uint32_t* bsr_val, int8_t* reason) {
    const uint16_t tb = req->tb_size;
    rlc_print(RLC_MASK_GPL, "%s] r=%d l=%d tier=%d mpdu_type=%s tb_size=%d\n", __func__, rnti, link,
              req->tier_depth, get_mpdu_req_type(req->mpdu_type), tb);
    switch (req->mpdu_type) {
        case _MPDU__ON_DEMAND:
            if (link == _L2__LINK_MASTER && tb < 3) {
                *reason = MPDU_REASON_INVTBLEN;
                rlc_print(RLC_MASK_GPL, "%s] r=%d l=%d tb_size=%d\n", __func__, rnti, link, tb);
                return 0;
            }
            // On the slave link a grant of two bytes is enough, because it can carry a BSR alone.
            if (link != _L2__LINK_MASTER && tb < kBsrBytes) {
                *reason = MPDU_REASON_INVTBLEN;
                rlc_print(RLC_MASK_GPL, "%s] r=%d l=%d type=%s tb_size=%d bsr_size=%d\n", __func__,
                          rnti, link, get_mpdu_req_type(req->mpdu_type), tb, kBsrBytes);
                return 0;
            }
            return get_rlc_pdu_list__on_demand(list, link == _L2__LINK_MASTER ? 0 : kBsrBytes, tb,
                                               is_bsr, bsr_val, reason);
        case _MPDU__BCH:
            // A BCH MAC PDU is padding only.
            if (tb < 3) {
                *reason = MPDU_REASON_INVTBLEN;
                rlc_print(RLC_MASK_GPL, "%s] r=0x%x l=%d tb_size=%d\n", __func__, rnti, link, tb);
            }
            // The list stays empty in both cases; the padding comes from the header step, not from
            // the plan.
            return 0;
        case _MPDU__SPS:
            if (tb < 3) {
                *reason = MPDU_REASON_INVTBLEN;
                rlc_print(RLC_MASK_GPL, "%s] r=0x%x l=%d tb_size=%d\n", __func__, rnti, link, tb);
                return 0;
            }
            return get_rlc_pdu_list__sps(list, static_cast<uint8_t>(req->lc_id), tb, reason);
        default:
            *reason = MPDU_REASON_INVMPDUTYPE;
            rlc_print(RLC_MASK_GPL, "%s] invalid mpdu_type=%d\n", __func__, req->mpdu_type);
            return 0;
    }
}

// Each pass goes through the channels from lcid 0 upwards, so a lower lcid is offered the grant
// first, and remaining carries the unplanned bytes from pass to pass. A negative result from an
// entity ends the current pass and skips the later ones, while 0 moves on to the next channel.
// PDUs already listed stay planned, and the BSR step still runs.
uint16_t RlcRntiContext::get_rlc_pdu_list__on_demand(RlcPduList* list, uint8_t bsr_size,
                                                     uint16_t tb_size, uint8_t* is_bsr,
                                                     uint32_t* bsr_val, int8_t* parent_reason) {
    Rlc* rlc = gRlc;
    int8_t reason = MPDU_REASON_SUCC;
    // The pools start over with each plan, so items and parameters of an earlier plan must no
    // longer be in use here. The TM segment records are not part of this; they have to be given
    // back one by one.
    rlc->m_iPoolRlcLengList->reset();
    rlc->m_ipool_amd_pdu_param->reset();
    rlc->m_ipool_am_retx_pdu_seg->reset();
    rlc->m_ipool_amd_retx_pdu->reset();
    q_base_init(list);
    uint16_t remaining = tb_size;
    bool ended = false;

    // With a BSR reserve (slave link) a PDU that leaves no room for the BSR while the group
    // still holds data is taken back and the entity asked again with the reserve kept.
    auto keep_bsr_room = [&](uint8_t lcid, uint8_t data_type, int ret, uint16_t before,
                             auto ask) -> int {
        // The result stands on the master link, when the entity placed nothing, when the reserve
        // still fits, or when the group has nothing left to report. Otherwise, with 40 bytes
        // before and a PDU of 39, only 1 byte is left: the PDU is taken back and the entity is
        // asked again with 38.
        if (bsr_size == 0 || ret <= 0 || remaining >= bsr_size ||
            get_remained_size_of_lcg(list, __func__, __LINE__, "bsr") == 0)
            return ret;
        free_rlc_pdu_list_item(list, lcid, data_type);
        *is_bsr = 1;
        remaining = before;
        // Without this test the unsigned difference would wrap: 1 - 2 would offer the entity 65535
        // bytes.
        if (before < bsr_size)
            return 0;
        return ask(static_cast<uint16_t>(before - bsr_size));
    };

    for (uint8_t lcid = 0; lcid < kOnDemandLcids && !ended; lcid++) {
        RlcEntity* ent = entity[lcid];
        if (ent == nullptr || pbuff_stat[lcid] == nullptr ||
            pbuff_stat[lcid]->get_control_pdu_count() == 0)
            continue;
        const uint16_t before = remaining;
        auto ask = [&](uint16_t room) {
            uint16_t left = room;
            int r = ent->get_pdu_leng_list_item__control(list, room, &left, &reason);
            // left counts within room only, so the part held back is added again: with before 40
            // and room 38, a PDU of 30 gives left 8 and remaining 10. The BSR step relies on
            // finding its reserve in remaining.
            remaining = static_cast<uint16_t>(left + (before - room));
            return r;
        };
        int ret = ask(remaining);
        ret = keep_bsr_room(lcid, rlc_pdu__data_type_control, ret, before, ask);
        rlc_print(RLC_MASK_GPL, "%s] ctrl lcid=%d ret=%4d reason=%s\n", __func__, lcid, ret,
                  get_mac_pdu_reason(reason));
        if (ret < 0)
            ended = true;
    }

    if (!ended) {
        // Held for the whole pass and released before newtxMutex is taken, so this function does
        // not hold both at once.
        MwLockGuard hold(*retxMutex);
        for (uint8_t lcid = 0; lcid < kOnDemandLcids && !ended; lcid++) {
            RlcEntity* ent = entity[lcid];
            if (ent == nullptr || pbuff_stat[lcid] == nullptr ||
                pbuff_stat[lcid]->get_retx_sdu_count() == 0)
                continue;
            uint16_t left = remaining;
            // The entity gets the reserve and the BSR outputs itself here, so keep_bsr_room plays
            // no part in this pass.
            int ret = ent->get_pdu_leng_list_item__retx(list, bsr_size, remaining, &left, is_bsr,
                                                        bsr_val, &reason);
            rlc_print(RLC_MASK_GPL, "%s] retx lcid=%d ret=%4d reason=%s\n", __func__, lcid, ret,
                      get_mac_pdu_reason(reason));
            remaining = left;
            if (ret < 0)
                ended = true;
        }
    }

    if (!ended) {
        MwLockGuard hold(*newtxMutex);
        for (uint8_t lcid = 0; lcid < kOnDemandLcids && !ended; lcid++) {
            // Unlike in the two passes above, no buffer count is looked at first; the entity
            // itself decides whether it has anything to send.
            RlcEntity* ent = entity[lcid];
            if (ent == nullptr)
                continue;
            const uint16_t before = remaining;
            auto ask = [&](uint16_t room) {
                uint16_t left = room;
                int r = ent->get_pdu_leng_list_item__newtx(list, room, &left, &reason);
                // An entity that placed PDUs and then failed has still used their room.
                remaining = static_cast<uint16_t>(left + (before - room));
                return r;
            };
            int ret = ask(remaining);
            ret = keep_bsr_room(lcid, rlc_pdu__data_type_newtx, ret, before, ask);
            rlc_print(RLC_MASK_GPL, "%s] nwtx lcid=%d ret=%4d reason=%s\n", __func__, lcid, ret,
                      get_mac_pdu_reason(reason));
            if (ret < 0)
                ended = true;
        }
    }

    if (bsr_size != 0) {
        // The reserve kept for a marked BSR is taken now; an unmarked one is added when room
        // is left.
        if (remaining >= bsr_size) {
            *is_bsr = 1;
            // With a grant of 100 and 60 bytes planned, 40 are left; the BSR takes 2 of them and
            // the plan uses 62. This also happens when no data is waiting, and then the value 0
            // keeps make_mac_pdu from starting the BSR timers.
            remaining = static_cast<uint16_t>(remaining - bsr_size);
        }
        // Computed after the last pass, when the list is complete, so that the report leaves out
        // data this MAC PDU is planned to carry.
        if (*is_bsr)
            *bsr_val = get_remained_size_of_lcg(list, __func__, __LINE__, "bsr");
    }
    *parent_reason = reason;
    // make_mac_pdu compares this figure, plus the bytes of the other control elements, with the
    // size it works out from the list, so both sides must count subheaders and L fields alike.
    const uint16_t planned = static_cast<uint16_t>(tb_size - remaining);
    rlc_print(RLC_MASK_GPL | RLC_MASK_TBS,
              "sum tb_size=%d q_base.size=%d ret=%d reason=%s is_bsr=%d(%d) remained_leng=%d\n",
              tb_size, static_cast<int>(list->size), planned, get_mac_pdu_reason(reason), *is_bsr,
              static_cast<int>(*bsr_val), remaining);
    if ((MwPrintMask::GetPrintMask(MW_BLK_RLC) & RLC_MASK_GPL) != 0)
        show_rlc_pdu_leng_list(list);
    return planned;
}

// The meter channels share one UM transmit entity, the one at RLC_SPS_LCID; the lcid itself only
// selects the bearer id handed to it. Without a bearer the result is 0 and reason keeps its value,
// so the caller sends padding.
uint16_t RlcRntiContext::get_rlc_pdu_list__sps(RlcPduList* list, uint8_t lc_id, uint16_t tb_size,
                                               int8_t* reason) {
    // Meter channels are lcid 5-34; anything else has no bearer.
    RlcEntity* ent = entity[RLC_SPS_LCID];
    // The range tests must stay in front of the map lookup, which relies on them for a valid
    // index: lcid 7 reads entry 2.
    if (lc_id < RLC_SPS_LCID || lc_id >= RLC_SPS_LCID + RLC_SPS_MAP_NUM || ent == nullptr ||
        ent->entity_type != rlc_config_type_um_tx || _sps_lcid_to_ebid[lc_id - RLC_SPS_LCID] < 0) {
        rlc_print(RLC_MASK_SPS, "%s] r=0x%x l=%d lc_id=%d no bearer\n", __func__, rnti, link,
                  lc_id);
        return 0;
    }
    gRlc->m_iPoolRlcLengList->reset();
    q_base_init(list);
    // Starts at the full grant, so the result is 0 if the entity takes nothing.
    uint16_t left = tb_size;
    {
        MwLockGuard hold(*newtxMutex);
        ent->get_pdu_leng_list_item(list, tb_size, &left, reason, &gRlc->_um_tx_pdu,
                                    static_cast<uint8_t>(_sps_lcid_to_ebid[lc_id - RLC_SPS_LCID]));
    }
    return static_cast<uint16_t>(tb_size - left);
}

// Turns the relayed scheduling requests into list items and lowers req->tb_size by their cost.
// Requests beyond the cap or the grant are left out, the later ones first. The caller passes a
// copy of its request, because it still needs the full grant to lay out the MAC PDU.
void RlcRntiContext::get_rnti_sr_list(RlcRntiSrList* rnti_sr_q, mac_rlc_get_mpdu_req_t* req,
                                      int8_t* reason) {
    Rlc* rlc = gRlc;
    rlc->m_iPoolRntiSrList->reset();
    q_base_init(rnti_sr_q);
    uint8_t num = req->rnti_sr_num;
    // A request costs 3 bytes, its subheader and a two-byte element, so a grant of 20 carries at
    // most 6 of them.
    const int tb_max = req->tb_size / 3;
    if (num > kMaxRntiSr) {
        rlc_print(MW_MASK_ABN, "%s] tb_size=%d rnti_sr_num=%d(max=%d) tb's max=%d\n", __func__,
                  req->tb_size, num, kMaxRntiSr, tb_max);
        num = kMaxRntiSr;
    }
    if (num > tb_max)
        num = static_cast<uint8_t>(tb_max);
    for (uint8_t i = 0; i < num; i++) {
        auto* item = static_cast<rlc_rnti_sr__item_info_t*>(
            rlc->m_iPoolRntiSrList->GetMemoryItem("rnti_sr", __func__, __LINE__));
        // Requests listed so far stay in the list, and their bytes are already taken off the
        // grant.
        if (item == nullptr) {
            *reason = MPDU_REASON_NOLOCALMEM;
            return;
        }
        memset(static_cast<void*>(item), 0, sizeof(*item));
        item->rnti = req->rnti_sr[i];
        rnti_sr_q->fifo_put(item);
        // Charged at once, so the SNR, power headroom and RLC PDU planning that follow see only
        // what is left.
        req->tb_size = static_cast<uint16_t>(req->tb_size - 3);
    }
}

// Gives the data that would still wait in the on-demand group once the listed PDUs are sent. The
// entities book out data when they write it, not when they plan it, so the planned amounts have to
// be subtracted here.
uint32_t RlcRntiContext::get_remained_size_of_lcg(RlcPduList* list, const char* func, int line,
                                                  const char* title) {
    RlcLcgBufferStatTmp tmp;
    // Works on a temporary copy: the group's own counters must not change, since a planned PDU may
    // yet be taken back.
    lcg_on_demand.assign(&tmp);
    int seq = 0;
    for (rlc_pdu_list__item_info_t* it = list->first(); it != nullptr; it = RlcPduList::next_of(it))
        tmp.decrease(it->data_type, it->sdu_cnt, it->rlc_data_field_leng, RLC_MASK_TBS, func, line,
                     title, seq++);
    return tmp.get_size();
}

// Undoes the latest planning step. The item is the tail of the list, whatever lc_id says, so this
// has to be called before anything else is appended; lc_id only goes into the message and
// data_type into the check.
void RlcRntiContext::free_rlc_pdu_list_item(RlcPduList* list, uint8_t lc_id, uint8_t data_type) {
    Rlc* rlc = gRlc;
    rlc_pdu_list__item_info_t* item =
        list->tail != nullptr ? RlcPduList::to_t(list->tail) : nullptr;
    if (item == nullptr)
        return;
    if ((data_type == rlc_pdu__data_type_retx || data_type == rlc_pdu__data_type_newtx) &&
        item->param == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] rlc_pdu_list_item.param=NULL lc_id=%d data_type=%s\n", __func__,
                  lc_id, data_type_text(data_type));
        return;
    }
    if (item->rlc_mode == RLC_MODE_TM) {
        // The TM segment record comes from the counting pool.
        if (item->param != nullptr)
            rlc->m_pool_tx_pdu_seg->PutMemoryItem(item->param, __func__, __LINE__);
    } else if (item->rlc_mode == RLC_MODE_AM && item->param != nullptr) {
        // AM parameters come from a different pool than the TM records, so the mode decides where
        // param goes back. For other modes nothing is returned here.
        rlc->m_ipool_amd_pdu_param->PutMemoryItem(item->param, __func__, __LINE__);
    }
    item->param = nullptr;
    // Unlinked before it goes back to its pool, as the list must not keep a link to an item that
    // can be handed out again.
    list->remove(item);
    rlc->m_iPoolRlcLengList->PutMemoryItem(item, __func__, __LINE__);
}

void RlcRntiContext::show_rlc_pdu_leng_elem(rlc_pdu_list__item_info_t* item, uint8_t indent_num) {
    char indent[32];
    // Capped at 31, which leaves the last byte of indent for the terminator.
    const int n = indent_num < sizeof(indent) - 1 ? indent_num : sizeof(indent) - 1;
    memset(indent, ' ', static_cast<size_t>(n));
    indent[n] = '\0';
    rlc_print(RLC_MASK_GPL,
              "%slcid=%d type=%s mode=%d L=%d pdu_leng=%d data_leng=%d sdu_cnt=%d param=%p\n",
              indent, item->lcid, data_type_text(item->data_type), item->rlc_mode,
              item->mac_subhdr__leng_field, item->rlc_pdu_leng, item->rlc_data_field_leng,
              item->sdu_cnt, item->param);
    // A planned AMD PDU (or retransmission) with the pieces it will carry.
    if (item->rlc_mode != RLC_MODE_AM || item->param == nullptr || item->lcid >= RLC_MAX_LCID ||
        (item->data_type != rlc_pdu__data_type_newtx && item->data_type != rlc_pdu__data_type_retx))
        return;
    // The cast gives null for a missing entity as well as for one that is not AM, so both end
    // here.
    RlcAm* am = dynamic_cast<RlcAm*>(entity[item->lcid]);
    if (am == nullptr)
        return;
    // The same parameter record serves both kinds of PDU, and the data type tells which of its two
    // pointers applies.
    const auto* p = static_cast<const rlc_amd_pdu_param_t*>(item->param);
    am->show_rlc_am_tx_pdu_buff(
        item->data_type == rlc_pdu__data_type_retx ? p->retx_pdu : p->tx_pdu, '=', RLC_MASK_GPL,
        indent);
}

void RlcRntiContext::show_rlc_pdu_leng_list(RlcPduList* list) {
    rlc_print(RLC_MASK_GPL, "rlc pdu list r=0x%x l=%s size=%d\n", rnti, get_rlc_link(link),
              static_cast<int>(list->size));
    // Prints in list order, which is also the order in which make_mac_pdu__sdu writes the PDUs.
    for (rlc_pdu_list__item_info_t* it = list->first(); it != nullptr; it = RlcPduList::next_of(it))
        show_rlc_pdu_leng_elem(it, 2);
}
