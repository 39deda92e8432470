// The device role of the RRC task: the RRC of a device or relay node. It synchronises to a
// gateway or relay, attaches, registers its meters and relays the attachment of child devices
// one tier deeper. It keeps its own context and the contexts of relayed children in a list, the
// records of children attaching through it, its radio settings (DeviceRrcDB, from the device
// parameter block), its timers and the relay-link requests of its children. kesagw fills the
// one RRC slot with the gateway role and never creates this one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mw_queue.h"
#include "relay_link_resource.h"
#include "rlr_request.h"
#include "rrc.h"
#include "rrc_context.h"
#include "rrc_durations.h"
#include "rrc_messages.h"
#include "rrc_print.h"
#include "rrc_text.h"

class MwMsgBlock;
class MwTimerData;
struct Kesa_device_param_t;
struct mac_rrc_get_sps_resource_req_t;
struct mac_rrc_rsync_cnf_t;
struct mac_rrc_sib_cnf_t;
struct mac_rrc_channel_report_rsp_t;
struct meter_id_item_t;
struct rrc_mac_get_sps_resource_rsp_t;

// The device's radio settings, from the device parameter block (the low bits of each 32-bit
// value).
class DeviceRrcDB {
public:
    void Show() const;

    uint16_t m_cell_id = 100;
    uint8_t m_ch_index = 0;
    uint8_t m_num_ch = 1;
    uint16_t m_num_fr = 900;
    uint8_t m_num_sf = 10;
    uint8_t m_num_sf_relay = 5;
    uint8_t m_num_sf_relay_sps = 2;
    uint8_t rsvd = 0;
    uint16_t m_rf_band = 380;
    uint8_t m_size_pre = 0;
    uint8_t m_auto_sync = 1;
    uint8_t m_tier = 0;
    uint8_t m_service_mode = 0;
    uint16_t m_relay_target = 0;
    uint8_t m_is_relay_master = 0;
    uint8_t m_gw_first = 0;
};

// The gateway or relay a device is synchronised to, or a candidate relay.
struct sync__dev_info_t {
    uint16_t dev_id;
    uint8_t is_odd_frame;
    uint8_t ref_sig_pwr;
};

// What a random access asks for.
enum rrc_rach_type : uint8_t {
    rach_type_sib = 0,  // a relay's system information
    rach_type_con = 1,  // a connection
};

enum rrc_rsync_mode_type : uint8_t {
    rsync_mode__sync_req = 0,
    rsync_mode__sib_req = 1,
    rsync_mode__con_req = 2,
};

// Releases of the connection-release timer.
enum rrc_conn_rel_proc_type : uint8_t {
    conn_rel_proc__none = 0,
    conn_rel_proc__est_cnf_fail = 1,
    conn_rel_proc__stop_ind = 2,
};

// Causes of a re-establishment request the device makes.
enum rrc_reestablish_req_cause_type : uint8_t {
    rrc_reestablish_req__cause__out_of_sync = 1,
    rrc_reestablish_req__cause__rel_cmd__reestablish = 5,
};

// A radio time as the device keeps it: hyperframe modulo 4, frame.
struct rrc_radio_time_t {
    uint16_t hfn : 2;
    uint16_t frame : 14;
};

constexpr int RRC_MAX_RELAY_CANDIDATES = 10;

// Tests of the device procedures the shell sets (0: none).
extern int is_sync_test;

class DeviceRrc : public Rrc {
public:
    // The instance slot; when it is empty a device role is made and put there first. A slot
    // already filled (by the gateway role) is given back as it is.
    static Rrc** Instance();
    // Destroys the object in the slot and empties it.
    static void ReleaseInstance();

    DeviceRrc();
    ~DeviceRrc() override;

    DeviceRrc* device_role() override { return this; }
    // A context whose release is under way takes no further step of a configuration chain.
    bool is_releasing_step(const RrcContext* ctxt, const char* func) override;

    // Settings from the device parameter block, print block, shell commands, thread "dev_rrc".
    // 0, or -1 when the thread cannot start.
    int Create() override;
    int Put(MwMsgBlock* mblk) override;
    int Service() override;
    void ProcessMblk(MwMsgBlock* mblk) override;
    void proc_rcv_timer_rrc(MwMsgBlock* mblk) override;
    void proc_rcv_mac_rrc(MwMsgBlock* mblk) override;
    void proc_rcv_rlc_rrc(MwMsgBlock* mblk) override;
    void proc_rcv_pdcp_rrc(MwMsgBlock* mblk) override;
    void proc_rcv_ddc_rrc(MwMsgBlock* mblk) override;

    void Reset();
    void ResetTimer();
    void RegisterPrintMask();
    void RegisterCommand();

    // ---- settings ----
    // Takes the settings and the SPS period from the device parameter block (the ports').
    void read_device_config();
    void read_device_config(const Kesa_device_param_t& param);
    // Runs the lines of config/shell_cmd_dev.conf under the program's directory through the
    // shell, as the gateway does with config/shell_cmd.conf.
    void read_config__shell_command();
    // Sets the SPS period (frames); a period of 0 is refused with a line and the one in use stays.
    void set_sps_period(uint32_t period, const char* func);

    // ---- contexts: the own context first, then the listed ones in order ----
    RrcContext* IsRrcContext(uint32_t equip_id, uint8_t link);
    RrcContext* GetRrcContext_any(uint16_t rnti, uint8_t is_print, const char* func, int line);
    using Rrc::GetRrcContext;
    RrcContext* GetRrcContext(uint16_t rnti, uint8_t link, int print, const char* func,
                              int line) override;
    void RemoveRrcContext(uint16_t rnti, uint8_t is_print, const char* func, int line);
    void RemoveRrcContext(uint16_t rnti, uint8_t link, uint8_t is_print, const char* func,
                          int line) override;
    RrcContext* AllocRrcContext(uint16_t rnti, uint8_t link);
    // The own context, booked like the listed ones; null when memory fails.
    RrcContext* AllocOwnContext();
    // The own context goes with everything of its attach or connection: the role's timers stop
    // and no answer awaited for it is taken any more.
    void end_own_context();
    void set_state_fl(RrcContext* ctxt, uint8_t state, const char* func);
    void set_contxt_to_connected(uint16_t rnti);
    void sync_fail_cnt();

    // ---- temporary-C-RNTI records of children attaching through this device ----
    void putTcrntiCtxt(uint16_t tcrnti, uint8_t tpc, const RrcConnectionReq* req);
    void delTcrntiCtxt(uint32_t equip_id);
    void delTcrntiCtxt_with_tcrnti(uint16_t tcrnti);
    RrcTcrntiContext* searchTcrntiCtxt(uint32_t equip_id);
    RrcTcrntiContext* searchTcrntiCtxt_with_crnti(uint16_t crnti, uint8_t is_print);
    RrcTcrntiContext* searchTcrntiCtxt_with_tcrnti(uint16_t tcrnti, uint8_t is_not_exist,
                                                   const char* func);
    void showTcrntiCtxt() const;

    // ---- a child's contexts from its connection configuration ----
    void create_master_ctxt(uint16_t return_rnti, RrcTcrntiContext* tcrnti_ctxt,
                            const RrcConnectionConfiguration& msg);
    // Whether the slave link was made (and its configuration started).
    bool create_slave_ctxt(uint16_t relay_end_rnti, RrcTcrntiContext* tcrnti_ctxt,
                           const RrcConnectionConfiguration& msg);
    void create_m6_tcrnti_ctxt(RrcTcrntiContext* tcrnti_ctxt, uint8_t link,
                               const RrcConnectionConfiguration& msg);

    // ---- the MAC's direct SPS query (no lock) ----
    void GetSpsResource(mac_rrc_get_sps_resource_req_t* req, rrc_mac_get_sps_resource_rsp_t* rsp);

    // ---- durations (ms, unsigned 32-bit) ----
    // M, P and N of the own connection configuration, with the service mode and subframes of
    // the settings.
    RrcPollConst get_poll_const_info() const;
    uint32_t get_wait_for_m7_timeout(uint32_t dl_tier_depth, uint32_t ul_tier_depth) const;
    uint32_t get_ul_retx_timeout() const;
    uint32_t get_wait_for_m7OK_m8_timeout(uint32_t tier_depth, uint32_t meter_num) const;
    uint32_t get_relay_WF_M6_timeout() const;

    // ---- timers ----
    void start_T300();
    void stop_T300(const char* caller, int line);
    void start_T301(RrcContext* ctxt);
    void stop_T301(const char* caller, int line);
    void start_T302(uint16_t rnti);
    void stop_T302(const char* caller, int line);
    void start_T310(uint16_t rnti);
    void stop_T310();
    void start_T311();
    void stop_T311();
    void start_conn_rel_timer(uint8_t rel_proc, uint8_t report_type);
    void stop_conn_rel_timer();
    void start_WF_M_timer(RrcContext* ctxt, uint32_t timeout, uint8_t wait_for);
    void stop_WF_M_timer(RrcContext* ctxt);
    void start_WF_M6(uint16_t tcrnti);
    void stop_WF_M6(RrcTcrntiContext* tcrnti_ctxt);
    void start_sync_timer();
    void stop_sync_timer();
    void start_sib_timer();
    void stop_sib_timer();

    // ---- the fan-out to PDCP over a context and its relayed descendants ----
    void proc_rrc_pdcp_suspend_req(uint16_t rnti, uint8_t link);
    void proc_rrc_pdcp_reestablish_req(uint16_t rnti, uint8_t link);
    virtual void proc_rrc_pdcp_rnti_release_req(uint16_t rnti, uint8_t link);
    void proc_rrc_pdcp_rnti_release_req_all();

    // ---- requests of the device role ----
    int snd_rrc_mac_stop_req();
    int snd_rrc_mac_rach_req(uint8_t rach_type, uint16_t cell_id, uint8_t is_odd_fr);
    int snd_rrc_ddc_est_cnf(uint16_t rnti, uint32_t est_cnf_timeout, uint8_t result,
                            uint8_t reason);
    int snd_rrc_ddc_reg_cnf(uint16_t rnti, uint8_t result);
    int snd_rrc_ddc_dereg_cnf(uint16_t rnti, uint8_t result);
    int snd_rrc_ddc_m6_ind(uint8_t tier_depth, uint16_t retx_timeout, uint16_t retx_count,
                           uint8_t sr_count);
    int snd_rrc_ddc_end_device_ind(uint16_t rnti, uint32_t equip_id, uint8_t state,
                                   uint8_t vorel_attach);
    int snd_rrc_ddc_wait_for_est_cnf(uint32_t timeout);
    int snd_rrc_mac_ctxt_info_req(uint16_t tcrnti, uint16_t crnti);
    int snd_rrc_mac_rlr_set_req(const RelayLinkRscCmd& msg);
    // Makes this device a relay master when it has a relay RNTI and may have a tier below it.
    void proc_rrc_mac_relay_master_req();
    int snd_rrc_mac_relay_master_req();
    // The release request for rnti on its signalling bearer.
    int MakeRrcReleaseRequest(uint16_t rnti);

    // The listing of the shell's "rrc": everything (rnti 0xFFFF) or one context.
    void Show(uint16_t rnti, uint8_t link, uint8_t detail);

    RrcContext* m_ctxt = nullptr;
    RrcConnectionConfiguration m_rrcConnectionConfiguration;
    DeviceRrcDB m_devDB;
    RrcMasterInformationBlock master_mib;
    uint8_t m_rsync_mode : 3;
    uint8_t m_syncreq_is_rsync : 1;
    uint8_t m_divide_meter_register : 1;
    uint8_t m_rsvd_001 : 3;
    uint8_t m_sync_fail_cnt = 0;
    uint8_t m_sib_fail_cnt = 0;
    uint8_t m_num_of_relay_device = 0;
    sync__dev_info_t m_sync_target = {0, 0, 0};
    sync__dev_info_t m_relay_dev_candi_list[RRC_MAX_RELAY_CANDIDATES] = {};
    uint8_t m_candi_dev_seq = 0;
    uint8_t m_det_num = 0;
    uint16_t m_syncreq__target_dev_id = 0;
    int16_t m_sps_trig_sfn = 900;
    rrc_radio_time_t m_recv_M8 = {0, 900};
    rrc_radio_time_t m_ddc_est_cnf = {0, 900};
    int16_t m_sps_start = -1;
    int16_t m_sps_end = -1;
    uint8_t m_t302 = 0;
    uint8_t m_t310 = 0;
    uint8_t m_n310 = 255;
    uint8_t m_n311 = 0;
    uint8_t m_n312 = 0;
    uint8_t m_n320 = 0;
    uint8_t m_relay_tx_pwr = 20;
    int8_t m_relay_rx_pwr = -80;
    // The MAC's answer to the common configuration request of the own attach is awaited.
    uint8_t m_wait_common_config = 0;
    MwTimerData* m_timer_Sync = nullptr;
    MwTimerData* m_timer_SIB = nullptr;
    MwTimerData* m_timer_Rel = nullptr;
    MwTimerData* m_timer_T300 = nullptr;
    MwTimerData* m_timer_T301 = nullptr;
    MwTimerData* m_timer_T302 = nullptr;
    MwTimerData* m_timer_T310 = nullptr;
    MwTimerData* m_timer_T311 = nullptr;
    uint32_t m_sync_start_time = 0;
    uint32_t m_SIB_start_time = 0;
    uint32_t m_Rel_start_time = 0;
    uint32_t m_T300_start_time = 0;
    uint32_t m_T301_start_time = 0;
    uint32_t m_T302_start_time = 0;
    uint32_t m_T310_start_time = 0;
    uint32_t m_T311_start_time = 0;
    uint32_t m_sync_timeout = 0;
    uint32_t m_SIB_timeout = 0;
    uint32_t m_Rel_timeout = 0;
    uint32_t m_T300_timeout = 0;
    uint32_t m_T301_timeout = 0;
    uint32_t m_T302_timeout = 0;
    uint32_t m_T310_timeout = 0;
    uint32_t m_T311_timeout = 0;
    RelayLinkResource m_RLR;
    RLRRequest m_rlr_req;
    MwQueue<RrcContext> m_rrcQueue;
    MwQueue<RrcTcrntiContext> m_tcrntiQueue;

    // ---- the attach (its handlers are reached through the dispatchers) ----
    void rcv_ddc_rrc_est_req(MwMsgBlock* mblk);
    void rcv_mac_rrc_sync_cnf(MwMsgBlock* mblk);
    void rcv_mac_rrc_common_config_rsp(MwMsgBlock* mblk);
    void rcv_mac_rrc_rach_cnf(MwMsgBlock* mblk);
    void rcv_mac_rrc_frame_info_ind(MwMsgBlock* mblk);
    int snd_rrc_mac_sync_req(uint8_t is_rsync, uint8_t is_blind_search, uint16_t target_id,
                             uint8_t en_agc, uint8_t is_odd_sync);
    int snd_rrc_mac_common_config_req(uint16_t cell_id, uint16_t dev_id, uint8_t max_tier,
                                      uint8_t mode, int32_t init_pwr, uint8_t pre_tans_max,
                                      uint8_t ref_pwr, uint8_t rach_mode);
    int snd_rrc_mac_reestablish_req(uint16_t rnti, uint8_t cause);
    int snd_rrc_ddc_mib_ind();
    // M5 to the MAC after the random access.
    int sndRrcConnectionRequest(uint16_t rnti, uint8_t dl_snr);

    // ---- the relay search ----
    void rcv_mac_rrc_rsync_cnf(MwMsgBlock* mblk);
    void rcv_mac_rrc_sib_cnf(MwMsgBlock* mblk);
    // After each candidate's system information, failure or time-out: the next candidate, or
    // the connection through the kept relay.
    void proc_rcv_sib_cnf();
    // Synchronisation again after a lost link; the sixth failure in a row releases everything.
    void proc_reest__sync_req();
    int snd_rrc_ddc_re_sync_ind();

    // ---- supervision of the link ----
    void rcv_mac_rrc_report_ind(MwMsgBlock* mblk);
    void rcv_mac_rrc_suspend_rsp(MwMsgBlock* mblk);
    void rcv_mac_rrc_resume_rsp(MwMsgBlock* mblk);
    void rcv_mac_rrc_reestablish_cnf(MwMsgBlock* mblk);
    // A child re-establishing through this device.
    void rcv_mac_rrc_reestablish_ind(MwMsgBlock* mblk);
    void rcv_mac_rrc_release_rsp(MwMsgBlock* mblk);
    // The RLC's retransmission limit on a link.
    void rcv_rlc_rrc_report_ind(MwMsgBlock* mblk);
    void rcv_mac_rrc_relay_master_rsp(MwMsgBlock* mblk);
    int snd_rrc_mac_reestablish_rsp(uint16_t rnti, uint8_t link, uint32_t equip_id, uint8_t result);
    int sndRrcReestablishmentComplete(uint16_t rnti);
    int snd_rrc_ddc_stop_ind();
    int snd_rrc_ddc_rel_ind();

    // ---- RLC, PDCP and DDC primitives of the device role ----
    // The SPS channel's transmit side for the context's RLC.
    int snd_rrc_rlc_meter_info_req(uint16_t rnti, uint8_t link);
    // The BSR timers of the slave link's MAC configuration for RLC.
    int snd_rrc_rlc_param_req(uint16_t rnti);
    void rcv_rlc_rrc_meter_info_rsp(MwMsgBlock* mblk);
    void rcv_rlc_rrc_param_rsp(MwMsgBlock* mblk);
    void rcv_rlc_rrc_reestablish_rsp(MwMsgBlock* mblk);
    void rcv_rlc_rrc_reestablish_cplt(MwMsgBlock* mblk);
    void RecvPdcpResumeRsp(MwMsgBlock* mblk);
    void rcv_pdcp_rrc_reest_rsp(MwMsgBlock* mblk);
    void rcv_pdcp_rrc_rnti_release_rsp(MwMsgBlock* mblk);
    void RecvPdcpReportInd(MwMsgBlock* mblk);
    void rcv_ddc_rrc_sps_rx_notify(MwMsgBlock* mblk);
    // Air messages of the common channel (from RLC) and of the signalling bearer (from PDCP),
    // routed by their type.
    void rcv_rlc_rrc_pdu_ind(MwMsgBlock* mblk);
    void rcv_pdcp_rrc_pdu_ind(MwMsgBlock* mblk);
    int snd_rrc_ddc_rsync_ind(uint8_t rach_mode, uint8_t pre_tans_max, uint8_t dev_num);

    // ---- the own connection and the relaying of children (air messages by type) ----
    // A received air message: the link it came on and its bytes.
    struct DevicePdu {
        uint16_t rnti;
        uint8_t link;
        const uint8_t* data;
        int len;
    };
    // Decodes pdu into msg within its bytes; false (logged with func) when it is refused.
    template <typename M>
    static bool decode_air(M& msg, const DevicePdu& pdu, const char* func) {
        if (rrc_decode_pdu(msg, pdu.data, static_cast<size_t>(pdu.len)) >= 0)
            return true;
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x len=%d decode fail, dropped\n", func,
                 pdu.rnti, pdu.len);
        return false;
    }
    void rcv_pdcp_rrc_meter_info_rsp(MwMsgBlock* mblk);
    void rcv_rlc_rrc_meter_add_rsp(MwMsgBlock* mblk);
    void rcv_rlc_rrc_report_cnf(MwMsgBlock* mblk);
    void rcv_mac_rrc_dedicated_config_rsp(MwMsgBlock* mblk);
    // The MAC dedicated configuration of a context from its M6 copy: 0, or -1 without context
    // or delegate.
    int proc_rrc_mac_dedicated_config_req(uint16_t rnti, uint8_t link) override;
    void rcvConnectionConfiguration(MwMsgBlock* mblk);
    int sndRrcConnectionConfigComplete(RrcContext* ctxt);
    int sndMeterRegisterRequest();
    void rcvMeterRegisterResponse(MwMsgBlock* mblk);
    void rcvMeterRegisterReject(MwMsgBlock* mblk);
    void rcvConnectionReject(MwMsgBlock* mblk);
    void rcvConnectionRelease(MwMsgBlock* mblk);
    void rcvDeviceSpsResultInformation(MwMsgBlock* mblk);
    // The bearers and SPS slots of ctxt from msg, the grants of dev_ctxt's tier; failed meters
    // recorded, the first bearer added in PDCP. The number of bearers made.
    int create_sps_resource_of_ctxt(RrcContext* ctxt, RrcContext* dev_ctxt,
                                    const MeterRegisterResponse& msg);
    void proc_rrc_ddc_est_cnf();
    // Stops the PHY through the port, logs why and ends the process with exit code 1 (the
    // gateway's reboot request, or a reboot test).
    [[noreturn]] void reboot(const char* why);
    void register_banner(const RrcContext* ctxt);
    // Relaying of children.
    void rcvConnectionRequest(MwMsgBlock* mblk);
    void rcvReestablishComplete(MwMsgBlock* mblk);
    void rcvConnectionConfigurationComplete(MwMsgBlock* mblk);
    void rcvMeterRegisterRequest(MwMsgBlock* mblk);
    void rcvDeviceReleaseRequired(MwMsgBlock* mblk);
    void rcvDeviceReleaseCommand(MwMsgBlock* mblk);
    void rcvRelayLinkRscCmd(MwMsgBlock* mblk);
    void rcvRelayConnectionRequest(MwMsgBlock* mblk);
    void rcvRelayConnectionConfigurationComplete(MwMsgBlock* mblk);
    void proc_create_relay_context(const RrcConnectionConfiguration* msg);
    void proc_relayConnectionConfiguration(RrcContext* end_dev_ctxt);
    void proc_relayMeterRegisterResponse(RrcContext* end_dev_ctxt, MeterRegisterResponse* msg);
    // Sends a child's release request on upward unchanged, on the relay's own link 1.
    int relayDeviceReleaseRequired(RrcContext* ctxt, RrcDeviceReleaseRequired& msg);
    int relayDeviceSpsResultInfo(RrcContext* ctxt, RrcDeviceSpsResultInformation& msg);
    void sndRelayConnectionConfigurationComplete(const DevicePdu& ind,
                                                 RrcConnectionConfigurationComplete& msg);
    int relayConnectionRequest(uint16_t rnti, RrcConnectionReq& msg);
    int relayConnectionConfiguration_dcch(RrcContext* ctxt, uint16_t parent_rnti);
    int relayConnectionConfiguration_ccch(RrcContext* ctxt, uint16_t master_rnti);
    int relayRrcMeterRegisterResponse(RrcContext* ctxt, MeterRegisterResponse& msg);
    int relayDeviceReleaseCommand(RrcContext* relay_ctxt, RrcDeviceReleaseCommand& msg);
    int sndRrcRelayLinkRscReq(uint16_t rnti, uint8_t is_dl);
    int sndRrcRelayLinkRscEnd(uint16_t rnti, uint8_t is_dl, uint32_t alloc_seq);
    // The relay's own release request for a child, up its own link (nothing calls it).
    int sndDeviceReleaseRequired(RrcContext* child_ctxt, uint8_t cause);
    // Releases a temporary C-RNTI's RLC on both links and its record (nothing calls it).
    void proc_rrc_rlc_rnti_release_req__tcrnti(uint16_t tcrnti);
    // A release of type re-establish down a child's master link with T330 (cause 1 only).
    int sndRrcConnectionRelease(RrcContext* ctxt, uint8_t cause, uint8_t t330_cause);
    void start_T330(RrcContext* ctxt);
    void stop_T330(RrcContext* ctxt);
    void start_T331(RrcContext* ctxt);
    void stop_T331(RrcContext* ctxt);
    void rcv_mac_rrc_rlr_sr_req(MwMsgBlock* mblk);
    void rcv_mac_rrc_rlr_end_req(MwMsgBlock* mblk);

    typedef void (DeviceRrc::*Handler)(MwMsgBlock* mblk);
    // One row of a dispatch table; a row without handler is a primitive the role does not serve
    // yet: it is logged and released.
    struct Route {
        uint16_t id;
        const char* name;
        Handler handler;
    };

private:
    // The air message of a PDU indication (the C-RNTI and link of its record, the block's
    // data); false (logged) without record or data.
    static bool pdu_in(MwMsgBlock* mblk, DevicePdu& pdu, const char* func);
    // A connected relay's M6 for another device: a known equipment is released first.
    void child_connection_configuration(const RrcConnectionConfiguration& m6);
    // Puts a signalling-bearer request to PDCP with the report type.
    int send_srb(uint16_t rnti, uint8_t link, MwMsgBlock* mblk, uint16_t report_type);
    // The own context registered (idle: connected and EST_CNF; connected: REG_CNF).
    void register_complete();
    // Whether a meter's ids and the grant of dev_rnti fit the bearer and slot tables.
    bool meter_fits(const PowerMeterInfo* pm, uint16_t dev_rnti, const char* func) const;
    // Adds the first bearer of ctxt still to add in PDCP; false when none is left.
    bool add_next_meter(RrcContext* ctxt);
    // Whether pdu came for the own C-RNTI (logged otherwise).
    bool own_pdu(const DevicePdu& pdu, const char* func) const;
    // Encodes msg into a signalling-bearer block of size bytes and puts it to PDCP for rnti and
    // link with the report type: 0, or -1 when nothing was sent.
    template <typename M>
    int relay_srb(M& msg, int32_t size, uint16_t rnti, uint8_t link, uint16_t report_type,
                  const char* func);
    // The MAC's channel report of rnti (all zero without the MAC's call).
    mac_rrc_channel_report_rsp_t channel_report(uint16_t rnti);
    // Removes a child's released context; a duplicated equipment's slave link is made again
    // from the M6 it kept once no context of its C-RNTI is left.
    void release_child_context(RrcContext* ctxt);
    // Whether this relay may ask for or end relay-link carriers (tier 0 only, logged otherwise).
    bool rlr_at_tier0(uint16_t rnti, const char* func) const;
    // The own context's bearers of state (and add state, 0xFF: any) as meter items, then, with
    // with_failed, one failed item per failed meter (those are then deleted; *fail_cnt counts
    // them); at most 30 items. Their number.
    uint8_t own_meter_list(meter_id_item_t* list, uint8_t state, uint8_t add_state,
                           bool with_failed, uint8_t* fail_cnt);
    // Decodes the information block in mblk's data within its real length (*len); a short or
    // malformed one is logged with what and func: false.
    static bool decode_info_block(MwMsgBlock* mblk, RrcMasterInformationBlock& info,
                                  const char* what, int* len, const char* func);
    // A connected device that found its network again asks the MAC to re-establish (T301 on,
    // T311 off): true; false when the own context is not connected.
    bool reestablish_if_connected();
    // The MAC dedicated configuration step a configuration chain ends in.
    void dedicated_config_step(uint16_t rnti, uint8_t link, const char* func);
    // The steps of an SR, CQI-ACK or RLC retransmission failure of the link of rnti.
    void link_failure(uint16_t rnti, uint8_t cause);
    // A relay synchronisation's answer in plain sync mode: the candidates found.
    void relay_search_result(MwMsgBlock* mblk, const mac_rrc_rsync_cnf_t& cnf);
    // Whether the candidate's system information in sib makes it the kept relay.
    bool sib_accepted(const mac_rrc_sib_cnf_t& cnf) const;
    // Calls the handler of mblk's id in table; an id the table does not hold is logged with
    // unknown_format at unknown_mask.
    void route(const Route* table, size_t count, MwMsgBlock* mblk, int32_t unknown_mask,
               const char* unknown_format, const char* where);
    static const Route s_mac_routes[];
    static const Route s_rlc_routes[];
    static const Route s_pdcp_routes[];
    static const Route s_ddc_routes[];
    static const Route s_common_pdu_routes[];
    static const Route s_dedicated_pdu_routes[];
    // One of the role's own timers: its handle, start time and duration.
    struct TimerSlot {
        MwTimerData** handle;
        uint32_t* start_time;
        uint32_t* timeout;
    };
    // Starts timer id for timeout ms with the parameter words val[0..num - 1] (a running one
    // is stopped first); the start time and duration are kept in slot.
    void start_own_timer(const TimerSlot& slot, uint32_t id, uint32_t timeout, uint32_t num,
                         uint32_t v0, uint32_t v1, uint32_t v2, const char* func);
    // Whether an expiry is of the timer that handle holds; a stale one is logged with name.
    // A match clears the handle.
    bool own_expiry(MwMsgBlock* mblk, MwTimerData*& handle, const char* name, const char* func,
                    const MwTimerData** td = nullptr);

    // The context whose timer (the member handle) expired in mblk, its handle cleared; null
    // for a stale expiry or a context gone (logged).
    RrcContext* expired_ctxt(MwMsgBlock* mblk, MwTimerData* RrcContext::*handle, const char* name,
                             const char* func);
    void timeout_T330(MwMsgBlock* mblk);
    void timeout_T331(MwMsgBlock* mblk);
    void timeout_T300(MwMsgBlock* mblk);
    void timeout_T301(MwMsgBlock* mblk);
    void timeout_T302(MwMsgBlock* mblk);
    void timeout_T310(MwMsgBlock* mblk);
    void timeout_T311(MwMsgBlock* mblk);
    void timeout_conn_rel_timer(MwMsgBlock* mblk);
    void timeout_WF_M_timer(MwMsgBlock* mblk);
    void timeout_WF_M6(MwMsgBlock* mblk);
    void timeout_sync_timer(MwMsgBlock* mblk);
    void timeout_sib_timer(MwMsgBlock* mblk);

    // Whether anc is ctxt's relay parent or an ancestor further up; every listed context is
    // below the own one (the relay's own link carries them all).
    bool is_below(const RrcContext* ctxt, const RrcContext* anc) const;
    // No listed context keeps gone as its relay parent.
    void forget_parent(const RrcContext* gone);
    // Marks ctxt as being released: false when it is already. A child's carriers and its
    // pending carrier request go at once.
    bool begin_release(RrcContext* ctxt);
    // A listed context that nothing was booked for yet leaves the list.
    void drop_listed(RrcContext* ctxt);
    // The M6 a context kept to make its child again is not used any more (logged with func).
    void drop_kept_m6(RrcContext* ctxt, const char* func);
    // Every record of a temporary C-RNTI ends as its wait for M6 would: the wait stops and the
    // MAC gives the random access back.
    void end_tcrnti_records(const char* func);
    // The same for one record.
    void end_tcrnti_record(RrcTcrntiContext* t, const char* func);
    // An attach that has nothing booked below the MAC yet ends at once: the MAC stops, DDC is
    // answered with a failure and the own context goes.
    void abort_attach(const char* func);
    // A repeated meter register response for the own context (logged): every meter it grants
    // is already known, or the connected context waits for none.
    bool own_m8_repeated(const MeterRegisterResponse& m8, const char* func) const;
    // Removes and frees the first record that matches key; false when none does.
    bool del_tcrnti_first(bool (*match)(const RrcTcrntiContext&, uint32_t), uint32_t key);
    // Destroys a context the role owns (booked semi-static).
    static void free_ctxt(RrcContext* ctxt);
    // A booked copy of msg for ctxt (replacing any it holds); false when memory fails.
    static bool give_m6_copy(RrcContext* ctxt, const RrcConnectionConfiguration& msg);
    void GetCtxtSpsResource(const mac_rrc_get_sps_resource_req_t* req,
                            rrc_mac_get_sps_resource_rsp_t* rsp, RrcContext* ctxt);
};

// The device role in the RRC slot, or null (the slot is empty or holds the gateway role).
DeviceRrc* device_rrc_instance();
