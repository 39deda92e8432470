// The acknowledged-mode entity's life at RRC's and the task's request: suspension,
// re-establishment of SRB1 and DRB1 (transmit SDUs dropped, rewound or expired, the receive
// walk, the pending STATUS withdrawn) and the one-second SDU discard tick.
#include <gtest/gtest.h>

#include <vector>

#include "pdcp_msg.h"
#include "rlc_am.h"
#include "rlc_buffer_stat.h"
#include "support/amd_pdu_parser.h"
#include "support/rlc_am_fixture.h"

namespace {

class RlcAmStateTest : public RlcAmTest {
protected:
    // One SDU with a discard time (ms, 0: none) and a report request.
    void SendTimed(RlcAm* am, size_t len, uint8_t first, uint32_t discard_ms, uint16_t report = 0) {
        MwMsgBlock* mblk =
            MakeBlock(Bytes(len, first), PDCP_RLC_PDU_REQ, sizeof(pdcp_rlc_pdu_req_t));
        ASSERT_NE(mblk, nullptr);
        auto* req = static_cast<pdcp_rlc_pdu_req_t*>(mblk->GetParam());
        req->rnti = ctxt_->rnti;
        req->lc_id = am->ctxt_id;
        req->eb_id = 5;
        req->pdu_leng = static_cast<uint16_t>(len);
        req->report_msg_type = report;
        req->discard_timeout = discard_ms;
        am->rcv_pdu_req(mblk);
    }
    struct Report {
        uint16_t id;
        int result;
    };
    // Delivery reports and confirmations that reached PDCP since the last call.
    std::vector<Report> TakeReports() {
        std::vector<Report> out;
        for (MwMsgBlock* mblk : pdcp_.TakeAll()) {
            if (mblk->GetMsgID() == RLC_PDCP_REPORT_CNF)
                out.push_back({RLC_PDCP_REPORT_CNF,
                               static_cast<rlc_pdcp_report_cnf_t*>(mblk->GetParam())->result});
            else if (mblk->GetMsgID() == RLC_PDCP_PDU_CNF)
                out.push_back(
                    {RLC_PDCP_PDU_CNF, static_cast<rlc_pdcp_pdu_cnf_t*>(mblk->GetParam())->result});
            mblk->Release();
        }
        return out;
    }
    static int CountOf(const std::vector<Report>& r, uint16_t id, int result) {
        int n = 0;
        for (const Report& e : r)
            n += e.id == id && e.result == result;
        return n;
    }
    // The channel books exactly the unsent bytes of the SDUs still queued.
    static void ExpectBookedAsQueued(RlcAm* am) {
        uint32_t bytes = 0;
        uint32_t count = 0;
        for (rlc_sdu_buff_t* s = am->tx_sdu_q.first(); s != nullptr; s = RlcSduQueue::next_of(s)) {
            const uint32_t unsent = s->leng - static_cast<uint32_t>(s->sdu_pos - s->sdu);
            bytes += unsent;
            count += unsent > 0;
        }
        EXPECT_EQ(am->buf_stat->tx_data_sdu_size, bytes);
        EXPECT_EQ(am->buf_stat->tx_data_sdu_cnt, count);
    }
    void Tick() { rlc_->timeout_discard_timer(); }
};

TEST_F(RlcAmStateTest, InitialStateComesBackWithReestablishmentAndSuspendChangesNothingElse) {
    RlcAm* am = AddAm(3, Config(1, 100000, 200));
    EXPECT_EQ(am->_vtms, 32);
    EXPECT_EQ(am->_vrx, -1);
    EXPECT_EQ(am->_poll_sn, -1);
    Send(am, Bytes(10, 0));
    Send(am, Bytes(40, 1));
    ASSERT_FALSE(Grant(30).empty());
    ASSERT_NE(am->_poll_retx_timer, nullptr);
    const uint16_t vts = am->_vts;
    ASSERT_GT(vts, 0);

    am->suspend();
    EXPECT_EQ(am->is_suspend, 1);
    EXPECT_EQ(am->_poll_retx_timer, nullptr);
    EXPECT_EQ(am->_vts, vts);
    EXPECT_EQ(am->GetTxSduCount(), 2u);
    EXPECT_NE(am->ptx_pdu_buff[0], nullptr) << "buffers stay";

    am->reestablish();
    EXPECT_EQ(am->is_suspend, 1) << "re-establishment leaves the suspension";
    EXPECT_EQ(am->_vts, 0);
    EXPECT_EQ(am->_vtms, 32);
    EXPECT_EQ(am->_vrx, -1);
    EXPECT_EQ(am->_poll_sn, -1);
    EXPECT_EQ(am->ptx_pdu_buff[0], nullptr);
    EXPECT_EQ(am->GetTxSduCount(), 2u) << "DRB1 keeps SDUs without a discard time";
    ExpectBookedAsQueued(am);
    TakeReports();
}

// Everything sent, the poll unanswered: a suspension stops t-PollRetransmit, and once resumed
// the first discard tick starts it again, so that its expiry sends the polled PDU again.
TEST_F(RlcAmStateTest, PollUnansweredAcrossASuspensionIsRetransmittedAfterResumption) {
    RlcAm* am = AddAm(3, Config(1, 100000, 200));
    Send(am, Bytes(10, 0));
    ASSERT_EQ(Grant(30).size(), 1u);
    ASSERT_NE(am->_poll_retx_timer, nullptr);
    am->suspend();
    EXPECT_EQ(am->_poll_retx_timer, nullptr);
    am->is_suspend = 0;  // resumed, as RRC's resumption does
    Tick();
    ASSERT_NE(am->_poll_retx_timer, nullptr) << "the poll's timer never runs again";
    Expire(4);
    std::vector<ParsedAmdPdu> again = Grant(30);
    ASSERT_EQ(again.size(), 1u) << "the polled PDU is not sent again";
    EXPECT_EQ(again[0].sn, 0);
    EXPECT_EQ(again[0].p, 1);
    TakeReports();
}

// A gap whose t-Reordering found no timer entry is still owed one after a suspension: the
// first discard tick after the resumption starts it.
TEST_F(RlcAmStateTest, ReorderingOwedBeforeASuspensionStartsAfterResumption) {
    rlc_am_config_t c = Config();
    c.t_reordering = 150;
    RlcAm* am = AddAm(3, c);
    // PDU 1 of a gap at 0, taken with only its own block free: its timer finds no entry.
    Uplink(3, build_amd_pdu(1, 0, 0, {Bytes(20, 1)}), 1);
    ASSERT_EQ(am->_vrh, 2);
    ASSERT_EQ(am->_reordering_timer, nullptr);
    am->suspend();
    am->is_suspend = 0;
    Tick();
    EXPECT_NE(am->_reordering_timer, nullptr) << "the gap at SN 0 is never reported";
    TakeReports();
}

TEST_F(RlcAmStateTest, Srb1ReestablishmentDropsEverySduSentOrNotWithResult14) {
    RlcAm* am = AddAm(1);
    SendTimed(am, 40, 0, 0, 0x0101);
    SendTimed(am, 10, 1, 0);
    SendTimed(am, 10, 2, 0, 0x0102);
    ASSERT_FALSE(Grant(20, 1).empty());
    TakeReports();
    am->reestablish();
    EXPECT_EQ(am->GetTxSduCount(), 0u);
    const std::vector<Report> r = TakeReports();
    EXPECT_EQ(CountOf(r, RLC_PDCP_REPORT_CNF, RLC_REPORT_DISCONNECTED), 2);
    EXPECT_EQ(am->buf_stat->all_size, 0u);
}

TEST_F(RlcAmStateTest, Drb1ReestablishmentRewindsLiveSdusAndDropsExpiredOnes) {
    RlcAm* am = AddAm(3);
    SendTimed(am, 20, 0, 800, 0x0103);  // sent whole, then expires
    SendTimed(am, 100, 1, 5000);        // partly sent, kept
    SendTimed(am, 30, 2, 0);            // never sent, kept
    ASSERT_FALSE(Grant(60).empty());
    TakeReports();
    Tick();
    EXPECT_EQ(am->GetTxSduCount(), 3u) << "a sent expired SDU on an active entity stops the pass";
    EXPECT_TRUE(TakeReports().empty());

    am->reestablish();
    ASSERT_EQ(am->GetTxSduCount(), 2u);
    const std::vector<Report> r = TakeReports();
    EXPECT_EQ(CountOf(r, RLC_PDCP_REPORT_CNF, RLC_REPORT_DISCARDTIMEOUT), 1);
    EXPECT_EQ(CountOf(r, RLC_PDCP_PDU_CNF, RLC_REPORT_DISCARDTIMEOUT), 1);
    for (rlc_sdu_buff_t* s = am->tx_sdu_q.first(); s != nullptr; s = RlcSduQueue::next_of(s)) {
        EXPECT_EQ(s->sdu_pos, s->sdu) << "rewound to the first byte";
        EXPECT_EQ(s->ack_leng, 0);
    }
    EXPECT_EQ(am->buf_stat->tx_data_sdu_size, 130u);
    ExpectBookedAsQueued(am);
    // Everything goes out again from the first byte.
    std::vector<ParsedAmdPdu> out = Grant(200);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].sn, 0);
    EXPECT_EQ(out[0].data[0], 1);
    TakeReports();
}

TEST_F(RlcAmStateTest, DiscardTickDropsUnsentSdusWhenTheirTimeRunsOut) {
    const struct {
        uint32_t ms;
        int dropped_at;  // tick, 0: never
    } cases[] = {{1500, 2}, {800, 1}, {1000, 1}, {0, 0}};
    for (const auto& c : cases) {
        RlcAm* am = AddAm(3);
        SendTimed(am, 10, 0, c.ms, 0x0104);
        for (int tick = 1; tick <= 3; tick++) {
            Tick();
            const bool gone = c.dropped_at != 0 && tick >= c.dropped_at;
            EXPECT_EQ(am->GetTxSduCount(), gone ? 0u : 1u) << c.ms << " ms, tick " << tick;
        }
        const std::vector<Report> r = TakeReports();
        EXPECT_EQ(CountOf(r, RLC_PDCP_REPORT_CNF, RLC_REPORT_DISCARDTIMEOUT), c.dropped_at ? 1 : 0);
        EXPECT_EQ(am->buf_stat->all_size, c.dropped_at ? 0u : 10u);
        DeleteContext();
        TakeReports();
        ctxt_ = AddContext(0x41);
    }
}

TEST_F(RlcAmStateTest, HalfSentExpiredSduOnAnActiveEntityHoldsItselfAndThoseBehind) {
    RlcAm* am = AddAm(3);
    SendTimed(am, 100, 0, 800);
    SendTimed(am, 10, 1, 800);
    ASSERT_FALSE(Grant(40).empty());
    Tick();
    EXPECT_EQ(am->GetTxSduCount(), 2u);
    EXPECT_TRUE(TakeReports().empty());
    ExpectBookedAsQueued(am);
}

TEST_F(RlcAmStateTest, SuspendedExpiredPartlySentSduIsReportedOnceAndDroppedSilentlyLater) {
    RlcAm* am = AddAm(3);
    SendTimed(am, 100, 0, 800, 0x0105);
    ASSERT_FALSE(Grant(40).empty());
    TakeReports();
    am->suspend();
    Tick();
    std::vector<Report> r = TakeReports();
    EXPECT_EQ(CountOf(r, RLC_PDCP_REPORT_CNF, RLC_REPORT_DISCARDTIMEOUT), 1);
    EXPECT_EQ(CountOf(r, RLC_PDCP_PDU_CNF, RLC_REPORT_DISCARDTIMEOUT), 1);
    EXPECT_EQ(am->GetTxSduCount(), 1u) << "it stays queued";
    Tick();
    EXPECT_TRUE(TakeReports().empty()) << "reported once";
    am->reestablish();
    EXPECT_EQ(am->GetTxSduCount(), 0u);
    EXPECT_TRUE(TakeReports().empty()) << "no second report";
    EXPECT_EQ(am->buf_stat->all_size, 0u);
}

TEST_F(RlcAmStateTest, ReceiveWalkDeliversWhatCanStillBeCompletedMarkedAsReestablishment) {
    RlcAm* am = AddAm(3);
    // The poll of PDU 3 books a STATUS PDU.
    for (uint16_t sn = 0; sn < 4; sn++)
        Uplink(3, build_amd_pdu(sn, 0, sn == 3, {Bytes(8, static_cast<uint8_t>(sn))}));
    // PDU 4 starts an SDU; 5 is missing; 6 holds a middle part, 7 a whole SDU.
    Uplink(3, build_amd_pdu(4, 1, 0, {Bytes(8, 40)}));
    Uplink(3, build_amd_pdu(6, 3, 0, {Bytes(8, 60)}));
    Uplink(3, build_amd_pdu(7, 0, 0, {Bytes(8, 70)}));
    ASSERT_EQ(am->_vrr, 5);
    ASSERT_NE(am->reassembleBlock, nullptr) << "the SDU of PDU 4 is in progress";
    ASSERT_EQ(SdusOf(TakePdcp()).size(), 4u);
    ASSERT_GT(am->buf_stat->get_control_pdu_size(), 0u) << "a STATUS PDU is pending";

    am->reestablish();
    std::vector<MwMsgBlock*> up = pdcp_.TakeAll();
    std::vector<std::vector<uint8_t>> delivered;
    for (MwMsgBlock* mblk : up) {
        if (mblk->GetMsgID() == RLC_PDCP_PDU_IND) {
            EXPECT_EQ(static_cast<rlc_pdcp_pdu_ind_t*>(mblk->GetParam())->is_reest, 1);
            delivered.push_back(DataOf(mblk));
        }
        mblk->Release();
    }
    ASSERT_EQ(delivered.size(), 1u) << "only the whole SDU of PDU 7";
    EXPECT_EQ(delivered[0], Bytes(8, 70));
    EXPECT_EQ(am->reassembleBlock, nullptr);
    EXPECT_EQ(am->buf_stat->get_control_pdu_size(), 0u) << "the pending STATUS is withdrawn";
    EXPECT_EQ(am->buf_stat->get_control_pdu_count(), 0u);
    for (int sn = 0; sn < RLC_AM_SN_MOD; sn++)
        EXPECT_EQ(am->prx_pdu_buff[sn], nullptr) << sn;
    EXPECT_EQ(am->_vrr, 0);
}

// An SDU whose middle bytes never arrived is never joined across the hole: neither a PDU that
// is missing altogether nor a PDU whose stored data stops short of its end may let the SDU in
// progress take the next PDU's last part. The whole SDU behind it still goes up.
TEST_F(RlcAmStateTest, ReceiveWalkNeverJoinsAnSduAcrossMissingBytes) {
    std::vector<uint8_t> x(200);
    for (size_t i = 0; i < x.size(); i++)
        x[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> head(x.begin(), x.begin() + 100);
    const std::vector<uint8_t> tail(x.begin() + 150, x.end());
    const std::vector<uint8_t> y = Bytes(12, 90);
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> pdus;
        uint16_t vrr;  // after reception
    };
    const Case cases[] = {
        // PDU 0 holds x[0..149], of which only [0-99] arrived; PDU 1 holds the tail.
        {"pdu stops short",
         {build_amd_pdu(0, 1, 0, {head}, 1, 0, 0), build_amd_pdu(1, 2, 0, {tail}),
          build_amd_pdu(2, 0, 0, {y})},
         0},
        // PDU 0 holds x[0..99] whole, PDU 1 (x[100..149]) is lost, PDU 2 holds the tail.
        {"pdu missing",
         {build_amd_pdu(0, 1, 0, {head}), build_amd_pdu(2, 2, 0, {tail}),
          build_amd_pdu(3, 0, 0, {y})},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RlcAm* am = AddAm(3);
        for (const std::vector<uint8_t>& pdu : c.pdus)
            Uplink(3, pdu);
        ASSERT_EQ(am->_vrr, c.vrr);
        ASSERT_NE(am->reassembleBlock, nullptr) << "x is in progress";
        ASSERT_TRUE(SdusOf(TakePdcp()).empty());

        am->reestablish();
        std::vector<std::vector<uint8_t>> delivered;
        for (MwMsgBlock* mblk : pdcp_.TakeAll()) {
            if (mblk->GetMsgID() == RLC_PDCP_PDU_IND) {
                EXPECT_EQ(static_cast<rlc_pdcp_pdu_ind_t*>(mblk->GetParam())->is_reest, 1);
                delivered.push_back(DataOf(mblk));
            }
            mblk->Release();
        }
        ASSERT_EQ(delivered.size(), 1u) << "only y, never x's head joined to its tail";
        EXPECT_EQ(delivered[0], y);
        EXPECT_EQ(am->reassembleBlock, nullptr);
        DeleteContext();
        ctxt_ = AddContext(0x41);
    }
}

}  // namespace
