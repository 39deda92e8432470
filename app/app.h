// App: the task that owns all of app's state (the device table, DDC's boot time, the echo
// indexes, the timers and the counters) and routes every message of its queue: DDC's messages
// from the socket task, TAP frames and timer expiries.
#pragma once

#include <stdint.h>

#include "app_nidd_conf.h"
#include "app_types.h"
#include "mw_task.h"
#include "mw_timer.h"

class AppVorel;
class AppTimer;
class AppTuntap;
class CAppNidd;

#define APP_RETURN_DATA_WORDS 7
// Test-data returns that may wait at once, each on a timer of its own.
#define APP_RETURN_DATA_SLOTS 64

// One return-data timer and what it carries: its seven words (stack id, four header words, peer
// address, peer port) and the equipment id of the device it was started for.
struct app_return_data_t {
    MwTimerData* timer;
    uint32_t start_time;
    uint32_t equip_id;
    uint32_t words[APP_RETURN_DATA_WORDS];
};

class App : public MwTask {
public:
    // The singleton, created (and published in gApp) on first use.
    static App* Instance();
    static void ReleaseInstance();

    ~App() override;

    using MwTask::Create;
    // Stores the service id, switches the print block on, registers the shell commands and
    // starts the thread "app"; in service mode the registration delay starts towards the
    // socket's DDC.
    int Create(uint8_t svc_id);
    int Delete() override { return 0; }
    // One message per wake-up: -1 on an empty queue.
    int Service() override;
    void TestPrint();

    bool is_master_app_mode() const { return _svc_id == 0; }
    // The console commands, in their order of the command table.
    void RegisterShellCommands();

    // ---- device table ----
    void init_rnti_reg_info(const char* func, int line);
    // True when the device has its entry afterwards (found or added), false on a full table.
    bool add_rnti_reg_info(uint32_t device_id, uint8_t tier_depth, int is_print);
    void del_rnti_reg_info(uint32_t rnti);
    // Frees every entry but spare that holds equip_id under a stack id other than rnti.
    void del_rnti_reg_info__with_equipid(uint32_t equip_id, uint32_t rnti,
                                         const app_rnti_reg_info_t* spare);
    // Takes stack id rnti from every entry but holder: DDC gave it to holder's device.
    void drop_rnti_of_others(uint32_t rnti, const app_rnti_reg_info_t* holder);
    // Frees the entry e itself (one found by its wire device id).
    void del_reg_info(app_rnti_reg_info_t* e, const char* func);
    // The entry holding stack id rnti; an entry without its device information holds none.
    app_rnti_reg_info_t* get_rnti_reg_info(uint32_t rnti);
    app_rnti_reg_info_t* get_equipid_reg_info(uint32_t equip_id);
    app_rnti_reg_info_t* get_reg_info(uint32_t device_id);
    app_rnti_reg_info_t* get_rnti_reg_info__ip(uint32_t ip);
    void set_rnti_reg_info__ip_port(uint32_t rnti, uint32_t ip, uint16_t port);
    void init_rnti_reg_info__seq_idx();
    uint32_t get_first_active_rnti() const;
    uint32_t get_active_rnti_count() const;
    int is_rnti_reg_info(uint32_t rnti) const;
    // The wire device id of an entry, by the identifier type.
    uint32_t wire_device_id(const app_rnti_reg_info_t* e) const;
    static const char* get_app_rnti_info_state(uint8_t state);

    // ---- timers ----
    void start_TDATA(uint32_t rnti, uint32_t leng, uint32_t cnt, const char* func, int line);
    void stop_T_DATA(const char* func, int line);
    // Starts a return-data timer of its own for the device holding stack id rnti; false when
    // the device has no entry or every return timer waits.
    bool start_T_RETURN_DATA(uint32_t rnti, const uint32_t* header_words, uint32_t timeout,
                             uint32_t peer_ip, uint16_t peer_port, const char* func, int line);
    // Stops every return-data timer.
    void stop_T_RETURN_DATA(const char* func, int line);
    // The return-data timers that still wait.
    uint32_t return_data_pending() const;
    void start_SVC_REG_REQ(uint32_t timeout, uint32_t peer_ip, uint16_t peer_port);
    void stop_SVC_REG_REQ(const char* func, int line);
    void start_wait_SVC_REG_RSP(uint32_t timeout, uint32_t peer_ip, uint16_t peer_port,
                                const char* func, int line);
    void stop_wait_SVC_REG_RSP(const char* func, int line);
    void start_T_SVC_ECHO();
    void stop_T_SVC_ECHO(const char* func, int line);
    void start_T_get_param(uint32_t rnti, uint32_t param_num, uint32_t timeout, uint32_t type);
    void stop_T_get_param(const char* func, int line);
    void start_T_device_release(uint32_t rnti, uint32_t timeout);
    void stop_T_device_release(const char* func, int line);

    // DDC's boot time as last received: written in the "app" thread, also read by the socket
    // thread for its echo line.
    void set_vorel_boot_time(uint32_t t) {
        __atomic_store_n(&vorel_boot_time, t, __ATOMIC_RELAXED);
    }
    uint32_t get_vorel_boot_time() const {
        return __atomic_load_n(&vorel_boot_time, __ATOMIC_RELAXED);
    }

    // The status dump of the shell command "app".
    void show_info();

    AppVorel* m_vorelInterface;
    AppTimer* m_timerInterface;
    AppTuntap* m_tuntapInterface;
    CAppNidd* m_niddInterface;
    uint8_t _svc_id;
    uint8_t is_return_trig;
    MwTimerData* T_DATA_timer;
    uint32_t T_DATA_start_time;
    uint32_t T_DATA_try_count;
    uint32_t T_DATA_timeout;
    uint32_t T_DATA_repeat;
    // What "ad" asked for and the "app" thread has still to send (left 0: nothing).
    app_test_req_t test_return;
    uint32_t app_boot_time;
    uint32_t vorel_boot_time;
    uint8_t device_identifier_type;
    // The return-data timers, each with its own words: the timer's own parameter record holds
    // four.
    app_return_data_t T_RETURN_DATA[APP_RETURN_DATA_SLOTS];
    MwTimerData* T_SVC_REG_REQ_timer;
    uint32_t T_SVC_REG_REQ_start_time;
    MwTimerData* T_wait_SVC_REG_RSP_timer;
    uint32_t T_wait_SVC_REG_RSP_start_time;
    MwTimerData* T_SVC_ECHO_timer;
    uint32_t T_SVC_ECHO_start_time;
    uint16_t req_seq_index;
    uint16_t rsp_seq_index;
    uint32_t echo_req_cnt;
    uint32_t echo_rsp_cnt;
    MwTimerData* T_get_param;
    uint32_t t_get_param_type;
    MwTimerData* T_device_release;
    uint16_t rnti_reg_info_index;
    // Where the next round of questions for missing device information starts.
    uint16_t device_info_ask_index;
    app_rnti_reg_info_t rnti_reg_info[APP_MAX_RNTI_REG_INFO];
    uint32_t m_log_print_equip_id;
    uint32_t dummy_data_rcv_count;
    uint32_t dummy_data_snd_count;
    uint32_t dummy_data_cnf_count;
    char m_my_str_tun_ip[16];
    uint32_t m_my_u_tun_ip;
    uint8_t m_netmask_bit;
    uint16_t m_num_of_ip_pool;
    // config/nidd.conf as read at construction; the NIDD sessions take their device port and
    // application server from it.
    app_nidd_conf_t m_nidd_conf;

    // Values of config/nidd.conf refused at construction (each said with its file and line).
    int m_nidd_refused = 0;

private:
    void readNiddConfig();
    App();
    // Frees entry i (its log file closed); line names the deleting operation.
    void free_entry(int i, const char* line_fmt, const char* func, uint32_t rnti);
    // Gives an entry's address back to the NIDD pool.
    void put_entry_ip(app_rnti_reg_info_t& e);
    // Starts a timer on this task and stamps its start.
    MwTimerData* start(uint32_t id, uint32_t timeout, const MwTimerParam* p, uint32_t count,
                       uint32_t* start_time);

    static App* _instance;
};

extern App* gApp;

// The wall clock's second of the minute (upper 16 bits) and milliseconds (lower 16 bits).
uint32_t get_phy_time();
