// Ddc: the DDC task, the top of the gateway's stack between RRC and PDCP below and the
// applications above. It routes every message of its queue to its interface objects, reads
// config/ddc.conf, sends downlink data to PDCP behind the 2-byte DDC header, runs the DDC timers
// and holds the registries: the device registration table, the equipment statistics, the
// sequence counters and the service applications.
#pragma once

#include <stdint.h>

#include <atomic>

#include "ddc_app_cb.h"
#include "ddc_equip_info.h"
#include "ddc_msg.h"
#include "ddc_ports.h"
#include "ddc_seq_info.h"
#include "ddc_svc_app_info.h"
#include "ddc_types.h"
#include "mw_mutex.h"
#include "mw_queue.h"
#include "mw_task.h"

class DdcPdcp;
class DdcRrc;
class DdcTimer;
class DdcApp;
class MwTimerData;
class MwConfReader;

// Shell command ids of the DDC task.
enum ddc_command_t {
    DDC_CMD_DDC = 1,
    DDC_CMD_MT,
    DDC_CMD_PT,
    DDC_CMD_RT,
    DDC_CMD_DT,
    DDC_CMD_TL_PRD,
    DDC_CMD_DDC_REPORT,
    DDC_CMD_GET_TL,
    DDC_CMD_MDM_INIT,
    DDC_CMD_SIM_DDC,  // stand-in board only
};

// Bits of the one-shot timers whose expiry has reached the queue (m_timer_expired).
enum ddc_timer_bit_t : uint32_t {
    DDC_TMR_T3450 = 0x01,
    DDC_TMR_T3451 = 0x02,
    DDC_TMR_T_CA_SETUP = 0x04,
    DDC_TMR_T_ECHO = 0x08,
    DDC_TMR_T3402 = 0x10,
    DDC_TMR_T3410 = 0x20,
    DDC_TMR_T3411 = 0x40,
    DDC_TMR_EST_CNF = 0x80,
};

#define DDC_T3450_TIMEOUT 3000
#define DDC_T3451_TIMEOUT 3000
#define DDC_T_CA_SETUP_TIMEOUT 5000
#define DDC_T_ECHO_TIMEOUT 5000
#define DDC_T_SVC_ECHO_TIMEOUT 5000
#define DDC_T3402_TIMEOUT 10000
#define DDC_T3411_TIMEOUT 10000
#define DDC_APP_PORT 50000
#define DDC_LOG_PORT 20000

class Ddc : public MwTask {
public:
    // The singleton, created (and published in gDdc) on first use.
    static Ddc* Instance();
    // Stops the thread, destroys the task and clears the slot and gDdc.
    static void ReleaseInstance();

    ~Ddc() override;

    int Create() override;
    // Waits at most timeout_ms for the UDP link to app and the log link to open their ports:
    // 0 when both are bound, else -1 after a line naming each port that is not.
    int CheckLinksOpen(int timeout_ms);
    int Delete() override { return 0; }
    int Service() override;
    int OnCommand(int commandId, int argc, char** argv) override;
    // Routes one block by its source number; the block is handed on or released.
    void ProcessMblk(MwMsgBlock* mblk);

    void RegisterPrintMask();
    void RegisterCommand();
    // Reads config/ddc.conf under the executable's directory; missing, the defaults stay. The
    // settings refused (each said with its file and line, the value before kept), or -1 when the
    // file cannot be opened. Start-up reads it before the prompt; Create reads it when start-up
    // did not.
    int ReadDdcConfig();
    // Reads config lines from path (ReadDdcConfig's work).
    int ReadDdcConfigFile(const char* path);
    int CreateSocket();
    int CreateLog();

    // Downlink data of the application side (is_sps, meter_eb_id and obj_ptr unused).
    uint8_t SendData(uint16_t rnti, uint8_t is_sps, int8_t meter_eb_id, uint8_t svc_id,
                     uint8_t seq_index, uint8_t data_offset, uint16_t data_leng, MwMsgBlock* msgBlk,
                     void* obj_ptr);
    // Sends data_leng bytes at msgBlk's read pointer to PDCP behind the DDC header: 0, 6 (not
    // registered), 11 (too little headroom), 16 (more than the block holds), 12 (no copy for
    // PDCP could be made or delivered). The block stays the caller's.
    uint8_t SendData_gw(uint16_t rnti, uint8_t svc_id, uint8_t seq_index, uint8_t data_offset,
                        uint16_t data_leng, MwMsgBlock* msgBlk);
    // Writes the DDC header in the 2 bytes in front of the read pointer; returns 2.
    int make_pdu(MwMsgBlock* msgBlk, int8_t eb_id, uint8_t eb_sn, uint8_t svc_id);
    static void make_app_dummy_data_msg_header(uint8_t* pdu, uint8_t seq_idx, int8_t meter_eb_id,
                                               uint8_t is_return, uint8_t context_id,
                                               uint16_t sdu_leng, uint16_t return_wait_ms,
                                               uint16_t send_count, uint16_t send_max);

    // ---- timers ----
    void start_T3450(const char* func, int line);
    void start_T3451(const char* func, int line);
    void start_T_CA_SETUP();
    void start_T_ECHO();
    void start_T_SVC_ECHO(DdcSvcAppInfo* obj);
    void stop_T3450(const char* func, int line);
    void stop_T3451(const char* func, int line);
    void stop_T_CA_SETUP(const char* func, int line);
    void stop_T_ECHO(const char* func, int line);
    void stop_T_SVC_ECHO(DdcSvcAppInfo* obj, const char* func, int line);
    void start_T3402(const char* func, int line);
    void start_T3410(const char* func, int line);
    void start_T3411(uint8_t num_of_meter, const char* func, int line);
    void start_callback_est_cnf(uint32_t timeout);
    void stop_T3402(const char* func, int line);
    void stop_T3410(const char* func, int line);
    void stop_T3411(const char* func, int line);
    void stop_callback_est_cnf(const char* func, int line);
    void ResetTimer();
    // The device side's establishment: 0 (request sent), 1 connected, 2 an establishment is
    // under way, 3 more than 30 meters.
    uint8_t EstablishRequest(uint32_t equip_id, uint8_t svc_type, uint8_t num_of_meter);
    // Whether T3410 runs (its handle kept and its expiry not yet come).
    bool T3410_running() const {
        return T3410_timer != nullptr && (m_timer_expired & DDC_TMR_T3410) == 0;
    }
    // Restarts T3410 with timeout (ms) for reason (t3410_reason_t).
    void restart_T3410(uint32_t timeout, uint8_t reason, const char* func, int line);
    // Called for every timer expiry as it is taken from the queue: the current one-shot timer
    // it belongs to is marked expired, so that its handle (back in the pool once the expiry is
    // handled) is never used again.
    void NoteTimerExpiry(MwMsgBlock* mblk);

    void Reset();
    void InitStat();
    void init_ebid_info();
    void show_info();
    void show_info__seq(int16_t rnti);
    // DDC's columns of the time-line report (row type 0 to 3 titles, 4 values).
    void print_time_line(int type, char* buf, int* total_len);

    // ---- registration table ----
    void RegTrigRntiRegInfo(uint16_t rnti, uint8_t tier_depth, uint32_t equip_id,
                            uint8_t num_of_meter, const char* func, int line);
    // Entry e, freed for the new registration of rnti / equip_id, ends: app (when told of it)
    // and every service application hear it unless the new one's indication replaces it.
    void TellEndOf(const ddc_rnti_reg_info_t& e, uint16_t rnti, uint32_t equip_id);
    int SetRegCplt_rnti_reg_info(uint16_t rnti, const char* func, int line);
    void ReregTrigRntiRegInfo();
    // REG_TRIG or REG_CPLT -> DEREG_TRIG: 0 when app was told of the registration (its answer
    // is awaited), 1 when not (the caller tells the service applications and ends it); 2 for
    // an entry in DEREG_TRIG already, -1 for none.
    int8_t DeregTrigRntiRegInfo(uint16_t rnti);
    void RegNoneRntiRegInfo(uint16_t rnti);
    int16_t IsRegRntiRegInfo(uint16_t rnti);
    bool GetFirstRegCpltRnti(uint16_t* rnti);
    ddc_rnti_reg_info_t* GetRegCpltRntiInfo(uint16_t rnti);
    ddc_rnti_reg_info_t* GetDeregTrigRntiInfo(uint16_t rnti);
    ddc_rnti_reg_info_t* GetRegRntiInfo(uint16_t rnti);
    ddc_rnti_reg_info_t* GetRntiInfo(uint16_t rnti);
    // The entry in REG_TRIG or REG_CPLT that device_id names in naming (an identifier type, or
    // DDC_NAMING_OF_LINK for the one the CA set-up fixed).
    ddc_rnti_reg_info_t* GetRegDeviceInfo(uint32_t device_id, uint8_t naming = DDC_NAMING_OF_LINK);
    ddc_rnti_reg_info_t* GetDeregTrigDeviceInfo(uint32_t device_id);
    // The identifier type naming stands for.
    uint8_t NamingType(uint8_t naming) const;
    // The device id of entry e in naming.
    uint32_t DeviceIdOf(const ddc_rnti_reg_info_t& e, uint8_t naming = DDC_NAMING_OF_LINK) const;
    void dataIndCnt_rnti_reg_info(uint16_t rnti);
    void RegRntiDataCnf(uint16_t rnti);
    void RegRntiDataReqCnt(uint16_t rnti);

    // ---- equipment statistics ----
    DdcEquipInfo* EquipInfoOf(uint16_t rnti);
    void regIndCnt_equip_info(uint16_t rnti, uint32_t equip_id, uint8_t vorel_attach);
    void deregEquipInfoCnt(uint16_t rnti);
    void rcvDataCnt_equip_info(uint16_t rnti, uint8_t svc_id, uint8_t seq_idx);
    void indCnt_EquipInfo(uint16_t rnti, int eb_id, int rb_id);
    void checkMeterLossCnt_EquipInfo(uint16_t rnti, int eb_id, int rb_id, uint8_t sn);
    void ondReqEquipInfoCnt(uint16_t rnti);
    void ondCnfEquipInfoCnt(uint16_t rnti);
    void indTotalCnt(int eb_id, int rb_id);
    // Device role: the equipment records of the end devices behind this device.
    DdcEquipInfo* AllocEquipInfo(uint16_t rnti, uint32_t equip_id);
    DdcEquipInfo* GetEquipInfo(uint32_t equip_id, uint8_t is_print, const char* func, int line);
    void endDeviceIndCnt_equip_info(uint16_t rnti, uint32_t equip_id, uint8_t vorel_attach);

    // ---- sequence counters ----
    DdcSeqInfo* allocSeqInfo(uint8_t svc_id);
    void seqInfo__snd_cnt(uint8_t svc_id, uint8_t seq_idx);
    void seqInfo__cnf_cnt(uint8_t svc_id, uint8_t seq_idx);

    // ---- service applications (under svc_obj_mutex) ----
    DdcSvcAppInfo* regSvcAppInfo(uint8_t svc_id, uint32_t ip, uint16_t port);
    void deregSvcAppInfo(uint8_t svc_id, uint32_t ip, uint16_t port, uint8_t is_print);
    DdcSvcAppInfo* isSvcAppInfo(uint8_t svc_id, uint8_t is_print);
    // The naming of the service application registered for svc_id from ip:port, as its
    // registration's answer told it; DDC_NAMING_OF_LINK for any other sender.
    uint8_t NamingOfSvcApp(uint8_t svc_id, uint32_t ip, uint16_t port);
    ddc_svc_obj_t* IsSvcObj(uint8_t svc_id, uint8_t is_print);
    // The registration (deregistration) indication of rnti to every service application.
    void sndRegInd_toSvcAppInfo(uint16_t rnti, uint8_t svc_type, uint8_t tier_depth);
    void sndDeregInd_toSvcAppInfo(uint16_t rnti);

    // ---- neighbours ----
    const DdcPorts& ports() const { return m_ports; }
    void SetPorts(const DdcPorts& ports) { m_ports = ports; }

    DdcPdcp* m_pdcpInterface;
    DdcRrc* m_rrcInterface;
    DdcTimer* m_timerInterface;
    DdcApp* m_appInterface;

    // Device-side session (not used by the gateway).
    uint32_t _equip_id;
    uint16_t _rnti;
    uint8_t state;
    uint8_t _svc_type;
    uint8_t _num_of_meter;
    uint8_t _try_num_of_meter;
    uint8_t expect_data_seq_index;
    uint8_t prev_data_seq_index;
    uint8_t rach_mode;
    uint8_t rsvd_rach_interval;
    uint8_t preamble_trans_max;
    uint8_t rach_wait_fr_count;
    int8_t reg_meter_eb_id[DDC_MAX_METER];
    int8_t reg_meter_sps_sn[DDC_MAX_METER];
    int8_t toup_meter_eb_id[DDC_MAX_METER];
    int8_t toup_meter_result[DDC_MAX_METER];
    int8_t from_meter_id[DDC_MAX_METER];
    int8_t tier_depth;
    int8_t _num_of_total_meter;
    uint8_t drb_eb_sn[2];
    uint8_t last_action;
    uint8_t t3410_try_count;
    uint32_t T3410_timeout;
    uint32_t cbEstCnf_timeout;
    uint8_t m_t3410_reason;

    // Counters.
    uint32_t on_demand_eb_tx_cnt[2];
    uint32_t on_demand_eb_rx_cnt[2];
    uint32_t reg_meter_eb_rx_cnt[DDC_MAX_METER];
    uint32_t reg_meter_eb_but_on_demand_rx_cnt[DDC_MAX_METER];
    uint32_t data_ind_cnt;
    uint32_t data_req__meter_cnt;
    uint32_t data_cnf__meter_cnt;
    uint32_t data_cnf__err_meter_cnt;
    uint32_t data_req__meter_ond_cnt;
    uint32_t data_cnf__meter_ond_cnt;
    uint32_t data_cnf__err_meter_ond_cnt;
    uint32_t data_req__svc_ond_cnt;
    uint32_t data_cnf__svc_ond_cnt;
    uint32_t data_cnf__svc_ond_err_cnt;

    // Registries.
    MwQueue<DdcEquipInfo> m_equipQueue;
    MwQueue<DdcSeqInfo> m_seqInfoQueue;
    uint16_t rnti_reg_info_index;
    ddc_rnti_reg_info_t rnti_reg_info[DDC_RNTI_REG_NUM];
    DdcEquipInfo equip_info[DDC_EQUIP_NUM];
    MwMutex* svc_obj_mutex;
    MwQueue<DdcSvcAppInfo> svc_app_info;
    QueueBase svc_obj_q;

    // Link to app. The ddc thread sets it; the shell and the roads' harness read it.
    std::atomic<uint8_t> is_gw_app_connected;
    uint8_t m_use_app_crc : 1;
    MwTimerData* T3450_timer;
    MwTimerData* T3451_timer;
    MwTimerData* T_CA_SETUP_timer;
    MwTimerData* TECHO_timer;
    uint32_t T3450_start_time;
    uint32_t T3451_start_time;
    uint32_t T_CA_SETUP_start_time;
    uint32_t TECHO_start_time;
    MwTimerData* T3410_timer;
    MwTimerData* T3411_timer;
    MwTimerData* T3402_timer;
    MwTimerData* cbEstCnf_timer;
    uint32_t T3410_start_time;
    uint32_t T3411_start_time;
    uint32_t T3402_start_time;
    uint32_t cbEstCnf_start_time;
    uint16_t ca_setup_req__seq_index;
    uint16_t ca_setup_rsp__seq_index;
    uint16_t req_seq_index;
    uint16_t rsp_seq_index;
    uint32_t echo_req_cnt;
    uint32_t echo_rsp_cnt;
    uint32_t vorel_boot_time;
    uint32_t app_boot_time;
    uint8_t device_identifier_type;
    char app_peer_ip[16];
    uint32_t app_peer_port;
    // The only address and port the UDP log link accepts its viewer from ("log_peer_ip=",
    // "log_peer_port=").
    char log_peer_ip[16];
    uint32_t log_peer_port;

    // Stack API callbacks of an in-process application.
    ddc_cb_reg_cnf_t _cbRegCnf;
    ddc_cb_data_cnf_t _cbDataCnf;
    ddc_cb_data_ind_t _cbDataInd;
    ddc_cb_reg_cnf_t _cbDeregCnf;
    ddc_cb_ind_t _cbStopInd;
    ddc_cb_ind_t _cbDisconnectInd;
    ddc_cb_param_rsp_t _cbParamRsp;

    // One-shot timers whose expiry reached the queue while current (ddc_timer_bit_t).
    uint32_t m_timer_expired;

private:
    Ddc();
    // One config line (its end cut): sets app_peer_ip, app_peer_port, log_peer_ip or
    // log_peer_port.
    void ApplyDdcConfigLine(MwConfReader& reader, const char* line);
    bool m_config_read = false;
    // The shared work of the one-shot stops: logs and, unless its expiry came, stops it.
    void StopOneShot(MwTimerData*& handle, uint32_t& start, uint32_t bit, const char* name,
                     const char* who, const char* func, int line);
    MwTimerData* StartNamed(MwTimerData*& handle, uint32_t& start, uint32_t bit, uint32_t id,
                            uint32_t timeout, const MwTimerParam* param, uint32_t count);
    int cmd_ddc(int argc, char** argv);
    int cmd_ddc_report(int argc, char** argv);
    int cmd_mdm_init();

    static Ddc* _instance;
    DdcPorts m_ports;
};

extern Ddc* gDdc;
