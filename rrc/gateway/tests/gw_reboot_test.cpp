// The console's reboot test through real registrations: "test_gw_reboot 1 3" feeds "quit" to the
// shell when the registration that leaves three device contexts completes, and only then.
#include "gateway_rrc_commands.h"
#include "mw_shell.h"
#include "rrc_stack.h"

namespace {

int g_quits = 0;
void record_quit(void*, int, char**) {
    ++g_quits;
}

class GwRebootTest : public RrcStackTest {
protected:
    void SetUp() override {
        RrcStackTest::SetUp();
        static const bool registered = [] {
            MwShell::Instance()->SetCommand(nullptr, record_quit, 0, "quit", "exit program");
            return true;
        }();
        (void)registered;
        g_quits = 0;
    }
    void TearDown() override {
        g_test_gw_reboot = 0;
        g_test_gw_reboot_count = 10000;
        RrcStackTest::TearDown();
    }
};

TEST_F(GwRebootTest, TheRegistrationThatLeavesTheCountFeedsQuit) {
    g_test_gw_reboot = 1;
    g_test_gw_reboot_count = 3;
    connect(0x31, 0xE031);
    connect(0x32, 0xE032);
    EXPECT_EQ(g_quits, 0);
    connect(0x33, 0xE033);
    EXPECT_EQ(contexts(), 3u);
    EXPECT_EQ(ctxt(0x33)->m_state, RRC_CONNECTED);
    EXPECT_EQ(g_quits, 1);
    // A fourth registration passes the count: no second quit.
    connect(0x34, 0xE034);
    EXPECT_EQ(g_quits, 1);
}

TEST_F(GwRebootTest, NotArmedNoQuit) {
    g_test_gw_reboot_count = 1;
    connect(0x31, 0xE031);
    EXPECT_EQ(ctxt(0x31)->m_state, RRC_CONNECTED);
    EXPECT_EQ(g_quits, 0);
}

}  // namespace
