// The SPS slot maps' reports.
#include "rrc_sps_report.h"

#include <stdio.h>

#include <string>

#include "mw_print.h"

// Switches the console to bold cyan until SPS_RESET. A summary opens with one and closes with the
// other, so a return placed between them would leave later console output coloured.
#define SPS_CYAN "\033[1;36m"
#define SPS_RESET "\033[0m"

namespace {

// Size of the per-owner count arrays, so a C-RNTI must be below 1024 to index them.
constexpr int kMaxRnti = 1024;
const char kDash[] = "----------------------------\n";

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The view held to the maps' bounds.
RrcSpsReportView bounded(const RrcSpsReportView& v) {
    // Works on a copy, so the caller's view stays as it was. The three subframe offsets pass
    // through unclamped, which is why the code that subtracts them has to test the resulting index
    // before reading a relay map.
    RrcSpsReportView b = v;
    b.period = clamp(v.period, 1, SPS_MAX_FRAMES);
    b.carriers = clamp(v.carriers, 0, SPS_CARRIERS);
    b.main_sf = clamp(v.main_sf, 0, SPS_MAIN_SUBFRAMES);
    b.relay_sf = clamp(v.relay_sf, 0, SPS_RELAY_SUBFRAMES);
    // This is a loop count and not a map size, so it may exceed the relay SPS subframes;
    // show_relay_sps_slot tests the index it derives for each step.
    b.num_sf_relay = clamp(v.num_sf_relay, 0, 32);
    b.rach_interval = v.rach_interval < 0 ? 0 : v.rach_interval;
    return b;
}

// Without a callback no C-RNTI has a context, and the per-device list comes out empty.
bool has_context(const RrcSpsReportView& v, int rnti) {
    return v.has_context != nullptr && v.has_context(v.owner, static_cast<uint16_t>(rnti));
}

// A zero total, as with no carriers, gives 0.0 instead of a division by zero. For 30 of 400 the
// result is 7.50.
double percent(int count, int total) {
    return total > 0 ? 100.0 * count / total : 0.0;
}

// The format may use one or two ints: with one, b is passed as 0 and snprintf ignores it. Text
// beyond 63 characters is cut; the widest cell used here, a space and 40 columns, fits.
void append(std::string& line, const char* format, int a, int b = 0) {
    char cell[64];
    snprintf(cell, sizeof(cell), format, a, b);
    line += cell;
}

// Used items of a map over the view's frames, subframes, slots and carriers; per owner C-RNTI
// into per_rnti (kMaxRnti entries) when given.
template <typename Map>
int count_used(const Map& map, const RrcSpsReportView& v, int subframes, int* per_rnti,
               bool low_rnti_only) {
    // Expects a bounded view, and a subframes value within the map's second dimension, as neither
    // is checked here. Counts are added to per_rnti, so the caller must zero it first.
    int used = 0;
    for (int f = 0; f < v.period; ++f)
        for (int i = 0; i < subframes; ++i)
            for (int s = 0; s < 2; ++s)
                for (int c = 0; c < v.carriers; ++c) {
                    const GatewaySlotItem& it = map[f][i][s][c];
                    if (!it.m_used)
                        continue;
                    // With low_rnti_only set, a used slot whose owner is outside 1..30 is missing
                    // from the total as well as from per_rnti.
                    if (low_rnti_only && (it.m_crnti < 1 || it.m_crnti > 30))
                        continue;
                    ++used;
                    // An owner of 1024 or more still counts in the total but has no entry, so the
                    // entries can add up to less than the returned value.
                    if (per_rnti != nullptr && it.m_crnti < kMaxRnti)
                        ++per_rnti[it.m_crnti];
                }
    return used;
}

// period_format must hold exactly one int conversion, for period. With 30 used of 400 it prints
// 7.50% used, then 370 and 92.50% remained.
void print_usage(const char* title, const char* period_format, int period, int used, int total) {
    const double p = percent(used, total);
    mw_printf(SPS_CYAN "%s", title);
    mw_printf("%s", kDash);
    mw_printf(period_format, period);
    mw_printf("  used        : %d(%.2f%%)\n", used, p);
    mw_printf("  remained    : %d(%.2f%%)\n", total - used, 100.0 - p);
    mw_printf("  total       : %d\n", total);
    mw_printf("%s" SPS_RESET, kDash);
}

// The ten-frame grid of one map: rows per carrier, cells per subframe and slot.
template <typename Cell>
void print_ten_frame_grid(const RrcSpsReportView& v, Cell cell) {
    // Draws whole blocks of ten frames: a period of 25 gives frames 0 to 19, and one below ten
    // gives no grid. This also keeps start + k below the period, so the cell callback can index
    // the map with it.
    for (int block = 0; block < v.period / 10; ++block) {
        const int start = block * 10;
        for (int c = 0; c < v.carriers; ++c) {
            std::string line;
            if (c == 0) {
                append(line, "frame[%3d]", start);
                for (int k = 0; k < 10; ++k)
                    append(line, " %20d", k);
            }
            char head[32];
            // The leading newline ends the frame heading on carrier 0 and the previous carrier's
            // row on the others.
            snprintf(head, sizeof(head), "\n%9s%d ", "ca", c);
            line += head;
            for (int k = 0; k < 10; ++k) {
                cell(line, start + k, c);
                line += ' ';
            }
            mw_puts(line.c_str());
        }
        mw_puts("\n");
    }
}

// Lists C-RNTIs that have a context, even with zero slots. Slots of an owner without a context
// show up in the totals but not here. Both arrays need kMaxRnti entries; a null relay selects the
// single-count form.
void print_per_rnti(const RrcSpsReportView& v, const int* main, const int* relay) {
    for (int r = 1; r < kMaxRnti; ++r) {
        if (!has_context(v, r))
            continue;
        if (relay == nullptr)
            mw_printf("rnti=%d num_of_slot=%d \n", r, main[r]);
        else
            mw_printf("rnti=%d main=%d relay=%d\n", r, main[r], relay[r]);
    }
}

// The maps are laid out with the SPS allocation: until then a report says so.
bool no_maps(const RrcSpsReportView& v) {
    // Must be asked before v.maps is dereferenced, and the report must stop when it returns true.
    if (v.maps != nullptr)
        return false;
    mw_printf("no SPS slot map laid out\n");
    return true;
}

}  // namespace

void show_sps_slot_used(const RrcSpsReportView& view) {
    const RrcSpsReportView v = bounded(view);
    if (no_maps(v))
        return;
    // Unlike the relay summary, this one counts owners 1 to 30 only. The total is a fixed 10 slots
    // per frame and carrier, whatever main_sf is: 2 carriers over 20 frames give 400.
    const int used = count_used(v.maps->main(), v, v.main_sf, nullptr, true);
    print_usage("Main SPS\n", "  sps_period  : %d\n", v.period, used, v.carriers * v.period * 10);
}

void show_relay_sps_slot_used(const RrcSpsReportView& view) {
    const RrcSpsReportView v = bounded(view);
    if (no_maps(v))
        return;
    const int used = count_used(v.maps->relay(), v, v.relay_sf, nullptr, false);
    mw_printf("-------------------------------------------\n");
    mw_printf(
        "\n  "
        "=========================================================================================="
        "=="
        "\n\n");
    // The relay total takes 4 slots per frame and carrier, so 2 carriers over 20 frames give 160.
    print_usage("RELAY SPS\n", "  sps_period  : %ds\n", v.period, used, v.carriers * v.period * 4);
}

void show_main_sps_slot(const RrcSpsReportView& view) {
    const RrcSpsReportView v = bounded(view);
    if (no_maps(v))
        return;
    const MainSpsMap& map = v.maps->main();
    print_ten_frame_grid(v, [&](std::string& line, int f, int c) {
        for (int i = 0; i < v.main_sf; ++i)
            for (int s = 0; s < 2; ++s) {
                const GatewaySlotItem& it = map[f][i][s][c];
                // A used slot shows owner then sender in hex without padding: owner 0x1 and sender
                // 0x2 print "12", the same width as the free mark. Larger values widen the cell.
                if (it.m_used)
                    append(line, "%01X%01X", it.m_crnti, it.m_dev_rnti);
                else
                    line += " X";
            }
    });
    // Static storage keeps the array off the stack, but the counts survive the call, so they are
    // zeroed each time and two calls must not overlap.
    static int per_rnti[kMaxRnti];
    for (int& n : per_rnti)
        n = 0;
    const int used = count_used(map, v, v.main_sf, per_rnti, false);
    print_per_rnti(v, per_rnti, nullptr);
    const int total = v.carriers * v.period * 10;
    mw_printf(SPS_CYAN "%s", kDash);
    mw_printf("  sps_period =%d\n", v.period);
    mw_printf("  main :used=%4d/%4d remained=%4d\n", used, total, total - used);
    mw_printf("%s" SPS_RESET, kDash);
}

void show_relay_sps_slot(const RrcSpsReportView& view) {
    const RrcSpsReportView v = bounded(view);
    if (no_maps(v))
        return;
    const RelaySpsMap& map = v.maps->relay();
    print_ten_frame_grid(v, [&](std::string& line, int f, int c) {
        for (int i = 0; i < v.num_sf_relay; ++i) {
            // Turns a relay subframe into an index of the relay map. With relay_start 2 and
            // relay_offset 3, i = 0 gives -1, drawn as a dash per slot, and i = 1 gives index 0.
            const int idx = v.relay_start + i - v.relay_offset;
            for (int s = 0; s < 2; ++s) {
                if (idx < 0) {
                    line += '-';
                    continue;
                }
                // Subframes past the relay SPS region add nothing to the row, and the test keeps
                // the read inside the map.
                if (idx >= v.relay_sf)
                    continue;
                const GatewaySlotItem& it = map[f][idx][s][c];
                if (it.m_used)
                    append(line, "%01x%01x", it.m_crnti, it.m_dev_rnti);
                else
                    line += " X";
            }
        }
    });
    static int per_rnti[kMaxRnti];
    for (int& n : per_rnti)
        n = 0;
    // The per-device counts cover at most the first two relay subframes, the ones find_relay_item
    // can read. The used figure below is counted separately over all relay_sf subframes.
    count_used(map, v, v.relay_sf < 2 ? v.relay_sf : 2, per_rnti, false);
    print_per_rnti(v, per_rnti, nullptr);
    const int used = count_used(map, v, v.relay_sf, nullptr, false);
    const int total = v.carriers * v.period * 4;
    mw_printf(SPS_CYAN "%s", kDash);
    mw_printf("  sps_period =%d\n", v.period);
    mw_printf("  relay :used=%4d/%4d remained=%4d\n", used, total, total - used);
    mw_printf("%s" SPS_RESET, kDash);
}

void show_sps_slot(const RrcSpsReportView& view) {
    const RrcSpsReportView v = bounded(view);
    // Tested before the maps, so a view without a main region gets this message even when no maps
    // exist.
    if (v.main_sf == 0) {
        mw_printf("mode is not AMI\n");
        return;
    }
    if (no_maps(v))
        return;
    const MainSpsMap& main = v.maps->main();
    const RelaySpsMap& relay = v.maps->relay();
    // Here the totals follow the subframes in use: 2 carriers, 20 frames and 5 main subframes give
    // 2 * 20 * 5 * 2 = 400.
    const int main_total = v.carriers * v.period * v.main_sf * 2;
    const int relay_total = v.carriers * v.period * v.relay_sf * 2;

    // Ten blanks plus the space before each frame match the eleven columns of a row's head, and
    // %8d matches the eight columns of a subframe's two slots, so the numbers stand over their
    // cells.
    std::string line(10, ' ');
    for (int k = 0; k < 5; ++k) {
        line += ' ';
        for (int i = 0; i < v.main_sf; ++i)
            append(line, "%8d", v.main_offset + i);
    }
    line += '\n';
    mw_puts(line.c_str());

    // One cell per slot of subframe main_offset + i: the owner (or sender) of the relay item
    // for the relay rows, of the main item for the main rows; "---" outside the relay SPS region.
    auto row = [&](std::string& out, int start, int c, bool relay_row, bool sender) {
        for (int k = 0; k < 5; ++k) {
            const int f = start + k;
            for (int i = 0; i < v.main_sf; ++i) {
                // Main and relay regions start at different subframes, so the same subframe has
                // two indexes. With main_offset 5, relay_offset 6 and i = 2, the main index is 2
                // and the relay index is 1.
                const int idx = v.main_offset + i - v.relay_offset;
                for (int s = 0; s < 2; ++s) {
                    const GatewaySlotItem* it = nullptr;
                    if (!relay_row)
                        it = &main[f][i][s][c];
                    else if (idx >= 0 && idx < v.relay_sf)
                        it = &relay[f][idx][s][c];
                    // Each outcome is three characters wide to hold the columns. The mask keeps
                    // the low three hex digits, so 0x1A2B prints as A2B.
                    if (it == nullptr)
                        out += "---";
                    else if (it->m_used)
                        append(out, "%03X", (sender ? it->m_dev_rnti : it->m_crnti) & 0xFFF);
                    else
                        out += "XXX";
                    out += s == 0 ? ' ' : '|';
                }
            }
            out += ' ';
        }
    };
    // Whole blocks of five frames are drawn, so a period of 12 shows frames 0 to 9.
    for (int block = 0; block < v.period / 5; ++block) {
        const int start = block * 5;
        for (int c = 0; c < v.carriers; ++c) {
            line.clear();
            if (c == 0) {
                append(line, "frame[%3d]", start);
                for (int k = 0; k < 5; ++k)
                    append(line, " %40d", start + k);
            }
            char head[32];
            snprintf(head, sizeof(head), "\n%9s%d ", "ca", c);
            line += head;
            // A carrier takes four rows: relay owner, relay sender, main owner, main sender.
            row(line, start, c, true, false);
            snprintf(head, sizeof(head), "\n%10s ", "");
            line += head;
            row(line, start, c, true, true);
            line += head;
            row(line, start, c, false, false);
            line += head;
            row(line, start, c, false, true);
            mw_puts(line.c_str());
        }
        mw_puts("\n");
    }

    static int per_main[kMaxRnti];
    static int per_relay[kMaxRnti];
    for (int r = 0; r < kMaxRnti; ++r)
        per_main[r] = per_relay[r] = 0;
    const int main_used = count_used(main, v, v.main_sf, per_main, false);
    const int relay_used = count_used(relay, v, v.relay_sf, per_relay, false);
    print_per_rnti(v, per_main, per_relay);

    // Relay RACH frames: none without a relay RACH interval (nothing to divide by).
    const int r = v.rach_interval > 0 ? v.period / (2 * v.rach_interval) : 0;
    // The period rounded down to an even number, two sync slots for each pair of frames: 25 gives
    // 24.
    const int y = (v.period / 2) * 2;
    mw_printf(SPS_CYAN "%s", kDash);
    mw_printf("  sps_period =%d\n", v.period);
    // Main slots remaining also exclude relay RACH and sync. With period 40, interval 5, 800 slots
    // and 100 used, r is 4 and y is 40, so 800 - 100 - 16 - 40 = 644 remain.
    mw_printf("  main :used=%4d/%4d (rrach=%d(%d) rsync=%d) remained=%d\n", main_used, main_total,
              6 * r, 2 * r, y, main_total - main_used - 4 * r - y);
    mw_printf("  relay:used=%4d/%4d remained=%4d\n", relay_used, relay_total,
              relay_total - relay_used);
    mw_printf("%s" SPS_RESET, kDash);
}
