#include "phy_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mw_hooks.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "phy_global.h"
#include "phy_log.h"
#include "phy_mutex.h"
#include "phy_primitives.h"
#include "phy_time_base.h"
#include "real_phy.h"
#include "rf_control.h"
#include "support/phy_test_support.h"

namespace {

int g_exit_code = -1;
int g_power_offs = 0;
int g_modem_inits = 0;
bool g_mutex_held_in_init = false;

class PhyShell : public ::testing::Test {
protected:
    PhyFixture fx;
    PhyGlobal& g = phy_global();
    std::string run(int id, std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        fx.log.raw.clear();
        EXPECT_EQ(phy_shell_command(id, static_cast<int>(argv.size()), argv.data()), 0);
        return fx.log.raw;
    }
};

}  // namespace

TEST_F(PhyShell, TxGainLimitsAndNegativeDoesNothing) {
    g.RF_Info.tx_gain = 10;
    g.RF_Info.band = 940;
    EXPECT_EQ(run(PHY_CMD_GT, {"70"}), " Change TX Gain: 10 -> 62 RF-Band=940\n");
    EXPECT_EQ(g.RF_Info.tx_gain, 62);
    EXPECT_EQ(fx.chains.gain_words[0], (0x1000000u | 62u) & 0x3FFFFF);
    EXPECT_EQ(run(PHY_CMD_GT, {"-1"}), "");
    EXPECT_EQ(g.RF_Info.tx_gain, 62);
    EXPECT_EQ(run(PHY_CMD_GT, {}), "Current TX Gain: 62 \n");
}

TEST_F(PhyShell, RxGainLoadsTheWordAsTheLinkConfigurationDoes) {
    g.RF_Info.rx_gain = 7;
    g.RF_Info.band = 380;
    EXPECT_EQ(run(PHY_CMD_GR, {"94"}), " Change RX Gain: 7 -> 94 RF-Band=380\n");
    EXPECT_EQ(fx.chains.gain_words[1], 94u);
    EXPECT_EQ(g.RF_Info.rx_gain, 94);
    fx.chains.gain_words[1] = 0;
    EXPECT_EQ(run(PHY_CMD_GR, {"-3"}), "");
    EXPECT_EQ(fx.chains.gain_words[1], 0u);
    EXPECT_EQ(run(PHY_CMD_GR, {}), "Current RX Gain: 94 \n");
    EXPECT_EQ(run(PHY_CMD_SHOW, {}), "");
    EXPECT_EQ(run(PHY_CMD_DIST, {"1"}), "");
}

// A gain or setting is read whole and in range, or refused with a line and nothing changed: a
// receive gain beyond the band's table (the powers measured subtract it), a word that is not a
// number, or one beyond the setting's type.
TEST_F(PhyShell, NumbersAreReadWholeAndInRangeOrRefusedWithALine) {
    g.RF_Info.rx_gain = 7;
    g.RF_Info.tx_gain = 10;
    struct Case {
        int id;
        std::vector<std::string> args;
        const char* line;
    };
    const Case cases[] = {
        {PHY_CMD_GR, {"2147483647"}, "gr] receive gain 2147483647 beyond 94: not changed\n"},
        {PHY_CMD_GR, {"95"}, "gr] receive gain 95 beyond 94: not changed\n"},
        {PHY_CMD_GR,
         {"9999999999"},
         "gr] \"9999999999\" is not a number from -2147483648 to "
         "2147483647\n"},
        {PHY_CMD_GR, {"12x"}, "gr] \"12x\" is not a number from -2147483648 to 2147483647\n"},
        {PHY_CMD_GT, {"abc"}, "gt] \"abc\" is not a number from -2147483648 to 2147483647\n"},
        {PHY_CMD_GT,
         {"-9999999999"},
         "gt] \"-9999999999\" is not a number from -2147483648 to "
         "2147483647\n"},
        {PHY_CMD_VATTEN,
         {"5dB"},
         "vatten] \"5dB\" is not a number from -2147483648 to "
         "2147483647\n"},
        {PHY_CMD_RAT, {"-1"}, "rat] \"-1\" is not a number from 0 to 2147483647\n"},
        {PHY_CMD_SRT,
         {"4294967296"},
         "srt] \"4294967296\" is not a number from 0 to "
         "2147483647\n"},
        // "te" shows the count in any case, after the refusal.
        {PHY_CMD_TE,
         {"2e3"},
         "te] \"2e3\" is not a number from -2147483648 to 2147483647\n"
         "===> Phy Time Error Count =0\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.id, c.args), c.line) << c.args[0];
        EXPECT_EQ(g.RF_Info.rx_gain, 7) << c.args[0];
        EXPECT_EQ(g.RF_Info.tx_gain, 10) << c.args[0];
        EXPECT_EQ(g.g_qphy_virtual_atten_offset, 0) << c.args[0];
        EXPECT_EQ(g.rach_threshold_det, 50000) << c.args[0];
        EXPECT_EQ(g.sr_threshold_det, 20000) << c.args[0];
        EXPECT_EQ(g.g_qphy_time_err_gen, 0) << c.args[0];
    }
    EXPECT_EQ(fx.chains.gain_words[0], 0u);
    EXPECT_EQ(fx.chains.gain_words[1], 0u);
    // A dump line with a word that is no number changes no option.
    EXPECT_EQ(run(PHY_CMD_DUMP, {"1", "x", "0"}),
              "dump] \"x\" is not a number from -2147483648 to 2147483647\n"
              "==> DumpOption None, None, None\r\n");
    // Register words are hexadecimal words of 32 bits.
    std::vector<std::string> args{"4", "1FFFFFFFF"};
    std::vector<char*> argv{&args[0][0], &args[1][0]};
    fx.log.raw.clear();
    phy_cmd_write(nullptr, 2, argv.data());
    EXPECT_EQ(fx.log.raw, "w] \"1FFFFFFFF\" is not a hexadecimal number from 0 to ffffffff\n");
    args = {"zz", "1"};
    argv = {&args[0][0], &args[1][0]};
    fx.log.raw.clear();
    phy_cmd_read(nullptr, 2, argv.data());
    EXPECT_EQ(fx.log.raw, "r] \"zz\" is not a hexadecimal number from 0 to ffffffff\n");
    fx.log.raw.clear();
    phy_cmd_offset(nullptr, 1, argv.data());
    EXPECT_EQ(fx.log.raw, "offset] \"zz\" is not a hexadecimal number from 0 to ffffffff\n");
    EXPECT_EQ(phy_addr_offset(), 0u);
}

TEST_F(PhyShell, ThresholdsVattenDumpAndTimeErrors) {
    EXPECT_EQ(run(PHY_CMD_VATTEN, {"99"}), "Set vatten 0->70\n");
    EXPECT_EQ(g.g_qphy_virtual_atten_offset, 70);
    EXPECT_EQ(run(PHY_CMD_VATTEN, {"5", "6"}), "cur vatten = 70\n");
    EXPECT_EQ(run(PHY_CMD_SRT, {"100", "200"}), "Current SR Threshold : 20000 \n");
    EXPECT_EQ(g.sr_threshold_det, 20000);
    EXPECT_EQ(run(PHY_CMD_RAT, {"100", "200"}), "Change Rach Threshold : 50000 -> 100 \n");
    EXPECT_EQ(g.rach_threshold_det, 100);
    EXPECT_EQ(run(PHY_CMD_DUMP, {}), "==> DumpOption None, None, None\r\n");
    EXPECT_EQ(run(PHY_CMD_DUMP, {"1", "5", "0"}), "==> DumpOption SCH, FAIL, DRD\r\n");
    EXPECT_EQ(g.g_qphy_dumpOption[0], 1);
    EXPECT_EQ(g.g_qphy_dumpOption[1], 1);
    EXPECT_EQ(g.g_qphy_dumpOption[2], 0);
    EXPECT_EQ(run(PHY_CMD_DUMP, {"2", "0"}), "==> DumpOption SCH, FAIL, DRD\r\n");
    EXPECT_EQ(run(PHY_CMD_TE, {"2"}), "===> Phy Time Error Count =0\r\n");
    EXPECT_EQ(g.g_qphy_time_err_gen, 2);
    run(PHY_CMD_TE, {"-4"});
    EXPECT_EQ(g.g_qphy_time_err_gen, 0);
    EXPECT_EQ(phy_shell_command(99, 0, nullptr), -1);
}

TEST_F(PhyShell, RegisterAddressesAreByteAddressesOfWordRegisters) {
    phy_addr_offset() = 0;
    std::vector<std::string> args{"202", "1"};  // misaligned
    std::vector<char*> argv{&args[0][0], &args[1][0]};
    fx.log.raw.clear();
    phy_cmd_read(nullptr, 2, argv.data());
    EXPECT_EQ(fx.log.raw, "Address Input Error!!!\r\n\n");
    args = {"0", "4611686018427387905"};  // a count that wraps in 32 or 64 bits is refused
    argv = {&args[0][0], &args[1][0]};
    fx.log.raw.clear();
    phy_cmd_read(nullptr, 2, argv.data());
    EXPECT_EQ(fx.log.raw.rfind("Address Input Error!!!", 0), 0u) << fx.log.raw;
    args = {"10000", "1"};  // beyond the 16384 registers
    argv = {&args[0][0], &args[1][0]};
    fx.log.raw.clear();
    phy_cmd_read(nullptr, 2, argv.data());
    EXPECT_EQ(fx.log.raw.rfind("Address Input Error!!!", 0), 0u);
    fx.log.raw.clear();
    phy_cmd_read(nullptr, 1, argv.data());  // count missing: refused
    EXPECT_EQ(fx.log.raw, "r] usage: r addr size\r\n");
    phy_addr_offset() = 0x100;
    args = {"200", "2"};
    argv = {&args[0][0], &args[1][0]};
    fx.log.raw.clear();
    phy_cmd_read(nullptr, 2, argv.data());
    EXPECT_EQ(fx.log.raw.rfind("[READ 2 BYTE DATA from 0x00000300]\r\n    MEM[00000300] = ", 0), 0u)
        << fx.log.raw;
    EXPECT_NE(fx.log.raw.find("    MEM[00000304] = "), std::string::npos);
    fx.log.raw.clear();
    phy_cmd_offset(nullptr, 0, nullptr);
    EXPECT_EQ(fx.log.raw, "[GET addr_offset = 0x00000100]\r\n");
    phy_addr_offset() = 0;
}

TEST_F(PhyShell, QuitStopsUnderThePhyMutexAndExitsWithoutDestructors) {
    g_exit_code = -1;
    g_power_offs = 0;
    phy_shell_set_exit([](int code) { g_exit_code = code; });
    phy_shell_set_power_off([] { g_power_offs++; });
    sys_config_req_t r{};
    r.gw_id = 5;
    r.rf_num_ch = 1;
    SysConfig_req(r);
    Start_req();
    std::string out = run(PHY_CMD_QUIT, {});
    EXPECT_EQ(g_exit_code, 0);
    EXPECT_EQ(g_power_offs, 1);
    EXPECT_EQ(g.System_State, PHY_STATE_CONFIGURED);
    EXPECT_EQ(fx.chains.clears, 1);
    EXPECT_EQ(out, "Exit Kesa Application!\n");
    // The PHY mutex stays held so that nothing of the PHY or MAC runs during the shut-down.
    EXPECT_NE(pthread_mutex_trylock(g_qphy_mutex.Handle()), 0);
    g_qphy_mutex.UnLock();
    phy_shell_set_exit(nullptr);
    phy_shell_set_power_off(nullptr);
}

TEST_F(PhyShell, ModemInitRunsUnderThePhyMutex) {
    g_modem_inits = 0;
    phy_shell_set_modem_init([] {
        g_modem_inits++;
        g_mutex_held_in_init = pthread_mutex_trylock(g_qphy_mutex.Handle()) != 0;
        if (!g_mutex_held_in_init)
            g_qphy_mutex.UnLock();
    });
    EXPECT_EQ(run(PHY_CMD_MI, {}), "ModemInit\n");
    EXPECT_EQ(g_modem_inits, 1);
    EXPECT_TRUE(g_mutex_held_in_init);
    phy_shell_set_modem_init(nullptr);
}

// What "mi" prints while it holds the PHY mutex (the modem initialisation's lines through the
// middleware) comes out after it lets the mutex go, never while the PHY thread may wait for it.
std::string g_out_during_init;
std::string g_out;
int record_out(const char* text, int length) {
    g_out.append(text, static_cast<size_t>(length));
    return 1;
}

TEST_F(PhyShell, ModemInitPrintsAfterItLetsThePhyMutexGo) {
    g_out.clear();
    g_out_during_init = "not run";
    mw_attach_log_ring(record_out);
    phy_shell_set_modem_init([] {
        mw_printf("RF INFO: Band(380)\n");
        g_out_during_init = g_out;
    });
    run(PHY_CMD_MI, {});
    mw_attach_log_ring(nullptr);
    phy_shell_set_modem_init(nullptr);
    EXPECT_EQ(g_out_during_init, "");
    EXPECT_NE(g_out.find("RF INFO: Band(380)\n"), std::string::npos) << g_out;
}

TEST_F(PhyShell, CommandsRunFromShellLines) {
    RealPhy* phy = RealPhy::Instance();
    phy_shell_register(phy);
    MwShell::InputCommandProc("rat 5\n");
    EXPECT_EQ(g.rach_threshold_det, 5);
    MwShell::InputCommandProc("dump 1 5 0\n");
    EXPECT_EQ(g.g_qphy_dumpOption[DUMP_INDEX_CH], 1);
    EXPECT_EQ(g.g_qphy_dumpOption[DUMP_INDEX_CRC], 1);
    EXPECT_EQ(g.g_qphy_dumpOption[DUMP_INDEX_MEM], 0);
    fx.log.raw.clear();
    MwShell::InputCommandProc("offset 10\n");
    EXPECT_EQ(fx.log.raw, "[SET addr_offset = 0x00000010 (0x00000000)]\r\n");
    phy_addr_offset() = 0;
}

// The knobs the shell writes while the PHY thread runs its step and reads them: under the
// thread sanitizer a plain access on either side is a finding.
TEST_F(PhyShell, KnobsChangeWhileThePhyStepRuns) {
    g.System_State = PHY_STATE_STARTED;
    std::atomic<bool> done{false};
    std::thread phy([&] {
        phy_log_through_ring(true);
        for (int i = 0; i < 4000; i++) {
            main_loop_step(chip_time(i / 2, i % 2 == 0 ? 100 : 800));
            if (i % 64 == 0)
                RxSR_req(1, 3, 1, 0, 0, 0);
        }
        done = true;
    });
    int rounds = 0;
    while (!done || rounds == 0) {
        run(PHY_CMD_TE, {"3"});
        run(PHY_CMD_RAT, {std::to_string(100 + rounds)});
        run(PHY_CMD_SRT, {std::to_string(200 + rounds)});
        run(PHY_CMD_DUMP, {"1", "5", "0"});
        rounds++;
    }
    phy.join();
    phy_log_drain();
    EXPECT_EQ(g.rach_threshold_det, 100 + rounds - 1);
    EXPECT_EQ(g.sr_threshold_det, 200 + rounds - 1);
    EXPECT_LE(g.g_qphy_time_err_gen, 3);
    EXPECT_GE(g.g_qphy_time_err_gen, 0);
}

// The gains and the virtual attenuation the shell sets while the PHY thread runs its step (the
// status lines read both gains) and the MAC makes a transmit gain word (which reads the
// attenuation): under the thread sanitizer a plain access on either side is a finding.
TEST_F(PhyShell, GainsChangeWhileThePhyStepRuns) {
    g.System_State = PHY_STATE_STARTED;
    static const int kSamples[4] = {100, 800, 1100, 1800};
    std::atomic<bool> done{false};
    std::thread phy([&] {
        phy_log_through_ring(true);
        // 100 frame starts, each with its status lines.
        for (int i = 0; i < 4000; i++) {
            main_loop_step(chip_time(i / 4, kSamples[i % 4]));
            if (i % 64 == 0) {
                MwLockGuard lock(g_qphy_mutex);
                ::gen_rf_txgain(20);  // as LinkConfig_req makes it on the MAC thread
            }
        }
        done = true;
    });
    int rounds = 0;
    std::string gt;
    while (!done || rounds < 200) {
        gt = run(PHY_CMD_GT, {std::to_string(rounds % 60)});
        run(PHY_CMD_GR, {std::to_string(rounds % 90)});
        run(PHY_CMD_VATTEN, {std::to_string(rounds % 70)});
        rounds++;
    }
    phy.join();
    phy_log_drain();
    EXPECT_EQ(g.RF_Info.rx_gain, (rounds - 1) % 90);
    EXPECT_EQ(g.g_qphy_virtual_atten_offset, (rounds - 1) % 70);
    EXPECT_NE(gt.find(" -> " + std::to_string((rounds - 1) % 60) + " RF-Band=0\n"),
              std::string::npos)
        << gt;
}

namespace {

// Notes, for every line written, whether the PHY mutex was held meanwhile.
class MutexWatchingLog : public RecordingLog {
public:
    void puts(const char* text) override {
        const bool held = pthread_mutex_trylock(g_qphy_mutex.Handle()) != 0;
        if (!held)
            g_qphy_mutex.UnLock();
        held_while_writing = held_while_writing || held;
        RecordingLog::puts(text);
    }
    bool held_while_writing = false;
};

}  // namespace

// The PHY step takes the PHY mutex every interval: the console's dump writes nothing, its
// refusal of a word included, while holding it (the console may block).
TEST_F(PhyShell, DumpWritesNothingWhileHoldingThePhyMutex) {
    MutexWatchingLog watch;
    phy_set_log_sink(&watch);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"1", "x", "0"}, std::vector<std::string>{"1", "1", "0"}}) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        EXPECT_EQ(phy_shell_command(PHY_CMD_DUMP, static_cast<int>(argv.size()), argv.data()), 0);
    }
    phy_set_log_sink(&fx.log);
    EXPECT_NE(watch.raw.find("\"x\" is not a number"), std::string::npos) << watch.raw;
    EXPECT_FALSE(watch.held_while_writing) << watch.raw;
    EXPECT_EQ(g.g_qphy_dumpOption[DUMP_INDEX_CRC], 1);
}
