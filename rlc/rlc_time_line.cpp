/*
 * Selects and prints the RLC's columns of a periodic statistics table. The shell command changes
 * tl_rlc_func_bitmap, one bit per column group, and switches the RLC's block on or off;
 * print_time_line then reads that bitmap and appends one row per call to a text shared through a
 * buffer and its length. Row types 0 to 4 are the title, the group names, the bearers, the column
 * names and the values. The groups come in the same order in each row, and their widths must agree
 * between rows for the columns to line up.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "rlc.h"
#include "rlc_print.h"

namespace {

constexpr uint32_t kTlOvw = 1u << 31;
constexpr uint32_t kTlTx = 1u << 30;
constexpr uint32_t kTlRx = 1u << 29;
constexpr uint32_t kTlTtlTx = 1u << 28;
constexpr uint32_t kTlTtlRx = 1u << 27;
constexpr uint32_t kTlSdu = 1u << 26;
// The RLC's block in DDC's time-line block bitmap.
constexpr uint32_t kTlBlkRlc = 0x4;

// Compares the first n characters only, so a longer word such as "total2" still matches "total",
// while a shorter one does not. No name used below is the beginning of another, so the order of
// the tests does not matter.
bool word_is(const char* w, const char* name, size_t n) {
    return strncmp(w, name, n) == 0;
}

}  // namespace

// With words, the column groups are changed one by one and the block stays on while a group is
// left. Without words, the call toggles the whole display. It returns 0 in all cases, and words it
// does not know are skipped.
int Rlc::start_time_line_stat_rlc(int argc, char** argv) {
    const int period = m_diag.tl_stat_period != nullptr ? m_diag.tl_stat_period() : 1;
    // Both hooks are needed, because the bitmap is read, changed and stored back. If either is
    // absent, the bitmap is kept in this object instead.
    const bool ddc = m_diag.tl_blk_bitmap != nullptr && m_diag.set_tl_blk_bitmap != nullptr;
    uint32_t blk_bitmap = ddc ? m_diag.tl_blk_bitmap() : m_tl_blk_bitmap_standin;
    uint32_t* blk = &blk_bitmap;
    const bool words = argc > 0 && argv != nullptr;
    // Taken before anything changes: it decides both what a call without words selects and whether
    // the block bit is set or cleared.
    const bool was_on = (*blk & kTlBlkRlc) != 0;
    if (words) {
        for (int i = 0; i < argc; i++) {
            const char* w = argv[i];
            if (w == nullptr)
                continue;
            // Words act in the order given, so "no tx" leaves just the tx group, whereas "tx no"
            // leaves nothing.
            if (word_is(w, "no", 2)) {
                tl_rlc_func_bitmap = 0;
            } else if (word_is(w, "ovw", 3)) {
                tl_rlc_func_bitmap ^= kTlOvw;
            } else if (word_is(w, "total", 5)) {
                // Not a plain toggle of two bits: if only one of the totals is shown, both are
                // cleared, where an exclusive-or would swap them.
                if (tl_rlc_func_bitmap & (kTlTtlTx | kTlTtlRx))
                    tl_rlc_func_bitmap &= ~(kTlTtlTx | kTlTtlRx);
                else
                    tl_rlc_func_bitmap |= kTlTtlTx | kTlTtlRx;
            } else if (word_is(w, "ttl_tx", 6)) {
                tl_rlc_func_bitmap ^= kTlTtlTx;
            } else if (word_is(w, "ttl_rx", 6)) {
                tl_rlc_func_bitmap ^= kTlTtlRx;
            } else if (word_is(w, "tx", 2)) {
                tl_rlc_func_bitmap ^= kTlTx;
            } else if (word_is(w, "rx", 2)) {
                tl_rlc_func_bitmap ^= kTlRx;
            } else if (word_is(w, "sdu", 3)) {
                tl_rlc_func_bitmap ^= kTlSdu;
            }
        }
    } else {
        tl_rlc_func_bitmap = was_on ? 0 : 0xFFFFFFFFu;
        mw_printf("lt %s %s %s %s %s %s\n", "tx", "rx", "total", "ttl_tx", "ttl_rx", "sdu");
    }
    init_time_line_stat_info_rlc();
    // Words given while the display is on must not switch it off; only a bare call does that.
    if (!was_on || words)
        *blk |= kTlBlkRlc;
    else
        *blk &= ~kTlBlkRlc;
    // Toggling the last group away also ends the display: with only tx shown, the word "tx" leaves
    // 0 and the block bit is cleared again.
    if (tl_rlc_func_bitmap == 0)
        *blk &= ~kTlBlkRlc;
    // Only the RLC's bit of the copy was touched, so the bits of other blocks go back as they were
    // read.
    if (ddc)
        m_diag.set_tl_blk_bitmap(blk_bitmap);
    else
        m_tl_blk_bitmap_standin = blk_bitmap;
    if (m_diag.start_time_line_stat != nullptr)
        m_diag.start_time_line_stat(period);
    return 0;
}

namespace {

// Size limit of the whole text, with the terminating zero. No size is passed along with the
// buffer, so a caller of print_time_line must provide at least this many bytes.
constexpr int kTlTextMax = 4080;

// Appends one piece within the text's limit and sets *len to the bytes really there. A text
// already at the limit, or a length that makes no sense, is left as it is.
void __attribute__((format(printf, 3, 4))) tl_append(char* buf, int* len, const char* fmt, ...) {
    if (*len < 0 || *len >= kTlTextMax)
        return;
    va_list ap;
    va_start(ap, fmt);
    // The return value would count characters that were cut off, so the length is measured
    // afterwards. At length 4075 a piece of 10 characters gets 5 bytes: 4 characters and the zero,
    // making the length 4079. Later pieces then have room for the zero alone and add nothing.
    vsnprintf(buf + *len, static_cast<size_t>(kTlTextMax - *len), fmt, ap);
    va_end(ap);
    *len += static_cast<int>(strlen(buf + *len));
}

// Makes the line of '=' that marks a group's width. n must not be negative, as the cast would make
// it huge. The callers use c_str() of the temporary within the same call, while it still exists.
std::string rule(int n) {
    return std::string(static_cast<size_t>(n), '=');
}

}  // namespace

// Without the conversion hook a "-" stands in the column. The rows put at most one rate in each
// tl_append, so a hook that returns the same buffer each time still prints correctly.
const char* Rlc::tl_rate(uint32_t bytes) const {
    if (m_diag.bps_to_unit == nullptr)
        return "-";
    const int period = m_diag.tl_stat_period != nullptr ? m_diag.tl_stat_period() : 1;
    return m_diag.bps_to_unit(bytes, period);
}

// Appends the row at *total_len and moves it on, so that a row can follow text already there.
// Nothing is written for a null pointer or a length outside the limit, and a type outside 0 to 4
// adds nothing.
void Rlc::print_time_line(int type, char* buf, int* total_len) {
    if (buf == nullptr || total_len == nullptr || *total_len < 0 || *total_len >= kTlTextMax)
        return;
    // Read once, so all groups of this row follow the same selection even if the command changes
    // it meanwhile.
    const uint32_t sel = tl_rlc_func_bitmap;
    const rlc_time_line_stat_t& st = tl_stat_rlc;
    int* len = total_len;
    // The title row is blank padding between " = RLC" and a closing "=". The first group shown
    // gets less padding, because the title already fills six of its columns. The SDU group is 19
    // wide: alone it gets 6 + 12 + 1, and after the 36 columns of OVW the row is 35 + 19 + 1 = 55
    // long.
    if (type == 0) {
        tl_append(buf, len, " = RLC");
        bool padded = false;
        if (sel & kTlOvw) {
            tl_append(buf, len, "%6s %11s %10s", "", "", "");
            padded = true;
        }
        if (sel & kTlSdu) {
            tl_append(buf, len, padded ? "%19s" : "%12s", "");
            padded = true;
        }
        if (sel & kTlTx) {
            tl_append(buf, len, padded ? "%36s %43s %49s" : "%30s %43s %49s", "", "", "");
            padded = true;
        }
        if (sel & kTlTtlTx) {
            tl_append(buf, len, padded ? "%39s %68s %83s" : "%33s %68s %82s", "", "", "");
            padded = true;
        }
        if (sel & kTlRx) {
            tl_append(buf, len, padded ? "%34s %33s %25s" : "%28s %33s %24s", "", "", "");
            padded = true;
        }
        // The last group need not set padded, as nothing after it reads the flag.
        if (sel & kTlTtlRx)
            tl_append(buf, len, padded ? "%52s %51s %37s" : "%46s %51s %36s", "", "", "");
        tl_append(buf, len, "=");
        return;
    }
    // Each row type fills 36 columns here, for example 3 + 10 + 1 + 22 for the name row. A width
    // changed in one row must be changed in the others and in the title's padding. The widths are
    // minimums: a larger number is not cut but shifts the rest of its row.
    if (sel & kTlOvw) {
        switch (type) {
            case 1:
                tl_append(buf, len, " | %-10s %22s", "OVW", rule(11).c_str());
                break;
            case 2:
                tl_append(buf, len, " | %10s %5s %5s %10s", "", "", "", "");
                break;
            case 3:
                tl_append(buf, len, " | %3s %2s %3s %5s %5s %4s/%5s", "cfg", "rl", "res", "dl",
                          "ul", "fail", "txarq");
                break;
            case 4:
                tl_append(buf, len, " | %3d %2u %3u %5s", config_cnt, release_cnt, re_establish_cnt,
                          tl_rate(st.snd_mpdu_bytes));
                // Appended separately from the first rate, since both texts may come from the same
                // buffer of the hook.
                tl_append(buf, len, " %5s", tl_rate(st.rcv_mpdu_bytes));
                tl_append(buf, len, " %4ld/%5ld", static_cast<long>(st.tx_arq_result__fail_cnt),
                          static_cast<long>(st.tx_arq_result__total_cnt));
                break;
            default:
                break;
        }
    }
    if (sel & kTlSdu) {
        switch (type) {
            case 1:
                tl_append(buf, len, " | SDU %12s", rule(12).c_str());
                break;
            case 2:
                tl_append(buf, len, " |%3s |%-7s |%3s", "srb", "drb1", "rb3");
                break;
            case 3:
                tl_append(buf, len, " |%3s |%3s %3s |%3s", "sdu", "sdu", "rtx", "sdu");
                break;
            case 4:
                tl_append(buf, len, " |%3d |%3d %3d |%3d", get_rnti_context__retx_pdu(0),
                          get_rnti_context__tx_sdu(1), get_rnti_context__retx_pdu(1),
                          get_rnti_context__tx_sdu(3));
                break;
            default:
                break;
        }
    }
    // The order of these four calls must match the title row above. The current and total counters
    // share their types, so the flag alone tells the printing method which widths to use.
    if (sel & kTlTx)
        print_time_line_tx(type, buf, len, st.tx_srb1, st.tx_drb1, st.tx_drb3, false);
    if (sel & kTlTtlTx)
        print_time_line_tx(type, buf, len, st.total_tx_srb1, st.total_tx_drb1, st.total_tx_drb3,
                           true);
    if (sel & kTlRx)
        print_time_line_rx(type, buf, len, st.rx_srb1, st.rx_drb1, st.rx_drb3, false);
    if (sel & kTlTtlRx)
        print_time_line_rx(type, buf, len, st.total_rx_srb1, st.total_rx_drb1, st.total_rx_drb3,
                           true);
}

// Prints three blocks per row, for srb1, drb1 and drb3. They are 35, 44 and 51 columns wide for
// the current counts and 39, 69 and 84 for the totals. The total layout has wider numbers and
// leaves out the rate columns.
void Rlc::print_time_line_tx(int type, char* buf, int* len, const rlc_tl_stat__tx_srb1& s1,
                             const rlc_tl_stat__tx_drb1& d1, const rlc_tl_stat__tx_drb3& d3,
                             bool total) {
    if (!total) {
        switch (type) {
            case 1:
                // The leading blank before the '=' line keeps neighbouring groups apart: 28 signs
                // and a blank fill the 29 columns after " | TX ".
                tl_append(buf, len, " | TX %29s", (" " + rule(28)).c_str());
                tl_append(buf, len, "%44s", (" " + rule(43)).c_str());
                tl_append(buf, len, "%51s", (" " + rule(50)).c_str());
                break;
            case 2:
                tl_append(buf, len, " | %-23s %8s", "srb1", "po-retx");
                tl_append(buf, len, " | %-32s %8s", "drb1", "po-retx");
                tl_append(buf, len, " | %-35s %12s", "drb3", "");
                break;
            case 3:
                tl_append(buf, len, " | %3s/%3s %2s %2s %2s %2s %2s |%2s %2s %2s", "sdu", "dis",
                          "tx", "cf", "pd", "re", "ct", "st", "sp", "to");
                tl_append(buf, len, " | %3s/%3s %2s %2s %2s %2s %5s %2s %2s |%2s %2s %2s", "sdu",
                          "dis", "tx", "cf", "fa", "pd", "bps", "re", "ct", "st", "sp", "to");
                tl_append(buf, len, " | %3s %2s %4s %4s %4s %2s |%3s %5s |%2s %2s %2s %2s", "sdu",
                          "du", "s-sf", "f-sf", "t-sf", "dc", "pdu", "bps", "su", "fa", "to", "/s");
                break;
            case 4:
                // Unary plus hands over a plain promoted number, which a variadic call needs
                // wherever a counter is of a class type.
                tl_append(buf, len, " | %3d %3d %2d %2d %2d %2d %2d |%2d %2d %2d", +s1.sdu_rcv_cnt,
                          +s1.sdu_fail_cnt, +s1.sdu_snd_cnt, +s1.sdu_cnf_cnt, +s1.pdu_snd_cnt,
                          +s1.retx_pdu_snd_cnt, +s1.sts_snd_cnt, +s1.poll_retx_start_cnt,
                          +s1.poll_retx_stop_cnt, +s1.poll_retx_timeout_cnt);
                tl_append(buf, len, " | %3d %3d %2d %2d %2d %2d %5s %2d %2d |%2d %2d %2d",
                          +d1.sdu_rcv_cnt, +d1.sdu_fail_cnt, +d1.sdu_snd_cnt, +d1.sdu_cnf_cnt,
                          +d1.sdu_fail_report_cnt, +d1.pdu_snd_cnt, tl_rate(d1.pdu_snd_bytes),
                          +d1.retx_pdu_snd_cnt, +d1.sts_snd_cnt, +d1.poll_retx_start_cnt,
                          +d1.poll_retx_stop_cnt, +d1.poll_retx_timeout_cnt);
                // The pairs under s-sf, f-sf and t-sf use the um counts for the first and the am
                // counts for the other two. A pair such as 12/3 fills its four columns exactly; a
                // second digit after the slash moves the rest of the row by one.
                tl_append(buf, len, " | %3d %2d %2d/%d %2d/%d %2d/%d %2d |%3d %5s |%2d %2d %2d %2d",
                          +d3.sdu_rcv_cnt, +d3.duplicate_sdu_cnt, +d3.sps_succ__um_succ_cnt,
                          +d3.sps_succ__um_fail_cnt, +d3.sps_fail__am_succ_cnt,
                          +d3.sps_fail__am_fail_cnt, +d3.sps_timeout__am_succ_cnt,
                          +d3.sps_timeout__am_fail_cnt, +d3.sdu_fail_report_cnt, +d3.pdu_snd_cnt,
                          tl_rate(d3.pdu_snd_bytes), +d3.sps_succ_cnt, +d3.sps_fail_cnt,
                          +d3.sps_timeout_cnt, +d3.sps_timeout_suspend_cnt);
                break;
            default:
                break;
        }
        return;
    }
    switch (type) {
        case 1:
            tl_append(buf, len, " | TX total %27s", (" " + rule(26)).c_str());
            tl_append(buf, len, "%69s", (" " + rule(68)).c_str());
            tl_append(buf, len, "%84s", (" " + rule(83)).c_str());
            break;
        case 2:
            tl_append(buf, len, " | %-23s %12s", "srb1", "po-retx");
            tl_append(buf, len, " | %-46s %19s", "drb1", "po-retx");
            tl_append(buf, len, " | %-56s %24s", "drb3", "");
            break;
        case 3:
            tl_append(buf, len, " | %3s/%3s %3s %3s %3s %3s |%3s %3s %3s", "sdu", "dis", "tx", "pd",
                      "re", "ct", "st", "sp", "to");
            tl_append(buf, len, " | %6s/%6s %6s %4s %6s %6s %6s |%6s %6s %4s", "sdu", "discrd",
                      "tx", "fail", "pd", "re", "ct", "start", "stop", "tout");
            tl_append(buf, len, " | %6s %6s %-10s %-10s %-7s %4s |%6s |%6s %6s %4s %4s", "sdu",
                      "dup", "succ-s/f", "fail-s/f", "tm-s/f", "fail", "pdu", "succ", "fail",
                      "tout", "(sus");
            break;
        case 4:
            tl_append(buf, len, " | %3d %3d %3d %3d %3d %3d |%3d %3d %3d", +s1.sdu_rcv_cnt,
                      +s1.sdu_fail_cnt, +s1.sdu_snd_cnt, +s1.pdu_snd_cnt, +s1.retx_pdu_snd_cnt,
                      +s1.sts_snd_cnt, +s1.poll_retx_start_cnt, +s1.poll_retx_stop_cnt,
                      +s1.poll_retx_timeout_cnt);
            tl_append(buf, len, " | %6d %6d %6d %4d %6d %6d %6d |%6d %6d %4d", +d1.sdu_rcv_cnt,
                      +d1.sdu_fail_cnt, +d1.sdu_snd_cnt, +d1.sdu_fail_report_cnt, +d1.pdu_snd_cnt,
                      +d1.retx_pdu_snd_cnt, +d1.sts_snd_cnt, +d1.poll_retx_start_cnt,
                      +d1.poll_retx_stop_cnt, +d1.poll_retx_timeout_cnt);
            // The number after each slash is left-aligned and padded behind, so that it stays next
            // to the slash: 1234 and 5 print as "1234/5" with two blanks following, and the next
            // column keeps its place.
            tl_append(buf, len, " | %6d %6d %6d/%-3d %6d/%-3d %4d/%-2d %4d |%6d |%6d %6d %4d %4d",
                      +d3.sdu_rcv_cnt, +d3.duplicate_sdu_cnt, +d3.sps_succ__um_succ_cnt,
                      +d3.sps_succ__um_fail_cnt, +d3.sps_fail__am_succ_cnt,
                      +d3.sps_fail__am_fail_cnt, +d3.sps_timeout__am_succ_cnt,
                      +d3.sps_timeout__am_fail_cnt, +d3.sdu_fail_report_cnt, +d3.pdu_snd_cnt,
                      +d3.sps_succ_cnt, +d3.sps_fail_cnt, +d3.sps_timeout_cnt,
                      +d3.sps_timeout_suspend_cnt);
            break;
        default:
            break;
    }
}

// Works like the transmit rows, with blocks of 34, 34 and 26 columns for the current counts and
// 52, 52 and 38 for the totals. The rate column is present in both layouts.
void Rlc::print_time_line_rx(int type, char* buf, int* len, const rlc_tl_stat__rx_srb1& s1,
                             const rlc_tl_stat__rx_drb1& d1, const rlc_tl_stat__rx_drb3& d3,
                             bool total) {
    // Both formats must take the same eight arguments in the same order, a number, a text and six
    // numbers, because one call below serves either.
    const char* am_row =
        total ? " | %6d %5s %6d %6d %6d |%4d %4d %4d" : " | %3d %5s %3d %3d %3d |%2d %2d %2d";
    switch (type) {
        case 1:
            if (total) {
                tl_append(buf, len, " | RX total %40s", rule(40).c_str());
                tl_append(buf, len, "%52s", (" " + rule(51)).c_str());
                tl_append(buf, len, "%38s", (" " + rule(37)).c_str());
            } else {
                tl_append(buf, len, " | RX %28s", rule(23).c_str());
                tl_append(buf, len, "%34s", (" " + rule(33)).c_str());
                tl_append(buf, len, "%26s", (" " + rule(25)).c_str());
            }
            break;
        case 2:
            if (total) {
                tl_append(buf, len, " | %-34s %14s", "srb1", "reorder");
                tl_append(buf, len, " | %-34s %14s", "drb1", "reorder");
                tl_append(buf, len, " | %-20s %14s", "drb3", "reorder");
            } else {
                tl_append(buf, len, " | %-22s %8s", "srb1", "reorder");
                tl_append(buf, len, " | %-22s %8s", "drb1", "reorder");
                tl_append(buf, len, " | %-14s %8s", "drb3", "reorder");
            }
            break;
        case 3:
            // The srb1 and drb1 blocks have the same columns, so the heading is written twice.
            for (int i = 0; i < 2; i++) {
                if (total)
                    tl_append(buf, len, " | %6s %5s %6s %6s %6s |%4s %4s %4s", "sdu", "bps", "ttl",
                              "pdu", "ctl", "st", "sp", "to");
                else
                    tl_append(buf, len, " | %3s %5s %3s %3s %3s |%2s %2s %2s", "sdu", "bps", "ttl",
                              "pdu", "ctl", "st", "sp", "to");
            }
            if (total)
                tl_append(buf, len, " | %6s %5s %6s |%4s %4s %4s", "sdu", "bps", "pdu", "star",
                          "stop", "tout");
            else
                tl_append(buf, len, " | %3s %5s %3s |%2s %2s %2s", "sdu", "bps", "pdu", "st", "sp",
                          "to");
            break;
        case 4:
            // The braced list compiles only because both addresses have one pointer type, so the
            // srb1 and drb1 structures must stay the same type.
            for (const rlc_tl_stat__rx_srb1* r : {&s1, &d1}) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                // The format is chosen at run time, which is what the warning switched off here is
                // about; the compiler does not check these arguments against it.
                tl_append(buf, len, am_row, +r->sdu_rcv_cnt, tl_rate(r->pdu_rcv_bytes),
                          +r->pdu_total_rcv_cnt, +r->pdu_reassem_rcv_cnt, +r->sts_rcv_cnt,
                          +r->reorder_start_cnt, +r->reorder_stop_cnt, +r->reorder_timeout_cnt);
#pragma GCC diagnostic pop
            }
            // drb3 has a single PDU count where the other two have total, reassembled and status
            // counts, so it cannot use am_row.
            if (total)
                tl_append(buf, len, " | %6d %5s %6d |%4d %4d %4d", +d3.sdu_rcv_cnt,
                          tl_rate(d3.pdu_rcv_bytes), +d3.pdu_rcv_cnt, +d3.reorder_start_cnt,
                          +d3.reorder_stop_cnt, +d3.reorder_timeout_cnt);
            else
                tl_append(buf, len, " | %3d %5s %3d |%2d %2d %2d", +d3.sdu_rcv_cnt,
                          tl_rate(d3.pdu_rcv_bytes), +d3.pdu_rcv_cnt, +d3.reorder_start_cnt,
                          +d3.reorder_stop_cnt, +d3.reorder_timeout_cnt);
            break;
        default:
            break;
    }
}
