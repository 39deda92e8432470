/*
 * Runs the wr_conf and rd_conf console handlers directly and judges them by captured stdout and by
 * the files they leave in a scratch config/ directory. mw_set_exec_path has to point there before
 * a command runs, and the empty path goes back at the end so that later tests do not resolve names
 * inside a removed directory. The msg6 test takes one file through write, rename, read and the
 * RRC's own Service() step, in that order.
 */
#include "gateway_system_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mw_hooks.h"
#include "mw_init.h"

namespace {

TEST(WrConf, WritesOnlyForSysAndNeverOverTheFileInUse) {
    char tmpl[] = "/tmp/wrconf_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::filesystem::create_directories(dir + "/config");
    ASSERT_EQ(mw_set_exec_path(dir.c_str()), 0);
    GatewaySystemDB db;
    // Counts directory entries afresh at each call, so a refused command is shown to have written
    // nothing, not just to have printed its usage.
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

    // The usage text names "sys", yet the longer word "system" has to be accepted too.
    char sys[] = "system";
    char* argv_sys[] = {sys};
    testing::internal::CaptureStdout();
    t_wr_conf_cmd(&db, 1, argv_sys);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("write system.conf"), std::string::npos) << out;
    ASSERT_EQ(count(), 1);
    std::string name = std::filesystem::directory_iterator(dir + "/config")->path().filename();
    EXPECT_EQ(name.rfind("system.conf_", 0), 0u) << name;

    mw_set_exec_path("");
    std::filesystem::remove_all(dir);
}

// With the gateway RRC in its slot, "wr_conf msg6" writes its template and "rd_conf msg6"
// re-reads the file, which the task applies between two blocks.
TEST(RdConf, Msg6IsWrittenAndReReadThroughTheRrc) {
    MwInit::Instance();
    char tmpl[] = "/tmp/rdconf_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::filesystem::create_directories(dir + "/config");
    ASSERT_EQ(mw_set_exec_path(dir.c_str()), 0);
    char msg6[] = "msg6";
    char* argv_msg6[] = {msg6};

    testing::internal::CaptureStdout();
    t_rd_conf_cmd(nullptr, 0, nullptr);
    t_rd_conf_cmd(nullptr, 1, argv_msg6);  // no RRC yet
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("rd_conf file ex) wr_conf [msg6]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rd_conf] msg6: no default connection configuration loaded"),
              std::string::npos)
        << out;

    // The handlers get a null database here and find the RRC by themselves, so the instance made
    // here must be the one gateway_rrc_instance() returns.
    GatewayRrc* rrc = static_cast<GatewayRrc*>(*GatewayRrc::Instance());
    ASSERT_EQ(gateway_rrc_instance(), rrc);
    testing::internal::CaptureStdout();
    rrc->get_msg6_config();
    t_wr_conf_cmd(nullptr, 1, argv_msg6);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("write msg6.conf"), std::string::npos) << out;
    const std::string written = std::filesystem::directory_iterator(dir + "/config")->path();
    // The write gave the file a name of its own; rd_conf looks for plain msg6.conf, so the file is
    // renamed first.
    std::filesystem::rename(written, dir + "/config/msg6.conf");

    testing::internal::CaptureStdout();
    t_rd_conf_cmd(nullptr, 1, argv_msg6);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("read msg6 OK\n"), std::string::npos) << out;
    testing::internal::CaptureStdout();
    // "read msg6 OK" comes before the values are in use; the margin is checked after Service() has
    // applied them.
    EXPECT_EQ(rrc->Service(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rrc->m_sps_data_margin_size, 60);

    GatewayRrc::ReleaseInstance();
    mw_set_exec_path("");
    std::filesystem::remove_all(dir);
}

}  // namespace
