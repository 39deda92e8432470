// The time-line columns of the resource log: the scheduler overview and, for the frame before
// the current one, one cell per slot of the downlink and uplink shared channels and of the
// control-channel detections.
#include "mac_resource_log.h"
#include "mac_time_line_text.h"

namespace {

// Data-row widths with five subframes: " |" and " | ra |" before ten cells of five.
constexpr int kMeteringSchWidth = 52;
constexpr int kMeteringCchWidth = 57;

// Twenty labels of five characters, each standing above its data cell. A new cell width has to be
// carried into the cells, the fill counts and the metering widths too.
const char kSlotTitle[] =
    "  0-0  0-1  1-0  1-1  2-0  2-1  3-0  3-1  4-0  4-1  5-0  5-1  6-0  6-1  7-0  7-1  8-0  8-1  "
    "9-0  9-1";

// Picks the half of the other parity: frame 7 has parity 1, so half 0, holding frame 6, is shown.
int shown_frame(const MacResourceLogView& v) {
    return 1 - (((v.frame % MAC_RES_LOG_FRAMES) + MAC_RES_LOG_FRAMES) % MAC_RES_LOG_FRAMES);
}

// Subframes from the first relay subframe on get no cell, so a start of 6 prints subframes 0 to 5.
// The result bounds a table index, hence the limits at 0 and MAC_NUM_SUBFRAME.
int shown_subframes(const MacResourceLogView& v) {
    if (v.start_relay_subfr < 0)
        return 0;
    return v.start_relay_subfr < MAC_NUM_SUBFRAME ? v.start_relay_subfr : MAC_NUM_SUBFRAME;
}

// The shared-channel cell of a transmission or reception record.
template <typename Record>
void sch_cell(MacTlText& out, const Record& r) {
    // An empty entry still takes five characters to hold the column. The id is cut to its low 12
    // bits: id 0x102A, result 0 and mcs 7 print as " 2A.7".
    if (r.equip_id == 0)
        out.Fill(' ', 5);
    else
        out.Put(" %2X%c%1X", r.equip_id & 0xFFFu, r.result != 0 ? 'x' : '.', r.mcs);
}

// One body serves both directions, because sch_cell needs just equip_id, result and mcs, which
// both record types have.
template <typename Record>
int sch_time_line(
    const char* name,
    const Record (&table)[MAC_RES_LOG_FRAMES][MAC_NUM_SUBFRAME][MAC_NUM_SLOT][MAC_RES_LOG_ENTRIES],
    int line, char* ptr, int max_len, const MacResourceLogView& v) {
    MacTlText out(ptr, max_len);
    switch (line) {
        case 0:
            // The full width: 2 for the bar and 20 cells of 5. The next row reaches it with 13
            // characters around a nine-letter name plus 89.
            out.Fill(' ', 102);
            break;
        case 1:
            out.Put(" | %s ", name);
            out.Fill('=', 89);
            break;
        case 2:
            out.Put(
                " |         equip_id(hex), ack(o,x), mcs(hex)                 equip_id(hex), "
                "ack(o,x), mcs(hex)        ");
            break;
        case 3:
            out.Put(" |%s", kSlotTitle);
            break;
        default: {
            out.Put(" |");
            const int f = shown_frame(v);
            // Each cell shows entry 0 of its slot; further records of the slot do not appear.
            for (int sf = 0; sf < shown_subframes(v); sf++)
                for (int sl = 0; sl < MAC_NUM_SLOT; sl++)
                    sch_cell(out, table[f][sf][sl][0]);
            break;
        }
    }
    // Applied after the switch, so title and data rows are shortened alike and stay aligned.
    if (v.metering)
        out.CutTo(kMeteringSchWidth);
    return out.Length();
}

}  // namespace

// Each row is 12 characters wide; the data row is 3 + 3 + 1 + 2 + 1 + 2 as long as the counts fit
// their fields.
int GatewayMacResourceLog::GetTimeLine(int line, char* ptr, int max_len,
                                       const MacResourceLogView& v) const {
    MacTlText out(ptr, max_len);
    switch (line) {
        case 0:
            out.Fill(' ', 12);
            break;
        case 1:
            out.Put(" | MAC =====");
            break;
        case 2:
            out.Put(" | scheduler");
            break;
        case 3:
            out.Put(" | num dl ul");
            break;
        default:
            out.Put(" | %3d %2d %2d", v.num_context, v.dl_queue, v.ul_queue);
            break;
    }
    return out.Length();
}

int GatewayMacResourceLog::Get_DLSCH_TimeLine(int line, char* ptr, int max_len,
                                              const MacResourceLogView& v) const {
    return sch_time_line("MAC-DLSCH", dlsch, line, ptr, max_len, v);
}

int GatewayMacResourceLog::Get_ULSCH_TimeLine(int line, char* ptr, int max_len,
                                              const MacResourceLogView& v) const {
    return sch_time_line("MAC-ULSCH", ulsch, line, ptr, max_len, v);
}

int GatewayMacResourceLog::Get_CCH_TimeLine(int line, char* ptr, int max_len,
                                            const MacResourceLogView& v) const {
    MacTlText out(ptr, max_len);
    switch (line) {
        case 0:
            // 7 characters for the preamble column and 20 cells of 5; the title row gets there
            // with 13 + 94.
            out.Fill(' ', 107);
            break;
        case 1:
            out.Put(" | MAC-ULCCH ");
            out.Fill('=', 94);
            break;
        case 2:
            out.Put(
                " | ra |   sr:det_num   cqi:eqiup_id(hex) ta ulsnr/2(hex)                 "
                "                                  ");
            break;
        case 3:
            out.Put(" | det|%s", kSlotTitle);
            break;
        default: {
            const int f = shown_frame(v);
            out.Put(" | %2d |", rach[f]);
            for (int sf = 0; sf < shown_subframes(v); sf++) {
                for (int sl = 0; sl < MAC_NUM_SLOT; sl++) {
                    const mac_res_log_cch_t& r = cch[f][sf][sl][0];
                    // The SR test has to come before the device branch, which would print the
                    // all-ones id as a device fff.
                    if (r.equip_id == 0) {
                        out.Put("   . ");
                    } else if (r.equip_id == MAC_RES_LOG_SR) {
                        out.Put("  %2d ", r.ul_snr);
                    } else {
                        // Limited to 0 to 2 because it indexes the three signs: -3 gives '-', 1
                        // gives '/' and 5 gives '+'.
                        const int ta = r.ta < 0 ? 0 : (r.ta > 2 ? 2 : r.ta);
                        // A level below 1 prints as 0, since 1 / 2 is 0, and 13 prints as 6. A
                        // negative value would come out of %X as a long run of digits.
                        const int u = r.ul_snr < 1 ? 1 : r.ul_snr;
                        out.Put(" %2x%c%1X", r.equip_id & 0xFFFu, "-/+"[ta], u / 2);
                    }
                }
            }
            break;
        }
    }
    if (v.metering)
        out.CutTo(kMeteringCchWidth);
    return out.Length();
}
