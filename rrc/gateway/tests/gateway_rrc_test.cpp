// The gateway RRC task against recording neighbours: routing by source and id with every block
// released once, the uplink PDU checks, the system start towards the MAC, the MIB the MAC
// broadcasts, the start-up command file and the print block.
#include "gateway_rrc.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gateway_system_db.h"
#include "mac_msg.h"
#include "mw_block_pool.h"
#include "mw_hooks.h"
#include "mw_init.h"
#include "mw_msg_block.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "rrc_msg.h"
#include "rrc_neighbours.h"
#include "rrc_print.h"
#include "rrc_text.h"

namespace {

class GatewayRrcTest : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        rrc_register_print_mask();
        MwPrintMask::SetPrintMask(RRC_PRINT_BLK, "PRI", 1);
        free_before = MwMsgBlockPool::Instance()->FreeMsgBlocks();
        RrcPorts ports;
        ports.mac_task = &mac;
        rrc.SetPorts(ports);
    }
    void TearDown() override {
        for (MwMsgBlock* b : mac.blocks)
            b->Release();
        mac.blocks.clear();
        EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), free_before);
    }
    // Routes one block as the task thread would and returns what was printed.
    std::string serve(MwMsgBlock* mblk) {
        testing::internal::CaptureStdout();
        if (mblk->GetSourceID() == 6)
            rrc.proc_rcv_timer_rrc(mblk);
        else
            rrc.ProcessMblk(mblk);
        return testing::internal::GetCapturedStdout();
    }

    uint32_t free_before = 0;
    RecordingTask mac;
    GatewayRrc rrc;
};

TEST_F(GatewayRrcTest, ForeignSourcesAndUnknownIdsGetTheirTablesLine) {
    const struct {
        uint16_t id;
        const char* line;
    } cases[] = {
        {0x0401, "ProcessMblk] Source ID(0x0) Error!\n"},
        {0x4401, "ProcessMblk] Source ID(0x4) Error!\n"},
        {0x7401, "ProcessMblk] Source ID(0x7) Error!\n"},
        {0x14FF, "proc_rcv_mac_rrc] msg_id=0x14ff\n"},
        {0x24FF, "proc_rcv_rlc_rrc] msg_id=0x24ff\n"},
        {0x34FF, "proc_rcv_pdcp_rrc] msgid=0x34ff err\n"},
        {0x54FF, "proc_rcv_ddc_rrc] msg_id=0x54ff\n"},
        {0x64FF, "proc_rcv_timer_rrc] msgid=0x64ff\n"},
        // Known, not served by the gateway: logged and released.
        {RLC_RRC_PARAM_RSP, "proc_rcv_rlc_rrc] msg_id=0x2409\n"},
        // Served, but without its record: dropped with a line.
        {RLC_RRC_CONFIG_RSP, "rcv_rlc_rrc_config_rsp] no parameter record"},
        // A timer expiry without its timer record names no device.
        {RRC_TIMER_WF_M7, "timeout_WF_M7_timer] no timer record"},
    };
    for (const auto& c : cases) {
        const std::string out = serve(rrc_test_block(c.id, nullptr, 0));
        EXPECT_NE(out.find(c.line), std::string::npos) << std::hex << c.id << ": " << out;
    }
    EXPECT_TRUE(mac.blocks.empty());
}

TEST_F(GatewayRrcTest, UplinkPdusAreCheckedBeforeTheirProcedure) {
    const uint8_t m5[] = {0x00, 0x52, 0x31, 0x23, 0x45, 0x67, 0x85, 0x42};
    rlc_rrc_pdu_ind_t rlc{};
    rlc.rnti = 0x123;
    rlc.pdu_leng = sizeof(m5);
    // Decoded and taken to the procedure, which has no default configuration to copy here.
    EXPECT_NE(serve(rrc_test_block(RLC_RRC_PDU_IND, &rlc, sizeof(rlc), m5, sizeof(m5)))
                  .find("proc_rcvConnectionRequest] new null"),
              std::string::npos);
    EXPECT_FALSE(rrc.IsPresentRrcContext(0x123));

    // A relayed M5 comes through PDCP with PDCP's record.
    const uint8_t m5r[] = {0x30, 0x52, 0x31, 0x23, 0x45, 0x67, 0x85, 0x42, 0xA0};
    pdcp_rrc_pdu_ind_t pdcp{};
    pdcp.rnti = 0x45;
    pdcp.pdu_leng = sizeof(m5r);
    // No relay 0x123 is known there: nothing is created.
    EXPECT_NE(serve(rrc_test_block(PDCP_RRC_PDU_IND, &pdcp, sizeof(pdcp), m5r, sizeof(m5r)))
                  .find("ctxt null r=0x123"),
              std::string::npos);

    // Empty, or claiming more than the block holds: dropped before any decoding.
    rlc.pdu_leng = 0;
    EXPECT_NE(
        serve(rrc_test_block(RLC_RRC_PDU_IND, &rlc, sizeof(rlc), m5, sizeof(m5))).find("dropped"),
        std::string::npos);
    pdcp.pdu_leng = 200;
    EXPECT_NE(serve(rrc_test_block(PDCP_RRC_PDU_IND, &pdcp, sizeof(pdcp), m5r, sizeof(m5r)))
                  .find("pdu_leng=200 held=9 dropped"),
              std::string::npos);
    // No record at all.
    EXPECT_NE(
        serve(rrc_test_block(RLC_RRC_PDU_IND, nullptr, 0, m5, sizeof(m5))).find("no parameter"),
        std::string::npos);

    // Types without a procedure on their channel.
    const uint8_t other[] = {0x05, 0};
    rlc.pdu_leng = 2;
    EXPECT_NE(serve(rrc_test_block(RLC_RRC_PDU_IND, &rlc, sizeof(rlc), other, 2))
                  .find("rcv_rlc_rrc_pdu_ind] msgid=0x005\n"),
              std::string::npos);
    pdcp.pdu_leng = 2;
    EXPECT_NE(serve(rrc_test_block(PDCP_RRC_PDU_IND, &pdcp, sizeof(pdcp), other, 2))
                  .find("rcv_pdcp_rrc_pdu_ind] type=0x5 err\n"),
              std::string::npos);
}

TEST_F(GatewayRrcTest, SystemConfigResponseReportsAMissingPhy) {
    mac_rrc_system_config_rsp_t rsp{};
    std::string out = serve(rrc_test_block(MAC_RRC_SYSTEM_CONFIG_RSP, &rsp, sizeof(rsp)));
    EXPECT_NE(out.find("<- MAC_RRC_SYSTEM_CONFIG_RSP\n"), std::string::npos) << out;
    rsp.result = mac_rrc_result_fail;
    out = serve(rrc_test_block(MAC_RRC_SYSTEM_CONFIG_RSP, &rsp, sizeof(rsp)));
    EXPECT_NE(out.find("\033[1;31m<- MAC_RRC_SYSTEM_CONFIG_RSP result=1"), std::string::npos)
        << out;

    mac_rrc_frame_info_ind_t fi{2, 345, 7, 0};
    serve(rrc_test_block(MAC_RRC_FRAME_INFO_IND, &fi, sizeof(fi)));
    EXPECT_EQ(rrc.m_hfn, 2);
    EXPECT_EQ(rrc.m_frame, 345);
    EXPECT_EQ(rrc.m_sf, 7);
}

TEST_F(GatewayRrcTest, SystemStartSendsTheConfigurationAndTheMibToTheMac) {
    const std::string config_dir = KESA_DEFAULT_CONFIG_DIR;
    ASSERT_EQ(mw_set_exec_path((config_dir + "/..").c_str()), 0);
    gatewaySystemDB = GatewaySystemDB();
    gatewaySystemDB.Read((config_dir + "/system.conf").c_str());

    testing::internal::CaptureStdout();
    rrc.start_system();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("-> RRC_MAC_SYSTEM_CONFIG_REQ relay_sf="), std::string::npos) << out;
    EXPECT_NE(out.find("hfn sfn op ref"), std::string::npos) << out;

    ASSERT_EQ(mac.blocks.size(), 1u);
    MwMsgBlock* req = mac.blocks[0];
    EXPECT_EQ(req->GetMsgID(), RRC_MAC_SYSTEM_CONFIG_REQ);
    ASSERT_GE(req->GetParamSize(), static_cast<int32_t>(sizeof(rrc_mac_system_config_req_t)));
    const auto* rec = static_cast<const rrc_mac_system_config_req_t*>(req->GetParam());
    const GatewaySystemDB& db = gatewaySystemDB;
    EXPECT_EQ(rec->cell_id, db.m_cell_id);
    EXPECT_EQ(rec->num_ch, db.m_num_ch);
    EXPECT_EQ(rec->rf_band, db.m_rf_band);
    // config/msg6.conf: two sessions per carrier.
    EXPECT_EQ(rec->max_ul_scheduling_session_num, 2 * db.m_num_ch);
    EXPECT_EQ(rec->rach_numberOfRA_Preambles, 64);
    EXPECT_EQ(rec->max_m6_arq_re_tx_count, 4);
    ASSERT_EQ(req->Length(), 7);
    const std::vector<uint8_t> mib(req->rd_ptr(), req->rd_ptr() + 7);
    EXPECT_EQ(mib, (std::vector<uint8_t>{0x00, 0x06, 0x83, 0x24, 0x2D, 0xC0, 0x44}));

    // The MAC's broadcast bytes carry the latest busy flag only, and stay inside its buffer.
    std::vector<uint8_t> bch(7, 0xFF);  // spare bits go out as zeros
    EXPECT_EQ(rrc.GetMIB(1, bch.data(), bch.size()), 54);
    EXPECT_EQ(bch[5], 0xE0);
    EXPECT_EQ(bch[6], 0x44);
    EXPECT_EQ(rrc.GetMIB(0, bch.data(), bch.size()), 54);
    EXPECT_EQ(bch[5], 0xC0);
    std::vector<uint8_t> short_bch(6);
    EXPECT_EQ(rrc.GetMIB(1, short_bch.data(), short_bch.size()), -1);

    // A channel index beyond its 3 bits keeps its low bits.
    gatewaySystemDB.m_ch_index = 10;
    rrc.init_mib();
    ASSERT_EQ(rrc.GetMIB(0, bch.data(), bch.size()), 54);
    RrcMasterInformationBlock back;
    BitOperation bo(bch.data(), bch.size(), 0);
    ASSERT_EQ(back.Decode(bo), 54);
    EXPECT_EQ(back.m_ch_index, 2);
    EXPECT_EQ(back.m_cell_id, db.m_cell_id);
    EXPECT_EQ(back.decode_ok, 1);

    gatewaySystemDB = GatewaySystemDB();
    mw_set_exec_path("");
}

TEST_F(GatewayRrcTest, WithoutMacTheRequestIsLoggedAndReleased) {
    rrc.SetPorts(RrcPorts());
    testing::internal::CaptureStdout();
    EXPECT_EQ(rrc.snd_rrc_mac_system_config_req(), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("no receiver, dropped"), std::string::npos) << out;
}

TEST_F(GatewayRrcTest, PrintBlockHasItsTenUserMasks) {
    EXPECT_EQ(MwPrintMask::GetPrintMask(RRC_PRINT_BLK) & RRC_DEFAULT_MASK, RRC_DEFAULT_MASK);
    EXPECT_STREQ(MwPrintMask::GetBlk(RRC_PRINT_BLK)->_blk_name, "RRC");
    EXPECT_EQ(MwPrintMask::GetDumpSize(RRC_PRINT_BLK), 64);
    for (const RrcUserMask& m : g_rrcUserMask) {
        ASSERT_EQ(MwPrintMask::SetPrintMask(RRC_PRINT_BLK, m.name, 0), 0) << m.name;
        EXPECT_EQ(MwPrintMask::GetPrintMask(RRC_PRINT_BLK) & m.mask, 0) << m.name;
        ASSERT_EQ(MwPrintMask::SetPrintMask(RRC_PRINT_BLK, m.name, 1), 0) << m.name;
        EXPECT_EQ(MwPrintMask::GetPrintMask(RRC_PRINT_BLK) & m.mask, m.mask) << m.name;
    }
    testing::internal::CaptureStdout();
    MwShell::InputCommandProc("apm RRC PRO 0\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(MwPrintMask::GetPrintMask(RRC_PRINT_BLK) & RRC_MASK_PRO, 0);
    testing::internal::CaptureStdout();
    MwShell::InputCommandProc("apm RRC PRO 1\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(MwPrintMask::GetPrintMask(RRC_PRINT_BLK) & RRC_MASK_PRO, RRC_MASK_PRO);
}

std::vector<std::string>* g_seen = nullptr;
void record_cmd(void*, int argc, char** argv) {
    std::string line = "rec";
    for (int i = 0; i < argc; i++)
        line += std::string(" ") + argv[i];
    g_seen->push_back(line);
}

TEST_F(GatewayRrcTest, ShellCommandFileSkipsCommentsAndRunsLongLinesAsOne) {
    std::vector<std::string> seen;
    g_seen = &seen;
    MwShell::Instance()->SetCommand(nullptr, record_cmd, 0, "rec", "test recorder");

    char tmpl[] = "/tmp/shellcmd_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::filesystem::create_directories(dir + "/config");
    // A commented line too long for one read: its tail must not run as a command.
    const std::string long_line = "# " + std::string(140, 'x') + " rec tail\n";
    std::ofstream(dir + "/config/shell_cmd.conf")
        << "rec a\n# rec b\nrec c #x\n"
        << long_line << "rec " << std::string(130, 'y') << "quit\n"
        << std::string("rec n\0quit\n", 11) << "rec d e\n";
    ASSERT_EQ(mw_set_exec_path(dir.c_str()), 0);

    testing::internal::CaptureStdout();
    rrc.read_config__shell_command();
    std::string out = testing::internal::GetCapturedStdout();
    // The shell keeps the line end on the last word.
    // The long line is one command line (the shell keeps its first 62 characters); the line
    // holding a NUL runs nothing.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"rec a\n", "rec " + std::string(58, 'y'), "rec d e\n"}));
    EXPECT_NE(out.find("CMD] rec a\n"), std::string::npos) << out;
    EXPECT_NE(out.find("shell_cmd.conf:6 holds a NUL byte"), std::string::npos) << out;

    // No file: reported, nothing run.
    std::filesystem::remove(dir + "/config/shell_cmd.conf");
    seen.clear();
    testing::internal::CaptureStdout();
    rrc.read_config__shell_command();
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(seen.empty());
    EXPECT_NE(out.find("config/shell_cmd.conf fopen error"), std::string::npos) << out;

    mw_set_exec_path("");
    std::filesystem::remove_all(dir);
    g_seen = nullptr;
}

// A number out of range, or no number, in a line of the command file: the command's refusal names
// the file and the line, and the command does nothing; from the console it names no file.
TEST_F(GatewayRrcTest, ShellCommandFileRefusalsNameTheFileAndTheLine) {
    char tmpl[] = "/tmp/shellcmd_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::filesystem::create_directories(dir + "/config");
    const std::string path = dir + "/config/shell_cmd.conf";
    // 4294967297 was cut to an int, 1: the mask went on.
    std::ofstream(path) << "# masks\napm RRC PRO 0\napm RRC PRO 4294967297\nsds X 12y\n";
    ASSERT_EQ(mw_set_exec_path(dir.c_str()), 0);
    testing::internal::CaptureStdout();
    rrc.read_config__shell_command();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("apm] " + path +
                       " line 3: value=4294967297 is not a decimal number from -2147483648 to "
                       "2147483647, nothing done\n"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find("sds] " + path + " line 4: size=12y is not a decimal number, nothing done\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(MwPrintMask::GetPrintMask(RRC_PRINT_BLK) & RRC_MASK_PRO, 0);

    testing::internal::CaptureStdout();
    MwShell::InputCommandProc("apm RRC PRO 4294967297\n");
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("apm] value=4294967297 is not a decimal number from"), std::string::npos)
        << out;
    EXPECT_EQ(MwPrintMask::GetPrintMask(RRC_PRINT_BLK) & RRC_MASK_PRO, 0);
    MwShell::InputCommandProc("apm RRC PRO 1\n");
    mw_set_exec_path("");
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(RrcText, IndexesPastTheirTablesAreUnknown) {
    EXPECT_STREQ(get_rrc_result(0), "succ");
    EXPECT_STREQ(get_rrc_result(2), "fail");
    EXPECT_STREQ(get_rrc_wait_for_message(wait_for_M7OK_M8), "M8");
    EXPECT_STREQ(get_rrc_wait_for_message(4), "unknown");
    EXPECT_STREQ(get_rrc_conn_state(RRC_CONNECTED), "CONN");
    EXPECT_STREQ(get_rrc_conn_state(2), "unknown");
    EXPECT_STREQ(get_rrc_conn_state(-1), "unknown");
    EXPECT_STREQ(get_rrc_report_msg_type(19), "RelayLinkRscCmd");
    EXPECT_STREQ(get_rrc_report_msg_type(20), "unknown");
    EXPECT_STREQ(get_rrc_mac_report_cause(Cqi_Ack_Over), "CQI_ACK_OVER");
    EXPECT_STREQ(get_rrc_reestablish_cnf_result(mac_rrc_reestablish_reject), "reject");
}

}  // namespace
