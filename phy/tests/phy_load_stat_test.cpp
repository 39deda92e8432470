/*
 * Checks how the PHY loop's timing is turned into statistics: sample differences into
 * microseconds, step times into load classes, and wait times into maxima. The per-period record
 * and the running total are passed side by side, and a flag decides whether the total takes part.
 */
#include "phy_load_stat.h"

#include <gtest/gtest.h>

TEST(PhyLoadStat, SampleDifferenceWrapsEverySubframe) {
    // Samples count modulo 2000 at 50 us each: 30 - 1990 + 2000 = 40 samples, 2000 us.
    EXPECT_EQ(phy_sample_diff_us(1990, 30), 2000);
    EXPECT_EQ(phy_sample_diff_us(100, 112), 600);
    EXPECT_EQ(phy_sample_diff_us(5, 5), 0);
}

TEST(PhyLoadStat, LoadClassesOnlyForEventSteps) {
    struct Case {
        uint32_t us;
        int cls;  // 0: 10ms 1: 5ms 2: 1ms 3: 500us 4: 100us 5: 0us
    };
    // Each class includes its lower bound, so both sides of every limit are tried.
    const Case cases[] = {{10000, 0}, {9999, 1}, {5000, 1}, {4999, 2}, {1000, 2}, {999, 3},
                          {600, 3},   {500, 3},  {499, 4},  {100, 4},  {99, 5},   {0, 5}};
    for (const Case& c : cases) {
        mac_tl_stat__phy_t s{};
        phy_stat_step(&s, nullptr, false, c.us, true);
        const uint16_t got[6] = {s.phy_load_10ms_cnt,  s.phy_load_5ms_cnt,   s.phy_load_1ms_cnt,
                                 s.phy_load_500us_cnt, s.phy_load_100us_cnt, s.phy_load_0us_cnt};
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(got[i], i == c.cls ? 1 : 0) << c.us;
        EXPECT_EQ(s.phy_loop_total_cnt__int, 1u);
    }
    mac_tl_stat__phy_t s{}, total{};
    // A step without an event still adds to loop time and count, but to no load class.
    phy_stat_step(&s, &total, false, 600, false);
    EXPECT_EQ(s.phy_loop_total_time, 600u);
    EXPECT_EQ(s.phy_loop_total_cnt, 1u);
    EXPECT_EQ(s.phy_load_500us_cnt, 0);
    EXPECT_EQ(s.phy_loop_total_cnt__int, 0u);
    EXPECT_EQ(total.phy_loop_max_time, 0u);  // not started
    phy_stat_step(&s, &total, true, 700, true);
    EXPECT_EQ(total.phy_loop_max_time, 700u);
    phy_stat_wait(&s, &total, false, 2000);
    EXPECT_EQ(s.phy_wait_sem_max_time, 2000u);
    EXPECT_EQ(total.phy_wait_sem_max_time, 0u);
    // A shorter wait leaves the record's maximum at 2000, while the total, now started, takes
    // 1500.
    phy_stat_wait(&s, &total, true, 1500);
    EXPECT_EQ(s.phy_wait_sem_max_time, 2000u);
    EXPECT_EQ(total.phy_wait_sem_max_time, 1500u);
}
