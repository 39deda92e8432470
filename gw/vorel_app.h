// VorelApp: the base of the test applications that run on the stack API inside the program: a
// task with a queue, whose thread handles the applications' timer expiries, and the test traffic
// common to both: test-data cycles ("sad"), test data asking for its return ("ad"), the return
// of the test payloads that arrive, the test counters and the shell-line payloads.
//
// The fields are changed from three threads (DDC's callbacks, the shell's commands and the
// application's own timers): each entry takes the application's mutex (m_mutex) for its whole
// work. A shell line a payload carries runs after the mutex is given back, so the command it
// names may take it again.
#pragma once

#include <stdint.h>

#include <new>

#include "mw_alloc.h"
#include "mw_mutex.h"
#include "mw_task.h"
#include "mw_timer.h"
#include "vorel_app_payload.h"

class VorelInterface;

// Timer ids (source 6, destination 7).
#define APP_TIMER_T_DATA 0x6701
#define APP_TIMER_T_RETURN_DATA 0x6702
#define APP_TIMER_T_METER 0x6703
#define APP_TIMER_T_REPORT_LOG 0x6704
#define APP_TIMER_T_SND_START_REQ 0x6705

#define APP_T_SND_START_REQ_TIMEOUT 2000
#define APP_T_DATA_TIMEOUT 60000
#define APP_SEND_UNLIMITED 65535
#define APP_EB_ID_ANY (-1)

// Shell command ids of the test applications.
enum app_command_t {
    APP_CMD_AD = 1,
    APP_CMD_SAD,
    APP_CMD_TAD,
    APP_CMD_PER,
    APP_CMD_MAD,
    APP_CMD_CMET,
    APP_CMD_GET_PARAM,
    APP_CMD_SET_PARAM,
    APP_CMD_CMON,
};

class VorelApp : public MwTask {
public:
    VorelApp();
    ~VorelApp() override;

    int Create() override { return 0; }
    int Delete() override { return 0; }
    int OnCommand(int commandId, int argc, char** argv) override;

    // ---- common commands ("ad", "sad", "tad", "per") ----
    void cmd_ad(int argc, char** argv);
    void cmd_sad(int argc, char** argv);
    void cmd_tad();
    void cmd_per();

    // A data indication's payload of len bytes: test data (when with_test_data), log text
    // (ignored) or a shell line.
    void rcv_data_ind(const uint8_t* data, uint16_t len, const char* who, bool with_test_data);

    // ---- timers; the caller holds m_mutex ----
    void start_T_DATA(uint16_t len, uint32_t num, int32_t eb_id, const char* func, int line);
    void stop_T_DATA(const char* func, int line);
    void start_T_RETURN_DATA(const uint8_t* header, uint32_t timeout, const char* func, int line);
    void stop_T_RETURN_DATA(const char* func, int line);
    void start_T_SND_START_REQ(const char* func, int line);
    void stop_T_SND_START_REQ(const char* func, int line);

    VorelInterface* m_vorelInterface;
    uint32_t equipment_id;
    uint8_t context_id;
    uint8_t _seq_idx;
    uint8_t state;
    uint8_t svc_type;
    uint8_t svc_id;
    MwTimerData* T_SND_START_REQ_timer;
    uint32_t T_SND_START_REQ_timeout;
    uint32_t T_SND_START_REQ_start_time;
    MwTimerData* T_DATA_timer;
    uint32_t T_DATA_timeout;
    uint32_t T_DATA_try_count;
    uint32_t T_DATA_start_time;
    uint8_t is_data_timer_trigger;
    MwTimerData* T_RETURN_DATA_timer;
    uint32_t T_RETURN_DATA_start_time;
    uint32_t T_RETURN_DATA_timeout;
    uint32_t app_data_send_count;
    uint32_t app_data_send_max;
    uint8_t is_return_trig;
    uint32_t dummy_data_rcv_count;
    uint32_t dummy_data_snd_count;
    uint32_t dummy_data_cnf_count;

    // Guards every field above and those of the derived applications.
    MwMutex m_mutex;

protected:
    // One message of the queue: expiries (source 6) to the timer handler, anything else
    // printed and released. -1 when the queue gave none, else 0.
    int ServeOne();
    // A timer id of the derived application: true when it handled the expiry (tmr: its handle).
    virtual bool OnOwnTimer(uint16_t id, const MwTimerData* tmr) {
        (void)id;
        (void)tmr;
        return false;
    }
    // The start request after the start-request delay; the caller holds m_mutex.
    virtual void SendStartRequest() = 0;

    // The timer helpers: a start records the handle and its start stamp and prints its line; a
    // stop without handle only prints, one of an expired timer prints and leaves it, otherwise
    // it stops the timer; then the handle and the stamp are cleared.
    struct TimerText {
        const char* start;  // "T_DATA"
        const char* name;   // "T_DATA_timer"
        const char* none;   // the check line without a handle
        int32_t start_mask;
    };
    void StartAppTimer(MwTimerData*& handle, uint32_t& start, const TimerText& t, uint32_t id,
                       uint32_t timeout, const MwTimerParam* param, const char* func, int line);
    void StopAppTimer(MwTimerData*& handle, uint32_t& start, const TimerText& t, const char* who,
                      const char* func, int line);
    // The check of an expiry against the kept handle: true (handle and stamp cleared) when tmr is
    // the current timer, else false after its line.
    bool TakeExpiry(MwTimerData*& handle, uint32_t& start, const TimerText& t,
                    const MwTimerData* tmr, const char* who);

    // One test payload of len bytes through the interface; the caller holds m_mutex.
    void send_dummy(uint16_t len, int8_t eb_id, uint8_t is_return, uint8_t context,
                    uint16_t return_wait_ms, uint16_t send_max);

    // The head of the state dumps ("cmet", "cmon"): the usage line, the banner, the instance
    // and its interfaces, state and context; and the return exchange's lines.
    void show_head(const char* usage, const void* timer_interface) const;
    void show_return_exchange() const;
    static void show_line();

    static const TimerText kDataText;
    static const TimerText kReturnText;
    static const TimerText kStartReqText;

private:
    void rcv_timer(MwMsgBlock* mblk);
    void rcv_timeout_data(const MwTimerData* tmr);
    void rcv_timeout_return(const MwTimerData* tmr);
    void rcv_timeout_start_req(const MwTimerData* tmr);
    // A test payload as it arrived; the caller holds m_mutex.
    void rcv_data_ind__dummy_data(const uint8_t* data, uint16_t len);
};

// The lock of the applications' singleton slots.
MwMutex& vorel_app_instance_mutex();

// The singleton in slot, made by make on first use and published in global.
template <typename App, typename Make>
App* vorel_app_instance(App*& slot, App*& global, Make make) {
    MwLockGuard lock(vorel_app_instance_mutex());
    if (slot == nullptr) {
        slot = make();
        if (slot != nullptr)
            i_new(slot, sizeof(App), __FILE__, __func__, __LINE__);
        global = slot;
    }
    return slot;
}

// Stops the thread of the singleton in slot and destroys it (its timers stopped, its queue
// emptied); slot and global become null.
template <typename App>
void vorel_app_release(App*& slot, App*& global) {
    MwLockGuard lock(vorel_app_instance_mutex());
    if (slot == nullptr)
        return;
    if (slot->IsThreadRun())
        slot->DestoryThread();
    global = nullptr;
    i_delete(slot, sizeof(App), __func__, __LINE__);
    delete slot;
    slot = nullptr;
}

// The number of argument i of command cmd, read whole in base (10, or 16) and from lo to hi, or
// def when absent: true with *out set. Otherwise false after a line saying why.
bool app_arg(const char* cmd, int argc, char** argv, int i, int32_t def, int32_t* out,
             long long lo = INT32_MIN, long long hi = INT32_MAX, int base = 10);
