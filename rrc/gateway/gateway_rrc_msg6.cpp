// The gateway RRC's default connection configuration: loaded at the system start, re-read by the
// shell, written to a time-stamped file; the relay-master list; the configuration step.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>
#include <string>

#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_hooks.h"
#include "mw_msg_block.h"
#include "mw_print.h"
#include "rrc_code_tables.h"
#include "rrc_msg.h"
#include "rrc_print.h"

#define RRC_RED "\033[1;31m"
#define RRC_RESET "\033[0m"

namespace {

std::string conf_path(const char* name) {
    return std::string(gExecPath != nullptr ? gExecPath : "") + name;
}

// Task threads run by now: the process ends without tearing static objects down under them.
// Only stdout and stderr are flushed: stdin's lock is the console thread's while it waits for
// a line, and fflush(nullptr) would wait for it.
[[noreturn]] void rrc_exit(int status) {
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

// The map, _sps_period and the MAC's CQI search were laid out with the SR, CQI and SPS
// period codes in use: a re-read keeps them, and a restart applies the file's.
void keep_layout_codes(RrcConnectionConfiguration& next, const RrcConnectionConfiguration& used) {
    SchedulingRequestConfig& sr = next.m_radioResourceConfigDedicated.schedulingRequest_Config;
    CqiConfig& cqi = next.m_radioResourceConfigDedicated.cqi_Config;
    uint16_t& sps = next.m_deviceConfig.m_sps_period;
    const RadioResourceConfigDedicated& in_use = used.m_radioResourceConfigDedicated;
    const uint8_t keep_sr = in_use.schedulingRequest_Config.sr_period;
    const uint8_t keep_cqi = in_use.cqi_Config.cqi_period;
    const uint16_t keep_sps = used.m_deviceConfig.m_sps_period;
    if (sr.sr_period == keep_sr && cqi.cqi_period == keep_cqi && sps == keep_sps)
        return;
    mw_printf(
        "\033[1;33mrd_conf] sr_period=%d cqi_period=%d sps_period=%d kept; a restart applies "
        "sr_period=%d cqi_period=%d sps_period=%d\n" RRC_RESET,
        keep_sr, keep_cqi, keep_sps, sr.sr_period, cqi.cqi_period, sps);
    sr.sr_period = keep_sr;
    cqi.cqi_period = keep_cqi;
    sps = keep_sps;
}

}  // namespace

RrcMsg6Config GatewayRrc::current_msg6() const {
    RrcMsg6Config c;
    if (m_default_m6 != nullptr)
        c.m6 = *m_default_m6;
    c.sps_data_size = m_sps_data_size;
    c.sps_data_margin_size = m_sps_data_margin_size;
    c.sps_alloc_time_offset_ml = m_sps_alloc_time_offset__mainlink;
    c.sps_alloc_time_offset_rl = m_sps_alloc_time_offset__relaylink;
    c.sps_mcs_adjust_level = m_sps_mcs_adjust_level;
    c.num_of_multi_session = m_num_of_multi_session;
    return c;
}

void GatewayRrc::apply_msg6(const RrcMsg6Config& c) {
    if (m_default_m6 != nullptr)
        *m_default_m6 = c.m6;
    m_sps_data_size = c.sps_data_size;
    m_sps_data_margin_size = c.sps_data_margin_size;
    m_sps_alloc_time_offset__mainlink = c.sps_alloc_time_offset_ml;
    m_sps_alloc_time_offset__relaylink = c.sps_alloc_time_offset_rl;
    m_sps_mcs_adjust_level = c.sps_mcs_adjust_level;
    m_num_of_multi_session = c.num_of_multi_session;
    m_default_num_of_relay_device = c.m6.m_deviceConfig.m_num_of_relay_device;
}

bool GatewayRrc::settle_msg6(RrcMsg6Config& c, const char* func) const {
    rrc_msg6_clamp(c, gatewaySystemDB, func);
    return rrc_msg6_check_rlc(c, func) == 0;
}

void GatewayRrc::get_msg6_config() {
    get_msg6_config(conf_path("config/msg6.conf").c_str());
}

void GatewayRrc::get_msg6_config(const char* path) {
    if (m_default_m6 == nullptr) {
        RrcConnectionConfiguration* m6 = new (std::nothrow) RrcConnectionConfiguration();
        if (__chk_new_null(m6, __func__) != 0)
            return;
        s_new(m6, sizeof(*m6), __func__, __LINE__);
        m_default_m6 = m6;
    }
    RrcMsg6Config c = current_msg6();
    if (m_support_default_conf)
        rrc_msg6_set_default(c, gatewaySystemDB);
    const int refused = rrc_msg6_read(c, path);
    if (refused < 0 && !m_support_default_conf) {
        // No connection configuration to give the devices: the start has failed.
        mw_printf(RRC_RED
                  "kesagw ends: put %s in place, or allow the default configurations\n" RRC_RESET,
                  path);
        rrc_exit(1);
    }
    // A setting refused (said with its file and line) would leave the devices a configuration
    // other than the one written: the start ends instead.
    if (refused > 0) {
        mw_printf(RRC_RED
                  "kesagw ends: mend the setting%s of %s named above and start again\n" RRC_RESET,
                  refused > 1 ? "s" : "", path);
        rrc_exit(1);
    }
    if (!settle_msg6(c, __func__))
        rrc_exit(1);
    apply_msg6(c);
    m_msg6_loaded = true;
}

void GatewayRrc::load_start_config() {
    gatewaySystemDB.is_exist_system_config(m_support_default_conf != 0);
    get_msg6_config();
}

void GatewayRrc::set_msg6_default() {
    RrcMsg6Config c = current_msg6();
    rrc_msg6_set_default(c, gatewaySystemDB);
    apply_msg6(c);
}

int GatewayRrc::read_msg6_config() {
    return read_msg6_config(conf_path("config/msg6.conf").c_str());
}

int GatewayRrc::read_msg6_config(const char* path) {
    if (m_default_m6 == nullptr) {
        mw_printf(RRC_RED "%s] no default connection configuration loaded\n" RRC_RESET, __func__);
        return -1;
    }
    RrcMsg6Config* c = new (std::nothrow) RrcMsg6Config();
    if (__chk_new_null(c, __func__) != 0)
        return -1;
    {
        MwLockGuard hold(m_m6_mutex);
        *c = current_msg6();
    }
    // What start-up would not run with, the running gateway does not take either.
    const int refused = rrc_msg6_read(*c, path);
    if (refused < 0 && !m_support_default_conf) {
        mw_printf(RRC_RED "%s] %s missing: configuration in use kept\n" RRC_RESET, __func__, path);
        delete c;
        return -1;
    }
    if (refused > 0) {
        mw_printf(RRC_RED "%s] %s refused: configuration in use kept\n" RRC_RESET, __func__, path);
        delete c;
        return -1;
    }
    if (!settle_msg6(*c, __func__)) {
        mw_printf(RRC_RED "%s] %s refused: configuration in use kept\n" RRC_RESET, __func__, path);
        delete c;
        return -1;
    }
    delete m_pending_m6.exchange(c);
    // The gw_rrc thread applies it between two blocks.
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 4, false);
    if (mblk != nullptr) {
        mblk->SetMsgID(RRC_RRC_APPLY_MSG6);
        if (Put(mblk) != 0)
            mblk->Release(__func__, __LINE__);
    }
    return 0;
}

void GatewayRrc::apply_pending_msg6() {
    RrcMsg6Config* c = m_pending_m6.exchange(nullptr);
    if (c == nullptr)
        return;
    {
        MwLockGuard hold(m_m6_mutex);
        if (m_default_m6 != nullptr)
            keep_layout_codes(c->m6, *m_default_m6);
        apply_msg6(*c);
    }
    delete c;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "%s] msg6 in use\n", __func__);
}

int GatewayRrc::write_msg6_config() const {
    return write_msg6_config(conf_path("config/msg6.conf").c_str());
}

int GatewayRrc::write_msg6_config(const char* conf_path_) const {
    if (m_default_m6 == nullptr) {
        mw_printf(RRC_RED "%s] no default connection configuration loaded\n" RRC_RESET, __func__);
        return -1;
    }
    // The shell's thread: a copy taken while no re-read is being applied.
    RrcMsg6Config c;
    {
        MwLockGuard hold(m_m6_mutex);
        c = current_msg6();
    }
    return rrc_msg6_write(c, conf_path_);
}

uint32_t GatewayRrc::read_relay_master_config(uint32_t equip_id) const {
    return rrc_read_relay_master(conf_path("config/relay_master.conf").c_str(), equip_id);
}

void GatewayRrc::InitConfig() {
    init_mib();
    if (m_default_m6 != nullptr)
        _sps_period = static_cast<uint32_t>(
            rrc_code(tbl_sps_period, m_default_m6->m_deviceConfig.m_sps_period));
    // The whole frame is main link unless relay subframes exist.
    m_gatewayResourceMap.m_rmap_mode =
        gatewaySystemDB.m_main_sps_offset == gatewaySystemDB.m_num_sf ? 1 : 0;
    if (m_default_m6 != nullptr) {
        const RadioResourceConfigDedicated& rrd = m_default_m6->m_radioResourceConfigDedicated;
        m_gatewayResourceMap.SetPeriods(rrd.schedulingRequest_Config.sr_period,
                                        rrd.cqi_Config.cqi_period);
    }
    if (m_gatewayResourceMap.Init(1) < 0) {
        mw_printf(RRC_RED "%s] resource map layout failed\n" RRC_RESET, __func__);
        rrc_exit(1);
    }
}
