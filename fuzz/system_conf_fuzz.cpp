// config/system.conf: the input is the file, read by GatewaySystemDB::Read (parse, clamp,
// derive), then checked and shown as at start-up. Whatever Check accepts lies within the
// bounds the rest of the stack indexes with, and writes out ("wr_conf") as a file that reads
// back to the same configuration.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "gateway_system_db.h"

namespace {

std::string g_dir;

// The file write_system_config made in g_dir (named after system.conf with the time appended).
std::string written_file() {
    std::string found;
    DIR* d = opendir(g_dir.c_str());
    FUZZ_CHECK(d != nullptr, "system_conf: %s cannot be listed", g_dir.c_str());
    while (struct dirent* e = readdir(d)) {
        if (std::string(e->d_name).rfind("system.conf_", 0) == 0)
            found = g_dir + "/" + e->d_name;
    }
    closedir(d);
    return found;
}

void check_round_trip(const GatewaySystemDB& db) {
    const std::string conf = g_dir + "/system.conf";
    FUZZ_CHECK(db.write_system_config(conf.c_str()) == 0, "system_conf: the write failed");
    const std::string file = written_file();
    FUZZ_CHECK(!file.empty(), "system_conf: no file written");
    GatewaySystemDB back;
    back.Read(file.c_str());
    unlink(file.c_str());
#define SAME(m)                                                                \
    FUZZ_CHECK(back.m == db.m, "system_conf: " #m " %d written, %d read back", \
               static_cast<int>(db.m), static_cast<int>(back.m))
    SAME(m_cell_id);
    SAME(m_rf_band);
    SAME(m_ch_index);
    SAME(m_num_ch);
    SAME(m_num_fr);
    SAME(m_num_sf);
    SAME(m_num_sf_relay);
    SAME(m_num_sf_relay_sps);
    SAME(m_rx_pwr);
    SAME(m_relay_tx_pwr);
    SAME(m_op_mode);
    SAME(m_max_tier_depth);
    SAME(m_service_mode);
    SAME(m_duplex_mode);
    SAME(m_pre_init_target_pwr);
    SAME(m_pre_trans_max);
    SAME(m_tx_pwr);
    SAME(m_txp_offset);
    SAME(m_rxp_offset);
    SAME(m_main_sps_offset);
    SAME(m_relay_sps_offset);
    SAME(m_num_sf_main_sps);
#undef SAME
    FUZZ_CHECK(back.Check() == 0, "system_conf: the file written is refused when read back");
}

}  // namespace

void fuzz_target_init() {
    char tmpl[] = "/tmp/kesa_fuzz_sys_XXXXXX";
    FUZZ_CHECK(mkdtemp(tmpl) != nullptr, "system_conf: no directory for the written files");
    g_dir = tmpl;
    atexit([] { rmdir(g_dir.c_str()); });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzMemFile file;
    file.Write(data, size);
    GatewaySystemDB db;
    db.Read(file.path());
    if (db.Check() == 0) {
        FUZZ_CHECK(db.m_num_sf_main_sps <= GatewaySystemDB::kMaxMainSpsSubframes,
                   "system_conf: %d main SPS subframes accepted", db.m_num_sf_main_sps);
        FUZZ_CHECK(db.m_op_mode <= GatewaySystemDB::kMaxOpMode, "system_conf: op mode %d accepted",
                   db.m_op_mode);
        check_round_trip(db);
    }
    db.Show();
    return 0;
}
