/*
 * Types diagnostic commands into the shell and checks the text they print and the state they
 * change. Shell captures the output of a single command line, and the fixtures register the RLC
 * commands first, because the shell finds a command by its name. The first group of tests covers
 * switches, counters and listings, with the hooks into other layers supplied through RlcDiagPorts.
 * The second builds receive state in an AM entity with the st command or with uplink PDUs and
 * reads it back from the displays.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mw_alloc.h"
#include "mw_log_file.h"
#include "mw_shell.h"
#include "rlc_am.h"
#include "rlc_switches.h"
#include "rlc_tm.h"
#include "support/amd_pdu_parser.h"
#include "support/rlc_am_fixture.h"
#include "support/rlc_test_support.h"

namespace {

std::string Shell(const char* line) {
    // The capture has to exist before the command runs, and it ends with this function, so the
    // returned text holds the output of this one line.
    RlcOutputCapture out;
    MwShell::InputCommandProc(line);
    return out.Text();
}

class RlcDiagShellTest : public RlcTest {
protected:
    void SetUp() override {
        RlcTest::SetUp();
        rlc_->RegisterCommand();
        // These switches are global and outlive the fixture. They are set to their defaults before
        // and after each test, so that one test's setting cannot change the next.
        rlc_test = 0;
        g_rlc_err_rate = 0;
        dec_lcg_test_cnt = 0;
        max_rlc_sdu_num = 30;
    }
    void TearDown() override {
        rlc_test = 0;
        g_rlc_err_rate = 0;
        dec_lcg_test_cnt = 0;
        max_rlc_sdu_num = 30;
        RlcTest::TearDown();
    }
};

TEST_F(RlcDiagShellTest, CommandsAreRegisteredInOrderWithTheirComments) {
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"ver", "show version"},
        {"rlc", "show rlc info"},
        {"mst", "show mallc status"},
        {"show_def", "show define"},
        {"show_size", "show sizeof"},
        {"mtt", "malloc_test"},
        {"save_log", "save log file"},
        {"rlc_retx_over", "test rlc_retx_over"},
        {"rlc_err", "test rlc rcv err"},
        {"st", "test make status-pdu"},
        {"sdu_num", "max_rlc_sdu_num"},
        {"dec_lcg", "dec_lcg_test"},
        {"lt", "lt tx rx total ttl_tx ttl_rx"},
        {"factoryreset", ""},
        {"trlc", ""},
    };
    MwShell* shell = MwShell::Instance();
    int first = -1;
    // The loop goes on after a match, so the last "ver" in the table is used; the other commands
    // must follow it without a gap.
    for (int i = 0; i < shell->GetCommandCount(); i++) {
        if (strcmp(shell->GetCommand(i)->_commandString, "ver") == 0)
            first = i;
    }
    ASSERT_GE(first, 0);
    // The shell's table could end before the expected list does, so the range is checked before
    // entries are read.
    ASSERT_LE(first + static_cast<int>(expected.size()), shell->GetCommandCount());
    for (size_t k = 0; k < expected.size(); k++) {
        const MwCommand* c = shell->GetCommand(first + static_cast<int>(k));
        EXPECT_STREQ(c->_commandString, expected[k].first);
        // The shell keeps as much of a comment as its table holds.
        const std::string kept = c->_commentString;
        // A match at position 0 means that the kept text is a prefix of the full comment. An empty
        // text would pass this as well, which is why the next check demands 16 characters, or the
        // whole comment if it is shorter.
        EXPECT_EQ(std::string(expected[k].second).rfind(kept, 0), 0u) << kept;
        EXPECT_GE(kept.size(), std::min<size_t>(strlen(expected[k].second), 16));
    }
}

TEST_F(RlcDiagShellTest, ErrorRateIsClampedBeforeNarrowing) {
    struct Case {
        const char* line;
        // The limits are 0 and 100. If 300 were cut to eight bits before the comparison it would
        // become 44 and pass as a valid rate.
        int rate;
    } cases[] = {{"rlc_err 50", 50},
                 {"rlc_err 300", 100},
                 {"rlc_err 100", 100},
                 {"rlc_err -4", 0},
                 {"rlc_err 0", 0}};
    for (const Case& c : cases) {
        std::string out = Shell(c.line);
        EXPECT_EQ(g_rlc_err_rate, c.rate) << c.line;
        EXPECT_NE(out.find("rlc_err rate=" + std::to_string(c.rate) + "\n"), std::string::npos)
            << out;
    }
    // Without an argument the command prints its usage and the present value, and must leave that
    // value alone.
    g_rlc_err_rate = 7;
    std::string out = Shell("rlc_err");
    EXPECT_NE(out.find("usage: rlc_err rate [ex rlc_err 50]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rlc_err rate=7\n"), std::string::npos) << out;
    EXPECT_EQ(g_rlc_err_rate, 7);
}

// "mtt" keeps at most 4 MiB however large its count: over every run, with a line.
TEST_F(RlcDiagShellTest, MallocTestKeepsAtMostFourMiB) {
    // Other code may hold dynamic memory already, so the test measures the growth from here.
    const uint32_t before = mw_alloc_outstanding(MW_ALLOC_DYNAMIC);
    // No count, or one past an int, is refused with the usage line: nothing is taken.
    EXPECT_EQ(Shell("mtt -5"),
              "mtt] num=-5 is not a decimal number from 0 to 2147483647, nothing "
              "done\nmtt num(ex mtt 10)\n");
    EXPECT_EQ(Shell("mtt x"),
              "mtt] num=x is not a decimal number, nothing done\nmtt num(ex mtt 10)\n");
    EXPECT_TRUE(Shell("mtt 4294967297").find("nothing done") != std::string::npos);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), before);
    EXPECT_EQ(Shell("mtt 96"), "num=96\n");
    // The limit counts buffers kept by earlier runs: 96 are held, so 4096 - 96 = 4000 are taken,
    // whatever larger number is asked for.
    std::string out = Shell("mtt 2147483647");
    EXPECT_NE(out.find("mtt] num=2147483647: 96 of at most 4096 buffers kept already, 4000 more "
                       "taken\n"),
              std::string::npos)
        << out;
    out = Shell("mtt 1");
    EXPECT_NE(out.find("mtt] num=1: 4096 of at most 4096 buffers kept already, 0 more taken\n"),
              std::string::npos)
        << out;
    // 4096 buffers of 1024 bytes make 4 MiB. The refused requests and the last run, which found
    // the limit reached, add nothing.
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC) - before, 4096u * 1024u);
}

TEST_F(RlcDiagShellTest, TestSwitches) {
    EXPECT_NE(Shell("trlc").find("trlc item ex) trlc 1\n"), std::string::npos);
    EXPECT_NE(Shell("trlc 1").find("rlc.ignore_status_pdu=1\n"), std::string::npos);
    EXPECT_EQ(rlc_test, 1u);
    // Item 1 is a toggle, on at the first call and off at the next. Item 2 prints nothing and
    // leaves the bits as they were.
    EXPECT_EQ(Shell("trlc 2"), "");
    EXPECT_EQ(rlc_test, 1u);
    EXPECT_NE(Shell("trlc 1").find("rlc.ignore_status_pdu=0\n"), std::string::npos);
    EXPECT_EQ(rlc_test, 0u);

    EXPECT_NE(Shell("sdu_num").find("max_rlc_sdu_num=30\n"), std::string::npos);
    EXPECT_NE(Shell("sdu_num 12").find("max_rlc_sdu_num=12\n"), std::string::npos);
    EXPECT_EQ(max_rlc_sdu_num, 12);

    std::string out = Shell("dec_lcg");
    EXPECT_NE(out.find("dec_lcg num(ex dec_lcg_test_cnt 2)\n"), std::string::npos) << out;
    EXPECT_NE(Shell("dec_lcg -3").find("dec_lcg_test_cnt=-3\n"), std::string::npos);
    // The test count is signed, so a negative number is stored as given.
    EXPECT_EQ(dec_lcg_test_cnt, -3);

    // "save_log" is the log file's own switch.
    out = Shell("save_log");
    EXPECT_NE(out.find("usage: save_log 0/1\nsave_log=0\n"), std::string::npos) << out;
    // The switch is first turned on from code, so that the command has something to turn off.
    mw_set_log_to_file(true);
    EXPECT_NE(Shell("save_log 0").find("save_log=0\n"), std::string::npos);
    EXPECT_FALSE(mw_log_to_file());
    // A whole number of the switch's 8 bits: 256 was taken as 0, 1x as 1.
    for (const std::string word : {"256", "1x", "-1"}) {
        out = Shell(("save_log " + word).c_str());
        EXPECT_NE(out.find(std::string("save_log] value=") + word + " is not a decimal number"),
                  std::string::npos)
            << out;
        // The refusal text begins with "save_log]" and so cannot match this search. Finding
        // "save_log=" would mean that the command went on to print the value as if it had accepted
        // the word.
        EXPECT_EQ(out.find("save_log="), std::string::npos) << out;
        EXPECT_FALSE(mw_log_to_file()) << word;
    }
}

TEST_F(RlcDiagShellTest, RetxOverFillsDefaultsAndReportsToRrc) {
    std::string out = Shell("rlc_retx_over");
    EXPECT_NE(out.find("usage: rlc_retx_over rnti link lc_id [ex rlc_retx_over 1 0 1]\n"),
              std::string::npos);
    // Missing arguments are filled in with RNTI 1, link 1 and LCID 1, and the command still runs
    // after printing its usage.
    EXPECT_NE(out.find("rlc_retx_over r=0x1 link=1 lc_id=1\n"), std::string::npos) << out;
    // The RNTI is read as hexadecimal: 1a means 0x1a. The link and LCID follow it.
    out = Shell("rlc_retx_over 1a 0 3");
    EXPECT_NE(out.find("rlc_retx_over r=0x1a link=0 lc_id=3\n"), std::string::npos) << out;
    // Both runs report, the one on defaults included, although the test has added no context for
    // either RNTI.
    EXPECT_EQ(rrc_.Count(), 2u);
}

TEST_F(RlcDiagShellTest, VersionAndBuildTexts) {
    std::string out = Shell("ver");
    EXPECT_NE(out.find("\tGateway  DATE="), std::string::npos) << out;
    EXPECT_NE(out.find("] Build=0077(20200123)\n"), std::string::npos) << out;
    out = Shell("show_def");
    EXPECT_NE(out.find("\t _D_MALLOC_STAT_PDCP          = 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t MAX_RLC_AM_SN                = 64\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t _USE_GW_MODULE               = DM\n"), std::string::npos) << out;
    out = Shell("show_size");
    EXPECT_NE(out.find("Rlc           =" + std::to_string(sizeof(Rlc)) + "\n"), std::string::npos);
    // Types of layers the RLC does not see come from the table start-up fills.
    EXPECT_NE(out.find("Ddc           =0\n"), std::string::npos) << out;
    RlcDiagPorts ports;
    // Sizes of types from other layers are looked up by index in the ports, and an entry that
    // nobody filled shows as 0.
    ports.type_size[rlc_ft_Ddc] = 321;
    rlc_->SetDiagPorts(ports);
    EXPECT_NE(Shell("show_size").find("Ddc           =321\n"), std::string::npos);
}

TEST_F(RlcDiagShellTest, FactoryResetGoesThroughItsHook) {
    // With no hook set the command says that there is no parameter store and returns normally.
    std::string out = Shell("factoryreset");
    EXPECT_NE(out.find("VorelResetFactoryFlash\n"), std::string::npos);
    EXPECT_NE(out.find("no device-parameter store"), std::string::npos) << out;
    // A static variable can be reached by a lambda without captures. It is set to 0 in a separate
    // statement because a static's initialiser runs once, however often the test is repeated.
    static int resets;
    resets = 0;
    RlcDiagPorts ports;
    ports.factory_reset = [] { resets++; };
    rlc_->SetDiagPorts(ports);
    out = Shell("factoryreset");
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(out.find("no device-parameter store"), std::string::npos) << out;
}

TEST_F(RlcDiagShellTest, StatusDisplayListsContexts) {
    AddContext(0x12);
    std::string out = Shell("rlc");
    EXPECT_NE(out.find("usage: rlc [rnti] [link] [detail] (ex rlc [1] [0] [1])\n"),
              std::string::npos);
    EXPECT_NE(out.find("iamd_pdu_param"), std::string::npos) << out;
    EXPECT_NE(out.find("     size=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("r=0x012"), std::string::npos) << out;
    // The detailed context section needs an RNTI on the command line; the bare command lists one
    // line per context. In the next call 12 is read as hexadecimal, matching the 0x12 added above.
    EXPECT_EQ(out.find(" rlc rnti context\n"), std::string::npos);
    out = Shell("rlc 12 0 1");
    EXPECT_NE(out.find(" rlc rnti context\n"), std::string::npos) << out;
}

// "lt" reaches DDC's block bitmap, period and timer through the diagnostics ports.
TEST_F(RlcDiagShellTest, LtTogglesTheRlcBlockAndRestartsTheTimer) {
    static uint32_t blk;
    static std::vector<int> starts;
    // Bit 0 stands for a block of another layer. It must survive each step, while the RLC block's
    // own bit, 0x4, comes and goes.
    blk = 0x1;
    starts.clear();
    RlcDiagPorts ports;
    ports.tl_blk_bitmap = [] { return blk; };
    ports.set_tl_blk_bitmap = [](uint32_t b) { blk = b; };
    ports.tl_stat_period = [] { return 5; };
    ports.start_time_line_stat = [](int period) { starts.push_back(period); };
    rlc_->SetDiagPorts(ports);
    rlc_->tl_stat_rlc.tx_srb1.pdu_snd_cnt = 4;

    std::string out = Shell("lt");
    EXPECT_NE(out.find("lt tx rx total ttl_tx ttl_rx sdu\n"), std::string::npos) << out;
    // Without words the command switches everything: all function bits and the RLC block go on,
    // and the counters restart from 0.
    EXPECT_EQ(rlc_->tl_rlc_func_bitmap, 0xFFFFFFFFu);
    EXPECT_EQ(blk, 0x5u);
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_srb1.pdu_snd_cnt, 0);
    Shell("lt");
    EXPECT_EQ(rlc_->tl_rlc_func_bitmap, 0u);
    EXPECT_EQ(blk, 0x1u);
    Shell("lt tx");
    // A word toggles its own bit, here bit 30. The block is switched on with it, since a selected
    // function without its block would show nothing.
    EXPECT_EQ(rlc_->tl_rlc_func_bitmap, 1u << 30);
    EXPECT_EQ(blk, 0x5u);
    Shell("lt tx");  // words keep the block on, but an empty selection clears it
    EXPECT_EQ(blk, 0x1u);
    // Each of the four calls restarts the timer with the period read from the port, including the
    // two that switch the block off.
    EXPECT_EQ(starts, (std::vector<int>{5, 5, 5, 5}));
}

class RlcDiagStatusPduTest : public RlcAmTest {
protected:
    void SetUp() override {
        RlcAmTest::SetUp();
        rlc_->RegisterCommand();
        // The st command takes no RNTI: it works on LCID 3 of the context with RNTI 1, so that
        // context has to exist beside the fixture's own.
        ctxt1_ = AddContext(1);
    }
    RlcRntiContext* ctxt1_ = nullptr;
};

TEST_F(RlcDiagStatusPduTest, BuildsTheReceiveStateAndRefusesHighSns) {
    RlcAm* am = AddAm(3, Config(), ctxt1_);
    EXPECT_NE(Shell("st 3 1").find("usage: st ack_sn numNack nackStart [ex st 3 1 1]\n"),
              std::string::npos);
    std::string out = Shell("st 3 1 1");
    EXPECT_NE(out.find("ask_sn=3 num_nack=1 start_nack=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("make status-pdu ack_sn=3 num_of_nack=1\n"), std::string::npos) << out;
    ASSERT_NE(am->prx_pdu_buff[0], nullptr);
    ASSERT_NE(am->prx_pdu_buff[1], nullptr);
    ASSERT_NE(am->prx_pdu_buff[2], nullptr);
    // ACK_SN is the first number not reported on, so 3 covers SNs 0 to 2. One NACK starting at 1
    // leaves SN 1 without data, the other two complete, and slot 3 empty.
    EXPECT_EQ(am->prx_pdu_buff[0]->pdu_state, amd_pdu_state_complete);
    EXPECT_EQ(am->prx_pdu_buff[1]->pdu_state, amd_pdu_state_none);
    EXPECT_EQ(am->prx_pdu_buff[2]->pdu_state, amd_pdu_state_complete);
    EXPECT_EQ(am->prx_pdu_buff[3], nullptr);

    // A second run replaces the state it made.
    Shell("st 1 0 0");
    EXPECT_NE(am->prx_pdu_buff[0], nullptr);
    EXPECT_EQ(am->prx_pdu_buff[1], nullptr);

    // The first two lines have one value past the last SN, 63. In the third each value is in
    // range, but two NACKs from 63 would reach 64, beyond the receive buffer.
    for (const char* line : {"st 64 0 0", "st 3 0 64", "st 3 2 63"}) {
        out = Shell(line);
        EXPECT_NE(out.find("refused"), std::string::npos) << line << out;
        // Slot 0 still holds its record, so the arguments are checked before the existing state is
        // cleared.
        EXPECT_NE(am->prx_pdu_buff[0], nullptr) << line;
    }
    am->clear_rx_pdu_buff(0, __func__, __LINE__);
}

TEST_F(RlcDiagStatusPduTest, AmDisplayShowsHeldReceiveRecords) {
    RlcAm* am = AddAm(3, Config(), ctxt1_);
    Shell("st 3 1 1");
    std::string out = Shell("rlc 1 0 0");
    EXPECT_NE(out.find(" vts  vta vtms"), std::string::npos) << out;
    EXPECT_NE(out.find("rx_pdu_buff[]\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" [0] sn=0 state=2"), std::string::npos) << out;
    // A record without data, state 0, is left out of the short display. The last argument of the
    // next call asks for detail and brings it in.
    EXPECT_EQ(out.find(" [1] sn=1 state=0"), std::string::npos) << out;
    out = Shell("rlc 1 0 1");
    EXPECT_NE(out.find(" [1] sn=1 state=0"), std::string::npos) << out;
    am->clear_rx_pdu_buff(0, __func__, __LINE__);
}

TEST_F(RlcDiagStatusPduTest, NeedsAnAmEntityOnLcid3) {
    EXPECT_NE(Shell("st 3 1 1").find("not an AM entity"), std::string::npos);
    // The LCID is now taken, but by a TM entity. The command must check the entity's type before
    // using it as an AM entity, not just that one is present.
    AddEntity<RlcTm>(ctxt1_, 3, rlc_config_type_tm);
    EXPECT_NE(Shell("st 3 1 1").find("not an AM entity"), std::string::npos);
}

TEST_F(RlcDiagStatusPduTest, PduDumpsOfPlansTransmissionsReceptionsAndGaps) {
    // The sender: the grant plan's listing ('=') and the written PDU ('>').
    RlcAm* tx = AddAm(3, Config());
    Send(tx, Bytes(20, 0x11));
    RlcOutputCapture out;
    // The grant of 40 leaves 37 data bytes after the two headers, more than the 20 queued, so one
    // PDU carries the whole SDU.
    ASSERT_EQ(Grant(40).size(), 1u);
    std::string text = out.Text();
    EXPECT_NE(text.find("  " + std::string(60, '=') + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(60, '>') + "\n"), std::string::npos) << text;
    char head[64];
    // The RNTI is printed into the expected text because the fixture chooses it; the PDU is the
    // entity's first, hence SN 0.
    snprintf(head, sizeof(head), "tx_pdu_buff r=0x%x lcid=3 sn=0 use=1", ctxt_->rnti);
    EXPECT_NE(text.find(head), std::string::npos) << text;
    EXPECT_NE(text.find("tx_sdu[sps_sn="), std::string::npos) << text;

    // The receiver: decoded PDUs, then the gaps a second segment may fill, then the display.
    RlcAm* rx = AddAm(3, Config(), ctxt1_);
    const std::vector<uint8_t> data = Bytes(30, 0x22);
    // The same capture serves the sender and the receiver, so the sender's text is dropped before
    // the first uplink PDU.
    out.Clear();
    // Bytes 0 to 9 of SN 0 arrive as a first segment, and bytes 20 to 29 as the last one. Bytes 10
    // to 19 stay missing, so SN 0 cannot become complete.
    Uplink(
        ctxt1_, 3,
        build_amd_pdu(0, 1, 0, {std::vector<uint8_t>(data.begin(), data.begin() + 10)}, 1, 0, 0));
    Uplink(ctxt1_, 3,
           build_amd_pdu(0, 2, 0, {std::vector<uint8_t>(data.begin() + 20, data.end())}, 1, 20, 1));
    Uplink(ctxt1_, 3, build_amd_pdu(5, 0, 0, {Bytes(4, 0x33)}));
    text = out.Text();
    EXPECT_NE(text.find("    <- AMD Segment r=0x1 lcid=3 sn=0 state=1 rf=1"), std::string::npos)
        << text;
    EXPECT_NE(text.find("      [0] fi=1 li=10 so=0-9(0x9)"), std::string::npos) << text;
    // The gap is printed for the second segment against what was held before it. After the first
    // segment the PDU's length is still unknown, so the gap runs from 10 to 32767, the largest
    // 15-bit offset.
    EXPECT_NE(text.find("    blank[0] sn=0 so_start=10 so_end=32767(0x7fff)"), std::string::npos)
        << text;
    // SN 5 arrives whole and is complete at once, state 2, while the segments of SN 0 leave that
    // PDU in state 1.
    EXPECT_NE(text.find("    <- AMD r=0x1 lcid=3 sn=5 state=2 rf=0"), std::string::npos) << text;
    text = Shell("rlc 1 0 0");
    EXPECT_NE(text.find("add_chunk[0] mem="), std::string::npos) << text;
    // These are the ten bytes of the first segment, 0x22 to 0x2B, which shows that the display
    // reads the stored data and not just its lengths.
    EXPECT_NE(text.find("22232425 26272829 2A2B"), std::string::npos) << text;
    EXPECT_EQ(rx->prx_pdu_buff[0]->add_chunk_q.size, 1u);
    // The SDU begun in SN 0 goes with its context.
    EXPECT_EQ(rlc_->DeleteRntiContext(1, 0), 0);
}

}  // namespace
