// DDC's own session on a device or relay node: the establishment towards the device role of RRC
// with T3402, T3410, T3411 and the establishment-confirm timer, what the device role tells of
// its attach (MIB, relay sync, M6, confirmation, release, stop) and the expiries of those timers.
// The gateway's RRC sends none of these messages and nothing in kesagw starts the session.
#include <string.h>

#include "ddc_app.h"
#include "ddc_booked.h"
#include "ddc_msg.h"
#include "ddc_print.h"
#include "ddc_record.h"
#include "ddc_rrc.h"
#include "ddc_task.h"
#include "ddc_text.h"
#include "ddc_timer.h"
#include "mac_rach_tables.h"
#include "mw_timer.h"
#include "rrc_durations.h"

namespace {

// A fresh establishment and each retry wait this long for the device role's first answer.
constexpr uint32_t kT3410StartMs = 27000;
// What the device role's own wait for M6 or for its confirmation leaves DDC on top.
constexpr uint32_t kT3410ExtraMs = 7000;
// More starts of T3410 than this without a confirmation make the next wait T3402.
constexpr uint8_t kT3410MaxTries = 4;
// The confirmation's reason that ends the attempt at once (the gateway refused the device).
constexpr uint8_t kEstCnfReasonRejected = 15;

// Modes 0 to 3 index the table. Any other mode, which may arrive in a message, gives 0 instead of
// a read past the table's end, and the caller treats 0 as a reset.
uint32_t relay_rach_interval(uint8_t rach_mode) {
    return rach_mode < 4 ? mac_relay_rach_interval_table[rach_mode] : 0u;
}

}  // namespace

// Starts an attempt unless a session stands or an attempt is under way. The timer pointers serve
// as state: T3410 set means waiting for an answer, T3411 set means waiting to retry, and both
// refuse the request. A running T3402 does not, so a new request cuts that wait short. The result
// tells that the attempt has begun; its outcome comes later through cbRegCnf.
uint8_t Ddc::EstablishRequest(uint32_t equip_id, uint8_t svc_type, uint8_t num_of_meter) {
    if (state == ST_DDC_EST) {
        ddc_print(DDC_MASK_EST, "%s] Vorel is connected state=EST_CNF\n", __func__);
        return VOREL_E_CONNECTED;
    }
    if (T3410_timer != nullptr) {
        ddc_print(DDC_MASK_EST, "%s] already establishing... wait... T3410_timer=%p\n", __func__,
                  static_cast<void*>(T3410_timer));
        return VOREL_E_CONNECTIONPROCESSING;
    }
    if (T3411_timer != nullptr) {
        ddc_print(DDC_MASK_EST, "%s] wait for re-establishment T3411_timer=%p\n", __func__,
                  static_cast<void*>(T3411_timer));
        return VOREL_E_CONNECTIONPROCESSING;
    }
    // This check stands before the first change, so a refused request leaves a waiting T3402 and
    // the stored parameters as they were.
    if (num_of_meter > DDC_MAX_METER) {
        ddc_print(MW_MASK_ABN, "%s] num_of_meter=%d max=%d\n", __func__, num_of_meter,
                  DDC_MAX_METER);
        return VOREL_E_INVLDNUMOFMETER;
    }
    // Left running, T3402 would expire in the middle of the new attempt, clear its try count and
    // send a second request.
    if (T3402_timer != nullptr)
        stop_T3402(__func__, __LINE__);
    // These values outlive the call because the expiries of T3402 and T3411 build their repeated
    // requests from them.
    _equip_id = equip_id;
    _svc_type = svc_type;
    _try_num_of_meter = num_of_meter;
    // The number first asked for is kept apart from _try_num_of_meter, since a release later
    // re-establishes with this one.
    _num_of_total_meter = static_cast<int8_t>(num_of_meter);
    init_ebid_info();
    // A new request gets the full number of tries. The expiry of T3411 leaves the count alone, so
    // retries add up towards kT3410MaxTries.
    t3410_try_count = 0;
    // start_T3410 is passed no duration, so the wait has to be in T3410_timeout before the call.
    T3410_timeout = kT3410StartMs;
    start_T3410(__func__, __LINE__);
    // Sent after T3410 has been started, because the handlers of the MIB, relay sync and M6 ignore
    // an indication when that timer is not running.
    m_rrcInterface->snd_ddc_rrc_est_req(_equip_id, _svc_type, _try_num_of_meter);
    return VOREL_E_SUCCESS;
}

// Replaces the current wait with one that suits the step the attach has reached. The reason is
// kept so that an expiry can log which step ran out. Stopping a T3410 that is still running is
// left to start_T3410.
void Ddc::restart_T3410(uint32_t timeout, uint8_t reason, const char* func, int line) {
    T3410_timeout = timeout;
    m_t3410_reason = reason;
    ddc_print(DDC_MASK_EST, "%s] T3410 reason=%s timeout=%d\n", func, get_ddc_t3410_reason(reason),
              timeout);
    start_T3410(func, line);
}

// ---- the device role's indications ----

void DdcRrc::rcv_rrc_ddc_mib_ind(MwMsgBlock* mblk) {
    const rrc_ddc_sysinfo_ind_t* ind = ddc_record_of<rrc_ddc_sysinfo_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_mix_print(DDC_MASK_EST, ind, static_cast<int>(sizeof(*ind)),
                  "<- RRC_DDC_MIB_IND rach_mode=%d pre_trans_max=%d tier=%d", ind->rach_mode,
                  ind->preamble_trans_max, ind->tier_depth);
    // An indication that comes when no attempt is waiting must not start the timer, as its expiry
    // would set off retries nobody asked for.
    if (!d->T3410_running()) {
        ddc_print(MW_MASK_ABN, "%s] T3410_timer=NULL\n", __func__);
        return;
    }
    // Mode 0 is taken as a reset: none of the values is stored, and T3410 runs on with the wait it
    // already has.
    if (ind->rach_mode == 0) {
        ddc_print(MW_MASK_ABN, "%s] rach_mode=0(reset)\n", __func__);
        return;
    }
    d->tier_depth = static_cast<int8_t>(ind->tier_depth);
    d->rach_mode = ind->rach_mode;
    d->preamble_trans_max = ind->preamble_trans_max;
    // The wait follows from the announced random access values. If the calculation gives 30000 ms,
    // T3410 is set to 37000 ms.
    d->restart_T3410(
        get_wait_for_m6_timeout(ind->tier_depth, ind->rach_mode, ind->preamble_trans_max) +
            kT3410ExtraMs,
        t3410_reason__mib_ind, __func__, __LINE__);
}

void DdcRrc::rcv_rrc_ddc_rsync_ind(MwMsgBlock* mblk) {
    const rrc_ddc_rsync_ind_t* ind = ddc_record_of<rrc_ddc_rsync_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_mix_print(DDC_MASK_EST, ind, static_cast<int>(sizeof(*ind)),
                  "<- RRC_DDC_RSYNC_IND rach_mode=%d pre_trans_max=%d dev_num=%d", ind->rach_mode,
                  ind->preamble_trans_max, ind->dev_num);
    if (!d->T3410_running()) {
        ddc_print(MW_MASK_ABN, "%s] T3410_timer=NULL\n", __func__);
        return;
    }
    // A mode outside the table also ends up as 0 here. Leaving on 0 further protects the
    // subtraction below: a non-zero interval is at least 2, so one is at least 2000 and one - 1000
    // cannot wrap below zero.
    const uint32_t interval = 2u * relay_rach_interval(ind->rach_mode);
    if (interval == 0) {
        ddc_print(MW_MASK_ABN, "%s] rach_interval=0(reset)\n", __func__);
        return;
    }
    d->rach_mode = ind->rach_mode;
    d->preamble_trans_max = ind->preamble_trans_max;
    // One relay's random access, then each candidate's sync and random access in turn.
    const uint32_t one = interval * (ind->preamble_trans_max + 1u) * 1000u;
    const uint32_t n = ind->dev_num;
    // Continuing with one = 50000 and two candidates: 50000 + 40000 + 2 * 49000 + 26000 = 214000
    // ms. With no candidates it is 76000 ms.
    d->restart_T3410(one + 20000u * n + n * (one - 1000u) + 26000u, t3410_reason__rsync_ind,
                     __func__, __LINE__);
}

void DdcRrc::rcv_rrc_ddc_re_sync_ind(MwMsgBlock*) {
    ddc_print(DDC_MASK_EST, "<- RRC_DDC_RE_SYNC_IND\n");
    // Drops any wait worked out from an earlier MIB or relay sync and goes back to the 27000 ms of
    // a fresh attempt.
    m_ddcInstance->restart_T3410(kT3410StartMs, t3410_reason__re_sync_ind, __func__, __LINE__);
}

void DdcRrc::rcv_rrc_ddc_wait_for_est_cnf(MwMsgBlock* mblk) {
    const rrc_ddc_wait_for_est_cnf_t* ind =
        ddc_record_of<rrc_ddc_wait_for_est_cnf_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    ddc_print(DDC_MASK_EST, "<- RRC_DDC_WAIT_FOR_EST_CNF to=%d\n", ind->timeout);
    // The device role states the wait itself, in milliseconds, and it is used as given, without
    // kT3410ExtraMs.
    m_ddcInstance->restart_T3410(ind->timeout, t3410_reason__est_cnf, __func__, __LINE__);
}

void DdcRrc::rcv_rrc_ddc_m6_ind(MwMsgBlock* mblk) {
    const rrc_ddc_m6_ind_t* ind = ddc_record_of<rrc_ddc_m6_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_mix_print(DDC_MASK_M6I, ind, static_cast<int>(sizeof(*ind)),
                  "<- RRC_DDC_M6_IND tier=%d retx_timeout=%d retx_count=%d sr_count=%d",
                  ind->tier_depth, ind->retx_timeout, ind->retx_count, ind->max_sr_count);
    if (!d->T3410_running()) {
        ddc_print(MW_MASK_ABN, "%s] T3410_timer=NULL\n", __func__);
        return;
    }
    // Without a retransmission count no new wait is calculated, and T3410 keeps the one it has.
    if (ind->retx_count == 0) {
        ddc_print(MW_MASK_ABN, "%s] retx_count=0\n", __func__);
        return;
    }
    d->restart_T3410(
        get_m6_ind_timeout(ind->tier_depth, ind->retx_count, ind->retx_timeout, ind->max_sr_count) +
            kT3410ExtraMs,
        t3410_reason__m6_ind, __func__, __LINE__);
}

// Ends the attempt one way or the other. A refusal is reported to the application, another failure
// leads to a retry after T3411 or T3402, and a success rebuilds the bearer lists, resets the
// sequence numbers and enters ST_DDC_EST before the application is told.
void DdcRrc::rcv_rrc_ddc_est_cnf(MwMsgBlock* mblk) {
    // The confirmation travels in the block's data.
    if (mblk->rd_ptr() == nullptr ||
        mblk->Length() < static_cast<int32_t>(sizeof(rrc_ddc_est_cnf_t))) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] len=%d need=%d\n" DDC_COLOR_END, __func__,
                  mblk->rd_ptr() == nullptr ? 0 : mblk->Length(),
                  static_cast<int>(sizeof(rrc_ddc_est_cnf_t)));
        return;
    }
    rrc_ddc_est_cnf_t cnf;
    // Copied into a local record because the data's position in the block need not be aligned for
    // direct access as a struct.
    memcpy(&cnf, mblk->rd_ptr(), sizeof(cnf));
    Ddc* d = m_ddcInstance;
    ddc_mix_print(DDC_MASK_EST, &cnf, static_cast<int>(sizeof(cnf)),
                  "<- RRC_DDC_EST_CNF r=0x%x num_of_meter=%d result=%d tier=%d reason=%d to=%d",
                  cnf.rnti, cnf.num_of_meter, cnf.result, cnf.tier_depth, cnf.reason,
                  cnf.est_cnf_timeout);
    // Caps the count from the message, since it bounds the loop over cnf.list and the per-meter
    // arrays below.
    const uint8_t items = cnf.num_of_meter <= DDC_MAX_METER ? cnf.num_of_meter : DDC_MAX_METER;
    if (cnf.result == rrc_ddc_result_success && items != d->_try_num_of_meter)
        // A confirmation that does not carry every meter asked for is taken as a failed try.
        ddc_print(MW_MASK_ABN, "%s] num_of_meter=%d try=%d\n", __func__, cnf.num_of_meter,
                  d->_try_num_of_meter);
    if (cnf.result != rrc_ddc_result_success || items != d->_try_num_of_meter) {
        // T3410 stops on each failure path, or its later expiry would count the same try as failed
        // a second time.
        d->stop_T3410(__func__, __LINE__);
        // Reason 15 is final: the application gets it with zero meters and no retry timer is
        // started.
        if (cnf.reason == kEstCnfReasonRejected)
            d->m_appInterface->cbRegCnf(kEstCnfReasonRejected, 0);
        else if (d->t3410_try_count > kT3410MaxTries)
            d->start_T3402(__func__, __LINE__);
        else
            d->start_T3411(d->_try_num_of_meter, __func__, __LINE__);
        return;
    }
    // All three are stopped because a confirmation may also come while a retry is pending. A T3411
    // or T3402 left running would send a new request into the established session.
    d->stop_T3411(__func__, __LINE__);
    d->stop_T3402(__func__, __LINE__);
    d->stop_T3410(__func__, __LINE__);
    // The loop appends at _num_of_meter, so the bearers of the previous session must be dropped
    // first.
    d->init_ebid_info();
    for (int i = 0; i < items; i++) {
        d->toup_meter_eb_id[i] = cnf.list[i].eb_id;
        d->toup_meter_result[i] = static_cast<int8_t>(cnf.list[i].result);
        // The toup arrays keep each meter at its place in the request, accepted or not, while
        // reg_meter_eb_id packs the accepted ones. Ids 5, 6, 7 with results 0, 1, 0 leave 5, 6, 7
        // in the first and 5, 7 in the second.
        if (cnf.list[i].result == 0 && d->_num_of_meter < DDC_MAX_METER)
            d->reg_meter_eb_id[d->_num_of_meter++] = cnf.list[i].eb_id;
    }
    d->_rnti = cnf.rnti;
    d->tier_depth = static_cast<int8_t>(cnf.tier_depth);
    d->expect_data_seq_index = 0;
    // 255 is what precedes 0 in 8-bit counting, so the first index of the new session, 0, does not
    // look like a repeat.
    d->prev_data_seq_index = 255;
    memset(d->drb_eb_sn, 0, sizeof(d->drb_eb_sn));
    if (d->state == ST_DDC_RE_EST)
        ddc_print(DDC_MASK_EST, "%s] RE_EST COMPLETE\n", __func__);
    // Set before the callback, so an application that calls EstablishRequest from within it is
    // told that it is connected.
    d->state = ST_DDC_EST;
    d->last_action = LAST_ACT__EST_CNF;
    // The field is in seconds: 3 delays the registration callback by 3000 ms, and 0 has it called
    // at once.
    if (cnf.est_cnf_timeout != 0)
        d->start_callback_est_cnf(cnf.est_cnf_timeout * 1000u);
    else
        d->m_appInterface->cbRegCnf(VOREL_E_SUCCESS, items);
}

void DdcRrc::rcv_rrc_ddc_release_ind(MwMsgBlock*) {
    Ddc* d = m_ddcInstance;
    ddc_print(DDC_MASK_EST, "<- RRC_DDC_RELEASE_IND state=%d\n", d->state);
    // A second release, or one during an attempt, is dropped here, so it can neither restart T3411
    // nor report the disconnect twice.
    if (d->state != ST_DDC_EST) {
        ddc_print(MW_MASK_ABN, "%s] Vorel state != EST_CNF\n", __func__);
        return;
    }
    // A registration callback still waiting behind the confirmation would report a session
    // that is gone: it goes with the connection.
    if (d->cbEstCnf_timer != nullptr)
        d->stop_callback_est_cnf(__func__, __LINE__);
    // The number of meters travels as the timer's parameter, and the expiry puts it back into
    // _try_num_of_meter. Taking the original total makes the new attempt ask for every meter
    // again.
    d->start_T3411(static_cast<uint8_t>(d->_num_of_total_meter), __func__, __LINE__);
    d->init_ebid_info();
    d->state = ST_DDC_RE_EST;
    // Called last, when T3411 and the state are already set: an EstablishRequest made from the
    // callback finds the re-establishment pending and starts no second one.
    d->m_appInterface->cbDisconnectInd();
}

void DdcRrc::rcv_rrc_ddc_stop_ind(MwMsgBlock*) {
    Ddc* d = m_ddcInstance;
    ddc_print(DDC_MASK_STP, "<- RRC_DDC_STOP_IND\n");
    // Runs before the reset, so the callback still meets the old state; an EstablishRequest made
    // from it during a session returns VOREL_E_CONNECTED.
    d->m_appInterface->cbStopInd();
    d->last_action = LAST_ACT__STOP_IND;
    d->init_ebid_info();
    d->Reset();
}

void DdcRrc::rcv_rrc_ddc_end_device_ind(MwMsgBlock* mblk) {
    const rrc_ddc_end_device_ind_t* ind = ddc_record_of<rrc_ddc_end_device_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    ddc_mix_print(DDC_MASK_REG, ind, static_cast<int>(sizeof(*ind)),
                  "<- RRC_DDC_END_DEVICE_IND r=0x%x equip=0x%x state=%d vorel_attach=%d", ind->rnti,
                  ind->equip_id, ind->state, ind->vorel_attach);
    // State 1 alone leads to a record; indications with other states are just logged.
    if (ind->state == 1)
        m_ddcInstance->endDeviceIndCnt_equip_info(ind->rnti, ind->equip_id, ind->vorel_attach);
}

// ---- the session's timers ----

void DdcTimer::rcv_timeout_t3402(const MwTimerData* tmr) {
    Ddc* d = m_ddcInstance;
    // An expiry not accepted for the timer now held in T3402_timer ends here, so it cannot trigger
    // a request.
    if (!ddc_take_timer_expiry(d->T3402_timer, d->T3402_start_time, DDC_TMR_T3402, tmr,
                               "T3402_timer", __func__))
        return;
    // After this long wait the tries start afresh, and the last request is repeated without the
    // application's doing.
    d->t3410_try_count = 0;
    d->T3410_timeout = kT3410StartMs;
    d->start_T3410(__func__, __LINE__);
    d->m_rrcInterface->snd_ddc_rrc_est_req(d->_equip_id, d->_svc_type, d->_try_num_of_meter);
}

void DdcTimer::rcv_timeout_t3410(const MwTimerData* tmr) {
    Ddc* d = m_ddcInstance;
    if (!ddc_take_timer_expiry(d->T3410_timer, d->T3410_start_time, DDC_TMR_T3410, tmr,
                               "T3410_timer", __func__))
        return;
    ddc_print(MW_MASK_ABN, "%s] try=%d reason=%s\n", __func__, d->t3410_try_count,
              get_ddc_t3410_reason(d->m_t3410_reason));
    // Silence is handled like a failed confirmation, with the same limit on tries, except that
    // there is no reason to look at and so no final refusal.
    if (d->t3410_try_count > kT3410MaxTries)
        d->start_T3402(__func__, __LINE__);
    else
        d->start_T3411(d->_try_num_of_meter, __func__, __LINE__);
}

void DdcTimer::rcv_timeout_t3411(const MwTimerData* tmr) {
    Ddc* d = m_ddcInstance;
    if (!ddc_take_timer_expiry(d->T3411_timer, d->T3411_start_time, DDC_TMR_T3411, tmr,
                               "T3411_timer", __func__))
        return;
    // Restores the number given to start_T3411, because the confirmation is accepted only if it
    // carries just as many meters.
    d->_try_num_of_meter = static_cast<uint8_t>(tmr->GetParam().val[0]);
    d->T3410_timeout = kT3410StartMs;
    d->start_T3410(__func__, __LINE__);
    d->m_rrcInterface->snd_ddc_rrc_est_req(d->_equip_id, d->_svc_type, d->_try_num_of_meter);
}

void DdcTimer::timeout_callback_est_cnf(const MwTimerData* tmr) {
    Ddc* d = m_ddcInstance;
    if (!ddc_take_timer_expiry(d->cbEstCnf_timer, d->cbEstCnf_start_time, DDC_TMR_EST_CNF, tmr,
                               "cbEstCnf_timer", __func__))
        return;
    // A release in the meantime stops this timer, so the application is not told of a session that
    // has already gone.
    d->m_appInterface->cbRegCnf(VOREL_E_SUCCESS, d->_num_of_meter);
}

// ---- equipment records of the end devices behind this device ----

DdcEquipInfo* Ddc::AllocEquipInfo(uint16_t rnti, uint32_t equip_id) {
    // The record is queued only once it exists and carries its ids, so a failed allocation leaves
    // the queue unchanged and returns null. Looking for an existing record is up to the caller.
    DdcEquipInfo* e = ddc_booked_new<DdcEquipInfo>(__func__, __LINE__);
    if (e == nullptr)
        return nullptr;
    e->_rnti = rnti;
    e->_equip_id = equip_id;
    m_equipQueue.fifo_put(e);
    return e;
}

// Walks the queue from the front and returns the first match, which stays in the queue. Callers
// for whom a missing record is normal pass 0 as is_print to keep the log quiet; func and line name
// the caller in that message.
DdcEquipInfo* Ddc::GetEquipInfo(uint32_t equip_id, uint8_t is_print, const char* func, int line) {
    for (DdcEquipInfo* e = m_equipQueue.first(); e != nullptr;
         e = MwQueue<DdcEquipInfo>::next_of(e))
        if (e->_equip_id == equip_id)
            return e;
    if (is_print)
        ddc_print(MW_MASK_ABN, DDC_RED "%s] equip=0x%x not exist (%s:%d)\n" DDC_COLOR_END, __func__,
                  equip_id, func, line);
    return nullptr;
}

void Ddc::endDeviceIndCnt_equip_info(uint16_t rnti, uint32_t equip_id, uint8_t vorel_attach) {
    DdcEquipInfo* e = GetEquipInfo(equip_id, 0, __func__, __LINE__);
    // A registered device that reports again keeps its record: the new rnti replaces the old one,
    // and the receive numbering starts over to match the device's fresh attach.
    if (e != nullptr && e->_state == EQUIP_STATE__REG) {
        ddc_print(MW_MASK_ABN, "%s] re-regEquipInfo r=0x%x equip=0x%08x\n", __func__, rnti,
                  equip_id);
        e->reg(rnti, equip_id, vorel_attach);
        e->init_rx_sn(vorel_attach);
        return;
    }
    e = AllocEquipInfo(rnti, equip_id);
    // Without memory the indication is dropped, and the device has no new record until it is
    // reported again.
    if (e == nullptr)
        return;
    ddc_print(MW_MASK_ABN, "%s] new-regEquipInfo r=0x%x equip=0x%08x\n", __func__, rnti, equip_id);
    e->reg(rnti, equip_id, vorel_attach);
}
