// A device's context: bearers by logical channel id with their id allocators, the bounded
// meter, tier and failed-meter tables, the SPS span, the print-outs, the history and the
// delegate look-ups.
#include "rrc_context.h"

#include <gtest/gtest.h>

#include <string>

#include "mw_alloc.h"
#include "mw_init.h"
#include "mw_print.h"
#include "rrc.h"
#include "rrc_print.h"

namespace {

// Each test ends with a leak check: the contexts are locals of the test body, so they are
// destroyed before TearDown compares the outstanding MW_ALLOC_SEMI allocations with the count
// taken in SetUp. An allocation still held by then fails the test.
class RrcContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        rrc_register_print_mask();
        MwPrintMask::SetPrintMask(RRC_PRINT_BLK, "NOR", 1);
        semi_before = mw_alloc_outstanding(MW_ALLOC_SEMI);
    }
    void TearDown() override { EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI), semi_before); }

    // Adds a bearer and fills its ids as the look-ups below expect them: lcid 5 gets bearer ids of
    // 3. When the context refuses the id, nothing is filled and null comes back.
    RadioBearer* add(RrcContext& c, int lcid, uint32_t meter = 0) {
        RadioBearer* rb = c.AddRadioBearer(lcid, __func__, __LINE__);
        if (rb != nullptr) {
            rb->m_lcid = static_cast<uint8_t>(lcid);
            rb->m_rbid = static_cast<uint8_t>(lcid - 2);
            rb->m_ebid = static_cast<uint8_t>(lcid - 2);
            rb->m_meterID = meter;
        }
        return rb;
    }
    uint32_t semi_before = 0;
};

// Allocation starts at 5 and gives the lowest free id: with 5, 6 and 8 taken, the next is 7. A
// second add of a taken id returns null, leaves the first bearer in place and logs the caller's
// name and line.
TEST_F(RrcContextTest, BearerSlotsAreTheLogicalChannelIdsAndNothingOutsideThem) {
    RrcContext c;
    EXPECT_EQ(c.Alloc_lcId(), 5);
    RadioBearer* first = add(c, 5);
    ASSERT_NE(first, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.AddRadioBearer(5, "caller", 7), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("lcid=5 already exist (caller:7)"), std::string::npos) << out;
    EXPECT_EQ(c.GetRadioBearer(_opt_lc_id, 5), first);

    add(c, 6);
    add(c, 8);
    EXPECT_EQ(c.Alloc_lcId(), 7);
    EXPECT_EQ(c.IsPresent_RadioBearer(_opt_lc_id, 7), 0);
    EXPECT_EQ(c.IsPresent_RadioBearer(_opt_lc_id, 8), 1);

    // Ids from responses of RLC and PDCP carry any byte: outside 0 to 34 there is no bearer.
    for (uint32_t id : {35u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(c.GetRadioBearer(_opt_lc_id, id), nullptr) << id;
        EXPECT_EQ(c.IsPresent_RadioBearer(_opt_lc_id, id), 0) << id;
        // No expectation follows, since it is enough that deleting an id without a bearer returns
        // normally.
        c.DeleteRadioBearer(_opt_lc_id, id);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.AddRadioBearer(35, __func__, __LINE__), nullptr);
    EXPECT_EQ(c.AddRadioBearer(-1, __func__, __LINE__), nullptr);
    // Ends the capture and drops its text; GoogleTest allows one stdout capture at a time, so a
    // later one could not start otherwise.
    testing::internal::GetCapturedStdout();
    // With 9 as the selector, even the id of the existing bearer 5 finds nothing.
    EXPECT_EQ(c.GetRadioBearer(9, 5), nullptr);
}

// Ids 5 to 34 make room for 30 bearers. Once they are taken the allocator answers RRC_NO_FREE_ID,
// and a freed id in the middle, here 20, is handed out again.
TEST_F(RrcContextTest, AThirtyFirstMeterFindsNoLogicalChannel) {
    RrcContext c;
    for (int lcid = 5; lcid <= 34; ++lcid)
        ASSERT_NE(add(c, lcid), nullptr);
    EXPECT_EQ(c.Alloc_lcId(), RRC_NO_FREE_ID);
    c.DeleteRadioBearer(_opt_lc_id, 20);
    EXPECT_EQ(c.Alloc_lcId(), 20);
}

// A look-up by meter id returns the first match, lcid 5, whereas a delete by meter id takes both 5
// and 7. The survivor is still found by its other ids: 4 is the ebid that add gave lcid 6.
TEST_F(RrcContextTest, DeleteByMeterIdRemovesEveryMatch) {
    RrcContext c;
    add(c, 5, 0x77);
    add(c, 6, 0x88);
    add(c, 7, 0x77);
    EXPECT_EQ(c.GetRadioBearer(_opt_meter_id, 0x77)->m_lcid, 5);
    c.DeleteRadioBearer(_opt_meter_id, 0x77);
    EXPECT_EQ(c.GetRadioBearer(_opt_meter_id, 0x77), nullptr);
    EXPECT_NE(c.GetRadioBearer(_opt_lc_id, 6), nullptr);
    EXPECT_EQ(c.GetRadioBearer(_opt_eb_id, 4)->m_lcid, 6);
}

// An add returns null when its table is full, its index is out of range or its slot is taken. The
// last valid indexes are 29 for a meter and 15 for a tier.
TEST_F(RrcContextTest, FixedTablesRefuseWhatIsPastThem) {
    RrcContext c;
    for (int i = 0; i < RRC_MAX_FAIL_METER; ++i)
        ASSERT_NE(c.AddFailMeter(), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.AddFailMeter(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("end AddFailMeter] i=30"),
              std::string::npos);
    c.DeleteFailMeter();
    EXPECT_NE(c.AddFailMeter(), nullptr);

    EXPECT_EQ(c.AddMeterSPS(30), nullptr);
    EXPECT_EQ(c.AddMeterSPS(-1), nullptr);
    MeterSPSInfo* ms = c.AddMeterSPS(29);
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(c.AddMeterSPS(29), nullptr);
    EXPECT_EQ(ms->AddTier(16), nullptr);
    EXPECT_NE(ms->AddTier(15), nullptr);

    // Counts past their tables bound the walks.
    ms->m_tier_num = 200;
    // Only tier 15 was added, so a walk led by these counts must also pass over the empty tier
    // slots before it.
    ms->tier_info[15]->m_num_of_slot_block = 200;
    int16_t s = 0, e = 0;
    ms->get_sps_duration(s, e);
    EXPECT_EQ(s, 0);
    // The depth asked for is 100, yet the text stops at 63 characters.
    RrcIndent deep(100);
    EXPECT_EQ(std::string(deep.text).size(), 63u);
}

TEST_F(RrcContextTest, ShowPrintsTheSpsSpanAcrossThePeriod) {
    RrcContext c;
    c.m_crnti = 0x12;
    testing::internal::CaptureStdout();
    c.Show(0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("rnti=0x012 l=mst equip=0x00000000 tier=0 state=IDLE"), std::string::npos);
    // Without a meter both ends stay -1, and the printed length is still 1.
    EXPECT_NE(out.find("sps=1(-1~-1)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("T330       WFM7        Rel     RelCmd"), std::string::npos) << out;

    MeterSPSInfo* ms = c.AddMeterSPS(0);
    TierSPSInfo* t = ms->AddTier(0);
    ms->m_tier_num = 1;
    t->m_num_of_slot_block = 2;
    // The span runs from the first block to the last, not from the lowest frame to the highest.
    // Both ends count: 890 to 899 is 10 frames and 0 to 10 is 11, which gives the 21 expected
    // below.
    t->m_slot_block[0].frame = 890;
    t->m_slot_block[1].frame = 10;
    testing::internal::CaptureStdout();
    c.Show(1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sps=21(890~10)\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" MeterSPS\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[1] M   10/"), std::string::npos) << out;
}

TEST_F(RrcContextTest, HistoryKeepsEachIdOnceInOrder) {
    RrcDeviceHistory h;
    h.putDevice(0xA1);
    h.putDevice(0xB2);
    testing::internal::CaptureStdout();
    h.putDevice(0xA1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("equip_id=0xa1 already exist"),
              std::string::npos);
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(h.isExist(0xB2), 1);
    EXPECT_EQ(h.isExist(0xC3), 0);

    testing::internal::CaptureStdout();
    // The all-ones id lists every entry, while an id that was never put, such as 0x99 below,
    // prints the size line alone.
    h.show(0xFFFFFFFFu);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" [0]=0xa1\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" [1]=0xb2\n"), std::string::npos) << out;
    testing::internal::CaptureStdout();
    h.show(0x99);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DeviceHistory.size=2\n");
}

// The look-up climbs the parent links to the context that has none: leaf goes through mid to
// relay, and relay is its own delegate.
TEST_F(RrcContextTest, DelegateIsTheTopOfTheRelayChain) {
    RrcContext relay, mid, leaf;
    relay.m_crnti = 0x10;
    mid.m_crnti = 0x20;
    leaf.m_crnti = 0x30;
    mid.m_relay_parent_ctxt = &relay;
    leaf.m_relay_parent_ctxt = &mid;
    EXPECT_EQ(Rrc::get_delegate_rnti(&leaf), 0x10);
    EXPECT_EQ(Rrc::get_delegate_rnti(&relay), 0x10);
    // A chain that loops ends after its tiers instead of spinning.
    relay.m_relay_parent_ctxt = &leaf;
    // Just a non-null result is asked for, because a loop has no top to compare with.
    EXPECT_NE(Rrc::get_delegate_ctxt(&leaf, 0, __func__, __LINE__), nullptr);
    // Locals are destroyed in reverse order, leaf first, so the loop is undone to keep relay from
    // pointing at a dead context when its own destructor runs.
    relay.m_relay_parent_ctxt = nullptr;
}

}  // namespace
