// The MAC's shell commands: the base ten of Mac and the gateway's eight. The MAC task
// registers them (ids and texts below) and hands each call to mac_on_command or
// gateway_mac_on_command with the objects they act on.
#pragma once

#include <stdint.h>

#include "mac_context_pool.h"
#include "mac_link_params.h"
#include "mac_sched_queue.h"
#include "mac_text.h"
#include "mw_mutex.h"

// What the commands reach outside the objects they change.
class MacShellPort {
public:
    virtual ~MacShellPort() {}
    // The MAC's own summary (GatewayMac::Show), written into out.
    virtual void ShowMac(MacText& out) = 0;
    // The equipment identity RRC holds for an RNTI (0 when none).
    virtual uint32_t GetEquipment(uint16_t rnti) = 0;
    // MAC_RRC_REPORT_IND to RRC.
    virtual int SendReportInd(uint16_t rnti, uint8_t link, uint8_t cause) = 0;
    // The PHY's time-line switch.
    virtual void SetPhyTimeline(int argc, char** argv) = 0;
    // The PHY mutex, held while a command reaches contexts or queues; never while it prints.
    virtual void LockPhy() = 0;
    virtual void UnlockPhy() = 0;
};

// The objects the commands act on; all owned by the MAC.
struct MacShellEnv {
    MacContextPool* pool;
    MacLinkParams* params;
    MacSchedQueues* queues;
    int32_t* mac_pdu_error_rate;
    uint8_t* maxScheduledRB;
    uint8_t* isReestReject;
    MacShellPort* port;
    // Held (after the PHY mutex) while a command walks the contexts, which RRC's thread may
    // add to; null when no other thread creates contexts.
    MwMutex* context_mutex;
};

struct MacCommandInfo {
    int id;
    const char* command;
    const char* comment;
};

enum MacCommandId : int {
    MAC_CMD_MAC = 0,
    MAC_CMD_CPT = 1,
    MAC_CMD_MAC_ERR = 2,
    MAC_CMD_CH_RPT = 3,
    MAC_CMD_MAC_CLEAR = 4,
    MAC_CMD_CPL = 6,
    MAC_CMD_RFC = 7,
    MAC_CMD_CCHD = 8,
    MAC_CMD_MCS_OFFSET = 16,
    MAC_CMD_LIMIT_MCS = 17,
    GW_MAC_CMD_DLMCS = 0x1000,
    GW_MAC_CMD_ULMCS = 0x1001,
    GW_MAC_CMD_G_DLMCS = 0x1002,
    GW_MAC_CMD_G_ULMCS = 0x1003,
    GW_MAC_CMD_RXSR = 0x1005,
    GW_MAC_CMD_DFD = 0x1006,
    GW_MAC_CMD_MAX_RB = 0x1007,
    GW_MAC_CMD_REJECT = 0x1008,
};

// In registration order.
constexpr int MAC_BASE_COMMAND_NUM = 10;
constexpr int GW_MAC_COMMAND_NUM = 8;
extern const MacCommandInfo mac_base_commands[MAC_BASE_COMMAND_NUM];
extern const MacCommandInfo gateway_mac_commands[GW_MAC_COMMAND_NUM];

// Highest uplink RBs one grant may take.
constexpr int MAC_MAX_SCHEDULED_RB = 4;
// Largest link-adaptation offset a command may set (the SNR-derived MCS never exceeds it).
constexpr int MAC_MAX_MCS_OFFSET = 16;

// The base commands; other ids do nothing. Returns 0.
int mac_on_command(MacShellEnv& env, int cmd, int argc, char** argv);
// The base commands first, then the gateway's. Returns 0.
int gateway_mac_on_command(MacShellEnv& env, int cmd, int argc, char** argv);
// The gateway's commands only; other ids do nothing. Returns 0.
int gateway_mac_own_command(MacShellEnv& env, int cmd, int argc, char** argv);
// "ch_rpt" and "mac_clear".
int mac_command_channel_report(MacShellEnv& env, int argc, char** argv);
int mac_command_mac_clear(MacShellEnv& env, int argc, char** argv);
