/*
 * Connects the common traffic of VorelApp to the service calls of the stack API. Create registers
 * the command, starts the thread and arms the start-request delay; SendStartRequest passes the
 * request to the interface object made in the constructor. The callbacks are static and get no
 * object, so those that need the application read gMonApp and return when it is null. A
 * registration confirmation sets state to 1 and a disconnect sets it back to 0, both under
 * m_mutex.
 */
#include "cmon_app.h"

#include <new>

#include "ddc_text.h"
#include "kesa_device_param.h"
#include "mw_alloc.h"
#include "mw_shell.h"
#include "rlc_sample_time.h"
#include "vorel_app_print.h"
#include "vorel_interface.h"

CMonApp* gMonApp = nullptr;
CMonApp* CMonApp::_instance = nullptr;

namespace {

void mon_command(void*, int argc, char** argv) {
    // The command is registered with a null object, so the application is looked up at each call;
    // a command typed while gMonApp is null does nothing.
    if (CMonApp* app = gMonApp)
        app->OnCommand(APP_CMD_CMON, argc, argv);
}

}  // namespace

CMonApp* CMonApp::Instance() {
    // The constructor is private: a lambda written inside a member may call it, the helper itself
    // may not. Without memory it yields null instead of throwing.
    return vorel_app_instance(_instance, gMonApp, [] { return new (std::nothrow) CMonApp(); });
}

void CMonApp::ReleaseInstance() {
    vorel_app_release(_instance, gMonApp);
}

CMonApp::CMonApp()
    : m_timerInterface(nullptr),
      T_REPORT_LOG_timer(nullptr),
      T_LOG_start_time(0),
      T_LOG_timeout(0) {
    m_vorelInterface = new (std::nothrow) SlaveVorelInterface(this);
    m_timerInterface = new (std::nothrow) CMonTimer(this);
}

CMonApp::~CMonApp() {
    // The pointer is a member of the base, but its object is made by this class. Setting it to
    // null keeps the base destructor, which runs afterwards, from seeing a dangling pointer.
    delete m_vorelInterface;
    m_vorelInterface = nullptr;
    delete m_timerInterface;
    m_timerInterface = nullptr;
}

int CMonApp::Create() {
    RegisterCommand();
    if (CreateThread("cmon", 0x10000, 46, -1) == MW_THREAD_FAIL)
        app_print(MW_MASK_ERR, APP_RED "%s] thread cmon not started\n" APP_COLOR_END, __func__);
    // The thread may already be running here, so the delay is armed under the mutex.
    MwLockGuard lock(m_mutex);
    start_T_SND_START_REQ(__func__, __LINE__);
    return 0;
}

void CMonApp::RegisterCommand() {
    if (MwShell* shell = MwShell::Instance())
        shell->SetCommand(nullptr, mon_command, APP_CMD_CMON, "cmon", "cmon");
}

int CMonApp::OnCommand(int commandId, int argc, char** argv) {
    if (commandId == APP_CMD_CMON) {
        cmd_cmon();
        return 0;
    }
    return VorelApp::OnCommand(commandId, argc, argv);
}

void CMonApp::SendStartRequest() {
    // Only the low byte of the equipment id is kept: 0x1234 gives svc_id 0x34.
    svc_id = static_cast<uint8_t>(g_device_param.equipment_id & 0xFF);
    m_vorelInterface->SndStartRequest();
}

// ---- callbacks ----

void CMonApp::app_cbServiceRegCnf(void) {
    CMonApp* app = gMonApp;
    if (app == nullptr)
        return;
    app_print(APP_MASK_REG, "%s]\n", __func__);
    MwLockGuard lock(app->m_mutex);
    app->state = 1;
}

void CMonApp::app_cbServiceDataCnf(uint8_t seq_idx, uint8_t result) {
    CMonApp* app = gMonApp;
    if (app == nullptr)
        return;
    uint8_t svc = 0;
    {
        // svc_id is copied in this short scope so that the mutex is free again while the line is
        // printed.
        MwLockGuard lock(app->m_mutex);
        svc = app->svc_id;
    }
    const bool ok = result == VOREL_E_SUCCESS;
    app_print(APP_MASK_CBF | (ok ? 0 : MW_MASK_ABN),
              "%s%s] svc_id=0x%x seq_idx=%d result=%s\n" APP_COLOR_END, ok ? APP_YELLOW : APP_RED,
              __func__, svc, seq_idx, get_vorel_error_type(result));
}

void CMonApp::app_cbServiceDataInd(uint8_t* data, uint16_t len) {
    if (CMonApp* app = gMonApp)
        app->rcv_data_ind(data, len, __func__, false);
}

void CMonApp::app_cbServiceDisconnectInd(void) {
    CMonApp* app = gMonApp;
    if (app == nullptr)
        return;
    // This call comes before the guard, so this function does not hold m_mutex during it; state
    // falls to 0 only after it returns.
    app->cmd_tad();
    MwLockGuard lock(app->m_mutex);
    app->state = 0;
}

void CMonApp::app_cbServiceRegResp(uint8_t result) {
    app_print(APP_MASK_CBF, "%s] result=%d(0:success)\n", __func__, result);
}

void CMonApp::app_cbServiceDataResp(uint8_t seq_idx, uint8_t result) {
    if (result != VOREL_E_SUCCESS)
        app_print(APP_MASK_CBF | MW_MASK_ABN, "%s] seq_index=%d result=%s\n", __func__, seq_idx,
                  get_vorel_error_type(result));
    else
        app_print(APP_MASK_CBF, "%s] seq_index=%d result=%s(0:success)\n", __func__, seq_idx,
                  get_vorel_error_type(result));
}

// ---- command ----

void CMonApp::cmd_cmon() {
    MwLockGuard lock(m_mutex);
    show_head("usage: cmon\n", m_timerInterface);
    // The timer pointer is cut to its low 32 bits for display; a null one shows as 0x00000000.
    mw_printf("T_DATA      =0x%08x TIMEOUT=%6d start=%s\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(T_DATA_timer)),
              static_cast<int>(T_DATA_timeout), get_str_sample_time(T_DATA_start_time));
    mw_printf("T_RETURN    =0x%08x TIMEOUT=%6d start=%s\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(T_RETURN_DATA_timer)),
              static_cast<int>(T_RETURN_DATA_timeout),
              get_str_sample_time(T_RETURN_DATA_start_time));
    mw_printf("T_REPORT_LOG=0x%08x TIMEOUT=%6d start=%s\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(T_REPORT_LOG_timer)),
              static_cast<int>(T_LOG_timeout), get_str_sample_time(T_LOG_start_time));
    show_return_exchange();
    show_line();
}
