#include <gtest/gtest.h>

#include "mw_timer.h"
#include "support/ddc_test_support.h"

namespace {

class DdcTimerTest : public DdcTest {
protected:
    uint32_t Entries() { return MwTimer::Instance()->GetEntryCount(); }
    // Walks ticks and serves what reached the queue: the expiries served.
    int TicksServed(int n) {
        Ticks(n);
        return ServeAll();
    }
};

TEST_F(DdcTimerTest, StartWhileRunningLeavesOneTimer) {
    const uint32_t base = Entries();
    ddc_->start_T3450(__func__, __LINE__);
    MwTimerData* first = ddc_->T3450_timer;
    ddc_->start_T3450(__func__, __LINE__);
    EXPECT_NE(ddc_->T3450_timer, nullptr);
    EXPECT_EQ(Entries(), base + 1);
    (void)first;
    // One expiry, after 3000 ms (60 ticks).
    EXPECT_EQ(TicksServed(59), 0);
    EXPECT_EQ(TicksServed(1), 1);
    EXPECT_EQ(TicksServed(100), 0);
    EXPECT_EQ(Entries(), base);
}

// A second set-up start stops the first: one request chain only.
TEST_F(DdcTimerTest, CaSetupStartStopsTheRunningOne) {
    const uint32_t base = Entries();
    ddc_->start_T_CA_SETUP();
    Ticks(50);
    ddc_->start_T_CA_SETUP();
    EXPECT_EQ(Entries(), base + 1);
    EXPECT_EQ(TicksServed(99), 0);
    EXPECT_EQ(TicksServed(1), 1);
    // The expiry sent its request and started the next one.
    EXPECT_EQ(Entries(), base + 1);
    ddc_->stop_T_CA_SETUP(__func__, __LINE__);
    EXPECT_EQ(TicksServed(100), 0);
    EXPECT_EQ(Entries(), base);
}

// The expired one-shot timer's handle lives in its expiry block, back in the pool once handled:
// the stop only logs it and must not stop whichever timer took that block since.
TEST_F(DdcTimerTest, StopAfterExpiryNeverStopsTheTimerNowHoldingItsBlock) {
    const uint32_t base = Entries();
    ddc_->T3410_timeout = 3000;
    ddc_->start_T3410(__func__, __LINE__);
    MwTimerData* old = ddc_->T3410_timer;
    // The expiry is taken from the queue and its block goes back to the pool while the handle
    // is still kept (the session's handler, which would clear it, does not run here).
    Ticks(60);
    MwMsgBlock* expiry = nullptr;
    ASSERT_EQ(ddc_->Getq(expiry), 0);
    ddc_->NoteTimerExpiry(expiry);
    expiry->Release();
    EXPECT_NE(ddc_->m_timer_expired & DDC_TMR_T3410, 0u);
    // Another task's timer comes to hold the freed entry.
    MwTimerData* other = nullptr;
    for (int i = 0; i < 40000 && other != old; i++) {
        if (other != nullptr)
            pdcp_.StopTimer(other);
        other = pdcp_.StartTimer(0x6001, 1000, nullptr, 1);
        ASSERT_NE(other, nullptr);
    }
    ASSERT_EQ(other, old) << "the freed entry was never taken again";
    DdcOutputCapture out;
    ddc_->stop_T3410(__func__, __LINE__);
    EXPECT_TRUE(out.Contains("stop_T3410] T=")) << out.Text();
    EXPECT_TRUE(out.Contains("is_timeout=1")) << out.Text();
    EXPECT_EQ(ddc_->T3410_timer, nullptr);
    // The other timer still runs: its expiry comes.
    EXPECT_EQ(Entries(), base + 1);
    Ticks(20);
    EXPECT_EQ(pdcp_.Count(), 1u);
    pdcp_.Drain();
    // A start after an expiry stops nothing either.
    ddc_->start_T3451(__func__, __LINE__);
    EXPECT_EQ(TicksServed(60), 1);
    other = pdcp_.StartTimer(0x6001, 1000, nullptr, 1);
    ddc_->start_T3451(__func__, __LINE__);
    EXPECT_EQ(ddc_->m_timer_expired & DDC_TMR_T3451, 0u);
    EXPECT_EQ(Entries(), base + 2);
    ddc_->stop_T3451(__func__, __LINE__);
    pdcp_.StopTimer(other);
    EXPECT_EQ(Entries(), base);
}

// An expiry that was already queued when its timer was stopped is no longer current: it marks
// nothing (the new timer of that name keeps running).
TEST_F(DdcTimerTest, ExpiryOfAStoppedTimerMarksNothing) {
    ddc_->start_T3450(__func__, __LINE__);
    Ticks(60);
    ddc_->stop_T3450(__func__, __LINE__);
    ddc_->start_T3450(__func__, __LINE__);
    EXPECT_EQ(ServeAll(), 1);
    EXPECT_EQ(ddc_->m_timer_expired & DDC_TMR_T3450, 0u);
    DdcOutputCapture out;
    ddc_->stop_T3450(__func__, __LINE__);
    EXPECT_FALSE(out.Contains("is_timeout=1")) << out.Text();
}

TEST_F(DdcTimerTest, StopsWithoutATimerOnlyLog) {
    DdcOutputCapture out;
    ddc_->stop_T3450(__func__, __LINE__);
    ddc_->stop_T_ECHO(__func__, __LINE__);
    ddc_->stop_T_SVC_ECHO(nullptr, __func__, __LINE__);
    EXPECT_TRUE(out.Contains("stop_T3450] T3450_timer=NULL (")) << out.Text();
    ddc_->stop_T3410(__func__, __LINE__);
    EXPECT_TRUE(out.Contains("stop_T3410] T=NULL (")) << out.Text();
    EXPECT_TRUE(out.Contains("TECHO_timer=NULL")) << out.Text();
    EXPECT_TRUE(out.Contains("obj->TECHO_timer=NULL")) << out.Text();
}

// Periodic timers keep their handle while they run and are always stopped.
TEST_F(DdcTimerTest, EchoTimerIsPeriodicAndStopsAfterExpiries) {
    const uint32_t base = Entries();
    ddc_->start_T_ECHO();
    EXPECT_EQ(TicksServed(100), 1);
    EXPECT_EQ(TicksServed(100), 1);
    DdcOutputCapture out;
    ddc_->stop_T_ECHO(__func__, __LINE__);
    EXPECT_TRUE(out.Contains("stop TECHO_timer=")) << out.Text();
    EXPECT_TRUE(out.Contains("is_timeout=1")) << out.Text();
    EXPECT_EQ(TicksServed(200), 0);
    EXPECT_EQ(Entries(), base);
}

// The device-side timers: T3410 is not started without a duration, T3411 carries the meters.
TEST_F(DdcTimerTest, DeviceSideTimers) {
    const uint32_t base = Entries();
    DdcOutputCapture out;
    ddc_->start_T3410(__func__, __LINE__);
    EXPECT_EQ(ddc_->T3410_timer, nullptr);
    EXPECT_TRUE(out.Contains("start_T3410] timeout=0")) << out.Text();
    ddc_->T3410_timeout = 27000;
    ddc_->start_T3410(__func__, __LINE__);
    EXPECT_EQ(ddc_->t3410_try_count, 1);
    ddc_->start_T3411(4, __func__, __LINE__);
    EXPECT_EQ(ddc_->T3411_timer->GetParam().val[0], 4u);
    ddc_->start_T3402(__func__, __LINE__);
    ddc_->start_callback_est_cnf(1000);
    EXPECT_EQ(Entries(), base + 4);
    EXPECT_EQ(TicksServed(20), 1);
    ddc_->ResetTimer();
    EXPECT_EQ(Entries(), base);
    EXPECT_EQ(ddc_->cbEstCnf_timer, nullptr);
}

}  // namespace
