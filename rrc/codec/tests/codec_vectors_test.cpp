// The air messages against bit strings written field by field from their layouts, not from
// the codec: each row fills a message, lists the fields it must put on the air (value and
// width, in air order), and is checked four ways: the encoding is exactly those bits, the
// bits decode to the same length, the decoded message encodes to the same bits again, and
// every shorter cut of the PDU is refused.
#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "rrc_messages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One field on the air: its value and width in bits.
struct F {
    // Right-aligned, at most 32 bits. Bits above the given width are dropped without notice, so a
    // row must list a value that fits its field.
    uint32_t value;
    int bits;
};

// The bit string of the fields, most significant bit first from bit 0 of byte 0, packed
// here bit by bit, apart from the codec's cursor.
Bytes Air(const std::vector<F>& fields, int* nbits) {
    // Takes the fields one bit at a time, so fields may start anywhere and span bytes without
    // special cases. The bits after the last field stay zero, which means the codec's padding must
    // be zero too for the byte comparison to hold.
    Bytes out;
    int pos = 0;
    for (const F& f : fields) {
        // Runs from the highest bit of the field to the lowest: a value of 1 in two bits gives 0,
        // then 1. The position runs on across fields and is not reset between them.
        for (int b = f.bits - 1; b >= 0; --b, ++pos) {
            // A byte is added when its first bit is due, so a string of 63 bits ends with 8 bytes
            // and one of 64 bits does not get a ninth.
            if (pos % 8 == 0)
                out.push_back(0);
            // Position 0 maps to mask 0x80 and position 9 to 0x40 in the second byte.
            if ((f.value >> b) & 1u)
                out.back() |= static_cast<uint8_t>(0x80u >> (pos % 8));
        }
    }
    *nbits = pos;
    return out;
}

// Field lists are built from parts (an element, a list entry) in air order.
std::vector<F> Cat(std::initializer_list<std::vector<F>> parts) {
    // Joins the parts in the order given, and that order is the air order, so a part in the wrong
    // place moves all the bits after it.
    std::vector<F> out;
    for (const std::vector<F>& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Used for failure messages, where a difference is easier to find in hex than in the default
// printing of a byte vector.
std::string Hex(const Bytes& b) {
    std::string s;
    // Room for two digits, the space and the terminating zero.
    char two[4];
    for (uint8_t x : b) {
        snprintf(two, sizeof two, "%02X ", x);
        s += two;
    }
    return s;
}

template <typename M>
int Encode(M& msg, Bytes& out) {
    // 8192 bytes is ample for the rows here. Starting from zeros makes the unused bits of the last
    // byte match those of Air.
    out.assign(8192, 0);
    const int bits = rrc_encode_pdu(msg, out.data(), out.size());
    if (bits >= 0)
        out.resize(static_cast<size_t>(rrc_pdu_length(bits)));
    return bits;
}
// From a heap copy of exactly the bytes given, so a read past them is caught.
template <typename M>
int Decode(M& msg, const Bytes& pdu) {
    // The exact-size copy also covers the cuts, which would otherwise be easy to overread without
    // a trace.
    std::vector<uint8_t> exact(pdu.begin(), pdu.end());
    return rrc_decode_pdu(msg, exact.data(), exact.size());
}

// The rows test different message classes, and the type is hidden inside the function object. That
// lets them share one table and one loop.
struct Row {
    // The pointer is kept as it is, so the name must outlive the table; string literals do.
    const char* name;
    // Takes no arguments, so the check must carry its fill function and expected fields itself.
    std::function<void()> check;
};

// Builds the row for one message class. A lambda does not deduce M through std::function, so
// callers name the class explicitly, as in Vec<RrcConnectionReject>.
template <typename M>
Row Vec(const char* name, std::function<void(M&)> fill, std::vector<F> fields) {
    // Captures by value: the table outlives the arguments of this call, and references would
    // dangle by the time the check runs.
    return {name, [fill, fields]() {
                int nbits = 0;
                const Bytes want = Air(fields, &nbits);
                M msg;
                fill(msg);
                Bytes pdu;
                // A failed ASSERT returns from this lambda alone, so the remaining steps of the
                // row are skipped but the other rows still run.
                ASSERT_EQ(Encode(msg, pdu), nbits);
                EXPECT_EQ(pdu, want) << "encoded " << Hex(pdu) << "\nwanted  " << Hex(want);

                M back;
                // Decodes the hand-listed bits, not the codec's own output, so an encoder and a
                // decoder that share the same mistake cannot agree their way past the test.
                ASSERT_EQ(Decode(back, want), nbits);
                Bytes again;
                // Encoding the decoded message again shows that each listed field was stored where
                // the encoder looks for it, without comparing members one by one. Members that are
                // not on the air are left out of the comparison.
                ASSERT_EQ(Encode(back, again), nbits);
                EXPECT_EQ(again, want) << "decoded and encoded again " << Hex(again);

                // Includes the empty PDU and ends one byte short of the whole. That last byte
                // holds at least one real bit, so its loss has to be noticed.
                for (size_t len = 0; len < want.size(); ++len) {
                    M cut;
                    EXPECT_EQ(Decode(cut, Bytes(want.begin(), want.begin() + long(len))), -1)
                        << "cut at " << len << " of " << want.size() << " bytes";
                }
            }};
}

// ---- elements, as their layouts give them ----

std::vector<F> RlcAm(uint32_t poll_retx, uint32_t poll_pdu, uint32_t poll_byte, uint32_t max_retx,
                     uint32_t reordering, uint32_t prohibit) {
    // The leading 1 is the selector for acknowledged mode. With the six fields the element is 3 +
    // 6 + 3 + 4 + 3 + 5 + 6 = 30 bits.
    return {{1, 3},        {poll_retx, 6},  {poll_pdu, 3}, {poll_byte, 4},
            {max_retx, 3}, {reordering, 5}, {prohibit, 6}};
}
// Takes its arguments in the same order as RlcAm, so a message and its expected bits can be given
// the same six numbers, as with 45, 3, 11, 6, 21, 50 for the SRB. Setting t selects the union
// member that the assignments below fill.
void FillRlcAm(RlcConfig& c, uint32_t poll_retx, uint32_t poll_pdu, uint32_t poll_byte,
               uint32_t max_retx, uint32_t reordering, uint32_t prohibit) {
    c.t = 1;
    c.u.am.t_PollRetransmit = poll_retx;
    c.u.am.pollPDU = poll_pdu;
    c.u.am.pollByte = poll_byte;
    c.u.am.maxRetxThreshold = max_retx;
    c.u.am.t_Reordering = reordering;
    c.u.am.t_StatusProhibit = prohibit;
}

// One entry of a meter list, 36 bits long. The count in front of the list belongs to the message
// and has to be listed there.
std::vector<F> Meter(uint32_t id, uint32_t type) {
    return {{id, 32}, {type, 4}};
}
// The counterpart of Meter; it does not touch the message's count, which the row must set itself.
void FillMeter(MeterList& m, uint32_t id, uint8_t type) {
    m.meterId = id;
    m.meterType = type;
}

// One slot group: frame (10), subframe/slot/carrier (8), slots (5).
std::vector<F> Group(uint32_t frame, uint32_t sf_slot_ca, uint32_t slots) {
    // 23 bits in all. The middle value is a packed byte with the subframe in the top four bits,
    // the slot in the next and the carrier in the low three, so 0x9D stands for 9, 1 and 5.
    return {{frame, 10}, {sf_slot_ca, 8}, {slots, 5}};
}

// ---- M6 with every part present ----

void FillM6(RrcConnectionConfiguration& m) {
    // The values here must agree with the list in M6Bits; change both together. They mostly differ
    // between neighbouring fields, so two fields swapped on the air would change the bits.
    m.m_tr_id = 2;
    m.m_equipmentId = 0xA1B2C3D4;
    DeviceConfig& d = m.m_deviceConfig;
    // The three RNTIs go out in ten bits each, so values up to 0x3FF fit.
    d.m_return_rnti = 0x2C5;
    d.m_crnti = 0x13A;
    d.m_rrnti = 0x3F1;
    d.m_groupId = 9;
    d.m_tier_depth = 3;
    d.m_sps_period = 5;
    d.m_tpc = 0xC;
    d.m_reboot_request = 1;
    d.m_num_of_relay_device = 6;

    RadioResourceConfigDedicated& r = m.m_radioResourceConfigDedicated;
    // The flags decide what is sent. A part that is filled in without its flag would be missing
    // from the air, and one flagged but not filled would go out with its defaults.
    r.m.srb_ToAddModListPresent = 1;
    r.m.drb_ToAddModListPresent = 1;
    r.m.sps_configPresent = 1;
    r.m.mac_MainConfigPresent = 1;
    r.m.cqi_ConfigPresent = 1;
    r.m.schedulingRequest_ConfigPresent = 1;
    r.m.relay_SchedulingRequest_ConfigList_Present = 1;
    r.m.timerConstantValuePresent = 1;

    r.srb_ToAddModList.elem.srb_Identity = 1;
    FillRlcAm(r.srb_ToAddModList.elem.rlc_Config, 45, 3, 11, 6, 21, 50);

    r.drb_ToAddModList.n = 2;
    DrbToAddMod& d1 = r.drb_ToAddModList.elem[0];
    // This bearer has all four optional parts and takes 60 bits: 18 for flags and identities, 5
    // for PDCP, 30 for RLC and 7 for the logical channel.
    d1.m.eps_BearerIdentityPresent = 1;
    d1.m.pdcp_ConfigPresent = 1;
    d1.m.rlc_ConfigPresent = 1;
    d1.m.logicalChannelIdentityPresent = 1;
    d1.drb_Identity = 0x51;
    d1.eps_BearerIdentity = 0x2E;
    d1.pdcp_Config.m.discardTimerPresent = 1;
    d1.pdcp_Config.discardTimer = 6;
    // The bearer type is a single bit on the air: 0 for AM here, 1 for UM in the second bearer.
    d1.pdcp_Config.rlcBearer = rlcBearer_AM;
    FillRlcAm(d1.rlc_Config, 17, 5, 2, 1, 9, 33);
    d1.logicalChannelIdentity = 0x63;
    DrbToAddMod& d2 = r.drb_ToAddModList.elem[1];
    // The flags for the EPS bearer identity and the logical channel stay clear, so those fields
    // take no bits. The bearer shrinks to 11 + 2 + 8 = 21 bits, which tests the absent case next
    // to the full one.
    d2.m.pdcp_ConfigPresent = 1;
    d2.m.rlc_ConfigPresent = 1;
    d2.drb_Identity = 0x0C;
    d2.pdcp_Config.rlcBearer = rlcBearer_UM;
    // The selector and the union member must match: 3 goes with the downlink one-way mode filled
    // on the next line, and 4 with the two-way mode used for SPS below. Both carry a single 5-bit
    // reordering code.
    d2.rlc_Config.t = 3;
    d2.rlc_Config.u.um_Uni_Directional_DL.t_Reordering = 27;

    r.sps_Config.m.pdcp_ConfigPresent = 1;
    r.sps_Config.m.rlc_ConfigPresent = 1;
    r.sps_Config.pdcp_Config.m.discardTimerPresent = 1;
    r.sps_Config.pdcp_Config.discardTimer = 3;
    r.sps_Config.pdcp_Config.rlcBearer = rlcBearer_UM;
    r.sps_Config.rlc_Config.t = 4;
    r.sps_Config.rlc_Config.u.um_Bi_Directional.t_Reordering = 14;

    // Selector 1 means explicit values follow. The two flags go out straight after it, ahead of
    // the values, although the retransmission timer has no flag of its own.
    r.mac_MainConfig.t = 1;
    r.mac_MainConfig.u.explicitValue.m.maxHARQ_TxPresent = 1;
    r.mac_MainConfig.u.explicitValue.m.periodicBSR_TimerPresent = 1;
    r.mac_MainConfig.u.explicitValue.retxBSR_Timer = 5;
    r.mac_MainConfig.u.explicitValue.maxHARQ_Tx = 0xB;
    r.mac_MainConfig.u.explicitValue.periodicBSR_Timer = 0x6;

    // The seven fields take 1 + 8 + 3 + 4 + 1 + 3 + 1 = 21 bits.
    CqiConfig& q = r.cqi_Config;
    q.is_report = 1;
    q.fr = 0xA7;
    q.cqi_period = 6;
    q.sf = 0x9;
    q.slot = 1;
    q.carrier = 5;
    q.location = 1;

    // In this plain form the request takes 16 bits: 2 + 4 + 1 + 3 + 1 + 5. The relay list below
    // sends its entries in a form one bit longer.
    SchedulingRequestConfig& s = r.schedulingRequest_Config;
    s.sr_period = 2;
    s.sf = 0xD;
    s.slot = 0;
    s.carrier = 6;
    s.location = 1;
    s.shift = 0x13;

    RelaySchedulingRequestConfigList& l = r.relay_SchedulingRequest_ConfigList;
    l.n = 2;
    l.elem[0].dev_rnti = 0x2A9;
    // Filled by position. The relay form sends the first value as one bit, leaves out the second
    // and carries on with the 2-bit period, so 1, 0, 3 goes out as 1 and then 11.
    l.elem[0].ul = {1, 0, 3, 0x4, 1, 2, 0, 0x1E};
    // The nonzero value sets the downlink half apart from its uplink neighbour; if it were sent,
    // the bit count would no longer match.
    l.elem[0].dl.sr_period = 1;  // never on the air
    l.elem[1].dev_rnti = 0x156;
    l.elem[1].ul = {0, 0, 1, 0xB, 0, 7, 1, 0x05};

    TimerConstantValue& t = r.timerConstant;
    t.t302 = 6;
    t.t310 = 1;
    t.n310 = 5;
    t.n311 = 2;
    t.n312 = 7;
    t.n320 = 3;
    // The two power values are 5 and 4 bits wide, unlike the six 3-bit codes before them.
    t.pRelayOut = 0x19;
    t.pRelayIn = 0xA;
}

std::vector<F> M6Bits() {
    // The total is 367 bits in 46 bytes: 42 for the header, 50 for the device configuration, 8
    // flags, 32 for the SRB, 83 for the DRB list, 15 for SPS, 15 for MAC, 21 for CQI, 16 for SR,
    // 58 for the relay list and 27 for the timers.
    return Cat({
        {{1, 8}, {2, 2}, {0xA1B2C3D4, 32}},
        // device configuration: return, C-, relay RNTI, group, tier, SPS period, tpc,
        // reboot, relayed devices
        {{0x2C5, 10}, {0x13A, 10}, {0x3F1, 10}, {9, 4}, {3, 4}, {5, 3}, {0xC, 4}, {1, 1}, {6, 4}},
        // the eight presence flags
        {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
        // SRB: identity, AM RLC
        {{1, 2}},
        RlcAm(45, 3, 11, 6, 21, 50),
        // DRB list of 2; DRB 1 with every part
        {{2, 2}},
        {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {0x51, 7}, {0x2E, 7}},
        {{1, 1}, {6, 3}, {0, 1}},
        RlcAm(17, 5, 2, 1, 9, 33),
        {{0x63, 7}},
        // DRB 2: PDCP without discard timer (UM), UM RLC
        {{0, 1}, {1, 1}, {1, 1}, {0, 1}, {0x0C, 7}},
        {{0, 1}, {1, 1}},
        {{3, 3}, {27, 5}},
        // SPS: both flags, PDCP with discard timer, bidirectional UM RLC
        {{1, 1}, {1, 1}},
        {{1, 1}, {3, 3}, {1, 1}},
        {{4, 3}, {14, 5}},
        // MAC main, explicit: flags, retxBSR, maxHARQ, periodicBSR
        {{1, 2}, {1, 1}, {1, 1}, {5, 3}, {0xB, 4}, {0x6, 4}},
        // CQI: report, frame, period, subframe, slot, carrier, location
        {{1, 1}, {0xA7, 8}, {6, 3}, {0x9, 4}, {1, 1}, {5, 3}, {1, 1}},
        // SR, plain: period, subframe, slot, carrier, location, shift
        {{2, 2}, {0xD, 4}, {0, 1}, {6, 3}, {1, 1}, {0x13, 5}},
        // relay SR list of 2: device RNTI, then the uplink SR in its relay form
        {{2, 4}},
        {{0x2A9, 10}, {1, 1}, {3, 2}, {0x4, 4}, {1, 1}, {2, 3}, {0, 1}, {0x1E, 5}},
        {{0x156, 10}, {0, 1}, {1, 2}, {0xB, 4}, {0, 1}, {7, 3}, {1, 1}, {0x05, 5}},
        // timers and constants
        {{6, 3}, {1, 3}, {5, 3}, {2, 3}, {7, 3}, {3, 3}, {0x19, 5}, {0xA, 4}},
    });
}

// ---- M8 with two meters (the first over two tiers) and a refused meter ----

void FillM8(MeterRegisterResponse& m) {
    m.m_trid = 3;
    m.m_result = 1;
    m.m_end_dev_rnti = 0x2B7;
    m.m_sps_trig_sfn = 0x0D4;
    // These counts tell the encoder how many entries to take, so they must match the records
    // attached at the end of the function. A counted meter without a record makes the encode fail.
    m.m_numOfSuccMeter = 2;
    m.m_numOfFailMeter = 1;
    // Allocated with new because the message frees its meters, and each meter its tiers. The
    // records must not be shared between messages, and each call of this function makes its own
    // set.
    PowerMeterInfo* a = new PowerMeterInfo();
    a->meterId = 0x8899AABB;
    a->ebId = 0x25;
    a->rbId = 0x1A;
    a->lcId = 0x05;
    a->numOfTier = 2;
    LinkRscInfo* t0 = new LinkRscInfo();
    t0->dev_rnti = 0x2B7;
    t0->sps_mcs = 0x13;
    // The tiers have different numbers of groups, so a decoder that reused the first count for the
    // second tier would lose its place.
    t0->numOfSlotGroup = 2;
    t0->resourceBlock[0] = {0x3C1, 0x9D, 0x11};
    t0->resourceBlock[1] = {0x0F2, 0x42, 0x03};
    LinkRscInfo* t1 = new LinkRscInfo();
    t1->dev_rnti = 0x105;
    t1->sps_mcs = 0x0A;
    t1->numOfSlotGroup = 1;
    t1->resourceBlock[0] = {0x200, 0xF7, 0x1F};
    a->tier_sps_rsc[0] = t0;
    a->tier_sps_rsc[1] = t1;
    PowerMeterInfo* b = new PowerMeterInfo();
    b->meterId = 0x01020304;
    b->ebId = 0x3F;
    b->rbId = 0x01;
    b->lcId = 0x2C;
    b->numOfTier = 1;
    LinkRscInfo* u0 = new LinkRscInfo();
    u0->dev_rnti = 0x3AA;
    u0->sps_mcs = 0x1F;
    // A tier without groups still has to exist, since it is counted, and still sends its 21
    // leading bits with a count of 0.
    u0->numOfSlotGroup = 0;
    b->tier_sps_rsc[0] = u0;
    m.m_powerMeter[0] = a;
    m.m_powerMeter[1] = b;
    m.m_fail_meter[0].meterId = 0xDEADBEEF;
    m.m_fail_meter[0].cause = 2;
}

std::vector<F> M8Bits() {
    // Meters are nested, not sorted by kind: a tier's groups come before the next tier, and a
    // meter's tiers before the next meter. The sizes are 41 for the header, 165 for meter A, 75
    // for meter B and 34 for the refused one, 315 bits in 40 bytes.
    return Cat({
        // type, trid, result, end device RNTI, SPS trigger frame, counts
        {{4, 8}, {3, 2}, {1, 1}, {0x2B7, 10}, {0x0D4, 10}, {2, 5}, {1, 5}},
        // meter A: id, EPS bearer, radio bearer, channel, tiers
        {{0x8899AABB, 32}, {0x25, 6}, {0x1A, 6}, {0x05, 6}, {2, 4}},
        // tier 0: device RNTI, MCS, groups, then each group
        {{0x2B7, 10}, {0x13, 5}, {2, 6}},
        Group(0x3C1, 0x9D, 0x11),
        Group(0x0F2, 0x42, 0x03),
        {{0x105, 10}, {0x0A, 5}, {1, 6}},
        Group(0x200, 0xF7, 0x1F),
        // meter B, one tier without groups
        {{0x01020304, 32}, {0x3F, 6}, {0x01, 6}, {0x2C, 6}, {1, 4}},
        {{0x3AA, 10}, {0x1F, 5}, {0, 6}},
        // the refused meter: id, cause
        {{0xDEADBEEF, 32}, {2, 2}},
    });
}

// The table is built once, on the first call, and later calls return the same rows. Building it
// encodes nothing; the work is done when a row's check runs.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // The packer itself against bytes written out by hand.
        {"hand bytes",
         [] {
             // All the other rows trust Air, so this one ties it to fixed bytes. Transaction 1 in
             // two bits and 0x123 in ten give 01 0100100011, which reads 0x52 and then the top
             // half of 0x31.
             int n = 0;
             EXPECT_EQ(Air({{0, 8},
                            {1, 2},
                            {0x123, 10},
                            {0x12345678, 32},
                            {2, 3},
                            {1, 1},
                            {0, 1},
                            {33, 6}},
                           &n),
                       (Bytes{0x00, 0x52, 0x31, 0x23, 0x45, 0x67, 0x85, 0x42}));
             // One bit short of eight bytes: the last bit of 0x42 is padding.
             EXPECT_EQ(n, 63);
         }},
        Vec<RrcConnectionConfiguration>("M6, every part", FillM6, M6Bits()),
        Vec<MeterRegisterResponse>("M8, two tiers and a refused meter", FillM8, M8Bits()),
        Vec<MeterRegisterRequest>(
            "meter register request",
            [](MeterRegisterRequest& m) {
                m.m_tr_id = 1;
                m.m_endDevTierDepth = 0xB;
                m.m_crnti = 0x2D3;
                // Sets the count by hand to match the two FillMeter calls. The message takes 29 +
                // 2 * 36 = 101 bits.
                m.m_numOfMeter = 2;
                FillMeter(m.m_meter[0], 0xCAFEF00D, 0x9);
                FillMeter(m.m_meter[1], 0x00000042, 0x6);
            },
            Cat({{{3, 8}, {1, 2}, {0xB, 4}, {0x2D3, 10}, {2, 5}},
                 Meter(0xCAFEF00D, 0x9),
                 Meter(0x00000042, 0x6)})),
        Vec<MeterRegisterReject>("meter register reject",
                                 [](MeterRegisterReject& m) {
                                     m.m_rrcTransactionIdentifier = 2;
                                     m.m_cause = 0xC5;
                                 },
                                 {{5, 8}, {2, 2}, {0xC5, 8}}),
        Vec<RrcReestablsihmentComplete>("re-establishment complete",
                                        [](RrcReestablsihmentComplete& m) {
                                            m.m_trid = 3;
                                            m.m_crnti = 0x29E;
                                        },
                                        {{8, 8}, {3, 2}, {0x29E, 10}}),
        Vec<RrcMeasurementReport>("measurement report",
                                  [](RrcMeasurementReport& m) {
                                      // 12 bits of header and two entries of 22 bits make 56,
                                      // exactly seven bytes, so this row covers a PDU without
                                      // padding.
                                      m.m_numOfMeasure = 2;
                                      m.m_measureInfo[0] = {0xABC, 0x15, 0x0A};
                                      m.m_measureInfo[1] = {0x123, 0x01, 0x1E};
                                  },
                                  {{10, 8},
                                   {2, 4},
                                   {0xABC, 12},
                                   {0x15, 5},
                                   {0x0A, 5},
                                   {0x123, 12},
                                   {0x01, 5},
                                   {0x1E, 5}}),
        Vec<RrcDeviceReleaseRequired>("device release required",
                                      [](RrcDeviceReleaseRequired& m) {
                                          m.m_trid = 1;
                                          m.m_relay_crnti = 0x3C3;
                                          m.m_child_crnti = 0x0A5;
                                          m.m_cause = 2;
                                      },
                                      {{11, 8}, {1, 2}, {0x3C3, 10}, {0x0A5, 10}, {2, 2}}),
        Vec<RrcDeviceReleaseCommand>("device release command",
                                     [](RrcDeviceReleaseCommand& m) {
                                         m.m_trid = 2;
                                         // Assigned ahead of the two RNTIs but sent after them:
                                         // the order on the air comes from the field list, not
                                         // from this function.
                                         m.m_cause = 3;
                                         m.m_relay_crnti = 0x1F0;
                                         m.m_child_crnti = 0x30F;
                                     },
                                     {{12, 8}, {2, 2}, {0x1F0, 10}, {0x30F, 10}, {3, 2}}),
        Vec<RrcConnectionRelease>("connection release",
                                  [](RrcConnectionRelease& m) {
                                      m.m_tr_id = 1;
                                      m.m_cause = 2;
                                      // A nonzero wait time that leaves the message at 12 bits
                                      // shows that it is not sent. The decoded copy does not get
                                      // it either, and the second encoding still matches.
                                      m.m_waitTime = 0x55;  // never on the air
                                  },
                                  {{13, 8}, {1, 2}, {2, 2}}),
        Vec<RrcReleaseRequest>("release request",
                               [](RrcReleaseRequest& m) {
                                   m.m_rrcTransactionIdentifier = 3;
                                   m.m_crnti = 0x2E1;
                                   m.m_cause = 1;
                               },
                               {{14, 8}, {3, 2}, {0x2E1, 10}, {1, 2}}),
        Vec<MeterDeregisterRequest>(
            "meter deregistration request",
            [](MeterDeregisterRequest& m) {
                m.m_rrcTransactionIdentifier = 2;
                // 0xE5B needs all twelve bits; a ten-bit field would turn it into 0x25B.
                m.m_endDevRnti = 0xE5B;
                m.m_numOfMeter = 2;
                FillMeter(m.m_meter[0], 0x13579BDF, 0x3);
                FillMeter(m.m_meter[1], 0xFEDCBA98, 0xE);
            },
            Cat({{{15, 8}, {2, 2}, {0xE5B, 12}, {2, 5}},
                 Meter(0x13579BDF, 0x3),
                 Meter(0xFEDCBA98, 0xE)})),
        Vec<MeterDeregisterCommand>(
            "meter deregistration command",
            [](MeterDeregisterCommand& m) {
                m.m_rrcTransactionIdentifier = 1;
                m.m_endDevRnti = 0x7A4;
                m.m_numOfMeter = 1;
                // The id starts with a zero byte, which has to be sent like any other: the field
                // is 32 bits wide whatever its value.
                FillMeter(m.m_meter[0], 0x00ABCDEF, 0x5);
            },
            Cat({{{16, 8}, {1, 2}, {0x7A4, 12}, {1, 5}}, Meter(0x00ABCDEF, 0x5)})),
        Vec<MeterDeregisterComplete>("meter deregistration complete",
                                     [](MeterDeregisterComplete& m) {
                                         // No meter is set, so the default count of 0 goes out in
                                         // its five bits and the message ends there, at 27 bits.
                                         m.m_rrcTransactionIdentifier = 3;
                                         m.m_endDevRnti = 0x0FF;
                                     },
                                     {{17, 8}, {3, 2}, {0x0FF, 12}, {0, 5}}),
        Vec<RrcResourceAllocRequest>(
            "resource request",
            [](RrcResourceAllocRequest& m) {
                m.m_rrcTransactionIdentifier = 2;
                m.m_requestRnti = 0xA5C;
                m.m_targetRnti = 0x3B7;
                // Resource type and direction are neighbouring single bits, so they get different
                // values; otherwise swapping them would go unseen.
                m.m_resourceType = 1;
                m.m_Direction = 0;
                m.m_tbSize = 0xE02;
            },
            {{18, 8}, {2, 2}, {0xA5C, 12}, {0x3B7, 12}, {1, 1}, {0, 1}, {0xE02, 12}}),
        Vec<RrcSpsResultInformation>("SPS result",
                                     [](RrcSpsResultInformation& m) {
                                         m.m_trid = 1;
                                         m.m_crnti = 0x2F0;
                                         m.m_ebId = 0x2B;
                                         m.m_spsSN = 0xC3;
                                         m.m_result = 1;
                                     },
                                     {{20, 8}, {1, 2}, {0x2F0, 10}, {0x2B, 6}, {0xC3, 8}, {1, 1}}),
        Vec<RrcConnectionReject>("connection reject",
                                 [](RrcConnectionReject& m) {
                                     m.m_rrcTransactionIdentifier = 2;
                                     m.m_crnti = 0x1B9;
                                 },
                                 {{24, 8}, {2, 2}, {0x1B9, 10}}),
        Vec<RelayLinkRscReq>("relay-link request",
                             [](RelayLinkRscReq& m) {
                                 m.m_trid = 3;
                                 m.m_target_rnti = 0x2D4;
                                 m.m_dl = 1;
                             },
                             {{25, 8}, {3, 2}, {0x2D4, 10}, {1, 1}}),
        Vec<RelayLinkRscCmd>("relay-link command",
                             [](RelayLinkRscCmd& m) {
                                 // The ten fields add up to 88 bits, exactly eleven bytes, and the
                                 // 32-bit sequence number fills the last four. Any cut therefore
                                 // damages that number at least.
                                 m.m_trid = 1;
                                 m.m_relay_rnti = 0x33C;
                                 m.m_target_rnti = 0x0C3;
                                 m.m_dl = 1;
                                 m.m_car = 5;
                                 m.m_start_hfn = 2;
                                 m.m_start_sfn = 0x2A1;
                                 m.m_num_of_frame = 0x15E;
                                 m.m_alloc_seq = 0x89ABCDEF;
                             },
                             {{26, 8},
                              {1, 2},
                              {0x33C, 10},
                              {0x0C3, 10},
                              {1, 1},
                              {5, 3},
                              {2, 2},
                              {0x2A1, 10},
                              {0x15E, 10},
                              {0x89ABCDEF, 32}}),
        Vec<RelayLinkRscEnd>("relay-link end",
                             [](RelayLinkRscEnd& m) {
                                 m.m_trid = 2;
                                 m.m_target_rnti = 0x1E7;
                                 m.m_dl = 0;
                                 // Differs from the all-ones default, so a decoder that skipped
                                 // the field would fail the second encoding.
                                 m.m_alloc_seq = 0x10203040;
                             },
                             {{27, 8}, {2, 2}, {0x1E7, 10}, {0, 1}, {0x10203040, 32}}),
        Vec<RrcDeviceSpsResultInformation>(
            "device SPS result",
            [](RrcDeviceSpsResultInformation& m) {
                m.m_trid = 3;
                m.m_crnti = 0x3A5;
                m.m_sps_sn = 0x7E;
                m.m_result = 0xC0FFEE01;
            },
            {{28, 8}, {3, 2}, {0x3A5, 10}, {0x7E, 8}, {0xC0FFEE01, 32}}),
        Vec<RrcCellChangeComplete>("cell change complete", [](RrcCellChangeComplete&) {},
                                   {{23, 8}}),
    };
    return rows;
}

TEST(RrcCodecTableVectors, EveryMessageIsTheBitsOfItsLayoutBothWays) {
    for (const Row& row : Rows()) {
        // Adds the row's name to any failure reported from inside its check, where the line number
        // alone would point into the shared code of Vec. The trace ends with each pass of the
        // loop.
        SCOPED_TRACE(row.name);
        row.check();
    }
}

}  // namespace
