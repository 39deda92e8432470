// One acknowledged-mode bearer over hostile grant-driven pipes: hundreds of SDUs of 3 to 2000
// bytes over many wraps of the sequence space, data grants of 5 to 120 bytes (segments of
// segments), STATUS grants of 3 to 12 bytes (truncated STATUS PDUs), loss up to 40%,
// duplication and reordering both ways, and both ends re-established mid-flight.
//
// The receiving side is checked as PDCP sees it: every SDU arrives byte-identical and in
// order; what was delivered but not yet confirmed at a re-establishment (the sender sends it
// again) may arrive once more, nothing else ever twice; and what
// the receive walk hands up beyond a gap waits (as PDCP's reordering holds it) until the gap
// closes. Confirmations come once each, in order, only for delivered SDUs.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "rlc_am.h"
#include "rlc_buffer_stat.h"
#include "support/rlc_am_fixture.h"
#include "support/rlc_grant_pipe.h"

namespace {

constexpr uint16_t kRntiA = 0x41;  // sends the data
constexpr uint16_t kRntiB = 0x42;  // receives it and answers with STATUS PDUs
constexpr uint8_t kLcid = 3;

struct HostileRun {
    const char* name;
    uint32_t seed;
    int sdus;
    int loss_pct, dup_pct, reorder_pct;
    int reestablish_every;  // rounds between re-establishments of both ends (0: none)
    int reestablish_times;
};

class RlcAmHostilePipeTest : public RlcAmTest {
protected:
    static rlc_am_config_t PipeConfig() {
        rlc_am_config_t c = Config(16, 3);
        c.t_poll_retransmit = 150;
        c.t_reordering = 100;
        c.t_status_prohibit = 50;
        c.max_retx_threshold = 250;  // the limit is not what this run tries
        return c;
    }

    // SDU i: its PDCP SN, its index in two bytes, then random bytes.
    static std::vector<uint8_t> MakeSdu(std::mt19937& rng, int i) {
        const uint32_t len = rng() % 3 == 0 ? 3 + rng() % 1998 : 3 + rng() % 120;
        std::vector<uint8_t> sdu(len);
        for (uint8_t& b : sdu)
            b = static_cast<uint8_t>(rng());
        sdu[0] = static_cast<uint8_t>(i);
        sdu[1] = static_cast<uint8_t>(i >> 8);
        sdu[2] = static_cast<uint8_t>(i);
        return sdu;
    }

    struct Receiver {
        const std::vector<std::vector<uint8_t>>* sdus = nullptr;
        int next = 0;           // delivered in order up to here
        std::set<int> waiting;  // handed up by a re-establishment beyond a gap
        // Delivered and outstanding (not confirmed) at the last re-establishment, or handed up
        // by it: the sender may send each of these once more.
        std::set<int> may_repeat;
        int confirmed = 0;  // confirmed in order up to here
        int repeats = 0;

        void Reestablished() {
            may_repeat.clear();
            for (int i = confirmed; i < next; i++)
                may_repeat.insert(i);
            may_repeat.insert(waiting.begin(), waiting.end());
        }
        void Delivered(const std::vector<uint8_t>& data, uint8_t is_reest) {
            ASSERT_GE(data.size(), 3u);
            const int i = data[1] << 8 | data[2];
            ASSERT_LT(i, static_cast<int>(sdus->size()));
            ASSERT_EQ(data, (*sdus)[static_cast<size_t>(i)]) << "SDU " << i << " not intact";
            if (i < next || waiting.count(i) > 0) {
                ASSERT_EQ(may_repeat.erase(i), 1u)
                    << "SDU " << i << " twice, not outstanding at a re-establishment since";
                repeats++;
                return;
            }
            if (is_reest)
                may_repeat.insert(i);
            if (i == next) {
                next++;
                while (waiting.erase(next) > 0)
                    next++;
            } else {
                ASSERT_EQ(is_reest, 1) << "SDU " << i << " before " << next;
                waiting.insert(i);
            }
        }
        void Confirmed(uint8_t pdcp_sn, uint8_t result) {
            ASSERT_EQ(result, 0);
            ASSERT_LT(confirmed, static_cast<int>(sdus->size())) << "confirmed twice";
            ASSERT_EQ(pdcp_sn, static_cast<uint8_t>(confirmed)) << "out of order or twice";
            ASSERT_TRUE(confirmed < next || waiting.count(confirmed) > 0)
                << "SDU " << confirmed << " confirmed before delivery";
            confirmed++;
        }
    };

    struct Seen {
        int repeats = 0;
        int reest_sdus = 0;
    };

    void Run(const HostileRun& run, Seen* seen) {
        RlcRntiContext* ctxt_b = AddContext(kRntiB);
        RlcAm* tx = AddAm(kLcid, PipeConfig());
        RlcAm* rx = AddAm(kLcid, PipeConfig(), ctxt_b);
        RlcPipeConfig config;
        config.seed = run.seed;
        config.loss_pct = run.loss_pct;
        config.dup_pct = run.dup_pct;
        config.reorder_pct = run.reorder_pct;
        config.min_tb = 5;
        config.max_tb = 120;
        RlcGrantPipe a_to_b(rlc_, kRntiA, config);
        config.seed = run.seed * 7919 + 1;
        config.min_tb = 3;
        config.max_tb = 12;
        RlcGrantPipe b_to_a(rlc_, kRntiB, config);

        std::mt19937 rng(run.seed);
        std::vector<std::vector<uint8_t>> sdus;
        for (int i = 0; i < run.sdus; i++) {
            sdus.push_back(MakeSdu(rng, i));
            Send(tx, sdus.back());
        }
        Receiver r;
        r.sdus = &sdus;
        int reest = 0;
        int round = 0;
        for (; round < 60000 && !HasFailure(); round++) {
            if (reest < run.reestablish_times && round == (reest + 1) * run.reestablish_every) {
                ASSERT_LT(r.confirmed, run.sdus) << "re-established after the end";
                // What is on the air is lost with the link.
                a_to_b.Flush();
                b_to_a.Flush();
                r.Reestablished();
                tx->reestablish();
                rx->reestablish();
                reest++;
            }
            ExchangeRound(a_to_b, b_to_a, ctxt_b, rng() % 100 < 80);
            for (const PdcpEvent& e : TakePdcp()) {
                ASSERT_EQ(e.lcid, kLcid);
                if (e.id == RLC_PDCP_PDU_IND) {
                    ASSERT_EQ(e.rnti, kRntiB);
                    seen->reest_sdus += e.is_reest;
                    r.Delivered(e.data, e.is_reest);
                } else if (e.id == RLC_PDCP_PDU_CNF) {
                    ASSERT_EQ(e.rnti, kRntiA);
                    r.Confirmed(e.pdcp_sn, e.result);
                }
            }
            EXPECT_TRUE(TakeIds(rrc_).empty()) << "RRC was told something";
            ExpectOwed(tx);
            ExpectGroupSums(ctxt_);
            ExpectGroupSums(ctxt_b);
            if (r.confirmed == run.sdus)
                break;
        }
        EXPECT_EQ(reest, run.reestablish_times);
        EXPECT_EQ(r.next, run.sdus) << "delivered in order";
        EXPECT_TRUE(r.waiting.empty());
        EXPECT_EQ(r.confirmed, run.sdus) << "after " << round << " rounds";
        EXPECT_EQ(tx->tx_sdu_q.size, 0u);
        EXPECT_EQ(tx->buf_stat->all_size, 0u);
        if (run.reestablish_times == 0) {
            EXPECT_EQ(r.repeats, 0);
        }
        seen->repeats += r.repeats;
        a_to_b.Flush();
        b_to_a.Flush();
        EXPECT_EQ(rlc_->DeleteRntiContext(kRntiB, 0), 0);
        DeleteContext();
        ctxt_ = AddContext(kRntiA);
    }
};

TEST_F(RlcAmHostilePipeTest, EverySduArrivesWholeInOrderAndIsConfirmedOnce) {
    const HostileRun runs[] = {
        {"clean, many wraps", 1, 300, 0, 0, 0, 0, 0},
        {"20% loss, duplicates, reordering", 2, 200, 20, 10, 25, 0, 0},
        {"40% loss", 3, 150, 40, 10, 25, 0, 0},
        {"both ends re-established often", 4, 200, 20, 10, 25, 97, 18},
        {"re-established at 40% loss", 5, 150, 40, 10, 25, 350, 8},
    };
    Seen seen;
    for (const HostileRun& run : runs) {
        SCOPED_TRACE(run.name);
        Run(run, &seen);
        if (HasFailure())
            return;
    }
    // The re-established runs did what they are for.
    EXPECT_GT(seen.repeats, 0) << "nothing was sent again after a re-establishment";
    EXPECT_GT(seen.reest_sdus, 0) << "no re-establishment handed an SDU up";
}

}  // namespace
