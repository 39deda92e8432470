// The transmit chain against the chip model: what each slot sends, read back from the chip's
// air port, and the register words the chain writes where they are fixed.
#include <string.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "mw_crc.h"
#include "phy_helpers.h"
#include "phy_time_base.h"
#include "turbo_int_param.h"
#include "tx_chain_fixture.h"

namespace {

using Writes = std::vector<std::pair<int32_t, int32_t>>;

// Index of the first write of (reg, value) at or after `from`, or -1.
int find_write(const Writes& w, int32_t reg, int32_t value, int from = 0) {
    // A start at or past the end gives -1, as a missing write does, so callers compare positions
    // or test for -1.
    for (size_t i = static_cast<size_t>(from); i < w.size(); i++) {
        if (w[i].first == reg && w[i].second == value)
            return static_cast<int>(i);
    }
    return -1;
}

// The writes of one operation: its parameters and its bit, then 0.
Writes op_words(uint32_t op, std::vector<int32_t> para) {
    // Parameter i goes to register 65 + i and the operation bit to register 64. For example
    // op_words(32, {1, 6000}) gives (65, 1), (66, 6000), (64, 32), (64, 0).
    Writes w;
    for (size_t i = 0; i < para.size(); i++)
        w.push_back({static_cast<int32_t>(65 + i), para[i]});
    w.push_back({64, static_cast<int32_t>(op)});
    w.push_back({64, 0});
    return w;
}

// The run must appear unbroken and in order: one foreign write in the middle, or two writes
// swapped, makes the match fail.
bool contains_run(const Writes& w, const Writes& run) {
    return std::search(w.begin(), w.end(), run.begin(), run.end()) != w.end();
}

// Each byte is (i * 37 + seed) mod 256, so seed 1 starts 1, 38, 75, 112. As 37 is odd, no value
// repeats within 256 bytes, and shifted or swapped bytes show up in a comparison.
std::vector<uint8_t> pattern(size_t n, int seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i * 37 + static_cast<size_t>(seed));
    return v;
}

TEST(TxChainSync, FirstAndLastWords) {
    GenSyncSeq();
    EXPECT_EQ(phy_global().buf_sync[0], 0x2BCBB81Cu);
    EXPECT_EQ(phy_global().buf_sync[12], 0xCA340000u);
}

// The expected rows fit (K - 40) / 8: 320 gives 35 and 512 gives 59. Sizes below 40 stay at row 0
// and sizes above 512 at row 59, which keeps the index within the table.
TEST(TxChainTables, TurboRowIsClampedToTheTable) {
    EXPECT_EQ(turbo_int_row(8), 0);
    EXPECT_EQ(turbo_int_row(40), 0);
    EXPECT_EQ(turbo_int_row(320), 35);
    EXPECT_EQ(TURBO_INT_PARAM[35][0], 320);
    EXPECT_EQ(turbo_int_row(512), 59);
    EXPECT_EQ(turbo_int_row(4096), 59);
}

// The first argument is the bits per symbol. At a power of 24, six bits are scaled to 759, about
// 0.74 of 1024, while two bits keep the full 1024.
TEST(TxChainTables, ScaleBacksOffAbove25dBm) {
    EXPECT_EQ(qphy_tx_scale(6, 24), 759);
    EXPECT_EQ(qphy_tx_scale(2, 24), 1024);
    EXPECT_EQ(qphy_tx_scale(4, 20), 1024);
}

TEST(TxChainTables, BroadcastFoldKeepsTheMacBits) {
    // All-ones input shows which bits the fold overwrites: 2 of hyperframe and 10 of frame, then 2
    // kept, 5 of power, 13 kept. 899 is 1110000011 and 20 is 10100, which packs to 78 3E 9F FF;
    // the last four bytes must stay untouched.
    uint8_t b[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x22, 0x33, 0x44};
    qphy_fold_bch(b, 1, 899, 20);
    // 01 1110000011 11 10100 1111111111111
    const uint8_t want[8] = {0x78, 0x3E, 0x9F, 0xFF, 0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(0, memcmp(b, want, sizeof(want)));
    // With zero input and zero fields the result must be zero too, which proves that the kept bits
    // are carried over and not simply set to one.
    uint8_t z[4] = {0, 0, 0, 0};
    qphy_fold_bch(z, 0, 0, 0);
    EXPECT_EQ(0, z[0] | z[1] | z[2] | z[3]);
}

TEST_F(TxChainTest, BufferClearAndSyncWriteTheirWords) {
    access.record = true;
    qphy_tx_proc(0, 0, 0, 0, 1);
    const Writes& w = access.written;
    // The value 0x50 in register 69 selects slot buffer 0; 0x51 selects buffer 1. The clear is
    // this setup, operation 1 and the fill operation 32, expected as one unbroken run.
    Writes clear = {{69, 0x50}, {70, 0}, {71, 0}, {72, 0}};
    Writes wr0 = op_words(1, {0, 0, 0});
    Writes fill = op_words(32, {1, 6000});
    Writes clear_all = clear;
    clear_all.insert(clear_all.end(), wr0.begin(), wr0.end());
    clear_all.insert(clear_all.end(), fill.begin(), fill.end());
    EXPECT_TRUE(contains_run(w, clear_all));
    int sync_at = find_write(w, 4096, static_cast<int32_t>(0x2BCBB81Cu));
    ASSERT_GE(sync_at, 0);
    // The clear empties the buffer the sync is mapped into, so a sync written first would be lost.
    EXPECT_GT(sync_at, find_write(w, 64, 32));  // after the clear
    // The 13 sync words go to consecutive registers, 4096 to 4108, so the last one is 12 writes
    // after the first.
    EXPECT_EQ(w[static_cast<size_t>(sync_at) + 12],
              (std::pair<int32_t, int32_t>(4108, static_cast<int32_t>(0xCA340000u))));
    // Here 1024 is the transmit scale from Configure, carried in the upper half of register 72.
    Writes sync_setup = {{69, 0}, {70, 297 << 16 | 198}, {71, 0}, {72, 1024 << 16}};
    Writes map = op_words(4, {0, 2, 148, 0});
    sync_setup.insert(sync_setup.end(), wr0.begin(), wr0.end());
    sync_setup.insert(sync_setup.end(), map.begin(), map.end());
    EXPECT_TRUE(contains_run(w, sync_setup));

    AirSlot s = SentAt(0);
    ASSERT_TRUE(s.has_sync);
    EXPECT_FALSE(s.sync_malformed);
    EXPECT_EQ(s.sync, std::vector<uint32_t>(phy_global().buf_sync, phy_global().buf_sync + 13));
}

TEST_F(TxChainTest, FrameStartClearsThenSyncAndBroadcastBeforeSharedChannels) {
    // The PDU is sized from GetTBSize, so it fills the transport block exactly.
    std::vector<uint8_t> pdu = pattern(static_cast<size_t>(GetTBSize(1, 1, 0, 10, 24) / 8), 3);
    ASSERT_EQ(ArmSch(0, 0, 0, 1, 2, 1, 0, 10, pdu.data(), static_cast<uint16_t>(pdu.size())), 0);
    access.record = true;
    qphy_tx_proc(0, 0, 0, 0, 1);
    const Writes& w = access.written;
    // Each step is recognised by a value it writes: the fill by its operation bit, the others by
    // their second parameter in register 66. The search for the shared channel starts behind the
    // broadcast, so an equal value written earlier can't be taken for it.
    int clear = find_write(w, 64, 32);
    int sync = find_write(w, 66, 2);  // the sync map's source kind
    int bch = find_write(w, 66, 56);  // the broadcast's CRC over 56 bits
    int sch = find_write(w, 66, GetTBSize(1, 1, 0, 10, 24), bch + 1);
    EXPECT_LT(clear, sync);
    EXPECT_LT(sync, bch);
    EXPECT_LT(bch, sch);

    AirSlot s = SentAt(0);
    // The sync is reported through has_sync and doesn't count as a channel, hence two entries and
    // not three.
    ASSERT_EQ(s.channels.size(), 2u);
    EXPECT_EQ(s.channels[0].kind, AirChannelKind::kBroadcast);
    EXPECT_EQ(s.channels[1].kind, AirChannelKind::kShared);
    EXPECT_TRUE(s.has_sync);
    for (const AirChannel& c : s.channels)
        EXPECT_FALSE(c.malformed) << c.reason;
}

TEST_F(TxChainTest, BroadcastCarriesHyperframeFrameAndPower) {
    uint8_t mac[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    memcpy(phy_global().PHY_SysInfo.bch_data, mac, sizeof(mac));
    phy_global().RF_Info.offset_txp = 3;
    phy_global().RF_Info.tx_gain = 17;
    // Hyperframe 1 and frame 899 come from the arguments while the chip's timer is still in its
    // first slot, so the test can pick values that exercise the field widths.
    qphy_tx_proc(1, 899, 0, 0, 1);
    AirSlot s = SentAt(0);
    const AirChannel* b = s.Broadcast();
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->malformed) << b->reason;
    EXPECT_EQ(b->hyperframe, 1);
    EXPECT_EQ(b->frame, 899);
    // The announced power is the sum of gain and offset: 17 + 3 = 20.
    EXPECT_EQ(b->tx_power, 20);
    // Seven of the ten MAC bytes go out, the 56 bits of the broadcast, with the first four folded
    // as in the fold test above.
    EXPECT_EQ(b->payload, (std::vector<uint8_t>{0x78, 0x3E, 0x9F, 0xFF, 0x11, 0x22, 0x33}));
    // The broadcast is seeded with the low four bits of gw_id, 5 for 0x25; the control channel
    // takes the full 0x25.
    EXPECT_EQ(b->seed, 0x25u & 15);
    EXPECT_EQ(b->crc, MwCRC::CRC16(b->payload.data(), b->payload.size()));  // the middleware's
    EXPECT_EQ(b->first_x, 148);
    EXPECT_EQ(b->size_x, 148);
    EXPECT_EQ(b->num_carriers, 1);
}

TEST_F(TxChainTest, ControlChannelIsSentOnlyAtInterval0) {
    uint8_t cch[64];
    for (int i = 0; i < 64; i++)
        cch[i] = static_cast<uint8_t>(0xC0 + i);
    ASSERT_EQ(TxCCH_req(0, 1, 0, 1, 0, 0, cch, sizeof(cch)), 0);
    qphy_tx_proc(0, 0, 0, 1, 1);  // interval 1 of slot 0 prepares slot 1
    // The interval 1 pass must leave the control channel armed; the interval 0 pass sends it and
    // clears the flag, so that it goes out once.
    EXPECT_EQ(phy_global().PHY_TxInfo[1].dcch_para.en_cch, 1);
    qphy_tx_proc(0, 0, 0, 1, 0);  // interval 0 of slot 1
    EXPECT_EQ(phy_global().PHY_TxInfo[1].dcch_para.en_cch, 0);
    AirSlot s = SentAt(1);
    ASSERT_EQ(s.channels.size(), 1u);
    const AirChannel* c = s.Control();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->malformed) << c->reason;
    EXPECT_EQ(c->seed, 0x25u);
    // The channel carries fewer bytes than were armed, so the comparison covers just the length
    // that was sent.
    EXPECT_EQ(std::vector<uint8_t>(cch, cch + c->payload.size()), c->payload);
}

TEST_F(TxChainTest, ControlChannelCodingFollowsThePreamble) {
    // With the 16 CRC bits, 80 source bits make 96 and are turbo coded, while 64 make exactly 80,
    // the largest total that still gets the convolutional code.
    struct Case {
        int size_pre;
        int bits;
        bool turbo;
    } cases[] = {{0, 80, true}, {19, 64, false}};
    uint8_t cch[64];
    for (int i = 0; i < 64; i++)
        cch[i] = static_cast<uint8_t>(i + 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size_pre);
        // The previous case moved the clock past slot 0. Rewinding and power-cycling lets slot 0
        // be sent again, from empty buffers.
        Restart();
        Configure(1, k.size_pre);
        ASSERT_EQ(TxCCH_req(0, 0, 0, 1, 0, 0, cch, sizeof(cch)), 0);
        qphy_tx_proc(0, 0, 0, 0, 0);
        AirSlot s = SentAt(0);
        const AirChannel* c = s.Control();
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->malformed) << c->reason;
        EXPECT_EQ(c->source_bits, k.bits);
        EXPECT_EQ(c->crc_bits, 16);
        EXPECT_EQ(c->turbo, k.turbo);
        EXPECT_EQ(c->size_pre, k.size_pre);
        EXPECT_EQ(c->num_carriers, 1);
    }
}

TEST_F(TxChainTest, SixCarrierControlChannelSendsZerosBeyondItsPayload) {
    Configure(6, 0);  // 576 payload bits: 18 words, of which the payload holds 16
    QPHY_TX_INFO& e = phy_global().PHY_TxInfo[0];
    memset(e.dcch_para.cch_dat.dat, 0xA5, sizeof(e.dcch_para.cch_dat.dat));
    // These two fields are marked so that a read running past the 64 payload bytes would put 0x5A
    // on the air where bytes 64 to 71 must be zero.
    e.dsch_para[0].sptr_car = 0x5A5A5A5A;  // what lies behind the payload
    e.dsch_para[0].size_car = 0x5A5A5A5A;
    // The entry is armed directly, without TxCCH_req, so the test controls every byte of the
    // payload and what follows it.
    e.dcch_para.en_cch = 1;
    qphy_tx_proc(0, 0, 0, 0, 0);
    AirSlot s = SentAt(0);
    const AirChannel* c = s.Control();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->malformed) << c->reason;
    ASSERT_EQ(c->payload.size(), 72u);
    EXPECT_EQ(c->num_carriers, 6);
    for (size_t i = 0; i < 72; i++)
        EXPECT_EQ(c->payload[i], i < 64 ? 0xA5 : 0) << i;
}

struct RoundTrip {
    // Every row starts at carrier 0. A morder of 0, 1 or 2 means 2, 4 or 6 bits a symbol.
    int size_car, sptr_rb, size_rb, morder, c_rate;
};

// Sizes that leave 0-3 data bytes in the CRC's word, over every coding, modulation and block
// count the chain has.
const RoundTrip kRoundTrips[] = {
    {1, 0, 1, 0, 4},  {1, 1, 1, 0, 5},  {1, 2, 1, 2, 3},  {1, 0, 1, 0, 6},  {1, 0, 1, 0, 10},
    {1, 3, 1, 1, 6},  {1, 0, 1, 1, 7},  {1, 3, 1, 0, 25}, {1, 0, 1, 2, 30}, {1, 1, 2, 1, 30},
    {1, 0, 3, 1, 25}, {1, 1, 4, 1, 16}, {6, 0, 1, 0, 10}, {6, 2, 1, 0, 6},  {6, 0, 1, 2, 8},
    {6, 1, 4, 0, 6},  {6, 0, 1, 1, 6},  {1, 0, 1, 2, 35}, {1, 0, 3, 1, 20},
};

TEST_F(TxChainTest, SharedChannelBytesComeBackFromTheAir) {
    // The value t is the number of data bytes in the last, partly filled source word. It decides
    // where the 24-bit CRC lands: with t = 1 it just fills that word, with t = 2 or 3 it spills
    // into the next, with t = 0 it starts a new one.
    std::set<std::tuple<int, int>> seen;  // (coding: 0 convolutional, else blocks; t)
    int n = 0;
    for (const RoundTrip& k : kRoundTrips) {
        SCOPED_TRACE(n++);
        Restart();
        Configure(6, 4);
        int tb = GetTBSize(k.size_rb, k.size_car, k.morder, k.c_rate, 24);
        // A buffer of exactly the PDU, so that a read past it is an error under ASan.
        std::vector<uint8_t> pdu = pattern(static_cast<size_t>(tb / 8), n);
        // By now n has been incremented, so the row traced as 0 uses pattern seed 1 and scramble
        // seed 101. Both differ from row to row, so data left from an earlier row can't pass.
        uint32_t seed = 100u + static_cast<uint32_t>(n);
        ASSERT_EQ(ArmSch(0, 1, 0, k.size_car, k.sptr_rb, k.size_rb, k.morder, k.c_rate, pdu.data(),
                         static_cast<uint16_t>(pdu.size()), seed),
                  0);
        // Slot 1 carries neither sync nor broadcast, which leaves the shared channel as the one
        // thing to check.
        AirSlot s = PrepareAndSend(0, 1);
        std::vector<const AirChannel*> sch = s.Shared();
        ASSERT_EQ(sch.size(), 1u);
        const AirChannel& c = *sch[0];
        EXPECT_FALSE(c.malformed) << c.reason;
        EXPECT_EQ(c.payload, pdu);
        EXPECT_EQ(c.source_bits, tb);
        EXPECT_EQ(c.bits_per_symbol, 2 * (k.morder + 1));
        EXPECT_EQ(c.first_carrier, 0);
        EXPECT_EQ(c.num_carriers, k.size_car);
        EXPECT_EQ(c.first_rb, k.sptr_rb);
        EXPECT_EQ(c.num_rb, k.size_rb);
        EXPECT_EQ(c.size_pre, 4);
        EXPECT_EQ(c.seed, seed);
        // Odd slots are sent from buffer 1 and even ones from buffer 0.
        EXPECT_EQ(c.buffer, 1);
        // Up to 80 bits with CRC use the convolutional code, noted as 0 blocks; above that it is
        // one turbo block per started 512 bits, so 512 gives 1 and 513 gives 2. The chip reports
        // the convolutional case as one code block.
        int total = tb + 24;
        int blocks = total <= 80 ? 0 : (total + 511) / 512;
        EXPECT_EQ(c.turbo, blocks > 0);
        EXPECT_EQ(c.code_blocks, blocks > 0 ? blocks : 1);
        seen.insert(std::make_tuple(blocks, (tb % 32) / 8));
    }
    // All 16 pairs of coding and t must have occurred. A changed or removed row of kRoundTrips can
    // break this even when every round trip still works.
    for (int blocks = 0; blocks <= 3; blocks++) {
        for (int t = 0; t <= 3; t++)
            EXPECT_TRUE(seen.count(std::make_tuple(blocks, t))) << blocks << " blocks, t " << t;
    }
}

// K of the stream-0 turbo operations written.
std::vector<int32_t> turbo_blocks(const Writes& w) {
    // Parameter registers keep their values between operations, so the latest writes to 65 and 66
    // are tracked and read when operation 256 starts. Runs for other streams are skipped, which
    // leaves one K per code block, taken from the low 16 bits of register 66.
    std::vector<int32_t> ks;
    int32_t p0 = 0, p1 = 0;
    for (const auto& x : w) {
        if (x.first == 65)
            p0 = x.second;
        if (x.first == 66)
            p1 = x.second;
        if (x.first == 64 && x.second == 256 && p0 == 0)
            ks.push_back(p1 & 0xFFFF);
    }
    return ks;
}

TEST_F(TxChainTest, LargeBlocksComeFirst) {
    struct Case {
        // With the 24 CRC bits, 608 becomes 632, whose half, 316, is no multiple of 8: it splits
        // into 320 and 312, larger first. 600 becomes 624 and splits evenly into 312 and 312.
        int src;
        std::vector<int32_t> ks;
    } cases[] = {{608, {320, 312}}, {600, {312, 312}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.src);
        Restart();
        access.written.clear();
        access.record = true;
        // The steps are called by hand here, so the test does in order what qphy_tx_proc otherwise
        // does: clear the buffer, load the source, encode, modulate.
        qphy_clear_txbuf(1);
        QPHY_TX_PARA p = {0, 2, k.src, 24, 7, 0, 0, 5 * 198, 0, 1};
        std::vector<uint8_t> src = pattern(static_cast<size_t>(k.src / 8), 1);
        for (size_t i = 0; i < src.size(); i += 4) {
            // Source words hold the first byte in their lowest bits: 1, 38, 75, 112 become
            // 0x704B2601. The 75 bytes of the second case leave three bytes in the last word,
            // whose top byte stays zero.
            uint32_t w = 0;
            for (size_t j = 0; j < 4 && i + j < src.size(); j++)
                w |= static_cast<uint32_t>(src[i + j]) << (8 * j);
            phy_write_reg(4096 + static_cast<int32_t>(i / 4), static_cast<int32_t>(w));
        }
        ASSERT_EQ(qphy_run_enc(0, p), 0);
        ASSERT_EQ(qphy_run_mod(1, 1, p), 0);
        EXPECT_EQ(turbo_blocks(access.written), k.ks);
        AirSlot s = SentAt(1);
        ASSERT_EQ(s.channels.size(), 1u);
        EXPECT_FALSE(s.channels[0].malformed) << s.channels[0].reason;
        EXPECT_EQ(s.channels[0].payload, src);
    }
}

TEST_F(TxChainTest, HighOrderModulationIsScaledDownAt24dBm) {
    Configure(1, 0, 24);
    int tb64 = GetTBSize(1, 1, 2, 10, 24);
    int tb4 = GetTBSize(1, 1, 0, 10, 24);
    std::vector<uint8_t> a = pattern(static_cast<size_t>(tb64 / 8), 1);
    std::vector<uint8_t> b = pattern(static_cast<size_t>(tb4 / 8), 2);
    ASSERT_EQ(ArmSch(0, 1, 0, 1, 0, 1, 2, 10, a.data(), static_cast<uint16_t>(a.size())), 0);
    ASSERT_EQ(ArmSch(0, 1, 0, 1, 1, 1, 0, 10, b.data(), static_cast<uint16_t>(b.size())), 0);
    // Both channels share one slot, which shows that the scale is chosen per channel and not per
    // slot.
    AirSlot s = PrepareAndSend(0, 1);
    std::vector<const AirChannel*> sch = s.Shared();
    ASSERT_EQ(sch.size(), 2u);
    EXPECT_EQ(sch[0]->scale, 759);
    EXPECT_EQ(sch[1]->scale, 1024);
}

TEST_F(TxChainTest, SharedChannelReadsNoBytePastThePdu) {
    int tb = GetTBSize(2, 1, 1, 20, 24);
    std::vector<uint8_t> pdu = pattern(5, 9);  // far shorter than the transport block
    // The vector holds just five bytes, so the rest of the transport block has to be filled with
    // zeros and not read from behind it.
    ASSERT_EQ(ArmSch(0, 1, 0, 1, 0, 2, 1, 20, pdu.data(), 5), 0);
    AirSlot s = PrepareAndSend(0, 1);
    ASSERT_EQ(s.Shared().size(), 1u);
    const AirChannel& c = *s.Shared()[0];
    EXPECT_FALSE(c.malformed) << c.reason;
    ASSERT_EQ(c.payload.size(), static_cast<size_t>(tb / 8));
    EXPECT_EQ(std::vector<uint8_t>(c.payload.begin(), c.payload.begin() + 5), pdu);
    EXPECT_TRUE(
        std::all_of(c.payload.begin() + 5, c.payload.end(), [](uint8_t v) { return v == 0; }));
}

TEST_F(TxChainTest, ResourcesOffTheGridAreRefused) {
    // With two carriers and five blocks, a request is valid while start plus size stays within 2
    // and 5. {1, 2} ends at carrier 3 and blocks {2, 4} end at 6; the accepted request at the end
    // reaches exactly 2 and 5.
    Configure(2, 0);
    uint8_t pdu[64] = {};
    struct Case {
        int sptr_car, size_car, sptr_rb, size_rb, morder;
    } cases[] = {
        {1, 2, 0, 1, 0},                   // carriers past num_car
        {2, 1, 0, 1, 0}, {0, 0, 0, 1, 0},  // no carrier
        {0, 1, 0, 0, 0},                   // no block
        {0, 1, 2, 4, 0},                   // past the fifth block
        {0, 1, 0, 1, 3},                   // no such modulation
    };
    for (const Case& k : cases) {
        // Cleared for each case, so that the count below proves one message per refusal.
        fx_.log.lines.clear();
        EXPECT_EQ(ArmSch(0, 1, k.sptr_car, k.size_car, k.sptr_rb, k.size_rb, k.morder, 10, pdu,
                         sizeof(pdu)),
                  PHY_REQ_BAD_INDEX);
        ASSERT_EQ(fx_.log.lines.size(), 1u);
        EXPECT_NE(fx_.log.lines[0].find("TxSCH_req] resources off the grid"), std::string::npos);
    }
    // A refused request must not leave its entry armed, or the chain would find it when it
    // prepares the slot.
    EXPECT_EQ(phy_global().PHY_TxInfo[1].dsch_para[0].en_sch, 0);
    EXPECT_EQ(ArmSch(0, 1, 1, 1, 1, 4, 2, 10, pdu, sizeof(pdu)), 0);  // the grid's last corner
}

TEST_F(TxChainTest, ChainNeverEncodesAnEntryOffTheGrid) {
    QPHY_DSCH_PARA& d = phy_global().PHY_TxInfo[1].dsch_para[0];
    uint8_t pdu[16] = {};
    // Written straight into the entry, because TxSCH_req would refuse it: the chain has to make
    // its own check before encoding.
    d = QPHY_DSCH_PARA{1, 0, 3, 0, 1, 2, 5, pdu, 16, 64};  // three carriers of one
    access.record = true;
    fx_.log.lines.clear();
    AirSlot s = PrepareAndSend(0, 1);
    // The entry is disarmed although nothing was sent, so it isn't taken up again when this
    // subframe and slot come round.
    EXPECT_EQ(d.en_sch, 0);
    EXPECT_TRUE(s.channels.empty());
    EXPECT_EQ(find_write(access.written, 64, 64), -1);  // no CRC operation
    ASSERT_EQ(fx_.log.lines.size(), 1u);
    EXPECT_NE(fx_.log.lines[0].find("shared channel not sent"), std::string::npos);
}

TEST_F(TxChainTest, StuckBusyRegisterCostsTheSlotNotThePhy) {
    std::vector<uint8_t> a = pattern(9, 1), b = pattern(9, 2);
    ASSERT_EQ(ArmSch(0, 1, 0, 1, 0, 1, 0, 10, a.data(), 9), 0);
    ASSERT_EQ(ArmSch(0, 1, 0, 1, 1, 1, 0, 10, b.data(), 9), 0);
    // Register 73 now reads busy forever, so a wait on it ends through the poll limit of 50 set in
    // SetUp.
    chip.SetStuck(73, 1);
    fx_.log.lines.clear();
    qphy_tx_proc(0, 0, 0, 1, 1);
    // One message for two armed channels: after the first failed wait the chain gives up the slot
    // and doesn't try the second channel.
    ASSERT_EQ(fx_.log.lines.size(), 1u);
    EXPECT_NE(fx_.log.lines[0].find("stayed busy (register 73)"), std::string::npos);
    EXPECT_EQ(phy_global().PHY_TxInfo[1].dsch_para[0].en_sch, 0);
    EXPECT_EQ(phy_global().PHY_TxInfo[1].dsch_para[1].en_sch, 0);
    // At most 51 reads in total leave room for a single timed-out wait; a second one would go well
    // beyond that.
    EXPECT_LE(access.reads, static_cast<uint64_t>(qphy_poll_limit()) + 1);

    chip.ClearStuck(73);  // the next slot goes out
    ASSERT_EQ(ArmSch(1, 1, 0, 1, 0, 1, 0, 10, a.data(), 9), 0);
    // This is slot index 2 * 1 + 1 = 3; the slots before it are passed over when the result is
    // read.
    AirSlot s = PrepareAndSend(1, 1);
    ASSERT_EQ(s.Shared().size(), 1u);
    EXPECT_FALSE(s.Shared()[0]->malformed) << s.Shared()[0]->reason;
}

TEST_F(TxChainTest, CrcAppendStaysInTheSourceMemory) {
    // The source memory is 4096 words of 32 bits, registers 4096 to 8191.
    access.record = true;
    qphy_add_crc(4096 * 32, 24);       // past the memory: nothing written
    // Only 8 of the 24 CRC bits would fit into register 8191; the other 16 would belong to 8192.
    qphy_add_crc(4095 * 32 + 24, 24);  // the spill would pass register 8191
    for (const auto& w : access.written) {
        if (w.first != 64 && w.first != 65) {
            EXPECT_LT(w.first, 8192) << w.first;
        }
    }
}

TEST_F(TxChainTest, StopClearsBothBuffersAndKesagwRunsTheChain) {
    std::vector<uint8_t> a = pattern(9, 1);
    ASSERT_EQ(ArmSch(0, 1, 0, 1, 0, 1, 0, 10, a.data(), 9), 0);
    phy_chains().tx_proc(0, 0, 0, 1, 1);  // the default set is the transmit chain
    EXPECT_EQ(SentAt(1).Shared().size(), 1u);
    // Recording starts after the chain has run, so the two buffer clears found below come from
    // Stop_req.
    access.record = true;
    EXPECT_EQ(Stop_req(), 0);
    EXPECT_NE(find_write(access.written, 69, 0x50), -1);
    EXPECT_NE(find_write(access.written, 69, 0x51), -1);
    // Slot 3 is sent from buffer 1, which held the shared channel of slot 1, so an empty slot
    // shows that the stop wiped it.
    EXPECT_TRUE(SentAt(3).channels.empty());
}

TEST_F(TxChainTest, MainLoopSendsTheBroadcastOfEachFrameInThatFrame) {
    // The PHY's own step on the chip's timer, polled every 2 ms over three frames.
    for (int step = 0; step < 1500; step++) {
        MainLoop();
        clock.AdvanceNs(2000000);
    }
    std::vector<AirSlot> sent = chip.Air().TakeSent();
    // 1500 steps of 2 ms are 3 s, which is 60 slots of 50 ms or three frames of 20 slots.
    ASSERT_EQ(sent.size(), 60u);
    int frames = 0;
    for (const AirSlot& s : sent) {
        SCOPED_TRACE(s.index);
        const AirChannel* b = s.Broadcast();
        if (s.index < 2 || s.subframe != 0 || s.slot != 0) {
            EXPECT_EQ(b, nullptr);  // the first slot goes before the PHY prepared it
            continue;
        }
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->malformed) << b->reason;
        EXPECT_EQ(b->frame, s.frame);
        EXPECT_TRUE(s.has_sync);
        frames++;
    }
    // Broadcast slots are 0, 20 and 40; the first goes out unprepared, which leaves two.
    EXPECT_EQ(frames, 2);
}

// The PHY's own step polled every 2 ms on the chip's clock until `until_ms`; moving the clock
// on between two calls holds the loop off.
void PollUntil(ManualChipClock& clock, uint64_t until_ms) {
    // The clock ends at the first step at or past until_ms: from 960 with a limit of 1085 the last
    // poll is at 1084 and the clock stops at 1086.
    while (clock.NowNs() < until_ms * 1000000) {
        MainLoop();
        clock.AdvanceNs(2000000);
    }
}

// Slot 20 (frame 1, subframe 0, slot 0) carries the sync, the broadcast and device A's block
// from slot buffer 0; the loop is held off over interval 1 of slot 21, which would empty that
// buffer for slot 22. Slot 22 goes out empty however the stall ends, never as slot 20 again.
TEST_F(TxChainTest, MissedIntervalOneNeverReplaysASlot) {
    struct Stall {
        uint64_t resume_ms;  // interval 1 of slot 21 has its window from 1086 to 1097 ms
        // Whether the loop is back in time for the interval 0 step of slot 22, which clears buffer
        // 0.
        bool interval_0_taken;
        const char* what;
    };
    const Stall stalls[] = {
        {1098, true, "into interval 1's lost range"},
        {1104, true, "into interval 0's window of slot 22"},
        {1114, false, "past interval 0 of slot 22 too"},
    };
    std::vector<uint8_t> a = pattern(9, 1);
    for (const Stall& st : stalls) {
        SCOPED_TRACE(st.what);
        Restart();
        // The chip's timer was rewound, so the PHY's state from the previous stall must go as
        // well. Configure has to follow, since the reset takes the settings back to their
        // defaults.
        reset_phy_global();
        Configure(1, 0);
        PollUntil(clock, 960);  // subframe 9 of frame 0: slot 20's entry is free
        // A request names subframe and slot but no frame, so it must be armed late in frame 0 to
        // go out in slot 20, and before interval 1 of slot 19 prepares that slot.
        ASSERT_EQ(ArmSch(0, 0, 0, 1, 0, 1, 0, 10, a.data(), 9), 0);
        PollUntil(clock, 1085);  // the last poll before the stall at 1084 ms
        clock.SetNs(st.resume_ms * 1000000);
        // The chip sends a slot's buffer as the slot goes: the interval-0 step empties it
        // before the slot is under way (interval 1 of slot 22 comes at 1136 ms).
        access.record = true;
        PollUntil(clock, 1130);
        access.record = false;
        // A write of 0x50 to register 69 is the clear of buffer 0. It is expected for the first
        // two stalls and must be absent for the third.
        EXPECT_EQ(find_write(access.written, 69, 0x50) != -1, st.interval_0_taken);
        access.written.clear();
        PollUntil(clock, 1200);
        std::vector<AirSlot> sent = chip.Air().TakeSent();
        // Polling up to 1200 ms covers 24 slots; at least 23 are needed to reach slot 22. The
        // index checks below confirm that position and slot number agree.
        ASSERT_GE(sent.size(), 23u);
        const AirSlot& s20 = sent[20];
        ASSERT_EQ(s20.index, 20u);
        EXPECT_TRUE(s20.has_sync);
        EXPECT_NE(s20.Broadcast(), nullptr);
        EXPECT_EQ(s20.Shared().size(), 1u);
        // Slot 22 uses the same buffer as slot 20, so a replay would show the sync, the broadcast
        // and the shared channel again.
        const AirSlot& s22 = sent[22];
        ASSERT_EQ(s22.index, 22u);
        EXPECT_FALSE(s22.has_sync);
        EXPECT_EQ(s22.Broadcast(), nullptr);
        EXPECT_TRUE(s22.Shared().empty());
        EXPECT_TRUE(s22.channels.empty());
    }
}

}  // namespace
