// tools/run.sh as the operator runs it, in a temporary run directory, in a network namespace of
// the test's own (kesagw binds ports 50000 and 20000, app 50001), with two devices on the
// stand-in board's air and the programs of this build, in IoT mode (the default configuration)
// and in metering mode (the operator's system.conf in the run directory, kept by the script,
// sets service_mode=0; the devices then have a meter each): both devices attach and stand
// registered in app's table and DDC's (with their meters), their data reaches app, app's test
// data comes back from the device it went to, a device the gateway's operator releases attaches
// again, the devices taken off the air with "sim_dev del" leave nothing held in the pools, and
// "quit" ends the script with exit status 0 and app stopped. A second run into a directory in use
// is refused before it touches anything, and a signal to the script ends it with kesagw's status.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "air_app_table.h"
#include "child_process.h"
#include "net_namespace.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 120000;
// Attaching, registering at app and attaching again take seconds each on the real clock.
constexpr int kAttachSeconds = 180;
constexpr int kPoolsSeconds = 90;

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string hex(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%x", v);
    return buf;
}

// A device of "sim_dev"'s list.
struct SimDev {
    uint32_t equip = 0;
    uint16_t rnti = 0;
    bool connected = false;
    std::string step;
    int returned = 0;
    int attaches = 0;
};

// The free counts of the "mbp" report: message blocks, then each data-block pool.
std::vector<unsigned> pool_counts(const std::string& report) {
    std::vector<unsigned> free;
    static const std::regex line(R"(_POOL +\[ *([0-9]+) / *[0-9]+\])");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), line);
         it != std::sregex_iterator(); ++it)
        free.push_back(static_cast<unsigned>(std::stoul((*it)[1])));
    return free;
}

// A service mode: the line of system.conf that sets it ("": the default), how kesagw names its
// devices and the meters each registers.
struct Mode {
    const char* name;
    const char* setting;
    const char* devices;
    int meters;
};
void PrintTo(const Mode& m, std::ostream* os) {
    *os << m.name;
}

class RunScript : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(enter_own_net_namespace(&why)) << why;
        // The programs of this build: run.sh takes them from its build directory.
        build_ = fs::path(KESAGW_PATH).parent_path().parent_path().string();
        ASSERT_EQ(fs::path(APP_PATH), fs::path(build_) / "app" / "app");
        char tmpl[] = "/tmp/kesa_run_sh_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        if (*GetParam().setting != '\0') {
            fs::create_directories(dir_ + "/config");
            std::istringstream in(file_text(KESA_DEFAULT_CONFIG_DIR "/system.conf"));
            std::ofstream out(dir_ + "/config/system.conf");
            const std::string key = std::string(GetParam().setting).substr(0, 13);
            for (std::string line; std::getline(in, line);)
                out << (line.rfind(key, 0) == 0 ? GetParam().setting : line) << "\n";
        }
    }
    void TearDown() override {
        if (HasFailure())
            fprintf(stderr, "app's console:\n%s\n", file_text(dir_ + "/app_console.txt").c_str());
        if (run_.Pid() > 0 && run_.Write("quit\n") == 0)
            run_.WaitExit(kTimeoutMs);
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }

    // A console line to kesagw: its output up to closing.
    std::string Gw(const std::string& line, const std::string& closing) {
        run_.ReadAvailable();
        const size_t from = run_.Output().size();
        if (run_.Write(line + "\n") != 0 || !run_.WaitFor(closing, kTimeoutMs, from))
            return "";
        return run_.Output().substr(from);
    }
    // The devices "sim_dev" lists (its list ends before the next prompt).
    std::vector<SimDev> Devices() {
        const std::string list = Gw("sim_dev", "GW> ");
        std::vector<SimDev> out;
        static const std::regex row(
            R"(sim_dev\] +[0-9]+ 0x([0-9a-f]{8}) 0x([0-9a-f]{4}) +([a-z]+( sent)?) +(yes|no) +[0-9]+ +([0-9]+) +([0-9]+))");
        for (auto it = std::sregex_iterator(list.begin(), list.end(), row);
             it != std::sregex_iterator(); ++it) {
            SimDev d;
            d.equip = static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16));
            d.rnti = static_cast<uint16_t>(std::stoul((*it)[2], nullptr, 16));
            d.step = (*it)[3];
            d.connected = (*it)[5] == "yes";
            d.returned = std::stoi((*it)[6]);
            d.attaches = std::stoi((*it)[7]);
            out.push_back(d);
        }
        return out;
    }
    // app's "app" dump, asked through its console's named pipe and read from its console file.
    std::string AppDump() {
        const std::string console = dir_ + "/app_console.txt";
        const size_t from = file_text(console).size();
        std::ofstream(dir_ + "/app_console.in") << "app\n";
        for (const auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
            const std::string text = file_text(console);
            const size_t end = text.find("next_rcv_seq", from);
            if (end != std::string::npos)
                return text.substr(from, end - from);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }
    // Whether app's table holds exactly the devices, each completed.
    bool AppHolds(const std::vector<uint32_t>& equips) {
        const std::vector<AppRow> rows = app_rows(AppDump());
        if (rows.size() != equips.size())
            return false;
        for (uint32_t e : equips) {
            bool found = false;
            for (const AppRow& r : rows)
                found = found || (r.equip == e && r.state == "CPLT");
            if (!found)
                return false;
        }
        return true;
    }
    template <typename F>
    bool Within(int seconds, F done) {
        for (const auto until = Clock::now() + std::chrono::seconds(seconds);
             Clock::now() < until;) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            run_.ReadAvailable();
        }
        return done();
    }

    std::string build_;
    std::string dir_;
    ChildProcess run_;
};

TEST_P(RunScript, DevicesRegisterAtAppCarryDataAttachAgainAndLeaveThePoolsBack) {
    // The script is the host's; in a cross build it runs the build's programs through the
    // emulator.
    ASSERT_EQ(run_.Start({KESA_SOURCE_DIR "/tools/run.sh", "-n", "2", dir_}, dir_,
                         {"KESA_BUILD_DIR=" + build_, "KESA_RUN_PREBUILT=1", "-KESA_AIR_DEVICES",
                          "KESA_RUN_EMULATOR=" + ChildProcess::EmulatorWords()}),
              0);
    ASSERT_TRUE(run_.WaitFor("GW> ", kTimeoutMs)) << run_.Output();
    ASSERT_TRUE(run_.WaitFor(
        std::string("sim_dev] 2 ") + GetParam().devices + " devices on the stand-in board's air",
        kTimeoutMs))
        << run_.Output();
    // Before the devices hold anything: they find the cell only once the PHY sends.
    const std::vector<unsigned> pools = pool_counts(Gw("mbp", "MDB_EXTERN_POOL"));
    ASSERT_EQ(pools.size(), 7u) << run_.Output();

    std::vector<SimDev> devs = Devices();
    ASSERT_EQ(devs.size(), 2u) << run_.Output();
    const std::vector<uint32_t> equips = {devs[0].equip, devs[1].equip};
    ASSERT_TRUE(Within(kAttachSeconds, [&] { return AppHolds(equips); }))
        << AppDump() << run_.Output();
    // DDC's table holds both, registered with their meters.
    const std::string ddc = Gw("ddc", "tl_pdcp_bitmap");
    for (uint32_t e : equips)
        EXPECT_TRUE(std::regex_search(
            ddc,
            std::regex(hex(e) + " +0x[0-9a-f]+ +" + std::to_string(GetParam().meters) + " +CPLT ")))
            << hex(e) << "\n"
            << ddc;
    // Their data reaches app.
    ASSERT_TRUE(Within(30, [&] {
        const std::string app = file_text(dir_ + "/app_console.txt");
        for (uint32_t e : equips)
            if (app.find("DATA_IND device_id=" + hex(e) + " ") == std::string::npos)
                return false;
        return true;
    })) << file_text(dir_ + "/app_console.txt");
    // Their log text lands in each one's file at app.
    for (uint32_t e : equips) {
        EXPECT_TRUE(Within(30, [&] {
            for (const auto& f : fs::directory_iterator(dir_))
                if (f.path().filename().string().rfind("dev_" + hex(e).substr(2) + "_", 0) == 0 &&
                    file_text(f.path().string()).find("e=" + hex(e) + " r=") != std::string::npos)
                    return true;
            return false;
        })) << hex(e);
    }
    // app's test data that asks for its return comes back from the device.
    devs = Devices();
    ASSERT_EQ(devs.size(), 2u);
    ASSERT_NE(devs[0].rnti, 0);
    // At most one more exchange after the first return.
    std::ofstream(dir_ + "/app_console.in")
        << "ad " << hex(devs[0].rnti).substr(2) << " 1 60 1 1\n";
    EXPECT_TRUE(Within(30, [&] {
        const std::vector<SimDev> now = Devices();
        return now.size() == 2 && now[0].returned >= 1 && now[1].returned == 0;
    })) << file_text(dir_ + "/app_console.txt");

    // The operator releases the first: the gateway lets it go and it attaches again.
    run_.ReadAvailable();
    const size_t rel_from = run_.Output().size();
    ASSERT_EQ(run_.Write("rel " + hex(devs[0].rnti).substr(2) + "\n"), 0);
    ASSERT_TRUE(run_.WaitFor("e=" + hex(devs[0].equip) + " r=" + hex(devs[0].rnti) +
                                 " released by the gateway: attaches again",
                             kTimeoutMs, rel_from))
        << run_.Output().substr(rel_from);
    ASSERT_TRUE(Within(kAttachSeconds, [&] {
        const std::vector<SimDev> now = Devices();
        return now.size() == 2 && now[0].equip == devs[0].equip && now[0].attaches == 2 &&
               now[0].connected;
    })) << run_.Output().substr(rel_from);
    // A connected device's step says so.
    for (const SimDev& d : Devices()) {
        if (d.connected) {
            EXPECT_EQ(d.step, "connected") << hex(d.equip);
        }
    }
    EXPECT_TRUE(Within(kAttachSeconds, [&] { return AppHolds(equips); })) << AppDump();

    // Off the air: each asks for its release and leaves; the pools come back.
    run_.ReadAvailable();
    const size_t del_from = run_.Output().size();
    ASSERT_EQ(run_.Write("sim_dev del 2\n"), 0);
    EXPECT_TRUE(Within(60, [&] {
        const std::string out = run_.Output().substr(del_from);
        for (uint32_t e : equips)
            if (!std::regex_search(out,
                                   std::regex("e=" + hex(e) + " r=0x[0-9a-f]+ leaves the air\n")))
                return false;
        return true;
    })) << run_.Output().substr(del_from);
    EXPECT_TRUE(Within(kPoolsSeconds, [&] {
        const std::vector<unsigned> now = pool_counts(Gw("mbp", "MDB_EXTERN_POOL"));
        for (size_t i = 0; i < now.size() && i < pools.size(); i++)
            if (now[i] < pools[i])
                return false;
        return now.size() == pools.size();
    })) << Gw("mbp", "MDB_EXTERN_POOL");
    EXPECT_TRUE(Within(30, [&] { return app_rows(AppDump()).empty(); })) << AppDump();

    ASSERT_EQ(run_.Write("quit\n"), 0);
    EXPECT_EQ(run_.WaitExit(kTimeoutMs), 0) << run_.Output();
    // app was told to quit with kesagw.
    EXPECT_NE(file_text(dir_ + "/app_console.txt").find("Bye Bye~!!"), std::string::npos);
}

// A run directory of its own, with no device on the air.
class RunScriptDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(enter_own_net_namespace(&why)) << why;
        build_ = fs::path(KESAGW_PATH).parent_path().parent_path().string();
        char tmpl[] = "/tmp/kesa_run_sh_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        for (ChildProcess* p : {&second_, &first_})
            if (p->Pid() > 0 && p->Write("quit\n") == 0)
                p->WaitExit(kTimeoutMs);
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }
    int Start(ChildProcess& run) {
        return run.Start({KESA_SOURCE_DIR "/tools/run.sh", "-n", "0", dir_}, dir_,
                         {"KESA_BUILD_DIR=" + build_, "KESA_RUN_PREBUILT=1",
                          "KESA_RUN_EMULATOR=" + ChildProcess::EmulatorWords()});
    }

    std::string build_;
    std::string dir_;
    ChildProcess first_;
    ChildProcess second_;
};

TEST_F(RunScriptDir, ASecondRunIntoADirectoryInUseTouchesNothingAndASignalEndsWithKesagwsStatus) {
    ASSERT_EQ(Start(first_), 0);
    ASSERT_TRUE(first_.WaitFor("GW> ", kTimeoutMs)) << first_.Output();
    const std::string app_console = file_text(dir_ + "/app_console.txt");
    const fs::file_time_type kesagw_time = fs::last_write_time(dir_ + "/kesagw");

    ASSERT_EQ(Start(second_), 0);
    EXPECT_EQ(second_.WaitExit(kTimeoutMs), 1) << second_.Output();
    EXPECT_NE(second_.Output().find("is in use by another run"), std::string::npos)
        << second_.Output();
    // The running one's programs and app's console are as they were.
    EXPECT_EQ(fs::last_write_time(dir_ + "/kesagw"), kesagw_time);
    EXPECT_EQ(file_text(dir_ + "/app_console.txt").substr(0, app_console.size()), app_console);
    first_.ReadAvailable();
    EXPECT_EQ(first_.Output().find("cannot be opened"), std::string::npos) << first_.Output();

    // SIGTERM to the script stops kesagw as "quit" does: the script ends with its status.
    ASSERT_EQ(kill(first_.Pid(), SIGTERM), 0);
    EXPECT_EQ(first_.WaitExit(kTimeoutMs), 0) << first_.Output();
    EXPECT_NE(first_.Output().find("SIGTERM: quit"), std::string::npos) << first_.Output();
    EXPECT_NE(first_.Output().find("Exit Kesa Application!"), std::string::npos);
}

// A link planted at app's console file: the file it points to stays as it was, the refusal is
// said, and the run goes on without app's console output. A regular file there is replaced by
// the new run's.
TEST_F(RunScriptDir, AppsConsoleIsNotWrittenThroughALinkPlantedAtItsName) {
    const std::string outside = dir_ + "_outside.txt";
    std::ofstream(outside) << "keep me\n";
    const std::string console = dir_ + "/app_console.txt";
    fs::create_symlink(outside, console);
    ASSERT_EQ(Start(first_), 0);
    ASSERT_TRUE(first_.WaitFor("GW> ", kTimeoutMs)) << first_.Output();
    EXPECT_NE(first_.Output().find("app_console.txt is a symbolic link or not a regular file: "
                                   "refused, app's console output is not kept"),
              std::string::npos)
        << first_.Output();
    ASSERT_EQ(first_.Write("quit\n"), 0);
    EXPECT_EQ(first_.WaitExit(kTimeoutMs), 0) << first_.Output();
    EXPECT_EQ(file_text(outside), "keep me\n");
    EXPECT_TRUE(fs::is_symlink(console));

    fs::remove(console);
    std::ofstream(console) << "an earlier run's console\n";
    ASSERT_EQ(Start(second_), 0);
    ASSERT_TRUE(second_.WaitFor("GW> ", kTimeoutMs)) << second_.Output();
    ASSERT_EQ(second_.Write("quit\n"), 0);
    EXPECT_EQ(second_.WaitExit(kTimeoutMs), 0) << second_.Output();
    EXPECT_FALSE(fs::is_symlink(console));
    EXPECT_EQ(file_text(console).find("an earlier run's console"), std::string::npos);
    EXPECT_NE(file_text(console).find("Bye Bye~!!"), std::string::npos) << file_text(console);
    EXPECT_EQ(file_text(outside), "keep me\n");
    fs::remove(outside);
}

// app ending at its start (a wrong setting of its own) ends the run before kesagw starts, saying
// where app said why; a run whose app is there says nothing of it.
TEST_F(RunScriptDir, AppThatEndsAtItsStartEndsTheRunAndIsSaid) {
    const std::string said = "tools/run.sh: app ended (status 1) before kesagw started";
    fs::create_directories(dir_ + "/config");
    std::ofstream(dir_ + "/config/nidd.conf") << "dev_port=99999\n";
    ASSERT_EQ(Start(first_), 0);
    EXPECT_EQ(first_.WaitExit(kTimeoutMs), 1) << first_.Output();
    EXPECT_NE(first_.Output().find(said), std::string::npos) << first_.Output();
    EXPECT_EQ(first_.Output().find("GW> "), std::string::npos) << first_.Output();
    EXPECT_NE(file_text(dir_ + "/app_console.txt")
                  .find("config/nidd.conf:1: dev_port=99999: out of range 1..65535"),
              std::string::npos)
        << file_text(dir_ + "/app_console.txt");

    std::ofstream(dir_ + "/config/nidd.conf") << "dev_port=5683\n";
    ASSERT_EQ(Start(second_), 0);
    ASSERT_TRUE(second_.WaitFor("GW> ", kTimeoutMs)) << second_.Output();
    ASSERT_EQ(second_.Write("quit\n"), 0);
    EXPECT_EQ(second_.WaitExit(kTimeoutMs), 0) << second_.Output();
    EXPECT_EQ(second_.Output().find("tools/run.sh: app ended"), std::string::npos)
        << second_.Output();
}

// The stranger: an ordinary user, who acts before the run.
constexpr uid_t kStranger = 65534;

// Runs what in a child process as the stranger; the child stays (holding what it opened) until
// it is killed, when stay is set. Its pid, or -1.
pid_t as_stranger(const std::function<void()>& what, bool stay) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        if (setgroups(0, nullptr) != 0 || setgid(kStranger) != 0 || setuid(kStranger) != 0)
            _exit(2);
        what();
        (void)!write(ready[1], "r", 1);
        if (stay)
            for (;;)
                pause();
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    const bool ok = pid > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (!ok && pid > 0) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    if (!stay)
        waitpid(pid, nullptr, 0);
    return pid;
}

void end_stranger(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// The names a directory holds.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A run that must be refused: it ends with status 1 before kesagw's prompt. A run that goes on
// is failed at its prompt and quit at once, not waited for.
void expect_refused(ChildProcess& p) {
    if (p.WaitForAny({"refused, nothing", "GW> "}, kTimeoutMs) == 1) {
        ADD_FAILURE() << "not refused:\n" << p.Output();
        p.Write("quit\n");
        p.WaitExit(kTimeoutMs);
        return;
    }
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 1) << p.Output();
}

// As root, in a fresh sticky directory that everyone can write, the stranger plants what the
// script and the programs would take: a dangling link at the lock, a config/ of his with a
// shell_cmd.conf, a FIFO at app's console. The run is refused with a line saying what to change,
// and nothing in the directory is touched nor anything outside it made.
TEST_F(RunScriptDir, ARunDirectoryOthersCanWriteIsRefusedAndNothingPlantedIsTaken) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the board runs the script as root";
    ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
    const std::string made = dir_ + "_made_through_the_lock";
    const std::string dir = dir_;
    ASSERT_GT(as_stranger(
                  [&] {
                      if (symlink(made.c_str(), (dir + "/.run.lock").c_str()) != 0 ||
                          mkdir((dir + "/config").c_str(), 0755) != 0 ||
                          mkfifo((dir + "/app_console.in").c_str(), 0666) != 0)
                          _exit(3);
                      std::ofstream(dir + "/config/shell_cmd.conf") << "the stranger's line\n";
                  },
                  false),
              0);
    const std::vector<std::string> before = names_in(dir_);
    ASSERT_EQ(Start(first_), 0);
    expect_refused(first_);
    EXPECT_NE(first_.Output().find("tools/run.sh: " + dir_ +
                                   ": refused, nothing in the run directory was touched: others "
                                   "can write it; take their write permission away (chmod go-w " +
                                   dir_ + ")"),
              std::string::npos)
        << first_.Output();
    EXPECT_EQ(first_.Output().find("GW> "), std::string::npos) << first_.Output();
    EXPECT_EQ(names_in(dir_), before);
    EXPECT_EQ(names_in(dir_ + "/config"), std::vector<std::string>{"shell_cmd.conf"});
    EXPECT_FALSE(fs::exists(made));
}

// In a run directory of the user's own, any one thing the script or the programs use that is
// another user's, or that others can write, or a folder above that lets another user swap it,
// is refused by name, with what to change, before anything is touched. An earlier run's lock
// file of the stranger's, which he holds a shared lock on, no longer holds every run back as
// "in use": it is refused as his.
TEST_F(RunScriptDir, AnyNameTheRunUsesThatIsAnotherUsersOrWritableByOthersIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the board runs the script as root";
    const std::string outside = dir_ + "_outside";
    const auto strangers = [](const std::string& path) {
        ASSERT_EQ(lchown(path.c_str(), kStranger, kStranger), 0) << path;
    };
    const std::string his = "it is not yours (owner nobody); remove it, or run as its owner";
    const std::string writable = "others can write it; take their write permission away";
    struct Case {
        const char* what;
        std::string name;  // refused, in the run directory ("": the run directory)
        std::string why;
        std::function<void(const std::string& run)> plant;
    };
    const std::vector<Case> cases = {
        {"a config/ of the stranger's", "config", his,
         [&](const std::string& run) {
             fs::create_directory(run + "/config");
             std::ofstream(run + "/config/shell_cmd.conf") << "his line\n";
             strangers(run + "/config");
         }},
        {"his device.conf link", "config/device.conf", his,
         [&](const std::string& run) {
             fs::create_directory(run + "/config");
             fs::create_symlink(outside, run + "/config/device.conf");
             strangers(run + "/config/device.conf");
         }},
        {"his dangling nidd.conf link", "config/nidd.conf", his,
         [&](const std::string& run) {
             fs::create_directory(run + "/config");
             fs::create_symlink(outside, run + "/config/nidd.conf");
             strangers(run + "/config/nidd.conf");
         }},
        {"his dangling module link", "root/pinwire.ko_v6", his,
         [&](const std::string& run) {
             fs::create_directory(run + "/root");
             fs::create_symlink(outside, run + "/root/pinwire.ko_v6");
             strangers(run + "/root/pinwire.ko_v6");
         }},
        {"his program", "kesagw", his,
         [&](const std::string& run) {
             std::ofstream(run + "/kesagw") << "#!/bin/sh\n";
             strangers(run + "/kesagw");
         }},
        {"his lock, held shared", ".run.lock", his,
         [&](const std::string& run) {
             std::ofstream(run + "/.run.lock");
             chmod((run + "/.run.lock").c_str(), 0644);
             strangers(run + "/.run.lock");
         }},
        {"his FIFO at app's console", "app_console.in", his,
         [&](const std::string& run) {
             ASSERT_EQ(mkfifo((run + "/app_console.in").c_str(), 0666), 0);
             strangers(run + "/app_console.in");
         }},
        {"a link of the user's to the stranger's file", "config/system.conf",
         "it names " + outside + ", which is not yours; remove the link",
         [&](const std::string& run) {
             std::ofstream(outside) << "service_mode=0\n";
             strangers(outside);
             fs::create_directory(run + "/config");
             fs::create_symlink(outside, run + "/config/system.conf");
         }},
        {"a group-writable setting", "config/msg6.conf", writable,
         [&](const std::string& run) {
             fs::create_directory(run + "/config");
             std::ofstream(run + "/config/msg6.conf");
             chmod((run + "/config/msg6.conf").c_str(), 0664);
         }},
        {"a folder above that others can write", "",
         "others can write the folder " + dir_ + " above it",
         [&](const std::string&) { chmod(dir_.c_str(), 0777); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::remove(outside, ec);
        ASSERT_TRUE(fs::create_directory(dir_));
        // A run directory as users have theirs: others may look, not write.
        chmod(dir_.c_str(), 0755);
        const std::string run = c.name.empty() ? dir_ + "/run" : dir_;
        fs::create_directories(run);
        c.plant(run);
        pid_t holder = -1;
        if (c.name == ".run.lock") {
            const std::string lock = run + "/.run.lock";
            holder = as_stranger(
                [lock] {
                    const int fd = open(lock.c_str(), O_RDONLY);
                    if (fd < 0 || flock(fd, LOCK_SH) != 0)
                        _exit(3);
                },
                true);
            ASSERT_GT(holder, 0);
        }
        ChildProcess p;
        ASSERT_EQ(p.Start({KESA_SOURCE_DIR "/tools/run.sh", "-n", "0", run}, dir_,
                          {"KESA_BUILD_DIR=" + build_, "KESA_RUN_PREBUILT=1",
                           "KESA_RUN_EMULATOR=" + ChildProcess::EmulatorWords()}),
                  0);
        expect_refused(p);
        end_stranger(holder);
        const std::string said = "tools/run.sh: " + run + (c.name.empty() ? "" : "/") + c.name +
                                 ": refused, nothing in the run directory was touched: " + c.why;
        EXPECT_NE(p.Output().find(said), std::string::npos) << said << "\n" << p.Output();
        EXPECT_EQ(p.Output().find("in use by another run"), std::string::npos) << p.Output();
        EXPECT_FALSE(fs::exists(run + "/app")) << p.Output();
        EXPECT_FALSE(fs::exists(run + "/.run.lock") && c.name != ".run.lock") << p.Output();
        if (c.name != "config/system.conf") {
            EXPECT_FALSE(fs::exists(outside));
        }
    }
    std::error_code ec;
    fs::remove(outside, ec);
}

// The user's own links at the names the script fills, naming files that are not there: each is
// replaced by a new file in the run directory; nothing is made where they pointed.
TEST_F(RunScriptDir, TheScriptsFilesAreMadeAnewNotThroughWhatStandsAtTheirNames) {
    const std::string outside = dir_ + "_outside";
    fs::create_directories(dir_ + "/config");
    fs::create_directories(dir_ + "/root");
    for (const char* name : {"config/nidd.conf", "config/ddc.conf", "root/pinwire.ko_v6"})
        fs::create_symlink(outside + "_" + fs::path(name).filename().string(), dir_ + "/" + name);
    ASSERT_EQ(Start(first_), 0);
    ASSERT_TRUE(first_.WaitFor("GW> ", kTimeoutMs)) << first_.Output();
    ASSERT_EQ(first_.Write("quit\n"), 0);
    EXPECT_EQ(first_.WaitExit(kTimeoutMs), 0) << first_.Output();
    for (const char* name : {"config/nidd.conf", "config/ddc.conf", "root/pinwire.ko_v6"}) {
        const std::string target = outside + "_" + fs::path(name).filename().string();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ + "/" + name))) << name;
        EXPECT_FALSE(fs::exists(target)) << name;
        std::error_code ec;
        fs::remove(target, ec);
    }
    struct stat st = {};
    ASSERT_EQ(stat((dir_ + "/.run.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(stat((dir_ + "/app_console.in").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // No name of the script's own is left behind.
    for (const std::string& n : names_in(dir_))
        EXPECT_TRUE(n.rfind(".new.", 0) != 0 && n.rfind(".app_console.", 0) != 0) << n;
}

// The pid of the process that runs program (a word of its command line: under an emulator the
// program is not the first), or -1.
pid_t pid_running(const std::string& program) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream cmd(e.path() / "cmdline");
        for (std::string w; std::getline(cmd, w, '\0');)
            if (w == program)
                return std::stoi(name);
    }
    return -1;
}

// A stranger on app's UDP port before the start: the run is refused before kesagw starts, so
// that DDC never serves him. app ending on its own while the run goes on ends the run, with a
// line and a non-zero status, and kesagw with it.
TEST_F(RunScriptDir, AppsPortTakenRefusesTheStartAndAppsEndEndsTheRun) {
    pid_t squatter = -1;
    const auto squat = [] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(50001);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
            _exit(3);
    };
    if (geteuid() == 0) {
        squatter = as_stranger(squat, true);
    } else {
        squatter = fork();
        if (squatter == 0) {
            squat();
            for (;;)
                pause();
        }
        usleep(200000);
    }
    ASSERT_GT(squatter, 0);
    ASSERT_EQ(Start(first_), 0);
    expect_refused(first_);
    end_stranger(squatter);
    EXPECT_NE(first_.Output().find("tools/run.sh: UDP port 50001, app's, is taken by another "
                                   "program, which DDC would take for app: refused, nothing "
                                   "started"),
              std::string::npos)
        << first_.Output();
    EXPECT_EQ(first_.Output().find("GW> "), std::string::npos) << first_.Output();

    ASSERT_EQ(Start(second_), 0);
    ASSERT_TRUE(second_.WaitFor("GW> ", kTimeoutMs)) << second_.Output();
    const pid_t app = pid_running(dir_ + "/app");
    ASSERT_GT(app, 0);
    ASSERT_EQ(kill(app, SIGKILL), 0);
    EXPECT_TRUE(second_.WaitFor("tools/run.sh: app ended", 30000)) << second_.Output();
    EXPECT_EQ(second_.WaitExit(30000), 1) << second_.Output();
    EXPECT_NE(second_.Output().find("tools/run.sh: app ended (status 137) before it was asked to"),
              std::string::npos)
        << second_.Output();
    EXPECT_NE(second_.Output().find("Exit Kesa Application!"), std::string::npos)
        << second_.Output();
}

// Ctrl-C at a terminal reaches the script, kesagw and app alike: app's end then is asked for, and
// the run ends with kesagw's status, as "quit" does.
TEST_F(RunScriptDir, ACtrlCThatReachesAppTooEndsTheRunAsQuitDoes) {
    ASSERT_EQ(Start(first_), 0);
    ASSERT_TRUE(first_.WaitFor("GW> ", kTimeoutMs)) << first_.Output();
    const pid_t app_first = pid_running(dir_ + "/app");
    ASSERT_GT(app_first, 0);
    ASSERT_EQ(kill(first_.Pid(), SIGINT), 0);
    ASSERT_EQ(kill(app_first, SIGINT), 0);
    EXPECT_EQ(first_.WaitExit(30000), 0) << first_.Output();
    EXPECT_EQ(first_.Output().find("tools/run.sh: app ended"), std::string::npos)
        << first_.Output();
    EXPECT_NE(first_.Output().find("SIGINT: quit"), std::string::npos) << first_.Output();
}

INSTANTIATE_TEST_SUITE_P(Modes, RunScript,
                         ::testing::Values(Mode{"IoT", "", "IoT", 0},
                                           Mode{"Metering", "service_mode=0", "metering", 1}),
                         [](const ::testing::TestParamInfo<Mode>& i) { return i.param.name; });

}  // namespace
