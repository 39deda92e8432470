#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../../mw/tests/support/mw_stalled_console.h"
#include "pdcp_drb_am.h"
#include "support/pdcp_test_support.h"

namespace {

class PdcpThreadTest : public PdcpTest {};

// Create starts the "pdcp" thread. The console's dump walks the contexts and the AM entities'
// lists, and shows a whole entity's state, from its own thread while the pdcp thread numbers,
// parks, sends and confirms (under ThreadSanitizer, any unguarded access is a failure).
TEST_F(PdcpThreadTest, DumpRunsBesideTheTaskThread) {
    DefaultDevice(0x70);
    ASSERT_EQ(pdcp_->Create(), 0);
    EXPECT_TRUE(pdcp_->IsThreadRun());
    EXPECT_STREQ(pdcp_->GetName(), "pdcp");
    std::atomic<bool> stop{false};
    std::thread shell([&] {
        while (!stop.load())
            pdcp_->show_info(0x70, 1);
    });
    constexpr int kSdus = 40;
    for (int i = 0; i < kSdus; i++) {
        ddc_pdcp_data_req_t req{};
        req.rnti = 0x70;
        req.eb_id = 1;
        req.report_msg_type = 0x500;
        req.data_offset = 4;
        ASSERT_GE(pdcp_->Put(Block(DDC_PDCP_DATA_REQ, req, {1})), 0);
    }
    for (int i = 0; i < kSdus; i++) {
        if (i < 30) {
            ASSERT_EQ(rlc_.WaitForPut(5000), 0) << i;
            continue;
        }
        rlc_pdcp_pdu_cnf_t cnf{};
        cnf.rnti = 0x70;
        cnf.lc_id = 3;
        cnf.pdcp_sn = static_cast<uint8_t>(i - 30);
        ASSERT_GE(pdcp_->Put(Block(RLC_PDCP_PDU_CNF, cnf, {})), 0);
        ASSERT_EQ(rlc_.WaitForPut(5000), 0) << i;
    }
    stop = true;
    shell.join();
    EXPECT_EQ(rlc_.Drain(), kSdus);
}

// The console stops taking text in the middle of the dump (stdout a pipe nobody reads): the
// dump holds no lock the pdcp thread takes while it writes, so the pdcp thread still numbers and
// sends an SDU meanwhile.
TEST_F(PdcpThreadTest, TheTaskThreadServesWhileTheDumpsConsoleIsStalled) {
    DefaultDevice(0x70);
    ASSERT_EQ(pdcp_->Create(), 0);
    StalledConsole console(" pdcp rnti context");
    std::thread shell([&] { pdcp_->show_info(0x70, 1); });
    ASSERT_TRUE(console.WaitStalled());
    ddc_pdcp_data_req_t req{};
    req.rnti = 0x70;
    req.eb_id = 1;
    req.report_msg_type = 0x500;
    req.data_offset = 4;
    ASSERT_GE(pdcp_->Put(Block(DDC_PDCP_DATA_REQ, req, {1})), 0);
    const int sent = rlc_.WaitForPut(5000);
    console.Release();
    shell.join();
    EXPECT_EQ(sent, 0) << "the pdcp thread waited behind the dump's console";
    EXPECT_EQ(rlc_.Drain(), 1);
}

}  // namespace
