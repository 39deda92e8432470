// The gateway RRC's console commands. Reports read the RRC's state from the shell's thread;
// "rel", "dereg", "t_sps" and "test_rsc" are checked here and run on gw_rrc, the only thread that
// changes contexts, map and template.
#include "gateway_rrc_commands.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gateway_rrc.h"
#include "gateway_system_commands.h"
#include "gateway_system_db.h"
#include "mac_rach_tables.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "mw_number.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "rrc_code_tables.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_resource_report.h"

// Both macros must stay string literals: the messages below join them to their format strings at
// compile time. A text opened with the first ends with the second, or the console would stay
// coloured after it.
#define RRC_RED "\033[1;31m"
#define RRC_RESET "\033[0m"

// Set by test_gw_reboot and read by check_test_gw_reboot, which does nothing while this is 0.
int g_test_gw_reboot = 0;
// The number of contexts at which check_test_gw_reboot ends the program's shell; a flag given
// without a count leaves it as it is.
int g_test_gw_reboot_count = 10000;

namespace {

// The number argv[i] holds, read whole in base and from lo to hi (def when absent), or false
// after a line saying it is not one, and the command's usage line.
bool whole_arg(const char* cmd, const char* usage, const char* what, int argc, char** argv, int i,
               int base, long long lo, long long hi, long long def, long long* value) {
    return mw_cmd_arg(cmd, usage, what, argc, argv, i, base, lo, hi, def, value);
}

// The C-RNTI a command names, or false after a line saying why it names no context slot.
bool console_rnti(const char* cmd, long long value, uint16_t* rnti) {
    // The test is made on the wide value, before the cast to 16 bits: 0x10001 would otherwise
    // become 1 and name another device. A negative number is refused too, and is printed as its
    // unsigned 64-bit pattern.
    if (value < 0 || value >= RRC_CONSOLE_RNTI_LIMIT) {
        mw_printf("%s] %srnti=0x%llx: a C-RNTI is below 0x%x, nothing done\n", cmd,
                  MwShell::LineSource(), static_cast<unsigned long long>(value),
                  RRC_CONSOLE_RNTI_LIMIT);
        return false;
    }
    *rnti = static_cast<uint16_t>(value);
    return true;
}

// The function commands are registered without an object, so each one that needs the RRC fetches
// it here when it runs. On null the message is already printed and the caller just returns.
GatewayRrc* rrc_or_say(const char* cmd) {
    GatewayRrc* rrc = gateway_rrc_instance();
    if (rrc == nullptr)
        mw_printf(RRC_RED "%s] no gateway RRC\n" RRC_RESET, cmd);
    return rrc;
}

// As in the other handlers, argv[0] is the first argument and not the command's name. The C-RNTI
// is read in hex and detail in decimal, so "rrc 10 1" asks for 0x10.
void t_rrc_cmd(void*, int argc, char** argv) {
    GatewayRrc* rrc = rrc_or_say("rrc");
    if (rrc == nullptr)
        return;
    const char* usage = "usage: rrc [rnti] [detail] (ex rrc [1] [1])\n";
    // Without arguments the usage line is printed and the report still runs, with 0xFFFF and
    // detail 0; rsc and t_sps stop after their usage line instead.
    if (argc < 1)
        mw_printf("%s", usage);
    long long rnti = 0xFFFF, detail = 0;
    if (!whole_arg("rrc", usage, "rnti", argc, argv, 0, 16, 0, 0xFFFF, 0xFFFF, &rnti) ||
        !whole_arg("rrc", usage, "detail", argc, argv, 1, 10, 0, UINT8_MAX, 0, &detail))
        return;
    rrc->Show(static_cast<uint16_t>(rnti), static_cast<uint8_t>(detail));
}

void t_rsc_cmd(void*, int argc, char** argv) {
    const char* usage = "src 0:all 1:sps 2:cqi 3:sr 4:Relay 5:rlr\n";
    if (argc < 1) {
        mw_printf("%s", usage);
        return;
    }
    long long what = 0;
    if (!whole_arg("rsc", usage, "selection", argc, argv, 0, 10, 0, 5, 0, &what))
        return;
    GatewayRrc* rrc = rrc_or_say("rsc");
    if (rrc == nullptr)
        return;
    const GatewayResourceMap& map = rrc->resource_map();
    // The view copies the geometry once for the whole report but points at the live slot maps, as
    // map refers to the live resource map. What the lines show can therefore change while they are
    // printed.
    const RrcSpsReportView view = rrc->sps_report_view();
    switch (what) {
        // Selection 0 covers what 1 to 5 show, without their banners and with the relay SPS slots
        // straight after the main ones.
        case 0:
            mw_printf("rsc_map_mode=%d\n", map.m_rmap_mode);
            show_sps_slot_used(view);
            show_relay_sps_slot_used(view);
            map.show_cqi(1);
            map.show_relay_cqi();
            map.show_sr(1);
            map.show_relay_sr();
            map.m_rrcRLR.show_rlr();
            break;
        case 1:
            mw_printf("============= SPS-Main =============\n");
            show_sps_slot_used(view);
            break;
        case 2:
            mw_printf("============= CQI ==================\n");
            map.show_cqi(1);
            map.show_relay_cqi();
            break;
        case 3:
            mw_printf("============= SR ===================\n");
            map.show_sr(1);
            map.show_relay_sr();
            break;
        case 4:
            mw_printf("============= SPS-Relay ============\n");
            show_relay_sps_slot_used(view);
            break;
        case 5:
            map.m_rrcRLR.show_rlr();
            break;
        default:
            break;
    }
}

void t_test_rsc_cmd(void*, int, char**) {
    GatewayRrc* rrc = rrc_or_say("test_rsc");
    if (rrc == nullptr)
        return;
    // The command only queues the operation. Whether it may run is decided in run_shell_command,
    // since the number of contexts can change before gw_rrc takes the message.
    rrc_shell_cmd_t cmd = {};
    cmd.op = RRC_SHELL_OP_TEST_RSC;
    rrc->queue_shell_command(cmd);
}

void t_show_rsc_cmd(void*, int, char**) {
    GatewayRrc* rrc = rrc_or_say("show_rsc");
    if (rrc == nullptr)
        return;
    GatewayResourceMap::open_ResourceMapFile(0);
    rrc->resource_map().show_resource_map(1);
    rrc->resource_map().show_resource_map_relay(1);
}

void t_show_slot_cmd(void*, int argc, char** argv) {
    GatewayRrc* rrc = rrc_or_say("show_slot");
    if (rrc == nullptr)
        return;
    long long what = 0;
    // No argument means selection 0. There is no usage text for this command, hence the null.
    if (!whole_arg("show_slot", nullptr, "selection", argc, argv, 0, 10, 0, 2, 0, &what))
        return;
    const RrcSpsReportView view = rrc->sps_report_view();
    switch (what) {
        case 0:
            show_sps_slot(view);
            break;
        case 1:
            show_main_sps_slot(view);
            break;
        case 2:
            show_relay_sps_slot(view);
            break;
        default:
            break;
    }
}

void t_show_msg6_cmd(void*, int, char**) {
    GatewayRrc* rrc = rrc_or_say("show_msg6");
    if (rrc == nullptr)
        return;
    rrc->show_msg6();
}

void t_sps_cmd(void*, int argc, char** argv) {
    const char* usage = "t_sps   [tier] [meter_num] ex) tslot 1 5\n";
    if (argc < 1) {
        mw_printf("%s", usage);
        return;
    }
    GatewayRrc* rrc = rrc_or_say("t_sps");
    if (rrc == nullptr)
        return;
    // Absent arguments take the defaults passed to whole_arg, not these initial values: "t_sps 1"
    // runs with tier 1, RRC_T_SPS_MAX_METERS meters and C-RNTI 1. The full long long range is let
    // through so that the checks below can refuse a number with a message of their own.
    long long tier = 0, meters = 0, rnti = 1;
    if (!whole_arg("t_sps", usage, "tier", argc, argv, 0, 10, LLONG_MIN, LLONG_MAX, 0, &tier) ||
        !whole_arg("t_sps", usage, "meter_num", argc, argv, 1, 10, LLONG_MIN, LLONG_MAX,
                   RRC_T_SPS_MAX_METERS, &meters) ||
        !whole_arg("t_sps", usage, "rnti", argc, argv, 2, 16, LLONG_MIN, LLONG_MAX, 1, &rnti))
        return;
    // C-RNTI 0 is taken as 1, the same as leaving it out.
    if (rnti == 0)
        rnti = 1;
    // The test makes tier + 1 contexts from rnti on and gives the last one the meters.
    if (tier < 0 || tier > RRC_T_SPS_MAX_TIER) {
        mw_printf("t_sps] tier=%lld: a tier is 0 to %d, nothing done\n", tier, RRC_T_SPS_MAX_TIER);
        return;
    }
    if (meters < 0 || meters > RRC_T_SPS_MAX_METERS) {
        mw_printf("t_sps] meter_num=%lld: at most %d meters, nothing done\n", meters,
                  RRC_T_SPS_MAX_METERS);
        return;
    }
    // The last C-RNTI used is rnti + tier and must stay below the limit. The check subtracts tier,
    // already bounded above, because adding it to a huge rnti could overflow. With a limit L and
    // tier 2, the highest start accepted is L - 3, which uses L - 3, L - 2 and L - 1.
    if (rnti < 0 || rnti >= RRC_CONSOLE_RNTI_LIMIT - tier) {
        mw_printf("t_sps] rnti=0x%llx tier=%lld: the test C-RNTIs pass 0x%x, nothing done\n",
                  static_cast<unsigned long long>(rnti), tier, RRC_CONSOLE_RNTI_LIMIT - 1);
        return;
    }
    rrc_shell_cmd_t cmd = {};
    cmd.op = RRC_SHELL_OP_T_SPS;
    // These casts lose nothing only because the three range checks came first; keep them ahead of
    // the record.
    cmd.rnti = static_cast<uint16_t>(rnti);
    cmd.arg[0] = static_cast<int32_t>(tier);
    cmd.arg[1] = static_cast<int32_t>(meters);
    rrc->queue_shell_command(cmd);
}

void t_clear_rlr_cmd(void*, int, char**) {
    GatewayRrc* rrc = rrc_or_say("clear_rlr");
    if (rrc == nullptr)
        return;
    // The clear changes the resource map, so it goes through the queue to gw_rrc, while "rsc 5"
    // only reads the same part and runs at once.
    rrc_shell_cmd_t cmd = {};
    cmd.op = RRC_SHELL_OP_CLEAR_RLR;
    rrc->queue_shell_command(cmd);
}

void t_dev_hist_cmd(void*, int argc, char** argv) {
    // The default is also the highest value accepted, so "dev_hist" and "dev_hist ffffffff" make
    // the same call to show.
    long long equip = 0xFFFFFFFFu;
    if (!whole_arg("dev_hist", nullptr, "equip_id", argc, argv, 0, 16, 0, UINT32_MAX, 0xFFFFFFFFu,
                   &equip))
        return;
    if (GatewayRrc* rrc = rrc_or_say("dev_hist"))
        rrc->m_deviceHistory.show(static_cast<uint32_t>(equip));
}

// The three flags: set to the argument, 0 or 1, or the usage line without one; then the value.
// Any other word is refused with the usage line, and the flag stays.
template <typename Get, typename Set>
void flag_cmd(const char* cmd, int argc, char** argv, const char* usage, const char* shown, Get get,
              Set set) {
    if (argc >= 1) {
        long long v = 0;
        if (!whole_arg(cmd, usage, "flag", argc, argv, 0, 10, 0, 1, 0, &v))
            return;
        set(static_cast<uint8_t>(v));
    } else {
        mw_printf("%s", usage);
    }
    // The value is read back through get after any set, so the line tells what now holds. The
    // format in shown must take exactly one int, which is what the getters return.
    mw_printf(shown, get());
}

void t_support_def_conf_cmd(void*, int argc, char** argv) {
    GatewayRrc* rrc = rrc_or_say("support_def_conf");
    if (rrc == nullptr)
        return;
    flag_cmd(
        "support_def_conf", argc, argv, "support_default_conf 1/0\n", "support_default_conf=%d\n",
        [rrc] { return static_cast<int>(rrc->m_support_default_conf); },
        [rrc](uint8_t v) { rrc->m_support_default_conf = v; });
}

void t_dev_reboot_req_cmd(void*, int argc, char** argv) {
    GatewayRrc* rrc = rrc_or_say("dev_reboot_req");
    if (rrc == nullptr)
        return;
    flag_cmd(
        "dev_reboot_req", argc, argv, "dev_reboot_req 1/0\n", "dev_reboot_req=%d\n",
        [rrc] { return static_cast<int>(rrc->m_m6_dev_reboot_request); },
        [rrc](uint8_t v) { rrc->m_m6_dev_reboot_request = v; });
}

void t_use_app_crc_cmd(void*, int argc, char** argv) {
    GatewayRrc* rrc = rrc_or_say("use_app_crc");
    if (rrc == nullptr)
        return;
    // One function both reads and writes: set=0 returns the current value and ignores the other
    // argument here, set=1 stores it. The lambdas below keep the pointer itself, so it is tested
    // for null once, before either is built.
    int (*crc)(int set, int value) = rrc->ports().ddc_use_app_crc;
    if (crc == nullptr) {
        mw_printf("use_app_crc] no DDC in the build, nothing changed\n");
        return;
    }
    flag_cmd(
        "use_app_crc", argc, argv, "use_app_crc 1/0\n", "use_app_crc=%d\n",
        [crc] { return crc(0, 0); }, [crc](uint8_t v) { crc(1, v); });
}

void t_test_gw_reboot_cmd(void*, int argc, char** argv) {
    const char* usage = "test_gw_reboot 1/0 dev'count\n";
    if (argc < 1)
        mw_printf("%s", usage);
    // Both read before either is set: a refused count leaves the flag as it was too.
    long long flag = 0, count = 0;
    // The defaults are the current values, so an absent argument changes nothing: "test_gw_reboot
    // 1" arms the check and keeps the count, and no argument prints the usage line and then both
    // values.
    if (!whole_arg("test_gw_reboot", usage, "flag", argc, argv, 0, 10, 0, 1, g_test_gw_reboot,
                   &flag) ||
        !whole_arg("test_gw_reboot", usage, "count", argc, argv, 1, 10, 0, INT_MAX,
                   g_test_gw_reboot_count, &count))
        return;
    g_test_gw_reboot = static_cast<int>(flag);
    g_test_gw_reboot_count = static_cast<int>(count);
    mw_printf("test_gw_reboot=%d test_gw_reboot_count=%d\n", g_test_gw_reboot,
              g_test_gw_reboot_count);
}

// A command handled by a free function that runs straight from the shell. It is registered with no
// owner, so the function finds the RRC by itself.
struct FunctionCommand {
    ShellCallBack func;
    const char* name;
    const char* help;
};

// A new function command needs only a row here; register_gateway_rrc_commands walks the whole
// table.
const FunctionCommand kFunctionCommands[] = {
    {t_rrc_cmd, "rrc", "show rrc"},
    {t_rsc_cmd, "rsc", "show resource"},
    {t_test_rsc_cmd, "test_rsc", "test resource map"},
    {t_show_rsc_cmd, "show_rsc", "show resource map"},
    {t_show_slot_cmd, "show_slot", "show slot"},
    {t_show_msg6_cmd, "show_msg6", "show msg6"},
    {t_sps_cmd, "t_sps", "test sps alloc"},
    {t_clear_rlr_cmd, "clear_rlr", "clear rlr"},
    {t_dev_hist_cmd, "dev_hist", "show devb"},
    {t_support_def_conf_cmd, "support_def_conf", "support_def_conf"},
    {t_dev_reboot_req_cmd, "dev_reboot_req", "dev_reboot_req"},
    {t_use_app_crc_cmd, "use_app_crc", "use_app_crc"},
    {t_test_gw_reboot_cmd, "test_gw_reboot", "test_gw_reboot"},
};

// A command bound to the RRC object: the shell hands its id back to OnCommand, which switches on
// it. A new row therefore needs a case there as well.
struct TaskCommand {
    int id;
    const char* name;
    const char* help;
};

const TaskCommand kTaskCommands[] = {
    {RRC_CMD_REL, "rel", "Rnti Release"},
    {RRC_CMD_TIME, "t", "Check Time"},
    {RRC_CMD_DEREG, "dereg", "Meter Deregister"},
    {RRC_CMD_TSR, "tsr", "Test SR Resource"},
    {RRC_CMD_RS, "rs", "TimeLine Reset"},
    {RRC_CMD_RE_ATTACH, "re_attach", "Re_Attach"},
    {RRC_CMD_TP, "tp", "Test Procedure"},
    {RRC_CMD_TP_4461, "tp_4461", "TP-Not Receiving reest_cmplt"},
    {RRC_CMD_TP_4471, "tp_4471", "TP-reest_reject"},
    {RRC_CMD_TP_4521, "tp_4521", "TP-make meter register reject"},
    {RRC_CMD_TP_4721, "tp_4721", "TP-Not receiving sps_rx_notify"},
};

// The rs command calls this once for the sent and once for the received messages. A counter added
// to the struct needs its own line here to be reset.
void reset_counts(rrc_tl_stat__messgage& m) {
    m.m5_cnt = 0;
    m.m6_cnt = 0;
    m.m7_cnt = 0;
    m.m8_cnt = 0;
    m.re_est_cnt = 0;
    m.info_succ_cnt = 0;
    m.info_fail_cnt = 0;
}

// A plain function with an untyped owner, so the SPS reports can ask about a C-RNTI through the
// view without knowing the RRC class. The cast holds only while sps_report_view stores the RRC
// itself as owner.
bool has_context(const void* owner, uint16_t rnti) {
    return static_cast<const GatewayRrc*>(owner)->IsPresentRrcContext(rnti);
}

}  // namespace

// A failed registration does not stop the rest: the other commands are still tried and those that
// succeeded stay. The result is -1 when at least one failed, without telling which.
int register_gateway_rrc_commands(GatewayRrc* rrc) {
    MwShell* shell = MwShell::Instance();
    int rc = 0;
    for (const FunctionCommand& c : kFunctionCommands)
        if (shell->SetCommand(nullptr, c.func, 0, c.name, c.help) != 0)
            rc = -1;
    for (const TaskCommand& c : kTaskCommands)
        if (shell->RegisterCommand(rrc, c.id, c.name, c.help) != 0)
            rc = -1;
    return rc;
}

// Called for the rows of kTaskCommands. The commands that change contexts are only parsed here and
// passed to queue_shell_command, so their 0 means accepted for gw_rrc and not yet carried out; -1
// means a missing or refused argument, or a command that could not be queued.
int GatewayRrc::OnCommand(int commandId, int argc, char** argv) {
    switch (commandId) {
        case RRC_CMD_REL: {
            const char* usage = "rel [rnti] [cause]   *0:re-selection, 1:re-establish\n";
            if (argc < 1) {
                mw_printf("%s", usage);
                return -1;
            }
            rrc_shell_cmd_t cmd = {};
            cmd.op = RRC_SHELL_OP_REL;
            long long rnti = 1;
            long long cause = 0;
            // The cause travels in 32 bits: past them it would wrap into another (2^32+1 into 1).
            if (!whole_arg("rel", usage, "rnti", argc, argv, 0, 16, LLONG_MIN, LLONG_MAX, 1,
                           &rnti) ||
                !whole_arg("rel", usage, "cause", argc, argv, 1, 10, INT32_MIN, INT32_MAX, 0,
                           &cause) ||
                !console_rnti("rel", rnti, &cmd.rnti))
                return -1;
            cmd.arg[0] = static_cast<int32_t>(cause);
            return queue_shell_command(cmd);
        }
        case RRC_CMD_TIME:
            printf("================= Time ==================\n");
            printf("hfn=%d fr=%d\n", static_cast<int>(m_hfn), static_cast<int>(m_frame));
            // The two lines above go through stdio, which may hold them in its buffer; the flush
            // brings them out at once.
            fflush(stdout);
            return 0;
        case RRC_CMD_DEREG: {
            const char* usage =
                "dereg [rnti] [meter_eb_id_0] [meter_eb_id_1] [meter_eb_id_2] ...\n";
            if (argc < 1) {
                mw_printf("%s", usage);
                return -1;
            }
            rrc_shell_cmd_t cmd = {};
            cmd.op = RRC_SHELL_OP_DEREG;
            long long rnti = 1;
            if (!whole_arg("dereg", usage, "rnti", argc, argv, 0, 16, LLONG_MIN, LLONG_MAX, 1,
                           &rnti) ||
                !console_rnti("dereg", rnti, &cmd.rnti))
                return -1;
            // A bearer id is one byte: a wider one would name another bearer.
            for (int i = 1; i < argc && i <= 5; ++i) {
                long long eb_id = 0;
                if (!whole_arg("dereg", usage, "meter_eb_id", argc, argv, i, 16, 0, UINT8_MAX, 0,
                               &eb_id))
                    return -1;
                // The count doubles as the next free place: "dereg 1 5 a" leaves count 2 and the
                // ids 5 and 10. The loop stops at the fifth id, which bounds the writes to eb_id;
                // further words are not read. One refused id ends the command before anything is
                // queued.
                cmd.eb_id[cmd.count++] = static_cast<uint8_t>(eb_id);
            }
            // A C-RNTI alone names no bearer to deregister.
            if (cmd.count == 0)
                return 0;
            return queue_shell_command(cmd);
        }
        // The flag is changed in place through load and store instead of by a queued command. The
        // case returns 0 even for a refused word, because flag_cmd reports that on the console
        // only.
        case RRC_CMD_RE_ATTACH:
            // Re-attach supervision: a released device's SPS slots kept for one SPS period.
            flag_cmd(
                "re_attach", argc, argv, "re_attach 1/0\n", "re_attach_mode=%d\n",
                [this] { return m_re_attach_mode.load() ? 1 : 0; },
                [this](uint8_t v) { m_re_attach_mode.store(v != 0); });
            return 0;
        case RRC_CMD_RS: {
            rrc_time_line_stat_t* tl = m_ports.time_line;
            if (tl == nullptr) {
                mw_printf("rs] no DDC time line in the build, nothing reset\n");
                return 0;
            }
            reset_counts(tl->tx_message);
            reset_counts(tl->rx_message);
            return 0;
        }
        default:
            return 0;
    }
}

// Carries a checked command to gw_rrc in a message block. The block belongs to this method until
// Put accepts it, so each failure after Assign releases it exactly once. A result of 0 says the
// command is queued; what comes of it is printed later by run_shell_command.
int GatewayRrc::queue_shell_command(const rrc_shell_cmd_t& cmd) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 4, false);
    void* rec = mblk != nullptr ? mblk->AllocParam(sizeof(cmd), __func__, __LINE__) : nullptr;
    // One test covers both failures, no block and no room for the record; only in the second is
    // there a block to give back.
    if (rec == nullptr) {
        if (mblk != nullptr)
            mblk->Release(__func__, __LINE__);
        mw_printf(RRC_RED "%s] no block: command %d not run\n" RRC_RESET, __func__, cmd.op);
        return -1;
    }
    // The record holds a copy because the caller's command is a local variable, gone by the time
    // gw_rrc reads the message.
    memcpy(rec, &cmd, sizeof(cmd));
    mblk->SetMsgID(RRC_RRC_SHELL_CMD);
    // Once Put returns 0 the receiver owns the block and may already have released it, so it must
    // not be touched after that.
    if (Put(mblk) != 0) {
        mblk->Release(__func__, __LINE__);
        mw_printf(RRC_RED "%s] gw_rrc refused command %d: not run\n" RRC_RESET, __func__, cmd.op);
        return -1;
    }
    return 0;
}

// Carries out on gw_rrc what the console queued. The C-RNTI was only checked for range when typed,
// so the context is looked up here, at the moment of use: it may have gone while the message
// waited, and the console is then told so.
void GatewayRrc::run_shell_command(const rrc_shell_cmd_t& cmd) {
    switch (cmd.op) {
        case RRC_SHELL_OP_REL:
            if (RrcContext* ctxt = GetRrcContext(cmd.rnti, 0, __FILE__, __LINE__)) {
                // Re-selection is the release the device acts on; causes past 2 are refused.
                int cause = cmd.arg[0];
                // A bare "rel 1" arrives with cause 0 as well, so it also sends the release cause
                // and prints the line below.
                if (cause == rrc_conn_release__none) {
                    mw_printf(
                        "rel] r=0x%x cause 0 (re-selection) asked, cause %d (release) sent: "
                        "a device keeps its connection on cause 0 and lets it go on %d\n",
                        cmd.rnti, rrc_conn_release__release, rrc_conn_release__release);
                    cause = rrc_conn_release__release;
                }
                sndRrcConnectionRelease(ctxt, cause, 4);
            } else {
                mw_printf("rel] r=0x%x: no context\n", cmd.rnti);
            }
            break;
        case RRC_SHELL_OP_DEREG:
            // The lookup only tells whether a context exists; the deregistration takes the C-RNTI
            // and the ids, count of which are filled in eb_id.
            if (GetRrcContext(cmd.rnti, 0, __FILE__, __LINE__) == nullptr) {
                mw_printf("dereg] r=0x%x: no context\n", cmd.rnti);
                break;
            }
            MakeMeterDeregisterCommand(cmd.rnti, cmd.count, cmd.eb_id);
            break;
        case RRC_SHELL_OP_T_SPS:
            m_tmpFlag = 1;
            mw_printf("tier=%d num_of_meter=%d rnti=%d\n", cmd.arg[0], cmd.arg[1], cmd.rnti);
            test_resource_alloc(cmd.arg[0], cmd.arg[1], cmd.rnti);
            break;
        case RRC_SHELL_OP_TEST_RSC:
            // The layouts move every entity: a device holding resources would keep polling
            // and sending on places that are no longer its own.
            if (const int n = context_count()) {
                mw_printf(RRC_RED
                          "test_rsc] %d contexts hold resources of the map, nothing "
                          "done\n" RRC_RESET,
                          n);
                break;
            }
            // The count above stays true during the run: contexts are made on this same thread, so
            // none can appear between the test and the new layouts.
            test_rsc();
            break;
        case RRC_SHELL_OP_CLEAR_RLR:
            m_gatewayResourceMap.m_rrcRLR.clear();
            break;
        default:
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] op=%d unknown\n", __func__, cmd.op);
            break;
    }
}

// Lays the resource map out for each carrier count from 1 to RMAP_MAX_CARRIERS with each CQI
// period index from 0 to 7, and dumps each layout that succeeds. It works on the real template,
// geometry and map and does not restore them, so it is for a gateway without contexts that will be
// restarted afterwards.
void GatewayRrc::test_rsc() {
    GatewayResourceMap::open_ResourceMapFile(1);
    if (m_default_m6 == nullptr) {
        mw_printf(RRC_RED "test_rsc] no default connection configuration loaded\n" RRC_RESET);
        return;
    }
    // A reference into the template itself, not a copy: the periods written in the loop stay in
    // the default connection configuration.
    RadioResourceConfigDedicated& rrd = m_default_m6->m_radioResourceConfigDedicated;
    // One frame of SR period.
    const int sr_period = 3;
    for (int n = 1; n <= RMAP_MAX_CARRIERS; ++n) {
        for (int cqi = 0; cqi <= 7; ++cqi) {
            {
                // "wr_conf msg6" may be copying the template on the shell's thread.
                MwLockGuard hold(m_m6_mutex);
                // This lock is released before the PHY one is taken. The two are not held together
                // here, so the method sets no order between them.
                rrd.schedulingRequest_Config.sr_period = sr_period;
                rrd.cqi_Config.cqi_period = static_cast<uint8_t>(cqi);
            }
            // Declared outside the locked block so the result can be tested after the unlock; the
            // messages and dumps then do not keep the PHY thread waiting.
            int laid;
            {
                // The MAC's polls read the entities and the geometry on the PHY thread.
                MwOptionalLockGuard poll(m_ports.phy_mutex);
                // Carrier count, periods and layout change under one hold, so a poll that takes
                // the same mutex meets either the whole previous combination or the whole new one,
                // never a new count over an old layout.
                gatewaySystemDB.m_num_ch = static_cast<uint8_t>(n);
                m_gatewayResourceMap.SetPeriods(sr_period, cqi);
                laid = m_gatewayResourceMap.Init(1);
            }
            if (laid < 0) {
                printf_RM(1, RRC_RED "test_rsc] ca=%d cqi_period_idx=%d: layout failed\n" RRC_RESET,
                          n, cqi);
                // A failed combination is reported and its dump skipped; the remaining ones are
                // still tried.
                continue;
            }
            m_gatewayResourceMap.show_resource_map(0);
            m_gatewayResourceMap.show_resource_map_relay(0);
        }
    }
    // The map, the template and the carrier count now hold the last combination tried and not the
    // configured one, which is why the operator is told to restart.
    mw_printf(RRC_RED "need to reboot\n" RRC_RESET);
}

void GatewayRrc::show_msg6() const {
    if (m_default_m6 == nullptr) {
        mw_printf(RRC_RED "show_msg6] no default connection configuration loaded\n" RRC_RESET);
        return;
    }
    RrcConnectionConfiguration copy;
    {
        // Only the copy is made under the mutex. Printing comes after it is released, so a slow
        // console does not hold up test_rsc, which writes the template under the same mutex.
        MwLockGuard hold(m_m6_mutex);
        copy = *m_default_m6;
    }
    copy.Show();
}

const GatewaySpsSlotMaps* GatewayRrc::sps_slot_maps() const {
    // A pointer to the live map, not a copy, so it is valid only as long as this RRC is.
    return &m_gatewayResourceMap;
}

// Gathers what the SPS reports need into one value, so they read neither the RRC nor the system
// database themselves. The numbers are copied now and do not follow later changes; maps and owner
// are pointers to live objects, so a view is meant to be used at once and not kept.
RrcSpsReportView GatewayRrc::sps_report_view() const {
    const GatewaySystemDB& db = gatewaySystemDB;
    RrcSpsReportView v;
    v.maps = sps_slot_maps();
    v.period = static_cast<int>(_sps_period);
    v.carriers = _mib.m_num_ch;
    v.main_offset = db.m_main_sps_offset;
    v.main_sf = db.m_num_sf_main_sps;
    v.relay_start = db.m_main_sps_offset;
    v.num_sf_relay = db.m_num_sf_relay;
    v.relay_offset = db.m_relay_sps_offset;
    v.relay_sf = db.m_num_sf_relay_sps;
    // Modes up to 3 index the interval table; a higher one gives 0 without reading it, which keeps
    // the index within the rows used.
    v.rach_interval = db.m_op_mode <= 3 ? mac_relay_rach_interval_table[db.m_op_mode] : 0;
    // The callback and the owner below go together: has_context casts owner back to a GatewayRrc.
    v.has_context = has_context;
    v.owner = this;
    return v;
}

// Counts the filled slots by walking the whole array, as no running total is kept here. Each slot
// is read atomically but the array is not frozen, so off gw_rrc the sum can mix slots from before
// and after a change; on gw_rrc it is exact.
int GatewayRrc::context_count() const {
    int n = 0;
    for (const std::atomic<RrcContext*>& slot : m_rrcContext)
        if (slot.load(std::memory_order_acquire) != nullptr)
            ++n;
    return n;
}

// While the test is armed, each call prints the time and the number of contexts, then compares
// that number with the target.
void GatewayRrc::check_test_gw_reboot() {
    if (!g_test_gw_reboot)
        return;
    const int n = context_count();
    mw_printf("==========================\n");
    mw_printf("[%d.%3d.%d] cnt=%d\n", static_cast<int>(m_hfn), static_cast<int>(m_frame), m_sf, n);
    // The match is exact: with a target of 10000, a count of 9999 or 10001 is only printed. On a
    // match the shell is fed the same "quit" line an operator would type.
    if (n == g_test_gw_reboot_count)
        MwShell::InputCommandProc("quit\n");
}
