// Start-up's driver version check as a process: a driver built to answer 5 makes the open
// print the version error and end the process with exit code 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "board_identity.h"
#include "gpio_qspi.h"
#include "hal_shell.h"
#include "sim_board.h"

namespace {

TEST(DriverVersion, OtherVersionEndsTheProcess) {
    SimBoard& b = SimBoard::Instance();
    b.Reset();
    b.SetModuleFile("/root/pinwire.ko_v6", true);
    ASSERT_EQ(hal_system("insmod /root/pinwire.ko_v6"), 0);
    ASSERT_EQ(hal_system("mknod /dev/gpio_qspi_dev c 241 0"), 0);
    g_product_name = QPHY_BOARD_GATEWAY;
    g_hw_version = 12;

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        gpio_qspi_init();
        _exit(99);  // not reached
    }
    close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text, "QSPI version error!! (version:5)\r\n");
}

// Without a device node the open fails and the version query with it.
TEST(DriverVersion, MissingDeviceEndsTheProcess) {
    SimBoard::Instance().Reset();
    EXPECT_EXIT(gpio_qspi_init(), ::testing::ExitedWithCode(1), "qspi open failed");
}

}  // namespace
