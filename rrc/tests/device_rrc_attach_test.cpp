// The device role's attach through the gateway, request by request, against a scripted MAC:
// DDC's request, the sync choice, the MIB, the common configuration, the random access and M5;
// the failures on the way; and the dispatchers' unknown ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddc_msg.h"
#include "device_rrc_fixture.h"
#include "mac_msg.h"
#include "pdcp_msg.h"
#include "rrc_msg.h"

namespace {

// The recorder is a free function with no fixture to write to, so the ids land in a global; SetUp
// empties it, or one test's ids would show up in the next.
std::vector<uint32_t> g_equipment_ids;
void record_equipment_id(uint32_t id) {
    g_equipment_ids.push_back(id);
}

// Plays the neighbours of the role under test. est_req, sync_cnf, result_of and rach_cnf each
// build one record and pass it through serve_rec, which returns the text logged meanwhile; what
// the role sends is read from the fixture's mac, ddc and pdcp. An attach needs the helpers called
// in that order.
class DeviceRrcAttach : public DeviceRrcFixture {
protected:
    void SetUp() override {
        DeviceRrcFixture::SetUp();
        // The ports are read, changed in one entry and set again, so the base fixture's other
        // ports stay in place. This has to follow the base SetUp.
        RrcPorts p = rrc->ports();
        p.mac_set_equipment_id = record_equipment_id;
        rrc->SetPorts(p);
        g_equipment_ids.clear();
        mib.m_cell_id = 0x64;
        mib.m_num_ch = 1;
        mib.m_service_mode = 0;
        mib.m_pre_init_target_pwr = 10;
        mib.m_pre_trans_max = 7;
        mib.m_tx_pwr = 20;
        mib.m_op_mode = 1;
        mib.m_max_tier_depth = 3;
    }
    // Serves one block of the role's neighbours as its thread would.
    template <typename T>
    std::string serve_rec(uint16_t id, const T& rec, const uint8_t* data = nullptr, int len = 0) {
        // The record goes first and the optional encoded PDU after it. Nothing here frees the
        // block once ProcessMblk has it.
        MwMsgBlock* mblk = rrc_test_block(id, &rec, sizeof(rec), data, len);
        return out_of([&] { rrc->ProcessMblk(mblk); });
    }
    std::string est_req(uint8_t meters = 3) {
        ddc_rrc_est_req_t req = {0x1234, 0, meters, 0, 0};
        return serve_rec(DDC_RRC_EST_REQ, req);
    }
    // Encodes mib as it stands at the call, so a test changes the field first. A len of 0 or more
    // replaces the true length, which lets a test cut the PDU short; -1 keeps it.
    std::string sync_cnf(int len = -1) {
        uint8_t data[16] = {};
        const int bits = rrc_encode_pdu(mib, data, sizeof(data));
        EXPECT_GT(bits, 0);
        mac_rrc_sync_cnf_t cnf = {};
        return serve_rec(MAC_RRC_SYNC_CNF, cnf, data, len >= 0 ? len : rrc_pdu_length(bits));
    }
    std::string result_of(uint16_t id, uint8_t result) {
        mac_rrc_common_config_rsp_t rsp = {0, 0, result};
        return serve_rec(id, rsp);
    }
    // A result of 0 is success. The 12 comes back as m_dl_snr in M5, and rnti becomes the
    // context's m_crnti.
    std::string rach_cnf(uint8_t result, uint16_t rnti = 0x21) {
        mac_rrc_rach_cnf_t cnf = {0, 1, result, 12, rnti, {0, 0}};
        return serve_rec(MAC_RRC_RACH_CNF, cnf);
    }
    RrcMasterInformationBlock mib;
};

// mac is cleared after each step, so every ids() check sees only what the latest answer triggered
// and a request sent too early or twice fails the test.
TEST_F(DeviceRrcAttach, ThroughTheGatewayRequestByRequest) {
    est_req();
    ASSERT_NE(rrc->m_ctxt, nullptr);
    EXPECT_EQ(rrc->m_ctxt->m_equipmentId, 0x1234u);
    EXPECT_EQ(rrc->m_ctxt->m_num_of_reg_meter, 3);
    EXPECT_EQ(param.equipment_id, 0x1234u);
    EXPECT_EQ(g_equipment_ids, std::vector<uint32_t>{0x1234});
    EXPECT_NE(rrc->m_timer_Sync, nullptr);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_SYNC_REQ});
    const auto& sync = mac.rec<rrc_mac_sync_req_t>();
    EXPECT_EQ(sync.type, 0);
    EXPECT_EQ(sync.search_mode, 0);
    EXPECT_EQ(sync.target_id, 0x64);
    EXPECT_EQ(sync.en_agc, 1);
    EXPECT_EQ(sync.num_relay_subfr, 5);
    mac.clear();

    sync_cnf();
    EXPECT_EQ(rrc->m_timer_Sync, nullptr);
    EXPECT_EQ(rrc->_mib.m_dev_id, 0x64);
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_MIB_IND});
    EXPECT_EQ(ddc.rec<rrc_ddc_sysinfo_ind_t>().rach_mode, 1);
    EXPECT_EQ(ddc.rec<rrc_ddc_sysinfo_ind_t>().preamble_trans_max, 7);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_COMMON_CONFIG_REQ});
    const auto& cc = mac.rec<rrc_mac_common_config_req_t>();
    EXPECT_EQ(cc.gw_id, 0x64);
    // The MIB's target power of 10 is taken as -10, offset by -45 and doubled: (-45 - 10) * 2 =
    // -110.
    EXPECT_EQ(cc.preamble_initial_target_pwr, (-45 - 10) * 2);
    EXPECT_EQ(cc.rach_preambleTransMax, 7);
    EXPECT_EQ(cc.ref_signal_pwr, 20);
    EXPECT_EQ(cc.rach_mode, 1);
    EXPECT_EQ(cc.tier_depth, 3);
    mac.clear();

    result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_RA_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_rach_req_t>().rach_type, 1);
    EXPECT_EQ(mac.rec<rrc_mac_rach_req_t>().target_dev_id, 0x64);
    EXPECT_EQ(mac.rec<rrc_mac_rach_req_t>().is_odd_frame, 0);
    EXPECT_NE(rrc->m_timer_T300, nullptr);
    mac.clear();

    rach_cnf(0);
    EXPECT_EQ(rrc->m_ctxt->m_crnti, 0x21);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_PDU_REQ});
    const auto& pdu = mac.rec<rrc_mac_pdu_req_t>();
    EXPECT_EQ(pdu.rnti, 0x21);
    EXPECT_EQ(pdu.link, 1);
    EXPECT_EQ(pdu.type, 0);
    RrcConnectionReq m5;
    // M5 is decoded again from the block's bytes, so the check covers the encoding as well as the
    // values put into it.
    ASSERT_GT(rrc_decode_pdu(m5, mac.blocks[0]->rd_ptr(), mac.blocks[0]->Length()), 0);
    EXPECT_EQ(m5.u.m_crnti, 0x21);
    EXPECT_EQ(m5.m_equipmentId, 0x1234u);
    EXPECT_EQ(m5.m_serviceType, 0);
    EXPECT_EQ(m5.m_dl_snr, 12);
    EXPECT_EQ(tl.tx_message.m5_cnt, 1);
}

// With auto sync, one failure gives a type 1 search without a target, while two failures go back
// to type 0 on the stored cell. Without it the tier decides: tier 2 uses type 1 and the relay
// target, tier 0 uses type 0 and the cell, ignoring a relay target of 0x7A. Whichever id is used,
// 0 means none is known, and search_mode becomes 1.
TEST_F(DeviceRrcAttach, TheSyncChoice) {
    struct Row {
        uint8_t auto_sync, fails, tier;
        uint16_t cell, relay_target;
        uint8_t type, blind;
        uint16_t target;
    } rows[] = {
        {1, 1, 0, 0x64, 0, 1, 1, 0}, {1, 2, 0, 0x64, 0, 0, 0, 0x64},
        {1, 0, 0, 0, 0, 0, 1, 0},    {0, 0, 2, 0x64, 0x7A, 1, 0, 0x7A},
        {0, 0, 2, 0x64, 0, 1, 1, 0}, {0, 0, 0, 0x64, 0x7A, 0, 0, 0x64},
        {0, 0, 0, 0, 0x7A, 0, 1, 0},
    };
    for (const Row& r : rows) {
        rrc->m_devDB.m_auto_sync = r.auto_sync;
        rrc->m_devDB.m_tier = r.tier;
        rrc->m_devDB.m_cell_id = r.cell;
        rrc->m_devDB.m_relay_target = r.relay_target;
        rrc->m_sync_fail_cnt = r.fails;
        mac.clear();
        est_req();
        ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_SYNC_REQ});
        const auto& s = mac.rec<rrc_mac_sync_req_t>();
        // The casts make the streamed values print as numbers, since a uint8_t would print as a
        // character; together they identify the failing row.
        EXPECT_EQ(s.type, r.type) << int(r.auto_sync) << int(r.fails) << int(r.tier);
        EXPECT_EQ(s.search_mode, r.blind) << int(r.auto_sync) << int(r.fails) << int(r.tier);
        EXPECT_EQ(s.target_id, r.target) << int(r.auto_sync) << int(r.fails) << int(r.tier);
        EXPECT_EQ(rrc->m_syncreq_is_rsync, r.type);
        // The next row needs a role without a context: est_req on an existing one releases
        // everything and sends no sync request.
        out_of([&] { rrc->RemoveRrcContext(rrc->m_ctxt->m_crnti, 0, __func__, __LINE__); });
    }
}

TEST_F(DeviceRrcAttach, AFailedRandomAccessReportsTheFailureAndDropsTheContext) {
    est_req();
    sync_cnf();
    result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
    // Drops the MIB indication that sync_cnf caused, so the establishment confirm must be the only
    // block left.
    ddc.clear();
    mac.clear();
    rach_cnf(1);
    EXPECT_EQ(rrc->m_ctxt, nullptr);
    EXPECT_EQ(rrc->m_timer_T300, nullptr);
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
    rrc_ddc_est_cnf_t cnf;
    memcpy(&cnf, ddc.blocks[0]->rd_ptr(), sizeof(cnf));
    EXPECT_EQ(cnf.result, 1);
    EXPECT_TRUE(mac.blocks.empty());
}

TEST_F(DeviceRrcAttach, AFailedCommonConfigurationIsWalkedToTheEndWithoutAContext) {
    est_req();
    sync_cnf();
    mac.clear();
    result_of(MAC_RRC_COMMON_CONFIG_RSP, 1);
    EXPECT_EQ(rrc->m_ctxt, nullptr);
    // The random access still goes out; its answer and T300 find no context.
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_RA_REQ});
    mac.clear();
    std::string out = rach_cnf(0);
    EXPECT_TRUE(has(out, "rcv_mac_rrc_rach_cnf] m_ctxt=NULL")) << out;
    out = walk(rrc->m_T300_timeout);
    EXPECT_TRUE(has(out, "timeout_T300] m_ctxt=NULL")) << out;
    EXPECT_TRUE(mac.blocks.empty());
    // Only mac was cleared, so the MIB indication from sync_cnf may still be here; no
    // establishment confirm may have joined it.
    EXPECT_TRUE(ddc.blocks.empty() || ddc.ids() == std::vector<uint16_t>{RRC_DDC_MIB_IND});
}

TEST_F(DeviceRrcAttach, ARequestWithAContextReleasesEverything) {
    own(0x10, RRC_CONNECTED);
    listed(0x20, 1);
    std::string out = est_req();
    EXPECT_TRUE(has(out, "ctxt already exist r=0x10")) << out;
    // The listed 0x20 is released before the role's own 0x10, and the comparison fixes that order.
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp),
              (std::vector<std::pair<int, int>>{{0x20, 1}, {0x10, 1}}));
    EXPECT_TRUE(mac.blocks.empty());
    EXPECT_EQ(tl.total_reest.est_req_cnt, 1);
}

TEST_F(DeviceRrcAttach, MoreMetersThanAnM7CarriesAreCut) {
    std::string out = est_req(40);
    EXPECT_TRUE(has(out, "num_of_meter=40 cut to 30")) << out;
    EXPECT_EQ(rrc->m_ctxt->m_num_of_reg_meter, 30);
}

TEST_F(DeviceRrcAttach, ABadMibIsDroppedBeforeAnyTableIsTouched) {
    est_req();
    // Four bytes hold 32 bits, so decoding runs out of data. The sync timer must still run
    // afterwards, as the role is still waiting for a usable MIB.
    mac.clear();
    // Shorter than the MIB's 54 bits.
    std::string out = sync_cnf(4);
    EXPECT_TRUE(has(out, "MIB short or malformed len=4, dropped")) << out;
    EXPECT_TRUE(mac.blocks.empty());
    EXPECT_NE(rrc->m_timer_Sync, nullptr);
    // Seven channels: more than the six carriers and requests.
    out_of([&] { rrc->m_RLR.init_rlr(1); });
    mib.m_num_ch = 7;
    out = sync_cnf();
    EXPECT_TRUE(has(out, "mib{num_ch=7} above 6, refused")) << out;
    EXPECT_EQ(rrc->m_devDB.m_num_ch, 1);
    out_of([&] { EXPECT_EQ(rrc->m_RLR.remained_car_num(), 1); });
    EXPECT_TRUE(mac.blocks.empty());
    // Two channels: taken, the carriers set up again.
    mib.m_num_ch = 2;
    // The same context takes this MIB with no new est_req, so the two dropped ones have not ended
    // the wait for sync.
    sync_cnf();
    EXPECT_EQ(rrc->m_devDB.m_num_ch, 2);
    out_of([&] { EXPECT_EQ(rrc->m_RLR.remained_car_num(), 2); });
    EXPECT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_COMMON_CONFIG_REQ});
}

// The top hex digit of the id picks the dispatcher: 0x14FF reaches the MAC one, 0x54FF the DDC
// one, and 0x74FF matches none, so ProcessMblk itself logs source 0x7. The last row is a defined
// id that the MAC dispatcher only logs.
TEST_F(DeviceRrcAttach, EveryDispatcherLogsAndReleasesAnUnknownId) {
    const struct {
        uint16_t id;
        const char* line;
    } rows[] = {
        {0x14FF, "proc_rcv_mac_rrc] msgid=0x14ff"},
        {0x24FF, "proc_rcv_rlc_rrc] msg_id=0x24ff"},
        {0x34FF, "proc_rcv_pdcp_rrc] msg_id=0x34ff"},
        {0x54FF, "proc_rcv_ddc_rrc] unknown msg_id=0x54ff"},
        {0x74FF, "ProcessMblk] src_id=0x7 err"},
        {MAC_RRC_SIB_CNF, "proc_rcv_mac_rrc] MAC_RRC_SIB_CNF not served"},
    };
    for (const auto& r : rows) {
        uint32_t dummy = 0;
        std::string out = serve_rec(r.id, dummy);
        EXPECT_TRUE(has(out, r.line)) << out;
    }
}

// One entry goes into each table with the same 890 and 20. Both must survive frame 5 of m_hfn 1
// and both be gone at frame 10, so the checks have to carry a start at 890 across the frame wrap.
TEST_F(DeviceRrcAttach, TheFrameIndicationFeedsBothWindowChecks) {
    out_of([&] {
        rrc->m_RLR.init_rlr(2);
        rrc->m_rlr_req.init(2);
        rrc->m_RLR.cmd_rlr(0x30, 0, 0, 890, 20, 0x300, 1);
        rrc->m_rlr_req.put(0x31, 0, 890, 20);
    });
    mac_rrc_frame_info_ind_t ind = {1, 5, 3, 0};
    serve_rec(MAC_RRC_FRAME_INFO_IND, ind);
    EXPECT_EQ(rrc->m_hfn, 1);
    EXPECT_EQ(rrc->m_frame, 5);
    EXPECT_EQ(rrc->m_sf, 3);
    out_of([&] {
        EXPECT_TRUE(rrc->m_RLR.is_exist_rlr(0x30));
        EXPECT_TRUE(rrc->m_rlr_req.is_exist(0x31));
    });
    // Only the frame and subframe move on, and this single indication must clear both tables.
    ind = {1, 10, 0, 0};
    serve_rec(MAC_RRC_FRAME_INFO_IND, ind);
    out_of([&] {
        EXPECT_FALSE(rrc->m_RLR.is_exist_rlr(0x30));
        EXPECT_FALSE(rrc->m_rlr_req.is_exist(0x31));
    });
}

}  // namespace
