// Two acknowledged-mode peers over the grant-driven pipe: rnti A sends SDUs on lcids 1 and 3,
// rnti B receives them and answers with STATUS PDUs; both directions lose, duplicate and
// reorder, and the timers run on simulated time (one tick per round).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <vector>

#include "mw_print.h"
#include "rlc_am.h"
#include "rlc_buffer_stat.h"
#include "rlc_timer.h"
#include "rrc_msg.h"
#include "support/rlc_am_fixture.h"
#include "support/rlc_grant_pipe.h"
#include "support/rlc_time_line_twins.h"

namespace {

constexpr uint16_t kRntiA = 0x41;
constexpr uint16_t kRntiB = 0x42;
// Message blocks a run of the pipe under pool pressure may hold at once, with room to spare.
constexpr size_t kPipeBlocks = 800;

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

// The pipe while the pools run dry now and then: a share of the grants is taken with only 0 to 2
// message blocks free, and of the PDUs arrives with only 1 to 3 (its own among them), so that
// timers, reassembly and the blocks of confirmations and indications are refused at random
// moments. Whatever was refused is done
// again: every SDU arrives once, in order and whole, and light loss never ends in RETX OVER.
// RLC_AM_PIPE_SEEDS sets the seeds of each load ("N" or "A-B"; CI runs 1 to 1000); the RLC's
// lines are off unless RLC_AM_PIPE_LOG is set (the middleware's refusals are always printed).
// The three loads of the pipe under pool pressure, each its own case so that they run side by
// side.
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

class RlcAmPipePressure : public RlcAmPipeTest,
                          public testing::WithParamInterface<RlcPressureLoad> {};

TEST_P(RlcAmPipePressure, UnderPoolPressureEverySduArrivesOnceAndNoRunEndsInRetxOver) {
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
    if (!log)
        MwPrintMask::SetBlkMask(MW_BLK_RLC, 0);
    const auto start = std::chrono::steady_clock::now();
    // Blocks no run comes near using stay taken throughout, so that running a pool down to 1 to
    // 3 free blocks takes few.
    RlcBlockHoard standing(kPipeBlocks);
    int runs = 0;
    for (uint32_t seed = first; seed <= last && !HasFailure(); seed++) {
        SCOPED_TRACE(testing::Message() << l.name << " seed " << seed);
        const Outcome o = Run(seed, 10, 60, l.load);
        EXPECT_TRUE(o.all_delivered) << o.delivered << " SDUs delivered";
        EXPECT_EQ(o.reports, 0) << "RETX OVER";
        runs++;
    }
    MwPrintMask::SetBlkMask(MW_BLK_RLC, (blk_mask >> MW_BLK_RLC) & 1);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    printf("%d runs of %s under pool pressure in %lld ms\n", runs, l.name,
           static_cast<long long>(ms));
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
