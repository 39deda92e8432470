// Board bring-up against the stand-in board, in this process.
#include "vorel_system_init.h"

#include "gpio_qspi.h"
#include "gw_board.h"
#include "vorel_start.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#if KESA_STAND_IN_BOARD
#include "sim_board.h"
#include "sim_modules.h"

namespace {

// The simulated board is one object for the whole process, so the fixture puts it back before a
// test instead of building a new one.
class SystemInitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from a board with no module loaded.
        if (SimBoard::Instance().ModuleLoaded("pinwire"))
            sim_rmmod_pinwire();
        SimBoard::Instance().Reset();
        // The last argument replaces a value already in the environment, so the result does not
        // depend on the shell that runs the tests.
        setenv("TOLMEX_SN", "KSGA2012", 1);
    }
    // Sets both files each time, so a later call in the same test also takes away a file that an
    // earlier call had put there.
    static void ModuleFiles(bool pinwire, bool kesa_int) {
        SimBoard::Instance().SetModuleFile("/root/pinwire.ko_v6", pinwire);
        SimBoard::Instance().SetModuleFile("/root/dev_kesa_int.ko", kesa_int);
    }
};

TEST_F(SystemInitTest, RegisterWindowWordsReachTheRecordedWindow) {
    ASSERT_EQ(cpu_init(), 0);
    for (const cpu_init_word_t& w : g_cpu_init_words) {
        EXPECT_EQ(SimBoard::Instance().WindowWord(w.offset), w.value) << std::hex << w.offset;
    }
    // The loop takes its expected values from the table itself and would follow a wrong edit of
    // it; these three literal words would not.
    EXPECT_EQ(SimBoard::Instance().WindowWord(0x0D8), 0x00000F42u);
    EXPECT_EQ(SimBoard::Instance().WindowWord(0x108), 0x00000F44u);
    EXPECT_EQ(SimBoard::Instance().WindowWord(0x054), 0u);
}

TEST_F(SystemInitTest, ModulesAreLoadedAndTheirNodesMade) {
    ModuleFiles(true, true);
    testing::internal::CaptureStdout();
    kesa_board_init();
    std::string out = testing::internal::GetCapturedStdout();
    // One search string spans both lines, so it also checks that mknod comes directly after its
    // insmod.
    EXPECT_NE(out.find(" insmod /root/pinwire.ko_v6\r\n mknod /dev/gpio_qspi_dev c 241 0\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" insmod /root/dev_kesa_int.ko\r\n mknod /dev/kesa_int_dev c 240 0\r\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    EXPECT_TRUE(SimBoard::Instance().ModuleLoaded("pinwire"));
    EXPECT_TRUE(SimBoard::Instance().ModuleLoaded("dev_kesa_int"));
    EXPECT_TRUE(SimBoard::Instance().NodeExists("/dev/gpio_qspi_dev"));
    EXPECT_TRUE(SimBoard::Instance().NodeExists("/dev/kesa_int_dev"));

    // A second start finds both loaded and runs neither insmod nor mknod.
    testing::internal::CaptureStdout();
    kesa_board_init();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Already insmod pinwire\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Already insmod dev_kesa_int\r\n"), std::string::npos) << out;
    // Searched with the path, because the "Already insmod" lines contain the word insmod as well.
    EXPECT_EQ(out.find("insmod /root"), std::string::npos) << out;
}

TEST_F(SystemInitTest, FailedNodeCreationIsReported) {
    ModuleFiles(true, true);
    // With the module not loaded, start-up does not take the "Already insmod" way and so gets as
    // far as mknod.
    SimBoard::Instance().SetModuleLoaded("dev_kesa_int", false);
    // The node exists already: mknod fails and says so, start-up goes on.
    SimBoard::Instance().MakeNode("/dev/kesa_int_dev", 240, 0);
    testing::internal::CaptureStdout();
    kesa_board_init();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mknod /dev/kesa_int_dev c 240 0 failed"), std::string::npos) << out;
}

TEST_F(SystemInitTest, MissingModuleFileEndsWithOne) {
    ModuleFiles(true, false);
    // The statement runs in a child process, so the exit and any module loaded on the way do not
    // touch this process's board. The second case therefore starts without pinwire again and fails
    // at that module, while this one fails at dev_kesa_int.
    EXPECT_EXIT(kesa_board_init(), ::testing::ExitedWithCode(1), "");
    ModuleFiles(false, true);
    EXPECT_EXIT(kesa_board_init(), ::testing::ExitedWithCode(1), "");
}

TEST_F(SystemInitTest, PopenResultIsTheLastLine) {
    ModuleFiles(true, false);
    EXPECT_EQ(check_popen_result("ls /root/pinwire.ko_v6", "/root/pinwire.ko_v6"), 1);
    EXPECT_EQ(check_popen_result("ls /root/dev_kesa_int.ko", "/root/dev_kesa_int.ko"), 0);
    // Nothing printed counts as no match.
    EXPECT_EQ(check_popen_result("lsmod | grep pinwire | awk '{print $1}'", "pinwire"), 0);
    // Run for its effect on the board: the same lsmod query gives 0 before this line and 1 after
    // it.
    EXPECT_EQ(check_popen_result("insmod /root/pinwire.ko_v6", ""), 0);
    EXPECT_EQ(check_popen_result("lsmod | grep pinwire | awk '{print $1}'", "pinwire"), 1);
    // The printed path is only the beginning of the expected text, so this guards against
    // comparing just the printed length.
    EXPECT_EQ(check_popen_result("ls /root/pinwire.ko_v6", "/root/pinwire.ko_v6_longer"), 0);
}

TEST_F(SystemInitTest, BringUpLeavesTheChipAnsweringWithItsUartSet) {
    ModuleFiles(true, true);
    testing::internal::CaptureStdout();
    vorel_system_init();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("current qspi version : 6"), std::string::npos) << out;
    EXPECT_NE(out.find("EN_SPI_EXT: ON"), std::string::npos) << out;
    ModemChip& chip = SimBoard::Instance().Chip();
    EXPECT_TRUE(chip.Powered());
    EXPECT_EQ(chip.Peek(45), 1128u);  // UART divisor of 115200 baud
    EXPECT_TRUE(is_known_chip_version(gw_chip_version_word()));
    EXPECT_EQ(gw_driver_version(), 6);

    // The stop takes the chip's power line low.
    int level = -1;
    // Reading 1 here shows that the 0 below comes from the power-off and not from a line that was
    // never raised. The start value -1 is neither level, so a read that stores nothing cannot
    // pass.
    ASSERT_EQ(SimBoard::Instance().Sysfs().Value(96, &level), 0);
    EXPECT_EQ(level, 1);
    testing::internal::CaptureStdout();
    gw_board_power_off();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(SimBoard::Instance().Sysfs().Value(96, &level), 0);
    EXPECT_EQ(level, 0);
}

// A driver that does not answer version 6 (here: none open) is a failed start.
TEST_F(SystemInitTest, ADriverOfAnotherVersionEndsStartUpWithOne) {
    // The release happens in the child process only; the driver state of this process stays as it
    // was.
    EXPECT_EXIT(
        {
            gpio_qspi_release();
            Vorel_logo();
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(SystemInitTest, UnknownChipVersionEndsStartUpAfterItsWait) {
    ModuleFiles(true, true);
    // Set before the child process is made, which inherits the changed board.
    SimBoard::Instance().Chip().SetVersionWord(0x12345678);
    // The setter returns the former wait. It is put back at the end because it is changed in this
    // process, not in the child, and would otherwise hold for later tests.
    long old = gw_set_chip_wait_ms(200);
    EXPECT_EXIT(
        {
            vorel_system_init();
            fflush(stdout);
        },
        ::testing::ExitedWithCode(1), "");
    gw_set_chip_wait_ms(old);
}

}  // namespace

#endif
