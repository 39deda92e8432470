// The start and stop of every DDC timer. The handles and start times are written whole, as the
// "ddc" dump reads them from the shell's thread. A one-shot timer's handle lives in its expiry
// block, which goes back to the pool once the expiry is handled; so once its expiry has reached the
// queue (m_timer_expired) the handle is only logged, never stopped through.
#include <stdio.h>
#include <string.h>

#include "ddc_print.h"
#include "ddc_task.h"
#include "mw_timer.h"
#include "rlc_sample_time.h"

namespace {

// Stamps *start and returns the text of that same reading, so the log line and the stored time
// agree. Most start functions call it as an argument of their log line: taking that line out would
// leave the start time at the 0 that StartNamed wrote.
const char* now_text(uint32_t* start) {
    const uint32_t t = phy_sample_time();
    __atomic_store_n(start, t, __ATOMIC_RELAXED);
    return get_str_sample_time(t);
}

}  // namespace

// Starts a timer and stores its handle in the caller's field. The old handle is overwritten
// without being stopped, so each start function stops a running timer first. A count of 1 is used
// for the one-shot timers and 0 for the periodic echo. The start time is left at 0 for the caller
// to stamp through now_text.
MwTimerData* Ddc::StartNamed(MwTimerData*& handle, uint32_t& start, uint32_t bit, uint32_t id,
                             uint32_t timeout, const MwTimerParam* param, uint32_t count) {
    __atomic_store_n(&handle, StartTimer(id, timeout, const_cast<MwTimerParam*>(param), count),
                     __ATOMIC_RELAXED);
    // A bit left from the previous timer would make StopOneShot take the new one for expired and
    // skip its StopTimer.
    m_timer_expired &= ~bit;
    __atomic_store_n(&start, 0u, __ATOMIC_RELAXED);
    // A failed start is reported but not passed on as an error: the start functions ignore the
    // return value, and the null handle makes a later stop a mere log line.
    if (handle == nullptr)
        ddc_print(MW_MASK_ERR, DDC_RED "%s] timer 0x%x not started\n" DDC_COLOR_END, __func__, id);
    return handle;
}

// Ends a one-shot timer in either of two states. If it still runs, it is stopped; if its expiry is
// already queued, it is just forgotten, and ddc_take_timer_expiry then drops that expiry because
// the stored handle is null or belongs to a newer timer. The name "T" selects the device-side
// wording of the log.
void Ddc::StopOneShot(MwTimerData*& handle, uint32_t& start, uint32_t bit, const char* name,
                      const char* who, const char* func, int line) {
    // The gateway's timers print "stop <name>=", the device-side ones "<who>] T=".
    const bool device_side = strcmp(name, "T") == 0;
    if (handle == nullptr) {
        ddc_print(MW_MASK_TMR, "%s] %s=NULL (%s:%d)\n", who, name, func, line);
        return;
    }
    // Say T3410 runs out and NoteTimerExpiry sets its bit, then a stop comes before the handler:
    // the log shows is_timeout=1, StopTimer is skipped and the queued expiry finds no handle.
    const bool expired = (m_timer_expired & bit) != 0;
    const char* tail = expired ? " is_timeout=1" : "";
    if (device_side)
        ddc_print(MW_MASK_TMR, "%s] T=%p%s %s (%s:%d)\n", who, static_cast<void*>(handle), tail,
                  get_str_sample_time(start), func, line);
    else
        ddc_print(MW_MASK_TMR, "stop %s=%p%s %s (%s:%d)\n", name, static_cast<void*>(handle), tail,
                  get_str_sample_time(start), func, line);
    if (!expired)
        StopTimer(handle);
    // Done on both paths, so after a stop the three fields agree that no timer exists.
    __atomic_store_n(&handle, static_cast<MwTimerData*>(nullptr), __ATOMIC_RELAXED);
    __atomic_store_n(&start, 0u, __ATOMIC_RELAXED);
    m_timer_expired &= ~bit;
}

// Records that a timer's expiry is under way, which is what StopOneShot relies on; it must
// therefore run before the block is handled. The block itself must not be null. Expiries of the
// service echo and time-line timers match no entry and leave no mark.
void Ddc::NoteTimerExpiry(MwMsgBlock* mblk) {
    const MwTimerData* td = reinterpret_cast<const MwTimerData*>(mblk->rd_ptr());
    if (td == nullptr)
        return;
    // A copy of the present handles, compared by address alone. An expiry of a timer since stopped
    // or replaced matches none of them, so it cannot mark the newer timer as expired.
    const struct {
        MwTimerData* handle;
        uint32_t bit;
    } current[] = {
        {T3450_timer, DDC_TMR_T3450},           {T3451_timer, DDC_TMR_T3451},
        {T_CA_SETUP_timer, DDC_TMR_T_CA_SETUP}, {TECHO_timer, DDC_TMR_T_ECHO},
        {T3402_timer, DDC_TMR_T3402},           {T3410_timer, DDC_TMR_T3410},
        {T3411_timer, DDC_TMR_T3411},           {cbEstCnf_timer, DDC_TMR_EST_CNF},
    };
    for (const auto& c : current) {
        if (c.handle != nullptr && c.handle == td) {
            m_timer_expired |= c.bit;
            return;
        }
    }
}

// Restarts T3450 from the beginning if it is running. Called from its own expiry handler it finds
// the handle already cleared and goes straight to the start. func and line name the caller in the
// log.
void Ddc::start_T3450(const char* func, int line) {
    if (T3450_timer != nullptr)
        stop_T3450(__func__, __LINE__);
    StartNamed(T3450_timer, T3450_start_time, DDC_TMR_T3450, DDC_TIMER_T3450, DDC_T3450_TIMEOUT,
               nullptr, 1);
    ddc_print(MW_MASK_TMR, "start T3450=0x%08x timeout=%d %s (%s:%d)\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(T3450_timer)), DDC_T3450_TIMEOUT,
              now_text(&T3450_start_time), func, line);
}

// Same restart rule as start_T3450; rcv_timeout_t3451 calls it again for as long as a
// deregistration waits.
void Ddc::start_T3451(const char* func, int line) {
    if (T3451_timer != nullptr)
        stop_T3451(__func__, __LINE__);
    StartNamed(T3451_timer, T3451_start_time, DDC_TMR_T3451, DDC_TIMER_T3451, DDC_T3451_TIMEOUT,
               nullptr, 1);
    ddc_print(MW_MASK_TMR, "start T3451=0x%08x timeout=%d %s (%s:%d)\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(T3451_timer)), DDC_T3451_TIMEOUT,
              now_text(&T3451_start_time), func, line);
}

// A running set-up timer is stopped first, as every other start does: a second request chain
// would otherwise run on with nothing to stop it.
void Ddc::start_T_CA_SETUP() {
    if (T_CA_SETUP_timer != nullptr)
        stop_T_CA_SETUP(__func__, __LINE__);
    StartNamed(T_CA_SETUP_timer, T_CA_SETUP_start_time, DDC_TMR_T_CA_SETUP, DDC_TIMER_T_CA_SETUP,
               DDC_T_CA_SETUP_TIMEOUT, nullptr, 1);
    ddc_print(MW_MASK_TMR, "start T_CA_SETUP=0x%08x timeout=%d %s\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(T_CA_SETUP_timer)),
              DDC_T_CA_SETUP_TIMEOUT, now_text(&T_CA_SETUP_start_time));
}

void Ddc::start_T_ECHO() {
    if (TECHO_timer != nullptr)
        stop_T_ECHO(__func__, __LINE__);
    // The count 0 makes this timer periodic, which is why rcv_timeout_techo sends its request
    // without starting anything.
    StartNamed(TECHO_timer, TECHO_start_time, DDC_TMR_T_ECHO, DDC_TIMER_T_ECHO, DDC_T_ECHO_TIMEOUT,
               nullptr, 0);
    ddc_print(MW_MASK_TMR, "start T_ECHO=0x%08x timeout=%d %s\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(TECHO_timer)), DDC_T_ECHO_TIMEOUT,
              now_text(&TECHO_start_time));
}

// Works on the application's own handle instead of going through StartNamed, so it has no expiry
// bit and no error line: a failed start shows as handle 0 in the log. A null object is ignored.
void Ddc::start_T_SVC_ECHO(DdcSvcAppInfo* obj) {
    if (obj == nullptr)
        return;
    if (obj->TECHO_timer != nullptr)
        stop_T_SVC_ECHO(obj, __func__, __LINE__);
    // The expiry brings this parameter back, and rcv_timeout_svc_echo looks the application up by
    // val[0].
    MwTimerParam param = {};
    param.num = 1;
    param.val[0] = obj->_svc_id;
    obj->TECHO_timer = StartTimer(DDC_TIMER_T_SVC_ECHO, DDC_T_SVC_ECHO_TIMEOUT, &param, 0);
    ddc_print(MW_MASK_TMR, "start T_SVC_ECHO=0x%08x timeout=%d %s\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(obj->TECHO_timer)),
              DDC_T_SVC_ECHO_TIMEOUT, now_text(&obj->TECHO_start_time));
}

void Ddc::stop_T3450(const char* func, int line) {
    StopOneShot(T3450_timer, T3450_start_time, DDC_TMR_T3450, "T3450_timer", "stop_T3450", func,
                line);
}

void Ddc::stop_T3451(const char* func, int line) {
    StopOneShot(T3451_timer, T3451_start_time, DDC_TMR_T3451, "T3451_timer", "stop_T3451", func,
                line);
}

void Ddc::stop_T_CA_SETUP(const char* func, int line) {
    StopOneShot(T_CA_SETUP_timer, T_CA_SETUP_start_time, DDC_TMR_T_CA_SETUP, "T_CA_SETUP_timer",
                "stop_T_CA_SETUP", func, line);
}

// Periodic: its handle stays its own while it runs, so it is always stopped.
void Ddc::stop_T_ECHO(const char* func, int line) {
    if (TECHO_timer == nullptr) {
        ddc_print(MW_MASK_TMR, "%s] TECHO_timer=NULL (%s:%d)\n", __func__, func, line);
        return;
    }
    // The timeout flag decides only whether a line is printed; an echo timer that has not timed
    // out is stopped without one.
    if (TECHO_timer->GetIsTimeout() != 0)
        ddc_print(MW_MASK_TMR, "stop TECHO_timer=%p is_timeout=1 %s (%s:%d)\n",
                  static_cast<void*>(TECHO_timer), get_str_sample_time(TECHO_start_time), func,
                  line);
    StopTimer(TECHO_timer);
    TECHO_timer = nullptr;
    TECHO_start_time = 0;
    // NoteTimerExpiry sets a bit for the echo timer too, so it is cleared with the handle.
    m_timer_expired &= ~static_cast<uint32_t>(DDC_TMR_T_ECHO);
}

// A null object and an object without a timer are both accepted and give the same log line, so
// callers need not check first.
void Ddc::stop_T_SVC_ECHO(DdcSvcAppInfo* obj, const char* func, int line) {
    if (obj == nullptr || obj->TECHO_timer == nullptr) {
        ddc_print(MW_MASK_TMR, "%s] obj->TECHO_timer=NULL (%s:%d)\n", __func__, func, line);
        return;
    }
    if (obj->TECHO_timer->GetIsTimeout() != 0)
        ddc_print(MW_MASK_TMR, "stop obj->TECHO_timer=%p is_timeout=1 %s (%s:%d)\n",
                  static_cast<void*>(obj->TECHO_timer), get_str_sample_time(obj->TECHO_start_time),
                  func, line);
    else
        ddc_print(MW_MASK_TMR, "stop obj->TECHO_timer=%p %s (%s:%d)\n",
                  static_cast<void*>(obj->TECHO_timer), get_str_sample_time(obj->TECHO_start_time),
                  func, line);
    // Stopped whatever the timeout flag says: the timer is periodic and an expiry does not end it.
    StopTimer(obj->TECHO_timer);
    obj->TECHO_timer = nullptr;
    obj->TECHO_start_time = 0;
}

// ---- device side ----

void Ddc::start_T3402(const char* func, int line) {
    if (T3402_timer != nullptr)
        stop_T3402(__func__, __LINE__);
    StartNamed(T3402_timer, T3402_start_time, DDC_TMR_T3402, DDC_TIMER_T3402, DDC_T3402_TIMEOUT,
               nullptr, 1);
    ddc_print(MW_MASK_TMR, "start T3402=0x%08x timeout=%d %s (%s:%d)\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(T3402_timer)), DDC_T3402_TIMEOUT,
              now_text(&T3402_start_time), func, line);
}

// This timer's length is a variable, T3410_timeout, not a constant. Zero refuses the start before
// anything is changed: a T3410 already running goes on and the try is not counted.
void Ddc::start_T3410(const char* func, int line) {
    if (T3410_timeout == 0) {
        ddc_print(MW_MASK_ABN, "%s] timeout=%d\n", __func__, T3410_timeout);
        return;
    }
    if (T3410_timer != nullptr)
        stop_T3410(__func__, __LINE__);
    // Counted ahead of the start, so a restart, and even a start that fails, is one more try.
    t3410_try_count++;
    StartNamed(T3410_timer, T3410_start_time, DDC_TMR_T3410, DDC_TIMER_T3410, T3410_timeout,
               nullptr, 1);
    ddc_print(MW_MASK_TMR, "%s] T3410=%p timeout=%d depth=%d %s (%s:%d)\n", __func__,
              static_cast<void*>(T3410_timer), T3410_timeout, tier_depth,
              now_text(&T3410_start_time), func, line);
}

// The number of meters travels in the timer's parameter, so the expiry carries the value given at
// this start.
void Ddc::start_T3411(uint8_t num_of_meter, const char* func, int line) {
    if (T3411_timer != nullptr)
        stop_T3411(__func__, __LINE__);
    MwTimerParam param = {};
    param.num = 1;
    param.val[0] = num_of_meter;
    StartNamed(T3411_timer, T3411_start_time, DDC_TMR_T3411, DDC_TIMER_T3411, DDC_T3411_TIMEOUT,
               &param, 1);
    ddc_print(MW_MASK_TMR, "start T3411=%p timeout=%d %s (%s:%d)\n",
              static_cast<void*>(T3411_timer), DDC_T3411_TIMEOUT, now_text(&T3411_start_time), func,
              line);
}

// The caller chooses the length, which is also kept in cbEstCnf_timeout. A successful start prints
// no line of its own here.
void Ddc::start_callback_est_cnf(uint32_t timeout) {
    if (cbEstCnf_timer != nullptr)
        stop_callback_est_cnf(__func__, __LINE__);
    cbEstCnf_timeout = timeout;
    StartNamed(cbEstCnf_timer, cbEstCnf_start_time, DDC_TMR_EST_CNF, DDC_TIMER_EST_CNF, timeout,
               nullptr, 1);
    // Called just for the time stamp; the returned text is dropped. It has to follow StartNamed,
    // which zeroes the field.
    now_text(&cbEstCnf_start_time);
}

void Ddc::stop_T3402(const char* func, int line) {
    StopOneShot(T3402_timer, T3402_start_time, DDC_TMR_T3402, "T", "stop_T3402", func, line);
}

void Ddc::stop_T3410(const char* func, int line) {
    StopOneShot(T3410_timer, T3410_start_time, DDC_TMR_T3410, "T", "stop_T3410", func, line);
}

void Ddc::stop_T3411(const char* func, int line) {
    StopOneShot(T3411_timer, T3411_start_time, DDC_TMR_T3411, "T", "stop_T3411", func, line);
}

void Ddc::stop_callback_est_cnf(const char* func, int line) {
    StopOneShot(cbEstCnf_timer, cbEstCnf_start_time, DDC_TMR_EST_CNF, "T", "stop_callback_est_cnf",
                func, line);
}

// Stops the four device-side timers and leaves T3450, T3451, the set-up timer and the echo timers
// running. StopOneShot accepts a null handle, so the tests here merely spare the log a "=NULL"
// line for each idle timer.
void Ddc::ResetTimer() {
    if (T3402_timer != nullptr)
        stop_T3402(__func__, __LINE__);
    if (T3410_timer != nullptr)
        stop_T3410(__func__, __LINE__);
    if (T3411_timer != nullptr)
        stop_T3411(__func__, __LINE__);
    if (cbEstCnf_timer != nullptr)
        stop_callback_est_cnf(__func__, __LINE__);
}
