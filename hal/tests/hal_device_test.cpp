// The device-file seam on the stand-in board: only device nodes of the board open.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "hal_device.h"
#include "pinwire_ioctl.h"
#include "sim_board.h"
#include "sim_modules.h"

namespace {

class HalDeviceTest : public ::testing::Test {
protected:
    // SimBoard is one shared instance, so it is reset before and after each test to keep nodes and
    // descriptors from leaking between them.
    void SetUp() override { SimBoard::Instance().Reset(); }
    void TearDown() override { SimBoard::Instance().Reset(); }
};

TEST_F(HalDeviceTest, HostFilesAreNeverOpened) {
    // The list includes a device path: without a MakeNode call it is as absent as a host file.
    for (const char* path : {"/etc/hostname", "/dev/null", "/dev/gpio_qspi_dev", "."}) {
        errno = 0;
        EXPECT_EQ(hal_open(path, O_RDONLY), -1) << path;
        EXPECT_EQ(errno, ENOENT) << path;
    }
    EXPECT_EQ(hal_open(nullptr, O_RDONLY), -1);
}

TEST_F(HalDeviceTest, NodeWithoutDriverFails) {
    ASSERT_EQ(SimBoard::Instance().MakeNode("/dev/kesa_int_dev", 240, 0), 0);
    errno = 0;
    EXPECT_EQ(hal_open("/dev/kesa_int_dev", O_RDWR), -1);
    // The node exists but no driver serves its major number, hence ENXIO and not ENOENT.
    EXPECT_EQ(errno, ENXIO);
}

TEST_F(HalDeviceTest, NodeReachesTheDriver) {
    // Loads the module only if the reset board does not already have it.
    if (!SimBoard::Instance().ModuleLoaded("pinwire")) {
        ASSERT_EQ(sim_insmod_pinwire(PINWIRE_MAJOR), 0);
    }
    ASSERT_EQ(SimBoard::Instance().MakeNode(PINWIRE_DEV_PATH, PINWIRE_MAJOR, 0), 0);
    // MakeNode returns the negative error code itself, whereas the hal calls return -1 and set
    // errno.
    EXPECT_EQ(SimBoard::Instance().MakeNode(PINWIRE_DEV_PATH, PINWIRE_MAJOR, 0), -EEXIST);
    int fd = hal_open(PINWIRE_DEV_PATH, O_RDWR);
    ASSERT_GE(fd, SimBoard::kFirstFd);
    EXPECT_EQ(hal_ioctl(fd, PINWIRE_IOC_VERSION, 0), 6);
    EXPECT_EQ(hal_close(fd), 0);
    // Cleared because a successful call need not reset errno.
    errno = 0;
    EXPECT_EQ(hal_close(fd), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(hal_ioctl(fd, PINWIRE_IOC_VERSION, 0), -1);
    EXPECT_EQ(errno, EBADF);
    char c;
    EXPECT_EQ(hal_read(fd, &c, 1), -1);
    EXPECT_EQ(hal_write(fd, &c, 1), -1);
}

}  // namespace
