// The air-message codec: the bit layouts against known vectors, decode(encode(x)) == x for
// every class, and short, lying or malformed PDUs refused without a read past the buffer.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "mw_alloc.h"
#include "rrc_code_tables.h"
#include "rrc_messages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Hands rrc_encode_pdu a zeroed buffer of len bytes and passes back its result: the length in
// bits, or -1. The default of 4096 bytes does not hold a message 8 with all its meters and tiers,
// so tests that may build one ask for 40000.
template <typename M>
int encode(M& msg, Bytes& out, size_t len = 4096) {
    out.assign(len, 0);
    int bits = rrc_encode_pdu(msg, out.data(), out.size());
    // A successful encode is trimmed to whole bytes, so 63 bits leave 8 bytes and 109 bits leave
    // 14, and the result can be compared directly with a vector. After a refusal the buffer keeps
    // its len bytes and must not be read as a PDU.
    if (bits >= 0)
        out.resize(static_cast<size_t>(rrc_pdu_length(bits)));
    return bits;
}

// Decodes from a heap copy of exactly the bytes given, so a read past them is caught.
template <typename M>
int decode(M& msg, const Bytes& pdu) {
    // A vector that was shrunk can keep spare capacity behind its end, where an overread would go
    // unnoticed. Copying the range gives the decoder storage of its own, sized to the PDU.
    std::vector<uint8_t> exact(pdu.begin(), pdu.end());
    return rrc_decode_pdu(msg, exact.data(), exact.size());
}

// Takes ints so that byte literals can be listed without casts; the low eight bits of each value
// are kept.
Bytes hex(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<uint8_t>(x));
    return b;
}

// Every cut of a PDU shorter than its true length is refused.
template <typename M>
void expect_every_cut_fails(const Bytes& pdu) {
    // Starts at the empty PDU and stops one byte short of the full one. The byte length is the bit
    // length rounded up, so even the longest cut has lost at least one bit that the message needs.
    for (size_t len = 0; len < pdu.size(); ++len) {
        // A fresh object per cut keeps whatever a failed decode left behind out of the next one.
        M msg;
        Bytes cut(pdu.begin(), pdu.begin() + static_cast<long>(len));
        EXPECT_EQ(decode(msg, cut), -1) << "cut at " << len;
    }
}

TEST(RrcCodecVectors, ConnectionRequestDirectAndRelayed) {
    // The widths are 8 for the type, 2, 10, 32, 3, 1, 1 and 6, which makes 63 bits. In the second
    // byte, transaction 1 (01) is followed by the top six bits of 0x123 (010010), giving 0x52.
    RrcConnectionReq req;
    req.m_tr_id = 1;
    req.u.m_tcrnti = 0x123;
    req.m_equipmentId = 0x12345678;
    req.m_serviceType = 2;
    req.m_relay_master = 1;
    req.m_vorel_attach = 0;
    req.m_dl_snr = 33;
    Bytes pdu;
    EXPECT_EQ(encode(req, pdu), 63);
    EXPECT_EQ(pdu, hex({0x00, 0x52, 0x31, 0x23, 0x45, 0x67, 0x85, 0x42}));
    expect_every_cut_fails<RrcConnectionReq>(pdu);

    // The relayed type appends the 6-bit uplink SNR, so 63 bits become 69. The value 20 is 010100:
    // its leading 0 fills the last bit of 0x42, which therefore does not change, and 10100 starts
    // the new byte 0xA0.
    req.m_messageId = RRC_MSG_TYPE_RELAY_CONN_REQ;
    req.m_ul_snr = 20;
    EXPECT_EQ(encode(req, pdu), 69);
    EXPECT_EQ(pdu, hex({0x30, 0x52, 0x31, 0x23, 0x45, 0x67, 0x85, 0x42, 0xA0}));
    expect_every_cut_fails<RrcConnectionReq>(pdu);

    // Starts out as the relayed type so that the decode has to replace the message id as well. The
    // layout follows the type read from the air, not the one the object was built with.
    RrcConnectionReq back(RRC_MSG_TYPE_RELAY_CONN_REQ);
    back.m_ul_snr = 7;
    // A type-0 request decoded into a relayed one keeps the old uplink SNR.
    EXPECT_EQ(decode(back, hex({0x00, 0x52, 0x31, 0x23, 0x45, 0x67, 0x85, 0x42})), 63);
    EXPECT_EQ(back.m_messageId, 0u);
    EXPECT_EQ(back.u.m_tcrnti, 0x123);
    EXPECT_EQ(back.m_equipmentId, 0x12345678u);
    EXPECT_EQ(back.m_relay_master, 1);
    EXPECT_EQ(back.m_dl_snr, 33);
    EXPECT_EQ(back.m_ul_snr, 7);
}

TEST(RrcCodecVectors, ConfigurationCompleteWithTwoMeters) {
    // The part before the meters takes 37 bits and each meter 36 (a 32-bit id and a 4-bit type),
    // so two meters give 37 + 72 = 109 bits. The ids start at bit 37, which is why their digits
    // appear shifted in the expected bytes.
    RrcConnectionConfigurationComplete m7;
    m7.m_rnti = 5;
    m7.m_vorel_attach = 1;
    m7.m_sps_trig_sfn = 100;
    m7.m_numOfMeter = 2;
    m7.m_meter[0].meterId = 0x11223344;
    m7.m_meter[0].meterType = 1;
    m7.m_meter[1].meterId = 0xAABBCCDD;
    m7.m_meter[1].meterType = 2;
    Bytes pdu;
    EXPECT_EQ(encode(m7, pdu), 109);
    EXPECT_EQ(pdu, hex({0x02, 0x00, 0x58, 0x64, 0x10, 0x89, 0x11, 0x9A, 0x20, 0xD5, 0x5D, 0xE6,
                        0x6E, 0x90}));
    expect_every_cut_fails<RrcConnectionConfigurationComplete>(pdu);

    // Without meters the 37 leading bits remain, and the relayed type adds 6 more, giving 43.
    m7.m_numOfMeter = 0;
    EXPECT_EQ(encode(m7, pdu), 37);
    m7.Init(RRC_MSG_TYPE_RELAY_CONN_CONFIGURATION_CPLT);
    EXPECT_EQ(encode(m7, pdu), 43);
}

// Pins the size of single elements, mostly with their default contents. A changed default that
// alters a selector or a presence flag will show up here as a different bit count.
TEST(RrcCodecVectors, ElementSizes) {
    Bytes b;
    // The widths are 10, 10, 10, 4, 4, 3, 4, 1 and 4, together 50. The three set bits are bits 38
    // to 40, the SPS period, so a default object carries 7 there and zeros elsewhere.
    DeviceConfig dc;
    EXPECT_EQ(encode(dc, b), 50);
    EXPECT_EQ(b, hex({0x00, 0x00, 0x00, 0x00, 0x03, 0x80, 0x00}));

    RlcConfig rlc;  // selector 5: the selector alone
    EXPECT_EQ(encode(rlc, b), 3);
    // Selector 3 adds one 5-bit reordering code to the 3-bit selector, hence 8 bits. Selector 1
    // adds six fields of 6, 3, 4, 3, 5 and 6 bits, hence 30.
    rlc.t = 3;
    EXPECT_EQ(encode(rlc, b), 8);
    rlc.t = 1;
    EXPECT_EQ(encode(rlc, b), 30);

    // With no part present, the eight presence flags are all that goes out.
    RadioResourceConfigDedicated none;
    EXPECT_EQ(encode(none, b), 8);
    PowerMeterInfo meter;
    EXPECT_EQ(encode(meter, b), 54);
    // Type, transaction and cause take 8 + 2 + 2 = 12 bits, and the byte length rounds up to 2.
    RrcConnectionRelease rel;
    EXPECT_EQ(encode(rel, b), 12);
    EXPECT_EQ(b.size(), 2u);
    RrcCellChangeCommand cc;
    EXPECT_EQ(encode(cc, b), 8);
    RrcMasterInformationBlock mib;
    EXPECT_EQ(encode(mib, b), 54);

    // Four presence flags, the 7-bit DRB identity and the 7-bit logical channel make 18 bits.
    DrbToAddMod drb;
    drb.m.logicalChannelIdentityPresent = 1;
    EXPECT_EQ(encode(drb, b), 18);
    DrbToAddMod back;
    // The PDU says these parts are absent, so the decoder must leave them alone. The preset 9 and
    // 4 would reveal a decode that reset them.
    back.eps_BearerIdentity = 9;
    back.rlc_Config.t = 4;
    EXPECT_EQ(decode(back, b), 18);
    EXPECT_EQ(back.eps_BearerIdentity, 9);
    EXPECT_EQ(back.rlc_Config.t, 4);

    RelayLinkRscEnd end;
    EXPECT_EQ(encode(end, b), 53);
    RelayLinkRscEnd end_back;
    // The default sequence number is all ones. Clearing it first proves that the value checked
    // below came off the air and not from the constructor.
    end_back.m_alloc_seq = 0;
    decode(end_back, b);
    EXPECT_EQ(end_back.m_alloc_seq, 0xFFFFFFFFu);
}

TEST(RrcCodecVectors, ClampsKeepTheMaximumAndNarrowFieldsLoseHighBits) {
    RlcConfig rlc;
    rlc.t = 1;
    // 70 does not fit the 6-bit field. Cutting it to its low six bits would send 6; the encoder
    // sends the maximum 63 instead and writes that back into the message, so encoding can change
    // its argument.
    rlc.u.am.t_PollRetransmit = 70;
    Bytes b;
    ASSERT_EQ(encode(rlc, b), 30);
    EXPECT_EQ(rlc.u.am.t_PollRetransmit, 63u);
    RlcConfig back;
    decode(back, b);
    EXPECT_EQ(back.u.am.t_PollRetransmit, 63u);

    SrbToAddModLogicalChannelConfig lc;
    lc.t = 1;
    lc.u.explicitValue.m.priorityPresent = 1;
    // This field is masked, not clamped: 40 is 32 + 8, the 32 is lost and 8 arrives.
    lc.u.explicitValue.priority = 40;
    encode(lc, b);
    SrbToAddModLogicalChannelConfig lc_back;
    decode(lc_back, b);
    EXPECT_EQ(lc_back.u.explicitValue.priority, 8);

    MeterDeregisterRequest dereg;
    // All twelve bits must survive here and in MeasureInfo below, although many other messages
    // carry an RNTI in ten.
    dereg.m_endDevRnti = 0xFFF;
    encode(dereg, b);
    MeterDeregisterRequest dereg_back;
    decode(dereg_back, b);
    EXPECT_EQ(dereg_back.m_endDevRnti, 0xFFF);

    MeasureInfo mi;
    mi.crnti = 0xABC;
    encode(mi, b);
    MeasureInfo mi_back;
    decode(mi_back, b);
    EXPECT_EQ(mi_back.crnti, 0xABC);
}

// ---- every class: random contents survive a round trip; cuts and short buffers fail ----

template <typename M>
class RrcCodecEveryClass : public ::testing::Test {};

using AllClasses = ::testing::Types<
    RachConfigCommon, RadioResourceConfigCommonSib, SystemInformationBlockType2FreqInfo,
    SrbToAddModLogicalChannelConfig, PdcpConfigRlcAm, MeasurementConfig, RlcConfig, SrbToAddMod,
    SrbToAddModList, PdcpConfig, DrbToAddMod, DrbToAddModList, SpsConfig,
    RadioResourceConfigDedicatedMacMainConfig, CqiConfig, SchedulingRequestConfig,
    RelaySchedulingRequestConfig, RelaySchedulingRequestConfigList, TimerConstantValue,
    DeviceConfig, RadioResourceConfigDedicated, ResourceBlockInfo, LinkRscInfo, PowerMeterInfo,
    MeterList, FailMeterList, MeasureInfo, RrcConnectionReq, RrcConnectionConfiguration,
    RrcConnectionConfigurationComplete, MeterRegisterRequest, MeterRegisterResponse,
    MeterRegisterReject, RrcReestablsihmentComplete, RrcMeasurementReport, RrcDeviceReleaseRequired,
    RrcDeviceReleaseCommand, RrcConnectionRelease, RrcReleaseRequest, RrcConnectionReject,
    MeterDeregisterRequest, MeterDeregisterCommand, MeterDeregisterComplete,
    RrcResourceAllocRequest, RrcSpsResultInformation, RrcCellChangeReuqest, RelayLinkRscReq,
    RelayLinkRscCmd, RelayLinkRscEnd, RrcDeviceSpsResultInformation, RrcMasterInformationBlock,
    RrcRelayMasterInformationBlock, RrcSystemInformationBlock>;
// The test below is instantiated once per listed type, so a message class gets the random round
// trip and the cut checks by being added to AllClasses.
TYPED_TEST_SUITE(RrcCodecEveryClass, AllClasses);

TYPED_TEST(RrcCodecEveryClass, RandomContentsRoundTripAndCutsFail) {
    // The fixed seed makes a failure repeatable, and each class starts from the same random
    // sequence.
    std::mt19937 rng(1234);
    int round_trips = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // Random bytes decode into arbitrary contents (or are refused: a count beyond its
        // array); whatever decodes must encode, and decode back to the same bits.
        Bytes noise(64 + rng() % 4000);
        // The noise is 64 to 4063 bytes long. A class whose random counts call for more than that
        // runs out of input and is refused, which counts as a skipped trial.
        for (uint8_t& x : noise)
            x = static_cast<uint8_t>(rng());
        TypeParam x;
        if (decode(x, noise) < 0)
            continue;
        Bytes first;
        // The first encode turns the noise into a canonical PDU: bits the message does not use are
        // gone and the padding is zero. The comparison therefore starts from this PDU, not from
        // the noise.
        const int bits = encode(x, first, 40000);
        ASSERT_GE(bits, 0);
        TypeParam y;
        // Decoding must consume exactly the bits that encoding produced. Comparing the two
        // encodings then needs no equality operator on the classes, and fields that are not on the
        // air cannot disturb it.
        ASSERT_EQ(decode(y, first), bits);
        Bytes second;
        ASSERT_EQ(encode(y, second, 40000), bits);
        EXPECT_EQ(first, second);
        ++round_trips;

        // The work here grows with the square of the PDU length, so the first 20 trials are
        // enough.
        if (trial < 20) {
            for (size_t len = 0; len < first.size(); ++len) {
                TypeParam z;
                Bytes cut(first.begin(), first.begin() + static_cast<long>(len));
                ASSERT_EQ(decode(z, cut), -1) << "cut at " << len;
                // The encoder gets the same treatment from the other side: a buffer one byte too
                // small, or of no bytes at all, must give -1 instead of a partial PDU reported as
                // success.
                std::vector<uint8_t> short_buf(len);
                ASSERT_EQ(rrc_encode_pdu(y, short_buf.data(), short_buf.size()), -1);
            }
        }
    }
    // Without this, a class that refused all 200 noise buffers would pass with nothing checked.
    EXPECT_GT(round_trips, 0);
}

// ---- counts beyond their arrays, missing records ----

TEST(RrcCodecCounts, DecodeRefusesCountsBeyondTheArrays) {
    // A meter count of 31 in a message whose list holds 30.
    RrcConnectionConfigurationComplete m7;
    // 30 is 11110 in five bits. The count ends at bit 36, which is mask 0x08 in byte 4, so setting
    // that bit turns it into 11111, or 31, and leaves the rest of the PDU as it was.
    m7.m_numOfMeter = 30;
    Bytes pdu;
    ASSERT_GT(encode(m7, pdu), 0);
    // The 5-bit count sits at bits 32 to 36.
    pdu[4] |= 0x08;
    RrcConnectionConfigurationComplete back;
    EXPECT_EQ(decode(back, pdu), -1);

    // 19 slot groups in a grant that holds 18.
    LinkRscInfo grant;
    grant.numOfSlotGroup = 18;
    ASSERT_GT(encode(grant, pdu), 0);
    // The count follows the 10-bit RNTI and the 5-bit MCS, so it starts at bit 15. The remaining
    // bytes are still a valid 18-group grant, and the refusal has to come from the count.
    BitOperation patch(pdu.data(), pdu.size(), 15);
    patch.Pack(19, 6);
    LinkRscInfo grant_back;
    EXPECT_EQ(decode(grant_back, pdu), -1);
}

TEST(RrcCodecCounts, EncodeRefusesCountsBeyondTheArraysAndMissingRecords) {
    Bytes pdu;
    RrcConnectionConfigurationComplete m7;
    // 31 would fit the 5-bit count, so it is the array size of 30 that must stop it.
    m7.m_numOfMeter = 31;
    EXPECT_EQ(encode(m7, pdu), -1);
    MeterRegisterRequest req;
    // Cut to five bits, 40 would go out as a believable 8, so the count has to be checked before
    // it is packed.
    req.m_numOfMeter = 40;  // would also lose bits in its 5-bit field
    EXPECT_EQ(encode(req, pdu), -1);
    DrbToAddModList drbs;
    drbs.n = 4;
    EXPECT_EQ(encode(drbs, pdu), -1);
    LinkRscInfo grant;
    grant.numOfSlotGroup = 19;
    EXPECT_EQ(encode(grant, pdu), -1);
    RrcMeasurementReport report;
    report.m_numOfMeasure = 16;  // the array holds 16, the 4-bit field 15
    EXPECT_EQ(encode(report, pdu), -1);

    MeterRegisterResponse m8;
    m8.m_numOfSuccMeter = 1;
    EXPECT_EQ(encode(m8, pdu), -1);  // meter 0 missing
    // The message takes ownership of the records hung on it and frees them, with their tiers, in
    // its destructor; the test must not delete them.
    m8.m_powerMeter[0] = new PowerMeterInfo();
    m8.m_powerMeter[0]->numOfTier = 1;
    EXPECT_EQ(encode(m8, pdu), -1);  // its tier missing
    m8.m_powerMeter[0]->tier_sps_rsc[0] = new LinkRscInfo();
    // 41 bits of header (8 + 2 + 1 + 10 + 10 + 5 + 5), 54 for the meter and 21 for a tier without
    // slot groups.
    EXPECT_EQ(encode(m8, pdu), 41 + 54 + 21);
}

// Meter and tier records are booked as they are made and freed, wherever they are made, so a
// record that outlives its message shows in the memory report.
TEST(RrcCodecCounts, MeterRecordsAreBookedSoOneLeftBehindShows) {
    // Measures against the level at the start of the test, so dynamic memory booked earlier in the
    // same process does not count.
    auto outstanding = [start = mw_alloc_outstanding(MW_ALLOC_DYNAMIC)] {
        return mw_alloc_outstanding(MW_ALLOC_DYNAMIC) - start;
    };
    const uint32_t meter = sizeof(PowerMeterInfo);
    const uint32_t tier = sizeof(LinkRscInfo);
    Bytes pdu;
    {
        MeterRegisterResponse m8;
        m8.m_numOfSuccMeter = 2;
        // The first meter gets one tier and the second two, which makes 2 meters and 3 tiers.
        for (int i = 0; i < 2; ++i) {
            m8.m_powerMeter[i] = new PowerMeterInfo();
            m8.m_powerMeter[i]->numOfTier = static_cast<uint8_t>(i + 1);
            for (int t = 0; t <= i; ++t)
                m8.m_powerMeter[i]->tier_sps_rsc[t] = new LinkRscInfo();
        }
        EXPECT_EQ(outstanding(), 2 * meter + 3 * tier);
        ASSERT_GT(encode(m8, pdu), 0);
        {
            MeterRegisterResponse back;
            ASSERT_GT(decode(back, pdu), 0);
            EXPECT_EQ(outstanding(), 2 * (2 * meter + 3 * tier));
            // If the second decode overwrote the pointers without freeing, the total would rise to
            // three sets instead of staying at two.
            ASSERT_GT(decode(back, pdu), 0);  // the first decode's records go first
            EXPECT_EQ(outstanding(), 2 * (2 * meter + 3 * tier));
        }
        EXPECT_EQ(outstanding(), 2 * meter + 3 * tier);
    }
    EXPECT_EQ(outstanding(), 0u);

    PowerMeterInfo* kept = nullptr;
    {
        MeterRegisterResponse back;
        ASSERT_GT(decode(back, pdu), 0);
        kept = back.m_powerMeter[1];
        // Clearing the slot takes the record away from the message, whose destructor then frees
        // just the first meter. The second stays booked with its two tiers until it is deleted,
        // and deleting it frees the tiers too.
        back.m_powerMeter[1] = nullptr;
    }
    EXPECT_EQ(outstanding(), meter + 2 * tier) << "the meter left behind and its tiers";
    delete kept;
    EXPECT_EQ(outstanding(), 0u);
}

// A full M8 runs far past 65536 bits: positions and the length stay true.
TEST(RrcCodecCounts, FullMeterRegisterResponseKeepsItsTrueLength) {
    MeterRegisterResponse m8;
    m8.m_numOfSuccMeter = RRC_MAX_METER;
    m8.m_numOfFailMeter = RRC_MAX_METER;
    for (int i = 0; i < RRC_MAX_METER; ++i) {
        PowerMeterInfo* meter = new PowerMeterInfo();
        meter->meterId = 0x1000u + static_cast<uint32_t>(i);
        // 15 is the largest value the 4-bit tier count can carry.
        meter->numOfTier = 15;
        for (int t = 0; t < 15; ++t) {
            LinkRscInfo* tier = new LinkRscInfo();
            tier->dev_rnti = static_cast<uint16_t>(t + 1);
            tier->numOfSlotGroup = RRC_MAX_SLOT_GROUP;
            for (int g = 0; g < RRC_MAX_SLOT_GROUP; ++g)
                tier->resourceBlock[g].frame = static_cast<uint16_t>(g * 7 + t);
            meter->tier_sps_rsc[t] = tier;
        }
        m8.m_powerMeter[i] = meter;
        m8.m_fail_meter[i].meterId = 0xF000u + static_cast<uint32_t>(i);
    }
    // A tier is 21 bits plus 18 groups of 23, or 435; a meter is 54 + 15 * 435 = 6579. With 30
    // meters and 30 refused ones of 34 bits each, the sum is 41 + 197370 + 1020 = 198431 bits, or
    // 24804 bytes. A 16-bit position would have wrapped three times.
    const int expected = 41 + RRC_MAX_METER * (54 + 15 * (21 + 18 * 23)) + RRC_MAX_METER * 34;
    Bytes pdu;
    ASSERT_EQ(encode(m8, pdu, 40000), expected);
    EXPECT_EQ(pdu.size(), static_cast<size_t>((expected + 7) / 8));

    // Decoding into a response that already holds meters frees them first.
    MeterRegisterResponse back;
    ASSERT_EQ(decode(back, pdu), expected);
    ASSERT_EQ(decode(back, pdu), expected);
    // The last meter, tier and group sit near the end of the meter data, so a position that
    // wrapped on the way would give wrong values here.
    EXPECT_EQ(back.m_powerMeter[29]->meterId, 0x1000u + 29);
    EXPECT_EQ(back.m_powerMeter[29]->tier_sps_rsc[14]->resourceBlock[17].frame, 17 * 7 + 14);
    EXPECT_EQ(back.m_fail_meter[29].meterId, 0xF000u + 29);

    // A cut PDU fails part-way and leaves an object that destroys cleanly.
    Bytes cut(pdu.begin(), pdu.begin() + static_cast<long>(pdu.size() / 2));
    EXPECT_EQ(decode(back, cut), -1);
}

}  // namespace

namespace {

TEST(RrcCodeTables, LookupsStayInsideTheirTables) {
    EXPECT_EQ(rrc_code(tbl_reordering_timeout, 30), 60);
    EXPECT_EQ(rrc_code(tbl_reordering_timeout, 31), 0);  // the 5-bit code without an entry
    EXPECT_EQ(rrc_code(tbl_poll_retx_timeout, 47), 98);
    EXPECT_EQ(rrc_code(tbl_poll_retx_timeout, 53), 120);
    EXPECT_EQ(rrc_code(tbl_poll_retx_timeout, 62), 2);
    EXPECT_EQ(rrc_code(tbl_status_prohibit_timeout, 50), 100);
    EXPECT_EQ(rrc_code(tbl_status_prohibit_timeout, 55), 200);
    // 7 is also the SPS period code that a default DeviceConfig puts on the air.
    EXPECT_EQ(rrc_code(tbl_sps_period, 7), 900);
    EXPECT_EQ(rrc_code(tbl_sr_period, 4), 0);
}

}  // namespace

namespace {

// The diagnostic prints of a message 6 with every part present and a message 8 with a tier.
TEST(RrcCodecShow, MessagesPrintTheirParts) {
    RrcConnectionConfiguration m6;
    RadioResourceConfigDedicated& d = m6.m_radioResourceConfigDedicated;
    // The flags are set by position, so this line depends on the order of the members in the
    // struct.
    d.m = {1, 1, 1, 1, 1, 1, 1, 0, 1};
    d.srb_ToAddModList.elem.rlc_Config.t = 1;
    d.srb_ToAddModList.elem.rlc_Config.u.am.t_Reordering = 31;  // no table entry: 0 ms
    d.drb_ToAddModList.n = 1;
    d.drb_ToAddModList.elem[0].m.pdcp_ConfigPresent = 1;
    d.mac_MainConfig.t = 1;
    d.relay_SchedulingRequest_ConfigList.n = 1;
    d.relay_SchedulingRequest_ConfigList.elem[0].dev_rnti = 0x12;
    // Show writes to standard output; the capture must be ended by GetCapturedStdout before
    // another one can start.
    testing::internal::CaptureStdout();
    m6.Show();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("|       RrcConnectionConfiguration(Message 6)           |\n"),
              std::string::npos);
    EXPECT_NE(out.find("t_Reordering     = 31(0)\n"), std::string::npos) << out;
    // The test sets none of these constants, so the line also pins their defaults: n312 is 2, pOut
    // is 20 and the rest are 0.
    EXPECT_NE(out.find("[T&C]\n t302=0 t310=0 n310=0 n311=0 n312=2 n320=0 pOut=20 pIn =0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("      [ul]is_odd_frame=0"), std::string::npos) << out;

    MeterRegisterResponse m8;
    m8.m_numOfSuccMeter = 1;
    m8.m_powerMeter[0] = new PowerMeterInfo();
    m8.m_powerMeter[0]->meterId = 0xAB;
    m8.m_powerMeter[0]->numOfTier = 1;
    m8.m_powerMeter[0]->tier_sps_rsc[0] = new LinkRscInfo();
    m8.m_powerMeter[0]->tier_sps_rsc[0]->numOfSlotGroup = 1;
    // 0x9A is 1001 1 010: subframe 9, slot 1, carrier 2. It is printed below as 9/1/2 after the
    // frame number.
    m8.m_powerMeter[0]->tier_sps_rsc[0]->resourceBlock[0].sum_sf_slot_ca = 0x9A;
    testing::internal::CaptureStdout();
    m8.Show();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" 0] meterId=0xab ebId=0"), std::string::npos) << out;
    EXPECT_NE(out.find("(   0/ 9/1/2) num_slot=0\n"), std::string::npos) << out;
}

}  // namespace
