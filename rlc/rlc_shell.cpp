// The RLC's console commands. They run on the shell's thread; those that read or change an
// entity take the PHY mutex and then the context list's mutex, as the RLC thread does.
#include <stdlib.h>
#include <string.h>
#include <new>

#include "mw_alloc.h"
#include "mw_log_file.h"
#include "mw_number.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "rlc.h"
#include "rlc_rrc.h"
#include "rlc_switches.h"

namespace {

// Argument i read whole, in base and from lo to hi (def when absent), or false after a line
// saying why, and the command's usage line.
bool arg(const char* cmd, const char* usage, const char* what, int argc, char** argv, int i,
         int base, long long lo, long long hi, long long def, long long* value) {
    return mw_cmd_arg(cmd, usage, what, argc, argv, i, base, lo, hi, def, value);
}

void cmd_ver(void*, int, char**) {
    if (gRlc != nullptr)
        gRlc->show_version();
}

// Without arguments this prints the usage and still shows the display with the defaults. The rnti
// is read as hexadecimal and the other two as decimal, so "rlc 10" asks for rnti 0x10, link 0.
void cmd_rlc(void*, int argc, char** argv) {
    if (gRlc == nullptr)
        return;
    const char* usage = "usage: rlc [rnti] [link] [detail] (ex rlc [1] [0] [1])\n";
    if (argc < 1)
        mw_printf("%s", usage);
    long long rnti = 0xFFFF, link = 0, detail = 0;
    if (!arg("rlc", usage, "rnti", argc, argv, 0, 16, 0, UINT16_MAX, 0xFFFF, &rnti) ||
        !arg("rlc", usage, "link", argc, argv, 1, 10, 0, UINT8_MAX, 0, &link) ||
        !arg("rlc", usage, "detail", argc, argv, 2, 10, 0, UINT8_MAX, 0, &detail))
        return;
    gRlc->show_info(static_cast<uint16_t>(rnti), static_cast<uint8_t>(link),
                    static_cast<uint8_t>(detail));
}

void cmd_mst(void*, int, char**) {
    show_mem_status();
}

void cmd_show_def(void*, int, char**) {
    if (gRlc != nullptr)
        gRlc->show_define();
}

void cmd_show_size(void*, int, char**) {
    if (gRlc != nullptr)
        gRlc->show_sizeof();
}

// What "mtt" keeps, over every run of the command: at most RLC_MTT_MAX_BUFFERS buffers of 1024
// bytes (4 MiB), so that no console line, the log link's included, exhausts the host's memory.
// The buffers stay reachable here and are never returned.
#define RLC_MTT_MAX_BUFFERS 4096

// The first count entries of buf are filled. The count only grows, because no buffer is given
// back.
struct RlcMttKept {
    char* buf[RLC_MTT_MAX_BUFFERS];
    int count;
};

// The static object is zeroed before its first use, so count starts at 0, and every run of the
// command sees the same object.
RlcMttKept& mtt_kept() {
    static RlcMttKept kept;
    return kept;
}

void cmd_mtt(void*, int argc, char** argv) {
    if (argc < 1) {
        mw_printf("mtt num(ex mtt 10)\n");
        return;
    }
    long long n = 0;
    if (!arg("mtt", "mtt num(ex mtt 10)\n", "num", argc, argv, 0, 10, 0, INT32_MAX, 0, &n))
        return;
    int num = static_cast<int>(n);
    mw_printf("num=%d\n", num);
    RlcMttKept& kept = mtt_kept();
    // Compares with the room left instead of adding num to count, because that sum could overflow
    // for a num near INT32_MAX. With 4000 kept and 200 asked for, the room is 96, so 96 are taken;
    // once 4096 are kept, num becomes 0 and the loop does not run.
    if (num > RLC_MTT_MAX_BUFFERS - kept.count) {
        mw_printf("mtt] num=%d: %d of at most %d buffers kept already, %d more taken\n", num,
                  kept.count, RLC_MTT_MAX_BUFFERS, RLC_MTT_MAX_BUFFERS - kept.count);
        num = RLC_MTT_MAX_BUFFERS - kept.count;
    }
    // The buffers are kept on purpose: the test fills memory until it runs out.
    for (int i = 0; i < num; i++) {
        // The nothrow form returns null when memory runs out, which ends the loop instead of
        // throwing through the shell. The buffers taken before that stay counted.
        char* p = new (std::nothrow) char[1024];
        if (p == nullptr)
            break;
        d_new(p, 1024, 0, __func__, __LINE__);
        kept.buf[kept.count++] = p;
    }
}

void cmd_save_log(void*, int argc, char** argv) {
    if (argc < 1) {
        mw_printf("usage: save_log 0/1\n");
        mw_printf("save_log=%d\n", mw_log_to_file() ? 1 : 0);
        return;
    }
    long long value = 0;
    // The switch is 8 bits wide: a wider number is refused, not cut to its low bits.
    if (!mw_cmd_number("save_log", "value", argv[0], 10, 0, 255, &value))
        return;
    // Any value from 1 to 255 switches the file log on, and 0 switches it off.
    mw_set_log_to_file(value != 0);
    mw_printf("save_log=%d\n", static_cast<int>(value));
}

// Sends RRC the report for the given rnti, link and lc_id without looking up a context here, so
// the three need not belong to an existing entity. Missing arguments become 1 after the usage
// line: "rlc_retx_over 5" reports rnti 0x5, link 1, lc_id 1.
void cmd_rlc_retx_over(void*, int argc, char** argv) {
    const char* usage = "usage: rlc_retx_over rnti link lc_id [ex rlc_retx_over 1 0 1]\n";
    if (argc < 3)
        mw_printf("%s", usage);
    long long r = 1, l = 1, lc = 1;
    if (!arg("rlc_retx_over", usage, "rnti", argc, argv, 0, 16, 0, UINT16_MAX, 1, &r) ||
        !arg("rlc_retx_over", usage, "link", argc, argv, 1, 10, 0, UINT8_MAX, 1, &l) ||
        !arg("rlc_retx_over", usage, "lc_id", argc, argv, 2, 10, 0, UINT8_MAX, 1, &lc))
        return;
    const uint16_t rnti = static_cast<uint16_t>(r);
    const uint8_t link = static_cast<uint8_t>(l);
    const uint8_t lc_id = static_cast<uint8_t>(lc);
    mw_printf("rlc_retx_over r=0x%x link=%d lc_id=%d\n", rnti, link, lc_id);
    if (gRlc != nullptr && gRlc->m_rrcInterface != nullptr)
        gRlc->m_rrcInterface->snd_rlc_rrc_report_ind(rnti, link, lc_id, 1);
}

// Without an argument this shows the usage and the current rate, and changes nothing.
void cmd_rlc_err(void*, int argc, char** argv) {
    if (argc < 1) {
        mw_printf("usage: rlc_err rate [ex rlc_err 50]\n");
        mw_printf("rlc_err rate=%d\n", g_rlc_err_rate.load());
        return;
    }
    // Clamped before narrowing, so that 300 is 100 and not 44.
    long long rate = 0;
    // The whole 32-bit range is accepted so that a rate out of bounds is clamped below and not
    // refused: -5 becomes 0. Text that is not a number still leaves the old rate in place.
    if (!arg("rlc_err", "usage: rlc_err rate [ex rlc_err 50]\n", "rate", argc, argv, 0, 10,
             INT32_MIN, INT32_MAX, 0, &rate))
        return;
    if (rate < 0)
        rate = 0;
    if (rate > 100)
        rate = 100;
    g_rlc_err_rate = static_cast<uint8_t>(rate);
    mw_printf("rlc_err rate=%d\n", g_rlc_err_rate.load());
}

// All three arguments are required, since a default would build a PDU nobody asked for. The usage
// is shown even while there is no RLC task.
void cmd_st(void*, int argc, char** argv) {
    if (argc < 3) {
        mw_printf("usage: st ack_sn numNack nackStart [ex st 3 1 1]\n");
        return;
    }
    if (gRlc == nullptr)
        return;
    const char* usage = "usage: st ack_sn numNack nackStart [ex st 3 1 1]\n";
    long long ack = 0, nacks = 0, start = 0;
    // The upper limits are the widths of the parameters, so the casts below lose nothing. They do
    // not keep ack_sn within the AM sequence space.
    if (!arg("st", usage, "ack_sn", argc, argv, 0, 10, 0, UINT16_MAX, 0, &ack) ||
        !arg("st", usage, "numNack", argc, argv, 1, 10, 0, UINT8_MAX, 0, &nacks) ||
        !arg("st", usage, "nackStart", argc, argv, 2, 10, 0, UINT8_MAX, 0, &start))
        return;
    gRlc->make_test_status_pdu(static_cast<uint16_t>(ack), static_cast<uint8_t>(nacks),
                               static_cast<uint8_t>(start));
}

// Shows the limit, after setting it when a number is given. A refused argument returns before the
// print and leaves the old limit. Negative numbers are accepted and stored as they are.
void cmd_sdu_num(void*, int argc, char** argv) {
    long long n = 0;
    if (argc > 0) {
        if (!arg("sdu_num", nullptr, "num", argc, argv, 0, 10, INT32_MIN, INT32_MAX, 0, &n))
            return;
        max_rlc_sdu_num = static_cast<int32_t>(n);
    }
    mw_printf("max_rlc_sdu_num=%d\n", max_rlc_sdu_num.load());
}

void cmd_dec_lcg(void*, int argc, char** argv) {
    if (argc < 1) {
        mw_printf("dec_lcg num(ex dec_lcg_test_cnt 2)\n");
        mw_printf("dec_lcg_test_cnt=%d\n", dec_lcg_test_cnt.load());
        return;
    }
    // n is written by the parse and copied to the shared counter only after it succeeds, so a
    // refused argument leaves the counter as it was.
    long long n = 0;
    if (!arg("dec_lcg", "dec_lcg num(ex dec_lcg_test_cnt 2)\n", "num", argc, argv, 0, 10, INT32_MIN,
             INT32_MAX, 0, &n))
        return;
    const int32_t cnt = static_cast<int32_t>(n);
    mw_printf("dec_lcg_test_cnt=%d\n", cnt);
    dec_lcg_test_cnt = cnt;
}

// The arguments go on unparsed; their count and meaning are checked, if at all, by the method
// called.
void cmd_lt(void*, int argc, char** argv) {
    if (gRlc != nullptr)
        gRlc->start_time_line_stat_rlc(argc, argv);
}

// Takes no arguments and acts at once. The last line is printed both when there is no RLC task and
// when no reset function is wired into its diagnostic ports.
void cmd_factoryreset(void*, int, char**) {
    mw_printf("VorelResetFactoryFlash\n");
    if (gRlc != nullptr && gRlc->diag_ports().factory_reset != nullptr)
        gRlc->diag_ports().factory_reset();
    else
        mw_printf("no device-parameter store in this build\n");
}

void cmd_trlc(void*, int argc, char** argv) {
    if (argc < 1) {
        mw_printf("trlc item ex) trlc 1\n");
        return;
    }
    // Only the exact text "1" is an item; other text is ignored without a message.
    if (strcmp(argv[0], "1") == 0) {
        // Exclusive or flips this one bit and keeps the others, so running the command a second
        // time restores the former state.
        rlc_test = rlc_test ^ RLC_TEST__IGNORE_STATUS_PDU;
        mw_printf("rlc.ignore_status_pdu=%d\n", (rlc_test & RLC_TEST__IGNORE_STATUS_PDU) ? 1 : 0);
    }
}

// One row of the command table; its fields are the last three arguments of the shell's
// registration call.
struct RlcCommand {
    ShellCallBack func;
    const char* name;
    const char* comment;
};

// A new command needs its handler above and a row here, and nothing else in the registration. The
// table and its strings last as long as the program, so pointers to them stay valid after
// registering.
const RlcCommand kCommands[] = {
    {cmd_ver, "ver", "show version"},
    {cmd_rlc, "rlc", "show rlc info"},
    {cmd_mst, "mst", "show mallc status"},
    {cmd_show_def, "show_def", "show define"},
    {cmd_show_size, "show_size", "show sizeof"},
    {cmd_mtt, "mtt", "malloc_test"},
    {cmd_save_log, "save_log", "save log file"},
    {cmd_rlc_retx_over, "rlc_retx_over", "test rlc_retx_over"},
    {cmd_rlc_err, "rlc_err", "test rlc rcv err"},
    {cmd_st, "st", "test make status-pdu"},
    {cmd_sdu_num, "sdu_num", "max_rlc_sdu_num"},
    {cmd_dec_lcg, "dec_lcg", "dec_lcg_test"},
    {cmd_lt, "lt", "lt tx rx total ttl_tx ttl_rx"},
    {cmd_factoryreset, "factoryreset", ""},
    {cmd_trlc, "trlc", ""},
};

}  // namespace

// Registers each row with a null first argument, which suits the handlers because none of them
// reads its first parameter.
void Rlc::RegisterCommand() {
    // The commands reach the task through gRlc, which outlives any one registration.
    for (const RlcCommand& c : kCommands)
        MwShell::Instance()->RegisterCommand(nullptr, c.func, c.name, c.comment);
}
