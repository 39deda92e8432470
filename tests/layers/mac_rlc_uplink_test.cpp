// Across the MAC and RLC on the uplink: a device's good reception is decoded by the MAC and each
// logical-channel payload reaches the real RLC through the MAC's port, copied into its own
// MAC_RLC_PDU_IND block on the RLC task's queue; without the port nothing is handed over.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "gateway_mac.h"
#include "mac_pdu_format.h"
#include "mw_block_pool.h"
#include "mw_debug.h"
#include "phy_global.h"
#include "rlc.h"
#include "rlc_mac_pdu_format.h"
#include "rlc_types.h"

namespace {

int rlc_pdu_ind(uint8_t lc_type, uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t* pdu,
                uint16_t len) {
    return (*Rlc::Instance())->snd_mac_rlc_pdu_ind(lc_type, rnti, link, lc_id, pdu, len);
}

TEST(MacRlcLayers, UplinkPayloadsReachTheRlcTaskAsPduIndications) {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    const uint32_t free_blocks = pool->FreeMsgBlocks();
    reset_phy_global();
    GatewayMac* mac = static_cast<GatewayMac*>(*GatewayMac::Instance());
    ASSERT_NE(mac, nullptr);
    Rlc* rlc = *Rlc::Instance();
    ASSERT_NE(rlc, nullptr);
    MacContext* dev = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
    ASSERT_NE(dev, nullptr);

    // Two RLC PDUs in the RLC's own MAC PDU format: channel 1 (with its L field), channel 2.
    rlc_mac_pdu_hdr_t h{};
    h.sdu_num = 2;
    h.sdu[0] = {1, 3};
    h.sdu[1] = {2, 4};
    std::vector<uint8_t> pdu(16, 0);
    const int n = rlc_mac_pdu_hdr_write(&h, pdu.data(), static_cast<int>(pdu.size()));
    ASSERT_GT(n, 0);
    pdu.resize(static_cast<size_t>(n));
    for (uint8_t b : {0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3, 0xB4})
        pdu.push_back(b);

    // Without the port the PDU is dropped with an error record.
    mac->MacPduDecode(dev, static_cast<int>(pdu.size()), pdu.data(), 0);
    const MwDebugData* last = MwDebug::Instance()->ErrorQueue().tail;
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->file, "ToRlc");
    MwMsgBlock* none = nullptr;
    EXPECT_LT(rlc->Getq(none), 0);

    MacPorts ports = mac->ports();
    ports.rlc_task = rlc;
    ports.rlc_pdu_ind = rlc_pdu_ind;
    mac->SetPorts(ports);
    mac->MacPduDecode(dev, static_cast<int>(pdu.size()), pdu.data(), 0);
    const std::vector<std::vector<uint8_t>> want = {{0xA1, 0xA2, 0xA3}, {0xB1, 0xB2, 0xB3, 0xB4}};
    for (int k = 0; k < 2; k++) {
        MwMsgBlock* b = nullptr;
        ASSERT_GE(rlc->Getq(b), 0) << k;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetMsgID(), MAC_RLC_PDU_IND);
        mac_rlc_pdu_ind_t ind;
        memcpy(&ind, b->GetParam(), sizeof(ind));
        EXPECT_EQ(ind.rnti, dev->rnti);
        EXPECT_EQ(ind.lc_type, lc_type_dcch);
        EXPECT_EQ(ind.lc_id, k + 1);
        ASSERT_EQ(ind.pdu_leng, want[k].size());
        EXPECT_EQ(std::vector<uint8_t>(b->rd_ptr(), b->rd_ptr() + ind.pdu_leng), want[k]);
        b->Release();
    }

    GatewayMac::ReleaseInstance();
    Rlc::ReleaseInstance();
    reset_phy_global();
    EXPECT_EQ(pool->FreeMsgBlocks(), free_blocks);
}

}  // namespace
