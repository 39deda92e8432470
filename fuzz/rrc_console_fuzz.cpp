// The gateway RRC's console commands: the input is what a console types, run line by line
// through the shell against a gateway RRC on the metering map (a device context at C-RNTI 5),
// then the commands it queued are served as gw_rrc would. Every block is given back, the device's
// context stays, and contexts are made and the test flag is set only by a "t_sps" that was run.
// "test_rsc" (48 layouts) and the configuration-file commands are left to the unit tests.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "gateway_rrc.h"
#include "gateway_rrc_commands.h"
#include "gateway_system_commands.h"
#include "gateway_system_db.h"
#include "mw_hooks.h"
#include "mw_init.h"
#include "mw_shell.h"
#include "rrc_print.h"

namespace {

GatewayRrc* g_rrc = nullptr;
FuzzRecordingTask* g_neighbour = nullptr;

bool skipped(const std::string& line) {
    for (const char* cmd : {"test_rsc", "wr_conf", "rd_conf"})
        if (line.find(cmd) != std::string::npos)
            return true;
    return false;
}

}  // namespace

void fuzz_target_init() {
    MwInit::Instance();
    rrc_register_print_mask();
    char tmpl[] = "/tmp/rrc_console_XXXXXX";
    FUZZ_CHECK(mkdtemp(tmpl) != nullptr, "rrc_console: no directory");
    mw_set_exec_path(tmpl);
    // The metering map: relay link and relay-link carriers laid out.
    const std::string conf = std::string(tmpl) + "/system.conf";
    FILE* fp = fopen(conf.c_str(), "w");
    FUZZ_CHECK(fp != nullptr, "rrc_console: %s cannot be written", conf.c_str());
    fputs(
        "rf_band=380\nnum_ch=2\nnum_sf=10\nnum_sf_relay=5\nnum_sf_relay_sps=2\nop_mode=0\n"
        "service_mode=0\nduplex_mode=1\n",
        fp);
    fclose(fp);
    gatewaySystemDB.Read(conf.c_str());
    g_rrc = static_cast<GatewayRrc*>(*GatewayRrc::Instance());
    g_neighbour = new FuzzRecordingTask();
    RrcPorts ports;
    ports.mac_task = g_neighbour;
    ports.rlc_task = g_neighbour;
    ports.pdcp_task = g_neighbour;
    ports.ddc_task = g_neighbour;
    g_rrc->SetPorts(ports);
    g_rrc->get_msg6_config("/nonexistent/msg6.conf");
    g_rrc->InitConfig();
    g_rrc->AllocRrcContext(5, 0x55);
    register_gateway_system_commands();
    register_gateway_rrc_commands(g_rrc);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzPoolCounts start = FuzzPoolCounts::Now();
    g_rrc->m_tmpFlag = 0;
    bool t_sps = false;
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(from, end - from) + "\n";
        from = end + 1;
        if (skipped(line))
            continue;
        t_sps = t_sps || line.find("t_sps") != std::string::npos;
        MwShell::InputCommandProc(line.c_str());
    }
    while (g_rrc->Service() == 0) {
    }
    g_neighbour->Drain();
    FUZZ_CHECK(g_rrc->IsPresentRrcContext(5), "rrc_console: the device's context is gone");
    FUZZ_CHECK(t_sps || g_rrc->context_count() == 1, "rrc_console: %d contexts without t_sps",
               g_rrc->context_count());
    // The test chains of "t_sps" and the device go, with their resources and timers.
    GatewayResourceMap& map = g_rrc->resource_map();
    for (int r = 0; r < RRC_MAX_CONTEXT; ++r) {
        const uint16_t rnti = static_cast<uint16_t>(r);
        if (!g_rrc->IsPresentRrcContext(rnti))
            continue;
        map.release_sps_resource__with_rnti(rnti, 0);
        map.release_sr_resource(rnti);
        map.release_cqi_resource(rnti);
        map.release_cqi_relay_resource(rnti);
        map.release_relay_sr_resource(rnti, 0);
        g_rrc->RemoveRrcContext(rnti, 0, __FILE__, __LINE__);
    }
    // The device comes back fresh: a "rel" left its release timer running.
    g_rrc->AllocRrcContext(5, 0x55);
    FUZZ_CHECK(t_sps || g_rrc->m_tmpFlag == 0, "rrc_console: the test flag set without t_sps");
    fuzz_expect_pools(start, "rrc_console");
    return 0;
}
