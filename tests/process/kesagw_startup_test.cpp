// kesagw as a process on the stand-in board: its exits at start-up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "kesagw_run.h"
#include "test_param_name.h"

namespace {

// Generous: modem initialisation on the stand-in board is slow in sanitizer builds.
constexpr int kTimeoutMs = 120000;

TEST(KesagwStartup, SystemConfigFailingItsCheckEndsWithMinusOne) {
    // A value beyond a limit, and one its member cannot hold.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {{"num_fr=1000\n", "frame(/hfn)=1000 max=900"},
                 {"rf_band=65916\n", "config/system.conf:1: rf_band=65916: out of range 0..65535"}};
    for (const auto& c : cases) {
        KesagwRun run;
        run.WriteConfig("system.conf", c.text);
        ASSERT_EQ(run.Start(), 0);
        EXPECT_EQ(run.Proc().WaitExit(kTimeoutMs), 255) << run.Proc().Output();
        const std::string& out = run.Proc().Output();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // The configuration was shown before the check, and nothing of the board was touched.
        EXPECT_NE(out.find(" cell op  ban"), std::string::npos) << out;
        EXPECT_EQ(out.find("Show Board Info"), std::string::npos) << out;
    }
}

// "--help" and "-h" print the usage and end at once with 0; an argument kesagw does not know
// gets the usage and 2. Neither starts anything.
TEST(KesagwStartup, UsageWhenAskedOrWrong) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {{{"--help"}, 0, ""},
                 {{"-h"}, 0, ""},
                 {{"zz"}, 2, "kesagw: argument \"zz\" not known\n"},
                 {{"1x"}, 2, "kesagw: argument \"1x\" not known\n"},
                 {{"1", "2"}, 2, "kesagw: argument \"2\" not known\n"}};
    for (const auto& c : cases) {
        KesagwRun run;
        ASSERT_EQ(run.Start(c.args), 0);
        ChildProcess& p = run.Proc();
        EXPECT_EQ(p.WaitExit(kTimeoutMs), c.status) << c.args[0] << "\n" << p.Output();
        const std::string& out = p.Output();
        EXPECT_EQ(out.find(c.said), 0u) << out;
        EXPECT_NE(out.find("usage: kesagw [background]\n"), std::string::npos) << out;
        EXPECT_NE(out.find("background  a decimal number"), std::string::npos) << out;
        EXPECT_EQ(out.find("path="), std::string::npos) << out;
    }
}

// A port of DDC's that cannot be opened ends start-up with a line naming it and status 1,
// instead of a gateway without its link to app or its log link.
TEST(KesagwStartup, PortThatCannotBeOpenedEndsStartUp) {
    const struct {
        uint16_t port;
        const char* line;
    } cases[] = {{50000, "UDP port 50000 (the link to app) cannot be opened\n"},
                 {20000, "UDP port 20000 (the log link) cannot be opened\n"}};
    for (const auto& c : cases) {
        KesagwRun run;  // its own network namespace: the port is this test's to take
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(INADDR_ANY);
        me.sin_port = htons(c.port);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof(me)), 0) << c.port;
        ASSERT_EQ(run.Start(), 0);
        ChildProcess& p = run.Proc();
        EXPECT_EQ(p.WaitExit(kTimeoutMs), 1) << p.Output();
        const std::string& out = p.Output();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_NE(out.find("kesagw ends: free the port"), std::string::npos) << out;
        // Start-up ended there: no console.
        EXPECT_EQ(out.find("GW> "), std::string::npos) << out;
        close(fd);
    }
}

// Without config/ one line names the files start-up reads and says the defaults are in use;
// the gateway starts on them.
TEST(KesagwStartup, MissingConfigurationIsOneLineAndTheDefaults) {
    KesagwRun run;
    std::filesystem::remove_all(run.Dir() + "/config");
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    ASSERT_EQ(p.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs), 0) << p.Output();
    EXPECT_NE(p.Output().find(run.Dir() + "/config/: system.conf, msg6.conf, ddc.conf, "
                                          "shell_cmd.conf are missing or unreadable; the defaults "
                                          "are in use for them\n"),
              std::string::npos)
        << p.Output();
    // That line alone: the readers say nothing more of the files it named.
    for (const char* said : {"open err", "file open error", "fopen error", "not exist"})
        EXPECT_EQ(p.Output().find(said), std::string::npos) << said << "\n" << p.Output();
    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
}

// One file missing is named alone.
TEST(KesagwStartup, OneMissingFileIsNamed) {
    KesagwRun run;
    std::filesystem::remove(run.Dir() + "/config/ddc.conf");
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    ASSERT_EQ(p.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs), 0) << p.Output();
    EXPECT_NE(p.Output().find("/config/: ddc.conf is missing or unreadable; the defaults are in "
                              "use for it\n"),
              std::string::npos)
        << p.Output();
    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
}

TEST(KesagwStartup, RunDirectoryThatCannotBeMadeFailsTheTest) {
    // Nothing of the run is written elsewhere (the host's / above all).
    const std::string parent = "/nonexistent-kesa-parent";
    EXPECT_THROW(KesagwRun run(KESAGW_PATH, parent), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(parent));
}

TEST(KesagwStartup, LongProgramDirectoryIsKeptWhole) {
    // A program directory longer than any fixed path buffer (317 characters and more).
    char tmpl[] = "/tmp/kesagw_long_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string parent =
        std::string(tmpl) + "/" + std::string(200, 'd') + "/" + std::string(80, 'e');
    std::filesystem::create_directories(parent);
    {
        KesagwRun run(KESAGW_PATH, parent);
        ASSERT_GT(run.Dir().size(), 317u);
        run.WriteConfig("system.conf", "num_ch=7\n");
        ASSERT_EQ(run.Start(), 0);
        ChildProcess& p = run.Proc();
        int rc = p.WaitExit(kTimeoutMs);
        // The file of its own directory was read and refused.
        EXPECT_EQ(rc, 255) << p.Output();
        EXPECT_NE(p.Output().find("path=" + run.Dir() + "/\n"), std::string::npos) << p.Output();
        EXPECT_NE(p.Output().find("num_ch=7 range=[1,6]"), std::string::npos) << p.Output();
    }
    std::filesystem::remove_all(tmpl);
}

TEST(KesagwStartup, ProgramDirectoryIsFoundFromItsPath) {
    KesagwRun run;
    run.WriteConfig("system.conf", "op_mode=4\n");
    ASSERT_EQ(run.Start(), 0);
    EXPECT_EQ(run.Proc().WaitExit(kTimeoutMs), 255) << run.Proc().Output();
    const std::string& out = run.Proc().Output();
    EXPECT_NE(out.find("path=" + run.Dir() + "/\n"), std::string::npos) << out;
    EXPECT_NE(out.find("op_mode=4 range=[0,3]"), std::string::npos) << out;
}

TEST(KesagwStartup, BareNameFindsItsFilesInTheWorkingDirectory) {
    KesagwRun run;
    run.WriteConfig("system.conf", "num_ch=7\n");
    // Started by a bare name from the run directory: no directory of its own, so config/ is
    // the working directory's.
    ASSERT_EQ(run.Proc().Start({"kesagw"}, run.Dir(), {"TOLMEX_SN=KSGA2012"}), 0);
    EXPECT_EQ(run.Proc().WaitExit(kTimeoutMs), 255) << run.Proc().Output();
    const std::string& out = run.Proc().Output();
    EXPECT_NE(out.find("path=\n"), std::string::npos) << out;
    EXPECT_NE(out.find("num_ch=7 range=[1,6]"), std::string::npos) << out;
}

TEST(KesagwStartup, MissingModuleFileEndsWithOne) {
    for (const std::string name : {"dev_kesa_int.ko", "pinwire.ko_v6"}) {
        KesagwRun run;
        run.RemoveModuleFile(name);
        ASSERT_EQ(run.Start(), 0);
        ChildProcess& p = run.Proc();
        EXPECT_EQ(p.WaitExit(kTimeoutMs), 1) << p.Output();
        if (p.Output().find("board access not in the build") != std::string::npos) {
            FAIL() << "kesagw was built without board access";
        }
        EXPECT_NE(p.Output().find("Not Found " + name + "\r\n"), std::string::npos) << p.Output();
        EXPECT_EQ(p.Output().find("insmod"), std::string::npos) << p.Output();
    }
}

// The transmit DC calibration's measurement engine never ends a capture (register 172 stays
// busy): modem initialisation is not done, and start-up ends with 1 saying why, after one wait.
TEST(KesagwStartup, ModemInitialisationThatFailsEndsWithOne) {
    KesagwRun run;
    ASSERT_EQ(run.Start({}, {"KESA_SIM_STUCK=172=15"}), 0);
    ChildProcess& p = run.Proc();
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 1) << p.Output();
    const std::string& out = p.Output();
    EXPECT_NE(out.find("kesagw ends: modem initialisation failed: the RF calibration measured "
                       "nothing"),
              std::string::npos)
        << out;
    size_t waits = 0;
    for (size_t at = out.find("register 172 still busy"); at != std::string::npos;
         at = out.find("register 172 still busy", at + 1))
        waits++;
    EXPECT_EQ(waits, 1u) << out;
}

// A wrong setting in a shipped file is refused at the start, where it stands: its file, its line
// and the setting as written, before the board is touched and before the prompt, and the start
// ends with a status that is not 0.
TEST(KesagwStartup, WrongSettingIsRefusedWhereItStandsBeforeThePrompt) {
    const struct {
        const char* file;
        const char* shipped;  // the shipped line, replaced by
        const char* wrong;
        const char* line;  // what is said, after the run directory
        int status;
    } cases[] = {
        {"msg6.conf", "srb.pollPDU=7\n", "srb.pollPDU=8\n",
         "/config/msg6.conf:31: srb.pollPDU=8: out of range 0..7\n", 1},
        {"msg6.conf", "drb.t_Reordering=5\n", "drb.t_Reordering=31\n",
         "/config/msg6.conf:56: drb.t_Reordering=31: out of range 0..30\n", 1},
        {"ddc.conf", "app_port=50001\n", "app_port=70000\n",
         "/config/ddc.conf:3: app_port=70000: out of range 1..65535\n", 1},
        {"system.conf", "num_ch=1\n", "num_ch=1x\n",
         "/config/system.conf:12: num_ch=1x: not a whole number\n", 255},
    };
    for (const auto& c : cases) {
        KesagwRun run;
        std::ifstream in(run.Dir() + "/config/" + c.file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find(c.shipped);
        ASSERT_NE(at, std::string::npos) << c.file << " no longer holds " << c.shipped;
        text.replace(at, strlen(c.shipped), c.wrong);
        run.WriteConfig(c.file, text);
        ASSERT_EQ(run.Start(), 0);
        ChildProcess& p = run.Proc();
        // Bounded, not timed: the console waits for a line nobody types.
        EXPECT_EQ(p.WaitExit(kTimeoutMs), c.status) << c.wrong << p.Output();
        const std::string& out = p.Output();
        EXPECT_NE(out.find(run.Dir() + c.line), std::string::npos) << out;
        EXPECT_EQ(out.find("GW> "), std::string::npos) << out;
        EXPECT_EQ(out.find("Show Board Info"), std::string::npos) << out;
    }
}

#ifdef KESAGW_DRV5_PATH
TEST(KesagwStartup, DriverVersionOtherThanSixEndsWithOne) {
    KesagwRun run(KESAGW_DRV5_PATH);
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 1) << p.Output();
    if (p.Output().find("board access not in the build") != std::string::npos) {
        FAIL() << "kesagw was built without board access";
    }
    EXPECT_NE(p.Output().find("QSPI version error!! (version:5)\r\n"), std::string::npos)
        << p.Output();
    EXPECT_EQ(p.Output().find("[     FPGA"), std::string::npos) << p.Output();
}
#endif

struct SerialCase {
    const char* env;  // "-TOLMEX_SN": unset
    int code;         // 0: accepted
};
void PrintTo(const SerialCase& c, std::ostream* os) {
    *os << c.env << " -> " << c.code;
}

class KesagwSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(KesagwSerial, BoardSerialNumber) {
    const SerialCase& c = GetParam();
    KesagwRun run;
    ASSERT_EQ(run.Start({}, {c.env}), 0);
    ChildProcess& p = run.Proc();
    ASSERT_TRUE(p.WaitFor("======== Show Board Info ========", kTimeoutMs)) << p.Output();
    if (c.code != 0) {
        // A start that failed: not the status of a stop.
        EXPECT_EQ(p.WaitExit(kTimeoutMs), 1) << p.Output();
        std::string line =
            "Get HW info Fail(" + std::to_string(c.code) + "), check env \"TOLMEX_SN\"";
        EXPECT_NE(p.Output().find(line), std::string::npos) << p.Output();
        // What to put there.
        EXPECT_NE(p.Output().find("TOLMEX_SN is the board's serial number: \"KS\""),
                  std::string::npos)
            << p.Output();
        EXPECT_NE(p.Output().find("e.g. TOLMEX_SN=KSGA2012\n"), std::string::npos) << p.Output();
        EXPECT_NE(p.Output().find("=================================\n"), std::string::npos);
    } else {
        // Accepted: start-up goes on to the module files.
        EXPECT_GE(p.WaitForAny({" insmod /root/", "Already insmod", "Not Found"}, kTimeoutMs), 0)
            << p.Output();
        EXPECT_EQ(p.Output().find("Get HW info Fail"), std::string::npos) << p.Output();
        EXPECT_NE(p.Output().find("= Board Name = Gateway\n"), std::string::npos);
        EXPECT_NE(p.Output().find("=    RF_BAND = 380\n"), std::string::npos);
        EXPECT_NE(p.Output().find("=    Version = 12\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KesagwSerial,
    ::testing::Values(SerialCase{"TOLMEX_SN=KSGA2012", 0}, SerialCase{"TOLMEX_SN=KSXA2012", 77},
                      SerialCase{"TOLMEX_SN=KSGZ3012", 87}, SerialCase{"TOLMEX_SN=ABGA2012", 95},
                      SerialCase{"TOLMEX_SN=", 95}, SerialCase{"-TOLMEX_SN", 51},
                      SerialCase{"TOLMEX_SN=KSGA20", 86}),
    [](const ::testing::TestParamInfo<SerialCase>& info) {
        std::string env = info.param.env;
        size_t eq = env.find('=');
        std::string value = eq == std::string::npos ? "unset" : env.substr(eq + 1);
        return test_param_name(info.index, value.empty() ? "empty" : value);
    });

}  // namespace
