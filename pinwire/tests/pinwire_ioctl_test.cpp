// The driver's ioctl commands and their results, through the hal seam.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "support/qspi_fixture.h"

namespace {

std::vector<RegAccess> chip_accesses(ModemChip& chip) {
    return chip.Trace();
}

TEST_F(QspiFixture, SingleWritesMoveTheOffsetOn) {
    chip().ClearTrace();
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_WOFFSET, 5), 0);
    EXPECT_EQ(Ioctl(PINWIRE_IOC_WRITE, 0x11111111u), 0);
    EXPECT_EQ(Ioctl(PINWIRE_IOC_WRITE, 0x22222222u), 0);
    std::vector<RegAccess> t = chip_accesses(chip());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(t[0].write && t[0].addr == 5 && t[0].value == 0x11111111u);
    EXPECT_TRUE(t[1].write && t[1].addr == 6 && t[1].value == 0x22222222u);
}

TEST_F(QspiFixture, SingleReadsMoveTheOffsetOnAndAnswerTheValue) {
    chip().Poke(7, 7);
    chip().Poke(8, 0x7FFF0008u);
    chip().Poke(9, 0x00000009u);
    chip().ClearTrace();
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_ROFFSET, 7), 0);
    uint32_t words[3] = {};
    for (uint32_t& w : words) {
        int r = Ioctl(PINWIRE_IOC_READ, reinterpret_cast<uintptr_t>(&w));
        EXPECT_EQ(static_cast<uint32_t>(r), w);
    }
    EXPECT_EQ(words[0], 7u);
    EXPECT_EQ(words[1], 0x7FFF0008u);
    EXPECT_EQ(words[2], 9u);
    std::vector<RegAccess> t = chip_accesses(chip());
    ASSERT_EQ(t.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(t[i].write);
        EXPECT_EQ(t[i].addr, 7u + i);
    }
}

// Offsets are unsigned 32-bit word indexes: from the top of the signed or the unsigned range
// they move on, and wrap, like any other; the chip sees their low 14 bits.
TEST_F(QspiFixture, OffsetsMoveOnPastTheTopOfTheirRange) {
    for (uint32_t start : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(start);
        chip().ClearTrace();
        ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_WOFFSET, start), 0);
        EXPECT_EQ(Ioctl(PINWIRE_IOC_WRITE, 1), 0);
        uint32_t burst = 2;
        EXPECT_EQ(hal_write(fd_, &burst, 4), 4);
        ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_ROFFSET, start), 0);
        uint32_t words[2] = {};
        Ioctl(PINWIRE_IOC_READ, reinterpret_cast<uintptr_t>(&words[0]));
        EXPECT_EQ(hal_read(fd_, &words[1], 4), 4);
        std::vector<RegAccess> t = chip_accesses(chip());
        ASSERT_EQ(t.size(), 4u);
        EXPECT_TRUE(t[0].write && t[0].addr == 0x3FFF && t[0].value == 1);
        EXPECT_TRUE(t[1].write && t[1].addr == 0 && t[1].value == 2);
        EXPECT_TRUE(!t[2].write && t[2].addr == 0x3FFF);
        EXPECT_TRUE(!t[3].write && t[3].addr == 0);
        EXPECT_EQ(words[0], 1u);
    }
}

// A value in the error range of the ioctl result still arrives through the pointer.
TEST_F(QspiFixture, ReadOfErrorRangeValueArrivesThroughThePointer) {
    chip().Poke(40, 0xFFFFFFF2u);
    uint32_t word = 0;
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_ROFFSET, 40), 0);
    errno = 0;
    EXPECT_EQ(Ioctl(PINWIRE_IOC_READ, reinterpret_cast<uintptr_t>(&word)), -1);
    EXPECT_EQ(errno, 14);
    EXPECT_EQ(word, 0xFFFFFFF2u);
}

// A pointer that is no valid user range: an error result, the offset still advances.
TEST_F(QspiFixture, ReadToBadPointerFailsAndAdvances) {
    chip().Poke(50, 0x50);
    chip().Poke(51, 0x51);
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_ROFFSET, 50), 0);
    errno = 0;
    EXPECT_EQ(Ioctl(PINWIRE_IOC_READ, 16), -1);
    EXPECT_EQ(errno, EFAULT);
    uint32_t word = 0;
    EXPECT_EQ(Ioctl(PINWIRE_IOC_READ, reinterpret_cast<uintptr_t>(&word)), 0x51);
    EXPECT_EQ(word, 0x51u);
}

TEST_F(QspiFixture, VersionAndListAddress) {
    EXPECT_EQ(Ioctl(PINWIRE_IOC_VERSION, 0), 6);
    Ioctl(PINWIRE_IOC_SET_LAYOUT, 7);
    Ioctl(PINWIRE_IOC_SET_WOFFSET, 1234);
    EXPECT_EQ(Ioctl(PINWIRE_IOC_VERSION, 0), 6);
    EXPECT_EQ(static_cast<uint32_t>(Ioctl(PINWIRE_IOC_LIST_ADDR, 0)), SimBoard::kDmaBase);
}

TEST_F(QspiFixture, DebugFlagIsPrinted) {
    board().ClearKernelLog();
    EXPECT_EQ(Ioctl(PINWIRE_IOC_DEBUG, 5), 0);
    std::vector<std::string> log = board().KernelLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "[k] debug_flag = 5\n");
}

// Unknown commands answer 0 and change nothing.
TEST_F(QspiFixture, UnknownCommandsChangeNothing) {
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_WOFFSET, 100), 0);
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_ROFFSET, 100), 0);
    chip().Poke(100, 0xA5A5A5A5u);
    chip().ClearTrace();
    StartBankTrace();
    for (unsigned long cmd : {14ul, 15ul, 16ul, 17ul, 18ul, 19ul, 0ul, 22ul, 98ul, 1000ul}) {
        EXPECT_EQ(Ioctl(cmd, 0x12345678u), 0) << cmd;
    }
    EXPECT_TRUE(BankTrace().empty());
    EXPECT_TRUE(chip().Trace().empty());
    EXPECT_EQ(ReadReg(100), 0xA5A5A5A5u);
}

// With a layout other than 0, 1 or 2 no frame is driven; reads give 0 and still advance.
TEST_F(QspiFixture, UnknownLayoutDrivesNothing) {
    chip().Poke(60, 0x60);
    chip().Poke(61, 0x61);
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_LAYOUT, 3), 0);
    StartBankTrace();
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_ROFFSET, 60), 0);
    uint32_t word = 0xFFFFu;
    EXPECT_EQ(Ioctl(PINWIRE_IOC_READ, reinterpret_cast<uintptr_t>(&word)), 0);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(Ioctl(PINWIRE_IOC_WRITE, 5), 0);
    EXPECT_TRUE(BankTrace().empty());
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_LAYOUT, 2), 0);
    EXPECT_EQ(Ioctl(PINWIRE_IOC_READ, reinterpret_cast<uintptr_t>(&word)), 0x61);
}

// A second opener keeps the offsets and layout set by the first.
TEST_F(QspiFixture, OpenKeepsOffsetsAndLayout) {
    chip().Poke(77, 0x77);
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_ROFFSET, 77), 0);
    board().ClearKernelLog();
    int fd2 = hal_open(PINWIRE_DEV_PATH, O_RDWR);
    ASSERT_GE(fd2, 0);
    uint32_t word = 0;
    EXPECT_EQ(hal_ioctl(fd2, PINWIRE_IOC_READ, reinterpret_cast<uintptr_t>(&word)), 0x77);
    EXPECT_EQ(hal_close(fd2), 0);
    std::vector<std::string> log = board().KernelLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Driver Open\n");
    EXPECT_EQ(log[1], "Driver Release\n");
}

}  // namespace
