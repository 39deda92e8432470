// The MAC-wide settings that device contexts read: the link-adaptation offsets and limits,
// the fixed-MCS defaults of new contexts, the devices' duplex mode and the cell's own id.
// The MAC owns one; the shell commands change it.
#pragma once

#include <stdint.h>

#include "mac_types.h"

struct MacLinkParams {
    uint8_t dl_mcs_offset = 2;  // back-off when a device's MCS is derived from its SNR
    uint8_t ul_mcs_offset = 2;
    uint8_t limit_dl_mcs = 12;  // highest MCS the link adaptation hands out
    uint8_t limit_ul_mcs = 12;
    uint8_t is_fixed_ul_mcs_mode = 0;  // copied into every new common context
    uint8_t mac_fixed_ul_mcs = 0;
    uint8_t is_fixed_dl_mcs_mode = 0;
    uint8_t mac_fixed_dl_mcs = 0;
    uint8_t device_duplex_mode = Full_Duplex;
    uint16_t gateway_id = 0;  // never handed out as an RNTI
};
