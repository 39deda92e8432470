/*
 * Drives the PHY's request functions through the idle, configured and started states and checks
 * their result codes, the parameter tables they fill, and what reaches the recorded chains and
 * log. A request picks one of four table entries from its subframe and slot, then an element
 * within it from block, carrier or channel indices. Configuration has to come before start, and a
 * table request sets its element's enable flag only once the PHY is started. The later tests cover
 * requests that must be refused without disturbing an element already in use.
 */
#include "phy_primitives.h"

#include <gtest/gtest.h>

#include <string.h>

#include "phy_global.h"
#include "phy_helpers.h"
#include "support/phy_test_support.h"

namespace {

// The DCI words lie unaligned in the payload.
uint32_t dci(const QPHY_DCCH_PARA& c, int i) {
    // DCI i starts at byte 1 + 4 * i, which is never a multiple of four, so the word is copied out
    // instead of being read through a cast pointer.
    uint32_t v;
    memcpy(&v, reinterpret_cast<const uint8_t*>(&c.cch_dat) + 1 + 4 * i, sizeof(v));
    return v;
}

class Primitives : public ::testing::Test {
protected:
    PhyFixture fx;
    // The table test calls reset_phy_global() and goes on using this reference, so the reset has
    // to work on the same object in place.
    PhyGlobal& g = phy_global();

    sys_config_req_t sys(int num_car) {
        sys_config_req_t r{};
        r.gw_id = 7;
        r.txp_offset = 10;
        r.rxp_offset = -4;
        r.rf_band = 940;
        r.rf_sptr_ch = 2;
        r.rf_num_ch = static_cast<uint8_t>(num_car);
        r.num_frame = 900;
        r.num_subfr = 10;
        // Ten subframes less these three put the first relay subframe at 7, the value expected in
        // sptr_relay.
        r.num_relay_subfr = 3;
        // With no preamble one block at rate 10 comes to 12 bytes less 24 CRC bits, the 72 bits
        // that one_block_rx() and its 9 bytes count on.
        r.size_pre = 0;
        return r;
    }
    // An uplink reception of one block on carrier 0 at MCS 0, rate 10: 72 bits in 9 bytes.
    static rxsch_req_t one_block_rx(uintptr_t handle, uint8_t* buf) {
        // Fields not set here stay zero, which means subframe 0, slot 0, block 0 and carrier 0.
        // Callers overwrite what they need. The table keeps the buffer's address, not a copy, so
        // the buffer has to outlive the checks.
        rxsch_req_t rq{};
        rq.handle = handle;
        rq.c_rate = 10;
        rq.size_car = 1;
        rq.size_rb = 1;
        rq.size_tb8 = 9;
        rq.ptr_tb8 = buf;
        return rq;
    }
    // Works only from idle, since SysConfig_req() returns 1 in the other states. It returns void
    // because ASSERT_EQ can only be used in such a function.
    void start() {
        sys_config_req_t r = sys(1);
        ASSERT_EQ(SysConfig_req(r), 0);
        ASSERT_EQ(Start_req(), 0);
    }
};

}  // namespace

// Result 0 means the request was accepted in the current state, 1 that the state refused it.
// Configuration leads from idle to configured, start from there to started, stop back to
// configured, and reset from configured to idle.
TEST_F(Primitives, StateMachineResults) {
    sys_config_req_t r = sys(1);
    EXPECT_EQ(Start_req(), 1);  // idle
    EXPECT_EQ(Stop_req(), 1);
    EXPECT_EQ(fx.chains.clears, 1);  // cleared even when refused
    EXPECT_EQ(Reset_req(), 1);
    // In idle the state alone refuses the request, so a null broadcast pointer will do here.
    EXPECT_EQ(LinkConfig_req(20, -100, 1, nullptr), 1);
    EXPECT_EQ(SysConfig_req(r), 0);
    EXPECT_EQ(g.System_State, PHY_STATE_CONFIGURED);
    EXPECT_EQ(SysConfig_req(r), 1);
    uint8_t bch[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(LinkConfig_req(20, -100, 1, bch), 0);
    EXPECT_EQ(Reset_req(), 0);
    EXPECT_EQ(g.System_State, PHY_STATE_IDLE);
    EXPECT_EQ(SysConfig_req(r), 0);
    EXPECT_EQ(Start_req(), 0);
    EXPECT_EQ(g.System_State, PHY_STATE_STARTED);
    EXPECT_EQ(Start_req(), 1);
    // Link configuration and reset are accepted only in the configured state, so both are refused
    // again once started.
    EXPECT_EQ(LinkConfig_req(20, -100, 1, bch), 1);
    EXPECT_EQ(Reset_req(), 1);
    EXPECT_EQ(Stop_req(), 0);
    EXPECT_EQ(g.System_State, PHY_STATE_CONFIGURED);
}

TEST_F(Primitives, SysConfigAppliesInEveryState) {
    struct Case {
        int num_car, scale, car_term;
    };
    // The carrier term is 10 * log10(num_car) rounded to whole dB: 3 carriers give 4.77, so 5, and
    // the offset becomes 10 - 5 = 5. Seven carriers get scale 1024, the same as one carrier.
    const Case cases[] = {{1, 1024, 0}, {2, 588, 3}, {3, 425, 5}, {4, 337, 6},
                          {5, 282, 7},  {6, 244, 8}, {7, 1024, 8}};
    g.System_State = PHY_STATE_STARTED;
    for (const Case& c : cases) {
        sys_config_req_t r = sys(c.num_car);
        // Result 1 refuses only the change of state: the settings checked below are taken over all
        // the same.
        EXPECT_EQ(SysConfig_req(r), 1);
        EXPECT_EQ(g.PHY_SysInfo.num_car, c.num_car);
        EXPECT_EQ(g.PHY_SysInfo.scale_tx, c.scale);
        EXPECT_EQ(g.RF_Info.offset_txp, 10 - c.car_term);
        EXPECT_EQ(g.RF_Info.offset_rxp, -4);
        EXPECT_EQ(g.PHY_SysInfo.sptr_relay, 7);
        EXPECT_EQ(g.PHY_SysInfo.gw_id, 7);
        EXPECT_EQ(fx.chains.rf_ch[1], 2);
        EXPECT_EQ(fx.chains.rf_ch[2], c.num_car);
    }
    EXPECT_EQ(g.System_State, PHY_STATE_STARTED);
    // The pair in brackets is the resulting offset, 10 - 8 = 2, and the carrier term 8.
    EXPECT_TRUE(fx.log.has_line("SysConfig!!!!!!!!!!!!!!!!!!!!!!!!! num_car=6, offset_txp(2,8)\n"));
}

TEST_F(Primitives, LinkConfigGainsAndBroadcastBytes) {
    sys_config_req_t r = sys(2);  // offset_txp 10 - 3 = 7
    SysConfig_req(r);
    uint8_t bch[10] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA};
    EXPECT_EQ(LinkConfig_req(30, -100, 2, bch), 0);
    EXPECT_EQ(g.PHY_SysInfo.rach_en, 1);
    EXPECT_EQ(g.PHY_SysInfo.rach_dur, 5);
    // The requested 30 less the offset of 7 set by the two-carrier configuration.
    EXPECT_EQ(g.RF_Info.tx_gain, 23);
    EXPECT_EQ(g.RF_Info.rx_gain, -20 + 100 - 1);  // ceil(log10(2)) = 1
    EXPECT_EQ(memcmp(g.PHY_SysInfo.bch_data, bch, 10), 0);
    // The mask removes bit 24, so the recorded word is plain 23.
    EXPECT_EQ(fx.chains.gain_words[0], (0x1000000u | 23u) & 0x3FFFFF);
    uint32_t w = static_cast<uint32_t>(79) & 0x7FFFF;
    // The word joins two fields of the gain, from bit 12 up and bits 0 to 9. For 79 the upper one
    // is zero and the word is 79.
    EXPECT_EQ(fx.chains.gain_words[1], ((w >> 12) << 10) | (w & 0x3FF));
    // The broadcast bytes are logged as little-endian words, so 11 22 33 44 appears as 44332211.
    // Only the start of the line is compared.
    EXPECT_EQ(fx.log.lines.back().rfind("LINK BCH: 44332211 88776655 ", 0), 0u)
        << fx.log.lines.back();

    // 90 - 7 = 83 is above the limit, so the gain stops at 62. The third argument selects random
    // access: 0 turns it off with duration 10, while 1 and 2 give durations 2 and 5.
    EXPECT_EQ(LinkConfig_req(90, -100, 0, bch), 0);
    EXPECT_EQ(g.RF_Info.tx_gain, 62);  // limited
    EXPECT_EQ(g.PHY_SysInfo.rach_en, 0);
    EXPECT_EQ(g.PHY_SysInfo.rach_dur, 10);
    LinkConfig_req(90, -100, 1, bch);
    EXPECT_EQ(g.PHY_SysInfo.rach_dur, 2);

    uint8_t upd[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(UpdateBCH_req(upd), 0);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(g.PHY_SysInfo.bch_data);
    EXPECT_EQ(memcmp(b, upd, 8), 0);
    EXPECT_EQ(b[8], 0x99);  // bytes 8 and 9 stay
}

TEST_F(Primitives, TableRequestsFillAlwaysArmOnlyWhenStarted) {
    uint8_t pdu[16] = {};
    uint8_t rxbuf[16] = {};
    for (int started = 0; started <= 1; started++) {
        // Back to idle, so that the second pass can configure again and finds no element left over
        // from the first.
        reset_phy_global();
        if (started) {
            start();
        } else {
            sys_config_req_t r = sys(1);
            ASSERT_EQ(SysConfig_req(r), 0);
        }
        int expect = started ? 0 : 1;
        txsch_req_t t{};
        t.subfr_tx = 5;
        t.slot_tx = 1;  // entry 3
        t.c_rate = 10;
        t.sptr_car = 0;
        t.size_car = 1;
        t.sptr_rb = 2;
        t.size_rb = 1;
        t.morder = 1;
        t.size_pdu8 = 12;
        t.ptr_pdu8 = pdu;
        t.scramble_id = 77;
        EXPECT_EQ(TxSCH_req(t), expect);
        const QPHY_DSCH_PARA& d = g.PHY_TxInfo[3].dsch_para[2];
        EXPECT_EQ(d.en_sch, started);
        // The request's order 1 is stored as 4, the factor the block size uses, while dl_morder
        // below keeps the 1.
        EXPECT_EQ(d.morder, 4);
        EXPECT_EQ(d.cinit_scr, 77);
        EXPECT_EQ(d.ptr_pdu8, pdu);
        EXPECT_EQ(d.size_tb, GetTBSize(1, 1, 1, 10, 24));
        EXPECT_EQ(g.dl_morder, 1);
        EXPECT_EQ(g.dl_c_rate, 10);

        EXPECT_EQ(RxACK_req(0xABCD, 2, 0, 3, 4), expect);  // entry 0
        EXPECT_EQ(g.PHY_RxInfo[0].ack_para[3].loc_x, 147);
        EXPECT_EQ(g.PHY_RxInfo[0].ack_para[3].loc_y, 4);
        EXPECT_EQ(g.PHY_RxInfo[0].ack_para[3].handle, 0xABCD);
        EXPECT_EQ(g.PHY_RxInfo[0].ack_para[3].en_ack, started);

        // Set before the request, because RxSR_req() copies the global threshold into the element
        // it fills.
        g.sr_threshold_det = 1234;
        // The index is 1 * 6 + 5 = 11: two groups of six elements.
        EXPECT_EQ(RxSR_req(9, 3, 1, 1, 5, 0), expect);  // entry 3, index 11
        EXPECT_EQ(g.PHY_RxInfo[3].sr_para[11].loc_x, 99);
        EXPECT_EQ(g.PHY_RxInfo[3].sr_para[11].threshold, 1234);
        EXPECT_EQ(g.PHY_RxInfo[3].sr_para[11].en_sr, started);

        // The last two arguments give element 0 + 2 * 2 = 4.
        EXPECT_EQ(RxCQI_req(10, 4, 1, 0, 2), expect);  // entry 1, index 4
        EXPECT_EQ(g.PHY_RxInfo[1].cqi_para[4].handle, 10);
        EXPECT_EQ(g.PHY_RxInfo[1].cqi_para[4].loc_x, 0);
        EXPECT_EQ(g.PHY_RxInfo[1].cqi_para[4].en_cqi, started);

        rxsch_req_t rq = one_block_rx(0x55, rxbuf);
        rq.subfr_rx = 1;
        rq.slot_rx = 0;  // entry 2
        rq.sptr_rb = 3;
        rq.scramble_id = 0x1234;
        EXPECT_EQ(RxSCH_req(rq), expect);
        // Uplink elements are numbered by carrier first: carrier + number of carriers * block,
        // here 0 + 1 * 3.
        int idx = 0 + g.PHY_SysInfo.num_car * 3;
        // A reference to the live element, so the checks after the refused requests below see any
        // change they made.
        const QPHY_USCH_PARA& u = g.PHY_RxInfo[2].usch_para[idx];
        EXPECT_EQ(u.handle, 0x55u);
        EXPECT_EQ(u.sptr_car, 0);
        EXPECT_EQ(u.size_car, 1);
        EXPECT_EQ(u.sptr_rb, 3);
        EXPECT_EQ(u.size_rb, 1);
        EXPECT_EQ(u.morder, 2);
        EXPECT_EQ(u.cinit_scr, 0x1234);
        EXPECT_EQ(g.ul_morder, 0);
        EXPECT_EQ(g.ul_c_rate, 10);
        EXPECT_EQ(g.PHY_RxInfo[2].usch_para[idx].en_sch, started);
        EXPECT_EQ(g.PHY_RxInfo[2].usch_para[idx].size_tb, 72);
        EXPECT_EQ(g.PHY_RxInfo[2].usch_para[idx].ptr_tb8, rxbuf);
        // The size check comes first, in any state: the element keeps the request it held.
        uint8_t small[8] = {};
        rxsch_req_t bad = rq;
        // One byte short: 72 bits need 9 bytes. An element armed with this buffer would have the
        // block written past its end.
        bad.size_tb8 = 8;
        bad.ptr_tb8 = small;
        bad.handle = 0x66;
        EXPECT_EQ(RxSCH_req(bad), 2);
        EXPECT_EQ(u.en_sch, started);
        EXPECT_EQ(u.ptr_tb8, rxbuf);
        EXPECT_EQ(u.handle, 0x55u);
        EXPECT_EQ(u.size_tb, 72);
        // With the element free, a request of the wrong size still must not arm it.
        g.PHY_RxInfo[2].usch_para[idx].en_sch = 0;
        EXPECT_EQ(RxSCH_req(bad), 2);
        EXPECT_EQ(u.en_sch, 0);
    }
}

TEST_F(Primitives, UplinkSharedChannelCarrierOutsideTheConfiguredOnesIsRefused) {
    uint8_t rxbuf[16] = {};
    rxsch_req_t rq = one_block_rx(0x77, rxbuf);
    // Before the system configuration there is no carrier at all.
    EXPECT_EQ(RxSCH_req(rq), PHY_REQ_BAD_INDEX);
    sys_config_req_t r = sys(2);
    ASSERT_EQ(SysConfig_req(r), 0);
    ASSERT_EQ(Start_req(), 0);
    // Carrier 2 of rb 0 would be element 2, the element of carrier 0 of rb 1.
    rq.sptr_car = 2;
    EXPECT_EQ(RxSCH_req(rq), PHY_REQ_BAD_INDEX);
    rq.sptr_car = 1;
    EXPECT_EQ(RxSCH_req(rq), 0);
    // Only the accepted request may arm anything: neither refused one leaves an enable flag behind
    // in this entry.
    for (int i = 0; i < kNumUsch; i++)
        EXPECT_EQ(g.PHY_RxInfo[0].usch_para[i].en_sch, i == 1 ? 1 : 0) << i;
    EXPECT_TRUE(fx.log.has_line("RxSCH_req] sptr_car=2 out of range (0..1)\n"));
}

TEST_F(Primitives, UplinkSharedChannelThatItsSlotCannotServeIsRefused) {
    sys_config_req_t r = sys(2);  // subframes 7 to 9 semi-persistent
    ASSERT_EQ(SysConfig_req(r), 0);
    ASSERT_EQ(Start_req(), 0);
    struct Case {
        int subfr, sptr_rb, size_rb, sptr_car, size_car;
        int expect;
    };
    // First block plus count may reach 4 in ordinary subframes and 5 in semi-persistent ones, so
    // 3+2 fails in subframe 2 but passes in subframe 9. First carrier plus count may reach the two
    // configured. Counts of zero are refused.
    const Case cases[] = {
        {2, 3, 1, 0, 1, 0},
        {2, 4, 1, 0, 1, PHY_REQ_BAD_INDEX},  // block 4 only in semi-persistent subframes
        {2, 2, 2, 0, 1, 0},
        {2, 3, 2, 0, 1, PHY_REQ_BAD_INDEX},
        {7, 4, 1, 0, 1, 0},
        {9, 3, 2, 1, 1, 0},
        {7, 4, 2, 0, 1, PHY_REQ_BAD_INDEX},
        {2, 0, 0, 0, 1, PHY_REQ_BAD_INDEX},  // no block
        {2, 0, 1, 0, 2, 0},
        {2, 0, 1, 1, 2, PHY_REQ_BAD_INDEX},  // carriers 1 and 2 of two
        {2, 0, 1, 0, 0, PHY_REQ_BAD_INDEX},  // no carrier
    };
    uint8_t buf[64] = {};
    for (const Case& c : cases) {
        // Cases share entries and elements, so a flag left by an earlier case would spoil the
        // count of armed elements below.
        for (QPHY_RX_INFO& e : g.PHY_RxInfo)
            disarm_rx_entry(e);
        rxsch_req_t rq = one_block_rx(0x88, buf);
        rq.subfr_rx = static_cast<uint8_t>(c.subfr);
        rq.sptr_rb = static_cast<uint8_t>(c.sptr_rb);
        rq.size_rb = static_cast<uint8_t>(c.size_rb);
        rq.sptr_car = static_cast<uint8_t>(c.sptr_car);
        rq.size_car = static_cast<uint8_t>(c.size_car);
        // Sized to fit each allocation, so that the cases meant to pass are not turned away by the
        // size check.
        rq.size_tb8 = static_cast<uint16_t>(GetTBSize(c.size_rb, c.size_car, 0, 10, 24) / 8);
        EXPECT_EQ(RxSCH_req(rq), c.expect) << c.subfr << " rb " << c.sptr_rb << "+" << c.size_rb
                                           << " car " << c.sptr_car << "+" << c.size_car;
        // Counted over all entries, so an element armed in the wrong place shows up as well.
        int armed = 0;
        for (const QPHY_RX_INFO& e : g.PHY_RxInfo)
            for (const QPHY_USCH_PARA& u : e.usch_para)
                armed += u.en_sch;
        EXPECT_EQ(armed, c.expect == 0 ? 1 : 0) << c.subfr << " rb " << c.sptr_rb;
    }
}

TEST_F(Primitives, ControlChannelPayloadDciAndAcks) {
    uint8_t payload[72];
    for (int i = 0; i < 72; i++)
        payload[i] = static_cast<uint8_t>(i + 1);
    // Only whole words are copied: 11 / 4 = 2, so the last three bytes are left out and word 2
    // stays zero.
    EXPECT_EQ(TxCCH_req(0, 1, 0, 1, 0, 10, payload, 11), 1);  // 2 words, not armed
    QPHY_DCCH_PARA& c = g.PHY_TxInfo[1].dcch_para;
    EXPECT_EQ(memcmp(c.cch_dat.dat, payload, 8), 0);
    EXPECT_EQ(c.cch_dat.dat[2], 0u);
    EXPECT_EQ(c.en_cch, 0);
    start();
    EXPECT_EQ(TxCCH_req(0, 1, 0, 1, 0, 10, payload, 72), 0);  // cut to 64 bytes
    EXPECT_EQ(memcmp(c.cch_dat.dat, payload, 64), 0);
    EXPECT_EQ(c.en_cch, 1);
    EXPECT_TRUE(fx.log.has_line("TxCCH_req] size_pdu8=72 cut to 64 bytes\n"));

    QPHY_DCCH_PARA& d = g.PHY_TxInfo[2].dcch_para;
    // The three-argument form appends one DCI to the entry with each call, in call order, which is
    // why DCI 14 reads 0x1000 + 14.
    for (int i = 0; i < kCchMaxDci; i++)
        EXPECT_EQ(TxCCH_req(1, 0, 0x1000u + i), 0);
    EXPECT_EQ(d.cch_dat.bits.num_dci, kCchMaxDci);
    EXPECT_EQ(dci(d, 0), 0x1000u);
    EXPECT_EQ(dci(d, 14), 0x100Eu);
    EXPECT_EQ(TxCCH_req(1, 0, 0xDEADu), PHY_REQ_BAD_INDEX);  // full: refused
    // The refused DCI must not spill into the reserved bytes.
    EXPECT_EQ(d.cch_dat.bits.rsvd[0], 0);

    // The third argument picks the ACK bit and the low bit of the fourth is its value: 3 sets
    // ack2, 2 clears it. The other ACK bits are left alone.
    EXPECT_EQ(TxACK_req(1, 0, 2, 3), 0);
    EXPECT_EQ(d.cch_dat.bits.ack2, 1);
    EXPECT_EQ(d.cch_dat.bits.ack0, 0);
    EXPECT_EQ(TxACK_req(1, 0, 2, 2), 0);
    EXPECT_EQ(d.cch_dat.bits.ack2, 0);
}

TEST_F(Primitives, OutOfRangeIndicesAreRefusedAndLogged) {
    start();
    // Configuring has already logged, so the log is emptied to let the count at the end cover the
    // refusals alone.
    fx.log.lines.clear();
    fx.log.masks.clear();
    txsch_req_t t{};
    t.sptr_rb = 4;
    EXPECT_EQ(TxSCH_req(t), PHY_REQ_BAD_INDEX);
    // Back in range, so that the next refusal is not due to the block.
    t.sptr_rb = 0;
    t.slot_tx = 2;
    EXPECT_EQ(TxSCH_req(t), PHY_REQ_BAD_INDEX);
    EXPECT_EQ(RxACK_req(1, 0, 0, 4, 0), PHY_REQ_BAD_INDEX);
    EXPECT_EQ(RxSR_req(1, 0, 0, 2, 0, 0), PHY_REQ_BAD_INDEX);
    EXPECT_EQ(RxSR_req(1, 0, 0, 0, 6, 0), PHY_REQ_BAD_INDEX);
    EXPECT_EQ(RxCQI_req(1, 10, 0, 0, 0), PHY_REQ_BAD_INDEX);
    EXPECT_EQ(TxACK_req(0, 0, 4, 1), PHY_REQ_BAD_INDEX);
    rxsch_req_t rq{};
    rq.sptr_car = 0;
    rq.sptr_rb = 30;  // one carrier: index 30
    EXPECT_EQ(RxSCH_req(rq), PHY_REQ_BAD_INDEX);
    // A missing payload is refused with the same code as a bad index.
    EXPECT_EQ(TxCCH_req(0, 0, 0, 1, 0, 10, nullptr, 8), PHY_REQ_BAD_INDEX);
    // One line for each of the nine refused calls above, all under the error mask.
    EXPECT_EQ(fx.log.lines.size(), 9u);
    for (uint32_t m : fx.log.masks)
        EXPECT_EQ(m, PHY_ERR);
}

// An element still armed for another request of its slot keeps it, for the receive work to
// serve: the later request is refused with a line (its requester fails it at once). The same
// request again (its handle) arms as before.
TEST_F(Primitives, ARequestOverAnElementStillArmedIsRefusedAndTheEarlierServed) {
    start();
    uint8_t first[16] = {}, second[16] = {};
    rxsch_req_t rq = one_block_rx(0x55, first);
    rq.subfr_rx = 1;
    rq.slot_rx = 0;
    ASSERT_EQ(RxSCH_req(rq), 0);
    EXPECT_EQ(RxSCH_req(rq), 0);
    // Same slot and element as the first request, but another handle and buffer. The handle is
    // what tells a repeat from a rival.
    rxsch_req_t other = one_block_rx(0x66, second);
    other.subfr_rx = 1;
    other.slot_rx = 0;
    EXPECT_EQ(RxSCH_req(other), PHY_REQ_BUSY);
    EXPECT_TRUE(
        fx.log.has_line("RxSCH_req] (1.0) element 0 still armed for H=00000055: "
                        "H=00000066 refused\n"));
    const QPHY_USCH_PARA& u = g.PHY_RxInfo[table_entry(1, 0)].usch_para[0];
    // Handle and buffer both have to stay those of the first request, or its block would end up in
    // the wrong buffer.
    EXPECT_EQ(u.handle, 0x55u);
    EXPECT_EQ(u.ptr_tb8, first);

    ASSERT_EQ(RxCQI_req(10, 1, 0, 1, 0), 0);
    EXPECT_EQ(RxCQI_req(10, 1, 0, 1, 0), 0);
    EXPECT_EQ(RxCQI_req(11, 1, 0, 1, 0), PHY_REQ_BUSY);
    // Handles are logged in hexadecimal: 10 is a and 11 is b.
    EXPECT_TRUE(fx.log.has_line("RxCQI_req] (1.0) element 1 still armed for a: b refused\n"));
    EXPECT_EQ(g.PHY_RxInfo[table_entry(1, 0)].cqi_para[1].handle, 10u);

    // Served, the element takes a new request.
    g.PHY_RxInfo[table_entry(1, 0)].usch_para[0].en_sch = 0;
    // Clearing the enable flags by hand stands for the receive work having served both elements.
    // The flag alone marks an element as taken, so the old handle may stay.
    g.PHY_RxInfo[table_entry(1, 0)].cqi_para[1].en_cqi = 0;
    EXPECT_EQ(RxSCH_req(other), 0);
    EXPECT_EQ(RxCQI_req(11, 1, 0, 1, 0), 0);
}
