// The SPS slot maps' reports: usage summaries and grids of the main and relay maps, with the
// slots each device holds. Console only.
#pragma once

#include <stdint.h>

#include "rrc_sps_slot_map.h"

// What a report reads besides the maps: the map geometry in use and which C-RNTIs have a
// context. Out-of-range values are held to the maps' bounds before anything is read.
struct RrcSpsReportView {
    const GatewaySpsSlotMaps* maps = nullptr;
    int period = 1;         // SPS period in frames
    int carriers = 1;       // carrier count of the master information block
    int main_offset = 0;    // first main SPS subframe
    int main_sf = 0;        // main SPS subframes (0: no main SPS region, not metering)
    int relay_start = 0;    // first relay subframe
    int num_sf_relay = 0;   // relay subframes
    int relay_offset = 0;   // first relay SPS subframe
    int relay_sf = 0;       // relay SPS subframes
    int rach_interval = 0;  // relay-link RACH interval in frames (0: no relay RACH)
    bool (*has_context)(const void* owner, uint16_t rnti) = nullptr;
    const void* owner = nullptr;
};

void show_sps_slot_used(const RrcSpsReportView& view);
void show_relay_sps_slot_used(const RrcSpsReportView& view);
void show_main_sps_slot(const RrcSpsReportView& view);
void show_relay_sps_slot(const RrcSpsReportView& view);
void show_sps_slot(const RrcSpsReportView& view);
