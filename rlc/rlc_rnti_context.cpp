/*
 * Creates and tears down the state of one device link and keeps its count of bytes waiting to be
 * sent. A booking is checked first, then entered in the channel's buffer status, whose group
 * supplies the total reported to the MAC through gRlc. Whether a report goes out depends on the
 * group having been empty, on a suspended entity and, for the slave link, on running BSR timers. A
 * periodic tick retries what could not be started or sent earlier and ages the entities' data.
 * Teardown runs in the order of dependence: timers, entities, buffer status, locks.
 */
#include "rlc_rnti_context.h"

#include "mw_alloc.h"
#include "rlc.h"
#include "rlc_entity.h"
#include "rlc_mac.h"
#include "rlc_print.h"
#include "rlc_rrc.h"
#include "rlc_text.h"

RlcRntiContext::RlcRntiContext()
    : rnti(0),
      link(0),
      tier_depth(0),
      is_param_config(0),
      is_end_dev_rnti(0),
      rsvd_bits(0),
      is_meter_info_config(0),
      reest_cnt(0),
      is_reestablish_cplt(0),
      _config{0, 0},
      _um_dl_config{0},
      _um_ul_config{0},
      _retxBSR_timer(nullptr),
      _periodicBSR_timer(nullptr),
      _reest_pdu_noti_timer(nullptr),
      _retxBSR_start_time(0),
      _periodicBSR_start_time(0),
      _reest_pdu_noti_start_time(0),
      retxMutex(new MwMutex),
      newtxMutex(new MwMutex),
      entity(),
      pbuff_stat(),
      _sps_timer(),
      _sps_start_time(),
      _sps_timeout(0) {
    s_new(retxMutex, sizeof(MwMutex), __func__, __LINE__);
    s_new(newtxMutex, sizeof(MwMutex), __func__, __LINE__);
    // The group's type is what the MAC notifications carry to say which kind of PDU has data
    // waiting.
    lcg_on_demand.mpdu_type = _MPDU__ON_DEMAND;
    lcg_bcch.mpdu_type = _MPDU__BCH;
    // Negative means not mapped. Zero would not do, since the SPS timeout accepts 0 as a real
    // eb_id.
    for (int i = 0; i < RLC_SPS_MAP_NUM; i++) {
        _sps_lcid_to_ebid[i] = -1;
        _sps_ebid_to_lcid[i] = -1;
    }
}

RlcRntiContext::~RlcRntiContext() {
    StopTimers();
    // A context normally arrives here emptied by the release request; whatever it still holds
    // goes with it. Entities first: they book their queued data out of the buffer status.
    for (int lcid = 0; lcid < RLC_MAX_LCID; lcid++)
        RlcRrc::delete_entity(this, static_cast<uint8_t>(lcid), __func__, __LINE__);
    for (int lcid = 0; lcid < RLC_MAX_BUFF_STAT_LCID; lcid++) {
        if (pbuff_stat[lcid] == nullptr)
            continue;
        s_delete(pbuff_stat[lcid], sizeof(RlcLcidBufferStat), __func__, __LINE__);
        delete pbuff_stat[lcid];
        pbuff_stat[lcid] = nullptr;
    }
    s_delete(retxMutex, sizeof(MwMutex), __func__, __LINE__);
    s_delete(newtxMutex, sizeof(MwMutex), __func__, __LINE__);
    delete retxMutex;
    delete newtxMutex;
}

// Handle and start time are cleared even when gRlc is gone. The cleared handle also makes a
// timeout handler treat a late expiry as stale.
void RlcRntiContext::stop_timer(MwTimerData*& handle, uint32_t& start_time) {
    if (handle != nullptr && gRlc != nullptr)
        gRlc->StopTimer(handle);
    handle = nullptr;
    start_time = 0;
}

void RlcRntiContext::StopTimers() {
    stop_timer(_retxBSR_timer, _retxBSR_start_time);
    stop_timer(_periodicBSR_timer, _periodicBSR_start_time);
    stop_timer(_reest_pdu_noti_timer, _reest_pdu_noti_start_time);
    // Left set, this flag would make the next discard tick start the notification timer again.
    _reest_pdu_noti_owed = 0;
    for (int i = 0; i < RLC_SPS_MAP_NUM; i++)
        stop_timer(_sps_timer[i], _sps_start_time[i]);
}

// Channels 0 to 3 share one group, so a report triggered by lcid 1 also contains the bytes of lcid
// 0, 2 and 3.
RlcLcgBufferStat* RlcRntiContext::lcg_of(uint8_t lc_id) {
    if (lc_id < 4)
        return &lcg_on_demand;
    if (lc_id == 4)
        return &lcg_bcch;
    return nullptr;
}

// The channel number is tested first because it indexes pbuff_stat further down. Both booking
// directions pass through here, so a refused booking changes nothing.
int RlcRntiContext::check_buff_stat__if_ondemand(uint8_t lc_id, uint8_t data_type, uint16_t cnt,
                                                 uint32_t size, const char* func, int line) {
    if (lc_id >= RLC_MAX_BUFF_STAT_LCID) {
        rlc_print(RLC_MASK_TBS, "%s] lc_id=%d(ondemand_max=%d) type=%s (%s:%d)\n", __func__, lc_id,
                  RLC_MAX_BUFF_STAT_LCID - 1, get_rlc_pdu__data_type(data_type), func, line);
        return -1;
    }
    // An empty booking is refused like a bad one, so increase_buff_stat sends no notification for
    // it.
    if (size == 0) {
        rlc_print(RLC_MASK_TBS, "%s] type=%s cnt=%d size=0 (%s:%d)\n", __func__,
                  get_rlc_pdu__data_type(data_type), cnt, func, line);
        return -1;
    }
    if (data_type < rlc_pdu__data_type_control || data_type > rlc_pdu__data_type_newtx) {
        rlc_print(MW_MASK_ABN, "%s] type=%d abnormal (%s:%d)\n", __func__, data_type, func, line);
        return -1;
    }
    if (pbuff_stat[lc_id] == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] lc_id=%d no buff_stat (%s:%d)\n", __func__, lc_id, func, line);
        return -1;
    }
    return 0;
}

void RlcRntiContext::increase_buff_stat(uint8_t lc_id, uint8_t data_type, uint16_t cnt,
                                        uint32_t size, uint8_t is_noti, int32_t PNT_LEVEL,
                                        const char* func, int line) {
    if (check_buff_stat__if_ondemand(lc_id, data_type, cnt, size, func, line) != 0)
        return;
    RlcLcidBufferStat* stat = pbuff_stat[lc_id];
    RlcLcgBufferStat* lcg = stat->lcg;
    // Must be read before the booking, which makes the group non-empty. A channel without a group
    // counts as empty and is stopped by the null test before the MAC call.
    const bool was_empty = lcg == nullptr || lcg->get_size() == 0;
    stat->increase(data_type, cnt, size, PNT_LEVEL, func, line);
    if (!is_noti)
        return;
    // Growth of a group that already had data may be held back by a running BSR timer. The first
    // data may not: on the slave link 0 to 120 bytes is reported at once, while 120 to 200 waits
    // if a timer runs.
    if (!was_empty) {
        proc_snd_rlc_mac_pdu_noti_req(lc_id, PNT_LEVEL, func, line);
        return;
    }
    if (entity[lc_id] != nullptr && entity[lc_id]->is_suspend)
        return;
    if (gRlc != nullptr && lcg != nullptr)
        gRlc->m_macInterface->snd_rlc_mac_pdu_noti_req(rnti, link, lcg->mpdu_type, lcg->get_size());
}

// Only books. The MAC is not told here that the group has shrunk.
void RlcRntiContext::decrease_buff_stat(uint8_t lc_id, uint8_t data_type, uint16_t cnt,
                                        uint32_t size, int32_t PNT_LEVEL, const char* func,
                                        int line) {
    if (check_buff_stat__if_ondemand(lc_id, data_type, cnt, size, func, line) != 0)
        return;
    pbuff_stat[lc_id]->decrease(data_type, cnt, size, PNT_LEVEL, func, line);
}

void RlcRntiContext::proc_snd_rlc_mac_pdu_noti_req(uint8_t lc_id, int32_t PNT_LEVEL,
                                                   const char* func, int line) {
    RlcLcgBufferStat* lcg = lcg_of(lc_id);
    if (lcg == nullptr)
        return;
    const uint32_t size = lcg->get_size();
    rlc_print(PNT_LEVEL,
              RLC_RED
              "%s] r=0x%x l=%d lcid=%d size=%d _retxBSR_timer=%p _periodicBSR_timer=%p "
              "(%s:%d)\n" RLC_COLOR_END,
              __func__, rnti, link, lc_id, size, static_cast<void*>(_retxBSR_timer),
              static_cast<void*>(_periodicBSR_timer), func, line);
    if (entity[lc_id] != nullptr && entity[lc_id]->is_suspend)
        return;
    // On the slave link a running BSR timer reports the group's size when it expires, so a notice
    // now would be an extra one.
    if (link == _L2__LINK_SLAVE && (_retxBSR_timer != nullptr || _periodicBSR_timer != nullptr))
        return;
    if (gRlc != nullptr)
        gRlc->m_macInterface->snd_rlc_mac_pdu_noti_req(rnti, link, lcg->mpdu_type, size);
}

void RlcRntiContext::update_control_pdu_size(uint8_t is_fail) {
    for (uint8_t lcid = 1; lcid < RLC_MAX_BUFF_STAT_LCID; lcid++) {
        RlcLcidBufferStat* stat = pbuff_stat[lcid];
        if (stat == nullptr)
            continue;
        if (is_fail) {
            const uint32_t retry = stat->get_control_pdu_size_retry();
            // A pending control PDU already takes the place of the lost one. With none pending and
            // a remembered size of 12, one unit of 12 bytes is booked, without notifying the MAC.
            if (stat->get_control_pdu_count() == 0 && retry != 0)
                increase_buff_stat(lcid, rlc_pdu__data_type_control, 1, retry, 0, RLC_MASK_TBS,
                                   __func__, __LINE__);
        } else {
            stat->zero_control_pdu_size_retry();
        }
    }
}

void RlcRntiContext::timeout_discard_timer() {
    // Retried on each tick until the timer starts, since a successful start clears the flag.
    if (_reest_pdu_noti_owed)
        start_reest_pdu_noti_timer();
    for (int lcid = 0; lcid < RLC_MAX_LCID; lcid++) {
        if (entity[lcid] == nullptr)
            continue;
        // Confirmations a shortage of blocks held go first, ahead of the tick's own.
        entity[lcid]->send_owed_pdcp_cnf();
        entity[lcid]->decrease_discard_timeout();
    }
}

// Sums in 32 bits and caps the result, so 70000 is returned as 65535 instead of wrapping to 4464.
// The queues are counted under newtxMutex and the control and retransmission units after it is
// released, so the total is not one snapshot.
uint16_t RlcRntiContext::get_tx_sdu_count() {
    uint32_t cnt = 0;
    newtxMutex->Lock();
    for (int lcid = 0; lcid < RLC_MAX_BUFF_STAT_LCID; lcid++) {
        if (entity[lcid] != nullptr)
            cnt += entity[lcid]->GetTxSduCount();
    }
    newtxMutex->UnLock();
    for (int lcid = 0; lcid < RLC_MAX_BUFF_STAT_LCID; lcid++) {
        if (pbuff_stat[lcid] == nullptr)
            continue;
        cnt += pbuff_stat[lcid]->get_control_pdu_count() + pbuff_stat[lcid]->get_retx_sdu_count();
    }
    return static_cast<uint16_t>(cnt > 0xFFFF ? 0xFFFF : cnt);
}
