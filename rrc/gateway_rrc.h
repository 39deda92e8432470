// The gateway RRC task: thread "gw_rrc", the routing of every received block to its handler
// (tables M, R, P, D and T by message id, table A by air-message type), the system start and
// the MAC's direct calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "mw_mutex.h"
#include "rrc.h"
#include "rrc_context.h"
#include "rrc_msg6_config.h"
#include "rrc_ports.h"

class MwMsgBlock;
class MwTimerData;
struct rrc_time_line_stat_t;

// C-RNTIs the context table holds: 0 to 1023. Any other value names no context.
constexpr int RRC_MAX_CONTEXT = 1024;

// An uplink air message as a procedure sees it: the device, the link, the PDU (its real length)
// and the indication it came with.
struct RrcPdu {
    uint16_t msg_id;  // RLC_RRC_PDU_IND or PDCP_RRC_PDU_IND
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;    // the PDCP record's; 0 on the common channel
    uint8_t lc_type;  // the RLC record's; 0 on the dedicated channel
    const uint8_t* data;
    int len;
};

class GatewayRrc : public Rrc {
public:
    typedef void (GatewayRrc::*Handler)(MwMsgBlock* mblk);
    typedef void (GatewayRrc::*PduHandler)(const RrcPdu& pdu);
    // One row of a dispatch table; a row without handler is a message the RRC does not serve
    // yet: it is logged and released.
    struct Route {
        uint16_t id;
        const char* name;
        Handler handler;
    };
    struct PduRoute {
        uint8_t type;
        const char* name;
        PduHandler handler;
    };

    // The instance slot, filled with a new gateway RRC on the first call.
    static Rrc** Instance();
    // Destroys the instance and empties the slot.
    static void ReleaseInstance();

    GatewayRrc();
    ~GatewayRrc() override;

    // Print block, shell commands, thread "gw_rrc"; 0, or -1 when the thread cannot start.
    int Create() override;
    int Put(MwMsgBlock* mblk) override;
    int Service() override;
    void ProcessMblk(MwMsgBlock* mblk) override;
    void proc_rcv_timer_rrc(MwMsgBlock* mblk) override;
    void proc_rcv_mac_rrc(MwMsgBlock* mblk) override;
    void proc_rcv_rlc_rrc(MwMsgBlock* mblk) override;
    void proc_rcv_pdcp_rrc(MwMsgBlock* mblk) override;
    void proc_rcv_ddc_rrc(MwMsgBlock* mblk);
    void InitConfig() override;

    int Func(MwMsgBlock* mblk);
    void StartReq() {}

    // The neighbours' queues; a message for one not wired is logged and released.
    const RrcPorts& ports() const { return m_ports; }
    void SetPorts(const RrcPorts& ports) { m_ports = ports; }

    // The last step of start-up: the system configuration must exist, the default connection
    // configuration is loaded, the MIB is filled and the system configuration goes to the MAC,
    // which configures and starts the PHY.
    void start_system();

    // ---- the default connection configuration ----
    // Creates the template, applies the defaults when allowed, reads config/msg6.conf, clamps
    // and checks; ends the process where the configuration cannot be used.
    void get_msg6_config();
    void get_msg6_config(const char* path);
    void set_msg6_default();
    // The shell's re-read: parses into a spare template with the start-up clamps and checks and
    // hands it to the gw_rrc thread, which applies it whole. 0, or -1 when refused (logged);
    // the template in use stays.
    int read_msg6_config();
    int read_msg6_config(const char* path);
    // Applies a re-read template handed over by read_msg6_config (gw_rrc thread).
    void apply_pending_msg6();
    // Writes template and SPS parameters to a new time-stamped file: 0, or -1.
    int write_msg6_config() const;
    int write_msg6_config(const char* conf_path) const;
    // The relay master C-RNTI config/relay_master.conf lists for the equipment id, 0 if none.
    uint32_t read_relay_master_config(uint32_t equip_id) const;
    // The template and the SPS parameters as one record.
    RrcMsg6Config current_msg6() const;
    const RrcConnectionConfiguration* default_m6() const { return m_default_m6; }
    void init_mib();
    // RRC_MAC_SYSTEM_CONFIG_REQ with the encoded MIB; 0, or -1 when nothing was sent.
    int snd_rrc_mac_system_config_req();
    // Runs the lines of config/shell_cmd.conf through the shell (see the path form).
    void read_config__shell_command();
    void read_config__shell_command(const char* path);

    // PHY thread: stores the busy flag and encodes the MIB into the len bytes of buffer. The
    // bits written, or -1 (buffer too short; nothing written past it).
    int GetMIB(uint8_t busy, uint8_t* buffer, size_t len);
    // The equipment id of the RNTI's context, 0 when there is none. Any thread.
    uint32_t GetRrcContextEquipment(uint16_t rnti) const;

    // ---- the context table (gw_rrc thread unless stated) ----
    using Rrc::GetRrcContext;
    RrcContext* GetRrcContext(uint16_t rnti, int print, const char* file, int line) override;
    RrcContext* GetRrcContext(uint16_t rnti, uint8_t link, int print, const char* file,
                              int line) override;
    // A new context in the slot of rnti, holding equip_id before other threads can find it;
    // null when the slot is taken, rnti names no slot or memory fails.
    RrcContext* AllocRrcContext(uint16_t rnti, uint32_t equip_id = 0);
    // Empties the slot and destroys its context; no reader on another thread can still hold
    // it when it is destroyed.
    void RemoveRrcContext(uint16_t rnti, uint8_t link, const char* file, int line);
    RrcContext* IsRrcContext(uint32_t equipId) const;
    bool IsPresentRrcContext(uint16_t rnti) const;
    void set_state_fl(RrcContext* ctxt, uint8_t state, const char* text);
    // The task's listing: every context (rnti 0xFFFF) or the one of rnti.
    void Show(uint16_t rnti, uint8_t level);

    // ---- timers (gw_rrc thread) ----
    void start_WF_M7_timer(uint16_t rnti);
    void stop_WF_M7_timer(RrcContext* ctxt);
    void start_T330(RrcContext* ctxt);
    void stop_T330(RrcContext* ctxt);
    void start_T331(RrcContext* ctxt);
    void stop_T331(RrcContext* ctxt);
    void start_conn_rel_timer(RrcContext* ctxt);
    void stop_conn_rel_timer(RrcContext* ctxt);
    void start_RelCmd_timer(RrcContext* ctxt);
    void stop_RelCmd_timer(RrcContext* ctxt);
    void Start_Timer_Show_MsgBlockPool();
    void Start_Timer_Re_Attach(RrcContext* ctxt);
    int Stop_Timer_Re_Attach(uint32_t equip_id);
    uint32_t get_T330_timeout() const;
    // The three constants of the template that the durations use.
    RrcPollConst get_poll_const_info() const;

    // The time line's RRC columns for row type (0-3 titles, 4 values), appended at
    // buf + *total_len within the 4080 bytes of the line.
    static void print_time_line(const rrc_time_line_stat_t& stat, uint32_t tl_rrc_func_bitmap,
                                int type, char* buf, int* total_len);

    RrcDeviceHistory m_deviceHistory;

    // Members of the gateway role.
    uint16_t m_sps_data_size = 500;
    uint16_t m_sps_data_margin_size = 0;
    int m_sps_alloc_time_offset__mainlink = 10;
    int m_sps_alloc_time_offset__relaylink = 0;
    int m_sps_mcs_adjust_level = 12;
    uint8_t m_default_num_of_relay_device = 0;
    uint8_t m_num_of_multi_session = 1;
    uint8_t rsvd[2] = {};
    bool m_re_attach_mode = false;
    int m_tmpFlag = 0;
    uint8_t m_support_default_conf : 1;
    uint8_t m_m6_dev_reboot_request : 1;
    uint8_t m_rsvd_flag : 6;
    uint8_t m_rsvd_1[3] = {};

private:
    class ReaderHold {
    public:
        explicit ReaderHold(const GatewayRrc& rrc);
        ~ReaderHold();
        ReaderHold(const ReaderHold&) = delete;
        ReaderHold& operator=(const ReaderHold&) = delete;

    private:
        const GatewayRrc& rrc_;
    };

    void apply_msg6(const RrcMsg6Config& config);
    // Clamps and checks of a read template; false when the RLC codes leave it unusable.
    bool settle_msg6(RrcMsg6Config& config, const char* func) const;
    // The context of an expired device timer, or null (logged) when none.
    RrcContext* expired_ctxt(MwMsgBlock* mblk, const MwTimerData** td, const char* func);
    void timeout_T330(MwMsgBlock* mblk);
    void timeout_T331(MwMsgBlock* mblk);
    void timeout_WF_M7_timer(MwMsgBlock* mblk);
    void timeout_conn_rel_timer(MwMsgBlock* mblk);
    void timeout_RelCmd_timer(MwMsgBlock* mblk);
    void Timer_Show_MsgBlockPool_TimeOut(MwMsgBlock* mblk);
    void Timer_Re_Attach_TimeOut(MwMsgBlock* mblk);
    // A one-shot device timer carrying rnti; null with a red line when the service refuses.
    MwTimerData* start_device_timer(uint32_t id, uint32_t duration, uint16_t rnti,
                                    const char* func);
    // The releases a timer expiry asks for; the procedures behind them join with the release.
    void snd_rrc_pdcp_rnti_release_req(uint16_t rnti, uint8_t link);
    void proc_rrc_pdcp_rnti_release_req(uint16_t rnti, uint8_t link);
    void sndDeviceReleaseCommand(RrcContext* ctxt, int cause);
    uint32_t sample_time() const;

    void route(const Route* table, size_t count, MwMsgBlock* mblk, int32_t unknown_mask,
               const char* unknown_format, const char* where);
    void route_pdu(const PduRoute* table, size_t count, const RrcPdu& pdu, bool common);

    // Handlers.
    void rcv_mac_rrc_system_config_rsp(MwMsgBlock* mblk);
    void rcv_mac_rrc_link_config_rsp(MwMsgBlock* mblk);
    void rcv_mac_rrc_frame_info_ind(MwMsgBlock* mblk);
    void rcv_rlc_rrc_pdu_ind(MwMsgBlock* mblk);
    void rcv_pdcp_rrc_pdu_ind(MwMsgBlock* mblk);

    static const Route s_mac_routes[];
    static const Route s_rlc_routes[];
    static const Route s_pdcp_routes[];
    static const Route s_ddc_routes[];
    static const Route s_timer_routes[];
    static const PduRoute s_common_pdu_routes[];
    static const PduRoute s_dedicated_pdu_routes[];

    RrcPorts m_ports;

    RrcConnectionConfiguration* m_default_m6 = nullptr;
    std::atomic<RrcContext*> m_rrcContext[RRC_MAX_CONTEXT];
    MwTimerData* m_re_attach_timer[RRC_MAX_CONTEXT] = {};
    // Readers on other threads that hold the table without the PHY mutex; a removal waits for
    // none to be left before it destroys the context it took out.
    mutable std::atomic<int> m_ctxt_readers{0};
    // Held while the template is copied for a re-read and while a re-read is applied.
    mutable MwMutex m_m6_mutex;
    // A re-read template waiting for the gw_rrc thread.
    std::atomic<RrcMsg6Config*> m_pending_m6{nullptr};
};
