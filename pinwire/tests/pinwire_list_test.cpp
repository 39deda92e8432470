// The list buffer: a batch of register writes and reads run by one ioctl.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "support/qspi_fixture.h"

namespace {

// Read targets are 32-bit user addresses: on a 64-bit host they must lie below 4 GiB.
class Low32Words {
public:
    // Maps one anonymous page. MAP_32BIT is asked for only where the platform defines it and
    // pointers are wider than 32 bits. On failure words_ stays null, which SetUp checks through
    // get().
    Low32Words() {
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
        if (sizeof(void*) > 4) {
            flags |= MAP_32BIT;
        }
#endif
        void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, flags, -1, 0);
        words_ = p == MAP_FAILED ? nullptr : static_cast<uint32_t*>(p);
    }
    ~Low32Words() {
        if (words_) {
            munmap(words_, 4096);
        }
    }
    uint32_t* get() {
        return words_;
    }
    // The cast keeps only the low 32 bits, so the result is a usable address only for a page below
    // 4 GiB; SetUp asserts that.
    uint32_t addr(int i) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&words_[i]));
    }

private:
    uint32_t* words_;
};

class ListTest : public QspiFixture {
protected:
    // The base SetUp comes first because Ioctl needs the open descriptor. The tests then fill the
    // list buffer directly through the board's DMA memory.
    void SetUp() override {
        QspiFixture::SetUp();
        uint32_t phys = static_cast<uint32_t>(Ioctl(PINWIRE_IOC_LIST_ADDR, 0));
        list_ = static_cast<uint32_t*>(board().DmaMemory(phys, PINWIRE_LIST_SIZE));
        ASSERT_NE(list_, nullptr);
        ASSERT_NE(low_.get(), nullptr);
        // Shifting by 31 and then by 1 drops 32 bits without a single 32-bit shift, which would be
        // undefined where uintptr_t has 32 bits.
        ASSERT_EQ(reinterpret_cast<uintptr_t>(low_.get()) >> 31 >> 1, 0u);
    }
    // Word 0 holds the count, so entry i takes words 1 + 2i and 2 + 2i: entry 3 lies in words 7
    // and 8.
    void Entry(int i, uint32_t addr_word, uint32_t second) {
        list_[1 + 2 * i] = addr_word;
        list_[2 + 2 * i] = second;
    }
    uint32_t* list_ = nullptr;
    Low32Words low_;
};

TEST_F(ListTest, EmptyListDoesNothing) {
    list_[0] = 0;
    // A filled entry behind a count of 0 shows that the count decides what runs, not the buffer's
    // contents.
    Entry(0, 5, 5);
    chip().ClearTrace();
    EXPECT_EQ(Ioctl(PINWIRE_IOC_LIST_RUN, 0), 0);
    EXPECT_TRUE(chip().Trace().empty());
}

TEST_F(ListTest, RunsWritesAndReadsInOrder) {
    chip().Poke(16, 0x16161616u);
    list_[0] = 4;
    // Bit 31 marks a read, whose second word is the target address; without it the second word is
    // the value to write. Entry 2 reads register 0x20 after entry 1 wrote it, so its result proves
    // the order.
    Entry(0, 0x80000010u, low_.addr(0));
    Entry(1, 0x00000020u, 0x20202020u);
    Entry(2, 0x80000020u, low_.addr(1));
    // Bits 30-14 of the address word are not sent.
    Entry(3, 0x7FFFC021u, 0x21212121u);
    chip().ClearTrace();
    EXPECT_EQ(Ioctl(PINWIRE_IOC_LIST_RUN, 0), 0);
    EXPECT_EQ(low_.get()[0], 0x16161616u);
    EXPECT_EQ(low_.get()[1], 0x20202020u);
    EXPECT_EQ(chip().Peek(0x21), 0x21212121u);
    std::vector<RegAccess> t = chip().Trace();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_FALSE(t[0].write);
    EXPECT_EQ(t[0].addr, 16u);
    EXPECT_TRUE(t[1].write);
    EXPECT_FALSE(t[2].write);
    EXPECT_TRUE(t[3].write);
    // The buffer itself is not changed.
    EXPECT_EQ(list_[0], 4u);
    EXPECT_EQ(list_[1], 0x80000010u);
}

// A read entry whose pointer is no user range: the rest still runs, the run reports it.
TEST_F(ListTest, BadReadTargetIsReported) {
    chip().Poke(3, 3);
    list_[0] = 2;
    Entry(0, 0x80000003u, 16);
    Entry(1, 0x00000004u, 0x44u);
    errno = 0;
    EXPECT_EQ(Ioctl(PINWIRE_IOC_LIST_RUN, 0), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(chip().Peek(4), 0x44u);
}

TEST_F(ListTest, CountAboveCapacityIsRefused) {
    // The empty chip trace shows that the count is checked before the first entry runs.
    list_[0] = PINWIRE_LIST_MAX_ENTRIES + 1;
    chip().ClearTrace();
    errno = 0;
    EXPECT_EQ(Ioctl(PINWIRE_IOC_LIST_RUN, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(chip().Trace().empty());
}

TEST_F(ListTest, FullListRunsToTheLastEntry) {
    list_[0] = PINWIRE_LIST_MAX_ENTRIES;
    // Entry i writes i to register 1000 + i, so the last register holds its expected value only if
    // the last entry ran.
    for (int i = 0; i < PINWIRE_LIST_MAX_ENTRIES; i++) {
        Entry(i, static_cast<uint32_t>(1000 + i), static_cast<uint32_t>(i));
    }
    EXPECT_EQ(Ioctl(PINWIRE_IOC_LIST_RUN, 0), 0);
    EXPECT_EQ(chip().Peek(1000 + PINWIRE_LIST_MAX_ENTRIES - 1),
              static_cast<uint32_t>(PINWIRE_LIST_MAX_ENTRIES - 1));
}

}  // namespace
