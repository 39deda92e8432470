// The stand-in board's "sim_ddc" puts RRC's and PDCP's messages into the DDC queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddc_msg.h"
#include "ddc_sim_harness.h"
#include "support/ddc_test_support.h"

#if DDC_SIM_HARNESS

namespace {

// Calls ddc_sim_command directly and takes its result off DDC's queue. A block that Run returns
// belongs to the test, which must Release it.
class DdcSimHarnessTest : public DdcTest {
protected:
    // Runs "sim_ddc" with the words of line; the message it queued, or null.
    MwMsgBlock* Run(const std::string& line, int want = 0) {
        std::vector<std::string> words;
        size_t at = 0;
        // Splits at single spaces; two in a row would give an empty word. After the last word, at
        // is past the end and the loop stops.
        while (at < line.size()) {
            size_t sp = line.find(' ', at);
            if (sp == std::string::npos)
                sp = line.size();
            words.push_back(line.substr(at, sp - at));
            at = sp + 1;
        }
        // Filled only once words is complete, since a growing vector may move its strings and
        // leave the pointers stale.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        EXPECT_EQ(ddc_sim_command(ddc_, static_cast<int>(argv.size()), argv.data()), want) << line;
        MwMsgBlock* m = nullptr;
        // Reached even when the result was not want, so a refused line that still queued something
        // is noticed.
        return ddc_->Getq(m) >= 0 ? m : nullptr;
    }
};

TEST_F(DdcSimHarnessTest, EachFormQueuesItsRecord) {
    MwMsgBlock* m = Run("reg 1f E0001234 2 1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMsgID(), RRC_DDC_REG_IND);
    auto* reg = static_cast<rrc_ddc_reg_ind_t*>(m->GetParam());
    EXPECT_EQ(reg->rnti, 0x1F);
    EXPECT_EQ(reg->equip_id, 0xE0001234u);
    EXPECT_EQ(reg->tier_depth, 2);
    EXPECT_EQ(reg->svc_type, 1);
    EXPECT_EQ(reg->num_of_meter, 0);
    m->Release();

    m = Run("dereg 1f");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMsgID(), RRC_DDC_DEREG_IND);
    m->Release();

    m = Run("ul 1f 0E00AABB");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMsgID(), PDCP_DDC_DATA_IND);
    auto* ul = static_cast<pdcp_ddc_data_ind_t*>(m->GetParam());
    // The line names no bearer, so 3 is the command's own choice. The 8 hex digits make 4 bytes.
    EXPECT_EQ(ul->rb_id, 3);
    EXPECT_EQ(ul->data_leng, 4);
    ASSERT_EQ(m->Length(), 4);
    EXPECT_EQ(m->rd_ptr()[3], 0xBB);
    m->Release();

    m = Run("cnf 1f 7 ff 5");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMsgID(), PDCP_DDC_REPORT_CNF);
    auto* cnf = static_cast<pdcp_ddc_report_cnf_t*>(m->GetParam());
    EXPECT_EQ(cnf->msg_type, 7);
    // The result is a signed byte in hex: ff is -1.
    EXPECT_EQ(cnf->result, -1);
    EXPECT_EQ(cnf->svc_id, 5);
    m->Release();
}

TEST_F(DdcSimHarnessTest, BadFormsQueueNothing) {
    DdcOutputCapture out;
    // In turn: missing words, a word that is not hex, an rnti past 16 bits (hex 10000), an odd
    // count of digits, data that is not hex, too few words, one too many and an unknown form.
    for (const char* line : {"reg", "reg 1f", "reg zz 1", "reg 10000 1", "ul 1f 0E0", "ul 1f xx",
                             "cnf 1f 7", "dereg 1f 2", "what 1"})
        EXPECT_EQ(Run(line, -1), nullptr) << line;
    EXPECT_TRUE(out.Contains("usage: sim_ddc reg RNTI EQUIP")) << out.Text();
}

}  // namespace

#endif
