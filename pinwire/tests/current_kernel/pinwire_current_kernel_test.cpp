// The driver as built for a current kernel (5.0 and later), where a coherent allocation needs a
// device: the list buffer belongs to a platform device the module registers with a 32-bit
// coherent mask, and that device lives exactly as long as the module.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/module_fixture.h"
#include "hal_device.h"
#include "pinwire_ioctl.h"

namespace {

const char kDevice[] = "GPIO_QSPI_DRV";

using CurrentKernelTest = ModuleFixture;

TEST_F(CurrentKernelTest, ListBufferBelongsToTheModulesDevice) {
    ASSERT_EQ(board().MakeNode(PINWIRE_DEV_PATH, PINWIRE_MAJOR, 0), 0);
    for (int cycle = 0; cycle < 2; cycle++) {
        SCOPED_TRACE(cycle);
        board().ClearKernelLog();
        ASSERT_EQ(sim_insmod_pinwire(PINWIRE_MAJOR), 0);
        SimKernelState::DeviceInfo dev = kernel().Device(kDevice);
        EXPECT_TRUE(dev.registered);
        EXPECT_EQ(dev.coherent_mask, 0xFFFFFFFFull);
        EXPECT_EQ(dev.blocks, 1);
        std::vector<std::string> log = board().KernelLog();
        ASSERT_EQ(log.size(), 4u);
        uint32_t phys = LoggedListAddress();
        ASSERT_EQ(log[2].rfind("listbuf : phy=", 0), 0u) << log[2];
        EXPECT_EQ(log[3], "major 241 for GPIO_QSPI_DRV \n");

        int fd = hal_open(PINWIRE_DEV_PATH, O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(hal_ioctl(fd, PINWIRE_IOC_VERSION, 0), 6);
        EXPECT_EQ(static_cast<uint32_t>(hal_ioctl(fd, PINWIRE_IOC_LIST_ADDR, 0)), phys);
        // The buffer was cleared at load: the list holds no entry.
        EXPECT_EQ(hal_ioctl(fd, PINWIRE_IOC_LIST_RUN, 0), 0);
        hal_close(fd);

        EXPECT_EQ(sim_rmmod_pinwire(), 0);
        EXPECT_FALSE(kernel().Device(kDevice).registered);
        EXPECT_EQ(board().DmaMemory(phys, 4), nullptr);
        EXPECT_EQ(board().Chrdev(PINWIRE_MAJOR), nullptr);
        EXPECT_TRUE(Faults().empty()) << Faults()[0];
    }
}

// A failure while setting up the device fails the load and leaves nothing behind.
TEST_F(CurrentKernelTest, DeviceFailureFailsTheLoad) {
    struct Case {
        const char* what;
        void (SimKernelState::*inject)(int);
        int err;
    };
    const Case cases[] = {
        {"registration", &SimKernelState::FailNextRegistration, -ENOMEM},
        {"coherent mask", &SimKernelState::FailNextMask, -EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board().ClearKernelLog();
        (kernel().*c.inject)(c.err);
        EXPECT_EQ(sim_insmod_pinwire(PINWIRE_MAJOR), c.err);
        EXPECT_FALSE(board().ModuleLoaded("pinwire"));
        EXPECT_FALSE(kernel().Device(kDevice).registered);
        EXPECT_EQ(board().Chrdev(PINWIRE_MAJOR), nullptr);
        std::vector<std::string> log = board().KernelLog();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[2].rfind("listbuf : no device", 0), 0u) << log[2];
        EXPECT_TRUE(Faults().empty()) << Faults()[0];
        // The bank was unmapped: the next load succeeds.
        ASSERT_EQ(sim_insmod_pinwire(PINWIRE_MAJOR), 0);
        EXPECT_EQ(sim_rmmod_pinwire(), 0);
    }
}

// A refused character device frees the list buffer before its device goes.
TEST_F(CurrentKernelTest, RefusedMajorRemovesTheDeviceWithoutLeak) {
    static const file_operations other = {};
    ASSERT_EQ(board().RegisterChrdev(PINWIRE_MAJOR, "other", &other), 0);
    EXPECT_EQ(sim_insmod_pinwire(PINWIRE_MAJOR), -EBUSY);
    board().UnregisterChrdev(PINWIRE_MAJOR);
    EXPECT_FALSE(kernel().Device(kDevice).registered);
    EXPECT_TRUE(Faults().empty()) << Faults()[0];
}

}  // namespace
