#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mw_alloc.h"
#include "mw_shell.h"
#include "rlc_am.h"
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

}  // namespace
