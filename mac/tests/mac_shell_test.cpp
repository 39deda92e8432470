// The MAC's shell commands, run directly as the MAC task will run them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mac_shell.h"
#include "mw_hooks.h"

namespace {

// One SendReportInd call as the port received it, kept so that a test can check the arguments
// later.
struct Report {
    uint16_t rnti;
    uint8_t link, cause;
};

// Takes the place of the MAC behind the shell's port. It records what a command asked for and
// tracks whether the PHY mutex is held, so tests can check calls and locking without a running
// MAC.
class RecordingPort : public MacShellPort {
public:
    void ShowMac(MacText& out) override {
        shows++;
        out.Add("summary\n");
    }
    uint32_t GetEquipment(uint16_t) override { return 0x1234; }
    int SendReportInd(uint16_t rnti, uint8_t link, uint8_t cause) override {
        reports.push_back({rnti, link, cause});
        return 0;
    }
    void SetPhyTimeline(int argc, char**) override { timeline_argc = argc; }
    void LockPhy() override {
        // The lock is treated as not recursive: a command that takes it twice without a release
        // fails the test here.
        EXPECT_FALSE(locked);
        locked = true;
        locks++;
    }
    void UnlockPhy() override { locked = false; }

    int shows = 0;
    // -1 tells "never called" apart from a call with zero arguments.
    int timeline_argc = -1;
    int locks = 0;
    bool locked = false;
    std::vector<Report> reports;
};

// What the shell prints, and how much of it while the PHY mutex was held.
const RecordingPort* g_watched = nullptr;
// The print hook is a plain function without a context argument, so what it collects has to live
// in globals.
std::string g_printed;
int g_printed_locked = 0;
int watch_print(const char* text, int length) {
    g_printed.append(text, static_cast<size_t>(length));
    // Counts print calls made under the mutex, not characters; one such call is enough to fail the
    // test.
    if (g_watched && g_watched->locked)
        g_printed_locked++;
    return 1;
}

// The search resumes one character after each hit, so overlapping matches would count too.
size_t count_of(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        n++;
    return n;
}

}  // namespace

// The environment handed to the commands points at the fixture's own members, so a test runs a
// command and then reads error_rate, max_rb, params or the queues directly to see its effect.
class MacShellTest : public ::testing::Test {
protected:
    MacShellTest() : pool(&params), queues(&pool) {
        // The initialisers are positional and must follow the field order of MacShellEnv.
        env = {&pool, &params, &queues, &error_rate, &max_rb, &reject, &port, &context_mutex};
        a = pool.Assign(MAC_CTXT_TYPE_GW);  // 0x001
        // One context exists already and 0x19 (25) more follow, so the last gets rnti 0x1A. That
        // device is written "1a" where a command reads hex and "26" where it reads decimal.
        for (int i = 0; i < 0x19; i++) {
            pool.Assign(MAC_CTXT_TYPE_GW);
        }
        b = pool.Get(0x1A);
    }
    // Runs one command line's arguments.
    int Run(int cmd, std::vector<std::string> args) {
        // The pointers refer to the strings in args, which is a by-value copy, so they stay valid
        // and writable until the command returns. There is no command name in front: argc counts
        // arguments only.
        std::vector<char*> argv;
        for (auto& s : args) {
            argv.push_back(&s[0]);
        }
        return gateway_mac_on_command(env, cmd, static_cast<int>(argv.size()), argv.data());
    }
    MacLinkParams params;
    GatewayMacContextPool pool;
    MacSchedQueues queues;
    int32_t error_rate = 0;
    uint8_t max_rb = 4;
    uint8_t reject = 0;
    RecordingPort port;
    MwMutex context_mutex;
    MacShellEnv env;
    MacContext* a;
    MacContext* b;
};

TEST_F(MacShellTest, CommandTablesInRegistrationOrder) {
    // These are spot checks by index, so an entry inserted or moved ahead of one of them shifts it
    // and fails the test.
    EXPECT_STREQ(mac_base_commands[0].command, "mac");
    EXPECT_EQ(mac_base_commands[2].id, MAC_CMD_CPL);
    EXPECT_STREQ(mac_base_commands[9].comment, "limit_mcs dl/ul x");
    EXPECT_EQ(gateway_mac_commands[4].id, 0x1005);
    EXPECT_STREQ(gateway_mac_commands[7].command, "reject");
}

// A number is clamped into the rate's range; a word that is no number, or one past 32 bits, is
// refused and the rate stays.
TEST_F(MacShellTest, MacErrClamped) {
    // The cases run in order on one stored rate. 150 and -5 clamp to 100 and 0, 37 is taken, and
    // the refused words must then leave 37. 4294967296 is 2^32, which would become 0 if cut to 32
    // bits.
    const struct {
        const char* arg;
        int32_t stored;
    } cases[] = {{"150", 100}, {"-5", 0}, {"37", 37}, {"x", 37}, {"4294967296", 37}, {"5x", 37}};
    for (const auto& k : cases) {
        EXPECT_EQ(Run(MAC_CMD_MAC_ERR, {k.arg}), 0);
        EXPECT_EQ(error_rate, k.stored) << k.arg;
    }
    // A real "0" is accepted, so zero as a value is not confused with a word that fails to parse.
    Run(MAC_CMD_MAC_ERR, {"0"});
    EXPECT_EQ(error_rate, 0);
}

TEST_F(MacShellTest, MaxRbKeepsAtLeastOneRb) {
    // Each case starts from the value the last one left: 9 is capped at 4, 2 lowers the limit, 4
    // raises it again, and 0 or -3 stops at 1.
    const struct {
        const char* arg;
        uint8_t stored;
    } cases[] = {{"9", 4}, {"2", 2}, {"4", 4}, {"0", 1}, {"-3", 1}, {"junk", 1}};
    for (const auto& k : cases) {
        Run(GW_MAC_CMD_MAX_RB, {k.arg});
        EXPECT_EQ(max_rb, k.stored) << k.arg;
    }
    Run(GW_MAC_CMD_MAX_RB, {});
    EXPECT_EQ(max_rb, 1);
}

TEST_F(MacShellTest, McsOffsetAndLimit) {
    // A single argument sets both directions; with "dl" or "ul" in front only that direction
    // changes. Negative values become 0.
    Run(MAC_CMD_MCS_OFFSET, {"3"});
    EXPECT_EQ(params.dl_mcs_offset, 3);
    EXPECT_EQ(params.ul_mcs_offset, 3);
    Run(MAC_CMD_MCS_OFFSET, {"-2"});
    EXPECT_EQ(params.dl_mcs_offset, 0);
    Run(MAC_CMD_MCS_OFFSET, {"ul", "5"});
    EXPECT_EQ(params.ul_mcs_offset, 5);
    EXPECT_EQ(params.dl_mcs_offset, 0);
    Run(MAC_CMD_MCS_OFFSET, {"dl", "300"});  // kept where the MCS arithmetic stays exact
    EXPECT_EQ(params.dl_mcs_offset, MAC_MAX_MCS_OFFSET);
    // An unknown direction word changes nothing, so the uplink keeps the 5 set earlier.
    Run(MAC_CMD_MCS_OFFSET, {"xx", "1"});
    EXPECT_EQ(params.ul_mcs_offset, 5);

    // 20 is cut to the highest limit, 12. The uplink also reads 12 because that is its starting
    // value, not because this command touched it.
    Run(MAC_CMD_LIMIT_MCS, {"dl", "20"});
    EXPECT_EQ(params.limit_dl_mcs, 12);
    EXPECT_EQ(params.limit_ul_mcs, 12);
    Run(MAC_CMD_LIMIT_MCS, {"7"});
    EXPECT_EQ(params.limit_dl_mcs, 7);
    EXPECT_EQ(params.limit_ul_mcs, 7);
    Run(MAC_CMD_LIMIT_MCS, {"ul", "-1"});
    EXPECT_EQ(params.limit_ul_mcs, 0);
}

TEST_F(MacShellTest, PerDeviceFixedMcs) {
    b->master_common->fixed_ul_mcs = 6;
    // Without a third argument the uplink command changes only the mode and keeps the stored
    // index, here the 6 set above.
    Run(GW_MAC_CMD_ULMCS, {"1a", "1"});
    EXPECT_EQ(b->master_common->fixed_ul_mcs_mode, 1);
    EXPECT_EQ(b->master_common->fixed_ul_mcs, 6);
    // 14 is above the downlink's top index and is stored as 12, which GetDLMCS then returns
    // because the fixed mode is on.
    Run(GW_MAC_CMD_DLMCS, {"1a", "1", "14"});
    EXPECT_EQ(b->master_common->fixed_dl_mcs_mode, 1);
    EXPECT_EQ(b->master_common->fixed_dl_mcs, 12);
    EXPECT_EQ(b->master_common->GetDLMCS(), 12);
    Run(GW_MAC_CMD_DLMCS, {"1a", "0"});  // two arguments: refused for the downlink
    EXPECT_EQ(b->master_common->fixed_dl_mcs_mode, 1);
    testing::internal::CaptureStdout();
    Run(GW_MAC_CMD_DLMCS, {"3ff", "1", "3"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Not Found! rnti=3ff"), std::string::npos) << out;
    EXPECT_GT(port.locks, 0);
    // The mutex must also be free after the path that finds no device.
    EXPECT_FALSE(port.locked);
}

TEST_F(MacShellTest, GlobalFixedMcsReachesNewContextsOnly) {
    // The first argument is the mode, the second the index. The uplink stops at 15, so 20 becomes
    // 15, whereas the per-device downlink test above stops at 12.
    Run(GW_MAC_CMD_G_ULMCS, {"5", "20"});
    EXPECT_EQ(params.is_fixed_ul_mcs_mode, 1);
    EXPECT_EQ(params.mac_fixed_ul_mcs, 15);
    // The index is stored even when the mode is switched off.
    Run(GW_MAC_CMD_G_DLMCS, {"0", "9"});
    EXPECT_EQ(params.is_fixed_dl_mcs_mode, 0);
    EXPECT_EQ(params.mac_fixed_dl_mcs, 9);
    // A context takes these defaults when it is assigned, so a, made earlier, keeps its own mode.
    EXPECT_EQ(a->master_common->fixed_ul_mcs_mode, 0);
    MacContext* fresh = pool.Assign(MAC_CTXT_TYPE_GW);
    EXPECT_EQ(fresh->master_common->fixed_ul_mcs_mode, 1);
    EXPECT_EQ(fresh->master_common->fixed_ul_mcs, 15);
    Run(GW_MAC_CMD_G_ULMCS, {"0"});  // wrong count: nothing
    EXPECT_EQ(params.is_fixed_ul_mcs_mode, 1);
}

TEST_F(MacShellTest, RxSrQueuesUplinkWork) {
    // This command reads the rnti as decimal: 26 is 0x1A, device b.
    Run(GW_MAC_CMD_RXSR, {"26"});  // 0x1A is still in SYNC
    EXPECT_EQ(queues.ul_sr_q.count(), 0u);
    b->master->state = MAC_STATE_M5;
    Run(GW_MAC_CMD_RXSR, {"26"});
    ASSERT_EQ(queues.ul_sr_q.count(), 1u);
    EXPECT_EQ(queues.ul_sr_q.first()->rnti, 0x1A);
    EXPECT_EQ(b->master->_rxRemainedLength, 32);
    Run(GW_MAC_CMD_RXSR, {});  // the first context, whatever its state
    EXPECT_EQ(queues.ul_sr_q.count(), 2u);
    EXPECT_NE(queues.Find(MAC_SCH_UL, a->rnti), nullptr);
    EXPECT_FALSE(port.locked);
}

TEST_F(MacShellTest, ChannelReport) {
    // With one argument the report goes to the first context, a, and the argument is the cause.
    Run(MAC_CMD_CH_RPT, {"2"});
    Run(MAC_CMD_CH_RPT, {"3ff", "3"});  // no context needed
    // A cause past a byte, or no number, is refused rather than cut to its low byte.
    Run(MAC_CMD_CH_RPT, {"3ff", "259"});
    Run(MAC_CMD_CH_RPT, {"3ff", "x"});
    // The rnti is hex and 0x10000 needs 17 bits, so it is refused instead of wrapping to 0.
    Run(MAC_CMD_CH_RPT, {"10000", "1"});
    Run(MAC_CMD_CH_RPT, {});
    // Six commands ran, but only the first two were well formed.
    ASSERT_EQ(port.reports.size(), 2u);
    EXPECT_EQ(port.reports[0].rnti, a->rnti);
    EXPECT_EQ(port.reports[0].cause, 2);
    EXPECT_EQ(port.reports[0].link, 0);
    EXPECT_EQ(port.reports[1].rnti, 0x3FF);
    EXPECT_EQ(port.reports[1].cause, 3);
}

TEST_F(MacShellTest, MacClear) {
    // Both the current and the old statistics of a get a count, since clearing a device must reset
    // the two together.
    a->master_common->statistics.UpdateTxInfo(0, 10);
    a->master_common->old_statistics.UpdateTxInfo(0, 10);
    b->master_common->statistics.UpdateTxInfo(0, 10);
    // "bch" leaves the device counters alone, "1" clears only a, and "all" reaches b as well.
    Run(MAC_CMD_MAC_CLEAR, {"bch"});
    EXPECT_EQ(a->master_common->statistics.txCount, 1);
    Run(MAC_CMD_MAC_CLEAR, {"1"});
    EXPECT_EQ(a->master_common->statistics.txCount, 0);
    EXPECT_EQ(a->master_common->old_statistics.txCount, 0);
    EXPECT_EQ(b->master_common->statistics.txCount, 1);
    Run(MAC_CMD_MAC_CLEAR, {"all"});
    EXPECT_EQ(b->master_common->statistics.txCount, 0);
}

TEST_F(MacShellTest, DuplexRejectAndPhyHooks) {
    Run(GW_MAC_CMD_DFD, {"0"});
    EXPECT_EQ(params.device_duplex_mode, Half_Duplex);
    // Not only 1 selects full duplex: 7 does too.
    Run(GW_MAC_CMD_DFD, {"7"});
    EXPECT_EQ(params.device_duplex_mode, Full_Duplex);
    Run(GW_MAC_CMD_REJECT, {"1"});
    EXPECT_EQ(reject, 1);
    Run(GW_MAC_CMD_REJECT, {});
    EXPECT_EQ(reject, 1);
    Run(MAC_CMD_CPT, {"simple", "cch"});
    // Both words reach the port as arguments, without the command's own name.
    EXPECT_EQ(port.timeline_argc, 2);
    Run(MAC_CMD_MAC, {});
    Run(MAC_CMD_MAC, {"1a"});
    // The summary is asked for with and without a device argument, hence two calls.
    EXPECT_EQ(port.shows, 2);
    EXPECT_EQ(Run(MAC_CMD_CPL, {"x"}), 0);
    EXPECT_EQ(Run(0x7777, {}), 0);
}

// The console is slow: a command copies what it shows under the PHY mutex and prints after it.
TEST_F(MacShellTest, NothingIsPrintedWhileThePhyMutexIsHeld) {
    const struct {
        int cmd;
        std::vector<std::string> args;
        // A text the command must print. Without it, a command that printed nothing would pass the
        // lock check trivially.
        const char* shows;
    } cases[] = {
        {MAC_CMD_MAC, {}, "[MacCtxt]"},
        {MAC_CMD_MAC, {"1a"}, "r=0x01A"},
        {GW_MAC_CMD_DLMCS, {"1", "1", "5"}, "Fix DL MCS On"},
        {GW_MAC_CMD_DLMCS, {"3e7", "1", "5"}, "Not Found! rnti=3e7"},
        {GW_MAC_CMD_ULMCS, {"1", "0"}, "Fix UL MCS Off"},
        {GW_MAC_CMD_ULMCS, {"3e7", "0"}, "Not Found rnti=3e7"},
        {GW_MAC_CMD_RXSR, {}, "Test_RXSR_IND rnti=001"},
    };
    a->master->state = MAC_STATE_M6;
    // The port to watch is set before the hook is attached, so the first text printed is already
    // checked against its lock state.
    g_watched = &port;
    mw_attach_log_ring(&watch_print);
    for (const auto& c : cases) {
        g_printed.clear();
        g_printed_locked = 0;
        Run(c.cmd, c.args);
        EXPECT_NE(g_printed.find(c.shows), std::string::npos) << c.shows;
        EXPECT_EQ(g_printed_locked, 0) << c.shows;
    }
    // Every context is shown, once, in the order the contexts were made.
    g_printed.clear();
    Run(MAC_CMD_MAC, {});
    // The count proves that no context is skipped or repeated; the positions of the first and last
    // rnti then check the order.
    EXPECT_EQ(count_of(g_printed, "[MacCtxt]"), static_cast<size_t>(pool.Size()));
    EXPECT_LT(g_printed.find("r=0x001"), g_printed.find("r=0x01A"));
    EXPECT_EQ(g_printed_locked, 0);
    // The hook and the pointer outlive this test unless reset, while the port is a fixture member
    // that is destroyed with it.
    mw_attach_log_ring(nullptr);
    g_watched = nullptr;
}
