// Console commands of the gateway RRC: the resource-map and SPS reports, the test and flag
// commands, and the task commands of GatewayRrc::OnCommand. Commands that change contexts, the
// map or the template ("rel", "dereg", "t_sps", "test_rsc", "clear_rlr") are checked on the
// shell's thread and run on gw_rrc.
#pragma once

#include <stdint.h>

class GatewayRrc;

// The reboot test of "test_gw_reboot": armed flag and the context count that ends the run.
extern int g_test_gw_reboot;
extern int g_test_gw_reboot_count;

// Task command ids of GatewayRrc::OnCommand.
enum rrc_task_command_t : int {
    RRC_CMD_REL = 3,
    RRC_CMD_TIME = 4,
    RRC_CMD_DEREG = 5,
    RRC_CMD_TSR = 8,
    RRC_CMD_RS = 9,
    RRC_CMD_RE_ATTACH = 10,
    RRC_CMD_TP = 12,
    RRC_CMD_TP_4461 = 13,
    RRC_CMD_TP_4471 = 14,
    RRC_CMD_TP_4521 = 15,
    RRC_CMD_TP_4721 = 16,
};

// A console command handed to the gw_rrc thread (record of RRC_RRC_SHELL_CMD).
enum rrc_shell_op_t : uint8_t {
    RRC_SHELL_OP_REL = 1,
    RRC_SHELL_OP_DEREG = 2,
    RRC_SHELL_OP_T_SPS = 3,
    RRC_SHELL_OP_TEST_RSC = 4,
    RRC_SHELL_OP_CLEAR_RLR = 5,
};
constexpr int RRC_SHELL_DEREG_LIST = 30;
struct rrc_shell_cmd_t {
    uint8_t op;
    uint8_t count;  // bearer ids in eb_id ("dereg")
    uint16_t rnti;
    int32_t arg[2];  // "rel": cause; "t_sps": tier and meters
    uint8_t eb_id[RRC_SHELL_DEREG_LIST];
};

// Limits of the console's numbers that index the RRC's tables.
constexpr int RRC_T_SPS_MAX_TIER = 15;
constexpr int RRC_T_SPS_MAX_METERS = 30;
constexpr uint32_t RRC_CONSOLE_RNTI_LIMIT = 0x400;

// Registers the function commands with the shell and rrc's task commands; 0, or -1 when one
// could not be registered.
int register_gateway_rrc_commands(GatewayRrc* rrc);
