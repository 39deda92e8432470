/*
 * Turns a meter register response into a list of slots per meter, and a meter reading into MAC
 * PDUs that fill a transport block. A caller sends a reading piece by piece: each call of the
 * writer returns how many bytes it took, and the next call's offset moves on by that much.
 */
#include "air_sps.h"

#include <string.h>

#include <algorithm>

#include "rlc_mac_pdu_format.h"
#include "rlc_umd_pdu_format.h"

namespace {

// The MAC subheader of the one RLC PDU (the last subheader, without L field) and the UMD
// header.
constexpr int kOverhead = 1 + RLC_UMD_PDU_HEADER_LEN;

// Slots of a group, from its first: slot 0 and 1 of a subframe, then the next subframe.
bool add_group(const ResourceBlockInfo& g, int num_sf, std::vector<AirSpsSlot>* slots) {
    // The byte packs the first slot of the group: subframe in bits 4 to 7, slot in bit 3, carrier
    // in bits 0 to 2. 0x2A gives subframe 2, slot 1, carrier 2.
    int subframe = (g.sum_sf_slot_ca >> 4) & 0xF;
    int slot = (g.sum_sf_slot_ca >> 3) & 1;
    const int carrier = g.sum_sf_slot_ca & 7;
    for (int j = 0; j < g.num_Of_Slot; j++) {
        // Tested before each slot is added, not after the step, so a group may end exactly on the
        // frame's last slot.
        if (subframe >= num_sf)
            return false;
        slots->push_back(AirSpsSlot{g.frame, subframe, slot, carrier});
        if (++slot == 2) {
            slot = 0;
            subframe++;
        }
    }
    return true;
}

}  // namespace

bool air_sps_meters_of(const MeterRegisterResponse& m8, uint16_t rnti, int num_sf,
                       std::vector<AirSpsMeter>* out) {
    out->clear();
    for (const PowerMeterInfo* p : m8.m_powerMeter) {
        if (p == nullptr)
            continue;
        const int tiers = std::min<int>(p->numOfTier, RRC_MAX_TIER);
        const LinkRscInfo* main = tiers > 0 ? p->tier_sps_rsc[tiers - 1] : nullptr;
        if (main == nullptr || main->dev_rnti != rnti) {
            out->clear();
            return false;
        }
        AirSpsMeter m;
        m.meter_id = p->meterId;
        m.eb_id = p->ebId;
        m.lcid = p->lcId;
        m.mcs = main->sps_mcs;
        const int groups = std::min<int>(main->numOfSlotGroup, RRC_MAX_SLOT_GROUP);
        for (int g = 0; g < groups; g++) {
            if (!add_group(main->resourceBlock[g], num_sf, &m.slots)) {
                out->clear();
                return false;
            }
        }
        out->push_back(std::move(m));
    }
    return true;
}

int air_sps_room(int tb) {
    return tb > kOverhead ? tb - kOverhead : 0;
}

int air_sps_write_mac_pdu(const std::vector<uint8_t>& reading, uint32_t offset, uint8_t sn,
                          uint8_t* tb, int tb_len) {
    const int room = air_sps_room(tb_len);
    if (room <= 0 || offset >= reading.size())
        return -1;
    const uint32_t left = static_cast<uint32_t>(reading.size()) - offset;
    const int n = static_cast<int>(std::min<uint32_t>(left, static_cast<uint32_t>(room)));
    rlc_mac_pdu_hdr_t hdr{};
    hdr.sdu[hdr.sdu_num++] = {AIR_SPS_LCID, static_cast<uint16_t>(RLC_UMD_PDU_HEADER_LEN + n)};
    // The padding is counted with the reading's SDU already in the list, so that subheaders, SDU
    // and padding together come to the block's length.
    rlc_mac_pdu_set_padding(&hdr, tb_len - rlc_mac_pdu_planned_bytes(&hdr, 0));
    // Checked before the first write to tb, so that a PDU that does not fit leaves the caller's
    // block as it was.
    if (rlc_mac_pdu_hdr_size(&hdr) + RLC_UMD_PDU_HEADER_LEN + n > tb_len)
        return -1;
    memset(tb, 0, static_cast<size_t>(tb_len));
    const int at = rlc_mac_pdu_hdr_write(&hdr, tb, tb_len);
    if (at < 0)
        return -1;
    // FI follows from where this piece lies in the whole reading, which is why the full size goes
    // in and not what is left.
    const rlc_umd_pdu_hdr_t umd{
        rlc_umd_pdu_fi(offset, static_cast<uint32_t>(n), static_cast<uint32_t>(reading.size())), 0,
        sn};
    const int h = rlc_umd_pdu_write_header(tb + at, umd);
    memcpy(tb + at + h, reading.data() + offset, static_cast<size_t>(n));
    return n;
}
