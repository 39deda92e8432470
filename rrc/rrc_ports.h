// The RRC's one narrow place towards its neighbours: the queues of the MAC, RLC, PDCP and DDC
// tasks it sends to. Start-up wires them all; a message for a neighbour that is
// not wired (only the unit tests' partial stacks leave one so) is logged and released.
#pragma once

#include <stdint.h>

class MwTask;
class MwMsgBlock;
class MwMutex;
struct rrc_time_line_stat_t;
struct rrc_mac_channel_report_req_t;
struct mac_rrc_channel_report_rsp_t;
struct Kesa_device_param_t;
struct rrc_mac_channel_report_req_t;
struct mac_rrc_channel_report_rsp_t;

struct RrcPorts {
    MwTask* mac_task = nullptr;
    MwTask* rlc_task = nullptr;
    MwTask* pdcp_task = nullptr;
    MwTask* ddc_task = nullptr;
    // The mutex the PHY thread holds while the MAC calls into the RRC (g_qphy_mutex).
    MwMutex* phy_mutex = nullptr;
    // The radio sample time that timer start times record (0 without one).
    uint32_t (*sample_time)() = nullptr;
    // The MAC's synchronous handling of a block (Mac::Func) on the caller's thread, for the
    // re-establishment answer; it consumes the block.
    int (*mac_func)(MwMsgBlock* mblk) = nullptr;
    // The MAC's channel report of a device (Mac::GetRrcMacChannelReport), on the caller's thread.
    void (*channel_report)(rrc_mac_channel_report_req_t* req,
                           mac_rrc_channel_report_rsp_t* rsp) = nullptr;
    // A new MAC context of type behind the relay delegate_rnti (Mac::AssignContext): its
    // C-RNTI, or -1 when the MAC has none.
    int (*assign_context)(uint8_t type, uint16_t rnti, uint16_t delegate_rnti) = nullptr;
    // The MAC's uplink MCS of an SNR (Mac::GetMCS) and the bytes of a one-carrier grant of
    // size_rb resource blocks at mcs (Mac::GetSpsTBSize): SPS slots are sized with them, and
    // no meter gets slots while they are not wired.
    int (*get_mcs)(int snr) = nullptr;
    int32_t (*get_sps_tb_size)(int size_rb, int mcs) = nullptr;
    // DDC's record of the RRC's time-line counters.
    rrc_time_line_stat_t* time_line = nullptr;
    // DDC's use of the CRC on the link to app: set (when set is non-zero) to value; gives the
    // flag as it then stands.
    int (*ddc_use_app_crc)(int set, int value) = nullptr;
    // Device role: the MAC's direct calls that move a child's MAC context to its new C-RNTI
    // (Mac::UpdateNewRNTI) or make one (Mac::AssignContext); each gives the C-RNTI of the MAC
    // context it leaves, or -1 when there is none.
    int (*mac_update_new_rnti)(uint16_t temp_crnti, uint16_t rnti) = nullptr;
    int (*mac_assign_context)(uint8_t context_type, uint16_t rnti,
                              uint16_t delegate_rnti) = nullptr;
    // Device role: the MAC's equipment id (SetEquipmentID).
    void (*mac_set_equipment_id)(uint32_t id) = nullptr;
    // Device role: the device parameter block its settings come from and its establishment
    // writes the equipment id and service mode into (g_device_param).
    Kesa_device_param_t* device_param = nullptr;
    // Device role: stops the PHY (Stop_req) before the process ends on a reboot request.
    void (*phy_stop)() = nullptr;
    // Device role: the MAC's channel report of a child (Mac::GetRrcMacChannelReport); without
    // it a child's report reads as all zero.
    void (*mac_channel_report)(rrc_mac_channel_report_req_t* req,
                               mac_rrc_channel_report_rsp_t* rsp) = nullptr;
};

// Hands mblk to task (its Put); when there is no task or it refuses, logs with who and releases
// the block. 0 when delivered, -1 when dropped.
int rrc_put_to(MwTask* task, MwMsgBlock* mblk, const char* who);
