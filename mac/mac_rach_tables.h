// RACH interval in frames by RACH mode 0 to 3, for the gateway and for relays.
#pragma once

#include <stdint.h>

inline constexpr uint8_t mac_rach_interval_table[4] = {0, 2, 5, 10};
inline constexpr uint8_t mac_relay_rach_interval_table[4] = {0, 3, 5, 15};
