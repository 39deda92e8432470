// kesagw as a process on the stand-in board: a good start, its console, the background mode
// and the stop.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include <string>
#include <vector>

#include "kesagw_run.h"

namespace {

// Generous: modem initialisation on the stand-in board is slow in sanitizer builds.
constexpr int kTimeoutMs = 120000;

// The last line start-up prints before its tasks run.
const char kBanner[] = "[ QSPI DRV : 6                    ]";

// kesagw must have been built with board access (the stand-in board here).
#define REQUIRE_BOARD(p)                                                             \
    do {                                                                             \
        if ((p).Output().find("board access not in the build") != std::string::npos) \
            FAIL() << "kesagw was built without board access";                       \
    } while (0)

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Positions of the thread names in the "ii" report, in the order given; npos when missing.
std::vector<size_t> thread_positions(const std::string& report,
                                     const std::vector<std::string>& names) {
    std::vector<size_t> pos;
    for (const auto& n : names)
        pos.push_back(report.find(" " + n + " "));
    return pos;
}

// The threads start-up makes, in its order: the timer, each layer task's own threads (the tasks
// of the layers this build has), the console shell and the event thread.
std::vector<std::string> expected_threads() {
    const struct {
        const char* task;
        std::vector<std::string> threads;
    } layers[] = {{"RealPhy", {"PHY", "DMP"}}, {"Rlc", {"rlc"}},           {"Pdcp", {"pdcp"}},
                  {"GatewayMac", {"MAC"}},     {"GatewayRrc", {"gw_rrc"}}, {"Ddc", {"ddc"}},
                  {"DdcSocket", {"DdcSock"}},  {"DdcLog", {"log"}}};
    const std::string built = std::string(",") + KESAGW_BUILT_TASKS;
    std::vector<std::string> names = {"TMR"};
    for (const auto& l : layers) {
        if (built.find(std::string(",") + l.task + ",") != std::string::npos)
            names.insert(names.end(), l.threads.begin(), l.threads.end());
    }
    names.push_back("SHELL");
    names.push_back("evt");
    return names;
}

TEST(KesagwRun, GoodStartAnswersTheConsoleAndQuits) {
    KesagwRun run;
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    int seen = p.WaitForAny({kBanner, "board access not in the build"}, kTimeoutMs);
    REQUIRE_BOARD(p);
    ASSERT_EQ(seen, 0) << p.Output();
    // The chip's version word as a date.
    size_t fpga = p.Output().find("[     FPGA : ");
    ASSERT_NE(fpga, std::string::npos) << p.Output();
    EXPECT_TRUE(
        std::regex_search(p.Output().substr(fpga, 40),
                          std::regex(R"(^\[     FPGA : 20[0-9]{2}-[0-9]{2}-[0-9]{2} {11}\]\n)")))
        << p.Output().substr(fpga, 40);
    ASSERT_TRUE(p.WaitFor("GW> ", kTimeoutMs)) << p.Output();

    ASSERT_EQ(p.Write("help\n"), 0);
    ASSERT_TRUE(p.WaitFor("Show Command Help", kTimeoutMs)) << p.Output();
    // The console answers before start-up has made its last thread ("evt", after "SHELL"):
    // ask again until the report holds it. The report ends with a line of 65 '=' (longer than
    // any line of the help text).
    const std::string end_line = "\n" + std::string(65, '=') + "\n";
    std::string report;
    for (int asked = 0; asked < 100 && report.find(" evt ") == std::string::npos; asked++) {
        if (asked > 0)
            usleep(100000);
        size_t from = p.Output().size();
        ASSERT_EQ(p.Write("ii\n"), 0);
        ASSERT_TRUE(p.WaitFor("Show Thread Status", kTimeoutMs, from)) << p.Output();
        size_t head = p.Output().find("Show Thread Status", from);
        ASSERT_TRUE(p.WaitFor(end_line, kTimeoutMs, head)) << p.Output();
        size_t end = p.Output().find(end_line, head);
        report = p.Output().substr(head, end + end_line.size() - head);
    }
    // Every thread start-up makes, in its order; of the layer tasks, those this build has.
    std::vector<std::string> expected = expected_threads();
    std::vector<size_t> pos = thread_positions(report, expected);
    size_t last = 0;
    for (size_t i = 0; i < expected.size(); i++) {
        if (pos[i] == std::string::npos) {
            ADD_FAILURE() << expected[i] << " missing\n" << report;
            continue;
        }
        EXPECT_LT(last, pos[i]) << expected[i] << " out of order\n" << report;
        last = pos[i];
    }
    // The one RRC is the gateway role: the device role's thread never runs in kesagw.
    EXPECT_EQ(report.find(" dev_rrc "), std::string::npos) << report;

    // Start-up starts neither test application: no thread of theirs and none of their commands.
    for (const char* t : {"cmet", "cmon"})
        EXPECT_EQ(report.find(std::string(" ") + t + " "), std::string::npos) << t << "\n"
                                                                              << report;
    size_t help_from = p.Output().size();
    ASSERT_EQ(p.Write("help\n"), 0);
    const std::string help_end = "\n" + std::string(44, '=') + "\n\n";
    ASSERT_TRUE(p.WaitFor(help_end, kTimeoutMs, help_from)) << p.Output();
    const std::string help = p.Output().substr(help_from);
    // The rows are recognised: start-up's own commands are listed.
    EXPECT_TRUE(std::regex_search(help, std::regex("\\]\\s+help    "))) << help;
    for (const char* c :
         {"cmet", "cmon", "ad", "sad", "tad", "per", "mad", "get_param", "set_param"}) {
        EXPECT_FALSE(std::regex_search(help, std::regex(std::string("\\]\\s+") + c + "    ")))
            << c << "\n"
            << help;
    }

    // With the RRC in the build its system start shows the MIB and hands the configuration to
    // the MAC, which starts the PHY and answers without error.
    const bool with_rrc = std::string(KESAGW_BUILT_TASKS).find("GatewayRrc") != std::string::npos;
    if (with_rrc) {
        EXPECT_TRUE(p.WaitFor("hfn sfn op ref", kTimeoutMs)) << p.Output();
    }

    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
    EXPECT_NE(p.Output().find("Exit Kesa Application!\n"), std::string::npos) << p.Output();
    EXPECT_EQ(p.Output().find("MAC_RRC_SYSTEM_CONFIG_RSP result="), std::string::npos)
        << p.Output();
    EXPECT_EQ(p.Output().find("no receiver, dropped"), std::string::npos) << p.Output();
}

// Each board kind brings its chip up through its own wiring: the Gateway's pin layouts 2
// (hardware version 12) and 0, the TestDevice's layout 1 with power through the I2C expander.
class KesagwBoardKind : public ::testing::TestWithParam<const char*> {};

TEST_P(KesagwBoardKind, ReachesTheBannerAndQuits) {
    KesagwRun run;
    ASSERT_EQ(run.Start({}, {std::string("TOLMEX_SN=") + GetParam()}), 0);
    ChildProcess& p = run.Proc();
    int seen = p.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs);
    REQUIRE_BOARD(p);
    ASSERT_EQ(seen, 0) << p.Output();
    EXPECT_NE(p.Output().find(kBanner), std::string::npos) << p.Output();
    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
    EXPECT_NE(p.Output().find("Exit Kesa Application!\n"), std::string::npos) << p.Output();
}

INSTANTIATE_TEST_SUITE_P(Kinds, KesagwBoardKind,
                         ::testing::Values("KSGA2012", "KSGA2010", "KSTA2012", "KSGC2512"));

TEST(KesagwRun, BackgroundModeHasNoConsoleShell) {
    KesagwRun run;
    // The start-up command file shows the threads once every task runs.
    run.WriteConfig("shell_cmd.conf", "ii\n");
    ASSERT_EQ(run.Start({"1"}), 0);
    ChildProcess& p = run.Proc();
    int seen = p.WaitForAny({"CMD] ii", "board access not in the build"}, kTimeoutMs);
    REQUIRE_BOARD(p);
    ASSERT_EQ(seen, 0) << p.Output();
    ASSERT_TRUE(p.WaitFor("\n" + std::string(65, '=') + "\n", kTimeoutMs)) << p.Output();
    std::string report = p.Output().substr(p.Output().find("CMD] ii"));
    EXPECT_NE(report.find(" evt "), std::string::npos) << report;
    EXPECT_EQ(report.find(" SHELL "), std::string::npos) << report;
    // Nothing reads the console: a typed "quit" does not end the program, nor does the end of
    // its input.
    ASSERT_EQ(p.Write("quit\n"), 0);
    p.CloseInput();
    EXPECT_FALSE(p.WaitFor("Exit Kesa Application!", 1500)) << p.Output();
    EXPECT_EQ(p.Output().find("GW> "), std::string::npos) << p.Output();
}

// The end of the console's input (Ctrl-D at "GW> ") stops the program as "quit" does, and says so.
TEST(KesagwRun, ConsoleEndQuitsAsQuitDoes) {
    KesagwRun run;
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    int seen = p.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs);
    REQUIRE_BOARD(p);
    ASSERT_EQ(seen, 0) << p.Output();
    p.CloseInput();
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
    EXPECT_NE(p.Output().find("console input ended: kesagw quits as \"quit\" does\n"),
              std::string::npos)
        << p.Output();
    EXPECT_NE(p.Output().find("Exit Kesa Application!\n"), std::string::npos) << p.Output();
}

// SIGTERM, SIGINT and SIGHUP (a closed terminal) stop the program as "quit" does: its stop runs,
// the log file ends with a whole line, and the status is 0.
class KesagwStopSignal : public ::testing::TestWithParam<int> {};

std::string sigabbrev(int sig) {
    return sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGINT";
}

TEST_P(KesagwStopSignal, StopsAsQuitDoes) {
    const int sig = GetParam();
    const std::string name = sigabbrev(sig);
    KesagwRun run;
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    int seen = p.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs);
    REQUIRE_BOARD(p);
    ASSERT_EQ(seen, 0) << p.Output();
    ASSERT_EQ(p.Write("save_log 1\n"), 0);
    ASSERT_TRUE(p.WaitFor("save_log=1", kTimeoutMs)) << p.Output();
    size_t from = p.Output().size();
    ASSERT_EQ(p.Write("help\n"), 0);
    ASSERT_TRUE(p.WaitFor("Show Command Help", kTimeoutMs, from)) << p.Output();
    ASSERT_EQ(kill(p.Pid(), sig), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
    EXPECT_NE(p.Output().find("kesagw] " + name + ": quit\n"), std::string::npos) << p.Output();
    EXPECT_NE(p.Output().find("Exit Kesa Application!\n"), std::string::npos) << p.Output();
    std::vector<std::string> logs;
    for (const auto& e : std::filesystem::directory_iterator(run.Dir())) {
        if (e.path().filename().string().rfind("gwLog_", 0) == 0)
            logs.push_back(e.path().string());
    }
    ASSERT_EQ(logs.size(), 1u) << p.Output();
    const std::string log = file_text(logs[0]);
    EXPECT_NE(log.find("kesagw] " + name + ": quit\n"), std::string::npos) << log;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n') << log.substr(log.size() > 200 ? log.size() - 200 : 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, KesagwStopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return sigabbrev(info.param);
                         });

TEST(KesagwRun, LongLineOfTheCommandFileIsOneCommand) {
    KesagwRun run;
    // 127 characters before "quit": the tail of the line must not run as a command.
    run.WriteConfig("shell_cmd.conf", "ii " + std::string(124, 'x') + "quit\n");
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    int seen = p.WaitForAny({"CMD] ii", "board access not in the build"}, kTimeoutMs);
    REQUIRE_BOARD(p);
    ASSERT_EQ(seen, 0) << p.Output();
    size_t from = p.Output().size();
    ASSERT_EQ(p.Write("show_sys\n"), 0);
    ASSERT_TRUE(p.WaitFor("rxpwr(min,max)", kTimeoutMs, from)) << p.Output();
    EXPECT_EQ(p.Output().find("Exit Kesa Application!"), std::string::npos) << p.Output();
    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
}

TEST(KesagwRun, RunsAsAnOrdinaryUserFromAnyDirectory) {
    KesagwRun run;
    ASSERT_EQ(run.StartAsUser(), 0);
    ChildProcess& p = run.Proc();
    int seen = p.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs);
    REQUIRE_BOARD(p);
    ASSERT_EQ(seen, 0) << p.Output();
    if (getuid() == 0) {
        // Real-time scheduling is refused to the user: said once, and start-up went on.
        EXPECT_NE(p.Output().find("sched_setscheduler failure ret="), std::string::npos)
            << p.Output();
    }
    // The register window, the modules and the GPIO lines were the stand-in board's: a user
    // could have reached none of the host's.
    EXPECT_EQ(p.Output().find("not mapped"), std::string::npos) << p.Output();
    EXPECT_EQ(p.Output().find("failed"), std::string::npos) << p.Output();
    EXPECT_NE(p.Output().find(kBanner), std::string::npos) << p.Output();
    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
}

TEST(KesagwRun, WrConfWritesANewFileBesideTheOneInUse) {
    KesagwRun run;
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    int seen = p.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs);
    REQUIRE_BOARD(p);
    ASSERT_EQ(seen, 0) << p.Output();
    const std::string config = run.Dir() + "/config/";
    const std::string in_use = file_text(config + "system.conf");
    ASSERT_EQ(p.Write("wr_conf sys\n"), 0);
    ASSERT_TRUE(p.WaitFor("write system.conf", kTimeoutMs)) << p.Output();
    // A file of its own, named with the date and time; the one in use is as it was.
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(config)) {
        std::string name = e.path().filename().string();
        if (name.rfind("system.conf_", 0) == 0)
            written.push_back(name);
    }
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(std::regex_match(written[0], std::regex(R"(system\.conf_[0-9]{8}_[0-9]{6})")))
        << written[0];
    EXPECT_EQ(file_text(config + "system.conf"), in_use);
    EXPECT_NE(file_text(config + written[0]).find("\ncell_id=0x64\n"), std::string::npos);
    // The command ends nothing: the console still answers.
    ASSERT_EQ(p.Write("show_sys\n"), 0);
    ASSERT_TRUE(p.WaitFor("rxpwr(min,max)", kTimeoutMs)) << p.Output();
    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0);
}

}  // namespace

namespace {

size_t count_of(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// More devices than the shipped map serves (24 in IoT mode): the start says so, the gateway says
// once for each refused device why it refuses it, and a refused device waits longer each time.
TEST(KesagwRun, DevicesPastTheMapAreSaidAndRefusedOnceEach) {
    KesagwRun run;
    ASSERT_EQ(run.Start({}, {"KESA_AIR_DEVICES=26"}), 0);
    ChildProcess& p = run.Proc();
    ASSERT_TRUE(
        p.WaitFor("sim_dev] the gateway's resource map serves 24 IoT devices at once: the "
                  "other 2 are refused until one leaves",
                  kTimeoutMs))
        << p.Output();
    // Both refused devices are refused a second time, after a longer wait (bounded, not timed:
    // the devices come on the air 30 s in, without app, and attach one after another).
    const std::regex second(
        "sim_dev\\] e=(0x[0-9a-f]+) r=0x[0-9a-f]+ refused by the gateway "
        "before it connected: tries again in 30 s");
    std::string out;
    std::vector<std::string> refused;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    size_t from = 0;
    while (refused.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        // Reads what came meanwhile.
        if (p.WaitFor("tries again in 30 s", 2000, from))
            from = p.Output().rfind("tries again in 30 s") + 1;
        out = p.Output();
        refused.clear();
        for (auto it = std::sregex_iterator(out.begin(), out.end(), second);
             it != std::sregex_iterator(); ++it)
            refused.push_back((*it)[1]);
    }
    ASSERT_EQ(refused.size(), 2u) << out;
    EXPECT_NE(refused[0], refused[1]);
    for (const std::string& e : refused) {
        // Refused twice, the first time with the shorter wait.
        EXPECT_EQ(1u, count_of(out, "sim_dev\\] e=" + e +
                                        " r=0x[0-9a-f]+ refused by the gateway "
                                        "before it connected: tries again in 15 s"))
            << e << "\n"
            << out;
        // The gateway said why, once, though it refused the device twice.
        EXPECT_EQ(1u, count_of(out, "e=" + e +
                                        " r=0x[0-9a-f]+ refused: the resource map serves 24 "
                                        "devices at once"))
            << e << "\n"
            << out;
    }
    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
}

}  // namespace
