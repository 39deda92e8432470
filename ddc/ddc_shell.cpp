// DDC's shell commands and the "ddc" status dump; they run in the shell's thread.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ddc_app.h"
#include "ddc_pdcp.h"
#include "ddc_print.h"
#include "ddc_rrc.h"
#include "ddc_sim_harness.h"
#include "ddc_task.h"
#include "ddc_text.h"
#include "ddc_timer.h"
#include "mw_mutex.h"
#include "mw_number.h"
#include "rlc_sample_time.h"

namespace {

struct DdcCommandInfo {
    int id;
    const char* command;
    const char* comment;
};

// An id listed here also needs its case in OnCommand, otherwise the command ends up in the base
// class.
const DdcCommandInfo kCommands[] = {
    {DDC_CMD_DDC, "ddc", "show ddc_info"},
    {DDC_CMD_MT, "mt", "mt rlc phy total ttl_rlc ttl_rx"},
    {DDC_CMD_PT, "pt", "pt tx ttl_tx"},
    {DDC_CMD_RT, "rt", "rt"},
    {DDC_CMD_DT, "dt", "dt vorel app total vorel_total app_total"},
    {DDC_CMD_TL_PRD, "tl_prd", "tl_prd 1"},
    {DDC_CMD_DDC_REPORT, "ddc_report",
     "ddc_report [rnti] [report_type] [value] (ex ddc_report [1] [1] [0x12345678])"},
    {DDC_CMD_GET_TL, "get_tl", ""},
    {DDC_CMD_MDM_INIT, "mdm_init", ""},
};

// Words the shell gave: argv[0] is the first argument.
const char* arg_of(int argc, char** argv, int i) {
    // Gives null for a missing word, so callers can treat an absent argument and an absent argv
    // alike.
    return (argv != nullptr && i < argc) ? argv[i] : nullptr;
}

}  // namespace

void Ddc::RegisterCommand() {
    for (const DdcCommandInfo& c : kCommands)
        MwTask::RegisterCommand(c.id, c.command, c.comment);
#if DDC_SIM_HARNESS
    MwTask::RegisterCommand(DDC_CMD_SIM_DDC, "sim_ddc",
                            "sim_ddc reg|dereg|ul|cnf RNTI ... (as RRC or PDCP, hex)");
#endif
}

// The time line commands are passed on to the timer interface. Ids not known here go to MwTask, so
// commands of the base class keep working.
int Ddc::OnCommand(int commandId, int argc, char** argv) {
    switch (commandId) {
        case DDC_CMD_DDC:
            return cmd_ddc(argc, argv);
        case DDC_CMD_MT:
            return m_timerInterface->start_time_line_stat_mac(argc, argv);
        case DDC_CMD_PT:
            return m_timerInterface->start_time_line_stat_pdcp(argc, argv);
        case DDC_CMD_RT:
            return m_timerInterface->start_time_line_stat_rrc(argc, argv);
        case DDC_CMD_DT:
            return m_timerInterface->start_time_line_stat_ddc(argc, argv);
        case DDC_CMD_TL_PRD:
            return m_timerInterface->set_time_line_stat_period(argc, argv);
        case DDC_CMD_DDC_REPORT:
            return cmd_ddc_report(argc, argv);
        case DDC_CMD_GET_TL:
            return 0;
        case DDC_CMD_MDM_INIT:
            return cmd_mdm_init();
#if DDC_SIM_HARNESS
        case DDC_CMD_SIM_DDC:
            ddc_sim_command(this, argc, argv);
            return 0;
#endif
        default:
            return MwTask::OnCommand(commandId, argc, argv);
    }
}

// Without an argument the full status is printed. Three characters are compared, so a longer word
// beginning with seq is accepted too; another word gets just the usage line.
int Ddc::cmd_ddc(int argc, char** argv) {
    mw_printf("usage: ddc [seq] [rnti(0x)]\n");
    const char* first = arg_of(argc, argv, 0);
    if (first == nullptr) {
        show_info();
    } else if (strncmp(first, "seq", 3) == 0) {
        long long rnti = -1;
        // The number is read as hexadecimal, with or without a prefix in mind: 1f means 31. The
        // upper limit is INT16_MAX because show_info__seq takes a signed value, where -1, kept
        // when no rnti is given, selects all equipment.
        if (!mw_cmd_arg("ddc", nullptr, "rnti", argc, argv, 1, 16, 0, INT16_MAX, -1, &rnti))
            return -1;
        show_info__seq(static_cast<int16_t>(rnti));
    }
    return 0;
}

int Ddc::cmd_ddc_report(int argc, char** argv) {
    mw_printf(
        "usage: ddc_report [rnti] [report_type] [value] (ex ddc_report [1] [1] [0x12345678])\n");
    uint16_t rnti = 1;
    // The result needs no check: if no registration is complete, rnti keeps the 1 set above and
    // serves as the default.
    GetFirstRegCpltRnti(&rnti);
    uint32_t vals[3] = {rnti, 1, 0x12345678u};
    // A C-RNTI, a report type of one byte and a 32-bit value (decimal, or hexadecimal with 0x in
    // front as the usage shows it): anything else is refused, and nothing is sent.
    static const char* const what[3] = {"rnti", "report_type", "value"};
    static const long long hi[3] = {UINT16_MAX, UINT8_MAX, UINT32_MAX};
    for (int i = 0; i < 3; i++) {
        const char* a = arg_of(argc, argv, i);
        // A missing argument leaves its default in vals, so a bare ddc_report sends type 1 and
        // value 0x12345678 for the first completed device.
        if (a == nullptr)
            continue;
        // Here the prefix decides, unlike in the ddc command: 0x10 is read as 16 and 10 as ten.
        const int base = (a[0] == '0' && (a[1] == 'x' || a[1] == 'X')) ? 16 : 10;
        long long v = 0;
        if (!mw_cmd_arg("ddc_report", nullptr, what[i], argc, argv, i, base, 0, hi[i], 0, &v))
            return -1;
        vals[i] = static_cast<uint32_t>(v);
    }
    // The casts here and below lose nothing, since the limits in hi were applied when the words
    // were read.
    rnti = static_cast<uint16_t>(vals[0]);
    mw_printf("ddc_report r=0x%x report_type=%d value=0x%x\n", rnti, vals[1], vals[2]);
    m_appInterface->sndReportInd(rnti, static_cast<uint8_t>(vals[1]), vals[2], app_peer_ip,
                                 app_peer_port);
    return 0;
}

int Ddc::cmd_mdm_init() {
    mw_printf("ModemInit\n");
    // The modem hooks are optional ports. A missing modem_init is reported and still returns 0,
    // and a missing rf_band gives band 0.
    if (m_ports.modem_init == nullptr) {
        mw_printf("%s] modem initialisation not in the build\n", __func__);
        return 0;
    }
    const int band = m_ports.rf_band != nullptr ? m_ports.rf_band() : 0;
    // Under the PHY mutex, what the initialisation prints comes out once it is let go.
    MwOptionalLockGuard lock(m_ports.phy_mutex);
    m_ports.modem_init(band);
    return 0;
}

// Runs in the shell's thread while the DDC task goes on working, so the dump is not one consistent
// snapshot: values printed further down may be newer than those above. The service application
// list is read under its mutex.
void Ddc::show_info() {
    mw_printf("==========================\n");
    mw_printf(" ddc info\n");
    mw_printf("==========================\n");
    // Keeps the low 32 bits to suit the %08x format; where pointers are 64 bits wide the upper
    // half is not shown.
    auto addr = [](const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); };
    mw_printf("_instance       =0x%08x\n", addr(this));
    mw_printf("m_appInterface  =0x%08x\n", addr(m_appInterface));
    mw_printf("m_rrcInterface  =0x%08x\n", addr(m_rrcInterface));
    mw_printf("m_pdcpInterface =0x%08x\n", addr(m_pdcpInterface));
    mw_printf("m_timerInterface=0x%08x\n", addr(m_timerInterface));
    mw_printf("max_tl_stat_buf_len =%u\n", m_timerInterface->max_tl_stat_buf_len.load());
    mw_printf("app_peer_ip =%s port=%u\n", app_peer_ip, app_peer_port);
    mw_printf("is_gw_app_connected =%d\n", is_gw_app_connected.load());
    mw_printf("device_identifier_t =%d\n", device_identifier_type);
    // The ddc thread changes these while the shell reads them.
    auto timer = [](MwTimerData* const& h) {
        return static_cast<void*>(__atomic_load_n(&h, __ATOMIC_RELAXED));
    };
    auto since = [](const uint32_t& t) {
        return get_str_sample_time(__atomic_load_n(&t, __ATOMIC_RELAXED));
    };
    mw_printf("T3450_timer =%p TIMEOUT=%6d start=%s\n", timer(T3450_timer), DDC_T3450_TIMEOUT,
              since(T3450_start_time));
    mw_printf("T3451_timer =%p TIMEOUT=%6d start=%s\n", timer(T3451_timer), DDC_T3451_TIMEOUT,
              since(T3451_start_time));
    mw_printf("boot time  vorel =0x%08x app=0x%08x\n", vorel_boot_time, app_boot_time);
    mw_printf("ca_setup   req=%5d rsp =%5d\n", ca_setup_req__seq_index, ca_setup_rsp__seq_index);
    mw_printf(" seq idx   req=%5d rsp =%5d\n", req_seq_index, rsp_seq_index);
    mw_printf("echo_cnt   req=%5u rsp =%5u\n", echo_req_cnt, echo_rsp_cnt);
    mw_printf("--------------------- svc app -------------\n");
    {
        // Held over both the count and the walk, so the printed size agrees with the rows below
        // it. The inner block lets the mutex go before the rest of the dump.
        MwLockGuard lock(*svc_obj_mutex);
        mw_printf("svc_app_info.size=%lu\n", svc_app_info.count());
        DdcSvcAppInfo::show_title();
        for (DdcSvcAppInfo* s = svc_app_info.first(); s != nullptr;
             s = MwQueue<DdcSvcAppInfo>::next_of(s))
            s->show();
    }
    mw_printf("%10s\n", "rnti_info=");
    mw_printf("\t %5s%5s %10s   %5s   %2s %10s %4s %6s %6s %6s\n", "seq", "idx", "equip_id", "rnti",
              "me", "state", "tier", "ind", "req", "cnf");
    int seq = 0;
    for (int i = 0; i < DDC_RNTI_REG_NUM; i++) {
        const ddc_rnti_reg_info_t& e = rnti_reg_info[i];
        if (e.state == REG_STATE__NONE)
            continue;
        // The first number counts the printed rows and the second is the table slot. With entries
        // 4 and 7 in use the rows begin [0][4] and [1][7].
        mw_printf("\t [%3d][%3d] 0x%08x   0x%03x   %2d %10s %4d %6u %6u %6u\n", seq++, i,
                  e.equip_id, e.rnti, e.num_of_meter, get_ddc_rnti_info_state(e.state),
                  e.tier_depth, e.data_ind_cnt, e.data_req_cnt, e.data_cnf_cnt);
    }
    mw_printf("---------------------stat -------------------\n");
    mw_printf("%12s%6d %6d \n", "eb_id=", 1, 2);
    mw_printf("%12s%6u %6u \n", "on_dem_tx=", on_demand_eb_tx_cnt[0], on_demand_eb_tx_cnt[1]);
    mw_printf("%12s%6u %6u \n", "on_dem rx=", on_demand_eb_rx_cnt[0], on_demand_eb_rx_cnt[1]);
    mw_printf("---------------------------------------------\n");
    char row[16 + 34 * 6 + 16];
    // snprintf returns the length it wanted to write, so a row that overflows leaves n at or
    // beyond the size of the buffer. Later calls then add nothing, and the row stays terminated,
    // merely cut short. Passing the value as unsigned long makes the 32-bit counters match the %lu
    // formats.
    auto add = [&](int n, const char* fmt, unsigned long v) {
        if (n > 0 && static_cast<size_t>(n) < sizeof(row))
            n += snprintf(row + n, sizeof(row) - static_cast<size_t>(n), fmt, v);
        return n;
    };
    int n = snprintf(row, sizeof(row), "%12s", "eb_id=");
    for (int b = 1; b <= DDC_METER_EB_ID_MAX; b++)
        n = add(n, "%4lu ", static_cast<unsigned long>(b));
    if (n > 0 && static_cast<size_t>(n) < sizeof(row))
        snprintf(row + n, sizeof(row) - static_cast<size_t>(n), "%6s ", "sum");
    mw_printf("%s\n", row);
    const uint32_t* rows[] = {reg_meter_eb_rx_cnt, reg_meter_eb_but_on_demand_rx_cnt};
    const char* labels[] = {"meter_rx=", "ondemand_rx="};
    for (int r = 0; r < 2; r++) {
        // The two blank columns stand under eb_id 1 and 2, whose counts are printed further up;
        // element 0 of the meter counters thus falls under eb_id 3.
        n = snprintf(row, sizeof(row), "%12s%4s %4s ", labels[r], "", "");
        unsigned long sum = 0;
        for (int i = 0; i < DDC_MAX_METER; i++) {
            n = add(n, "%4lu ", rows[r][i]);
            sum += rows[r][i];
        }
        add(n, "%6lu ", sum);
        mw_printf("%s\n", row);
    }
    mw_printf("===================== equipment =============================================\n");
    // Records in another state are skipped, so unused places in the array do not show up.
    for (const DdcEquipInfo& e : equip_info) {
        if (e._state == EQUIP_STATE__REG)
            e.show();
    }
    mw_printf(
        "tl_stat_timer=0x%08x\ntl_mac_bitmap=0x%08x\ntl_rrc_bitmap=0x%08x\ntl_ddc_bitmap=0x%08x\n"
        "tl_pdcp_bitmap=0x%08x\n",
        addr(m_timerInterface->tl_stat_timer.load()), m_timerInterface->tl_mac_func_bitmap.load(),
        m_timerInterface->tl_rrc_func_bitmap.load(), m_timerInterface->tl_ddc_func_bitmap.load(),
        m_timerInterface->tl_pdcp_func_bitmap.load());
    // 137 characters of rule and one for the terminator.
    char closing[138];
    memset(closing, '=', 137);
    closing[137] = '\0';
    mw_printf("%s\n", closing);
}

// Takes -1 for all registered equipment. Otherwise the value is compared as unsigned with the
// stored rnti and the search stops at the first match; an rnti that is not registered prints
// nothing.
void Ddc::show_info__seq(int16_t rnti) {
    for (const DdcEquipInfo& e : equip_info) {
        if (e._state != EQUIP_STATE__REG)
            continue;
        if (rnti == -1) {
            e.show_seq_info();
        } else if (e._rnti == static_cast<uint16_t>(rnti)) {
            e.show_seq_info();
            return;
        }
    }
}
