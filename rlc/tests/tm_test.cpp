/*
 * Drives one transparent-mode entity on channel 0 of device 0x2A and checks the MAC PDU bytes a
 * grant yields. Queue hands messages to the entity, Grant plans and builds for a transport block
 * size, and the tests compare the result with subheaders followed by payloads. In the expected
 * headers bit 0x40 tells that another subheader follows and 0x3F is padding. Unused bytes at the
 * tail of a grant are left out of the returned vector.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "rlc_tm.h"
#include "rlc_upper_msg.h"
#include "support/rlc_test_support.h"

namespace {

class RlcTmTest : public RlcTest {
protected:
    void SetUp() override {
        RlcTest::SetUp();
        ctxt_ = AddContext(0x2A);
        tm_ = AddEntity<RlcTm>(ctxt_, 0, rlc_config_type_tm);
    }
    // The group sums are compared after each message, so a mismatch shows at the message that
    // caused it.
    void Queue(size_t len, uint8_t first) {
        tm_->rcv_pdu_req(MakeBlock(Bytes(len, first)));
        ExpectGroupSums(ctxt_);
    }
    std::vector<uint8_t> Grant(uint16_t tb_size) { return GrantOf(ctxt_, tb_size); }
    RlcRntiContext* ctxt_ = nullptr;
    RlcTm* tm_ = nullptr;
};

TEST_F(RlcTmTest, QueuedMessagesAreAnnouncedToTheMac) {
    Queue(20, 1);
    Queue(30, 1);
    std::vector<MwMsgBlock*> got = mac_.TakeAll();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(static_cast<rlc_mac_pdu_noti_req_t*>(got[0]->GetParam())->pdu_leng, 20u);
    // The announced length is the whole backlog, 20 + 30, not the second message's own 30.
    EXPECT_EQ(static_cast<rlc_mac_pdu_noti_req_t*>(got[1]->GetParam())->pdu_leng, 50u);
    for (MwMsgBlock* m : got)
        m->Release();
}

TEST_F(RlcTmTest, TwoMessagesWithTailPadding) {
    Queue(20, 0x10);
    Queue(30, 0x60);
    // Two subheaders with a length and the closing padding one take 5 bytes, so 55 of the 60
    // granted are used.
    std::vector<uint8_t> want = {0x40, 0x14, 0x40, 0x1E, 0x3F};
    want = Cat(Cat(want, Bytes(20, 0x10)), Bytes(30, 0x60));
    EXPECT_EQ(Grant(60), want);
    EXPECT_EQ(tm_->GetTxSduCount(), 0u);
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 0u);
}

TEST_F(RlcTmTest, TwoMessagesFillingTheGrantExactly) {
    Queue(20, 0x10);
    Queue(30, 0x60);
    // The last message carries no length because it runs to the end of the block: 2 + 1 + 20 + 30
    // = 53.
    std::vector<uint8_t> want = {0x40, 0x14, 0x00};
    EXPECT_EQ(Grant(53), Cat(Cat(want, Bytes(20, 0x10)), Bytes(30, 0x60)));
}

struct OneMessage {
    uint16_t tb;
    std::vector<uint8_t> head;
};

TEST_F(RlcTmTest, OneMessageAndTheSpareRoom) {
    // The message needs 11 bytes. One or two spare bytes become padding subheaders in front of it;
    // three pay for an explicit length and a closing 0x3F, which uses 13 of the 14.
    const OneMessage cases[] = {
        {11, {0x00}}, {12, {0x7F, 0x00}}, {13, {0x7F, 0x7F, 0x00}}, {14, {0x40, 0x0A, 0x3F}}};
    for (const OneMessage& c : cases) {
        Queue(10, 0xA0);
        EXPECT_EQ(Grant(c.tb), Cat(c.head, Bytes(10, 0xA0))) << c.tb;
    }
}

TEST_F(RlcTmTest, MessageThatDoesNotFitStaysQueued) {
    Queue(100, 0);
    RlcPduList list;
    // This plan is requested directly rather than through Grant, so the test resets the item pool
    // itself.
    rlc_->m_iPoolRlcLengList->reset();
    uint16_t left = 0;
    int8_t reason = 0;
    // Payload and one subheader byte need 101, so a grant of 100 places nothing and stays wholly
    // free.
    EXPECT_EQ(tm_->get_pdu_leng_list_item__newtx(&list, 100, &left, &reason), 0);
    EXPECT_EQ(reason, MPDU_REASON_NOTMTBLENSML);
    EXPECT_EQ(list.size, 0u);
    EXPECT_EQ(left, 100);
    EXPECT_EQ(Grant(100), std::vector<uint8_t>{0x3F});
    EXPECT_EQ(tm_->GetTxSduCount(), 1u);
    EXPECT_EQ(Grant(101).size(), 101u);
    EXPECT_EQ(tm_->GetTxSduCount(), 0u);
}

// Planning stops at the first message that does not fit, even when a later one would.
TEST_F(RlcTmTest, PlanningStopsAtTheFirstMessageThatDoesNotFit) {
    Queue(20, 1);
    Queue(100, 2);
    Queue(5, 3);
    std::vector<uint8_t> pdu = Grant(40);
    ASSERT_FALSE(pdu.empty());
    EXPECT_EQ(pdu[0], 0x40);
    EXPECT_EQ(pdu[1], 20);
    EXPECT_EQ(tm_->GetTxSduCount(), 2u);
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 105u);
}

TEST_F(RlcTmTest, LongMessageTakesATwoByteLengthField) {
    Queue(200, 0);
    Queue(10, 0x80);
    // 200 goes out as 0x80 0xC8, where the top bit of the first byte marks the two-byte form; 10
    // keeps a single byte.
    std::vector<uint8_t> want = {0x40, 0x80, 0xC8, 0x40, 0x0A, 0x3F};
    EXPECT_EQ(Grant(300), Cat(Cat(want, Bytes(200, 0)), Bytes(10, 0x80)));
}

TEST_F(RlcTmTest, SmallGrantsAndNothingToSend) {
    EXPECT_EQ(Grant(1), std::vector<uint8_t>{0x3F});
    EXPECT_EQ(Grant(2), (std::vector<uint8_t>{0x7F, 0x3F}));
    EXPECT_EQ(Grant(9), std::vector<uint8_t>{0x3F});
    Queue(1, 5);
    EXPECT_EQ(Grant(2), (std::vector<uint8_t>{0x7F, 0x3F}));
    EXPECT_EQ(Grant(0), std::vector<uint8_t>{});
    EXPECT_EQ(tm_->GetTxSduCount(), 1u);
}

// At most 20 RLC PDUs go into one MAC PDU; what was placed is sent, the rest waits.
TEST_F(RlcTmTest, PlanEndsWhenTheItemArenaRunsOut) {
    for (int i = 0; i < 22; i++)
        Queue(1, static_cast<uint8_t>(i));
    std::vector<uint8_t> pdu = Grant(200);
    // Each placed message costs two subheader bytes and one payload byte, and the closing padding
    // subheader adds one: 61.
    EXPECT_EQ(pdu.size(), 20u * 3 + 1);
    EXPECT_EQ(tm_->GetTxSduCount(), 2u);
    EXPECT_EQ(rlc_->m_pool_tx_pdu_seg->GetCount(), 0);
    Grant(200);
    EXPECT_EQ(tm_->GetTxSduCount(), 0u);
}

TEST_F(RlcTmTest, ReestablishEmptiesTheQueue) {
    Queue(20, 0);
    Queue(30, 0);
    tm_->reestablish();
    ExpectGroupSums(ctxt_);
    EXPECT_EQ(tm_->GetTxSduCount(), 0u);
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 0u);
    EXPECT_EQ(rrc_.Count() + pdcp_.Count(), 0u);  // CCCH messages carry no reports
}

TEST_F(RlcTmTest, SuspendStopsTheAnnouncementOnly) {
    tm_->suspend();
    EXPECT_EQ(tm_->is_suspend, 1);
    mac_.Drain();
    Queue(20, 0);
    EXPECT_EQ(mac_.Count(), 0u);
    EXPECT_EQ(tm_->GetTxSduCount(), 1u);
}

TEST_F(RlcTmTest, EmptyMessageIsDropped) {
    Queue(0, 0);
    EXPECT_EQ(tm_->GetTxSduCount(), 0u);
}

// RRC's PDU request through the task: queued by the block's length, whatever the record says.
TEST_F(RlcTmTest, RrcPduRequestThroughTheTask) {
    MwMsgBlock* m = MakeBlock(Bytes(12, 0), RRC_RLC_PDU_REQ, sizeof(rrc_rlc_pdu_req_t));
    auto* req = static_cast<rrc_rlc_pdu_req_t*>(m->GetParam());
    req->rnti = 0x2A;
    req->lc_id = 0;
    req->pdu_leng = 999;
    req->report_msg_type = 0x401;
    rlc_->ProcessMblk(m);
    EXPECT_EQ(tm_->GetTxSduCount(), 1u);
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 12u);
    // Unknown device, channel without entity, suspended entity: refused and released.
    const struct {
        uint16_t rnti;
        uint8_t lcid;
    } refused[] = {{0x2B, 0}, {0x2A, 1}, {0x2A, 7}};
    for (const auto& c : refused) {
        MwMsgBlock* r = MakeBlock(Bytes(4, 0), RRC_RLC_PDU_REQ, sizeof(rrc_rlc_pdu_req_t));
        static_cast<rrc_rlc_pdu_req_t*>(r->GetParam())->rnti = c.rnti;
        static_cast<rrc_rlc_pdu_req_t*>(r->GetParam())->lc_id = c.lcid;
        rlc_->ProcessMblk(r);
    }
    // The refusal lies on the task's path: SuspendStopsTheAnnouncementOnly shows that a suspended
    // entity still queues a message handed straight to rcv_pdu_req.
    tm_->is_suspend = 1;
    MwMsgBlock* s = MakeBlock(Bytes(4, 0), RRC_RLC_PDU_REQ, sizeof(rrc_rlc_pdu_req_t));
    static_cast<rrc_rlc_pdu_req_t*>(s->GetParam())->rnti = 0x2A;
    rlc_->ProcessMblk(s);
    EXPECT_EQ(tm_->GetTxSduCount(), 1u);
}

}  // namespace
