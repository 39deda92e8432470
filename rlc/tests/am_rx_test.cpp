// Reception of the acknowledged-mode entity: AMD PDUs and segments taken from the MAC's
// indication, merged byte-exactly, handed to PDCP in order, the STATUS trigger and the STATUS
// PDU's content.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "mw_block_pool.h"
#include "mw_timer.h"
#include "rlc_am.h"
#include "rlc_buffer_stat.h"
#include "rlc_status_pdu_format.h"
#include "rlc_switches.h"
#include "rrc_msg.h"
#include "support/amd_pdu_parser.h"
#include "support/rlc_am_fixture.h"

namespace {

typedef std::vector<std::pair<int, int>> Ranges;

class RlcAmRxTest : public RlcAmTest {
protected:
    static rlc_am_config_t RxConfig(uint32_t t_reordering = 100) {
        rlc_am_config_t c = Config();
        c.t_reordering = t_reordering;
        return c;
    }
    static std::vector<uint8_t> Whole(uint16_t sn, const std::vector<uint8_t>& data,
                                      uint8_t p = 0) {
        return build_amd_pdu(sn, 0, p, {data});
    }
    // Bytes from..to of data as a segment of PDU sn (to = -1: up to the end, LSF 1).
    static std::vector<uint8_t> Seg(uint16_t sn, const std::vector<uint8_t>& data, int from, int to,
                                    uint8_t p = 0) {
        const size_t end = to < 0 ? data.size() : static_cast<size_t>(to) + 1;
        const std::vector<uint8_t> part(data.begin() + from, data.begin() + end);
        // A single SDU: bytes after its first do not begin it, bytes before its last do not end it.
        const uint8_t fi = static_cast<uint8_t>((from > 0 ? 2 : 0) | (end < data.size() ? 1 : 0));
        return build_amd_pdu(sn, fi, p, {part}, 1, static_cast<uint16_t>(from),
                             end == data.size() ? 1 : 0);
    }
    static Ranges RangesOf(const rlc_am_rx_pdu_buff_t* buf) {
        Ranges r;
        for (const rlc_am_rx_pdu_segment_t* s = buf->segment_q.first(); s != nullptr;
             s = RlcAmRxSegmentQueue::next_of(s))
            r.push_back({s->so_start, s->so_end == RLC_AM__SO_END ? -1 : s->so_end});
        return r;
    }
    // The STATUS PDU the entity would send now, read back.
    static rlc_am_status_pdu_info_t StatusOf(RlcAm* am, int limit = 128) {
        std::vector<uint8_t> buff(static_cast<size_t>(limit));
        const int n = am->make_status_pdu(buff.data(), limit, MAKE_STATUS_PDU__DATA, nullptr);
        EXPECT_EQ(n, am->make_status_pdu(nullptr, limit, MAKE_STATUS_PDU__LENGTH, nullptr));
        rlc_am_status_pdu_info_t info = {};
        rlc_status_pdu_read_stat_t stat;
        EXPECT_EQ(rlc_status_pdu_read(buff.data(), n, &info, &stat), 0);
        return info;
    }
};

// A t-Reordering that found no timer entry (entries come from the block pool) is not lost: with
// VR(H) ahead of VR(R) it starts at the next PDU, a repeat included, or at the discard tick at
// the latest, and its expiry reports the gap. Without it VR(MS) never moves: every STATUS PDU
// says ACK_SN = VR(R) without a NACK and the peer polls until RETX OVER.
TEST_F(RlcAmRxTest, ReorderingTimerThatFoundNoEntryStartsAtTheNextPduOrTick) {
    const std::vector<uint8_t> d = Bytes(10, 1);
    const struct {
        const char* name;
        bool tick;
    } cases[] = {{"a repeat", false}, {"the discard tick", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RlcAm* am = AddAm(3, RxConfig());
        Uplink(3, Whole(1, d), 1);  // its own block the only one free
        EXPECT_EQ(am->_vrh, 2);
        EXPECT_EQ(am->_reordering_timer, nullptr) << "no entry";
        EXPECT_EQ(StatusOf(am).nack_cnt, 0);
        if (c.tick)
            am->decrease_discard_timeout();
        else
            Uplink(3, Whole(1, d));
        ASSERT_NE(am->_reordering_timer, nullptr);
        EXPECT_EQ(am->_vrx, 2);
        Expire(MwTimer::TicksOf(100));
        EXPECT_EQ(am->_vrms, 2);
        const rlc_am_status_pdu_info_t info = StatusOf(am);
        EXPECT_EQ(info.ack_sn, 2);
        ASSERT_EQ(info.nack_cnt, 1);
        EXPECT_EQ(info.nack[0].nack_sn, 0);
        TakePdcp();
        DeleteContext();
        ctxt_ = AddContext(0x41);
    }
}

// A t-Reordering that expired as it should (VR(MS) moved up to VR(H), so it is not due again)
// stays stopped at the discard tick, a repeat and a STATUS PDU alike: started anew it would expire
// again and send one more STATUS PDU with its NACKs each time. The next new PDU placed beyond
// VR(R) starts it, as reception does.
TEST_F(RlcAmRxTest, ReorderingTimerThatExpiredAsItShouldIsNotStartedAgain) {
    const std::vector<uint8_t> d = Bytes(10, 1);
    RlcAm* am = AddAm(3, RxConfig());
    Uplink(3, Whole(1, d));
    ASSERT_NE(am->_reordering_timer, nullptr);
    Expire(MwTimer::TicksOf(100));
    ASSERT_EQ(am->_reordering_timer, nullptr);
    EXPECT_EQ(am->_vrms, 2);
    EXPECT_EQ(am->_stat_reorder_timeout_cnt, 1);
    const uint32_t status_booked = am->buf_stat->get_control_pdu_count();
    EXPECT_EQ(status_booked, 1u) << "the expiry's STATUS report";
    am->decrease_discard_timeout();
    Uplink(3, Whole(1, d));
    Uplink(3, StatusPdu(0, {}));
    EXPECT_EQ(am->_reordering_timer, nullptr);
    Expire(MwTimer::TicksOf(300));
    EXPECT_EQ(am->_stat_reorder_start_cnt, 1);
    EXPECT_EQ(am->_stat_reorder_timeout_cnt, 1);
    EXPECT_EQ(am->buf_stat->get_control_pdu_count(), status_booked);
    Uplink(3, Whole(2, d));
    EXPECT_NE(am->_reordering_timer, nullptr);
    EXPECT_EQ(am->_vrx, 3);
    TakePdcp();
}

// A t-Reordering that a suspension stopped still owes its gap a report: the first tick after the
// resumption starts it again, and its expiry NACKs the gap.
TEST_F(RlcAmRxTest, ReorderingTimerThatASuspensionStoppedStartsAgainAfterResumption) {
    RlcAm* am = AddAm(3, RxConfig());
    Uplink(3, Whole(1, Bytes(10, 1)));
    ASSERT_NE(am->_reordering_timer, nullptr);
    am->suspend();
    EXPECT_EQ(am->_reordering_timer, nullptr);
    am->decrease_discard_timeout();
    EXPECT_EQ(am->_reordering_timer, nullptr) << "started while suspended";
    am->is_suspend = 0;  // resumed as RLC's resumption does
    am->decrease_discard_timeout();
    ASSERT_NE(am->_reordering_timer, nullptr);
    EXPECT_EQ(am->_vrx, 2);
    Expire(MwTimer::TicksOf(100));
    const rlc_am_status_pdu_info_t info = StatusOf(am);
    ASSERT_EQ(info.nack_cnt, 1);
    EXPECT_EQ(info.nack[0].nack_sn, 0);
    TakePdcp();
}

TEST_F(RlcAmRxTest, LostPduHoldsLaterOnesUntilItArrivesThenAllGoUpInOrder) {
    RlcAm* am = AddAm(3, RxConfig());
    const std::vector<uint8_t> d[4] = {Bytes(10, 0), Bytes(20, 50), Bytes(30, 100), Bytes(40, 150)};
    Uplink(3, Whole(0, d[0]));
    EXPECT_EQ(am->_vrr, 1);
    EXPECT_EQ(SdusOf(TakePdcp()), std::vector<std::vector<uint8_t>>({d[0]}));
    Uplink(3, Whole(2, d[2]));
    EXPECT_NE(am->_reordering_timer, nullptr);
    EXPECT_EQ(am->_vrx, 3);
    Uplink(3, Whole(3, d[3]));
    EXPECT_EQ(am->_vrh, 4);
    EXPECT_EQ(am->_vrx, 3);
    EXPECT_TRUE(TakePdcp().empty());
    Uplink(3, Whole(1, d[1]));
    EXPECT_EQ(am->_vrr, 4);
    EXPECT_EQ(am->_vrms, 4);
    EXPECT_EQ(am->_reordering_timer, nullptr) << "VR(X) 3 now lies behind VR(R)";
    EXPECT_EQ(SdusOf(TakePdcp()), std::vector<std::vector<uint8_t>>({d[1], d[2], d[3]}));
    for (int sn = 0; sn < 4; sn++)
        EXPECT_EQ(am->prx_pdu_buff[sn], nullptr);
    // A duplicate of a PDU already handed up is outside the window: nothing comes up again.
    Uplink(3, Whole(2, d[2]));
    EXPECT_TRUE(TakePdcp().empty());
}

TEST_F(RlcAmRxTest, SdusSpanningPdusAndSeveralSdusInOnePduAreRebuilt) {
    AddAm(3, RxConfig());
    const std::vector<uint8_t> a = Bytes(5, 1), b = Bytes(300, 7), c = Bytes(9, 200);
    // PDU 0: a whole and the head of b; PDU 1: the rest of b and c whole.
    Uplink(3, build_amd_pdu(1, 2, 0, {std::vector<uint8_t>(b.begin() + 100, b.end()), c}));
    Uplink(3, build_amd_pdu(0, 1, 0, {a, std::vector<uint8_t>(b.begin(), b.begin() + 100)}));
    EXPECT_EQ(SdusOf(TakePdcp()), std::vector<std::vector<uint8_t>>({a, b, c}));
}

// Segments of one 200-byte PDU stored, one more received: what is stored afterwards, and the
// SDU that comes up once the rest arrives.
TEST_F(RlcAmRxTest, ReceivedSegmentFillsEveryGapItOverlapsClippedToTheGap) {
    struct Case {
        const char* name;
        Ranges stored;
        std::pair<int, int> received;
        Ranges after;
    } cases[] = {
        {"middle over two", {{0, 59}, {100, -1}}, {40, 80}, {{0, 59}, {60, 80}, {100, -1}}},
        {"fills gap", {{0, 9}, {150, -1}}, {10, 199}, {{0, 9}, {10, 149}, {150, -1}}},
        {"both ends stored", {{0, 9}, {150, -1}}, {5, 160}, {{0, 9}, {10, 149}, {150, -1}}},
        {"end capped by the gap", {{0, 9}, {150, -1}}, {5, -1}, {{0, 9}, {10, 149}, {150, -1}}},
        {"tail gap ends with the bytes", {{0, 59}}, {40, 120}, {{0, 59}, {60, 120}}},
        {"two gaps",
         {{0, 9}, {50, 59}, {150, -1}},
         {5, 160},
         {{0, 9}, {10, 49}, {50, 59}, {60, 149}, {150, -1}}},
    };
    // PDU 1 waits behind PDU 0, so that what is stored stays to be seen.
    const std::vector<uint8_t> data = Bytes(200, 3);
    const std::vector<uint8_t> first = Bytes(7, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RlcAm* am = AddAm(3, RxConfig());
        for (const auto& r : c.stored)
            Uplink(3, Seg(1, data, r.first, r.second));
        Uplink(3, Seg(1, data, c.received.first, c.received.second));
        ASSERT_NE(am->prx_pdu_buff[1], nullptr);
        EXPECT_EQ(RangesOf(am->prx_pdu_buff[1]), c.after);
        // Each stored element holds the bytes of its range.
        for (const rlc_am_rx_pdu_segment_t* s = am->prx_pdu_buff[1]->segment_q.first();
             s != nullptr; s = RlcAmRxSegmentQueue::next_of(s))
            EXPECT_EQ(std::vector<uint8_t>(s->sdu, s->sdu + s->li),
                      std::vector<uint8_t>(data.begin() + s->so_start,
                                           data.begin() + s->so_start + s->li));
        // A whole copy fills what is still missing.
        Uplink(3, Whole(1, data));
        Uplink(3, Whole(0, first));
        EXPECT_EQ(am->_vrr, 2);
        EXPECT_EQ(SdusOf(TakePdcp()), std::vector<std::vector<uint8_t>>({first, data}));
        DeleteContext();
        ctxt_ = AddContext(0x41);
    }
}

TEST_F(RlcAmRxTest, MiddleElementTakesTheFramingOfItsPlaceAndKeepsTheBlock) {
    RlcAm* am = AddAm(3, RxConfig());
    const std::vector<uint8_t> data = Bytes(200, 3);
    Uplink(3, Seg(0, data, 0, 59));
    Uplink(3, Seg(0, data, 100, -1));
    Uplink(3, Seg(0, data, 40, 80));
    const rlc_am_rx_pdu_buff_t* buf = am->prx_pdu_buff[0];
    ASSERT_NE(buf, nullptr);
    const rlc_am_rx_pdu_segment_t* mid = RlcAmRxSegmentQueue::next_of(buf->segment_q.first());
    EXPECT_EQ(mid->so_start, 60);
    EXPECT_EQ(mid->fi, 3) << "starts inside the received element, which does not end the SDU";
    EXPECT_EQ(mid->sdu[0], data[60]);
    EXPECT_EQ(buf->add_chunk_q.size, 2u);
    // A segment with nothing new is dropped.
    Uplink(3, Seg(0, data, 0, 59));
    EXPECT_EQ(buf->add_chunk_q.size, 2u);
    EXPECT_EQ(buf->segment_q.size, 3u);
}

TEST_F(RlcAmRxTest, PollBeyondAMissingPduIsDelayedUntilTheGapFills) {
    RlcAm* am = AddAm(3, RxConfig());
    for (uint16_t sn : {0, 1, 2, 4})
        Uplink(3, Whole(sn, Bytes(8, static_cast<uint8_t>(sn))));
    Uplink(3, Whole(5, Bytes(8, 5), 1));
    EXPECT_EQ(am->_vrms, 3);
    EXPECT_EQ(am->is_delay_trigger_status_report, 1);
    EXPECT_EQ(am->buf_stat->get_control_pdu_size(), 0u);
    Uplink(3, Whole(3, Bytes(8, 3)));
    EXPECT_EQ(am->_vrms, 6);
    EXPECT_EQ(am->is_delay_trigger_status_report, 0);
    EXPECT_EQ(am->buf_stat->get_control_pdu_size(), 2u) << "ACK_SN 6 without NACKs";
    EXPECT_EQ(SdusOf(TakePdcp()).size(), 6u);
}

TEST_F(RlcAmRxTest, StatusReportsTheFirstMissingRangeOfEachPartlyReceivedPdu) {
    RlcAm* am = AddAm(3, RxConfig(50));
    const std::vector<uint8_t> data = Bytes(200, 3);
    Uplink(3, Seg(0, data, 0, 49));
    Uplink(3, Seg(0, data, 100, -1));
    Uplink(3, Seg(1, data, 50, 99));
    Uplink(3, Whole(3, data));
    // t-Reordering moves VR(MS) past the missing PDUs: to 1 first, then (restarted) to 4.
    Expire(2);
    EXPECT_EQ(am->_vrms, 1);
    Expire(2);
    EXPECT_EQ(am->_vrms, 4);
    const rlc_am_status_pdu_info_t info = StatusOf(am);
    EXPECT_EQ(info.ack_sn, 4);
    ASSERT_EQ(info.nack_cnt, 3);
    EXPECT_EQ(info.nack[0].nack_sn, 0);
    EXPECT_EQ(info.nack[0].offset_exist, 1);
    EXPECT_EQ(info.nack[0].so_start, 50);
    EXPECT_EQ(info.nack[0].so_end, 99);
    EXPECT_EQ(info.nack[1].nack_sn, 1);
    EXPECT_EQ(info.nack[1].so_start, 0);
    EXPECT_EQ(info.nack[1].so_end, 49) << "the range after 99 waits";
    EXPECT_EQ(info.nack[2].nack_sn, 2);
    EXPECT_EQ(info.nack[2].offset_exist, 0);
    EXPECT_EQ(am->buf_stat->get_control_pdu_size(), 14u) << "booked on the expiry";
    EXPECT_TRUE(TakePdcp().empty());
}

TEST_F(RlcAmRxTest, StatusWithinTheLimitEndsWithTheFirstNackLeftOut) {
    RlcAm* am = AddAm(3, RxConfig(50));
    const std::vector<uint8_t> data = Bytes(20, 3);
    for (uint16_t sn = 0; sn < 26; sn++)
        Uplink(3, Seg(sn, data, 0, 9));
    Uplink(3, Whole(26, data));
    Expire(2);
    Expire(2);
    EXPECT_EQ(am->_vrms, 27);
    int nacks = 0;
    EXPECT_EQ(am->make_status_pdu(nullptr, 128, MAKE_STATUS_PDU__LENGTH, &nacks), 128);
    EXPECT_EQ(nacks, 24);
    const rlc_am_status_pdu_info_t info = StatusOf(am);
    EXPECT_EQ(info.nack_cnt, 24);
    EXPECT_EQ(info.ack_sn, 24);
    EXPECT_EQ(am->make_status_pdu(nullptr, 1, MAKE_STATUS_PDU__LENGTH, nullptr), 0);
}

TEST_F(RlcAmRxTest, SnFieldAbove63IsOutsideEveryWindow) {
    RlcAm* am = AddAm(3, RxConfig());
    for (uint16_t field : {64, 70, 0x105, 1023}) {
        SCOPED_TRACE(field);
        Uplink(3, Whole(field, Bytes(8, 1)));
        for (int sn = 0; sn < 64; sn++)
            EXPECT_EQ(am->prx_pdu_buff[sn], nullptr);
        EXPECT_EQ(am->_vrh, 0);
        // With P it still asks for a STATUS report.
        Uplink(3, Whole(field, Bytes(8, 1), 1));
        EXPECT_EQ(am->buf_stat->get_control_pdu_size(), 2u);
    }
    EXPECT_TRUE(TakePdcp().empty());
}

TEST_F(RlcAmRxTest, FullWindowCountsAsAhead) {
    RlcAm* am = AddAm(3, RxConfig());
    Uplink(3, Whole(31, Bytes(8, 31)));
    EXPECT_EQ(am->_vrh, 32);
    EXPECT_NE(am->_reordering_timer, nullptr) << "VR(H) = VR(R)+32 lies ahead of VR(R)";
    EXPECT_EQ(am->_vrx, 32);
    for (uint16_t sn = 1; sn < 31; sn++)
        Uplink(3, Whole(sn, Bytes(8, static_cast<uint8_t>(sn))));
    // The poll on the PDU that completes the window is answered at once.
    Uplink(3, Whole(0, Bytes(8, 0), 1));
    EXPECT_EQ(am->_vrr, 32);
    EXPECT_EQ(am->_vrms, 32);
    EXPECT_EQ(am->is_delay_trigger_status_report, 0);
    EXPECT_EQ(am->buf_stat->get_control_pdu_size(), 2u);
    EXPECT_EQ(am->_reordering_timer, nullptr);
    EXPECT_EQ(SdusOf(TakePdcp()).size(), 32u);
}

// The receiving window is VR(R) <= SN < VR(MR) = VR(R)+32, and with 6-bit SNs VR(MR) is also
// VR(R)-32: a late copy at either edge outside is an old PDU, never a new one.
TEST_F(RlcAmRxTest, WindowEdgesHoldFromBothSides) {
    RlcAm* am = AddAm(3, RxConfig());
    for (uint16_t sn = 0; sn < 32; sn++)
        Uplink(3, Whole(sn, Bytes(8, static_cast<uint8_t>(sn))));
    ASSERT_EQ(am->_vrr, 32);
    ASSERT_EQ(SdusOf(TakePdcp()).size(), 32u);
    // Late copies of SN 0 (VR(MR)) and of SN 31 (VR(R)-1): outside, nothing stored.
    for (uint16_t sn : {0, 31}) {
        SCOPED_TRACE(sn);
        Uplink(3, Whole(sn, Bytes(8, static_cast<uint8_t>(sn))));
        EXPECT_EQ(am->prx_pdu_buff[sn], nullptr);
        EXPECT_EQ(am->_vrh, 32);
        EXPECT_EQ(am->_reordering_timer, nullptr);
    }
    // SN 63 (VR(MR)-1) is inside; so is SN 32 (VR(R)).
    Uplink(3, Whole(63, Bytes(8, 163)));
    EXPECT_NE(am->prx_pdu_buff[63], nullptr);
    EXPECT_EQ(am->_vrh, 0);
    Uplink(3, Whole(32, Bytes(8, 132)));
    EXPECT_EQ(am->_vrr, 33);
    EXPECT_EQ(SdusOf(TakePdcp()), std::vector<std::vector<uint8_t>>({Bytes(8, 132)}));
    // The window moves on; the new SN 0 is taken as new and its own bytes come up.
    for (uint16_t sn = 33; sn < 63; sn++)
        Uplink(3, Whole(sn, Bytes(8, static_cast<uint8_t>(100 + sn))));
    ASSERT_EQ(am->_vrr, 0);
    ASSERT_EQ(SdusOf(TakePdcp()).size(), 31u);
    Uplink(3, Whole(0, Bytes(8, 200)));
    EXPECT_EQ(am->_vrr, 1);
    EXPECT_EQ(SdusOf(TakePdcp()), std::vector<std::vector<uint8_t>>({Bytes(8, 200)}));
}

TEST_F(RlcAmRxTest, UndecodablePdusAreDroppedWithoutAChange) {
    const std::vector<uint8_t> cases[] = {
        {0x80},                                   // no SN byte
        {0xC0, 0x00, 0x80},                       // segment part cut short
        {0x84, 0x00, 0x00, 0x00, 1, 2, 3},        // LI 0
        {0x84, 0x00, 0x00, 0x50, 1, 2, 3, 4, 5},  // LI 5 leaves nothing for the last element
        {0x84, 0x00, 0x80, 0x20, 1, 2, 3},        // LIs longer than the data
        {0x80, 0x00},                             // no data at all
        build_amd_pdu(0, 0, 0, {Bytes(16, 0)}, 1, 0x7FF0, 1),  // last byte at 0x7FFF
        build_amd_pdu(0, 0, 0, {Bytes(16, 0)}, 1, 0x7FFE, 0),
    };
    RlcAm* am = AddAm(3, RxConfig());
    for (const std::vector<uint8_t>& pdu : cases) {
        Uplink(3, pdu);
        EXPECT_EQ(am->prx_pdu_buff[0], nullptr);
        EXPECT_EQ(am->_vrh, 0);
        EXPECT_EQ(am->buf_stat->get_control_pdu_size(), 0u);
    }
    // The highest offset that is still data.
    Uplink(3, build_amd_pdu(0, 0, 0, {Bytes(15, 0)}, 1, 0x7FF0, 1));
    ASSERT_NE(am->prx_pdu_buff[0], nullptr);
    EXPECT_EQ(RangesOf(am->prx_pdu_buff[0]), Ranges({{0x7FF0, -1}}));
    EXPECT_TRUE(TakePdcp().empty());
}

TEST_F(RlcAmRxTest, SuspendedEntityDropsPdusAndTellsRrc) {
    RlcAm* am = AddAm(3, RxConfig());
    am->is_suspend = 1;
    ctxt_->is_reestablish_cplt = 0;
    Uplink(3, Whole(0, Bytes(8, 0)));
    EXPECT_EQ(am->prx_pdu_buff[0], nullptr);
    std::vector<MwMsgBlock*> to_rrc = rrc_.TakeAll();
    ASSERT_EQ(to_rrc.size(), 1u);
    EXPECT_EQ(to_rrc[0]->GetMsgID(), RLC_RRC_REESTABLISH_CPLT);
    for (MwMsgBlock* m : to_rrc)
        m->Release();
}

// The shell's test switches, put back after each test.
struct SwitchesBack {
    ~SwitchesBack() {
        g_rlc_err_rate = 0;
        dec_lcg_test_cnt = 0;
        rlc_test = 0;
    }
};

TEST_F(RlcAmRxTest, TestSwitchesDropReceivedPdusAndIgnoreStatusPdus) {
    SwitchesBack back;
    RlcAm* am = AddAm(3, RxConfig());
    const rlc_time_line_stat_t& tl = rlc_->tl_stat_rlc;
    // "rlc_err 1": every data PDU goes before it is counted or stored.
    g_rlc_err_rate = 1;
    for (uint16_t sn = 0; sn < 3; sn++)
        Uplink(3, Whole(sn, Bytes(4, static_cast<uint8_t>(sn))));
    EXPECT_EQ(am->_vrr, 0);
    EXPECT_EQ(tl.rx_drb1.pdu_total_rcv_cnt, 0u);
    EXPECT_TRUE(TakePdcp().empty());
    // "rlc_err 2": every other one of a count running 1 to 100.
    g_rlc_err_rate = 2;
    for (uint16_t sn = 0; sn < 10; sn++)
        Uplink(3, Whole(sn, Bytes(4, static_cast<uint8_t>(sn))));
    EXPECT_EQ(tl.rx_drb1.pdu_total_rcv_cnt, 5u);
    g_rlc_err_rate = 0;
    am->clear_rx_pdu_buff(0, __func__, __LINE__);
    am->initStateVariables();
    TakePdcp();

    // "dec_lcg 1": every AM PDU, STATUS PDUs too, goes before anything reads it.
    dec_lcg_test_cnt = 1;
    Uplink(3, Whole(0, Bytes(4, 1)));
    Uplink(3, StatusPdu(0, {}));
    EXPECT_EQ(tl.rx_drb1.sdu_rcv_cnt, tl.total_rx_drb1.sdu_rcv_cnt);
    EXPECT_EQ(tl.rx_drb1.sts_rcv_cnt, 0u);
    EXPECT_EQ(am->_vrr, 0);
    // "dec_lcg 2": every other AM PDU.
    dec_lcg_test_cnt = 2;
    const uint32_t before = tl.rx_drb1.pdu_total_rcv_cnt;
    for (uint16_t sn = 0; sn < 4; sn++)
        Uplink(3, Whole(sn, Bytes(4, static_cast<uint8_t>(sn))));
    EXPECT_EQ(tl.rx_drb1.pdu_total_rcv_cnt - before, 2u);
    dec_lcg_test_cnt = 0;
}

TEST_F(RlcAmRxTest, IgnoredStatusPduChangesNothing) {
    SwitchesBack back;
    RlcAm* am = AddAm(3, Config(1000, 100000, 200));
    for (int i = 0; i < 3; i++) {
        Send(am, Bytes(10, static_cast<uint8_t>(i)));
        ASSERT_EQ(Grant(18).size(), 1u);
    }
    // "trlc 1".
    rlc_test = RLC_TEST__IGNORE_STATUS_PDU;
    Uplink(3, StatusPdu(3, {}));
    EXPECT_EQ(am->_vta, 0);
    EXPECT_EQ(rlc_->tl_stat_rlc.rx_drb1.sts_rcv_cnt, 0u);
    EXPECT_EQ(am->_stat_total_ctrl_rcv_cnt, 0u);
    rlc_test = 0;
    Uplink(3, StatusPdu(3, {}));
    EXPECT_EQ(am->_vta, 3);
    EXPECT_EQ(rlc_->tl_stat_rlc.rx_drb1.sts_rcv_cnt, 1u);
}

// An SDU that reassembly cannot take for want of a block is not counted as received: VR(R)
// stays at its PDU, the STATUS PDU NACKs what did not reach PDCP, and the copy the peer sends
// again brings it up once, after what came up before it.
TEST_F(RlcAmRxTest, PduWhoseSduFoundNoBlockIsNackedNotAcknowledged) {
    const std::vector<uint8_t> a = Bytes(5, 1), b = Bytes(40, 60);
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> sdus;  // of PDU 0, all whole
        size_t free_blocks;  // while PDU 0 first arrives: its own block, then one per SDU
        std::vector<std::vector<uint8_t>> first_up;
        uint16_t offset_exist, so_start;  // the NACK of SN 0
    } cases[] = {
        {"its only SDU", {a}, 1, {}, 0, 0},
        {"its second SDU", {a, b}, 2, {a}, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RlcAm* am = AddAm(3, RxConfig());
        const std::vector<uint8_t> pdu0 = build_amd_pdu(0, 0, 1, c.sdus);
        {
            RlcBlockHoard hoard(c.free_blocks);
            RlcOutputCapture out;
            Uplink(3, pdu0);
            EXPECT_TRUE(out.Contains("reassembleBlock=NULL")) << out.Text();
        }
        EXPECT_EQ(SdusOf(TakePdcp()), c.first_up);
        EXPECT_EQ(am->_vrr, 0);
        rlc_am_status_pdu_info_t info = StatusOf(am);
        ASSERT_EQ(info.nack_cnt, 1) << "ack_sn " << info.ack_sn;
        EXPECT_EQ(info.nack[0].nack_sn, 0);
        EXPECT_EQ(info.nack[0].offset_exist, c.offset_exist);
        EXPECT_EQ(info.nack[0].so_start, c.so_start);
        // Later PDUs wait behind it; the copy sent again brings up the rest, once.
        Uplink(3, Whole(1, b));
        EXPECT_TRUE(TakePdcp().empty());
        Uplink(3, pdu0);
        std::vector<std::vector<uint8_t>> rest(c.sdus.begin() + c.first_up.size(), c.sdus.end());
        rest.push_back(b);
        EXPECT_EQ(SdusOf(TakePdcp()), rest);
        EXPECT_EQ(am->_vrr, 2);
        info = StatusOf(am);
        EXPECT_EQ(info.ack_sn, 2);
        EXPECT_EQ(info.nack_cnt, 0);
        DeleteContext();
        ctxt_ = AddContext(0x41);
    }
}

// The SDU in progress at VR(R) cannot grow for want of a block (the signalling channel's long
// SDUs): the piece not taken is NACKed, what was taken before stays, and the SDU comes up whole
// once the piece comes again.
TEST_F(RlcAmRxTest, SegmentThatFindsNoBlockToGrowIsAskedAgainAndTheSduComesUpWhole) {
    RlcAm* am = AddAm(1, RxConfig());
    const std::vector<uint8_t> sdu = Bytes(4200, 9);
    const std::vector<uint8_t> head(sdu.begin(), sdu.begin() + 100),
        mid(sdu.begin() + 100, sdu.begin() + 2200), tail(sdu.begin() + 2200, sdu.end());
    Uplink(1, build_amd_pdu(0, 1, 0, {head}));
    const std::vector<uint8_t> pdu1 = build_amd_pdu(1, 3, 1, {mid});
    {
        RlcBlockHoard hoard(1);
        RlcOutputCapture out;
        Uplink(1, pdu1);
        EXPECT_TRUE(out.Contains("tmp_reassembleBlock=NULL")) << out.Text();
    }
    EXPECT_EQ(am->_vrr, 1);
    ASSERT_NE(am->reassembleBlock, nullptr);
    EXPECT_EQ(am->reassembleBlock->Length(), 100);
    const rlc_am_status_pdu_info_t info = StatusOf(am);
    ASSERT_EQ(info.nack_cnt, 1);
    EXPECT_EQ(info.nack[0].nack_sn, 1);
    Uplink(1, build_amd_pdu(2, 2, 0, {tail}));
    Uplink(1, pdu1);
    EXPECT_EQ(SdusOf(TakePdcp(), 1), std::vector<std::vector<uint8_t>>({sdu}));
    EXPECT_EQ(am->_vrr, 3);
}

// One device sending one-byte segments, never the last, for every SN of its window: what its
// receive buffer holds stays bounded (a few blocks per SN), another device's SDU still finds a
// block, and the first device's PDUs still come up intact once their bytes are all there.
TEST_F(RlcAmRxTest, TinySegmentsOfOneDeviceCannotSpendThePool) {
    RlcAm* am = AddAm(3, RxConfig(0));
    RlcRntiContext* other = AddContext(0x55);
    AddAm(3, RxConfig(0), other);
    const uint32_t free_before = MwMsgBlockPool::Instance()->FreeMsgBlocks();
    std::vector<std::vector<uint8_t>> data;
    for (uint16_t sn = 0; sn < 32; sn++)
        data.push_back(Bytes(80, static_cast<uint8_t>(sn * 3)));
    int sent = 0;
    {
        RlcOutputCapture quiet;
        for (int off = 1; off <= 58; off++) {
            for (uint16_t sn = 0; sn < 32; sn++, sent++)
                Uplink(3, Seg(sn, data[sn], off, off));
            quiet.Clear();
        }
    }
    EXPECT_EQ(sent, 1856);
    const uint32_t spent = free_before - MwMsgBlockPool::Instance()->FreeMsgBlocks();
    EXPECT_LE(spent, 32u * 3u) << "blocks held for " << sent << " segments";
    // Every byte is kept, each where its range says.
    for (uint16_t sn = 0; sn < 32; sn++) {
        ASSERT_NE(am->prx_pdu_buff[sn], nullptr);
        size_t bytes = 0;
        for (const rlc_am_rx_pdu_segment_t* e = am->prx_pdu_buff[sn]->segment_q.first();
             e != nullptr; e = RlcAmRxSegmentQueue::next_of(e)) {
            EXPECT_EQ(e->sdu[0], data[sn][e->so_start]) << "sn " << sn;
            bytes += e->li;
        }
        EXPECT_EQ(bytes, 58u) << "sn " << sn;
    }
    // Another device's SDU comes up.
    const std::vector<uint8_t> theirs = Bytes(300, 77);
    Uplink(other, 3, Whole(0, theirs));
    std::vector<PdcpEvent> up = TakePdcp();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].rnti, 0x55);
    EXPECT_EQ(up[0].data, theirs);
    // The missing bytes arrive: every PDU comes up intact, in order.
    for (uint16_t sn = 0; sn < 32; sn++) {
        Uplink(3, Seg(sn, data[sn], 59, -1));
        Uplink(3, Seg(sn, data[sn], 0, 0));
    }
    EXPECT_EQ(SdusOf(TakePdcp()), data);
    EXPECT_EQ(am->_vrr, 32);
    EXPECT_EQ(rlc_->DeleteRntiContext(0x55, 0), 0);
}

}  // namespace
