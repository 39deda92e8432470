#include "gateway_system_db.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <limits>

#include "mac_types.h"
#include "mw_conf_line.h"
#include "mw_conf_reader.h"
#include "mw_hooks.h"
#include "mw_print.h"
#include "rrc_conf_file.h"

#define RED "\033[1;31m"
#define RESET "\033[0m"

GatewaySystemDB gatewaySystemDB;

int is_known_rf_band(int band) {
    return band == 380 || band == 917 || band == 940;
}

GatewaySystemDB::GatewaySystemDB()
    : m_cell_id(100),
      m_ch_index(10),
      m_num_ch(1),
      m_num_fr(900),
      m_num_sf(10),
      m_num_sf_relay(5),
      m_num_sf_relay_sps(2),
      rsvd(0),
      m_rf_band(380),
      m_rx_pwr(-80),
      m_op_mode(1),
      m_max_tier_depth(8),
      m_service_mode(1),
      m_pre_init_target_pwr(6),
      m_pre_trans_max(7),
      m_tx_pwr(20),
      m_size_pre(10),
      m_relay_tx_pwr(20),
      m_txp_offset(-37),
      m_rxp_offset(-74),
      rsvd2(0),
      m_duplex_mode(_RM__FULL_DUPLEX),
      m_rx_pwr_max(-70),
      m_rx_pwr_min(-100),
      m_main_sps_offset(0),
      m_relay_sps_offset(0),
      m_num_sf_main_sps(0) {}

std::string GatewaySystemDB::DefaultPath() {
    return std::string(gExecPath) + kFileName;
}

void GatewaySystemDB::Read() {
    Read(DefaultPath().c_str());
}

void GatewaySystemDB::read_system_config() {
    read_system_config(DefaultPath().c_str());
}

int GatewaySystemDB::write_system_config() const {
    return write_system_config(DefaultPath().c_str());
}

void GatewaySystemDB::Read(const char* path) {
    read_system_config(path);
    derive();
}

void GatewaySystemDB::derive() {
    if (m_rx_pwr > m_rx_pwr_max) {
        m_rx_pwr = m_rx_pwr_max;
    } else if (m_rx_pwr < m_rx_pwr_min) {
        m_rx_pwr = m_rx_pwr_min;
    }
    if (m_service_mode != 0) {
        m_num_sf_relay = 0;
        m_num_sf_relay_sps = 0;
    }
    int main_ofs = static_cast<int>(m_num_sf) - static_cast<int>(m_num_sf_relay);
    int relay_ofs = static_cast<int>(m_num_sf) - static_cast<int>(m_num_sf_relay_sps);
    if (main_ofs >= 0 && relay_ofs >= 0) {
        m_main_sps_offset = static_cast<uint8_t>(main_ofs);
        m_relay_sps_offset = static_cast<uint8_t>(relay_ofs);
    } else {
        mw_printf(RED
                  "********************* main_sps_offset=%d\n relay_sps_offset=%d "
                  "*****************\n" RESET,
                  main_ofs, relay_ofs);
    }
    m_num_sf_main_sps = m_num_sf_relay;
}

template <typename T>
void GatewaySystemDB::take(MwConfReader& reader, const char* line, const char* key, T* member,
                           int base) {
    // The number is taken whole and must fit the member: a member never holds the wrap of a
    // wider number.
    long long v = 0;
    if (reader.Number(line, key, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &v,
                      base) == MwConfReader::kTaken)
        *member = static_cast<T>(v);
}

void GatewaySystemDB::parse_line(MwConfReader& reader, const char* line) {
    // Keys in the order they are looked up; where two keys set one member the later wins.
    take(reader, line, "cell_id=", &m_cell_id, 16);
    take(reader, line, "rf_band=", &m_rf_band);
    take(reader, line, "ch_index=", &m_ch_index);
    take(reader, line, "num_ch=", &m_num_ch);
    take(reader, line, "num_fr=", &m_num_fr);
    take(reader, line, "num_sf=", &m_num_sf);
    take(reader, line, "num_sf_relay=", &m_num_sf_relay);
    take(reader, line, "num_sf_relay_sps=", &m_num_sf_relay_sps);
    take(reader, line, "rx_pwr=", &m_rx_pwr);
    take(reader, line, "relay_tx_power=", &m_relay_tx_pwr);
    take(reader, line, "op_mode=", &m_op_mode);
    take(reader, line, "max_tier_depth=", &m_max_tier_depth);
    take(reader, line, "service_mode=", &m_service_mode);
    take(reader, line, "service_app=", &m_service_mode);
    take(reader, line, "duplex_mode=", &m_duplex_mode);
    take(reader, line, "pre_init_target_pwr=", &m_pre_init_target_pwr);
    take(reader, line, "pre_trans_max=", &m_pre_trans_max);
    take(reader, line, "ref_signal_pwr=", &m_tx_pwr);
    take(reader, line, "tx_pwr=", &m_tx_pwr);
    take(reader, line, "txp_offset=", &m_txp_offset);
    take(reader, line, "rxp_offset=", &m_rxp_offset);
}

void GatewaySystemDB::read_system_config(const char* path) {
    m_refused.clear();
    FILE* fp = mw_conf_open(path);
    if (fp == nullptr) {
        if (!mw_conf_missing_told(path))
            mw_printf(RED "%s open err\n" RESET, path);
        return;
    }
    MwConfReader reader(fp, path);
    reader.SetQuiet(true);  // the check says the first refusal, as its first violation
    std::string line;
    while (reader.Next(&line))
        parse_line(reader, line.c_str());
    // The first refusal, named by file and line, is the check's first violation.
    m_refused = reader.FirstRefusal();
    fclose(fp);
}

namespace {

// Prints one violation of the check in red; -1.
__attribute__((format(printf, 1, 2))) int violation(const char* format, ...) {
    char text[160];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    mw_printf(RED "%s" RESET, text);
    return -1;
}

}  // namespace

int GatewaySystemDB::Check() const {
    if (!m_refused.empty())
        return violation("%s\n", m_refused.c_str());
    // The cell id is the gateway id of the PHY's detections: its preamble root is 197 - id and
    // its SR root 97 - (id & 63), so the PHY takes 1 to 196 with the low six bits not all 0.
    if (m_cell_id < 1 || m_cell_id > 196 || (m_cell_id & 63) == 0)
        return violation("cell_id=0x%X(%d) range=[1,196], not a multiple of 64\n", m_cell_id,
                         m_cell_id);
    if (m_num_fr > kMaxFrames)
        return violation("frame(/hfn)=%d max=%d\n", m_num_fr, kMaxFrames);
    if (m_num_sf_main_sps > kMaxMainSpsSubframes)
        return violation("main_sps_sf=%d max=%d\n", m_num_sf_main_sps, kMaxMainSpsSubframes);
    if (m_num_sf_relay_sps > kMaxRelaySpsSubframes)
        return violation("relay_sps_sf=%d max=%d\n", m_num_sf_relay_sps, kMaxRelaySpsSubframes);
    // Values the layers divide by or index tables with.
    if (m_num_fr == 0)
        return violation("frame(/hfn)=%d min=%d\n", m_num_fr, 1);
    // Subframe positions are packed as frame x 32 + subframe, and the count is divided by.
    if (m_num_sf == 0 || m_num_sf > kMaxSubframes)
        return violation("num_sf=%d range=[1,%d]\n", m_num_sf, kMaxSubframes);
    // Both SPS regions lie inside the frame (Read keeps the old offsets when they do not).
    if (m_num_sf_main_sps > m_num_sf)
        return violation("main_sps_sf=%d max=%d\n", m_num_sf_main_sps, m_num_sf);
    if (m_num_sf_relay_sps > m_num_sf)
        return violation("relay_sps_sf=%d max=%d\n", m_num_sf_relay_sps, m_num_sf);
    if (m_num_ch == 0 || m_num_ch > kMaxCarriers)
        return violation("num_ch=%d range=[1,%d]\n", m_num_ch, kMaxCarriers);
    // op_mode indexes the RACH interval tables (0 to 3); 0 is a setting of its own whose zero
    // interval the layers must not divide by.
    if (m_op_mode > kMaxOpMode)
        return violation("op_mode=%d range=[0,%d]\n", m_op_mode, kMaxOpMode);
    if (!is_known_rf_band(m_rf_band))
        return violation("rf_band=%d unknown (380/917/940)\n", m_rf_band);
    // The layers read the duplex mode both as "non-zero" and as "not 1".
    if (m_duplex_mode != _RM__HALF_DUPLEX && m_duplex_mode != _RM__FULL_DUPLEX)
        return violation("duplex_mode=%d range=[0,1]\n", m_duplex_mode);
    // The MAC knows metering (0) and general IoT (1) only.
    if (m_service_mode != AMI_Mode && m_service_mode != PEXO_Mode)
        return violation("service_mode=%d range=[0,1]\n", m_service_mode);
    // The MIB announces the tier depth; the MAC serves no tier deeper than its own limit.
    if (m_max_tier_depth > MAC_MAX_TIER_DEPTH)
        return violation("max_tier_depth=%d max=%d\n", m_max_tier_depth, MAC_MAX_TIER_DEPTH);
    return 0;
}

void GatewaySystemDB::Show() const {
    mw_printf("%5s %2s %4s %3s %3s %3s %2s %5s %3s %4s %3s %4s %6s %3s %6s %5s %4s %4s\n", "cell",
              "op", "ban", "ch", "num", "fr", "sf", "relay", "sps", "tier", "mod", "init", "preamb",
              "TxP", "rTxPwr", "RxPwr", "txp", "rxp");
    mw_printf("0x%03x %2d %4d %3d %3d %3d %2d %5d %3d %4d %3d %4d %6d %3d %6d %5d %4d %4d\n",
              m_cell_id, m_op_mode, m_rf_band, m_ch_index, m_num_ch, m_num_fr, m_num_sf,
              m_num_sf_relay, m_num_sf_relay_sps, m_max_tier_depth, m_service_mode,
              m_pre_init_target_pwr, m_pre_trans_max, m_tx_pwr, m_relay_tx_pwr, m_rx_pwr,
              m_txp_offset, m_rxp_offset);
    mw_printf(" %14s %9s %9s %6s\n", "rxpwr(min,max)", "m_sps_ofs", "r_sps_ofs", "duplex");
    mw_printf("%5s(%3d,%3d) %9d %9d %6s\n", "", m_rx_pwr_min, m_rx_pwr_max, m_main_sps_offset,
              m_relay_sps_offset, m_duplex_mode == _RM__HALF_DUPLEX ? "half" : "full");
}

void GatewaySystemDB::is_exist_system_config(bool support_default_conf) const {
    std::string path = DefaultPath();
    FILE* fp = mw_conf_open(path.c_str());
    if (fp != nullptr) {
        fclose(fp);
        return;
    }
    if (!support_default_conf || !mw_conf_missing_told(path.c_str()))
        mw_printf(RED "%s not exist\n" RESET, path.c_str());
    if (!support_default_conf) {
        // A gateway without its configuration cannot serve: that is a failed start.
        mw_printf(RED "kesagw ends: put %s in place, or allow the default configurations\n" RESET,
                  path.c_str());
        // Task threads run by now: leave without tearing static objects down under them (and
        // flush stdout and stderr alone: the console thread holds stdin's lock while it waits).
        fflush(stdout);
        fflush(stderr);
        _exit(1);
    }
}

int GatewaySystemDB::write_system_config(const char* conf_path) const {
    // A new file only: an existing one (a second write within the same second) is kept.
    std::string name;
    FILE* fp = rrc_create_stamped_file(conf_path, &name);
    if (fp == nullptr)
        return -1;
    char buf[1024];
    auto put = [&](const char* text) { fputs(text, fp); };
    snprintf(buf, sizeof(buf), "### Build=%d\n", 77);
    put(buf);
    put("#################################\n");
    put("#####         SYSTEM        #####\n");
    put("#################################\n");
    put("\n");
    auto entry = [&](const char* fmt, int value) {
        snprintf(buf, sizeof(buf), fmt, value);
        put(buf);
        put("\n\n");
    };
    entry("cell_id=0x%X", m_cell_id);
    entry("rf_band=%d", m_rf_band);
    entry("ch_index=%d", m_ch_index);
    entry("num_ch=%d", m_num_ch);
    entry("num_fr=%d", m_num_fr);
    entry("num_sf=%d", m_num_sf);
    entry("num_sf_relay=%d", m_num_sf_relay);
    entry("num_sf_relay_sps=%d", m_num_sf_relay_sps);
    entry("rx_pwr=%d", m_rx_pwr);
    entry("relay_tx_power=%d", m_relay_tx_pwr);
    entry("op_mode=%d", m_op_mode);
    entry("max_tier_depth=%d", m_max_tier_depth);
    entry("service_mode=%d", m_service_mode);
    entry("duplex_mode=%d", m_duplex_mode);
    entry("pre_init_target_pwr=%d", m_pre_init_target_pwr);
    entry("pre_trans_max=%d", m_pre_trans_max);
    entry("tx_pwr=%d", m_tx_pwr);
    entry("txp_offset=%d", m_txp_offset);
    entry("rxp_offset=%d", m_rxp_offset);
    if (rrc_close_stamped_file(fp, name) != 0)
        return -1;
    mw_printf("write system.conf\n");
    return 0;
}
