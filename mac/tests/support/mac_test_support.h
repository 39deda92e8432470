// What the MAC tests share: a fresh gateway MAC wired to neighbour tasks, and request blocks.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include "gateway_mac.h"
#include "mw_block_pool.h"
#include "phy_global.h"

// A block with message id id, the record rec and len bytes of data, or null.
template <typename T>
MwMsgBlock* request(uint16_t id, const T& rec, const uint8_t* data = nullptr, int len = 0) {
    MwMsgBlock* b = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 64, true);
    if (b == nullptr)
        return nullptr;
    memcpy(b->AllocParam(sizeof(T)), &rec, sizeof(T));
    if (data) {
        memcpy(b->wr_ptr(), data, static_cast<size_t>(len));
        b->wr_ptr(len);
    }
    b->SetMsgID(id);
    return b;
}

// The MAC singleton (created when missing) answering to rrc and rlc, with the PHY idle.
inline GatewayMac* gateway_mac_with(MwTask* rrc, MwTask* rlc) {
    phy_global().System_State = PHY_STATE_IDLE;
    GatewayMac* mac = static_cast<GatewayMac*>(*GatewayMac::Instance());
    if (mac) {
        MacPorts p;
        p.rrc_task = rrc;
        p.rlc_task = rlc;
        mac->SetPorts(p);
    }
    return mac;
}

// A fresh gateway MAC answering to the neighbours rrc and rlc (tasks with Drain()); at the end
// the MAC is gone and every block is back in its pool.
template <typename Neighbour>
class GatewayMacFixture : public ::testing::Test {
protected:
    void SetUp() override {
        free_before_ = MwMsgBlockPool::Instance()->FreeMsgBlocks();
        mac = gateway_mac_with(&rrc, &rlc);
        ASSERT_NE(mac, nullptr);
    }
    void TearDown() override {
        GatewayMac::ReleaseInstance();
        rrc.Drain();
        rlc.Drain();
        EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), free_before_);
    }

    GatewayMac* mac = nullptr;
    Neighbour rrc;
    Neighbour rlc;

private:
    uint32_t free_before_ = 0;
};
