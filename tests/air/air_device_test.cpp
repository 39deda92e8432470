// A simulated device against slots written as the gateway sends them: the cell from the
// broadcast, its preamble in a random-access frame, Msg3 on the session the response names, M5
// on the RNTI of the resolution that echoes its id, back-off and a new shift after a miss; the
// air garbles two bursts on one block.
#include <gtest/gtest.h>

#include <vector>

#include "air_medium.h"
#include "mac_tb_size.h"
#include "mw_bit_operation.h"
#include "ra_message_format.h"
#include "rlc_amd_pdu_format.h"
#include "rlc_mac_pdu_format.h"
#include "rlc_status_pdu_format.h"
#include "rlc_umd_pdu_format.h"
#include "rrc_messages.h"
#include "vorel_app_payload.h"

namespace {

constexpr int kCell = 0x64;
constexpr int kSizePre = 7;
constexpr uint32_t kId = 0x5A123456u;

// A slot of the gateway at (frame, subframe, slot): the broadcast of a one-channel cell in
// operation mode 1 in subframe 0 of each frame, and the random-access blocks given.
AirSlot slot_at(int frame, int subframe, int slot) {
    AirSlot s;
    s.frame = frame;
    s.subframe = subframe;
    s.slot = slot;
    AirChannel cch;
    cch.kind = AirChannelKind::kControl;
    cch.size_pre = kSizePre;
    s.channels.push_back(cch);
    if (subframe == 0 && slot == 0) {
        RrcMasterInformationBlock mib;
        mib.m_sfn = static_cast<uint16_t>(frame);
        mib.m_op_mode = 1;
        mib.m_cell_id = kCell;
        mib.m_num_ch = 1;
        AirChannel bch;
        bch.kind = AirChannelKind::kBroadcast;
        bch.payload.assign(8, 0);
        BitOperation bits(bch.payload.data(), bch.payload.size(), 0);
        mib.Encode(bits);
        s.channels.push_back(bch);
    }
    return s;
}

void add_ra_block(AirSlot& s, int first_rb, std::vector<uint8_t> bytes) {
    AirChannel c;
    c.kind = AirChannelKind::kShared;
    c.seed = kCell;
    c.first_rb = first_rb;
    c.size_pre = kSizePre;
    c.payload = std::move(bytes);
    s.channels.push_back(c);
}

std::vector<uint8_t> response(uint8_t shift, uint8_t session) {
    std::vector<uint8_t> b(8, 0);
    BitOperation bits(b.data(), b.size(), 0);
    bits.Pack(0, 1);
    bits.Pack(shift, 7);
    bits.Pack(0, 3);
    bits.Pack(session, 5);
    return b;
}

std::vector<uint8_t> resolution(uint8_t session, uint32_t id24, uint16_t rnti) {
    std::vector<uint8_t> b(16, 0);
    BitOperation bits(b.data(), b.size(), 0);
    bits.Pack(0, 1);
    bits.Pack(session, 5);
    bits.Pack(0, 1);
    bits.Pack(1, 1);
    bits.Pack(id24, 24);
    bits.Pack(rnti, 10);
    bits.Pack(5, 4);
    bits.Pack(0, 2);
    return b;
}

// A downlink slot with a control channel of two DCI1 (another device first) and the blocks
// given, each one block on carrier 0.
AirSlot downlink_slot(uint16_t rnti, uint8_t sv, const std::vector<int>& blocks) {
    AirSlot s = slot_at(6, 3, 0);
    MainlinkCCH cch;
    cch.num_dci1 = 2;
    cch.dci1[0] = _dci1{0x33, 0, 0, 0, 1, 0, 1, 0, 1, {0, 0}};
    cch.dci1[1] = _dci1{rnti, 1, 1, sv, 1, 0, 1, 2, 2, {0, 0}};  // blocks 2-3
    AirChannel& c = s.channels[0];
    c.payload.assign(16, 0);
    EXPECT_EQ(cch.Encode(c.payload.data(), 0, 1, 16), 0);
    for (int rb : blocks) {
        AirChannel b;
        b.kind = AirChannelKind::kShared;
        b.first_rb = rb;
        b.num_rb = 1;
        b.num_carriers = 1;
        b.size_pre = kSizePre;
        b.payload.assign(3, static_cast<uint8_t>(0x10 * rb));
        s.channels.push_back(b);
    }
    return s;
}

class AirDeviceTest : public ::testing::Test {
protected:
    AirDeviceTest() {
        settings.equipment_id = kId;
        settings.seed = 9;
        settings.first_shift = 17;
        settings.sps_subframe = 0;  // a cell without semi-persistent subframes
    }
    std::vector<AirRxItem> Hear(AirDevice& d, const AirSlot& s) {
        std::vector<AirRxItem> out;
        d.Hear(s, &out);
        return out;
    }
    // Frame 4 (a random-access frame) up to the response.
    void ToResponse(AirDevice& d) {
        EXPECT_TRUE(Hear(d, slot_at(3, 9, 1)).empty());
        const std::vector<AirRxItem> p = Hear(d, slot_at(4, 0, 0));
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].kind, AirRxKind::kPreamble);
        EXPECT_EQ(p[0].frame, 4);
        EXPECT_EQ(p[0].subframe, 0);
        EXPECT_EQ(p[0].slot, 1);
        EXPECT_EQ(p[0].gw_id, kCell);
        EXPECT_TRUE(Hear(d, slot_at(4, 0, 1)).empty());
    }

    // An M6 as the gateway's RRC encodes it.
    static std::vector<uint8_t> M6Bytes(RrcConnectionConfiguration& m6) {
        std::vector<uint8_t> rrc(64, 0);
        const int bits = rrc_encode_pdu(m6, rrc.data(), rrc.size());
        EXPECT_GT(bits, 0);
        rrc.resize(static_cast<size_t>(bits > 0 ? rrc_pdu_length(bits) : 0));
        return rrc;
    }
    // A downlink slot with the RRC message on the common channel for rnti 0x2A: a MAC PDU of
    // its RLC PDU and tail padding over blocks 2 and 3.
    static AirSlot M6Slot(const std::vector<uint8_t>& rrc) { return RlcSlot(0, rrc); }
    // The same with an RLC PDU of lcid.
    static AirSlot RlcSlot(uint8_t lcid, const std::vector<uint8_t>& rrc) {
        rlc_mac_pdu_hdr_t hdr{};
        hdr.sdu_num = 1;
        hdr.sdu[0] = {lcid, static_cast<uint16_t>(rrc.size())};
        rlc_mac_pdu_set_padding(&hdr, 5);
        std::vector<uint8_t> pdu(2 * 48, 0);
        const int h = rlc_mac_pdu_hdr_write(&hdr, pdu.data(), static_cast<int>(pdu.size()));
        EXPECT_GT(h, 0);
        std::copy(rrc.begin(), rrc.end(), pdu.begin() + h);
        AirSlot s = downlink_slot(0x2A, 0, {});
        for (int i = 0; i < 2; i++) {
            AirChannel b;
            b.kind = AirChannelKind::kShared;
            b.first_rb = 2 + i;
            b.num_carriers = 1;
            b.payload.assign(pdu.begin() + 48 * i, pdu.begin() + 48 * (i + 1));
            s.channels.push_back(b);
        }
        return s;
    }
    // Through random access on session 0 to rnti.
    void Connect(AirDevice& d, uint16_t rnti) {
        Hear(d, slot_at(3, 0, 0));
        ToResponse(d);
        AirSlot m2 = slot_at(4, 1, 0);
        add_ra_block(m2, 0, response(17, 0));
        Hear(d, m2);
        AirSlot m4 = slot_at(4, 2, 0);
        add_ra_block(m4, 0, resolution(0, kId & 0xFFFFFF, rnti));
        ASSERT_EQ(Hear(d, m4).size(), 1u);
    }

    AirDeviceSettings settings;
};

}  // namespace

TEST_F(AirDeviceTest, AttachesThroughResponseResolutionAndConnectionRequest) {
    AirDevice d(settings);
    EXPECT_TRUE(Hear(d, slot_at(3, 5, 0)).empty());  // no broadcast heard yet
    EXPECT_EQ(d.Step(), AirDeviceStep::kSearching);
    EXPECT_TRUE(Hear(d, slot_at(3, 0, 0)).empty());  // frame 3 has no random access
    EXPECT_TRUE(d.HasMib());
    EXPECT_EQ(d.RachFrames(), 2);
    ToResponse(d);
    EXPECT_EQ(d.Shift(), 17);
    // Session 2 of one channel: Msg3 on block 2 with the 32-bit id, scrambled with the cell.
    AirSlot m2 = slot_at(4, 1, 0);
    add_ra_block(m2, 0, response(17, 2));
    std::vector<AirRxItem> msg3 = Hear(d, m2);
    ASSERT_EQ(msg3.size(), 1u);
    EXPECT_EQ(msg3[0].kind, AirRxKind::kBurst);
    EXPECT_EQ(msg3[0].subframe, 1);
    EXPECT_EQ(msg3[0].slot, 1);
    EXPECT_EQ(msg3[0].first_rb, 2);
    EXPECT_EQ(msg3[0].carrier, 0);
    EXPECT_EQ(msg3[0].seed, static_cast<uint32_t>(kCell));
    EXPECT_EQ(msg3[0].size_pre, kSizePre);
    EXPECT_EQ(msg3[0].bytes.size(), static_cast<size_t>(mac_tb_size_byte(1, 1, 0, kSizePre)));
    BitOperation m3(static_cast<const uint8_t*>(msg3[0].bytes.data()), msg3[0].bytes.size(), 0);
    EXPECT_EQ(m3.Unpack(1), 0u);
    EXPECT_EQ(m3.Unpack(1), 1u);
    m3.Unpack(6);
    EXPECT_EQ(m3.Unpack(32), kId);
    // A resolution for another id on the session is not the device's; its own is on block 2.
    AirSlot m4 = slot_at(4, 2, 0);
    add_ra_block(m4, 0, resolution(2, 0x999999, 0x11));
    add_ra_block(m4, 2, resolution(2, kId & 0xFFFFFF, 0x2A));
    std::vector<AirRxItem> m5 = Hear(d, m4);
    ASSERT_EQ(m5.size(), 1u);
    EXPECT_EQ(d.Rnti(), 0x2A);
    EXPECT_EQ(m5[0].slot, 1);
    EXPECT_EQ(m5[0].seed, 0x2Au);
    RrcConnectionReq req;
    BitOperation bits(static_cast<const uint8_t*>(m5[0].bytes.data()), m5[0].bytes.size(), 0);
    ASSERT_GE(req.Decode(bits), 0);
    EXPECT_EQ(req.m_messageId, static_cast<uint32_t>(RRC_MSG_TYPE_CONN_REQ));
    EXPECT_EQ(req.u.m_crnti, 0x2A);
    EXPECT_EQ(req.m_equipmentId, kId);
    EXPECT_EQ(d.Step(), AirDeviceStep::kConnecting);
    EXPECT_EQ(d.Failures(), 0);
}

TEST_F(AirDeviceTest, AMissedResolutionBacksOffAndRetriesOnANewShift) {
    settings.max_backoff = 3;
    AirDevice d(settings);
    Hear(d, slot_at(3, 0, 0));
    ToResponse(d);
    AirSlot m2 = slot_at(4, 1, 0);
    add_ra_block(m2, 0, response(17, 0));
    ASSERT_EQ(Hear(d, m2).size(), 1u);
    // The resolution echoes another id: the attempt failed.
    AirSlot m4 = slot_at(4, 2, 0);
    add_ra_block(m4, 0, resolution(0, (kId + 1) & 0xFFFFFF, 0x2A));
    EXPECT_TRUE(Hear(d, m4).empty());
    EXPECT_EQ(d.Step(), AirDeviceStep::kBackoff);
    EXPECT_EQ(d.Failures(), 1);
    // The next preamble comes 1 to 3 random-access frames later, never in the next one.
    int frame = -1;
    for (int f = 6; f <= 14 && frame < 0; f += 2) {
        if (!Hear(d, slot_at(f, 0, 0)).empty())
            frame = f;
    }
    EXPECT_GE(frame, 8);
    EXPECT_LE(frame, 12);
    EXPECT_EQ(d.Attempts(), 2);
    EXPECT_GE(d.Shift(), 0);
    EXPECT_LT(d.Shift(), AirDevice::kShifts);
}

TEST_F(AirDeviceTest, AResponseWithoutItsShiftFailsTheAttempt) {
    AirDevice d(settings);
    Hear(d, slot_at(3, 0, 0));
    ToResponse(d);
    AirSlot m2 = slot_at(4, 1, 0);
    add_ra_block(m2, 0, response(18, 0));
    EXPECT_TRUE(Hear(d, m2).empty());
    EXPECT_EQ(d.Step(), AirDeviceStep::kBackoff);
}

TEST(AirMediumTest, TwoBurstsOnOneBlockArriveSpoiledAndOnePreambleStaysOne) {
    AirPort port;
    AirMedium air(port);
    for (uint32_t i = 0; i < 2; i++) {
        AirDeviceSettings s;
        s.equipment_id = kId + i;
        s.seed = 5 + i;
        s.first_shift = 30;
        air.Add(s);
    }
    port.PushSent(slot_at(4, 0, 0));
    ASSERT_EQ(air.Serve(), 1);
    EXPECT_EQ(port.ItemsOf(4, 0, 1).size(), 1u);  // one detection of shift 30
    AirSlot m2 = slot_at(4, 1, 0);
    add_ra_block(m2, 0, response(30, 1));
    port.PushSent(std::move(m2));
    air.Serve();
    const std::vector<AirRxItem> msg3 = port.ItemsOf(4, 1, 1);
    ASSERT_EQ(msg3.size(), 2u);
    EXPECT_TRUE(msg3[0].crc_fail);
    EXPECT_TRUE(msg3[1].crc_fail);
    EXPECT_EQ(air.Collisions(), 1u);
}

TEST_F(AirDeviceTest, DownlinkBlocksAreRebuiltInDataOrderAndAnsweredAtTheirRank) {
    AirDevice d(settings);
    Connect(d, 0x2A);
    // Rotated: block 2 carries the second segment, block 3 the first.
    std::vector<AirRxItem> acks = Hear(d, downlink_slot(0x2A, 1, {0, 2, 3}));
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].kind, AirRxKind::kAck);
    EXPECT_EQ(acks[0].position, 1);
    EXPECT_EQ(acks[0].ack, 1);
    EXPECT_EQ(acks[0].subframe, 3);
    EXPECT_EQ(acks[0].slot, 1);
    ASSERT_EQ(d.Downlink().size(), 1u);
    EXPECT_EQ(d.Downlink()[0].bytes, (std::vector<uint8_t>{0x30, 0x30, 0x30, 0x20, 0x20, 0x20}));
    // A block missing, or a NACK scripted: NACK, nothing delivered.
    acks = Hear(d, downlink_slot(0x2A, 0, {2}));
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].ack, 0);
    d.ScriptAnswers({0});
    acks = Hear(d, downlink_slot(0x2A, 0, {2, 3}));
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].ack, 0);
    EXPECT_EQ(d.Downlink().size(), 1u);
    EXPECT_EQ(d.Answers(), (std::vector<int>{1, 0, 0}));
    // Another device's assignment only: no answer.
    EXPECT_TRUE(Hear(d, downlink_slot(0x2B, 0, {2, 3})).empty());
}

TEST_F(AirDeviceTest, TheConnectionConfigurationOnTheCommonChannelIsRead) {
    AirDevice d(settings);
    Connect(d, 0x2A);
    RrcConnectionConfiguration sent;
    sent.m_tr_id = 2;
    sent.m_equipmentId = kId;
    std::vector<uint8_t> rrc = M6Bytes(sent);
    ASSERT_EQ(Hear(d, M6Slot(rrc)).size(), 1u);
    ASSERT_EQ(d.Sdus().size(), 1u);
    EXPECT_EQ(d.Sdus()[0].lcid, 0);
    EXPECT_EQ(d.Sdus()[0].bytes, rrc);
    ASSERT_NE(d.M6(), nullptr);
    EXPECT_EQ(d.M6()->m_tr_id, 2);
    EXPECT_EQ(d.BadPdus(), 0);
}

TEST_F(AirDeviceTest, ReportsItsChannelQualityAndAsksForGrantsOnItsResources) {
    settings.cqi = 33;
    AirDevice d(settings);
    Connect(d, 0x2A);
    RrcConnectionConfiguration m6;
    m6.m_equipmentId = kId;
    RadioResourceConfigDedicated& rr = m6.m_radioResourceConfigDedicated;
    rr.m.cqi_ConfigPresent = 1;
    rr.cqi_Config = CqiConfig{};
    rr.cqi_Config.cqi_period = 1;  // every 2 frames, in the odd ones
    rr.cqi_Config.fr = 1;
    rr.cqi_Config.sf = 3;
    rr.cqi_Config.slot = 1;
    rr.cqi_Config.carrier = 0;
    rr.cqi_Config.location = 1;
    rr.m.schedulingRequest_ConfigPresent = 1;
    rr.schedulingRequest_Config.sr_period = 3;  // every 10 subframes
    rr.schedulingRequest_Config.sf = 7;
    rr.schedulingRequest_Config.slot = 0;
    rr.schedulingRequest_Config.location = 1;
    rr.schedulingRequest_Config.shift = 11;
    Hear(d, M6Slot(M6Bytes(m6)));
    ASSERT_NE(d.M6(), nullptr);
    // The slot before (7, 3, 1) and (8, 3, 1): the report only in the odd frame.
    std::vector<AirRxItem> q = Hear(d, slot_at(7, 3, 0));
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].kind, AirRxKind::kCqi);
    EXPECT_EQ(q[0].subframe, 3);
    EXPECT_EQ(q[0].slot, 1);
    EXPECT_EQ(q[0].position, 1);
    EXPECT_EQ(q[0].cqi, 33);
    EXPECT_TRUE(Hear(d, slot_at(8, 3, 0)).empty());
    // The M7 that answers M6 waits: a scheduling request at (7, 0).
    EXPECT_EQ(d.UplinkQueued(), 1u);
    q = Hear(d, slot_at(8, 6, 1));
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].kind, AirRxKind::kSr);
    EXPECT_EQ(q[0].subframe, 7);
    EXPECT_EQ(q[0].slot, 0);
    EXPECT_EQ(q[0].candidate, 11);
    EXPECT_EQ(q[0].position, 1);
    EXPECT_EQ(d.CqiSent(), 1);
    EXPECT_EQ(d.SrSent(), 1);
}

TEST_F(AirDeviceTest, NoSchedulingRequestWhileNothingWaits) {
    AirDevice d(settings);
    Connect(d, 0x2A);
    RrcConnectionConfiguration m6;
    m6.m_equipmentId = kId;
    RadioResourceConfigDedicated& rr = m6.m_radioResourceConfigDedicated;
    rr.m.schedulingRequest_ConfigPresent = 1;
    rr.schedulingRequest_Config.sr_period = 3;
    rr.schedulingRequest_Config.sf = 7;
    Hear(d, M6Slot(M6Bytes(m6)));
    ASSERT_EQ(d.UplinkQueued(), 1u);
    // The M7 leaves on a grant of four blocks; then the SR slot passes quietly.
    AirSlot s = slot_at(8, 5, 1);
    MainlinkCCH cch;
    cch.num_dci0 = 1;
    cch.dci0[0] = _dci0{0x2A, 0, 1, 0, 5, 0, 1, 0, 4, 5, 0};
    s.channels[0].payload.assign(16, 0);
    ASSERT_EQ(cch.Encode(s.channels[0].payload.data(), 0, 1, 16), 0);
    EXPECT_EQ(Hear(d, s).size(), 4u);
    EXPECT_EQ(d.UplinkQueued(), 0u);
    EXPECT_TRUE(Hear(d, slot_at(8, 6, 1)).empty());
    EXPECT_EQ(d.SrSent(), 0);
}

namespace {

// A slot (by default (7, 4, 1)) whose control channel grants rnti the four blocks of carrier 0
// at mcs.
AirSlot grant_slot(uint16_t rnti, uint8_t pid, uint8_t ndi, uint8_t sv, uint8_t mcs, int frame = 7,
                   int subframe = 4, int slot = 1) {
    AirSlot s = slot_at(frame, subframe, slot);
    MainlinkCCH cch;
    cch.num_dci0 = 1;
    cch.dci0[0] = _dci0{rnti, pid, ndi, sv, mcs, 0, 1, 0, 4, 5, 0};
    s.channels[0].payload.assign(16, 0);
    EXPECT_EQ(cch.Encode(s.channels[0].payload.data(), 0, 1, 16), 0);
    return s;
}

}  // namespace

TEST_F(AirDeviceTest, GrantsCarryQueuedDataInSegmentsAndRepeatsRotateThem) {
    AirDevice d(settings);
    Connect(d, 0x2A);
    const size_t seg = static_cast<size_t>(mac_tb_size_byte(1, 1, 1, kSizePre));
    std::vector<uint8_t> pdu(4 * seg);
    for (size_t k = 0; k < pdu.size(); k++)
        pdu[k] = static_cast<uint8_t>(k / seg + 1);  // segment k carries k + 1
    d.QueueUplink(pdu);
    d.ScriptUplink({1, 0});  // the second segment arrives spoiled
    std::vector<AirRxItem> b = Hear(d, grant_slot(0x2A, 0, 1, 0, 1));
    ASSERT_EQ(b.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(b[i].subframe, 5);
        EXPECT_EQ(b[i].slot, 0);
        EXPECT_EQ(b[i].first_rb, i);
        EXPECT_EQ(b[i].num_rb, 1);
        EXPECT_EQ(b[i].seed, 0x2Au);
        EXPECT_EQ(b[i].bits_per_symbol, 2);
        ASSERT_EQ(b[i].bytes.size(), seg);
        EXPECT_EQ(b[i].bytes[0], i + 1);
        EXPECT_EQ(b[i].crc_fail, i == 1);
    }
    EXPECT_EQ(d.UplinkQueued(), 0u);
    // The same ndi: the held data again, rotated by one.
    b = Hear(d, grant_slot(0x2A, 0, 1, 1, 1));
    ASSERT_EQ(b.size(), 4u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(b[i].bytes[0], (i + 1) % 4 + 1);
    // New data with nothing queued: a PDU of padding (its subheader first).
    b = Hear(d, grant_slot(0x2A, 0, 0, 0, 1));
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].bytes[0], ul_sch_lcid_type__padding);
    ASSERT_EQ(d.Uplink().size(), 3u);
    EXPECT_FALSE(d.Uplink()[0].repeat);
    EXPECT_TRUE(d.Uplink()[1].repeat);
    EXPECT_FALSE(d.Uplink()[2].repeat);
    // Another device's grant: nothing sent.
    EXPECT_TRUE(Hear(d, grant_slot(0x2B, 1, 1, 0, 1)).empty());
}

// A grant heard in the last slot before a metering cell's semi-persistent subframes is for the
// first slot of the next frame, where the gateway listens for it; any other grant, and every
// grant of a cell without those subframes, is sent in the slot after the one it was heard in.
TEST_F(AirDeviceTest, AGrantOverTheSemiPersistentSubframesIsSentInTheNextFrame) {
    struct Case {
        int sps_subframe;
        AirSlotAt heard, sent;
    };
    const Case cases[] = {
        {5, {7, 4, 1}, {8, 0, 0}}, {5, {7, 3, 1}, {7, 4, 0}},   {5, {7, 4, 0}, {7, 4, 1}},
        {7, {7, 6, 1}, {8, 0, 0}}, {7, {7, 4, 1}, {7, 5, 0}},   {0, {7, 4, 1}, {7, 5, 0}},
        {0, {7, 9, 1}, {8, 0, 0}}, {5, {899, 4, 1}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("SPS from subframe " + std::to_string(c.sps_subframe) + ", heard at " +
                     std::to_string(c.heard.frame) + "." + std::to_string(c.heard.subframe) + "." +
                     std::to_string(c.heard.slot));
        settings.sps_subframe = c.sps_subframe;
        AirDevice d(settings);
        Connect(d, 0x2A);
        const std::vector<AirRxItem> b =
            Hear(d, grant_slot(0x2A, 0, 1, 0, 1, c.heard.frame, c.heard.subframe, c.heard.slot));
        ASSERT_EQ(b.size(), 4u);
        for (const AirRxItem& i : b) {
            EXPECT_EQ(i.frame, c.sent.frame);
            EXPECT_EQ(i.subframe, c.sent.subframe);
            EXPECT_EQ(i.slot, c.sent.slot);
        }
    }
}

TEST(AirMediumTest, SeededFaultsTakeTheirShareAndRepeatWithTheSeed) {
    auto run = [](uint32_t seed, uint64_t* missed, uint64_t* lost) {
        AirPort port;
        AirMedium air(port);
        AirFaults f;
        f.seed = seed;
        f.dl_miss_pct = 20;
        f.preamble_loss_pct = 50;
        air.SetFaults(f);
        for (uint32_t i = 0; i < 10; i++) {
            AirDeviceSettings s;
            s.equipment_id = kId + i;
            s.seed = 3 + i;
            air.Add(s);
        }
        for (int frame = 0; frame < 40; frame += 2) {
            port.PushSent(slot_at(frame, 0, 0));
            air.Serve();
        }
        *missed = air.SlotsMissed();
        *lost = air.PreamblesLost();
    };
    uint64_t missed = 0, lost = 0, missed2 = 0, lost2 = 0;
    run(42, &missed, &lost);
    run(42, &missed2, &lost2);
    EXPECT_EQ(missed, missed2);
    EXPECT_EQ(lost, lost2);
    // 200 slots heard by a device, 20 % missed; about half the preambles sent lost.
    EXPECT_GT(missed, 20u);
    EXPECT_LT(missed, 60u);
    EXPECT_GT(lost, 0u);
}

TEST_F(AirDeviceTest, AnRrcMessageGoesOnTheSignallingBearerInTheNextGrantItFits) {
    AirDevice d(settings);
    Connect(d, 0x2A);
    RrcConnectionConfigurationComplete m7;
    m7.m_tr_id = 1;
    m7.m_rnti = 0x2A;
    m7.m_numOfMeter = 4;  // 36 bits each: more than two blocks at MCS 0 hold
    for (int i = 0; i < 4; i++)
        m7.m_meter[i].meterId = 0x10000000u + static_cast<uint32_t>(i);
    ASSERT_TRUE(d.SendSignalling(m7));
    ASSERT_EQ(d.UplinkQueued(), 1u);
    // One block at MCS 0 takes the message's first part; four blocks at MCS 5 take the rest.
    MainlinkCCH small;
    small.num_dci0 = 1;
    small.dci0[0] = _dci0{0x2A, 0, 1, 0, 0, 0, 1, 2, 2, 5, 0};
    AirSlot s = slot_at(7, 4, 1);
    s.channels[0].payload.assign(16, 0);
    ASSERT_EQ(small.Encode(s.channels[0].payload.data(), 0, 1, 16), 0);
    Hear(d, s);
    EXPECT_EQ(d.UplinkQueued(), 1u);
    Hear(d, grant_slot(0x2A, 1, 1, 0, 5));
    EXPECT_EQ(d.UplinkQueued(), 0u);
    ASSERT_EQ(d.Uplink().size(), 2u);
    // Two AMD PDUs of lcid 1, SN 0 and 1: the first does not end the SDU and does not poll,
    // the second continues it and polls; the first also reports the bytes still waiting.
    std::vector<uint8_t> sdu;
    for (int k = 0; k < 2; k++) {
        const std::vector<uint8_t>& pdu = d.Uplink()[static_cast<size_t>(k)].bytes;
        rlc_mac_pdu_elem_t e[4];
        const int n = rlc_mac_pdu_read(pdu.data(), static_cast<int>(pdu.size()), e, 4);
        ASSERT_EQ(n, k == 0 ? 2 : 1);
        if (k == 0) {
            EXPECT_EQ(e[0].lcid, ul_sch_lcid_type__short_bsr);
        }
        const rlc_mac_pdu_elem_t& am = e[n - 1];
        EXPECT_EQ(am.lcid, 1);
        const uint8_t* amd = pdu.data() + am.offset;
        EXPECT_EQ(amd[0] & 0x80, 0x80);                // a data PDU
        EXPECT_EQ(amd[0] & 0x20, k == 0 ? 0 : 0x20);   // polling
        EXPECT_EQ((amd[0] >> 3) & 3, k == 0 ? 1 : 2);  // FI
        EXPECT_EQ(((amd[0] & 3) << 8) | amd[1], k);    // SN
        sdu.insert(sdu.end(), amd + 2, amd + am.leng);
    }
    ASSERT_GT(sdu.size(), 2u);
    EXPECT_EQ(sdu[0], 0);  // PDCP SN 0
    RrcConnectionConfigurationComplete got;
    got.m_messageId = sdu[1];
    ASSERT_GE(rrc_decode_pdu(got, sdu.data() + 1, sdu.size() - 1), 0);
    EXPECT_EQ(got.m_messageId, static_cast<uint32_t>(RRC_MSG_TYPE_CONN_CONFIGURATION_CPLT));
    EXPECT_EQ(got.m_rnti, 0x2A);
    ASSERT_EQ(got.m_numOfMeter, 4);
    EXPECT_EQ(got.m_meter[3].meterId, 0x10000003u);
}

TEST_F(AirDeviceTest, WithoutItsConnectionConfigurationADeviceStartsAgain) {
    settings.m6_wait_frames = 6;
    AirDevice d(settings);
    Connect(d, 0x2A);
    EXPECT_EQ(d.Step(), AirDeviceStep::kConnecting);
    Hear(d, slot_at(9, 0, 0));  // 5 frames after its random-access frame
    EXPECT_EQ(d.Step(), AirDeviceStep::kConnecting);
    Hear(d, slot_at(10, 0, 0));
    EXPECT_EQ(d.Step(), AirDeviceStep::kBackoff);
    EXPECT_EQ(d.Rnti(), 0);
    EXPECT_EQ(d.Failures(), 1);
}

namespace {

// The RLC PDUs of lcid in an uplink MAC PDU.
std::vector<std::vector<uint8_t>> rlc_pdus_of(const std::vector<uint8_t>& pdu, uint8_t lcid) {
    rlc_mac_pdu_elem_t e[RLC_MAC_MAX_CE + RLC_MAC_MAX_SDU];
    const int n = rlc_mac_pdu_read(pdu.data(), static_cast<int>(pdu.size()), e,
                                   RLC_MAC_MAX_CE + RLC_MAC_MAX_SDU);
    EXPECT_GT(n, 0);
    std::vector<std::vector<uint8_t>> out;
    for (int k = 0; k < n; k++) {
        if (e[k].lcid == lcid)
            out.emplace_back(pdu.begin() + e[k].offset, pdu.begin() + e[k].offset + e[k].leng);
    }
    return out;
}

// A whole AMD PDU of sn that polls, carrying one SDU.
std::vector<uint8_t> polling_amd(uint16_t sn, const std::vector<uint8_t>& sdu) {
    rlc_amd_pdu_hdr_t h{};
    h.sn = sn;
    h.p = 1;
    std::vector<uint8_t> pdu(2, 0);
    rlc_amd_pdu_write_header(pdu.data(), &h);
    pdu.insert(pdu.end(), sdu.begin(), sdu.end());
    return pdu;
}

}  // namespace

// The device lists its meters in M7; test data from DDC that asks for its return goes back
// unchanged on the data bearer with the device's own DDC sequence, beside the STATUS PDU that
// answers the poll; a data SDU too short for DDC's header is counted and dropped; the device's
// own test data come back is kept, not returned again.
TEST_F(AirDeviceTest, MetersInM7AndTestDataReturnedOnTheDataBearer) {
    settings.meters = 2;
    AirDevice d(settings);
    Connect(d, 0x2A);
    RrcConnectionConfiguration m6;
    m6.m_equipmentId = kId;
    Hear(d, M6Slot(M6Bytes(m6)));
    Hear(d, grant_slot(0x2A, 0, 1, 0, 5));
    ASSERT_EQ(d.Uplink().size(), 1u);
    const std::vector<std::vector<uint8_t>> m7_pdus = rlc_pdus_of(d.Uplink()[0].bytes, 1);
    ASSERT_EQ(m7_pdus.size(), 1u);
    const std::vector<uint8_t>& amd = m7_pdus[0];
    RrcConnectionConfigurationComplete m7;
    m7.m_messageId = amd[3];
    ASSERT_GE(rrc_decode_pdu(m7, amd.data() + 3, amd.size() - 3), 0);
    ASSERT_EQ(m7.m_numOfMeter, 2);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(m7.m_meter[i].meterId, d.MeterId(i));
    EXPECT_NE(d.MeterId(0), d.MeterId(1));

    std::vector<uint8_t> payload(40);
    app_make_dummy_payload(payload.data(), 40, 7, 1, 1, 0, 0, 0, 1);
    std::vector<uint8_t> sdu = {0, 1 << 2 | 2, 0};  // PDCP SN 0; bearer 1, DDC SN 2, service 0
    sdu.insert(sdu.end(), payload.begin(), payload.end());
    Hear(d, RlcSlot(3, polling_amd(0, sdu)));
    Hear(d, RlcSlot(3, polling_amd(1, {1, 4})));  // PDCP SN 1, one byte of DDC's header
    ASSERT_EQ(d.DdcReceived().size(), 1u);
    EXPECT_EQ(d.DdcReceived()[0].eb_id, 1);
    EXPECT_EQ(d.DdcReceived()[0].sn, 2);
    EXPECT_EQ(d.DdcReceived()[0].payload, payload);
    EXPECT_EQ(d.BadData(), 1);
    EXPECT_EQ(d.Returned(), 1);

    Hear(d, grant_slot(0x2A, 1, 1, 0, 5));
    ASSERT_EQ(d.Uplink().size(), 2u);
    const std::vector<std::vector<uint8_t>> up = rlc_pdus_of(d.Uplink()[1].bytes, 3);
    ASSERT_EQ(up.size(), 2u);
    rlc_am_status_pdu_info_t status{};
    rlc_status_pdu_read_stat_t stat{};
    ASSERT_FALSE(rlc_am_is_data_pdu(up[0].data()));
    ASSERT_EQ(rlc_status_pdu_read(up[0].data(), static_cast<int>(up[0].size()), &status, &stat), 0);
    EXPECT_EQ(status.ack_sn, 2);
    EXPECT_EQ(status.nack_cnt, 0);
    ASSERT_TRUE(rlc_am_is_data_pdu(up[1].data()));
    std::vector<uint8_t> back = {0, 1 << 2 | 0, 0};  // PDCP SN 0; bearer 1, the device's SN 0
    back.insert(back.end(), payload.begin(), payload.end());
    EXPECT_EQ(std::vector<uint8_t>(up[1].begin() + 2, up[1].end()), back);

    // The device's own payload (dev byte set), returned by app, is kept and not sent again.
    std::vector<uint8_t> own(payload);
    own[6] = 1;
    std::vector<uint8_t> own_sdu = {2, 1 << 2 | 3, 0};  // PDCP SN 2; bearer 1, DDC SN 3
    own_sdu.insert(own_sdu.end(), own.begin(), own.end());
    Hear(d, RlcSlot(3, polling_amd(2, own_sdu)));
    ASSERT_EQ(d.DdcReceived().size(), 2u);
    EXPECT_EQ(d.DdcReceived()[1].payload, own);
    EXPECT_EQ(d.Returned(), 1);
    Hear(d, grant_slot(0x2A, 0, 1, 0, 5));
    ASSERT_EQ(d.Uplink().size(), 3u);
    for (const std::vector<uint8_t>& pdu : rlc_pdus_of(d.Uplink()[2].bytes, 3))
        EXPECT_FALSE(rlc_am_is_data_pdu(pdu.data()));
}

namespace {

// M8 for rnti: one meter on bearer 3 whose main link sends at MCS 0 in the slots of `groups`
// (frame, subframe << 4 | slot << 3 | carrier, count).
std::vector<uint8_t> m8_bytes(uint16_t rnti, const std::vector<ResourceBlockInfo>& groups) {
    MeterRegisterResponse m8;
    m8.m_end_dev_rnti = rnti;
    m8.m_numOfSuccMeter = 1;
    auto* p = new PowerMeterInfo();
    p->meterId = kId << 5;
    p->ebId = 3;
    p->rbId = 3;
    p->lcId = 5;
    p->numOfTier = 1;
    p->tier_sps_rsc[0] = new LinkRscInfo();
    p->tier_sps_rsc[0]->dev_rnti = rnti;
    p->tier_sps_rsc[0]->numOfSlotGroup = static_cast<uint8_t>(groups.size());
    for (size_t g = 0; g < groups.size(); g++)
        p->tier_sps_rsc[0]->resourceBlock[g] = groups[g];
    m8.m_powerMeter[0] = p;
    std::vector<uint8_t> rrc(64, 0);
    const int bits = rrc_encode_pdu(m8, rrc.data(), rrc.size());
    EXPECT_GT(bits, 0);
    rrc.resize(static_cast<size_t>(bits > 0 ? rrc_pdu_length(bits) : 0));
    // PDCP's sequence number first.
    rrc.insert(rrc.begin(), 0);
    return rrc;
}

// The SPS bursts among what a device sent.
std::vector<AirRxItem> sps_of(const std::vector<AirRxItem>& items) {
    std::vector<AirRxItem> out;
    for (const AirRxItem& i : items)
        if (i.kind == AirRxKind::kBurst && i.sps)
            out.push_back(i);
    return out;
}

// The data of the UMD PDUs in SPS bursts, with their FI and SN.
struct Umd {
    uint8_t fi, sn;
    std::vector<uint8_t> data;
};

std::vector<Umd> umd_of(const std::vector<AirRxItem>& bursts) {
    std::vector<Umd> out;
    for (const AirRxItem& b : bursts) {
        for (const std::vector<uint8_t>& pdu : rlc_pdus_of(b.bytes, 5)) {
            const rlc_umd_pdu_hdr_t h = rlc_umd_pdu_read_header(pdu.data());
            out.push_back(Umd{h.fi, h.sn, std::vector<uint8_t>(pdu.begin() + 1, pdu.end())});
        }
    }
    return out;
}

}  // namespace

// After M8 the meter sends one reading a period in its slots, from its first slot on: five
// one-block MAC PDUs in each, one UMD PDU each with the reading's next bytes, on its carrier
// at its MCS and scrambled with the device's RNTI. The reading is PDCP's sequence number,
// DDC's header with the meter bearer's sequence number, and test data naming the bearer.
TEST_F(AirDeviceTest, AReadingEveryPeriodInTheSlotsM8Grants) {
    settings.meters = 1;
    AirDevice d(settings);
    Connect(d, 0x2A);
    RrcConnectionConfiguration m6;
    m6.m_equipmentId = kId;
    m6.m_deviceConfig.m_sps_period = 2;  // 90 frames
    Hear(d, M6Slot(M6Bytes(m6)));
    EXPECT_EQ(d.SpsPeriod(), 90);
    // Slots 24.8.1, 24.9.0 and 24.9.1 on carrier 1.
    Hear(d, RlcSlot(1, polling_amd(0, m8_bytes(0x2A, {{24, 8 << 4 | 1 << 3 | 1, 3}}))));
    ASSERT_EQ(d.M8Received(), 1);
    ASSERT_EQ(d.SpsMeters().size(), 1u);
    // The gateway's SPS results are kept, those of another device not.
    for (uint16_t rnti : {0x2A, 0x2B}) {
        RrcDeviceSpsResultInformation result;
        result.m_crnti = rnti;
        result.m_result = rnti;
        std::vector<uint8_t> rrc(16, 0);
        const int bits = rrc_encode_pdu(result, rrc.data(), rrc.size());
        ASSERT_GT(bits, 0);
        rrc.resize(static_cast<size_t>(rrc_pdu_length(bits)));
        rrc.insert(rrc.begin(), static_cast<uint8_t>(rnti - 0x2A + 1));  // PDCP SN
        Hear(d, RlcSlot(1, polling_amd(static_cast<uint16_t>(rnti - 0x2A + 1), rrc)));
    }
    EXPECT_EQ(d.SpsResults(), std::vector<uint32_t>({0x2A}));
    const int tb = mac_tb_size_byte(1, 1, 0, kSizePre);
    ASSERT_GT(tb, 2);

    // Each period: the slot before each of the meter's slots is heard.
    auto period = [&](int base) {
        std::vector<AirRxItem> sent;
        for (const AirSlot& s :
             {slot_at(base + 24, 8, 0), slot_at(base + 24, 8, 1), slot_at(base + 24, 9, 0)}) {
            const std::vector<AirRxItem> b = sps_of(Hear(d, s));
            EXPECT_EQ(b.size(), 5u);
            for (size_t rb = 0; rb < b.size(); rb++) {
                EXPECT_EQ(b[rb].carrier, 1);
                EXPECT_EQ(b[rb].first_rb, static_cast<int>(rb));
                EXPECT_EQ(b[rb].num_rb, 1);
                EXPECT_EQ(b[rb].seed, 0x2Au);
                EXPECT_EQ(b[rb].bytes.size(), static_cast<size_t>(tb));
            }
            sent.insert(sent.end(), b.begin(), b.end());
        }
        return sent;
    };
    std::vector<Umd> first = umd_of(period(0));
    std::vector<Umd> second = umd_of(period(90));
    ASSERT_EQ(first.size(), 15u);
    ASSERT_EQ(second.size(), 15u);
    for (int p = 0; p < 2; p++) {
        const std::vector<Umd>& pdus = p == 0 ? first : second;
        std::vector<uint8_t> reading;
        for (size_t k = 0; k < pdus.size(); k++) {
            EXPECT_EQ(pdus[k].sn, (15 * p + k) % 32);
            EXPECT_EQ(pdus[k].fi, (k > 0 ? 2 : 0) | (k + 1 < pdus.size() ? 1 : 0));
            reading.insert(reading.end(), pdus[k].data.begin(), pdus[k].data.end());
        }
        // The reading fills the meter's blocks.
        ASSERT_EQ(reading.size(), 15u * static_cast<size_t>(tb - 2));
        EXPECT_EQ(reading[0], p);           // PDCP SN
        EXPECT_EQ(reading[1], 3 << 2 | p);  // bearer 3, DDC SN
        EXPECT_EQ(reading[2], 0);           // service 0
        app_dummy_data_t h{};
        ASSERT_EQ(app_read_dummy_header(reading.data() + 3, reading.size() - 3, &h),
                  APP_PAYLOAD_OK);
        EXPECT_EQ(h.meter_eb_id, 3);
        EXPECT_EQ(h.seq, p);
    }
    ASSERT_EQ(d.Readings().size(), 2u);
    for (const AirReading& r : d.Readings()) {
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.slots.size(), 3u);
    }
    EXPECT_TRUE((d.Readings()[1].slots[0] == AirSlotAt{114, 8, 1}));

    // Silenced: nothing; on again, nothing before the meter's first slot.
    d.SetReadings(false);
    EXPECT_TRUE(sps_of(Hear(d, slot_at(204, 8, 0))).empty());
    d.SetReadings(true);
    EXPECT_TRUE(sps_of(Hear(d, slot_at(204, 8, 1))).empty());
    EXPECT_TRUE(sps_of(Hear(d, slot_at(204, 9, 0))).empty());
    // A slot the device did not hear the slot before of cuts the reading short.
    EXPECT_EQ(sps_of(Hear(d, slot_at(294, 8, 0))).size(), 5u);
    EXPECT_TRUE(sps_of(Hear(d, slot_at(294, 9, 0))).empty());
    ASSERT_EQ(d.Readings().size(), 3u);
    EXPECT_FALSE(d.Readings()[2].complete);
    EXPECT_EQ(d.Readings()[2].sn, 2);
}

// Deregistering its meters: the request lists every meter of M8 on the signalling bearer and
// their slots go silent at once; the gateway's complete for the device takes the meters away,
// one for another device does not.
TEST_F(AirDeviceTest, MeterDeregistrationListsTheMetersAndTheCompleteTakesThemAway) {
    settings.meters = 1;
    AirDevice d(settings);
    Connect(d, 0x2A);
    EXPECT_FALSE(d.SendMeterDeregistration());  // no meters granted yet
    RrcConnectionConfiguration m6;
    m6.m_equipmentId = kId;
    m6.m_deviceConfig.m_sps_period = 2;  // 90 frames
    Hear(d, M6Slot(M6Bytes(m6)));
    Hear(d, grant_slot(0x2A, 0, 1, 0, 5));  // M7
    Hear(d, RlcSlot(1, polling_amd(0, m8_bytes(0x2A, {{24, 8 << 4 | 1 << 3 | 1, 3}}))));
    ASSERT_EQ(d.SpsMeters().size(), 1u);
    ASSERT_TRUE(d.SendMeterDeregistration());
    EXPECT_TRUE(sps_of(Hear(d, slot_at(24, 8, 0))).empty());

    Hear(d, grant_slot(0x2A, 1, 1, 0, 5));
    ASSERT_EQ(d.Uplink().size(), 2u);
    MeterDeregisterRequest req;
    bool found = false;
    for (const std::vector<uint8_t>& pdu : rlc_pdus_of(d.Uplink()[1].bytes, 1)) {
        if (!rlc_am_is_data_pdu(pdu.data()) || pdu.size() < 4 ||
            pdu[3] != RRC_MSG_TYPE_METER_DEREGISTER_REQ)
            continue;
        EXPECT_EQ(pdu[2], 1);  // PDCP SN, after M7's
        req.m_messageId = pdu[3];
        ASSERT_GE(rrc_decode_pdu(req, pdu.data() + 3, pdu.size() - 3), 0);
        found = true;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(req.m_endDevRnti, 0x2A);
    ASSERT_EQ(req.m_numOfMeter, 1u);
    EXPECT_EQ(req.m_meter[0].meterId, d.MeterId(0));  // meters go by their ids on the air

    uint16_t sn = 1;
    for (uint16_t rnti : {0x2B, 0x2A}) {
        MeterDeregisterComplete done;
        done.m_endDevRnti = rnti;
        done.m_numOfMeter = 1;
        done.m_meter[0].meterId = d.MeterId(0);
        std::vector<uint8_t> rrc(16, 0);
        const int bits = rrc_encode_pdu(done, rrc.data(), rrc.size());
        ASSERT_GT(bits, 0);
        rrc.resize(static_cast<size_t>(rrc_pdu_length(bits)));
        rrc.insert(rrc.begin(), static_cast<uint8_t>(sn));  // PDCP SN
        Hear(d, RlcSlot(1, polling_amd(sn++, rrc)));
        EXPECT_EQ(d.DeregCompletes(), rnti == 0x2A ? 1 : 0);
        EXPECT_EQ(d.SpsMeters().size(), rnti == 0x2A ? 0u : 1u);
    }
    EXPECT_EQ(d.MetersDeregistered(), 1);
    EXPECT_FALSE(d.SendMeterDeregistration());
}

// The gateway's deregistration command: one for another device is not taken; one for the
// device takes the meters it lists away and is answered with a complete of those the device
// had, an unknown id left out.
TEST_F(AirDeviceTest, AMeterDeregistrationCommandIsAnsweredWithTheMetersItTookAway) {
    settings.meters = 1;
    AirDevice d(settings);
    Connect(d, 0x2A);
    RrcConnectionConfiguration m6;
    m6.m_equipmentId = kId;
    m6.m_deviceConfig.m_sps_period = 2;  // 90 frames
    Hear(d, M6Slot(M6Bytes(m6)));
    Hear(d, grant_slot(0x2A, 0, 1, 0, 5));  // M7
    Hear(d, RlcSlot(1, polling_amd(0, m8_bytes(0x2A, {{24, 8 << 4 | 1 << 3 | 1, 3}}))));
    ASSERT_EQ(d.SpsMeters().size(), 1u);
    uint16_t sn = 1;
    for (uint16_t rnti : {0x2B, 0x2A}) {
        MeterDeregisterCommand cmd;
        cmd.m_endDevRnti = rnti;
        cmd.m_numOfMeter = 2;
        cmd.m_meter[0].meterId = 0x1234;  // not the device's
        cmd.m_meter[1].meterId = d.MeterId(0);
        std::vector<uint8_t> rrc(16, 0);
        const int bits = rrc_encode_pdu(cmd, rrc.data(), rrc.size());
        ASSERT_GT(bits, 0);
        rrc.resize(static_cast<size_t>(rrc_pdu_length(bits)));
        rrc.insert(rrc.begin(), static_cast<uint8_t>(sn));  // PDCP SN
        Hear(d, RlcSlot(1, polling_amd(sn++, rrc)));
        EXPECT_EQ(d.DeregCommands(), rnti == 0x2A ? 1 : 0);
        EXPECT_EQ(d.SpsMeters().size(), rnti == 0x2A ? 0u : 1u);
    }
    EXPECT_EQ(d.MetersDeregistered(), 1);
    EXPECT_TRUE(sps_of(Hear(d, slot_at(24, 8, 0))).empty());

    Hear(d, grant_slot(0x2A, 1, 1, 0, 5));
    ASSERT_EQ(d.Uplink().size(), 2u);
    MeterDeregisterComplete done;
    int found = 0;
    for (const std::vector<uint8_t>& pdu : rlc_pdus_of(d.Uplink()[1].bytes, 1)) {
        if (!rlc_am_is_data_pdu(pdu.data()) || pdu.size() < 4 ||
            pdu[3] != RRC_MSG_TYPE_METER_DEREGISTER_CPLT)
            continue;
        done.m_messageId = pdu[3];
        ASSERT_GE(rrc_decode_pdu(done, pdu.data() + 3, pdu.size() - 3), 0);
        found++;
    }
    ASSERT_EQ(found, 1);
    EXPECT_EQ(done.m_endDevRnti, 0x2A);
    ASSERT_EQ(done.m_numOfMeter, 1u);
    EXPECT_EQ(done.m_meter[0].meterId, d.MeterId(0));
}

// A short reading takes the blocks it needs of the meter's first slot; the others stay silent.
TEST_F(AirDeviceTest, AShortReadingLeavesTheBlocksPastItsEndSilent) {
    settings.meters = 1;
    settings.reading_bytes = 16;
    AirDevice d(settings);
    Connect(d, 0x2A);
    RrcConnectionConfiguration m6;
    m6.m_equipmentId = kId;
    m6.m_deviceConfig.m_sps_period = 2;
    Hear(d, M6Slot(M6Bytes(m6)));
    Hear(d, RlcSlot(1, polling_amd(0, m8_bytes(0x2A, {{24, 8 << 4 | 1 << 3 | 1, 3}}))));
    const int tb = mac_tb_size_byte(1, 1, 0, kSizePre);
    // PDCP's sequence number, DDC's header and the 16 bytes, in blocks of tb less 2.
    const size_t blocks = (3 + 16 + static_cast<size_t>(tb) - 3) / static_cast<size_t>(tb - 2);
    ASSERT_LT(blocks, 5u);
    const std::vector<AirRxItem> first = sps_of(Hear(d, slot_at(24, 8, 0)));
    EXPECT_EQ(first.size(), blocks);
    EXPECT_TRUE(sps_of(Hear(d, slot_at(24, 8, 1))).empty());
    EXPECT_TRUE(sps_of(Hear(d, slot_at(24, 9, 0))).empty());
    std::vector<uint8_t> reading;
    for (const Umd& u : umd_of(first))
        reading.insert(reading.end(), u.data.begin(), u.data.end());
    EXPECT_EQ(reading.size(), 19u);
    ASSERT_EQ(d.Readings().size(), 1u);
    EXPECT_TRUE(d.Readings()[0].complete);
    EXPECT_EQ(d.Readings()[0].slots, (std::vector<AirSlotAt>{{24, 8, 1}}));
}

// The SPS-slot loss takes all of a device's SPS bursts of a slot, drawn per device and slot
// with its seed; a script takes the slots it names in its place. The slots lost are kept by
// device, with those whose bursts were garbled.
TEST_F(AirDeviceTest, SpsSlotLossTakesADevicesWholeSlotsAndKeepsThemByDevice) {
    auto run = [&](uint32_t seed, bool script, std::vector<std::vector<AirSlotAt>>* lost,
                   uint64_t* arrived) {
        AirPort port;
        AirMedium air(port);
        AirFaults f;
        f.seed = seed;
        f.sps_slot_loss_pct = 50;
        air.SetFaults(f);
        // Two devices, one slot each in every subframe 5 to 9 (slot 0, carrier 0 and 1).
        for (uint16_t k = 0; k < 2; k++) {
            AirDevice& d = air.Add(settings);
            const uint16_t rnti = static_cast<uint16_t>(0x2A + k);
            Connect(d, rnti);
            RrcConnectionConfiguration m6;
            m6.m_equipmentId = kId;
            m6.m_deviceConfig.m_sps_period = 2;
            // The blocks of M6 and M8 assigned to this device.
            auto to_device = [rnti](AirSlot s) {
                MainlinkCCH cch;
                cch.num_dci1 = 1;
                cch.dci1[0] = _dci1{rnti, 1, 1, 0, 1, 0, 1, 2, 2, {0, 0}};
                s.channels[0].payload.assign(16, 0);
                EXPECT_EQ(cch.Encode(s.channels[0].payload.data(), 0, 1, 16), 0);
                return s;
            };
            Hear(d, to_device(M6Slot(M6Bytes(m6))));
            std::vector<ResourceBlockInfo> groups;
            for (int sf = 5; sf < 10; sf++)
                groups.push_back(ResourceBlockInfo{10, static_cast<uint8_t>(sf << 4 | k), 1});
            Hear(d, to_device(RlcSlot(1, polling_amd(0, m8_bytes(rnti, groups)))));
            ASSERT_EQ(d.M8Received(), 1);
        }
        if (script)
            air.ScriptSpsLoss(1, [](const AirSlotAt& at) { return at.subframe == 7; });
        for (int frame = 10; frame < 190; frame += 90)
            for (int sf = 4; sf < 9; sf++) {
                port.PushSent(slot_at(frame, sf, 1));
                air.Serve();
            }
        for (size_t k = 0; k < 2; k++)
            lost->push_back(air.SpsSlotsLostBy(k));
        *arrived = port.InjectedPending();
        EXPECT_EQ(air.SpsSlotsDropped(), air.SpsSlotsDroppedBy(0) + air.SpsSlotsDroppedBy(1));
        EXPECT_EQ(air.SpsSlotsDroppedBy(0), lost->at(0).size());
    };
    std::vector<std::vector<AirSlotAt>> a, b, c;
    uint64_t arrived_a = 0, arrived_b = 0, arrived_c = 0;
    run(5, false, &a, &arrived_a);
    run(5, false, &b, &arrived_b);
    run(5, true, &c, &arrived_c);
    // The same seed loses the same slots; of 10 slots a device sends, about half.
    ASSERT_EQ(a.size(), 2u);
    for (size_t k = 0; k < 2; k++) {
        EXPECT_EQ(a[k], b[k]);
        EXPECT_GT(a[k].size(), 1u);
        EXPECT_LT(a[k].size(), 9u);
    }
    EXPECT_EQ(arrived_a, 5u * (20 - a[0].size() - a[1].size()));
    EXPECT_EQ(arrived_a, arrived_b);
    // The script: exactly subframe 7 of each period for the second device.
    EXPECT_EQ(c[1], (std::vector<AirSlotAt>{{10, 7, 0}, {100, 7, 0}}));
}

// The chip's timer wraps every 900 frames, ten SPS periods of 90: a slot lost in one round of
// the timer is not the slot at the same position a round later.
TEST_F(AirDeviceTest, TheSlotsLostAreTheirRoundOfTheTimers) {
    AirPort port;
    AirMedium air(port);
    AirDevice& d = air.Add(settings);
    Connect(d, 0x2A);
    RrcConnectionConfiguration m6;
    m6.m_equipmentId = kId;
    m6.m_deviceConfig.m_sps_period = 2;
    auto to_device = [](AirSlot s) {
        MainlinkCCH cch;
        cch.num_dci1 = 1;
        cch.dci1[0] = _dci1{0x2A, 1, 1, 0, 1, 0, 1, 2, 2, {0, 0}};
        s.channels[0].payload.assign(16, 0);
        EXPECT_EQ(cch.Encode(s.channels[0].payload.data(), 0, 1, 16), 0);
        return s;
    };
    Hear(d, to_device(M6Slot(M6Bytes(m6))));
    Hear(d, to_device(RlcSlot(1, polling_amd(0, m8_bytes(0x2A, {{10, 5 << 4, 1}})))));
    ASSERT_EQ(d.M8Received(), 1);
    // The first slot at frame 820 is lost, the one a round later is not.
    int at_820 = 0;
    air.ScriptSpsLoss(0, [&](const AirSlotAt& at) { return at.frame == 820 && at_820++ == 0; });
    std::vector<int> frames{820};
    for (int f = 10; f <= 820; f += 90)
        frames.push_back(f);
    for (int f : frames) {
        port.PushSent(slot_at(f, 4, 1));
        air.Serve();
    }
    ASSERT_EQ(at_820, 2);
    const std::vector<AirSlotAt>& lost = air.SpsSlotsLostBy(0);
    ASSERT_EQ(lost.size(), 1u);
    ASSERT_EQ(d.Readings().size(), frames.size());
    const AirSlotAt& first = d.Readings().front().slots.at(0);
    const AirSlotAt& last = d.Readings().back().slots.at(0);
    EXPECT_EQ(first.frame, 820);
    EXPECT_EQ(last.frame, 820);
    EXPECT_TRUE(lost[0] == first);
    EXPECT_FALSE(lost[0] == last);
    EXPECT_EQ(last.wraps, first.wraps + 1);
}

// A device put in another's place in the vector of devices, as the soak replaces a released
// one, and the devices added after the vector was emptied, count what the air did to them
// alone.
TEST(AirMediumTest, ADeviceInAnothersPlaceCountsItsOwnLosses) {
    AirPort port;
    AirMedium air(port);
    AirFaults f;
    f.dl_miss_pct = 100;
    air.SetFaults(f);
    AirDeviceSettings s;
    for (uint32_t i = 0; i < 2; i++) {
        s.equipment_id = kId + i;
        air.Add(s);
    }
    auto serve = [&](int slots) {
        for (int k = 0; k < slots; k++) {
            port.PushSent(slot_at(3, k % 10, 0));
            air.Serve();
        }
    };
    serve(3);
    EXPECT_EQ(air.SlotsMissedBy(0), 3u);
    air.Devices()[0].reset();
    s.equipment_id = kId + 2;
    air.Add(s);
    air.Devices()[0] = std::move(air.Devices().back());
    air.Devices().pop_back();
    EXPECT_EQ(air.SlotsMissedBy(0), 0u);
    EXPECT_EQ(air.SlotsMissedBy(1), 3u);
    serve(2);
    EXPECT_EQ(air.SlotsMissedBy(0), 2u);
    EXPECT_EQ(air.SlotsMissedBy(1), 5u);
    air.Devices().clear();
    air.Add(s);
    EXPECT_EQ(air.SlotsMissedBy(0), 0u);
    EXPECT_EQ(air.SlotsMissedBy(1), 0u);
    serve(1);
    EXPECT_EQ(air.SlotsMissedBy(0), 1u);
    EXPECT_EQ(air.SlotsMissed(), 11u);
}

TEST(AirMediumTest, ADeviceRemovedHearsNothingMoreAndTakesItsLossesAlong) {
    AirPort port;
    AirMedium air(port);
    AirFaults f;
    f.dl_miss_pct = 100;
    air.SetFaults(f);
    AirDeviceSettings s;
    for (uint32_t i = 0; i < 2; i++) {
        s.equipment_id = kId + i;
        air.Add(s);
    }
    port.PushSent(slot_at(3, 0, 0));
    air.Serve();
    const AirDevice* first = air.Devices()[0].get();
    ASSERT_TRUE(air.Remove(first));
    EXPECT_FALSE(air.Remove(first));
    ASSERT_EQ(air.Devices().size(), 1u);
    EXPECT_EQ(air.Devices()[0]->EquipmentId(), kId + 1);
    // The one left keeps its own count; only it misses the next slot.
    EXPECT_EQ(air.SlotsMissedBy(0), 1u);
    port.PushSent(slot_at(3, 1, 0));
    air.Serve();
    EXPECT_EQ(air.SlotsMissedBy(0), 2u);
    EXPECT_EQ(air.SlotsMissed(), 3u);
}

TEST_F(AirDeviceTest, ForgettingItsRecordsKeepsTheConnectionGoing) {
    AirDevice d(settings);
    Connect(d, 0x2A);
    ASSERT_EQ(Hear(d, downlink_slot(0x2A, 1, {0, 2, 3})).size(), 1u);
    ASSERT_EQ(d.Downlink().size(), 1u);
    d.ForgetRecords();
    EXPECT_TRUE(d.Downlink().empty());
    EXPECT_TRUE(d.Answers().empty());
    EXPECT_EQ(d.Rnti(), 0x2A);
    // It still answers its assignments, and records them anew.
    const std::vector<AirRxItem> acks = Hear(d, downlink_slot(0x2A, 0, {2, 3}));
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].ack, 1);
    EXPECT_EQ(d.Downlink().size(), 1u);
}

TEST_F(AirDeviceTest, BoundedRecordsKeepTheLastOnesAndTheConnectionGoing) {
    settings.records = 2;
    AirDevice d(settings);
    Connect(d, 0x2A);
    // Answers ACK, NACK, ACK, NACK: the last two kept; of the two PDUs taken, both.
    d.ScriptAnswers({1, 0, 1, 0});
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(Hear(d, downlink_slot(0x2A, 0, {2, 3})).size(), 1u);
    EXPECT_EQ(d.Answers(), (std::vector<int>{1, 0}));
    EXPECT_EQ(d.Downlink().size(), 2u);
    // Uplink blocks new, repeat, new: the last two kept, and the device still sends on grants.
    for (int ndi : {1, 1, 0})
        ASSERT_FALSE(Hear(d, grant_slot(0x2A, 0, ndi, 0, 1)).empty());
    ASSERT_EQ(d.Uplink().size(), 2u);
    EXPECT_TRUE(d.Uplink()[0].repeat);
    EXPECT_FALSE(d.Uplink()[1].repeat);
    // Every answer is still given once more PDUs come.
    ASSERT_EQ(Hear(d, downlink_slot(0x2A, 0, {2, 3})).size(), 1u);
    EXPECT_EQ(d.Answers(), (std::vector<int>{0, 1}));
    EXPECT_EQ(d.Downlink().size(), 2u);
}
