/*
 * Keeps a two-frame log of scheduler activity in fixed tables, one per channel type. A writer gets
 * its slot from SlotOf, which folds the frame number onto the two halves and rejects a bad
 * subframe or slot, then fills the first entry whose equip_id is 0. That id alone marks an entry
 * as taken, so Clear frees entries by zeroing it. A frame has to be cleared before its parity
 * comes round again, or old records block the new ones.
 */
#include "mac_resource_log.h"

#include <string.h>

namespace {

constexpr int kMinSnr = -9;

// In C++ the remainder takes the sign of the dividend, so the added term lifts it back into range:
// frame -1 gives (-1 + 2) % 2 = 1.
int frame_index(int frame) {
    return ((frame % MAC_RES_LOG_FRAMES) + MAC_RES_LOG_FRAMES) % MAC_RES_LOG_FRAMES;
}

// Limits both ends, so the cast cannot wrap: -20 becomes -9 and 200 becomes 127.
int8_t at_least_min_snr(int snr) {
    if (snr < kMinSnr)
        snr = kMinSnr;
    return static_cast<int8_t>(snr > 127 ? 127 : snr);
}

}  // namespace

GatewayMacResourceLog::GatewayMacResourceLog() {
    memset(dlsch, 0, sizeof(dlsch));
    memset(ulsch, 0, sizeof(ulsch));
    memset(cch, 0, sizeof(cch));
    memset(rach, 0, sizeof(rach));
    memset(rsvd, 0, sizeof(rsvd));
}

template <typename Record>
Record* GatewayMacResourceLog::SlotOf(
    Record (&table)[MAC_RES_LOG_FRAMES][MAC_NUM_SUBFRAME][MAC_NUM_SLOT][MAC_RES_LOG_ENTRIES],
    int frame, int subfr, int slot) {
    if (subfr < 0 || subfr >= MAC_NUM_SUBFRAME || slot < 0 || slot >= MAC_NUM_SLOT)
        return nullptr;
    return table[frame_index(frame)][subfr][slot];
}

// Only the ids and the preamble count are reset; the other bytes of a record stay until the next
// writer overwrites them.
void GatewayMacResourceLog::Clear(int fr_idx) {
    const int f = frame_index(fr_idx);
    for (int sf = 0; sf < MAC_NUM_SUBFRAME; sf++) {
        for (int sl = 0; sl < MAC_NUM_SLOT; sl++) {
            for (int e = 0; e < MAC_RES_LOG_ENTRIES; e++) {
                dlsch[f][sf][sl][e].equip_id = 0;
                ulsch[f][sf][sl][e].equip_id = 0;
                cch[f][sf][sl][e].equip_id = 0;
            }
        }
    }
    rach[f] = 0;
}

void GatewayMacResourceLog::Update_CCH(int frame, int subfr, int slot, uint32_t equip_id,
                                       int ul_snr, int dl_snr, int ta) {
    mac_res_log_cch_t* entries = SlotOf(cch, frame, subfr, slot);
    if (!entries)
        return;
    for (int e = 0; e < MAC_RES_LOG_ENTRIES; e++) {
        mac_res_log_cch_t& r = entries[e];
        if (r.equip_id != 0)
            continue;
        r.equip_id = equip_id;
        r.ul_snr = at_least_min_snr(ul_snr);
        r.dl_snr = at_least_min_snr(dl_snr);
        r.ta = static_cast<int8_t>(ta);
        return;
    }
}

int GatewayMacResourceLog::Add_DLSCH(int frame, int subfr, int slot, uint32_t equip_id,
                                     uint8_t mcs) {
    mac_res_log_dlsch_t* entries = SlotOf(dlsch, frame, subfr, slot);
    if (!entries)
        return -1;
    for (int e = 0; e < MAC_RES_LOG_ENTRIES; e++) {
        mac_res_log_dlsch_t& r = entries[e];
        if (r.equip_id != 0)
            continue;
        r.equip_id = equip_id;
        // Starts as not failed; Set_DLSCH_Result overwrites it once the outcome is known.
        r.result = 0;
        r.mcs = mcs;
        return 0;
    }
    return -1;
}

int GatewayMacResourceLog::Set_DLSCH_Result(int frame, int subfr, int slot, uint32_t equip_id,
                                            uint8_t result) {
    mac_res_log_dlsch_t* entries = SlotOf(dlsch, frame, subfr, slot);
    if (!entries)
        return -1;
    for (int e = 0; e < MAC_RES_LOG_ENTRIES; e++) {
        // Stops at the first match, so a second record of the same device in this slot keeps its
        // result.
        if (entries[e].equip_id == equip_id) {
            entries[e].result = result;
            return 0;
        }
    }
    return -1;
}

int GatewayMacResourceLog::Add_ULSCH(int frame, int subfr, int slot, uint32_t equip_id, uint8_t mcs,
                                     uint8_t result, uint8_t tpc) {
    mac_res_log_ulsch_t* entries = SlotOf(ulsch, frame, subfr, slot);
    if (!entries)
        return -1;
    for (int e = 0; e < MAC_RES_LOG_ENTRIES; e++) {
        mac_res_log_ulsch_t& r = entries[e];
        if (r.equip_id != 0)
            continue;
        r.equip_id = equip_id;
        r.result = result;
        r.mcs = mcs;
        r.tpc = tpc;
        return 0;
    }
    return -1;
}
