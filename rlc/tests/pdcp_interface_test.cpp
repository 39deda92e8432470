/*
 * Tests the messages between PDCP and the RLC task in both directions. Requests are built as
 * blocks with a typed record and mostly go in through ProcessMblk, while messages to PDCP are sent
 * by calling the interface object directly. Recording tasks stand in for PDCP, RRC and the MAC,
 * and the tests look at the blocks that end up in their queues. Block ownership runs through all
 * of it: a block taken from a queue is released by the test, and several tests compare pool counts
 * before and after to prove that a refused request gave its block back.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "rlc_entity.h"
#include "rlc_msg.h"
#include "rlc_pdcp.h"
#include "rlc_upper_msg.h"
#include "support/rlc_test_support.h"
#include "support/rlc_time_line_twins.h"

namespace {

class PdcpInterfaceTest : public RlcTest {
protected:
    // A block from PDCP with record rec.
    template <typename T>
    MwMsgBlock* FromPdcp(uint16_t id, const T& rec, size_t data_len = 0) {
        // The record size comes from T, so the handler sees a complete record. Tests of short or
        // absent records build their blocks with MakeBlock instead.
        MwMsgBlock* mblk = MakeBlock(Bytes(data_len, 0x40), id, sizeof(T));
        memcpy(mblk->GetParam(), &rec, sizeof(T));
        return mblk;
    }
    static std::vector<MwMsgBlock*> Take(RlcRecordingTask& t) { return t.TakeAll(); }
    static void ReleaseAll(std::vector<MwMsgBlock*>& v) {
        for (MwMsgBlock* m : v)
            m->Release();
        // The pointers are dead after the release, so the vector is emptied to keep a later loop
        // from using them.
        v.clear();
    }
};

// Stands in for a channel's entity and counts the requests that reach it. The entity owns the
// block it receives, so it must release it or the pool comparison fails.
struct UnknownEntity : RlcEntity {
    void rcv_pdu_req(MwMsgBlock* mblk) override {
        got++;
        mblk->Release();
    }
    int got = 0;
};

TEST_F(PdcpInterfaceTest, PduIndicationAboveTheMaximumIsDroppedExceptOnSrb1) {
    // The limit is 2051 bytes: 2051 passes and 2052 is dropped on lcid 3. On lcid 1 even 2100
    // pass, while lcid 5 has no such exception.
    struct Case {
        uint8_t lcid;
        uint16_t len;
        bool passed;
    } cases[] = {
        {3, 2100, false}, {3, 2052, false}, {3, 2051, true}, {1, 2100, true}, {5, 2100, false}};
    for (const Case& c : cases) {
        RlcOutputCapture out;
        // Reset for each case, or the 2051 recorded by the third one would still stand when the
        // lcid 1 case expects 0.
        rlc_->max_pdu_ind_len = 0;
        rlc_->m_pdcpInterface->snd_rlc_pdcp_pdu_ind(MakeBlock(Bytes(c.len, 1)), 0x21, 0, c.lcid,
                                                    c.len, 1);
        std::vector<MwMsgBlock*> got = Take(pdcp_);
        ASSERT_EQ(got.size(), c.passed ? 1u : 0u) << "lcid " << int(c.lcid) << " len " << c.len;
        if (c.passed) {
            auto* ind = static_cast<rlc_pdcp_pdu_ind_t*>(got[0]->GetParam());
            EXPECT_EQ(got[0]->GetMsgID(), RLC_PDCP_PDU_IND);
            EXPECT_EQ(ind->rnti, 0x21);
            EXPECT_EQ(ind->lc_id, c.lcid);
            EXPECT_EQ(ind->pdu_leng, c.len);
            EXPECT_EQ(ind->is_reest, 1);
            EXPECT_EQ(got[0]->Length(), c.len);
            // lcid 1 does not count towards the longest SDU of the other channels.
            EXPECT_EQ(rlc_->max_pdu_ind_len.load(), c.lcid == 1 ? 0 : c.len);
        } else {
            EXPECT_TRUE(out.Contains("max=2051"));
        }
        ReleaseAll(got);
    }
}

TEST_F(PdcpInterfaceTest, PduRequestForMissingContextOrChannelIsReleased) {
    RlcRntiContext* ctxt = AddContext(0x40);
    auto* e = AddEntity<UnknownEntity>(ctxt, 3, rlc_config_type_am);
    // The rows cover a context that does not exist, then lcids without an entity in a context that
    // does, then lcid 0 with and without a context, and last the one request that reaches the
    // entity.
    struct Case {
        uint16_t rnti;
        uint8_t lcid;
        int reached;
        size_t given_back;  // lcid 0 carries no PDCP SN: its first byte is RRC's
    } cases[] = {{0x41, 3, 0, 1}, {0x40, 1, 0, 1}, {0x40, 6, 0, 1}, {0x40, 200, 0, 1},
                 {0x40, 0, 0, 0}, {0x41, 0, 0, 0}, {0x40, 3, 1, 0}};
    for (const Case& c : cases) {
        // Taken before the request is built, so the comparison at the end covers both the
        // request's block and the confirmation sent back for it, once that is released too.
        const RlcPoolCounts before = RlcPoolCounts::Now();
        pdcp_rlc_pdu_req_t req = {};
        req.rnti = c.rnti;
        req.lc_id = c.lcid;
        req.pdu_leng = 8;
        RlcOutputCapture out;
        // The entity lives through all cases, so the difference is compared and not the total.
        const int got_before = e->got;
        rlc_->ProcessMblk(FromPdcp(PDCP_RLC_PDU_REQ, req, 8));
        EXPECT_EQ(e->got - got_before, c.reached) << int(c.lcid);
        // One that no entity takes gives PDCP its sequence number back.
        std::vector<MwMsgBlock*> back = pdcp_.TakeAll();
        EXPECT_EQ(back.size(), c.given_back) << int(c.lcid);
        for (MwMsgBlock* b : back) {
            EXPECT_EQ(b->GetMsgID(), RLC_PDCP_PDU_CNF);
            const auto* cnf = static_cast<rlc_pdcp_pdu_cnf_t*>(b->GetParam());
            EXPECT_EQ(cnf->rnti, c.rnti);
            EXPECT_EQ(cnf->lc_id, c.lcid);
            EXPECT_EQ(cnf->result, RLC_REPORT_DISCONNECTED);
            b->Release();
        }
        EXPECT_TRUE(RlcPoolCounts::Now() == before) << "block kept for lcid " << int(c.lcid);
        // The "not exist" text is expected where the context is known but the channel is not; for
        // an unknown context no log text is checked.
        if (c.rnti == 0x40 && c.lcid != 3) {
            EXPECT_TRUE(out.Contains("not exist")) << int(c.lcid);
        }
    }
}

TEST_F(PdcpInterfaceTest, ReestablishAnswerGoesToRrcOnlyForAKnownContext) {
    AddContext(0x50, 0);
    pdcp_rlc_reestablish_rsp_t rsp = {};
    rsp.rnti = 0x50;
    rsp.result = pdcp_rlc_result_fail;
    // Called directly to see the return value; the second answer below takes the normal way
    // through ProcessMblk.
    EXPECT_EQ(rlc_->m_pdcpInterface->rcv_pdcp_rlc_reestablish_rsp(
                  FromPdcp(PDCP_RLC_REESTABLISH_RSP, rsp)),
              0);
    std::vector<MwMsgBlock*> got = Take(rrc_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->GetMsgID(), RLC_RRC_REESTABLISH_RSP);
    auto* r = static_cast<rlc_rrc_reestablish_rsp_t*>(got[0]->GetParam());
    EXPECT_EQ(r->rnti, 0x50);
    EXPECT_EQ(r->link, 0);
    // PDCP's failure is passed on to RRC as result 1, with the context number and link taken over.
    EXPECT_EQ(r->result, 1);
    ReleaseAll(got);
    // After the release of the context: no answer, the block is released.
    ASSERT_EQ(rlc_->DeleteRntiContext(0x50, 0), 0);
    // RRC's queue was emptied above, so a count of 0 means that this second answer produced
    // nothing.
    rlc_->ProcessMblk(FromPdcp(PDCP_RLC_REESTABLISH_RSP, rsp));
    EXPECT_EQ(rrc_.Count(), 0u);
}

TEST_F(PdcpInterfaceTest, NotificationRequestAnnouncesTheGroup) {
    RlcRntiContext* ctxt = AddContext(0x60);
    // Buffer status alone is enough for a notification; no entity has to exist on the channels.
    AddBuffStat(ctxt, 1);
    AddBuffStat(ctxt, 3);
    // Both bookings are made without notification, so the MAC's queue is empty until PDCP asks.
    ctxt->increase_buff_stat(1, rlc_pdu__data_type_newtx, 1, 30, 0, 0, __func__, __LINE__);
    ctxt->increase_buff_stat(3, rlc_pdu__data_type_newtx, 1, 12, 0, 0, __func__, __LINE__);
    EXPECT_EQ(mac_.Count(), 0u);
    pdcp_rlc_pdu_noti_req_t req = {0x60, 0, 3};
    rlc_->ProcessMblk(FromPdcp(PDCP_RLC_PDU_NOTI_REQ, req));
    std::vector<MwMsgBlock*> got = Take(mac_);
    ASSERT_EQ(got.size(), 1u);
    auto* noti = static_cast<rlc_mac_pdu_noti_req_t*>(got[0]->GetParam());
    EXPECT_EQ(noti->rnti, 0x60);
    EXPECT_EQ(noti->mpdu_type, 0);
    // The request names lcid 3, but the length is that of the group: 30 + 12 = 42.
    EXPECT_EQ(noti->pdu_leng, 42u);
    ReleaseAll(got);
}

TEST_F(PdcpInterfaceTest, SpsResultWithoutSlaveContextOnlyCounts) {
    // The context is created on link 0 alone, so the results below find no slave context to act
    // on.
    AddContext(0x70, 0);
    pdcp_rlc_sps_data_result_t res = {};
    res.rnti = 0x70;
    res.eb_id = 3;
    res.result = sps_data_result_fail;
    rlc_->ProcessMblk(FromPdcp(PDCP_RLC_SPS_TX_RESULT, res));
    res.result = sps_data_result_success;
    rlc_->ProcessMblk(FromPdcp(PDCP_RLC_SPS_TX_RESULT, res));
    // Bearer 3 selects the tx_drb3 counters. Each result is counted once, but the success does not
    // reach the UM success count.
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_drb3.sps_fail_cnt, 1);
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_drb3.sps_succ_cnt, 1);
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_drb3.sps_succ__um_succ_cnt, 0);
    expect_rlc_tl_twins(rlc_->tl_stat_rlc);
    // The results are taken in silently: no other layer hears of them.
    EXPECT_EQ(pdcp_.Count() + rrc_.Count() + mac_.Count(), 0u);
}

TEST_F(PdcpInterfaceTest, PduConfirmationCountsByChannelAndAlwaysGoesOut) {
    RlcOutputCapture out;
    rlc_->m_pdcpInterface->snd_rlc_pdcp_pdu_cnf(0x11, 0, 1, 7, 0, 0);
    // A result other than 0 is counted as a confirmation too, and its value 21 arrives at PDCP
    // unchanged.
    rlc_->m_pdcpInterface->snd_rlc_pdcp_pdu_cnf(0x11, 0, 3, 8, 21, 1);
    rlc_->m_pdcpInterface->snd_rlc_pdcp_pdu_cnf(0x11, 0, 5, 9, 0, 0);
    // lcid 5 has no counter here, which is logged, yet its confirmation is sent like the others.
    EXPECT_TRUE(out.Contains("lcid=5"));
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_srb1.sdu_cnf_cnt, 1);
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_drb1.sdu_cnf_cnt, 1);
    EXPECT_EQ(rlc_->tl_stat_rlc.total_tx_drb1.sdu_cnf_cnt, 1);
    std::vector<MwMsgBlock*> got = Take(pdcp_);
    ASSERT_EQ(got.size(), 3u);
    const uint8_t lcids[] = {1, 3, 5}, sns[] = {7, 8, 9}, results[] = {0, 21, 0};
    // The blocks come out in the order of the three calls, so index i pairs each with its expected
    // values.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(got[i]->GetMsgID(), RLC_PDCP_PDU_CNF);
        auto* cnf = static_cast<rlc_pdcp_pdu_cnf_t*>(got[i]->GetParam());
        EXPECT_EQ(cnf->rnti, 0x11);
        EXPECT_EQ(cnf->lc_id, lcids[i]);
        EXPECT_EQ(cnf->pdcp_sn, sns[i]);
        EXPECT_EQ(cnf->result, results[i]);
    }
    ReleaseAll(got);
}

// Gives a chosen sequence number, so the test can see which entities are asked for it.
struct UmTx : RlcEntity {
    uint8_t GetPdcpNextTxSn() const override { return sn; }
    uint8_t sn = 0;
};

TEST_F(PdcpInterfaceTest, ReestablishRequestCarriesTheUmTransmitSequenceNumbers) {
    RlcRntiContext* ctxt = AddContext(0x80);
    AddEntity<UnknownEntity>(ctxt, 1, rlc_config_type_am);
    auto* um = AddEntity<UmTx>(ctxt, 5, rlc_config_type_um_tx);
    um->sn = 77;
    auto* am_with_sn = AddEntity<UmTx>(ctxt, 3, rlc_config_type_am);
    // The number is set so that a loop reading it in spite of the entity's type would put a 9 at
    // index 3.
    am_with_sn->sn = 9;  // not a UM transmit entity: not read
    rlc_->m_pdcpInterface->snd_rlc_pdcp_reestablish_req(ctxt);
    std::vector<MwMsgBlock*> got = Take(pdcp_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->GetMsgID(), RLC_PDCP_REESTABLISH_REQ);
    auto* req = static_cast<rlc_pdcp_reestablish_req_t*>(got[0]->GetParam());
    EXPECT_EQ(req->rnti, 0x80);
    // The array is indexed by lcid. The UM transmit entity on lcid 5 fills entry 5, and the other
    // entries stay 0, with or without an entity behind them.
    const uint8_t want[6] = {0, 0, 0, 0, 0, 77};
    EXPECT_EQ(memcmp(req->next_tx_sn, want, 6), 0);
    ReleaseAll(got);
}

TEST_F(PdcpInterfaceTest, SpsOnDemandRequestReusesTheSduBlockPastItsFirstByte) {
    rlc_sdu_buff_t sdu = {};
    sdu.mem_chunk = MakeBlock({0xA1, 0xB2, 0xC3, 0xD4});
    // The SDU's data pointer and length have to describe the block's own data, because the request
    // is made out of this very block.
    sdu.sdu = sdu.mem_chunk->rd_ptr();
    sdu.leng = 4;
    sdu.sps_sn = 5;
    sdu.report_msg_type = 0x301;
    sdu.svc_id = 2;
    rlc_->m_pdcpInterface->snd_rlc_pdcp_sps_data_req(0x90, 1, 7, 4, &sdu);
    // The block now belongs to the message. The cleared pointer keeps whoever frees the SDU later
    // from releasing it a second time.
    EXPECT_EQ(sdu.mem_chunk, nullptr);
    std::vector<MwMsgBlock*> got = Take(pdcp_);
    ASSERT_EQ(got.size(), 1u);
    auto* req = static_cast<rlc_pdcp_sps_data_req_t*>(got[0]->GetParam());
    EXPECT_EQ(got[0]->GetMsgID(), RLC_PDCP_SPS_ONDEMAND_REQ);
    EXPECT_EQ(req->data_offset, 4);
    EXPECT_EQ(req->eb_sn, 5);
    // Of the four bytes the first, 0xA1, is left out, so the length is 4 - 1 = 3 and the data
    // starts at 0xB2.
    EXPECT_EQ(req->data_leng, 3);
    EXPECT_EQ(req->lc_id, 7);
    EXPECT_EQ(req->eb_id, 4);
    EXPECT_EQ(req->report_msg_type, 0x301);
    EXPECT_EQ(DataOf(got[0]), (std::vector<uint8_t>{0xB2, 0xC3, 0xD4}));
    ReleaseAll(got);
}

TEST_F(PdcpInterfaceTest, MessagesWithoutTheirRecordAreReleased) {
    // Context number 0 exists on purpose: a handler that took a missing record for zeros would
    // find this context and could send something, which the last check would show.
    AddContext(0x00);
    // No record at all, or one shorter than the SPS result's 8 bytes.
    const std::pair<uint16_t, int32_t> cases[] = {{PDCP_RLC_SPS_TX_RESULT, 0},
                                                  {PDCP_RLC_SPS_TX_RESULT, 3},
                                                  {PDCP_RLC_REESTABLISH_RSP, 0},
                                                  {PDCP_RLC_PDU_NOTI_REQ, 0}};
    for (const auto& c : cases) {
        {
            const uint16_t id = c.first;
            const int32_t param = c.second;
            RlcOutputCapture out;
            // Counted before MakeBlock, so equality afterwards means that the refused block went
            // back to the pool.
            const RlcPoolCounts before = RlcPoolCounts::Now();
            rlc_->ProcessMblk(MakeBlock(Bytes(4, 0), id, param));
            EXPECT_TRUE(out.Contains("without its record")) << std::hex << id;
            EXPECT_TRUE(RlcPoolCounts::Now() == before) << std::hex << id;
        }
    }
    EXPECT_EQ(mac_.Count() + rrc_.Count() + pdcp_.Count(), 0u);
}

TEST_F(PdcpInterfaceTest, NotificationRequestForAChannelOutOfRangeSendsNothing) {
    RlcRntiContext* ctxt = AddContext(0x61);
    AddBuffStat(ctxt, 1);
    // The group holds 30 bytes, so a request on a valid channel would be answered with a
    // notification. The silence below comes from the channel numbers.
    ctxt->increase_buff_stat(1, rlc_pdu__data_type_newtx, 1, 30, 0, 0, __func__, __LINE__);
    // 5 lies just above the last on-demand channel, 4. A range check must come before the number
    // is used as an index, above all for 200.
    for (uint8_t lcid : {5, 6, 200}) {
        pdcp_rlc_pdu_noti_req_t req = {0x61, 0, lcid};
        rlc_->ProcessMblk(FromPdcp(PDCP_RLC_PDU_NOTI_REQ, req));
    }
    EXPECT_EQ(mac_.Count(), 0u);
}

TEST_F(PdcpInterfaceTest, UnknownIdFromPdcpIsReleased) {
    RlcOutputCapture out;
    const RlcPoolCounts before = RlcPoolCounts::Now();
    rlc_->ProcessMblk(MakeBlock(Bytes(4, 0), 0x32FF));
    // The log names the unknown id in hexadecimal, which is the only trace the message leaves.
    EXPECT_TRUE(out.Contains("msgId=0x32ff"));
    EXPECT_TRUE(RlcPoolCounts::Now() == before);
}

}  // namespace
