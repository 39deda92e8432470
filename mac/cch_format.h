// The main-link control channel: its content and the bit layout devices decode. One channel per
// downlink slot carries the ACK bitmap of earlier uplink blocks, the uplink grants (DCI0), the
// downlink assignments of the slot (DCI1) and layer-1 commands (CQI acknowledgements).
#pragma once

#include <stdint.h>

constexpr int CCH_MAX_DCI = 12;
constexpr int CCH_MAX_L1CMD = 12;
constexpr int CCH_MAX_CQI_ACK = 10;
constexpr int CCH_MAX_DECODE_BYTES = 80;

// Item tags and the layer-1 command the gateway sends.
enum : uint8_t {
    CCH_TAG_END = 0,
    CCH_TAG_DCI0 = 1,
    CCH_TAG_DCI1 = 2,
    CCH_TAG_L1CMD = 3,
};
constexpr uint8_t CCH_L1CMD_CQI_ACK = 1;

struct _dci0 {
    uint16_t rnti;
    uint8_t pid, ndi, sv, mcs, start_car, size_car, start_rb, size_rb, tpc, ta;
};

struct _dci1 {
    uint16_t rnti;
    uint8_t pid, ndi, sv, mcs, start_car, size_car, start_rb, size_rb;
    uint8_t rsvd[2];
};

struct _l1_cmd {
    uint8_t type, cmd_type, param1, param2;
    uint16_t dev_id;
    uint8_t rsvd[2];
};

struct _cqi_ack {
    uint8_t idx;
    uint8_t ta_tpc;  // timing-advance and power-control nibbles
};

class MainlinkCCH {
public:
    MainlinkCCH();

    // Writes the content for a cell of num_ch channels (1 to 6) into ptr from bit pos on, MSB
    // first; only the written bits change. buff_bytes is the size of the buffer at ptr: items
    // that would not fit before the end tag are left out (counted in the encoded_* fields, the
    // rest wait for a later slot), and counts above their array or field width are cut.
    // 0, or -1 (nothing written) for a null buffer, a channel count outside 1 to 6, or a buffer
    // without room for the bitmap and the end tag.
    int Encode(uint8_t* ptr, int pos, int num_ch, int buff_bytes);

    // The device's side: reads a channel of a cell of num_ch channels written by Encode from
    // bit pos of the buff_bytes bytes at ptr (at most CCH_MAX_DECODE_BYTES are read). Items
    // beyond their array are read and dropped. 0, or -1 for bad arguments or a channel that
    // runs past the buffer (or the bytes read) before its end tag.
    int Decode(const uint8_t* ptr, int pos, int num_ch, int buff_bytes);

    // Bits of one item of each kind for num_ch channels (CQI-ACK with k acknowledgements).
    static int Dci0Bits(int num_ch);
    static int Dci1Bits(int num_ch);
    static int CqiAckCmdBits(int num_ch, int k);
    // Width of the CQI acknowledgement count field.
    static int CqiAckCountBits(int num_ch);

    uint32_t ack;
    uint8_t num_dci0;
    uint8_t num_dci1;
    uint8_t num_l1cmd;
    uint8_t num_cqi_ack;
    _dci0 dci0[CCH_MAX_DCI];
    _dci1 dci1[CCH_MAX_DCI];
    _l1_cmd l1cmd[CCH_MAX_L1CMD];
    _cqi_ack cqi_ack[CCH_MAX_CQI_ACK];

    // What the last Encode wrote: items of each kind from index 0, CQI acknowledgements, and
    // the bits from pos up to and including the end tag.
    uint8_t encoded_dci0;
    uint8_t encoded_dci1;
    uint8_t encoded_l1cmd;
    uint8_t encoded_cqi_ack;
    int32_t encoded_bits;
};
