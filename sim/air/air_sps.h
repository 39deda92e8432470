// What a device's meters send in their semi-persistent (SPS) slots: the slots a meter register
// response (M8) grants each meter on the main link, and the MAC PDUs that carry a meter reading
// in them. In every slot the gateway receives five one-block transmissions per carrier, each
// one MAC PDU of the meter's transport block; a reading (PDCP's sequence number, DDC's header,
// the payload) goes out as UMD PDUs on logical channel 5, one element of it in each, framed by
// FI. Codecs and plans only: the device keeps the state.
#pragma once

#include <stdint.h>

#include <vector>

#include "rrc_messages.h"

// A slot on the main link, by SPS frame (frame modulo the SPS period).
struct AirSpsSlot {
    int sps_frame;
    int subframe;
    int slot;
    int carrier;
};

// A meter M8 registered, with its slots in the order granted.
struct AirSpsMeter {
    uint32_t meter_id = 0;
    uint8_t eb_id = 0;
    uint8_t lcid = 0;
    uint8_t mcs = 0;
    std::vector<AirSpsSlot> slots;
};

// Blocks the gateway receives in each SPS slot and carrier.
constexpr int AIR_SPS_BLOCKS = 5;
// The logical channel of the meters' UMD PDUs.
constexpr uint8_t AIR_SPS_LCID = 5;

// The meters of M8 with their slots on the main link (the last tier of each), for a device of
// rnti: false, with out emptied, when a meter's main-link tier is missing or sent by another
// device, or a slot group runs past its frame's last subframe (num_sf).
bool air_sps_meters_of(const MeterRegisterResponse& m8, uint16_t rnti, int num_sf,
                       std::vector<AirSpsMeter>* out);

// Bytes of a reading one MAC PDU of tb bytes carries: tb less the subheader and UMD header.
int air_sps_room(int tb);

// Writes the MAC PDU of tb bytes that carries the reading's bytes from offset on, as many as
// fit, in one UMD PDU of SN sn (padding filling the rest): the bytes of the reading it took, or
// -1 (nothing written) when tb has no room or offset is at the reading's end.
int air_sps_write_mac_pdu(const std::vector<uint8_t>& reading, uint32_t offset, uint8_t sn,
                          uint8_t* tb, int tb_len);
