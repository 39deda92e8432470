/*
 * Runs the wr_conf command against a temporary directory set as the execution path and counts the
 * files in its config folder. Calls without a usable argument must print the usage text and create
 * nothing, while the system argument must create exactly one file.
 */
#include "gateway_system_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "gateway_system_db.h"
#include "mw_hooks.h"

namespace {

TEST(WrConf, WritesOnlyForSysAndNeverOverTheFileInUse) {
    char tmpl[] = "/tmp/wrconf_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::filesystem::create_directories(dir + "/config");
    ASSERT_EQ(mw_set_exec_path(dir.c_str()), 0);
    GatewaySystemDB db;
    auto count = [&] {
        return std::distance(std::filesystem::directory_iterator(dir + "/config"),
                             std::filesystem::directory_iterator{});
    };

    testing::internal::CaptureStdout();
    t_wr_conf_cmd(&db, 0, nullptr);
    char other[] = "msg";
    char* argv_other[] = {other};
    t_wr_conf_cmd(&db, 1, argv_other);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("wr_conf file ex) wr_conf [msg6/sys]\n"), std::string::npos);
    EXPECT_EQ(count(), 0);

    // The longer word is accepted although the usage text says sys.
    char sys[] = "system";
    char* argv_sys[] = {sys};
    testing::internal::CaptureStdout();
    t_wr_conf_cmd(&db, 1, argv_sys);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("write system.conf"), std::string::npos) << out;
    ASSERT_EQ(count(), 1);
    std::string name = std::filesystem::directory_iterator(dir + "/config")->path().filename();
    // rfind with position 0 can match just at the start, so this checks the prefix and leaves the
    // suffix free.
    EXPECT_EQ(name.rfind("system.conf_", 0), 0u) << name;

    mw_set_exec_path("");
    std::filesystem::remove_all(dir);
}

}  // namespace
