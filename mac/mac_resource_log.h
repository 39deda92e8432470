// GatewayMacResourceLog: what the scheduler did in each slot of the last two frames, for the
// time line: the downlink and uplink shared-channel transmissions and the control-channel
// detections (SR and CQI), indexed by frame parity, subframe, slot and channel entry. The
// scheduler writes the current frame; the time line reads and then clears the other one.
#pragma once

#include <stdint.h>

#include "mac_types.h"

constexpr int MAC_RES_LOG_FRAMES = 2;
constexpr int MAC_RES_LOG_ENTRIES = 6;

struct mac_res_log_dlsch_t {
    uint32_t equip_id;  // 0: empty
    uint8_t result;     // non-zero: the transmission failed
    uint8_t mcs;
    uint8_t rsvd[2];
};

struct mac_res_log_ulsch_t {
    uint32_t equip_id;
    uint8_t result;
    uint8_t mcs;
    uint8_t tpc;
    uint8_t rsvd;
};

// equip_id all ones: an SR record, ul_snr then holds the number of SRs detected.
struct mac_res_log_cch_t {
    uint32_t equip_id;
    int8_t dl_snr;
    int8_t ul_snr;
    int8_t ta;
    uint8_t rsvd;
};

constexpr uint32_t MAC_RES_LOG_SR = 0xFFFFFFFFu;

// What the time line's resource columns show beside the log: the device and queue counts, the
// PHY's frame counter, the cell's first relay subframe and whether it runs in metering mode.
struct MacResourceLogView {
    int num_context = 0;
    int dl_queue = 0;
    int ul_queue = 0;
    int frame = 0;
    int start_relay_subfr = 10;
    bool metering = false;
};

class GatewayMacResourceLog {
public:
    // Both frames empty.
    GatewayMacResourceLog();

    // Empties frame fr_idx modulo 2: every record and its preamble count.
    void Clear(int fr_idx);
    // A control-channel record in the first empty entry of (frame mod 2, subfr, slot), the SNRs
    // raised to at least -9; dropped when the six entries are taken.
    void Update_CCH(int frame, int subfr, int slot, uint32_t equip_id, int ul_snr, int dl_snr,
                    int ta);
    // A downlink transmission in the first empty entry of (frame mod 2, subfr, slot): 0, or -1
    // when the six entries are taken.
    int Add_DLSCH(int frame, int subfr, int slot, uint32_t equip_id, uint8_t mcs);
    // An uplink reception in the first empty entry of (frame mod 2, subfr, slot): 0, or -1 when
    // the six entries are taken.
    int Add_ULSCH(int frame, int subfr, int slot, uint32_t equip_id, uint8_t mcs, uint8_t result,
                  uint8_t tpc);
    // The result of the first downlink record of equip_id in (frame mod 2, subfr, slot): 0, or
    // -1 when there is none.
    int Set_DLSCH_Result(int frame, int subfr, int slot, uint32_t equip_id, uint8_t result);

    // Time-line columns of row line (0 to 3 titles, 4 data) within max_len bytes at ptr: the
    // characters placed. The shared-channel and control-channel columns show the frame before
    // view.frame; in metering mode their length is cut to the width of five subframes.
    int GetTimeLine(int line, char* ptr, int max_len, const MacResourceLogView& view) const;
    int Get_DLSCH_TimeLine(int line, char* ptr, int max_len, const MacResourceLogView& view) const;
    int Get_ULSCH_TimeLine(int line, char* ptr, int max_len, const MacResourceLogView& view) const;
    int Get_CCH_TimeLine(int line, char* ptr, int max_len, const MacResourceLogView& view) const;

    mac_res_log_dlsch_t dlsch[MAC_RES_LOG_FRAMES][MAC_NUM_SUBFRAME][MAC_NUM_SLOT]
                             [MAC_RES_LOG_ENTRIES];
    mac_res_log_ulsch_t ulsch[MAC_RES_LOG_FRAMES][MAC_NUM_SUBFRAME][MAC_NUM_SLOT]
                             [MAC_RES_LOG_ENTRIES];
    mac_res_log_cch_t cch[MAC_RES_LOG_FRAMES][MAC_NUM_SUBFRAME][MAC_NUM_SLOT][MAC_RES_LOG_ENTRIES];
    uint8_t rach[MAC_RES_LOG_FRAMES];  // preambles detected in each frame
    uint8_t rsvd[2];

private:
    // The entries of a slot, or null for a position outside the frame.
    template <typename Record>
    static Record* SlotOf(
        Record (&table)[MAC_RES_LOG_FRAMES][MAC_NUM_SUBFRAME][MAC_NUM_SLOT][MAC_RES_LOG_ENTRIES],
        int frame, int subfr, int slot);
};
