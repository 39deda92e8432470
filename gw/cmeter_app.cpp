/*
 * Runs the meter application, which sends dummy payloads at a fixed period to each registered
 * meter. A successful registration confirmation fills reg_meter_eb_id and calls meter_app_data,
 * which sends a first pass and arms T_METER; each expiry then sends the next pass and arms the
 * timer again until the count is used up. Shell commands and the static vorel callbacks reach the
 * instance through gMeterApp and can restart that chain or change the table. The table, the timer
 * handle and its settings are shared between these paths, and m_mutex guards them.
 */
#include "cmeter_app.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "cmon_app.h"
#include "ddc_text.h"
#include "kesa_device_param.h"
#include "mw_alloc.h"
#include "mw_shell.h"
#include "rlc_sample_time.h"
#include "vorel_app_print.h"
#include "vorel_interface.h"

// Null while there is no application: the shell commands, the callbacks that need the instance and
// the app_ functions at the end test it and then leave the application alone.
CMeterApp* gMeterApp = nullptr;
CMeterApp* CMeterApp::_instance = nullptr;

const VorelApp::TimerText CMeterApp::kMeterText = {
    "T_METER", "T_METER_timer", "%s] T_METER_timer=0\n", MW_MASK_TMR | MW_MASK_ABN};

namespace {

// A shell command of the meter application: it reaches the application of the moment.
template <int ID>
void meter_command(void*, int argc, char** argv) {
    // The commands are registered with a null object, so the instance is looked up at each call
    // rather than kept; a command given after the release does nothing.
    if (CMeterApp* app = gMeterApp)
        app->OnCommand(ID, argc, argv);
}

// The parameter types "get_param" asks for, in order.
const uint8_t kParamTypes[] = {1,   2,   3,   4,   5,   6,   128, 129, 130, 161, 162, 163, 164,
                               165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177};

}  // namespace

CMeterApp* CMeterApp::Instance() {
    return vorel_app_instance(_instance, gMeterApp, [] { return new (std::nothrow) CMeterApp(); });
}

void CMeterApp::ReleaseInstance() {
    vorel_app_release(_instance, gMeterApp);
}

CMeterApp::CMeterApp()
    : m_timerInterface(nullptr),
      _num_of_meter(0),
      request_num_of_meter(0),
      T_METER_timer(nullptr),
      T_METER_start_time(0),
      T_METER_timeout(APP_METER_TIMEOUT),
      T_METER_try_count(0),
      T_METER_max_count(APP_SEND_UNLIMITED),
      T_METER_data_leng(APP_METER_LEN),
      is_meter_timer_trigger(0),
      T_REPORT_LOG_timer(nullptr),
      T_LOG_start_time(0),
      T_LOG_timeout(0) {
    // Sets every byte to 0xFF, so each one-byte slot reads -1 and the table starts with no meter
    // in it.
    memset(reg_meter_eb_id, -1, sizeof(reg_meter_eb_id));
    m_vorelInterface = new (std::nothrow) MeterVorelInterface(this);
    m_timerInterface = new (std::nothrow) CMeterTimer(this);
}

CMeterApp::~CMeterApp() {
    {
        // The inner block gives the mutex back before the two interfaces are deleted.
        MwLockGuard lock(m_mutex);
        // A timer that has already expired is not stopped, only forgotten.
        if (T_METER_timer != nullptr && T_METER_timer->GetIsTimeout() == 0)
            StopTimer(T_METER_timer);
        T_METER_timer = nullptr;
    }
    delete m_vorelInterface;
    m_vorelInterface = nullptr;
    delete m_timerInterface;
    m_timerInterface = nullptr;
}

int CMeterApp::Create() {
    app_register_print_mask();
    RegisterCommand();
    // A thread that does not start is logged but not reported to the caller: Create goes on and
    // still returns 0.
    if (CreateThread("cmet", 0x10000, 46, -1) == MW_THREAD_FAIL)
        app_print(MW_MASK_ERR, APP_RED "%s] thread cmet not started\n" APP_COLOR_END, __func__);
    // The thread may already be running at this point, so the start request's timer is set up
    // under the mutex.
    MwLockGuard lock(m_mutex);
    start_T_SND_START_REQ(__func__, __LINE__);
    return 0;
}

void CMeterApp::RegisterCommand() {
    MwShell* shell = MwShell::Instance();
    // Without a shell the application runs on with no commands.
    if (shell == nullptr)
        return;
    // The id is given twice: the template argument is the one OnCommand receives, the other
    // belongs to the shell's own entry. Keep the two equal when adding a command.
    shell->SetCommand(nullptr, meter_command<APP_CMD_AD>, APP_CMD_AD, "ad",
                      "ad [num] [len] [return_ms] [max_send] [ebid]");
    shell->SetCommand(nullptr, meter_command<APP_CMD_SAD>, APP_CMD_SAD, "sad",
                      "sad [num] [len] [timeout] [eb_id] (ex: sad 30 60 5000 -1)");
    shell->SetCommand(nullptr, meter_command<APP_CMD_TAD>, APP_CMD_TAD, "tad", "tad");
    shell->SetCommand(nullptr, meter_command<APP_CMD_PER>, APP_CMD_PER, "per", "per test");
    shell->SetCommand(nullptr, meter_command<APP_CMD_MAD>, APP_CMD_MAD, "mad",
                      "mad [len] [timeout] [max_cnt] (ex: mad 60 5000 10)");
    shell->SetCommand(nullptr, meter_command<APP_CMD_CMET>, APP_CMD_CMET, "cmet", "cmet");
    shell->SetCommand(nullptr, meter_command<APP_CMD_GET_PARAM>, APP_CMD_GET_PARAM, "get_param",
                      "");
    shell->SetCommand(nullptr, meter_command<APP_CMD_SET_PARAM>, APP_CMD_SET_PARAM, "set_param",
                      "");
}

// Takes no lock itself, because each cmd_ function called here locks m_mutex on its own. Ids
// without a case, such as those of "ad", "sad", "tad" and "per", go to the base class.
int CMeterApp::OnCommand(int commandId, int argc, char** argv) {
    switch (commandId) {
        case APP_CMD_MAD:
            cmd_mad(argc, argv);
            return 0;
        case APP_CMD_CMET:
            cmd_cmet();
            return 0;
        case APP_CMD_GET_PARAM:
            cmd_get_param();
            return 0;
        case APP_CMD_SET_PARAM:
            cmd_set_param(argc, argv);
            return 0;
        default:
            return VorelApp::OnCommand(commandId, argc, argv);
    }
}

// Reads the device parameters anew at each request, so a change to them counts from the next
// request on. app_start sends the same request with values from its arguments instead.
void CMeterApp::SendStartRequest() {
    equipment_id = g_device_param.equipment_id;
    svc_type = static_cast<uint8_t>(g_device_param.service_mode);
    request_num_of_meter = static_cast<uint8_t>(g_device_param.num_meter);
    m_vorelInterface->SndStartRequest();
}

// ---- meter data ----

uint32_t CMeterApp::meter_period(uint32_t sps_period_s) {
    // Multiplied in 64 bits, because 32 bits would wrap above 4294967 seconds: 5000000 s gives
    // 5000000000 ms, which is then brought down to the maximum instead of turning into a short
    // period. A period of 0 becomes the minimum.
    uint64_t ms = 1000ull * sps_period_s;
    if (ms < APP_METER_MIN_PERIOD)
        ms = APP_METER_MIN_PERIOD;
    if (ms > APP_METER_MAX_PERIOD)
        ms = APP_METER_MAX_PERIOD;
    return static_cast<uint32_t>(ms);
}

// Arms the timer for one more pass; rcv_timeout_meter calls this again after each pass it sends.
// func and line are those of the caller.
void CMeterApp::start_T_METER(const char* func, int line) {
    StartAppTimer(T_METER_timer, T_METER_start_time, kMeterText, APP_TIMER_T_METER, T_METER_timeout,
                  nullptr, func, line);
}

void CMeterApp::stop_T_METER(const char* func, int line) {
    StopAppTimer(T_METER_timer, T_METER_start_time, kMeterText, __func__, func, line);
}

// Sends one payload to each filled slot. Deregistration leaves gaps in the table, so the whole of
// it is walked and free slots are skipped; with no meter registered nothing is sent.
void CMeterApp::send_meter_pass() {
    uint8_t pdu[APP_PAYLOAD_MAX];
    // Must not exceed APP_PAYLOAD_MAX, the size of pdu; meter_app_data limits the length before
    // storing it.
    const uint16_t len = static_cast<uint16_t>(T_METER_data_leng);
    for (int8_t eb_id : reg_meter_eb_id) {
        if (eb_id == APP_EB_ID_ANY)
            continue;
        app_make_dummy_payload(pdu, len, _seq_idx, eb_id, 0, 0, 0, 0, 0);
        m_vorelInterface->SndDataRequest(eb_id, pdu, len);
    }
}

// Starts the chain of meter data afresh, replacing one that runs. The caller holds m_mutex, as
// cmd_mad and rcv_reg_cnf do. The first pass goes out at once, before the timer is armed, so even
// a max_cnt of 0 sends one pass.
void CMeterApp::meter_app_data(int32_t len, uint32_t timeout, int32_t max_cnt) {
    mw_printf(
        "usage: meter_app_data [len] [timeout] [max_cnt] (ex: start_app_data 300 30000 "
        "65535)\n");
    // The old timer is stopped before its settings change; otherwise its handle would be
    // overwritten below while it still ran.
    if (T_METER_timer != nullptr) {
        mw_printf("%s] T_METER_timer=0x%x\n", __func__,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(T_METER_timer)));
        stop_T_METER(__func__, __LINE__);
    }
    // The payload needs room for the dummy header at least, and must fit the buffer in
    // send_meter_pass at most.
    if (len < APP_DUMMY_HDR_LEN)
        len = APP_DUMMY_HDR_LEN;
    if (len > APP_PAYLOAD_MAX)
        len = APP_PAYLOAD_MAX;
    mw_printf("meter_app_data len=%d timeout=%d max_cnt=%d\n", static_cast<int>(len),
              static_cast<int>(timeout), static_cast<int>(max_cnt));
    T_METER_data_leng = static_cast<uint32_t>(len);
    T_METER_timeout = timeout;
    // The count is compared unsigned: -1 becomes 4294967295, which passes the APP_SEND_UNLIMITED
    // test and so never ends the chain.
    T_METER_max_count = static_cast<uint32_t>(max_cnt);
    T_METER_try_count = 0;
    send_meter_pass();
    T_METER_try_count++;
    // Lets rcv_timeout_meter arm the timer again; the constructor leaves it 0.
    is_meter_timer_trigger = 1;
    start_T_METER(__func__, __LINE__);
}

// Returns true for T_METER even when the expiry turns out to be stale and is dropped, since the id
// is still this class's own; false leaves the timer to the caller.
bool CMeterApp::OnOwnTimer(uint16_t id, const MwTimerData* tmr) {
    if (id != APP_TIMER_T_METER)
        return false;
    rcv_timeout_meter(tmr);
    return true;
}

// A "mad" given while an expiry waits in the queue started a new timer: the waiting expiry is
// not the kept handle's and is dropped, so one chain of meter data runs.
void CMeterApp::rcv_timeout_meter(const MwTimerData* tmr) {
    if (!TakeExpiry(T_METER_timer, T_METER_start_time, kMeterText, tmr, __func__))
        return;
    app_print(MW_MASK_TMR, "%s] data_len=%d max_cnt=%d/%d\n", __func__,
              static_cast<int>(T_METER_data_leng), static_cast<int>(T_METER_try_count),
              static_cast<int>(T_METER_max_count));
    // The pass sent by meter_app_data is already counted. With max_cnt 3 the count is 1 at the
    // first expiry, which sends and makes it 2; the second makes it 3; the third finds 3 < 3
    // false, sends nothing and does not arm the timer, so three passes went out in all.
    if (T_METER_max_count >= APP_SEND_UNLIMITED || T_METER_try_count < T_METER_max_count) {
        send_meter_pass();
        if (is_meter_timer_trigger) {
            T_METER_try_count++;
            start_T_METER(__func__, __LINE__);
        }
    }
}

// Returns the first slot holding eb_id, or -1. Called with APP_EB_ID_ANY it finds the first free
// slot, so a place given up by deregistration is used again.
int CMeterApp::slot_of(int8_t eb_id) const {
    for (int i = 0; i < DDC_MAX_METER; i++) {
        if (reg_meter_eb_id[i] == eb_id)
            return i;
    }
    return -1;
}

// ---- callbacks ----

void CMeterApp::app_cbRegCnf(uint8_t result, uint8_t num_of_meter,
                             vorel_meter_eb_id_item_t* items) {
    if (CMeterApp* app = gMeterApp)
        app->rcv_reg_cnf(result, num_of_meter, items);
}

void CMeterApp::rcv_reg_cnf(uint8_t result, uint8_t num_of_meter,
                            const vorel_meter_eb_id_item_t* items) {
    // Held to the end of the method, since meter_app_data below relies on it.
    MwLockGuard lock(m_mutex);
    app_print(APP_MASK_REG | MW_MASK_ABN, "%s] state=%d result=%d num_of_meter=%d\n",
              "app_cbRegCnf", state, result, num_of_meter);
    // A refused registration leaves both the table and state as they were, so a later confirmation
    // can still be taken.
    if (result != VOREL_E_SUCCESS) {
        app_print(MW_MASK_ABN, "%s] result=%s\n", "app_cbRegCnf", get_vorel_error_type(result));
        return;
    }
    // A confirmation was already taken: a second one must not fill the table again or restart the
    // meter data.
    if (state == 1) {
        app_print(MW_MASK_ABN, "%s] state=%d\n", "app_cbRegCnf", state);
        return;
    }
    // A null list counts as empty, whatever num_of_meter says.
    const int n = items != nullptr ? num_of_meter : 0;
    for (int i = 0; i < n; i++) {
        const vorel_meter_eb_id_item_t& it = items[i];
        app_print(APP_MASK_REG, "meter[%d][eb_id=%d result=%d]\n", i, it.eb_id, it.result);
        if (it.result != VOREL_E_SUCCESS) {
            app_print(MW_MASK_ABN, "%s] [%d] id=%d result=%d\n", "app_cbRegCnf", i, it.eb_id,
                      it.result);
            continue;
        }
        // Keeps each eb_id in one slot at most, so that _num_of_meter equals the number of filled
        // slots. An item carrying APP_EB_ID_ANY matches a free slot and is skipped here too, so it
        // is never stored.
        if (slot_of(it.eb_id) >= 0) {
            app_print(MW_MASK_ABN, "%s] [%d] eb_id=%d already exist\n", "app_cbRegCnf", i,
                      it.eb_id);
            continue;
        }
        const int slot = slot_of(APP_EB_ID_ANY);
        // The table is full. The item is dropped, but the loop goes on so that the remaining ones
        // are logged as well.
        if (slot < 0) {
            app_print(MW_MASK_ABN, "%s] idx=%d meter_num=%d gDdc->_num_of_meter=%d\n",
                      "app_cbRegCnf", i, num_of_meter, _num_of_meter);
            continue;
        }
        reg_meter_eb_id[slot] = it.eb_id;
        _num_of_meter++;
    }
    // Set even when no item was accepted; only the sending depends on having a meter.
    state = 1;
    // The period comes from the device's sps_period in seconds: 60 asks for 60000 ms, within the
    // limits of meter_period.
    if (_num_of_meter >= 1)
        meter_app_data(APP_METER_LEN, meter_period(g_device_param.sps_period), APP_SEND_UNLIMITED);
}

void CMeterApp::app_cbDeregCnf(uint8_t result, uint8_t num_of_meter,
                               vorel_meter_eb_id_item_t* items) {
    if (CMeterApp* app = gMeterApp)
        app->rcv_dereg_cnf(result, num_of_meter, items);
}

// Frees the slots of the meters confirmed as deregistered. T_METER is not touched: it keeps its
// period, and once the last meter is gone its passes find nothing to send.
void CMeterApp::rcv_dereg_cnf(uint8_t result, uint8_t num_of_meter,
                              const vorel_meter_eb_id_item_t* items) {
    MwLockGuard lock(m_mutex);
    app_print(APP_MASK_CBF, "%s] result=%d num_of_meter=%d\n", "app_cbDeregCnf", result,
              num_of_meter);
    const int n = items != nullptr ? num_of_meter : 0;
    for (int i = 0; i < n; i++) {
        const vorel_meter_eb_id_item_t& it = items[i];
        app_print(APP_MASK_CBF, "meter[%d][eb_id=%d result=%d]\n", i, it.eb_id, it.result);
        if (it.result != VOREL_E_SUCCESS) {
            app_print(MW_MASK_ABN, "%s] [%d] meter_eb_id=%d result=%d\n", "app_cbDeregCnf", i,
                      it.eb_id, it.result);
            continue;
        }
        // APP_EB_ID_ANY is sorted out first, because slot_of would find a free slot for it and the
        // count would drop for a meter that was never there.
        const int slot = it.eb_id == APP_EB_ID_ANY ? -1 : slot_of(it.eb_id);
        if (slot < 0) {
            app_print(MW_MASK_ABN, "%s] idx=%d list[i].eb_id=%d not exist\n", "app_cbDeregCnf", i,
                      it.eb_id);
            continue;
        }
        // The slot is emptied in place and the others do not move, so the remaining meters keep
        // their index.
        reg_meter_eb_id[slot] = APP_EB_ID_ANY;
        if (_num_of_meter > 0)
            _num_of_meter--;
        app_print(MW_MASK_PRI, "%s] [%d] meter_id=%d is de-registered gApp->_num_of_meter=%d\n",
                  "app_cbDeregCnf", i, it.eb_id, _num_of_meter);
    }
}

void CMeterApp::app_cbDataCnf(uint8_t is_sps, int8_t meter_eb_id, uint8_t seq_idx, uint8_t result) {
    CMeterApp* app = gMeterApp;
    if (app == nullptr)
        return;
    // A static callback has no object of its own, so it locks the mutex of the instance it has
    // just looked up.
    MwLockGuard lock(app->m_mutex);
    // Confirmations are counted only while app_per_printed() holds, so dummy_data_cnf_count is not
    // a total of all confirmations.
    if (app_per_printed()) {
        app->dummy_data_cnf_count++;
        app_print(APP_MASK_PER, "<- DATA_CNF sps=%d ebid=%2d seq_index=%d cnf_cnt=%d\n", is_sps,
                  meter_eb_id, seq_idx, static_cast<int>(app->dummy_data_cnf_count));
    }
    const bool ok = result == VOREL_E_SUCCESS;
    // A failure adds the MW_MASK_ABN bit and turns the line red; a success is printed under
    // APP_MASK_CBF alone.
    app_print(APP_MASK_CBF | (ok ? 0 : MW_MASK_ABN),
              "%s%s] is_sps=%d meter_eb_id=%2d seq_idx=%d result=%s\n" APP_COLOR_END,
              ok ? APP_YELLOW : APP_RED, __func__, is_sps, meter_eb_id, seq_idx,
              get_vorel_error_type(result));
}

void CMeterApp::app_cbDataInd(uint8_t* data, uint16_t len) {
    if (CMeterApp* app = gMeterApp)
        app->rcv_data_ind(data, len, __func__, true);
}

void CMeterApp::app_cbStopInd(void) {
    app_print(APP_MASK_CBF | MW_MASK_ABN, "%s]\n", __func__);
}

// Only logs. The table and T_METER stay as they are, so meter passes go on after a disconnect.
void CMeterApp::app_cbDisconnectInd(void) {
    app_print(APP_MASK_CBF | MW_MASK_ABN, "%s]\n", __func__);
    app_print(MW_MASK_ABN, APP_RED "%s] no reset and no stop_timer\n" APP_COLOR_END, __func__);
}

void CMeterApp::app_cbParamRsp(uint8_t type, uint8_t result, vorel_parameter_info_t* info) {
    // One byte longer than the field, which may fill all its bytes without a NUL; the terminator
    // is added after the copy. sizeof does not evaluate info, so a null pointer does no harm here,
    // and the name then prints empty with value 0.
    char name[sizeof(info->name) + 1] = "";
    int32_t value = 0;
    if (info != nullptr) {
        memcpy(name, info->name, sizeof(info->name));
        name[sizeof(info->name)] = '\0';
        value = info->data;
    }
    app_print(APP_MASK_CBF | MW_MASK_ABN, "%s] type=0x%X result=%s info[data=0x%08x(%d) name=%s]\n",
              __func__, type, get_vorel_error_type(result), static_cast<unsigned>(value),
              static_cast<int>(value), name);
}

void CMeterApp::app_cbStartResp(uint8_t result) {
    app_print(APP_MASK_CBF, "%s] result=%d(0:success)\n", __func__, result);
}

void CMeterApp::app_cbDataResp(uint8_t seq_idx, uint8_t result) {
    app_print(APP_MASK_CBF | (result == VOREL_E_SUCCESS ? 0 : MW_MASK_ABN),
              "%s] seq_index=%d result=%s\n", __func__, seq_idx, get_vorel_error_type(result));
}

void CMeterApp::app_cbParamReqResp(uint8_t result) {
    app_print(APP_MASK_CBF | MW_MASK_ABN, "%s] result=%s\n", __func__,
              get_vorel_error_type(result));
}

// ---- commands ----

void CMeterApp::cmd_mad(int argc, char** argv) {
    MwLockGuard lock(m_mutex);
    int32_t len = 0, timeout = 0, max_send = 0;
    // Arguments left out take the defaults: "mad 100" sends 100 bytes at APP_METER_TIMEOUT without
    // a limit. The first bad argument ends the command before meter_app_data is called, so a
    // running chain goes on unchanged.
    if (!app_arg("mad", argc, argv, 0, APP_METER_LEN, &len) ||
        !app_arg("mad", argc, argv, 1, APP_METER_TIMEOUT, &timeout) ||
        !app_arg("mad", argc, argv, 2, APP_SEND_UNLIMITED, &max_send))
        return;
    meter_app_data(len, static_cast<uint32_t>(timeout), max_send);
}

void CMeterApp::cmd_get_param() {
    MwLockGuard lock(m_mutex);
    for (uint8_t type : kParamTypes)
        m_vorelInterface->SndGetParamRequest(type);
}

void CMeterApp::cmd_set_param(int argc, char** argv) {
    // Both arguments are required; there is no sensible default for a parameter to be written.
    if (argc < 2) {
        mw_printf("set_param type(0x) value\n");
        return;
    }
    int32_t type_arg = 0, value = 0;
    // The type is read in base 16 and held to one byte, the value in the default base: "set_param
    // a1 5" sets type 161 to 5. The cast below therefore loses nothing.
    if (!app_arg("set_param", argc, argv, 0, 0, &type_arg, 0, UINT8_MAX, 16) ||
        !app_arg("set_param", argc, argv, 1, 0, &value))
        return;
    const uint8_t type = static_cast<uint8_t>(type_arg);
    mw_printf("type=0x%x value=%d\n", type, static_cast<int>(value));
    // Locked only now, as the parsing above touches no shared state.
    MwLockGuard lock(m_mutex);
    m_vorelInterface->SndSetParamRequest(type, value);
}

void CMeterApp::cmd_cmet() {
    MwLockGuard lock(m_mutex);
    show_head("usage: app\n", m_timerInterface);
    // The cast keeps the low 32 bits of the handle, enough to tell timers apart in the listing but
    // not a usable address on a 64-bit system.
    mw_printf("T_DATA_timer   =0x%08x TIMEOUT=%6d start=%s\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(T_DATA_timer)),
              static_cast<int>(T_DATA_timeout), get_str_sample_time(T_DATA_start_time));
    mw_printf("T_RETURN_timer =0x%08x TIMEOUT=%6d start=%s\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(T_RETURN_DATA_timer)),
              static_cast<int>(T_RETURN_DATA_timeout),
              get_str_sample_time(T_RETURN_DATA_start_time));
    mw_printf("T_METER_timer  =0x%08x TIMEOUT=%6d start=%s %d/%d len=%d\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(T_METER_timer)),
              static_cast<int>(T_METER_timeout), get_str_sample_time(T_METER_start_time),
              static_cast<int>(T_METER_try_count), static_cast<int>(T_METER_max_count),
              static_cast<int>(T_METER_data_leng));
    show_return_exchange();
    mw_printf("_num_of_meter   =%d\n", _num_of_meter);
    // Each meter takes three characters, two digits and a space; the 8 covers the longer label,
    // "reg-M=".
    char line[8 + 3 * DDC_MAX_METER + 2];
    int pos = snprintf(line, sizeof(line), "idx=");
    for (int i = 0; i < DDC_MAX_METER; i++)
        pos += snprintf(line + pos, sizeof(line) - pos, "%2d ", i);
    mw_printf("%s\n", line);
    pos = snprintf(line, sizeof(line), "reg-M=");
    for (int8_t eb_id : reg_meter_eb_id) {
        // A free slot prints three blanks, so that each eb_id stays in the column of its index.
        if (eb_id == APP_EB_ID_ANY)
            pos += snprintf(line + pos, sizeof(line) - pos, "   ");
        else
            pos += snprintf(line + pos, sizeof(line) - pos, "%2d ", eb_id);
    }
    mw_printf("%s\n", line);
    show_line();
}

// ---- command functions not registered ----

void app_start(void*, int argc, char** argv) {
    CMeterApp* meter = gMeterApp;
    if (meter == nullptr)
        return;
    {
        // The block releases the meter application's mutex before the monitor's is taken, so this
        // function never holds both and sets no lock order between them.
        MwLockGuard lock(meter->m_mutex);
        int32_t equip = 0, svc = 0, meters = 0;
        // All three arguments are parsed before a field is stored: a bad one leaves the meter
        // application unchanged, and the return also skips the monitor's request.
        if (!app_arg("app_start", argc, argv, 0, static_cast<int32_t>(g_device_param.equipment_id),
                     &equip) ||
            !app_arg("app_start", argc, argv, 1, g_device_param.service_mode, &svc, 0, UINT8_MAX) ||
            !app_arg("app_start", argc, argv, 2, g_device_param.num_meter, &meters, 0, UINT8_MAX))
            return;
        meter->equipment_id = static_cast<uint32_t>(equip);
        meter->svc_type = static_cast<uint8_t>(svc);
        meter->request_num_of_meter = static_cast<uint8_t>(meters);
        mw_printf("app_reg equip_id=%d svc_type=%d num_of_meter=%d\n",
                  static_cast<int>(meter->equipment_id), meter->svc_type,
                  meter->request_num_of_meter);
        meter->m_vorelInterface->SndStartRequest();
    }
    if (CMonApp* mon = gMonApp) {
        MwLockGuard lock(mon->m_mutex);
        // Only the low byte of the equipment id is used: 0x1234 gives 0x34.
        mon->svc_id = static_cast<uint8_t>(meter->equipment_id & 0xFF);
        mon->m_vorelInterface->SndStartRequest();
    }
}

void app_reg(void*, int argc, char** argv) {
    if (CMeterApp* meter = gMeterApp) {
        MwLockGuard lock(meter->m_mutex);
        int32_t meters = 0;
        // Without an argument the number from the last start request is used; a number given here
        // goes into this request only and is not stored.
        if (!app_arg("app_reg", argc, argv, 0, meter->request_num_of_meter, &meters, 0, UINT8_MAX))
            return;
        meter->m_vorelInterface->SndRegisterRequest(static_cast<uint8_t>(meters));
    }
}

void app_dereg(void*, int argc, char** argv) {
    CMeterApp* meter = gMeterApp;
    if (meter == nullptr)
        return;
    MwLockGuard lock(meter->m_mutex);
    int32_t offset = 0, num = 0;
    if (!app_arg("app_dereg", argc, argv, 0, 0, &offset) ||
        !app_arg("app_dereg", argc, argv, 1, meter->_num_of_meter, &num))
        return;
    // An offset equal to DDC_MAX_METER is let through: num is then cut to 0 and the list stays
    // empty.
    if (offset < 0 || offset > DDC_MAX_METER)
        offset = 0;
    // Compared with the room left rather than by adding offset and num, which could overflow for a
    // large num. Afterwards offset + num is at most DDC_MAX_METER, the bound of both arrays below.
    if (num < 0 || num > DDC_MAX_METER - offset)
        num = DDC_MAX_METER - offset;
    int8_t list[DDC_MAX_METER];
    uint8_t n = 0;
    // num counts slots, not meters: offset 2 and num 3 look at slots 2, 3 and 4, and if slot 3 is
    // free only two ids are listed.
    for (int32_t i = offset; i < offset + num; i++) {
        if (meter->reg_meter_eb_id[i] != APP_EB_ID_ANY)
            list[n++] = meter->reg_meter_eb_id[i];
    }
    // The table is not changed here; rcv_dereg_cnf frees the slots once the deregistration is
    // confirmed.
    meter->m_vorelInterface->SndDeregisterRequest(n, list);
}
