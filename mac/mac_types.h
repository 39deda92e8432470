// Enumerations and limits of the MAC layer that start-up, RRC and the PHY share with it.
#pragma once

#include <stdint.h>

// MAC state of a device link; the numbers follow the messages of the connection set-up.
enum MAC_STATE : uint8_t {
    MAC_STATE_SYNC = 0,
    MAC_STATE_M1 = 1,
    MAC_STATE_M2 = 2,
    MAC_STATE_M3 = 3,
    MAC_STATE_M4 = 4,
    MAC_STATE_M5 = 5,
    MAC_STATE_M6 = 6,
    MAC_STATE_CONNECTED = 7,
};

// Kind of a device MAC context.
enum MAC_CONTEXT_TYPE : uint8_t {
    MAC_CTXT_TYPE_GW = 0,        // a device the gateway hears directly
    MAC_CTXT_TYPE_GW_CHILD = 1,  // a device behind a relay
    MAC_CTXT_TYPE_DEV = 2,
    MAC_CTXT_TYPE_DEV_RELAY = 3,
    MAC_CTXT_TYPE_DEV_RELAY_CHILD = 4,
};

// Operating mode of the network.
enum Kesa_ApplicationType : uint8_t {
    AMI_Mode = 0,   // metering
    PEXO_Mode = 1,  // general IoT
};

// The deepest relay tier the MAC serves.
constexpr uint8_t MAC_MAX_TIER_DEPTH = 8;

// Duplex mode of the devices.
enum Kesa_Duplex_Mode : uint8_t {
    Half_Duplex = 0,
    Full_Duplex = 1,
};

// RNTIs run from 1 to MAC_MAX_RNTI; MAC_RNTI_MODULUS is the modulus of the round robin.
constexpr uint16_t MAC_MAX_RNTI = 1001;
constexpr uint16_t MAC_RNTI_MODULUS = 1002;
// Device tables hold this many entries, indexed by the RNTI.
constexpr int MAC_CONTEXT_TABLE_SIZE = 1024;
// Half-slots of a hyperframe: the compact slot number runs 0 to MAC_SLOT_INDEX_NUM - 1.
constexpr int MAC_SLOT_INDEX_NUM = 18000;
// Radio geometry.
constexpr int MAC_NUM_SUBFRAME = 10;
constexpr int MAC_NUM_SLOT = 2;
constexpr int MAC_MAX_CARRIER = 6;
constexpr int MAC_NUM_RB = 4;
constexpr int MAC_MAX_MCS = 15;

// The compact slot number of (frame, subframe, slot).
inline int mac_slot_index(int frame, int subframe, int slot) {
    return slot + 2 * (10 * frame + subframe);
}
