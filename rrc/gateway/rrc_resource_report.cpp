// The resource map's reports: the dump file, the SR/CQI layout grids of both links and the
// entity tables.
#include "rrc_resource_report.h"

#include <stdarg.h>

#include "gateway_system_db.h"
#include "mw_hooks.h"
#include "mw_mutex.h"
#include "mw_out_file.h"
#include "mw_print.h"
#include "rrc_print.h"
#include "rrc_resource_map.h"

// Writes text reports of the resource map: grids that show which positions hold SR or CQI, and
// tables of the single entities. printf_RM is the common outlet; it sends text to the dump file
// when one is open and, if asked, to the console. open_ResourceMapFile has to run first for text
// to reach a file, and it replaces the one opened before. The file pointer is shared between
// threads and guarded by dump_mutex. The relay entity tables go out through mw_printf instead, and
// the relay reports print nothing unless the service mode is 0.
FILE* gResourceMapFile = nullptr;

namespace {

// Held while the dump file is opened and while a text is written to it: the shell thread and
// gw_rrc both report.
MwMutex& dump_mutex() {
    // The local static is set up once, on the first call, even when two threads arrive together.
    // open_ResourceMapFile reports a failure through mw_puts while it holds this lock; printf_RM
    // there would try to take it a second time.
    static MwMutex m;
    return m;
}

const char kRule[] =
    "===========================================================================\n\n";

// One layout grid: subframes first_sf to end_sf - 1 of frames 0 to frames - 1 on n carriers,
// each location shown by mark(frame, sf, slot, carrier, location).
template <typename Mark>
void print_grid(int console, int first_sf, int end_sf, int n, int frames, Mark mark) {
    std::string line;
    char cell[32];
    snprintf(cell, sizeof(cell), "%7s", "sf");
    line += cell;
    for (int sf = first_sf; sf < end_sf; ++sf) {
        snprintf(cell, sizeof(cell), "%6d", sf);
        line += cell;
    }
    printf_RM(console, "%s\n", line.c_str());
    for (int f = 0; f < frames; ++f) {
        snprintf(cell, sizeof(cell), "fr[%3d]", f);
        line = cell;
        for (int sf = first_sf; sf < end_sf; ++sf) {
            // The first cell is one wider because the frame label takes 7 characters and the
            // carrier label below it 8: 7 + 7 and 8 + 6 both end at column 14. Later cells are 6
            // wide, like the four marks and two separators of a subframe.
            snprintf(cell, sizeof(cell), sf == first_sf ? "%3d%3d|" : "%2d%3d|", 0, 1);
            line += cell;
        }
        printf_RM(console, "%s\n", line.c_str());
        for (int c = 0; c < n; ++c) {
            // Eight characters wide as long as the carrier number has one digit.
            snprintf(cell, sizeof(cell), "%6s%d ", "ca", c);
            line = cell;
            for (int sf = first_sf; sf < end_sf; ++sf)
                for (int slot = 0; slot < 2; ++slot) {
                    for (int loc = 0; loc < 2; ++loc)
                        line += mark(f, sf, slot, c, loc);
                    line += slot == 0 ? ' ' : '|';
                }
            printf_RM(console, "%s\n", line.c_str());
        }
        snprintf(cell, sizeof(cell), "%7s", "");
        line = cell;
        for (int sf = first_sf; sf < end_sf; ++sf)
            line += "------";
        // The extra dash brings the line to the width of the carrier rows: 7 + 6 + 1 = 14 for one
        // subframe.
        printf_RM(console, "%s-\n", line.c_str());
    }
}

// Devices per CQI count and the remainder; no count, no division.
void print_fr_idx(uint32_t max_dev, uint32_t cqi_num) {
    printf_RM(0, "fr=%u idx=%u\n\n", cqi_num != 0 ? max_dev / cqi_num : 0u,
              cqi_num != 0 ? max_dev % cqi_num : max_dev);
}

// The count comes from the system configuration, so it is capped here to keep the grids from
// asking about carriers beyond RMAP_MAX_CARRIERS.
int system_carriers() {
    const int n = gatewaySystemDB.m_num_ch;
    return n > RMAP_MAX_CARRIERS ? RMAP_MAX_CARRIERS : n;
}

void print_relay_sr_header() {
    mw_printf("%4s %2s %4s %3s %3s %5s %5s %5s %4s %5s %10s %10s\n", "idx]", "sf", "slot", "car",
              "loc", "shift", "end", "rnti", "tier", "rxPwr", "end_equip", "rnti_equip");
}

void print_cqi_header(int console) {
    printf_RM(console, "idx] %4s %3s %2s %2s %2s %3s %5s %10s\n", "used", "fr", "sf", "sl", "ca",
              "loc", "rnti", "equip_id");
}

const char kCqiEnd[] = "====================================================\n";

}  // namespace

// Text beyond RMAP_PRINT_MAX characters is cut off. The console flag has no effect on the file;
// with console 0 and no open file the text is dropped without notice.
void printf_RM(int console, const char* format, ...) {
    char buf[RMAP_PRINT_MAX + 1];
    va_list ap;
    va_start(ap, format);
    // Formatting comes before the lock, so the mutex is held only for the file write.
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    {
        MwLockGuard hold(dump_mutex());
        if (gResourceMapFile != nullptr) {
            fputs(buf, gResourceMapFile);
            // Flushing after each text keeps the file current even if the process ends without
            // closing it.
            fflush(gResourceMapFile);
        }
    }
    // Runs after the lock is released, so a slow console does not hold up other writers. With two
    // threads reporting, the console order can therefore differ from the order in the file.
    if (console)
        mw_puts(buf);
}

std::string rrc_resource_map_file_name(const char* dir, int rf_band, int duplex_mode,
                                       int service_mode, int all) {
    // dir is put in front unchanged, so it needs its own trailing separator; null gives a name
    // relative to the working directory. Band 380, duplex 1, service 0 and all 1 give
    // ResourceMap_FDD_full_relay_all_table.txt behind dir.
    std::string name = dir != nullptr ? dir : "";
    name += "ResourceMap_";
    name += rf_band == 380 ? "FDD" : "TDD";
    name += duplex_mode != 0 ? "_full" : "_half";
    name += service_mode != 0 ? "_IoT" : "_relay";
    if (all)
        name += "_all_table";
    name += ".txt";
    return name;
}

void GatewayResourceMap::open_ResourceMapFile(int all) {
    const GatewaySystemDB& db = gatewaySystemDB;
    const std::string name = rrc_resource_map_file_name(gExecPath, db.m_rf_band, db.m_duplex_mode,
                                                        db.m_service_mode, all);
    MwLockGuard hold(dump_mutex());
    // Close, clear and reopen happen under one lock, so no printf_RM call can meet a closed file.
    // If the open fails the pointer is null, and later reports skip the file.
    if (gResourceMapFile != nullptr) {
        fclose(gResourceMapFile);
        gResourceMapFile = nullptr;
    }
    // Never through a link planted at the fixed name: kesagw runs as root on the board.
    const char* refused = nullptr;
    gResourceMapFile = mw_out_file_open(name.c_str(), &refused);
    // A long program directory makes a long name: the line is put whole.
    if (gResourceMapFile == nullptr)
        mw_puts((std::string(__func__) + "] logFile=" + name +
                 (refused != nullptr ? std::string(" is ") + refused + ": refused, not written\n"
                                     : std::string(" open Fail\n")))
                    .c_str());
}

// The heading figures go to the file alone. The grid and the summary line below it also reach the
// console when asked, which is why the summary gives the counts again.
void GatewayResourceMap::show_resource_map(int console) const {
    const GatewaySystemDB& db = gatewaySystemDB;
    const int n = system_carriers();
    const int T = sr_period();
    const int P = cqi_period();
    const uint32_t sr_num = get_SR_num();
    const uint32_t cqi_num = get_CQI_num();
    const char* duplex = db.m_duplex_mode != 0 ? "full" : "half";
    printf_RM(0, "\nca=%d sr_period=%dsf cqi_period=%dfr duplex=%s\n", n, T, P, duplex);
    printf_RM(0, "sr_num =%u\n", sr_num);
    printf_RM(0, "cqi_num=%u\n", cqi_num);
    printf_RM(0, "max_dev=%u\n", m_maxDevNum);
    print_fr_idx(m_maxDevNum, cqi_num);
    const int S = db.m_main_sps_offset;
    print_grid(console, 0, S, n, P, [&](int f, int sf, int slot, int c, int loc) {
        // The order of the tests decides which letter shows. With two or more carriers all of
        // carrier 0 is marked A, with one carrier its location 0 is, even where an SR or CQI
        // entity sits.
        if ((n >= 2 && c == 0) || (n == 1 && loc == 0))
            return 'A';
        const uint8_t usf = static_cast<uint8_t>(sf), us = static_cast<uint8_t>(slot);
        const uint8_t uc = static_cast<uint8_t>(c), ul = static_cast<uint8_t>(loc);
        // The SR lookup takes no frame, so S is drawn in frame 0 only; in later frames the same
        // position goes on to the CQI test.
        if (f == 0 && is_exist_in_sr_entity(usf, us, uc, ul))
            return 'S';
        if (is_cqi_entity(static_cast<uint16_t>(f), usf, us, uc, ul))
            return 'C';
        return ' ';
    });
    printf_RM(console, "ca=%d sr_period=%dsf sr_num=%u cqi_period=%dfr cqi_num=%u max_dev=%u\n", n,
              T, sr_num, P, cqi_num, m_maxDevNum);
    printf_RM(console, "%s", kRule);
}

void GatewayResourceMap::show_resource_map_relay(int console) const {
    const GatewaySystemDB& db = gatewaySystemDB;
    // In other service modes nothing is written, not even to the dump file.
    if (db.m_service_mode != 0)
        return;
    const int n = system_carriers();
    const int P = cqi_period();
    const uint32_t cqi_num = get_relay_CQI_num();
    printf_RM(0, "\nca=%d cqi_period=%dfr\n", n, P);
    printf_RM(0, "sr_num =%u\n", get_relay_SR_num());
    printf_RM(0, "cqi_num=%u\n", cqi_num);
    printf_RM(0, "max_relay_dev=%u\n", m_maxRelayDevNum);
    print_fr_idx(m_maxRelayDevNum, cqi_num);
    // Covers the subframes from the main SPS start up to the relay SPS start, the ones in which
    // the main slot search tests slot 1 against relay SR and CQI.
    print_grid(console, db.m_main_sps_offset, db.m_relay_sps_offset, n, P,
               [&](int f, int sf, int slot, int c, int loc) {
                   const uint8_t usf = static_cast<uint8_t>(sf), us = static_cast<uint8_t>(slot);
                   const uint8_t uc = static_cast<uint8_t>(c), ul = static_cast<uint8_t>(loc);
                   if (f == 0 && is_exist_in_relay_sr_entity(usf, us, uc, ul))
                       return 'S';
                   if (is_relay_cqi_entity(static_cast<uint16_t>(f), usf, us, uc, ul))
                       return 'C';
                   return ' ';
               });
    printf_RM(console, "ca=%d cqi_period=%d cqi_num=%u max_dev=%u\n", n, P, cqi_num,
              m_maxRelayDevNum);
    printf_RM(console, "%s", kRule);
}

void GatewayResourceMap::show_cqi(int console) const {
    printf_RM(console, "MainLink CQI max=%u\n", m_maxDevNum);
    print_cqi_header(console);
    // Goes through the whole array and not just the first m_maxDevNum entries; gaps in the printed
    // index are entities that were not set up.
    for (int i = 0; i < MAX_CQI_MAIN_ENTITY; ++i) {
        const CqiResource& e = m_cqiEntity[i];
        if (!e.m_initSet)
            continue;
        // A free entity keeps its position columns and gets blanks of the same width for rnti and
        // equip_id, so the table stays aligned.
        if (e.m_used)
            printf_RM(console, "%03d] %4d %3d %2d %2d %2d %3d %5x %10x\n", i, e.m_used, e.m_frame,
                      e.m_sf, e.m_slot, e.m_carrier, e.m_location, e.m_crnti, e.m_equip_id);
        else
            printf_RM(console, "%03d] %4d %3d %2d %2d %2d %3d %5s %10s\n", i, e.m_used, e.m_frame,
                      e.m_sf, e.m_slot, e.m_carrier, e.m_location, "", "");
    }
    printf_RM(console, "%s", kCqiEnd);
}

// Has the columns of show_cqi but prints through mw_printf, so there is no console switch, and the
// ids carry a 0x prefix.
void GatewayResourceMap::show_relay_cqi() const {
    if (gatewaySystemDB.m_service_mode != 0)
        return;
    mw_printf("RelayLink CQI max=%u\n", m_maxRelayDevNum);
    mw_printf("idx] %4s %3s %2s %2s %2s %3s %5s %10s\n", "used", "fr", "sf", "sl", "ca", "loc",
              "rnti", "equip_id");
    for (int i = 0; i < MAX_CQI_RELAY_ENTITY; ++i) {
        const CqiResource& e = m_cqiRelayEntity[i];
        if (!e.m_initSet)
            continue;
        if (e.m_used)
            mw_printf("%03d] %4d %3d %2d %2d %2d %3d 0x%03x 0x%08x\n", i, e.m_used, e.m_frame,
                      e.m_sf, e.m_slot, e.m_carrier, e.m_location, e.m_crnti, e.m_equip_id);
        else
            mw_printf("%03d] %4d %3d %2d %2d %2d %3d %5s %10s\n", i, e.m_used, e.m_frame, e.m_sf,
                      e.m_slot, e.m_carrier, e.m_location, "", "");
    }
    mw_printf("%s", kCqiEnd);
}

void GatewayResourceMap::show_sr(int console) const {
    printf_RM(console, "MainLink SR\n");
    printf_RM(console, "%4s %2s %4s %3s %3s %5s %5s %5s %10s\n", "idx]", "sf", "slot", "car", "loc",
              "shift", "rnti", "rxPwr", "rnti_equip");
    for (int i = 0; i < MAX_SR_ENTITY; ++i) {
        const SrResource& e = m_srEntity[i];
        if (!e.m_initSet)
            continue;
        printf_RM(console, "%3d] %2d %4d %3d %3d\n", i, e.m_sf, e.m_slot, e.m_carrier,
                  e.m_location);
        // One SR entity can serve several devices, told apart by their shift. The entity row above
        // is printed even when its shifts are all free. The 20 blanks match the width of the first
        // five header columns, so the device rows begin under "shift".
        for (int s = 0; s < MAX_SR_SHIFT; ++s) {
            const SrShift& sh = e.m_srShift[s];
            if (sh.m_used)
                printf_RM(console, "%20s %5d %5x %5d %10x\n", "", s, sh.m_crnti,
                          sh.m_rx_signal_power, sh.m_crnti_equip_id);
        }
    }
}

void GatewayResourceMap::show_relay_sr() const {
    if (gatewaySystemDB.m_service_mode != 0)
        return;
    // Both tables share size and entry type, so one loop prints them. The odd one is the table
    // is_relay_sr_allocated_to_tier0device searches.
    for (int odd = 0; odd < 2; ++odd) {
        const SrResource* array = odd ? m_srRelayEntity_odd : m_srRelayEntity;
        mw_printf(odd ? "RelayLink ODD SR\n" : "RelayLink EVEN SR\n");
        print_relay_sr_header();
        for (int i = 0; i < MAX_SR_RELAY_ENTITY; ++i) {
            const SrResource& e = array[i];
            if (!e.m_initSet)
                continue;
            mw_printf("%3d] %2d %4d %3d %3d\n", i, e.m_sf, e.m_slot, e.m_carrier, e.m_location);
            for (int s = 0; s < MAX_SR_RELAY_SHIFT; ++s) {
                const SrShift& sh = e.m_srShift[s];
                if (!sh.m_used)
                    continue;
                // The two formats share one argument list, so both must keep the same eight
                // conversions in the same order. That order follows the header: the end rnti
                // before the device's own, and likewise for the equipment ids.
                mw_printf(odd ? "%20s %5d 0x%03x 0x%03x %4d %5d 0x%08x 0x%08x\n"
                              : "%20s %5d %5x %5x %4d %5d %10x %10x\n",
                          "", s, sh.m_end_rnti, sh.m_crnti, sh.m_tier_depth, sh.m_rx_signal_power,
                          sh.m_ernti_equip_id, sh.m_crnti_equip_id);
            }
        }
    }
}
