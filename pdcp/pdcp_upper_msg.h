// Records of PDCP's answers and indications to RRC (ids 0x34xx) and DDC (ids 0x3Axx): each is the
// receiving layer's, in its message header.
#pragma once

#include <stdint.h>

#include "ddc_msg.h"
#include "rrc_msg.h"

enum pdcp_rrc_result_t : uint8_t {
    pdcp_rrc_result_success = 0,
    pdcp_rrc_result_fail = 1,
};
