// Read and write bursts through the device's read and write.
#include <errno.h>
#include <gtest/gtest.h>
#include <string>

#include "support/qspi_fixture.h"

namespace {

// Sends bursts of several lengths through the device's write and read and compares the chip's
// trace with the expected frames. Each case pairs a byte count with its frames, the count rounded
// up to whole 32-bit words. A burst advances the offset held in the driver, so the parameterised
// tests set it first and afterwards issue a one-word ioctl to see where it stopped.
struct BurstCase {
    size_t bytes;
    size_t frames;
};

void PrintTo(const BurstCase& c, std::ostream* os) {
    *os << c.bytes << " bytes, " << c.frames << " frames";
}

class BurstTest : public QspiFixture, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(BurstTest, WriteReturnsCountAndWritesWholeWords) {
    const BurstCase c = GetParam();
    const uint8_t src[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // Stale bytes in the staging buffer must not reach the chip.
    const uint8_t stale[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // The stale burst goes to word 300, clear of the words checked from 200 on, and its frames are
    // dropped by the later ClearTrace.
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_WOFFSET, 300), 0);
    ASSERT_EQ(hal_write(fd_, stale, sizeof stale), 8);
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_WOFFSET, 200), 0);
    chip().ClearTrace();
    EXPECT_EQ(hal_write(fd_, src, c.bytes), static_cast<ssize_t>(c.bytes));
    std::vector<RegAccess> t = chip().Trace();
    ASSERT_EQ(t.size(), c.frames);
    for (size_t i = 0; i < c.frames; i++) {
        // Bytes past the count stay zero: with 6 bytes the second word is 0x55, 0x66, 0, 0.
        uint8_t expect[4] = {};
        for (size_t k = 0; k < 4 && 4 * i + k < c.bytes; k++) {
            expect[k] = src[4 * i + k];
        }
        uint32_t word;
        memcpy(&word, expect, 4);
        EXPECT_TRUE(t[i].write);
        EXPECT_EQ(t[i].addr, 200 + i);
        EXPECT_EQ(t[i].value, word) << "word " << i;
    }
    // The write offset is left after the last word.
    ASSERT_EQ(Ioctl(PINWIRE_IOC_WRITE, 0xABCDu), 0);
    EXPECT_EQ(chip().Peek(200 + c.frames), 0xABCDu);
}

TEST_P(BurstTest, ReadReturnsCountAndCopiesExactly) {
    const BurstCase c = GetParam();
    chip().Poke(400, 0x44332211u);
    chip().Poke(401, 0x88776655u);
    chip().Poke(402, 0xCCBBAA99u);
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_ROFFSET, 400), 0);
    chip().ClearTrace();
    uint8_t dst[12];
    // The fill exposes copying too much: a 6-byte read fetches two whole registers, yet dst[6]
    // onwards must still hold 0x5A.
    memset(dst, 0x5A, sizeof dst);
    EXPECT_EQ(hal_read(fd_, dst, c.bytes), static_cast<ssize_t>(c.bytes));
    EXPECT_EQ(chip().Trace().size(), c.frames);
    const uint8_t expect[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    for (size_t i = 0; i < sizeof dst; i++) {
        EXPECT_EQ(dst[i], i < c.bytes ? expect[i] : 0x5A) << "byte " << i;
    }
    uint32_t word = 0;
    Ioctl(PINWIRE_IOC_READ, reinterpret_cast<uintptr_t>(&word));
    // An empty burst must leave the offset at 400, an 8-byte one at 402.
    EXPECT_EQ(chip().Trace().back().addr, 400 + c.frames);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BurstTest,
                         ::testing::Values(BurstCase{0, 0}, BurstCase{1, 1}, BurstCase{6, 2},
                                           BurstCase{8, 2}),
                         [](const ::testing::TestParamInfo<BurstCase>& info) {
                             return "bytes" + std::to_string(info.param.bytes);
                         });

TEST_F(QspiFixture, BurstAboveStagingBufferIsRefused) {
    chip().ClearTrace();
    errno = 0;
    // One byte more than the driver's KBUF_SIZE of 0x100004; the count is checked before the
    // address range, hence EINVAL.
    EXPECT_EQ(hal_write(fd_, this, 0x100005), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(hal_read(fd_, this, 0x100005), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(chip().Trace().empty());
}

TEST_F(QspiFixture, BurstWithBadBufferFailsWithoutFrames) {
    chip().ClearTrace();
    errno = 0;
    EXPECT_EQ(hal_write(fd_, reinterpret_cast<void*>(16), 8), -1);
    EXPECT_EQ(errno, EFAULT);
    // A read must fail before its first frame too, not at the final copy to the caller.
    EXPECT_EQ(hal_read(fd_, reinterpret_cast<void*>(16), 8), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_TRUE(chip().Trace().empty());
}

}  // namespace
