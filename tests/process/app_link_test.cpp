// app as a process beside the real kesagw on the stand-in board, in a network namespace of the
// test's own (kesagw binds port 50000, app 50001): kesagw's capability set-up reaches app, which
// answers it and takes DDC's boot time and identifier type 1; a second app on a port already
// bound ends with exit code 1.
#include <gtest/gtest.h>

#include <string>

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
    EXPECT_NE(std::string::npos, app.Output().find("usage: exe svc_id"));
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

    ASSERT_EQ(app.Write("quit\n"), 0);
    EXPECT_EQ(app.WaitExit(kTimeoutMs), 0) << app.Output();
    ASSERT_EQ(gw.Write("quit\n"), 0);
    EXPECT_EQ(gw.WaitExit(kTimeoutMs), 0) << gw.Output();
}

}  // namespace
