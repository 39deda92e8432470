// The stand-in board's command interpreter through the shell seam.
#include <gtest/gtest.h>

#include <string>

#include "hal_device.h"
#include "hal_mem.h"
#include "hal_shell.h"
#include "pinwire_ioctl.h"
#include "sim_board.h"
#include "sim_shell.h"

namespace {

// Runs the shell commands and device calls that host code makes through the hal_ functions, and
// checks both their results and what they leave on the simulated board. Commands that are
// understood return a wait status, where exit code 1 shows as 1 << 8; refused ones return -1 with
// errno set to EPERM. The board is a single shared instance, so it is reset before and after each
// test, and within a test the order of commands matters, because exports, loaded modules and
// device nodes persist.
class SimShellTest : public ::testing::Test {
protected:
    void SetUp() override { board().Reset(); }
    void TearDown() override { board().Reset(); }
    static SimBoard& board() { return SimBoard::Instance(); }
    // Output of a command run through popen, and its pclose status.
    std::string Popen(const std::string& cmd, int* status = nullptr) {
        FILE* f = hal_popen(cmd.c_str(), "r");
        EXPECT_NE(f, nullptr) << cmd;
        // The null case is handled by hand because GoogleTest's ASSERT macros return without a
        // value and cannot be used in a function that returns a string.
        if (!f) {
            return "<none>";
        }
        std::string out;
        char line[64];
        // A line longer than the buffer arrives in several pieces; appending them keeps the output
        // whole.
        while (fgets(line, sizeof line, f)) {
            out += line;
        }
        int s = hal_pclose(f);
        if (status) {
            *status = s;
        }
        return out;
    }
};

TEST_F(SimShellTest, SysfsLinesOnTheBank) {
    // The line is not exported yet, so its direction file does not exist and the command fails
    // with exit code 1.
    EXPECT_EQ(hal_system("echo out > /sys/class/gpio/gpio110/direction"), 1 << 8);
    EXPECT_EQ(hal_system("test ! -e /sys/class/gpio/gpio110/value && echo 110 > "
                         "/sys/class/gpio/export"),
              0);
    // Exported already: the test fails and nothing is echoed.
    EXPECT_EQ(hal_system("test ! -e /sys/class/gpio/gpio110/value && echo 110 > "
                         "/sys/class/gpio/export"),
              1 << 8);
    EXPECT_EQ(Popen("cat /sys/class/gpio/gpio110/direction"), "in\n");
    EXPECT_EQ(hal_system("echo 1 > /sys/class/gpio/gpio110/value"), 1 << 8);  // an input
    EXPECT_EQ(hal_system("echo out > /sys/class/gpio/gpio110/direction"), 0);
    EXPECT_EQ(hal_system("echo 1 > /sys/class/gpio/gpio110/value"), 0);
    EXPECT_TRUE(board().Bank().LineIsOutput(14));
    EXPECT_EQ(board().Bank().LineLevel(14), 1);
    EXPECT_EQ(Popen("cat /sys/class/gpio/gpio110/value"), "1\n");
    EXPECT_EQ(Popen("cat /sys/class/gpio/gpio110/direction"), "out\n");
    EXPECT_EQ(hal_system("echo 0 > /sys/class/gpio/gpio110/value"), 0);
    EXPECT_EQ(board().Bank().LineLevel(14), 0);
    int status = 0;
    // The output of a failed cat is empty, so the failure shows only in the pclose status.
    EXPECT_EQ(Popen("cat /sys/class/gpio/gpio111/value", &status), "");
    EXPECT_EQ(status, 1 << 8);
}

TEST_F(SimShellTest, LinesOutsideTheBank) {
    // GPIO 6 lies below the bank, yet it follows the same export rules, including the failure of a
    // second export.
    EXPECT_EQ(hal_system("echo 6 > /sys/class/gpio/export"), 0);
    EXPECT_EQ(hal_system("echo 6 > /sys/class/gpio/export"), 1 << 8);
    EXPECT_EQ(hal_system("echo in > /sys/class/gpio/gpio6/direction"), 0);
    EXPECT_EQ(Popen("cat /sys/class/gpio/gpio6/value"), "0\n");
    int fd = hal_open("/sys/class/gpio/gpio6/value", 0);
    ASSERT_GE(fd, 0);
    char buf[4] = {};
    EXPECT_EQ(hal_read(fd, buf, sizeof buf), 2);
    // The read returns the two bytes without a terminator; the zero-filled buffer supplies it for
    // the string comparison.
    EXPECT_STREQ(buf, "0\n");
    EXPECT_EQ(hal_close(fd), 0);
    EXPECT_EQ(hal_open("/sys/class/gpio/gpio7/value", 0), -1);
}

TEST_F(SimShellTest, ModuleFilesAndLoading) {
    EXPECT_EQ(Popen("ls /root/pinwire.ko_v6"), "");
    board().SetModuleFile("/root/pinwire.ko_v6", true);
    board().SetModuleFile("/root/dev_kesa_int.ko", true);
    EXPECT_EQ(Popen("ls /root/pinwire.ko_v6"), "/root/pinwire.ko_v6\n");
    EXPECT_EQ(Popen("lsmod | grep dev_kesa_int | awk '{print $1}'"), "");
    EXPECT_EQ(hal_system("insmod /root/dev_kesa_int.ko"), 0);
    EXPECT_EQ(hal_system("insmod /root/dev_kesa_int.ko"), 1 << 8);
    EXPECT_EQ(Popen("lsmod | grep dev_kesa_int | awk '{print $1}'"), "dev_kesa_int\n");
    // A second insmod of a loaded module exits with 1, so loading and the check of the init
    // message are done only if the driver is not in yet.
    if (!board().ModuleLoaded("pinwire")) {
        board().ClearKernelLog();
        EXPECT_EQ(hal_system("insmod /root/pinwire.ko_v6"), 0);
        // The driver's init ran in this process.
        ASSERT_FALSE(board().KernelLog().empty());
        EXPECT_EQ(board().KernelLog()[0], "GPIO QSPI driver CPU0\n");
    }
    EXPECT_EQ(Popen("lsmod | grep pinwire | awk '{print $1}'"), "pinwire\n");
    EXPECT_EQ(hal_system("mknod /dev/gpio_qspi_dev c 241 0"), 0);
    EXPECT_EQ(hal_system("mknod /dev/gpio_qspi_dev c 241 0"), 1 << 8);
    int fd = hal_open(PINWIRE_DEV_PATH, 2);
    ASSERT_GE(fd, 0);
    // The version comes back as the ioctl's return value, so no argument buffer is needed.
    EXPECT_EQ(hal_ioctl(fd, PINWIRE_IOC_VERSION, 0), 6);
    hal_close(fd);
    board().SetModuleFile("/root/other.ko", false);
    // A missing module file is an ordinary failure with exit code 1, not a refused command.
    EXPECT_EQ(hal_system("insmod /root/other.ko"), 1 << 8);
}

TEST_F(SimShellTest, UnknownCommandsAreRefused) {
    // Most of these are near misses of accepted commands: a second command appended, an export
    // whose number differs from the one tested, a value other than 0 or 1, a relative path or
    // another device node. They show that a command has to match as a whole.
    const char* refused[] = {
        "rm -rf /",
        "echo 1 > /sys/class/gpio/gpio110/value; reboot",
        "test ! -e /sys/class/gpio/gpio110/value && echo 111 > /sys/class/gpio/export",
        "echo 2 > /sys/class/gpio/gpio110/value",
        "echo up > /sys/class/gpio/gpio110/direction",
        "ls",
        "ls relative.ko",
        "mknod /tmp/node c 241 0",
        "insmod pinwire.ko",
        "lsmod",
        "cat /etc/passwd",
        "",
    };
    for (const char* cmd : refused) {
        testing::internal::CaptureStdout();
        // Cleared in each round, so that EPERM left by the previous command cannot satisfy the
        // check.
        errno = 0;
        EXPECT_EQ(hal_system(cmd), -1) << cmd;
        EXPECT_EQ(errno, EPERM) << cmd;
        EXPECT_EQ(hal_popen(cmd, "r"), nullptr) << cmd;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("sim board: refused command \"") + cmd + "\""),
                  std::string::npos)
            << out;
    }
    // The command itself is accepted, but only for reading.
    EXPECT_EQ(hal_popen("ls /root/pinwire.ko_v6", "w"), nullptr);
    EXPECT_EQ(hal_pclose(nullptr), -1);
}

TEST_F(SimShellTest, RegisterWindowRecordsWords) {
    int fd = hal_open("/dev/mem", 2);
    ASSERT_GE(fd, 0);
    void* p = hal_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0x50000000);
    ASSERT_NE(p, MAP_FAILED);
    // The byte offset is divided by 4 to index words: 0x0C4 is word 49. WindowWord takes the byte
    // offset. The pointer is volatile so that the store is really made.
    static_cast<volatile uint32_t*>(p)[0x0C4 / 4] = 0x00101001u;
    EXPECT_EQ(board().WindowWord(0x0C4), 0x00101001u);
    // Another physical base, a length over 4096 bytes and a closed descriptor each make the
    // mapping fail. Failed attempts are not counted, so the total stays 1.
    EXPECT_EQ(hal_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0x60000000), MAP_FAILED);
    EXPECT_EQ(hal_mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0x50000000), MAP_FAILED);
    EXPECT_EQ(hal_close(fd), 0);
    EXPECT_EQ(hal_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0x50000000), MAP_FAILED);
    EXPECT_EQ(board().MemMappings(), 1);
}

TEST_F(SimShellTest, I2cExpanderAndClock) {
    int fd = hal_open("/dev/i2c-1", 2);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(hal_ioctl(fd, 0x0703, 0x20), 0);
    // The first byte selects the register. Setting bits 4 and 5 of register 3 makes those lines
    // inputs; the others stay outputs.
    const uint8_t config[2] = {3, 0x30};
    EXPECT_EQ(hal_write(fd, config, 2), 2);
    board().I2c().SetExpanderInputs(0x20);
    const uint8_t out[2] = {1, 0x06};
    EXPECT_EQ(hal_write(fd, out, 2), 2);
    uint8_t reg = 0;
    uint8_t v = 0;
    // A write of one byte only sets the register that the next read starts from, here input
    // register 0. It gives 0x06 from the outputs and 0x20 from the input line.
    EXPECT_EQ(hal_write(fd, &reg, 1), 1);
    EXPECT_EQ(hal_read(fd, &v, 1), 1);
    EXPECT_EQ(v, 0x26);  // outputs as driven, input bit 5 as the line stands
    EXPECT_EQ(hal_ioctl(fd, 0x0703, 0x51), 0);
    // Data bytes go to successive registers from the one named first: 0x59 to register 2 and 0x23
    // to register 3.
    const uint8_t time[3] = {2, 0x59, 0x23};
    EXPECT_EQ(hal_write(fd, time, 3), 3);
    EXPECT_EQ(board().I2c().ClockReg(3), 0x23);
    // Selecting an address with no device behind it succeeds; the transfer is what fails.
    EXPECT_EQ(hal_ioctl(fd, 0x0703, 0x22), 0);
    EXPECT_EQ(hal_write(fd, time, 3), -1);
    EXPECT_EQ(hal_ioctl(fd, 0x0704, 0), -1);
    hal_close(fd);
}

}  // namespace
