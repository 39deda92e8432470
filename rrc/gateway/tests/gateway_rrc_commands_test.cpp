// The gateway RRC's console commands through the shell, on the IoT and the metering map: the
// reports, the dump files, the commands that run on gw_rrc (run here by serving the task's
// queue), the console numbers refused, and the reboot test.
#include "gateway_rrc_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gateway_rrc.h"
#include "gateway_system_commands.h"
#include "gateway_system_db.h"
#include "mac.h"
#include "mw_block_pool.h"
#include "mw_hooks.h"
#include "mw_init.h"
#include "mw_msg_block.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "rrc_neighbours.h"
#include "rrc_print.h"
#include "rrc_resource_report.h"
#include "rrc_time_line_stat.h"

namespace fs = std::filesystem;

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

int g_quit_lines = 0;
void record_quit(void*, int, char**) {
    ++g_quit_lines;
}

bool g_crc = true;
int fake_app_crc(int set, int value) {
    if (set)
        g_crc = value != 0;
    return g_crc ? 1 : 0;
}

// One gateway RRC in the instance slot for the whole suite (the shell keeps its commands), set
// up afresh for each test from the default configuration files in a run directory of its own.
class RrcCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        MwInit::Instance();
        rrc_register_print_mask();
        rrc_ = static_cast<GatewayRrc*>(*GatewayRrc::Instance());
        testing::internal::CaptureStdout();
        register_gateway_system_commands();
        register_gateway_rrc_commands(rrc_);
        MwShell::Instance()->SetCommand(nullptr, record_quit, 0, "quit", "exit program");
        // The pool reports its largest parameter record once: here, not in a test's output.
        MwMsgBlock* mblk =
            MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 4, false);
        mblk->AllocParam(sizeof(rrc_shell_cmd_t), __func__, __LINE__);
        mblk->Release();
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() { GatewayRrc::ReleaseInstance(); }

    void SetUp() override {
        saved_db_ = gatewaySystemDB;
        char tmpl[] = "/tmp/rrc_cmd_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ + "/config");
        fs::copy_file(fs::path(KESA_DEFAULT_CONFIG_DIR) / "msg6.conf", dir_ + "/config/msg6.conf");
        ASSERT_EQ(mw_set_exec_path(dir_.c_str()), 0);
        free_before_ = MwMsgBlockPool::Instance()->FreeMsgBlocks();
        RrcPorts ports;
        ports.mac_task = &mac_;
        ports.rlc_task = &rlc_;
        ports.pdcp_task = &pdcp_;
        ports.ddc_task = &ddc_;
        ports.time_line = &tl_;
        // SPS slots are sized with the MAC's tables.
        ports.get_mcs = Mac::GetMCS;
        ports.get_sps_tb_size = Mac::GetSpsTBSize;
        rrc_->SetPorts(ports);
        rrc_->m_tmpFlag = 0;
        g_test_gw_reboot = 0;
        g_test_gw_reboot_count = 10000;
        g_quit_lines = 0;
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        while (rrc_->Service() == 0) {
        }
        for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
            rrc_->RemoveRrcContext(static_cast<uint16_t>(r), 0, __FILE__, __LINE__);
        GatewayResourceMap::open_ResourceMapFile(0);  // closes the one open
        testing::internal::GetCapturedStdout();
        if (gResourceMapFile != nullptr) {
            fclose(gResourceMapFile);
            gResourceMapFile = nullptr;
        }
        clear_neighbours();
        EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), free_before_);
        gatewaySystemDB = saved_db_;
        mw_set_exec_path("");
        fs::remove_all(dir_);
    }

    // The default system configuration, with the metering service when metering is set, read
    // and laid out as start-up does.
    void Start(bool metering) {
        std::string text = file_text(fs::path(KESA_DEFAULT_CONFIG_DIR) / "system.conf");
        if (metering)
            text.replace(text.find("service_mode=1"), 14, "service_mode=0");
        std::ofstream(dir_ + "/config/system.conf") << text;
        testing::internal::CaptureStdout();
        gatewaySystemDB = GatewaySystemDB();
        gatewaySystemDB.Read((dir_ + "/config/system.conf").c_str());
        rrc_->get_msg6_config((dir_ + "/config/msg6.conf").c_str());
        rrc_->InitConfig();
        testing::internal::GetCapturedStdout();
    }
    void clear_neighbours() {
        mac_.clear();
        rlc_.clear();
        pdcp_.clear();
        ddc_.clear();
    }
    static std::string Run(const std::string& line) {
        testing::internal::CaptureStdout();
        MwShell::InputCommandProc(line.c_str());
        return testing::internal::GetCapturedStdout();
    }
    // Runs what the console queued for gw_rrc; the number of blocks served.
    static int Serve(std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        int n = 0;
        while (rrc_->Service() == 0)
            ++n;
        std::string text = testing::internal::GetCapturedStdout();
        if (out != nullptr)
            *out = text;
        return n;
    }
    static bool has(const std::string& out, const std::string& what) {
        return out.find(what) != std::string::npos;
    }

    static GatewayRrc* rrc_;
    GatewaySystemDB saved_db_;
    std::string dir_;
    uint32_t free_before_ = 0;
    RecordingTask mac_, rlc_, pdcp_, ddc_;
    rrc_time_line_stat_t tl_ = {};
};

GatewayRrc* RrcCommandsTest::rrc_ = nullptr;

TEST_F(RrcCommandsTest, EveryCommandIsRegisteredWithItsHelpText) {
    const std::pair<const char*, const char*> expected[] = {
        {"rrc", "show rrc"},
        {"rsc", "show resource"},
        {"test_rsc", "test resource map"},
        {"show_rsc", "show resource map"},
        {"show_slot", "show slot"},
        {"show_msg6", "show msg6"},
        {"t_sps", "test sps alloc"},
        {"clear_rlr", "clear rlr"},
        {"dev_hist", "show devb"},
        {"support_def_conf", "support_def_conf"},
        {"dev_reboot_req", "dev_reboot_req"},
        {"use_app_crc", "use_app_crc"},
        {"test_gw_reboot", "test_gw_reboot"},
        {"rel", "Rnti Release"},
        {"t", "Check Time"},
        {"dereg", "Meter Deregister"},
        {"tsr", "Test SR Resource"},
        {"rs", "TimeLine Reset"},
        {"re_attach", "Re_Attach"},
        {"tp", "Test Procedure"},
        {"tp_4461", "TP-Not Receiving reest_cmplt"},
        {"tp_4521", "TP-make meter register reject"},
    };
    const MwShell* shell = MwShell::Instance();
    for (const auto& e : expected) {
        const MwCommand* found = nullptr;
        for (int i = 0; i < shell->GetCommandCount(); ++i)
            if (strcmp(shell->GetCommand(i)->_commandString, e.first) == 0)
                found = shell->GetCommand(i);
        ASSERT_NE(found, nullptr) << e.first;
        // The shell keeps the first 18 characters of a help text.
        EXPECT_EQ(std::string(found->_commentString), std::string(e.second).substr(0, 18))
            << e.first;
    }
}

TEST_F(RrcCommandsTest, RscListsTheSelectedTables) {
    Start(false);
    EXPECT_EQ(Run("rsc\n"), "src 0:all 1:sps 2:cqi 3:sr 4:Relay 5:rlr\n");
    int shift = -1;
    ASSERT_NE(rrc_->resource_map().alloc_sr_resource(5, 0x1234, -70, &shift, 0), nullptr);
    std::string out = Run("rsc 3\n");
    EXPECT_TRUE(has(out, "============= SR ===================\nMainLink SR\n")) << out;
    // One SR entity on the one-carrier IoT map, with the shift just taken.
    EXPECT_EQ(count_of(out, "] "), 2u) << out;  // the header's and the entity's
    EXPECT_TRUE(has(out, "  0]  0    0   0   1\n")) << out;
    char line[80];
    snprintf(line, sizeof(line), "%20s %5d %5x %5d %10x\n", "", shift, 5, -70, 0x1234);
    EXPECT_TRUE(has(out, line)) << out;
    EXPECT_FALSE(has(out, "RelayLink")) << out;
    out = Run("rsc 2\n");
    EXPECT_TRUE(has(out, "MainLink CQI max=24\n")) << out;
    EXPECT_EQ(count_of(out, "\n0"), 24u) << out;
    EXPECT_EQ(Run("rsc 9\n"),
              "rsc] selection=9 is not a decimal number from 0 to 5, nothing done\n"
              "src 0:all 1:sps 2:cqi 3:sr 4:Relay 5:rlr\n");
    EXPECT_TRUE(has(Run("rsc 5\n"), "===================== RLR"));
}

TEST_F(RrcCommandsTest, RscAllOnTheMeteringMapAddsTheRelayLink) {
    Start(true);
    const std::string out = Run("rsc 0\n");
    EXPECT_TRUE(has(out, "rsc_map_mode=0\n")) << out;
    for (const char* part : {"MainLink CQI max=", "RelayLink CQI max=", "MainLink SR\n",
                             "RelayLink EVEN SR\n", "RelayLink ODD SR\n", "===== RLR"})
        EXPECT_TRUE(has(out, part)) << part;
    EXPECT_TRUE(has(out, "Main SPS\n")) << out;
    EXPECT_TRUE(has(out, "RELAY SPS\n")) << out;
}

TEST_F(RrcCommandsTest, ShowRscWritesOneTruncatedDumpBesideTheProgram) {
    Start(false);
    const std::string file = dir_ + "/ResourceMap_FDD_full_IoT.txt";
    std::string out = Run("show_rsc\n");
    ASSERT_TRUE(fs::exists(file)) << out;
    const std::string first = file_text(file);
    EXPECT_TRUE(has(first, "\nca=1 sr_period=2sf cqi_period=2fr duplex=full\nsr_num =1\n"))
        << first;
    EXPECT_TRUE(has(first, "max_dev=24\nfr=1 idx=9\n\n")) << first;
    // The header goes to the file only; the grid to both.
    EXPECT_FALSE(has(out, "sr_num =")) << out;
    EXPECT_TRUE(has(out, "     sf     0     1")) << out;
    EXPECT_TRUE(has(out, "fr[  0]  0  1| 0  1|")) << out;
    EXPECT_TRUE(has(out, "    ca0 AS AC|AC AC|A  AC|")) << out;
    EXPECT_TRUE(has(out, "ca=1 sr_period=2sf sr_num=1 cqi_period=2fr cqi_num=15 max_dev=24\n"));
    Run("show_rsc\n");
    EXPECT_EQ(file_text(file), first);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);
}

TEST_F(RrcCommandsTest, ShowRscOnTheMeteringMapAddsTheRelayGrid) {
    Start(true);
    const std::string out = Run("show_rsc\n");
    const std::string text = file_text(dir_ + "/ResourceMap_FDD_full_relay.txt");
    EXPECT_TRUE(has(text, "max_relay_dev=")) << text;
    EXPECT_TRUE(has(out, "     sf     5     6     7\n")) << out;
}

TEST_F(RrcCommandsTest, TestRscRunsOnGwRrcAndGoesOnPastAFailedLayout) {
    Start(true);
    std::string out = Run("test_rsc\n");
    EXPECT_FALSE(has(out, "need to reboot")) << out;
    EXPECT_EQ(gatewaySystemDB.m_num_ch, 1);  // nothing before gw_rrc runs it
    ASSERT_EQ(Serve(&out), 1);
    EXPECT_TRUE(has(out, "need to reboot")) << out;
    const std::string file = dir_ + "/ResourceMap_FDD_full_relay_all_table.txt";
    std::string text = file_text(file);
    EXPECT_TRUE(has(text, "\nca=1 sr_period=10sf cqi_period=1fr duplex=full\n")) << text;
    EXPECT_TRUE(has(text, "\nca=6 sr_period=10sf cqi_period=120fr duplex=full\n"));
    EXPECT_EQ(count_of(text, "max_relay_dev="), 48u);
    // The configuration stays changed: six carriers, CQI index 7, SR index 3.
    EXPECT_EQ(gatewaySystemDB.m_num_ch, 6);
    const RadioResourceConfigDedicated& rrd = rrc_->default_m6()->m_radioResourceConfigDedicated;
    EXPECT_EQ(rrd.cqi_Config.cqi_period, 7);
    EXPECT_EQ(rrd.schedulingRequest_Config.sr_period, 3);

    // A relay region of two subframes has no room for the relay CQI entities: each layout
    // fails, is reported, and the run goes on to its end (start-up would stop the process).
    gatewaySystemDB.m_relay_sps_offset = 7;
    Run("test_rsc\n");
    ASSERT_EQ(Serve(&out), 1);
    EXPECT_EQ(count_of(out, ": layout failed"), 48u) << out;
    EXPECT_TRUE(has(out, "test_rsc] ca=6 cqi_period_idx=7: layout failed")) << out;
    EXPECT_TRUE(has(out, "need to reboot")) << out;
    EXPECT_EQ(count_of(file_text(file), ": layout failed"), 48u);
}

// A device holding resources keeps them: the layouts are not run while any context exists.
TEST_F(RrcCommandsTest, TestRscLeavesAMapInUseAlone) {
    Start(true);
    ASSERT_NE(rrc_->AllocRrcContext(5, 0x55), nullptr);
    const int max_dev = rrc_->resource_map().m_maxDevNum;
    Run("test_rsc\n");
    std::string out;
    ASSERT_EQ(Serve(&out), 1);
    EXPECT_TRUE(has(out, "test_rsc] 1 contexts hold resources of the map, nothing done")) << out;
    EXPECT_FALSE(has(out, "need to reboot")) << out;
    EXPECT_EQ(gatewaySystemDB.m_num_ch, 1);
    EXPECT_EQ(rrc_->resource_map().m_maxDevNum, max_dev);
}

TEST_F(RrcCommandsTest, ShowSlotSaysWhereThereIsNoSpsRegion) {
    Start(false);
    EXPECT_EQ(Run("show_slot\n"), "mode is not AMI\n");
    EXPECT_EQ(Run("show_slot 0\n"), "mode is not AMI\n");
    EXPECT_EQ(Run("show_slot 7\n"),
              "show_slot] selection=7 is not a decimal number from 0 to 2, nothing done\n");
    Start(true);
    EXPECT_TRUE(has(Run("show_slot 1\n"), "  main :used=   0/9000 remained=9000\n"));
    EXPECT_TRUE(has(Run("show_slot 2\n"), "  relay :used=   0/3600 remained=3600\n"));
    // Operating mode 1: a relay RACH frame pair every 6 frames.
    EXPECT_TRUE(has(Run("show_slot\n"), "(rrach=900(300) rsync=900) remained=7500\n"));
    // Operating mode 0 has no relay RACH interval: nothing is divided by it.
    gatewaySystemDB.m_op_mode = 0;
    EXPECT_TRUE(has(Run("show_slot 0\n"), "(rrach=0(0) rsync=900) remained=8100\n"));
}

TEST_F(RrcCommandsTest, TSpsRefusesNumbersPastItsTables) {
    Start(false);
    EXPECT_EQ(Run("t_sps\n"), "t_sps   [tier] [meter_num] ex) tslot 1 5\n");
    EXPECT_TRUE(has(Run("t_sps 16\n"), "tier=16: a tier is 0 to 15"));
    EXPECT_TRUE(has(Run("t_sps -1\n"), "a tier is 0 to 15"));
    EXPECT_TRUE(has(Run("t_sps 1 31\n"), "meter_num=31: at most 30 meters"));
    EXPECT_TRUE(has(Run("t_sps 1 5 3ff\n"), "pass 0x3ff"));
    EXPECT_TRUE(has(Run("t_sps 0 5 ffffffffff\n"), "pass 0x3ff"));
    EXPECT_TRUE(has(Run("t_sps 0 5 7fffffffffffffff\n"), "pass 0x3ff"));
    // A number is read whole: "1x" is no tier 1, nor is "x" tier 0.
    EXPECT_EQ(Run("t_sps 1x\n"),
              "t_sps] tier=1x is not a decimal number, nothing done\n"
              "t_sps   [tier] [meter_num] ex) tslot 1 5\n");
    EXPECT_TRUE(has(Run("t_sps x\n"), "nothing done"));
    EXPECT_TRUE(has(Run("t_sps 1 5 10z\n"), "t_sps] rnti=10z is not a hexadecimal number"));
    EXPECT_EQ(Serve(), 0);
    EXPECT_EQ(rrc_->m_tmpFlag, 0);

    EXPECT_EQ(Run("t_sps 2 5 0\n"), "");
    EXPECT_EQ(rrc_->m_tmpFlag, 0);
    std::string out;
    ASSERT_EQ(Serve(&out), 1);
    EXPECT_EQ(rrc_->m_tmpFlag, 1);
    EXPECT_TRUE(has(out, "tier=2 num_of_meter=5 rnti=1\n")) << out;
    Run("t_sps 15 30 3f0\n");
    ASSERT_EQ(Serve(&out), 1);
    EXPECT_TRUE(has(out, "tier=15 num_of_meter=30 rnti=1008\n")) << out;
}

// The test allocation on the metering map: a chain of contexts from the C-RNTI on, the last
// one holding SPS slots that the reports show; the MAC gets no SPS slot from then on.
TEST_F(RrcCommandsTest, TSpsAllocatesForATestChainOnTheMeteringMap) {
    Start(true);
    Run("t_sps 1 3 10\n");
    std::string out;
    ASSERT_EQ(Serve(&out), 1);
    EXPECT_TRUE(has(out, "tier=1 num_of_meter=3 rnti=16\n")) << out;
    EXPECT_TRUE(rrc_->IsPresentRrcContext(0x10));
    EXPECT_TRUE(rrc_->IsPresentRrcContext(0x11));
    EXPECT_FALSE(rrc_->IsPresentRrcContext(0x12));
    EXPECT_EQ(rrc_->m_tmpFlag, 1);
    out = Run("show_slot 1\n");
    EXPECT_TRUE(has(out, "rnti=17 num_of_slot=")) << out.substr(out.size() - 400);
    EXPECT_FALSE(has(out, "  main :used=   0/")) << out.substr(out.size() - 400);
    out = Run("show_slot\n");
    EXPECT_TRUE(has(out, "rnti=16 main=")) << out.substr(out.size() - 400);
}

TEST_F(RrcCommandsTest, RelAndDeregRunOnGwRrcForAContextOnly) {
    Start(false);
    ASSERT_NE(rrc_->AllocRrcContext(5, 0x55), nullptr);
    EXPECT_EQ(Run("rel\n"), "rel [rnti] [cause]   *0:re-selection, 1:re-establish\n");
    EXPECT_TRUE(has(Run("rel 400\n"), "rnti=0x400: a C-RNTI is below 0x400, nothing done"));
    EXPECT_TRUE(has(Run("rel -1\n"), "nothing done"));
    // A word that is no number is refused, not read as C-RNTI 0 or cause 0.
    EXPECT_EQ(Run("rel zz\n"),
              "rel] rnti=zz is not a hexadecimal number, nothing done\n"
              "rel [rnti] [cause]   *0:re-selection, 1:re-establish\n");
    EXPECT_EQ(Run("rel 5 x\n"),
              "rel] cause=x is not a decimal number, nothing done\n"
              "rel [rnti] [cause]   *0:re-selection, 1:re-establish\n");
    EXPECT_EQ(Run("rel 5z\n"),
              "rel] rnti=5z is not a hexadecimal number, nothing done\n"
              "rel [rnti] [cause]   *0:re-selection, 1:re-establish\n");
    // A cause past 32 bits is refused, not wrapped into another (here re-establishment).
    EXPECT_TRUE(has(Run("rel 5 4294967297\n"), "nothing done"));
    EXPECT_EQ(Serve(), 0);

    MwPrintMask::SetPrintMask(RRC_PRINT_BLK, "PRO", 1);
    EXPECT_EQ(Run("rel 5 1\n"), "");
    std::string out;
    ASSERT_EQ(Serve(&out), 1);
    EXPECT_TRUE(has(out, "-> ConnectionRelease(reestablish) r=0x5")) << out;
    EXPECT_EQ(pdcp_.blocks.size() + rlc_.blocks.size(), 1u);
    Run("rel 6\n");
    Serve(&out);
    EXPECT_TRUE(has(out, "rel] r=0x6: no context")) << out;
    // Cause 0 (re-selection, the default) releases; a cause past 2 is refused with a line.
    clear_neighbours();
    Run("rel 5\n");
    Serve(&out);
    // The cause asked, the cause sent, and why.
    EXPECT_TRUE(has(out,
                    "rel] r=0x5 cause 0 (re-selection) asked, cause 2 (release) sent: a device "
                    "keeps its connection on cause 0 and lets it go on 2\n"))
        << out;
    EXPECT_TRUE(has(out, "-> ConnectionRelease(release) r=0x5")) << out;
    ASSERT_EQ(pdcp_.blocks.size(), 1u);
    EXPECT_EQ(pdcp_.rec<rrc_pdcp_pdu_req_t>().report_msg_type, 0x40C);
    clear_neighbours();
    Run("rel 5 3\n");
    Serve(&out);
    EXPECT_TRUE(has(out, "r=0x5 cause=3 is no release, nothing sent")) << out;
    EXPECT_EQ(pdcp_.blocks.size() + rlc_.blocks.size(), 0u);

    EXPECT_TRUE(has(Run("dereg\n"), "dereg [rnti] [meter_eb_id_0]"));
    // A C-RNTI alone does nothing.
    EXPECT_EQ(Run("dereg 5\n"), "");
    EXPECT_EQ(Serve(), 0);
    EXPECT_TRUE(has(Run("dereg 7ff 7\n"), "rnti=0x7ff: a C-RNTI is below 0x400"));
    // A bearer id past one byte would name another bearer (0x107 bearer 7): refused, as is a
    // number not whole.
    EXPECT_TRUE(has(Run("dereg 5 107\n"), "dereg] meter_eb_id=107 is not a hexadecimal number"));
    EXPECT_TRUE(has(Run("dereg 5 7 8q\n"), "dereg] meter_eb_id=8q is not a hexadecimal number"));
    EXPECT_TRUE(has(Run("dereg 5z 7\n"), "dereg] rnti=5z is not a hexadecimal number"));
    EXPECT_EQ(Serve(), 0);
    // The meter with bearer id 7 of the device with C-RNTI 5.
    RrcContext* ctxt = rrc_->GetRrcContext(5, 0, __FILE__, __LINE__);
    RadioBearer* rb = ctxt->AddRadioBearer(5, __func__, __LINE__);
    ASSERT_NE(rb, nullptr);
    rb->m_lcid = 5;
    rb->m_rbid = 3;
    rb->m_ebid = 7;
    clear_neighbours();
    EXPECT_EQ(Run("dereg 5 7\n"), "");
    ASSERT_EQ(Serve(&out), 1);
    EXPECT_TRUE(has(out, "-> Rrc_Meter_Deregister_Command, Rnti=0x005")) << out;
    EXPECT_FALSE(has(out, "Meter Id is not existed")) << out;
    EXPECT_EQ(pdcp_.blocks.size() + rlc_.blocks.size(), 1u);
    Run("dereg 5 9\n");
    Serve(&out);
    EXPECT_TRUE(has(out, "Meter Id is not existed(eb_id=0x9)")) << out;
    Run("dereg 9 1 2 3 4 5\n");
    Serve(&out);
    EXPECT_TRUE(has(out, "dereg] r=0x9: no context")) << out;
    ASSERT_NE(rrc_->GetRrcContext(5, 0, __FILE__, __LINE__), nullptr);
}

TEST_F(RrcCommandsTest, ClearRlrTakesTheCarriersBackOnGwRrc) {
    Start(true);
    RelayLinkResource& rlr = rrc_->resource_map().m_rrcRLR;
    uint32_t seq = 0;
    ASSERT_TRUE(rlr.alloc_rlr(0x21, 0x99, 0, 0, 10, 20, &seq));
    EXPECT_EQ(Run("clear_rlr\n"), "");
    EXPECT_TRUE(rlr.is_exist_rlr(0x21));
    ASSERT_EQ(Serve(), 1);
    EXPECT_FALSE(rlr.is_exist_rlr(0x21));
}

TEST_F(RrcCommandsTest, TimeAndTimeLineReset) {
    Start(false);
    rrc_->m_hfn = 2;
    rrc_->m_frame = 345;
    EXPECT_EQ(Run("t\n"), "================= Time ==================\nhfn=2 fr=345\n");
    tl_.tx_message.m5_cnt = 3;
    tl_.rx_message.info_fail_cnt = 4;
    tl_.rx_message.meter_regi_req_cnt = 5;
    tl_.total_tx_message.m5_cnt = 6;
    EXPECT_EQ(Run("rs\n"), "");
    EXPECT_EQ(tl_.tx_message.m5_cnt, 0);
    EXPECT_EQ(tl_.rx_message.info_fail_cnt, 0);
    EXPECT_EQ(tl_.rx_message.meter_regi_req_cnt, 5);
    EXPECT_EQ(tl_.total_tx_message.m5_cnt, 6);
    rrc_->SetPorts(RrcPorts());
    EXPECT_TRUE(has(Run("rs\n"), "no DDC time line"));
    EXPECT_EQ(Run("tsr\n") + Run("tp_4461\n"), "");
}

TEST_F(RrcCommandsTest, FlagsAndReports) {
    Start(false);
    EXPECT_EQ(Run("support_def_conf\n"), "support_default_conf 1/0\nsupport_default_conf=1\n");
    EXPECT_EQ(Run("support_def_conf 0\n"), "support_default_conf=0\n");
    EXPECT_EQ(rrc_->m_support_default_conf, 0);
    EXPECT_EQ(Run("support_def_conf 1\n"), "support_default_conf=1\n");
    EXPECT_EQ(Run("dev_reboot_req 1\n"), "dev_reboot_req=1\n");
    EXPECT_EQ(Run("dev_reboot_req\n"), "dev_reboot_req 1/0\ndev_reboot_req=1\n");
    Run("dev_reboot_req 0\n");
    // Re-attach supervision, off at start.
    EXPECT_EQ(Run("re_attach\n"), "re_attach 1/0\nre_attach_mode=0\n");
    EXPECT_EQ(Run("re_attach 1\n"), "re_attach_mode=1\n");
    EXPECT_TRUE(rrc_->m_re_attach_mode.load());
    EXPECT_EQ(Run("re_attach 0\n"), "re_attach_mode=0\n");
    EXPECT_TRUE(has(Run("use_app_crc 0\n"), "no DDC in the build, nothing changed"));
    RrcPorts ports = rrc_->ports();
    ports.ddc_use_app_crc = fake_app_crc;
    rrc_->SetPorts(ports);
    EXPECT_EQ(Run("use_app_crc 0\n"), "use_app_crc=0\n");
    EXPECT_FALSE(g_crc);
    EXPECT_EQ(Run("use_app_crc\n"), "use_app_crc 1/0\nuse_app_crc=0\n");
    Run("use_app_crc 1\n");
    EXPECT_TRUE(g_crc);

    EXPECT_TRUE(has(Run("rrc\n"), "usage: rrc [rnti] [detail] (ex rrc [1] [1])\n"));
    ASSERT_NE(rrc_->AllocRrcContext(0x12, 0x77), nullptr);
    EXPECT_TRUE(has(Run("rrc 12 1\n"), " rrc context[1]\n"));
    EXPECT_TRUE(has(Run("rrc 13\n"), " rrc context[0]\n"));
    EXPECT_TRUE(has(Run("dev_hist\n"), "DeviceHistory.size=0\n"));
    EXPECT_TRUE(has(Run("dev_hist 1234\n"), "DeviceHistory.size=0\n"));
    EXPECT_TRUE(has(Run("show_msg6\n"), "RrcConnectionConfiguration(Message 6)"));
}

// A number that is not one, or out of the command's range, is refused with the command's usage
// line, and the value stays: no flag takes a bit of a larger number, no count is cut to 32 bits.
TEST_F(RrcCommandsTest, NumbersOutOfTheirRangeAreRefusedAndTheValueStays) {
    Start(false);
    RrcPorts ports = rrc_->ports();
    ports.ddc_use_app_crc = fake_app_crc;
    rrc_->SetPorts(ports);
    Run("use_app_crc 1\n");
    Run("support_def_conf 0\n");
    Run("dev_reboot_req 0\n");
    Run("test_gw_reboot 0 5\n");
    const struct {
        const char* line;
        const char* said;
    } cases[] = {
        {"use_app_crc 2\n",
         "use_app_crc] flag=2 is not a decimal number from 0 to 1, nothing done\nuse_app_crc "
         "1/0\n"},
        {"use_app_crc -1\n", "use_app_crc] flag=-1 is not a decimal number from 0 to 1"},
        {"use_app_crc x\n",
         "use_app_crc] flag=x is not a decimal number, nothing done\n"
         "use_app_crc 1/0\n"},
        {"support_def_conf 4294967297\n",
         "support_def_conf] flag=4294967297 is not a decimal number from 0 to 1, nothing done\n"
         "support_default_conf 1/0\n"},
        {"dev_reboot_req 3\n", "dev_reboot_req 1/0\n"},
        {"re_attach 2\n", "re_attach 1/0\n"},
        {"test_gw_reboot 0 4294967303\n",
         "test_gw_reboot] count=4294967303 is not a decimal number from 0 to 2147483647, nothing "
         "done\ntest_gw_reboot 1/0 dev'count\n"},
        {"test_gw_reboot 3 1\n", "test_gw_reboot] flag=3 is not a decimal number from 0 to 1"},
        {"test_gw_reboot 1 -2\n", "test_gw_reboot] count=-2 is not a decimal number from 0"},
        {"rrc 10000\n",
         "rrc] rnti=10000 is not a hexadecimal number from 0 to 65535, nothing "
         "done\nusage: rrc [rnti] [detail] (ex rrc [1] [1])\n"},
        {"rrc 1 256\n", "rrc] detail=256 is not a decimal number from 0 to 255"},
        {"dev_hist 100000000\n", "dev_hist] equip_id=100000000 is not a hexadecimal number"},
        {"rel 5 x\n", "rel [rnti] [cause]   *0:re-selection, 1:re-establish\n"},
    };
    for (const auto& c : cases) {
        const std::string out = Run(c.line);
        EXPECT_TRUE(has(out, c.said)) << c.line << out;
        // Only the refusal: nothing is shown as set.
        EXPECT_FALSE(has(out, "=1\n") || has(out, "=0\n") || has(out, "context")) << c.line << out;
    }
    EXPECT_TRUE(g_crc);
    EXPECT_EQ(rrc_->m_support_default_conf, 0);
    EXPECT_EQ(rrc_->m_m6_dev_reboot_request, 0);
    EXPECT_FALSE(rrc_->m_re_attach_mode.load());
    EXPECT_EQ(g_test_gw_reboot, 0);
    EXPECT_EQ(g_test_gw_reboot_count, 5);
}

TEST_F(RrcCommandsTest, RdConfMsg6KeepsTheCodesTheMapWasLaidOutWith) {
    Start(false);
    const RrcConnectionConfiguration before = *rrc_->default_m6();
    std::string text = file_text(dir_ + "/config/msg6.conf");
    text.replace(text.find("sps_period=7"), 12, "sps_period=5");
    text.replace(text.find("cqi.period=1"), 12, "cqi.period=4");
    text.replace(text.find("sr.period=1"), 11, "sr.period=3");
    text += "sps_data_margin_size=60\n";
    std::ofstream(dir_ + "/config/msg6.conf") << text;
    EXPECT_TRUE(has(Run("rd_conf msg6\n"), "read msg6 OK\n"));
    std::string out;
    ASSERT_EQ(Serve(&out), 1);
    EXPECT_TRUE(has(out, "kept; a restart applies sr_period=3 cqi_period=4 sps_period=5")) << out;
    const RrcConnectionConfiguration& now = *rrc_->default_m6();
    EXPECT_EQ(now.m_deviceConfig.m_sps_period, before.m_deviceConfig.m_sps_period);
    EXPECT_EQ(now.m_radioResourceConfigDedicated.cqi_Config.cqi_period,
              before.m_radioResourceConfigDedicated.cqi_Config.cqi_period);
    EXPECT_EQ(now.m_radioResourceConfigDedicated.schedulingRequest_Config.sr_period,
              before.m_radioResourceConfigDedicated.schedulingRequest_Config.sr_period);
    EXPECT_EQ(rrc_->m_sps_data_margin_size, 60);
    // A file of the codes in use: nothing to say.
    text.replace(text.find("sps_period=5"), 12, "sps_period=7");
    text.replace(text.find("cqi.period=4"), 12, "cqi.period=1");
    text.replace(text.find("sr.period=3"), 11, "sr.period=1");
    std::ofstream(dir_ + "/config/msg6.conf") << text;
    Run("rd_conf msg6\n");
    Serve(&out);
    EXPECT_FALSE(has(out, "kept;")) << out;

    // "wr_conf msg6" writes the configuration in use, beside the file.
    EXPECT_TRUE(has(Run("wr_conf msg6\n"), "write msg6.conf"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/config"), fs::directory_iterator{}), 3);
    rrc_->m_sps_data_margin_size = 0;
}

TEST_F(RrcCommandsTest, TestGwRebootFeedsQuitWhenTheCountIsReached) {
    Start(false);
    EXPECT_EQ(Run("test_gw_reboot\n"),
              "test_gw_reboot 1/0 dev'count\ntest_gw_reboot=0 test_gw_reboot_count=10000\n");
    EXPECT_EQ(Run("test_gw_reboot 1 3\n"), "test_gw_reboot=1 test_gw_reboot_count=3\n");
    testing::internal::CaptureStdout();
    for (uint16_t r = 1; r <= 3; ++r) {
        ASSERT_NE(rrc_->AllocRrcContext(r, r), nullptr);
        rrc_->check_test_gw_reboot();
        EXPECT_EQ(g_quit_lines, r == 3 ? 1 : 0);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "] cnt=3\n")) << out;
    Run("test_gw_reboot 0\n");
    rrc_->check_test_gw_reboot();
    EXPECT_EQ(g_quit_lines, 1);
}

// A link planted at the dump's fixed name: the file it points to stays as it was, the refusal
// is said, and the reports still reach the console.
TEST_F(RrcCommandsTest, DumpIsNotWrittenThroughALinkPlantedAtItsName) {
    Start(false);
    const std::string outside = dir_ + "_outside.txt";
    std::ofstream(outside) << "keep me\n";
    const std::string file = dir_ + "/ResourceMap_FDD_full_IoT.txt";
    fs::create_symlink(outside, file);
    const std::string out = Run("show_rsc\n");
    EXPECT_TRUE(has(out, "open_ResourceMapFile] logFile=" + file +
                             " is a symbolic link: refused, not written\n"))
        << out.substr(0, 300);
    EXPECT_TRUE(has(out, "max_dev=24\n"));
    EXPECT_EQ(gResourceMapFile, nullptr);
    EXPECT_EQ(file_text(outside), "keep me\n");
    fs::remove(outside);
}

// A hard link planted at the dump's name names a file elsewhere: that file keeps its bytes, and
// the dump goes to a new file at the name.
TEST_F(RrcCommandsTest, DumpIsNotWrittenThroughAHardLinkPlantedAtItsName) {
    Start(false);
    const std::string outside = dir_ + "_outside.txt";
    std::ofstream(outside) << "keep me\n";
    const std::string file = dir_ + "/ResourceMap_FDD_full_IoT.txt";
    fs::create_hard_link(outside, file);
    Run("show_rsc\n");
    EXPECT_EQ(file_text(outside), "keep me\n");
    EXPECT_TRUE(has(file_text(file), "max_dev=24\n"));
    fs::remove(outside);
}

// printf_RM and the dump file's name stay within their bounds.
TEST_F(RrcCommandsTest, DumpTextsAndNamesStayBounded) {
    Start(false);
    testing::internal::CaptureStdout();
    GatewayResourceMap::open_ResourceMapFile(0);
    const std::string big(5000, 'q');
    printf_RM(1, "%s", big.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(RMAP_PRINT_MAX, 'q'));
    fflush(gResourceMapFile);
    EXPECT_EQ(file_text(dir_ + "/ResourceMap_FDD_full_IoT.txt"), std::string(RMAP_PRINT_MAX, 'q'));

    // A program directory longer than any path: the file cannot be opened, and reports still
    // reach the console.
    const std::string long_dir = "/tmp/" + std::string(5000, 'd') + "/";
    ASSERT_EQ(mw_set_exec_path(long_dir.c_str()), 0);
    out = Run("show_rsc\n");
    EXPECT_TRUE(has(out, "open_ResourceMapFile] logFile=/tmp/ddd")) << out.substr(0, 200);
    EXPECT_TRUE(has(out, "ResourceMap_FDD_full_IoT.txt open Fail\n"));
    EXPECT_TRUE(has(out, "max_dev=24\n"));
    EXPECT_EQ(gResourceMapFile, nullptr);
    EXPECT_EQ(rrc_resource_map_file_name("/x/", 940, 0, 0, 1),
              "/x/ResourceMap_TDD_half_relay_all_table.txt");
}

}  // namespace
