// The App timers: start and stop operations and their handles. The expiries are AppTimer's.
#include <string.h>

#include "app.h"
#include "app_print.h"

namespace {

// Turns the upper 16 bits, as seconds, and the lower 16, as milliseconds, into one millisecond
// count: 0x000501F4 gives 5 * 1000 + 500 = 5500. The largest input still fits 32 bits. The log
// lines split the result again with / 1000 and % 1000.
uint32_t stamp_now() {
    const uint32_t t = get_phy_time();
    return (t >> 16) * 1000 + (t & 0xFFFF);
}

// The kind also decides which arguments the log lines receive, so it must match the caller's
// format strings: with STOP_ALWAYS the expired line has no place for the stamp, with the other two
// it needs two numbers for it.
enum stop_kind_t {
    // Expired: not stopped; running: stopped with a line. Lines carry the start stamp.
    STOP_QUIET_WHEN_EXPIRED,
    // Stopped expired or not, no line for a running one; lines carry the start stamp.
    STOP_ALWAYS_STAMPED,
    // As above, lines without the stamp.
    STOP_ALWAYS,
};

// One stop operation: the handle and its start stamp end cleared.
void stop_handle(MwTask* owner, MwTimerData*& h, uint32_t* stamp, stop_kind_t kind,
                 const char* null_line, const char* expired_line, const char* stopped_line,
                 const char* func, int line) {
    if (h == nullptr) {
        app_print(MW_MASK_ABN, null_line, "stop", func, line);
        return;
    }
    // Kept for the lines below, since the stamp itself is cleared at the end. The callers without
    // a stamp use STOP_ALWAYS, whose lines do not print it.
    const uint32_t s = stamp != nullptr ? *stamp : 0;
    if (h->GetIsTimeout()) {
        if (kind == STOP_ALWAYS)
            app_print(MW_MASK_TMR | MW_MASK_ABN, expired_line, static_cast<void*>(h), func, line);
        else
            app_print(MW_MASK_TMR | MW_MASK_ABN, expired_line, static_cast<void*>(h), s / 1000,
                      s % 1000, func, line);
        // The quiet kind is used for timers started with count 1, which have nothing left to run
        // once expired; forgetting the handle is enough. The other kinds stop the timer even then.
        if (kind != STOP_QUIET_WHEN_EXPIRED)
            owner->StopTimer(h);
    } else {
        owner->StopTimer(h);
        // The other kinds pass a null stopped_line, so it must not reach app_print.
        if (kind == STOP_QUIET_WHEN_EXPIRED)
            app_print(MW_MASK_TMR, stopped_line, static_cast<void*>(h), s / 1000, s % 1000, func,
                      line);
    }
    // h is App's own member by reference. With it null, an expiry still queued no longer matches
    // when AppTimer compares handles.
    h = nullptr;
    if (stamp != nullptr)
        *stamp = 0;
}

}  // namespace

// Common to all start operations: a null p gives all-zero parameters, and count is 1 for a
// one-shot timer. On failure the null result goes into the caller's handle, which then reads as
// "not running".
MwTimerData* App::start(uint32_t id, uint32_t timeout, const MwTimerParam* p, uint32_t count,
                        uint32_t* start_time) {
    MwTimerParam param = {};
    if (p != nullptr)
        param = *p;
    MwTimerData* h = StartTimer(id, timeout, &param, count);
    if (start_time != nullptr)
        *start_time = stamp_now();
    if (h == nullptr)
        app_print(MW_MASK_ERR, "%s] timer 0x%x not started\n", __func__, id);
    return h;
}

// Does not stop a timer that still runs: its handle would be overwritten and lost. Callers
// therefore clear or stop T_DATA_timer first, and T_DATA_timeout must already hold the gap between
// cycles.
void App::start_TDATA(uint32_t rnti, uint32_t leng, uint32_t cnt, const char* func, int line) {
    const MwTimerParam p = {3, {rnti, leng, cnt, 0}};
    T_DATA_timer = start(T_DATA_ID, T_DATA_timeout, &p, 1, &T_DATA_start_time);
    app_print(MW_MASK_TMR, "start TDATA=0x%08x timeout=%d %d.%d (%s:%d)\n",
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(T_DATA_timer)), T_DATA_timeout,
              T_DATA_start_time / 1000, T_DATA_start_time % 1000, func, line);
}

void App::stop_T_DATA(const char* func, int line) {
    stop_handle(this, T_DATA_timer, &T_DATA_start_time, STOP_QUIET_WHEN_EXPIRED,
                "%s] T_DATA_timer=NULL (%s:%d)\n",
                "stop T_DATA_timer=%p is_timeout=1 %d.%d (%s:%d)\n",
                "stop T_DATA_timer=%p %d.%d (%s:%d)\n", func, line);
}

bool App::start_T_RETURN_DATA(uint32_t rnti, const uint32_t* header_words, uint32_t timeout,
                              uint32_t peer_ip, uint16_t peer_port, const char* func, int line) {
    // Looked up for its equip_id, which is stored with the return so that the expiry can tell
    // whether the stack id still belongs to the same device.
    const app_rnti_reg_info_t* e = get_rnti_reg_info(rnti);
    if (e == nullptr) {
        app_print(MW_MASK_ABN, "%s] r=0x%x not exist, not returned (%s:%d)\n", __func__, rnti, func,
                  line);
        return false;
    }
    // A null timer marks a free slot; the first one is taken. Several returns can wait at once,
    // each with its own words.
    uint32_t slot = 0;
    while (slot < APP_RETURN_DATA_SLOTS && T_RETURN_DATA[slot].timer != nullptr)
        slot++;
    if (slot == APP_RETURN_DATA_SLOTS) {
        app_print(MW_MASK_ABN, "%s] r=0x%x all %d return timers wait, not returned (%s:%d)\n",
                  __func__, rnti, APP_RETURN_DATA_SLOTS, func, line);
        return false;
    }
    app_return_data_t& r = T_RETURN_DATA[slot];
    r.equip_id = e->equip_id;
    r.words[0] = rnti;
    // header_words must give 16 readable bytes. They are copied as they stand, so the big-endian
    // header fields keep their byte order.
    memcpy(&r.words[1], header_words, 4 * sizeof(uint32_t));
    r.words[5] = peer_ip;
    r.words[6] = peer_port;
    // The slot travels with the timer, so that rcv_return_data finds these words without a search.
    const MwTimerParam p = {2, {rnti, slot, 0, 0}};
    r.timer = start(T_RETURN_DATA_ID, timeout, &p, 1, &r.start_time);
    app_print(MW_MASK_TMR, "start T_RETURN_DATA=0x%08x timeout=%d %d.%d (%s:%d)\n",
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.timer)), timeout,
              r.start_time / 1000, r.start_time % 1000, func, line);
    // If the timer did not start, its handle is null and the slot counts as free again, whatever
    // its words hold.
    return r.timer != nullptr;
}

void App::stop_T_RETURN_DATA(const char* func, int line) {
    bool any = false;
    for (app_return_data_t& r : T_RETURN_DATA) {
        if (r.timer == nullptr)
            continue;
        // Remembers that something waited, so that the "NULL" line comes once for the whole table
        // and not for each free slot.
        any = true;
        stop_handle(this, r.timer, &r.start_time, STOP_QUIET_WHEN_EXPIRED,
                    "%s] T_RETURN_DATA_timer=NULL (%s:%d)\n",
                    "stop T_RETURN_DATA_timer=%p is_timeout=1 %d.%d (%s:%d)\n",
                    "stop T_RETURN_DATA_timer=%p %d.%d (%s:%d)\n", func, line);
    }
    if (!any)
        app_print(MW_MASK_ABN, "%s] T_RETURN_DATA_timer=NULL (%s:%d)\n", "stop", func, line);
}

// A return whose timer has expired still counts until rcv_return_data has handled it, because only
// then is its handle cleared.
uint32_t App::return_data_pending() const {
    uint32_t n = 0;
    for (const app_return_data_t& r : T_RETURN_DATA)
        n += r.timer != nullptr ? 1 : 0;
    return n;
}

void App::start_SVC_REG_REQ(uint32_t timeout, uint32_t peer_ip, uint16_t peer_port) {
    // Same parameter layout as in start_wait_SVC_REG_RSP, which lets one handler serve both
    // expiries.
    const MwTimerParam p = {2, {peer_ip, peer_port, 0, 0}};
    T_SVC_REG_REQ_timer = start(T_SVC_REG_REQ_ID, timeout, &p, 1, &T_SVC_REG_REQ_start_time);
    app_print(MW_MASK_TMR, "start T_SVC_REG_REQ_timer=0x%08x timeout=%d %d.%d \n",
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(T_SVC_REG_REQ_timer)), timeout,
              T_SVC_REG_REQ_start_time / 1000, T_SVC_REG_REQ_start_time % 1000);
}

void App::stop_SVC_REG_REQ(const char* func, int line) {
    stop_handle(this, T_SVC_REG_REQ_timer, &T_SVC_REG_REQ_start_time, STOP_QUIET_WHEN_EXPIRED,
                "%s] T_SVC_REG_REQ_timer=NULL (%s:%d)\n",
                "stop T_SVC_REG_REQ_timer=%p is_timeout=1 %d.%d (%s:%d)\n",
                "stop T_SVC_REG_REQ_timer=%p %d.%d (%s:%d)\n", func, line);
}

// Started after each registration request. Unless stop_wait_SVC_REG_RSP comes first, the expiry
// sends the request to the same peer again.
void App::start_wait_SVC_REG_RSP(uint32_t timeout, uint32_t peer_ip, uint16_t peer_port,
                                 const char* func, int line) {
    const MwTimerParam p = {2, {peer_ip, peer_port, 0, 0}};
    T_wait_SVC_REG_RSP_timer =
        start(T_WAIT_SVC_REG_RSP_ID, timeout, &p, 1, &T_wait_SVC_REG_RSP_start_time);
    app_print(MW_MASK_TMR, "start T_wait_SVC_REG_RSP_timer=0x%08x timeout=%d %d.%d (%s:%d)\n",
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(T_wait_SVC_REG_RSP_timer)), timeout,
              T_wait_SVC_REG_RSP_start_time / 1000, T_wait_SVC_REG_RSP_start_time % 1000, func,
              line);
}

void App::stop_wait_SVC_REG_RSP(const char* func, int line) {
    stop_handle(this, T_wait_SVC_REG_RSP_timer, &T_wait_SVC_REG_RSP_start_time,
                STOP_QUIET_WHEN_EXPIRED, "%s] T_wait_SVC_REG_RSP_timer=NULL (%s:%d)\n",
                "stop T_wait_SVC_REG_RSP_timer=%p is_timeout=1 %d.%d (%s:%d)\n",
                "stop T_wait_SVC_REG_RSP_timer=%p %d.%d (%s:%d)\n", func, line);
}

void App::start_T_SVC_ECHO() {
    // May be called while the timer runs. Without the stop the old timer's handle would be lost,
    // and rcv_svc_echo would report its expiries as foreign.
    if (T_SVC_ECHO_timer != nullptr)
        stop_T_SVC_ECHO(__func__, __LINE__);
    T_SVC_ECHO_timer = start(T_SVC_ECHO_ID, T_SVC_ECHO_TIMEOUT, nullptr, 0, &T_SVC_ECHO_start_time);
}

void App::stop_T_SVC_ECHO(const char* func, int line) {
    stop_handle(this, T_SVC_ECHO_timer, &T_SVC_ECHO_start_time, STOP_ALWAYS_STAMPED,
                "%s] T_SVC_ECHO_timer=NULL (%s:%d)\n",
                "stop T_SVC_ECHO_timer=%p is_timeout=1 %d.%d (%s:%d)\n", nullptr, func, line);
}

void App::start_T_get_param(uint32_t rnti, uint32_t param_num, uint32_t timeout, uint32_t type) {
    if (T_get_param != nullptr)
        stop_T_get_param(__func__, __LINE__);
    const MwTimerParam p = {2, {rnti, param_num, 0, 0}};
    // type serves twice: as the timer's count below and, kept here, as the mark by which
    // rcv_get_param decides whether to clear the handle. It is set before the timer starts, so an
    // expiry finds the matching value.
    t_get_param_type = type;
    T_get_param = start(T_GET_PARAM_ID, timeout, &p, type, nullptr);
}

void App::stop_T_get_param(const char* func, int line) {
    // Stops the timer even when it has expired, since one started with a count other than 1 may
    // have further expiries to come.
    stop_handle(this, T_get_param, nullptr, STOP_ALWAYS, "%s] T_get_param=NULL (%s:%d)\n",
                "stop T_get_param=%p is_timeout=1 (%s:%d)\n", nullptr, func, line);
}

void App::start_T_device_release(uint32_t rnti, uint32_t timeout) {
    // One release timer at a time: a second call before the first has expired replaces it, and the
    // first rnti is then not released.
    if (T_device_release != nullptr)
        stop_T_device_release(__func__, __LINE__);
    // rnti 0 makes the expiry send a release to every used entry.
    const MwTimerParam p = {1, {rnti, 0, 0, 0}};
    T_device_release = start(T_DEVICE_RELEASE_ID, timeout, &p, 1, nullptr);
}

void App::stop_T_device_release(const char* func, int line) {
    // No stamp is kept for this timer, hence the null pointer and the kind whose lines leave it
    // out.
    stop_handle(this, T_device_release, nullptr, STOP_ALWAYS, "%s] T_device_release=NULL (%s:%d)\n",
                "stop T_device_release=%p is_timeout=1 (%s:%d)\n", nullptr, func, line);
}
