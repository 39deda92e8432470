/*
 * Drives the RLC task in the test's own thread, without starting the task's thread. Uplink PDUs
 * enter through snd_mac_rlc_pdu_ind, which queues a block; the tests then either take that block
 * with Getq to inspect it or let Service carry it to RRC, to an entity or to the drop path. Other
 * tests hand blocks straight to ProcessMblk or call GetMacPDU and the counters directly. Results
 * show in the recording neighbours, the captured text and the statistics, and a block taken from a
 * queue has to be released before the test ends because the pool counts are compared there.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "rlc.h"
#include "rlc_entity.h"
#include "rlc_mac.h"
#include "rlc_tm.h"
#include "rlc_upper_msg.h"
#include "support/rlc_test_support.h"

namespace {

class RlcTaskTest : public RlcTest {};

TEST_F(RlcTaskTest, InstanceIsOneSlotAndGlobal) {
    // Instance() gives the address of the slot that holds the task, hence the dereference.
    EXPECT_EQ(*Rlc::Instance(), rlc_);
    EXPECT_EQ(Rlc::Instance(), Rlc::Instance());
    EXPECT_EQ(gRlc, rlc_);
}

TEST_F(RlcTaskTest, ContextListHoldsOnePerRntiAndLink) {
    RlcRntiContext* a = AddContext(0x10, 0);
    RlcRntiContext* b = AddContext(0x10, 1);
    // The link is left at its default, which collides with the context on link 0. A refused
    // context stays with the caller, so the test deletes it.
    RlcRntiContext* dup = new RlcRntiContext();
    dup->rnti = 0x10;
    EXPECT_EQ(rlc_->AddRntiContext(dup), -1);
    delete dup;
    EXPECT_EQ(rlc_->SearchRntiContext(0x10, 0, 0, __func__, __LINE__), a);
    EXPECT_EQ(rlc_->SearchRntiContext(0x10, 1, 0, __func__, __LINE__), b);
    RlcOutputCapture out;
    EXPECT_EQ(rlc_->SearchRntiContext(0x11, 0, 1, "caller", 7), nullptr);
    EXPECT_TRUE(out.Contains("r=0x11 l=mst not exist (caller:7)"));
    EXPECT_EQ(rlc_->DeleteRntiContext(0x10, 0), 0);
    EXPECT_EQ(rlc_->DeleteRntiContext(0x10, 0), -1);
    // Only the context on link 1 is left: deleting link 0 does not touch the other link of the
    // same rnti.
    EXPECT_EQ(rlc_->GetRntiContextCount(), 1u);
}

// A context deleted with its entities, queued SDUs and buffer status still in it gives all of
// it back (blocks included, checked at the end of every test).
TEST_F(RlcTaskTest, DeletingAContextReleasesWhatItHolds) {
    RlcRntiContext* ctxt = AddContext(0x20);
    RlcTm* tm = AddEntity<RlcTm>(ctxt, 0, rlc_config_type_tm);
    tm->rcv_pdu_req(MakeBlock(Bytes(20, 1)));
    tm->rcv_pdu_req(MakeBlock(Bytes(30, 1)));
    auto* other = AddEntity<RlcEntity>(ctxt, 3, rlc_config_type_am);
    std::vector<uint8_t> seg = Bytes(10, 0);
    other->reassemble_rx_pdu_segment(1, 10, seg.data(), 0);
    // Shows that both SDUs are still queued just before the deletion, so that it really has blocks
    // to give back.
    EXPECT_EQ(tm->GetTxSduCount(), 2u);
    EXPECT_EQ(rlc_->DeleteRntiContext(0x20, 0), 0);
}

// One grant for an rnti without a context, with the length and the first buffer byte expected from
// it.
struct PduCase {
    uint16_t rnti;
    uint16_t tb_size;
    int16_t len;
    uint8_t first;
};

TEST_F(RlcTaskTest, GetMacPduForAnUnknownDevice) {
    // Without a context, 1002 and 1500 still get a PDU of one byte, even for a grant of 40, while
    // 1001 and 5 get nothing. A grant of 0 yields nothing for 1002 either.
    const PduCase cases[] = {{1002, 1, 1, 0x3F},
                             {1500, 40, 1, 0x3F},
                             {1001, 40, 0, 0xEE},
                             {1002, 0, 0, 0xEE},
                             {5, 9, 0, 0xEE}};
    for (const PduCase& c : cases) {
        mac_rlc_get_mpdu_req_t req = {};
        req.rnti = c.rnti;
        req.tb_size = c.tb_size;
        uint8_t buff[64];
        // The fill makes an untouched buffer visible: a first byte of 0xEE means that nothing was
        // written there.
        memset(buff, 0xEE, sizeof(buff));
        RlcOutputCapture out;
        EXPECT_EQ(rlc_->GetMacPDU(&req, buff, sizeof(buff), nullptr), c.len) << c.rnti;
        EXPECT_EQ(buff[0], c.first) << c.rnti;
        EXPECT_TRUE(out.Contains("not exist")) << c.rnti;
    }
}

TEST_F(RlcTaskTest, GetMacPduRefusesABufferShorterThanTheGrant) {
    RlcRntiContext* ctxt = AddContext(0x30);
    RlcTm* tm = AddEntity<RlcTm>(ctxt, 0, rlc_config_type_tm);
    tm->rcv_pdu_req(MakeBlock(Bytes(10, 1)));
    mac_rlc_get_mpdu_req_t req = {};
    req.rnti = 0x30;
    req.tb_size = 20;
    uint8_t buff[20];
    RlcOutputCapture out;
    // One byte short of the grant is enough for a refusal, although the 10-byte SDU would fit. The
    // refusal must come before the SDU is dequeued, or the data would be lost; the count of 1
    // below proves it.
    EXPECT_EQ(rlc_->GetMacPDU(&req, buff, 19, nullptr), 0);
    EXPECT_TRUE(out.Contains("tb_size=20 buff_len=19"));
    EXPECT_EQ(tm->GetTxSduCount(), 1u);
    // Starts at a value other than the expected 0, so the check shows that the call wrote it.
    uint32_t remained = 99;
    // The PDU is the 10-byte SDU plus 3 bytes, not the full grant of 20. The byte counter below
    // takes this length, and the refused call added nothing to it.
    EXPECT_EQ(rlc_->GetMacPDU(&req, buff, 20, &remained), 13);
    EXPECT_EQ(remained, 0u);
    EXPECT_EQ(rlc_->tl_stat_rlc.snd_mpdu_bytes, 13u);
}

// The copy keeps the PDU's address modulo 4 and the readable bytes are exactly the PDU.
TEST_F(RlcTaskTest, UplinkPduIsCopiedWithItsAlignment) {
    // The alignment makes mac_buff + 8 a multiple of 4, so offset is exactly the address modulo 4.
    // With offset 3 the PDU is the bytes 11 to 27, and since each byte holds its index a shifted
    // copy would show.
    alignas(4) uint8_t mac_buff[64];
    for (int i = 0; i < 64; i++)
        mac_buff[i] = static_cast<uint8_t>(i);
    for (uint8_t offset = 0; offset < 4; offset++) {
        ASSERT_EQ(rlc_->snd_mac_rlc_pdu_ind(2, 0x40, 0, 3, mac_buff + 8 + offset, 17), 0);
        MwMsgBlock* mblk = nullptr;
        // Taken from the queue directly, before Service can handle it; the block now belongs to
        // the test.
        ASSERT_GE(rlc_->Getq(mblk), 0);
        ASSERT_NE(mblk, nullptr);
        EXPECT_EQ(mblk->GetMsgID(), MAC_RLC_PDU_IND);
        auto* ind = static_cast<mac_rlc_pdu_ind_t*>(mblk->GetParam());
        EXPECT_EQ(ind->pdu_offset, offset);
        EXPECT_EQ(ind->pdu_leng, 17);
        EXPECT_EQ(ind->rnti, 0x40);
        EXPECT_EQ(ind->lc_id, 3);
        EXPECT_EQ(ind->lc_type, 2);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(mblk->rd_ptr()) % 4, offset);
        EXPECT_EQ(DataOf(mblk),
                  std::vector<uint8_t>(mac_buff + 8 + offset, mac_buff + 25 + offset));
        mblk->Release();
    }
}

TEST_F(RlcTaskTest, OverlongUplinkPduIsWarnedAndStillQueued) {
    // One byte above the maximum: the call still succeeds and the block below keeps all 2054
    // bytes, so nothing is cut off.
    std::vector<uint8_t> pdu = Bytes(2054, 0);
    RlcOutputCapture out;
    EXPECT_EQ(rlc_->snd_mac_rlc_pdu_ind(2, 0x41, 0, 3, pdu.data(), 2054), 0);
    EXPECT_TRUE(out.Contains("len=2054 max=2053"));
    MwMsgBlock* mblk = nullptr;
    ASSERT_GE(rlc_->Getq(mblk), 0);
    EXPECT_EQ(mblk->Length(), 2054);
    mblk->Release();
}

// Received PDUs through the task's own queue and Service, under the PHY mutex.
class RlcUplinkTest : public RlcTest {
protected:
    // Queues one PDU and serves it at once in the test's thread, so its effects can be checked as
    // soon as this returns.
    void Receive(uint8_t lc_type, uint16_t rnti, uint8_t lcid, size_t len) {
        std::vector<uint8_t> pdu = Bytes(len, 0x10);
        ASSERT_EQ(rlc_->snd_mac_rlc_pdu_ind(lc_type, rnti, 0, lcid, pdu.data(),
                                            static_cast<uint16_t>(len)),
                  0);
        ASSERT_EQ(rlc_->Service(), 0);
    }
};

TEST_F(RlcUplinkTest, ChannelZeroGoesToRrcWhateverItsType) {
    for (uint8_t lc_type : {1, 2}) {
        RlcOutputCapture out;
        // No context exists for 0x50: channel 0 is passed on without one, unlike the other
        // channels, where a missing context drops the PDU.
        Receive(lc_type, 0x50, 0, 12);
        EXPECT_TRUE(out.Contains("lcid=0\n"));
        std::vector<MwMsgBlock*> got = rrc_.TakeAll();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]->GetMsgID(), RLC_RRC_PDU_IND);
        auto* ind = static_cast<rlc_rrc_pdu_ind_t*>(got[0]->GetParam());
        EXPECT_EQ(ind->rnti, 0x50);
        EXPECT_EQ(ind->lc_type, lc_type);
        EXPECT_EQ(ind->pdu_leng, 12);
        EXPECT_EQ(DataOf(got[0]), Bytes(12, 0x10));
        got[0]->Release();
    }
}

// Each case drops the PDU: the pools' counts are back at the end of the test.
TEST_F(RlcUplinkTest, UndeliverablePdusAreDropped) {
    RlcRntiContext* ctxt = AddContext(0x60);
    AddEntity<RlcTm>(ctxt, 0, rlc_config_type_tm);
    // The cases follow the lookup: no context, then the first lcid past the table (6, as the limit
    // is exclusive), one far past it, and a valid lcid without an entity.
    const struct {
        uint16_t rnti;
        uint8_t lcid;
        const char* line;
    } cases[] = {{0x61, 3, "not exist"},
                 {0x60, 6, "lcid=6 max=6"},
                 {0x60, 9, "lcid=9 max=6"},
                 {0x60, 3, "lcid[3]=NULL"}};
    for (const auto& c : cases) {
        RlcOutputCapture out;
        Receive(2, c.rnti, c.lcid, 20);
        EXPECT_TRUE(out.Contains(c.line)) << c.line;
    }
    // The counts are unsigned, so a sum of 0 means that both queues are empty.
    EXPECT_EQ(rrc_.Count() + pdcp_.Count(), 0u);
}

// A PDU on a channel with an entity reaches it (lcid 2 is counted as unknown but delivered).
class RecordingEntity : public RlcEntity {
public:
    // The entity takes over the block, so it copies the bytes first and then releases it.
    void rcv_pdu_ind(MwMsgBlock* mblk) override {
        received.push_back(RlcTest::DataOf(mblk));
        mblk->Release();
    }
    std::vector<std::vector<uint8_t>> received;
};

TEST_F(RlcUplinkTest, PduReachesTheEntityOfItsChannel) {
    RlcRntiContext* ctxt = AddContext(0x70);
    auto* e = AddEntity<RecordingEntity>(ctxt, 2, rlc_config_type_am);
    RlcOutputCapture out;
    Receive(2, 0x70, 2, 9);
    ASSERT_EQ(e->received.size(), 1u);
    EXPECT_EQ(e->received[0], Bytes(9, 0x10));
    EXPECT_TRUE(out.Contains("lcid=2\n"));
    // Channel 3 has no entity, so this PDU is dropped, yet it is counted: the statistics are
    // updated before the entity is looked up. The 9 bytes are this PDU's alone; the one on lcid 2
    // is not in this group.
    Receive(2, 0x70, 3, 9);
    EXPECT_EQ(rlc_->tl_stat_rlc.rx_drb1.sdu_rcv_cnt, 1);
    EXPECT_EQ(rlc_->tl_stat_rlc.rx_drb1.pdu_rcv_bytes, 9u);
}

TEST_F(RlcTaskTest, UnknownSourceAndIdAreReleased) {
    RlcOutputCapture out;
    // The top hex digit of the id names the source. 0x5201 comes from source 5, which has no
    // handler, while 0x12FF reaches the MAC handler and is unknown there. ProcessMblk releases the
    // block in both cases.
    rlc_->ProcessMblk(MakeBlock(Bytes(4, 0), 0x5201));
    EXPECT_TRUE(out.Contains("src=0x5"));
    rlc_->ProcessMblk(MakeBlock(Bytes(4, 0), 0x12FF));
    EXPECT_TRUE(out.Contains("RlcMac ReceiveHandler] msgId=0x12ff"));
    // A MAC indication without its record is dropped, not read.
    rlc_->ProcessMblk(MakeBlock(Bytes(4, 0), MAC_RLC_PDU_IND));
}

TEST_F(RlcTaskTest, ArqResultCountsAndRebooksTheLastStatusPdu) {
    RlcRntiContext* ctxt = AddContext(0x80);
    AddEntity<RlcEntity>(ctxt, 1, rlc_config_type_am);
    RlcLcidBufferStat* stat = ctxt->pbuff_stat[1];
    // Booking one status PDU of 6 bytes and taking it off again stands for its transmission; the
    // context remembers it for the ARQ result.
    ctxt->increase_buff_stat(1, rlc_pdu__data_type_control, 1, 6, 0, 0, __func__, __LINE__);
    ctxt->decrease_buff_stat(1, rlc_pdu__data_type_control, 1, 6, 0, __func__, __LINE__);
    // The block carries only the record, no data. ProcessMblk takes it over, so neither m nor r
    // may be used afterwards.
    auto arq = [&](uint8_t result) {
        MwMsgBlock* m = MakeBlock({}, MAC_RLC_ARQ_RESULT, sizeof(mac_rlc_arq_result_t));
        auto* r = static_cast<mac_rlc_arq_result_t*>(m->GetParam());
        r->rnti = 0x80;
        r->result = result;
        rlc_->ProcessMblk(m);
        ExpectGroupSums(ctxt);
    };
    arq(mac_rlc_result_fail);
    EXPECT_EQ(stat->get_control_pdu_size(), 6u);
    EXPECT_EQ(ctxt->lcg_on_demand.control_size, 6);
    arq(mac_rlc_result_fail);  // one pending: nothing more
    EXPECT_EQ(ctxt->lcg_on_demand.control_cnt, 1);
    // Takes the re-booked PDU off, so that a wrong re-booking by the last failure would show in
    // the count.
    ctxt->decrease_buff_stat(1, rlc_pdu__data_type_control, 1, 1, 0, __func__, __LINE__);
    arq(mac_rlc_result_success);
    arq(mac_rlc_result_fail);  // forgotten after the success
    EXPECT_EQ(stat->get_control_pdu_count(), 0u);
    // Four results were handed in, three of them failures; the failure that re-booked nothing
    // counts as well.
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_arq_result__total_cnt, 4u);
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_arq_result__fail_cnt, 3u);
    EXPECT_EQ(mac_.Count(), 0u);  // re-booking does not notify
}

TEST_F(RlcTaskTest, DiscardTickReachesEveryEntity) {
    struct Ticking : RlcEntity {
        void decrease_discard_timeout() override { ticks++; }
        int ticks = 0;
    };
    RlcRntiContext* a = AddContext(0x90);
    RlcRntiContext* b = AddContext(0x91);
    auto* ea = AddEntity<Ticking>(a, 1, rlc_config_type_am);
    auto* eb = AddEntity<Ticking>(b, 3, rlc_config_type_am);
    // Called directly, without timer or queue, so it is exactly one tick for both contexts.
    rlc_->timeout_discard_timer();
    EXPECT_EQ(ea->ticks, 1);
    EXPECT_EQ(eb->ticks, 1);
    // An expiry whose handle the task does not keep is stale.
    MwMsgBlock* stale = MakeBlock(Bytes(8, 0), RLC_TIMER_DISCARD);
    rlc_->ProcessMblk(stale);
    EXPECT_EQ(ea->ticks, 1);
}

TEST_F(RlcTaskTest, TimeLineSumsOverContexts) {
    RlcRntiContext* a = AddContext(0xA0);
    RlcRntiContext* b = AddContext(0xA1);
    AddEntity<RlcEntity>(a, 3, rlc_config_type_am);
    AddEntity<RlcEntity>(b, 3, rlc_config_type_am);
    a->entity[3]->PutTxSdu(a, 0, 0, MakeBlock(Bytes(5, 0)), nullptr, 5, 0, 0, 0, 0, __func__,
                           __LINE__);
    b->entity[3]->PutTxSdu(b, 0, 0, MakeBlock(Bytes(5, 0)), nullptr, 5, 0, 0, 0, 0, __func__,
                           __LINE__);
    // The argument is not the lcid: both SDUs sit on lcid 3 but are summed under 1, as 1 + 1 = 2,
    // and 3 gives 0.
    EXPECT_EQ(rlc_->get_rnti_context__tx_sdu(1), 2);
    EXPECT_EQ(rlc_->get_rnti_context__tx_sdu(3), 0);
    EXPECT_EQ(rlc_->get_rnti_context__tx_sdu(2), 0);
    EXPECT_EQ(rlc_->get_rnti_context__retx_pdu(1), 0);
    EXPECT_EQ(rlc_->GetSduCount(0xA0, 0), 1);
    EXPECT_EQ(rlc_->GetPduCount(0xA1, 0), 1);
}

}  // namespace
