// The PHY's log: a line whose mask is off never reaches the sink, and what the PHY thread prints
// goes through the bounded ring to the printing side: nothing of it reaches the sink (the
// console, the log file) on the PHY thread, a full ring drops and counts, and the printing side
// hands the lines over in order with one line for those dropped.
#include <gtest/gtest.h>

#include <stdint.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mw_print.h"
#include "phy_log.h"
#include "phy_log_ring.h"

namespace {

// Keeps each line with the thread that wrote it; lines of masks in `off` are not wanted.
class ThreadLog : public PhyLogSink {
public:
    bool wants(int, uint32_t mask) override { return (mask & off) == 0; }
    void print(int, uint32_t mask, const char* text) override {
        std::lock_guard<std::mutex> g(lock);
        lines.emplace_back(text);
        masks.push_back(mask);
        threads.push_back(std::this_thread::get_id());
    }
    void puts(const char* text) override {
        std::lock_guard<std::mutex> g(lock);
        lines.emplace_back(text);
        masks.push_back(0);
        threads.push_back(std::this_thread::get_id());
    }
    uint32_t off = 0;
    std::mutex lock;
    std::vector<std::string> lines;
    std::vector<uint32_t> masks;
    std::vector<std::thread::id> threads;
};

int g_wakes = 0;
void count_wake() {
    g_wakes++;
}

class PhyLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        phy_set_log_sink(&log);
        phy_log_drain();
        log.lines.clear();
        log.masks.clear();
        log.threads.clear();
    }
    void TearDown() override {
        phy_log_set_ring_wake(nullptr);
        phy_log_drain();
        phy_set_log_sink(nullptr);
    }
    ThreadLog log;
};

TEST_F(PhyLogTest, ALineWhoseMaskIsOffDoesNotReachTheSink) {
    log.off = PHY_RXT;
    phy_print(PHY_RXT, " RX CQI :: cqi_index = %d\r\n", 5);
    phy_print_blk(1, PHY_RXT, "dump %d\n", 1);
    phy_print(PHY_ERR, "sample=%d lost int=%d\n", 250, 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "sample=250 lost int=0\n");
}

TEST_F(PhyLogTest, ThePhyThreadsLinesWaitInTheRingAndAFullRingDropsAndCounts) {
    phy_log_set_ring_wake(count_wake);
    g_wakes = 0;
    const uint32_t dropped = phy_log_dropped();
    const int extra = 5;
    std::thread phy([&] {
        phy_log_through_ring(true);
        phy_puts("\033[1;31m");
        for (int i = 0; i < PhyLogRing::kSlots - 1 + extra; i++)
            phy_print(PHY_ERR, "sample=%d lost int=%d\n", i, i % 2);
        log.off = PHY_RXT;  // not wanted: neither put in the ring nor counted
        phy_print(PHY_RXT, "trace %d\n", 1);
    });
    phy.join();
    // Nothing reached the sink on the PHY thread.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(phy_log_dropped() - dropped, static_cast<uint32_t>(extra));
    EXPECT_EQ(g_wakes, PhyLogRing::kSlots);

    EXPECT_EQ(phy_log_drain(), PhyLogRing::kSlots);
    ASSERT_EQ(log.lines.size(), static_cast<size_t>(PhyLogRing::kSlots + 1));
    EXPECT_EQ(log.lines[0], "\033[1;31m");
    EXPECT_EQ(log.masks[0], 0u);
    for (int i = 1; i < PhyLogRing::kSlots; i++) {
        EXPECT_EQ(
            log.lines[static_cast<size_t>(i)],
            "sample=" + std::to_string(i - 1) + " lost int=" + std::to_string((i - 1) % 2) + "\n");
        EXPECT_EQ(log.masks[static_cast<size_t>(i)], PHY_ERR);
    }
    EXPECT_NE(log.lines.back().find("5 line(s) dropped"), std::string::npos) << log.lines.back();
    for (std::thread::id t : log.threads)
        EXPECT_EQ(t, std::this_thread::get_id());

    // Drained, the ring takes lines again; the drops are reported once.
    std::thread again([] {
        phy_log_through_ring(true);
        phy_print(PHY_ERR, "again\n");
    });
    again.join();
    log.lines.clear();
    EXPECT_EQ(phy_log_drain(), 1);
    EXPECT_EQ(log.lines, std::vector<std::string>{"again\n"});
    EXPECT_EQ(phy_log_drain(), 0);
}

// What the MAC prints through the middleware inside the PHY step waits in the ring as well, a
// text longer than an entry whole, and the PHY thread's divert ends with it.
TEST_F(PhyLogTest, WhatTheLayersAbovePrintOnThePhyThreadGoesThroughTheRingWhole) {
    const std::string dump(3 * PhyLogRing::kTextSize + 17, 'x');
    std::thread phy([&] {
        phy_log_through_ring(true);
        mw_printf("\033[1;31mTimeErr %s\n\033[0m", "cur=1.0.0");
        mw_puts(dump.c_str());
        phy_log_through_ring(false);
    });
    phy.join();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(phy_log_drain(), 5);
    std::string text;
    for (const std::string& l : log.lines)
        text += l;
    EXPECT_EQ(text, "\033[1;31mTimeErr cur=1.0.0\n\033[0m" + dump);
    for (uint32_t m : log.masks)
        EXPECT_EQ(m, 0u);
}

TEST_F(PhyLogTest, OtherThreadsPrintStraightToTheSink) {
    phy_print(PHY_ERR, "shell %d\n", 1);
    phy_printf("raw %s", "text");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"shell 1\n", "raw text"}));
    EXPECT_EQ(phy_log_drain(), 0);
}

}  // namespace
