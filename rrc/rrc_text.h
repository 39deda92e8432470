// Log words of the RRC's enumerations; an index past a table gives "unknown".
#pragma once

#include <stdint.h>

enum _rrc_conn_state_type { RRC_IDLE = 0, RRC_CONNECTED = 1 };
enum rrc_wait_for_message_type {
    wait_for_none = 0,
    wait_for_M6 = 1,
    wait_for_M7 = 2,
    wait_for_M7OK_M8 = 3,
};

const char* get_rrc_rach_type(int index);
const char* get_rrc_conn_state(int index);
const char* get_rrc_wait_for_message(int index);
const char* get_rrc_report_msg_type(int index);
const char* get_rrc_sync_search_type(int index);
const char* get_rrc_en_agc_type(int index);
const char* get_rrc_reest_cause_type(int index);
const char* get_rrc_reest_t330_cause_type(int index);
const char* get_rrc_rsync_mode_type(int index);
// 0 gives "succ", any other value "fail".
const char* get_rrc_result(int result);
const char* get_rrc_mac_report_cause(int index);
const char* get_rrc_reestablish_cnf_result(int index);
// "mst" for link 0, "slv" for link 1, else "unknown".
const char* get_rrc_link(int link);
