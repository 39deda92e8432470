// The layout of downlink MAC PDUs built from real TM entities, checked against a model of the
// format written from its rules (subheaders, L fields, the padding rule and how TM fills a
// grant), not from the planner's own arithmetic.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "rlc_tm.h"
#include "support/mac_pdu_parser.h"
#include "support/rlc_test_support.h"

namespace {

constexpr int kChannels = 4;     // lcid 0-3 take part in on-demand grants
constexpr size_t kMaxPdus = 20;  // list items of one MAC PDU

struct ModelPdu {
    uint8_t lcid;
    std::vector<uint8_t> data;
};

int l_field(size_t len) {
    return len < 128 ? 1 : 2;
}

// What the TM entities of lcid 0-3 place in a master-link grant: every channel in turn takes
// its queued SDUs, oldest first, while each still fits behind the previous PDU's L field; a
// grant too small for the next subheader, or a full list, ends the plan.
std::vector<ModelPdu> model_plan(std::deque<std::vector<uint8_t>> (&queues)[kChannels], int grant) {
    std::vector<ModelPdu> placed;
    if (grant < 3)
        return placed;
    int remaining = grant;
    for (int lcid = 0; lcid < kChannels; lcid++) {
        int prev = placed.empty() ? 0 : l_field(placed.back().data.size());
        if (remaining < prev + 1)
            break;
        bool ended = false;
        while (!queues[lcid].empty()) {
            const int len = static_cast<int>(queues[lcid].front().size());
            if (len > remaining - 1 - prev)
                break;
            if (placed.size() == kMaxPdus) {
                ended = true;
                break;
            }
            placed.push_back({static_cast<uint8_t>(lcid), queues[lcid].front()});
            queues[lcid].pop_front();
            remaining -= prev + 1 + len;
            prev = l_field(len);
        }
        if (ended)
            break;
    }
    return placed;
}

// The bytes of a MAC PDU of these RLC PDUs in a grant, by the format's padding rule.
std::vector<uint8_t> model_bytes(const std::vector<ModelPdu>& pdus, int grant) {
    if (grant == 0)
        return {};
    int planned = 0;
    for (size_t i = 0; i < pdus.size(); i++) {
        planned += 1 + static_cast<int>(pdus[i].data.size());
        if (i + 1 < pdus.size())
            planned += l_field(pdus[i].data.size());
    }
    const int spare = grant - planned;
    const int head_pad = spare == 1 || spare == 2 ? spare : 0;
    const bool tail_pad = spare >= 3;
    const size_t subheaders = head_pad + pdus.size() + (tail_pad ? 1 : 0);
    std::vector<uint8_t> out;
    size_t k = 0;
    auto subheader = [&](uint8_t lcid) {
        const bool last = ++k == subheaders;
        out.push_back(static_cast<uint8_t>(lcid | (last ? 0 : 0x40)));
        return last;
    };
    for (int i = 0; i < head_pad; i++)
        subheader(63);
    for (const ModelPdu& p : pdus) {
        if (subheader(p.lcid))
            break;
        const size_t len = p.data.size();
        if (len < 128) {
            out.push_back(static_cast<uint8_t>(len));
        } else {
            out.push_back(static_cast<uint8_t>(0x80 | (len >> 8)));
            out.push_back(static_cast<uint8_t>(len & 0xFF));
        }
    }
    if (tail_pad)
        subheader(63);
    for (const ModelPdu& p : pdus)
        out.insert(out.end(), p.data.begin(), p.data.end());
    return out;
}

class MacPduLayoutTest : public RlcTest {
protected:
    void TearDown() override {
        mac_.Drain();
        RlcTest::TearDown();
    }
    // TM entities on lcid 0-3 of a context of link.
    void Build(uint16_t rnti, uint8_t link) {
        ctxt_ = AddContext(rnti, link);
        for (int lcid = 0; lcid < kChannels; lcid++)
            tm_[lcid] = AddEntity<RlcTm>(ctxt_, static_cast<uint8_t>(lcid), rlc_config_type_tm);
    }
    // Queues 0-3 random SDUs of 1-3,000 bytes (at most 8 per channel), in the model too.
    void QueueSome(std::mt19937& rng) {
        auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (int k = uni(0, 3); k > 0; k--) {
            const int lcid = uni(0, kChannels - 1);
            if (queues_[lcid].size() >= 8)
                continue;
            // Small SDUs often enough to reach the 20-PDU limit.
            const int len = uni(0, 3) == 0 ? uni(1, 3000) : uni(1, 60);
            std::vector<uint8_t> sdu = Bytes(static_cast<size_t>(len), fill_);
            sdu[0] = static_cast<uint8_t>(lcid);
            fill_ = static_cast<uint8_t>(fill_ + 37);
            tm_[lcid]->rcv_pdu_req(MakeBlock(sdu));
            queues_[lcid].push_back(sdu);
        }
    }
    // The books hold exactly what is queued; no segment record is left out.
    void ExpectBooks(int round) {
        uint32_t bytes = 0;
        for (int lcid = 0; lcid < kChannels; lcid++) {
            EXPECT_EQ(tm_[lcid]->GetTxSduCount(), queues_[lcid].size())
                << "round " << round << " lcid " << lcid;
            for (const std::vector<uint8_t>& s : queues_[lcid])
                bytes += static_cast<uint32_t>(s.size());
        }
        EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), bytes) << "round " << round;
        EXPECT_EQ(rlc_->m_pool_tx_pdu_seg->GetCount(), 0) << "round " << round;
    }
    // One grant on the slave link, where a BSR may be carried.
    std::vector<uint8_t> SlaveGrant(uint16_t tb) {
        mac_rlc_get_mpdu_req_t req = {};
        req.rnti = ctxt_->rnti;
        req.link_dir = _L2__LINK_SLAVE;
        req.tb_size = tb;
        std::vector<uint8_t> buff(tb + 16u, 0xEE);
        const int16_t len = rlc_->GetMacPDU(&req, buff.data(), tb, nullptr);
        EXPECT_GE(len, 0);
        EXPECT_LE(len, tb);
        buff.resize(len > 0 ? static_cast<size_t>(len) : 0);
        return buff;
    }

    RlcRntiContext* ctxt_ = nullptr;
    RlcTm* tm_[kChannels] = {};
    std::deque<std::vector<uint8_t>> queues_[kChannels];
    uint8_t fill_ = 1;
};

TEST_F(MacPduLayoutTest, RandomGrantsMatchTheFormatModel) {
    Build(0x41, _L2__LINK_MASTER);
    std::mt19937 rng(0xC0FFEE);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 1500; round++) {
        QueueSome(rng);
        const int grant = uni(0, 7) == 0 ? uni(0, 6) : uni(0, 3297);
        const std::vector<ModelPdu> want = model_plan(queues_, grant);
        const std::vector<uint8_t> got = GrantOf(ctxt_, static_cast<uint16_t>(grant));
        ASSERT_EQ(got, model_bytes(want, grant)) << "round " << round << " grant " << grant;
        if (grant > 0) {
            ParsedMacPdu p = parse_mac_pdu(got.data(), static_cast<int>(got.size()));
            ASSERT_TRUE(p.ok) << "round " << round << ": " << p.error;
            ASSERT_EQ(p.sdus.size(), want.size()) << "round " << round;
            for (size_t i = 0; i < want.size(); i++) {
                EXPECT_EQ(p.sdus[i].lcid, want[i].lcid) << "round " << round;
                EXPECT_EQ(p.sdus[i].bytes, want[i].data) << "round " << round;
            }
        }
        ExpectBooks(round);
    }
}

// On the slave link a BSR competes with the PDUs for the grant: whatever leaves the queues is
// in the MAC PDU, in queue order, and the MAC PDU fits its grant.
TEST_F(MacPduLayoutTest, SlaveLinkNeverLosesWhatLeftTheQueues) {
    Build(0x42, _L2__LINK_SLAVE);
    std::mt19937 rng(0xB5B5);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 1500; round++) {
        QueueSome(rng);
        size_t before[kChannels];
        for (int lcid = 0; lcid < kChannels; lcid++)
            before[lcid] = tm_[lcid]->GetTxSduCount();
        const int grant = uni(0, 7) == 0 ? uni(0, 6) : uni(0, 3297);
        const std::vector<uint8_t> got = SlaveGrant(static_cast<uint16_t>(grant));
        std::vector<ModelPdu> sent;
        for (int lcid = 0; lcid < kChannels; lcid++) {
            const size_t gone = before[lcid] - tm_[lcid]->GetTxSduCount();
            for (size_t i = 0; i < gone; i++) {
                sent.push_back({static_cast<uint8_t>(lcid), queues_[lcid].front()});
                queues_[lcid].pop_front();
            }
        }
        if (!sent.empty()) {
            ParsedMacPdu p = parse_mac_pdu(got.data(), static_cast<int>(got.size()));
            ASSERT_TRUE(p.ok) << "round " << round << " grant " << grant << ": " << p.error;
            ASSERT_EQ(p.sdus.size(), sent.size()) << "round " << round << " grant " << grant;
            for (size_t i = 0; i < sent.size(); i++) {
                EXPECT_EQ(p.sdus[i].lcid, sent[i].lcid) << "round " << round;
                EXPECT_EQ(p.sdus[i].bytes, sent[i].data) << "round " << round;
            }
        }
        ExpectBooks(round);
    }
}

}  // namespace
