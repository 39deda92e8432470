// Two acknowledged-mode peers over the grant-driven pipe: rnti A sends SDUs on lcids 1 and 3,
// rnti B receives them and answers with STATUS PDUs; both directions lose, duplicate and
// reorder, and the timers run on simulated time (one tick per round).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "mw_block_pool.h"
#include "mw_print.h"
#include "pdcp_drb_am.h"
#include "pdcp_msg.h"
#include "pdcp_task.h"
#include "pdcp_upper_msg.h"
#include "rlc_am.h"
#include "rlc_buffer_stat.h"
#include "rlc_msg.h"
#include "rlc_status_pdu_format.h"
#include "rlc_timer.h"
#include "rrc_msg.h"
#include "support/rlc_am_fixture.h"
#include "support/rlc_grant_pipe.h"
#include "support/rlc_time_line_twins.h"

namespace {

constexpr uint16_t kRntiA = 0x41;
constexpr uint16_t kRntiB = 0x42;
// Message blocks a run of the pipe under pool pressure may hold at once, with room to spare
// (the walks below hold at most about 150).
constexpr size_t kPipeBlocks = 320;

// What one run sends: SDUs of random lengths up to the given ones (of those lengths when
// exact), over grants of 5 bytes up to max_tb.
struct RlcPipeLoad {
    int srb_sdus = 6;
    uint32_t srb_len = 300;
    int drb_sdus = 24;
    uint32_t drb_len = 2051;
    uint16_t max_tb = 3028;
    uint16_t min_tb = 5;
    uint16_t big_tb = 0;  // when not 0, this share of A's grants are of this size
    int big_pct = 0;
    bool exact = false;
    int pressure_pct = 0;  // grants and arrivals with few blocks free
};

class RlcAmPipeTest : public RlcAmTest {
protected:
    struct Channel {
        RlcAm* tx = nullptr;
        RlcAm* rx = nullptr;
        std::vector<std::vector<uint8_t>> sdus;
        size_t delivered = 0;
        std::vector<int> confirmed;  // by SDU
    };
    struct Outcome {
        bool all_confirmed = false;
        bool all_delivered = false;  // and nothing left with the sender
        int reports = 0;             // RLC_RRC_REPORT_IND type 1
        size_t delivered = 0;
    };

    static rlc_am_config_t PipeConfig(uint32_t max_retx) {
        rlc_am_config_t c = Config(8, 4);
        c.t_poll_retransmit = 200;
        c.t_reordering = 150;
        c.t_status_prohibit = 100;
        c.max_retx_threshold = max_retx;
        return c;
    }

    // SDUs reach B's PDCP once, in order and intact; A's confirmations come once, after.
    void Check(Channel* by_lcid[4]) {
        for (const PdcpEvent& e : TakePdcp()) {
            ASSERT_TRUE(e.lcid == 1 || e.lcid == 3) << "lcid " << int(e.lcid);
            Channel& ch = *by_lcid[e.lcid];
            if (e.id == RLC_PDCP_PDU_IND) {
                ASSERT_EQ(e.rnti, kRntiB);
                ASSERT_LT(ch.delivered, ch.sdus.size()) << "more SDUs than were sent";
                ASSERT_EQ(e.data, ch.sdus[ch.delivered])
                    << "SDU " << ch.delivered << " lcid " << int(e.lcid);
                ch.delivered++;
            } else if (e.id == RLC_PDCP_PDU_CNF) {
                ASSERT_EQ(e.rnti, kRntiA);
                ASSERT_EQ(e.result, 0);
                ASSERT_LT(e.pdcp_sn, ch.delivered) << "confirmed before delivery";
                ASSERT_EQ(ch.confirmed[e.pdcp_sn]++, 0) << "confirmed twice: " << int(e.pdcp_sn);
            }
        }
    }

    Outcome Run(uint32_t seed, int loss_pct, uint32_t max_retx,
                const RlcPipeLoad& load = RlcPipeLoad()) {
        Outcome result;
        RlcRntiContext* ctxt_b = AddContext(kRntiB);
        Channel srb, drb;
        Channel* by_lcid[4] = {nullptr, &srb, nullptr, &drb};
        for (uint8_t lcid : {1, 3}) {
            by_lcid[lcid]->tx = AddAm(lcid, PipeConfig(max_retx));
            by_lcid[lcid]->rx = AddAm(lcid, PipeConfig(max_retx), ctxt_b);
        }
        RlcPipeConfig config;
        config.loss_pct = loss_pct;
        config.dup_pct = 10;
        config.reorder_pct = 25;
        config.seed = seed;
        config.max_tb = load.max_tb;
        config.min_tb = load.min_tb;
        config.big_tb = load.big_tb;
        config.big_pct = load.big_pct;
        config.pressure_pct = load.pressure_pct;
        RlcGrantPipe a_to_b(rlc_, kRntiA, config);
        config.seed = seed * 7919 + 1;
        config.max_tb = load.max_tb < 400 ? load.max_tb : 400;
        config.min_tb = load.min_tb < config.max_tb ? load.min_tb : config.max_tb;
        config.big_tb = 0;
        RlcGrantPipe b_to_a(rlc_, kRntiB, config);
        // As in the running system, the one-second discard tick walks the entities: under pool
        // pressure it starts again what found no timer entry when no PDU comes to do it.
        if (load.pressure_pct > 0)
            rlc_->m_timerInterface->start_discard_timer();
        std::mt19937 rng(seed);
        auto add = [&](Channel& ch, int count, uint32_t max_len) {
            for (int i = 0; i < count; i++) {
                std::vector<uint8_t> sdu(load.exact ? max_len : 1 + rng() % max_len);
                for (uint8_t& b : sdu)
                    b = static_cast<uint8_t>(rng());
                sdu[0] = static_cast<uint8_t>(i);  // the PDCP SN
                ch.sdus.push_back(sdu);
                ch.confirmed.push_back(0);
                Send(ch.tx, sdu);
            }
        };
        add(srb, load.srb_sdus, load.srb_len);
        add(drb, load.drb_sdus, load.drb_len);
        int after_report = 0;
        for (int round = 0; round < 3000 && !HasFailure(); round++) {
            // The MAC grants A in most slots, not all: queued data waits across deliveries.
            ExchangeRound(a_to_b, b_to_a, ctxt_b, rng() % 100 < 70);
            mac_.Drain();  // the notifications: grants come from the pipe
            Check(by_lcid);
            for (MwMsgBlock* m : rrc_.TakeAll()) {
                EXPECT_EQ(m->GetMsgID(), RLC_RRC_REPORT_IND);
                auto* ind = static_cast<rlc_rrc_report_ind_t*>(m->GetParam());
                EXPECT_EQ(ind->msg_type, rlc_rrc_report_type_max_retx_over);
                EXPECT_EQ(ind->rnti, kRntiA);
                result.reports++;
                m->Release();
            }
            ExpectOwed(srb.tx);
            ExpectOwed(drb.tx);
            ExpectGroupSums(ctxt_);
            ExpectGroupSums(ctxt_b);
            result.all_confirmed = true;
            result.all_delivered = true;
            for (Channel* ch : {&srb, &drb}) {
                for (int c : ch->confirmed)
                    result.all_confirmed = result.all_confirmed && c == 1;
                // A confirmation that found no block is lost; the SDU was delivered all the same.
                result.all_delivered = result.all_delivered && ch->delivered == ch->sdus.size() &&
                                       ch->tx->tx_sdu_q.size == 0;
            }
            if (result.all_confirmed || (load.pressure_pct > 0 && result.all_delivered) ||
                (result.reports > 0 && ++after_report > 100))
                break;
        }
        result.delivered = srb.delivered + drb.delivered;
        if (rlc_->m_timer_discard != nullptr) {
            rlc_->StopTimer(rlc_->m_timer_discard);
            rlc_->m_timer_discard = nullptr;
        }
        a_to_b.Flush();
        b_to_a.Flush();
        EXPECT_EQ(rlc_->DeleteRntiContext(kRntiB, 0), 0);
        DeleteContext();
        ctxt_ = AddContext(kRntiA);
        return result;
    }
};

TEST_F(RlcAmPipeTest, EverySduArrivesOnceInOrderAndIsConfirmedOnceAfter) {
    for (int loss : {0, 10, 20, 30}) {
        for (uint32_t seed = 1; seed <= 25 && !HasFailure(); seed++) {
            SCOPED_TRACE(testing::Message() << "loss " << loss << "% seed " << seed);
            const Outcome o = Run(seed, loss, 60);
            EXPECT_TRUE(o.all_confirmed) << o.delivered << " SDUs delivered";
            EXPECT_EQ(o.reports, 0);
        }
    }
}

TEST_F(RlcAmPipeTest, PastTheRetransmissionLimitRrcIsToldAndDeliveryIsAnIntactPrefix) {
    int reported = 0;
    for (uint32_t seed = 1; seed <= 20 && !HasFailure(); seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // Check() holds every delivery to the in-order, byte-identical prefix.
        const Outcome o = Run(seed, 30, 1);
        EXPECT_TRUE(o.all_confirmed || o.reports > 0);
        reported += o.reports > 0 ? 1 : 0;
    }
    EXPECT_GT(reported, 0) << "no run passed the limit";
}

// A long SDU over small grants under light loss both ways: its PDUs go again re-segmented and
// the STATUS PDUs name their lost pieces one range at a time. The retransmission limit counts
// passes over a PDU, so such a link never reaches it; one that loses a PDU on every pass does
// (PastTheRetransmissionLimit... above, and the retransmission tests).
TEST_F(RlcAmPipeTest, LightLossOverSmallGrantsNeverReachesTheRetransmissionLimit) {
    RlcPipeLoad load;
    load.srb_sdus = 0;
    load.drb_sdus = 10;
    load.drb_len = 2000;
    load.max_tb = 40;
    load.min_tb = 40;
    // Now and then a grant takes a whole SDU as one PDU, which goes again over 40-byte grants.
    load.big_tb = 2100;
    load.big_pct = 5;
    load.exact = true;
    int over = 0;
    for (uint32_t seed = 1; seed <= 100 && !HasFailure(); seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Outcome o = Run(seed, 8, 8, load);
        EXPECT_TRUE(o.all_confirmed) << o.delivered << " SDUs delivered";
        over += o.reports > 0 ? 1 : 0;
    }
    EXPECT_EQ(over, 0) << "runs that reached RETX OVER";
}

// The pipe under PDCP while the pools run dry now and then. The real PDCP of both ends numbers
// the SDUs of DDC (data bearer, lcid 3) and of RRC (signalling bearer, lcid 1) over the real AM
// entities; A's grants are taken with only 0 to 2 message blocks free now and then, and a share
// of the PDUs reaches B with only 1 to 3 free (its own among them), so that timers, reassembly
// and the blocks of indications are refused at random moments. Drawn at random on top: discard
// times, suspension of both ends with or without re-establishment, re-establishment in passing,
// spells in which B's STATUS PDUs are lost (A's window fills) and spells in which too few data
// blocks are free and RLC refuses the data bearer's SDUs.
//
// Checked after every step and once quiet, from what must hold whatever the code does:
// - B's DDC gets every SDU once, whole and in order; every SDU of DDC gets one report, and one
//   that reports it delivered was delivered; every SDU B's RLC handed up whole reaches B's DDC
//   (a repeated sequence number makes B's PDCP drop it as old);
// - A's PDCP numbers an SDU only within B's PDCP window;
// - B writes a STATUS PDU within t-Reordering and t-StatusProhibit of a gap or a poll;
// - a STATUS PDU NACKs only what B lacks and acknowledges only what B holds;
// - A retransmits a byte only once for each STATUS PDU that NACKs it (one that arrives while
//   the byte waits to go again adds nothing) and for each t-PollRetransmit expiry;
// - the buffer status books what is queued, every request of RRC gets one answer.
// Its guards are listed in am_pipe_pressure_guards.json; one it cannot reach says why there.
// RLC_AM_PIPE_SEEDS sets the seeds of each load ("N" or "A-B"; CI runs 1 to 1000); the RLC's
// and PDCP's lines are off unless RLC_AM_PIPE_LOG is set (the middleware's refusals are always
// printed). The three loads are each their own case so that they run side by side.
struct RlcPressureLoad {
    const char* name;
    RlcPipeLoad load;
};

RlcPressureLoad pressure_load(const char* name, int srb_sdus, uint32_t srb_len, int drb_sdus,
                              uint32_t drb_len, uint16_t max_tb, uint16_t min_tb) {
    RlcPressureLoad l{name, RlcPipeLoad()};
    l.load.pressure_pct = 20;
    l.load.srb_sdus = srb_sdus;
    l.load.srb_len = srb_len;
    l.load.drb_sdus = drb_sdus;
    l.load.drb_len = drb_len;
    l.load.max_tb = max_tb;
    l.load.min_tb = min_tb;
    return l;
}

const RlcPipeLoad kDefaultLoad;
const RlcPressureLoad kPressureLoads[] = {
    pressure_load("long_sdus", kDefaultLoad.srb_sdus, kDefaultLoad.srb_len, kDefaultLoad.drb_sdus,
                  kDefaultLoad.drb_len, kDefaultLoad.max_tb, kDefaultLoad.min_tb),
    pressure_load("small_grants", 2, kDefaultLoad.srb_len, 6, 1500, 60, 20),
    pressure_load("many_small_sdus", 40, 20, 120, 30, 200, kDefaultLoad.min_tb),
};

void PrintTo(const RlcPressureLoad& l, std::ostream* os) {
    *os << l.name;
}

// What the walks of one load did, summed over its seeds.
struct RlcWalkFigures {
    uint32_t suspends = 0, reests = 0, blackouts = 0, refusal_spells = 0;
    uint32_t discarded = 0, refused = 0, confirmed = 0, statuses = 0, polls_owed = 0;
    uint64_t retx_bytes = 0, lost_bytes = 0;
};

class RlcAmPipePressure : public RlcAmPipeTest,
                          public testing::WithParamInterface<RlcPressureLoad> {
protected:
    static constexpr uint16_t kDrb = 3;
    static constexpr uint16_t kSrb = 1;
    static constexpr int kNoDeadline = -1;
    static constexpr int kDrawRounds = 300;

    void SetUp() override {
        RlcAmPipeTest::SetUp();
        pdcp_task_ = Pdcp::Instance();
        pdcp_task_->RegisterPrintMask();
        PdcpPorts pp;
        pp.rlc_task = &to_rlc_;
        pp.rrc_task = &pdcp_rrc_;
        pp.ddc_task = &ddc_;
        pdcp_task_->SetPorts(pp);
        RlcPorts rp;
        rp.mac_task = &mac_;
        rp.pdcp_task = &to_pdcp_;
        rp.rrc_task = &rrc_;
        rp.phy_mutex = &phy_mutex_;
        rlc_->SetPorts(rp);
    }

    void TearDown() override {
        MwMsgBlock* mblk = nullptr;
        while (pdcp_task_->Getq(mblk) >= 0 && mblk != nullptr) {
            mblk->Release();
            mblk = nullptr;
        }
        pdcp_task_->ReleaseAllContexts();
        Pdcp::ReleaseInstance();
        for (RlcRecordingTask* t : {&to_rlc_, &to_pdcp_, &ddc_, &pdcp_rrc_})
            t->Drain();
        RlcAmPipeTest::TearDown();
    }

    // One SDU of DDC or RRC and what became of it.
    struct Sdu {
        std::vector<uint8_t> payload;  // its first two bytes: its index
        int reports = 0;
        int result = -1;
        bool handed_up = false;  // B's RLC gave it whole to B's PDCP
        bool delivered = false;  // it reached B's DDC (or RRC)
        bool may_be_lost = false;
    };
    // A bearer's two RLC ends and what the walk knows of them.
    struct Bearer {
        uint16_t lcid = 0;
        RlcAm* tx = nullptr;
        RlcAm* rx = nullptr;
        std::vector<Sdu> sdus;
        size_t fed = 0;
        int last_delivered = -1;
        int pending[RLC_AM_SN_MOD] = {};  // bytes A may still retransmit of each SN
        // STATUS PDUs B owes: one whose ACK_SN passes a PDU it took beyond a gap (the SN after
        // it, counted on like vrr_count) by a round, and one for a poll by a round.
        std::vector<std::pair<uint32_t, int>> owed_reports;
        int poll_deadline = kNoDeadline;
        uint16_t poll_timeouts = 0;
        // VT(A) and VR(R) counted on without wrapping, and by A's grant the VT(A) it found.
        uint32_t vta_count = 0, vrr_count = 0;
        std::map<uint32_t, std::pair<uint32_t, uint16_t>> vta_by_grant;
        uint32_t too_old = 0;
        bool may_repeat_poll = false;

        void ClearOwed() {
            owed_reports.clear();
            poll_deadline = kNoDeadline;
        }
        // What a STATUS PDU that passes abs_ack (or VR(R) reaching it) no longer owes.
        void Reported(uint32_t abs_ack) {
            std::vector<std::pair<uint32_t, int>> keep;
            for (const auto& o : owed_reports)
                if (o.first > abs_ack)
                    keep.push_back(o);
            owed_reports.swap(keep);
        }
    };

    static int Offset(int x, int from) { return (x - from + RLC_AM_SN_MOD) % RLC_AM_SN_MOD; }

    MwMsgBlock* Block(uint16_t id, const void* rec, size_t rec_size,
                      const std::vector<uint8_t>& data, int32_t headroom) {
        MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(
            __func__, __LINE__, MDB_ALLOC, static_cast<int32_t>(data.size()) + headroom + 4, true);
        EXPECT_NE(mblk, nullptr);
        if (mblk == nullptr)
            return nullptr;
        mblk->wr_ptr(headroom);
        mblk->rd_ptr(headroom);
        if (!data.empty())
            memcpy(mblk->wr_ptr(), data.data(), data.size());
        mblk->wr_ptr(static_cast<int32_t>(data.size()));
        mblk->SetMsgID(id);
        void* p = mblk->AllocParam(static_cast<int32_t>(rec_size), __func__, __LINE__);
        EXPECT_NE(p, nullptr);
        if (p != nullptr)
            memcpy(p, rec, rec_size);
        return mblk;
    }

    // ---- RRC's requests, each owed one answer ----
    void ToPdcp(MwMsgBlock* mblk) {
        if (mblk != nullptr)
            pdcp_task_->Put(mblk);
        Pump();
    }
    void PdcpConfig(uint16_t rnti, uint8_t lc_id, int8_t eb_id, uint32_t discard) {
        rrc_pdcp_config_req_t req{};
        req.rnti = rnti;
        req.lc_id = lc_id;
        req.rlc_mode = 2;
        req.eb_id = eb_id;
        req.rb_id = 1;
        req.discard_timeout = discard;
        owed_answers_++;
        ToPdcp(Block(RRC_PDCP_CONFIG_REQ, &req, sizeof(req), {}, 4));
    }
    void PdcpLink(uint16_t id, uint16_t rnti) {
        rrc_pdcp_link_req_t req{};
        req.rnti = rnti;
        owed_answers_++;
        ToPdcp(Block(id, &req, sizeof(req), {}, 4));
    }
    void RlcLink(uint16_t id, uint16_t rnti, bool answered = true) {
        rrc_rlc_link_req_t req{};
        req.rnti = rnti;
        if (answered)
            owed_answers_++;
        rlc_->ProcessMblk(Block(id, &req, sizeof(req), {}, 4));
        Pump();
    }

    // ---- the messages between the layers, looked at on their way ----
    void Pump() {
        for (;;) {
            int moved = ServeAll();
            for (MwMsgBlock* m : to_rlc_.TakeAll()) {
                moved++;
                OnPdcpToRlc(m);
                rlc_->ProcessMblk(m);
            }
            for (MwMsgBlock* m : to_pdcp_.TakeAll()) {
                moved++;
                OnRlcToPdcp(m);
                pdcp_task_->Put(m);
            }
            while (pdcp_task_->Service() == 0)
                moved++;
            for (MwMsgBlock* m : ddc_.TakeAll()) {
                moved++;
                OnDdc(m);
                m->Release();
            }
            for (MwMsgBlock* m : pdcp_rrc_.TakeAll()) {
                moved++;
                OnPdcpRrc(m);
                m->Release();
            }
            for (MwMsgBlock* m : rrc_.TakeAll()) {
                moved++;
                OnRlcRrc(m);
                m->Release();
            }
            mac_.Drain();
            if (moved == 0)
                return;
        }
    }

    static int IndexOf(const uint8_t* payload, int len) {
        return len >= 2 ? payload[0] | payload[1] << 8 : -1;
    }
    Sdu* SduOf(Bearer& b, const uint8_t* payload, int len) {
        const int idx = IndexOf(payload, len);
        if (idx < 0 || static_cast<size_t>(idx) >= b.fed) {
            ADD_FAILURE() << "lcid " << b.lcid << ": an SDU nobody sent (index " << idx << ")";
            return nullptr;
        }
        Sdu& sdu = b.sdus[static_cast<size_t>(idx)];
        EXPECT_TRUE(static_cast<size_t>(len) == sdu.payload.size() &&
                    memcmp(payload, sdu.payload.data(), sdu.payload.size()) == 0)
            << "lcid " << b.lcid << ": SDU " << idx << " changed on its way (" << len
            << " bytes of " << sdu.payload.size() << ")";
        return &sdu;
    }

    void OnPdcpToRlc(MwMsgBlock* m) {
        if (m->GetMsgID() != PDCP_RLC_PDU_REQ || m->Length() < 3)
            return;
        auto* req = static_cast<pdcp_rlc_pdu_req_t*>(m->GetParam());
        if (req->rnti != kRntiA || req->lc_id != kDrb)
            return;
        const uint8_t sn = m->rd_ptr()[0];
        const int idx = IndexOf(m->rd_ptr() + 1, m->Length() - 1);
        // The peer's PDCP takes only SNs after the last one it delivered: another one is
        // dropped there as a repeat.
        auto* peer = static_cast<PdcpDrbAm*>(PdcpEntityOf(kRntiB, kDrb));
        ASSERT_NE(peer, nullptr);
        EXPECT_TRUE(pdcp_sn_in_window_after(peer->last_submitted_rx_sn, sn, PDCP_RX_WINDOW))
            << "SDU " << idx << " numbered " << int(sn) << " while the peer already took "
            << int(peer->last_submitted_rx_sn) << ": an SN used twice within its window";
    }

    void OnRlcToPdcp(MwMsgBlock* m) {
        if (m->GetMsgID() != RLC_PDCP_PDU_IND || m->Length() < 1)
            return;
        auto* ind = static_cast<rlc_pdcp_pdu_ind_t*>(m->GetParam());
        EXPECT_EQ(ind->rnti, kRntiB);
        if (ind->lc_id != kDrb)
            return;
        if (Sdu* sdu = SduOf(drb_, m->rd_ptr() + 1, m->Length() - 1))
            sdu->handed_up = true;
    }

    void Delivered(Bearer& b, const uint8_t* payload, int len) {
        Sdu* sdu = SduOf(b, payload, len);
        if (sdu == nullptr)
            return;
        const int idx = IndexOf(payload, len);
        EXPECT_GT(idx, b.last_delivered)
            << "lcid " << b.lcid << ": SDU " << idx << " delivered again or out of order";
        sdu->delivered = true;
        b.last_delivered = idx;
    }

    void OnDdc(MwMsgBlock* m) {
        if (m->GetMsgID() == PDCP_DDC_DATA_IND) {
            auto* ind = static_cast<pdcp_ddc_data_ind_t*>(m->GetParam());
            EXPECT_EQ(ind->rnti, kRntiB);
            Delivered(drb_, m->rd_ptr(), m->Length());
            return;
        }
        ASSERT_EQ(m->GetMsgID(), PDCP_DDC_REPORT_CNF);
        auto* cnf = static_cast<pdcp_ddc_report_cnf_t*>(m->GetParam());
        EXPECT_EQ(cnf->rnti, kRntiA);
        ASSERT_LT(cnf->msg_type, drb_.fed) << "a report of an SDU nobody sent";
        Sdu& sdu = drb_.sdus[cnf->msg_type];
        EXPECT_EQ(sdu.reports++, 0) << "SDU " << int(cnf->msg_type) << " answered twice";
        sdu.result = cnf->result;
        if (cnf->result == 0) {
            figures_.confirmed++;
            EXPECT_TRUE(sdu.handed_up)
                << "SDU " << int(cnf->msg_type) << " reported delivered, never taken by the peer";
        } else if (cnf->result == RLC_REPORT_DISCARDTIMEOUT) {
            figures_.discarded++;
        } else if (cnf->result == RLC_REPORT_BUFISFULL) {
            figures_.refused++;
            EXPECT_FALSE(sdu.handed_up) << "SDU " << int(cnf->msg_type) << " refused, yet sent";
        }
    }

    void OnPdcpRrc(MwMsgBlock* m) {
        if (m->GetMsgID() == PDCP_RRC_PDU_IND) {
            auto* ind = static_cast<pdcp_rrc_pdu_ind_t*>(m->GetParam());
            EXPECT_EQ(ind->rnti, kRntiB);
            Delivered(srb_, m->rd_ptr(), m->Length());
            return;
        }
        const uint32_t result = m->GetMsgID() == PDCP_RRC_CONFIG_RSP
                                    ? static_cast<pdcp_rrc_config_rsp_t*>(m->GetParam())->result
                                    : static_cast<pdcp_rrc_link_rsp_t*>(m->GetParam())->result;
        EXPECT_EQ(result, 0u) << "PDCP refused RRC's request 0x" << std::hex << m->GetMsgID();
        EXPECT_GT(owed_answers_--, 0)
            << "an answer nobody asked for: 0x" << std::hex << m->GetMsgID();
    }

    void OnRlcRrc(MwMsgBlock* m) {
        if (m->GetMsgID() == RLC_RRC_REPORT_IND) {
            retx_over_++;
            return;
        }
        // The first PDU after a re-establishment, which RRC is told of.
        if (m->GetMsgID() == RLC_RRC_REESTABLISH_CPLT)
            return;
        auto* rsp = static_cast<rlc_rrc_link_rsp_t*>(m->GetParam());
        EXPECT_EQ(rsp->result, 0) << "RLC refused RRC's request 0x" << std::hex << m->GetMsgID();
        EXPECT_GT(owed_answers_--, 0)
            << "an answer nobody asked for: 0x" << std::hex << m->GetMsgID();
    }

    PdcpEntity* PdcpEntityOf(uint16_t rnti, uint8_t lc) {
        return Pdcp::EntityOf(pdcp_task_->SearchRntiContext(rnti, 0, 0, __func__, __LINE__), lc);
    }

    // ---- what DDC and RRC send ----
    void Feed(std::mt19937& rng) {
        if (drb_.fed < drb_.sdus.size() && rng() % 100 < 35) {
            for (int n = 1 + static_cast<int>(rng() % 4); n > 0 && drb_.fed < drb_.sdus.size();
                 n--) {
                const size_t idx = drb_.fed++;
                ddc_pdcp_data_req_t req{};
                req.rnti = kRntiA;
                req.eb_id = 1;
                req.report_msg_type = static_cast<uint16_t>(0x500 | idx);
                req.data_offset = 4;
                req.data_leng = static_cast<uint16_t>(drb_.sdus[idx].payload.size());
                ToPdcp(Block(DDC_PDCP_DATA_REQ, &req, sizeof(req), drb_.sdus[idx].payload, 4));
            }
        }
        // RRC sends while the signalling bearer's window is open (PDCP drops it otherwise).
        PdcpEntity* srb = PdcpEntityOf(kRntiA, kSrb);
        if (srb_.fed < srb_.sdus.size() && rng() % 100 < 15 && srb != nullptr &&
            srb->is_tx_window_open()) {
            const size_t idx = srb_.fed++;
            rrc_pdcp_pdu_req_t req{};
            req.rnti = kRntiA;
            req.rb_id = 1;
            req.data_leng = static_cast<uint16_t>(srb_.sdus[idx].payload.size());
            req.data_offset = 4;
            ToPdcp(Block(RRC_PDCP_PDU_REQ, &req, sizeof(req), srb_.sdus[idx].payload, 4));
        }
    }

    // ---- the procedures of RRC ----
    void Suspend() {
        for (uint16_t rnti : {kRntiA, kRntiB}) {
            PdcpLink(RRC_PDCP_SUSPEND_REQ, rnti);
            RlcLink(RRC_RLC_SUSPEND_REQ, rnti);
        }
        for (Bearer* b : {&srb_, &drb_})
            b->ClearOwed();
    }
    void Reestablish(RlcGrantPipe& a_to_b, RlcGrantPipe& b_to_a) {
        // What is on the air belongs to the numbering the re-establishment ends.
        a_to_b.Flush();
        b_to_a.Flush();
        for (uint16_t rnti : {kRntiA, kRntiB}) {
            RlcLink(RRC_RLC_REESTABLISH_REQ, rnti);
            PdcpLink(RRC_PDCP_REESTABLISH_REQ, rnti);
        }
        for (Bearer* b : {&srb_, &drb_}) {
            for (int& p : b->pending)
                p = 0;
            b->vta_count = b->vrr_count = 0;
            b->vta_by_grant.clear();
            b->ClearOwed();
        }
        // Signalling SDUs not yet delivered are dropped at A.
        for (size_t i = 0; i < srb_.fed; i++)
            srb_.sdus[i].may_be_lost = srb_.sdus[i].may_be_lost || !srb_.sdus[i].delivered;
    }
    void Resume() {
        for (uint16_t rnti : {kRntiA, kRntiB}) {
            RlcLink(RRC_RLC_RESUME_REQ, rnti);
            PdcpLink(RRC_PDCP_RESUME_REQ, rnti);
        }
    }

    // Too few data blocks free: RLC refuses the data bearer's SDUs.
    void StartRefusals() {
        standing_.reset();
        MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
        while (pool->FreeDataBlocks(MDB_ALLOC) > RLC_DATA_BLOCK_RESERVE) {
            MwMsgBlock* m = pool->Assign(__func__, __LINE__, MDB_ALLOC, 8, true);
            if (m == nullptr)
                break;
            data_hoard_.push_back(m);
        }
        standing_.reset(new RlcBlockHoard(kPipeBlocks));
    }
    void EndRefusals() {
        standing_.reset();
        for (MwMsgBlock* m : data_hoard_)
            m->Release();
        data_hoard_.clear();
        standing_.reset(new RlcBlockHoard(kPipeBlocks));
    }

    // ---- the RLC PDUs on their way ----
    int Deadline(int round) const { return round + owed_rounds_; }

    void OnAGrant(const std::vector<RlcPipePdu>& sent, const uint16_t vta[4],
                  const uint16_t vts[4]) {
        for (const RlcPipePdu& pdu : sent) {
            ASSERT_TRUE(pdu.lcid == kSrb || pdu.lcid == kDrb) << "lcid " << int(pdu.lcid);
            Bearer& b = pdu.lcid == kSrb ? srb_ : drb_;
            b.vta_by_grant[pdu.round] = {b.vta_count, vta[pdu.lcid]};
            ParsedAmdPdu p = parse_amd_pdu(pdu.bytes);
            ASSERT_TRUE(p.ok) << p.error;
            ASSERT_EQ(p.dc, 1) << "A wrote a STATUS PDU with nothing received";
            if (Offset(p.sn, vta[pdu.lcid]) >= Offset(vts[pdu.lcid], vta[pdu.lcid])) {
                EXPECT_LT(Offset(p.sn, vta[pdu.lcid]), RLC_AM_WINDOW_SIZE)
                    << "lcid " << b.lcid << ": SN " << p.sn << " sent past the window of VT(A) "
                    << vta[pdu.lcid];
                continue;  // new
            }
            b.pending[p.sn] -= static_cast<int>(p.data.size());
            figures_.retx_bytes += p.data.size();
            EXPECT_GE(b.pending[p.sn], 0)
                << "lcid " << b.lcid << " SN " << p.sn << " so " << p.so << ": " << -b.pending[p.sn]
                << " bytes retransmitted beyond what STATUS PDUs and t-PollRetransmit asked for";
            if (b.pending[p.sn] < 0)
                b.pending[p.sn] = 0;
        }
    }

    // Whether B holds bytes so_start to so_end (RLC_AM__SO_END: to the end) of sn.
    static bool Holds(RlcAm* rx, uint16_t sn, uint16_t so_start, uint16_t so_end) {
        rlc_am_rx_pdu_buff_t* buf = rx->prx_pdu_buff[sn];
        if (buf == nullptr || buf->pdu_state == amd_pdu_state_none)
            return false;
        if (buf->pdu_state == amd_pdu_state_complete)
            return true;
        uint32_t reached = so_start;
        bool progress = true;
        while (progress) {
            progress = false;
            for (rlc_am_rx_pdu_segment_t* e = buf->segment_q.first(); e != nullptr;
                 e = buf->segment_q.next_of(e)) {
                if (e->so_start <= reached &&
                    (e->so_end == RLC_AM__SO_END || e->so_end >= reached)) {
                    if (e->so_end == RLC_AM__SO_END)
                        return true;
                    if (e->so_end + 1u > reached) {
                        reached = e->so_end + 1u;
                        progress = true;
                    }
                }
            }
            if (so_end != RLC_AM__SO_END && reached > so_end)
                return true;
        }
        return false;
    }

    void OnBGrant(const std::vector<RlcPipePdu>& sent) {
        for (const RlcPipePdu& pdu : sent) {
            ASSERT_TRUE(pdu.lcid == kSrb || pdu.lcid == kDrb) << "lcid " << int(pdu.lcid);
            ASSERT_FALSE(pdu.bytes.empty());
            ASSERT_EQ(pdu.bytes[0] & 0x80, 0) << "B wrote data with nothing to send";
            Bearer& b = pdu.lcid == kSrb ? srb_ : drb_;
            RlcAm* rx = b.rx;
            rlc_am_status_pdu_info_t info{};
            rlc_status_pdu_read_stat_t stat{};
            ASSERT_EQ(rlc_status_pdu_read(pdu.bytes.data(), static_cast<int>(pdu.bytes.size()),
                                          &info, &stat),
                      0);
            EXPECT_EQ(stat.cut_short, 0) << "B wrote a STATUS PDU cut short";
            figures_.statuses++;
            const int d_ack = Offset(info.ack_sn, rx->_vrr);
            EXPECT_LE(d_ack, RLC_AM_WINDOW_SIZE)
                << "ACK_SN " << info.ack_sn << " VR(R) " << rx->_vrr;
            bool nacked[RLC_AM_SN_MOD] = {};
            for (int i = 0; i < info.nack_cnt; i++) {
                const rlc_am_status_pdu_nack_info_t& n = info.nack[i];
                nacked[n.nack_sn] = true;
                EXPECT_LT(Offset(n.nack_sn, rx->_vrr), d_ack)
                    << "lcid " << b.lcid << ": NACK_SN " << n.nack_sn << " not below ACK_SN";
                const uint16_t so_start = n.offset_exist ? n.so_start : 0;
                const uint16_t so_end = n.offset_exist ? n.so_end : RLC_AM__SO_END;
                EXPECT_FALSE(Holds(rx, n.nack_sn, so_start, so_end))
                    << "lcid " << b.lcid << ": NACK of SN " << n.nack_sn << " bytes " << so_start
                    << "-" << so_end << ", which B holds";
            }
            for (int d = 0; d < d_ack; d++) {
                const uint16_t sn = static_cast<uint16_t>((rx->_vrr + d) % RLC_AM_SN_MOD);
                if (nacked[sn])
                    continue;
                rlc_am_rx_pdu_buff_t* buf = rx->prx_pdu_buff[sn];
                EXPECT_TRUE(buf != nullptr && buf->pdu_state == amd_pdu_state_complete)
                    << "lcid " << b.lcid << ": ACK_SN " << info.ack_sn << " passes SN " << sn
                    << ", which B lacks";
            }
            b.Reported(b.vrr_count + static_cast<uint32_t>(d_ack));
            b.poll_deadline = kNoDeadline;
        }
    }

    void ArriveAtB(const RlcPipePdu& pdu, RlcRntiContext* ctxt_b, int round) {
        Bearer& b = pdu.lcid == kSrb ? srb_ : drb_;
        RlcAm* rx = b.rx;
        ParsedAmdPdu p = parse_amd_pdu(pdu.bytes);
        ASSERT_TRUE(p.ok) << p.error;
        // A PDU whose SN lies a whole window behind B's VR(R) reads as a new one of the next
        // lap (SNs run modulo 64, the window is 32): the air never holds one that long (its ARQ
        // gives up within a few slots), so the pipe loses it.
        auto sent = b.vta_by_grant.find(pdu.round);
        if (sent != b.vta_by_grant.end() && b.vrr_count > sent->second.first +
                                                              Offset(p.sn, sent->second.second) +
                                                              RLC_AM_WINDOW_SIZE) {
            b.too_old++;
            return;
        }
        const bool suspended = rx->is_suspend != 0;
        const uint16_t vrr = rx->_vrr;
        const bool in_window = Offset(p.sn, vrr) < RLC_AM_WINDOW_SIZE;
        const bool fresh = !suspended && pdu.free_blocks == 0 && in_window &&
                           !Holds(rx, p.sn, p.rf ? p.so : 0,
                                  p.rf && !p.lsf ? static_cast<uint16_t>(p.so + p.data.size() - 1)
                                                 : RLC_AM__SO_END);
        Uplink(ctxt_b, pdu.lcid, pdu.bytes, pdu.free_blocks != 0 ? pdu.free_blocks : -1);
        Pump();
        b.vrr_count += static_cast<uint32_t>(Offset(rx->_vrr, vrr));
        if (suspended || rx->is_suspend)
            return;
        b.Reported(b.vrr_count);
        // A PDU taken whole beyond a gap is reported within two t-Reordering runs (the one
        // running may have started before it) and t-StatusProhibit.
        const uint32_t abs_sn = b.vrr_count - static_cast<uint32_t>(Offset(rx->_vrr, vrr)) +
                                static_cast<uint32_t>(Offset(p.sn, vrr));
        rlc_am_rx_pdu_buff_t* buf = rx->prx_pdu_buff[p.sn];
        if (fresh && abs_sn + 1 > b.vrr_count && buf != nullptr &&
            buf->pdu_state == amd_pdu_state_complete)
            b.owed_reports.push_back({abs_sn + 1, Deadline(round)});
        // A poll is answered, also on a repeat or outside the window.
        if (pdu.free_blocks == 0 && p.p && b.poll_deadline == kNoDeadline) {
            b.poll_deadline = Deadline(round);
            figures_.polls_owed++;
        }
    }

    void ArriveAtA(const RlcPipePdu& pdu) {
        Bearer& b = pdu.lcid == kSrb ? srb_ : drb_;
        RlcAm* tx = b.tx;
        rlc_am_status_pdu_info_t info{};
        rlc_status_pdu_read_stat_t stat{};
        const bool read = rlc_status_pdu_read(pdu.bytes.data(), static_cast<int>(pdu.bytes.size()),
                                              &info, &stat) == 0;
        const int d_ack = Offset(info.ack_sn, tx->_vta);
        bool applied = read && !tx->is_suspend && d_ack != 0 && d_ack <= Offset(tx->_vts, tx->_vta);
        // A NACK below VT(A) shows the STATUS PDU older than one applied already: none of it is
        // taken.
        for (int i = 0; i < info.nack_cnt; i++)
            if (Offset(info.nack[i].nack_sn, tx->_vta) >= RLC_AM_SN_MOD - RLC_AM_WINDOW_SIZE)
                applied = false;
        if (applied) {
            // What a STATUS PDU asks A to send again: each NACKed range not already waiting to
            // go, of a PDU A still holds; what waits below ACK_SN and is not
            // NACKed again goes
            bool nacked[RLC_AM_SN_MOD] = {};
            for (int i = 0; i < info.nack_cnt; i++)
                if (Offset(info.nack[i].nack_sn, tx->_vta) < Offset(tx->_vts, tx->_vta))
                    nacked[info.nack[i].nack_sn] = true;
            // (what waits at or past ACK_SN, which this STATUS PDU says nothing of, stays)
            for (int sn = 0; sn < RLC_AM_SN_MOD; sn++)
                if (Offset(sn, tx->_vta) >= Offset(tx->_vts, tx->_vta) ||
                    (Offset(sn, tx->_vta) < d_ack && !nacked[sn]))
                    b.pending[sn] = 0;
            for (int i = 0; i < info.nack_cnt; i++) {
                const rlc_am_status_pdu_nack_info_t& n = info.nack[i];
                rlc_am_tx_pdu_buff_t* buf = tx->ptx_pdu_buff[n.nack_sn];
                if (Offset(n.nack_sn, tx->_vta) >= d_ack || buf == nullptr || !buf->use ||
                    b.pending[n.nack_sn] != 0)
                    continue;
                const int size = buf->data_field_size;
                int range = size;
                if (n.offset_exist)
                    range =
                        n.so_end >= RLC_AM__SO_END ? size - n.so_start : n.so_end - n.so_start + 1;
                if (n.offset_exist && (n.so_start >= size || n.so_start + range > size))
                    continue;
                b.pending[n.nack_sn] = range;
            }
        }
        const uint16_t vta = tx->_vta;
        Uplink(ctxt_, pdu.lcid, pdu.bytes);
        Pump();
        b.vta_count += static_cast<uint32_t>(Offset(tx->_vta, vta));
    }

    // Whether a t-PollRetransmit expiry may send a PDU again: only when nothing new could go
    // instead (the first SDU queued has nothing left to take, or the window stalls).
    static bool MayRepeatPoll(RlcAm* tx) {
        const rlc_sdu_buff_t* first = tx->tx_sdu_q.first();
        return first == nullptr || first->sdu_pos == first->sdu + first->leng ||
               Offset(tx->_vts, tx->_vta) >= RLC_AM_WINDOW_SIZE;
    }
    void BeforeTick() {
        for (Bearer* b : {&srb_, &drb_})
            b->may_repeat_poll = MayRepeatPoll(b->tx);
    }
    // A t-PollRetransmit expiry queues one whole PDU to go again.
    void AfterTick() {
        for (Bearer* b : {&srb_, &drb_}) {
            RlcAm* tx = b->tx;
            const uint16_t now = tx->_stat_poll_retx_timeout_cnt;
            if (!b->may_repeat_poll)
                b->poll_timeouts = now;
            for (; b->poll_timeouts != now; b->poll_timeouts++) {
                for (rlc_retx_info_t* it = tx->retx_pdu_q.first(); it != nullptr;
                     it = RlcRetxQueue::next_of(it)) {
                    rlc_am_tx_pdu_buff_t* buf = tx->ptx_pdu_buff[it->sn];
                    if (it->offset_exist == 0 && b->pending[it->sn] == 0 && buf != nullptr) {
                        b->pending[it->sn] = buf->data_field_size;
                        break;
                    }
                }
            }
        }
    }

    void CheckStep(int round) {
        ExpectOwed(srb_.tx);
        ExpectOwed(drb_.tx);
        ExpectGroupSums(ctxt_);
        ExpectGroupSums(ctxt_b_);
        EXPECT_EQ(retx_over_, 0) << "RETX OVER";
        for (Bearer* b : {&srb_, &drb_}) {
            for (const auto& o : b->owed_reports)
                EXPECT_LE(round, o.second)
                    << "lcid " << b->lcid << ": no STATUS PDU within its timers of a PDU taken "
                    << "beyond a gap (VR(R) " << b->rx->_vrr << " VR(H) " << b->rx->_vrh << ")";
            EXPECT_TRUE(b->poll_deadline == kNoDeadline || round <= b->poll_deadline)
                << "lcid " << b->lcid << ": no STATUS PDU within its timers of a poll";
        }
        auto* peer = static_cast<PdcpDrbAm*>(PdcpEntityOf(kRntiB, kDrb));
        if (peer != nullptr && peer->reorder_count() == 0) {
            for (size_t i = 0; i < drb_.fed; i++)
                EXPECT_TRUE(!drb_.sdus[i].handed_up || drb_.sdus[i].delivered)
                    << "SDU " << i << " reached the peer's PDCP whole and was dropped there";
        }
    }

    bool Quiet() {
        if (drb_.fed < drb_.sdus.size() || srb_.fed < srb_.sdus.size())
            return false;
        for (size_t i = 0; i < drb_.fed; i++)
            if (drb_.sdus[i].reports == 0)
                return false;
        for (size_t i = 0; i < srb_.fed; i++)
            if (!srb_.sdus[i].delivered && !srb_.sdus[i].may_be_lost)
                return false;
        return srb_.tx->tx_sdu_q.size == 0 && drb_.tx->tx_sdu_q.size == 0;
    }

    void CheckQuiet() {
        for (size_t i = 0; i < drb_.fed; i++) {
            const Sdu& sdu = drb_.sdus[i];
            EXPECT_EQ(sdu.reports, 1) << "SDU " << i;
            EXPECT_TRUE(sdu.result != 0 || sdu.delivered)
                << "SDU " << i << " reported delivered, never reached the peer's DDC";
        }
        EXPECT_EQ(owed_answers_, 0) << "requests of RRC left unanswered";
        auto* mine = static_cast<PdcpDrbAm*>(PdcpEntityOf(kRntiA, kDrb));
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(mine->parked_count(), 0u);
    }

    void Walk(uint32_t seed, const RlcPipeLoad& load) {
        std::mt19937 rng(seed);
        ctxt_b_ = AddContext(kRntiB);
        srb_ = Bearer();
        drb_ = Bearer();
        srb_.lcid = kSrb;
        drb_.lcid = kDrb;
        for (Bearer* b : {&srb_, &drb_}) {
            b->tx = AddAm(static_cast<uint8_t>(b->lcid), PipeConfig(60));
            b->rx = AddAm(static_cast<uint8_t>(b->lcid), PipeConfig(60), ctxt_b_);
        }
        const rlc_am_config_t c = PipeConfig(60);
        constexpr uint32_t kTickMs = 50;
        owed_rounds_ = static_cast<int>(2 * ((c.t_reordering + kTickMs - 1) / kTickMs) +
                                        (c.t_status_prohibit + kTickMs - 1) / kTickMs) +
                       3;
        owed_answers_ = 0;
        retx_over_ = 0;
        static const uint32_t kDiscards[] = {0, 1000, 1000, 2000, 3000};
        const uint32_t discard = kDiscards[rng() % 5];
        for (uint16_t rnti : {kRntiA, kRntiB}) {
            PdcpConfig(rnti, kSrb, -1, 0);
            PdcpConfig(rnti, kDrb, 1, rnti == kRntiA ? discard : 0);
        }
        auto fill = [&](Bearer& b, int count, uint32_t max_len) {
            for (int i = 0; i < count; i++) {
                Sdu sdu;
                sdu.payload.resize(2 + rng() % (max_len - 2));
                for (uint8_t& x : sdu.payload)
                    x = static_cast<uint8_t>(rng());
                sdu.payload[0] = static_cast<uint8_t>(i);
                sdu.payload[1] = static_cast<uint8_t>(i >> 8);
                b.sdus.push_back(sdu);
            }
        };
        // One byte of each goes to PDCP's header.
        fill(srb_, load.srb_sdus, load.srb_len - 1);
        fill(drb_, load.drb_sdus, load.drb_len - 1);
        RlcPipeConfig config;
        config.loss_pct = 10;
        config.dup_pct = 10;
        config.reorder_pct = 25;
        config.seed = seed;
        config.max_tb = load.max_tb;
        config.min_tb = load.min_tb;
        config.pressure_pct = load.pressure_pct;
        RlcGrantPipe a_to_b(rlc_, kRntiA, config);
        config.seed = seed * 7919 + 1;
        config.max_tb = load.max_tb < 400 ? load.max_tb : 400;
        config.min_tb = load.min_tb < config.max_tb ? load.min_tb : config.max_tb;
        // B's grants and the STATUS PDUs that reach A find the blocks they need: the delivery
        // report to DDC of an SDU they acknowledge is not lost for want of one.
        config.pressure_pct = 0;
        RlcGrantPipe b_to_a(rlc_, kRntiB, config);
        rlc_->m_timerInterface->start_discard_timer();

        int suspended_until = -1, blackout_until = -1, refusals_until = -1;
        bool reest_at_resume = false, feed_while_suspended = false;
        bool quiet = false;
        for (int round = 0; round < 6000 && !HasFailure(); round++) {
            // DDC goes quiet in some suspensions: what was sent last stays the last numbered.
            if (suspended_until < 0 || feed_while_suspended)
                Feed(rng);
            // The procedures, one at a time.
            const int draw = static_cast<int>(rng() % 1000);
            // Procedures start while DDC and RRC send and for a while after; then the link
            // drains undisturbed, and what a lost timer left undone shows as never quiet.
            const bool drawing =
                round < kDrawRounds || drb_.fed < drb_.sdus.size() || srb_.fed < srb_.sdus.size();
            if (drawing && suspended_until < 0 && refusals_until < 0 && blackout_until < round) {
                if (draw < 10) {
                    Suspend();
                    suspended_until = round + 5 + static_cast<int>(rng() % 46);
                    reest_at_resume = rng() % 2 == 0;
                    feed_while_suspended = rng() % 2 == 0;
                    figures_.suspends++;
                } else if (draw < 15) {
                    Suspend();
                    Reestablish(a_to_b, b_to_a);
                    Resume();
                    RlcLink(RRC_RLC_REESTABLISH_CPLT, kRntiA, false);
                    RlcLink(RRC_RLC_REESTABLISH_CPLT, kRntiB, false);
                    figures_.reests++;
                } else if (draw < 25) {
                    blackout_until = round + 10 + static_cast<int>(rng() % 31);
                    figures_.blackouts++;
                } else if (draw < 29) {
                    StartRefusals();
                    refusals_until = round + 3 + static_cast<int>(rng() % 13);
                    figures_.refusal_spells++;
                }
            }
            if (suspended_until >= 0 && round >= suspended_until) {
                if (reest_at_resume) {
                    Reestablish(a_to_b, b_to_a);
                    figures_.reests++;
                }
                Resume();
                if (reest_at_resume) {
                    RlcLink(RRC_RLC_REESTABLISH_CPLT, kRntiA, false);
                    RlcLink(RRC_RLC_REESTABLISH_CPLT, kRntiB, false);
                }
                suspended_until = -1;
            }
            if (refusals_until >= 0 && round >= refusals_until) {
                EndRefusals();
                refusals_until = -1;
            }
            CheckStep(round);
            // A's grant, in most slots.
            if (rng() % 100 < 70) {
                uint16_t vta[4] = {}, vts[4] = {};
                for (Bearer* b : {&srb_, &drb_}) {
                    vta[b->lcid] = b->tx->_vta;
                    vts[b->lcid] = b->tx->_vts;
                }
                OnAGrant(a_to_b.Round(), vta, vts);
            }
            for (const RlcPipePdu& pdu : a_to_b.Deliver())
                ArriveAtB(pdu, ctxt_b_, round);
            CheckStep(round);
            OnBGrant(b_to_a.Round());
            for (const RlcPipePdu& pdu : b_to_a.Deliver()) {
                if (blackout_until >= round) {
                    figures_.lost_bytes += pdu.bytes.size();
                    continue;
                }
                ArriveAtA(pdu);
            }
            CheckStep(round);
            BeforeTick();
            Ticks(1);
            Pump();
            AfterTick();
            CheckStep(round);
            if (suspended_until < 0 && refusals_until < 0 && Quiet()) {
                quiet = true;
                break;
            }
        }
        if (refusals_until >= 0)
            EndRefusals();
        if (!HasFailure()) {
            EXPECT_TRUE(quiet) << "never quiet: " << drb_.fed << " of " << drb_.sdus.size()
                               << " data SDUs sent, " << drb_.tx->tx_sdu_q.size << " queued";
            CheckQuiet();
        }
        figures_.lost_bytes += a_to_b.LostBytes() + b_to_a.LostBytes();
        if (rlc_->m_timer_discard != nullptr) {
            rlc_->StopTimer(rlc_->m_timer_discard);
            rlc_->m_timer_discard = nullptr;
        }
        a_to_b.Flush();
        b_to_a.Flush();
        EXPECT_EQ(rlc_->DeleteRntiContext(kRntiB, 0), 0);
        DeleteContext();
        Pump();
        pdcp_task_->ReleaseAllContexts();
        Pump();
        ctxt_ = AddContext(kRntiA);
        ctxt_b_ = nullptr;
    }

    Pdcp* pdcp_task_ = nullptr;
    RlcRecordingTask to_rlc_;    // PDCP's messages to RLC, looked at and passed on
    RlcRecordingTask to_pdcp_;   // RLC's messages to PDCP, looked at and passed on
    RlcRecordingTask ddc_;       // what PDCP gives DDC
    RlcRecordingTask pdcp_rrc_;  // what PDCP gives RRC
    RlcRntiContext* ctxt_b_ = nullptr;
    Bearer srb_, drb_;
    int owed_answers_ = 0;
    int retx_over_ = 0;
    int owed_rounds_ = 0;
    RlcWalkFigures figures_;
    std::unique_ptr<RlcBlockHoard> standing_;
    std::vector<MwMsgBlock*> data_hoard_;
};

TEST_P(RlcAmPipePressure, PdcpOverThePipeDeliversWhatItConfirmsAndEveryTimerPaysWhatItOwes) {
    const RlcPressureLoad& l = GetParam();
    // "N": seeds 1 to N; "A-B": seeds A to B.
    uint32_t first = 1, last = 1000;
    if (const char* env = getenv("RLC_AM_PIPE_SEEDS")) {
        char* end = nullptr;
        last = static_cast<uint32_t>(strtoul(env, &end, 10));
        if (end != nullptr && *end == '-') {
            first = last;
            last = static_cast<uint32_t>(strtoul(end + 1, nullptr, 10));
        }
    }
    const bool log = getenv("RLC_AM_PIPE_LOG") != nullptr;
    const uint32_t blk_mask = MwPrintMask::GetBlkMask();
    if (!log) {
        MwPrintMask::SetBlkMask(MW_BLK_RLC, 0);
        MwPrintMask::SetBlkMask(MW_BLK_PDCP, 0);
    }
    const auto start = std::chrono::steady_clock::now();
    // Blocks no run comes near using stay taken throughout, so that running a pool down to 1 to
    // 3 free blocks takes few.
    standing_.reset(new RlcBlockHoard(kPipeBlocks));
    int runs = 0;
    for (uint32_t seed = first; seed <= last && !HasFailure(); seed++) {
        SCOPED_TRACE(testing::Message() << l.name << " seed " << seed);
        Walk(seed, l.load);
        runs++;
    }
    standing_.reset();
    MwPrintMask::SetBlkMask(MW_BLK_RLC, (blk_mask >> MW_BLK_RLC) & 1);
    MwPrintMask::SetBlkMask(MW_BLK_PDCP, (blk_mask >> MW_BLK_PDCP) & 1);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    const RlcWalkFigures& f = figures_;
    printf(
        "%d runs of %s under pool pressure in %lld ms: %u suspensions, %u re-establishments, "
        "%u STATUS blackouts, %u refusal spells; SDUs %u confirmed, %u discarded, %u refused; "
        "%u STATUS PDUs, %u polls owed one; %llu bytes retransmitted for %llu lost\n",
        runs, l.name, static_cast<long long>(ms), f.suspends, f.reests, f.blackouts,
        f.refusal_spells, f.confirmed, f.discarded, f.refused, f.statuses, f.polls_owed,
        static_cast<unsigned long long>(f.retx_bytes),
        static_cast<unsigned long long>(f.lost_bytes));
}

INSTANTIATE_TEST_SUITE_P(Loads, RlcAmPipePressure, testing::ValuesIn(kPressureLoads),
                         [](const testing::TestParamInfo<RlcPressureLoad>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(RlcAmPipeTest, EveryTimeLineCounterMovesWithItsTotal) {
    Run(11, 20, 8);
    const rlc_time_line_stat_t& s = rlc_->tl_stat_rlc;
    expect_rlc_tl_twins(s);
    for (const char* moved :
         {"tx_srb1.sdu_rcv_cnt", "tx_srb1.pdu_snd_cnt", "tx_srb1.sdu_snd_cnt",
          "tx_drb1.sdu_rcv_cnt", "tx_drb1.pdu_snd_cnt", "tx_drb1.retx_pdu_snd_cnt",
          "tx_drb1.sdu_snd_cnt", "tx_drb1.sdu_cnf_cnt", "tx_drb1.sts_snd_cnt",
          "tx_drb1.poll_retx_start_cnt", "tx_drb1.poll_retx_stop_cnt", "rx_srb1.sdu_rcv_cnt",
          "rx_drb1.sdu_rcv_cnt", "rx_drb1.pdu_total_rcv_cnt", "rx_drb1.pdu_reassem_rcv_cnt",
          "rx_drb1.sts_rcv_cnt", "rx_drb1.reorder_start_cnt", "rx_drb1.pdu_rcv_bytes"})
        EXPECT_GT(rlc_tl_period(s, moved), 0u) << moved;
    EXPECT_GT(s.tx_drb1.pdu_snd_bytes, 0u);
    // The period ends: its counters start again, the totals keep counting.
    const uint32_t sent = s.total_tx_drb1.pdu_snd_cnt;
    rlc_->init_time_line_stat_info_rlc();
    EXPECT_EQ(s.tx_drb1.pdu_snd_cnt, 0u);
    EXPECT_EQ(s.rx_drb1.pdu_rcv_bytes, 0u);
    EXPECT_EQ(s.total_tx_drb1.pdu_snd_cnt, sent);
}

}  // namespace
