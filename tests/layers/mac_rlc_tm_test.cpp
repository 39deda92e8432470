// Across RLC and the MAC: an SDU given to a device's transparent-mode entity is announced to
// the MAC, which asks the real RLC for the device's MAC PDU through its port when it schedules
// the next slot, and hands it to the PHY's downlink shared-channel table.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "gateway_mac.h"
#include "mac_cell_config.h"
#include "mw_block_pool.h"
#include "phy_global.h"
#include "phy_mutex.h"
#include "phy_request_tables.h"
#include "real_phy.h"
#include "rlc.h"
#include "rlc_buffer_stat.h"
#include "rlc_rnti_context.h"
#include "rlc_tm.h"

namespace {

int16_t rlc_get_mac_pdu(mac_rlc_get_mpdu_req_t* req, uint8_t* buff, uint16_t buff_len,
                        uint32_t* remained_lcg_leng) {
    return (*Rlc::Instance())->GetMacPDU(req, buff, buff_len, remained_lcg_leng);
}

// A neighbour that keeps what it is given.
class KeptTask : public MwTask {
public:
    KeptTask() : MwTask(MW_STYLE_QUEUE) {}
    ~KeptTask() override { Drain(); }
    void Drain() {
        MwMsgBlock* b = nullptr;
        while (Getq(b) >= 0 && b) {
            b->Release();
            b = nullptr;
        }
    }
};

TEST(MacRlcLayers, ATransparentModeSduReachesTheDownlinkSharedChannelTable) {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    const uint32_t free_blocks = pool->FreeMsgBlocks();
    reset_phy_global();
    KeptTask rrc, pdcp;
    MwMutex rlc_mutex;

    GatewayMac* mac = static_cast<GatewayMac*>(*GatewayMac::Instance());
    ASSERT_NE(mac, nullptr);
    Rlc* rlc = *Rlc::Instance();
    ASSERT_NE(rlc, nullptr);
    rlc->RegisterPrintMask();
    RlcPorts rlc_ports;
    rlc_ports.mac_task = mac;
    rlc_ports.pdcp_task = &pdcp;
    rlc_ports.rrc_task = &rrc;
    rlc_ports.phy_mutex = &rlc_mutex;
    rlc->SetPorts(rlc_ports);
    MacPorts mac_ports;
    mac_ports.rrc_task = &rrc;
    mac_ports.rlc_task = rlc;
    mac_ports.get_mac_pdu = rlc_get_mac_pdu;
    mac->SetPorts(mac_ports);

    // The cell: two carriers, the PHY started by the configuration.
    const rrc_mac_system_config_req_t cfg = mac_test_cell_config(2, PEXO_Mode);
    MwMsgBlock* req = pool->Assign(__func__, __LINE__, MDB_ALLOC, 16, true);
    ASSERT_NE(req, nullptr);
    memcpy(req->AllocParam(sizeof(cfg)), &cfg, sizeof(cfg));
    req->SetMsgID(RRC_MAC_SYSTEM_CONFIG_REQ);
    ASSERT_GE(mac->Putq(req), 0);
    ASSERT_EQ(mac->Service(), 0);
    ASSERT_EQ(phy_global().System_State, PHY_STATE_STARTED);

    // The device on both sides: connected in the MAC, a TM entity on channel 0 in RLC.
    MacContext* dev = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
    ASSERT_NE(dev, nullptr);
    const uint16_t rnti = dev->rnti;
    dev->master->state = MAC_STATE_CONNECTED;
    dev->master_common->fixed_dl_mcs_mode = 1;
    dev->master_common->fixed_dl_mcs = 2;
    RlcRntiContext* ctxt = new RlcRntiContext();
    ctxt->rnti = rnti;
    ctxt->link = 0;
    ASSERT_EQ(rlc->AddRntiContext(ctxt), 0);
    RlcTm* tm = new RlcTm();
    tm->rntiInstance = ctxt;
    tm->ctxt_id = 0;
    tm->entity_type = rlc_config_type_tm;
    ctxt->entity[0] = tm;
    RlcLcidBufferStat* stat = new RlcLcidBufferStat();
    stat->lc_id = 0;
    stat->lcg = ctxt->lcg_of(0);
    ctxt->pbuff_stat[0] = stat;
    tm->buf_stat = stat;

    const std::vector<uint8_t> sdu = {0x5A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    MwMsgBlock* b = pool->Assign(__func__, __LINE__, MDB_ALLOC, 32, true);
    ASSERT_NE(b, nullptr);
    memcpy(b->wr_ptr(), sdu.data(), sdu.size());
    b->wr_ptr(static_cast<int32_t>(sdu.size()));
    tm->rcv_pdu_req(b);
    // RLC's notification queues the device in the MAC.
    while (mac->Service() == 0) {
    }
    ASSERT_NE(mac->sched.Find(MAC_SCH_DL, rnti), nullptr);

    // The first tick plans slot (0,1): its table entry holds the segments of the MAC PDU.
    {
        MwLockGuard lock(g_qphy_mutex);
        mac->Slot_ind(0, 0, 0, 0, 1);
    }
    const QPHY_TX_INFO& tx = phy_global().PHY_TxInfo[table_entry(0, 1)];
    std::vector<uint8_t> pdu;
    for (int rb = 0; rb < kNumDsch; rb++) {
        const QPHY_DSCH_PARA& p = tx.dsch_para[rb];
        ASSERT_EQ(p.en_sch, 1) << rb;
        EXPECT_EQ(p.sptr_car, 0);
        EXPECT_EQ(p.size_car, 2);
        EXPECT_EQ(p.size_rb, 1);
        EXPECT_EQ(p.cinit_scr, 196);  // the cell's gateway id
        pdu.insert(pdu.end(), p.ptr_pdu8, p.ptr_pdu8 + p.size_pdu8);
    }
    EXPECT_NE(std::search(pdu.begin(), pdu.end(), sdu.begin(), sdu.end()), pdu.end());
    EXPECT_EQ(tm->GetTxSduCount(), 0u);

    GatewayMac::ReleaseInstance();
    Rlc::ReleaseInstance();
    reset_phy_global();
    rrc.Drain();
    pdcp.Drain();
    EXPECT_EQ(pool->FreeMsgBlocks(), free_blocks);
}

}  // namespace
