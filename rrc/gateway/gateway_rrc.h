// The gateway RRC task: thread "gw_rrc", the routing of every received block to its handler
// (tables M, R, P, D and T by message id, table A by air-message type), the system start and
// the MAC's direct calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <unordered_set>

#include "mw_mutex.h"
#include "rrc.h"
#include "rrc_asked.h"
#include "rrc_context.h"
#include "rrc_msg.h"
#include "rrc_msg6_config.h"
#include "rrc_ports.h"
#include "rrc_print.h"
#include "rrc_resource_map.h"
#include "rrc_sps_report.h"
#include "rrc_time_line_stat.h"

class MwMsgBlock;
class MwTimerData;
struct mac_rrc_channel_report_rsp_t;
struct rrc_mac_get_sps_resource_rsp_t;
struct rrc_shell_cmd_t;

// C-RNTIs the context table holds: 0 to 1023. Any other value names no context.
constexpr int RRC_MAX_CONTEXT = 1024;
static_assert(RRC_ASKED_RNTIS == RRC_MAX_CONTEXT, "the record of requests covers the table");
// The frames a request stays unanswered before it is no longer awaited (four release chain
// timers).
constexpr uint8_t RRC_ASKED_MAX_AGE = 40;

// RRC's own message, routed with the MAC's (source 1): what a re-establishment indication found
// on the PHY thread is for the context to do, done on RRC's thread. The context is named by its
// C-RNTI, equipment and the stamp it was made with, so that a context made since is left alone.
constexpr uint16_t RRC_REESTABLISH_ACT = 0x14F0;
enum rrc_reestablish_act_e : uint8_t {
    rrc_reest_act_mark = 0,     // marked as re-establishing only
    rrc_reest_act_suspend = 1,  // marked, then suspended (PDCP, RLC and MAC)
    rrc_reest_act_release = 2,  // released
};
struct rrc_reestablish_act_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t action;  // rrc_reestablish_act_e
    uint32_t equip_id;
    uint32_t made;  // RrcContext::m_made
};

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

// msg decoded from the PDU: true, or false after a line naming func (the PDU is dropped).
template <typename M>
bool rrc_decode_uplink(M& msg, const RrcPdu& pdu, const char* func) {
    if (rrc_decode_pdu(msg, pdu.data, static_cast<size_t>(pdu.len)) >= 0)
        return true;
    mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x decoding error, dropped\n", func, pdu.rnti);
    return false;
}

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
    void proc_rcv_ddc_rrc(MwMsgBlock* mblk) override;
    void InitConfig() override;

    int Func(MwMsgBlock* mblk);
    void StartReq() {}

    // The last step of start-up: the MIB is filled and the system configuration goes to the
    // MAC, which configures and starts the PHY (the configuration is loaded first when start-up
    // has not loaded it yet).
    void start_system();
    // Start-up's reading of the RRC's configuration, before the prompt: the system
    // configuration must exist and the default connection configuration is loaded; ends the
    // process where either cannot be used.
    void load_start_config();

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
    // The SR, CQI and SPS resources; the MAC reads its searches from the PHY thread.
    GatewayResourceMap& resource_map() { return m_gatewayResourceMap; }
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
    // The base's removal: logs where it was asked for and leaves the context in place.
    using Rrc::RemoveRrcContext;
    RrcContext* IsRrcContext(uint32_t equipId) const;
    bool IsPresentRrcContext(uint16_t rnti) const;
    void set_state_fl(RrcContext* ctxt, uint8_t state, const char* text);
    // The task's listing: every context (rnti 0xFFFF) or the one of rnti.
    void Show(uint16_t rnti, uint8_t level);

    // ---- console commands (gateway_rrc_commands.cpp) ----
    int OnCommand(int commandId, int argc, char** argv) override;
    // Hands a checked console command to the gw_rrc thread: 0, or -1 when it could not be
    // queued (logged; nothing changes).
    int queue_shell_command(const rrc_shell_cmd_t& cmd);
    // gw_rrc thread: runs a queued console command.
    void run_shell_command(const rrc_shell_cmd_t& cmd);
    // The layout of every carrier count and CQI period into the "_all_table" dump (gw_rrc
    // thread); a layout that fails is reported and the run goes on.
    void test_rsc();
    // What the SPS reports read: the resource map's SPS slot maps and their geometry.
    RrcSpsReportView sps_report_view() const;
    const GatewaySpsSlotMaps* sps_slot_maps() const;
    int context_count() const;
    // Prints a copy of the template taken while no re-read is being applied.
    void show_msg6() const;
    // After a registration: the reboot test of "test_gw_reboot" feeds "quit" at its count.
    void check_test_gw_reboot();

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
    // Supervises a meter deregistration the gateway commanded until the device completes it;
    // its expiry releases the device.
    void start_dereg_cmd_timer(RrcContext* ctxt);
    void stop_dereg_cmd_timer(RrcContext* ctxt);
    // Supervises a re-establishment the MAC started, from the device's suspension until it has
    // resumed; its expiry releases the device. Called on the thread the suspension runs on.
    void start_mac_reest_timer(RrcContext* ctxt);
    void stop_mac_reest_timer(RrcContext* ctxt);
    // Supervises the release chain of the context; its expiry forces the steps not answered.
    void start_release_chain_timer(RrcContext* ctxt);
    void Start_Timer_Show_MsgBlockPool();
    // With re-attach supervision on, a released device that held SPS slots has them kept for
    // its equipment for one SPS period: true when the timer runs (the caller keeps the slots).
    bool Start_Timer_Re_Attach(RrcContext* ctxt);
    int Stop_Timer_Re_Attach(uint32_t equip_id);
    uint32_t get_T330_timeout() const;
    // The three constants of the template that the durations use.
    RrcPollConst get_poll_const_info() const;

    // ---- SPS allocation per meter and tier (gw_rrc thread unless stated) ----
    // The SPS slots of the first num_of_meter meters of meter_list for the device rnti, on
    // every hop of its relay path. Meter i of the list gets the i-th free meter SPS record of
    // the context (records 0 to num_of_meter - 1 at a device's first meters): the record of
    // the logical channel 5 + record that the bearer allocators hand out next. The search
    // starts at sps_trig_sfn, or at the current frame when it is -1. 0, or -1 (logged) when a
    // meter finds no room, the device's meters span more than the SPS period less 60 frames,
    // the configuration has no SPS region, the records run out or the MAC's sizing queries are
    // not wired. On -1 the meters of this call hold no slot and no record any more, while the
    // device's meters of earlier registrations keep theirs; the caller refuses the meters.
    int _alloc_device_sps_info(uint16_t rnti, int16_t sps_trig_sfn, uint8_t num_of_meter,
                               const MeterList* meter_list);
    // One meter, all hops, into record meter_idx from the position (in and out);
    // prev_meter_idx is the record of the meter allocated just before it, -1 for the first.
    int _alloc_meter_sps_info(RrcContext* ctxt, uint8_t meter_idx, const MeterList& meter,
                              int prev_meter_idx, int& start_sfn, int& start_sf, int& start_slot);
    // The relay hops of one meter: the tier-0 context, or null.
    RrcContext* alloc_relay_tier_sps_info(RrcContext* end_dev_ctxt, uint8_t meter_idx,
                                          MeterSPSInfo* meter_info, int& start_sfn, int& cur_sf,
                                          int& cur_slot, int prev_meter_idx);
    // The main-link hop of one meter, sent by tier0_ctxt: 0 or -1.
    int _alloc_main_tier_sps_info(RrcContext* end_dev_ctxt, uint8_t meter_idx,
                                  RrcContext* tier0_ctxt, int& sfn, int& cur_sf, int& cur_slot);
    // One relay slot of hop tier outside the frames (i1_sfn, i3_sfn) the hops below took; the
    // position moves to it. Null when none is left in one SPS period.
    GatewaySlotItem* get_relaylink_sps_item(RrcContext* end_dev_ctxt, int sl, int& start_sfn,
                                            int& cur_sf, int& cur_slot, uint8_t req_car,
                                            uint32_t meter_id, uint8_t meter_idx,
                                            RrcContext* dev_ctxt, RrcContext* parent_ctxt,
                                            int num_of_slot, int tier, int i1_sfn, int i3_sfn,
                                            uint8_t bTemporary);
    // Start of hop t of a meter after the previous meter's (record prev_meter_idx) hop t + 1.
    void get_slot__with_previous_meter_sps(RrcContext* end_dev_ctxt, uint8_t meter_idx, int t,
                                           int& start_sfn, int& cur_sf, int& cur_slot, int i1_fr,
                                           int i3_fr, int prev_meter_idx);
    // Records one reserved slot in the tier record and moves the position to it; -1 when the
    // group count is outside the record's 18 groups.
    int increase_sps_slot_count(const GatewaySlotItem* item, TierSPSInfo* tier_info,
                                int prev_slot_group, int num_of_slot_group, int& sfn, int& cur_sf,
                                int& cur_slot);
    void get_next_fr_sf_slot__for_mainsps(int& fr, int& sf, int& slot) const;
    void get_next_fr_sf_slot__for_relaysps(int& fr, int& sf, int& slot) const;
    // Slots a meter needs on a hop sent at ul_snr; -1 when it cannot be sized.
    int GetTotalNumOfSpsSlot(uint8_t ul_snr) const;
    int GetTotalNumOfSpsRB(int tb_size) const;
    int adjust_mcs_level(uint32_t mcs) const;
    // Frees one meter's slots on all its hops (only items still naming the context and the
    // meter), or with is_re_attach keeps them marked for the device's re-attachment. The
    // meter record stays.
    void release_sps_resource__with_lcid(RrcContext* ctxt, MeterSPSInfo* meter, int is_re_attach);
    // Frees (or marks for re-attachment) every SPS item the device owns on both links.
    void release_sps_resource__with_rnti(uint16_t rnti, int is_re_attach);
    // A meter bearer's copy of its meter record's main-link hop: slot count, MCS, last SPS
    // frame and slot groups.
    static void set_bearer_sps_info(RadioBearer* rb, const MeterSPSInfo& meter);
    // PHY thread, inside the MAC's slot processing: the meter slot of each carrier in the
    // request's frame (taken modulo the SPS period), subframe and slot.
    void GetSpsResource(mac_rrc_get_sps_resource_req_t* req, rrc_mac_get_sps_resource_rsp_t* rsp);
    // The SR resource of one hop into elem's ul part: 1, or 0 (logged) when none is free.
    uint8_t allocate_sr_resource__for_relay_device(RrcContext* end_ctxt,
                                                   RelaySchedulingRequestConfig* elem,
                                                   RrcContext* tier_ctxt, int rx_pwr,
                                                   uint8_t cqi_slot, uint8_t sr_period);
    uint16_t get_sps_overlapped_count(uint16_t dev_start, uint16_t dev_end, uint16_t meter_start,
                                      uint16_t meter_end) const;
    // "t_sps": a relay chain of tier_depth + 1 made-up contexts from req_rnti on, with their
    // CQI and SR resources, and the SPS slots of num_of_meter meters for the last one. 0, or -1.
    int test_resource_alloc(int tier_depth, int num_of_meter, int req_rnti);
    // The rest of a device's resources: CQI and SR (main or relay) and its relay-link carriers.
    void release_cqi_resource(uint16_t rnti);
    void release_sr_resource(uint16_t rnti);
    void release_cqi_relay_resource(uint16_t rnti);
    void release_relay_sr_resource(uint16_t rnti, uint8_t tier_depth);
    void free_rlr_with_equip_id(uint32_t equip_id);
    // Every frame: takes back the relay-link carriers whose window has passed.
    void check_rlr_release(int hfn, int frame);

    // The time line's RRC columns for row type (0-3 titles, 4 values), appended at
    // buf + *total_len within the 4080 bytes of the line.
    static void print_time_line(const rrc_time_line_stat_t& stat, uint32_t tl_rrc_func_bitmap,
                                int type, char* buf, int* total_len);

    // ---- requests to the MAC (records of the MAC's header); each returns 0 when its block
    // was handed on, -1 when nothing was sent ----
    // Handed to the MAC's Func on the caller's thread (the PHY thread).
    int snd_rrc_mac_reestablish_rsp(uint16_t rnti, uint8_t link, uint32_t equip_id, uint8_t result);
    void snd_rrc_mac_link_config_req() {}
    // The C-RNTI of the context holding equip_id into rnti: true, or false when there is none.
    bool exist_rnti_with_equip_id(uint32_t equip_id, uint16_t& rnti) const;
    // MAC_RRC_REESTABLISH_IND, called by the MAC on the PHY thread with the PHY mutex held: the
    // answer (if any) reaches the MAC before the call returns. The block stays the caller's. It
    // decides the answer from what the PHY thread may read and changes no context state: what
    // the context is to do (release, suspension) goes to RRC's queue (RRC_REESTABLISH_ACT).
    void rcv_mac_rrc_reestablish_ind(MwMsgBlock* mblk);
    // The suspension that answers the MAC's re-establishment of a device not suspended, under
    // the supervision of its own timer until the device has resumed.
    void suspend_for_mac_reestablishment(uint16_t rnti, uint8_t link);
    // RRC_REESTABLISH_ACT on RRC's thread: the context marked as re-establishing, then released
    // or suspended, when it is still the one the indication found.
    void rcv_rrc_reestablish_act(MwMsgBlock* mblk);

    // The relay-link resource command to the relayed device target_rnti, on the signalling
    // bearer of its tier-0 relay: 0, or -1 when nothing was sent.
    int sndRelayLinkRscCmd(uint16_t target_rnti, uint8_t dl, uint8_t carrier, uint8_t start_hfn,
                           uint16_t start_frame, uint16_t num_of_frame, uint32_t alloc_seq);

    // ---- connection establishment and meter registration (gateway_rrc_establish.cpp,
    // gateway_rrc_meters.cpp) ----
    // Uplink air messages of table A; the PDU stays the dispatcher's.
    void rcvConnectionRequest(const RrcPdu& pdu);
    void rcvConnectionConfigurationComplete(const RrcPdu& pdu);
    void rcvMeterRegisterRequest(const RrcPdu& pdu);
    void rcvReestablishComplete(const RrcPdu& pdu);
    // Creates the device's context and starts the lower-layer chain; reboot 1 asks the device
    // to reboot in its M6.
    void proc_rcvConnectionRequest(const RrcConnectionReq& req, int reboot);
    // A request whose C-RNTI no context could be made for. The MAC hands out no C-RNTI a
    // context holds, so one that is held is the MAC's fault: a holder not being released is
    // released (the MAC has lost that device), the request is dropped (a relayed one's C-RNTI
    // goes back); without a holder the MAC's context of the C-RNTI is released.
    void refuse_held_rnti(const RrcConnectionReq& req, uint16_t rnti, bool relayed);
    // -1 when the device could not be given its resources (the M6 is then a reject).
    int proc_rrc_mac_dedicated_config_req(uint16_t rnti, uint8_t link) override;
    void sndConnectionConfiguration_dcch(RrcContext* ctxt);
    void sndConnectionConfiguration_ccch(RrcContext* ctxt);
    void sndMeterRegisterResponse(RrcContext* ctxt);
    void proc_makeMeterRegisterResponse(RrcContext* ctxt);

    // ---- release, reject, deregistration, SPS results, relay-link requests
    // (gateway_rrc_release.cpp, gateway_rrc_dereg.cpp) ----
    // Whether top is on the relay-parent chain of ctxt (not ctxt itself).
    static bool behind(const RrcContext* ctxt, const RrcContext* top);
    // Whether the device sender is target or a relay target is behind: a message about a
    // device is taken from no other (logged with func and dropped).
    bool from_its_path(const RrcContext* target, uint16_t sender, const char* func);
    // Releases the device and every device behind it (those first), each once.
    void proc_rrc_pdcp_rnti_release_req(uint16_t rnti, uint8_t link);
    void proc_rrc_pdcp_suspend_req(uint16_t rnti, uint8_t link);
    void proc_rrc_pdcp_reestablish_req(uint16_t rnti, uint8_t link);
    void sndRrcConnectionRelease(RrcContext* ctxt, int cause, int t330_cause);
    void sndDeviceReleaseCommand(RrcContext* ctxt, int command);
    // Sends the release command that waited for relay's T331 (the first in C-RNTI order).
    void send_waiting_release_command(const RrcContext* relay);
    void sndRrcConnectionReject(RrcContext* ctxt);
    void rcvRrcReleaseRequest(const RrcPdu& pdu);
    void rcvDeviceReleaseRequired(const RrcPdu& pdu);
    void rcvMeterDeregisterRequest(const RrcPdu& pdu);
    void rcvMeterDeregisterComplete(const RrcPdu& pdu);
    void MakeMeterDeregisterCommand(uint16_t rnti, uint8_t num_of_meter, const uint8_t* eb_id);
    void sndMeterDeregisterComplete(uint16_t rnti);
    void sndDeviceSpsResultInformation(RrcContext* ctxt);
    void proc_check_sps_rcv_zero_count(int frame);
    void rcvRelayLinkRscRequest(const RrcPdu& pdu);
    void rcvRelayLinkRscEnd(const RrcPdu& pdu);
    void sndSpsResultInformation(uint16_t rnti, uint8_t eb_id, uint8_t sn, uint8_t result);
    void MakeMeterRegisterReject(uint16_t rnti);

    // ---- what a release waits for (gateway_rrc_release_answers.cpp) ----
    static RrcContextRef ref_of(const RrcContext* ctxt);
    // The context ref names, or null (one line naming func) when its C-RNTI holds none or one
    // made since.
    RrcContext* context_of(const RrcContextRef& ref, const char* func);
    // The release request of layer for rnti, counted in its context: 0, or -1 when nothing
    // was sent.
    int ask_release(RrcReleaseLayer layer, uint16_t rnti, uint8_t link);
    int ask_rlc_release(uint16_t rnti, uint8_t link) {
        return ask_release(rrc_release_rlc, rnti, link);
    }
    int ask_mac_release(uint16_t rnti, uint8_t link) {
        return ask_release(rrc_release_mac, rnti, link);
    }
    // The context whose release a release answer of layer for rnti moves on (the answer is
    // its own: answer_acts let it through); null with one line naming func when the context is
    // not being released or waits for no answer of that layer: it then starts nothing.
    RrcContext* release_answer(RrcReleaseLayer layer, uint16_t rnti, const char* func);
    // The device the relay's release command named, forgotten in the relay (its T331 ended).
    static RrcContextRef take_release_dev(RrcContext* relay);
    // Release answers of layer still awaited on rnti, for any context.
    uint8_t release_answers_owed(RrcReleaseLayer layer, uint16_t rnti) const;

    // ---- what was asked of PDCP, RLC and the MAC (gateway_rrc_asked.cpp) ----
    // Every request that is answered is noted, with the context it is sent for, on its
    // C-RNTI; an answer acts only on the context whose request it answers (the oldest one open
    // of its kind on the C-RNTI), and only while that context holds the C-RNTI. One that
    // answers a request of a context gone, or nothing open, is absorbed with a line. A request
    // never answered ends with a line after RRC_ASKED_MAX_AGE frames (age_asked, once a frame).
    bool note_request(const MwMsgBlock* mblk, uint16_t* rnti) override;
    void unnote_request(uint16_t rnti) override;
    // Notes the request answer answers as sent for the context holding its C-RNTI, unless one
    // is open already: for a request made where the senders were not used.
    void note_answered_request(const MwMsgBlock* answer);
    // Whether the answer mblk of PDCP, RLC or the MAC goes on to its handler (any other block
    // does); it is taken out of the record either way.
    bool answer_acts(MwMsgBlock* mblk);
    // The open requests, per C-RNTI, oldest first (RrcAsked::made: the asking context).
    const RrcAskedTable& asked() const { return m_asked; }
    // The last answer answer_acts was given: the C-RNTI, the stamp of the context whose
    // request it answered (0: none open), that of the context holding the C-RNTI then (0:
    // none), and whether it went on to its handler.
    struct AnswerSeen {
        uint16_t answer;
        uint16_t rnti;
        uint32_t asked_by;
        uint32_t holder;
        bool acted;
    };
    const AnswerSeen& last_answer() const { return m_last_answer; }
    // Answers absorbed so far (of a context gone, or of nothing open).
    uint32_t answers_absorbed() const { return m_answers_absorbed; }
    // One frame more for every open request; those too old end with a line.
    void age_asked();

    // ---- indications to DDC: the device's registered meters ----
    int snd_rrc_ddc_reg_ind(uint16_t rnti);
    int snd_rrc_ddc_dereg_ind(uint16_t rnti);

    // ---- the RLC's meter information of the gateway (its other requests are the base's) ----
    int snd_rrc_rlc_meter_info_req(uint16_t rnti, uint8_t link);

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
    // Set by the console ("re_attach"), read on gw_rrc.
    std::atomic<bool> m_re_attach_mode{false};
    int m_tmpFlag = 0;
    uint8_t m_support_default_conf : 1;
    uint8_t m_m6_dev_reboot_request : 1;
    uint8_t m_rsvd_flag : 6;
    uint8_t m_rsvd_1[3] = {};
    bool m_msg6_loaded = false;  // the start's get_msg6_config has run
    // The devices (equipment ids) told why the map refused them, each once until it gets in;
    // at most kMaxRefusedTold (gw_rrc thread).
    static constexpr size_t kMaxRefusedTold = 1024;
    std::unordered_set<uint32_t> m_refused_told;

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
    void timeout_release_chain(MwMsgBlock* mblk);
    void timeout_dereg_cmd_timer(MwMsgBlock* mblk);
    void timeout_mac_reest_timer(MwMsgBlock* mblk);
    // The end of a device's release, once the MAC answered or the chain was forced: DDC, the
    // re-attach timer, the SPS slots, CQI and SR, relay-link carriers, the context, then a
    // connection request kept for after it.
    void free_released_context(RrcContext* ctxt, uint8_t link);
    // RLC's answer to the release of a device, noted in its release chain.
    void rcv_rlc_rrc_rnti_release_rsp(MwMsgBlock* mblk);
    void Timer_Show_MsgBlockPool_TimeOut(MwMsgBlock* mblk);
    void Timer_Re_Attach_TimeOut(MwMsgBlock* mblk);
    // A one-shot device timer carrying rnti; null with a red line when the service refuses.
    MwTimerData* start_device_timer(uint32_t id, uint32_t duration, uint16_t rnti,
                                    const char* func);
    // True (logged with func) when the context is being released: it takes no further step.
    static bool is_releasing(const RrcContext* ctxt, const char* func);
    bool is_releasing_step(const RrcContext* ctxt, const char* func) override {
        return is_releasing(ctxt, func);
    }
    // Marks the bearers of the listed meters _delete and starts their deletion (or joins the
    // one running): true when the message is part of a deletion now; false (the red line,
    // nothing marked) when one of them has no bearer.
    bool mark_meters_deleted(RrcContext* ctxt, const MeterDeregisterMessage& msg, uint8_t link,
                             const char* func);
    // Allocates and adds the first n meters of list (M7 and the meter register request).
    void register_meters(RrcContext* ctxt, uint8_t n, const MeterList* list, int trig_sfn,
                         bool first);
    // Sorts the n meters of a registration's list: a meter listed twice counts once, one the
    // device has registered is marked for the next M8 and keeps its slots (*again counts
    // them), one being added or deleted is left out; the others go into fresh (room for
    // RRC_MAX_METER), whose count is returned. Every meter dropped gets a line.
    uint8_t sort_out_meters(RrcContext* ctxt, int n, const MeterList* list, MeterList* fresh,
                            uint8_t* again, const char* func);
    // The MAC's channel report of rnti into rsp (result 1 when the MAC has none).
    void channel_report(uint16_t rnti, mac_rrc_channel_report_rsp_t* rsp) const;
    // Frees the SPS items kept for the re-attachment of equip_id and stops its re-attach
    // timer; live slots stay.
    void release_sps_re_attach_items(uint32_t equip_id);
    // The slot of the re-attach timer of equip_id, or -1.
    int re_attach_slot(uint32_t equip_id) const;
    // SPS sizing and the steps of one hop (gateway_rrc_sps.cpp).
    int sps_mcs_of(uint8_t ul_snr) const;
    void next_position(int& fr, int& sf, int& slot, int region_start) const;
    TierSPSInfo* new_tier(MeterSPSInfo* meter, int index, const RrcContext& sender, int* slots,
                          const char* func);

    // Every bearer of the meter channels 5 to 34 with an EPS bearer id, at most 30 packed into
    // eb_id from its first entry: the number packed.
    static uint8_t pack_meter_eb_ids(const RrcContext& ctxt, int8_t* eb_id, int room);
    static void set_sps_result_fail(RrcContext* ctxt);
    // Adds one to a running total of the time line's re-establishment causes.
    void bump_reest(MwStatCounter<uint16_t> rrc_tl_stat__reest::*counter);

    void route(const Route* table, size_t count, MwMsgBlock* mblk, int32_t unknown_mask,
               const char* unknown_format, const char* where);
    void route_pdu(const PduRoute* table, size_t count, const RrcPdu& pdu, bool common);

    // Handlers.
    void rcv_mac_rrc_system_config_rsp(MwMsgBlock* mblk);
    void rcv_mac_rrc_link_config_rsp(MwMsgBlock* mblk);
    void rcv_mac_rrc_frame_info_ind(MwMsgBlock* mblk);
    void rcv_mac_rrc_dedicated_config_rsp(MwMsgBlock* mblk);
    void rcv_mac_rrc_release_rsp(MwMsgBlock* mblk);
    void rcv_mac_rrc_suspend_rsp(MwMsgBlock* mblk);
    void rcv_mac_rrc_resume_rsp(MwMsgBlock* mblk);
    void rcv_mac_rrc_report_ind(MwMsgBlock* mblk);
    void rcv_ddc_rrc_release_req(MwMsgBlock* mblk);
    void rcv_ddc_rrc_sps_rx_notify(MwMsgBlock* mblk);
    void rcv_rlc_rrc_meter_add_rsp(MwMsgBlock* mblk);
    // True (with a line) when the bearer of lc_id is not the meter being added that waits for
    // the answer following add_state (0: PDCP's, _pdcp_config: RLC's); a missing bearer is
    // left to the step's own lookup.
    // Asks PDCP to add the meter bearer of lcid, the one whose answers the registration waits
    // for from now on.
    void ask_meter_add(RrcContext* ctxt, uint8_t lcid);
    static bool meter_answer_out_of_turn(const RrcContext* ctxt, uint8_t lc_id, uint8_t add_state,
                                         const char* func);
    // The base's step on success; a refusal refuses the registration.
    void rcv_pdcp_rrc_meter_add_rsp(MwMsgBlock* mblk);
    // PDCP or RLC refused a meter of the registration in progress (the bearers in state
    // normal): their slots, records and bearers go, the meters are reported failed in an M8.
    void refuse_meter_registration(RrcContext* ctxt, const char* func);
    // The frame the silent-device watch looks at: that of the first slot group of the device's
    // first meter (lowest channel), 0xFFFF when it has none; a new frame restarts the count.
    static void set_first_sps_frame(RrcContext* ctxt);
    // The SPS slots of a period the MAC listens to for the device itself (none behind a relay).
    static int sps_slots_listened_for(const RrcContext& ctxt);
    // The bearer of meter_id among the meter channels, or null.
    static RadioBearer* meter_bearer(const RrcContext* ctxt, uint32_t meter_id);
    // Whether meters of the device are being added (registered, no M8 yet).
    static bool registration_in_progress(const RrcContext* ctxt);
    // The one bearer that carries the device's SPS result report: the registered meter whose
    // slots come last in the period from the device's first SPS frame. Run whenever meters
    // are added or deleted.
    void mark_last_meter_bearer(RrcContext* ctxt) const;
    void rcv_rlc_rrc_report_cnf(MwMsgBlock* mblk);
    void rcv_rlc_rrc_report_ind(MwMsgBlock* mblk);
    void rcv_rlc_rrc_meter_del_rsp(MwMsgBlock* mblk);
    void rcv_rlc_rrc_reestablish_cplt(MwMsgBlock* mblk);
    void rcv_pdcp_rrc_report_ind(MwMsgBlock* mblk);
    void rcv_pdcp_rrc_meter_del_rsp(MwMsgBlock* mblk);
    // The responses of one device link (their steps in s_link_steps).
    struct LinkStep {
        uint16_t id;
        const char* handler;
        const char* name;
        int32_t fail_mask;
        const char* fail_line;
        uint8_t on_fail;
        int (GatewayRrc::*next)(uint16_t rnti, uint8_t link);
        bool next_on_master;  // the next request goes on link 0 whatever the response's
    };
    void rcv_link_rsp(MwMsgBlock* mblk);
    // After RLC took the meter information: the MAC configuration step.
    int rlc_meter_info_done(uint16_t rnti, uint8_t link);
    static const LinkStep s_link_steps[];
    // The meter registration and deregistration steps of the RLC responses.
    void meter_add_step(RrcContext* ctxt, uint8_t lc_id);
    void meter_delete_step(RrcContext* ctxt, uint16_t rnti, uint8_t link, uint8_t lc_id);
    void rcv_rlc_rrc_pdu_ind(MwMsgBlock* mblk);
    void rcv_pdcp_rrc_pdu_ind(MwMsgBlock* mblk);

    static const Route s_mac_routes[];
    static const Route s_rlc_routes[];
    static const Route s_pdcp_routes[];
    static const Route s_ddc_routes[];
    static const Route s_timer_routes[];
    static const PduRoute s_common_pdu_routes[];
    static const PduRoute s_dedicated_pdu_routes[];

    RrcConnectionConfiguration* m_default_m6 = nullptr;
    GatewayResourceMap m_gatewayResourceMap;
    std::atomic<RrcContext*> m_rrcContext[RRC_MAX_CONTEXT];
    MwTimerData* m_re_attach_timer[RRC_MAX_CONTEXT] = {};
    // Readers on other threads that hold the table without the PHY mutex; a removal waits for
    // none to be left before it destroys the context it took out.
    mutable std::atomic<int> m_ctxt_readers{0};
    // Held while the template is copied for a re-read and while a re-read is applied.
    mutable MwMutex m_m6_mutex;
    // A re-read template waiting for the gw_rrc thread.
    std::atomic<RrcMsg6Config*> m_pending_m6{nullptr};
    // The stamp of the context made last (gw_rrc thread).
    uint32_t m_last_made = 0;
    // What was asked and not yet answered.
    RrcAskedTable m_asked;
    AnswerSeen m_last_answer = {};
    uint32_t m_answers_absorbed = 0;
};
