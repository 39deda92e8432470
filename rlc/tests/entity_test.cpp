#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "mw_block_pool.h"
#include "rlc_entity.h"
#include "rlc_pdcp.h"
#include "rlc_print.h"
#include "rlc_switches.h"
#include "rlc_upper_msg.h"
#include "support/rlc_test_support.h"

namespace {

class RlcEntityTest : public RlcTest {
protected:
    void SetUp() override {
        RlcTest::SetUp();
        ctxt_ = AddContext(0x123);
    }
    // Queues an SDU of len bytes on e.
    int8_t Put(RlcEntity* e, size_t len, uint16_t report = 0) {
        MwMsgBlock* m = MakeBlock(Bytes(len, 0x30));
        int8_t r = e->PutTxSdu(ctxt_, 7, 0, m, m->rd_ptr(), static_cast<uint16_t>(len), report, 0,
                               0x21, 0, __func__, __LINE__);
        ExpectGroupSums(ctxt_);
        return r;
    }
    // The data notifications the MAC got: (mpdu_type, pdu_leng).
    std::vector<std::pair<int, uint32_t>> Notifications() {
        std::vector<std::pair<int, uint32_t>> out;
        for (MwMsgBlock* m : mac_.TakeAll()) {
            EXPECT_EQ(m->GetMsgID(), RLC_MAC_PDU_NOTI_REQ);
            auto* r = static_cast<rlc_mac_pdu_noti_req_t*>(m->GetParam());
            EXPECT_EQ(r->rnti, 0x123);
            out.emplace_back(r->mpdu_type, r->pdu_leng);
            m->Release();
        }
        return out;
    }
    RlcRntiContext* ctxt_ = nullptr;
};

using Noti = std::vector<std::pair<int, uint32_t>>;

TEST_F(RlcEntityTest, NewSdusAnnounceTheGroupSize) {
    RlcEntity* e1 = AddEntity<RlcEntity>(ctxt_, 1, rlc_config_type_am);
    RlcEntity* e3 = AddEntity<RlcEntity>(ctxt_, 3, rlc_config_type_am);
    EXPECT_EQ(Put(e1, 40), 0);
    EXPECT_EQ(Notifications(), (Noti{{0, 40}}));
    EXPECT_EQ(Put(e3, 50), 0);
    EXPECT_EQ(Notifications(), (Noti{{0, 90}}));
    RlcEntity* e4 = AddEntity<RlcEntity>(ctxt_, 4, rlc_config_type_um_tx);
    EXPECT_EQ(Put(e4, 8), 0);
    EXPECT_EQ(Notifications(), (Noti{{1, 8}}));
    EXPECT_EQ(e1->GetTxSduCount(), 1u);
    EXPECT_EQ(e1->_stat_total_tx_sdu_rcv_size, 40u);
}

TEST_F(RlcEntityTest, SuspendedChannelIsBookedButNotAnnounced) {
    RlcEntity* e1 = AddEntity<RlcEntity>(ctxt_, 1, rlc_config_type_am);
    e1->is_suspend = 1;
    EXPECT_EQ(Put(e1, 40), 0);
    EXPECT_EQ(Put(e1, 10), 0);
    EXPECT_TRUE(Notifications().empty());
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 50u);
}

TEST_F(RlcEntityTest, MeterChannelBooksNothing) {
    RlcEntity* e5 = AddEntity<RlcEntity>(ctxt_, 5, rlc_config_type_um_rx);
    EXPECT_EQ(e5->buf_stat, nullptr);
    EXPECT_EQ(Put(e5, 40), 0);
    EXPECT_TRUE(Notifications().empty());
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size() + ctxt_->lcg_bcch.get_size(), 0u);
    EXPECT_EQ(e5->GetTxSduCount(), 1u);
}

// With few data blocks left a data bearer's SDU is refused as a full queue, its block given
// back; signalling still goes, and data again once blocks came back.
TEST_F(RlcEntityTest, DataSduIsRefusedWhileTooFewDataBlocksAreFree) {
    RlcEntity* data = AddEntity<RlcEntity>(ctxt_, 3, rlc_config_type_am);
    RlcEntity* srb = AddEntity<RlcEntity>(ctxt_, 1, rlc_config_type_am);
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    std::vector<MwMsgBlock*> held;
    // Held so that the SDU's own block leaves one less than the reserve free.
    while (pool->FreeDataBlocks(MDB_ALLOC) > RLC_DATA_BLOCK_RESERVE) {
        MwMsgBlock* m = pool->Assign(__func__, __LINE__, MDB_ALLOC, 8, true);
        ASSERT_NE(m, nullptr);
        held.push_back(m);
    }
    mac_.Drain();
    EXPECT_EQ(Put(data, 10, 0x501), -1);
    EXPECT_EQ(data->GetTxSduCount(), 0u);
    EXPECT_EQ(pool->FreeDataBlocks(MDB_ALLOC), RLC_DATA_BLOCK_RESERVE) << "its block back";
    // The report it asked for, and its PDCP sequence number back: PDCP's window moves on.
    std::vector<MwMsgBlock*> got = pdcp_.TakeAll();
    EXPECT_EQ(got.size(), 2u);
    if (got.size() == 2u) {
        EXPECT_EQ(got[0]->GetMsgID(), RLC_PDCP_REPORT_CNF);
        EXPECT_EQ(static_cast<rlc_pdcp_report_cnf_t*>(got[0]->GetParam())->result,
                  RLC_REPORT_BUFISFULL);
        EXPECT_EQ(got[1]->GetMsgID(), RLC_PDCP_PDU_CNF);
        const auto* cnf = static_cast<rlc_pdcp_pdu_cnf_t*>(got[1]->GetParam());
        EXPECT_EQ(cnf->pdcp_sn, 0x30);
        EXPECT_EQ(cnf->lc_id, 3);
        EXPECT_EQ(cnf->result, RLC_REPORT_BUFISFULL);
    }
    for (MwMsgBlock* m : got)
        m->Release();
    EXPECT_EQ(Put(srb, 10), 0);
    EXPECT_EQ(srb->GetTxSduCount(), 1u);
    // Two blocks back: the SDU's own leaves the reserve free, and it is queued.
    for (int i = 0; i < 2; i++) {
        held.back()->Release();
        held.pop_back();
    }
    EXPECT_EQ(Put(data, 10), 0);
    EXPECT_EQ(data->GetTxSduCount(), 1u);
    for (MwMsgBlock* m : held)
        m->Release();
}

TEST_F(RlcEntityTest, FullUmQueueRefusesWithReportAndStillNotifies) {
    RlcEntity* um = AddEntity<RlcEntity>(ctxt_, 3, rlc_config_type_um_tx);
    for (int i = 0; i < max_rlc_sdu_num; i++)
        ASSERT_EQ(Put(um, 10), 0);
    mac_.Drain();
    EXPECT_EQ(Put(um, 10, 0x501), -1);
    EXPECT_EQ(um->GetTxSduCount(), 30u);
    EXPECT_EQ(Notifications(), (Noti{{0, 300}}));
    std::vector<MwMsgBlock*> got = pdcp_.TakeAll();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]->GetMsgID(), RLC_PDCP_REPORT_CNF);
    auto* cnf = static_cast<rlc_pdcp_report_cnf_t*>(got[0]->GetParam());
    EXPECT_EQ(cnf->result, RLC_REPORT_BUFISFULL);
    EXPECT_EQ(cnf->blk__msg_type, 0x501);
    EXPECT_EQ(cnf->eb_id, 7);
    EXPECT_EQ(cnf->svc_id, 0x21);
    // Its sequence number goes back to PDCP too.
    EXPECT_EQ(got[1]->GetMsgID(), RLC_PDCP_PDU_CNF);
    EXPECT_EQ(static_cast<rlc_pdcp_pdu_cnf_t*>(got[1]->GetParam())->pdcp_sn, 0x30);
    for (MwMsgBlock* m : got)
        m->Release();
}

TEST_F(RlcEntityTest, RemovingAllSdusBooksThemOutAndReportsThoseThatAskedForIt) {
    RlcEntity* e1 = AddEntity<RlcEntity>(ctxt_, 1, rlc_config_type_am);
    RlcEntity* e3 = AddEntity<RlcEntity>(ctxt_, 3, rlc_config_type_am);
    Put(e1, 11, 0x403);
    Put(e3, 22, 0x502);
    Put(e3, 33, 0);
    e3->RemoveAllTxSdu(0);
    ExpectGroupSums(ctxt_);
    EXPECT_EQ(e3->GetTxSduCount(), 0u);
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 11u);
    e1->RemoveAllTxSdu(0);
    ExpectGroupSums(ctxt_);
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 0u);
    std::vector<MwMsgBlock*> to_pdcp = pdcp_.TakeAll();
    ASSERT_EQ(to_pdcp.size(), 1u);
    EXPECT_EQ(static_cast<rlc_pdcp_report_cnf_t*>(to_pdcp[0]->GetParam())->result,
              RLC_REPORT_DISCONNECTED);
    to_pdcp[0]->Release();
    std::vector<MwMsgBlock*> to_rrc = rrc_.TakeAll();
    ASSERT_EQ(to_rrc.size(), 1u);
    EXPECT_EQ(to_rrc[0]->GetMsgID(), RLC_RRC_REPORT_CNF);
    auto* rcnf = static_cast<rlc_rrc_report_cnf_t*>(to_rrc[0]->GetParam());
    EXPECT_EQ(rcnf->msg_type, 3);
    EXPECT_EQ(rcnf->result, 1);
    EXPECT_EQ(rcnf->lc_id, 1);
    to_rrc[0]->Release();
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_drb1.sdu_fail_report_cnt, 2);
}

TEST_F(RlcEntityTest, PdcpRecordIsReadOnlyFromPdcpsRequest) {
    MwMsgBlock* from_rrc = MakeBlock(Bytes(8, 0), RRC_RLC_PDU_REQ, sizeof(rrc_rlc_pdu_req_t));
    MwMsgBlock* from_pdcp = MakeBlock(Bytes(8, 0), PDCP_RLC_PDU_REQ, sizeof(pdcp_rlc_pdu_req_t));
    MwMsgBlock* bare = MakeBlock(Bytes(8, 0), PDCP_RLC_PDU_REQ);
    RlcOutputCapture out;
    EXPECT_EQ(RlcEntity::get_pdcp_pdu_req(from_rrc, "am"), nullptr);
    EXPECT_TRUE(out.Contains("msgId=0x4206 is not PDCP_RLC_PDU_REQ"));
    EXPECT_EQ(RlcEntity::get_pdcp_pdu_req(from_pdcp, "am"), from_pdcp->GetParam());
    EXPECT_EQ(RlcEntity::get_pdcp_pdu_req(bare, "am"), nullptr);
    from_rrc->Release();
    from_pdcp->Release();
    bare->Release();
}

// An SDU request reaches an entity only with the record its own sender wrote.
struct TakingEntity : RlcEntity {
    void rcv_pdu_req(MwMsgBlock* mblk) override {
        taken.push_back(mblk->GetMsgID());
        mblk->Release();
    }
    std::vector<uint16_t> taken;
};

TEST_F(RlcEntityTest, SduRequestsAreRoutedByTheirSendersRecord) {
    auto* am = AddEntity<TakingEntity>(ctxt_, 1, rlc_config_type_am);
    auto pdcp_req = [&](uint16_t rnti, uint8_t lcid, bool with_record) {
        MwMsgBlock* m =
            MakeBlock(Bytes(6, 0), PDCP_RLC_PDU_REQ, with_record ? sizeof(pdcp_rlc_pdu_req_t) : 0);
        if (with_record) {
            auto* r = static_cast<pdcp_rlc_pdu_req_t*>(m->GetParam());
            r->rnti = rnti;
            r->lc_id = lcid;
        }
        rlc_->ProcessMblk(m);
    };
    pdcp_req(0x123, 1, true);
    pdcp_req(0x124, 1, true);   // unknown device
    pdcp_req(0x123, 6, true);   // no such channel
    pdcp_req(0x123, 3, true);   // channel without entity
    pdcp_req(0x123, 1, false);  // no record to read
    EXPECT_EQ(am->taken, std::vector<uint16_t>{PDCP_RLC_PDU_REQ});
    // An RRC request for the AM entity is refused: it carries no PDCP record.
    MwMsgBlock* m = MakeBlock(Bytes(6, 0), RRC_RLC_PDU_REQ, sizeof(rrc_rlc_pdu_req_t));
    auto* r = static_cast<rrc_rlc_pdu_req_t*>(m->GetParam());
    r->rnti = 0x123;
    r->lc_id = 1;
    RlcOutputCapture out;
    rlc_->ProcessMblk(m);
    EXPECT_TRUE(out.Contains("lc_id=1 entity=am takes PDCP requests only"));
    EXPECT_EQ(am->taken.size(), 1u);
}

TEST_F(RlcEntityTest, BookingOutMoreThanBookedStopsAtZeroWithATrace) {
    RlcEntity* e3 = AddEntity<RlcEntity>(ctxt_, 3, rlc_config_type_am);
    Put(e3, 10);
    RlcOutputCapture out;
    ctxt_->decrease_buff_stat(3, rlc_pdu__data_type_newtx, 2, 500, RLC_MASK_TBS, "caller", 9);
    ExpectGroupSums(ctxt_);
    EXPECT_TRUE(out.Contains("tx_data_size=10 decrease size=500 (caller:9)"));
    EXPECT_TRUE(out.Contains("tx_data_cnt=1 decrease cnt=2 (caller:9)"));
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 0u);
    // Out-of-range bookings change nothing.
    ctxt_->increase_buff_stat(5, rlc_pdu__data_type_newtx, 1, 10, 1, 0, __func__, __LINE__);
    ctxt_->increase_buff_stat(3, rlc_pdu__data_type_newtx, 1, 0, 1, 0, __func__, __LINE__);
    ctxt_->increase_buff_stat(3, 7, 1, 10, 1, 0, __func__, __LINE__);
    ExpectGroupSums(ctxt_);
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 0u);
}

TEST_F(RlcEntityTest, SpsSdusLeaveTheQueueByBearer) {
    RlcEntity* e = AddEntity<RlcEntity>(ctxt_, 3, rlc_config_type_am);
    auto put_sps = [&](uint8_t eb_id, int8_t sn) {
        MwMsgBlock* m = MakeBlock(Bytes(10, 0));
        e->PutTxSdu(ctxt_, eb_id, sn, m, m->rd_ptr(), 10, 0x501, 1, 0, 0, __func__, __LINE__);
    };
    put_sps(4, 1);
    put_sps(5, 2);
    rlc_sdu_buff_t info = {};
    // Not yet sent: kept.
    EXPECT_EQ(e->RemoveTxSpsSuccSdu(4, 1, &info), 0);
    EXPECT_EQ(e->GetTxSduCount(), 2u);
    // Failed: the caller keeps the block to send it again.
    EXPECT_EQ(e->RemoveTxSpsFailSdu(5, &info, 0, 0), 1);
    ASSERT_NE(info.mem_chunk, nullptr);
    EXPECT_EQ(info.eb_id, 5);
    info.mem_chunk->Release();
    EXPECT_EQ(e->RemoveTxSpsFailSdu(4, nullptr, 1, 1), 1);  // relay: released here
    EXPECT_EQ(e->RemoveTxSpsFailSdu(4, nullptr, 1, 1), 0);
    EXPECT_EQ(e->GetTxSduCount(), 0u);
    ExpectGroupSums(ctxt_);
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 0u);
}

// ---- reassembly ----

class RlcReassemblyTest : public RlcEntityTest {
protected:
    void SetUp() override {
        RlcEntityTest::SetUp();
        src_.resize(40000);
        for (size_t i = 0; i < src_.size(); i++)
            src_[i] = static_cast<uint8_t>(i * 7);
    }
    RlcEntity* Entity(uint8_t lcid) {
        return AddEntity<RlcEntity>(ctxt_, lcid, rlc_config_type_am);
    }
    // Element of li bytes at offset pos of the aligned source.
    void Seg(RlcEntity* e, int8_t fi, uint16_t li, size_t pos, uint8_t is_reest = 0) {
        e->reassemble_rx_pdu_segment(fi, li, src_.data() + pos, is_reest);
    }
    std::vector<uint8_t> Src(size_t pos, size_t len) {
        return std::vector<uint8_t>(src_.begin() + pos, src_.begin() + pos + len);
    }
    // SDUs handed to PDCP (data, lc_id, is_reest); each block's alignment is checked by callers.
    std::vector<MwMsgBlock*> Delivered() { return pdcp_.TakeAll(); }
    std::vector<uint8_t> src_;  // heap data: aligned for any type
};

TEST_F(RlcReassemblyTest, SegmentsMakeOneSdu) {
    RlcEntity* e = Entity(3);
    Seg(e, 1, 100, 0);
    Seg(e, 3, 200, 100);
    EXPECT_TRUE(Delivered().empty());
    Seg(e, 2, 50, 300, 1);
    std::vector<MwMsgBlock*> got = Delivered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->GetMsgID(), RLC_PDCP_PDU_IND);
    auto* ind = static_cast<rlc_pdcp_pdu_ind_t*>(got[0]->GetParam());
    EXPECT_EQ(ind->pdu_leng, 350);
    EXPECT_EQ(ind->lc_id, 3);
    EXPECT_EQ(ind->is_reest, 1);
    EXPECT_EQ(ind->rnti, 0x123);
    EXPECT_EQ(DataOf(got[0]), Src(0, 350));
    EXPECT_EQ(e->reassembleBlock, nullptr);
    got[0]->Release();
}

TEST_F(RlcReassemblyTest, SegmentsWithoutTheirFirstPartAreDropped) {
    RlcEntity* e = Entity(3);
    RlcOutputCapture out;
    Seg(e, 2, 30, 0);
    Seg(e, 3, 30, 0);
    EXPECT_TRUE(out.Contains("fi=2 reassembleBlock=NULL not received first byte"));
    EXPECT_TRUE(out.Contains("fi=3 reassembleBlock=NULL not received first byte"));
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(RlcReassemblyTest, WholeSduAfterAnUnfinishedOneDropsTheUnfinished) {
    RlcEntity* e = Entity(3);
    Seg(e, 1, 60, 0);
    Seg(e, 0, 20, 1000);
    std::vector<MwMsgBlock*> got = Delivered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(DataOf(got[0]), Src(1000, 20));
    got[0]->Release();
    // A first segment after an unfinished one starts afresh too.
    Seg(e, 1, 10, 0);
    Seg(e, 1, 10, 500);
    Seg(e, 2, 5, 600);
    got = Delivered();
    ASSERT_EQ(got.size(), 1u);
    std::vector<uint8_t> want = Src(500, 10);
    std::vector<uint8_t> tail = Src(600, 5);
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(DataOf(got[0]), want);
    got[0]->Release();
}

TEST_F(RlcReassemblyTest, WholeSduKeepsTheSourceAlignment) {
    RlcEntity* e = Entity(3);
    const struct {
        size_t pos;
        uint16_t li;
        uintptr_t mod;
    } cases[] = {{0, 20, 0}, {1, 20, 1}, {2, 20, 2}, {3, 20, 3}, {2, 4, 0}, {3, 5, 3}};
    for (const auto& c : cases) {
        Seg(e, 0, c.li, 64 + c.pos);
        std::vector<MwMsgBlock*> got = Delivered();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(got[0]->rd_ptr()) % 4, c.mod) << c.pos << " " << c.li;
        EXPECT_EQ(DataOf(got[0]), Src(64 + c.pos, c.li));
        got[0]->Release();
    }
}

TEST_F(RlcReassemblyTest, OverlongElementDropsItsSduExceptOnTheSignallingChannel) {
    RlcEntity* e3 = Entity(3);
    RlcOutputCapture out;
    Seg(e3, 0, 2052, 0);
    EXPECT_TRUE(out.Contains("lcid=3 li=2052 max=2051"));
    EXPECT_TRUE(Delivered().empty());
    // The SDU in progress has lost an element: it goes with it, so no last segment can
    // deliver it with a hole, nor join its head to the tail of the next SDU.
    Seg(e3, 1, 10, 0);
    Seg(e3, 3, 2052, 0);
    EXPECT_EQ(e3->reassembleBlock, nullptr);
    Seg(e3, 2, 10, 10);
    EXPECT_TRUE(Delivered().empty());
    Seg(e3, 1, 10, 0);  // A's head
    Seg(e3, 2, 2052, 0);
    Seg(e3, 3, 30, 100);  // B's middle and tail, B's head lost
    Seg(e3, 2, 20, 200);
    EXPECT_TRUE(Delivered().empty());
    RlcEntity* e1 = Entity(1);
    Seg(e1, 0, 2052, 0);
    std::vector<MwMsgBlock*> got = Delivered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->Length(), 2052);
    got[0]->Release();
}

// An SDU that grows past what PDCP accepts on its channel is dropped once it does; the next
// first segment starts afresh.
TEST_F(RlcReassemblyTest, SduPastTheChannelsLimitIsDropped) {
    RlcEntity* e3 = Entity(3);
    Seg(e3, 1, 2000, 0);
    RlcOutputCapture out;
    Seg(e3, 2, 100, 2000);
    EXPECT_TRUE(out.Contains("max=2051"));
    EXPECT_TRUE(Delivered().empty());
    EXPECT_EQ(e3->reassembleBlock, nullptr);
    // The signalling channel takes long SDUs (growing its buffer) up to its own bound.
    RlcEntity* e1 = Entity(1);
    Seg(e1, 1, 2000, 0);
    Seg(e1, 3, 2000, 2000);
    Seg(e1, 3, 2000, 4000);
    Seg(e1, 2, 100, 6000);
    std::vector<MwMsgBlock*> got = Delivered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(DataOf(got[0]), Src(0, 6100));
    got[0]->Release();
    for (size_t pos = 0; pos <= RLC_MAX_SRB_SDU_LEN; pos += 2000)
        Seg(e1, pos == 0 ? 1 : 3, 2000, pos);
    EXPECT_EQ(e1->reassembleBlock, nullptr);
    EXPECT_TRUE(out.Contains("SDU dropped"));
    Seg(e1, 2, 10, 0);
    EXPECT_TRUE(Delivered().empty());
}

// An element that cannot be taken for want of a block is refused, not dropped: the SDU in
// progress stays as it was, and the same element given again once a block is free completes
// the SDU intact (the AM receiver asks its peer for it again meanwhile).
TEST_F(RlcReassemblyTest, ElementWithoutABlockIsRefusedAndTheSduInProgressKept) {
    struct Case {
        const char* name;
        uint8_t lcid;
        std::vector<std::pair<int8_t, uint16_t>> before;  // taken while blocks are free
        std::pair<int8_t, uint16_t> refused;              // given while none is
        std::vector<std::pair<int8_t, uint16_t>> after;
        const char* line;
    } cases[] = {
        {"whole SDU", 3, {}, {0, 100}, {}, "reassembleBlock=NULL"},
        {"first segment", 3, {}, {1, 100}, {{2, 30}}, "reassembleBlock=NULL"},
        {"segment that needs a bigger block",
         1,
         {{1, 10}, {3, 2051}},
         {3, 2051},
         {{2, 20}},
         "tmp_reassembleBlock=NULL"},
        {"last segment that needs a bigger block",
         1,
         {{1, 10}, {3, 2051}},
         {2, 2051},
         {},
         "tmp_reassembleBlock=NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RlcEntity* e = Entity(c.lcid);
        size_t pos = 0;
        for (const auto& el : c.before) {
            EXPECT_EQ(e->reassemble_rx_pdu_segment(el.first, el.second, src_.data() + pos, 0), 0);
            pos += el.second;
        }
        const int32_t held = e->reassembleBlock != nullptr ? e->reassembleBlock->Length() : 0;
        std::vector<MwMsgBlock*> hoard;
        while (MwMsgBlock* m =
                   MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 0, true))
            hoard.push_back(m);
        {
            RlcOutputCapture out;
            EXPECT_EQ(e->reassemble_rx_pdu_segment(c.refused.first, c.refused.second,
                                                   src_.data() + pos, 0),
                      -1);
            EXPECT_TRUE(out.Contains(c.line));
        }
        EXPECT_EQ(e->reassembleBlock != nullptr ? e->reassembleBlock->Length() : 0, held);
        for (MwMsgBlock* m : hoard)
            m->Release();
        EXPECT_TRUE(Delivered().empty());
        // The same element again, now that blocks are free, and the rest.
        EXPECT_EQ(
            e->reassemble_rx_pdu_segment(c.refused.first, c.refused.second, src_.data() + pos, 0),
            0);
        pos += c.refused.second;
        for (const auto& el : c.after) {
            EXPECT_EQ(e->reassemble_rx_pdu_segment(el.first, el.second, src_.data() + pos, 0), 0);
            pos += el.second;
        }
        std::vector<MwMsgBlock*> got = Delivered();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(DataOf(got[0]), Src(0, pos));
        got[0]->Release();
        EXPECT_EQ(e->reassembleBlock, nullptr);
        EXPECT_EQ(rlc_->DeleteRntiContext(0x123, 0), 0);
        ctxt_ = AddContext(0x123);
    }
}

TEST_F(RlcReassemblyTest, LongSduOnADataChannelIsRefusedAtDelivery) {
    // 2100 bytes delivered by a channel other than 1 never reach PDCP.
    RlcOutputCapture out;
    rlc_->m_pdcpInterface->snd_rlc_pdcp_pdu_ind(MakeBlock(Bytes(2100, 0)), 0x123, 0, 3, 2100, 0);
    EXPECT_TRUE(out.Contains("len=2100 max=2051"));
    EXPECT_TRUE(Delivered().empty());
    rlc_->m_pdcpInterface->snd_rlc_pdcp_pdu_ind(MakeBlock(Bytes(2100, 0)), 0x123, 0, 1, 2100, 0);
    rlc_->m_pdcpInterface->snd_rlc_pdcp_pdu_ind(MakeBlock(Bytes(300, 0)), 0x123, 0, 3, 300, 0);
    EXPECT_EQ(pdcp_.Drain(), 2);
    EXPECT_EQ(rlc_->max_pdu_ind_len.load(), 300);
}

}  // namespace
