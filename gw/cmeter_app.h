// CMeterApp: the meter test application (task "cmet"). It starts a device session with up to 30
// meters through the stack API, keeps the bearers of its registered meters, sends meter data on
// each of them periodically ("mad") and carries the common test traffic of VorelApp. Its
// callbacks run in DDC's thread, its commands in the shell's, its timers in its own.
#pragma once

#include <stdint.h>

#include "ddc_msg.h"
#include "vorel_app.h"
#include "vorel_types.h"

class CMeterApp;

// The meter application's timer object: it only keeps its application.
class CMeterTimer {
public:
    explicit CMeterTimer(CMeterApp* app) : m_app(app) {}
    virtual ~CMeterTimer() {}
    CMeterApp* m_app;
};

#define APP_METER_LEN 500
#define APP_METER_TIMEOUT 60000
#define APP_METER_MIN_PERIOD 30000
// The longest meter-data period: it stays a positive millisecond count.
#define APP_METER_MAX_PERIOD 0x7FFFFFFFu

class CMeterApp : public VorelApp {
public:
    // The singleton (also published in gMeterApp), made on first use.
    static CMeterApp* Instance();
    // Stops the thread and the timers, drops what is queued and destroys the application.
    static void ReleaseInstance();

    ~CMeterApp() override;

    // Print block 7, the commands, the thread "cmet" and the start-request delay.
    int Create() override;
    int Delete() override { return 0; }
    int Service() override { return ServeOne(); }
    int OnCommand(int commandId, int argc, char** argv) override;
    void RegisterCommand();

    // ---- callbacks handed to the stack API ----
    static void app_cbRegCnf(uint8_t result, uint8_t num_of_meter, vorel_meter_eb_id_item_t* items);
    static void app_cbDataCnf(uint8_t is_sps, int8_t meter_eb_id, uint8_t seq_idx, uint8_t result);
    static void app_cbDataInd(uint8_t* data, uint16_t len);
    static void app_cbDeregCnf(uint8_t result, uint8_t num_of_meter,
                               vorel_meter_eb_id_item_t* items);
    static void app_cbStopInd(void);
    static void app_cbDisconnectInd(void);
    static void app_cbParamRsp(uint8_t type, uint8_t result, vorel_parameter_info_t* info);
    static void app_cbStartResp(uint8_t result);
    static void app_cbDataResp(uint8_t seq_idx, uint8_t result);
    static void app_cbParamReqResp(uint8_t result);

    // ---- meter data; the caller holds m_mutex ----
    // Meter data of len bytes every timeout ms, max_cnt passes (65535: unlimited).
    void meter_app_data(int32_t len, uint32_t timeout, int32_t max_cnt);
    // One test payload on every registered bearer.
    void send_meter_pass();
    void start_T_METER(const char* func, int line);
    void stop_T_METER(const char* func, int line);
    // The meter-data period of a registration: max(1000 x SPS period, 30000) ms, computed wide
    // and held to APP_METER_MAX_PERIOD.
    static uint32_t meter_period(uint32_t sps_period_s);

    void cmd_mad(int argc, char** argv);
    void cmd_cmet();
    void cmd_get_param();
    void cmd_set_param(int argc, char** argv);

    CMeterTimer* m_timerInterface;
    uint8_t _num_of_meter;
    uint8_t request_num_of_meter;
    int8_t reg_meter_eb_id[DDC_MAX_METER];
    MwTimerData* T_METER_timer;
    uint32_t T_METER_start_time;
    uint32_t T_METER_timeout;
    uint32_t T_METER_try_count;
    uint32_t T_METER_max_count;
    uint32_t T_METER_data_leng;
    uint8_t is_meter_timer_trigger;
    MwTimerData* T_REPORT_LOG_timer;
    uint32_t T_LOG_start_time;
    uint32_t T_LOG_timeout;

protected:
    bool OnOwnTimer(uint16_t id, const MwTimerData* tmr) override;
    void SendStartRequest() override;

private:
    CMeterApp();
    void rcv_reg_cnf(uint8_t result, uint8_t num_of_meter, const vorel_meter_eb_id_item_t* items);
    void rcv_dereg_cnf(uint8_t result, uint8_t num_of_meter, const vorel_meter_eb_id_item_t* items);
    void rcv_timeout_meter(const MwTimerData* tmr);
    int slot_of(int8_t eb_id) const;

    static const TimerText kMeterText;
    static CMeterApp* _instance;
};

extern CMeterApp* gMeterApp;

// Command functions the shell does not register.
// "app_start [equip_id] [svc] [num_of_meter]": the start requests of both applications, the
// meter application's with these values (defaults: the device parameters).
void app_start(void* object, int argc, char** argv);
// "app_reg [num_of_meter]": the interface's meter registration request.
void app_reg(void* object, int argc, char** argv);
// "app_dereg [meter_idx_offset] [num_of_meter]": up to 30 registered bearer ids from the given
// list position to the interface's meter deregistration request.
void app_dereg(void* object, int argc, char** argv);
