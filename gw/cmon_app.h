// CMonApp: the monitoring test application (task "cmon"). It registers as a service application
// through the stack API (a request the stack API only logs) and carries the common test traffic
// of VorelApp as service data. Its callbacks run in DDC's thread, its command in the shell's,
// its timers in its own.
#pragma once

#include <stdint.h>

#include "vorel_app.h"

class CMonApp;

// The monitoring application's timer object: it only keeps its application.
class CMonTimer {
public:
    explicit CMonTimer(CMonApp* app) : m_app(app) {}
    virtual ~CMonTimer() {}
    CMonApp* m_app;
};

class CMonApp : public VorelApp {
public:
    // The singleton (also published in gMonApp), made on first use.
    static CMonApp* Instance();
    // Stops the thread and the timers, drops what is queued and destroys the application.
    static void ReleaseInstance();

    ~CMonApp() override;

    // The command "cmon", the thread "cmon" and the start-request delay.
    int Create() override;
    int Delete() override { return 0; }
    int Service() override { return ServeOne(); }
    int OnCommand(int commandId, int argc, char** argv) override;
    void RegisterCommand();

    // ---- service callbacks handed to the stack API ----
    static void app_cbServiceRegCnf(void);
    static void app_cbServiceDataCnf(uint8_t seq_idx, uint8_t result);
    static void app_cbServiceDataInd(uint8_t* data, uint16_t len);
    static void app_cbServiceDisconnectInd(void);
    static void app_cbServiceRegResp(uint8_t result);
    static void app_cbServiceDataResp(uint8_t seq_idx, uint8_t result);

    void cmd_cmon();

    CMonTimer* m_timerInterface;
    MwTimerData* T_REPORT_LOG_timer;
    uint32_t T_LOG_start_time;
    uint32_t T_LOG_timeout;

protected:
    void SendStartRequest() override;

private:
    CMonApp();

    static CMonApp* _instance;
};

extern CMonApp* gMonApp;
