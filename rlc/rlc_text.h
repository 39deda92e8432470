// Texts of the RLC enumerations for log lines; each returns "unknown" for a value out of range.
#pragma once

#include <stdint.h>

const char* get_rlc_entity_type(int32_t type);
const char* get_rlc_pdu__data_type(int32_t type);
const char* get_um_service_type(int32_t type);
const char* get_rlc_link(int32_t link);
const char* get_mpdu_req_type(int32_t type);
const char* get_mac_pdu_reason(int32_t reason);
