// Property test over the grant-driven pipe: random grants up to the MAC's largest, SDU size
// mixes, random NACK ranges queued as STATUS reception would, and a pipe that loses,
// duplicates and reorders on the way to the far end.
#include <gtest/gtest.h>

#include <vector>

#include "rlc_am.h"
#include "support/rlc_am_fixture.h"
#include "support/rlc_am_tx_oracle.h"
#include "support/rlc_grant_pipe.h"

namespace {

struct SizeMix {
    const char* name;
    uint32_t min_sdu, max_sdu;  // DRB1
    uint32_t max_srb_sdu;       // SRB1
};

class RlcAmTxPipeTest : public RlcAmTest {
protected:
    struct Channel {
        RlcAm* am;
        RlcAmTxOracle oracle;
    };

    // The channel's buffer status holds exactly what it still owes.
    static void ExpectOwed(Channel& ch) {
        RlcAm* am = ch.am;
        EXPECT_EQ(am->buf_stat->get_newtx_sdu_size(), ch.oracle.OwedBytes());
        EXPECT_EQ(am->buf_stat->get_newtx_sdu_count(), ch.oracle.OwedSdus());
        ExpectRetxBooked(am);
    }

    // A NACK of a random sent SN: the whole PDU or a random range of it.
    void RandomNack(Channel& ch, RlcGrantPipe& pipe) {
        const std::vector<uint16_t> sns = ch.oracle.SentSns();
        if (sns.empty())
            return;
        const uint16_t sn = sns[pipe.Random()() % sns.size()];
        if (ch.am->is_exist__in_retx_pdu_q(sn))
            return;
        const uint32_t size = static_cast<uint32_t>(ch.oracle.DataFieldSize(sn));
        if (pipe.Percent() < 50) {
            QueueRetx(ch.am, sn);
            return;
        }
        const uint16_t start = static_cast<uint16_t>(pipe.Random()() % size);
        const uint16_t end = pipe.Percent() < 30
                                 ? RLC_AM__SO_END
                                 : static_cast<uint16_t>(start + pipe.Random()() % (size - start));
        QueueRetx(ch.am, sn, 1, start, end);
    }

    size_t retx_pdus_ = 0;

    void Run(uint32_t seed, const SizeMix& mix) {
        RlcPipeConfig config;
        config.seed = seed;
        config.loss_pct = 15;
        config.dup_pct = 10;
        config.reorder_pct = 25;
        RlcGrantPipe pipe(rlc_, ctxt_->rnti, config);
        Channel srb{AddAm(1, Config(6, 3)), {}};
        Channel drb{AddAm(3, Config(16, 25)), {}};
        Channel* by_lcid[4] = {nullptr, &srb, nullptr, &drb};
        for (int i = 0; i < 3; i++) {
            const std::vector<uint8_t> sdu =
                Bytes(1 + pipe.Random()() % mix.max_srb_sdu, static_cast<uint8_t>(pipe.Random()()));
            srb.oracle.AddSdu(sdu);
            Send(srb.am, sdu);
        }
        for (int i = 0; i < 10; i++) {
            const std::vector<uint8_t> sdu =
                Bytes(mix.min_sdu + pipe.Random()() % (mix.max_sdu - mix.min_sdu + 1),
                      static_cast<uint8_t>(pipe.Random()()));
            drb.oracle.AddSdu(sdu);
            Send(drb.am, sdu);
        }
        int idle = 0;
        for (int round = 0; round < 600 && !HasFailure(); round++) {
            if (idle >= 8 && srb.am->retx_pdu_q.size == 0 && drb.am->retx_pdu_q.size == 0)
                break;
            const std::vector<RlcPipePdu> sent = pipe.Round();
            idle = sent.empty() ? idle + 1 : 0;
            for (const RlcPipePdu& pdu : sent) {
                ASSERT_TRUE(pdu.lcid == 1 || pdu.lcid == 3) << "lcid " << int(pdu.lcid);
                by_lcid[pdu.lcid]->oracle.Sent(pdu.bytes);
            }
            for (const RlcPipePdu& pdu : pipe.Deliver())
                by_lcid[pdu.lcid]->oracle.Received(pdu.bytes);
            // NACKs stop after a while so that the run drains.
            if (round < 200 && pipe.Percent() < 30)
                RandomNack(pipe.Percent() < 50 ? srb : drb, pipe);
            ExpectOwed(srb);
            ExpectOwed(drb);
            ExpectGroupSums(ctxt_);
        }
        for (const RlcPipePdu& pdu : pipe.Flush())
            by_lcid[pdu.lcid]->oracle.Received(pdu.bytes);
        for (Channel* ch : {&srb, &drb}) {
            EXPECT_EQ(ch->am->retx_pdu_q.size, 0u);
            // Without acknowledgements only a full window stops new data.
            const bool stalled = ch->am->_vts == (ch->am->_vta + 32) % 64;
            if (!stalled) {
                EXPECT_EQ(ch->oracle.OwedBytes(), 0u) << "lcid " << int(ch->am->ctxt_id);
            }
            EXPECT_GT(ch->oracle.CheckRebuilt(), 0);
            retx_pdus_ += ch->oracle.retx_pdus;
        }
    }
};

TEST_F(RlcAmTxPipeTest, SduBytesGoOutOnceInOrderAndRetransmissionsMatchTheStoredData) {
    const SizeMix mixes[] = {
        {"small", 1, 40, 200},
        {"mixed", 1, 2051, 4000},
        {"large", 1500, 2051, 6000},
    };
    for (const SizeMix& mix : mixes) {
        for (uint32_t seed = 1; seed <= 12 && !HasFailure(); seed++) {
            SCOPED_TRACE(testing::Message() << mix.name << " seed " << seed);
            Run(seed, mix);
            DeleteContext();
            ctxt_ = AddContext(0x41);
        }
    }
    EXPECT_GT(retx_pdus_, 100u) << "the runs retransmitted too little to prove anything";
}

// Two 2051-byte SDUs under a 3028-byte grant: the first element cannot carry an LI, so each
// SDU goes in a PDU of its own and the far end splits them right.
TEST_F(RlcAmTxPipeTest, LongElementsNeverCarryTruncatedLiFields) {
    RlcPipeConfig config;
    config.min_tb = config.max_tb = 3028;
    RlcGrantPipe pipe(rlc_, ctxt_->rnti, config);
    RlcAm* am = AddAm(3);
    RlcAmTxOracle oracle;
    for (uint8_t first : {1, 99}) {
        const std::vector<uint8_t> sdu = Bytes(2051, first);
        oracle.AddSdu(sdu);
        Send(am, sdu);
    }
    for (int round = 0; round < 3; round++) {
        for (const RlcPipePdu& pdu : pipe.Round())
            oracle.Sent(pdu.bytes);
        for (const RlcPipePdu& pdu : pipe.Deliver())
            oracle.Received(pdu.bytes);
    }
    EXPECT_EQ(oracle.new_pdus, 2u);
    EXPECT_EQ(oracle.OwedBytes(), 0u);
    EXPECT_EQ(oracle.CheckRebuilt(), 2);
}

}  // namespace
