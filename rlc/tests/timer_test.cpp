#include <gtest/gtest.h>

#include <pthread.h>

#include <vector>

#include "mw_timer.h"
#include "rlc_entity.h"
#include "rlc_timer.h"
#include "support/rlc_test_support.h"

namespace {

// The timer service is walked one tick at a time in the test's thread.
class RlcTimerTest : public RlcTest {};

struct TickingEntity : RlcEntity {
    void decrease_discard_timeout() override { ticks++; }
    int ticks = 0;
};

TEST_F(RlcTimerTest, DiscardTimerTicksEveryEntityOncePerSecond) {
    RlcRntiContext* ctxt = AddContext(0x11);
    auto* e = AddEntity<TickingEntity>(ctxt, 3, rlc_config_type_am);
    rlc_->m_timerInterface->start_discard_timer();
    ASSERT_NE(rlc_->m_timer_discard, nullptr);
    Ticks(19);
    EXPECT_EQ(ServeAll(), 0);
    Ticks(1);
    EXPECT_EQ(ServeAll(), 1);
    EXPECT_EQ(e->ticks, 1);
    Ticks(20);
    ServeAll();
    EXPECT_EQ(e->ticks, 2);
}

// A released context takes its timers with it: no expiry of them arrives afterwards.
TEST_F(RlcTimerTest, ContextTimersStopWithTheContext) {
    RlcRntiContext* ctxt = AddContext(0x12);
    MwTimerParam param = {};
    ctxt->_reest_pdu_noti_timer = rlc_->StartTimer(RLC_TIMER_REEST_PDU_NOTI, 500, &param, 1);
    ctxt->_retxBSR_timer = rlc_->StartTimer(RLC_TIMER_RETX_BSR, 100, &param, 1);
    ctxt->_sps_timer[3] = rlc_->StartTimer(RLC_TIMER_LAST_SPS_RSC, 100, &param, 1);
    ASSERT_NE(ctxt->_reest_pdu_noti_timer, nullptr);
    EXPECT_EQ(rlc_->DeleteRntiContext(0x12, 0), 0);
    Ticks(30);
    EXPECT_EQ(ServeAll(), 0);
}

// The re-establishment notification timer that found no entry starts at the next discard tick:
// data that waited while the entities were suspended is still announced.
TEST_F(RlcTimerTest, ReestablishmentNotificationThatFoundNoEntryStartsAtTheDiscardTick) {
    RlcRntiContext* ctxt = AddContext(0x13);
    AddBuffStat(ctxt, 1);
    ctxt->increase_buff_stat(1, rlc_pdu__data_type_newtx, 1, 40, 0, 0, __func__, __LINE__);
    {
        RlcBlockHoard hoard(0);
        ctxt->start_reest_pdu_noti_timer();
    }
    EXPECT_EQ(ctxt->_reest_pdu_noti_timer, nullptr) << "no entry";
    ctxt->timeout_discard_timer();
    ASSERT_NE(ctxt->_reest_pdu_noti_timer, nullptr);
    mac_.Drain();
    Ticks(10);
    ServeAll();
    std::vector<MwMsgBlock*> got = mac_.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->GetMsgID(), RLC_MAC_PDU_NOTI_REQ);
    for (MwMsgBlock* m : got)
        m->Release();
    ctxt->timeout_discard_timer();
    EXPECT_EQ(ctxt->_reest_pdu_noti_timer, nullptr) << "started once";
}

TEST_F(RlcTimerTest, UnknownTimerIdIsReleased) {
    RlcOutputCapture out;
    rlc_->ProcessMblk(MakeBlock(Bytes(8, 0), 0x62FF));
    EXPECT_TRUE(out.Contains("msgId=0x62ff"));
}

// Every message is handled under the PHY mutex.
TEST_F(RlcTimerTest, ServiceHoldsThePhyMutex) {
    struct Probe : RlcEntity {
        void rcv_pdu_ind(MwMsgBlock* mblk) override {
            locked = pthread_mutex_trylock(mutex->Handle()) != 0;
            if (!locked)
                mutex->UnLock();
            mblk->Release();
        }
        MwMutex* mutex = nullptr;
        bool locked = false;
    };
    RlcRntiContext* ctxt = AddContext(0x13);
    auto* probe = AddEntity<Probe>(ctxt, 3, rlc_config_type_am);
    probe->mutex = &phy_mutex_;
    uint8_t pdu[4] = {1, 2, 3, 4};
    rlc_->snd_mac_rlc_pdu_ind(2, 0x13, 0, 3, pdu, 4);
    EXPECT_EQ(rlc_->Service(), 0);
    EXPECT_TRUE(probe->locked);
    EXPECT_EQ(rlc_->Service(), -1);  // nothing queued
}

}  // namespace
