// The timers of an RNTI context: the re-establishment notification timer, and the
// buffer-status-report and SPS result timers of the slave link. Each runs as a one-shot timer
// of the RLC task whose parameters name the context (rnti, link).
#include "mw_timer.h"
#include "rlc.h"
#include "rlc_context_timer.h"
#include "rlc_entity.h"
#include "rlc_mac.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_sample_time.h"
#include "rlc_text.h"

namespace {

constexpr uint32_t kReestPduNotiMs = 500;
// The wait for an SPS result grows with the depth of the device: 16 s at tier 0 and 36 s at tier
// 2.
constexpr uint32_t kSpsTimeoutBaseMs = 16000;
constexpr uint32_t kSpsTimeoutPerTierMs = 10000;

// The timer carries rnti and link instead of a pointer, so an expiry that arrives after the
// context is deleted finds no context rather than freed memory. Returns null when there is no gRlc
// or the timer could not be had.
MwTimerData* start_context_timer(RlcRntiContext* ctxt, uint32_t id, uint32_t ms) {
    if (gRlc == nullptr)
        return nullptr;
    MwTimerParam param = {};
    param.num = 2;
    param.val[0] = ctxt->rnti;
    param.val[1] = ctxt->link;
    return gRlc->StartTimer(id, ms, &param, 1);
}

// Clears the handle but not the start time, unlike the member stop_timer. The callers set or reset
// that time themselves.
void stop_context_timer(MwTimerData*& handle) {
    if (handle != nullptr && gRlc != nullptr)
        gRlc->StopTimer(handle);
    handle = nullptr;
}

}  // namespace

// Entry point for expired context timers. It finds the context from the first two parameters and
// passes the timer on, and each handler then compares it with its own handle before acting.
void rlc_route_context_timer(Rlc* rlc, MwTimerData* timer) {
    if (rlc == nullptr || timer == nullptr)
        return;
    const MwTimerParam& p = timer->GetParam();
    // The parameter count is checked before val is read. Too few parameters are treated like a
    // context that no longer exists.
    RlcRntiContext* ctxt =
        p.num >= 2 ? rlc->SearchRntiContext(static_cast<uint16_t>(p.val[0]),
                                            static_cast<uint8_t>(p.val[1]), 1, __func__, __LINE__)
                   : nullptr;
    if (ctxt == nullptr) {
        rlc_print(MW_MASK_TMR, "%s] id=0x%x no context, ignored\n", __func__, timer->GetTimerID());
        return;
    }
    switch (timer->GetTimerID()) {
        case RLC_TIMER_REEST_PDU_NOTI:
            ctxt->timeout_reest_pdu_noti(timer);
            break;
        case RLC_TIMER_RETX_BSR:
            ctxt->timeout_retx_bsr(timer);
            break;
        case RLC_TIMER_PERIODIC_BSR:
            ctxt->timeout_periodic_bsr(timer);
            break;
        case RLC_TIMER_LAST_SPS_RSC:
            ctxt->timeout_sps_timer(timer);
            break;
        default:
            rlc_print(MW_MASK_ABN, "%s] id=0x%x\n", __func__, timer->GetTimerID());
            break;
    }
}

// Restarts the timer if it is already running, so the 500 ms count from the latest call.
void RlcRntiContext::start_reest_pdu_noti_timer() {
    stop_context_timer(_reest_pdu_noti_timer);
    _reest_pdu_noti_timer = start_context_timer(this, RLC_TIMER_REEST_PDU_NOTI, kReestPduNotiMs);
    _reest_pdu_noti_start_time = _reest_pdu_noti_timer != nullptr ? phy_sample_time() : 0;
    // When no timer was available the start is remembered as owed, and timeout_discard_timer calls
    // this method again on its next tick.
    _reest_pdu_noti_owed = _reest_pdu_noti_timer == nullptr ? 1 : 0;
    rlc_print(RLC_MASK_RES | MW_MASK_TMR, "start _reest_pdu_noti_timer=0x%x t=%d\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(_reest_pdu_noti_timer)),
              kReestPduNotiMs);
}

void RlcRntiContext::timeout_reest_pdu_noti(MwTimerData* timer) {
    // An expiry may already be queued when its timer is stopped or restarted. Without this
    // comparison it would clear the handle of the newer timer and notify too early.
    if (timer == nullptr || timer != _reest_pdu_noti_timer) {
        rlc_print(MW_MASK_TMR, "%s] r=0x%x stale timer=%p (current=%p)\n", __func__, rnti,
                  static_cast<void*>(timer), static_cast<void*>(_reest_pdu_noti_timer));
        return;
    }
    // The one-shot timer is finished, so the handle must go before a later stop tries to use it.
    _reest_pdu_noti_timer = nullptr;
    const uint32_t size = lcg_on_demand.get_size();
    rlc_print(RLC_MASK_RES, "%s] timeout start=%s t=0x%08x lcg.size=%d\n", __func__,
              get_str_sample_time(_reest_pdu_noti_start_time),
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(timer)), size);
    // Reset only after the trace above has printed it.
    _reest_pdu_noti_start_time = 0;
    // Goes straight to the MAC, so neither a suspended entity nor a running BSR timer holds this
    // notice back. An empty group needs none.
    if (size != 0 && gRlc != nullptr)
        gRlc->m_macInterface->snd_rlc_mac_pdu_noti_req(rnti, link, _MPDU__ON_DEMAND, size);
}

// While this timer runs on the slave link, notices about a group that already holds data are held
// back, and its expiry reports the size instead.
void RlcRntiContext::start_retx_bsr_timer() {
    if (_retxBSR_timer != nullptr) {
        rlc_print(MW_MASK_TMR, "stop retx_bsrtimer=0x%x start=%s\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(_retxBSR_timer)),
                  get_str_sample_time(_retxBSR_start_time));
        stop_context_timer(_retxBSR_timer);
    }
    // Tested after the old timer was stopped, so setting the period to 0 also ends a running one.
    // It keeps a negative period from turning into a huge unsigned one as well.
    if (_config.t_retxBSR < 1) {
        rlc_print(MW_MASK_TMR, "%s] t=%d so no start\n", __func__, _config.t_retxBSR);
        return;
    }
    _retxBSR_timer =
        start_context_timer(this, RLC_TIMER_RETX_BSR, static_cast<uint32_t>(_config.t_retxBSR));
    _retxBSR_start_time = phy_sample_time();
    rlc_print(MW_MASK_TMR, "start retxBSR=0x%x t=%d\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(_retxBSR_timer)),
              _config.t_retxBSR);
}

// Works like the retransmission timer and holds back the same notices, but its expiry starts it
// again.
void RlcRntiContext::start_periodic_bsr_timer() {
    if (_periodicBSR_timer != nullptr) {
        rlc_print(MW_MASK_TMR, "stop periodic_bsrtimer=0x%x start=%s\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(_periodicBSR_timer)),
                  get_str_sample_time(_periodicBSR_start_time));
        stop_context_timer(_periodicBSR_timer);
    }
    if (_config.t_periodicBSR < 1) {
        rlc_print(MW_MASK_TMR, "%s] t=%d so no start\n", __func__, _config.t_periodicBSR);
        return;
    }
    _periodicBSR_timer = start_context_timer(this, RLC_TIMER_PERIODIC_BSR,
                                             static_cast<uint32_t>(_config.t_periodicBSR));
    _periodicBSR_start_time = phy_sample_time();
    rlc_print(MW_MASK_TMR, "start periodicBSR=0x%x t=%d\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(_periodicBSR_timer)),
              _config.t_periodicBSR);
}

// Reports what is still waiting and does not restart the timer. From then on only a running
// periodic timer can hold back slave-link notices.
void RlcRntiContext::timeout_retx_bsr(MwTimerData* timer) {
    if (timer == nullptr || timer != _retxBSR_timer) {
        rlc_print(MW_MASK_TMR, "%s] r=0x%x stale timer=%p\n", __func__, rnti,
                  static_cast<void*>(timer));
        return;
    }
    _retxBSR_timer = nullptr;
    const uint32_t size = lcg_on_demand.get_size();
    rlc_print(MW_MASK_TMR, "%s] timeout start=%s timeout=%d size=%d\n", __func__,
              get_str_sample_time(_retxBSR_start_time), _config.t_retxBSR, size);
    if (size != 0 && gRlc != nullptr)
        gRlc->m_macInterface->snd_rlc_mac_pdu_noti_req(rnti, link, _MPDU__ON_DEMAND, size);
}

// Reports the on-demand group at a fixed interval for as long as a period is configured.
void RlcRntiContext::timeout_periodic_bsr(MwTimerData* timer) {
    if (timer == nullptr || timer != _periodicBSR_timer) {
        rlc_print(MW_MASK_TMR, "%s] r=0x%x stale timer=%p\n", __func__, rnti,
                  static_cast<void*>(timer));
        return;
    }
    // Cleared before the restart below, which would otherwise try to stop the timer that has just
    // expired.
    _periodicBSR_timer = nullptr;
    const uint32_t size = lcg_on_demand.get_size();
    rlc_print(MW_MASK_TMR, "%s] start=%s t=%d\n", __func__,
              get_str_sample_time(_periodicBSR_start_time), _config.t_periodicBSR);
    if (size != 0 && gRlc != nullptr)
        gRlc->m_macInterface->snd_rlc_mac_pdu_noti_req(rnti, link, _MPDU__ON_DEMAND, size);
    // Restarted even when the group was empty, so the cycle goes on without new data. It ends at
    // the first expiry after the period is set below 1.
    start_periodic_bsr_timer();
}

// Each meter channel has its own timer, so a restart on one leaves the others running. The lcid
// range is checked first because it gives the array index.
void RlcRntiContext::start_sps_timer(uint8_t lc_id, const char* func, int line) {
    if (lc_id < RLC_SPS_LCID || lc_id >= RLC_SPS_LCID + RLC_SPS_MAP_NUM) {
        rlc_print(MW_MASK_ABN, "%s] lc_id=%d (%s:%d)\n", __func__, lc_id, func, line);
        return;
    }
    const int idx = lc_id - RLC_SPS_LCID;
    stop_context_timer(_sps_timer[idx]);
    // One field for the whole context, holding the period of the latest start. Tier depth 1 gives
    // 10000 + 16000 = 26000 ms.
    _sps_timeout = kSpsTimeoutPerTierMs * tier_depth + kSpsTimeoutBaseMs;
    MwTimerParam param = {};
    // The third parameter names the channel, which timeout_sps_timer needs to find the slot. The
    // shared start helper sets only two.
    param.num = 3;
    param.val[0] = rnti;
    param.val[1] = link;
    param.val[2] = lc_id;
    _sps_timer[idx] = gRlc != nullptr
                          ? gRlc->StartTimer(RLC_TIMER_LAST_SPS_RSC, _sps_timeout, &param, 1)
                          : nullptr;
    _sps_start_time[idx] = _sps_timer[idx] != nullptr ? phy_sample_time() : 0;
    rlc_print(RLC_MASK_SPS, "%s] r=0x%x lcid=%d t=%d (%s:%d)\n", __func__, rnti, lc_id,
              _sps_timeout, func, line);
}

// Ends the wait on one channel. The eb_id serves only the trace, and the channel maps are left as
// they are.
void RlcRntiContext::stop_sps_timer(uint8_t lc_id, int8_t eb_id, const char* func, int line) {
    if (lc_id < RLC_SPS_LCID || lc_id >= RLC_SPS_LCID + RLC_SPS_MAP_NUM) {
        rlc_print(MW_MASK_ABN, "%s] lc_id=%d eb_id=%d (%s:%d)\n", __func__, lc_id, eb_id, func,
                  line);
        return;
    }
    const int idx = lc_id - RLC_SPS_LCID;
    stop_context_timer(_sps_timer[idx]);
    _sps_start_time[idx] = 0;
}

void RlcRntiContext::timeout_sps_timer(MwTimerData* timer) {
    // The conditional yields a temporary that the reference keeps alive to the end of the
    // function, so p can be read even when timer is null.
    const MwTimerParam& p = timer != nullptr ? timer->GetParam() : MwTimerParam{};
    const uint32_t lc_id = p.num >= 3 ? p.val[2] : 0;
    // The order matters: the channel must be known to be in range before it indexes _sps_timer. A
    // missing third parameter is read as channel 0.
    if (timer == nullptr || lc_id < RLC_SPS_LCID || lc_id >= RLC_SPS_LCID + RLC_SPS_MAP_NUM ||
        _sps_timer[lc_id - RLC_SPS_LCID] != timer) {
        rlc_print(MW_MASK_TMR, "%s] r=0x%x stale timer=%p\n", __func__, rnti,
                  static_cast<void*>(timer));
        return;
    }
    // The slot is freed before the SDU is handled, so a timer started for this channel during that
    // work is not overwritten.
    _sps_timer[lc_id - RLC_SPS_LCID] = nullptr;
    _sps_start_time[lc_id - RLC_SPS_LCID] = 0;
    proc_sps_remove__timeout(static_cast<uint8_t>(lc_id));
}

// Returns the entity's result narrowed to 8 bits, or -1 when the request or the entity is missing.
// One entity, the one at RLC_SPS_LCID, handles the results of the meter channels, told apart by
// eb_id.
int8_t RlcRntiContext::proc_sps_tx_result(pdcp_rlc_sps_data_result_t* req, uint8_t is_timeout) {
    // The SPS result path of the device side: the SDU leaves the meter channel's queue on
    // success and is sent again over the AM channel on failure.
    RlcEntity* ent = entity[RLC_SPS_LCID];
    if (req == nullptr || ent == nullptr)
        return -1;
    rlc_sdu_buff_t sdu = {};
    // Success is matched by eb_id and sps_sn together, while a failure is looked up by eb_id
    // alone.
    if (req->result == sps_data_result_success)
        return static_cast<int8_t>(ent->RemoveTxSpsSuccSdu(req->eb_id, req->sps_sn, &sdu));
    return static_cast<int8_t>(ent->RemoveTxSpsFailSdu(req->eb_id, &sdu, is_timeout, 0));
}

// A result that never came is treated as a failed transmission. The channel is turned into its
// eb_id through the map, because the entity removes SDUs by eb_id.
void RlcRntiContext::proc_sps_remove__timeout(uint8_t lcid) {
    if (lcid < RLC_SPS_LCID || lcid >= RLC_SPS_LCID + RLC_SPS_MAP_NUM)
        return;
    const int8_t eb_id = _sps_lcid_to_ebid[lcid - RLC_SPS_LCID];
    RlcEntity* ent = entity[RLC_SPS_LCID];
    rlc_print(RLC_MASK_SPS, "%s] r=0x%x lcid=%d eb_id=%d\n", __func__, rnti, lcid, eb_id);
    // A mapping of -1 means the channel has no meter behind it, so there is nothing to remove.
    if (ent == nullptr || eb_id < 0)
        return;
    rlc_sdu_buff_t sdu = {};
    // The 1 takes the place of is_timeout in the call of proc_sps_tx_result and tells the entity
    // that no result arrived.
    ent->RemoveTxSpsFailSdu(eb_id, &sdu, 1, 0);
}
