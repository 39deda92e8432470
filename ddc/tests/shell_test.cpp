/*
 * Drives DDC's shell commands and checks the text they print. The fixture turns a list of words
 * into the argc and argv that OnCommand takes, and a DdcOutputCapture gathers the output; the
 * status and report tests open a new one per case, so no case matches an earlier one's text. The
 * first test goes through the shell's own table and line parser instead. The last replaces two of
 * DDC's ports and learns through globals what happened inside the call.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "mw_print.h"
#include "mw_shell.h"
#include "support/ddc_test_support.h"

namespace {

class DdcShellTest : public DdcTest {
protected:
    // Runs the command through OnCommand with the words after its name.
    int Run(int id, std::vector<std::string> words) {
        std::vector<char*> argv;
        // The pointers lead into the strings of words, so the loop must go by reference: copies
        // would be gone before OnCommand reads them. The command's name is not among them, so
        // argv[0] is the first argument.
        for (std::string& w : words)
            argv.push_back(&w[0]);
        return ddc_->OnCommand(id, static_cast<int>(argv.size()), argv.data());
    }
};

// Every DDC command is in the shell's table, so start-up's lines meet no unknown command.
TEST_F(DdcShellTest, CommandsAreRegisteredAndStartUpLinesRun) {
    ddc_->RegisterCommand();
    std::vector<std::string> names;
    MwShell* shell = MwShell::Instance();
    for (int i = 0; i < shell->GetCommandCount(); i++)
        names.push_back(shell->GetCommand(i)->_commandString);
    // names holds std::string, so find compares the text and not the pointers.
    for (const char* want :
         {"ddc", "mt", "pt", "rt", "dt", "tl_prd", "ddc_report", "get_tl", "mdm_init"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    DdcOutputCapture out;
    for (const char* line : {"tl_prd 1\n", "mt\n", "mt sched child\n", "rt reest\n", "ddc\n"})
        MwShell::InputCommandProc(line);
    EXPECT_FALSE(out.Contains("Not defined command")) << out.Text();
    EXPECT_TRUE(out.Contains(" ddc info\n")) << out.Text();
}

TEST_F(DdcShellTest, DdcShowsStatusOrSequenceCounters) {
    Register(0x1A, 0x11A);
    Register(0x2B, 0x12B);
    // The address is a number with its first byte highest: 0x0A000002 is listed as 10.0.0.2.
    ddc_->regSvcAppInfo(7, 0x0A000002, 9000);
    {
        DdcOutputCapture out;
        Run(DDC_CMD_DDC, {});
        EXPECT_TRUE(out.Contains("usage: ddc [seq] [rnti(0x)]\n"));
        EXPECT_TRUE(out.Contains("app_peer_ip =127.0.0.1 port=50001\n")) << out.Text();
        EXPECT_TRUE(out.Contains("svc_app_info.size=1\n")) << out.Text();
        EXPECT_TRUE(out.Contains("\t 0x07        10.0.0.2  9000\n")) << out.Text();
        EXPECT_TRUE(out.Contains("0x0000011a   0x01a    1       CPLT")) << out.Text();
        EXPECT_TRUE(out.Contains("equip_id=0x0000012b r=0x02b attach=1")) << out.Text();
        EXPECT_TRUE(out.Contains(std::string(137, '=') + "\n"));
    }
    {
        DdcOutputCapture out;
        Run(DDC_CMD_DDC, {"seq"});
        EXPECT_TRUE(out.Contains("rnti=0x1a equip=0x0000011a")) << out.Text();
        EXPECT_TRUE(out.Contains("rnti=0x2b equip=0x0000012b")) << out.Text();
    }
    {
        DdcOutputCapture out;
        // The rnti is read as hex without a prefix: "1a" picks 0x1A and leaves out 0x2B.
        Run(DDC_CMD_DDC, {"seq", "1a"});
        EXPECT_TRUE(out.Contains("rnti=0x1a equip=0x0000011a")) << out.Text();
        EXPECT_FALSE(out.Contains("rnti=0x2b")) << out.Text();
    }
    {
        DdcOutputCapture out;
        Run(DDC_CMD_DDC, {"other"});
        EXPECT_EQ(out.Text().find("usage: ddc [seq] [rnti(0x)]\n") != std::string::npos, true);
        EXPECT_FALSE(out.Contains("ddc info"));
        EXPECT_FALSE(out.Contains("rnti="));
    }
}

TEST_F(DdcShellTest, ReportTakesItsArgumentsInOrder) {
    {
        DdcOutputCapture out;
        // Only the rnti is given, so report_type and value fall back to 1 and 0x12345678.
        Run(DDC_CMD_DDC_REPORT, {"5"});
        EXPECT_TRUE(out.Contains("ddc_report r=0x5 report_type=1 value=0x12345678\n"))
            << out.Text();
    }
    Register(9, 0x109);
    {
        DdcOutputCapture out;
        // With no words at all the rnti comes from a registered device, here 9.
        Run(DDC_CMD_DDC_REPORT, {});
        EXPECT_TRUE(out.Contains("ddc_report r=0x9 report_type=1 value=0x12345678\n"))
            << out.Text();
    }
    {
        DdcOutputCapture out;
        Run(DDC_CMD_DDC_REPORT, {"3", "2", "0x10"});
        EXPECT_TRUE(out.Contains("ddc_report r=0x3 report_type=2 value=0x10\n")) << out.Text();
    }
    // A number past its field, or no number, is refused and nothing is sent.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"3", "258"}, {"65539"}, {"3", "1", "4294967296"}, {"3", "x"}}) {
        // Cut to 8, 16 and 32 bits, 258, 65539 and 4294967296 would become 2, 3 and 0, which look
        // like good arguments; hence the refusal must come before any narrowing.
        DdcOutputCapture out;
        Run(DDC_CMD_DDC_REPORT, args);
        EXPECT_TRUE(out.Contains("nothing done")) << out.Text();
        EXPECT_FALSE(out.Contains("ddc_report r=")) << out.Text();
    }
}

MwMutex* g_phy_mutex = nullptr;
int g_band = 0;
bool g_locked = false;
DdcOutputCapture* g_out = nullptr;
bool g_printed_under_lock = false;

// The modem initialisation's lines are printed after the PHY mutex is let go.
int record_modem_init(int band) {
    g_band = band;
    // A failed trylock means the mutex is held. This relies on it not being recursive, as a
    // recursive one would let its own holder in again.
    g_locked = pthread_mutex_trylock(g_phy_mutex->Handle()) != 0;
    if (!g_locked)
        g_phy_mutex->UnLock();
    // Printing first and then looking in the capture, still inside the call, tells whether the
    // line was held back.
    mw_printf("RF INFO: Band(%d)\n", band);
    g_printed_under_lock = g_out->Contains("RF INFO");
    return 0;
}

TEST_F(DdcShellTest, ModemInitRunsUnderThePhyMutex) {
    // The ports are copied and put back with two replaced, so the others stay as the fixture set
    // them.
    DdcPorts ports = ddc_->ports();
    ports.modem_init = record_modem_init;
    ports.rf_band = [] { return 940; };
    ddc_->SetPorts(ports);
    g_phy_mutex = &phy_mutex_;
    DdcOutputCapture out;
    g_out = &out;
    Run(DDC_CMD_MDM_INIT, {});
    g_out = nullptr;
    EXPECT_TRUE(out.Contains("ModemInit\n"));
    EXPECT_EQ(g_band, 940);
    EXPECT_TRUE(g_locked);
    EXPECT_FALSE(g_printed_under_lock);
    EXPECT_TRUE(out.Contains("RF INFO: Band(940)\n")) << out.Text();
    // Zero means the trylock took the mutex, so the command had released it; the UnLock gives it
    // back.
    EXPECT_EQ(pthread_mutex_trylock(phy_mutex_.Handle()), 0);
    phy_mutex_.UnLock();
    EXPECT_EQ(Run(DDC_CMD_GET_TL, {}), 0);
}

}  // namespace
