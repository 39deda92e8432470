// The jobs that tools/test.sh and tools/run.sh give the build and CTest: CMAKE_BUILD_PARALLEL_LEVEL
// and CTEST_PARALLEL_LEVEL when set, else every core. Each script runs from a copy of tools/ in a
// tree of the test's own, with a set-up that installs nothing and cmake, ctest and nproc standing
// in on PATH: they write down the words they are called with, and nproc names 7 cores.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutMs = 60000;

void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

class ToolJobs : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kesa_tool_jobs_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "tools");
        fs::create_directories(dir_ / "bin");
        for (const char* script : {"test.sh", "run.sh"})
            fs::copy_file(fs::path(KESA_SOURCE_DIR) / "tools" / script, dir_ / "tools" / script);
        write_script(dir_ / "tools" / "setup.sh", "exit 0\n");
        for (const char* tool : {"cmake", "ctest"})
            write_script(dir_ / "bin" / tool,
                         std::string("echo \"") + tool + " $*\" >>\"" + Calls() + "\"\n");
        write_script(dir_ / "bin" / "nproc", "echo 7\n");
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }
    std::string Calls() const { return (dir_ / "calls.txt").string(); }
    // Runs the copy of tools/<script> with the two variables as given ("": unset), and returns
    // the calls of cmake and ctest it made.
    std::string Run(const char* script, const std::vector<std::string>& args,
                    const std::string& build_jobs, const std::string& test_jobs) {
        fs::remove(Calls());
        std::vector<std::string> argv = {(dir_ / "tools" / script).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const char* path = getenv("PATH");
        std::vector<std::string> env = {
            "PATH=" + (dir_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
            "-KESA_BUILD_DIR", "-KESA_RUN_PREBUILT"};
        env.push_back(build_jobs.empty() ? "-CMAKE_BUILD_PARALLEL_LEVEL"
                                         : "CMAKE_BUILD_PARALLEL_LEVEL=" + build_jobs);
        env.push_back(test_jobs.empty() ? "-CTEST_PARALLEL_LEVEL"
                                        : "CTEST_PARALLEL_LEVEL=" + test_jobs);
        ChildProcess p;
        EXPECT_EQ(p.Start(argv, dir_.string(), env), 0);
        // run.sh goes on to the programs, which the stand-in cmake never built: it ends there.
        EXPECT_NE(p.WaitExit(kTimeoutMs), -1) << p.Output();
        std::ifstream in(Calls());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path dir_;
};

TEST_F(ToolJobs, TheVariablesNameTheJobsAndEveryCoreIsTheDefault) {
    const struct {
        std::string build_jobs;
        std::string test_jobs;
        const char* build;  // the -j of the build
        const char* test;   // the -j of CTest
    } cases[] = {
        {"", "", "7", "7"},
        {"2", "", "2", "7"},
        {"", "5", "7", "5"},
        {"3", "4", "3", "4"},
    };
    for (const auto& c : cases) {
        const std::string jobs = "build " + c.build_jobs + ", test " + c.test_jobs;
        EXPECT_EQ(
            "cmake --preset default\n"
            "cmake --build --preset default -j " +
                std::string(c.build) + "\nctest --preset default -j " + c.test + "\n",
            Run("test.sh", {}, c.build_jobs, c.test_jobs))
            << jobs;
        const std::string run = Run("run.sh", {(dir_ / "run").string()}, c.build_jobs, c.test_jobs);
        EXPECT_NE(std::string::npos, run.find("cmake --build " + (dir_ / "build").string() +
                                              " --target kesagw app -j " + c.build + "\n"))
            << jobs << "\n"
            << run;
    }
}

// tools/run.sh and then tools/test.sh on a fresh machine make one build: both configure the one
// preset's tree, and the build tools run.sh has installed are all those the configuration looks
// for (ccache, through which every object is compiled where it is found), so the test command's
// packages change nothing of what run.sh built.
TEST_F(ToolJobs, BothCommandsShareOneBuild) {
    const std::string test = Run("test.sh", {}, "", "");
    const std::string run = Run("run.sh", {(dir_ / "run").string()}, "", "");
    const std::string configure = "cmake --preset default\n";
    EXPECT_EQ(0u, test.find(configure)) << test;
    EXPECT_EQ(0u, run.find(configure)) << run;
    EXPECT_NE(std::string::npos, run.find("cmake --build " + (dir_ / "build").string() + " "))
        << run;

    // What tools/setup.sh run installs on a machine that has nothing.
    fs::copy_file(fs::path(KESA_SOURCE_DIR) / "tools" / "setup.sh", dir_ / "setup.sh");
    write_script(dir_ / "bin" / "dpkg-query", "exit 1\n");
    write_script(dir_ / "bin" / "id", "echo 0\n");
    write_script(dir_ / "bin" / "apt-get", "echo \"$*\" >>\"" + Calls() + "\"\n");
    const char* path = getenv("PATH");
    fs::remove(Calls());
    ChildProcess p;
    ASSERT_EQ(p.Start({(dir_ / "setup.sh").string(), "run"}, dir_.string(),
                      {"PATH=" + (dir_ / "bin").string() + ":" +
                       (path != nullptr ? path : "/usr/bin:/bin")}),
              0);
    ASSERT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
    std::ifstream in(Calls());
    std::stringstream calls;
    calls << in.rdbuf();
    // Its words, each between blanks.
    std::string installed = " " + calls.str() + " ";
    std::replace(installed.begin(), installed.end(), '\n', ' ');
    // The programs the configuration looks for by name (find_program) are among them.
    std::ifstream lists(fs::path(KESA_SOURCE_DIR) / "CMakeLists.txt");
    std::stringstream top;
    top << lists.rdbuf();
    const std::regex find_program("find_program\\(\\w+ (\\w+)\\)");
    const std::string text = top.str();
    size_t programs = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), find_program);
         it != std::sregex_iterator(); ++it, ++programs)
        EXPECT_NE(std::string::npos, installed.find(" " + (*it)[1].str() + " "))
            << (*it)[1]
            << " is looked for by the build but not installed by setup.sh run: " << installed;
    EXPECT_GT(programs, 0u) << "CMakeLists.txt looks for no program by name any more";
}

}  // namespace
