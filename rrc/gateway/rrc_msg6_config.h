// config/msg6.conf: the default connection configuration (the M6 template every connecting
// device gets a copy of) and the SPS sizing parameters read with it; config/relay_master.conf;
// and the gateway's own durations (those both roles use are in rrc_durations.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rrc_durations.h"
#include "rrc_messages.h"

class GatewaySystemDB;

struct RrcMsg6Config {
    RrcConnectionConfiguration m6;
    uint16_t sps_data_size = 500;
    uint16_t sps_data_margin_size = 0;
    int sps_alloc_time_offset_ml = 10;
    int sps_alloc_time_offset_rl = 0;
    int sps_mcs_adjust_level = 12;
    uint8_t num_of_multi_session = 1;
};

// One key of the file: the text searched in a line, the value it has by default, the field it
// sets and the numbers it takes (the field's width; 0 and 1 for a flag).
struct RrcMsg6Key {
    const char* key;
    uint8_t group;  // the block of the written file it belongs to
    long long def;
    long long (*get)(const RrcMsg6Config& c);
    void (*set)(RrcMsg6Config& c, long long v);
    long long lo;
    long long hi;
};
const RrcMsg6Key* rrc_msg6_keys(size_t* count);

// The defaults of every key, the key-less fields (from the system configuration) and the SPS
// parameters.
void rrc_msg6_set_default(RrcMsg6Config& c, const GatewaySystemDB& db);
// Parses the file into c: the number of settings refused, or -1 (red "<path> open err" line)
// when it cannot be opened. A value that is not a whole number, or one out of its key's range
// (an RLC code's range is that of its table), leaves its field and is refused with a line
// naming the file, the line and the setting: "<path>:31: srb.pollPDU=8: out of range 0..7".
int rrc_msg6_read(RrcMsg6Config& c, const char* path);
// Clamps of the period, timer and count codes (yellow lines) and the SR period rules.
void rrc_msg6_clamp(RrcMsg6Config& c, const GatewaySystemDB& db, const char* func);
// Range checks of the SRB's and first DRB's RLC codes: 0, or -1 after the RLC block's line
// naming the first code out of range (a negative one too).
int rrc_msg6_check_rlc(const RrcMsg6Config& c, const char* func);
// Writes c to "<conf_path>_YYYYMMDD_HHMMSS", never over an existing file: 0, or -1.
int rrc_msg6_write(const RrcMsg6Config& c, const char* conf_path);
// The C-RNTI after "0x<equip_id in lower-case hex>=" in the file, 0 when none or no file.
// The first line of the device decides; a value that is not a whole hexadecimal number of 16
// bits gives a line naming it and 0.
uint32_t rrc_read_relay_master(const char* path, uint32_t equip_id);

// Durations in ms.
uint32_t rrc_wf_m7_timeout(const RrcPollConst& pc, uint32_t max_harq_code, uint8_t num_sf,
                           uint32_t tier_depth);
uint32_t rrc_conn_rel_timeout(const RrcConnectionConfiguration& m6);
constexpr uint32_t RRC_REL_CMD_TIMEOUT = 100000;
// The release of a device runs down PDCP, RLC and the MAC on their answers: past this the
// steps not answered are forced.
constexpr uint32_t RRC_REL_CHAIN_TIMEOUT = 10000;
// A released device's SPS slots are kept for its re-attachment this long per frame of the SPS
// period (one SPS period).
constexpr uint32_t RRC_RE_ATTACH_MS_PER_FRAME = 1000;
constexpr uint32_t RRC_MSG_POOL_REPORT_TIMEOUT = 20000;
