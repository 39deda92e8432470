// How a scheduled shared-channel block travels: the PHY request of its fixed fields, and its
// parts. An on-demand block goes as seg_num segments, segment i on RB group i carrying data part
// i, or part (i + 1) mod seg_num on every other transmission (sv 1); any other block goes whole.
#pragma once

#include <stdint.h>

#include "mac_msg.h"
#include "mac_types.h"
#include "slot_buffers.h"

struct MacSchPart {
    uint8_t sptr_rb;
    uint8_t size_rb;
    uint16_t size;  // bytes
    uint8_t* ptr;
};

// The parts of s in RB order into out: their number (at most MAC_NUM_RB).
int mac_sch_parts(const MacSchBuff& s, MacSchPart (&out)[MAC_NUM_RB]);
// A downlink request for s without its RBs and bytes: slot, MCS, carriers and scrambling.
txsch_req_t mac_txsch_req(const MacSchBuff& s, uint32_t scramble_id);
// An uplink request for s whole: slot, MCS, carriers, RBs, bytes, scrambled with its RNTI.
rxsch_req_t mac_rxsch_req(const MacSchBuff& s);
