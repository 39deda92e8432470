// The time-line report on the deterministic tick: the frame of its rows, the selection
// commands, the period, DDC's columns and the per-period zeroing. Other layers' columns are
// small stand-ins wired through the timer's ports.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ddc_app.h"
#include "ddc_msg.h"
#include "ddc_peer_msg.h"
#include "ddc_time_line_text.h"
#include "ddc_timer.h"
#include "support/ddc_test_support.h"

namespace {

// One period of 1 s is 20 ticks of 50 ms.
constexpr int kTicksPerSecond = 20;

// PDCP's stand-in: "|P<type>" on every row.
void fake_pdcp(int type, char* buf, int* len) {
    // The type is the row's number: 0 to 3 are the title rows and 4 is the data row, so "|P4"
    // marks a line of values.
    ddc_tl_append(buf, len, "|P%d", type);
}
void fake_rlc(int type, char* buf, int* len) {
    ddc_tl_append(buf, len, "|L%d", type);
}
void fake_rrc(int type, char* buf, int* len) {
    ddc_tl_append(buf, len, "|R%d", type);
}
void fake_frame(int* hfn, int* frame) {
    *hfn = 2;
    *frame = 7;
}
// The MAC's stand-in fills the room it is given and tells far more, as snprintf would.
int greedy_mac(int, char* buf, int room) {
    // Writes room - 1 characters and the terminator, yet returns 10000. The caller has to limit
    // the length it adds instead of trusting the return value.
    memset(buf, 'm', static_cast<size_t>(room - 1));
    buf[room - 1] = '\0';
    return 10000;
}
// Shared by the whole program because a port is a plain function pointer; the test that uses it
// sets it to 0 first.
int g_rlc_inits = 0;
void count_rlc_init() {
    g_rlc_inits++;
}

// Splits at line ends and keeps empty lines, so "\nab\n" gives "" and "ab". Text behind the last
// line end is dropped.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        out.push_back(text.substr(from, nl - from));
    return out;
}

// Runs the report without its thread: commands go in through OnCommand, time passes through Ticks,
// and the printed rows are compared as text. Only PDCP's column is wired at first, and tests that
// need other layers replace the ports.
class DdcTimeLineTest : public DdcTest {
protected:
    void SetUp() override {
        DdcTest::SetUp();
        tl_ = ddc_->m_timerInterface;
        DdcTimeLinePorts ports;
        ports.pdcp_print = fake_pdcp;
        tl_->SetTimeLinePorts(ports);
    }
    // The commands as the shell runs them.
    int Cmd(int id, std::vector<std::string> args = {}) {
        // args is a copy, so its strings stay alive during the call and the command gets writable
        // characters, as from a shell's argv.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(&a[0]);
        return ddc_->OnCommand(id, static_cast<int>(argv.size()),
                               argv.empty() ? nullptr : argv.data());
    }
    // What n periods of secs seconds print.
    std::string Periods(int n, int secs = 1) {
        DdcOutputCapture out;
        for (int i = 0; i < n; i++) {
            // The ticks only make the timer expire; the row is printed when ServeAll handles the
            // expiry, so both are needed in every round. Serving once per period keeps the
            // expiries from piling up.
            Ticks(kTicksPerSecond * secs);
            ServeAll();
        }
        return out.Text();
    }
    DdcTimer* tl_ = nullptr;
};

TEST_F(DdcTimeLineTest, TitlesBeforeThe1stAnd11thRowAndABlankLineAfterAStart) {
    Cmd(DDC_CMD_TL_PRD, {"1"});
    Cmd(DDC_CMD_PT);
    EXPECT_EQ(tl_->tl_blk_bitmap, static_cast<uint32_t>(DDC_TL_BLK_PDCP));
    std::vector<std::string> first = Lines(Periods(1));
    // As wide as the prefix of a data row: "[     1]" takes 8 characters and "[0.000]" takes 7.
    const std::string pad(15, ' ');
    ASSERT_EQ(first, (std::vector<std::string>{"", pad + "|P0", pad + "|P1", pad + "|P2",
                                               pad + "|P3", "[     1][0.000]|P4"}));
    // Rows 2 to 10 come without titles, one line each, so index 8 holds row 10.
    std::vector<std::string> nine = Lines(Periods(9));
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine[8], "[    10][0.000]|P4");
    std::vector<std::string> eleventh = Lines(Periods(1));
    ASSERT_EQ(eleventh.size(), 6u);
    EXPECT_EQ(eleventh[0], "");
    EXPECT_EQ(eleventh[5], "[    11][0.000]|P4");
    EXPECT_EQ(tl_->tl_seq, 11u);
    // One more than the 18 characters of "[    11][0.000]|P4".
    EXPECT_EQ(tl_->max_tl_stat_buf_len, 19u);
    // A selection change: a blank line before the next data row, no titles.
    Cmd(DDC_CMD_PT, {"tx"});
    // The bare pt had switched every PDCP bit on, so "tx" turns off just its own bit and the
    // column stays selected.
    EXPECT_EQ(Lines(Periods(1)), (std::vector<std::string>{"", "[    12][0.000]|P4"}));
}

TEST_F(DdcTimeLineTest, LayersStandInTheirOrderWithTheRrcFrame) {
    DdcTimeLinePorts ports;
    ports.pdcp_print = fake_pdcp;
    ports.rlc_print = fake_rlc;
    ports.rrc_print = fake_rrc;
    ports.rrc_frame = fake_frame;
    tl_->SetTimeLinePorts(ports);
    // Selected in another order than they print.
    tl_->tl_blk_bitmap =
        DDC_TL_BLK_RLC | DDC_TL_BLK_PDCP | DDC_TL_BLK_RRC | DDC_TL_BLK_DDC | DDC_TL_BLK_MAC;
    // Setting the bitmap directly does not start the timer as a selection command does, so it is
    // started here with a period of 1 s.
    tl_->start_time_line_stat(1);
    std::vector<std::string> l = Lines(Periods(1));
    ASSERT_EQ(l.size(), 6u);
    // The order is DDC, RRC, PDCP, RLC, whatever the order of selection. MAC is selected too but
    // has no port and adds nothing. DDC has no group selected, so it shows its bare title here and
    // nothing in the data row.
    EXPECT_EQ(l[1], std::string(15, ' ') + " = DDC=|R0|P0|L0");
    // Frame 7 is padded to three digits behind hfn 2. Without the rrc_frame port the other tests
    // see 0.000.
    EXPECT_EQ(l[5], "[     1][2.007]|R4|P4|L4");
}

// The steps build on each other: each starts from the bitmaps the one before left. The tx step
// sets bit 31; "ttl_tx" with "tx" then sets bit 30 and clears bit 31; a second "ttl_tx" clears the
// last bit, and the layer leaves the report. "total" covers bits 28 and 29 and, with only bit 29
// on, clears rather than flips them. "sched" and "child" clear bits 25 and 24 of a full group.
TEST_F(DdcTimeLineTest, SelectionCommandsToggleAndMatchKeywordsByLength) {
    const struct {
        int cmd;
        std::vector<std::string> args;
        MwStatCounter<uint32_t> DdcTimer::*group;
        uint32_t want_group;
        uint32_t want_blk;
    } steps[] = {
        {DDC_CMD_PT, {}, &DdcTimer::tl_pdcp_func_bitmap, 0xFFFFFFFFu, DDC_TL_BLK_PDCP},
        {DDC_CMD_PT, {}, &DdcTimer::tl_pdcp_func_bitmap, 0, 0},
        {DDC_CMD_PT, {"tx"}, &DdcTimer::tl_pdcp_func_bitmap, 1u << 31, DDC_TL_BLK_PDCP},
        {DDC_CMD_PT, {"ttl_tx", "tx"}, &DdcTimer::tl_pdcp_func_bitmap, 1u << 30, DDC_TL_BLK_PDCP},
        {DDC_CMD_PT, {"ttl_tx"}, &DdcTimer::tl_pdcp_func_bitmap, 0, 0},
        {DDC_CMD_DT, {"total"}, &DdcTimer::tl_ddc_func_bitmap, 3u << 28, DDC_TL_BLK_DDC},
        {DDC_CMD_DT, {"ttl_app"}, &DdcTimer::tl_ddc_func_bitmap, 1u << 29, DDC_TL_BLK_DDC},
        {DDC_CMD_DT, {"total"}, &DdcTimer::tl_ddc_func_bitmap, 0, 0},
        {DDC_CMD_DT, {"vorel\n"}, &DdcTimer::tl_ddc_func_bitmap, 1u << 31, DDC_TL_BLK_DDC},
        {DDC_CMD_DT, {"nothing"}, &DdcTimer::tl_ddc_func_bitmap, 0, 0},  // "no" matches
        {DDC_CMD_DT, {"bogus"}, &DdcTimer::tl_ddc_func_bitmap, 0, 0},
        {DDC_CMD_MT, {}, &DdcTimer::tl_mac_func_bitmap, 0xFFFFFFFFu, DDC_TL_BLK_MAC},
        {DDC_CMD_MT,
         {"sched", "child"},
         &DdcTimer::tl_mac_func_bitmap,
         0xFCFFFFFFu,
         DDC_TL_BLK_MAC},
        {DDC_CMD_MT, {"no"}, &DdcTimer::tl_mac_func_bitmap, 0, 0},
        {DDC_CMD_RT, {"reest", "rx"}, &DdcTimer::tl_rrc_func_bitmap, 3u << 29, DDC_TL_BLK_RRC},
    };
    int i = 0;
    for (const auto& s : steps) {
        // The other layers' bits as they stood before the command; they have to come through
        // unchanged.
        const uint32_t others =
            tl_->tl_blk_bitmap & ~static_cast<uint32_t>(s.cmd == DDC_CMD_PT   ? DDC_TL_BLK_PDCP
                                                        : s.cmd == DDC_CMD_DT ? DDC_TL_BLK_DDC
                                                        : s.cmd == DDC_CMD_MT ? DDC_TL_BLK_MAC
                                                                              : DDC_TL_BLK_RRC);
        DdcOutputCapture out;
        EXPECT_EQ(Cmd(s.cmd, s.args), 0);
        EXPECT_EQ(tl_->*s.group, s.want_group) << "step " << i;
        EXPECT_EQ(tl_->tl_blk_bitmap, others | s.want_blk) << "step " << i;
        // Only pt and mt occur without arguments in the table, so two help texts are enough.
        if (s.args.empty()) {
            EXPECT_TRUE(out.Contains(s.cmd == DDC_CMD_PT ? "pt tx ttl_tx\n"
                                                         : "mt rlc ttl_rlc phy ttl_phy track "
                                                           "loop child\n"))
                << out.Text();
        }
        i++;
    }
    // Each of them started the timer once.
    EXPECT_NE(tl_->tl_stat_timer, nullptr);
}

TEST_F(DdcTimeLineTest, SelectionZeroesItsLayersCountersButRtDoesNot) {
    // The period counter and the total get the same start value, so the checks below can tell
    // which of the two a selection clears.
    tl_->tl_stat_ddc.vorel_tx.data_req_cnt = 5;
    tl_->tl_stat_ddc.vorel_tx_total.data_req_cnt = 5;
    tl_->tl_stat_pdcp.tx_drb3.sdu_rcv_cnt = 4;
    tl_->tl_stat_mac.phy.phy_loop_total_cnt = 3;
    tl_->tl_stat_rrc.tx_message.m5_cnt = 2;
    // rt runs first, and its counter is checked before the other commands, which do zero the
    // period counters of their layers.
    Cmd(DDC_CMD_RT, {"tx"});
    EXPECT_EQ(tl_->tl_stat_rrc.tx_message.m5_cnt, 2);
    Cmd(DDC_CMD_DT, {"vorel"});
    Cmd(DDC_CMD_PT, {"tx"});
    Cmd(DDC_CMD_MT, {"phy"});
    EXPECT_EQ(tl_->tl_stat_ddc.vorel_tx.data_req_cnt, 0u);
    EXPECT_EQ(tl_->tl_stat_ddc.vorel_tx_total.data_req_cnt, 5u);
    EXPECT_EQ(tl_->tl_stat_pdcp.tx_drb3.sdu_rcv_cnt, 0);
    EXPECT_EQ(tl_->tl_stat_mac.phy.phy_loop_total_cnt, 0u);
}

TEST_F(DdcTimeLineTest, PeriodCommandRestartsOnlyForAnotherPeriodAndKeepsLow8Bits) {
    Cmd(DDC_CMD_PT);
    {
        DdcOutputCapture out;
        Cmd(DDC_CMD_TL_PRD, {"1"});
        EXPECT_TRUE(out.Contains("period=1\n"));
    }
    // The timer's address serves as its identity: an unchanged pointer shows that the timer was
    // not restarted.
    MwTimerData* running = tl_->tl_stat_timer;
    Periods(1);
    // The same period: the timer stays and a blank line comes before the next row.
    Cmd(DDC_CMD_TL_PRD, {"1"});
    EXPECT_EQ(tl_->tl_stat_timer, running);
    EXPECT_EQ(Lines(Periods(1)), (std::vector<std::string>{"", "[     2][0.000]|P4"}));
    // Another period restarts it: nothing after 1 s, the row after 2 s.
    Cmd(DDC_CMD_TL_PRD, {"2"});
    EXPECT_EQ(tl_->tl_stat_period, 2);
    // One second is half of the new period, so nothing is due yet. The row follows in the next
    // second and carries on the numbering with 3.
    EXPECT_EQ(Periods(1), "");
    EXPECT_EQ(Lines(Periods(1)), (std::vector<std::string>{"", "[     3][0.000]|P4"}));
    {
        DdcOutputCapture out;
        Cmd(DDC_CMD_TL_PRD, {"300"});
        // The period is kept in 8 bits: 300 - 256 = 44.
        EXPECT_TRUE(out.Contains("period=44\n")) << out.Text();
        Cmd(DDC_CMD_TL_PRD);
        EXPECT_TRUE(out.Contains("tl_prd priod(ex. tl_prd 1)\ntl_stat_period=44\n"));
        // Trailing characters make the number invalid, so the command fails and the period stays
        // at 44.
        EXPECT_EQ(Cmd(DDC_CMD_TL_PRD, {"1x"}), -1);
        EXPECT_EQ(tl_->tl_stat_period, 44);
        // Past 32 bits: refused, not cut to its low bits (4294967297 would be 1).
        EXPECT_EQ(Cmd(DDC_CMD_TL_PRD, {"4294967297"}), -1);
        EXPECT_EQ(tl_->tl_stat_period, 44);
    }
    // Period 0: the timer runs at the shortest tick and its expiries do nothing at all.
    Cmd(DDC_CMD_TL_PRD, {"0"});
    // A value that a working period would zero; it is still 9 afterwards, and the row number stays
    // at 3.
    tl_->tl_stat_pdcp.tx_drb3.sdu_rcv_cnt = 9;
    EXPECT_EQ(Periods(1), "");
    EXPECT_EQ(tl_->tl_stat_pdcp.tx_drb3.sdu_rcv_cnt, 9);
    EXPECT_EQ(tl_->tl_seq, 3u);
}

TEST_F(DdcTimeLineTest, WithNoLayerNothingPrintsAndPeriodCountersStillGoBackToZero) {
    DdcTimeLinePorts ports;
    ports.pdcp_print = fake_pdcp;
    ports.rlc_init = count_rlc_init;
    tl_->SetTimeLinePorts(ports);
    // Cleared before the start, so the count of 3 below also shows that starting the report does
    // not call rlc_init, only the periods do.
    g_rlc_inits = 0;
    tl_->start_time_line_stat(1);
    for (int i = 0; i < 3; i++) {
        // Each round starts from a zeroed period counter, while the total grows by 4 and reaches
        // 12 after three periods.
        tl_->tl_stat_ddc.app_rx.data_req_cnt += 4;
        tl_->tl_stat_ddc.app_rx_total.data_req_cnt += 4;
        tl_->tl_stat_rrc.reest.out_of_sync_cnt++;
        tl_->tl_stat_rrc.reest.est_req_cnt++;  // one of the six that keep counting
        tl_->tl_stat_pdcp.total_tx_drb1.saved_pdu_cnt = 7;
        tl_->tl_stat_mac.phy.phy_load_1ms_cnt++;
        tl_->tl_stat_mac.total_phy.phy_loop_max_time = 900;
        EXPECT_EQ(Periods(1), "");
        EXPECT_EQ(tl_->tl_stat_ddc.app_rx.data_req_cnt, 0u);
        EXPECT_EQ(tl_->tl_stat_rrc.reest.out_of_sync_cnt, 0);
        EXPECT_EQ(tl_->tl_stat_mac.phy.phy_load_1ms_cnt, 0);
    }
    EXPECT_EQ(g_rlc_inits, 3);
    // Rows are numbered only when printed, so three silent periods leave the number at 0.
    EXPECT_EQ(tl_->tl_seq, 0u);
    EXPECT_EQ(tl_->tl_stat_ddc.app_rx_total.data_req_cnt, 12u);
    EXPECT_EQ(tl_->tl_stat_rrc.reest.est_req_cnt, 3);
    EXPECT_EQ(tl_->tl_stat_pdcp.total_tx_drb1.saved_pdu_cnt, 7u);
    EXPECT_EQ(tl_->tl_stat_mac.total_phy.phy_loop_max_time, 900u);
}

// The handlers count what reaches DDC in that period's row; the next period starts at 0.
TEST_F(DdcTimeLineTest, HandlersCountInThePeriodsRowOnly) {
    Cmd(DDC_CMD_DT, {"vorel"});
    // Uses up the first row with its titles, so that each later period gives a single line.
    Periods(1);
    MwMsgBlock* m = MakeBlock(RRC_DDC_DEREG_IND, {}, 0, sizeof(rrc_ddc_dereg_ind_t));
    // No device is registered under 0x31; the handlers count the message all the same.
    static_cast<rrc_ddc_dereg_ind_t*>(m->GetParam())->rnti = 0x31;
    // Goes straight to the handler instead of through the queue, so the message is counted before
    // the next period ends. The block is DDC's from here on.
    ddc_->ProcessMblk(m);
    m = MakeBlock(PDCP_DDC_DATA_IND, {0x04}, 0, sizeof(pdcp_ddc_data_ind_t));
    static_cast<pdcp_ddc_data_ind_t*>(m->GetParam())->rnti = 0x31;
    ddc_->ProcessMblk(m);
    // The columns are req, then r and d, then cnf and ind: one deregistration and one data
    // indication.
    EXPECT_EQ(Lines(Periods(1)),
              (std::vector<std::string>{"[     2][0.000] |   0 | 0 1 |   0   1"}));
    EXPECT_EQ(Lines(Periods(1)),
              (std::vector<std::string>{"[     3][0.000] |   0 | 0 0 |   0   0"}));
    EXPECT_EQ(tl_->tl_stat_ddc.vorel_rx_total.data_ind_cnt, 1u);
    EXPECT_EQ(tl_->tl_stat_ddc.vorel_rx_total.dereg_ind_cnt, 1);
    // Frames to app count in the application group.
    ddc_->m_appInterface->sndCASetupReq("127.0.0.1", 9);
    ddc_->m_appInterface->sndEchoReq("127.0.0.1", 9);
    EXPECT_EQ(tl_->tl_stat_ddc.app_tx.ca_setup_req_cnt, 1);
    EXPECT_EQ(tl_->tl_stat_ddc.app_tx_total.echo_req_cnt, 1);
}

// DDC's four groups: their title widths and values.
TEST_F(DdcTimeLineTest, DdcColumnsHaveTheirWidths) {
    // bits selects the groups and type the row. The frame of a title, " = DDC" and "=", takes 7
    // characters. The rows of bit 29 are 33 wide, so alone it pads 26 spaces; behind bit 31, whose
    // rows are 22 wide, the padding is 15 + 33.
    const struct {
        uint32_t bits;
        int type;
        std::string want;
    } cases[] = {
        {(1u << 31) | (1u << 29), 0, " = DDC" + std::string(15 + 33, ' ') + "="},
        {1u << 30, 0, " = DDC" + std::string(29, ' ') + "="},
        {1u << 29, 0, " = DDC" + std::string(26, ' ') + "="},
        {(1u << 30) | (1u << 28), 0, " = DDC" + std::string(29 + 83, ' ') + "="},
        {1u << 28, 0, " = DDC" + std::string(76, ' ') + "="},
        {0, 0, " = DDC="},
        {1u << 31, 1, " | Vorel ============="},
        {1u << 31, 2, " | tx  | rx           "},
        {1u << 31, 3, " | req | r d | cnf ind"},
        {1u << 31, 4, " |   3 | 1 0 |   2  11"},
        {1u << 29, 4, " |      3 |  1  0 |      2     11"},
        {1u << 30, 3, " | c e r d | cnf /fa ind | c e r d | req suc"},
        {1u << 30, 4, " | 1 0 0 0 |   0   0   5 | 0 1 0 0 |   6   6"},
        {1u << 28, 4,
         " |      1      0  0  0 |      0      0      5 |      0      1  0  0 |      "
         "6      6"},
    };
    ddc_time_line_stat_t& s = tl_->tl_stat_ddc;
    s.vorel_tx.data_req_cnt = 3;
    s.vorel_rx.reg_ind_cnt = 1;
    s.vorel_rx.data_cnf_cnt = 2;
    s.vorel_rx.data_ind_cnt = 11;
    // The totals are copies of the period counters, so the wide groups show the same numbers in
    // wider columns.
    s.vorel_tx_total = s.vorel_tx;
    s.vorel_rx_total = s.vorel_rx;
    s.app_tx.ca_setup_req_cnt = 1;
    s.app_tx.data_ind_cnt = 5;
    s.app_rx.echo_rsp_cnt = 1;
    s.app_rx.data_req_cnt = 6;
    s.app_rx.data_req_succ_cnt = 6;
    s.app_tx_total = s.app_tx;
    s.app_rx_total = s.app_rx;
    for (const auto& c : cases) {
        // Set directly rather than by the dt command, which would zero the counters filled above.
        tl_->tl_ddc_func_bitmap = c.bits;
        char buf[DDC_TL_BUF_SIZE];
        int len = 0;
        // Called without the report around it, so the text starts at length 0 and has no row
        // prefix.
        ddc_->print_time_line(c.type, buf, &len);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), c.want)
            << std::hex << c.bits << " row " << c.type;
    }
}

// A column function that tells more than it wrote, or more than the room, never moves the row
// past its 4080 bytes.
TEST_F(DdcTimeLineTest, RowsStayWithinTheirRoom) {
    DdcTimeLinePorts ports;
    ports.mac_time_line = greedy_mac;
    ports.pdcp_print = fake_pdcp;
    tl_->SetTimeLinePorts(ports);
    tl_->tl_blk_bitmap = DDC_TL_BLK_DDC | DDC_TL_BLK_PDCP | DDC_TL_BLK_MAC;
    // All four DDC groups are on, so the row already holds text when the MAC is given the rest of
    // the room.
    tl_->tl_ddc_func_bitmap = 0xF0000000u;
    tl_->start_time_line_stat(1);
    std::vector<std::string> l = Lines(Periods(1));
    ASSERT_EQ(l.size(), 6u);
    for (size_t i = 1; i < l.size(); i++) {
        EXPECT_LE(l[i].size(), static_cast<size_t>(DDC_TL_LINE_ROOM - 1)) << i;
        EXPECT_EQ(l[i].back(), 'm') << i;
    }
    // The longest text, 4079 characters, plus one.
    EXPECT_EQ(tl_->max_tl_stat_buf_len, static_cast<uint32_t>(DDC_TL_LINE_ROOM));
    // A full row takes nothing more, and an added length never passes the room.
    char buf[DDC_TL_BUF_SIZE];
    int len = DDC_TL_LINE_ROOM - 1;
    ddc_tl_append(buf, &len, "%s", "more");
    EXPECT_EQ(len, DDC_TL_LINE_ROOM - 1);
    // Two characters fit before the terminator, so "more" is cut to "mo" and the length grows by
    // 2, not by 4.
    len = DDC_TL_LINE_ROOM - 3;
    ddc_tl_append(buf, &len, "%s", "more");
    EXPECT_EQ(len, DDC_TL_LINE_ROOM - 1);
    EXPECT_STREQ(buf + DDC_TL_LINE_ROOM - 3, "mo");
    // 100 + 99999 is held at the last usable position, the same limit as for appended text.
    len = 100;
    ddc_tl_add_written(&len, 99999);
    EXPECT_EQ(len, DDC_TL_LINE_ROOM - 1);
}

// The layers bump their counters from their own threads while the periods pass here.
TEST_F(DdcTimeLineTest, CountersBumpedFromOtherThreadsWhilePeriodsPassLoseNoTotal) {
    tl_->tl_blk_bitmap = DDC_TL_BLK_DDC | DDC_TL_BLK_PDCP;
    tl_->tl_ddc_func_bitmap = 0xF0000000u;
    tl_->start_time_line_stat(1);
    constexpr int kBumps = 20000;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // One layer's thread: its per-period counter and its total, bumped together.
    auto bumper = [&](auto& period, auto& total) {
        threads.emplace_back([&go, p = &period, t = &total] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kBumps; i++) {
                (*p)++;
                (*t)++;
            }
        });
    };
    bumper(tl_->tl_stat_ddc.vorel_rx.data_ind_cnt, tl_->tl_stat_ddc.vorel_rx_total.data_ind_cnt);
    bumper(tl_->tl_stat_pdcp.tx_drb3.sdu_rcv_cnt, tl_->tl_stat_pdcp.total_tx_drb3.sdu_rcv_cnt);
    bumper(tl_->tl_stat_mac.phy.phy_loop_total_cnt, tl_->tl_stat_mac.total_phy.phy_loop_total_cnt);
    // Releases the waiting threads together, so that the bumps overlap each other and the periods
    // below.
    go = true;
    // Keeps the printed rows out of the test's output; their text is not checked, since the period
    // values depend on thread timing.
    DdcOutputCapture out;
    for (int i = 0; i < 5; i++) {
        Ticks(kTicksPerSecond);
        ServeAll();
    }
    // The totals are final only after the join. Period counters are zeroed while being bumped and
    // have no predictable value, so only totals are compared.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(tl_->tl_stat_ddc.vorel_rx_total.data_ind_cnt, static_cast<uint32_t>(kBumps));
    // The mask keeps the low 16 bits; 20000 is below 65536, so it is unchanged. A kBumps beyond
    // that would wrap.
    EXPECT_EQ(tl_->tl_stat_pdcp.total_tx_drb3.sdu_rcv_cnt, kBumps & 0xFFFF);
    EXPECT_EQ(tl_->tl_stat_mac.total_phy.phy_loop_total_cnt, static_cast<uint32_t>(kBumps));
    EXPECT_EQ(tl_->tl_seq, 5u);
}

}  // namespace
