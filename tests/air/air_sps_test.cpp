// What a simulated device makes of its meters' SPS grants and readings: the main-link slots
// of each meter from a meter register response (M8) that went through the RRC codec, and the
// one-block MAC PDUs that carry a reading as UMD PDUs of the meter channel, read back by the
// MAC PDU reader and the UMD header reader.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "air_sps.h"
#include "rlc_mac_pdu_format.h"
#include "rlc_umd_pdu_format.h"
#include "rrc_messages.h"

namespace {

constexpr uint16_t kRnti = 0x2A;

struct Group {
    uint16_t frame;
    int subframe, slot, carrier, count;
};

// A tier sent by dev_rnti with the groups given.
LinkRscInfo* tier(uint16_t dev_rnti, uint8_t mcs, const std::vector<Group>& groups) {
    auto* t = new LinkRscInfo();
    t->dev_rnti = dev_rnti;
    t->sps_mcs = mcs;
    t->numOfSlotGroup = static_cast<uint8_t>(groups.size());
    for (size_t g = 0; g < groups.size(); g++)
        t->resourceBlock[g] = ResourceBlockInfo{
            groups[g].frame,
            static_cast<uint8_t>(groups[g].subframe << 4 | groups[g].slot << 3 | groups[g].carrier),
            static_cast<uint8_t>(groups[g].count)};
    return t;
}

// M8 with a meter per entry of tiers (its tiers in order), through the encoder and decoder.
std::unique_ptr<MeterRegisterResponse> m8_of(const std::vector<std::vector<LinkRscInfo*>>& meters) {
    MeterRegisterResponse m8;
    m8.m_end_dev_rnti = kRnti;
    m8.m_numOfSuccMeter = static_cast<uint16_t>(meters.size());
    for (size_t m = 0; m < meters.size(); m++) {
        auto* p = new PowerMeterInfo();
        p->meterId = 0x100u + static_cast<uint32_t>(m);
        p->ebId = static_cast<uint8_t>(3 + m);
        p->rbId = static_cast<uint8_t>(3 + m);
        p->lcId = static_cast<uint8_t>(5 + m);
        p->numOfTier = static_cast<uint8_t>(meters[m].size());
        for (size_t t = 0; t < meters[m].size(); t++)
            p->tier_sps_rsc[t] = meters[m][t];
        m8.m_powerMeter[m] = p;
    }
    std::vector<uint8_t> bytes(1024, 0);
    const int bits = rrc_encode_pdu(m8, bytes.data(), bytes.size());
    EXPECT_GT(bits, 0);
    auto got = std::make_unique<MeterRegisterResponse>();
    EXPECT_GE(rrc_decode_pdu(*got, bytes.data(), static_cast<size_t>(rrc_pdu_length(bits))), 0);
    return got;
}

std::vector<std::vector<int>> slots_of(const AirSpsMeter& m) {
    std::vector<std::vector<int>> out;
    for (const AirSpsSlot& s : m.slots)
        out.push_back({s.sps_frame, s.subframe, s.slot, s.carrier});
    return out;
}

}  // namespace

TEST(AirSpsTest, EachMetersMainLinkSlotsInTheOrderGranted) {
    const auto m8 = m8_of({
        {tier(kRnti, 2, {{24, 8, 0, 0, 4}, {25, 5, 0, 0, 1}})},
        // A meter of two tiers: the device sends the last one, the main link.
        {tier(0x3B, 7, {{40, 6, 0, 1, 1}}), tier(kRnti, 1, {{27, 7, 1, 2, 3}})},
    });
    std::vector<AirSpsMeter> meters;
    ASSERT_TRUE(air_sps_meters_of(*m8, kRnti, 10, &meters));
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_EQ(meters[0].meter_id, 0x100u);
    EXPECT_EQ(meters[0].eb_id, 3);
    EXPECT_EQ(meters[0].lcid, 5);
    EXPECT_EQ(meters[0].mcs, 2);
    // A group runs slot by slot, into the next subframe after slot 1.
    EXPECT_EQ(slots_of(meters[0]),
              (std::vector<std::vector<int>>{
                  {24, 8, 0, 0}, {24, 8, 1, 0}, {24, 9, 0, 0}, {24, 9, 1, 0}, {25, 5, 0, 0}}));
    EXPECT_EQ(meters[1].eb_id, 4);
    EXPECT_EQ(meters[1].mcs, 1);
    EXPECT_EQ(slots_of(meters[1]),
              (std::vector<std::vector<int>>{{27, 7, 1, 2}, {27, 8, 0, 2}, {27, 8, 1, 2}}));
}

TEST(AirSpsTest, GrantsTheDeviceCannotSendAreRefusedWhole) {
    struct Case {
        const char* name;
        std::vector<LinkRscInfo*> tiers;
    };
    const std::vector<Case> cases = {
        {"main link sent by another device", {tier(0x3B, 0, {{24, 8, 0, 0, 1}})}},
        {"a group past the frame's last subframe", {tier(kRnti, 0, {{24, 9, 1, 0, 2}})}},
        {"no tier", {}},
    };
    for (const Case& c : cases) {
        // The first meter is sound: the refusal takes it too.
        const auto m8 = m8_of({{tier(kRnti, 0, {{10, 5, 0, 0, 1}})}, c.tiers});
        std::vector<AirSpsMeter> meters(1);
        EXPECT_FALSE(air_sps_meters_of(*m8, kRnti, 10, &meters)) << c.name;
        EXPECT_TRUE(meters.empty()) << c.name;
    }
}

TEST(AirSpsTest, AReadingGoesOutInOneUmdPduAMacPduFramedByItsPlace) {
    struct Case {
        int len;  // of the reading
        int tb;
    };
    // Readings that fill their PDUs, and those whose last PDU leaves one, two or more bytes
    // (padding at the head, or at the tail behind an L field of one or two bytes).
    const Case cases[] = {{18, 8}, {19, 8}, {17, 8},    {16, 8},    {5, 8},
                          {6, 8},  {1, 8},  {300, 200}, {330, 200}, {198, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.len) + " bytes in blocks of " + std::to_string(c.tb));
        std::vector<uint8_t> reading(static_cast<size_t>(c.len));
        for (size_t i = 0; i < reading.size(); i++)
            reading[i] = static_cast<uint8_t>(0xA0 + i);
        const int room = air_sps_room(c.tb);
        ASSERT_EQ(room, c.tb - 2);
        const int pdus = (c.len + room - 1) / room;
        std::vector<uint8_t> rebuilt;
        uint32_t offset = 0;
        for (int k = 0; k < pdus; k++) {
            std::vector<uint8_t> tb(static_cast<size_t>(c.tb), 0xEE);
            const int n = air_sps_write_mac_pdu(reading, offset, static_cast<uint8_t>(30 + k),
                                                tb.data(), c.tb);
            ASSERT_EQ(n, std::min(room, c.len - static_cast<int>(offset)));
            rlc_mac_pdu_elem_t e[4];
            ASSERT_EQ(rlc_mac_pdu_read(tb.data(), c.tb, e, 4), 1);
            EXPECT_EQ(e[0].lcid, AIR_SPS_LCID);
            ASSERT_EQ(e[0].leng, 1 + n);
            const rlc_umd_pdu_hdr_t h = rlc_umd_pdu_read_header(tb.data() + e[0].offset);
            EXPECT_EQ(h.sn, (30 + k) & 31);
            EXPECT_EQ(h.e, 0);
            EXPECT_EQ(h.fi, (k > 0 ? 2 : 0) | (k + 1 < pdus ? 1 : 0)) << "PDU " << k;
            rebuilt.insert(rebuilt.end(), tb.begin() + e[0].offset + 1,
                           tb.begin() + e[0].offset + e[0].leng);
            offset += static_cast<uint32_t>(n);
        }
        EXPECT_EQ(rebuilt, reading);
        uint8_t tb[8];
        EXPECT_EQ(air_sps_write_mac_pdu(reading, offset, 0, tb, 8), -1) << "nothing left";
    }
    const std::vector<uint8_t> reading(4, 1);
    uint8_t tb[2];
    EXPECT_EQ(air_sps_write_mac_pdu(reading, 0, 0, tb, 2), -1) << "no room";
}
