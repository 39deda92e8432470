// What the gateway's MAC in this process holds of the devices, read under the PHY's mutex (which
// has priority inheritance: a reader in the air's real-time class holds up the PHY thread no
// longer than its look-up).
#pragma once

#include <stdint.h>

// Whether the gateway's MAC holds a context for rnti, and its MAC state.
bool air_gateway_mac_state(uint16_t rnti, uint8_t* state);
// The contexts the gateway's MAC holds.
int air_gateway_mac_contexts();
// The first semi-persistent subframe of the cell as the gateway is configured (its system
// configuration: a metering cell's subframes less its relay subframes); 0 when it has none.
int air_gateway_sps_subframe();
// The devices the gateway's resource map serves at once (its SR and CQI resources of the main
// link); those past it are refused. 0 before the map is laid out.
int air_gateway_devices_served();
