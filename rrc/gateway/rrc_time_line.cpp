// The RRC's columns of the time line: messages sent (TX), received (RX) and the running totals
// of re-establishment causes (REEST).
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "gateway_rrc.h"
#include "rrc_time_line_stat.h"

namespace {

// Appends one piece within the room left in the line, then takes the length from the text.
void piece(char* buf, int* total_len, const char* fmt, ...) {
    // Keeps the subtraction below from going wrong: a length past the room would become a huge
    // size_t, and a negative one would write ahead of the buffer.
    if (*total_len < 0 || *total_len >= TL_LINE_ROOM)
        return;
    va_list ap;
    va_start(ap, fmt);
    // The return value is no use as a length, since it counts the characters a cut piece would
    // have needed. A line that fills up measures TL_LINE_ROOM - 1, and later pieces then have room
    // for the terminator only.
    vsnprintf(buf + *total_len, static_cast<size_t>(TL_LINE_ROOM - *total_len), fmt, ap);
    va_end(ap);
    *total_len = static_cast<int>(strnlen(buf, TL_LINE_ROOM));
}

}  // namespace

// Appends one row at *total_len, which must hold the length of the text already in buf. The rows
// line up only while their widths agree: TX takes 20 characters, RX 12 and REEST 18, so a width
// changed in one case has to change in the others.
void GatewayRrc::print_time_line(const rrc_time_line_stat_t& s, uint32_t bitmap, int type,
                                 char* buf, int* total_len) {
    if (buf == nullptr || total_len == nullptr)
        return;
    const bool tx = (bitmap & RRC_TL_TX) != 0;
    const bool rx = (bitmap & RRC_TL_RX) != 0;
    const bool reest = (bitmap & RRC_TL_REEST) != 0;
    switch (type) {
        case 0:
            piece(buf, total_len, " = RRC");
            if (tx)
                piece(buf, total_len, "%14s", "");
            // The title's 6 characters use up part of the first group present. RX alone is padded
            // by 6 to reach its 12; after TX it needs all 12.
            if (rx)
                piece(buf, total_len, "%*s", tx ? 12 : 6, "");
            // One short of the group's width, because the closing "=" fills the last place: 17 + 1
            // = 18, or 6 + 11 + 1 when REEST stands alone.
            if (reest)
                piece(buf, total_len, "%*s", tx || rx ? 17 : 11, "");
            piece(buf, total_len, "=");
            break;
        case 1:
            if (tx)
                piece(buf, total_len, " | TX %14s", "==============");
            if (rx)
                piece(buf, total_len, " | RX %6s", "======");
            if (reest)
                piece(buf, total_len, " | REEST %9s", "=");
            break;
        case 2:
            if (tx)
                piece(buf, total_len, " | %-17s", "");
            if (rx)
                piece(buf, total_len, " | %-9s", "");
            if (reest)
                piece(buf, total_len, " | %-15s", "");
            break;
        case 3:
            if (tx)
                piece(buf, total_len, " | %2s %2s %5s %5s", "m6", "m8", "i_s", "i_f");
            if (rx)
                piece(buf, total_len, " | %2s %2s %3s", "m5", "m7", "rst");
            if (reest)
                piece(buf, total_len, " | %3s %3s %3s %3s", "cqi", "rlc", "rei", "rej");
            break;
        case 4:
            // The widths are minimums: a count of 100 in a two-character column pushes the rest of
            // the row right.
            if (tx)
                piece(buf, total_len, " | %2d %2d %5d %5d", s.tx_message.m6_cnt.load(),
                      s.tx_message.m8_cnt.load(), s.tx_message.info_succ_cnt.load(),
                      s.tx_message.info_fail_cnt.load());
            if (rx)
                piece(buf, total_len, " | %2d %2d %3d", s.rx_message.m5_cnt.load(),
                      s.rx_message.m7_cnt.load(), s.rx_message.re_est_cnt.load());
            if (reest)
                piece(buf, total_len, " | %3d %3d %3d %3d", s.total_reest.cqi_over_cnt.load(),
                      s.total_reest.rlc_retx_over_cnt.load(),
                      s.total_reest.mac_reest_ind_cnt.load(),
                      s.total_reest.mac_reest_ind__reject_cnt.load());
            break;
        default:
            break;
    }
}
