/*
 * Checks the receive path: PDUs from RLC go in through SendPduInd, and their SDUs come out at DDC
 * or, for the signalling bearer, at RRC. The first byte of a PDU is its SN, which PDCP strips. An
 * AM entity extends it to a COUNT of 256 * rx_hfn + SN; accepted normal PDUs go up at once, while
 * re-establishment ones wait for the gaps below them. That state carries over from step to step,
 * so the order of the steps is part of each case. The last tests cover RLC's own requests,
 * re-establishment and on-demand SPS.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pdcp_drb_am.h"
#include "support/pdcp_test_support.h"

namespace {

class PdcpUplinkTest : public PdcpTest {
protected:
    void SetUp() override {
        PdcpTest::SetUp();
        DefaultDevice(0x20);  // lc 1 SRB, lc 3 AM, lc 5 UM
    }
    PdcpDrbAm* Am() { return static_cast<PdcpDrbAm*>(Entity(0x20, 3)); }
    // An AM PDU whose SDU is one byte, the SN itself, so deliveries name their SN.
    void Am(uint8_t sn, uint8_t is_reest) { SendPduInd(0x20, 3, {sn, sn}, is_reest); }
    // The SDUs DDC received (first byte each), checking the indications' records.
    std::vector<int> Delivered() {
        // Each call empties DDC's queue, so the result is what came since the last call, and a
        // bare call discards it. An SDU without data shows as -1, which no byte can equal.
        std::vector<int> out;
        for (const PdcpSent& s : Took(ddc_)) {
            EXPECT_EQ(s.id, PDCP_DDC_DATA_IND);
            auto ind = s.rec<pdcp_ddc_data_ind_t>();
            EXPECT_EQ(ind.rnti, 0x20);
            EXPECT_EQ(ind.data_leng, s.data.size());
            out.push_back(s.data.empty() ? -1 : s.data[0]);
        }
        return out;
    }
    using V = std::vector<int>;
};

TEST_F(PdcpUplinkTest, NewAmEntityAcceptsTheWindowAfter255Only) {
    // The distance from the last SN, modulo 256, decides, and a new entity acts as if 255 had been
    // last: 128 is 129 ahead and refused, 0 is 1 ahead and taken, its repeat is 0 ahead and
    // refused, 127 is then 127 ahead and taken.
    struct Case {
        uint8_t sn;
        bool accepted;
    } cases[] = {{128, false}, {200, false}, {255, false}, {0, true},
                 {0, false},   {127, true},  {128, true}};
    // 0 then its repeat; 127 moves the window on, so 128 then lies inside it.
    for (const Case& c : cases) {
        PdcpOutputCapture out;
        const PdcpPoolCounts before = PdcpPoolCounts::Now();
        Am(c.sn, 0);
        EXPECT_EQ(Delivered().size(), c.accepted ? 1u : 0u) << "sn " << int(c.sn);
        if (!c.accepted) {
            EXPECT_TRUE(out.Contains("out-window rcv_sn=" + std::to_string(c.sn))) << out.Text();
            EXPECT_EQ(PdcpPoolCounts::Now().msgBlocks, before.msgBlocks);
        }
    }
}

TEST_F(PdcpUplinkTest, CountGoesOnTo256AfterSn255) {
    PdcpDrbAm* am = Am();
    for (int sn = 0; sn < 256; sn++)
        Am(static_cast<uint8_t>(sn), 0);
    EXPECT_EQ(Delivered().size(), 256u);
    // COUNT 255 was the last, so the next is 256: hyperframe 1, SN 0.
    EXPECT_EQ(am->rx_hfn, 1u);
    EXPECT_EQ(am->next_rx_sn, 0);
    EXPECT_EQ(am->last_submitted_rx_sn, 255);
    // SN 0 again, but one ahead of 255, so it is COUNT 256 and not a repeat.
    Am(0, 0);
    EXPECT_EQ(Delivered(), V{0});
    EXPECT_EQ(am->rx_hfn, 1u);  // COUNT 256: next is 257
    EXPECT_EQ(am->next_rx_sn, 1);
    EXPECT_EQ(am->last_submitted_rx_sn, 0);
}

TEST_F(PdcpUplinkTest, ReestablishmentReordersByCount) {
    for (uint8_t sn = 0; sn <= 4; sn++)
        Am(sn, 0);
    Delivered();
    ASSERT_EQ(Am()->last_submitted_rx_sn, 4);
    Am(7, 1);
    Am(6, 1);
    EXPECT_TRUE(Delivered().empty());
    EXPECT_EQ(Am()->reorder_count(), 2u);
    Am(5, 1);
    EXPECT_EQ(Delivered(), (V{5, 6, 7}));
    EXPECT_EQ(Am()->last_submitted_rx_sn, 7);
    EXPECT_EQ(pdcp_->m_reorder_pdu_pool->GetCount(), 0u);
}

TEST_F(PdcpUplinkTest, NextNormalPduFlushesWhatWaitsBelowIt) {
    Am(0, 0);
    Delivered();
    // Not the next one: it waits even with nothing else waiting.
    Am(3, 1);
    Am(2, 1);
    EXPECT_TRUE(Delivered().empty());
    // A normal PDU ends the waiting: 2 and 3 go up before 5 although 1 and 4 have not come.
    Am(5, 0);
    EXPECT_EQ(Delivered(), (V{2, 3, 5}));
    EXPECT_EQ(Am()->last_submitted_rx_sn, 5);
    EXPECT_EQ(Am()->reorder_count(), 0u);
}

TEST_F(PdcpUplinkTest, NormalPduOfAWaitingCountIsReleasedAndTheWaitingCopyGoes) {
    Am(0, 0);
    Delivered();
    SendPduInd(0x20, 3, {3, 0xAA}, 1);
    SendPduInd(0x20, 3, {4, 0xBB}, 1);
    // The differing bytes tell the copies apart: the waiting 0xAA goes up, the normal PDU's 0xCC
    // is dropped, and 4 follows because it is next after 3.
    SendPduInd(0x20, 3, {3, 0xCC}, 0);
    std::vector<PdcpSent> got = Took(ddc_);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data, std::vector<uint8_t>{0xAA});
    EXPECT_EQ(got[1].data, std::vector<uint8_t>{0xBB});
    EXPECT_EQ(Am()->last_submitted_rx_sn, 4);
}

TEST_F(PdcpUplinkTest, RepeatOfAWaitingCountIsReleasedSoNothingIsBlockedOrDoubled) {
    Am(0, 0);
    Delivered();
    Am(3, 1);
    // The repeat must not take a second place in the list; the count below stays 2, for 3 and 4.
    Am(3, 1);
    Am(4, 1);
    EXPECT_EQ(Am()->reorder_count(), 2u);
    Am(1, 1);
    EXPECT_EQ(Delivered(), V{1});
    Am(2, 1);
    EXPECT_EQ(Delivered(), (V{2, 3, 4}));
    EXPECT_EQ(Am()->last_submitted_rx_sn, 4);
    Am(5, 0);
    EXPECT_EQ(Delivered(), V{5});
}

// Sequence numbers that pass 255 during or around re-establishment keep their hyperframe:
// whatever order they come in, each SDU goes up once in COUNT order and the receive state
// stands where the last COUNT leaves it.
TEST_F(PdcpUplinkTest, HyperframeFollowsSequenceNumbersAcrossTheWrap) {
    struct Step {
        uint8_t sn;
        uint8_t is_reest;
    };
    struct Case {
        const char* name;
        int delivered_before;  // SNs 0 to this one delivered normally first
        std::vector<Step> steps;
        V delivered;
        uint32_t rx_hfn;
        uint16_t next_rx_sn;
    };
    // After 249, SN 3 is 10 ahead and so COUNT 259, while 252 is still COUNT 252. The first case
    // then ends with normal 4 as COUNT 260, and the next, 261, is hyperframe 1 and SN 5.
    const Case cases[] = {
        {"reest 3 then 252, normal 4", 249, {{3, 1}, {252, 1}, {4, 0}}, {252, 3, 4}, 1, 5},
        {"reest 252 then 3, normal 4", 249, {{252, 1}, {3, 1}, {4, 0}}, {252, 3, 4}, 1, 5},
        {"reest 0 then 255, normal 1", 253, {{0, 1}, {255, 1}, {1, 0}}, {255, 0, 1}, 1, 2},
        {"reest 254 then 0, 255", 253, {{254, 1}, {0, 1}, {255, 1}}, {254, 255, 0}, 1, 1},
        {"normal skip over 0", 249, {{3, 0}, {4, 0}}, {3, 4}, 1, 5},
    };
    // A device of its own for each case, so that it begins with a fresh AM entity and nothing from
    // the case before.
    uint16_t rnti = 0x40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultDevice(rnti);
        auto* am = static_cast<PdcpDrbAm*>(Entity(rnti, 3));
        ASSERT_NE(am, nullptr);
        for (int sn = 0; sn <= c.delivered_before; sn++)
            SendPduInd(rnti, 3, {static_cast<uint8_t>(sn), static_cast<uint8_t>(sn)}, 0);
        std::vector<PdcpSent> before = Took(ddc_);
        ASSERT_EQ(before.size(), static_cast<size_t>(c.delivered_before + 1));
        V got;
        for (const Step& st : c.steps) {
            SendPduInd(rnti, 3, {st.sn, st.sn}, st.is_reest);
            for (const PdcpSent& s : Took(ddc_))
                got.push_back(s.data.empty() ? -1 : s.data[0]);
        }
        EXPECT_EQ(got, c.delivered);
        EXPECT_EQ(am->rx_hfn, c.rx_hfn);
        EXPECT_EQ(am->next_rx_sn, c.next_rx_sn);
        EXPECT_EQ(am->reorder_count(), 0u);
        rnti++;
    }
    EXPECT_EQ(pdcp_->m_reorder_pdu_pool->GetCount(), 0u);
}

TEST_F(PdcpUplinkTest, SignallingBearerDropsReestablishmentPdusAndPassesOthersToRrc) {
    PdcpOutputCapture out;
    // Dropped for its re-establishment flag alone; the logged length 3 still counts the SN byte,
    // while the 2 reported to RRC below does not.
    SendPduInd(0x20, 1, {9, 0x31, 0x32}, 1);
    EXPECT_TRUE(out.Contains("lcid=1 rcv_PDCP_SN=9 is_reset=1 so discard [len=3]"));
    EXPECT_TRUE(Took(rrc_).empty());
    SendPduInd(0x20, 1, {10, 0x31, 0x32}, 0);
    std::vector<PdcpSent> got = Took(rrc_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, PDCP_RRC_PDU_IND);
    auto ind = got[0].rec<pdcp_rrc_pdu_ind_t>();
    EXPECT_EQ(ind.rnti, 0x20);
    EXPECT_EQ(ind.lc_id, 1);
    EXPECT_EQ(ind.pdu_leng, 2u);
    EXPECT_EQ(got[0].data, (std::vector<uint8_t>{0x31, 0x32}));
    EXPECT_EQ(Entity(0x20, 1)->rcv_rx_sn, 10);
}

TEST_F(PdcpUplinkTest, UmDeliversEveryPduAndMarksGaps) {
    // The SN right after the previous one is no gap. The second 3 counts as one because 4 was
    // expected, yet it is delivered like the rest, and the re-establishment flag makes no PDU
    // wait.
    struct Case {
        uint8_t sn;
        bool gap;
    } cases[] = {{0, false}, {1, false}, {3, true}, {3, true}, {4, false}, {200, true}};
    for (const Case& c : cases) {
        PdcpOutputCapture out;
        SendPduInd(0x20, 5, {c.sn, 0x70, 0x71}, 1);
        std::vector<PdcpSent> got = Took(ddc_);
        ASSERT_EQ(got.size(), 1u);
        auto ind = got[0].rec<pdcp_ddc_data_ind_t>();
        EXPECT_EQ(ind.rb_id, 3);
        EXPECT_EQ(ind.data_leng, 2);
        EXPECT_EQ(out.Contains("rcv PDCP_SN=" + std::to_string(c.sn) + " prev_rx_sn="), c.gap)
            << "sn " << int(c.sn) << out.Text();
    }
}

TEST_F(PdcpUplinkTest, PdusWithoutTheirSnOrEntityAreRefusedAndReleased) {
    // Device 0x21 is not configured, and 0x20 has entities on lc 1, 3 and 5 alone; the empty PDUs
    // go to each of those three, so the check for the SN byte is seen on SRB, AM and UM.
    struct Case {
        uint16_t rnti;
        uint8_t lc_id;
        std::vector<uint8_t> pdu;
        const char* line;
    } cases[] = {
        {0x21, 3, {1, 2}, "r=0x21 l=0 not exist"}, {0x20, 4, {1, 2}, "lc_id=4 not exist"},
        {0x20, 6, {1, 2}, "lc_id=6 not exist"},    {0x20, 255, {1, 2}, "lc_id=255 not exist"},
        {0x20, 1, {}, "without its SN"},           {0x20, 3, {}, "without its SN"},
        {0x20, 5, {}, "without its SN"},
    };
    for (const Case& c : cases) {
        PdcpOutputCapture out;
        const PdcpPoolCounts before = PdcpPoolCounts::Now();
        SendPduInd(c.rnti, c.lc_id, c.pdu);
        EXPECT_TRUE(out.Contains(c.line)) << c.line << "\n" << out.Text();
        EXPECT_TRUE(out.Contains("release mblk=0x")) << out.Text();
        EXPECT_EQ(PdcpPoolCounts::Now().msgBlocks, before.msgBlocks);
    }
    EXPECT_TRUE(Took(ddc_).empty());
    EXPECT_TRUE(Took(rrc_).empty());
}

TEST_F(PdcpUplinkTest, RlcReestablishmentSetsSuspendedUmEntitiesOnly) {
    ASSERT_EQ(Config(0x20, 4, 3, 2, 2), 0u);  // a second UM entity, left unsuspended below
    EXPECT_EQ(LinkReq(RRC_PDCP_SUSPEND_REQ, 0x20), 0);
    // The suspend request names the device and no bearer, so this entity's flag is cleared by hand
    // to tell suspended from not.
    Entity(0x20, 4)->is_suspend = 0;
    rlc_pdcp_reestablish_req_t req{};
    req.rnti = 0x20;
    // A different value per lc shows which slot was read: lc 5 must end at 15, and lc 4 would show
    // 14 if it were set.
    for (int lc = 0; lc < 8; lc++)
        req.next_tx_sn[lc] = static_cast<uint8_t>(10 + lc);
    Send(RLC_PDCP_REESTABLISH_REQ, req);
    std::vector<PdcpSent> got = Took(rlc_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, PDCP_RLC_REESTABLISH_RSP);
    auto rsp = got[0].rec<pdcp_rlc_reestablish_rsp_t>();
    EXPECT_EQ(rsp.rnti, 0x20);
    EXPECT_EQ(rsp.result, 0);
    EXPECT_EQ(Entity(0x20, 5)->next_tx_sn, 15);  // suspended UM
    EXPECT_EQ(Entity(0x20, 4)->next_tx_sn, 0);   // UM, not suspended
    EXPECT_EQ(Entity(0x20, 3)->next_tx_sn, 0);   // AM
    EXPECT_EQ(Entity(0x20, 1)->next_tx_sn, 0);   // SRB
    req.rnti = 0x99;
    Send(RLC_PDCP_REESTABLISH_REQ, req);
    got = Took(rlc_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rec<pdcp_rlc_reestablish_rsp_t>().rnti, 0x99);
    EXPECT_EQ(got[0].rec<pdcp_rlc_reestablish_rsp_t>().result, 1);
}

TEST_F(PdcpUplinkTest, OnDemandSpsRequestGoesToTheDataBearer) {
    // Each refused row differs from the last, accepted one in a single field: an lc without an
    // entity, an offset of 3, or eb_id 33.
    struct Case {
        uint8_t lc_id;
        uint8_t data_offset;
        int8_t eb_id;
        bool taken;
    } cases[] = {{4, 4, 1, false}, {3, 3, 1, false}, {3, 4, 33, false}, {3, 4, 1, true}};
    for (const Case& c : cases) {
        rlc_pdcp_sps_data_req_t req{};
        req.rnti = 0x20;
        req.eb_id = c.eb_id;
        req.report_msg_type = 0x507;
        req.data_offset = c.data_offset;
        req.eb_sn = 1;
        req.data_leng = 2;
        req.svc_id = 3;
        req.lc_id = c.lc_id;
        Send(RLC_PDCP_SPS_ONDEMAND_REQ, req, {0x61, 0x62});
        std::vector<PdcpSent> got = Took(rlc_);
        ASSERT_EQ(got.size(), c.taken ? 1u : 0u) << "lc " << int(c.lc_id);
        if (c.taken) {
            auto r = got[0].rec<pdcp_rlc_pdu_req_t>();
            EXPECT_EQ(r.lc_id, 3);
            EXPECT_EQ(r.report_msg_type, 0x507);
            EXPECT_EQ(r.eb_sn, 1);
            // The leading 0 is the SN: the refused requests used no number up, so the first one
            // taken gets 0.
            EXPECT_EQ(got[0].data, (std::vector<uint8_t>{0, 0x61, 0x62}));
        }
    }
    EXPECT_EQ(pdcp_->tl_stat().tx_drb1.sps_rcv_cnt, 1);
    EXPECT_EQ(pdcp_->tl_stat().total_tx_drb1.sps_rcv_cnt, 1);
}

}  // namespace
