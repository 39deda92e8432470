// PDCP's columns of the time-line report.
#include <stdarg.h>
#include <stdio.h>

#include "pdcp_task.h"

namespace {

// append() measures the room left against this size and not against anything the caller passes, so
// a buffer handed to print_time_line() has to hold at least this many bytes.
constexpr int kTimeLineBuffLen = 4080;

// Appends one piece at buf + *len within the report's buffer; a piece that does not fit is cut.
__attribute__((format(printf, 3, 4))) void append(char* buf, int* len, const char* fmt, ...) {
    // A negative length would put the write position in front of the buffer.
    if (*len < 0)
        *len = 0;
    const int room = kTimeLineBuffLen - *len;
    // One byte of room holds just the terminator, so at *len 4079 further pieces are dropped.
    if (room <= 1)
        return;
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf + *len, static_cast<size_t>(room), fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole piece would have had, not what it stored. With *len
    // 4075 the room is 5; a piece of 7 characters stores 4, and *len moves by room - 1 to 4079,
    // onto the terminator.
    if (n > 0)
        *len += n < room ? n : room - 1;
}

}  // namespace

void Pdcp::print_time_line(int type, char* buf, int* total_len) {
    if (buf == nullptr || total_len == nullptr)
        return;
    const uint32_t bits = tl_func_bitmap();
    const bool period = (bits & PDCP_TL_PERIOD) != 0;
    const bool total = (bits & PDCP_TL_TOTAL) != 0;
    const pdcp_time_line_stat_t& tl = tl_stat();
    // One call appends one row: 0 the title, 1 to 3 the headings, 4 the values. The widths have to
    // agree across rows: the period group takes 18 characters and the total group 25 in each of
    // rows 1 to 4, so a width changed in one row must be changed in the others.
    switch (type) {
        case 0:
            append(buf, total_len, "%7s", " = PDCP");
            if (period)
                append(buf, total_len, "%11s", "");
            if (total)
                append(buf, total_len, period ? "%24s" : "%17s", "");
            append(buf, total_len, "=");
            break;
        case 1:
            if (period)
                append(buf, total_len, " | %15s", "TX ========");
            if (total)
                append(buf, total_len, " | %22s", "TX TOTAL =============");
            break;
        case 2:
            if (period) {
                append(buf, total_len, " | %-9s", "drb1");
                append(buf, total_len, " | %-3s", "rb3");
            }
            if (total) {
                append(buf, total_len, " | %-13s", "drb1");
                append(buf, total_len, " | %-6s", "drb3");
            }
            break;
        case 3:
            if (period) {
                append(buf, total_len, " | %2s %2s %3s", "on", "sp", "pdu");
                append(buf, total_len, " | %3s", "sps");
            }
            if (total) {
                append(buf, total_len, " | %6s %6s", "on-dem", "sps");
                append(buf, total_len, " | %6s", "sps");
            }
            break;
        case 4:
            if (period) {
                // The pdu column reads the totals record even in the period group, because that
                // counter is a present level and not a count per period: with 10 SDUs parked it
                // shows 10.
                append(buf, total_len, " | %2u %2u %3lu", tl.tx_drb1.on_demand_rcv_cnt.load(),
                       tl.tx_drb1.sps_rcv_cnt.load(),
                       static_cast<unsigned long>(tl.total_tx_drb1.saved_pdu_cnt));
                append(buf, total_len, " | %3u", tl.tx_drb3.sdu_rcv_cnt.load());
            }
            if (total) {
                append(buf, total_len, " | %6u %6u", tl.total_tx_drb1.on_demand_rcv_cnt.load(),
                       tl.total_tx_drb1.sps_rcv_cnt.load());
                append(buf, total_len, " | %6u", tl.total_tx_drb3.sdu_rcv_cnt.load());
            }
            break;
        default:
            break;
    }
}
