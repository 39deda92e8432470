// The time-line report: the period timer, the frame of the rows, the per-period zeroing of the
// counter records and the selection commands "mt", "pt", "rt", "dt" and "tl_prd".
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ddc_msg.h"
#include "ddc_print.h"
#include "ddc_task.h"
#include "ddc_time_line_text.h"
#include "ddc_timer.h"
#include "mw_number.h"
#include "mw_print.h"

// A keyword of a selection command and the group bits it toggles (0: "no", every bit cleared).
struct DdcTlKeyword {
    const char* word;
    uint32_t bits;
};

namespace {

constexpr uint32_t kBit31 = 1u << 31;

const DdcTlKeyword kMacKeywords[] = {
    {"no", 0},          {"rlc", kBit31},       {"ttl_rlc", 1u << 30},
    {"phy", 1u << 29},  {"ttl_phy", 1u << 28}, {"track", 1u << 27},
    {"loop", 1u << 26}, {"child", 1u << 25},   {"sched", 1u << 24},
};
const DdcTlKeyword kPdcpKeywords[] = {{"no", 0}, {"tx", kBit31}, {"ttl_tx", 1u << 30}};
const DdcTlKeyword kRrcKeywords[] = {
    {"no", 0}, {"tx", kBit31}, {"rx", 1u << 30}, {"reest", 1u << 29}};
// These bits must stay equal to the group constants in ddc_time_line_ddc.cpp, which decide the
// columns printed. "total" is the pair of both totals' bits, so it switches the two groups
// together.
const DdcTlKeyword kDdcKeywords[] = {
    {"no", 0},
    {"vorel", kBit31},
    {"app", 1u << 30},
    {"total", (1u << 29) | (1u << 28)},
    {"ttl_vorel", 1u << 29},
    {"ttl_app", 1u << 28},
};

void mac_usage() {
    mw_printf("mt %s %s %s %s %s %s %s\n", "rlc", "ttl_rlc", "phy", "ttl_phy", "track", "loop",
              "child");
}
void pdcp_usage() {
    mw_printf("pt %s %s\n", "tx", "ttl_tx");
}
void rrc_usage() {
    mw_printf("rt %s %s %s\n", "tx", "rx", "reest");
}
void ddc_usage() {
    mw_printf("dt %s %s %s %s %s\n", "vorel", "app", "total", "ttl_vorel", "ttl_app");
}

// Takes the length from the array's type, so a keyword can be added to a table without a count to
// keep in step.
template <size_t N>
int count_of(const DdcTlKeyword (&)[N]) {
    return static_cast<int>(N);
}

// The message counters of one direction of RRC's record.
void zero_messages(rrc_tl_stat__messgage& m) {
    // A counter added to the record needs its own line here, or its column would keep growing from
    // one period to the next.
    m.m5_cnt = 0;
    m.m6_cnt = 0;
    m.m7_cnt = 0;
    m.m8_cnt = 0;
    m.re_est_cnt = 0;
    m.info_succ_cnt = 0;
    m.info_fail_cnt = 0;
    m.meter_regi_req_cnt = 0;
    m.conn_reject_cnt = 0;
}

// Serves the per-period pair and the totals pair alike, which have the same types; the caller
// chooses by what it passes.
void zero_vorel(ddc_tl_stat__vorel_tx_t& tx, ddc_tl_stat__vorel_rx_t& rx) {
    tx.data_req_cnt = 0;
    rx.reg_ind_cnt = 0;
    rx.dereg_ind_cnt = 0;
    rx.data_cnf_cnt = 0;
    rx.data_ind_cnt = 0;
}

void zero_app(ddc_tl_stat__app_tx_t& tx, ddc_tl_stat__app_rx_t& rx) {
    tx.ca_setup_req_cnt = 0;
    tx.echo_req_cnt = 0;
    tx.reg_ind_cnt = 0;
    tx.dereg_ind_cnt = 0;
    tx.data_cnf_cnt = 0;
    tx.data_cnf_fail_cnt = 0;
    tx.data_ind_cnt = 0;
    rx.ca_setup_rsp_cnt = 0;
    rx.echo_rsp_cnt = 0;
    rx.reg_rsp_cnt = 0;
    rx.dereg_rsp_cnt = 0;
    rx.data_req_cnt = 0;
    rx.data_req_succ_cnt = 0;
}

// The PHY loop's step times and load classes.
void zero_phy_loop(mac_tl_stat__phy_t& p) {
    // Maxima are cleared along with sums and counts, so after this a maximum covers only the time
    // since the last zeroing.
    p.phy_wait_sem_max_time = 0;
    p.phy_loop_max_time = 0;
    p.phy_loop_total_time = 0;
    p.phy_loop_total_cnt = 0;
    p.phy_loop_total_time__int = 0;
    p.phy_loop_total_cnt__int = 0;
    p.phy_load_10ms_cnt = 0;
    p.phy_load_5ms_cnt = 0;
    p.phy_load_1ms_cnt = 0;
    p.phy_load_500us_cnt = 0;
    p.phy_load_100us_cnt = 0;
    p.phy_load_0us_cnt = 0;
}

}  // namespace

// Zeroes the per-period records and the totals but starts no timer: reports begin with the first
// call of start_time_line_stat(), which the selection commands and "tl_prd" make.
DdcTimer::DdcTimer(Ddc* ddc)
    : m_ddcInstance(ddc),
      str_time_line_stat_buf(),
      tl_stat_mac(),
      tl_stat_rrc(),
      tl_stat_ddc(),
      tl_stat_pdcp() {
    init_time_line_stat_info_pdcp();
    init_time_line_stat_info_rrc();
    init_time_line_stat_info_ddc();
    init_time_line_stat_info_mac();
    init_time_line_stat_info_pdcp_total();
    init_time_line_stat_info_rrc_total();
    init_time_line_stat_info_ddc_total();
    init_time_line_stat_info_mac_total();
}

// Stops a running timer, so that it does not outlive the object whose report it drives.
DdcTimer::~DdcTimer() {
    if (tl_stat_timer != nullptr && m_ddcInstance != nullptr)
        m_ddcInstance->StopTimer(tl_stat_timer);
    tl_stat_timer = nullptr;
}

// Sets the period in seconds and makes sure the timer runs. With the same period and a running
// timer only the title count is reset, so the rhythm of the rows is undisturbed; the selection
// commands rely on this when they pass the current period back in. A failed start leaves the timer
// null, so the next call tries again even with an unchanged period.
void DdcTimer::start_time_line_stat(uint32_t period) {
    const uint8_t p = static_cast<uint8_t>(period);
    if (tl_stat_timer != nullptr && p == tl_stat_period) {
        tl_title_cnt = 0;
        return;
    }
    if (tl_stat_timer != nullptr)
        m_ddcInstance->StopTimer(tl_stat_timer);
    // Stored before the timer starts, because the timeout handler gives up at once when it reads a
    // period of 0.
    tl_stat_period = p;
    // Periodic (any count but 1); a period of 0 still runs, at the shortest tick.
    tl_stat_timer = m_ddcInstance->StartTimer(DDC_TIMER_TIME_LINE, 1000u * p, nullptr, 0);
    if (tl_stat_timer == nullptr)
        ddc_print(MW_MASK_ERR, "%s] period timer not started\n", __func__);
    tl_title_cnt = 0;
}

// One period's report: titles when due, then the row of values, then the zeroing of the per-period
// counters. The zeroing must come last, since the columns are printed straight from those
// counters. It also happens with no layer selected, so a layer switched on later does not show
// counts piled up over many periods.
void DdcTimer::rcv_timeout_time_line_stat() {
    if (tl_stat_period == 0)
        return;
    char* buf = str_time_line_stat_buf;
    const bool any = tl_blk_bitmap != 0;
    // A blank line sets off each block of titles, and also the first row after a command has reset
    // the title count.
    if (any && (tl_title_cnt == 0 || tl_seq % 10 == 0))
        mw_printf("\n");
    tl_title_cnt = 1;
    // Tested before the number is raised below, so the four title rows stand above rows whose
    // number ends in 1: at 20 the titles are printed, then row 21.
    if (any && tl_seq % 10 == 0) {
        for (int type = 0; type < 4; type++) {
            int len = 0;
            // 15 blanks, as wide as the "[%6lu]" (8) and "[%d.%03d]" (7) in front of the values
            // while the first number has one digit.
            ddc_tl_append(buf, &len, "%8s%7s", "", "");
            print_columns(type, buf, &len);
            put_row(buf, len);
            // The first title row also goes to the monitor, once in log_report_interval blocks of
            // titles: with 6, at sequence numbers 0, 60, 120. An interval of 0 turns this off and
            // must be tested first, as the remainder would divide by it.
            if (type == 0 && log_report_interval != 0 && tl_seq % (log_report_interval * 10) == 0)
                MW_PUT_MON_DATA(buf);
        }
    }
    int len = 0;
    // The buffer may still hold the last title row, so it is emptied before the values are
    // appended.
    buf[0] = '\0';
    if (any) {
        tl_seq++;
        int hfn = 0;
        int frame = 0;
        if (m_tlPorts.rrc_frame != nullptr)
            m_tlPorts.rrc_frame(&hfn, &frame);
        ddc_tl_append(buf, &len, "[%6lu][%d.%03d]", static_cast<unsigned long>(tl_seq), hfn, frame);
    }
    // With no layer selected nothing is appended, the length stays 0 and no row is printed.
    print_columns(4, buf, &len);
    if (len > 0)
        put_row(buf, len);
    init_time_line_stat_info();
}

// Ends the row, prints it and keeps the greatest length seen, line end included. The caller's len
// is passed by value, so it does not see the added character.
void DdcTimer::put_row(char* buf, int len) {
    // The 16 bytes behind the columns' room hold the line end.
    buf[len++] = '\n';
    buf[len] = '\0';
    mw_puts(buf);
    if (static_cast<uint32_t>(len) > max_tl_stat_buf_len)
        max_tl_stat_buf_len = static_cast<uint32_t>(len);
}

// Appends the selected layers' parts of one row. The order of the layers must be the same for all
// row types, or the titles would no longer stand over their values.
void DdcTimer::print_columns(int type, char* buf, int* total_len) {
    const uint32_t blk = tl_blk_bitmap;
    if (blk & DDC_TL_BLK_DDC)
        m_ddcInstance->print_time_line(type, buf, total_len);
    if ((blk & DDC_TL_BLK_RRC) && m_tlPorts.rrc_print != nullptr)
        m_tlPorts.rrc_print(type, buf, total_len);
    if ((blk & DDC_TL_BLK_PDCP) && m_tlPorts.pdcp_print != nullptr)
        m_tlPorts.pdcp_print(type, buf, total_len);
    if ((blk & DDC_TL_BLK_RLC) && m_tlPorts.rlc_print != nullptr)
        m_tlPorts.rlc_print(type, buf, total_len);
    if (blk & DDC_TL_BLK_MAC) {
        switch (type) {
            case 0:
                print_mac_time_line(buf, total_len);
                break;
            case 1:
                print_mac_time_line_class(buf, total_len);
                break;
            case 2:
                print_mac_time_line_item(buf, total_len);
                break;
            case 3:
                print_mac_time_line_item_detail(buf, total_len);
                break;
            default:
                print_mac_time_line_stat(buf, total_len);
                break;
        }
    }
}

// Hands the MAC function the rest of the line. The test in front keeps the room it is given above
// 0, and the returned count is limited to that room before it is added to the length.
void DdcTimer::mac_row(int row, char* buf, int* total_len) {
    if (m_tlPorts.mac_time_line == nullptr || *total_len >= DDC_TL_LINE_ROOM)
        return;
    const int n = m_tlPorts.mac_time_line(row, buf + *total_len, DDC_TL_LINE_ROOM - *total_len);
    ddc_tl_add_written(total_len, n);
}

void DdcTimer::print_mac_time_line(char* buf, int* total_len) {
    mac_row(0, buf, total_len);
}
void DdcTimer::print_mac_time_line_class(char* buf, int* total_len) {
    mac_row(1, buf, total_len);
}
void DdcTimer::print_mac_time_line_item(char* buf, int* total_len) {
    mac_row(2, buf, total_len);
}
void DdcTimer::print_mac_time_line_item_detail(char* buf, int* total_len) {
    mac_row(3, buf, total_len);
}
void DdcTimer::print_mac_time_line_stat(char* buf, int* total_len) {
    mac_row(4, buf, total_len);
}

// Ends a period: the per-period parts are cleared while the totals run on. RLC's counters are
// reached only through its port.
void DdcTimer::init_time_line_stat_info() {
    if (m_tlPorts.rlc_init != nullptr)
        m_tlPorts.rlc_init();
    init_time_line_stat_info_pdcp();
    init_time_line_stat_info_rrc();
    init_time_line_stat_info_ddc();
    init_time_line_stat_info_mac();
}

void DdcTimer::init_time_line_stat_info_pdcp() {
    tl_stat_pdcp.tx_drb1.on_demand_rcv_cnt = 0;
    tl_stat_pdcp.tx_drb1.sps_rcv_cnt = 0;
    tl_stat_pdcp.tx_drb1.saved_pdu_cnt = 0;
    tl_stat_pdcp.tx_drb3.sdu_rcv_cnt = 0;
}

void DdcTimer::init_time_line_stat_info_rrc() {
    zero_messages(tl_stat_rrc.tx_message);
    zero_messages(tl_stat_rrc.rx_message);
    tl_stat_rrc.rx_primitvie.noti_cnt = 0;
    // Of the re-establishment causes, six keep counting.
    rrc_tl_stat__reest& r = tl_stat_rrc.reest;
    r.out_of_sync_cnt = 0;
    r.in_sync_cnt = 0;
    r.sr_fail_cnt = 0;
    r.cqi_over_cnt = 0;
    r.rlc_retx_over_cnt = 0;
    r.conn_release_cnt = 0;
    r.cqi_ack_over_cnt = 0;
    r.mac_reest_ind_cnt = 0;
    r.mac_reest_ind__reject_cnt = 0;
}

void DdcTimer::init_time_line_stat_info_ddc() {
    zero_vorel(tl_stat_ddc.vorel_tx, tl_stat_ddc.vorel_rx);
    zero_app(tl_stat_ddc.app_tx, tl_stat_ddc.app_rx);
}

void DdcTimer::init_time_line_stat_info_mac() {
    zero_phy_loop(tl_stat_mac.phy);
}

void DdcTimer::init_time_line_stat_info_pdcp_total() {
    tl_stat_pdcp.total_tx_drb1.on_demand_rcv_cnt = 0;
    tl_stat_pdcp.total_tx_drb1.sps_rcv_cnt = 0;
    tl_stat_pdcp.total_tx_drb1.saved_pdu_cnt = 0;
    tl_stat_pdcp.total_tx_drb3.sdu_rcv_cnt = 0;
}

// Here whole groups are replaced by zeroed ones, so the re-establishment causes that the
// per-period zeroing spares are cleared in the totals too.
void DdcTimer::init_time_line_stat_info_rrc_total() {
    tl_stat_rrc.total_tx_message = rrc_tl_stat__messgage();
    tl_stat_rrc.total_rx_message = rrc_tl_stat__messgage();
    tl_stat_rrc.total_rx_primitvie = rrc_tl_stat__rx_primitive();
    tl_stat_rrc.total_reest = rrc_tl_stat__reest();
}

void DdcTimer::init_time_line_stat_info_ddc_total() {
    zero_vorel(tl_stat_ddc.vorel_tx_total, tl_stat_ddc.vorel_rx_total);
    zero_app(tl_stat_ddc.app_tx_total, tl_stat_ddc.app_rx_total);
}

void DdcTimer::init_time_line_stat_info_mac_total() {
    zero_phy_loop(tl_stat_mac.total_phy);
}

// Applies one selection command to a layer. group holds the layer's column bits, and blk_bit in
// tl_blk_bitmap tells whether the layer takes part in the report at all.
int DdcTimer::select_layer(int argc, char** argv, uint32_t blk_bit, MwStatCounter<uint32_t>& group,
                           const DdcTlKeyword* keywords, int n, void (*usage)()) {
    // Without words the command switches the whole layer: off with no groups, or on with every bit
    // set. After a bare "dt", "dt vorel" therefore removes the link columns and leaves 0x7FFFFFFF.
    if (argc <= 0 || argv == nullptr) {
        const bool in = (tl_blk_bitmap & blk_bit) != 0;
        group = in ? 0 : 0xFFFFFFFFu;
        usage();
        tl_blk_bitmap = in ? (tl_blk_bitmap & ~blk_bit) : (tl_blk_bitmap | blk_bit);
        return 0;
    }
    // Worked out in a local and stored once at the end, so a reader never meets a selection with
    // only some of the words applied.
    uint32_t g = group;
    for (int i = 0; i < argc; i++) {
        const char* w = argv[i];
        if (w == nullptr)
            continue;
        for (int k = 0; k < n; k++) {
            // Compares only as many characters as the keyword has, so "tx1" counts as "tx". The
            // first match wins: a keyword that begins another one in its table would have to stand
            // behind it. A word that matches none is passed over.
            if (strncmp(w, keywords[k].word, strlen(keywords[k].word)) != 0)
                continue;
            // Words act from left to right, so "pt no tx" first clears everything and then leaves
            // just bit 31, whatever was selected before.
            if (keywords[k].bits == 0)
                g = 0;
            else if (g & keywords[k].bits)
                g &= ~keywords[k].bits;  // both of a pair go when either is set
            else
                g |= keywords[k].bits;
            break;
        }
    }
    group = g;
    // The layer follows its groups: it joins the report with the first bit set and leaves it when
    // none is left.
    tl_blk_bitmap = g != 0 ? (tl_blk_bitmap | blk_bit) : (tl_blk_bitmap & ~blk_bit);
    return 0;
}

// Zeroing after the selection makes the next row count from the command on; passing the current
// period keeps a running timer as it is, or starts one if there is none.
int DdcTimer::start_time_line_stat_mac(int argc, char** argv) {
    select_layer(argc, argv, DDC_TL_BLK_MAC, tl_mac_func_bitmap, kMacKeywords,
                 count_of(kMacKeywords), mac_usage);
    init_time_line_stat_info_mac();
    start_time_line_stat(tl_stat_period);
    return 0;
}

int DdcTimer::start_time_line_stat_pdcp(int argc, char** argv) {
    select_layer(argc, argv, DDC_TL_BLK_PDCP, tl_pdcp_func_bitmap, kPdcpKeywords,
                 count_of(kPdcpKeywords), pdcp_usage);
    init_time_line_stat_info_pdcp();
    start_time_line_stat(tl_stat_period);
    return 0;
}

// The RRC counters are not zeroed here, so the next row still covers everything since the last
// report.
int DdcTimer::start_time_line_stat_rrc(int argc, char** argv) {
    select_layer(argc, argv, DDC_TL_BLK_RRC, tl_rrc_func_bitmap, kRrcKeywords,
                 count_of(kRrcKeywords), rrc_usage);
    start_time_line_stat(tl_stat_period);
    return 0;
}

int DdcTimer::start_time_line_stat_ddc(int argc, char** argv) {
    select_layer(argc, argv, DDC_TL_BLK_DDC, tl_ddc_func_bitmap, kDdcKeywords,
                 count_of(kDdcKeywords), ddc_usage);
    init_time_line_stat_info_ddc();
    start_time_line_stat(tl_stat_period);
    return 0;
}

// Without an argument it only shows the usage and the current period. A refused number returns -1
// and leaves both period and timer untouched.
int DdcTimer::set_time_line_stat_period(int argc, char** argv) {
    if (argc <= 0 || argv == nullptr || argv[0] == nullptr) {
        mw_printf("tl_prd priod(ex. tl_prd 1)\n");
        mw_printf("tl_stat_period=%d\n", tl_stat_period.load());
        return 0;
    }
    // Read whole and within 32 bits: a longer number is refused, not cut to its low bits.
    long long v = 0;
    if (!mw_cmd_number("tl_prd", "period", argv[0], 10, 0, UINT32_MAX, &v)) {
        mw_printf("tl_prd %.16s is no period in seconds, %d kept\n", argv[0],
                  tl_stat_period.load());
        return -1;
    }
    start_time_line_stat(static_cast<uint32_t>(v));
    mw_printf("period=%d\n", tl_stat_period.load());
    return 0;
}
