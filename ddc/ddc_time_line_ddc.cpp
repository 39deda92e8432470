// DDC's columns of the time-line report: four groups selected by tl_ddc_func_bitmap, in the
// order link (bit 31), link totals (29), application (30), application totals (28).
#include "ddc_task.h"
#include "ddc_time_line_text.h"
#include "ddc_timer.h"

namespace {

// The same bits as in kDdcKeywords, where "vorel" sets the link bit and "app" the application bit;
// change them in both places.
constexpr uint32_t kLink = 1u << 31;
constexpr uint32_t kApp = 1u << 30;
constexpr uint32_t kLinkTotal = 1u << 29;
constexpr uint32_t kAppTotal = 1u << 28;

// Gives the type that %lu expects, whatever type uint32_t is on the platform. Its parameter also
// turns an atomic counter into a plain number, which a variadic call would not do.
unsigned long ul(uint32_t v) {
    return static_cast<unsigned long>(v);
}

// The values of one link group. Both formats of a call take the same arguments, so they must agree
// in number and type of conversions and differ only in width. The widths are minimums: a count of
// 1000 in a "%3lu" field pushes the rest of the row one place to the right.
void vorel_values(char* buf, int* len, const ddc_tl_stat__vorel_tx_t& tx,
                  const ddc_tl_stat__vorel_rx_t& rx, bool total) {
    ddc_tl_append(buf, len, total ? " | %6lu" : " | %3lu", ul(tx.data_req_cnt));
    ddc_tl_append(buf, len, total ? " | %2u %2u" : " | %u %u", rx.reg_ind_cnt.load(),
                  rx.dereg_ind_cnt.load());
    ddc_tl_append(buf, len, total ? " | %6lu %6lu" : " | %3lu %3lu", ul(rx.data_cnf_cnt),
                  ul(rx.data_ind_cnt));
}

// Prints the application's sent counters before the received ones, in the order of the names in
// title row 3. The 16-bit counters are read with load(), because a variadic call needs the plain
// value.
void app_values(char* buf, int* len, const ddc_tl_stat__app_tx_t& tx,
                const ddc_tl_stat__app_rx_t& rx, bool total) {
    ddc_tl_append(buf, len, total ? " | %6u %6u %2u %2u" : " | %u %u %u %u",
                  tx.ca_setup_req_cnt.load(), tx.echo_req_cnt.load(), tx.reg_ind_cnt.load(),
                  tx.dereg_ind_cnt.load());
    ddc_tl_append(buf, len, total ? " | %6lu %6lu %6lu" : " | %3lu %3lu %3lu", ul(tx.data_cnf_cnt),
                  ul(tx.data_cnf_fail_cnt), ul(tx.data_ind_cnt));
    ddc_tl_append(buf, len, total ? " | %6u %6u %2u %2u" : " | %u %u %u %u",
                  rx.ca_setup_rsp_cnt.load(), rx.echo_rsp_cnt.load(), rx.reg_rsp_cnt.load(),
                  rx.dereg_rsp_cnt.load());
    ddc_tl_append(buf, len, total ? " | %6lu %6lu" : " | %3lu %3lu", ul(rx.data_req_cnt),
                  ul(rx.data_req_succ_cnt));
}

}  // namespace

// Appends DDC's part of one row: types 0 to 3 are title rows, 4 is the values, and any other type
// adds nothing. It is called once per row type and keeps nothing between calls, so each row works
// out its layout from the selection anew.
void Ddc::print_time_line(int type, char* buf, int* total_len) {
    if (buf == nullptr || total_len == nullptr || m_timerInterface == nullptr)
        return;
    // Read once, so that all groups of this row follow the same selection even if a command
    // changes it meanwhile.
    const uint32_t bits = m_timerInterface->tl_ddc_func_bitmap;
    const bool link = (bits & kLink) != 0;
    const bool link_total = (bits & kLinkTotal) != 0;
    const bool app = (bits & kApp) != 0;
    const bool app_total = (bits & kAppTotal) != 0;
    const ddc_time_line_stat_t& s = m_timerInterface->tl_stat_ddc;
    switch (type) {
        case 0: {
            // " = DDC" and the closing "=" take 7 characters, which the first group shown has to
            // give up. The link group is 22 wide in the value row (6 + 6 + 10), hence 15 blanks
            // here.
            ddc_tl_append(buf, total_len, " = DDC");
            bool before = false;
            if (link) {
                ddc_tl_append(buf, total_len, "%15s", "");
                before = true;
            }
            // Behind another group the link totals fill their full width of 33 (9 + 8 + 16); as
            // the first group they fill 33 - 7 = 26.
            if (link_total) {
                ddc_tl_append(buf, total_len, before ? "%33s" : "%26s", "");
                before = true;
            }
            if (app) {
                ddc_tl_append(buf, total_len, before ? "%36s" : "%29s", "");
                before = true;
            }
            // The same rule for the application totals: 83 wide, or 76 when they stand alone.
            if (app_total)
                ddc_tl_append(buf, total_len, before ? "%83s" : "%76s", "");
            ddc_tl_append(buf, total_len, "=");
            break;
        }
        case 1:
            if (link)
                ddc_tl_append(buf, total_len, " | Vorel %13s", "=============");
            if (link_total)
                ddc_tl_append(buf, total_len, " | Vorel Total %18s", "==================");
            if (app)
                ddc_tl_append(buf, total_len, " | App %29s", "===========================");
            // The ruler is shorter than its field and is padded with blanks on the left; together
            // with the 13 characters of " | App Total " the 70 make up the group's 83.
            if (app_total)
                ddc_tl_append(buf, total_len, " | App Total %70s",
                              "==============================================");
            break;
        case 2:
            if (link) {
                ddc_tl_append(buf, total_len, " | %-3s", "tx");
                ddc_tl_append(buf, total_len, " | %-13s", "rx");
            }
            if (link_total) {
                ddc_tl_append(buf, total_len, " | %-6s", "tx_ttl");
                ddc_tl_append(buf, total_len, " | %-21s", "rx_ttl");
            }
            if (app) {
                ddc_tl_append(buf, total_len, " | %-17s", "tx");
                ddc_tl_append(buf, total_len, " | %-13s", "rx");
            }
            if (app_total) {
                // "tx_ttl" spans two blocks of the value row, 22 + 23 = 45 characters with its " |
                // ", and "rx_ttl" the other two, 22 + 16 = 38.
                ddc_tl_append(buf, total_len, " | %-42s", "tx_ttl");
                ddc_tl_append(buf, total_len, " | %-35s", "rx_ttl");
            }
            break;
        // The names use the field widths and separators of the value row, so a width changed in
        // vorel_values() or app_values() has to change here as well.
        case 3:
            if (link) {
                ddc_tl_append(buf, total_len, " | %3s", "req");
                ddc_tl_append(buf, total_len, " | %s %s", "r", "d");
                ddc_tl_append(buf, total_len, " | %3s %3s", "cnf", "ind");
            }
            if (link_total) {
                ddc_tl_append(buf, total_len, " | %6s", "req");
                ddc_tl_append(buf, total_len, " | %2s %2s", "rg", "dg");
                ddc_tl_append(buf, total_len, " | %6s %6s", "cnf", "ind");
            }
            if (app) {
                ddc_tl_append(buf, total_len, " | %s %s %s %s", "c", "e", "r", "d");
                ddc_tl_append(buf, total_len, " | %3s %3s %3s", "cnf", "/fa", "ind");
                ddc_tl_append(buf, total_len, " | %s %s %s %s", "c", "e", "r", "d");
                ddc_tl_append(buf, total_len, " | %3s %3s", "req", "suc");
            }
            if (app_total) {
                ddc_tl_append(buf, total_len, " | %6s %6s %2s %2s", "ca_set", "echo", "re", "de");
                ddc_tl_append(buf, total_len, " | %6s %6s %6s", "cnf", "/fail", "ind");
                ddc_tl_append(buf, total_len, " | %6s %6s %2s %2s", "ca_set", "echo", "rg", "dg");
                ddc_tl_append(buf, total_len, " | %6s %6s", "req", "/suc");
            }
            break;
        // The last argument picks the wide formats for the totals, which grow on while the
        // per-period counts start again from 0 after each report.
        case 4:
            if (link)
                vorel_values(buf, total_len, s.vorel_tx, s.vorel_rx, false);
            if (link_total)
                vorel_values(buf, total_len, s.vorel_tx_total, s.vorel_rx_total, true);
            if (app)
                app_values(buf, total_len, s.app_tx, s.app_rx, false);
            if (app_total)
                app_values(buf, total_len, s.app_tx_total, s.app_rx_total, true);
            break;
        default:
            break;
    }
}
