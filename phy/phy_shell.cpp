#include "phy_shell.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kesa_gpio_control.h"
#include "mw_number.h"
#include "mw_print_defer.h"
#include "mw_shell.h"
#include "phy_board.h"
#include "phy_chains.h"
#include "phy_global.h"
#include "phy_log.h"
#include "phy_mutex.h"
#include "phy_primitives.h"

namespace {

// The chip's register space: 16384 words of 4 bytes.
constexpr uint32_t kRegisterBytes = 16384u * 4u;

uint32_t g_addr_offset = 0;

// GPIO 96 is the modem chip's power switch; no bus frame may be in flight while it goes low.
void power_off_modem() {
    kesa_modem_power_off();
}
void (*g_power_off)() = power_off_modem;
void (*g_modem_init)() = nullptr;

void exit_process(int code) {
    // Other threads still run: leave without static destructors.
    fflush(stdout);
    _exit(code);
}
void (*g_exit)(int) = exit_process;

// The highest receive gain the band's receive table has a word for (gen_rf_rxgain).
constexpr long kMaxRxGain = 94;

// Reads s whole (but for the line's end) as a number of base from lo to hi into v: true; else false
// with a line naming the command.
bool number(const char* cmd, const char* s, int base, long long lo, long long hi, long long& v) {
    size_t len = strlen(s);
    while (len > 0 && strchr(" \t\r\n", s[len - 1]) != nullptr)
        len--;  // the line's end
    long long n = 0;
    if (!mw_whole_number(s, len, base, LLONG_MIN, LLONG_MAX, &n) || n < lo || n > hi) {
        phy_printf(base == 16 ? "%s] %s\"%s\" is not a hexadecimal number from %llx to %llx\n"
                              : "%s] %s\"%s\" is not a number from %lld to %lld\n",
                   cmd, MwShell::LineSource(), s, lo, hi);
        return false;
    }
    v = n;
    return true;
}
bool dec(const char* cmd, const char* s, long long lo, long long hi, long& v) {
    long long n = 0;
    if (!number(cmd, s, 10, lo, hi, n))
        return false;
    v = static_cast<long>(n);
    return true;
}
bool dec32(const char* cmd, const char* s, int32_t& v) {
    long n = 0;
    if (!dec(cmd, s, INT32_MIN, INT32_MAX, n))
        return false;
    v = static_cast<int32_t>(n);
    return true;
}
// A 32-bit word in hexadecimal.
bool hex(const char* cmd, const char* s, uint32_t& v) {
    long long n = 0;
    if (!number(cmd, s, 16, 0, UINT32_MAX, n))
        return false;
    v = static_cast<uint32_t>(n);
    return true;
}

// The register of byte address addr_offset + addr, or -1 (with the error printed).
int64_t register_of(uint32_t addr, uint64_t count) {
    uint64_t byte = static_cast<uint64_t>(g_addr_offset) + addr;
    if (byte % 4 != 0) {
        phy_printf("Address Input Error!!!\r\n\n");
        return -1;
    }
    if (byte > kRegisterBytes || count > (kRegisterBytes - byte) / 4) {
        phy_printf("Address Input Error!!! (0x%08x + %llu words beyond 0x%08x)\r\n\n",
                   static_cast<unsigned>(byte), static_cast<unsigned long long>(count),
                   kRegisterBytes);
        return -1;
    }
    return static_cast<int64_t>(byte / 4);
}

const char* ch_name(int v) {
    static const char* kNames[] = {"CCH", "SCH", "BCH", "None", "RACH", "CQI"};
    return (v >= 0 && v <= 5) ? kNames[v] : "Unknown";
}
const char* crc_name(int v) {
    return v == 0 ? "GOOD" : (v == 1 ? "FAIL" : "None");
}
const char* mem_name(int v) {
    return v == 0 ? "DRD" : (v == 1 ? "RXD" : "None");
}

void set_tx_gain_word(int tx_gain) {
    PhyChains& c = phy_chains();
    c.set_rf_rtgain(0, c.gen_rf_txgain(tx_gain) & 0x3FFFFF);
}

void set_rx_gain_word(int rx_gain) {
    PhyChains& c = phy_chains();
    uint32_t w = c.gen_rf_rxgain(rx_gain) & 0x7FFFF;
    c.set_rf_rtgain(1, ((w >> 12) << 10) | (w & 0x3FF));
}

void cmd_gt(int argc, char** argv) {
    PhyGlobal& g = phy_global();
    if (argc < 1) {
        phy_printf("Current TX Gain: %d \n", phy_load(g.RF_Info.tx_gain));
        return;
    }
    int32_t n = 0;
    if (!dec32("gt", argv[0], n) || n < 0)
        return;
    if (n > 62)
        n = 62;
    // Taken before the gain word is made: making it stores the new gain.
    // The PHY step reads the gains meanwhile (the transmit power, the status lines).
    int old = phy_load(g.RF_Info.tx_gain);
    set_tx_gain_word(static_cast<int>(n));
    phy_store(g.RF_Info.tx_gain, static_cast<int32_t>(n));
    phy_printf(" Change TX Gain: %d -> %d RF-Band=%d\n", old, static_cast<int>(n), g.RF_Info.band);
}

void cmd_gr(int argc, char** argv) {
    PhyGlobal& g = phy_global();
    if (argc < 1) {
        phy_printf("Current RX Gain: %d \n", phy_load(g.RF_Info.rx_gain));
        return;
    }
    int32_t n = 0;
    if (!dec32("gr", argv[0], n) || n < 0)
        return;
    // The band's receive table has words for gains 0 to 94 only, and the powers measured
    // subtract the gain: a gain beyond would be a setting the chip never gets.
    if (n > kMaxRxGain) {
        phy_printf("gr] receive gain %d beyond %ld: not changed\n", n, kMaxRxGain);
        return;
    }
    set_rx_gain_word(static_cast<int>(n));
    int old = phy_load(g.RF_Info.rx_gain);
    phy_store(g.RF_Info.rx_gain, static_cast<int32_t>(n));
    phy_printf(" Change RX Gain: %d -> %d RF-Band=%d\n", old, static_cast<int>(n), g.RF_Info.band);
}

void cmd_dump(int argc, char** argv) {
    int32_t* o = phy_global().g_qphy_dumpOption;
    int32_t shown[3];
    // The words are read (and a refusal printed) before the PHY mutex is taken: the PHY step
    // waits on it every interval, never behind the console.
    int32_t v[3] = {0, 0, 0};
    const bool set = argc == 3 && dec32("dump", argv[0], v[0]) && dec32("dump", argv[1], v[1]) &&
                     dec32("dump", argv[2], v[2]);
    {
        // The PHY step reads and clears the options under the PHY mutex; the line is printed
        // after it is released.
        MwLockGuard lock(g_qphy_mutex);
        if (set) {
            o[DUMP_INDEX_CH] = v[0];
            o[DUMP_INDEX_CRC] = v[1] != 0 ? 1 : 0;
            o[DUMP_INDEX_MEM] = v[2] != 0 ? 1 : 0;
        }
        for (int i = 0; i < 3; i++)
            shown[i] = o[i];
    }
    phy_printf("==> DumpOption %s, %s, %s\r\n", ch_name(shown[DUMP_INDEX_CH]),
               crc_name(shown[DUMP_INDEX_CRC]), mem_name(shown[DUMP_INDEX_MEM]));
}

void cmd_vatten(int argc, char** argv) {
    PhyGlobal& g = phy_global();
    if (argc != 1) {
        phy_printf("cur vatten = %d\n", phy_load(g.g_qphy_virtual_atten_offset));
        return;
    }
    int32_t n = 0;
    if (!dec32("vatten", argv[0], n))
        return;
    if (n < 0)
        n = 0;
    if (n > 70)
        n = 70;
    phy_printf("Set vatten %d->%d\n", phy_load(g.g_qphy_virtual_atten_offset), static_cast<int>(n));
    phy_store(g.g_qphy_virtual_atten_offset, static_cast<int32_t>(n));
    set_tx_gain_word(phy_load(g.RF_Info.tx_gain));
}

void cmd_quit() {
    g_qphy_mutex.Lock();  // kept: nothing of the PHY or MAC runs during the shut-down
    ::Stop_req();
    g_power_off();
    usleep(200000);
    phy_printf("Exit Kesa Application!\n");
    g_exit(0);
}

void cmd_mi() {
    phy_printf("ModemInit\n");
    // What the initialisation prints comes out once the PHY mutex is let go: the PHY thread
    // waits for it meanwhile.
    MwPrintDefer defer;
    MwLockGuard lock(g_qphy_mutex);
    if (g_modem_init != nullptr)
        g_modem_init();
}

}  // namespace

uint32_t& phy_addr_offset() {
    return g_addr_offset;
}

void phy_shell_set_power_off(void (*power_off)()) {
    g_power_off = power_off != nullptr ? power_off : power_off_modem;
}
void phy_shell_set_modem_init(void (*modem_init)()) {
    g_modem_init = modem_init;
}
void phy_shell_set_exit(void (*exit_fn)(int)) {
    g_exit = exit_fn != nullptr ? exit_fn : exit_process;
}

void phy_cmd_read(void*, int argc, char** argv) {
    if (argc < 2) {
        phy_printf("r] usage: r addr size\r\n");
        return;
    }
    uint32_t addr = 0;
    long long count = 0;
    if (!hex("r", argv[0], addr) || !number("r", argv[1], 10, 0, LLONG_MAX, count))
        return;
    int64_t reg = register_of(addr, static_cast<uint64_t>(count));
    if (reg < 0)
        return;
    phy_printf("[READ %d BYTE DATA from 0x%08x]\r\n", static_cast<int>(count),
               addr + g_addr_offset);
    for (long long i = 0; i < count; i++) {
        int32_t v = phy_read_reg(static_cast<int32_t>(reg + i));
        phy_printf("    MEM[%08x] = %08x\r\n", static_cast<unsigned>((reg + i) * 4),
                   static_cast<unsigned>(v));
    }
    phy_printf("\r\n");
}

void phy_cmd_write(void*, int argc, char** argv) {
    if (argc < 2 || argc > 6)
        return;
    uint32_t addr = 0;
    uint32_t values[5];
    int n = argc - 1;
    if (!hex("w", argv[0], addr))
        return;
    for (int i = 0; i < n; i++) {
        if (!hex("w", argv[1 + i], values[i]))
            return;
    }
    int64_t reg = register_of(addr, static_cast<uint64_t>(n));
    if (reg < 0)
        return;
    phy_printf("[WRITE %d BYTE DATA from 0x%08x]\r\n", n, addr + g_addr_offset);
    for (int i = 0; i < n; i++) {
        uint32_t v = values[i];
        phy_write_reg(static_cast<int32_t>(reg + i), static_cast<int32_t>(v));
        int32_t back = phy_read_reg(static_cast<int32_t>(reg + i));
        phy_printf("    MEM[%08x] = %08x (%08x)\r\n", static_cast<unsigned>((reg + i) * 4), v,
                   static_cast<unsigned>(back));
    }
    phy_printf("\r\n");
}

void phy_cmd_offset(void*, int argc, char** argv) {
    if (argc == 1) {
        uint32_t v = 0;
        if (!hex("offset", argv[0], v))
            return;
        phy_printf("[SET addr_offset = 0x%08x (0x%08x)]\r\n", v, g_addr_offset);
        g_addr_offset = v;
        return;
    }
    phy_printf("[GET addr_offset = 0x%08x]\r\n", g_addr_offset);
}

int phy_shell_command(int commandId, int argc, char** argv) {
    PhyGlobal& g = phy_global();
    switch (commandId) {
        case PHY_CMD_SHOW:
            return 0;
        case PHY_CMD_QUIT:
            cmd_quit();
            return 0;
        case PHY_CMD_GT:
            cmd_gt(argc, argv);
            return 0;
        case PHY_CMD_GR:
            cmd_gr(argc, argv);
            return 0;
        case PHY_CMD_RAT:
            if (argc >= 1) {
                long v = 0;
                if (!dec("rat", argv[0], 0, INT32_MAX, v))
                    return 0;
                phy_printf("Change Rach Threshold : %d -> %d \n", phy_load(g.rach_threshold_det),
                           static_cast<int>(v));
                phy_store(g.rach_threshold_det, static_cast<int32_t>(v));
            } else {
                phy_printf("Current Rach Threshold : %d \n", phy_load(g.rach_threshold_det));
            }
            return 0;
        case PHY_CMD_SRT:
            if (argc == 1) {
                long v = 0;
                if (!dec("srt", argv[0], 0, INT32_MAX, v))
                    return 0;
                phy_printf("Change SR Threshold : %d -> %d \n", phy_load(g.sr_threshold_det),
                           static_cast<int>(v));
                phy_store(g.sr_threshold_det, static_cast<int32_t>(v));
            } else {
                phy_printf("Current SR Threshold : %d \n", phy_load(g.sr_threshold_det));
            }
            return 0;
        case PHY_CMD_DUMP:
            cmd_dump(argc, argv);
            return 0;
        case PHY_CMD_TE:
            if (argc >= 1) {
                // A word that is no number is refused with its line; the count is shown anyway.
                int32_t n = 0;
                if (dec32("te", argv[0], n))
                    phy_store(g.g_qphy_time_err_gen, n > 0 ? n : 0);
            }
            phy_printf("===> Phy Time Error Count =%d\r\n", phy_load(g.g_qphy_time_err_count));
            return 0;
        case PHY_CMD_VATTEN:
            cmd_vatten(argc, argv);
            return 0;
        case PHY_CMD_MI:
            cmd_mi();
            return 0;
        case PHY_CMD_DIST:
            return 0;
        default:
            return -1;
    }
}

void phy_shell_register(MwTask* task) {
    MwShell* shell = MwShell::Instance();
    if (shell == nullptr)
        return;
    shell->SetCommand(nullptr, phy_cmd_read, 0, "r", "Fpga Read   ex) r addr size");
    shell->SetCommand(nullptr, phy_cmd_write, 0, "w", "Fpga Write  ex) w addr value");
    shell->SetCommand(nullptr, phy_cmd_offset, 0, "offset",
                      "Set fpga addr offset  ex) offset value");
    if (task == nullptr)
        return;
    struct Entry {
        int id;
        const char* name;
        const char* help;
    };
    static const Entry kTaskCommands[] = {
        {PHY_CMD_SHOW, "phy", "Show Phy"},           {PHY_CMD_QUIT, "quit", "quit"},
        {PHY_CMD_GT, "gt", "Set Tx Power"},          {PHY_CMD_GR, "gr", "Set Tx Gain"},
        {PHY_CMD_RAT, "rat", "Set Rach Threshold"},  {PHY_CMD_SRT, "srt", "Set SR Threshold"},
        {PHY_CMD_DUMP, "dump", "CRC Fail_dump"},     {PHY_CMD_TE, "te", "Phy Time Err Count"},
        {PHY_CMD_VATTEN, "vatten", "virtual atten"}, {PHY_CMD_MI, "mi", "ModemInit"},
        {PHY_CMD_DIST, "dist", "test distance"},
    };
    for (const Entry& e : kTaskCommands)
        shell->RegisterCommand(task, e.id, e.name, e.help);
}
