// PDCP's data bearer over the acknowledged-mode entities of both ends: the gateway's PDCP and RLC
// send, a device's RLC answers and its PDCP (this code's receiver) delivers. An SDU RLC discards
// gives its SN back to be numbered again only when no whole copy of it ever went to the air;
// one the peer may hold keeps its SN, for the peer would drop the next SDU as a repeat while
// DDC is told it was delivered.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <vector>

#include "ddc_msg.h"
#include "mw_block_pool.h"
#include "pdcp_drb_am.h"
#include "pdcp_msg.h"
#include "pdcp_task.h"
#include "rlc_am.h"
#include "support/mac_pdu_parser.h"
#include "support/rlc_am_fixture.h"

namespace {

constexpr uint16_t kGw = 0x41;    // the fixture's context
constexpr uint16_t kPeer = 0x42;  // the device
constexpr uint32_t kDiscardMs = 1500;

class RlcAmPdcpGiveBackTest : public RlcAmTest {
protected:
    void SetUp() override {
        RlcAmTest::SetUp();
        gw_am_ = AddAm(3);
        peer_ = AddContext(kPeer);
        peer_am_ = AddAm(3, Config(), peer_);
        pdcp_task_ = Pdcp::Instance();
        pdcp_task_->RegisterPrintMask();
        PdcpPorts pports;
        pports.rlc_task = rlc_;
        pports.rrc_task = &to_rrc_;
        pports.ddc_task = &to_ddc_;
        pdcp_task_->SetPorts(pports);
        RlcPorts rports = rlc_->ports();
        rports.pdcp_task = pdcp_task_;
        rlc_->SetPorts(rports);
        ConfigPdcp(kGw, kDiscardMs);
        ConfigPdcp(kPeer, 0);
    }
    void TearDown() override {
        Settle();
        RlcPorts rports = rlc_->ports();
        rports.pdcp_task = &pdcp_;
        rlc_->SetPorts(rports);
        pdcp_task_->ReleaseAllContexts();
        Pdcp::ReleaseInstance();
        to_ddc_.Drain();
        to_rrc_.Drain();
        EXPECT_EQ(rlc_->DeleteRntiContext(kPeer, 0), 0);
        RlcAmTest::TearDown();
    }
    void ConfigPdcp(uint16_t rnti, uint32_t discard_ms) {
        MwMsgBlock* mblk = MakeBlock({}, RRC_PDCP_CONFIG_REQ, sizeof(rrc_pdcp_config_req_t));
        auto* req = static_cast<rrc_pdcp_config_req_t*>(mblk->GetParam());
        req->rnti = rnti;
        req->lc_id = 3;
        req->rlc_mode = 2;
        req->eb_id = 1;
        req->rb_id = 1;
        req->discard_timeout = discard_ms;
        ASSERT_GE(pdcp_task_->Put(mblk), 0);
        Settle();
        to_rrc_.Drain();
    }
    // Serves PDCP's and RLC's queues until both are quiet.
    void Settle() {
        for (bool moved = true; moved;) {
            moved = false;
            while (pdcp_task_->Service() == 0)
                moved = true;
            while (rlc_->Service() == 0)
                moved = true;
        }
        mac_.Drain();
        Collect();
    }
    // DDC's SDU number idx for the device, with a report asked.
    void Ddc(uint8_t idx) {
        MwMsgBlock* mblk =
            MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 64, true);
        ASSERT_NE(mblk, nullptr);
        mblk->wr_ptr(4);
        mblk->rd_ptr(4);
        const uint8_t data[] = {0xA5, idx, 0x5A, static_cast<uint8_t>(~idx)};
        memcpy(mblk->wr_ptr(), data, sizeof(data));
        mblk->wr_ptr(sizeof(data));
        mblk->SetMsgID(DDC_PDCP_DATA_REQ);
        auto* req = static_cast<ddc_pdcp_data_req_t*>(
            mblk->AllocParam(sizeof(ddc_pdcp_data_req_t), __func__, __LINE__));
        memset(req, 0, sizeof(*req));
        req->rnti = kGw;
        req->eb_id = 1;
        req->report_msg_type = static_cast<uint16_t>(0x500 + idx);
        req->data_offset = 4;
        req->data_leng = sizeof(data);
        req->svc_id = 7;
        ASSERT_GE(pdcp_task_->Put(mblk), 0);
        sent_++;
        Settle();
    }
    // One grant each way; what the air loses in either direction is not handed on.
    void Air(bool down_lost = false, bool up_lost = false) {
        for (int way = 0; way < 2; way++) {
            RlcRntiContext* from = way == 0 ? ctxt_ : peer_;
            RlcRntiContext* to = way == 0 ? peer_ : ctxt_;
            const std::vector<uint8_t> mpdu = GrantOf(from, 600);
            if (!mpdu.empty() && !(way == 0 ? down_lost : up_lost)) {
                ParsedMacPdu parsed = parse_mac_pdu(mpdu.data(), static_cast<int>(mpdu.size()));
                EXPECT_TRUE(parsed.ok) << parsed.error;
                for (const ParsedMacElem& e : parsed.sdus)
                    Uplink(to, e.lcid, e.bytes);
            }
            Settle();
        }
    }
    void AirUntilQuiet() {
        for (int i = 0; i < 8; i++)
            Air();
    }
    void DiscardTicks(int n) {
        for (int i = 0; i < n; i++) {
            gw_am_->decrease_discard_timeout();
            Settle();
        }
    }
    void Reestablish() {
        gw_am_->reestablish();
        peer_am_->reestablish();
        Settle();
    }
    // What DDC heard: the device's deliveries (by SDU number) and the gateway's reports.
    void Collect() {
        for (MwMsgBlock* m : to_ddc_.TakeAll()) {
            if (m->GetMsgID() == PDCP_DDC_DATA_IND) {
                auto* ind = static_cast<pdcp_ddc_data_ind_t*>(m->GetParam());
                EXPECT_EQ(ind->rnti, kPeer);
                EXPECT_EQ(m->Length(), 4);
                if (m->Length() >= 2)
                    delivered_[m->rd_ptr()[1]]++;
            } else if (m->GetMsgID() == PDCP_DDC_REPORT_CNF) {
                auto* cnf = static_cast<pdcp_ddc_report_cnf_t*>(m->GetParam());
                EXPECT_EQ(cnf->rnti, kGw);
                EXPECT_EQ(reports_.count(cnf->msg_type), 0u)
                    << "SDU " << int(cnf->msg_type) << " answered twice";
                reports_[cnf->msg_type] = cnf->result;
            }
            m->Release();
        }
    }
    // Every SDU was answered once; each answered as delivered reached the device's DDC, and
    // nothing reached it twice.
    void ExpectDeliveredMeansTaken() {
        EXPECT_EQ(reports_.size(), sent_);
        for (const auto& r : reports_) {
            if (r.second == 0) {
                EXPECT_EQ(delivered_[r.first], 1)
                    << "SDU " << int(r.first) << " told delivered, the device took it "
                    << delivered_[r.first] << " times";
            }
        }
        for (const auto& d : delivered_)
            EXPECT_LE(d.second, 1) << "SDU " << int(d.first) << " delivered twice";
    }
    PdcpDrbAm* GwPdcp() {
        return static_cast<PdcpDrbAm*>(
            Pdcp::EntityOf(pdcp_task_->SearchRntiContext(kGw, 0, 0, __func__, __LINE__), 3));
    }

    RlcAm* gw_am_ = nullptr;
    RlcAm* peer_am_ = nullptr;
    RlcRntiContext* peer_ = nullptr;
    Pdcp* pdcp_task_ = nullptr;
    RlcRecordingTask to_rrc_;
    RlcRecordingTask to_ddc_;
    std::map<uint8_t, int> delivered_;
    std::map<uint8_t, int> reports_;  // SDU number: result
    size_t sent_ = 0;
};

enum class Discard {
    kNeverSent,         // expires before any grant
    kSentWholeReest,    // sent whole, its STATUS lost, re-established once expired
    kSentWholeSuspend,  // sent whole, its STATUS lost, expires while suspended, then resumed
    kSentWholeRewound,  // sent whole, re-established before it expired, expires unsent
};

struct GiveBackCase {
    const char* name;
    Discard how;
    bool numbered_again;  // the next SDU takes the discarded one's SN
};

class RlcAmPdcpGiveBackCaseTest : public RlcAmPdcpGiveBackTest,
                                  public ::testing::WithParamInterface<GiveBackCase> {};

TEST_P(RlcAmPdcpGiveBackCaseTest, OnlyAnSnThePeerNeverSawIsNumberedAgain) {
    const GiveBackCase& c = GetParam();
    Ddc(0);
    switch (c.how) {
        case Discard::kNeverSent:
            DiscardTicks(2);
            break;
        case Discard::kSentWholeReest:
            Air(false, true);
            ASSERT_EQ(delivered_[0], 1);
            DiscardTicks(2);
            ASSERT_EQ(reports_.count(0), 0u) << "a sent SDU is completed, not cut";
            Reestablish();
            break;
        case Discard::kSentWholeSuspend:
            Air(false, true);
            ASSERT_EQ(delivered_[0], 1);
            gw_am_->suspend();
            DiscardTicks(2);
            gw_am_->is_suspend = 0;  // resumed as RLC's resumption does
            break;
        case Discard::kSentWholeRewound:
            Air(false, true);
            ASSERT_EQ(delivered_[0], 1);
            Reestablish();
            DiscardTicks(2);
            break;
    }
    ASSERT_EQ(reports_.count(0), 1u);
    EXPECT_EQ(reports_[0], RLC_REPORT_DISCARDTIMEOUT);
    EXPECT_EQ(GwPdcp()->next_tx_sn, c.numbered_again ? 0 : 1);
    Ddc(1);
    Ddc(2);
    AirUntilQuiet();
    EXPECT_EQ(delivered_[1], 1) << "the device's PDCP dropped the next SDU as a repeat";
    EXPECT_EQ(delivered_[2], 1);
    EXPECT_EQ(reports_[1], 0);
    EXPECT_EQ(reports_[2], 0);
    ExpectDeliveredMeansTaken();
}

INSTANTIATE_TEST_SUITE_P(
    Discards, RlcAmPdcpGiveBackCaseTest,
    ::testing::Values(GiveBackCase{"NeverSent", Discard::kNeverSent, true},
                      GiveBackCase{"SentWholeThenReestablished", Discard::kSentWholeReest, false},
                      GiveBackCase{"SentWholeWhileSuspended", Discard::kSentWholeSuspend, false},
                      GiveBackCase{"SentWholeRewoundThenExpired", Discard::kSentWholeRewound,
                                   false}),
    [](const ::testing::TestParamInfo<GiveBackCase>& info) { return info.param.name; });

// Confirmations RLC owes PDCP survive a moment with no message block: they are kept, in the
// order they were made, and go once each at the next chance, so PDCP's window moves on.
TEST_F(RlcAmPdcpGiveBackTest, AcknowledgementsWithoutBlocksMoveTheWindowAtTheNextTick) {
    for (uint8_t i = 0; i < 3; i++)
        Ddc(i);
    const uint32_t cnf_before = rlc_->tl_stat_rlc.total_tx_drb1.sdu_cnf_cnt;
    const std::vector<uint8_t> down = GrantOf(ctxt_, 600);
    ParsedMacPdu parsed = parse_mac_pdu(down.data(), static_cast<int>(down.size()));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    for (const ParsedMacElem& e : parsed.sdus)
        Uplink(peer_, e.lcid, e.bytes);
    Settle();
    ASSERT_EQ(delivered_.size(), 3u);
    // The device's STATUS acknowledges all three while no block is free.
    const std::vector<uint8_t> up = GrantOf(peer_, 600);
    parsed = parse_mac_pdu(up.data(), static_cast<int>(up.size()));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_FALSE(parsed.sdus.empty());
    for (const ParsedMacElem& e : parsed.sdus)
        Uplink(ctxt_, e.lcid, e.bytes, 1);
    Settle();
    EXPECT_EQ(gw_am_->GetOwedPdcpCnfCount(), 3u);
    EXPECT_EQ(GwPdcp()->_pvta, 0);
    ctxt_->timeout_discard_timer();
    Settle();
    EXPECT_EQ(gw_am_->GetOwedPdcpCnfCount(), 0u);
    EXPECT_EQ(GwPdcp()->_pvta, 3) << "PDCP's window waits for confirmations that were lost";
    EXPECT_EQ(GwPdcp()->next_tx_sn, 3);
    EXPECT_EQ(rlc_->tl_stat_rlc.total_tx_drb1.sdu_cnf_cnt - cnf_before, 3u)
        << "each confirmation goes once";
    ctxt_->timeout_discard_timer();
    Settle();
    EXPECT_EQ(rlc_->tl_stat_rlc.total_tx_drb1.sdu_cnf_cnt - cnf_before, 3u);
}

TEST_F(RlcAmPdcpGiveBackTest, AnUnsentDiscardWithoutBlocksGivesItsSnBackAtTheNextTick) {
    Ddc(0);
    {
        RlcBlockHoard hoard(0);
        for (int i = 0; i < 2; i++)
            ctxt_->timeout_discard_timer();
    }
    ASSERT_EQ(gw_am_->GetTxSduCount(), 0u) << "SDU 0 did not expire";
    EXPECT_EQ(gw_am_->GetOwedPdcpCnfCount(), 1u);
    EXPECT_EQ(GwPdcp()->next_tx_sn, 1);
    ctxt_->timeout_discard_timer();
    Settle();
    EXPECT_EQ(gw_am_->GetOwedPdcpCnfCount(), 0u);
    EXPECT_EQ(GwPdcp()->next_tx_sn, 0) << "the discarded SDU's SN was not given back";
    EXPECT_EQ(GwPdcp()->_pvta, 0);
    Ddc(1);
    AirUntilQuiet();
    EXPECT_EQ(delivered_[0], 0);
    EXPECT_EQ(delivered_[1], 1);
    EXPECT_EQ(reports_[1], 0);
    EXPECT_EQ(GwPdcp()->_pvta, 1);
    EXPECT_EQ(GwPdcp()->next_tx_sn, 1);
}

}  // namespace
