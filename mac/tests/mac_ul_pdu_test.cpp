// Uplink MAC PDUs: the subheader walk as a table of PDUs, a randomised walk under the
// sanitizers, and the receptions the PHY indicates, assembled from their segments, combined
// across attempts and settled in the uplink ARQ.
#include <gtest/gtest.h>

#include <random>

#include "mac_pdu_format.h"
#include "mw_debug.h"
#include "rlc_mac_pdu_format.h"
#include "support/mac_air_device.h"

namespace {

class MacUlPdu : public MacAirFixture {
protected:
    void SetUp() override {
        MacAirFixture::SetUp();
        Configure(2);
    }
    MacContext* Ctx(uint16_t rnti) { return mac->GetContext(rnti); }
    // A PDU in the RLC's format: the header hdr describes, then the control elements ce, then
    // payload k of each RLC PDU filled with bytes 0x10 * (k + 1) + i.
    static std::vector<uint8_t> Pdu(rlc_mac_pdu_hdr_t hdr, const std::vector<uint8_t>& ce) {
        std::vector<uint8_t> b(2048, 0);
        // The writer returns the header's length, so the zeroed 2048 bytes are cut back to it
        // before control elements and payloads are appended in subheader order.
        const int h = rlc_mac_pdu_hdr_write(&hdr, b.data(), static_cast<int>(b.size()));
        EXPECT_GT(h, 0);
        b.resize(static_cast<size_t>(h));
        b.insert(b.end(), ce.begin(), ce.end());
        for (int k = 0; k < hdr.sdu_num; k++)
            for (int i = 0; i < hdr.sdu[k].leng; i++)
                b.push_back(static_cast<uint8_t>(0x10 * (k + 1) + i));
        return b;
    }
    // Decodes bytes as a PDU of rnti: the PDU sits in a buffer of its exact size.
    void Decode(uint16_t rnti, const std::vector<uint8_t>& bytes, char sps = 0) {
        // A fresh copy holds no spare bytes behind the PDU, so a read even one byte too far leaves
        // the allocation, where an address sanitizer reports it.
        std::vector<uint8_t> copy(bytes);
        mac->MacPduDecode(Ctx(rnti), static_cast<int>(copy.size()), copy.data(), sps);
    }
    // The block the uplink grant leaves in the rx chain of (subframe, slot), with its process.
    MwMsgBlock* Grant(uint16_t rnti, int subframe, int slot, int sptr_rb, int seg_num,
                      int ack_pos = 0, uint8_t mcs = 2) {
        MacContext* c = Ctx(rnti);
        // Each segment is a transport block of one carrier and one RB, so three segments give
        // three times TB(1, 1, mcs), and Receive can divide it back evenly.
        const int32_t tb = seg_num * TB(1, 1, mcs);
        MwMsgBlock* m =
            MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, tb + 12, true);
        EXPECT_NE(m, nullptr);
        m->SetMsgID(0x1005);
        MacSchBuff* s = static_cast<MacSchBuff*>(m->AllocParam(sizeof(MacSchBuff)));
        memset(s, 0, sizeof(*s));
        // The pattern makes any part of the buffer that no segment was written to stand out from
        // received data.
        memset(m->rd_ptr(), 0xEE, static_cast<size_t>(tb + 12));
        m->wr_ptr(tb);
        // A process waiting for its retransmission comes first; only without one is a new process
        // started. Successive Grants for a device whose reception failed therefore continue the
        // same process, which the combining and give-up tests depend on.
        mac_arq_info_t* p = c->master->rx_arq.GetReTxInfo();
        if (!p)
            p = c->master->rx_arq.Run(1, static_cast<uint8_t>(seg_num), mcs,
                                      static_cast<uint8_t>(seg_num), nullptr);
        EXPECT_NE(p, nullptr);
        s->state = SCH_STATE_RESERVATION;
        s->type = SCH_ON_DEMAND;
        s->link_type = Main_Uplink;
        s->rnti = rnti;
        s->subfr = static_cast<uint8_t>(subframe);
        s->slot = static_cast<uint8_t>(slot);
        s->mcs = mcs;
        s->sptr_car = 0;
        s->size_car = 1;
        s->sptr_rb = static_cast<uint8_t>(sptr_rb);
        s->size_rb = static_cast<uint8_t>(seg_num);
        s->tb_size = static_cast<uint16_t>(tb);
        s->ack_pos_index = static_cast<uint8_t>(ack_pos);
        s->seg_num = static_cast<uint8_t>(seg_num);
        // Every segment starts with the value of a failed CRC, so a segment counts as received
        // only after an indication with CRC 0.
        memset(s->seg_result, 1, sizeof(s->seg_result));
        s->min_snr = 30;
        s->tpc = 5;
        s->pid = p->pid;
        s->ndi = p->ndi;
        // The rotation alternates with the attempts: a re_tx_count of 0, 1, 2 gives sv 0, 1, 0.
        s->sv = static_cast<uint8_t>(p->re_tx_count % 2);
        // This block serves the pending retransmission, so the request for it is taken down.
        p->en_re_tx = 0;
        // The handle is the block's own address, which the PHY's indication brings back to
        // identify the reception.
        s->handle = reinterpret_cast<uintptr_t>(m);
        s->buff_ptr = m->rd_ptr();
        // The block has to be in the slot's receive chain: the MAC refuses a handle that it does
        // not hold as a reception.
        mac->macTxRxBuff[subframe][slot].RxBuffPut(m);
        return m;
    }
    static MacSchBuff* Sch(MwMsgBlock* m) { return static_cast<MacSchBuff*>(m->GetParam()); }
    // Indicates the segments of m in RB order, the PHY having written seg[i] at the buffer part
    // RB i carries.
    void Receive(MwMsgBlock* m, const std::vector<uint8_t>& crc,
                 const std::vector<std::vector<uint8_t>>& data_seg, int sig = -60, int nos = -75) {
        MacSchBuff* s = Sch(m);
        const int n = s->seg_num;
        const int bytes = s->tb_size / n;
        for (int i = 0; i < n; i++) {
            // With sv 1 the segments are rotated by one: for n = 3, RBs 0, 1, 2 carry data
            // segments 1, 2, 0. So crc is indexed by RB, but data_seg by data segment.
            const int j = s->sv == 1 ? (i + 1) % n : i;
            memcpy(s->buff_ptr + j * bytes, data_seg[static_cast<size_t>(j)].data(),
                   static_cast<size_t>(bytes));
            mac->RxSCH_ind(s->handle, crc[static_cast<size_t>(i)], static_cast<uint16_t>(bytes),
                           sig, nos);
        }
    }
    std::vector<RlcStandIn::UlPdu>& Ul() { return rlc_pdus.ul; }
};

// One RLC PDU of n bytes on logical channel lcid, alone in the PDU: no L field.
rlc_mac_pdu_hdr_t only_sdu(uint8_t lcid, uint16_t n) {
    // n never appears in the header; it only tells Pdu how many payload bytes to append, since the
    // last payload's length follows from the PDU's size.
    rlc_mac_pdu_hdr_t h{};
    h.sdu_num = 1;
    h.sdu[0] = {lcid, n};
    return h;
}

// One row of the walk's table: a raw PDU, the parser's expected result, and what must reach RLC. A
// faulty PDU has no lengths, because nothing of it may be delivered.
struct DecodeCase {
    const char* name;
    std::vector<uint8_t> pdu;
    int error;                      // 0: good
    std::vector<uint16_t> lengths;  // of the payloads RLC receives
};

std::vector<DecodeCase> decode_cases() {
    std::vector<DecodeCase> v;
    // Data subheaders: the last one takes the rest of the PDU.
    v.push_back({"one_sdu_takes_the_rest", {0x03, 1, 2, 3, 4, 5}, 0, {5}});
    // 0x40 says another subheader follows. L 2 fits in one byte; in 0x81 0x00 the top bit
    // announces a second byte and the remaining 15 bits give 0x100 = 256. The last subheader has
    // no L and takes the 3 bytes left.
    v.push_back({"seven_and_fifteen_bit_l",
                 [] {
                     std::vector<uint8_t> b = {0x40 | 3, 2, 0x40 | 4, 0x81, 0x00, 0x05};
                     b.resize(b.size() + 2 + 256 + 3, 0x5A);
                     return b;
                 }(),
                 0,
                 {2, 256, 3}});
    v.push_back({"l_zero", {0x40 | 3, 0, 0x04, 1, 2}, MAC_PDU_ERR_ZERO_LENGTH, {}});
    // L 100 is more than the whole 5-byte PDU, which is reported as a length error rather than as
    // truncation.
    v.push_back({"l_past_the_pdu", {0x40 | 3, 100, 0x04, 1, 2}, MAC_PDU_ERR_LENGTH, {}});
    v.push_back({"long_bsr", {0x40 | 62, 0x03, 1, 2, 3}, MAC_PDU_ERR_LCID, {}});
    v.push_back({"unknown_ce", {0x40 | 45, 0x03, 1, 2, 3}, MAC_PDU_ERR_LCID, {}});
    // Faults of a lying PDU: every byte is checked against what is left.
    v.push_back({"e_bit_to_the_end", {0x40 | 63, 0x40 | 63, 0x40 | 63}, MAC_PDU_ERR_TRUNCATED, {}});
    v.push_back({"l_byte_missing", {0x40 | 3}, MAC_PDU_ERR_TRUNCATED, {}});
    v.push_back({"second_l_byte_missing", {0x40 | 3, 0x80}, MAC_PDU_ERR_TRUNCATED, {}});
    // L 5 does not exceed the PDU's 5 bytes, but after the 3 header bytes only 2 are left, so the
    // fault is truncation.
    v.push_back({"payload_past_the_end", {0x40 | 3, 5, 63, 1, 2}, MAC_PDU_ERR_TRUNCATED, {}});
    // Three subheaders announce two control elements, but one byte is left for both.
    v.push_back(
        {"element_past_the_end", {0x40 | 61, 0x40 | 53, 0x3F, 7}, MAC_PDU_ERR_TRUNCATED, {}});
    // This element carries an RNTI in two bytes, and only one follows.
    v.push_back({"rnti_sr_short", {0x40 | 63, 57, 0x01}, MAC_PDU_ERR_TRUNCATED, {}});
    // The payload without L would get 5 - 3 - 2 = 0 bytes; an empty last payload is refused, not
    // delivered with length 0.
    v.push_back({"last_length_zero", {0x40 | 3, 2, 0x04, 9, 9}, MAC_PDU_ERR_TRUNCATED, {}});
    // Here the rest is 5 - 3 - 3 = -1, which must not turn into a huge length in unsigned
    // arithmetic.
    v.push_back({"last_length_negative", {0x40 | 3, 3, 0x04, 9, 9}, MAC_PDU_ERR_TRUNCATED, {}});
    // Sixteen subheaders are the limit. Both sides of it are tested with padding subheaders, which
    // need no bytes after them, so that only the count can decide.
    std::vector<uint8_t> many(17, 0x40 | 63);
    many.back() = 63;
    v.push_back({"seventeen_subheaders", many, MAC_PDU_ERR_SUBHEADERS, {}});
    std::vector<uint8_t> sixteen(16, 0x40 | 63);
    sixteen.back() = 63;
    v.push_back({"sixteen_subheaders", sixteen, 0, {}});
    v.push_back({"empty", {}, MAC_PDU_ERR_TRUNCATED, {}});
    return v;
}

class MacUlPduDecode : public MacUlPdu, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(MacUlPduDecode, TheWalkDeliversEveryPayloadOrNothing) {
    const DecodeCase& c = GetParam();
    mac_pdu_layout_t layout;
    std::vector<uint8_t> exact(c.pdu);
    // The parser is called directly for its error code; Decode then runs the same bytes through
    // the MAC, where only the delivered payloads can be observed.
    EXPECT_EQ(mac_pdu_parse(exact.data(), static_cast<int>(exact.size()), &layout), c.error);
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    Decode(r, c.pdu);
    // The count is asserted before the loop so that indexing Ul() stays in range. For a faulty PDU
    // it also proves that payloads ahead of the fault were held back.
    ASSERT_EQ(Ul().size(), c.lengths.size());
    for (size_t i = 0; i < c.lengths.size(); i++) {
        EXPECT_EQ(Ul()[i].bytes.size(), c.lengths[i]) << i;
        EXPECT_EQ(Ul()[i].lc_type, lc_type_dcch);
        EXPECT_EQ(Ul()[i].rnti, r);
    }
}

INSTANTIATE_TEST_SUITE_P(Walk, MacUlPduDecode, ::testing::ValuesIn(decode_cases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(MacUlPdu, PayloadsReachRlcInSubheaderOrderOnTheirChannels) {
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    rlc_mac_pdu_hdr_t h{};
    h.ce_num = 1;
    h.ce_lcid[0] = LC_PHR;
    h.sdu_num = 3;
    h.sdu[0] = {0, 4};
    h.sdu[1] = {5, 200};
    h.sdu[2] = {42, 7};
    // The single control element byte, 33, lies between the header and the payloads; were it not
    // skipped, every payload below would start one byte early.
    Decode(r, Pdu(h, {33}));
    ASSERT_EQ(Ul().size(), 3u);
    const uint8_t lcids[] = {0, 5, 42};
    const uint16_t lens[] = {4, 200, 7};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(Ul()[k].lc_id, lcids[k]);
        ASSERT_EQ(Ul()[k].bytes.size(), lens[k]);
        EXPECT_EQ(Ul()[k].bytes[0], 0x10 * (k + 1));
        // The last byte shows that no payload was cut or shifted: the second one ends with 0x20 +
        // 199 = 0xE7.
        EXPECT_EQ(Ul()[k].bytes.back(), static_cast<uint8_t>(0x10 * (k + 1) + lens[k] - 1));
    }
    EXPECT_EQ(Ctx(r)->master_common->rx_phr, 33);
}

TEST_F(MacUlPdu, ControlElementsDriveTheUplinkQueue) {
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    const uint16_t child = Device(MAC_STATE_CONNECTED, 0);
    MacMasterContext* m = Ctx(r)->master;
    // Index 63: the largest level plus 10 %.
    Decode(r, {0x40 | LC_SHORT_BSR, LC_PADDING, 0xC0 | 63});
    ASSERT_NE(mac->sched.Find(MAC_SCH_UL, r), nullptr);
    // The two top bits of the BSR byte are set on purpose and must not count: 0xFF still means
    // index 63. The 10 % is integer division, 999999 / 10 = 99999.
    EXPECT_EQ(m->_rxRemainedLength, 999999 + 99999);
    Decode(r, {LC_SHORT_BSR, 5});
    // A new report replaces the old amount rather than adding to it: level 19 plus 19 / 10 = 1
    // gives 20.
    EXPECT_EQ(m->_rxRemainedLength, 19 + 1);
    // Index 0: nothing more, out of the queue while no process runs.
    Decode(r, {LC_SHORT_BSR, 0});
    EXPECT_EQ(m->_rxRemainedLength, 0);
    EXPECT_EQ(mac->sched.Find(MAC_SCH_UL, r), nullptr);
    // A relay's scheduling request for one of its devices: 16 bytes; an RNTI above 1001 none.
    Decode(r, {LC_UL_RNTI_SR, static_cast<uint8_t>(child >> 2), static_cast<uint8_t>(child << 6)});
    ASSERT_NE(mac->sched.Find(MAC_SCH_UL, child), nullptr);
    EXPECT_EQ(Ctx(child)->master->_rxRemainedLength, 16);
    // The 10-bit RNTI fills the first byte and the top two bits of the second: 1010 becomes 0xFC,
    // 0x80. The count below stays at 1, the entry of child.
    Decode(r, {LC_UL_RNTI_SR, 1010 >> 2, static_cast<uint8_t>(1010 << 6)});
    EXPECT_EQ(mac->sched.ul_sr_q.count(), 1u);
    EXPECT_TRUE(Ul().empty());
}

TEST_F(MacUlPdu, PaddingEndsTheDevicesUplinkOnDemandButNotOnSps) {
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    ASSERT_EQ(mac->AppendScheduling(MAC_SCH_UL, r, 300), 0);
    rlc_mac_pdu_hdr_t h = only_sdu(3, 5);
    rlc_mac_pdu_set_padding(&h, 4);
    const std::vector<uint8_t> pdu = Pdu(h, {});
    // The same PDU marked as semi-persistent leaves the device queued, so its padding is not taken
    // as a sign that it has nothing more to send.
    Decode(r, pdu, 1);
    EXPECT_NE(mac->sched.Find(MAC_SCH_UL, r), nullptr);
    // With a BSR in the PDU the padding says nothing either.
    Decode(r, {0x40 | LC_SHORT_BSR, LC_PADDING, 7});
    EXPECT_NE(mac->sched.Find(MAC_SCH_UL, r), nullptr);
    // A running process keeps it queued; once none runs it leaves.
    Ctx(r)->master->rx_arq.Run(1, 1, 0, 1, nullptr);
    Decode(r, pdu);
    EXPECT_NE(mac->sched.Find(MAC_SCH_UL, r), nullptr);
    // The waiting amount is already zero here; only the running process still holds the queue
    // entry.
    EXPECT_EQ(Ctx(r)->master->_rxRemainedLength, 0);
    Ctx(r)->master->rx_arq.RxACK(0);
    Decode(r, pdu);
    EXPECT_EQ(mac->sched.Find(MAC_SCH_UL, r), nullptr);
    // Three of the four PDUs carried a payload; the one with the BSR had none. Ending the
    // scheduling never costs the data in the same PDU.
    EXPECT_EQ(Ul().size(), 3u);
}

TEST_F(MacUlPdu, RandomAndMutatedPdusAreReadWithinTheirBytes) {
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    // The fixed seed makes every run repeat the same sequence, so the round printed on a failure
    // can be reproduced.
    std::mt19937 rng(22);
    rlc_mac_pdu_hdr_t h{};
    h.ce_num = 2;
    h.ce_lcid[0] = LC_SHORT_BSR;
    h.ce_lcid[1] = LC_PHR;
    h.sdu_num = 2;
    h.sdu[0] = {1, 130};
    h.sdu[1] = {2, 9};
    const std::vector<uint8_t> base = Pdu(h, {3, 4});
    for (int round = 0; round < 4000; round++) {
        std::vector<uint8_t> b;
        // Even rounds are pure noise of 0 to 39 bytes; odd rounds start from a valid PDU, which
        // gets the walk past the first subheaders more often.
        if (round % 2 == 0) {
            b.resize(rng() % 40);
            for (uint8_t& x : b)
                x = static_cast<uint8_t>(rng());
        } else {
            b = base;
            // The bound is drawn anew on each pass: the first flip always happens, a second or
            // third may follow, and k = 3 always ends the loop.
            for (int k = 0; k < 1 + static_cast<int>(rng() % 3); k++)
                b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            b.resize(rng() % (b.size() + 1));
        }
        mac_pdu_layout_t layout;
        const int err = mac_pdu_parse(b.data(), static_cast<int>(b.size()), &layout);
        const size_t before = Ul().size();
        Decode(r, b);
        // Parser and MAC must agree on each input: a refused PDU delivers nothing, and an accepted
        // one never more payload than it has bytes.
        if (err != MAC_PDU_OK) {
            ASSERT_EQ(Ul().size(), before) << round;
        } else {
            size_t total = 0;
            for (size_t k = before; k < Ul().size(); k++)
                total += Ul()[k].bytes.size();
            ASSERT_LE(total, b.size()) << round;
        }
    }
}

TEST_F(MacUlPdu, ThreeSegmentsFailedOnDifferentAttemptsCombineIntoOneGoodPdu) {
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    ASSERT_EQ(mac->AppendScheduling(MAC_SCH_UL, r, 500), 0);
    const int bytes = TB(1, 1, 2);
    std::vector<std::vector<uint8_t>> good(3), junk(3, std::vector<uint8_t>(bytes, 0xBD));
    // One PDU spans all three segments, with its only subheader in segment 0, so it can be decoded
    // only once every segment is good.
    std::vector<uint8_t> pdu = {0x03};
    for (int k = 1; k < 3 * bytes; k++)
        pdu.push_back(static_cast<uint8_t>(k));
    for (int j = 0; j < 3; j++)
        good[j].assign(pdu.begin() + j * bytes, pdu.begin() + (j + 1) * bytes);
    // First attempt: data segments 0 and 2 fail.
    MwMsgBlock* a = Grant(r, 4, 1, 1, 3, 2);
    // Without rotation RB i carries segment i, so CRCs 1, 0, 1 leave only segment 1 good.
    Receive(a, {1, 0, 1}, {junk[0], good[1], junk[2]});
    EXPECT_EQ(Sch(a)->state, SCH_STATE_RXI);
    mac_arq_info_t* p = Ctx(r)->master->rx_arq.GetArqInfo(Sch(a)->pid);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->re_tx_count, 1);
    EXPECT_TRUE(Ul().empty());
    // Its NACK goes into the next slot's control channel at the block's ACK position.
    const MacAckBuff& nack = mac->macTxRxBuff[5][0].txAck[2];
    // The block was received in (4, 1), so the answer belongs to (5, 0): after slot 1 comes slot 0
    // of the next subframe.
    EXPECT_EQ(nack.isEnable, 1);
    EXPECT_EQ(nack.result, 0);
    EXPECT_EQ(nack.rnti, r);
    // Second attempt, rotated: RB 0 carries data segment 1, which fails now.
    MwMsgBlock* b = Grant(r, 6, 0, 0, 3, 1);
    ASSERT_EQ(Sch(b)->sv, 1);
    // CRCs 1, 0, 0 now stand for segments 1, 2, 0. Segments 2 and 0 arrive good, and segment 1
    // must come from the first attempt, not from the junk in this buffer.
    Receive(b, {1, 0, 0}, {good[0], junk[1], good[2]});
    ASSERT_EQ(Ul().size(), 1u);
    EXPECT_EQ(Ul()[0].bytes, std::vector<uint8_t>(pdu.begin() + 1, pdu.end()));
    EXPECT_FALSE(Ctx(r)->master->rx_arq.IsRun());
    const MacAckBuff& ack = mac->macTxRxBuff[6][1].txAck[1];
    EXPECT_EQ(ack.isEnable, 1);
    EXPECT_EQ(ack.result, 1);
    EXPECT_EQ(ack.subfr, 6);
    EXPECT_EQ(ack.slot, 1);
    // Late or repeated indications change nothing.
    mac->RxSCH_ind(Sch(b)->handle, 0, static_cast<uint16_t>(bytes), -60, -75);
    EXPECT_EQ(Ul().size(), 1u);
}

TEST_F(MacUlPdu, AReceptionOverTheAirIsAcknowledgedInTheNextControlChannel) {
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    // RunTo stops before polling (1, 0, 0), so the block is in the chain in time for the interval
    // that requests the reception.
    RunTo(1, 0, 0);
    std::vector<uint8_t> pdu(static_cast<size_t>(TB(1, 1, 2)), 0x44);
    pdu[0] = 7;
    MwMsgBlock* g = Grant(r, 1, 0, 1, 1, 1);
    air.ul_script[r] = {AirUlSegment{0, pdu}};
    Run(3);  // requested at (1,0,0), received at (1,0,1), acknowledged at (1,1,0)
    ASSERT_EQ(air.usch_seen.size(), 1u);
    EXPECT_EQ(air.usch_seen[0].cinit_scr, r);
    EXPECT_EQ(air.usch_seen[0].sptr_rb, 1);
    EXPECT_EQ(Sch(g)->state, SCH_STATE_RXI);
    ASSERT_EQ(Ul().size(), 1u);
    EXPECT_EQ(Ul()[0].lc_id, 7);
    EXPECT_EQ(Ul()[0].bytes, std::vector<uint8_t>(pdu.begin() + 1, pdu.end()));
    // The control channel carries the ACKs as a bitmap; position 1 of the grant is bit 1.
    EXPECT_EQ(air.last_cch.ack, 1u << 1);
}

TEST_F(MacUlPdu, TheUplinkArqGivesUpAtItsLimit) {
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    MacMasterContext* m = Ctx(r)->master;
    m->rx_arq.max_arq_re_tx_count = 3;
    ASSERT_EQ(mac->AppendScheduling(MAC_SCH_UL, r, 50), 0);
    // With no bytes expected, the running process alone keeps the device in the queue, so the end
    // of the process has to remove it.
    m->_rxRemainedLength = 0;
    const std::vector<std::vector<uint8_t>> junk(1, std::vector<uint8_t>(TB(1, 1, 2), 0));
    for (int attempt = 0; attempt < 3; attempt++) {
        EXPECT_TRUE(m->rx_arq.IsRun() || attempt == 0);
        // The attempts use subframes 0, 2 and 4. Each Grant after the first finds the same process
        // waiting for its retransmission.
        Receive(Grant(r, 2 * attempt, 0, 0, 1), {1}, junk, -40, -80);
    }
    EXPECT_FALSE(m->rx_arq.IsRun());
    // The count goes up once for the abandoned process, not once per failed attempt.
    EXPECT_EQ(m->rx_arq.arq_fail_count, 1u);
    EXPECT_EQ(Ctx(r)->master_common->statistics.rxFailCount, 1);
    EXPECT_GE(Ctx(r)->master_common->tpc, 4);
    EXPECT_LE(Ctx(r)->master_common->tpc, 6);
    EXPECT_EQ(mac->sched.Find(MAC_SCH_UL, r), nullptr);
    EXPECT_TRUE(Ul().empty());
}

TEST_F(MacUlPdu, AGoodReceptionConnectsAnM6DeviceEvenWhenItsPduIsBad) {
    const uint16_t r = Device(MAC_STATE_M6, 0);
    const int bytes = TB(1, 1, 2);
    std::vector<uint8_t> bad(static_cast<size_t>(bytes), 0);
    bad[0] = 0x40 | 3;  // L 0
    Run(3);             // the PHY time is past the frame start: the record is this frame's
    Receive(Grant(r, 3, 0, 2, 1), {0}, {bad});
    // The CRC alone proves that the device was heard, so the state changes although the PDU's zero
    // L makes the walk refuse it.
    EXPECT_EQ(Ctx(r)->master->state, MAC_STATE_CONNECTED);
    EXPECT_TRUE(Ul().empty());
    const mac_res_log_ulsch_t& rec = mac->resource_log.ulsch[0][3][0][0];
    EXPECT_EQ(rec.equip_id, air_equipment(r));
    EXPECT_EQ(rec.mcs, 2);
    // The record holds the result of the reception: 0 for a good CRC, whatever became of the PDU.
    EXPECT_EQ(rec.result, 0);
}

TEST_F(MacUlPdu, TheErrorRateForcesCrcErrors) {
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    // At 100 a reception with CRC 0 must be handled as failed throughout: nothing for RLC, a NACK,
    // and a retransmission counted.
    mac->mac_pdu_error_rate = 100;
    std::vector<uint8_t> pdu(static_cast<size_t>(TB(1, 1, 2)), 1);
    pdu[0] = 3;
    MwMsgBlock* g = Grant(r, 1, 1, 0, 1, 3);
    Receive(g, {0}, {pdu});
    EXPECT_TRUE(Ul().empty());
    EXPECT_EQ(mac->macTxRxBuff[2][0].txAck[3].result, 0);
    EXPECT_EQ(Ctx(r)->master->rx_arq.GetArqInfo(Sch(g)->pid)->re_tx_count, 1);
}

TEST_F(MacUlPdu, OnlyHandlesOfReceiveBlocksAreTaken) {
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    MwMsgBlock* g = Grant(r, 1, 1, 0, 1);
    int on_stack = 0;
    EXPECT_EQ(mac->ProcessRxSch(reinterpret_cast<uintptr_t>(&on_stack), 0, 10, 0, 0), -1);
    EXPECT_EQ(mac->ProcessRxSch(0, 0, 10, 0, 0), -1);
    // A block the MAC holds, but no reception.
    MwMsgBlock* tx = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 64, true);
    // The slot's chain now owns tx and releases it, so the test must not.
    mac->macTxRxBuff[1][1].TxBuffPut(tx);
    EXPECT_EQ(mac->ProcessRxSch(reinterpret_cast<uintptr_t>(tx), 0, 10, 0, 0), -1);
    // The return value says whether the handle was taken, not how the reception went: with CRC 1
    // it is still 0.
    EXPECT_EQ(mac->ProcessRxSch(Sch(g)->handle, 1, 10, 0, 0), 0);
}

TEST_F(MacUlPdu, AReceptionNeverIndicatedOrRefusedEndsAsAFailedAttempt) {
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    MacMasterContext* m = Ctx(r)->master;
    // Refused: a transport block the PHY does not compute for those resources.
    MwMsgBlock* g = Grant(r, 0, 1, 0, 1);
    Sch(g)->tb_size = static_cast<uint16_t>(Sch(g)->tb_size - 1);
    const int pid = Sch(g)->pid;
    // This polls interval 0 of (0, 1), where the request is made and refused. The block must be
    // settled there, since no indication will come for it.
    RunTo(0, 1, 1);
    EXPECT_EQ(Sch(g)->state, SCH_STATE_RXI);
    EXPECT_EQ(m->rx_arq.GetArqInfo(pid)->re_tx_count, 1);
    // Requested but never indicated: the slot's clearing two subframes on fails it.
    MwMsgBlock* h = Grant(r, 3, 0, 0, 1);
    // Grant picked up the process that failed above, so the same pid is checked and its count goes
    // from 1 to 2.
    Sch(h)->state = SCH_STATE_RXR;  // as if requested; the PHY never indicates it
    RunTo(5, 0, 1);
    EXPECT_EQ(m->rx_arq.GetArqInfo(pid)->re_tx_count, 2);
}

}  // namespace
