// The driver's own serialisation: openers calling at once never share a frame or an offset.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "support/qspi_fixture.h"

namespace {

// Threads write through the one shared write offset at once: every call must be one whole
// frame at an offset no other call had, carrying a value one of the threads sent.
TEST_F(QspiFixture, ConcurrentWritesNeverShareAFrameOrAnOffset) {
    constexpr int kThreads = 4;
    constexpr uint32_t kRounds = 800;
    constexpr uint32_t kBase = 2000;
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_WOFFSET, kBase), 0);
    chip().ClearTrace();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([this, t] {
            for (uint32_t i = 0; i < kRounds; i++) {
                Ioctl(PINWIRE_IOC_WRITE, static_cast<uint32_t>(t + 1) << 24 | i);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    std::set<uint32_t> addrs;
    int foreign = 0;
    for (const RegAccess& a : chip().Trace()) {
        ASSERT_TRUE(a.write);
        addrs.insert(a.addr);
        uint32_t owner = a.value >> 24;
        if (owner < 1 || owner > kThreads || (a.value & 0xFFFFFFu) >= kRounds) {
            foreign++;
        }
    }
    EXPECT_EQ(chip().Trace().size(), kThreads * kRounds);
    EXPECT_EQ(addrs.size(), kThreads * kRounds);
    EXPECT_EQ(*addrs.begin(), kBase);
    EXPECT_EQ(*addrs.rbegin(), kBase + kThreads * kRounds - 1);
    EXPECT_EQ(foreign, 0);
}

}  // namespace
