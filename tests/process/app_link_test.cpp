// app as a process beside the real kesagw on the stand-in board, in a network namespace of the
// test's own (kesagw binds port 50000, app 50001): kesagw's capability set-up reaches app, which
// answers it and takes DDC's boot time and identifier type 1; a second app on a port already
// bound ends with exit code 1. Driven through both consoles and kesagw's "sim_ddc": DDC's echoes
// are answered, a registration completes in both tables, device data goes both ways and is
// confirmed, a deregistration empties both tables, kesagw started anew empties app's table with
// its set-up, a service application registers and echoes, and app's console test data,
// parameter query and release reach DDC.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kesagw_run.h"
#include "net_namespace.h"

namespace {

constexpr int kTimeoutMs = 120000;

TEST(AppProcess, AnswersKesagwsCapabilitySetUp) {
    std::string why;
    ASSERT_TRUE(enter_own_net_namespace(&why)) << why;
    KesagwRun run;
    ChildProcess app;
    ASSERT_EQ(app.Start({APP_PATH}, run.Dir(), {}), 0);
    ASSERT_TRUE(app.WaitFor("Show Print&Dump Mask", kTimeoutMs)) << app.Output();
    // A start with the defaults is a healthy one: no usage.
    EXPECT_EQ(std::string::npos, app.Output().find("usage")) << app.Output();
    EXPECT_NE(std::string::npos, app.Output().find("my_port=50001"));

    ASSERT_EQ(run.Start(), 0);
    ChildProcess& gw = run.Proc();
    ASSERT_EQ(gw.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs), 0)
        << gw.Output();
    ASSERT_TRUE(app.WaitFor("-> GW_MSG_ID__CA_SETUP_RSP seq_idx=0 dev_id_type=1", kTimeoutMs))
        << app.Output();

    size_t from = app.Output().size();
    ASSERT_EQ(app.Write("app\n"), 0);
    ASSERT_TRUE(app.WaitFor("next_rcv_seq", kTimeoutMs, from)) << app.Output();
    const std::string dump = app.Output().substr(from);
    EXPECT_NE(std::string::npos, dump.find("device_identifier_type=1(0:vorel_id)")) << dump;
    EXPECT_EQ(std::string::npos, dump.find("vorel_boot_time=0x00000000")) << dump;
    EXPECT_NE(std::string::npos, dump.find("peer_ip =      127.0.0.1 m_peer_port =50000")) << dump;

    // A second app on the same port cannot bind it.
    ChildProcess twin;
    ASSERT_EQ(twin.Start({APP_PATH, "0", "50001"}, run.Dir(), {}), 0);
    EXPECT_EQ(twin.WaitExit(kTimeoutMs), 1) << twin.Output();
    EXPECT_NE(std::string::npos, twin.Output().find("OpenSocket error")) << twin.Output();
    EXPECT_NE(std::string::npos, twin.Output().find("UDP port 50001 cannot be opened: app ends"))
        << twin.Output();

    ASSERT_EQ(app.Write("quit\n"), 0);
    EXPECT_EQ(app.WaitExit(kTimeoutMs), 0) << app.Output();
    ASSERT_EQ(gw.Write("quit\n"), 0);
    EXPECT_EQ(gw.WaitExit(kTimeoutMs), 0) << gw.Output();
}

// app stops as "quit" does on SIGTERM, SIGINT, SIGHUP and at the end of its console, saying which.
TEST(AppProcess, SignalsAndTheConsoleEndQuit) {
    std::string why;
    ASSERT_TRUE(enter_own_net_namespace(&why)) << why;
    KesagwRun run;  // only its directory
    const struct {
        int sig;  // 0: the console's end
        const char* line;
    } cases[] = {{SIGTERM, "app] SIGTERM: quit\n"},
                 {SIGINT, "app] SIGINT: quit\n"},
                 {SIGHUP, "app] SIGHUP: quit\n"},
                 {0, "console input ended: app quits as \"quit\" does\n"}};
    for (const auto& c : cases) {
        ChildProcess app;
        ASSERT_EQ(app.Start({APP_PATH}, run.Dir(), {}), 0);
        ASSERT_TRUE(app.WaitFor("Show Print&Dump Mask", kTimeoutMs)) << app.Output();
        if (c.sig != 0)
            ASSERT_EQ(kill(app.Pid(), c.sig), 0);
        else
            app.CloseInput();
        EXPECT_EQ(app.WaitExit(kTimeoutMs), 0) << app.Output();
        EXPECT_NE(std::string::npos, app.Output().find(c.line)) << app.Output();
        EXPECT_NE(std::string::npos, app.Output().find("Bye Bye~!!")) << app.Output();
    }
}

// A port out of range gets the usage and 2 without starting anything; "--help" gets it and 0.
TEST(AppProcess, UsageWhenAskedOrWrong) {
    KesagwRun run;  // only its directory
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {{{"0", "99999"}, 2}, {{"--help"}, 0}};
    for (const auto& c : cases) {
        ChildProcess app;
        std::vector<std::string> argv = {APP_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(app.Start(argv, run.Dir(), {}), 0);
        EXPECT_EQ(app.WaitExit(kTimeoutMs), c.status) << app.Output();
        EXPECT_NE(std::string::npos, app.Output().find("usage: app [svc_id] [myport]"))
            << app.Output();
        EXPECT_EQ(std::string::npos, app.Output().find("Application START")) << app.Output();
    }
}

// A wrong setting of config/nidd.conf ends app's start before its prompt, with 1 and the line
// that names the file, the line and the setting as written.
TEST(AppProcess, WrongSettingEndsTheStartBeforeThePrompt) {
    KesagwRun run;  // only its directory
    run.WriteConfig("nidd.conf", "proxy_ip=10.0.0.1\ndev_port=99999\n");
    ChildProcess app;
    ASSERT_EQ(app.Start({APP_PATH}, run.Dir(), {}), 0);
    EXPECT_EQ(app.WaitExit(kTimeoutMs), 1) << app.Output();
    const std::string& out = app.Output();
    EXPECT_NE(std::string::npos, out.find("config/nidd.conf:2: dev_port=99999: out of range "
                                          "1..65535\n"))
        << out;
    EXPECT_EQ(std::string::npos, out.find("APP> ")) << out;
}

// kesagw and app in a namespace of the test's own, both status dumps read through the consoles.
class AppBesideKesagw {
public:
    AppBesideKesagw() {
        std::string why;
        ok_ = enter_own_net_namespace(&why);
        EXPECT_TRUE(ok_) << why;
    }
    ~AppBesideKesagw() {
        if (app_->Pid() > 0 && app_->Write("quit\n") == 0)
            app_->WaitExit(kTimeoutMs);
        StopGw();
    }
    bool Ok() const { return ok_; }
    KesagwRun& Run() { return run_; }
    ChildProcess& App() { return *app_; }
    ChildProcess& Gw() { return restarted_ ? restarted_->Proc() : run_.Proc(); }

    // Starts app (master by default) and waits for its prompt.
    ::testing::AssertionResult StartApp(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{APP_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        if (app_->Start(argv, run_.Dir(), {}) != 0)
            return ::testing::AssertionFailure() << "app not started";
        if (!app_->WaitFor("Show Print&Dump Mask", kTimeoutMs))
            return ::testing::AssertionFailure() << app_->Output();
        return ::testing::AssertionSuccess();
    }
    // Ends app and starts it anew, with a boot time of its own.
    ::testing::AssertionResult RestartApp(const std::vector<std::string>& args = {}) {
        if (app_->Write("quit\n") == 0)
            app_->WaitExit(kTimeoutMs);
        // Its boot time counts seconds: the new one is another second's.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        app_.reset(new ChildProcess);
        return StartApp(args);
    }
    ::testing::AssertionResult StartGw() {
        if ((restarted_ ? restarted_->Start() : run_.Start()) != 0)
            return ::testing::AssertionFailure() << "kesagw not started";
        if (Gw().WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs) != 0)
            return ::testing::AssertionFailure() << Gw().Output();
        return ::testing::AssertionSuccess();
    }
    void StopGw() {
        if (Gw().Pid() > 0 && Gw().Write("quit\n") == 0) {
            EXPECT_EQ(Gw().WaitExit(kTimeoutMs), 0) << Gw().Output();
        }
    }
    // Both started, the set-up answered and kesagw seeing app connected.
    ::testing::AssertionResult SetUp(const std::vector<std::string>& app_args = {}) {
        auto r = StartApp(app_args);
        if (!r)
            return r;
        if (!(r = StartGw()))
            return r;
        if (!WaitSetUpAnswered(0))
            return ::testing::AssertionFailure() << app_->Output();
        if (!PollGw([](const std::string& d) { return has(d, "is_gw_app_connected =1"); }))
            return ::testing::AssertionFailure() << "not connected\n" << Gw().Output();
        return ::testing::AssertionSuccess();
    }
    // Ends kesagw and starts it anew (in a run directory of its own: app keeps its own).
    ::testing::AssertionResult RestartGw() {
        StopGw();
        restarted_.reset(new KesagwRun);
        return StartGw();
    }
    bool WaitSetUpAnswered(size_t from) {
        return app_->WaitFor("-> GW_MSG_ID__CA_SETUP_RSP", kTimeoutMs, from);
    }

    // A console command's output, up to the text that closes it ("" when it never came).
    static std::string Dump(ChildProcess& p, const std::string& cmd, const std::string& closing) {
        const size_t from = p.Output().size();
        if (p.Write(cmd + "\n") != 0 || !p.WaitFor(closing, kTimeoutMs, from))
            return "";
        return p.Output().substr(from);
    }
    std::string AppDump() { return Dump(*app_, "app", "next_rcv_seq"); }
    std::string GwDump() { return Dump(Gw(), "ddc", "tl_pdcp_bitmap="); }
    // Reads a dump again every half second until it satisfies done, for at most kTimeoutMs.
    template <typename F>
    bool Poll(bool gw, F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (done(gw ? GwDump() : AppDump()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return false;
    }
    template <typename F>
    bool PollGw(F done) {
        return Poll(true, done);
    }
    template <typename F>
    bool PollApp(F done) {
        return Poll(false, done);
    }
    // A "sim_ddc" line, queued into DDC.
    ::testing::AssertionResult SimDdc(const std::string& args) {
        const size_t from = Gw().Output().size();
        if (Gw().Write("sim_ddc " + args + "\n") != 0 || !Gw().WaitFor(" queued", kTimeoutMs, from))
            return ::testing::AssertionFailure() << Gw().Output().substr(from);
        return ::testing::AssertionSuccess();
    }
    // Registers equipment 0x1234 as C-RNTI 5 and waits for both tables to show it complete.
    ::testing::AssertionResult Register(size_t from_app = 0) {
        auto r = SimDdc("reg 5 1234");
        if (!r)
            return r;
        if (!app_->WaitFor("-> GW_MSG_ID__REG_RSP device_id=0x", kTimeoutMs, from_app) ||
            !app_->WaitFor("-> GW_MSG_ID__DEVICE_INFO_REQ", kTimeoutMs, from_app))
            return ::testing::AssertionFailure() << app_->Output().substr(from_app);
        if (!PollApp([](const std::string& d) { return row_has(d, "0x00001234 0x005", "CPLT"); }))
            return ::testing::AssertionFailure() << "app's table\n" << AppDump();
        if (!PollGw([](const std::string& d) { return row_has(d, "0x00001234   0x005", "CPLT"); }))
            return ::testing::AssertionFailure() << "kesagw's table\n" << GwDump();
        return ::testing::AssertionSuccess();
    }

    static bool has(const std::string& s, const std::string& t) {
        return s.find(t) != std::string::npos;
    }
    // The line of dump holding key ("" when none).
    static std::string line_of(const std::string& dump, const std::string& key) {
        const size_t at = dump.find(key);
        if (at == std::string::npos)
            return "";
        const size_t begin = dump.rfind('\n', at);
        const size_t end = dump.find('\n', at);
        const size_t b = begin == std::string::npos ? 0 : begin + 1;
        return dump.substr(b, end == std::string::npos ? std::string::npos : end - b);
    }
    static bool row_has(const std::string& dump, const std::string& key, const std::string& text) {
        return has(line_of(dump, key), text);
    }
    // The count of echoes answered in kesagw's dump, or -1.
    static long echo_rsp_cnt(const std::string& dump) {
        return number_after(line_of(dump, "echo_cnt"), "rsp =");
    }
    // The number behind label in dump, or -1.
    static long number_after(const std::string& dump, const std::string& label) {
        const size_t at = dump.find(label);
        if (at == std::string::npos)
            return -1;
        return strtol(dump.c_str() + at + label.size(), nullptr, 10);
    }

private:
    bool ok_ = false;
    KesagwRun run_;
    std::unique_ptr<KesagwRun> restarted_;
    std::unique_ptr<ChildProcess> app_{new ChildProcess};
};

TEST(AppProcess, SetUpEchoAndRegistrationWithKesagw) {
    AppBesideKesagw t;
    ASSERT_TRUE(t.Ok());
    ASSERT_TRUE(t.SetUp());

    const std::string app = t.AppDump();
    EXPECT_TRUE(AppBesideKesagw::has(app, "device_identifier_type=1(0:vorel_id)")) << app;
    EXPECT_FALSE(AppBesideKesagw::has(app, "vorel_boot_time=0x00000000")) << app;

    // DDC's echo runs every few seconds: its answered count grows.
    const long first = AppBesideKesagw::echo_rsp_cnt(t.GwDump());
    ASSERT_GE(first, 0) << t.Gw().Output();
    EXPECT_TRUE(t.PollGw([first](const std::string& d) {
        return AppBesideKesagw::echo_rsp_cnt(d) > first;
    })) << t.GwDump();

    ASSERT_TRUE(t.Register());
}

// The k-th number behind the state in the row of key (tier, ind, req, cnf), or -1.
long column_after_state(const std::string& dump, const std::string& key, int k) {
    std::istringstream row(AppBesideKesagw::line_of(dump, key));
    std::string word;
    while (row >> word && word.find("CPLT") == std::string::npos) {
    }
    for (int i = 0; i <= k && row >> word; i++) {
        if (i == k)
            return strtol(word.c_str(), nullptr, 10);
    }
    return -1;
}
constexpr char kAppRow[] = "0x00001234 0x005";
constexpr char kGwRow[] = "0x00001234   0x005";

bool run_dir_has_log(const std::string& dir, const std::string& text) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind("dev_1234_", 0) != 0 || name.size() < 4 ||
            name.substr(name.size() - 4) != ".txt")
            continue;
        std::ifstream f(dir + "/" + name);
        std::stringstream all;
        all << f.rdbuf();
        found = found || AppBesideKesagw::has(all.str(), text);
    }
    closedir(d);
    return found;
}

TEST(AppProcess, CarriesDeviceDataBothWaysAndDeregisters) {
    AppBesideKesagw t;
    ASSERT_TRUE(t.Ok());
    ASSERT_TRUE(t.SetUp());
    ASSERT_TRUE(t.Register());

    // Log text of the device (its header names C-RNTI 5) lands in the device's file.
    ASSERT_TRUE(t.SimDdc("ul 5 0400020000000005000068656c6c6f206b6573610a"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (!run_dir_has_log(t.Run().Dir(), "hello kesa") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(run_dir_has_log(t.Run().Dir(), "hello kesa")) << t.App().Output();

    // Test data to return at once to device 1: a parameter request and the data come back.
    size_t from = t.App().Output().size();
    ASSERT_TRUE(
        t.SimDdc("ul 5 04000101000001010100000200000000000"
                 "3abcd"));
    EXPECT_TRUE(t.App().WaitFor("-> GW_MSG_ID__GET_PARAM_REQ device_id=0x", kTimeoutMs, from))
        << t.App().Output().substr(from);
    EXPECT_TRUE(t.PollGw([](const std::string& d) {
        return column_after_state(d, kGwRow, 2) >= 1;
    })) << t.GwDump();
    EXPECT_TRUE(t.PollApp([](const std::string& d) {
        return column_after_state(d, kAppRow, 1) >= 2;
    })) << t.AppDump();

    // DDC's confirmation of the request is counted by app.
    ASSERT_TRUE(t.SimDdc("cnf 5 1 0"));
    EXPECT_TRUE(t.PollApp([](const std::string& d) {
        return column_after_state(d, kAppRow, 3) >= 1;
    })) << t.AppDump();

    ASSERT_TRUE(t.SimDdc("dereg 5"));
    EXPECT_TRUE(t.PollApp([](const std::string& d) { return !AppBesideKesagw::has(d, kAppRow); }))
        << t.AppDump();
    EXPECT_TRUE(t.PollGw([](const std::string& d) { return !AppBesideKesagw::has(d, kGwRow); }))
        << t.GwDump();
}

TEST(AppProcess, KesagwRestartedSetsUpAnewAndEmptiesAppsTable) {
    AppBesideKesagw t;
    ASSERT_TRUE(t.Ok());
    ASSERT_TRUE(t.SetUp());
    ASSERT_TRUE(t.Register());
    const size_t from = t.App().Output().size();
    ASSERT_TRUE(t.RestartGw());
    ASSERT_TRUE(t.WaitSetUpAnswered(from)) << t.App().Output().substr(from);
    EXPECT_TRUE(t.PollApp([](const std::string& d) { return !AppBesideKesagw::has(d, kAppRow); }))
        << t.AppDump();
    EXPECT_TRUE(t.PollGw([](const std::string& d) {
        return AppBesideKesagw::has(d, "is_gw_app_connected =1");
    })) << t.GwDump();
    ASSERT_TRUE(t.Register(t.App().Output().size()));
}
// The echoes a service application had answered, from its "echo req=a/b rsp=c/d" line, or -1.
long svc_echo_rsp_cnt(const std::string& dump) {
    const std::string line = AppBesideKesagw::line_of(dump, "echo req=");
    const size_t rsp = line.find("rsp=");
    const size_t slash = rsp == std::string::npos ? rsp : line.find('/', rsp);
    return slash == std::string::npos ? -1 : strtol(line.c_str() + slash + 1, nullptr, 10);
}

TEST(AppProcess, ServiceApplicationRegistersAndEchoes) {
    AppBesideKesagw t;
    ASSERT_TRUE(t.Ok());
    ASSERT_TRUE(t.StartApp({"1"}));
    EXPECT_TRUE(AppBesideKesagw::has(t.App().Output(), "my_port=50002")) << t.App().Output();
    ASSERT_TRUE(t.StartGw());
    EXPECT_TRUE(t.PollGw([](const std::string& d) {
        return AppBesideKesagw::has(d, "svc_app_info.size=1") &&
               AppBesideKesagw::row_has(d, "0x01 ", "127.0.0.1 50002");
    })) << t.GwDump();
    EXPECT_TRUE(t.PollApp([](const std::string& d) { return svc_echo_rsp_cnt(d) >= 1; }))
        << t.AppDump();
}

TEST(AppProcess, ShellTrafficReachesDdc) {
    AppBesideKesagw t;
    ASSERT_TRUE(t.Ok());
    ASSERT_TRUE(t.SetUp());
    ASSERT_TRUE(t.Register());

    // Test data: two cycles of one 60-byte request each, counted in kesagw's table.
    ASSERT_EQ(t.App().Write("sad 5 2 60 100 1\n"), 0);
    EXPECT_TRUE(t.PollGw([](const std::string& d) {
        return column_after_state(d, kGwRow, 2) >= 2;
    })) << t.GwDump();

    // A parameter query is answered by DDC.
    size_t from = t.App().Output().size();
    ASSERT_EQ(t.App().Write("get_param 5 18\n"), 0);
    EXPECT_TRUE(t.App().WaitFor("<- GW_MSG_ID__GET_PARAM_RSP device_id=0x1234", kTimeoutMs, from))
        << t.App().Output().substr(from);

    // A release reaches DDC.
    from = t.Gw().Output().size();
    ASSERT_EQ(t.App().Write("dev_rel 5\n"), 0);
    EXPECT_TRUE(t.Gw().WaitFor("<- GWAPP_RELEASE_REQ device_id=0x1234", kTimeoutMs, from))
        << t.Gw().Output().substr(from);
}

// A service application beside the master app: started, registered with kesagw's DDC, its
// table read through its console.
class ServiceApp {
public:
    explicit ServiceApp(AppBesideKesagw& t) : t_(t) {}
    ~ServiceApp() {
        if (p_->Pid() > 0) {
            kill(p_->Pid(), SIGCONT);
            if (p_->Write("quit\n") == 0)
                p_->WaitExit(kTimeoutMs);
        }
    }
    ::testing::AssertionResult Start() {
        if (p_->Start({APP_PATH, "5"}, t_.Run().Dir(), {}) != 0)
            return ::testing::AssertionFailure() << "service app not started";
        if (!p_->WaitFor("Show Print&Dump Mask", kTimeoutMs))
            return ::testing::AssertionFailure() << p_->Output();
        if (!Registered())
            return ::testing::AssertionFailure() << "not registered\n" << t_.GwDump();
        return ::testing::AssertionSuccess();
    }
    // Ends the application and starts it anew, with a boot time of its own.
    ::testing::AssertionResult Restart() {
        if (p_->Write("quit\n") == 0)
            p_->WaitExit(kTimeoutMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        p_.reset(new ChildProcess);
        return Start();
    }
    bool Registered() {
        return t_.PollGw(
            [](const std::string& d) { return AppBesideKesagw::row_has(d, "0x05 ", "127.0.0.1"); });
    }
    std::string Dump() { return AppBesideKesagw::Dump(*p_, "app", "next_rcv_seq"); }
    template <typename F>
    bool Poll(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (done(Dump()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return false;
    }
    ChildProcess& Proc() { return *p_; }

private:
    AppBesideKesagw& t_;
    std::unique_ptr<ChildProcess> p_{new ChildProcess};
};

// A device deregistered while the master app had not yet answered its registration (the app
// stopped): the master app and the service application were told of it, so both hear its end
// and all three tables end without it.
TEST(AppProcess, DeregistrationBeforeTheAnswerEndsInEveryTable) {
    AppBesideKesagw t;
    ASSERT_TRUE(t.Ok());
    ASSERT_TRUE(t.SetUp());
    ServiceApp svc(t);
    ASSERT_TRUE(svc.Start());
    ASSERT_EQ(kill(t.App().Pid(), SIGSTOP), 0);
    ASSERT_TRUE(t.SimDdc("reg 6 6666"));
    EXPECT_TRUE(svc.Poll([](const std::string& d) {
        return AppBesideKesagw::has(d, "0x00006666");
    })) << svc.Dump();
    ASSERT_TRUE(t.SimDdc("dereg 6"));
    ASSERT_EQ(kill(t.App().Pid(), SIGCONT), 0);
    auto without = [](const std::string& d) { return !AppBesideKesagw::has(d, "0x00006666"); };
    EXPECT_TRUE(t.PollGw([](const std::string& d) {
        return !AppBesideKesagw::has(d, "0x00006666   0x006");
    })) << t.GwDump();
    EXPECT_TRUE(t.PollApp(without)) << t.AppDump();
    EXPECT_TRUE(svc.Poll(without)) << svc.Dump();
    // And the table keeps working: the next registration completes everywhere.
    ASSERT_TRUE(t.Register(t.App().Output().size()));
    EXPECT_TRUE(svc.Poll([](const std::string& d) {
        return AppBesideKesagw::has(d, "0x00001234 0x005");
    })) << svc.Dump();
}

// kesagw restarted: the service application takes the new DDC's table whole, its devices with
// their new stack ids, and no device of the old one stays.
TEST(AppProcess, AServiceApplicationTakesARestartedKesagwsTable) {
    AppBesideKesagw t;
    ASSERT_TRUE(t.Ok());
    ASSERT_TRUE(t.SetUp());
    ServiceApp svc(t);
    ASSERT_TRUE(svc.Start());
    ASSERT_TRUE(t.Register());
    // Its device information may come first as "not yet": it is asked again.
    ASSERT_TRUE(svc.Poll([](const std::string& d) {
        return AppBesideKesagw::has(d, "0x00001234 0x005");
    })) << svc.Dump();
    ASSERT_TRUE(t.SimDdc("reg 6 6666"));
    ASSERT_TRUE(svc.Poll([](const std::string& d) {
        return AppBesideKesagw::has(d, "0x00006666");
    })) << svc.Dump();
    const size_t from = t.App().Output().size();
    ASSERT_TRUE(t.RestartGw());
    ASSERT_TRUE(t.WaitSetUpAnswered(from)) << t.App().Output().substr(from);
    ASSERT_TRUE(t.SimDdc("reg 7 1234"));
    EXPECT_TRUE(svc.Poll([](const std::string& d) {
        return AppBesideKesagw::has(d, "0x00001234 0x007") &&
               !AppBesideKesagw::has(d, "0x00006666");
    })) << svc.Dump();
}

// A service application stopped for longer than DDC's echo supervision waits is dropped by
// DDC; back, its echoes go unconfirmed, it registers again and new devices reach it.
TEST(AppProcess, AServiceApplicationDroppedAfterAStallRegistersAgain) {
    AppBesideKesagw t;
    ASSERT_TRUE(t.Ok());
    ASSERT_TRUE(t.SetUp());
    ServiceApp svc(t);
    ASSERT_TRUE(svc.Start());
    const size_t from = t.Gw().Output().size();
    ASSERT_EQ(kill(svc.Proc().Pid(), SIGSTOP), 0);
    EXPECT_TRUE(t.Gw().WaitFor("Check svc=5 seq_index", kTimeoutMs, from))
        << t.Gw().Output().substr(from);
    EXPECT_TRUE(t.PollGw([](const std::string& d) {
        return AppBesideKesagw::has(d, "svc_app_info.size=0");
    })) << t.GwDump();
    ASSERT_EQ(kill(svc.Proc().Pid(), SIGCONT), 0);
    EXPECT_TRUE(svc.Registered()) << t.GwDump();
    ASSERT_TRUE(t.SimDdc("reg 6 6666"));
    EXPECT_TRUE(svc.Poll([](const std::string& d) {
        return AppBesideKesagw::has(d, "0x00006666");
    })) << svc.Dump();
}

// The devices of a table dump, equipment id to stack id: kesagw's completed registrations (any
// other state is kept as stack id 0xFFFF: not settled), or every entry of an app's table.
std::map<uint32_t, uint32_t> gw_table(const std::string& dump) {
    std::map<uint32_t, uint32_t> t;
    static const std::regex row(
        R"(\[\s*\d+\]\[\s*\d+\]\s+0x([0-9a-f]{8})\s+0x([0-9a-f]+)\s+\d+\s+(\S+))");
    for (std::sregex_iterator i(dump.begin(), dump.end(), row), end; i != end; ++i) {
        const uint32_t equip = static_cast<uint32_t>(strtoul((*i)[1].str().c_str(), nullptr, 16));
        const uint32_t rnti = static_cast<uint32_t>(strtoul((*i)[2].str().c_str(), nullptr, 16));
        t[equip] = (*i)[3].str() == "CPLT" ? rnti : 0xFFFF;
    }
    return t;
}
std::map<uint32_t, uint32_t> app_table(const std::string& dump) {
    std::map<uint32_t, uint32_t> t;
    static const std::regex row(R"(\t \[\s*\d+\] 0x([0-9a-f]{8}) 0x([0-9a-f]+)\s+(\S+))");
    for (std::sregex_iterator i(dump.begin(), dump.end(), row), end; i != end; ++i)
        t[static_cast<uint32_t>(strtoul((*i)[1].str().c_str(), nullptr, 16))] =
            static_cast<uint32_t>(strtoul((*i)[2].str().c_str(), nullptr, 16));
    return t;
}
std::string table_text(const std::map<uint32_t, uint32_t>& t) {
    std::ostringstream o;
    for (const auto& e : t)
        o << std::hex << e.first << ":" << e.second << " ";
    return o.str();
}

// Seeded random traffic of DDC with the master app and a service application: registrations
// and deregistrations, C-RNTIs given to another device in turn (with and without a
// deregistration between) and equipment back under another C-RNTI, answers made late by
// stopping the master app, stalls of the service application, and a restart of each side
// (the master app, the service application, kesagw). After every step the three tables come
// to hold the same devices under the same stack ids as DDC was told; once quiet they hold them.
// The guards of the tables it walks are app_link_guards.json; those it cannot reach say why.
TEST(AppProcess, SeededRandomTrafficEndsWithTheThreeTablesTheSame) {
    const unsigned seed = 77;
    SCOPED_TRACE("seed=" + std::to_string(seed));
    std::mt19937 rng(seed);
    AppBesideKesagw t;
    ASSERT_TRUE(t.Ok());
    ASSERT_TRUE(t.SetUp());
    ServiceApp svc(t);
    ASSERT_TRUE(svc.Start());
    std::map<uint32_t, uint32_t> want;  // equipment id -> C-RNTI
    const uint32_t kRntis = 8;
    auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
    auto held = [&want](uint32_t rnti) {
        for (const auto& e : want)
            if (e.second == rnti)
                return true;
        return false;
    };
    auto free_rnti = [&]() {
        std::vector<uint32_t> v;
        for (uint32_t r = 1; r <= kRntis; r++)
            if (!held(r))
                v.push_back(r);
        return v;
    };
    auto new_equip = [&]() {
        uint32_t equip;
        do
            equip = 0x5d000100u + static_cast<uint32_t>(pick(16));
        while (want.count(equip) != 0);
        return equip;
    };
    // RRC's registration of equip under rnti: whatever held either is no more.
    auto reg = [&](uint32_t rnti, uint32_t equip) {
        for (auto it = want.begin(); it != want.end();)
            it = it->second == rnti || it->first == equip ? want.erase(it) : std::next(it);
        want[equip] = rnti;
        char line[64];
        snprintf(line, sizeof(line), "reg %x %x", rnti, equip);
        return t.SimDdc(line);
    };
    auto dereg = [&](uint32_t equip) {
        const uint32_t rnti = want[equip];
        want.erase(equip);
        char line[64];
        snprintf(line, sizeof(line), "dereg %x", rnti);
        return t.SimDdc(line);
    };
    auto some_device = [&]() {
        auto it = want.begin();
        std::advance(it, static_cast<long>(pick(want.size())));
        return it->first;
    };
    // One step of RRC's: a new device, a C-RNTI given to another device (at once, or after
    // the deregistration of its holder), a device back under another C-RNTI, or an end.
    auto step = [&]() -> ::testing::AssertionResult {
        const std::vector<uint32_t> free = free_rnti();
        const size_t what = want.empty() ? 0 : pick(5);
        if (what == 0 && !free.empty())
            return reg(free[pick(free.size())], new_equip());
        if (what <= 1) {
            const uint32_t rnti = want[some_device()];
            return reg(rnti, new_equip());
        }
        if (what == 2) {
            const uint32_t equip = some_device();
            const uint32_t rnti = want[equip];
            auto r = dereg(equip);
            return r ? reg(rnti, new_equip()) : r;
        }
        if (what == 3 && !free.empty())
            return reg(free[pick(free.size())], some_device());
        return dereg(some_device());
    };
    // The three tables as DDC was told, or what they hold after a while.
    auto same = [&](int n, const char* after, int wait_ms) -> ::testing::AssertionResult {
        std::string gw, app, service;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        for (;;) {
            gw = t.GwDump();
            app = t.AppDump();
            service = svc.Dump();
            if (gw_table(gw) == want && app_table(app) == want && app_table(service) == want)
                return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() > end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return ::testing::AssertionFailure()
               << "step " << n << " (" << after << ")\nwant    " << table_text(want) << "\nkesagw  "
               << table_text(gw_table(gw)) << "\nmaster  " << table_text(app_table(app))
               << "\nservice " << table_text(app_table(service));
    };
    // A service application's device information may come first as 'not yet': it asks again at
    // its next echo, 5 s on.
    const int kStepMs = 15000;
    for (int n = 0; n < 28; n++) {
        const size_t what = n == 6 ? 13 : n == 9 ? 10 : n == 16 ? 11 : n == 22 ? 12 : pick(10);
        const char* after = "a step";
        if (what == 0 || what == 1) {
            after = "late answers";
            ASSERT_EQ(kill(t.App().Pid(), SIGSTOP), 0);
            for (size_t i = 0; i < 1 + pick(3); i++)
                ASSERT_TRUE(step());
            std::this_thread::sleep_for(std::chrono::milliseconds(500 + 500 * pick(4)));
            ASSERT_EQ(kill(t.App().Pid(), SIGCONT), 0);
        } else if (what == 2) {
            after = "a stall the echo supervision forgives";
            ASSERT_EQ(kill(svc.Proc().Pid(), SIGSTOP), 0);
            for (size_t i = 0; i < 1 + pick(3); i++)
                ASSERT_TRUE(step());
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 + 1000 * pick(3)));
            ASSERT_EQ(kill(svc.Proc().Pid(), SIGCONT), 0);
        } else if (what == 13) {
            after = "a stall DDC's echo supervision ends the registration of";
            ASSERT_EQ(kill(svc.Proc().Pid(), SIGSTOP), 0);
            EXPECT_TRUE(t.PollGw([](const std::string& d) {
                return AppBesideKesagw::has(d, "svc_app_info.size=0");
            })) << t.GwDump();
            // What the application misses: an end, a C-RNTI given to another device.
            if (!want.empty()) {
                ASSERT_TRUE(dereg(some_device()));
            }
            for (size_t i = 0; i < 2; i++)
                ASSERT_TRUE(step());
            ASSERT_EQ(kill(svc.Proc().Pid(), SIGCONT), 0);
        } else if (what == 10) {
            after = "the master app restarted";
            while (want.size() < 3 && !free_rnti().empty())
                ASSERT_TRUE(reg(free_rnti()[0], new_equip()));
            ASSERT_TRUE(same(n, "the registrations before the restart", kStepMs));
            ASSERT_TRUE(t.RestartApp());
            // The new app's set-up turns every registration back to one app must hear of
            // again, which T3450 does 3 s later: one that ends before is nothing to app, one
            // that ends after it was told again, with app stopped, waits for app's answer.
            ASSERT_TRUE(t.WaitSetUpAnswered(0)) << t.App().Output();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the answer is DDC's
            ASSERT_TRUE(dereg(some_device()));
            ASSERT_EQ(kill(t.App().Pid(), SIGSTOP), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
            ASSERT_TRUE(dereg(some_device()));
            ASSERT_EQ(kill(t.App().Pid(), SIGCONT), 0);
        } else if (what == 11) {
            after = "the service application restarted";
            ASSERT_TRUE(svc.Restart());
        } else if (what == 12) {
            after = "kesagw restarted";
            const size_t from = t.App().Output().size();
            ASSERT_TRUE(t.RestartGw());
            ASSERT_TRUE(t.WaitSetUpAnswered(from)) << t.App().Output().substr(from);
            want.clear();
            // The service application learns it at its next echo and registers again.
            ASSERT_TRUE(same(n, after, kTimeoutMs));
            ASSERT_TRUE(svc.Registered()) << t.GwDump();
        } else {
            ASSERT_TRUE(step());
        }
        // A restarted master is found by DDC's next echo and set up anew before it is told.
        // An application DDC dropped registers again once its echoes go unanswered.
        ASSERT_TRUE(same(n, after, what >= 10 ? kTimeoutMs : kStepMs));
    }
    // Quiet: nothing changes any more.
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    EXPECT_TRUE(same(28, "quiet", 0));
}

}  // namespace
