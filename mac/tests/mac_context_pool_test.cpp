// The gateway's context pool: round-robin RNTIs, lookups, release, and the parts each context
// type is built of (a child shares its delegate's common part and never frees it).
#include <gtest/gtest.h>

#include "mac_context_assign.h"
#include "mac_context_pool.h"
#include "mac_rach_tables.h"

class MacContextPoolTest : public ::testing::Test {
protected:
    MacLinkParams params;
};

TEST_F(MacContextPoolTest, RoundRobinSkipsZeroGatewayIdAndTaken) {
    params.gateway_id = 5;
    GatewayMacContextPool pool(&params);
    for (int i = 1; i <= 4; i++) {
        MacContext* c = pool.Assign(MAC_CTXT_TYPE_GW);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->rnti, i);
        EXPECT_EQ(c->delegate_rnti, i);
    }
    EXPECT_EQ(pool.Assign(MAC_CTXT_TYPE_GW)->rnti, 6);  // 5 is the cell's own id
    // With the last RNTI 7 and 8 taken, the next is 9.
    pool.lastAssignedRnti = 7;
    pool.contextArray[8] = pool.Get(1);
    EXPECT_EQ(pool.Assign(MAC_CTXT_TYPE_GW)->rnti, 9);
    pool.contextArray[8] = nullptr;
    // After 1001 the next free candidate is the lowest free one.
    pool.lastAssignedRnti = 1000;
    EXPECT_EQ(pool.Assign(MAC_CTXT_TYPE_GW)->rnti, 1001);
    ASSERT_EQ(pool.Release(2), 0);
    EXPECT_EQ(pool.Assign(MAC_CTXT_TYPE_GW)->rnti, 2);
    EXPECT_EQ(pool.Size(), 7);
}

TEST_F(MacContextPoolTest, FullPoolGivesNull) {
    GatewayMacContextPool pool(&params);  // gateway id 0: all 1001 RNTIs usable
    for (int i = 0; i < MAC_MAX_RNTI; i++) {
        ASSERT_NE(pool.Assign(MAC_CTXT_TYPE_GW), nullptr) << i;
    }
    EXPECT_EQ(pool.Assign(MAC_CTXT_TYPE_GW), nullptr);
    EXPECT_EQ(pool.Size(), MAC_MAX_RNTI);
    ASSERT_EQ(pool.Release(500), 0);
    EXPECT_EQ(pool.Assign(MAC_CTXT_TYPE_GW)->rnti, 500);
}

// RRC's contexts hold their RNTIs: a released RNTI goes to no new context until RRC's context
// of it is gone.
bool g_rrc_holds[MAC_RNTI_MODULUS] = {};
bool rrc_holds(uint16_t rnti) {
    return g_rrc_holds[rnti];
}

TEST_F(MacContextPoolTest, AnRntiRrcHoldsIsHandedOutOnlyOnceItLetsItGo) {
    GatewayMacContextPool pool(&params);
    pool.SetHeld(rrc_holds);
    for (int i = 1; i <= 3; i++)
        ASSERT_EQ(pool.Assign(MAC_CTXT_TYPE_GW)->rnti, i);
    // 2 released in the MAC while RRC's context of it is still there; 4 held too.
    g_rrc_holds[2] = g_rrc_holds[4] = true;
    ASSERT_EQ(pool.Release(2), 0);
    pool.lastAssignedRnti = 1;
    EXPECT_EQ(pool.Assign(MAC_CTXT_TYPE_GW)->rnti, 5);
    // Full but for the held ones: nothing to hand out.
    while (MacContext* c = pool.Assign(MAC_CTXT_TYPE_GW))
        EXPECT_FALSE(c->rnti == 2 || c->rnti == 4) << c->rnti;
    EXPECT_EQ(pool.Size(), MAC_MAX_RNTI - 2);
    EXPECT_EQ(pool.Get(2), nullptr);
    // RRC's context of 2 is gone: 2 is free.
    g_rrc_holds[2] = false;
    MacContext* c = pool.Assign(MAC_CTXT_TYPE_GW);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->rnti, 2);
    EXPECT_EQ(pool.Assign(MAC_CTXT_TYPE_GW), nullptr);
    g_rrc_holds[4] = false;
}

TEST_F(MacContextPoolTest, LookupsAndReleaseLimits) {
    GatewayMacContextPool pool(&params);
    EXPECT_EQ(pool.Head(), nullptr);
    EXPECT_EQ(pool.Tail(), nullptr);
    MacContext* a = pool.Assign(MAC_CTXT_TYPE_GW);
    MacContext* b = pool.Assign(MAC_CTXT_TYPE_GW);
    EXPECT_EQ(pool.Get(1), a);
    EXPECT_EQ(pool.Head(), a);
    EXPECT_EQ(pool.Tail(), b);
    pool.contextArray[0] = a;  // whatever the table holds
    pool.contextArray[1002] = a;
    EXPECT_EQ(pool.Get(0), nullptr);
    EXPECT_EQ(pool.Get(1002), nullptr);
    EXPECT_EQ(pool.Release(0), -1);
    EXPECT_EQ(pool.Release(1002), -1);
    pool.contextArray[0] = pool.contextArray[1002] = nullptr;
    EXPECT_EQ(pool.Release(3), -1);
    EXPECT_EQ(pool.Assign(MAC_CTXT_TYPE_GW, 7), nullptr);
    EXPECT_EQ(pool.Remove(a), -1);
    EXPECT_EQ(pool.Release(1), 0);
    EXPECT_EQ(pool.Get(1), nullptr);
    EXPECT_EQ(pool.Head(), b);
    EXPECT_EQ(pool.Size(), 1);
}

TEST_F(MacContextPoolTest, PartsByType) {
    const struct {
        uint8_t type;
        bool master_common, master, slave_common, slave;
        uint8_t release_master, release_slave;
    } cases[] = {
        {MAC_CTXT_TYPE_GW, true, true, false, false, 0, 1},
        {MAC_CTXT_TYPE_GW_CHILD, false, true, false, false, 0, 1},
        {MAC_CTXT_TYPE_DEV, false, false, true, true, 1, 0},
        {MAC_CTXT_TYPE_DEV_RELAY, true, true, false, true, 0, 0},
        {MAC_CTXT_TYPE_DEV_RELAY_CHILD, false, true, false, true, 0, 0},
    };
    for (const auto& k : cases) {
        MacContext c(k.type, &params);
        EXPECT_EQ(c.master_common != nullptr, k.master_common) << int(k.type);
        EXPECT_EQ(c.master != nullptr, k.master) << int(k.type);
        EXPECT_EQ(c.slave_common != nullptr, k.slave_common) << int(k.type);
        EXPECT_EQ(c.slave != nullptr, k.slave) << int(k.type);
        EXPECT_EQ(c.isReleaseMaster, k.release_master) << int(k.type);
        EXPECT_EQ(c.isReleaseSlave, k.release_slave) << int(k.type);
        EXPECT_FALSE(c.IsNewFail());
    }
    MacContext unknown(9, &params);
    EXPECT_TRUE(unknown.IsNewFail());
}

TEST_F(MacContextPoolTest, ChildNeverFreesDelegatesCommonPart) {
    GatewayMacContextPool pool(&params);
    MacContext* relay = pool.Assign(MAC_CTXT_TYPE_GW);
    MacContext* child = pool.Assign(MAC_CTXT_TYPE_GW_CHILD);
    ASSERT_NE(child, nullptr);
    child->master_common = relay->master_common;
    child->delegate_rnti = relay->rnti;
    relay->master_common->statistics.UpdateTxInfo(0, 64);
    relay->master_common->dl_mcs = 9;
    ASSERT_EQ(pool.Release(child->rnti), 0);
    // The relay's common part is untouched: neither reset nor freed.
    EXPECT_EQ(relay->master_common->dl_mcs, 9);
    EXPECT_EQ(relay->master_common->statistics.txSize, 64);
    relay->master_common->dl_mcs = 10;
    EXPECT_EQ(pool.Get(relay->rnti)->master_common->dl_mcs, 10);
}

TEST_F(MacContextPoolTest, ReleaseResetsOwnedParts) {
    MacContext c(MAC_CTXT_TYPE_GW, &params);
    c.master->state = MAC_STATE_CONNECTED;
    c.master->ul_sr.isPresent = 1;
    c.master->_txRemainedLength = 100;
    ASSERT_NE(c.master->tx_arq.Run(1, 1, 0, 1, nullptr), nullptr);
    c.master_common->isSuspend = 1;
    c.master_common->statistics.UpdateRxInfo(0, 10);
    c.Release();
    EXPECT_EQ(c.master->state, MAC_STATE_SYNC);
    EXPECT_EQ(c.master->ul_sr.isPresent, 0);
    EXPECT_EQ(c.master->_txRemainedLength, 0);
    EXPECT_FALSE(c.master->tx_arq.IsRun());
    EXPECT_EQ(c.master_common->isSuspend, 0);
    EXPECT_EQ(c.master_common->statistics.rxCount, 1);
}

TEST_F(MacContextPoolTest, AssignContextByType) {
    GatewayMacContextPool pool(&params);
    MwMutex mutex;
    MacContext* relay = mac_assign_context(pool, mutex, MAC_CTXT_TYPE_GW, 0x300, 0);
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(relay->rnti, 1);  // the rnti argument is not used
    MacContext* child = mac_assign_context(pool, mutex, MAC_CTXT_TYPE_GW_CHILD, 0, relay->rnti);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->delegate_rnti, relay->rnti);
    EXPECT_EQ(child->master_common, relay->master_common);
    EXPECT_EQ(child->isCreateMasterCommon, 0);
    EXPECT_EQ(mac_assign_context(pool, mutex, MAC_CTXT_TYPE_GW_CHILD, 0, 0x200), nullptr);
    EXPECT_EQ(mac_assign_context(pool, mutex, MAC_CTXT_TYPE_DEV_RELAY, 0, 0), nullptr);
    EXPECT_EQ(mac_assign_context(pool, mutex, MAC_CTXT_TYPE_DEV, 0, 0), nullptr);
    EXPECT_EQ(pool.Size(), 2);

    // The child's release leaves the relay's common part; the relay's release detaches the
    // child from it instead of leaving it pointing at freed memory.
    MacContext* second = mac_assign_context(pool, mutex, MAC_CTXT_TYPE_GW_CHILD, 0, relay->rnti);
    EXPECT_EQ(mac_release_context(pool, mutex, child->rnti), 0);
    EXPECT_NE(relay->master_common, nullptr);
    EXPECT_EQ(mac_release_context(pool, mutex, relay->rnti), 0);
    EXPECT_EQ(second->master_common, nullptr);
    EXPECT_EQ(mac_release_context(pool, mutex, 0), 0);
    EXPECT_EQ(mac_release_context(pool, mutex, 77), -1);
}

TEST(MacRachTables, Intervals) {
    EXPECT_EQ(mac_rach_interval_table[1], 2);
    EXPECT_EQ(mac_rach_interval_table[3], 10);
    EXPECT_EQ(mac_relay_rach_interval_table[1], 3);
    EXPECT_EQ(mac_relay_rach_interval_table[3], 15);
}
