/*
 * Stands in for a real entity by holding ready-made PDUs in a list that plan() and make_pdu()
 * share. Queue books a PDU into the buffer status, plan() turns those of one phase that fit into
 * list items pointing back at them, and make_pdu() copies one out, takes it off the books and
 * drops it. The planned flag keeps a PDU from being placed twice between those two steps. Faults
 * are set through the public fields, and each planning fault fires once.
 */
#include "rlc_fake_entity.h"

#include <pthread.h>
#include <string.h>

#include "rlc.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"

namespace {

// A successful trylock has taken the mutex, so it is given back at once and the probe leaves the
// state as it found it.
bool held(MwMutex* m) {
    if (pthread_mutex_trylock(m->Handle()) != 0)
        return true;
    m->UnLock();
    return false;
}

}  // namespace

void RlcFakeEntity::Queue(uint8_t data_type, std::vector<uint8_t> bytes) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    pdus_.push_back({data_type, std::move(bytes), false});
    rntiInstance->increase_buff_stat(ctxt_id, data_type, 1, n, 1, RLC_MASK_TBS, __func__, __LINE__);
}

int RlcFakeEntity::plan(uint8_t data_type, RlcPduList* list, uint16_t remained_leng,
                        uint16_t* returned_remain_leng, int8_t* reason) {
    if (calls != nullptr)
        calls->push_back({data_type, ctxt_id});
    retx_locked_in[data_type] = held(rntiInstance->retxMutex);
    newtx_locked_in[data_type] = held(rntiInstance->newtxMutex);
    *returned_remain_leng = remained_leng;
    // Fails before anything is placed, with the whole room handed back; fail_after_placing below
    // returns -1 with items already in the list and the room reduced.
    if (fail_phase == data_type) {
        fail_phase = 0;
        *reason = fail_reason;
        return -1;
    }
    int remaining = remained_leng;
    int taken = 0;
    for (Pdu& p : pdus_) {
        if (p.data_type != data_type || p.planned)
            continue;
        rlc_pdu_list__item_info_t* last =
            list->tail != nullptr ? RlcPduList::to_t(list->tail) : nullptr;
        // The tail item, whichever call placed it, stops being last once another follows and then
        // needs its length field, so that cost falls on the newcomer. With 100 bytes of room and
        // an empty list, a 20-byte PDU takes 0 + 1 + 20 = 21 and leaves 79; if its length field is
        // 1 byte, a 30-byte PDU then takes 1 + 1 + 30 = 32 and leaves 47.
        const int prev = last != nullptr ? last->mac_subhdr__leng_field : 0;
        const int n = static_cast<int>(p.bytes.size());
        // Stops rather than skips, so a smaller PDU further back cannot overtake this one.
        if (prev + 1 + n > remaining)
            break;
        auto* item = static_cast<rlc_pdu_list__item_info_t*>(
            gRlc->m_iPoolRlcLengList->GetMemoryItem("fake", __func__, __LINE__));
        if (item == nullptr) {
            *reason = MPDU_REASON_NOLOCALMEM;
            *returned_remain_leng = static_cast<uint16_t>(remaining);
            return -1;
        }
        memset(static_cast<void*>(item), 0, sizeof(*item));
        item->lcid = ctxt_id;
        item->data_type = data_type;
        item->rlc_mode = RLC_MODE_AM;
        item->rlc_pdu_leng = static_cast<uint16_t>(n);
        item->rlc_data_field_leng = static_cast<uint16_t>(n);
        item->mac_subhdr__leng_field = rlc_mac_subhdr_leng_field(static_cast<uint32_t>(n));
        item->sdu_cnt = 1;
        // The pointer stays valid while other PDUs are queued or erased, because std::list does
        // not move its elements.
        item->param = &p;
        p.planned = true;
        list->fifo_put(item);
        remaining -= prev + 1 + n;
        taken += prev + 1 + n;
    }
    *returned_remain_leng = static_cast<uint16_t>(remaining);
    if (fail_after_placing == data_type) {
        fail_after_placing = 0;
        *reason = fail_reason;
        return -1;
    }
    *reason = MPDU_REASON_SUCC;
    return taken;
}

int RlcFakeEntity::get_pdu_leng_list_item__control(RlcPduList* list, uint16_t remained_leng,
                                                   uint16_t* returned_remain_leng, int8_t* reason) {
    return plan(rlc_pdu__data_type_control, list, remained_leng, returned_remain_leng, reason);
}

// The BSR arguments are ignored: is_bsr and bsr_val are left as the caller set them.
int RlcFakeEntity::get_pdu_leng_list_item__retx(RlcPduList* list, uint8_t, uint16_t remained_leng,
                                                uint16_t* returned_remain_leng, uint8_t*, uint32_t*,
                                                int8_t* reason) {
    return plan(rlc_pdu__data_type_retx, list, remained_leng, returned_remain_leng, reason);
}

int RlcFakeEntity::get_pdu_leng_list_item__newtx(RlcPduList* list, uint16_t remained_leng,
                                                 uint16_t* returned_remain_leng, int8_t* reason) {
    return plan(rlc_pdu__data_type_newtx, list, remained_leng, returned_remain_leng, reason);
}

uint16_t RlcFakeEntity::make_pdu(rlc_pdu_list__item_info_t* item, uint8_t* mac_buff,
                                 uint16_t buff_size) {
    auto* pdu = static_cast<Pdu*>(item->param);
    // The pointer is only compared until a match is found, so an item whose PDU has already been
    // written yields 0 instead of a read of freed memory.
    for (auto it = pdus_.begin(); it != pdus_.end(); ++it) {
        if (&*it != pdu)
            continue;
        it->planned = false;
        int n = static_cast<int>(it->bytes.size()) - short_by;
        if (n < 0)
            n = 0;
        // The PDU keeps its booking and, with planned cleared above, can be planned again for a
        // later grant.
        if (n > buff_size)
            return 0;  // stays queued
        memcpy(mac_buff, it->bytes.data(), static_cast<size_t>(n));
        if (writes != nullptr && n > 0)
            writes->push_back({ctxt_id, std::vector<uint8_t>(mac_buff, mac_buff + n)});
        // Takes off the full size that Queue booked, even when short_by made the write shorter;
        // otherwise the books would keep the difference.
        rntiInstance->decrease_buff_stat(ctxt_id, it->data_type, 1,
                                         static_cast<uint32_t>(it->bytes.size()), RLC_MASK_TBS,
                                         __func__, __LINE__);
        pdus_.erase(it);
        return static_cast<uint16_t>(n);
    }
    return 0;
}
