/*
 * Runs an application task's test traffic: it sends dummy payloads, returns the ones that ask for
 * it and repeats sends on timers. Shell commands enter through OnCommand; an expiry arrives as a
 * queued message, which ServeOne takes and rcv_timer passes to the handler for its id. Received
 * payloads enter through rcv_data_ind, where a dummy may be dropped, sent back at once or held
 * until a timer expires. Commands, expiries and the dummy handler share the timer handles and
 * counters under m_mutex. m_vorelInterface has to be set before anything is sent.
 */
#include "vorel_app.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "mw_number.h"
#include "mw_shell.h"
#include "rlc_sample_time.h"
#include "vorel_app_print.h"
#include "vorel_interface.h"

namespace {

// Clamps a length so that the dummy header fits and the APP_PAYLOAD_MAX buffer in send_dummy is
// not overrun. The argument is signed and wide, so odd values are caught before the narrowing: -5
// gives APP_DUMMY_HDR_LEN.
uint16_t held_len(int32_t len) {
    if (len < APP_DUMMY_HDR_LEN)
        return APP_DUMMY_HDR_LEN;
    if (len > APP_PAYLOAD_MAX)
        return APP_PAYLOAD_MAX;
    return static_cast<uint16_t>(len);
}

// Accepts the "any" value or an id in DDC's meter range. The commands ask this before narrowing
// eb_id to int8_t, where a large number would wrap into another id: 261 would become 5.
bool meter_eb_id_ok(int32_t eb_id) {
    return eb_id == APP_EB_ID_ANY || (eb_id >= DDC_METER_EB_ID_MIN && eb_id <= DDC_METER_EB_ID_MAX);
}

void equal_line() {
    mw_printf("%s\n", std::string(70, '=').c_str());
}

}  // namespace

// TakeExpiry uses the "=0" text as a print format with the handler's name as its one argument, so
// it must hold exactly one %s.
const VorelApp::TimerText VorelApp::kDataText = {"T_DATA", "T_DATA_timer", "%s] T_DATA_timer=0\n",
                                                 MW_MASK_TMR};
const VorelApp::TimerText VorelApp::kReturnText = {"T_RETURN_DATA", "T_RETURN_DATA_timer",
                                                   "%s] T_RETURN_DATA_timer=0 \n",
                                                   APP_MASK_CBF | MW_MASK_TMR};
const VorelApp::TimerText VorelApp::kStartReqText = {"T_SND_START_REQ_timer",
                                                     "T_SND_START_REQ_timer",
                                                     "%s] T_SND_START_REQ_timer=0 \n", MW_MASK_TMR};

// A local static is built on first use, and C++11 makes that thread-safe, so the mutex is ready
// even for a caller that runs during static initialisation.
MwMutex& vorel_app_instance_mutex() {
    static MwMutex m;
    return m;
}

void VorelApp::show_line() {
    mw_printf("==========================\n");
}

void VorelApp::show_head(const char* usage, const void* timer_interface) const {
    mw_printf("%s", usage);
    show_line();
    mw_printf(" app info\n");
    show_line();
    mw_printf("_instance       =0x%08x\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    mw_printf("m_vorelInterface  =0x%08x\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_vorelInterface)));
    mw_printf("m_timerInterface  =0x%08x\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(timer_interface)));
    mw_printf("state      =%d\n", state);
    mw_printf("context_id =%d\n", context_id);
}

void VorelApp::show_return_exchange() const {
    mw_printf("is_return_trig       =%d\n", is_return_trig);
    mw_printf("app_data_send_count  =%d\n", static_cast<int>(app_data_send_count));
    mw_printf("app_data_send_max    =%d\n", static_cast<int>(app_data_send_max));
}

// Writes out only on success, so the commands can chain calls with || and leave before they have
// changed or sent anything. lo and hi must lie within int32_t, because the value is narrowed after
// the range check.
bool app_arg(const char* cmd, int argc, char** argv, int i, int32_t def, int32_t* out, long long lo,
             long long hi, int base) {
    long long v = 0;
    if (!mw_cmd_arg(cmd, nullptr, "arg", argc, argv, i, base, lo, hi, def, &v))
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// The task is created with a queue because timer expiries reach it as messages. The null timer
// handles mean "not running", which the stop and expiry code rely on.
VorelApp::VorelApp()
    : MwTask(MW_STYLE_QUEUE),
      m_vorelInterface(nullptr),
      equipment_id(0),
      context_id(0),
      _seq_idx(0),
      state(0),
      svc_type(0),
      svc_id(0),
      T_SND_START_REQ_timer(nullptr),
      T_SND_START_REQ_timeout(APP_T_SND_START_REQ_TIMEOUT),
      T_SND_START_REQ_start_time(0),
      T_DATA_timer(nullptr),
      T_DATA_timeout(APP_T_DATA_TIMEOUT),
      T_DATA_try_count(0),
      T_DATA_start_time(0),
      is_data_timer_trigger(0),
      T_RETURN_DATA_timer(nullptr),
      T_RETURN_DATA_start_time(0),
      T_RETURN_DATA_timeout(0),
      app_data_send_count(0),
      app_data_send_max(0),
      is_return_trig(0),
      dummy_data_rcv_count(0),
      dummy_data_snd_count(0),
      dummy_data_cnf_count(0) {}

VorelApp::~VorelApp() {
    // Timers still running would deliver to a task that is gone.
    MwLockGuard lock(m_mutex);
    // Timers are stopped before the queue is emptied; the other way round, one could expire in
    // between and leave a block behind. An expired timer is not stopped, only its handle is
    // cleared.
    for (MwTimerData** h : {&T_SND_START_REQ_timer, &T_DATA_timer, &T_RETURN_DATA_timer}) {
        if (*h != nullptr && (*h)->GetIsTimeout() == 0)
            StopTimer(*h);
        *h = nullptr;
    }
    // What is still queued (expiries that came before the timers were stopped) goes back.
    MwMsgBlock* mblk = nullptr;
    while (Getq(mblk) >= 0 && mblk != nullptr)
        mblk->Release(__func__, __LINE__);
}

// Returns 0 for the four commands handled here even when their arguments were refused; other ids
// go to the base class.
int VorelApp::OnCommand(int commandId, int argc, char** argv) {
    switch (commandId) {
        case APP_CMD_AD:
            cmd_ad(argc, argv);
            return 0;
        case APP_CMD_SAD:
            cmd_sad(argc, argv);
            return 0;
        case APP_CMD_TAD:
            cmd_tad();
            return 0;
        case APP_CMD_PER:
            cmd_per();
            return 0;
        default:
            return MwTask::OnCommand(commandId, argc, argv);
    }
}

// ---- timers ----

void VorelApp::StartAppTimer(MwTimerData*& handle, uint32_t& start, const TimerText& t, uint32_t id,
                             uint32_t timeout, const MwTimerParam* param, const char* func,
                             int line) {
    // The const_cast is there because StartTimer takes a non-const parameter pointer. A failed
    // start leaves the handle null, so a later stop only logs.
    handle = StartTimer(id, timeout, const_cast<MwTimerParam*>(param), 1);
    start = phy_sample_time();
    if (handle == nullptr)
        app_print(MW_MASK_ERR, APP_RED "%s] timer 0x%x not started\n" APP_COLOR_END, func, id);
    app_print(t.start_mask, "start %s=0x%08x timeout=%d %s (%s:%d)\n", t.start,
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)), static_cast<int>(timeout),
              get_str_sample_time(start), func, line);
}

void VorelApp::StopAppTimer(MwTimerData*& handle, uint32_t& start, const TimerText& t,
                            const char* who, const char* func, int line) {
    if (handle == nullptr) {
        app_print(MW_MASK_TMR, "%s] %s=NULL (%s:%d)\n", who, t.name, func, line);
        return;
    }
    // An expired timer's expiry waits in the queue: the timer is not stopped again, and the
    // expiry, no longer the kept handle's, is dropped when it is served.
    if (handle->GetIsTimeout() != 0) {
        app_print(MW_MASK_TMR, "stop %s=%p is_timeout=1 %s (%s:%d)\n", t.name,
                  static_cast<void*>(handle), get_str_sample_time(start), func, line);
    } else {
        app_print(MW_MASK_TMR, "stop %s=%p %s (%s:%d)\n", t.name, static_cast<void*>(handle),
                  get_str_sample_time(start), func, line);
        StopTimer(handle);
    }
    // Cleared on both paths: a second stop then finds null and returns, and an expiry still in the
    // queue no longer matches in TakeExpiry.
    handle = nullptr;
    start = 0;
}

// Decides whether an expiry belongs to the timer now kept in handle. It is refused if the timer
// was stopped (null handle) or replaced by another (different handle). A null tmr never equals a
// kept handle, so after true the handler may read tmr.
bool VorelApp::TakeExpiry(MwTimerData*& handle, uint32_t& start, const TimerText& t,
                          const MwTimerData* tmr, const char* who) {
    if (handle == nullptr) {
        app_print(MW_MASK_ERR, t.none, who);
        return false;
    }
    if (handle != tmr) {
        app_print(MW_MASK_ERR, "%s] tmr=0x%x %s=0x%x\n", who,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(tmr)), t.name,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
        return false;
    }
    // The slot is freed before the handler goes on, so the handler can start the next timer in it,
    // as rcv_timeout_data does; clearing it later would lose the new handle.
    handle = nullptr;
    start = 0;
    return true;
}

// The send's settings travel in the timer's parameters, in the order rcv_timeout_data reads them:
// length, number of sends, eb_id. The cast keeps a negative id intact: -1 is stored as 0xFFFFFFFF
// and reads back as -1.
void VorelApp::start_T_DATA(uint16_t len, uint32_t num, int32_t eb_id, const char* func, int line) {
    MwTimerParam param = {};
    param.num = 3;
    param.val[0] = len;
    param.val[1] = num;
    param.val[2] = static_cast<uint32_t>(eb_id);
    StartAppTimer(T_DATA_timer, T_DATA_start_time, kDataText, APP_TIMER_T_DATA, T_DATA_timeout,
                  &param, func, line);
}

void VorelApp::stop_T_DATA(const char* func, int line) {
    StopAppTimer(T_DATA_timer, T_DATA_start_time, kDataText, __func__, func, line);
}

// Keeps only the encoded header, not the payload; rcv_timeout_return rebuilds the body from the
// header's sdu_leng. header must point to at least APP_DUMMY_HDR_LEN bytes.
void VorelApp::start_T_RETURN_DATA(const uint8_t* header, uint32_t timeout, const char* func,
                                   int line) {
    MwTimerParam param = {};
    param.num = 4;
    memcpy(param.val, header, APP_DUMMY_HDR_LEN);
    T_RETURN_DATA_timeout = timeout;
    StartAppTimer(T_RETURN_DATA_timer, T_RETURN_DATA_start_time, kReturnText,
                  APP_TIMER_T_RETURN_DATA, timeout, &param, func, line);
}

void VorelApp::stop_T_RETURN_DATA(const char* func, int line) {
    StopAppTimer(T_RETURN_DATA_timer, T_RETURN_DATA_start_time, kReturnText, __func__, func, line);
}

void VorelApp::start_T_SND_START_REQ(const char* func, int line) {
    StartAppTimer(T_SND_START_REQ_timer, T_SND_START_REQ_start_time, kStartReqText,
                  APP_TIMER_T_SND_START_REQ, T_SND_START_REQ_timeout, nullptr, func, line);
}

void VorelApp::stop_T_SND_START_REQ(const char* func, int line) {
    StopAppTimer(T_SND_START_REQ_timer, T_SND_START_REQ_start_time, kStartReqText, __func__, func,
                 line);
}

// Serves at most one message: -1 when the queue gave no block, 0 once one has been dealt with,
// known or not.
int VorelApp::ServeOne() {
    MwMsgBlock* mblk = nullptr;
    if (Getq(mblk) < 0 || mblk == nullptr)
        return -1;
    // rcv_timer releases the block itself, so this path returns without a second Release; a block
    // from any other source is logged and released here.
    if (mblk->GetSourceID() == 6) {
        rcv_timer(mblk);
        return 0;
    }
    app_print(MW_MASK_ABN, "%s] src=0x%x\n", "Service", mblk->GetSourceID());
    mblk->Release(__func__, __LINE__);
    return 0;
}

void VorelApp::rcv_timer(MwMsgBlock* mblk) {
    // An expiry carries its timer's handle; a block too short for one carries none.
    const MwTimerData* tmr = mblk->Length() >= static_cast<int32_t>(sizeof(MwTimerData))
                                 ? reinterpret_cast<const MwTimerData*>(mblk->rd_ptr())
                                 : nullptr;
    {
        // The handlers run with m_mutex held, so a command cannot stop or restart a timer between
        // the handle check and the handler's work. OnOwnTimer is called under the lock too.
        MwLockGuard lock(m_mutex);
        switch (mblk->GetMsgID()) {
            case APP_TIMER_T_DATA:
                rcv_timeout_data(tmr);
                break;
            case APP_TIMER_T_RETURN_DATA:
                rcv_timeout_return(tmr);
                break;
            case APP_TIMER_T_SND_START_REQ:
                rcv_timeout_start_req(tmr);
                break;
            default:
                if (!OnOwnTimer(mblk->GetMsgID(), tmr))
                    app_print(MW_MASK_ABN, "%s] msgId=0x%x\n", "ReceiveHandler", mblk->GetMsgID());
                break;
        }
    }
    // Released last because tmr points into this block and the handlers read their parameters
    // through it.
    mblk->Release(__func__, __LINE__);
}

void VorelApp::rcv_timeout_data(const MwTimerData* tmr) {
    if (!TakeExpiry(T_DATA_timer, T_DATA_start_time, kDataText, tmr, __func__))
        return;
    const MwTimerParam& p = tmr->GetParam();
    const uint16_t len = static_cast<uint16_t>(p.val[0]);
    const uint32_t num = p.val[1];
    const int32_t eb_id = static_cast<int32_t>(p.val[2]);
    app_print(MW_MASK_TMR, "%s] data_len=%d max_cnt=%d/%d\n", __func__, len,
              static_cast<int>(T_DATA_try_count), static_cast<int>(num));
    // The count includes the first send made by cmd_sad. With num=3 and a count that began at 0,
    // cmd_sad makes it 1, two expiries send and raise it to 3, and the third expiry sends nothing
    // and starts no timer.
    if (T_DATA_try_count < num) {
        send_dummy(len, static_cast<int8_t>(eb_id), 0, 0, 0, 0);
        // The next timer starts only while the repeat is switched on; cmd_tad clears this flag.
        if (is_data_timer_trigger) {
            T_DATA_try_count++;
            start_T_DATA(len, num, eb_id, __func__, __LINE__);
        }
    } else if (app_per_printed()) {
        app_print(APP_MASK_PER, "%s] snd data cnt=%d/%d\n", __func__,
                  static_cast<int>(T_DATA_try_count), static_cast<int>(num));
    }
}

void VorelApp::rcv_timeout_return(const MwTimerData* tmr) {
    if (!TakeExpiry(T_RETURN_DATA_timer, T_RETURN_DATA_start_time, kReturnText, tmr, __func__))
        return;
    uint8_t header[APP_DUMMY_HDR_LEN];
    memcpy(header, tmr->GetParam().val, sizeof(header));
    app_dummy_data_t h;
    app_decode_dummy_header(header, &h);
    // The length comes from the kept header, so it is bounded before it sizes the buffer below. A
    // longer one ends the return here.
    if (h.sdu_leng > APP_RETURN_SDU_MAX) {
        app_print(MW_MASK_ERR, "%s] sdu_leng=%d max=%d\n", __func__, h.sdu_leng,
                  APP_RETURN_SDU_MAX + APP_DUMMY_HDR_LEN);
        return;
    }
    // The remaining header fields go back as they were kept, among them the send count and limit;
    // the sequence number is this task's current one, not the received one.
    h.msg_id = app_msg_id__DUMMY_DATA;
    h.seq = _seq_idx;
    h.len = h.sdu_leng;
    // sdu_leng counts only the bytes after the header, so the header is added for the full size:
    // an sdu_leng of 100 gives 100 + APP_DUMMY_HDR_LEN bytes.
    const uint16_t total = static_cast<uint16_t>(h.sdu_leng + APP_DUMMY_HDR_LEN);
    std::vector<uint8_t> pdu(total);
    app_write_dummy_header(h, pdu.data());
    app_fill_pattern(pdu.data(), total);
    m_vorelInterface->SndDataRequest(h.meter_eb_id, pdu.data(), total);
}

void VorelApp::rcv_timeout_start_req(const MwTimerData* tmr) {
    if (!TakeExpiry(T_SND_START_REQ_timer, T_SND_START_REQ_start_time, kStartReqText, tmr,
                    __func__))
        return;
    // The timer is not started again here; the handle is already clear, so the send is free to
    // start a new one.
    SendStartRequest();
}

// ---- test traffic ----

void VorelApp::send_dummy(uint16_t len, int8_t eb_id, uint8_t is_return, uint8_t context,
                          uint16_t return_wait_ms, uint16_t send_max) {
    uint8_t pdu[APP_PAYLOAD_MAX];
    // Clamped again here because this function owns the fixed buffer; the result does not depend
    // on what each caller passed.
    const uint16_t n = held_len(len);
    app_make_dummy_payload(pdu, n, _seq_idx, eb_id, is_return, context, return_wait_ms, 0,
                           send_max);
    m_vorelInterface->SndDataRequest(eb_id, pdu, n);
}

void VorelApp::cmd_ad(int argc, char** argv) {
    MwLockGuard lock(m_mutex);
    mw_printf(
        "usage: ad [num] [len] [return_ms] [max_send] [eb_id] (ex: ad [1] [512] [0] [0] "
        "[-1])\n");
    // With no arguments the defaults are one payload of length 60, a return wait of 100 and no
    // send limit.
    int32_t num = 0, len_arg = 0, return_ms = 0, max_send = 0, eb_id = 0;
    if (!app_arg("ad", argc, argv, 0, 1, &num) || !app_arg("ad", argc, argv, 1, 60, &len_arg) ||
        !app_arg("ad", argc, argv, 2, 100, &return_ms) ||
        !app_arg("ad", argc, argv, 3, APP_SEND_UNLIMITED, &max_send) ||
        !app_arg("ad", argc, argv, 4, APP_EB_ID_ANY, &eb_id))
        return;
    const uint16_t len = held_len(len_arg);
    if (!meter_eb_id_ok(eb_id)) {
        mw_printf("%s] eb_id=%d\n", __func__, static_cast<int>(eb_id));
        eb_id = APP_EB_ID_ANY;
    }
    const uint8_t is_return = return_ms != 0 ? 1 : 0;
    // Set before the first send, since rcv_data_ind__dummy_data drops returned payloads with dev 1
    // while the flag is 0. A run without returns leaves the flag as it was.
    if (is_return)
        is_return_trig = 1;
    app_data_send_max = static_cast<uint32_t>(max_send);
    app_data_send_count = 0;
    mw_printf("ad num=%d data_leng=%d is_return=%d return_wait_ms=%d max_cnt=%d eb_id=%d\n",
              static_cast<int>(num), len, is_return, static_cast<int>(return_ms),
              static_cast<int>(max_send), static_cast<int>(eb_id));
    // return_ms carries two things: 0 asks for no return, 1 asks for a return without waiting, and
    // larger values are the wait itself. So 1 gives is_return=1 with wait 0, and 100 gives
    // is_return=1 with wait 100.
    const uint16_t wait = static_cast<uint16_t>(return_ms == 1 ? 0 : return_ms);
    for (int32_t i = 0; i < num; i++)
        send_dummy(len, static_cast<int8_t>(eb_id), is_return, 0, wait,
                   static_cast<uint16_t>(max_send));
}

void VorelApp::cmd_sad(int argc, char** argv) {
    MwLockGuard lock(m_mutex);
    mw_printf("usage: sad [num] [len] [timeout] [eb_id] (ex: sad 30 512 5000 -1)\n");
    int32_t num = 0, len_arg = 0, timeout = 0, eb_id = 0;
    if (!app_arg("sad", argc, argv, 0, 30, &num) || !app_arg("sad", argc, argv, 1, 512, &len_arg) ||
        !app_arg("sad", argc, argv, 2, 100, &timeout) ||
        !app_arg("sad", argc, argv, 3, APP_EB_ID_ANY, &eb_id))
        return;
    const uint16_t len = held_len(len_arg);
    if (!meter_eb_id_ok(eb_id))
        eb_id = APP_EB_ID_ANY;
    mw_printf("sad num=%d len=%d timeout=%d ebid=%d\n", static_cast<int>(num), len,
              static_cast<int>(timeout), static_cast<int>(eb_id));
    // Stored in the member, not passed along, because start_T_DATA reads it again at each restart
    // from rcv_timeout_data.
    T_DATA_timeout = static_cast<uint32_t>(timeout);
    send_dummy(len, static_cast<int8_t>(eb_id), 0, context_id, 0, 0);
    T_DATA_try_count++;
    start_T_DATA(len, static_cast<uint32_t>(num), eb_id, __func__, __LINE__);
    // Setting the flag after the timer has started is in order: m_mutex is held, and an expiry has
    // to take it before its handler looks at the flag.
    is_data_timer_trigger = 1;
    // Raised after the send, so this run's first payload carries the old value and the next run a
    // new one.
    context_id++;
}

// Ends both kinds of traffic. Stopping the timers halts pending sends, and clearing is_return_trig
// makes dev 1 payloads still on their way drop on arrival. The zeroed try count lets the next sad
// run count from its own first send.
void VorelApp::cmd_tad() {
    MwLockGuard lock(m_mutex);
    stop_T_DATA(__func__, __LINE__);
    stop_T_RETURN_DATA(__func__, __LINE__);
    T_DATA_try_count = 0;
    is_data_timer_trigger = 0;
    is_return_trig = 0;
    app_data_send_count = 0;
    app_data_send_max = 0;
}

void VorelApp::cmd_per() {
    {
        // The lock covers only the reset and its printout; it is given up before the shell command
        // below runs, so that command's handler does not start with m_mutex held.
        MwLockGuard lock(m_mutex);
        dummy_data_rcv_count = 0;
        dummy_data_snd_count = 0;
        dummy_data_cnf_count = 0;
        _seq_idx = 0;
        mw_printf("dummy_data_rcv_count = %d\n", static_cast<int>(dummy_data_rcv_count));
        mw_printf("dummy_data_snd_count = %d\n", static_cast<int>(dummy_data_snd_count));
        mw_printf("dummy_data_cnf_count = %d\n", static_cast<int>(dummy_data_cnf_count));
    }
    // A command runs under the shell's command-line mutex already.
    MwShell::_InputCommandProc_nolock("apm app per 1\n");
}

// Entry for received payloads. The first byte selects the kind, and with_test_data says whether
// this caller takes dummy data; if not, a dummy is only logged.
void VorelApp::rcv_data_ind(const uint8_t* data, uint16_t len, const char* who,
                            bool with_test_data) {
    if (data == nullptr && len > 0) {
        app_print(MW_MASK_ERR, APP_RED "%s] data=NULL leng=%d dropped\n" APP_COLOR_END, who, len);
        return;
    }
    app_mix_print(APP_MASK_RXD, data, len, "%s] leng=%d", who, len);
    // An empty payload has no first byte to select by, so it ends here after being logged.
    if (len == 0)
        return;
    switch (data[0]) {
        case app_msg_id__DUMMY_DATA: {
            if (!with_test_data) {
                app_print(MW_MASK_ABN, "%s] msg_id=%d\n", who, data[0]);
                break;
            }
            // The lock is taken for this case alone. A shell line runs without it, because the
            // command it starts may take m_mutex itself, as ad and tad do.
            MwLockGuard lock(m_mutex);
            rcv_data_ind__dummy_data(data, len);
            break;
        }
        // Accepted without further action, which keeps it out of the unknown-id log line below.
        case app_msg_id__LOG_DATA:
            break;
        case app_msg_id__SHELL_CMD: {
            // The line goes through the console shell's own parsing, to its commands only.
            char line[MW_CMD_LINE_SIZE];
            // The line is run only when a non-empty one was extracted into the local buffer.
            if (app_shell_line_of(data, len, line, sizeof(line)) > 0)
                MwShell::InputCommandProc(line);
            break;
        }
        default:
            app_print(MW_MASK_ABN, "%s] msg_id=%d\n", who, data[0]);
            break;
    }
}

// Runs with m_mutex held by rcv_data_ind. Only a header read as APP_PAYLOAD_OK gets past the
// switch, so h may be used from there on; a short or overclaiming payload is dropped before it is
// counted.
void VorelApp::rcv_data_ind__dummy_data(const uint8_t* data, uint16_t len) {
    app_dummy_data_t h;
    switch (app_read_dummy_header(data, len, &h)) {
        case APP_PAYLOAD_SHORT:
            app_print(MW_MASK_ERR, APP_RED "%s] len=%d below header=%d, dropped\n" APP_COLOR_END,
                      __func__, len, APP_DUMMY_HDR_LEN);
            return;
        case APP_PAYLOAD_OVERCLAIM:
            app_print(MW_MASK_ERR,
                      APP_RED
                      "%s] len=%d hdr len=%d sdu_leng=%d more than arrived, "
                      "dropped\n" APP_COLOR_END,
                      __func__, len, h.len, h.sdu_leng);
            return;
        case APP_PAYLOAD_OK:
            break;
    }
    app_print(APP_MASK_CBF | APP_MASK_DLD,
              "%s] eb_id=%d pdu_len=%d eb_id=%d is_return=%d dev=%d sdu_leng=%d "
              "return_wait_ms=%d cnt=%d/%d\n",
              __func__, h.meter_eb_id, len, h.meter_eb_id, h.is_return, h.dev, h.sdu_leng,
              h.return_wait_ms, h.send_count, h.send_max);
    // Read once, so that the counting here and the choice of log line below agree for the same
    // payload.
    const bool per = app_per_printed();
    if (per) {
        dummy_data_rcv_count++;
        app_mix_print(APP_MASK_PER, data, len, "rcv data seq=%d len=%d cnt=%d", h.seq, len,
                      static_cast<int>(dummy_data_rcv_count));
    }
    // No return was asked for, so the payload's journey ends here; while the PER print is on it
    // has already been logged above.
    if (h.is_return == 0) {
        if (!per)
            app_print(MW_MASK_ABN, "%s] is_return=0 len=%d\n", __func__, len);
        return;
    }
    // Only payloads with dev 1 are counted and limited here; others that ask for a return go
    // straight to the reply.
    if (h.dev == 1) {
        if (!is_return_trig) {
            app_print(MW_MASK_ABN, "%s] is_return_trig=0\n", __func__);
            return;
        }
        h.send_count++;
        app_data_send_count = h.send_count;
        // The count was raised just above, so it includes this arrival. With send_max=3, an
        // arriving count of 1 becomes 2 and goes out again; an arriving 2 becomes 3, clears
        // is_return_trig and is not sent. APP_SEND_UNLIMITED switches the limit off.
        if (h.send_max < APP_SEND_UNLIMITED && h.send_count >= h.send_max) {
            is_return_trig = 0;
            equal_line();
            mw_printf("%s] send_count=%d send_max=%d\n", __func__, h.send_count, h.send_max);
            equal_line();
            return;
        }
    }
    // The copy is needed because the received data is const and the header carries the new count.
    // Only the header is rewritten; the body goes back as it came.
    std::vector<uint8_t> pdu(data, data + len);
    app_write_dummy_header(h, pdu.data());
    // An immediate return sends the copied body, while a delayed one keeps just the header and has
    // its body filled with the pattern on expiry.
    if (h.return_wait_ms == 0)
        m_vorelInterface->SndDataRequest(h.meter_eb_id, pdu.data(), len);
    else
        start_T_RETURN_DATA(pdu.data(), h.return_wait_ms, __func__, __LINE__);
}
