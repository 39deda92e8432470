#include "phy_time_base.h"

#include <gtest/gtest.h>

#include "phy_global.h"
#include "phy_mutex.h"
#include "phy_primitives.h"
#include "support/phy_test_support.h"

namespace {

struct Poll {
    int cnt_subfr;
    int sample;
    // Expected after the poll:
    bool event;        // an interval event was taken
    int sel;           // its interval (when event)
    int ticks;         // total ticks so far
    const char* line;  // a line printed by this poll, or nullptr
};

class TimeBase : public ::testing::Test {
protected:
    PhyFixture fx;
    PhyGlobal& g = phy_global();

    void run(const Poll* polls, size_t n) {
        for (size_t i = 0; i < n; i++) {
            const Poll& p = polls[i];
            size_t lines_before = fx.log.lines.size();
            main_loop_step(chip_time(p.cnt_subfr, p.sample));
            SCOPED_TRACE(testing::Message() << "poll " << i << " sample " << p.sample);
            EXPECT_EQ(g.is_mainloop_flag_int, p.event ? 1 : 0);
            if (p.event) {
                EXPECT_EQ(g.g_int, p.sel);
            }
            EXPECT_EQ(fx.hooks.ticks, p.ticks);
            if (p.line != nullptr) {
                ASSERT_GT(fx.log.lines.size(), lines_before);
                EXPECT_EQ(fx.log.lines.back(), p.line);
                EXPECT_EQ(fx.log.masks.back(), PHY_ERR);
            } else {
                EXPECT_EQ(fx.log.lines.size(), lines_before) << fx.log.lines.back();
            }
        }
    }

    // Arms everything in all four entries.
    void arm_all() {
        for (int e = 0; e < kNumTableEntry; e++) {
            g.PHY_TxInfo[e].dcch_para.en_cch = 1;
            for (auto& p : g.PHY_TxInfo[e].dsch_para)
                p.en_sch = 1;
            for (auto& p : g.PHY_RxInfo[e].ack_para)
                p.en_ack = 1;
            for (auto& p : g.PHY_RxInfo[e].sr_para)
                p.en_sr = 1;
            for (auto& p : g.PHY_RxInfo[e].cqi_para)
                p.en_cqi = 1;
            for (auto& p : g.PHY_RxInfo[e].usch_para)
                p.en_sch = 1;
        }
    }
    int tx_armed(int e) {
        int n = g.PHY_TxInfo[e].dcch_para.en_cch;
        for (auto& p : g.PHY_TxInfo[e].dsch_para)
            n += p.en_sch;
        return n;
    }
    int rx_armed(int e) {
        int n = 0;
        for (auto& p : g.PHY_RxInfo[e].ack_para)
            n += p.en_ack;
        for (auto& p : g.PHY_RxInfo[e].sr_para)
            n += p.en_sr;
        for (auto& p : g.PHY_RxInfo[e].cqi_para)
            n += p.en_cqi;
        for (auto& p : g.PHY_RxInfo[e].usch_para)
            n += p.en_sch;
        return n;
    }
};

}  // namespace

TEST_F(TimeBase, IntervalWindowsLostIntervalsAndLateMarks) {
    const Poll polls[] = {
        {40, 150, true, 0, 1, nullptr},   // interval 0 of slot 0, one tick
        {40, 180, false, 0, 1, nullptr},  // nothing more in the same window
        {40, 239, false, 0, 1, nullptr},
        {40, 500, false, 0, 1, nullptr},  // between the windows
        {40, 721, true, 1, 1, nullptr},   // interval 1 of slot 0
        {40, 999, false, 0, 1, nullptr},
        {40, 1000, false, 0, 1, nullptr},  // p = 0 belongs to the end of the slot
        {40, 1001, true, 0, 2, nullptr},   // interval 0 of slot 1
        {40, 1300, false, 0, 2, nullptr},
        {40, 1750, true, 1, 2, nullptr},
        // Interval 0 of the next slot is missed entirely.
        {41, 300, false, 0, 2, "sample=300 lost int=0\n"},
        {41, 720, false, 0, 2, nullptr},
        {41, 800, true, 1, 2, nullptr},
        // Interval 1 missed: lost at p = 0 / 940..999.
        {41, 1100, true, 0, 3, nullptr},
        {41, 1940, false, 0, 3, "sample=1940 lost int=1\n"},
        {42, 0, false, 0, 3, nullptr},
        // Late marks: after sample 200 of interval 0, after 900 of interval 1.
        {42, 215, true, 0, 4, "1smp=215 line=68\n"},
        {42, 920, true, 1, 4, "1smp=920 line=94\n"},
        {42, 1220, true, 0, 5, "1smp=220 line=68\n"},
        {42, 1920, true, 1, 5, "1smp=920 line=94\n"},
        // A late mark alone prints nothing when no event is taken.
        {42, 1930, false, 0, 5, nullptr},
    };
    run(polls, sizeof(polls) / sizeof(polls[0]));
    // The lost-interval lines are framed in red.
    EXPECT_NE(fx.log.raw.find("\033[1;31m"), std::string::npos);
    EXPECT_NE(fx.log.raw.find("\033[0m"), std::string::npos);
}

TEST_F(TimeBase, LostIntervalZeroAtSlotOneThenIntervalOne) {
    g.g_int_of_flg = 1;
    const Poll polls[] = {
        {7, 1300, false, 0, 0, "sample=1300 lost int=0\n"},
        {7, 1750, true, 1, 0, nullptr},
    };
    run(polls, 2);
    EXPECT_EQ(g.g_slot, 1);
    EXPECT_EQ(g.g_subfr, 7);
}

// The loop's first poll past interval 0's window expects interval 1 first, silently; one that
// comes before the window, or after interval 1's, still expects interval 0.
TEST_F(TimeBase, FirstPollSetsTheIntervalExpectedFirst) {
    struct Case {
        int sample;
        int expected_flag;
    };
    for (const Case& c : {Case{300, 0}, Case{720, 0}, Case{100, 1}, Case{950, 1}}) {
        g.g_int_of_flg = 1;
        expect_first_interval(chip_time(0, c.sample));
        EXPECT_EQ(g.g_int_of_flg, c.expected_flag) << c.sample;
    }
    g.g_int_of_flg = 1;
    expect_first_interval(chip_time(0, 300));
    const Poll polls[] = {
        {0, 300, false, 0, 0, nullptr},
        {0, 750, true, 1, 0, nullptr},
    };
    run(polls, 2);
}

TEST_F(TimeBase, PositionAndExpectedNext) {
    main_loop_step(chip_time(8999, 1100));  // frame 899, subframe 9, slot 1, interval 0
    EXPECT_EQ(current_radio_time(), (RadioTime{0, 899, 9, 1, 0}));
    EXPECT_EQ(g.e_subfr, 9);
    EXPECT_EQ(g.e_slot, 1);
    EXPECT_EQ(g.e_int, 1);
    main_loop_step(chip_time(8999, 1800));
    EXPECT_EQ(current_radio_time(), (RadioTime{0, 899, 9, 1, 1}));
    EXPECT_EQ(g.e_subfr, 0);
    EXPECT_EQ(g.e_slot, 0);
    EXPECT_EQ(g.e_int, 0);
}

TEST_F(TimeBase, HyperframeCountsAndWraps) {
    // Four passes through (0,0,0,0): hyperframe 1, 2, 3, then 0.
    for (int hf = 1; hf <= 4; hf++) {
        main_loop_step(chip_time(8999, 1100));  // the last slot of the hyperframe
        main_loop_step(chip_time(8999, 1800));
        EXPECT_EQ(current_radio_time(), (RadioTime{(hf - 1) % 4, 899, 9, 1, 1}));
        main_loop_step(chip_time(0, 10));  // (0,0,0,0)
        EXPECT_EQ(g.g_hframe, hf % 4);
        main_loop_step(chip_time(0, 800));
        EXPECT_EQ(g.g_hframe, hf % 4);
    }
}

TEST_F(TimeBase, HyperframeDoesNotSlipWhenItsFirstEventIsLostOrSwallowed) {
    main_loop_step(chip_time(8999, 1100));
    main_loop_step(chip_time(8999, 1800));
    EXPECT_EQ(current_radio_time(), (RadioTime{0, 899, 9, 1, 1}));
    // (0,0,0,0) is lost: the first event of the new hyperframe is interval 1.
    main_loop_step(chip_time(0, 300));
    main_loop_step(chip_time(0, 800));
    EXPECT_EQ(current_radio_time(), (RadioTime{1, 0, 0, 0, 1}));
    main_loop_step(chip_time(0, 1100));
    EXPECT_EQ(g.g_hframe, 1);

    main_loop_step(chip_time(8999, 1100));
    main_loop_step(chip_time(8999, 1800));
    EXPECT_EQ(g.g_hframe, 1);
    // (0,0,0,0) is swallowed.
    g.g_qphy_time_err_gen = 1;
    main_loop_step(chip_time(0, 100));
    EXPECT_EQ(g.is_mainloop_flag_int, 0);
    main_loop_step(chip_time(0, 800));
    EXPECT_EQ(current_radio_time(), (RadioTime{2, 0, 0, 0, 1}));
}

TEST_F(TimeBase, SwallowedEventsStillTick) {
    g.g_qphy_time_err_gen = 3;
    main_loop_step(chip_time(10, 100));
    main_loop_step(chip_time(10, 800));
    main_loop_step(chip_time(10, 1100));
    EXPECT_EQ(g.g_qphy_time_err_gen, 0);
    EXPECT_EQ(fx.hooks.ticks, 2);
    EXPECT_EQ(current_radio_time(), (RadioTime{0, 0, 0, 0, 0}));  // nothing taken
    main_loop_step(chip_time(10, 1800));
    EXPECT_EQ(g.is_mainloop_flag_int, 1);
    EXPECT_EQ(current_radio_time(), (RadioTime{0, 1, 0, 1, 1}));
}

TEST_F(TimeBase, TickInEveryStateNoChainsUnlessStarted) {
    for (int state = PHY_STATE_IDLE; state <= PHY_STATE_STARTED; state++) {
        reset_phy_global();
        g.System_State = state;
        fx.hooks.ticks = 0;
        fx.hooks.slots.clear();
        fx.chains.rx.clear();
        main_loop_step(chip_time(20, 50));
        main_loop_step(chip_time(20, 750));
        EXPECT_EQ(fx.hooks.ticks, 1) << state;
        EXPECT_EQ(g.flg_int, 0);
        EXPECT_EQ(fx.hooks.slots.size(), state == PHY_STATE_STARTED ? 2u : 0u);
        EXPECT_EQ(fx.chains.rx.size(), state == PHY_STATE_STARTED ? 2u : 0u);
        EXPECT_EQ(current_radio_time(), (RadioTime{0, 2, 0, 0, 1}));  // positions are kept
    }
}

TEST_F(TimeBase, StepOrderAndServedPositions) {
    std::vector<std::string> order;
    fx.hooks.order = &order;
    fx.chains.order = &order;
    g.System_State = PHY_STATE_STARTED;
    main_loop_step(chip_time(0, 100));      // interval 0 of slot 0 of subframe 0, frame 0
    main_loop_step(chip_time(8999, 1800));  // interval 1 of slot 1 of subframe 9, frame 899
    EXPECT_EQ(order, (std::vector<std::string>{"rx", "slot", "tx", "rx", "slot", "tx"}));
    ASSERT_EQ(fx.chains.rx.size(), 2u);
    // The first event advanced the hyperframe to 1.
    EXPECT_EQ(fx.chains.rx[0], (RadioTime{0, 899, 9, 1, 0}));
    EXPECT_EQ(fx.hooks.slots[0], (RadioTime{1, 0, 0, 0, 0}));
    EXPECT_EQ(fx.chains.tx[0], (RadioTime{1, 0, 0, 0, 0}));
    EXPECT_EQ(fx.chains.rx[1], (RadioTime{1, 899, 9, 1, 1}));
    EXPECT_EQ(fx.hooks.slots[1], (RadioTime{1, 899, 9, 1, 1}));
    EXPECT_EQ(fx.chains.tx[1], (RadioTime{2, 0, 0, 0, 1}));
}

TEST_F(TimeBase, SkippedPositionsAreDisarmed) {
    g.System_State = PHY_STATE_STARTED;
    // Expect (subframe 3, slot 1, interval 0): take interval 0 and 1 of subframe 3 slot 0.
    main_loop_step(chip_time(3, 100));
    main_loop_step(chip_time(3, 800));
    ASSERT_EQ(g.e_subfr, 3);
    ASSERT_EQ(g.e_slot, 1);
    ASSERT_EQ(g.e_int, 0);
    main_loop_step(chip_time(3, 1300));  // interval 0 of subframe 3 slot 1 is lost
    fx.log.lines.clear();
    arm_all();
    // Found (subframe 4, slot 0, interval 1).
    main_loop_step(chip_time(4, 800));
    // Transmit: subframe 3 slot 1 (entry 3) and subframe 4 slot 0 (entry 0) disarmed.
    EXPECT_EQ(tx_armed(3), 0);
    EXPECT_EQ(tx_armed(0), 0);
    EXPECT_EQ(tx_armed(1), 5);
    EXPECT_EQ(tx_armed(2), 5);
    // Receive: subframe 3 slot 0 (entry 2) and subframe 3 slot 1 (entry 3) disarmed.
    EXPECT_EQ(rx_armed(2), 0);
    EXPECT_EQ(rx_armed(3), 0);
    EXPECT_EQ(rx_armed(0), 58);
    EXPECT_EQ(rx_armed(1), 58);
    EXPECT_EQ(g.e_subfr, 4);
    EXPECT_EQ(g.e_slot, 1);
    EXPECT_EQ(g.e_int, 0);
    // The disarming prints nothing; the two intervals the poll found passed are said.
    EXPECT_EQ(fx.log.lines,
              (std::vector<std::string>{"sample=800 lost int=1\n", "sample=800 lost int=0\n"}));
}

// A stall of the loop (a late thread, a console line, the kernel) ends anywhere: every
// interval whose window passed unpolled is said lost, and the interval whose window the poll
// is in is taken, with its tick when it is interval 0.
TEST_F(TimeBase, StallsOfEachShapeLoseTheIntervalsTheyPassAndSayEach) {
    struct Stall {
        const char* what;
        bool interval_1_taken;  // before the stall: interval 0 of slot 20 taken, and interval 1?
        int cnt_subfr;          // the poll after the stall
        int sample;
        int sel;  // the interval taken by that poll, -1 none
        int ticks;
        std::vector<std::string> lines;
        RadioTime served;  // the position of the event taken
    };
    const Stall stalls[] = {
        {"within the gap before interval 1", false, 10, 600, -1, 0, {}, {}},
        {"over interval 1 into its lost range",
         false,
         10,
         960,
         -1,
         0,
         {"sample=960 lost int=1\n"},
         {}},
        {"over interval 1 into interval 0's window",
         false,
         10,
         1100,
         0,
         1,
         {"sample=1100 lost int=1\n"},
         {0, 1, 0, 1, 0}},
        {"over interval 1 past interval 0's window",
         false,
         10,
         1300,
         -1,
         0,
         {"sample=1300 lost int=1\n", "sample=1300 lost int=0\n"},
         {}},
        {"over interval 1 and interval 0 into interval 1's window",
         false,
         10,
         1800,
         1,
         0,
         {"sample=1800 lost int=1\n", "sample=1800 lost int=0\n"},
         {0, 1, 0, 1, 1}},
        {"over interval 0 into its lost range",
         true,
         10,
         1300,
         -1,
         0,
         {"sample=1300 lost int=0\n"},
         {}},
        {"over interval 0 into interval 1's window",
         true,
         10,
         1800,
         1,
         0,
         {"sample=1800 lost int=0\n"},
         {0, 1, 0, 1, 1}},
        {"over interval 0 and interval 1 into the next interval 0's window",
         true,
         11,
         100,
         0,
         1,
         {"sample=100 lost int=0\n", "sample=100 lost int=1\n"},
         {0, 1, 1, 0, 0}},
        {"a whole second",
         true,
         20,
         800,
         1,
         0,
         {"sample=800 lost 39 intervals\n"},
         {0, 2, 0, 0, 1}},
    };
    for (const Stall& st : stalls) {
        SCOPED_TRACE(st.what);
        reset_phy_global();
        fx.hooks.ticks = 0;
        fx.hooks.slots.clear();
        g.System_State = PHY_STATE_STARTED;
        main_loop_step(chip_time(10, 100));  // interval 0 of slot 20 (frame 1, subframe 0, slot 0)
        if (st.interval_1_taken)
            main_loop_step(chip_time(10, 800));
        const int ticks = fx.hooks.ticks;
        const size_t slots = fx.hooks.slots.size();
        fx.log.lines.clear();
        main_loop_step(chip_time(st.cnt_subfr, st.sample));
        EXPECT_EQ(g.is_mainloop_flag_int, st.sel >= 0 ? 1 : 0);
        EXPECT_EQ(fx.hooks.ticks - ticks, st.ticks);
        EXPECT_EQ(fx.log.lines, st.lines);
        if (st.sel >= 0) {
            EXPECT_EQ(fx.hooks.slots.size(), slots + 1);
            if (fx.hooks.slots.size() == slots + 1) {
                EXPECT_EQ(fx.hooks.slots.back(), st.served);
            }
        } else {
            EXPECT_EQ(fx.hooks.slots.size(), slots);
        }
        // The loop goes on from there with no further loss.
        fx.log.lines.clear();
        for (int i = 0; i < 60; i++) {
            int t = 2 * st.cnt_subfr * 1000 + st.sample + 40 * (i + 1);
            main_loop_step(chip_time(t / 2000, t % 2000));
        }
        EXPECT_TRUE(fx.log.lines.empty()) << fx.log.lines.front();
    }
}

// A timer that goes back (the chip restarted under the loop) starts the expectation again from
// the poll, as a first poll would: the window it lands in is taken, nothing is said lost.
TEST_F(TimeBase, TimerThatGoesBackStartsTheExpectationAgain) {
    main_loop_step(chip_time(500, 100));
    main_loop_step(chip_time(500, 800));
    fx.log.lines.clear();
    const int ticks = fx.hooks.ticks;
    main_loop_step(chip_time(3, 1100));
    EXPECT_EQ(g.is_mainloop_flag_int, 1);
    EXPECT_EQ(current_radio_time(), (RadioTime{1, 0, 3, 1, 0}));  // counted as a new hyperframe
    EXPECT_EQ(fx.hooks.ticks, ticks + 1);
    main_loop_step(chip_time(3, 1800));
    EXPECT_EQ(g.is_mainloop_flag_int, 1);
    EXPECT_TRUE(fx.log.lines.empty()) << fx.log.lines.front();
}

TEST_F(TimeBase, StallsOfTheWholeRingOrOfWholeFramesDisarmEveryEntry) {
    struct Stall {
        int cnt_subfr;
        int sample;
        const char* what;
    };
    // Expected: frame 0, subframe 3, slot 1, interval 0.
    const Stall stalls[] = {
        {5, 1100, "four slots: the ring once round"},
        {6, 100, "five slots"},
        {13, 1100, "one frame: the expected position a frame late"},
        {26, 1100, "two frames and six slots"},
    };
    for (const Stall& st : stalls) {
        SCOPED_TRACE(st.what);
        reset_phy_global();
        g.System_State = PHY_STATE_STARTED;
        main_loop_step(chip_time(3, 100));
        main_loop_step(chip_time(3, 800));
        arm_all();
        main_loop_step(chip_time(st.cnt_subfr, st.sample));
        ASSERT_EQ(g.is_mainloop_flag_int, 1);
        for (int e = 0; e < kNumTableEntry; e++) {
            EXPECT_EQ(tx_armed(e), 0) << e;
            EXPECT_EQ(rx_armed(e), 0) << e;
        }
    }
}

TEST_F(TimeBase, StepThatWaitedOnTheMutexWhileThePhyStoppedServesNothing) {
    g.System_State = PHY_STATE_STARTED;
    main_loop_step(chip_time(3, 100));
    ASSERT_EQ(fx.hooks.slots.size(), 1u);
    // The event is detected while started; "mi" makes the PHY idle before the step holds the
    // mutex.
    g.flg_int = 1;
    g.System_State = PHY_STATE_IDLE;
    {
        MwLockGuard lock(g_qphy_mutex);
        serve_interval_event();
    }
    EXPECT_EQ(g.flg_int, 0);
    EXPECT_EQ(fx.hooks.slots.size(), 1u);
    EXPECT_EQ(fx.chains.rx.size(), 1u);
    EXPECT_EQ(fx.chains.tx.size(), 1u);
}

TEST_F(TimeBase, StatusLinesAtFrameStart) {
    g.System_State = PHY_STATE_STARTED;
    g.RF_Info.tx_gain = 20;
    g.RF_Info.offset_txp = 3;
    main_loop_step(chip_time(50, 100));
    ASSERT_EQ(fx.log.lines.size(), 2u);
    EXPECT_EQ(fx.log.lines[0],
              "DL::tx(p: 23, g:20), rx(p:  0, g: 0, l:-23), mod(2), cr(0.000), snr(0.00), "
              "bler(-1.00e+00, 0/0) \r\n");
    EXPECT_EQ(fx.log.masks[0], PHY_ESS);
    EXPECT_EQ(
        fx.log.lines[1].rfind("UL::tx(p:  0, g:-3), rx(p:  0, g: 0, l:  0), mod(2), cr(0.0)", 0),
        0u)
        << fx.log.lines[1];
    main_loop_step(chip_time(50, 800));
    EXPECT_EQ(fx.log.lines.size(), 2u);
}
