// The device table and the App timers' handles, with the timer service driven tick by tick.
#include <gtest/gtest.h>

#include "app.h"
#include "app_print.h"
#include "mw_init.h"
#include "mw_timer.h"

namespace {

// Checks App's device table and timer handles by calling App directly and reading its public
// fields, with no socket involved. Table tests address entries by index, so they rely on a fresh
// App whose additions fill the table from entry 0 upward; releasing App after each test keeps one
// test's entries from shifting the next. Timer tests take two steps: Tick moves time on, then
// Service handles an expiry in the test's own thread.
class AppTable : public testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        app_ = App::Instance();
        // With type 1 the first argument of add_rnti_reg_info lands in equip_id and rnti stays 0,
        // which is why tests that need a stack id write it by hand.
        app_->device_identifier_type = 1;
        app_->init_rnti_reg_info(__func__, __LINE__);
    }
    void TearDown() override { App::ReleaseInstance(); }
    App* app_ = nullptr;
};

TEST_F(AppTable, NewDeviceTakesTheFirstFreeEntryFromTheRotatingIndex) {
    for (uint32_t i = 0; i < 10; i++)
        app_->add_rnti_reg_info(0x100 + i, 0, 1);
    // Ten additions fill entries 0 to 9 and leave the index at 10, so entry 5, freed next, lies
    // behind it.
    ASSERT_EQ(10, app_->rnti_reg_info_index);
    app_->rnti_reg_info[5].rnti = 0x55;
    app_->del_rnti_reg_info(0x55);
    EXPECT_EQ(REG_STATE__NONE, app_->rnti_reg_info[5].state);
    app_->add_rnti_reg_info(0x200, 1, 1);
    EXPECT_EQ(0x200u, app_->rnti_reg_info[10].equip_id);
    EXPECT_EQ(REG_STATE__NONE, app_->rnti_reg_info[5].state);
}

TEST_F(AppTable, FullTableAndDuplicatesAddNothing) {
    for (uint32_t i = 0; i < APP_MAX_RNTI_REG_INFO; i++)
        app_->add_rnti_reg_info(0x1000 + i, 0, 0);
    EXPECT_EQ(1024u, app_->get_active_rnti_count());
    // The only hole in the table, so the search has to reach entry 700 wherever the index stands.
    app_->rnti_reg_info[700].state = REG_STATE__NONE;
    app_->add_rnti_reg_info(0x9999, 2, 1);
    EXPECT_EQ(0x9999u, app_->rnti_reg_info[700].equip_id);
    app_register_print_block();
    testing::internal::CaptureStdout();
    // 0x9999 has filled the hole, so the table is full again and the addition must fail aloud.
    EXPECT_FALSE(app_->add_rnti_reg_info(0x7777, 2, 1));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find(
                  "add_rnti_reg_info] dev_type=1 device_id=0x7777: all 1024 entries in use, "
                  "not added\n"));
    EXPECT_EQ(nullptr, app_->get_reg_info(0x7777));
    // Tier 3 instead of 2: the entry found for the same id is not updated.
    app_->add_rnti_reg_info(0x9999, 3, 1);
    EXPECT_EQ(2, app_->rnti_reg_info[700].tier_depth) << "a duplicate keeps its entry";
}

TEST_F(AppTable, EquipmentHeldUnderAnotherStackIdIsRemoved) {
    app_->add_rnti_reg_info(0x1234, 0, 1);
    app_->add_rnti_reg_info(0x1234 + 1, 0, 1);
    app_->rnti_reg_info[0].rnti = 7;
    app_->rnti_reg_info[1].rnti = 9;
    // Two entries now hold 0x1234, under stack ids 7 and 9. The second was added as 0x1235 because
    // a duplicate would have got no entry of its own.
    app_->rnti_reg_info[1].equip_id = 0x1234;
    app_->del_rnti_reg_info__with_equipid(0x1234, 9, nullptr);
    EXPECT_EQ(REG_STATE__NONE, app_->rnti_reg_info[0].state);
    EXPECT_EQ(REG_STATE__REG_CPLT, app_->rnti_reg_info[1].state);
    // The entry spared (the answer's own) stays whatever stack id it held.
    app_->rnti_reg_info[1].rnti = 5;
    // Stack id 5 differs from 9, so only the pointer keeps this entry.
    app_->del_rnti_reg_info__with_equipid(0x1234, 9, &app_->rnti_reg_info[1]);
    EXPECT_EQ(REG_STATE__REG_CPLT, app_->rnti_reg_info[1].state);
}

// A freed entry keeps nothing of its device, and a new one holds no stack id until its device
// information gives it: the stale stack id would answer for another device.
TEST_F(AppTable, AReusedEntryHoldsNoStackIdOfItsFormerDevice) {
    ASSERT_TRUE(app_->add_rnti_reg_info(0xB000, 0, 1));
    app_->rnti_reg_info[0].rnti = 5;
    app_->del_reg_info(&app_->rnti_reg_info[0], __func__);
    EXPECT_EQ(0u, app_->rnti_reg_info[0].rnti);
    EXPECT_EQ(0u, app_->rnti_reg_info[0].equip_id);
    // Entry 0 itself, its previous content written back as a stale slot would hold it.
    app_->rnti_reg_info_index = 0;
    app_->rnti_reg_info[0].rnti = 5;
    ASSERT_TRUE(app_->add_rnti_reg_info(0xB001, 0, 1));
    EXPECT_EQ(0xB001u, app_->rnti_reg_info[0].equip_id);
    EXPECT_EQ(0u, app_->rnti_reg_info[0].rnti);
    EXPECT_EQ(nullptr, app_->get_rnti_reg_info(5));
    EXPECT_EQ(nullptr, app_->get_rnti_reg_info(0)) << "no stack id is no match";
    EXPECT_EQ(0u, app_->get_first_active_rnti());
}

TEST_F(AppTable, OneShotHandlesAndStopRules) {
    MwTimer* t = MwTimer::Instance();
    app_->start_T_device_release(0, 100);
    MwTimerData* first = app_->T_device_release;
    ASSERT_NE(nullptr, first);
    app_->start_T_device_release(0, 100);  // stops the first
    EXPECT_NE(nullptr, app_->T_device_release);
    // A duration of 100 is due by the second tick; the 50 used further down needs one.
    for (int i = 0; i < 2; i++)
        t->Tick();
    ASSERT_EQ(0, app_->Service());
    EXPECT_EQ(nullptr, app_->T_device_release) << "a one-shot's handle ends with its expiry";
    EXPECT_EQ(-1, app_->Service()) << "the stopped timer never expires";
    app_->stop_T_device_release(__func__, __LINE__);  // without a handle: a line only
    // A periodic parameter query keeps its handle over its expiries until it is stopped.
    app_->start_T_get_param(0, 18, 50, 0);
    MwTimerData* periodic = app_->T_get_param;
    t->Tick();
    ASSERT_EQ(0, app_->Service());
    EXPECT_EQ(periodic, app_->T_get_param);
    app_->stop_T_get_param(__func__, __LINE__);
    EXPECT_EQ(nullptr, app_->T_get_param);
    // A query still running would expire again on this tick.
    t->Tick();
    EXPECT_EQ(-1, app_->Service());
}

TEST_F(AppTable, ReturnDataKeepsItsSevenWordsAndItsDevice) {
    const uint32_t hdr[4] = {1, 2, 3, 4};
    EXPECT_FALSE(app_->start_T_RETURN_DATA(5, hdr, 50, 0x7F000001, 50000, __func__, __LINE__))
        << "no device holds stack id 5";
    // With this type the 5 added next is a stack id, so get_rnti_reg_info(5) finds it.
    app_->device_identifier_type = app_vorel_device_identifier__vorel_id;
    ASSERT_TRUE(app_->add_rnti_reg_info(5, 0, 0));
    app_->get_rnti_reg_info(5)->equip_id = 0x55;
    ASSERT_TRUE(app_->start_T_RETURN_DATA(5, hdr, 50, 0x7F000001, 50000, __func__, __LINE__));
    const app_return_data_t& r = app_->T_RETURN_DATA[0];
    // Word 0 is the stack id, words 1 to 4 the header, word 5 the address and word 6 the port.
    EXPECT_EQ(5u, r.words[0]);
    EXPECT_EQ(4u, r.words[4]);
    EXPECT_EQ(0x7F000001u, r.words[5]);
    EXPECT_EQ(50000u, r.words[6]);
    EXPECT_EQ(0x55u, r.equip_id);
    EXPECT_EQ(1u, app_->return_data_pending());
    app_->stop_T_RETURN_DATA(__func__, __LINE__);
    // r refers to App's own slot, so it shows the timer cleared by the stop.
    EXPECT_EQ(nullptr, r.timer);
    EXPECT_EQ(0u, app_->return_data_pending());
}

}  // namespace
