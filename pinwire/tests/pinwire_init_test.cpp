// Loading and unloading the driver: its messages, the device registration and the major.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "hal_device.h"
#include "pinwire_ioctl.h"
#include "support/module_fixture.h"

namespace {

using InitTest = ModuleFixture;

TEST_F(InitTest, LoadPrintsAndRegisters) {
    ASSERT_EQ(sim_insmod_pinwire(PINWIRE_MAJOR), 0);
    std::vector<std::string> log = board().KernelLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "GPIO QSPI driver CPU0\n");
    EXPECT_EQ(log[1], "GPIO QSPI driver VER 1.05\n");
    // The device is registered last, once the state its operations use exists.
    EXPECT_EQ(log[2].rfind("listbuf : phy=9F", 0), 0u) << log[2];
    EXPECT_NE(log[2].find(", size=00010000\n"), std::string::npos) << log[2];
    EXPECT_EQ(log[3], "major 241 for GPIO_QSPI_DRV \n");
    EXPECT_EQ(board().ChrdevName(241), "GPIO_QSPI_DRV");

    EXPECT_EQ(sim_rmmod_pinwire(), 0);
    EXPECT_EQ(board().Chrdev(241), nullptr);
}

// An operation that runs the moment the device appears finds the bank mapped and the list
// buffer in place.
TEST_F(InitTest, OperationsAtRegistrationFindTheStateInPlace) {
    long list_addr = 0;
    long list_run = -1;
    size_t bank_writes = 0;
    SimKernelState::Instance().OnRegisterChrdev([&](const file_operations* fops) {
        inode node = {};
        file f = {};
        board().Bank().SetTrace(true);
        ASSERT_EQ(fops->open(&node, &f), 0);
        list_addr = fops->unlocked_ioctl(&f, PINWIRE_IOC_LIST_ADDR, 0);
        list_run = fops->unlocked_ioctl(&f, PINWIRE_IOC_LIST_RUN, 0);
        fops->unlocked_ioctl(&f, PINWIRE_IOC_WRITE, 1);
        bank_writes = board().Bank().Trace().size();
        fops->release(&node, &f);
    });
    ASSERT_EQ(sim_insmod_pinwire(PINWIRE_MAJOR), 0);
    EXPECT_NE(list_addr, 0);
    EXPECT_EQ(static_cast<uint32_t>(list_addr), LoggedListAddress());
    EXPECT_EQ(list_run, 0);
    EXPECT_GE(bank_writes, 26u);
}

// Only the parameter's low 8 bits are used.
TEST_F(InitTest, MajorIsReducedToEightBits) {
    ASSERT_EQ(sim_insmod_pinwire(0x100 + PINWIRE_MAJOR), 0);
    EXPECT_NE(board().Chrdev(241), nullptr);
}

// A failed registration fails the load and leaves nothing behind: the list buffer is freed
// and the register block unmapped.
TEST_F(InitTest, FailedRegistrationFailsTheLoad) {
    static const file_operations other = {};
    ASSERT_EQ(board().RegisterChrdev(241, "other", &other), 0);
    EXPECT_EQ(sim_insmod_pinwire(PINWIRE_MAJOR), -EBUSY);
    EXPECT_FALSE(board().ModuleLoaded("pinwire"));
    std::vector<std::string> log = board().KernelLog();
    EXPECT_EQ(board().ChrdevName(241), "other");
    board().UnregisterChrdev(241);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], "unable to get major 241 for GPIO_QSPI_DRV \n");
    uint32_t phys = LoggedListAddress();
    ASSERT_NE(phys, 0u) << log[2];
    EXPECT_EQ(board().DmaMemory(phys, 4), nullptr);
    // The register block was not kept mapped: a later load succeeds.
    EXPECT_EQ(sim_insmod_pinwire(PINWIRE_MAJOR), 0);
}

// A register block that cannot be mapped fails the load before anything else is set up.
TEST_F(InitTest, FailedMappingFailsTheLoad) {
    void* held = board().MapIo(GpioBank3::kBase, GpioBank3::kSize);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(sim_insmod_pinwire(PINWIRE_MAJOR), -ENOMEM);
    board().UnmapIo(held);
    EXPECT_FALSE(board().ModuleLoaded("pinwire"));
    EXPECT_EQ(board().Chrdev(241), nullptr);
    std::vector<std::string> log = board().KernelLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "GPIO3 map failed\n");
}

// Major 0 asks for a dynamic one; the driver records and releases the major it got.
TEST_F(InitTest, DynamicMajorIsRecorded) {
    ASSERT_EQ(sim_insmod_pinwire(0), 0);
    std::vector<std::string> log = board().KernelLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[3], "major 254 for GPIO_QSPI_DRV \n");
    ASSERT_EQ(board().MakeNode(PINWIRE_DEV_PATH, 254, 0), 0);
    int fd = hal_open(PINWIRE_DEV_PATH, O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(hal_ioctl(fd, PINWIRE_IOC_VERSION, 0), 6);
    hal_close(fd);
    EXPECT_EQ(sim_rmmod_pinwire(), 0);
    EXPECT_EQ(board().Chrdev(254), nullptr);
}

// Without a list buffer the registers still work and the list operations refuse.
TEST_F(InitTest, MissingListBufferIsNeverTouched) {
    board().SetDmaAvailable(false);
    ASSERT_EQ(sim_insmod_pinwire(PINWIRE_MAJOR), 0);
    std::vector<std::string> log = board().KernelLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], "listbuf : allocation failed\n");
    ASSERT_EQ(board().MakeNode(PINWIRE_DEV_PATH, PINWIRE_MAJOR, 0), 0);
    int fd = hal_open(PINWIRE_DEV_PATH, O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(hal_ioctl(fd, PINWIRE_IOC_LIST_ADDR, 0), 0);
    errno = 0;
    EXPECT_EQ(hal_ioctl(fd, PINWIRE_IOC_LIST_RUN, 0), -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(hal_ioctl(fd, PINWIRE_IOC_VERSION, 0), 6);
    hal_close(fd);
}

}  // namespace
