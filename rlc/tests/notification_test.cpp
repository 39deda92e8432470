/*
 * Tests how bytes booked in a context's buffer status become notifications to the MAC. Bookings
 * change the size of a channel's group, and a notification carries that whole size rather than the
 * bytes just added. The fixture puts lcid 1 and 3 into one context, and draining the MAC's queue
 * shows what was announced. Delayed announcements run on a timer: Ticks lets the time pass and
 * ServeAll lets the RLC task handle the expiry, so a test needs both, in this order, before it
 * looks at the queue.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mw_timer.h"
#include "rlc_entity.h"
#include "rlc_mac.h"
#include "rlc_timer.h"
#include "support/rlc_test_support.h"

namespace {

class NotificationTest : public RlcTest {
protected:
    void SetUp() override {
        RlcTest::SetUp();
        ctxt_ = AddContext(0x2C);
        e1_ = AddEntity<RlcEntity>(ctxt_, 1, rlc_config_type_am);
        e3_ = AddEntity<RlcEntity>(ctxt_, 3, rlc_config_type_am);
    }
    // The lengths of the notifications sent to the MAC since the last call.
    std::vector<uint32_t> Notified() {
        std::vector<uint32_t> out;
        // TakeAll hands the blocks over, so they are released here. The length is copied first
        // because the record lives inside the block.
        for (MwMsgBlock* m : mac_.TakeAll()) {
            EXPECT_EQ(m->GetMsgID(), RLC_MAC_PDU_NOTI_REQ);
            auto* n = static_cast<rlc_mac_pdu_noti_req_t*>(m->GetParam());
            EXPECT_EQ(n->rnti, 0x2C);
            EXPECT_EQ(n->mpdu_type, 0);
            out.push_back(n->pdu_leng);
            m->Release();
        }
        return out;
    }
    // Books one PDU of size bytes, by default with a notification, and then checks that the
    // group's sums still match its channels.
    void Book(uint8_t lcid, uint8_t type, uint32_t size, uint8_t noti = 1) {
        ctxt_->increase_buff_stat(lcid, type, 1, size, noti, 0, __func__, __LINE__);
        ExpectGroupSums(ctxt_);
    }
    RlcRntiContext* ctxt_ = nullptr;
    RlcEntity* e1_ = nullptr;
    RlcEntity* e3_ = nullptr;
};

TEST_F(NotificationTest, EveryBookingInTellsTheWholeGroupSize) {
    Book(1, rlc_pdu__data_type_newtx, 40);
    EXPECT_EQ(Notified(), std::vector<uint32_t>{40});
    Book(1, rlc_pdu__data_type_newtx, 50);
    EXPECT_EQ(Notified(), std::vector<uint32_t>{90});
    // A STATUS trigger and a retransmission on another channel of the group.
    Book(3, rlc_pdu__data_type_control, 4);
    // The group held 90 bytes, so the 4 of the STATUS make 94 and the 6 of the retransmission make
    // 100. The kind of data does not matter to the announced length.
    Book(3, rlc_pdu__data_type_retx, 6);
    EXPECT_EQ(Notified(), (std::vector<uint32_t>{94, 100}));
    // Booking out never notifies; a booking without notification neither.
    ctxt_->decrease_buff_stat(1, rlc_pdu__data_type_newtx, 1, 40, 0, __func__, __LINE__);
    // The group now holds 100 - 40 + 7 = 67 bytes, so the silence asserted next does not come from
    // an empty group.
    Book(1, rlc_pdu__data_type_newtx, 7, 0);
    EXPECT_TRUE(Notified().empty());
    ExpectGroupSums(ctxt_);
}

TEST_F(NotificationTest, SuspendedChannelIsBookedButNotAnnounced) {
    e1_->is_suspend = 1;
    Book(1, rlc_pdu__data_type_newtx, 40);
    Book(1, rlc_pdu__data_type_newtx, 10);
    EXPECT_TRUE(Notified().empty());
    // Suspension holds back the notification and not the booking: 40 + 10 bytes are in the group.
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 50u);
    // The other channel of the group announces everything buffered.
    Book(3, rlc_pdu__data_type_newtx, 5);
    // 50 bytes of the suspended lcid 1 plus the 5 of lcid 3.
    EXPECT_EQ(Notified(), std::vector<uint32_t>{55});
}

TEST_F(NotificationTest, InvalidBookingsBookAndSendNothing) {
    // Each row breaks one rule: a channel above the on-demand maximum of 4, a size of zero, or a
    // type just below or above the accepted ones.
    struct Case {
        uint8_t lcid;
        uint8_t type;
        uint32_t size;
        const char* line;
    } cases[] = {{5, rlc_pdu__data_type_newtx, 10, "lc_id=5(ondemand_max=4)"},
                 {9, rlc_pdu__data_type_newtx, 10, "lc_id=9"},
                 {1, rlc_pdu__data_type_newtx, 0, "size=0"},
                 {1, 0, 10, "type=0 abnormal"},
                 {1, 4, 10, "type=4 abnormal"}};
    for (const Case& c : cases) {
        RlcOutputCapture out;
        Book(c.lcid, c.type, c.size);
        EXPECT_TRUE(out.Contains(c.line)) << c.line;
    }
    EXPECT_TRUE(Notified().empty());
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 0u);
    EXPECT_EQ(ctxt_->lcg_bcch.get_size(), 0u);
}

TEST_F(NotificationTest, ReestablishmentTimerAnnouncesWhatWaitedOnce) {
    e1_->is_suspend = 1;
    Book(1, rlc_pdu__data_type_newtx, 33);
    EXPECT_TRUE(Notified().empty());
    // Clearing the flag announces nothing by itself. The 33 bytes wait for the timer.
    e1_->is_suspend = 0;
    ctxt_->start_reest_pdu_noti_timer();
    ASSERT_NE(ctxt_->_reest_pdu_noti_timer, nullptr);
    // A tick is 50 ms, so nine of them reach 450 ms and no expiry is queued yet.
    Ticks(9);
    EXPECT_EQ(ServeAll(), 0);
    Ticks(1);  // 500 ms
    EXPECT_EQ(ServeAll(), 1);
    EXPECT_EQ(Notified(), std::vector<uint32_t>{33});
    // The timer runs once. Its handler clears both the pointer and the start time, and the 20
    // further ticks below bring no second expiry.
    EXPECT_EQ(ctxt_->_reest_pdu_noti_timer, nullptr);
    EXPECT_EQ(ctxt_->_reest_pdu_noti_start_time, 0u);
    Ticks(20);
    EXPECT_EQ(ServeAll(), 0);
    EXPECT_TRUE(Notified().empty());
}

TEST_F(NotificationTest, ReestablishmentTimerWithEmptyGroupSendsNothing) {
    ctxt_->start_reest_pdu_noti_timer();
    Ticks(10);
    // The expiry is still served and counted, but a group of zero bytes gives nothing to announce.
    EXPECT_EQ(ServeAll(), 1);
    EXPECT_TRUE(Notified().empty());
}

TEST_F(NotificationTest, RestartedTimerLeavesOnlyTheNewOneCurrent) {
    Book(1, rlc_pdu__data_type_newtx, 8, 0);
    ctxt_->start_reest_pdu_noti_timer();
    MwTimerData* first = ctxt_->_reest_pdu_noti_timer;
    Ticks(5);
    ctxt_->start_reest_pdu_noti_timer();
    EXPECT_NE(ctxt_->_reest_pdu_noti_timer, first);
    // The handler compares the timer it is given with the current one. The replaced timer no
    // longer matches, so nothing is sent and the running timer stays in place.
    ctxt_->timeout_reest_pdu_noti(first);  // a stale expiry
    EXPECT_TRUE(Notified().empty());
    EXPECT_NE(ctxt_->_reest_pdu_noti_timer, nullptr);
    // The restart counts from zero: the 5 ticks before it do not shorten the new 500 ms.
    Ticks(10);
    ServeAll();
    EXPECT_EQ(Notified(), std::vector<uint32_t>{8});
}

TEST_F(NotificationTest, TimerOfAReleasedContextIsIgnored) {
    Book(1, rlc_pdu__data_type_newtx, 8, 0);
    ctxt_->start_reest_pdu_noti_timer();
    MwTimerParam param = {};
    param.num = 2;
    param.val[0] = 0x2D;  // no such context
    // This timer expires after one tick, long before the context's own 500 ms one, so the single
    // expiry served below is the one naming the unknown context.
    rlc_->StartTimer(RLC_TIMER_REEST_PDU_NOTI, 50, &param, 1);
    Ticks(1);
    EXPECT_EQ(ServeAll(), 1);
    EXPECT_TRUE(Notified().empty());
}

TEST_F(NotificationTest, ArqFailureRebooksTheLastStatusSize) {
    Book(3, rlc_pdu__data_type_control, 6, 0);
    ctxt_->decrease_buff_stat(3, rlc_pdu__data_type_control, 1, 6, 0, __func__, __LINE__);
    EXPECT_EQ(ctxt_->pbuff_stat[3]->get_control_pdu_count(), 0u);
    // The argument 1 reports a failed delivery and 0 an acknowledged one. On failure the 6 bytes
    // last booked out come back as one pending control PDU.
    ctxt_->update_control_pdu_size(1);
    EXPECT_EQ(ctxt_->pbuff_stat[3]->get_control_pdu_count(), 1u);
    EXPECT_EQ(ctxt_->pbuff_stat[3]->get_control_pdu_size(), 6u);
    EXPECT_TRUE(Notified().empty());  // re-booked without notification
    ExpectGroupSums(ctxt_);
    // While one is pending, a second failure books nothing more.
    ctxt_->update_control_pdu_size(1);
    EXPECT_EQ(ctxt_->lcg_on_demand.control_size, 6u);
    // Sent again and acknowledged: forgotten.
    ctxt_->decrease_buff_stat(3, rlc_pdu__data_type_control, 1, 6, 0, __func__, __LINE__);
    ctxt_->update_control_pdu_size(0);
    ctxt_->update_control_pdu_size(1);
    EXPECT_EQ(ctxt_->pbuff_stat[3]->get_control_pdu_count(), 0u);
    ExpectGroupSums(ctxt_);
}

TEST_F(NotificationTest, DisplayShowsTheMeterMaps) {
    // Both maps are shifted: entry 2 of the first stands for lcid 5 + 2 = 7, and entry 1 of the
    // second for bearer 3 + 1 = 4. The two lines therefore describe the same pair, and unpaired
    // entries print as X.
    ctxt_->_sps_lcid_to_ebid[2] = 4;
    ctxt_->_sps_ebid_to_lcid[1] = 7;
    RlcOutputCapture out;
    ctxt_->show_info(0);
    const std::string text = out.Text();
    EXPECT_NE(text.find(" rlc rnti context"), std::string::npos);
    EXPECT_NE(text.find("        lcid=  5   6   7   8"), std::string::npos);
    EXPECT_NE(text.find(" 33  34 \n"), std::string::npos);
    EXPECT_NE(text.find("lcid -> ebid=  X   X   4   X "), std::string::npos);
    EXPECT_NE(text.find("ebid -> lcid=  X   7   X "), std::string::npos);
    EXPECT_NE(text.find("_reest_pdu_noti_timer=0x00000000"), std::string::npos);
    EXPECT_NE(text.find("ondemand"), std::string::npos);
    out.Clear();
    ctxt_->show_info__summary(0);
    EXPECT_NE(out.Text().find("r=0x02c l=mst [1= 0][3= 0]"), std::string::npos) << out.Text();
}

}  // namespace

namespace {

TEST_F(NotificationTest, ReestablishmentCompleteFromRrcArmsTheNotification) {
    // Booked without notification, so the 21 bytes can reach the MAC only through the timer.
    Book(3, rlc_pdu__data_type_newtx, 21, 0);
    for (uint16_t rnti : {0x2D, 0x2C}) {  // an unknown context, then ours
        MwMsgBlock* mblk =
            MakeBlock({}, RRC_RLC_REESTABLISH_CPLT, sizeof(rrc_rlc_reestablish_cplt_t));
        static_cast<rrc_rlc_reestablish_cplt_t*>(mblk->GetParam())->rnti = rnti;
        rlc_->ProcessMblk(mblk);
    }
    EXPECT_NE(ctxt_->_reest_pdu_noti_timer, nullptr);
    Ticks(10);
    // One expiry for two messages: the one naming the unknown context started no timer.
    EXPECT_EQ(ServeAll(), 1);
    EXPECT_EQ(Notified(), std::vector<uint32_t>{21});
}

}  // namespace
