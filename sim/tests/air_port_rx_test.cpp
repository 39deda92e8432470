// The air port's injecting half: items of a slot found by their position, bounded, unread ones
// counted, and safe to inject from one thread while the chip reads from another.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "air_port.h"
#include "modem_chip.h"

namespace {

AirRxItem item(int frame, int subframe, int slot, int carrier) {
    AirRxItem i;
    i.frame = frame;
    i.subframe = subframe;
    i.slot = slot;
    i.carrier = carrier;
    return i;
}

TEST(AirPortRx, ItemsOfASlotInTheOrderInjected) {
    AirPort port;
    port.Inject(item(1, 2, 1, 0));
    port.Inject(item(1, 2, 0, 3));
    port.Inject(item(1, 2, 1, 4));
    std::vector<AirRxItem> got = port.ItemsOf(1, 2, 1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].carrier, 0);
    EXPECT_EQ(got[1].carrier, 4);
    EXPECT_TRUE(port.ItemsOf(1, 3, 1).empty());
}

TEST(AirPortRx, BoundedAndUnreadItemsAreCounted) {
    AirPort port;
    port.SetCapacity(3);
    for (int i = 0; i < 5; i++)
        port.Inject(item(0, i, 0, 0));
    EXPECT_EQ(port.InjectedPending(), 3u);
    EXPECT_EQ(port.UnreadCount(), 2u);
    port.MarkRead(0, 3, 0);
    port.ClearInjected();
    EXPECT_EQ(port.UnreadCount(), 4u);  // the one read is not counted
    EXPECT_EQ(port.InjectedPending(), 0u);
}

TEST(AirPortRx, InjectingWhileTheChipReads) {
    AirPort port;
    port.SetCapacity(64);
    std::atomic<bool> done{false};
    std::thread device([&] {
        for (int i = 0; i < 2000; i++)
            port.Inject(item(0, i % 10, i & 1, i % 6));
        done = true;
    });
    size_t seen = 0;
    while (!done) {
        seen += port.ItemsOf(0, 3, 1).size();
        port.MarkRead(0, 3, 1);
    }
    device.join();
    EXPECT_LE(port.InjectedPending(), 64u);
    EXPECT_EQ(port.InjectedPending() + port.UnreadCount() <= 2000u, true);
    (void)seen;
}

// Slot buffer s holds the latest slot of parity s begun on the chip's timer.
TEST(AirPortRx, TheChipServesEachBufferFromTheLatestSlotOfItsParity) {
    ManualChipClock clock;
    ModemChip chip;
    chip.SetClock(&clock);
    chip.SetPower(true);
    AirRxItem n = item(0, 1, 0, 0);
    n.kind = AirRxKind::kNoiseFloor;
    n.level_db = 30.0;
    chip.Air().Inject(n);
    auto noise = [&](int buffer) {
        chip.Write(85, static_cast<uint32_t>(buffer));
        chip.Write(81, 0);  // read select: slot buffer, x 10, carrier 0
        chip.Write(82, 10);
        chip.Write(83, 0);
        chip.Write(84, 0);
        chip.Write(80, 2);
        chip.Write(80, 0);
        chip.Write(81, 0);  // power over 64 positions
        chip.Write(82, 0);
        chip.Write(83, 64u | 1024u << 16);
        chip.Write(84, 0);
        chip.Write(80, 32);
        chip.Write(80, 0);
        while (chip.Read(96) != 0) {
        }
        return chip.Read(101);
    };
    clock.SetNs(2 * 50000000ull + 1);  // slot 0 of subframe 1 runs
    EXPECT_EQ(noise(0), 1000u);
    EXPECT_EQ(noise(1), 10u);  // slot 1 of subframe 0: the model's noise
    clock.SetNs(3 * 50000000ull + 1);  // slot 1 of subframe 1: buffer 0 still holds slot 0
    EXPECT_EQ(noise(0), 1000u);
    clock.SetNs(4 * 50000000ull + 1);
    EXPECT_EQ(noise(0), 10u);
}

TEST(AirPortRx, AResultReadBeforeItsPollIsNotThere) {
    ManualChipClock clock;
    ModemChip chip;
    chip.SetClock(&clock);
    chip.SetPower(true);
    chip.SetBusyPolls(2);
    chip.Write(83, 64u | 1024u << 16);
    chip.Write(80, 32);
    chip.Write(80, 0);
    EXPECT_EQ(chip.Read(101), 0u);
    EXPECT_EQ(chip.Read(96), 1u);
    EXPECT_EQ(chip.Read(96), 1u);
    EXPECT_EQ(chip.Read(96), 0u);
    EXPECT_EQ(chip.Read(101), 10u);
}

}  // namespace
