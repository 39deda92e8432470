/*
 * Checks the PDCP task from outside: how it answers messages it cannot handle, which record it
 * counts in, and what it prints in the time line and the shell's dump. Tests inject messages
 * through the fixture, then look at the neighbours' queues, the pool counts and the captured text.
 * Log and report lines are compared literally, so a change to their wording or column widths has
 * to be made here too.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "mw_shell.h"
#include "pdcp_drb_am.h"
#include "support/pdcp_test_support.h"

namespace {

class PdcpTaskTest : public PdcpTest {
protected:
    // Prints one row behind start_len bytes already in the report and returns just the new text;
    // len goes in as the old length and comes back as the new one.
    std::string Row(int type, int start_len = 0) {
        // The report's buffer, with a guard behind its 4080 bytes.
        std::vector<char> buf(4096, '\0');
        // Capped at 4079 so that byte 4079 stays a terminator; with a start of 5000 the buffer
        // holds 4079 x's while len still says 5000.
        const size_t filled = start_len < 4080 ? static_cast<size_t>(start_len) : 4079;
        memset(buf.data(), 'x', filled);
        memset(buf.data() + 4080, 'G', 16);
        int len = start_len;
        pdcp_->print_time_line(type, buf.data(), &len);
        EXPECT_EQ(std::string(buf.data() + 4080, 16), std::string(16, 'G'));
        if (start_len >= 4080)
            return strlen(buf.data()) == filled ? "" : "written";
        // A cut row must report the length that fitted, not the length it wanted.
        EXPECT_LE(len, 4079);
        EXPECT_EQ(strlen(buf.data()), static_cast<size_t>(len));
        return std::string(buf.data() + start_len);
    }
};

TEST_F(PdcpTaskTest, InstanceIsTheSingletonAndGlobal) {
    EXPECT_EQ(Pdcp::Instance(), pdcp_);
    EXPECT_EQ(gPdcp, pdcp_);
}

TEST_F(PdcpTaskTest, WithoutContextsEverythingFromRlcAndDdcIsRefusedAndReleased) {
    PdcpOutputCapture out;
    const PdcpPoolCounts before = PdcpPoolCounts::Now();
    SendDdc(0x10, 1, {1, 2});
    SendPduInd(0x10, 3, {0, 1});
    SendPduCnf(0x10, 3, 0);
    rlc_pdcp_reestablish_req_t req{};
    req.rnti = 0x10;
    Send(RLC_PDCP_REESTABLISH_REQ, req);
    EXPECT_TRUE(out.Contains("r=0x10 l=0 not exist (rcv_ddc_pdcp_data_req:"));
    EXPECT_TRUE(out.Contains("r=0x10 l=0 not exist (rcv_rlc_pdcp_pdu_ind:"));
    EXPECT_TRUE(out.Contains("r=0x10 l=0 not exist (rcv_rlc_pdcp_pdu_cnf:"));
    std::vector<PdcpSent> got = Took(rlc_);
    ASSERT_EQ(got.size(), 1u);  // the re-establishment is answered, as failed
    EXPECT_EQ(got[0].rec<pdcp_rlc_reestablish_rsp_t>().result, 1);
    EXPECT_EQ(PdcpPoolCounts::Now().msgBlocks, before.msgBlocks);
    EXPECT_TRUE(Took(ddc_).empty());
    pdcp_->RegisterCommand();
    MwShell::InputCommandProc("pdcp\n");
    EXPECT_TRUE(out.Contains("usage: pdcp [rnti] [detail] (ex pdcp [0x1] [1])\n"));
    EXPECT_TRUE(out.Contains("    size=0\n")) << out.Text();
    EXPECT_TRUE(out.Contains("reorder_pdu"));
}

TEST_F(PdcpTaskTest, AMessageForANeighbourNotWiredIsLoggedAndReleased) {
    DefaultDevice(0x11);
    pdcp_->SetPorts(PdcpPorts{});
    PdcpOutputCapture out;
    const PdcpPoolCounts before = PdcpPoolCounts::Now();
    SendDdc(0x11, 1, {1});
    SendPduInd(0x11, 3, {0, 1});
    EXPECT_EQ(LinkReq(RRC_PDCP_SUSPEND_REQ, 0x11), -1);
    EXPECT_TRUE(out.Contains("snd_pdcp_rlc_pdu_req] msgId=0x3201 no receiver, dropped"));
    EXPECT_TRUE(out.Contains("snd_pdcp_ddc_data_ind] msgId=0x3a01 no receiver, dropped"));
    EXPECT_TRUE(out.Contains("snd_pdcp_rrc_suspend_rsp] msgId=0x340c no receiver, dropped"));
    EXPECT_EQ(PdcpPoolCounts::Now().msgBlocks, before.msgBlocks);
}

// The top hex digit of the id is the source: 0x1 is stopped in Service, while 6, 2 and 5 reach a
// handler that logs the id. None of them brings an answer.
TEST_F(PdcpTaskTest, RoutingBySourceAndTimerMessages) {
    PdcpOutputCapture out;
    rrc_pdcp_link_req_t rec{};
    Send(0x1301, rec);
    EXPECT_TRUE(out.Contains("Service] src=0x1"));
    Send(0x6301, rec);
    EXPECT_TRUE(out.Contains("ReceiveHandler] msgId=0x6301"));
    Send(0x2307, rec);
    EXPECT_TRUE(out.Contains("ReceiveHandler] msgId=0x2307"));
    Send(0x5302, rec);
    EXPECT_TRUE(out.Contains("ReceiveHandler] msgId=0x5302"));
    EXPECT_TRUE(Took(rrc_).empty());
    EXPECT_TRUE(Took(rlc_).empty());
    EXPECT_TRUE(Took(ddc_).empty());
}

TEST_F(PdcpTaskTest, TimeLineRowsByGroup) {
    // Each bit adds a group of columns: the period group is 18 characters wide and the totals 25,
    // so both make 43 and the totals alone 25.
    pdcp_->tl_pdcp_func_bitmap = PDCP_TL_PERIOD | PDCP_TL_TOTAL;
    EXPECT_EQ(Row(0), " = PDCP" + std::string(35, ' ') + "=");
    EXPECT_EQ(Row(1), " |     TX ======== | TX TOTAL =============");
    EXPECT_EQ(Row(2), " | drb1      | rb3 | drb1          | drb3  ");
    EXPECT_EQ(Row(3), " | on sp pdu | sps | on-dem    sps |    sps");
    pdcp_time_line_stat_t& tl = pdcp_->tl_stat();
    tl.tx_drb1.on_demand_rcv_cnt = 3;
    tl.tx_drb1.sps_rcv_cnt = 4;
    // The parked count lives in the totals record but is printed in the period group, as the 5 in
    // row 4.
    tl.total_tx_drb1.saved_pdu_cnt = 5;
    tl.tx_drb3.sdu_rcv_cnt = 6;
    tl.total_tx_drb1.on_demand_rcv_cnt = 70;
    tl.total_tx_drb1.sps_rcv_cnt = 80;
    tl.total_tx_drb3.sdu_rcv_cnt = 90;
    EXPECT_EQ(Row(4), " |  3  4   5 |   6 |     70     80 |     90");
    // Put back to 0 because TearDown expects nothing parked.
    tl.total_tx_drb1.saved_pdu_cnt = 0;
    pdcp_->tl_pdcp_func_bitmap = PDCP_TL_TOTAL;
    EXPECT_EQ(Row(0), " = PDCP" + std::string(17, ' ') + "=");
    pdcp_->tl_pdcp_func_bitmap = 0;
    EXPECT_EQ(Row(0), " = PDCP=");
    EXPECT_EQ(Row(4), "");
    // Near the end of the report's buffer the text is cut, never written past 4080 bytes.
    pdcp_->tl_pdcp_func_bitmap = PDCP_TL_PERIOD | PDCP_TL_TOTAL;
    // From 4070 there are 9 characters left up to 4079, just enough for the bar and TX.
    EXPECT_EQ(Row(1, 4070), " |     TX");
    EXPECT_EQ(Row(1, 4079), "");
    EXPECT_EQ(Row(1, 5000), "");
}

TEST_F(PdcpTaskTest, CountersGoToTheWiredTimeLineRecord) {
    pdcp_time_line_stat_t record{};
    MwStatCounter<uint32_t> bits = PDCP_TL_PERIOD;
    PdcpPorts ports = pdcp_->ports();
    ports.tl_stat = &record;
    ports.tl_func_bitmap = &bits;
    pdcp_->SetPorts(ports);
    DefaultDevice(0x12);
    // The AM bearer sends 30 unconfirmed PDUs and parks the rest, so the 31st leaves one saved.
    for (int i = 0; i < 31; i++)
        SendDdc(0x12, 1, {1});
    SendDdc(0x12, 20, {1});
    EXPECT_EQ(record.tx_drb1.on_demand_rcv_cnt, 31);
    EXPECT_EQ(record.total_tx_drb1.saved_pdu_cnt, 1u);
    EXPECT_EQ(record.tx_drb3.sdu_rcv_cnt, 1);
    EXPECT_EQ(pdcp_->tl_stat_pdcp.total_tx_drb1.on_demand_rcv_cnt, 0);
    EXPECT_EQ(Row(4), " | 31  0   1 |   1");
    Took(rlc_);
    // Released by hand while the record is still wired, to see the parked count fall to 0 in it;
    // TearDown comes after the record is gone.
    pdcp_->ReleaseAllContexts();
    EXPECT_EQ(record.total_tx_drb1.saved_pdu_cnt, 0u);
    ports.tl_stat = nullptr;  // the record goes with this test
    ports.tl_func_bitmap = nullptr;
    pdcp_->SetPorts(ports);
}

TEST_F(PdcpTaskTest, DumpOfOneDevice) {
    DefaultDevice(0x13);
    // Two SDUs beyond the 30 that go out, shown in the dump as [3= 2] for lc 3.
    for (int i = 0; i < 32; i++)
        SendDdc(0x13, 1, {1});
    // A new entity expects SN 0, so 5 waits and the dump has a reorder item to list.
    SendPduInd(0x13, 3, {5, 1}, 1);
    Took(rlc_);
    pdcp_->RegisterCommand();
    PdcpOutputCapture out;
    MwShell::InputCommandProc("pdcp 13 1\n");
    const std::string t = out.Text();
    EXPECT_NE(t.find("   r=0x013 l=mst [3= 2]\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" pdcp rnti context\n"), std::string::npos);
    EXPECT_NE(t.find("srb -> lcid=  1   X \n"), std::string::npos) << t;
    EXPECT_NE(t.find(" eb -> lcid=  3   X   X "), std::string::npos) << t;
    EXPECT_NE(t.find("     entity[3]\n"), std::string::npos) << t;
    EXPECT_NE(t.find("count=5 msgBlock="), std::string::npos) << t;
    EXPECT_NE(t.find("drb_am"), std::string::npos);
}

}  // namespace
