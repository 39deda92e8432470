#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <new>
#include <thread>

#include "mw_alloc.h"
#include "mw_shell.h"
#include "rlc_am.h"
#include "rlc_msg.h"
#include "rlc_upper_msg.h"
#include "support/rlc_test_support.h"

namespace {

class RlcDiagThreadTest : public RlcTest {};

// The shell's "st" and "rlc" rewrite and read lcid 3's receive buffer while the RLC thread takes
// uplink PDUs for the same entity: both sides hold the PHY mutex. Built in the ThreadSanitizer
// build too.
TEST_F(RlcDiagThreadTest, ShellCommandsWhileTheTaskReceives) {
    RlcRntiContext* ctxt = AddContext(1);
    RlcAm* am = AddEntity<RlcAm>(ctxt, 3, rlc_config_type_am);
    s_new(am, sizeof(RlcAm), __func__, __LINE__);
    am->config = rlc_am_config_t{0, 1000, 100000, 4, 0, 0};
    rlc_->RegisterCommand();
    ASSERT_EQ(rlc_->Create(), 0);

    std::atomic<bool> done{false};
    std::thread phy([&] {
        uint8_t sn = 0;
        while (!done) {
            uint8_t pdu[6] = {static_cast<uint8_t>(0x80 | (sn & 0x3F)), 0, 1, 2, 3, 4};
            sn = static_cast<uint8_t>((sn + 1) % 8);
            phy_mutex_.Lock();
            rlc_->snd_mac_rlc_pdu_ind(0, 1, 0, 3, pdu, sizeof(pdu));
            phy_mutex_.UnLock();
            std::this_thread::yield();
        }
    });
    {
        RlcOutputCapture quiet;
        for (int i = 0; i < 200; i++) {
            MwShell::InputCommandProc(i % 2 ? "st 3 1 1" : "rlc 1 0 1");
            if (i % 50 == 0)
                quiet.Clear();
        }
    }
    done = true;
    phy.join();
    SUCCEED();
}

// The time line's count of retransmissions waiting (DDC's task asks it) read while the RLC
// thread queues and drops retransmissions of the entity on its poll timer and STATUS PDUs.
// Built in the ThreadSanitizer build too.
TEST_F(RlcDiagThreadTest, RetransmissionCountWhileTheTaskQueuesThem) {
    RlcRntiContext* ctxt = AddContext(1);
    RlcAm* am = AddEntity<RlcAm>(ctxt, 3, rlc_config_type_am);
    s_new(am, sizeof(RlcAm), __func__, __LINE__);
    std::atomic<bool> done{false};
    std::thread task([&] {
        for (uint16_t sn = 0; !done; sn = static_cast<uint16_t>((sn + 1) % 8)) {
            void* mem = d_malloc(sizeof(rlc_retx_info_t), 0, __func__, __LINE__);
            ASSERT_NE(mem, nullptr);
            rlc_retx_info_t* info = new (mem) rlc_retx_info_t();
            info->sn = sn;
            phy_mutex_.Lock();
            am->put_retx_info__in_retx_pdu_q(info);
            if (sn == 7)
                am->remove_retx_pdu_q();
            phy_mutex_.UnLock();
            std::this_thread::yield();
        }
    });
    uint32_t most = 0;
    for (int i = 0; i < 20000; i++) {
        const uint16_t n = rlc_->get_rnti_context__retx_pdu(1);
        most = n > most ? n : most;
    }
    done = true;
    task.join();
    EXPECT_LE(most, 8u);
    am->remove_retx_pdu_q();
    EXPECT_EQ(rlc_->get_rnti_context__retx_pdu(1), 0);
}

// The time line's sums (DDC's task, "lt" on) walk every context's entities while the RLC task
// configures devices and releases them: a release deletes the entities while a sum may be
// calling one, so an entity leaves its context under the lock the walks hold. Built in the
// sanitizer builds too, where a walk into a deleted entity is a use after free.
TEST_F(RlcDiagThreadTest, TimeLineSumsWhileTheTaskReleasesDevices) {
    constexpr int kDevices = 4;
    auto request = [this](uint16_t id, const void* rec, size_t size) {
        MwMsgBlock* mblk = MakeBlock({1}, id, static_cast<int32_t>(size));
        ASSERT_NE(mblk, nullptr);
        memcpy(mblk->GetParam(), rec, size);
        phy_mutex_.Lock();
        rlc_->ProcessMblk(mblk);
        phy_mutex_.UnLock();
    };
    RlcOutputCapture quiet;
    std::atomic<bool> done{false};
    std::atomic<int> released{0};
    std::thread task([&] {
        for (int round = 0; round < 150; round++) {
            for (uint16_t rnti = 1; rnti <= kDevices; rnti++) {
                for (uint8_t lcid : {1, 3}) {
                    rrc_rlc_config_req_t r = {};
                    r.rnti = rnti;
                    r.lc_id = lcid;
                    r.tier_depth = 2;
                    r.is_end_dev_rnti = 1;
                    r.rlc_config__ex.t = rlc_config_type_am;
                    r.rlc_config__ex.u.am__ex = {{200, 4, 25, 8}, {35, 10}};
                    request(RRC_RLC_CONFIG_REQ, &r, sizeof(r));
                }
            }
            for (uint16_t rnti = 1; rnti <= kDevices; rnti++) {
                rrc_rlc_rnti_release_req_t r = {rnti, 0, 0};
                request(RRC_RLC_RNTI_RELEASE_REQ, &r, sizeof(r));
                released++;
            }
            rrc_.Drain();
            mac_.Drain();
        }
        done = true;
    });
    uint32_t walks = 0;
    while (!done) {
        rlc_->get_rnti_context__tx_sdu(1);
        rlc_->get_rnti_context__retx_pdu(1);
        if (++walks % 1000 == 0)
            quiet.Clear();
    }
    task.join();
    EXPECT_EQ(released.load(), 150 * kDevices);
    EXPECT_GT(walks, 0u);
    EXPECT_EQ(rlc_->GetRntiContextCount(), 0u);
}

}  // namespace
