// The RRC's timers walked tick by tick: durations from the default configuration, starts that
// stop their own running timer, stops of expired timers, expiries that act only on the
// context's current handle, and the time line's RRC columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mw_block_pool.h"
#include "mw_hooks.h"
#include "mw_init.h"
#include "mw_msg_block.h"
#include "mw_print.h"
#include "mw_timer.h"
#include "rrc_durations.h"
#include "rrc_msg6_config.h"
#include "rrc_print.h"
#include "rrc_time_line_stat.h"

namespace {

// Drives a GatewayRrc through simulated time and judges it by its context fields and its printed
// trace. Ticks make timers fire, which only queues expiry messages; Service then handles them.
// Keeping these two steps apart lets a test stop, restart or free something between them: fire
// does the first step alone, walk does both, and walk(0) serves without moving time. The timer
// service, the block pool and gatewaySystemDB are shared by the whole process, so tests remove
// their contexts and TearDown compares the pool with its state at the start.
class RrcTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        rrc_register_print_mask();
        // The tests search the trace for text, so these print classes have to be on before a timer
        // is started.
        MwPrintMask::SetPrintMask(RRC_PRINT_BLK, "TMR", 1);
        MwPrintMask::SetPrintMask(RRC_PRINT_BLK, "TST", 1);
        MwPrintMask::SetPrintMask(RRC_PRINT_BLK, "PRI", 1);
        // The database is a global that other tests may have changed, and the expected durations
        // hold for its default values.
        gatewaySystemDB = GatewaySystemDB();
        free_before = MwMsgBlockPool::Instance()->FreeMsgBlocks();
        testing::internal::CaptureStdout();
        rrc.get_msg6_config("/nonexistent/msg6.conf");  // the defaults
        rrc.InitConfig();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        // Whatever is left runs out and is served.
        walk(2600);
        // rrc is a member and outlives TearDown, so the walk above can still serve its expiries. A
        // block still held after that shows up here as a difference.
        EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), free_before);
    }
    // ms of ticks walked; returns what serving the expiries printed.
    std::string walk(uint32_t ticks) {
        testing::internal::CaptureStdout();
        for (uint32_t i = 0; i < ticks; ++i)
            MwTimer::Instance()->Tick();
        // Handlers may queue further messages, such as the release request that follows an expiry.
        // Looping until Service finds nothing runs such a chain to its end within one walk.
        while (rrc.Service() == 0) {
        }
        return testing::internal::GetCapturedStdout();
    }
    static uint32_t ticks_of(uint32_t ms) { return MwTimer::TicksOf(ms); }
    // Ticks that let the timers of ms fire without serving their expiries.
    static void fire(uint32_t ms) {
        for (uint32_t i = 0; i < ticks_of(ms); ++i)
            MwTimer::Instance()->Tick();
    }
    template <typename F>
    std::string out_of(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    GatewayRrc rrc;
    size_t free_before = 0;
};

TEST_F(RrcTimerTest, DurationsOfTheDefaults) {
    RrcContext* c = rrc.AllocRrcContext(0x11);
    out_of([&] { rrc.start_WF_M7_timer(0x11); });
    EXPECT_EQ(c->m_timeout_WF_M7, 95400u);
    c->m_tier_depth = 1;
    out_of([&] { rrc.start_WF_M7_timer(0x11); });
    // The duration is worked out when the timer starts, so the tier depth has to be set first. One
    // tier deeper adds 32800 ms here. This second start also replaces the timer still running from
    // the first.
    EXPECT_EQ(c->m_timeout_WF_M7, 128200u);
    out_of([&] {
        rrc.start_T330(c);
        rrc.start_T331(c);
        rrc.start_conn_rel_timer(c);
        rrc.start_RelCmd_timer(c);
    });
    // The depth is still 1 here, yet later tests walk the same T330, T331 and connection release
    // times on contexts whose depth they never set.
    EXPECT_EQ(c->m_timeout_T330, 30400u);
    EXPECT_EQ(c->m_timeout_T331, 11400u);
    EXPECT_EQ(c->m_timeout_Rel, 12400u);
    EXPECT_EQ(c->m_timeout_RelCmd, 100000u);
    out_of([&] { rrc.RemoveRrcContext(0x11, 0, __FILE__, __LINE__); });
}

TEST_F(RrcTimerTest, PollRetransmitRoundsToFramesInServiceModeZero) {
    // The message is copied, so changing the poll timer leaves the task's own defaults as they
    // are.
    RrcConnectionConfiguration m6 = *rrc.default_m6();
    m6.m_radioResourceConfigDedicated.srb_ToAddModList.elem.rlc_Config.u.am.t_PollRetransmit = 0;
    // 4 units of 50 ms.
    EXPECT_EQ(rrc_poll_const_info(m6, 0, 10).pollRetx, 1000u);
    // Service mode 1 does no rounding: the 200 ms stay, where mode 0 with ten subframes raised
    // them to 1000.
    EXPECT_EQ(rrc_poll_const_info(m6, 1, 10).pollRetx, 200u);
    // No subframes: no frame to round to, and no division by zero.
    EXPECT_EQ(rrc_poll_const_info(m6, 0, 0).pollRetx, 200u);
    EXPECT_EQ(rrc_poll_const_info(m6, 0, 10).maxRetx, 8u);
    EXPECT_EQ(rrc_poll_const_info(m6, 0, 10).n312, 10u);
}

TEST_F(RrcTimerTest, DdcDurationsAreUnsigned32Bit) {
    EXPECT_EQ(get_wait_for_m6_timeout(0, 1, 7), (7u * 2 + 1) * 1000 + 20000);
    // The sum is 48000 - 1000 + 42000 + 40000 + 420000 = 549000.
    EXPECT_EQ(get_wait_for_m6_timeout(2, 1, 7), 2000u * 3 * 8 - 1000 + 42000 + 40000 + 420000);
    // rach mode 0 at tier 0: (0 + 0 - 1) x 1000 wraps as the gateway computes it.
    EXPECT_EQ(get_wait_for_m6_timeout(0, 0, 3), 0xFFFFFFFFu * 1000u + 20000u);
    EXPECT_EQ(get_m6_ind_timeout(0, 4, 800, 3), 4u * (1600 + 3000));
    // That is 6400 + 6000 + 12800 + 24000 = 49200, against 18400 for the case above with the same
    // 4, 800 and 3.
    EXPECT_EQ(get_m6_ind_timeout(1, 4, 800, 3), 2u * 4 * 800 + 6000 + 4u * 4 * 800 + 24000);
}

TEST_F(RrcTimerTest, CurrentExpiryActsAndAnEarlierStopOnlyLogs) {
    RrcContext* c = rrc.AllocRrcContext(0x22);
    out_of([&] { rrc.start_WF_M7_timer(0x22); });
    ASSERT_NE(c->m_timer_WF_M7, nullptr);
    // One tick short of the duration nothing is printed, and the single tick after it brings the
    // expiry, so the start is held to the exact tick.
    EXPECT_EQ(walk(ticks_of(95400) - 1), "");
    const std::string out = walk(1);
    EXPECT_NE(out.find("timeout_WF_M7_timer] r=0x22\n"), std::string::npos) << out;
    EXPECT_NE(out.find("-> RRC_PDCP_RNTI_RELEASE_REQ r=0x22 l=mst"), std::string::npos) << out;
    // Serving the current expiry clears the handle and the duration, so the context no longer
    // refers to a timer that has ended.
    EXPECT_EQ(c->m_timer_WF_M7, nullptr);
    EXPECT_EQ(c->m_timeout_WF_M7, 0u);

    // M7 arrives after its timer fired but before the expiry is served (a device of its own:
    // the first one's release chain would end it meanwhile).
    out_of([&] { rrc.RemoveRrcContext(0x22, 0, __FILE__, __LINE__); });
    c = rrc.AllocRrcContext(0x22);
    out_of([&] { rrc.start_WF_M7_timer(0x22); });
    testing::internal::CaptureStdout();
    fire(95400);
    // The timer has fired but its handle is still in the context. The stop reports is_timeout=1
    // and clears the handle; the expiry already queued stays in the queue.
    rrc.stop_WF_M7_timer(c);
    std::string stop = testing::internal::GetCapturedStdout();
    EXPECT_NE(stop.find("stop r=0x22 is_timeout=1\n"), std::string::npos) << stop;
    EXPECT_EQ(c->m_timer_WF_M7, nullptr);
    stop = walk(0);
    // The queued expiry brings its own handle (tmr) and finds none in the context (M6=0x0). The
    // two differ, so it is logged and no release request follows.
    EXPECT_NE(stop.find("timeout_WF_M7_timer] r=0x22 M6=0x0 tmr="), std::string::npos) << stop;
    EXPECT_EQ(stop.find("release_req"), std::string::npos) << stop;
    EXPECT_NE(out_of([&] { rrc.stop_WF_M7_timer(c); }).find("m_timer_WF_M7 = NULL"),
              std::string::npos);
    out_of([&] { rrc.RemoveRrcContext(0x22, 0, __FILE__, __LINE__); });
}

TEST_F(RrcTimerTest, RestartStopsTheRunningTimerAndItsQueuedExpiryIsStale) {
    RrcContext* c = rrc.AllocRrcContext(0x33);
    out_of([&] { rrc.start_T330(c); });
    const uint32_t entries = MwTimer::Instance()->GetEntryCount();
    out_of([&] { rrc.start_T330(c); });
    // The count would grow by one if the second start left the first timer running.
    EXPECT_EQ(MwTimer::Instance()->GetEntryCount(), entries);
    std::string out = walk(ticks_of(30400));
    EXPECT_NE(out.find("timeout_T330] r=0x33 to=30400"), std::string::npos) << out;
    EXPECT_NE(out.find("proc_rrc_pdcp_rnti_release_req] r=0x33"), std::string::npos) << out;

    // An expiry queued before the restart finds another handle (a device of its own: the
    // first one's release chain would end it meanwhile).
    out_of([&] { rrc.RemoveRrcContext(0x33, 0, __FILE__, __LINE__); });
    c = rrc.AllocRrcContext(0x33);
    out_of([&] { rrc.start_T330(c); });
    testing::internal::CaptureStdout();
    fire(30400);
    // The restart meets a timer that has already fired, hence is_timeout=1 in its stop line. The
    // context then holds a new handle, and the old expiry, served by walk(0), does not match it.
    rrc.start_T330(c);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("stop_T330] r=0x33 is_timeout=1 timeout=30400"), std::string::npos) << out;
    out = walk(0);
    EXPECT_NE(out.find("timeout_T330] r=0x33 T330=0x"), std::string::npos) << out;
    EXPECT_EQ(out.find("release_req"), std::string::npos) << out;
    // The restarted T330 is still running; removing the context ends it.
    out_of([&] { rrc.RemoveRrcContext(0x33, 0, __FILE__, __LINE__); });
}

TEST_F(RrcTimerTest, AFreedContextTakesItsTimersAndQueuedExpiriesOnlyLog) {
    RrcContext* c = rrc.AllocRrcContext(0x44);
    out_of([&] {
        rrc.start_WF_M7_timer(0x44);
        rrc.start_T330(c);
        rrc.start_T331(c);
        rrc.start_conn_rel_timer(c);
        rrc.start_RelCmd_timer(c);
    });
    const uint32_t entries = MwTimer::Instance()->GetEntryCount();
    out_of([&] { rrc.RemoveRrcContext(0x44, 0, __FILE__, __LINE__); });
    // Each of the five starts above holds one timer entry, and removing the context gives back all
    // five.
    EXPECT_EQ(MwTimer::Instance()->GetEntryCount(), entries - 5);
    EXPECT_EQ(walk(2100), "");

    // Expiry queued, then the device is removed and another takes its C-RNTI.
    c = rrc.AllocRrcContext(0x44);
    out_of([&] { rrc.start_conn_rel_timer(c); });
    testing::internal::CaptureStdout();
    fire(12400);
    rrc.RemoveRrcContext(0x44, 0, __FILE__, __LINE__);
    testing::internal::GetCapturedStdout();
    std::string out = walk(0);
    // The expiry finds its context by C-RNTI. With the device gone the lookup fails, and the
    // handler ends with that log line.
    EXPECT_NE(out.find("GetRrcContext] ctxt null r=0x44"), std::string::npos) << out;
    EXPECT_EQ(out.find("release_req"), std::string::npos) << out;

    c = rrc.AllocRrcContext(0x44);
    out_of([&] { rrc.start_conn_rel_timer(c); });
    testing::internal::CaptureStdout();
    fire(12400);
    rrc.RemoveRrcContext(0x44, 0, __FILE__, __LINE__);
    // The C-RNTI now leads to a different device, so the lookup succeeds. Only the handle
    // comparison (Rel=0x0 against tmr) keeps the old device's expiry from releasing the new one.
    c = rrc.AllocRrcContext(0x44);
    testing::internal::GetCapturedStdout();
    out = walk(0);
    EXPECT_NE(out.find("timeout_conn_rel_timer] r=0x44 Rel=0x0 tmr="), std::string::npos) << out;
    EXPECT_EQ(out.find("release_req"), std::string::npos) << out;
    out_of([&] { rrc.RemoveRrcContext(0x44, 0, __FILE__, __LINE__); });
}

TEST_F(RrcTimerTest, T331ExpiryReleasesTheNamedDeviceOrOnlyLogs) {
    RrcContext* c = rrc.AllocRrcContext(0x55);
    out_of([&] { rrc.start_T331(c); });
    std::string out = walk(ticks_of(11400));
    // T331 runs on one context but releases the device that context names. With m_release_dev_rnti
    // at 0 none is named, and the expiry is only logged.
    EXPECT_NE(out.find("timeout_T331] r=0x55 l=mst rel_dev_rnti=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("release_req"), std::string::npos) << out;
    RrcContext* dev = rrc.AllocRrcContext(0x66);
    c->m_release_dev_rnti = 0x66;
    // The device to release is recorded as a pair, its C-RNTI and its m_made value, both taken
    // from the same context.
    c->m_release_dev_made = dev->m_made;
    out_of([&] { rrc.start_T331(c); });
    out = walk(ticks_of(11400));
    // The request goes to 0x66, the named device, and not to 0x55, on which the timer ran.
    EXPECT_NE(out.find("proc_rrc_pdcp_rnti_release_req] r=0x66"), std::string::npos) << out;
    EXPECT_EQ(c->m_timeout_T331, 0u);
    // The command's device is forgotten once its T331 has ended.
    EXPECT_EQ(c->m_release_dev_rnti, 0);
    out_of([&] {
        rrc.RemoveRrcContext(0x66, 0, __FILE__, __LINE__);
        rrc.RemoveRrcContext(0x55, 0, __FILE__, __LINE__);
    });
}

// A timer the service cannot start leaves the device unsupervised: that is said in red.
TEST_F(RrcTimerTest, ATimerThatCannotStartIsReported) {
    RrcContext* c = rrc.AllocRrcContext(0x6);
    std::vector<MwMsgBlock*> taken;
    // Takes blocks until Assign returns null, which ends the loop. With no MDB_128 block left, the
    // T331 start below fails.
    while (MwMsgBlock* b = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_128, 0, true))
        taken.push_back(b);
    const std::string out = out_of([&] { rrc.start_T331(c); });
    // The blocks have to go back, or the count in TearDown would not match.
    for (MwMsgBlock* b : taken)
        b->Release();
    // The handle stays null after a failed start, so no later expiry or stop can take it for a
    // running timer.
    EXPECT_EQ(c->m_T331, nullptr);
    EXPECT_NE(out.find("start_T331] r=0x6 timer 0x6413 not started"), std::string::npos) << out;
    out_of([&] { rrc.RemoveRrcContext(0x6, 0, __FILE__, __LINE__); });
}

TEST_F(RrcTimerTest, ReAttachTimersAreNeverArmed) {
    RrcContext* c = rrc.AllocRrcContext(0x5);
    out_of([&] { rrc.Start_Timer_Re_Attach(c); });
    EXPECT_NE(out_of([&] {
                  // Re-attachment timers are found by equipment id, not by C-RNTI. An id without a
                  // timer gives -1 and a log line.
                  EXPECT_EQ(rrc.Stop_Timer_Re_Attach(0x99), -1);
              }).find("TIMER_RE_ATTACH is NULL, equip_id=0x99"),
              std::string::npos);
    out_of([&] { rrc.RemoveRrcContext(0x5, 0, __FILE__, __LINE__); });
}

// With re-attach supervision on, a released device with SPS slots gets a timer for its
// equipment; a task that goes takes its running re-attach timers with it.
TEST_F(RrcTimerTest, ReAttachTimersRunForDevicesWithSlotsAndGoWithTheTask) {
    const uint32_t entries = MwTimer::Instance()->GetEntryCount();
    {
        // The inner scope destroys this second task before the entry count is compared at the end
        // of the test.
        GatewayRrc other;
        out_of([&] {
            other.get_msg6_config("/nonexistent/msg6.conf");
            other.InitConfig();
        });
        RrcContext* c = other.AllocRrcContext(0x7, 0x77);
        bool armed = true;
        out_of([&] { armed = other.Start_Timer_Re_Attach(c); });
        EXPECT_FALSE(armed);  // supervision off
        other.m_re_attach_mode = true;
        out_of([&] { armed = other.Start_Timer_Re_Attach(c); });
        EXPECT_FALSE(armed);  // no slots
        RadioBearer* rb = c->AddRadioBearer(5, __func__, __LINE__);
        ASSERT_NE(rb, nullptr);
        // Arming needs both the mode switched on and a bearer with at least one slot group; the
        // two refusals above each lack one of these.
        rb->m_numOfSlotGroup = 1;
        out_of([&] { armed = other.Start_Timer_Re_Attach(c); });
        EXPECT_TRUE(armed);
        EXPECT_EQ(MwTimer::Instance()->GetEntryCount(), entries + 1);
        out_of([&] { other.RemoveRrcContext(0x7, 0, __FILE__, __LINE__); });
    }
    // This serves the fixture's own rrc, as other no longer exists. An entry its destructor left
    // behind would show in the count below.
    walk(1);
    EXPECT_EQ(MwTimer::Instance()->GetEntryCount(), entries);
}

std::string row(const rrc_time_line_stat_t& s, uint32_t bitmap, int type) {
    char buf[4096] = {};
    int len = 0;
    GatewayRrc::print_time_line(s, bitmap, type, buf, &len);
    // print_time_line appends at len and moves it on. It has to equal the text length, so that the
    // next piece can be added right behind.
    EXPECT_EQ(len, static_cast<int>(strlen(buf)));
    return buf;
}

TEST(RrcTimeLine, ColumnsAndTheirPadding) {
    rrc_time_line_stat_t s = {};
    EXPECT_EQ(row(s, RRC_TL_REEST, 0), " = RRC" + std::string(11, ' ') + "=");
    // The RRC label is printed once, in whichever column comes first; the re-establishment column
    // after TX is 17 blanks.
    EXPECT_EQ(row(s, RRC_TL_TX | RRC_TL_REEST, 0),
              " = RRC" + std::string(14, ' ') + std::string(17, ' ') + "=");
    EXPECT_EQ(row(s, RRC_TL_RX, 0), " = RRC" + std::string(6, ' ') + "=");
    // Widths agree across the line types: TX takes 20 characters and RX 12, whether as blanks,
    // titles, names or numbers.
    EXPECT_EQ(row(s, RRC_TL_TX | RRC_TL_RX, 1), " | TX ============== | RX ======");
    EXPECT_EQ(row(s, RRC_TL_RX, 3), " | m5 m7 rst");
    s.tx_message.m6_cnt = 3;
    s.rx_message.m7_cnt = 2;
    s.total_reest.cqi_over_cnt = 12;
    EXPECT_EQ(row(s, RRC_TL_TX | RRC_TL_RX | RRC_TL_REEST, 4),
              " |  3  0     0     0 |  0  2   0 |  12   0   0   0");
    EXPECT_EQ(row(s, 0, 4), "");

    // Each piece stays within the room the line has left.
    char buf[4096];
    memset(buf, 'x', sizeof(buf));
    buf[4075] = '\0';
    int len = 4075;
    GatewayRrc::print_time_line(s, RRC_TL_TX, 4, buf, &len);
    // The TX piece is 20 characters long but only four are written from 4075 on. The terminator
    // lands at 4079, and the x at 4080 shows that nothing went further, although the buffer has
    // 4096 bytes.
    EXPECT_EQ(len, 4079);
    EXPECT_EQ(buf[4079], '\0');
    EXPECT_EQ(buf[4080], 'x');
}

}  // namespace
