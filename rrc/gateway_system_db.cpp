/*
 * Holds the gateway's system settings in one global object: defaults from the constructor,
 * overwritten by key=value lines of a text file, then adjusted and checked. Read parses the file
 * and runs derive, which clamps the receive power and works out the SPS fields from the subframe
 * counts; read_system_config stops after parsing. Check looks at the stored values, derived ones
 * included, so it belongs after Read. write_system_config saves the current values to a new
 * time-stamped file in the syntax the parser reads.
 */
#include "gateway_system_db.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "mw_hooks.h"
#include "mw_print.h"

#define RED "\033[1;31m"
#define RESET "\033[0m"

GatewaySystemDB gatewaySystemDB;

int is_known_rf_band(int band) {
    return band == 380 || band == 917 || band == 940;
}

// These values stand for each key the file leaves out, and for the whole set when it cannot be
// opened. The service mode starts non-zero, so the relay counts 5 and 2 last only until derive
// runs, unless the file sets the mode to 0.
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

// derive runs even when the file could not be opened, so the defaults get their offsets too. A
// repeated call starts from the current values, not the defaults: a key missing from the file
// keeps what the last read and derive left.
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
    // Has to come before the offsets, which subtract these counts. A service mode other than 0
    // gives the relay link no subframes, whatever the file says.
    if (m_service_mode != 0) {
        m_num_sf_relay = 0;
        m_num_sf_relay_sps = 0;
    }
    // The differences are taken as int so that a relay count above m_num_sf shows as negative
    // instead of wrapping in uint8_t. With 10 subframes, 5 relay and 2 relay SPS in service mode 0
    // the offsets are 5 and 8; in any other mode both equal m_num_sf.
    int main_ofs = static_cast<int>(m_num_sf) - static_cast<int>(m_num_sf_relay);
    int relay_ofs = static_cast<int>(m_num_sf) - static_cast<int>(m_num_sf_relay_sps);
    if (main_ofs >= 0 && relay_ofs >= 0) {
        m_main_sps_offset = static_cast<uint8_t>(main_ofs);
        m_relay_sps_offset = static_cast<uint8_t>(relay_ofs);
    } else {
        // Both offsets keep their previous values, even if only one difference is negative; this
        // line is the only report of it.
        mw_printf(RED
                  "********************* main_sps_offset=%d\n relay_sps_offset=%d "
                  "*****************\n" RESET,
                  main_ofs, relay_ofs);
    }
    m_num_sf_main_sps = m_num_sf_relay;
}

namespace {

// The number after the key when the key stands anywhere in the line.
bool find_value(const char* line, const char* key, int base, long* value) {
    // The key matches at any position, and its trailing '=' keeps num_sf= apart from
    // num_sf_relay=. strtol skips blanks after the key, stops at the first character that is no
    // digit of the base and yields 0 when no number follows, which still counts as found.
    const char* p = strstr(line, key);
    if (p == nullptr)
        return false;
    *value = strtol(p + strlen(key), nullptr, base);
    return true;
}

}  // namespace

// Each key is tried on the line, so one line may set several members; members without a key here,
// such as m_rx_pwr_max, stay as built. cell_id is read as hexadecimal with or without 0x: 0x64 and
// 64 both give 100.
void GatewaySystemDB::parse_line(const char* line) {
    long v = 0;
    // Keys in the order they are looked up; where two keys set one member the later wins.
    if (find_value(line, "cell_id=", 16, &v))
        m_cell_id = static_cast<uint16_t>(v);
    if (find_value(line, "rf_band=", 10, &v))
        m_rf_band = static_cast<uint16_t>(v);
    if (find_value(line, "ch_index=", 10, &v))
        m_ch_index = static_cast<uint8_t>(v);
    if (find_value(line, "num_ch=", 10, &v))
        m_num_ch = static_cast<uint8_t>(v);
    if (find_value(line, "num_fr=", 10, &v))
        m_num_fr = static_cast<uint16_t>(v);
    if (find_value(line, "num_sf=", 10, &v))
        m_num_sf = static_cast<uint8_t>(v);
    if (find_value(line, "num_sf_relay=", 10, &v))
        m_num_sf_relay = static_cast<uint8_t>(v);
    if (find_value(line, "num_sf_relay_sps=", 10, &v))
        m_num_sf_relay_sps = static_cast<uint8_t>(v);
    if (find_value(line, "rx_pwr=", 10, &v))
        m_rx_pwr = static_cast<int32_t>(v);
    if (find_value(line, "relay_tx_power=", 10, &v))
        m_relay_tx_pwr = static_cast<uint8_t>(v);
    if (find_value(line, "op_mode=", 10, &v))
        m_op_mode = static_cast<uint8_t>(v);
    if (find_value(line, "max_tier_depth=", 10, &v))
        m_max_tier_depth = static_cast<uint8_t>(v);
    if (find_value(line, "service_mode=", 10, &v))
        m_service_mode = static_cast<uint8_t>(v);
    if (find_value(line, "service_app=", 10, &v))
        m_service_mode = static_cast<uint8_t>(v);
    if (find_value(line, "duplex_mode=", 10, &v))
        m_duplex_mode = static_cast<uint8_t>(v);
    if (find_value(line, "pre_init_target_pwr=", 10, &v))
        m_pre_init_target_pwr = static_cast<uint8_t>(v);
    if (find_value(line, "pre_trans_max=", 10, &v))
        m_pre_trans_max = static_cast<uint8_t>(v);
    if (find_value(line, "ref_signal_pwr=", 10, &v))
        m_tx_pwr = static_cast<uint8_t>(v);
    if (find_value(line, "tx_pwr=", 10, &v))
        m_tx_pwr = static_cast<uint8_t>(v);
    if (find_value(line, "txp_offset=", 10, &v))
        m_txp_offset = static_cast<int8_t>(v);
    if (find_value(line, "rxp_offset=", 10, &v))
        m_rxp_offset = static_cast<int8_t>(v);
}

void GatewaySystemDB::read_system_config(const char* path) {
    FILE* fp = fopen(path, "r");
    if (fp == nullptr) {
        mw_printf(RED "%s open err\n" RESET, path);
        return;
    }
    char line[256];
    while (fgets(line, sizeof(line), fp) != nullptr) {
        // A '#' anywhere drops the whole line, so a setting followed by a remark on the same line
        // is not read.
        if (strchr(line, '#') != nullptr)
            continue;
        parse_line(line);
    }
    fclose(fp);
}

// Stops at the first value out of range, so one call reports one problem.
int GatewaySystemDB::Check() const {
    if (m_num_fr > kMaxFrames) {
        mw_printf(RED "frame(/hfn)=%d max=%d\n" RESET, m_num_fr, kMaxFrames);
        return -1;
    }
    if (m_num_sf_main_sps > kMaxMainSpsSubframes) {
        mw_printf(RED "main_sps_sf=%d max=%d\n" RESET, m_num_sf_main_sps, kMaxMainSpsSubframes);
        return -1;
    }
    if (m_num_sf_relay_sps > kMaxRelaySpsSubframes) {
        mw_printf(RED "relay_sps_sf=%d max=%d\n" RESET, m_num_sf_relay_sps, kMaxRelaySpsSubframes);
        return -1;
    }
    // Values the layers divide by or index tables with.
    if (m_num_fr == 0) {
        mw_printf(RED "frame(/hfn)=%d min=%d\n" RESET, m_num_fr, 1);
        return -1;
    }
    if (m_num_ch == 0 || m_num_ch > kMaxCarriers) {
        mw_printf(RED "num_ch=%d range=[1,%d]\n" RESET, m_num_ch, kMaxCarriers);
        return -1;
    }
    // op_mode indexes the RACH interval tables (0 to 3); 0 is a setting of its own whose zero
    // interval the layers must not divide by.
    if (m_op_mode > kMaxOpMode) {
        mw_printf(RED "op_mode=%d range=[0,%d]\n" RESET, m_op_mode, kMaxOpMode);
        return -1;
    }
    if (!is_known_rf_band(m_rf_band)) {
        mw_printf(RED "rf_band=%d unknown (380/917/940)\n" RESET, m_rf_band);
        return -1;
    }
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

// Tests only whether the default file can be opened for reading. Without default support a failure
// ends the process here with status 0, so the caller goes on only when the file opened or defaults
// are allowed.
void GatewaySystemDB::is_exist_system_config(bool support_default_conf) const {
    std::string path = DefaultPath();
    FILE* fp = fopen(path.c_str(), "r");
    if (fp != nullptr) {
        fclose(fp);
        return;
    }
    mw_printf(RED "%s not exist\n" RESET, path.c_str());
    if (!support_default_conf)
        exit(0);
}

int GatewaySystemDB::write_system_config(const char* conf_path) const {
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 are written as 202501. The stamp is
    // appended to conf_path, and the file at conf_path itself is left as it is.
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char name[1024];
    snprintf(name, sizeof(name), "%s_%04d%02d%02d_%02d%02d%02d", conf_path, t.tm_year + 1900,
             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // A new file only: an existing one (a second write within the same second) is kept.
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    FILE* fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (fp == nullptr) {
        if (fd >= 0)
            close(fd);
        mw_printf(RED "%s open err\n" RESET, name);
        return -1;
    }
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
    // Written in hexadecimal because the parser reads this key in base 16: 100 goes out as 0x64
    // and comes back as 100.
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
    // ferror has to be asked before fclose ends the stream. fclose stands first in the test so
    // that it runs even after a write error, and its own failure counts because buffered text may
    // only reach the file then.
    int err = ferror(fp);
    if (fclose(fp) != 0 || err != 0) {
        mw_printf(RED "%s write err\n" RESET, name);
        return -1;
    }
    mw_printf("write system.conf\n");
    return 0;
}
