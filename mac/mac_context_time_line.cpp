// A device's columns of the time line: radio figures, the period's traffic and error rates and
// the ARQ results of its common and master parts.
#include "mac_context.h"
#include "mac_time_line_text.h"

namespace {

// Per mille of the re-sent share, 0 without any.
int error_rate(int32_t sent, int32_t resent) {
    // Widened to 64 bits so that neither the sum nor the multiplication by 1000 can overflow. 190
    // sent and 10 re-sent give 1000 * 10 / 200 = 50.
    const int64_t all = static_cast<int64_t>(sent) + resent;
    return all > 0 ? static_cast<int>(1000 * static_cast<int64_t>(resent) / all) : 0;
}

}  // namespace

// Writes one row per call and returns its length. Behind a relay master_common is the relay's, so
// such a device shows the relay's radio figures and traffic, with its own ARQ counts.
int MacContext::GetMasterTimeLine(int line, char* ptr, int max_len) {
    if (master == nullptr || master_common == nullptr || master->state == MAC_STATE_SYNC)
        return 0;
    MacTlText out(ptr, max_len);
    MacCommonContext& c = *master_common;
    switch (line) {
        case 0:
            // 87 blanks match the width of the other title rows and of a data row whose values fit
            // their fields.
            out.Fill(' ', 87);
            break;
        case 1:
            out.Put(
                " | PHY[0x%03x]==================== ================== ========= "
                "========================",
                rnti);
            break;
        case 2:
            out.Put(
                " | rx   cqi/sch | snr   mcs offset| dl    ul     sps |   BLER  |   TxARQ   | "
                "  RxARQ   ");
            break;
        case 3:
            out.Put(
                " |PHR  sig  nos |dl ul dl ul dl ul|su er su er  rx er|  dl   ul|fail   succ|"
                "fail   succ");
            break;
        default: {
            const MacStatistics& s = c.statistics;
            const MacStatistics& o = c.old_statistics;
            // The counters keep running, so the period's traffic is the difference from the last
            // copy: 500 now and 450 then give 50.
            const int32_t tx = s.txCount - o.txCount;
            const int32_t retx = s.reTxCount - o.reTxCount;
            const int32_t rx = s.rxCount - o.rxCount;
            const int32_t rerx = s.reRxCount - o.reRxCount;
            const int dl = error_rate(tx, retx);
            const int ul = error_rate(rx, rerx);
            // The rates are per mille and printed as per cent with one decimal: 50 shows as 5.0.
            // The ARQ counts are printed as they stand, not per period.
            out.Put(
                " |%3d %4d %4d |%2d %2d %2d %2d %2d %2d|%2d %2d %2d %2d %3d %2d|%2d.%d %2d.%d|"
                "%4d %6d|%4d %6d",
                c.rx_phr, c.sch__pow_sig_db, c.sch__pow_nos_db, c.dl_snr.load(), c.ul_snr.load(),
                c.dl_mcs.load(), c.ul_mcs.load(), c.dl_mcs_offset, c.ul_mcs_offset, tx, retx, rx,
                rerx, s.spsRxCount - o.spsRxCount, s.spsRxCrcCount - o.spsRxCrcCount, dl / 10,
                dl % 10, ul / 10, ul % 10, static_cast<int>(master->tx_arq.arq_fail_count),
                static_cast<int>(master->tx_arq.arq_succ_count),
                static_cast<int>(master->rx_arq.arq_fail_count),
                static_cast<int>(master->rx_arq.arq_succ_count));
            // Must follow the output, which still reads o. Printing the data row twice therefore
            // shows the second time only what came in between.
            c.old_statistics = s;
            break;
        }
    }
    return out.Length();
}
