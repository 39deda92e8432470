// The relay-link requests a relay keeps for its children: one per child, a table of at most six,
// and the window check across the hyperframe wrap.
#include <gtest/gtest.h>

#include <string>

#include "mw_init.h"
#include "mw_print.h"
#include "rlr_request.h"
#include "rrc_frame_window.h"
#include "rrc_print.h"

namespace {

// Gives each test a fresh request table of six items. GoogleTest builds a new fixture for every
// test, so no request carries over from one to the next.
class DeviceRrcRlr : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        rrc_register_print_mask();
        MwPrintMask::SetPrintMask(RRC_PRINT_BLK, "RLR", 1);
        out_of([&] { req.init(6); });
    }
    // Runs f and returns what it printed to stdout. GoogleTest allows one stdout capture at a
    // time, so f must not call out_of itself.
    template <typename F>
    std::string out_of(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    RLRRequest req;
};

TEST_F(DeviceRrcRlr, OneRequestPerChildWhileItemsAreFree) {
    std::string out = out_of([&] { EXPECT_TRUE(req.put(0x21, 0, 890, 20)); });
    EXPECT_NE(out.find("put] RLR r=0x21 hfn=0 sfn=890 to_fr=20\n"), std::string::npos) << out;
    // The different hyperframe and frame don't matter: the child alone decides that this is a
    // duplicate, and the refused put takes no item, so five stay free.
    out = out_of([&] { EXPECT_FALSE(req.put(0x21, 1, 5, 20)); });
    EXPECT_NE(out.find("RLR req r=0x21 already r=0x21"), std::string::npos) << out;
    EXPECT_TRUE(req.is_exist(0x21));
    EXPECT_EQ(req.remained_rlr_req_item(), 5);
    // Children 0x22 to 0x26 take the five items left, so the put for 0x30 finds the table full.
    for (uint16_t r = 0x22; r < 0x27; ++r)
        out_of([&] { EXPECT_TRUE(req.put(r, 0, 0, 10)); });
    out_of([&] { EXPECT_FALSE(req.put(0x30, 0, 0, 10)); });  // no free item
    out_of([&] { req.clear_rnti(0x23); });
    EXPECT_FALSE(req.is_exist(0x23));
    EXPECT_EQ(req.remained_rlr_req_item(), 1);
    out = out_of([&] { req.clear_rnti(0x23); });
    EXPECT_NE(out.find("RLR r=0x23 not exist"), std::string::npos) << out;
    req.clear();
    EXPECT_EQ(req.remained_rlr_req_item(), 6);
}

TEST_F(DeviceRrcRlr, AChannelCountAboveTheTableTakesItsSixItems) {
    // A MIB or SIB channel count has 3 bits: up to 7.
    std::string out = out_of([&] { req.init(7); });
    EXPECT_NE(out.find("init] num=7 cut to 6"), std::string::npos) << out;
    EXPECT_EQ(req.remained_rlr_req_item(), 6);
    out_of([&] { req.init(2); });
    EXPECT_EQ(req.remained_rlr_req_item(), 2);
    // The third item still exists in the array after the smaller init, but is no longer marked
    // valid.
    EXPECT_EQ(req.item[2].m_valid, 0);
}

TEST_F(DeviceRrcRlr, ARequestEndsWhenItsWindowHasGoneAcrossTheWrap) {
    // With 900 frames to a hyperframe and four hyperframes, time wraps at 3600. A request at 0.890
    // for 20 frames covers 890 to 909, so 1.9 (909) is the last pending frame and 1.10 (910) ends
    // it. From 3.890 (3590) the window runs over the wrap to 0.9. A time just before the start,
    // such as 0.889, also counts as outside.
    struct Case {
        uint16_t hfn, sfn, timeout;
        uint8_t now_hfn;
        uint16_t now_sfn;
        bool pending;
    } cases[] = {
        {0, 890, 20, 1, 5, true},    {0, 890, 20, 1, 9, true},    {0, 890, 20, 1, 10, false},
        {0, 890, 20, 0, 889, false}, {3, 890, 20, 0, 0, true},    {3, 890, 20, 0, 9, true},
        {3, 890, 20, 0, 10, false},  {3, 890, 20, 3, 889, false},
    };
    for (const Case& c : cases) {
        out_of([&] {
            // A request still pending from the previous case would make the put fail as a
            // duplicate.
            req.clear();
            ASSERT_TRUE(req.put(0x21, c.hfn, c.sfn, c.timeout));
        });
        std::string out = out_of([&] { req.check_rlr_req_release(c.now_hfn, c.now_sfn); });
        // The hyperframe is a uint8_t, which a stream would print as a character without the cast.
        EXPECT_EQ(req.is_exist(0x21), c.pending) << c.hfn << "." << c.sfn << "+" << c.timeout
                                                 << " at " << int(c.now_hfn) << "." << c.now_sfn;
        if (!c.pending) {
            EXPECT_NE(out.find("out-of-window req[hfn="), std::string::npos) << out;
        }
    }
    // Hyperframe 3 frame 890 for 20 frames, at hyperframe 0 frame 10, on the wrap's time line.
    out_of([&] { req.put(0x22, 3, 890, 20); });
    std::string out = out_of([&] { req.check_rlr_req_release(0, 10); });
    // The last frame is 3590 + 20 - 1 = 3609, which wraps to 9.
    EXPECT_NE(out.find("rlr[hfn=3 sfn=890](3590<=10<=9)"), std::string::npos) << out;
}

TEST_F(DeviceRrcRlr, TheWindowFunctionCountsFramesOfTheWholeWrap) {
    EXPECT_TRUE(rrc_in_frame_window(0, 0, 3, 890, 20, 900));
    EXPECT_FALSE(rrc_in_frame_window(0, 10, 3, 890, 20, 900));
    // A window of one frame holds just its start frame, and one of zero frames holds none.
    EXPECT_TRUE(rrc_in_frame_window(2, 5, 2, 5, 1, 900));
    EXPECT_FALSE(rrc_in_frame_window(2, 6, 2, 5, 1, 900));
    EXPECT_FALSE(rrc_in_frame_window(2, 5, 2, 5, 0, 900));
    // Without frames to a hyperframe nothing is measured and nothing ends.
    EXPECT_TRUE(rrc_in_frame_window(1, 0, 0, 0, 1, 0));
}

TEST_F(DeviceRrcRlr, ShowListsTheValidItems) {
    out_of([&] {
        req.init(2);
        req.put(0x21, 1, 7, 30);
    });
    std::string out = out_of([&] { req.show(); });
    // Both items are valid after init(2), while alloc marks the one that holds a request.
    EXPECT_NE(out.find("================== RLR-Req ==========================\n"
                       "idx val alloc  rnti hfn  sfn tmou\n"
                       " 0]   1     1 0x021   1    7   30\n"
                       " 1]   1     0 0x000   0    0    0\n"),
              std::string::npos)
        << out;
}

}  // namespace
