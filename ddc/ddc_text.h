// Texts of DDC's enumerations for log lines and dumps, and the bit-rate text of the time-line
// reports.
#pragma once

#include <stdint.h>

// Each gives "unknown" for a value at or beyond the end of its table.
const char* get_ddc_state(uint32_t v);
const char* get_ddc_service_type(uint32_t v);
const char* get_ddc_last_act_type(uint32_t v);
const char* get_ddc_rnti_info_state(uint32_t v);
const char* get_ddc_t3410_reason(uint32_t v);
const char* get_vorel_error_type(uint32_t v);

// bytes counted over period seconds (0 or less counts as 1) as a rate text of at most five
// characters ("999b", "1.23k", "12.3k", "123k", "1.23m"), in one static buffer that the next
// call overwrites.
const char* cvt_bps_to_unit(uint32_t val, int period);
