#include <gtest/gtest.h>

#include <vector>

#include "mw_block_pool.h"
#include "mw_print.h"
#include "pdcp_drb_am.h"
#include "rlc.h"
#include "rlc_am.h"
#include "rlc_buffer_stat.h"
#include "rlc_entity.h"
#include "rlc_rnti_context.h"
#include "support/pdcp_test_support.h"

namespace {

class PdcpDownlinkTest : public PdcpTest {
protected:
    void SetUp() override {
        PdcpTest::SetUp();
        DefaultDevice(0x20);  // lc 1 SRB, lc 3 AM (discard 1000 ms), lc 5 UM
    }
    // SNs of what RLC received, in order (each checked to be a well-formed request).
    std::vector<int> SentSns() {
        std::vector<int> sns;
        for (const PdcpSent& s : Took(rlc_)) {
            EXPECT_EQ(s.id, PDCP_RLC_PDU_REQ);
            EXPECT_GE(s.param.size(), sizeof(pdcp_rlc_pdu_req_t));
            EXPECT_EQ(s.rec<pdcp_rlc_pdu_req_t>().pdu_leng, s.data.size());
            sns.push_back(s.data.empty() ? -1 : s.data[0]);
        }
        return sns;
    }
    static std::vector<int> Range(int first, int n) {
        std::vector<int> v;
        for (int i = 0; i < n; i++)
            v.push_back((first + i) & 0xFF);
        return v;
    }
    PdcpDrbAm* Am() { return static_cast<PdcpDrbAm*>(Entity(0x20, 3)); }
};

// RLC refuses a data bearer's SDUs while fewer than its reserve of data blocks are free. Each
// refusal gives PDCP the SDU's sequence number back; the last one numbered is numbered again,
// so after 130 refusals in a row the next SDU RLC takes still lies in the window of the peer's
// AM receiver (this code's, on another device), which takes it and those after it. The real RLC
// entity answers here.
TEST_F(PdcpDownlinkTest, RefusedSdusGiveTheirSnsBackAndThePeerTakesWhatFollows) {
    PdcpRecordingTask to_pdcp, mac, rrc;
    MwMutex rlc_mutex;
    Rlc* rlc = *Rlc::Instance();
    ASSERT_NE(rlc, nullptr);
    RlcPorts ports;
    ports.mac_task = &mac;
    ports.pdcp_task = &to_pdcp;
    ports.rrc_task = &rrc;
    ports.phy_mutex = &rlc_mutex;
    rlc->SetPorts(ports);
    RlcRntiContext* ctxt = new RlcRntiContext();
    ctxt->rnti = 0x20;
    ctxt->link = 0;
    ASSERT_EQ(rlc->AddRntiContext(ctxt), 0);
    RlcAm* am = new RlcAm();
    am->rntiInstance = ctxt;
    am->ctxt_id = 3;
    am->entity_type = rlc_config_type_am;
    ctxt->entity[3] = am;
    RlcLcidBufferStat* stat = new RlcLcidBufferStat();
    stat->lc_id = 3;
    stat->lcg = ctxt->lcg_of(3);
    ctxt->pbuff_stat[3] = stat;
    am->buf_stat = stat;
    DefaultDevice(0x21);  // the peer
    // PDCP's requests go to the real RLC, RLC's answers back to PDCP, until both are quiet.
    auto exchange = [&] {
        for (bool moved = true; moved;) {
            moved = false;
            for (MwMsgBlock* b : rlc_.TakeAll()) {
                moved = true;
                rlc->ProcessMblk(b);
            }
            for (MwMsgBlock* b : to_pdcp.TakeAll()) {
                moved = true;
                Send(b);
            }
        }
        mac.Drain();
    };
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    std::vector<MwMsgBlock*> held;
    while (pool->FreeDataBlocks(MDB_ALLOC) > RLC_DATA_BLOCK_RESERVE) {
        MwMsgBlock* m = pool->Assign(__func__, __LINE__, MDB_ALLOC, 8, true);
        ASSERT_NE(m, nullptr);
        held.push_back(m);
    }
    for (int i = 0; i < 130; i++) {
        SendDdc(0x20, 1, {0xD0, static_cast<uint8_t>(i)});
        exchange();
    }
    EXPECT_EQ(am->GetTxSduCount(), 0u);
    EXPECT_EQ(Am()->next_tx_sn, 0) << "the refused SN is numbered again";
    EXPECT_EQ(Am()->_pvta, 0);
    EXPECT_EQ(Am()->saved_pdu_list.getCount(), 0u);
    for (MwMsgBlock* m : held)
        m->Release();
    ddc_.Drain();
    for (uint8_t i = 0; i < 3; i++) {
        SendDdc(0x20, 1, {0xD1, i});
        exchange();
    }
    ASSERT_EQ(am->GetTxSduCount(), 3u) << "the bearer does not send any more";
    EXPECT_EQ(Am()->saved_pdu_list.getCount(), 0u);
    // What RLC carries reaches the peer's receiver, which delivers each.
    uint8_t i = 0;
    for (rlc_sdu_buff_t* sdu = am->tx_sdu_q.first(); sdu != nullptr;
         sdu = RlcSduQueue::next_of(sdu), i++) {
        const std::vector<uint8_t> pdu(sdu->sdu, sdu->sdu + sdu->leng);
        EXPECT_EQ(pdu[0], i) << "PDCP SN";
        SendPduInd(0x21, 3, pdu);
        std::vector<PdcpSent> got = Took(ddc_);
        ASSERT_EQ(got.size(), 1u) << "the peer dropped SN " << int(pdu[0]);
        EXPECT_EQ(got[0].id, PDCP_DDC_DATA_IND);
        EXPECT_EQ(got[0].data, (std::vector<uint8_t>{0xD1, i}));
    }
    Rlc::ReleaseInstance();
    to_pdcp.Drain();
}

// A give-back confirms its own SN only, whatever RLC still holds before it: never more than 30
// unconfirmed. The last one numbered is numbered again; one before it is not.
TEST_F(PdcpDownlinkTest, GiveBackConfirmsItsOwnSnOnly) {
    PdcpDrbAm* am = Am();
    for (int i = 0; i < 31; i++)
        SendDdc(0x20, 1, {static_cast<uint8_t>(i)});
    EXPECT_EQ(SentSns(), Range(0, 30));
    EXPECT_EQ(am->parked_count(), 1u);
    SendPduCnf(0x20, 3, 29, RLC_REPORT_BUFISFULL);  // the last one numbered: numbered again
    EXPECT_EQ(am->_pvta, 0) << "SNs 0 to 28 are still in RLC";
    EXPECT_EQ(SentSns(), (std::vector<int>{29})) << "the parked SDU takes SN 29";
    SendPduCnf(0x20, 3, 5, 21);  // a discard before the last: its SN only, not numbered again
    EXPECT_EQ(am->_pvta, 0);
    EXPECT_EQ(am->next_tx_sn, 30);
    SendDdc(0x20, 1, {0xEE});
    EXPECT_TRUE(SentSns().empty()) << "30 unconfirmed at most";
    SendPduCnf(0x20, 3, 0, RLC_REPORT_BUFISFULL);
    EXPECT_EQ(am->_pvta, 1);
    EXPECT_EQ(SentSns(), (std::vector<int>{30}));
    SendPduCnf(0x20, 3, 4);  // delivered: up to 4, then past the given-back 5
    EXPECT_EQ(am->_pvta, 6);
    SendPduCnf(0x20, 3, 5, 21);
    EXPECT_EQ(am->_pvta, 6) << "given back once";
    // The last one numbered, discarded after it went to the air: the peer may hold it, so its
    // SN is not numbered again.
    SendPduCnf(0x20, 3, 30, 21, 0);
    EXPECT_EQ(am->next_tx_sn, 31);
    SendDdc(0x20, 1, {0xEF});
    EXPECT_EQ(SentSns(), (std::vector<int>{31}));
}

// The window never numbers more than the peer's receiver takes after the last SN delivered.
TEST_F(PdcpDownlinkTest, NothingIsNumberedPastThePeersWindow) {
    PdcpDrbAm* am = Am();
    am->_pvta = 120;
    am->next_tx_sn = 120;  // SNs 0 to 119 given back while numbered behind one another
    for (int i = 0; i < 10; i++)
        SendDdc(0x20, 1, {static_cast<uint8_t>(i)});
    EXPECT_EQ(SentSns(), Range(120, 8)) << "127 is 128 past the peer's last delivered, 255";
    EXPECT_EQ(am->parked_count(), 2u);
    SendPduCnf(0x20, 3, 120);
    EXPECT_EQ(SentSns(), Range(128, 2));
}

TEST_F(PdcpDownlinkTest, AmRequestCarriesRlcsRecordInAnAreaOfItsSize) {
    SendDdc(0x20, 1, {0xD0, 0xD1, 0xD2}, 0x512, 9);
    std::vector<MwMsgBlock*> got = rlc_.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    // RLC reads it: a shorter area (DDC's record) would be refused.
    pdcp_rlc_pdu_req_t* req = RlcEntity::get_pdcp_pdu_req(got[0], "test");
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->rnti, 0x20);
    EXPECT_EQ(req->lc_id, 3);
    EXPECT_EQ(req->eb_id, 1);
    EXPECT_EQ(req->eb_sn, 2);
    EXPECT_EQ(req->svc_id, 9);
    EXPECT_EQ(req->report_msg_type, 0x512);
    EXPECT_EQ(req->pdu_leng, 4);
    EXPECT_EQ(req->discard_timeout, 1000u);
    ASSERT_EQ(got[0]->Length(), 4);
    EXPECT_EQ(got[0]->rd_ptr()[0], 0);  // the SN in front of the SDU, in its headroom
    EXPECT_EQ(got[0]->rd_ptr()[1], 0xD0);
    got[0]->Release();
    EXPECT_EQ(pdcp_->tl_stat().tx_drb1.on_demand_rcv_cnt, 1);
    EXPECT_EQ(pdcp_->tl_stat().total_tx_drb1.on_demand_rcv_cnt, 1);
}

TEST_F(PdcpDownlinkTest, SequenceNumberWrapsFrom255To0) {
    Entity(0x20, 5)->next_tx_sn = 255;
    SendDdc(0x20, 17, {1});
    SendDdc(0x20, 17, {2});
    EXPECT_EQ(SentSns(), (std::vector<int>{255, 0}));
}

TEST_F(PdcpDownlinkTest, MeterBearerGoesToTheMeterChannelWhateverTheMap) {
    SendDdc(0x20, 17, {1, 2});
    std::vector<PdcpSent> got = Took(rlc_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rec<pdcp_rlc_pdu_req_t>().lc_id, 5);
    EXPECT_EQ(got[0].rec<pdcp_rlc_pdu_req_t>().eb_id, 17);
    EXPECT_EQ(pdcp_->tl_stat().tx_drb3.sdu_rcv_cnt, 1);
    EXPECT_EQ(pdcp_->tl_stat().total_tx_drb3.sdu_rcv_cnt, 1);
}

TEST_F(PdcpDownlinkTest, WindowOfThirtyAcrossTheWrapParksAndReleasesInOrder) {
    PdcpDrbAm* am = Am();
    am->_pvta = 240;
    am->next_tx_sn = 240;
    am->_last_cnf_sn = 239;
    for (int i = 0; i < 40; i++)
        SendDdc(0x20, 1, {static_cast<uint8_t>(i)}, static_cast<uint16_t>(0x500 + i));
    EXPECT_EQ(SentSns(), Range(240, 30));
    EXPECT_EQ(am->parked_count(), 10u);
    EXPECT_EQ(pdcp_->tl_stat().total_tx_drb1.saved_pdu_cnt, 10u);
    // The first one confirmed opens exactly one place.
    SendPduCnf(0x20, 3, 240);
    EXPECT_EQ(am->_pvta, 241);
    std::vector<PdcpSent> one = Took(rlc_);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].data, (std::vector<uint8_t>{14, 30}));
    EXPECT_EQ(one[0].rec<pdcp_rlc_pdu_req_t>().report_msg_type, 0x500 + 30);
    // The 30th confirmed: the rest leave, in arrival order.
    SendPduCnf(0x20, 3, 13);
    std::vector<PdcpSent> rest = Took(rlc_);
    ASSERT_EQ(rest.size(), 9u);
    for (size_t i = 0; i < rest.size(); i++)
        EXPECT_EQ(rest[i].data, (std::vector<uint8_t>{static_cast<uint8_t>(15 + i),
                                                      static_cast<uint8_t>(31 + i)}));
    EXPECT_EQ(am->parked_count(), 0u);
    EXPECT_EQ(pdcp_->tl_stat().total_tx_drb1.saved_pdu_cnt, 0u);
}

TEST_F(PdcpDownlinkTest, ConfirmationsMoveTheWindowOnlyForOutstandingSns) {
    PdcpDrbAm* am = Am();
    for (int i = 0; i < 31; i++)
        SendDdc(0x20, 1, {static_cast<uint8_t>(i)});
    EXPECT_EQ(SentSns().size(), 30u);
    struct Case {
        uint8_t sn;
        uint16_t pvta;
        size_t sent;
        const char* line;
    } cases[] = {
        {200, 0, 0, "sn=200 not outstanding _pvta=0 next_tx_sn=30"},  // never sent
        {30, 0, 0, "sn=30 not outstanding"},                          // next to send
        {4, 5, 1, "_pvta=0 sn=4"},                  // another outstanding one: line and move
        {2, 5, 0, "sn=2 not outstanding _pvta=5"},  // already confirmed
    };
    for (const Case& c : cases) {
        PdcpOutputCapture out;
        SendPduCnf(0x20, 3, c.sn);  // an acknowledgement moves the window up to its SN
        EXPECT_EQ(am->_pvta, c.pvta) << "sn " << int(c.sn);
        EXPECT_EQ(SentSns().size(), c.sent) << "sn " << int(c.sn);
        EXPECT_TRUE(out.Contains(c.line)) << out.Text();
    }
    // Nothing outstanding: every confirmation is refused and the window stays open.
    Entity(0x20, 1)->next_tx_sn = 7;
    Entity(0x20, 1)->_pvta = 7;
    SendPduCnf(0x20, 1, 200);
    EXPECT_EQ(Entity(0x20, 1)->_pvta, 7);
    SendRrcPdu(0x20, 1, {0xA0});
    EXPECT_EQ(SentSns(), (std::vector<int>{7}));
}

TEST_F(PdcpDownlinkTest, SignallingBearerDropsAnRrcPduWhenTheWindowIsClosed) {
    for (int i = 0; i < 30; i++)
        SendRrcPdu(0x20, 1, {0xA0}, static_cast<uint16_t>(0x400 + i));
    std::vector<PdcpSent> got = Took(rlc_);
    ASSERT_EQ(got.size(), 30u);
    auto req = got[0].rec<pdcp_rlc_pdu_req_t>();
    EXPECT_EQ(req.lc_id, 1);
    EXPECT_EQ(req.eb_id, 0);
    EXPECT_EQ(req.svc_id, 0);
    EXPECT_EQ(req.report_msg_type, 0x400);
    PdcpOutputCapture out;
    const PdcpPoolCounts before = PdcpPoolCounts::Now();
    SendRrcPdu(0x20, 1, {0xA0}, 0x405);
    EXPECT_TRUE(
        out.Contains("seq_idx=5 tx_window is zero vta[0] <= next_tx_sn[30] < "
                     "next_tx_sn_max[30]"))
        << out.Text();
    EXPECT_TRUE(Took(rlc_).empty());
    EXPECT_EQ(PdcpPoolCounts::Now().msgBlocks, before.msgBlocks);
    EXPECT_TRUE(Took(rrc_).empty());  // RRC is not told
}

TEST_F(PdcpDownlinkTest, ParkingIsBoundedAndTheSduBeyondIsAnsweredQueueFull) {
    PdcpDrbAm* am = Am();
    const uint32_t n = PDCP_TX_WINDOW + PDCP_AM_MAX_SAVED_PDU;
    for (uint32_t i = 0; i < n; i++)
        SendDdc(0x20, 1, {1});
    EXPECT_EQ(Took(rlc_).size(), PDCP_TX_WINDOW);
    EXPECT_EQ(am->parked_count(), PDCP_AM_MAX_SAVED_PDU);
    EXPECT_TRUE(Took(ddc_).empty());
    SendDdc(0x20, 1, {1}, 0x5AB, 4);
    EXPECT_EQ(am->parked_count(), PDCP_AM_MAX_SAVED_PDU);
    std::vector<PdcpSent> got = Took(ddc_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, PDCP_DDC_REPORT_CNF);
    auto cnf = got[0].rec<pdcp_ddc_report_cnf_t>();
    EXPECT_EQ(cnf.rnti, 0x20);
    EXPECT_EQ(cnf.eb_id, 1);
    EXPECT_EQ(cnf.msg_type, 0xAB);
    EXPECT_EQ(cnf.svc_id, 4);
    EXPECT_EQ(cnf.result, 12);
}

TEST_F(PdcpDownlinkTest, ReleaseAnswersEveryParkedSduAndLosesNothing) {
    for (int i = 0; i < 33; i++)
        SendDdc(0x20, 1, {1}, static_cast<uint16_t>(0x500 + i), static_cast<uint8_t>(i));
    Took(rlc_);
    EXPECT_EQ(pdcp_->tl_stat().total_tx_drb1.saved_pdu_cnt, 3u);
    // Uplink SDUs waiting in the reorder queue go too.
    SendPduInd(0x20, 3, {9, 0xE9}, 1);
    SendPduInd(0x20, 3, {7, 0xE7}, 1);
    EXPECT_EQ(pdcp_->m_reorder_pdu_pool->GetCount(), 2u);
    EXPECT_EQ(LinkReq(RRC_PDCP_RNTI_RELEASE_REQ, 0x20), 0);
    std::vector<PdcpSent> got = Took(ddc_);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(got[i].id, PDCP_DDC_REPORT_CNF);
        auto cnf = got[i].rec<pdcp_ddc_report_cnf_t>();
        EXPECT_EQ(cnf.result, 14);
        EXPECT_EQ(cnf.msg_type, 30 + i);  // each from its own parked record
        EXPECT_EQ(cnf.svc_id, 30 + i);
        EXPECT_EQ(cnf.eb_id, 1);
    }
    EXPECT_EQ(pdcp_->tl_stat().total_tx_drb1.saved_pdu_cnt, 0u);
    EXPECT_EQ(pdcp_->m_reorder_pdu_pool->GetCount(), 0u);
}

TEST_F(PdcpDownlinkTest, DataRequestChecks) {
    ASSERT_EQ(Config(0x20, 2, 2, -1, 2), 0u);  // SRB2 on lc 2; bearer 2 stays unmapped
    struct Case {
        uint16_t rnti;
        int8_t eb_id;
        uint32_t headroom;
        uint8_t data_offset;
        const char* line;
    } cases[] = {
        {0x21, 1, 4, 4, "r=0x21 l=0 not exist"},   {0x20, 1, 4, 3, "ebid=1 data_offset !=4"},
        {0x20, 1, 0, 4, "ebid=1 data_offset !=4"},  // no real headroom in front
        {0x20, 0, 4, 4, "ebid=0(max=32)"},         {0x20, 33, 4, 4, "ebid=33(max=32)"},
        {0x20, -1, 4, 4, "ebid=-1(max=32)"},       {0x20, 2, 4, 4, "ebid=2 lcid=-1(max=5)"},
    };
    for (const Case& c : cases) {
        PdcpOutputCapture out;
        const PdcpPoolCounts before = PdcpPoolCounts::Now();
        ddc_pdcp_data_req_t req{};
        req.rnti = c.rnti;
        req.eb_id = c.eb_id;
        req.data_offset = c.data_offset;
        req.report_msg_type = 0x501;
        Send(DDC_PDCP_DATA_REQ, req, {1, 2}, c.headroom);
        EXPECT_TRUE(out.Contains(c.line)) << c.line << "\n" << out.Text();
        EXPECT_EQ(PdcpPoolCounts::Now().msgBlocks, before.msgBlocks);
    }
    EXPECT_TRUE(Took(rlc_).empty());
    EXPECT_TRUE(Took(ddc_).empty());  // no confirmation for a refused request
    EXPECT_EQ(pdcp_->tl_stat().total_tx_drb1.on_demand_rcv_cnt, 0);
}

TEST_F(PdcpDownlinkTest, ReportConfirmationsByReportType) {
    struct Case {
        uint16_t type;
        bool to_ddc;
        const char* line;
    } cases[] = {{0x207, false, "msg_type=7 result=21"},
                 {0x533, true, nullptr},
                 {0x405, false, "invalid blk=0x4"},
                 {0x105, false, "invalid blk=0x1"}};
    for (const Case& c : cases) {
        PdcpOutputCapture out;
        MwPrintMask::EnableBlk(MW_BLK_PDCP, MW_MASK_ALL, "PDP");
        rlc_pdcp_report_cnf_t cnf{};
        cnf.rnti = 0x20;
        cnf.lc_id = 3;
        cnf.blk__msg_type = c.type;
        cnf.eb_id = 1;
        cnf.result = 21;
        cnf.svc_id = 0x44;
        Send(RLC_PDCP_REPORT_CNF, cnf);
        pdcp_->RegisterPrintMask();
        std::vector<PdcpSent> got = Took(ddc_);
        ASSERT_EQ(got.size(), c.to_ddc ? 1u : 0u);
        if (c.to_ddc) {
            auto r = got[0].rec<pdcp_ddc_report_cnf_t>();
            EXPECT_EQ(got[0].id, PDCP_DDC_REPORT_CNF);
            EXPECT_EQ(r.msg_type, 0x33);
            EXPECT_EQ(r.result, 21);
            EXPECT_EQ(r.svc_id, 0x44);
            EXPECT_EQ(r.eb_id, 1);
        } else {
            EXPECT_TRUE(out.Contains(c.line)) << out.Text();
        }
    }
}

}  // namespace
