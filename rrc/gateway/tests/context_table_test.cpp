// The gateway RRC's context table: slots by C-RNTI and nothing past them, look-ups, the state
// change, the checks, the listing, and removal against readers on other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "gateway_rrc.h"
#include "mw_alloc.h"
#include "mw_init.h"
#include "mw_mutex.h"
#include "mw_print.h"
#include "rrc_print.h"
#include "rrc_text.h"

namespace {

// gtest builds a new fixture for each test, so every test starts with its own GatewayRrc and may
// reuse C-RNTIs. The member is constructed before SetUp runs.
class ContextTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        rrc_register_print_mask();
        MwPrintMask::SetPrintMask(RRC_PRINT_BLK, "NOR", 1);
    }
    GatewayRrc rrc;
};

TEST_F(ContextTableTest, ASlotHoldsOneContextBookedAtItsSize) {
    // Measured as a difference, so whatever is already booked in this pool does not matter.
    const uint32_t before = mw_alloc_outstanding(MW_ALLOC_SEMI);
    RrcContext* c = rrc.AllocRrcContext(0x21);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI) - before, sizeof(RrcContext));
    EXPECT_EQ(c->m_crnti, 0x21);
    // A taken slot refuses a second context, and the look-up that follows proves the first one was
    // not replaced.
    EXPECT_EQ(rrc.AllocRrcContext(0x21), nullptr);
    EXPECT_EQ(rrc.GetRrcContext(0x21, 0, __FILE__, __LINE__), c);
    EXPECT_TRUE(rrc.IsPresentRrcContext(0x21));
    // An id of 0 therefore does not tell a fresh context from an empty slot, which also gives 0
    // after the removal below. IsPresentRrcContext makes that difference.
    EXPECT_EQ(rrc.GetRrcContextEquipment(0x21), 0u);  // taken, with equipment id 0
    c->m_equipmentId = 0xBEEF;
    EXPECT_EQ(rrc.GetRrcContextEquipment(0x21), 0xBEEFu);

    rrc.RemoveRrcContext(0x21, 0, __FILE__, __LINE__);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI), before);
    EXPECT_EQ(rrc.GetRrcContextEquipment(0x21), 0u);
    rrc.RemoveRrcContext(0x21, 0, __FILE__, __LINE__);  // an empty slot is left alone
    testing::internal::CaptureStdout();
    // With 1 as the second argument the failed look-up must print the file and line handed in, so
    // a null context can be traced to its caller.
    EXPECT_EQ(rrc.GetRrcContext(0x21, 1, "caller.cpp", 9), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "GetRrcContext] ctxt null r=0x21 (caller.cpp:9)"),
              std::string::npos);
}

// A relay child removed before its parent leaves the parent's children: the parent, removed
// after it, holds nothing freed.
TEST_F(ContextTableTest, RelayChildRemovedBeforeItsParentLeavesItsChildren) {
    const uint32_t before = mw_alloc_outstanding(MW_ALLOC_SEMI);
    RrcContext* parent = rrc.AllocRrcContext(1);
    RrcContext* child = rrc.AllocRrcContext(2);
    RrcContext* other = rrc.AllocRrcContext(3);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(other, nullptr);
    // The link has two ends, the child's parent pointer and the parent's queue. Both are set here
    // because each removal below has to undo the end held by the context that stays.
    for (RrcContext* c : {child, other}) {
        c->m_relay_parent_ctxt = parent;
        parent->AddChildCtxt(c);
    }
    ASSERT_EQ(parent->m_childQueue.count(), 2u);
    rrc.RemoveRrcContext(2, 0, __FILE__, __LINE__);
    EXPECT_EQ(parent->m_childQueue.count(), 1u);
    EXPECT_EQ(parent->m_childQueue.first(), other);
    rrc.RemoveRrcContext(1, 0, __FILE__, __LINE__);
    // The surviving child must lose its pointer to the freed parent, or its own removal would
    // follow it.
    EXPECT_EQ(other->m_relay_parent_ctxt, nullptr);
    rrc.RemoveRrcContext(3, 0, __FILE__, __LINE__);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI), before);
}

TEST_F(ContextTableTest, CrntisPastTheTableNameNoContext) {
    // 1024 is the first C-RNTI past the table; the 1023 allocated at the end is the last one
    // inside it.
    for (uint16_t rnti : {uint16_t(1024), uint16_t(0x7FF), uint16_t(0xFFFF)}) {
        // The output is captured only to keep refusals out of the test log; its text is dropped.
        testing::internal::CaptureStdout();
        EXPECT_EQ(rrc.AllocRrcContext(rnti), nullptr) << rnti;
        EXPECT_EQ(rrc.GetRrcContext(rnti, 0, __FILE__, __LINE__), nullptr);
        EXPECT_EQ(rrc.GetRrcContext(rnti, uint8_t(1), 0, __FILE__, __LINE__), nullptr);
        EXPECT_FALSE(rrc.IsPresentRrcContext(rnti));
        EXPECT_EQ(rrc.GetRrcContextEquipment(rnti), 0u);
        rrc.RemoveRrcContext(rnti, 0, __FILE__, __LINE__);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_NE(rrc.AllocRrcContext(1023), nullptr);
}

TEST_F(ContextTableTest, EquipmentIdFindsTheLowestCrnti) {
    // The higher C-RNTI is created first, so a search that went by age would return 0x300 and
    // fail.
    rrc.AllocRrcContext(0x300)->m_equipmentId = 0x55;
    rrc.AllocRrcContext(0x100)->m_equipmentId = 0x55;
    EXPECT_EQ(rrc.IsRrcContext(0x55)->m_crnti, 0x100);
    EXPECT_EQ(rrc.IsRrcContext(0x66), nullptr);
}

TEST_F(ContextTableTest, StateChangesAndChecks) {
    RrcContext* c = rrc.AllocRrcContext(0x7);
    testing::internal::CaptureStdout();
    // A new context is not yet connected, so the same check gives -1 here and 0 after the state
    // change.
    EXPECT_EQ(__chk_rrc_ctxt_connected_f(c, "f1"), -1);
    rrc.set_state_fl(c, RRC_CONNECTED, "M7");
    EXPECT_EQ(__chk_rrc_ctxt_connected_f(c, "f2"), 0);
    // No context is not connected either, and is not dereferenced.
    EXPECT_EQ(__chk_rrc_ctxt_connected_f(nullptr, "f3"), -1);
    // There is no context to read a C-RNTI from, so the message shows the one passed in, 0x9. The
    // connected check takes no C-RNTI and prints 0xffff for a null context.
    EXPECT_EQ(__chk_rrc_ctxt_null(nullptr, 0x9), -1);
    EXPECT_EQ(__chk_rrc_ctxt_null_f(c, 0x7, "f4"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("f1] r=0x7 not connected \n"), std::string::npos) << out;
    EXPECT_NE(out.find("set_state_fl] r=0x7 l=mst state=CONN (M7)"), std::string::npos) << out;
    EXPECT_NE(out.find("f3] ctxt null r=0xffff"), std::string::npos) << out;
    EXPECT_NE(out.find("ctxt null r=0x9\n"), std::string::npos) << out;
    EXPECT_EQ(c->m_state, RRC_CONNECTED);
}

TEST_F(ContextTableTest, ShowListsAllOrOne) {
    rrc.AllocRrcContext(0x1);
    rrc.AllocRrcContext(0x2);
    rrc.AllocRrcContext(0x3);
    testing::internal::CaptureStdout();
    // 0xFFFF selects every context, while a C-RNTI selects that one alone, so the count in the
    // heading drops from 3 to 1.
    rrc.Show(0xFFFF, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" rrc context[3]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("num_of_relay_device   =-1\n"), std::string::npos) << out;
    testing::internal::CaptureStdout();
    rrc.Show(0x2, 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" rrc context[1]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rnti=0x002"), std::string::npos) << out;
    EXPECT_EQ(out.find("rnti=0x001"), std::string::npos) << out;
}

// The MAC and PHY threads look equipment ids up while the RRC thread creates and removes the
// same contexts: none reads a context being freed (ASan and TSan watch this).
TEST_F(ContextTableTest, RemovalNeverFreesUnderAReader) {
    // Shared with the RRC through its ports. One reader holds it around each look-up and the other
    // goes without, so the look-up has to withstand removal in both cases.
    MwMutex phy_mutex;
    RrcPorts ports;
    ports.phy_mutex = &phy_mutex;
    rrc.SetPorts(ports);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> seen{0};
    auto reader = [&](bool under_phy) {
        while (!stop.load()) {
            for (uint16_t r = 0; r < 8; ++r) {
                if (under_phy) {
                    MwLockGuard g(phy_mutex);
                    // Each context's id follows from its C-RNTI, 0x1005 for 5, so a hit means the
                    // reader saw the right live context. An empty slot gives 0 and is not counted.
                    if (rrc.GetRrcContextEquipment(r) == 0x1000u + r)
                        seen.fetch_add(1);
                } else if (rrc.GetRrcContextEquipment(r) == 0x1000u + r) {
                    seen.fetch_add(1);
                }
            }
        }
    };
    std::thread phy(reader, true);
    std::thread mac(reader, false);
    for (int round = 0; round < 2000; ++round) {
        // Cycles through the same eight slots the readers poll, 250 times each, so look-ups keep
        // meeting creation and removal.
        const uint16_t r = static_cast<uint16_t>(round % 8);
        // The equipment id is in place before the context is reachable through the table.
        RrcContext* c = rrc.AllocRrcContext(r, 0x1000u + r);
        ASSERT_NE(c, nullptr);
        // Gives the context a bearer, so that removal has more to take down than the context
        // itself.
        ASSERT_NE(c->AddRadioBearer(1, __func__, __LINE__), nullptr);
        rrc.RemoveRrcContext(r, 0, __FILE__, __LINE__);
    }
    // Must come before the joins, as the readers loop until they see it. They use locals of this
    // test by reference and so have to end before it returns.
    stop.store(true);
    phy.join();
    mac.join();
    // The number of hits depends on thread timing and may be zero, so it is not checked.
    SUCCEED() << seen.load();
}

}  // namespace
