#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "rlc_tm.h"
#include "support/mac_pdu_parser.h"
#include "support/rlc_test_support.h"

namespace {

class RlcThreadTest : public RlcTest {};

// Create starts the "rlc" thread, which serves what the MAC hands up, and the discard timer.
TEST_F(RlcThreadTest, CreatedTaskServesItsQueueOnItsThread) {
    ASSERT_EQ(rlc_->Create(), 0);
    EXPECT_TRUE(rlc_->IsThreadRun());
    EXPECT_STREQ(rlc_->GetName(), "rlc");
    EXPECT_NE(rlc_->m_timer_discard, nullptr);
    uint8_t pdu[5] = {9, 8, 7, 6, 5};
    ASSERT_EQ(rlc_->snd_mac_rlc_pdu_ind(1, 0x77, 0, 0, pdu, 5), 0);
    ASSERT_EQ(rrc_.WaitForPut(5000), 0);
    std::vector<MwMsgBlock*> got = rrc_.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->GetMsgID(), RLC_RRC_PDU_IND);
    EXPECT_EQ(DataOf(got[0]), std::vector<uint8_t>(pdu, pdu + 5));
    got[0]->Release();
}

// RRC's thread hands CCCH messages to the task's thread while the PHY thread asks for MAC PDUs
// under the PHY mutex and hands received PDUs up: every message comes out once, in order on
// its channel, and the books end empty. Built in the ThreadSanitizer build too.
TEST_F(RlcThreadTest, GrantsOnThePhyThreadWhileTheTaskTakesMessages) {
    constexpr uint16_t kRnti = 0x51;
    constexpr int kChannels = 4;
    constexpr int kMessages = 300;
    RlcRntiContext* ctxt = AddContext(kRnti);
    for (uint8_t lcid = 0; lcid < kChannels; lcid++)
        AddEntity<RlcTm>(ctxt, lcid, rlc_config_type_tm);
    ASSERT_EQ(rlc_->Create(), 0);

    std::thread rrc_thread([&] {
        for (int i = 0; i < kMessages; i++) {
            const uint8_t lcid = static_cast<uint8_t>(i % kChannels);
            std::vector<uint8_t> sdu = Bytes(static_cast<size_t>(2 + i % 90), 0);
            sdu[0] = lcid;
            sdu[1] = static_cast<uint8_t>(i / kChannels);
            MwMsgBlock* b = MakeBlock(sdu, RRC_RLC_PDU_REQ, sizeof(rrc_rlc_pdu_req_t));
            auto* req = static_cast<rrc_rlc_pdu_req_t*>(b->GetParam());
            req->rnti = kRnti;
            req->lc_id = lcid;
            req->pdu_leng = static_cast<int32_t>(sdu.size());
            ASSERT_GE(rlc_->Putq(b), 0);
        }
    });

    std::vector<std::vector<uint8_t>> got[kChannels];
    int received = 0;
    int handed_up = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::thread phy_thread([&] {
        for (int step = 0; received < kMessages && std::chrono::steady_clock::now() < deadline;
             step++) {
            std::vector<uint8_t> pdu;
            {
                MwLockGuard lock(phy_mutex_);
                pdu = GrantOf(ctxt, static_cast<uint16_t>(3 + step % 300));
                if (step % 10 == 0) {
                    uint8_t up[4] = {1, 2, 3, static_cast<uint8_t>(step)};
                    if (rlc_->snd_mac_rlc_pdu_ind(1, kRnti, 0, 0, up, 4) == 0)
                        handed_up++;
                }
            }
            ParsedMacPdu p = parse_mac_pdu(pdu.data(), static_cast<int>(pdu.size()));
            ASSERT_TRUE(p.ok) << p.error;
            for (const ParsedMacElem& e : p.sdus) {
                ASSERT_LT(e.lcid, kChannels);
                got[e.lcid].push_back(e.bytes);
                received++;
            }
            std::this_thread::yield();
        }
    });
    rrc_thread.join();
    phy_thread.join();

    ASSERT_EQ(received, kMessages);
    for (int lcid = 0; lcid < kChannels; lcid++) {
        ASSERT_EQ(got[lcid].size(), static_cast<size_t>(kMessages / kChannels));
        for (size_t k = 0; k < got[lcid].size(); k++) {
            EXPECT_EQ(got[lcid][k][0], lcid);
            EXPECT_EQ(got[lcid][k][1], k) << "lcid " << lcid;
        }
    }
    {
        MwLockGuard lock(phy_mutex_);
        EXPECT_EQ(ctxt->lcg_on_demand.get_size(), 0u);
        EXPECT_EQ(rlc_->m_pool_tx_pdu_seg->GetCount(), 0);
    }
    // What the PHY handed up reached RRC through the task's thread.
    for (int spin = 0; spin < 10000000 && static_cast<int>(rrc_.Count()) < handed_up; spin++)
        std::this_thread::yield();
    EXPECT_EQ(static_cast<int>(rrc_.Count()), handed_up);
}

}  // namespace
