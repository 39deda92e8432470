// The gateway RRC task: thread "gw_rrc", the routing of every received block to its handler
// (tables M, R, P, D and T by message id, table A by air-message type), the system start and
// the MAC's direct calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rrc.h"
#include "rrc_ports.h"

class MwMsgBlock;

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

    // The last step of start-up: the system configuration must exist, the MIB is filled and
    // the system configuration goes to the MAC, which configures and starts the PHY.
    void start_system();
    void init_mib();
    // RRC_MAC_SYSTEM_CONFIG_REQ with the encoded MIB; 0, or -1 when nothing was sent.
    int snd_rrc_mac_system_config_req();
    // Runs the lines of config/shell_cmd.conf through the shell (see the path form).
    void read_config__shell_command();
    void read_config__shell_command(const char* path);

    // PHY thread: stores the busy flag and encodes the MIB into the len bytes of buffer. The
    // bits written, or -1 (buffer too short; nothing written past it).
    int GetMIB(uint8_t busy, uint8_t* buffer, size_t len);
    // The equipment id of the RNTI's context, 0 when there is none.
    uint32_t GetRrcContextEquipment(uint16_t rnti) const;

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

private:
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
};
