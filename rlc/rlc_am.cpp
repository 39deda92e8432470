// The acknowledged-mode entity's life: construction and destruction, its state variables, the
// clearing of its PDU buffers, the retransmission queue and the starting and stopping of its
// three timers.
#include "rlc_am.h"

#include <string.h>

#include <new>

#include "mw_alloc.h"
#include "mw_timer.h"
#include "rlc.h"
#include "rlc_am_count.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_sample_time.h"
#include "rlc_text.h"

// Elements, plans and retransmission buffers live in the RLC task's pools of these sizes.
static_assert(sizeof(rlc_am_tx_pdu_segment_t) <= rlc_pool_item_size(32), "tx_pdu_seg item");
// rlc_pool_item_size scales with the pointer: 32 gives 32 bytes with 4-byte pointers and 64 with
// 8-byte ones. A record that outgrows its item would run into the next one, so a new field has to
// keep these checks true.
static_assert(sizeof(rlc_amd_pdu_param_t) <= rlc_pool_item_size(32), "param item");
static_assert(sizeof(rlc_am_tx_pdu_buff_t) <= rlc_pool_item_size(24), "retx item");
// Exact only where pointers are 4 bytes; with 8-byte pointers the first operand is true and the
// bound above (24 * 8 / 4 = 48) is the one that counts.
static_assert(sizeof(void*) != 4 || sizeof(rlc_am_tx_pdu_buff_t) == 24, "PDU buffer record");

RlcAm::RlcAm()
    : config(),
      _poll_retx_timer(nullptr),
      _reordering_timer(nullptr),
      _status_prohibit_timer(nullptr),
      reordering_start_time(0),
      poll_retx_start_time(0),
      status_prohibit_start_time(0),
      retxPduMutex(new MwMutex),
      isRetxPduMutexLock(0),
      rsvd3(),
      prx_pdu_buff(),
      ptx_pdu_buff(),
      _stat_poll_retx_start_cnt(0),
      _stat_poll_retx_stop_cnt(0),
      _stat_poll_retx_timeout_cnt(0),
      _stat_reorder_start_cnt(0),
      _stat_reorder_stop_cnt(0),
      _stat_reorder_timeout_cnt(0),
      _stat_status_prohibit_start_cnt(0),
      _stat_status_prohibit_stop_cnt(0),
      _stat_status_prohibit_timeout_cnt(0),
      retx_pass_end() {
    // initStateVariables does not touch the two owed flags, so they need their first value here.
    is_poll_retx_owed = 0;
    is_reordering_owed = 0;
    initStateVariables();
    // The mutex was allocated by new in the initializer list; s_new gets only its address and
    // size, just as s_delete does before the plain delete in the destructor.
    s_new(retxPduMutex, sizeof(MwMutex), __func__, __LINE__);
}

// The order matters. The retransmission queue goes before the PDU buffers because the size booked
// out for an entry is read from its stored PDU: with the buffers gone first, each size would be 0
// and the buffer status would keep the bytes. The mutex goes last, as remove_retx_pdu_q still
// locks it.
RlcAm::~RlcAm() {
    stopTimers();
    RemoveAllTxSdu(MW_MASK_ABN);
    remove_retx_pdu_q();
    clear_tx_pdu_buff(MW_MASK_ABN);
    clear_rx_pdu_buff(MW_MASK_ABN, __func__, __LINE__);
    s_delete(retxPduMutex, sizeof(MwMutex), __func__, __LINE__);
    delete retxPduMutex;
    retxPduMutex = nullptr;
}

// Resets numbers and flags only; timers, queues and PDU buffers are untouched and have to be
// cleared by their own methods. In _vrx and _poll_sn, -1 stands for no SN, which is why they are
// signed.
void RlcAm::initStateVariables() {
    _vta = 0;
    _vts = 0;
    // The window's upper edge: 0 + 32 = 32.
    _vtms = static_cast<uint16_t>(_vta + RLC_AM_WINDOW_SIZE);
    _vrr = 0;
    _vrx = -1;
    _vrms = 0;
    _vrh = 0;
    _poll_sn = -1;
    vrr__tobe_reassemble = 0;
    segment_so__tobe_reassemble = 0;
    pdu_without_poll = 0;
    byte_without_poll = 0;
    is_trigger_status_report = 0;
    is_delay_trigger_status_report = 0;
}

// The first two stops also clear their owed flags, so a timer that was waiting for an entry is
// given up along with the running ones.
void RlcAm::stopTimers() {
    stop_poll_retx_timer(__func__, __LINE__, MW_MASK_TMR);
    stop_reordering_timer(__func__, __LINE__, MW_MASK_TMR);
    stop_status_prohibit_timer(__func__, __LINE__, MW_MASK_TMR);
}

// fifo_get unlinks each element before it is given back, so the queue is empty afterwards even
// when gRlc is null and there is no pool to reach.
void RlcAm::free_segments(RlcAmTxSegmentQueue& segments) {
    while (rlc_am_tx_pdu_segment_t* seg = segments.fifo_get()) {
        if (gRlc != nullptr)
            gRlc->m_pool_tx_pdu_seg->PutMemoryItem(seg, __func__, __LINE__);
    }
}

void RlcAm::clear_tx_pdu_buff(uint32_t mask) {
    rlc_print(static_cast<int32_t>(mask), "%s] r=0x%x lcid=%d\n", __func__, rnti(), ctxt_id);
    // Goes through all 64 slots instead of VT(A) to VT(S), so the result does not depend on the
    // state variables and the call may come before or after their reset.
    for (int sn = 0; sn < RLC_AM_SN_MOD; sn++) {
        rlc_am_tx_pdu_buff_t* pdu = ptx_pdu_buff[sn];
        if (pdu == nullptr)
            continue;
        pdu->use = 0;
        rlc_print(static_cast<int32_t>(mask), "%s] r=0x%x lcid=%d sn=%d segment_q.size=%d\n",
                  __func__, rnti(), ctxt_id, sn, static_cast<int>(pdu->segment_q.size));
        // The elements belong to a pool of their own and must leave the queue before the record
        // that holds the queue is destroyed.
        free_segments(pdu->segment_q);
        rlc_print(static_cast<int32_t>(0x40002), "%20s] fre   ptx_pdu_buff[%d]=0x%x\n", __func__,
                  sn, static_cast<unsigned>(reinterpret_cast<uintptr_t>(pdu)));
        // The record's memory goes back through tp_free, which takes raw bytes, so the destructor
        // is called by hand.
        pdu->~rlc_am_tx_pdu_buff_t();
        tp_free(pdu, sizeof(rlc_am_tx_pdu_buff_t), __func__, __LINE__);
        // A null slot is how the other methods see that no PDU is held for this SN.
        ptx_pdu_buff[sn] = nullptr;
    }
}

// The flag is checked and set only once the mutex is held. Finding it at 1 means the previous lock
// was not paired with retx_pdu_mutex_unlock; this is only printed, and the caller goes on.
void RlcAm::retx_pdu_mutex_lock(const char* caller, int line) {
    retxPduMutex->Lock();
    if (isRetxPduMutexLock == 1)
        rlc_print(MW_MASK_ABN, "%s:%d] ==========isRetxPduMutexLock=1\n", caller, line);
    isRetxPduMutexLock = 1;
}

void RlcAm::retx_pdu_mutex_unlock(const char* caller, int line) {
    if (isRetxPduMutexLock == 0)
        rlc_print(MW_MASK_ABN, "%s:%d] ==========isRetxPduMutexLock=0\n", caller, line);
    // Cleared while the mutex is still held; after UnLock it could wipe the flag the next holder
    // has just set.
    isRetxPduMutexLock = 0;
    retxPduMutex->UnLock();
}

// ---- retransmission queue ----

uint32_t RlcAm::GetRetxPduCount() {
    // Locks the mutex directly, so isRetxPduMutexLock stays as it is during this short read.
    MwLockGuard hold(*retxPduMutex);
    return static_cast<uint32_t>(retx_pdu_q.size);
}

// The size is worked out from the stored PDU at each call, not kept in the entry. What
// put_retx_info__in_retx_pdu_q books in therefore matches what a delete books out only while that
// PDU stays held and unchanged.
uint32_t RlcAm::get_retx_info_size(const rlc_retx_info_t* info) {
    const rlc_am_tx_pdu_buff_t* pdu = ptx_pdu_buff[info->sn % RLC_AM_SN_MOD];
    if (pdu == nullptr || !pdu->use)
        return 0;
    if (!info->offset_exist)
        return pdu->data_field_size;
    // An open end reaches to the end of the data field: with 100 bytes stored and so_start 40 it
    // is 60 bytes. A start at or past the end gives 0 instead of an unsigned wrap.
    if (info->so_end >= RLC_AM__SO_END)
        return info->so_start < pdu->data_field_size ? pdu->data_field_size - info->so_start : 0;
    // so_end is the last byte itself, hence the + 1: 40 to 59 is 20 bytes.
    return info->so_end >= info->so_start ? info->so_end - info->so_start + 1u : 0;
}

void RlcAm::put_retx_info__in_retx_pdu_q(rlc_retx_info_t* info) {
    retx_pdu_mutex_lock(__func__, __LINE__);
    // Orders by distance from VT(A), not by plain SN, so the order holds across the wrap. With
    // _vta 60, SN 62 has key 2 and SN 2 has key 6, so 62 is served first.
    const int key = (info->sn + RLC_AM_SN_MOD - _vta) % RLC_AM_SN_MOD;
    rlc_retx_info_t* before = nullptr;
    for (rlc_retx_info_t* it = retx_pdu_q.first(); it != nullptr; it = RlcRetxQueue::next_of(it)) {
        // Strictly greater, so an entry with an SN already queued goes behind its equals and
        // pieces of one PDU keep the order they were queued in.
        if ((it->sn + RLC_AM_SN_MOD - _vta) % RLC_AM_SN_MOD > key) {
            before = it;
            break;
        }
    }
    if (before != nullptr) {
        rlc_print(RLC_MASK_RTQ, "%s] nack.sn=%d insert before retx_q.sn=%d\n", __func__, info->sn,
                  before->sn);
        _q_insert_before_fl(&retx_pdu_q, before, info);
    } else {
        retx_pdu_q.fifo_put(info);
    }
    const uint32_t size = get_retx_info_size(info);
    // An entry of size 0 is queued but not booked; the removal paths make the same test, so the
    // unit count stays balanced.
    if (rntiInstance != nullptr && size > 0)
        rntiInstance->increase_buff_stat(ctxt_id, rlc_pdu__data_type_retx, 1, size, 1, RLC_MASK_TBS,
                                         __func__, __LINE__);
    // These two rise here and fall in delete_retx_info__in_retx_pdu_q__wo_mutex. remove_retx_pdu_q
    // leaves them alone and counts in the _reest_ pair.
    _stat_total_retx_sp_del_cnt++;
    _stat_total_retx_sp_del_size += size;
    retx_pdu_mutex_unlock(__func__, __LINE__);
}

// Takes no lock itself and compares the SN as stored, without reducing it modulo 64.
bool RlcAm::is_exist__in_retx_pdu_q(uint16_t sn) {
    for (rlc_retx_info_t* it = retx_pdu_q.first(); it != nullptr; it = RlcRetxQueue::next_of(it))
        if (it->sn == sn)
            return true;
    return false;
}

void RlcAm::free_retx_info(rlc_retx_info_t* retx_info) {
    // base is set while the entry is linked in a queue, so an entry that was never queued can be
    // freed here too.
    if (retx_info->base != nullptr)
        retx_pdu_q.remove(retx_info);
    retx_info->~rlc_retx_info_t();
    d_free(retx_info, sizeof(rlc_retx_info_t), 0, __func__, __LINE__);
}

void RlcAm::delete_retx_info__in_retx_pdu_q__wo_mutex(rlc_retx_info_t* retx_info, const char* func,
                                                      int line, int32_t PNT_LEVEL) {
    // Taken first, because the entry is freed at the end and its size also depends on the PDU
    // buffer still being there.
    const uint32_t size = get_retx_info_size(retx_info);
    rlc_print(PNT_LEVEL, "%s] r=0x%x lcid=%d sn=%d offset_exist=%d so_start=%d so_end=%d (%s:%d)\n",
              __func__, rnti(), ctxt_id, retx_info->sn, retx_info->offset_exist,
              retx_info->so_start, retx_info->so_end, func, line);
    if (rntiInstance != nullptr && size > 0)
        rntiInstance->decrease_buff_stat(ctxt_id, rlc_pdu__data_type_retx, 1, size, PNT_LEVEL,
                                         __func__, __LINE__);
    _stat_total_retx_sp_del_cnt--;
    _stat_total_retx_sp_del_size -= size;
    free_retx_info(retx_info);
}

// Removes only the first entry with this SN; a PDU queued in several pieces needs one call for
// each.
void RlcAm::delete_retx_info__in_retx_pdu_q__from_sn__wo_mutex(uint16_t sn) {
    for (rlc_retx_info_t* it = retx_pdu_q.first(); it != nullptr; it = RlcRetxQueue::next_of(it)) {
        if (it->sn == sn) {
            delete_retx_info__in_retx_pdu_q__wo_mutex(it, __func__, __LINE__, RLC_MASK_RTQ);
            // Has to leave at once: the entry is freed, and the loop step would read its link.
            return;
        }
    }
}

void RlcAm::remove_retx_pdu_q() {
    retx_pdu_mutex_lock(__func__, __LINE__);
    // Starts again from the head each time, since free_retx_info unlinks and frees the entry just
    // handled.
    while (rlc_retx_info_t* it = retx_pdu_q.first()) {
        const uint32_t size = get_retx_info_size(it);
        if (rntiInstance != nullptr && size > 0)
            rntiInstance->decrease_buff_stat(ctxt_id, rlc_pdu__data_type_retx, 1, size,
                                             RLC_MASK_RTQ, __func__, __LINE__);
        _stat_total_retx_reest_del_cnt++;
        _stat_total_retx_reest_del_size += size;
        free_retx_info(it);
    }
    retx_pdu_mutex_unlock(__func__, __LINE__);
}

// ---- timers ----

namespace {

// The timer carries RNTI, link and lcid as values, not a pointer to the entity. With with_extra a
// fourth value, the poll SN, counts as well. The result is null without a task, and callers must
// expect null from StartTimer too.
MwTimerData* start_am_timer(RlcAm* am, uint32_t id, uint32_t ms, int32_t extra, bool with_extra) {
    if (gRlc == nullptr)
        return nullptr;
    MwTimerParam param = {};
    param.num = with_extra ? 4 : 3;
    param.val[0] = am->rntiInstance != nullptr ? am->rntiInstance->rnti : 0;
    param.val[1] = am->rntiInstance != nullptr ? am->rntiInstance->link : 0;
    param.val[2] = am->ctxt_id;
    param.val[3] = static_cast<uint32_t>(extra);
    return gRlc->StartTimer(id, ms, &param, 1);
}

// Cancels a running timer unless it has already fired; false when none was running.
bool stop_am_timer(MwTimerData*& handle, uint32_t& start_time) {
    if (handle == nullptr)
        return false;
    // A timer that has already fired is not passed to StopTimer, but its handle is still dropped
    // and true returned, so the callers count a stop for it as well.
    if (!handle->GetIsTimeout() && gRlc != nullptr)
        gRlc->StopTimer(handle);
    handle = nullptr;
    start_time = 0;
    return true;
}

}  // namespace

void RlcAm::start_poll_retx_timer(int16_t poll_sn, const char* func, int line, int32_t LEVEL) {
    // Also clears the owed flag, so a configured time of 0 leaves the timer neither running nor
    // owed.
    stop_poll_retx_timer(func, line, LEVEL);
    if (config.t_poll_retransmit == 0)
        return;
    _poll_retx_timer =
        start_am_timer(this, RLC_TIMER_POLL_RETX, config.t_poll_retransmit, poll_sn, true);
    // Without an entry the poll is owed its timer: restart_lost_timers tries again.
    is_poll_retx_owed = _poll_retx_timer == nullptr ? 1 : 0;
    if (_poll_retx_timer == nullptr)
        return;
    poll_retx_start_time = phy_sample_time();
    _stat_poll_retx_start_cnt++;
    tl_count([](auto& g) { g.poll_retx_start_cnt++; });
    rlc_print(LEVEL, "%s] r=0x%x lcid=%d poll_sn=%d t=%d T=0x%x (%s:%d)\n", __func__, rnti(),
              ctxt_id, poll_sn, config.t_poll_retransmit,
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(_poll_retx_timer)), func, line);
}

void RlcAm::stop_poll_retx_timer(const char* func, int line, int32_t LEVEL) {
    // Cleared before the handle is looked at: a poll whose timer never got an entry has no handle,
    // yet must not be started later by restart_lost_timers.
    is_poll_retx_owed = 0;
    if (!stop_am_timer(_poll_retx_timer, poll_retx_start_time)) {
        rlc_print(LEVEL, "%s] _poll_retx_timer=NULL (%s:%d)\n", __func__, func, line);
        return;
    }
    _stat_poll_retx_stop_cnt++;
    tl_count([](auto& g) { g.poll_retx_stop_cnt++; });
}

// vrr_ and vrh_ are only printed. Setting _vrx and counting in the time line are left to the
// caller, as restart_lost_timers does.
void RlcAm::start_reordering_timer(uint16_t vrr_, uint16_t vrh_, const char* func, int line,
                                   int32_t LEVEL) {
    stop_reordering_timer(func, line, LEVEL);
    if (config.t_reordering == 0)
        return;
    _reordering_timer = start_am_timer(this, RLC_TIMER_REORDERING, config.t_reordering, 0, false);
    // Without an entry the timer is owed: restart_lost_timers tries again.
    is_reordering_owed = _reordering_timer == nullptr ? 1 : 0;
    if (_reordering_timer == nullptr)
        return;
    reordering_start_time = phy_sample_time();
    _stat_reorder_start_cnt++;
    rlc_print(LEVEL, "%s] r=0x%x lcid=%d vrr=%d vrh=%d t=%d (%s:%d)\n", __func__, rnti(), ctxt_id,
              vrr_, vrh_, config.t_reordering, func, line);
}

void RlcAm::stop_reordering_timer(const char* func, int line, int32_t LEVEL) {
    // Cleared even when no timer runs, so a stop also cancels a start still waiting for an entry.
    is_reordering_owed = 0;
    if (!stop_am_timer(_reordering_timer, reordering_start_time)) {
        rlc_print(LEVEL, "%s] T=NULL (%s:%d)\n", __func__, func, line);
        return;
    }
    _stat_reorder_stop_cnt++;
}

void RlcAm::start_status_prohibit_timer(const char* func, int line, int32_t LEVEL) {
    stop_status_prohibit_timer(func, line, LEVEL);
    if (config.t_status_prohibit == 0) {
        rlc_print(LEVEL, "%s] t=%d\n", __func__, config.t_status_prohibit);
        return;
    }
    _status_prohibit_timer =
        start_am_timer(this, RLC_TIMER_STATUS_PROHIBIT, config.t_status_prohibit, 0, false);
    // Unlike the other two timers, a failed start is not marked as owed, so restart_lost_timers
    // does not try it again.
    if (_status_prohibit_timer == nullptr)
        return;
    status_prohibit_start_time = phy_sample_time();
    _stat_status_prohibit_start_cnt++;
}

void RlcAm::restart_lost_timers(const char* func, int line) {
    if (is_suspend)
        return;  // suspended: timers start again with the next transmission or reception
    // Only a t-Reordering that found no entry (or that a suspension stopped): one that expired
    // and was not due again (VR(MS) up to VR(H)) waits for the next data PDU the receive
    // buffer takes, which starts it as reception does.
    if (is_reordering_owed && _reordering_timer == nullptr && config.t_reordering != 0 &&
        rlc_am_sn_offset(_vrh, _vrr) > 0) {
        // Reached only with VR(H) ahead on the circle: _vrh 3 and _vrr 62 give offset 5, while
        // equal values give 0 and nothing to wait for.
        start_reordering_timer(_vrr, _vrh, func, line, RLC_MASK_ROD);
        // _vrx moves only with a timer really running; after another failed start the owed flag is
        // set again and the next call retries.
        if (_reordering_timer != nullptr) {
            _vrx = static_cast<int16_t>(_vrh);
            tl_rx_count([](auto& g) { g.reorder_start_cnt++; });
        }
    }
    // The SN test leaves out -1, no poll outstanding. The start itself counts in the time line, so
    // nothing is added here.
    if (is_poll_retx_owed && _poll_retx_timer == nullptr && _poll_sn >= 0)
        start_poll_retx_timer(_poll_sn, func, line, MW_MASK_TMR);
}

void RlcAm::stop_status_prohibit_timer(const char* func, int line, int32_t LEVEL) {
    if (!stop_am_timer(_status_prohibit_timer, status_prohibit_start_time)) {
        rlc_print(LEVEL, "%s] T=NULL (%s:%d)\n", __func__, func, line);
        return;
    }
    _stat_status_prohibit_stop_cnt++;
}
