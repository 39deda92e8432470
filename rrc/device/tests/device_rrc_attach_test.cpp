// The device role's attach through the gateway, request by request, against a scripted MAC:
// DDC's request, the sync choice, the MIB, the common configuration, the random access and M5;
// the failures on the way; and the dispatchers' unknown ids.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ddc_msg.h"
#include "device_rrc_fixture.h"
#include "mac_msg.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_msg.h"

namespace {

// Ids passed to the mac_set_equipment_id port, in call order. Being global it outlives a test, so
// SetUp() empties it.
std::vector<uint32_t> g_equipment_ids;
void record_equipment_id(uint32_t id) {
    g_equipment_ids.push_back(id);
}

// Plays the neighbours of the device role: each helper builds one record, runs it through
// ProcessMblk and returns the text logged meanwhile, while mac, ddc, rlc and pdcp collect what the
// role sends. Nothing is answered unless a test calls the helper for it, so a test can stop,
// repeat or spoil any step. sync_cnf() and sib_cnf() encode mib as it stands at the call, so
// changes must come before them.
class DeviceRrcAttach : public DeviceRrcFixture {
protected:
    // The base set-up comes first, since rrc is used right after it. The ports are read, changed
    // in one member and set again, which keeps the others as the base installed them. The MIB
    // values below come back in the checks: cell id 0x64, for instance, as the gateway id of the
    // common configuration.
    void SetUp() override {
        DeviceRrcFixture::SetUp();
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
        MwMsgBlock* mblk = rrc_test_block(id, &rec, sizeof(rec), data, len);
        return out_of([&] { rrc->ProcessMblk(mblk); });
    }
    std::string est_req(uint8_t meters = 3, uint8_t svc_type = 0) {
        ddc_rrc_est_req_t req = {0x1234, svc_type, meters, 0, 0};
        return serve_rec(DDC_RRC_EST_REQ, req);
    }
    std::string sync_cnf(int len = -1) {
        uint8_t data[16] = {};
        // The encoder returns a count of bits, which rrc_pdu_length turns into the length of the
        // block's data. A len of 0 or more overrides it, so the same encoding can be passed on cut
        // short; -1 stands for the full length.
        const int bits = rrc_encode_pdu(mib, data, sizeof(data));
        EXPECT_GT(bits, 0);
        mac_rrc_sync_cnf_t cnf = {};
        return serve_rec(MAC_RRC_SYNC_CNF, cnf, data, len >= 0 ? len : rrc_pdu_length(bits));
    }
    std::string result_of(uint16_t id, uint8_t result) {
        mac_rrc_common_config_rsp_t rsp = {0, 0, result};
        return serve_rec(id, rsp);
    }
    // A relay synchronisation's answer naming devices (id, odd frame, reference power).
    std::string rsync_cnf(std::vector<std::tuple<uint16_t, uint8_t, uint8_t>> devs,
                          int8_t main_snr = 0, uint8_t result = 0) {
        mac_rrc_rsync_cnf_t cnf = {};
        cnf.result = result;
        cnf.main_snr = main_snr;
        cnf.det_num = static_cast<uint8_t>(devs.size());
        for (size_t i = 0; i < devs.size() && i < 8; ++i)
            cnf.dev[i] = {std::get<0>(devs[i]), std::get<1>(devs[i]), std::get<2>(devs[i])};
        const uint8_t rmib = 0x25;
        return serve_rec(MAC_RRC_RSYNC_CNF, cnf, &rmib, 1);
    }
    // A candidate's system information: the relay's MIB of the given tier and SNR.
    std::string sib_cnf(uint16_t relay, uint8_t tier, int16_t dl_snr, uint8_t result = 0) {
        // Works on a copy, so the tier set for one relay does not leak into mib and the answers
        // that follow.
        RrcMasterInformationBlock info = mib;
        info.m_cur_tier_depth = tier;
        uint8_t data[16] = {};
        const int bits = rrc_encode_pdu(info, data, sizeof(data));
        mac_rrc_sib_cnf_t cnf = {relay, dl_snr, result, {0, 0, 0}};
        return serve_rec(MAC_RRC_SIB_CNF, cnf, data, rrc_pdu_length(bits));
    }
    std::string rach_cnf(uint8_t result, uint16_t rnti = 0x21) {
        // The 12 is what the M5 later reports as m_dl_snr; rnti becomes the context's C-RNTI when
        // result is 0.
        mac_rrc_rach_cnf_t cnf = {0, 1, result, 12, rnti, {0, 0}};
        return serve_rec(MAC_RRC_RACH_CNF, cnf);
    }
    RrcMasterInformationBlock mib;
};

// Each answer is served by hand and the collected blocks are cleared before the next, so ids()
// holds what that one answer caused. The timers show which answer is awaited: m_timer_Sync from
// the sync request to its confirmation, then T300 from the random access request.
TEST_F(DeviceRrcAttach, ThroughTheGatewayRequestByRequest) {
    est_req();
    ASSERT_NE(rrc->m_ctxt, nullptr);
    EXPECT_EQ(rrc->m_ctxt->m_equipmentId, 0x1234u);
    EXPECT_EQ(rrc->m_ctxt->m_num_of_reg_meter, 3);
    EXPECT_EQ(param.equipment_id, 0x1234u);
    // The id reaches three places: the context, the parameter record and the MAC port, the last
    // exactly once.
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
    // The MIB's value 10 is taken from -45 and the difference doubled, so -110 is expected.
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
    // The message is decoded from the block's data rather than compared byte by byte; a result
    // above 0 means it decoded. C-RNTI 0x21 and SNR 12 come from the random access answer, the
    // equipment id from the establishment request.
    RrcConnectionReq m5;
    ASSERT_GT(rrc_decode_pdu(m5, mac.blocks[0]->rd_ptr(), mac.blocks[0]->Length()), 0);
    EXPECT_EQ(m5.u.m_crnti, 0x21);
    EXPECT_EQ(m5.m_equipmentId, 0x1234u);
    EXPECT_EQ(m5.m_serviceType, 0);
    EXPECT_EQ(m5.m_dl_snr, 12);
    EXPECT_EQ(tl.tx_message.m5_cnt, 1);
}

// The connection request names the service the establishment asked for.
TEST_F(DeviceRrcAttach, TheM5CarriesTheServiceTypeAsked) {
    mib.m_service_mode = 1;
    est_req(0, 1);
    sync_cnf();
    result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
    mac.clear();
    rach_cnf(0);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_PDU_REQ});
    RrcConnectionReq m5;
    ASSERT_GT(rrc_decode_pdu(m5, mac.blocks[0]->rd_ptr(), mac.blocks[0]->Length()), 0);
    EXPECT_EQ(m5.m_serviceType, 1);
    EXPECT_EQ(rrc->m_devDB.m_service_mode, 1);
}

// With auto_sync the number of failures picks the search: 1 gives a relay search (type 1), 0 and 2
// the gateway (type 0). Without it a tier of 2 means a relay and tier 0 the gateway. A known
// target, relay_target for a relay or cell for the gateway, is asked for by id with search_mode 0;
// a target of 0 gives a blind search. So {0, 0, 2, 0x64, 0x7A} asks for relay 0x7A.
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
        EXPECT_EQ(s.type, r.type) << int(r.auto_sync) << int(r.fails) << int(r.tier);
        EXPECT_EQ(s.search_mode, r.blind) << int(r.auto_sync) << int(r.fails) << int(r.tier);
        EXPECT_EQ(s.target_id, r.target) << int(r.auto_sync) << int(r.fails) << int(r.tier);
        EXPECT_EQ(rrc->m_syncreq_is_rsync, r.type);
        // The context has to go before the next row, since a request that finds one starts a
        // release instead of a sync.
        out_of([&] { rrc->RemoveRrcContext(rrc->m_ctxt->m_crnti, 0, __func__, __LINE__); });
    }
}

// The failed answer itself ends the attach: T300 stops, the context goes and DDC gets result 1
// without any wait, and nothing more is sent to the MAC.
TEST_F(DeviceRrcAttach, AFailedRandomAccessReportsTheFailureAndDropsTheContext) {
    est_req();
    sync_cnf();
    result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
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

TEST_F(DeviceRrcAttach, AFailedCommonConfigurationEndsTheAttachAndAnswersDdcAtOnce) {
    est_req();
    sync_cnf();
    mac.clear();
    ddc.clear();
    result_of(MAC_RRC_COMMON_CONFIG_RSP, 1);
    EXPECT_EQ(rrc->m_ctxt, nullptr);
    // No random access is started that nothing would release; DDC has its answer now.
    EXPECT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_STOP_REQ});
    EXPECT_EQ(rrc->m_timer_T300, nullptr);
    EXPECT_EQ(rrc->m_timer_SIB, nullptr);
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
    rrc_ddc_est_cnf_t cnf;
    memcpy(&cnf, ddc.blocks[0]->rd_ptr(), sizeof(cnf));
    EXPECT_EQ(cnf.result, 1);
    clear();
    // A second answer, or one of the next attach's time, starts nothing.
    std::string out = result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
    EXPECT_TRUE(has(out, "no attach waits for it, dropped")) << out;
    // The new attach waits for its sync confirmation, so a common configuration answer is still
    // out of turn although a context exists.
    est_req();
    mac.clear();
    out = result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
    EXPECT_TRUE(has(out, "no attach waits for it, dropped")) << out;
    EXPECT_TRUE(mac.blocks.empty());
    EXPECT_EQ(rrc->m_timer_T300, nullptr);
    // Long enough for the new attach's sync wait to run out. The single confirmation is that
    // attach's own, as clear() removed the one before.
    walk(30000);
    EXPECT_TRUE(ddc.ids() == std::vector<uint16_t>{RRC_DDC_EST_CNF}) << ddc.ids().size();
}

// The request does not start an attach over the old context; it releases what is there. The
// release goes out for the child 0x20 before the own link 0x10, and to PDCP first: the MAC is
// asked once PDCP and RLC have answered, so its list is empty here. The request is still counted.
TEST_F(DeviceRrcAttach, ARequestWithAContextReleasesEverything) {
    own(0x10, RRC_CONNECTED);
    listed(0x20, 1);
    std::string out = est_req();
    EXPECT_TRUE(has(out, "ctxt already exist r=0x10")) << out;
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp),
              (std::vector<std::pair<int, int>>{{0x20, 1}, {0x10, 1}}));
    EXPECT_TRUE(mac.blocks.empty());
    EXPECT_EQ(tl.total_reest.est_req_cnt, 1);
}

// The count is cut, not refused: the attach goes on with 30, which is also the most entries an
// establishment confirmation lists.
TEST_F(DeviceRrcAttach, MoreMetersThanAnM7CarriesAreCut) {
    std::string out = est_req(40);
    EXPECT_TRUE(has(out, "num_of_meter=40 cut to 30")) << out;
    EXPECT_EQ(rrc->m_ctxt->m_num_of_reg_meter, 30);
}

TEST_F(DeviceRrcAttach, ABadMibIsDroppedBeforeAnyTableIsTouched) {
    est_req();
    mac.clear();
    // Shorter than the MIB's 54 bits.
    std::string out = sync_cnf(4);
    // 4 bytes hold 32 of the 54 bits. The attach is left as it was, with its sync timer running,
    // so a later answer can still serve it.
    EXPECT_TRUE(has(out, "MIB short or malformed len=4, dropped")) << out;
    EXPECT_TRUE(mac.blocks.empty());
    EXPECT_NE(rrc->m_timer_Sync, nullptr);
    // Seven channels: more than the six carriers and requests.
    out_of([&] { rrc->m_RLR.init_rlr(1); });
    mib.m_num_ch = 7;
    out = sync_cnf();
    // One carrier was set up before, so a count of 1 that is still there, in the carriers and in
    // m_devDB, shows that the refusal came before any change.
    EXPECT_TRUE(has(out, "mib{num_ch=7} above 6, refused")) << out;
    EXPECT_EQ(rrc->m_devDB.m_num_ch, 1);
    out_of([&] { EXPECT_EQ(rrc->m_RLR.remained_car_num(), 1); });
    EXPECT_TRUE(mac.blocks.empty());
    // Two channels: taken, the carriers set up again.
    mib.m_num_ch = 2;
    // The same attach takes this answer: neither of the dropped ones ended its wait.
    sync_cnf();
    EXPECT_EQ(rrc->m_devDB.m_num_ch, 2);
    out_of([&] { EXPECT_EQ(rrc->m_RLR.remained_car_num(), 2); });
    EXPECT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_COMMON_CONFIG_REQ});
}

// The top hex digit of an id names its source and so picks the dispatcher: 1 MAC, 2 RLC, 3 PDCP, 5
// DDC. The low byte 0xFF belongs to no message there, so each dispatcher must log it; 7 is no
// source at all and ProcessMblk itself reports it.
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
    };
    for (const auto& r : rows) {
        uint32_t dummy = 0;
        std::string out = serve_rec(r.id, dummy);
        EXPECT_TRUE(has(out, r.line)) << out;
    }
}

// Both entries start at frame 890 of hyperframe 0 and last 20 frames. With 900 frames to a
// hyperframe they cover 890 to 909, the last being (1, 9). The indication for (1, 5) is frame 905
// and keeps them; (1, 10) is 910, the first frame past the end, and drops both.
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
    ind = {1, 10, 0, 0};
    serve_rec(MAC_RRC_FRAME_INFO_IND, ind);
    out_of([&] {
        EXPECT_FALSE(rrc->m_RLR.is_exist_rlr(0x30));
        EXPECT_FALSE(rrc->m_rlr_req.is_exist(0x31));
    });
}

// Through relays: the search keeps two of five devices, asks each for its system information,
// steps past the last and connects through the kept one.
TEST_F(DeviceRrcAttach, ThroughARelaySearch) {
    rrc->m_devDB.m_tier = 3;
    rrc->m_sync_fail_cnt = 1;  // an auto-sync device after one failure searches relays
    est_req();
    ASSERT_EQ(mac.rec<rrc_mac_sync_req_t>().type, 1);
    ASSERT_EQ(mac.rec<rrc_mac_sync_req_t>().search_mode, 1);
    mac.clear();

    std::string out =
        rsync_cnf({{0x51, 1, 30}, {0x52, 0, 20}, {0x53, 0, 29}, {0x54, 0, 28}, {0x55, 0, 27}});
    EXPECT_TRUE(has(out, "det_num=5 force setting")) << out;
    // The cut keeps the first two in the order of the answer, not the strongest: 0x52 with 20
    // stays although 0x53 with 29 comes after it.
    EXPECT_EQ(rrc->m_det_num, 2);
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_RSYNC_IND});
    EXPECT_EQ(ddc.rec<rrc_ddc_rsync_ind_t>().dev_num, 2);
    // From here a relay synchronisation answer is read as the answer to one candidate's sync, no
    // longer as a list to choose from. The request names that candidate and takes its odd-frame
    // flag along.
    EXPECT_EQ(rrc->m_rsync_mode, rsync_mode__sib_req);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_SYNC_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_sync_req_t>().target_id, 0x51);
    EXPECT_EQ(mac.rec<rrc_mac_sync_req_t>().is_odd_sync, 1);
    EXPECT_EQ(mac.rec<rrc_mac_sync_req_t>().search_mode, 0);
    mac.clear();
    ddc.clear();

    // Each candidate: its sync, its common configuration, a random access for its SIB.
    const struct {
        uint16_t id;
        uint8_t odd, ref, tier;
        int16_t snr;
    } cands[] = {{0x51, 1, 30, 1, 10}, {0x52, 0, 20, 0, 5}};
    for (const auto& c : cands) {
        rsync_cnf({{c.id, c.odd, c.ref}});
        ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_COMMON_CONFIG_REQ});
        const auto& cc = mac.rec<rrc_mac_common_config_req_t>();
        EXPECT_EQ(cc.dev_id, c.id);
        // The id and the reference power follow the candidate; tier depth 8 and target power -98
        // are expected alike for both.
        EXPECT_EQ(cc.tier_depth, 8);
        EXPECT_EQ(cc.preamble_initial_target_pwr, -98);
        EXPECT_EQ(cc.ref_signal_pwr, c.ref);
        mac.clear();
        result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
        ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_RA_REQ});
        // Type 0 asks for the system information and runs m_timer_SIB; the random access that
        // connects is type 1 and runs T300.
        EXPECT_EQ(mac.rec<rrc_mac_rach_req_t>().rach_type, 0);
        EXPECT_EQ(mac.rec<rrc_mac_rach_req_t>().target_dev_id, c.id);
        EXPECT_NE(rrc->m_timer_SIB, nullptr);
        mac.clear();
        // Accepted: the first as the first, the second for its lower tier.
        sib_cnf(c.id, c.tier, c.snr);
        // The second candidate wins in spite of its lower SNR, 5 against 10, because the tier is
        // compared first: 0 against 1.
        EXPECT_EQ(rrc->m_sync_target.dev_id, c.id);
        EXPECT_EQ(rrc->_mib.m_dev_id, c.id);
        ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_SYNC_REQ});
        mac.clear();
    }
    // The step past the last candidate: a sync to the empty entry, whose answer ends the
    // search; the kept relay is the last one tried, so no sync again.
    EXPECT_EQ(rrc->m_candi_dev_seq, 2);
    rsync_cnf({{0x52, 0, 20}});
    EXPECT_EQ(rrc->m_rsync_mode, rsync_mode__con_req);
    // One tier below the relay chosen: its tier 0 makes this device tier 1.
    EXPECT_EQ(rrc->m_ctxt->m_tier_depth, 1);
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_MIB_IND});
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_COMMON_CONFIG_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_common_config_req_t>().dev_id, 0x52);
    mac.clear();
    result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_RA_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_rach_req_t>().rach_type, 1);
    EXPECT_EQ(mac.rec<rrc_mac_rach_req_t>().target_dev_id, 0x52);
    EXPECT_EQ(mac.rec<rrc_mac_rach_req_t>().is_odd_frame, 0);  // tier 0 modulo 2
    EXPECT_NE(rrc->m_timer_T300, nullptr);
}

// The second device is dropped once it lies 15 below the first: 30 against 16 differs by 14 and
// stays, 30 against 15 goes. The 250 rows hold the arithmetic to int: 245 + 15 is 260, which in 8
// bits would wrap to 4 and drop a device that is only 5 weaker.
TEST_F(DeviceRrcAttach, CandidatesFarBelowTheFirstAreDroppedInIntArithmetic) {
    const struct {
        uint8_t first, second;
        uint8_t kept;
    } rows[] = {{30, 16, 2}, {30, 15, 1}, {250, 245, 2}, {250, 235, 1}};
    for (const auto& r : rows) {
        rrc->m_sync_fail_cnt = 1;
        est_req();
        rsync_cnf({{0x51, 0, r.first}, {0x52, 0, r.second}});
        EXPECT_EQ(rrc->m_det_num, r.kept) << int(r.first) << "/" << int(r.second);
        out_of([&] { rrc->RemoveRrcContext(rrc->m_ctxt->m_crnti, 0, __func__, __LINE__); });
        // The search left the role waiting for a candidate's sync, and the next row's answer has
        // to be read as a new device list again.
        rrc->m_rsync_mode = rsync_mode__sync_req;
        clear();
    }
}

// The first rsync_cnf is the search's device list, the second the answer to the sync with
// candidate 0x51. Its first SIB request is cleared away, so the two seen are the repeats after
// failures one and two. The third failure sets the counter back to 0, giving 0x52 its full number
// of tries.
TEST_F(DeviceRrcAttach, TheThirdSibFailureMovesOnWithoutAFourthRequest) {
    rrc->m_sync_fail_cnt = 1;
    est_req();
    rsync_cnf({{0x51, 0, 30}, {0x52, 0, 29}});
    rsync_cnf({{0x51, 0, 30}});
    result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
    mac.clear();
    sib_cnf(0x51, 0, 0, 1);
    sib_cnf(0x51, 0, 0, 1);
    EXPECT_EQ(mac.ids(), (std::vector<uint16_t>{RRC_MAC_RA_REQ, RRC_MAC_RA_REQ}));
    mac.clear();
    sib_cnf(0x51, 0, 0, 1);
    // On to the next candidate's sync.
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_SYNC_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_sync_req_t>().target_id, 0x52);
    EXPECT_EQ(rrc->m_sib_fail_cnt, 0);
}

// Each row sets the device's settings, the MIB kept so far and one relay's answer. With auto_sync
// a relay at tier 1 is taken when db_tier is 3 and refused when it is 1. Against a kept MIB of
// tier 1 and SNR 5, tier 0 wins even with SNR 0, tier 2 loses even with SNR 9, and tier 1 wins
// with SNR 9 but not with 3.
TEST_F(DeviceRrcAttach, SibAcceptance) {
    const struct {
        uint8_t auto_sync, db_tier;
        uint16_t relay_target;
        uint8_t seq, mib_ok, mib_tier;
        int8_t mib_snr;
        uint16_t relay;
        uint8_t sib_tier;
        int16_t sib_snr;
        bool accepted;
    } rows[] = {
        {1, 3, 0, 0, 0, 0, 0, 0x51, 1, 0, true},    {1, 1, 0, 0, 0, 0, 0, 0x51, 1, 0, false},
        {1, 3, 0, 1, 1, 1, 5, 0x51, 2, 9, false},   {1, 3, 0, 1, 1, 1, 5, 0x51, 0, 0, true},
        {1, 3, 0, 1, 1, 1, 5, 0x51, 1, 9, true},    {1, 3, 0, 1, 1, 1, 5, 0x51, 1, 3, false},
        {0, 2, 0x55, 0, 0, 0, 0, 0x55, 1, 0, true}, {0, 2, 0x55, 0, 0, 0, 0, 0x56, 1, 0, false},
        {0, 2, 0, 0, 0, 0, 0, 0x51, 1, 0, true},    {0, 2, 0, 0, 0, 0, 0, 0x51, 0, 0, false},
        {0, 2, 0, 0, 1, 2, 5, 0x51, 2, 9, true},    {0, 2, 0, 0, 1, 2, 5, 0x51, 2, 5, false},
    };
    own(0x10);
    int row = 0;
    // Without auto_sync a named relay_target is the one relay accepted. With none named and
    // db_tier 2, a first relay at tier 1 is taken and one at tier 0 is not; against a kept MIB of
    // the same tier an equal SNR of 5 does not replace it, 9 does.
    for (const auto& r : rows) {
        rrc->m_devDB.m_auto_sync = r.auto_sync;
        rrc->m_devDB.m_tier = r.db_tier;
        rrc->m_devDB.m_relay_target = r.relay_target;
        rrc->m_candi_dev_seq = r.seq;
        rrc->m_det_num = 2;
        rrc->m_rsync_mode = rsync_mode__sib_req;
        rrc->m_relay_dev_candi_list[r.seq] = {r.relay, 0, 30};
        // 0x99 is no row's relay, so m_sync_target names the relay afterwards only if this answer
        // was accepted.
        rrc->m_sync_target = {0x99, 0, 0};
        rrc->_mib.decode_ok = r.mib_ok;
        rrc->_mib.m_cur_tier_depth = r.mib_tier;
        rrc->_mib.dl_snr = r.mib_snr;
        sib_cnf(r.relay, r.sib_tier, r.sib_snr);
        EXPECT_EQ(rrc->m_sync_target.dev_id == r.relay, r.accepted) << "row " << row;
        ++row;
        out_of([&] { serve(); });
        clear();
    }
}

// One expiry of the sync wait ends the attach: the MAC is told to stop, DDC gets its confirmation
// and the context goes. The failure stays counted, and an auto-sync device with a count of 1
// searches relays on the next request.
TEST_F(DeviceRrcAttach, TheSyncWaitEndsTheAttemptOrTheCandidate) {
    est_req();
    mac.clear();
    walk(20000);
    EXPECT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_STOP_REQ});
    EXPECT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
    EXPECT_EQ(rrc->m_ctxt, nullptr);
    EXPECT_EQ(rrc->m_sync_fail_cnt, 1);
}

// Here the sync belongs to a connected device, so T311 guards it and the context survives the
// first failures. The sixth expiry ends the search instead of sending another request: the counter
// returns to 0 and the link is released, starting at PDCP.
TEST_F(DeviceRrcAttach, ResynchronisationAfterALostLinkGivesUpAtTheSixthFailure) {
    RrcContext* me = own(0x10, RRC_CONNECTED);
    rrc->m_sync_target = {0x64, 0, 0};
    out_of([&] { rrc->proc_reest__sync_req(); });
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_SYNC_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_sync_req_t>().target_id, 0x64);
    EXPECT_NE(rrc->m_timer_T311, nullptr);
    mac.clear();
    // Each T311 expiry counts a failure and searches again, up to the sixth.
    for (int i = 1; i < 6; ++i) {
        // Each walk has to cover exactly one T311 expiry; two would show as a second request and a
        // counter ahead of i.
        walk(20000);
        EXPECT_EQ(rrc->m_sync_fail_cnt, i);
        EXPECT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_SYNC_REQ}) << i;
        mac.clear();
    }
    walk(20000);
    EXPECT_EQ(rrc->m_sync_fail_cnt, 0);
    EXPECT_TRUE(mac.blocks.empty());
    EXPECT_EQ(rrc->m_timer_T311, nullptr);
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp),
              (std::vector<std::pair<int, int>>{{0x10, 1}}));
    (void)me;
}

}  // namespace

namespace {

// The link's supervision once the device is connected: own context 0x10 on link 1.
class DeviceRrcSupervision : public DeviceRrcAttach {
protected:
    // The link comes from own() and not from an attach, so the equipment id has to be given by
    // hand; the re-establishment request and a log line checked later carry it.
    void SetUp() override {
        DeviceRrcAttach::SetUp();
        me = own(0x10, RRC_CONNECTED);
        me->m_equipmentId = 0x1234;
    }
    std::string report(uint8_t cause, uint16_t rnti = 0x10, uint8_t link = 1) {
        mac_rrc_report_ind_t ind = {rnti, link, cause};
        return serve_rec(MAC_RRC_REPORT_IND, ind);
    }
    template <typename T>
    std::string answer(uint16_t id, uint8_t result, uint16_t rnti = 0x10, uint8_t link = 1) {
        // Fields other than the three set stay 0. T must have rnti, link and result; the defaults
        // answer for the own link.
        T rec = {};
        rec.rnti = rnti;
        rec.link = link;
        rec.result = result;
        return serve_rec(id, rec);
    }
    // The role's own context. Once a test has it removed the pointer is stale and must be taken
    // anew from own().
    RrcContext* me = nullptr;
};

using Links = std::vector<std::pair<int, int>>;

// An in-sync report counts when it stops a running T310 and an out-of-sync one when it starts it;
// reports that change nothing leave the counters alone. That is why the first In_Sync leaves 0 and
// the second Out_Of_Sync leaves 1.
TEST_F(DeviceRrcSupervision, InAndOutOfSync) {
    report(In_Sync);
    EXPECT_EQ(tl.total_reest.in_sync_cnt, 0);
    report(Out_Of_Sync);
    EXPECT_NE(rrc->m_timer_T310, nullptr);
    EXPECT_EQ(tl.total_reest.out_of_sync_cnt, 1);
    std::string out = report(Out_Of_Sync);
    EXPECT_TRUE(has(out, "is running")) << out;
    EXPECT_EQ(tl.total_reest.out_of_sync_cnt, 1);
    report(In_Sync);
    EXPECT_EQ(rrc->m_timer_T310, nullptr);
    EXPECT_EQ(tl.total_reest.in_sync_cnt, 1);
    // While a re-establishment runs an out-of-sync report changes nothing.
    out_of([&] { rrc->start_T301(me); });
    out = report(Out_Of_Sync);
    EXPECT_TRUE(has(out, "OUT-OF-SYNC T300=0x0 T301=0x")) << out;
    EXPECT_EQ(rrc->m_timer_T310, nullptr);
}

// The cause kept in the context steers what follows the suspension: 2 for the SR failure, 1 when
// T310 was running, which then stops. The state is set back to _rrc_not_suspend by hand between
// the cases, as no layer answers the suspension here.
TEST_F(DeviceRrcSupervision, SrAndCqiAckFailuresSuspendTheLink) {
    report(Sr_Failure);
    EXPECT_EQ(me->m_reest__cause_type, 2);
    EXPECT_EQ(links_of<rrc_pdcp_suspend_req_t>(pdcp), (Links{{0x10, 1}}));
    EXPECT_EQ(tl.total_reest.sr_fail_cnt, 1);
    pdcp.clear();
    me->m_suspendState = _rrc_not_suspend;
    // With T310 running the cause is the lost sync.
    out_of([&] { rrc->start_T310(0x10); });
    report(Cqi_Ack_Over);
    EXPECT_EQ(me->m_reest__cause_type, 1);
    EXPECT_EQ(rrc->m_timer_T310, nullptr);
    EXPECT_EQ(tl.total_reest.cqi_ack_over_cnt, 1);
    pdcp.clear();
    me->m_suspendState = _rrc_not_suspend;
    // A release under way: nothing more.
    out_of([&] { rrc->start_conn_rel_timer(2, 0); });
    std::string out = report(Sr_Failure);
    EXPECT_TRUE(has(out, "T_Rel=")) << out;
    EXPECT_TRUE(pdcp.blocks.empty());
    out_of([&] { rrc->stop_conn_rel_timer(); });
    // Not connected: the link is released.
    me->m_state = RRC_IDLE;
    report(Sr_Failure);
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp), (Links{{0x10, 1}}));
}

// The report names link 0 alone, yet the child has a context on each link and both are released,
// link 0 first.
TEST_F(DeviceRrcSupervision, CqiOverOfAChildNotConnectedReleasesBothLinks) {
    listed(0x20, 0, me);
    listed(0x20, 1, me);
    report(Cqi_Over, 0x20, 0);
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp), (Links{{0x20, 0}, {0x20, 1}}));
    EXPECT_EQ(tl.total_reest.cqi_over_cnt, 1);
}

// The MAC's answer is the last step of a suspension, and the cause then picks the way back. Cause
// 2, an SR failure, leads to a re-establishment request under T301. Cause 1, a lost sync, leads to
// a sync request under T311 instead.
TEST_F(DeviceRrcSupervision, ASuspendedLinkAsksToReestablishOrSearchesAgain) {
    me->m_suspendState = _rrc_suspending;
    me->m_reest__cause_type = 2;
    answer<mac_rrc_suspend_rsp_t>(MAC_RRC_SUSPEND_RSP, 0);
    EXPECT_EQ(me->m_suspendState, _rrc_suspend);
    EXPECT_NE(rrc->m_timer_T301, nullptr);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_REESTABLISH_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_reestablish_req_t>().cause, 2);
    EXPECT_EQ(mac.rec<rrc_mac_reestablish_req_t>().equip_id, 0x1234u);
    mac.clear();
    // Out of sync: the network is searched again.
    me->m_suspendState = _rrc_suspending;
    me->m_reest__cause_type = 1;
    rrc->m_sync_target = {0x64, 0, 0};
    answer<mac_rrc_suspend_rsp_t>(MAC_RRC_SUSPEND_RSP, 0);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_SYNC_REQ});
    EXPECT_NE(rrc->m_timer_T311, nullptr);
    mac.clear();
    // Not suspending: logged, nothing sent.
    std::string out = answer<mac_rrc_suspend_rsp_t>(MAC_RRC_SUSPEND_RSP, 0);
    EXPECT_TRUE(has(out, "not suspending")) << out;
    EXPECT_TRUE(mac.blocks.empty());
}

// An SR failure suspends the link of the device and of the child behind it through PDCP, RLC
// and the MAC; the MAC's re-establishment brings both back through PDCP, RLC and the MAC again.
TEST_F(DeviceRrcSupervision, ASuspensionAndItsReestablishmentWalkEveryStep) {
    RrcContext* child = listed(0x20, 1, me);
    report(Sr_Failure);
    // Each take_step checks one layer's requests, answers them and returns the links asked for.
    // The child 0x20 comes before the own link at every step.
    const Links both = {{0x20, 1}, {0x10, 1}};
    EXPECT_EQ((take_step<rrc_pdcp_suspend_req_t, pdcp_rrc_link_rsp_t>(pdcp, RRC_PDCP_SUSPEND_REQ,
                                                                      PDCP_RRC_SUSPEND_RSP)),
              both);
    EXPECT_EQ((take_step<rrc_rlc_suspend_req_t, rlc_rrc_link_rsp_t>(rlc, RRC_RLC_SUSPEND_REQ,
                                                                    RLC_RRC_SUSPEND_RSP)),
              both);
    // PDCP and RLC are done, but the state moves to _rrc_suspend with the MAC's answer and not
    // before.
    EXPECT_EQ(me->m_suspendState, _rrc_suspending);
    EXPECT_EQ((take_step<rrc_mac_suspend_req_t, mac_rrc_suspend_rsp_t>(mac, RRC_MAC_SUSPEND_REQ,
                                                                       MAC_RRC_SUSPEND_RSP)),
              both);
    EXPECT_EQ(me->m_suspendState, _rrc_suspend);
    EXPECT_EQ(child->m_suspendState, _rrc_suspend);
    // The own link asks the MAC to re-establish it, T301 running.
    EXPECT_NE(rrc->m_timer_T301, nullptr);
    // One request for two suspended links: the child sends none of its own and comes back with the
    // own link's answer.
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_REESTABLISH_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_reestablish_req_t>().cause, 2);
    mac.clear();
    answer<mac_rrc_reestablish_cnf_t>(MAC_RRC_REESTABLISH_CNF, mac_rrc_reestablish_success);
    EXPECT_EQ(rrc->m_timer_T301, nullptr);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_REESTABLISH_CPLT});
    EXPECT_EQ(tl.tx_message.re_est_cnt, 1);
    mac.clear();
    // The way back goes through PDCP and RLC twice, first to re-establish and then to resume, and
    // the MAC resumes last.
    EXPECT_EQ((take_step<rrc_pdcp_reestablish_req_t, pdcp_rrc_link_rsp_t>(
                  pdcp, RRC_PDCP_REESTABLISH_REQ, PDCP_RRC_REESTABLISH_RSP)),
              both);
    EXPECT_EQ((take_step<rrc_rlc_reestablish_req_t, rlc_rrc_link_rsp_t>(
                  rlc, RRC_RLC_REESTABLISH_REQ, RLC_RRC_REESTABLISH_RSP)),
              both);
    EXPECT_EQ((take_step<rrc_pdcp_resume_req_t, pdcp_rrc_link_rsp_t>(pdcp, RRC_PDCP_RESUME_REQ,
                                                                     PDCP_RRC_RESUME_RSP)),
              both);
    EXPECT_EQ((take_step<rrc_rlc_resume_req_t, rlc_rrc_link_rsp_t>(rlc, RRC_RLC_RESUME_REQ,
                                                                   RLC_RRC_RESUME_RSP)),
              both);
    EXPECT_EQ(me->m_suspendState, _rrc_resuming);
    EXPECT_EQ((take_step<rrc_mac_resume_req_t, mac_rrc_resume_rsp_t>(mac, RRC_MAC_RESUME_REQ,
                                                                     MAC_RRC_RESUME_RSP)),
              both);
    // Both links are back: RLC hears that each re-establishment is complete.
    EXPECT_EQ(me->m_suspendState, _rrc_not_suspend);
    EXPECT_EQ(child->m_suspendState, _rrc_not_suspend);
    EXPECT_EQ(me->m_reest__cause_type, 0);
    EXPECT_EQ(links_of<rrc_rlc_reestablish_cplt_t>(rlc), both);
    EXPECT_TRUE(pdcp.blocks.empty() && mac.blocks.empty() && ddc.blocks.empty());
    EXPECT_EQ(me->m_state, RRC_CONNECTED);
}

// A failed suspension step ends the chain there and removes the context; a failed release
// step goes on to the MAC all the same.
TEST_F(DeviceRrcSupervision, AFailedChainStep) {
    // The child's PDCP answer fails, so its context goes and RLC is not asked. In the release half
    // the failure is logged and the MAC is asked regardless, since stopping there would leave the
    // link standing at the MAC.
    listed(0x20, 1, me);
    std::string out = answer<pdcp_rrc_link_rsp_t>(PDCP_RRC_SUSPEND_RSP, 1, 0x20, 1);
    EXPECT_TRUE(has(out, "rcv_pdcp_rrc_suspend_rsp] r=0x20 l=")) << out;
    EXPECT_EQ(rrc->GetRrcContext(0x20, 1, 0, __FILE__, __LINE__), nullptr);
    EXPECT_TRUE(rlc.blocks.empty());
    out = answer<rlc_rrc_link_rsp_t>(RLC_RRC_RNTI_RELEASE_RSP, 1);
    EXPECT_TRUE(has(out, "rcv_rlc_rrc_rnti_release_rsp] Fail r=0x10")) << out;
    EXPECT_EQ(links_of<rrc_mac_release_req_t>(mac), (Links{{0x10, 1}}));
}

// Success completes towards the MAC and goes on with PDCP, a rejection releases the link, and
// retransmissions used up lead to a new network search. That search starts with a fresh count, so
// the 4 failures set before it become 0.
TEST_F(DeviceRrcSupervision, TheThreeReestablishmentResults) {
    me->m_suspendState = _rrc_suspend;
    out_of([&] { rrc->start_T301(me); });
    answer<mac_rrc_reestablish_cnf_t>(MAC_RRC_REESTABLISH_CNF, mac_rrc_reestablish_success);
    EXPECT_EQ(rrc->m_timer_T301, nullptr);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_REESTABLISH_CPLT});
    RrcReestablsihmentComplete msg;
    ASSERT_GT(rrc_decode_pdu(msg, mac.blocks[0]->rd_ptr(), mac.blocks[0]->Length()), 0);
    EXPECT_EQ(msg.m_crnti, 0x10);
    EXPECT_EQ(links_of<rrc_pdcp_reestablish_req_t>(pdcp), (Links{{0x10, 1}}));
    EXPECT_EQ(me->m_suspendState, _rrc_resuming);
    clear();

    // Each answer acts only while its request waits (T301 runs from it).
    out_of([&] { rrc->start_T301(me); });
    answer<mac_rrc_reestablish_cnf_t>(MAC_RRC_REESTABLISH_CNF, mac_rrc_reestablish_reject);
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp), (Links{{0x10, 1}}));
    clear();

    // The rejection left the link releasing; the next case needs it out of that state.
    me->m_release_state = _rrc_no_releasing;
    out_of([&] { rrc->start_T301(me); });
    rrc->m_sync_fail_cnt = 4;
    answer<mac_rrc_reestablish_cnf_t>(MAC_RRC_REESTABLISH_CNF, mac_rrc_reestablish_retx_over);
    EXPECT_EQ(rrc->m_sync_fail_cnt, 0);
    EXPECT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_SYNC_REQ});
}

// An answer to a re-establishment that is no longer asked for (its T301 ran out, or the link
// it was for is gone and a new attach runs) starts nothing.
TEST_F(DeviceRrcSupervision, ALateReestablishmentAnswerStartsNothing) {
    // The link is connected but T301 was not started, which alone must be enough to drop all three
    // results: no completion, no release and no search.
    for (uint8_t result :
         {mac_rrc_reestablish_success, mac_rrc_reestablish_reject, mac_rrc_reestablish_retx_over}) {
        std::string out = answer<mac_rrc_reestablish_cnf_t>(MAC_RRC_REESTABLISH_CNF, result);
        EXPECT_TRUE(has(out, "not awaited (T301=0x0), dropped")) << out;
        EXPECT_TRUE(mac.blocks.empty() && pdcp.blocks.empty() && ddc.blocks.empty());
        EXPECT_EQ(rrc->m_timer_T311, nullptr);
    }
    // A new attach of the device: the old link's answer finds it idle and leaves it be.
    out_of([&] { rrc->RemoveRrcContext(0x10, 1, __func__, __LINE__); });
    // The new context has the old C-RNTI 0x10, so the late answers do find a context; the C-RNTI
    // cannot tell the two apart.
    RrcContext* fresh = own(0x10);
    answer<mac_rrc_reestablish_cnf_t>(MAC_RRC_REESTABLISH_CNF, mac_rrc_reestablish_retx_over);
    answer<mac_rrc_reestablish_cnf_t>(MAC_RRC_REESTABLISH_CNF, mac_rrc_reestablish_success);
    EXPECT_TRUE(mac.blocks.empty() && pdcp.blocks.empty());
    EXPECT_EQ(rrc->m_timer_T311, nullptr);
    EXPECT_EQ(rrc->m_ctxt, fresh);
    EXPECT_EQ(fresh->m_state, RRC_IDLE);
}

// The MAC's resume is the last answer of the chain, so the state and the cause are settled here
// and the relay-link entry for 0x30 goes with them. The log names the cause, so it has to be read
// before it is set to 0.
TEST_F(DeviceRrcSupervision, TheResumeAnswerEndsTheReestablishment) {
    me->m_suspendState = _rrc_resuming;
    me->m_reest__cause_type = 2;
    out_of([&] {
        rrc->m_RLR.init_rlr(1);
        rrc->m_RLR.cmd_rlr(0x30, 0, 0, 0, 20, 0x300, 1);
    });
    std::string out = answer<mac_rrc_resume_rsp_t>(MAC_RRC_RESUME_RSP, 0);
    EXPECT_TRUE(has(out, "Reestablishment Complete[SR-FAILURE] r=0x10 e=0x1234  slv")) << out;
    EXPECT_EQ(me->m_suspendState, _rrc_not_suspend);
    EXPECT_EQ(me->m_reest__cause_type, 0);
    EXPECT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_REESTABLISH_CPLT});
    out_of([&] { EXPECT_FALSE(rrc->m_RLR.is_exist_rlr(0x30)); });
}

// Result 0 in the answer accepts the child, 1 refuses it. Acceptance needs a known child and a
// context at the MAC, and it suspends the child's link at PDCP. A known child that is refused for
// want of the MAC's context is released as well.
TEST_F(DeviceRrcSupervision, AChildReestablishingThroughTheDevice) {
    RrcContext* child = listed(0x20, 0, me);
    mac_rrc_reestablish_ind_t ind = {0x20, 0, 1, 0xC1, 1, {0, 0, 0}};
    serve_rec(MAC_RRC_REESTABLISH_IND, ind);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_REESTABLISH_RSP});
    EXPECT_EQ(mac.rec<rrc_mac_reestablish_rsp_t>().result, 0);
    EXPECT_EQ(child->m_is_reestablish_ind, 1);
    EXPECT_EQ(links_of<rrc_pdcp_suspend_req_t>(pdcp), (Links{{0x20, 0}}));
    clear();
    // Suspending: no answer yet.
    serve_rec(MAC_RRC_REESTABLISH_IND, ind);
    EXPECT_TRUE(mac.blocks.empty());
    // Without the MAC's context: refused and released.
    ind.is_mac_ctxt_exist = 0;
    serve_rec(MAC_RRC_REESTABLISH_IND, ind);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_REESTABLISH_RSP});
    EXPECT_EQ(mac.rec<rrc_mac_reestablish_rsp_t>().result, 1);
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp), (Links{{0x20, 0}}));
    clear();
    // An unknown child: refused.
    ind.rnti = 0x77;
    serve_rec(MAC_RRC_REESTABLISH_IND, ind);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_REESTABLISH_RSP});
    EXPECT_EQ(mac.rec<rrc_mac_reestablish_rsp_t>().result, 1);
}

TEST_F(DeviceRrcSupervision, TheReleaseAnswerEndsTheLink) {
    // A temporary C-RNTI while connected: ignored.
    listed(1002, 1);
    answer<mac_rrc_release_rsp_t>(MAC_RRC_RELEASE_RSP, 0, 1002, 1);
    EXPECT_NE(rrc->GetRrcContext(1002, 1, 0, __FILE__, __LINE__), nullptr);
    // A child: its pending request ends and its context goes.
    listed(0x20, 1, me);
    // The pending request must end with the child; otherwise it would hold one of the two items
    // until its window ran out.
    out_of([&] {
        rrc->m_rlr_req.init(2);
        rrc->m_rlr_req.put(0x20, 0, 0, 10);
    });
    answer<mac_rrc_release_rsp_t>(MAC_RRC_RELEASE_RSP, 0, 0x20, 1);
    EXPECT_EQ(rrc->GetRrcContext(0x20, 1, 0, __FILE__, __LINE__), nullptr);
    out_of([&] { EXPECT_FALSE(rrc->m_rlr_req.is_exist(0x20)); });
    // The own context, connected, released to stop: Reset and STOP_IND.
    me->m_conn_release_proc = conn_rel_proc__stop_ind;
    // 300 stands out from the 900 that a reset brings back, so the check below shows that the stop
    // case did reset.
    rrc->_sps_period = 300;
    answer<mac_rrc_release_rsp_t>(MAC_RRC_RELEASE_RSP, 0);
    EXPECT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_STOP_IND});
    EXPECT_EQ(rrc->_sps_period, 900u);
    EXPECT_EQ(rrc->m_ctxt, nullptr);
    EXPECT_EQ(tl.total_reest.stop_ind_cnt, 1);
    ddc.clear();
    // Connected without a stop: RELEASE_IND; idle: a failed confirmation with the reason.
    me = own(0x11, RRC_CONNECTED);
    answer<mac_rrc_release_rsp_t>(MAC_RRC_RELEASE_RSP, 0, 0x11);
    EXPECT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_RELEASE_IND});
    ddc.clear();
    me = own(0x12, RRC_IDLE);
    // The reason noted in the context is what DDC gets, 15 copied as it stands, so it has to be
    // read before the context is removed.
    me->m_est_cnf__report_type = 15;
    answer<mac_rrc_release_rsp_t>(MAC_RRC_RELEASE_RSP, 0, 0x12);
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
    rrc_ddc_est_cnf_t cnf;
    memcpy(&cnf, ddc.blocks[0]->rd_ptr(), sizeof(cnf));
    EXPECT_EQ(cnf.result, 1);
    EXPECT_EQ(cnf.reason, 15);
    EXPECT_EQ(rrc->m_ctxt, nullptr);
}

// Channels 5 to 32 get bearer ids 3 to 30, 28 in all. Channel 6, bearer 4, is not registered,
// which leaves 27 at list[0] to list[26]. Three places of the 30 remain, so three of the five
// failed meters follow with id -1 and result 1.
TEST_F(DeviceRrcSupervision, TheEstablishmentConfirmationListsRegisteredThenFailedMetersUpTo30) {
    for (int lcid = 5; lcid < 5 + 28; ++lcid) {
        RadioBearer* rb = me->AddRadioBearer(lcid, __func__, __LINE__);
        rb->m_ebid = static_cast<uint8_t>(lcid - 2);
        rb->m_state = lcid == 6 ? 1 : 2;  // one not registered
    }
    for (int i = 0; i < 5; ++i)
        me->AddFailMeter();
    me->m_numOfFailMeter = 5;
    rrc->m_hfn = 5;
    rrc->m_frame = 321;
    out_of([&] { rrc->snd_rrc_ddc_est_cnf(0x10, 7, 0, 0); });
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
    rrc_ddc_est_cnf_t cnf;
    memcpy(&cnf, ddc.blocks[0]->rd_ptr(), sizeof(cnf));
    EXPECT_EQ(cnf.num_of_meter, 30);
    EXPECT_EQ(cnf.est_cnf_timeout, 7u);
    EXPECT_EQ(cnf.list[0].eb_id, 3);
    EXPECT_EQ(cnf.list[1].eb_id, 5);  // channel 6 is not registered
    EXPECT_EQ(cnf.list[26].eb_id, 30);
    EXPECT_EQ(cnf.list[27].eb_id, -1);
    EXPECT_EQ(cnf.list[27].result, 1);
    EXPECT_EQ(cnf.list[29].eb_id, -1);
    // The failed meters are used up by one confirmation, including the two that did not fit.
    EXPECT_EQ(me->m_numOfFailMeter, 0);
    EXPECT_EQ(me->m_fail_meter[0], nullptr);
    // The hyperframe is kept reduced, 5 becoming 1, while the frame is kept whole.
    EXPECT_EQ(rrc->m_ddc_est_cnf.hfn, 1);
    EXPECT_EQ(rrc->m_ddc_est_cnf.frame, 321);
    EXPECT_EQ(tl.total_reest.est_cnf__succ_cnt, 1);
}

}  // namespace

namespace {

using DeviceRrcPrimitives = DeviceRrcSupervision;
using Links = std::vector<std::pair<int, int>>;

TEST_F(DeviceRrcPrimitives, TheMeterInfoTypeAndTheBsrCodesComeFromTheM6Copy) {
    RrcContext* s = listed(0x20, 1, me);
    s->m_rrcConnectionConfiguration = new RrcConnectionConfiguration();
    d_new(s->m_rrcConnectionConfiguration, sizeof(RrcConnectionConfiguration), 0, __func__,
          __LINE__);
    // A reference into the copy the context holds, so what the loop writes is what the sender
    // reads. It must not be used once the refusal at the end has removed the context.
    RadioResourceConfigDedicated& rr =
        s->m_rrcConnectionConfiguration->m_radioResourceConfigDedicated;
    const struct {
        int t;
        uint32_t sent;
    } rows[] = {{1, 1}, {2, 2}, {3, 3}, {0, 2}, {4, 2}, {7, 2}};
    // Types 1, 2 and 3 pass unchanged; the others tried, 0, 4 and 7, are sent as 2.
    for (const auto& r : rows) {
        rr.sps_Config.rlc_Config.t = r.t;
        out_of([&] { rrc->snd_rrc_rlc_meter_info_req(0x20, 1); });
        ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_METER_INFO_REQ});
        EXPECT_EQ(rlc.rec<rrc_rlc_meter_info_req_t>().rlc_config__ex.t, r.sent) << r.t;
        EXPECT_EQ(rlc.rec<rrc_rlc_meter_info_req_t>().link, 1);
        rlc.clear();
    }
    // The code goes out as its low byte: 0x105 becomes 5, while 9 fits and stays.
    rr.mac_MainConfig.u.explicitValue.retxBSR_Timer = 0x105;
    rr.mac_MainConfig.u.explicitValue.periodicBSR_Timer = 9;
    // RLC took the meter information on the slave link: the parameters follow.
    answer<rlc_rrc_link_rsp_t>(RLC_RRC_METER_INFO_RSP, 0, 0x20, 1);
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_PARAM_REQ});
    EXPECT_EQ(rlc.rec<rrc_rlc_param_req_t>().retxBSR_timer, 5);
    EXPECT_EQ(rlc.rec<rrc_rlc_param_req_t>().periodicBSR_timer, 9);
    rlc.clear();
    // A refusal removes the context.
    answer<rlc_rrc_link_rsp_t>(RLC_RRC_METER_INFO_RSP, 1, 0x20, 1);
    EXPECT_EQ(rrc->GetRrcContext(0x20, 1, 0, __FILE__, __LINE__), nullptr);
    EXPECT_TRUE(rlc.blocks.empty());
}

// Every answer is served alone, with no suspension before it, so each check shows the one request
// that answer leads to: PDCP re-established asks RLC to do the same, RLC then asks PDCP to resume,
// and PDCP asks RLC to resume.
TEST_F(DeviceRrcPrimitives, TheReestablishmentAndReleaseChainsGoOnThroughPdcpAndRlc) {
    answer<pdcp_rrc_link_rsp_t>(PDCP_RRC_REESTABLISH_RSP, 0);
    EXPECT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_REESTABLISH_REQ});
    rlc.clear();
    answer<rlc_rrc_link_rsp_t>(RLC_RRC_REESTABLISH_RSP, 0);
    EXPECT_EQ(links_of<rrc_pdcp_resume_req_t>(pdcp), (Links{{0x10, 1}}));
    answer<pdcp_rrc_link_rsp_t>(PDCP_RRC_RESUME_RSP, 0);
    EXPECT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_RESUME_REQ});
    rlc.clear();
    answer<pdcp_rrc_link_rsp_t>(PDCP_RRC_RNTI_RELEASE_RSP, 1);  // a failure goes on all the same
    EXPECT_EQ(links_of<rrc_rlc_rnti_release_req_t>(rlc), (Links{{0x10, 1}}));
    rlc.clear();
    pdcp.clear();
    // The RLC's re-establishment end with one outstanding: T301 stops, PDCP re-establishes.
    me->m_is_reestablish_ind = 1;
    me->m_suspendState = _rrc_suspend;
    out_of([&] { rrc->start_T301(me); });
    // This end comes from RLC, not from the MAC's confirmation, yet it has to stop the same T301
    // and clear the flag, or the expiry would later act on a link that is coming back.
    rlc_rrc_reestablish_cplt_t cplt = {0x10, 1, 0};
    serve_rec(RLC_RRC_REESTABLISH_CPLT, cplt);
    EXPECT_EQ(rrc->m_timer_T301, nullptr);
    EXPECT_EQ(me->m_is_reestablish_ind, 0);
    EXPECT_EQ(links_of<rrc_pdcp_reestablish_req_t>(pdcp), (Links{{0x10, 1}}));
    // DDC's SPS notice counts on the master link.
    RrcContext* child = listed(0x20, 0, me);
    ddc_rrc_sps_rx_notify_t n = {0x20, 3, 1};
    serve_rec(DDC_RRC_SPS_RX_NOTIFY, n);
    EXPECT_EQ(child->m_sps_rcv_cnt_for_sps_period, 1);
}

TEST_F(DeviceRrcPrimitives, EveryTableRoutesEachOfItsIds) {
    const uint16_t ids[] = {
        MAC_RRC_COMMON_CONFIG_RSP, MAC_RRC_DEDICATED_CONFIG_RSP,
        MAC_RRC_SYNC_CNF,          MAC_RRC_RACH_CNF,
        MAC_RRC_RELEASE_RSP,       MAC_RRC_FRAME_INFO_IND,
        MAC_RRC_SUSPEND_RSP,       MAC_RRC_RESUME_RSP,
        MAC_RRC_REPORT_IND,        MAC_RRC_REESTABLISH_CNF,
        MAC_RRC_REESTABLISH_IND,   MAC_RRC_RELAY_MASTER_RSP,
        MAC_RRC_RSYNC_CNF,         MAC_RRC_SIB_CNF,
        MAC_RRC_RLR_END_REQ,       MAC_RRC_RLR_SR_REQ,
        RLC_RRC_CONFIG_RSP,        RLC_RRC_RELEASE_RSP,
        RLC_RRC_RNTI_RELEASE_RSP,  RLC_RRC_METER_INFO_RSP,
        RLC_RRC_METER_ADD_RSP,     RLC_RRC_REPORT_CNF,
        RLC_RRC_REPORT_IND,        RLC_RRC_PDU_IND,
        RLC_RRC_PARAM_RSP,         RLC_RRC_SUSPEND_RSP,
        RLC_RRC_REESTABLISH_RSP,   RLC_RRC_RESUME_RSP,
        RLC_RRC_REESTABLISH_CPLT,  PDCP_RRC_CONFIG_RSP,
        PDCP_RRC_RNTI_RELEASE_RSP, PDCP_RRC_METER_INFO_RSP,
        PDCP_RRC_METER_ADD_RSP,    PDCP_RRC_REPORT_IND,
        PDCP_RRC_PDU_IND,          PDCP_RRC_SUSPEND_RSP,
        PDCP_RRC_REESTABLISH_RSP,  PDCP_RRC_RESUME_RSP,
        DDC_RRC_EST_REQ,           DDC_RRC_SPS_RX_NOTIFY,
    };
    for (uint16_t id : ids) {
        // A record of zeroes for an unknown C-RNTI: handled or logged, never an unknown id.
        uint8_t zero[64] = {};
        MwMsgBlock* mblk = rrc_test_block(id, zero, sizeof(zero));
        std::string out = out_of([&] { rrc->ProcessMblk(mblk); });
        // These are the texts the dispatchers write for an id they do not know. A handler may log
        // anything else, as long as it was reached.
        EXPECT_FALSE(has(out, "msgid=0x") || has(out, "msg_id=0x") || has(out, "not handled"))
            << std::hex << id << out;
        // What a handler sent on is worked off before the next id, so one id's leftovers do not
        // reach another's log.
        out_of([&] { serve(); });
        clear();
    }
}

}  // namespace

namespace {

using DeviceRrcSupervisionRlc = DeviceRrcSupervision;
using Links = std::vector<std::pair<int, int>>;

// Connected, the link is suspended with cause 4 to be re-established; idle, there is no connection
// to bring back, so the same report releases it.
TEST_F(DeviceRrcSupervisionRlc, TheRetransmissionLimitSuspendsOrReleases) {
    rlc_rrc_report_ind_t ind = {0x10, 1, 1, 1, {0, 0, 0}};
    serve_rec(RLC_RRC_REPORT_IND, ind);
    EXPECT_EQ(me->m_reest__cause_type, 4);
    EXPECT_EQ(links_of<rrc_pdcp_suspend_req_t>(pdcp), (Links{{0x10, 1}}));
    EXPECT_EQ(tl.total_reest.rlc_retx_over_cnt, 1);
    pdcp.clear();
    me->m_state = RRC_IDLE;
    std::string out = serve_rec(RLC_RRC_REPORT_IND, ind);
    EXPECT_TRUE(has(out, "rlc_retx_over M7 tx_fail")) << out;
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp), (Links{{0x10, 1}}));
}

}  // namespace

namespace {

TEST_F(DeviceRrcAttach, RecordsCarryOnlyWhatTheyAreGiven) {
    // Service mode: no relay subframes in the sync request.
    rrc->m_devDB.m_service_mode = 1;
    ddc_rrc_est_req_t req = {0x1234, 1, 1, 0, 0};
    serve_rec(DDC_RRC_EST_REQ, req);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_SYNC_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_sync_req_t>().num_relay_subfr, 0);
    EXPECT_EQ(mac.rec<rrc_mac_sync_req_t>().num_relay_sps_subfr, 0);
    mac.clear();
    mib.m_service_mode = 1;
    sync_cnf();
    result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
    // The fields the senders leave are 0, whatever the parameter area held before.
    EXPECT_EQ(ddc.rec<rrc_ddc_sysinfo_ind_t>().rach_wait_fr_count, 0);
    // Nothing is cleared between the last two answers, so the configuration request is record 0
    // and the random access request record 1.
    ASSERT_EQ(mac.ids(), (std::vector<uint16_t>{RRC_MAC_COMMON_CONFIG_REQ, RRC_MAC_RA_REQ}));
    EXPECT_EQ(mac.rec<rrc_mac_rach_req_t>(1).isRelay, 0);
    EXPECT_EQ(mac.rec<rrc_mac_common_config_req_t>(0).rsvd, 0);
}

// A SIB that does not come counts like one that failed: the first two expiries repeat the random
// access to 0x51, the third goes on to 0x52. Each walk covers one m_SIB_timeout, so the repeat
// must start the timer anew for the next walk to see it expire.
TEST_F(DeviceRrcAttach, TheSibWaitAsksTwiceMoreThenMovesOn) {
    rrc->m_sync_fail_cnt = 1;
    est_req();
    rsync_cnf({{0x51, 0, 30}, {0x52, 0, 29}});
    rsync_cnf({{0x51, 0, 30}});
    result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
    mac.clear();
    walk(rrc->m_SIB_timeout);
    walk(rrc->m_SIB_timeout);
    EXPECT_EQ(mac.ids(), (std::vector<uint16_t>{RRC_MAC_RA_REQ, RRC_MAC_RA_REQ}));
    EXPECT_EQ(mac.rec<rrc_mac_rach_req_t>(1).target_dev_id, 0x51);
    mac.clear();
    walk(rrc->m_SIB_timeout);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_SYNC_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_sync_req_t>().target_id, 0x52);
}

}  // namespace

namespace {

using DeviceRrcSenders = DeviceRrcSupervision;

TEST_F(DeviceRrcSenders, EachFillsItsRecord) {
    out_of([&] {
        rrc->snd_rrc_ddc_m6_ind(2, 4000, 4, 7);
        rrc->snd_rrc_ddc_end_device_ind(0x21, 0xC1, 1, 1);
        rrc->snd_rrc_ddc_wait_for_est_cnf(95);
    });
    ASSERT_EQ(ddc.ids(), (std::vector<uint16_t>{RRC_DDC_M6_IND, RRC_DDC_END_DEVICE_IND,
                                                RRC_DDC_WAIT_FOR_EST_CNF}));
    EXPECT_EQ(ddc.rec<rrc_ddc_m6_ind_t>(0).tier_depth, 2);
    EXPECT_EQ(ddc.rec<rrc_ddc_m6_ind_t>(0).retx_timeout, 4000);
    EXPECT_EQ(ddc.rec<rrc_ddc_m6_ind_t>(0).retx_count, 4);
    EXPECT_EQ(ddc.rec<rrc_ddc_m6_ind_t>(0).max_sr_count, 7);
    EXPECT_EQ(ddc.rec<rrc_ddc_end_device_ind_t>(1).equip_id, 0xC1u);
    EXPECT_EQ(ddc.rec<rrc_ddc_end_device_ind_t>(1).vorel_attach, 1);
    EXPECT_EQ(ddc.rec<rrc_ddc_wait_for_est_cnf_t>(2).timeout, 95u);
    // The six values differ from one another, so a field copied into the wrong place would show.
    RelayLinkRscCmd cmd;
    cmd.m_target_rnti = 0x31;
    cmd.m_dl = 1;
    cmd.m_car = 2;
    cmd.m_start_hfn = 3;
    cmd.m_start_sfn = 890;
    cmd.m_num_of_frame = 20;
    out_of([&] {
        rrc->snd_rrc_mac_ctxt_info_req(0x300, 0x21);
        rrc->snd_rrc_mac_rlr_set_req(cmd);
    });
    ASSERT_EQ(mac.ids(), (std::vector<uint16_t>{RRC_MAC_CTXT_INFO_REQ, RRC_MAC_RLR_SET_REQ}));
    EXPECT_EQ(mac.rec<rrc_mac_ctxt_info_req_t>(0).tcrnti, 0x300);
    EXPECT_EQ(mac.rec<rrc_mac_ctxt_info_req_t>(0).crnti, 0x21);
    const auto& set = mac.rec<rrc_mac_rlr_set_req_t>(1);
    EXPECT_EQ(set.target_rnti, 0x31);
    EXPECT_EQ(set.carrier, 2);
    EXPECT_EQ(set.start_hfn, 3);
    EXPECT_EQ(set.start_frame, 890);
    EXPECT_EQ(set.num_of_frame, 20);
}

// Bearer state and add state decide the list: state 1 with add state 2 goes into the registration,
// channels 5 and 8, and state 3 into the deregistration, channel 7. Channel 6, state 1 with add
// state 0, is in neither. The ids are the channel less 2, so 3 and 6 are followed by the failed
// meter's -1, and the other list holds 5.
TEST_F(DeviceRrcSenders, RegistrationConfirmationsListTheirMeters) {
    const struct {
        int lcid;
        uint8_t state, add_state;
    } bearers[] = {{5, 1, 2}, {6, 1, 0}, {7, 3, 0}, {8, 1, 2}};
    for (const auto& b : bearers) {
        RadioBearer* rb = me->AddRadioBearer(b.lcid, __func__, __LINE__);
        rb->m_ebid = static_cast<uint8_t>(b.lcid - 2);
        rb->m_state = b.state;
        rb->m_addState = b.add_state;
    }
    me->AddFailMeter();
    out_of([&] {
        rrc->snd_rrc_ddc_reg_cnf(0x10, 0);
        rrc->snd_rrc_ddc_dereg_cnf(0x10, 0);
    });
    ASSERT_EQ(ddc.ids(), (std::vector<uint16_t>{RRC_DDC_REG_CNF, RRC_DDC_DEREG_CNF}));
    rrc_ddc_meter_reg_cnf_t reg, dereg;
    memcpy(&reg, ddc.blocks[0]->rd_ptr(), sizeof(reg));
    memcpy(&dereg, ddc.blocks[1]->rd_ptr(), sizeof(dereg));
    EXPECT_EQ(reg.num_of_meter, 3);
    EXPECT_EQ(reg.list[0].eb_id, 3);
    EXPECT_EQ(reg.list[1].eb_id, 6);
    EXPECT_EQ(reg.list[2].eb_id, -1);
    EXPECT_EQ(reg.list[2].result, 1);
    // The registration confirmation takes the failed meter away, so it is told once; the
    // deregistration sent after it lists its one bearer alone.
    EXPECT_EQ(me->m_fail_meter[0], nullptr);
    EXPECT_EQ(dereg.num_of_meter, 1);
    EXPECT_EQ(dereg.list[0].eb_id, 5);
}

}  // namespace

namespace {

// The first byte of the data is the message type. Rows of length 0 still pass a pointer to a valid
// type byte, so they show that the length is looked at first. Type 24 with one byte gets as far as
// its handler; for PDCP type 4 one byte is too short to decode. 99 and 77 are logged in hex, as
// 0x63 and 0x4d.
TEST_F(DeviceRrcAttach, AirMessagesAreRoutedByTheirTypeWithinTheirData) {
    const struct {
        uint16_t id;
        uint8_t lc_type;
        int len;
        uint8_t type;
        const char* line;
    } rows[] = {
        {RLC_RRC_PDU_IND, 1, 1, 24, "rcvConnectionReject] ctxt null r=0x10"},
        {RLC_RRC_PDU_IND, 1, 1, 99, "rcv_rlc_rrc_pdu_ind] msgid=0x63"},
        {RLC_RRC_PDU_IND, 0, 1, 24, "leng="},  // the dedicated channel's type 0: only logged
        {RLC_RRC_PDU_IND, 1, 0, 24, "rcv_rlc_rrc_pdu_ind] no message type, dropped"},
        {PDCP_RRC_PDU_IND, 0, 1, 4, "rcvMeterRegisterResponse] r=0x10 len=1 decode fail, dropped"},
        {PDCP_RRC_PDU_IND, 0, 1, 77, "rcv_pdcp_rrc_pdu_ind] msg_id=0x4d"},
        {PDCP_RRC_PDU_IND, 0, 0, 4, "rcv_pdcp_rrc_pdu_ind] no message type, dropped"},
    };
    for (const auto& r : rows) {
        std::string out;
        if (r.id == RLC_RRC_PDU_IND) {
            rlc_rrc_pdu_ind_t ind = {0x10, 1, r.lc_type, static_cast<uint16_t>(r.len), 0};
            out = serve_rec(r.id, ind, &r.type, r.len);
        } else {
            pdcp_rrc_pdu_ind_t ind = {0x10, 1, 1, static_cast<uint32_t>(r.len)};
            out = serve_rec(r.id, ind, &r.type, r.len);
        }
        EXPECT_TRUE(has(out, r.line)) << out;
        if (r.lc_type == 0 && r.id == RLC_RRC_PDU_IND) {
            EXPECT_FALSE(has(out, "not handled")) << out;
        }
    }
}

}  // namespace

namespace {

// A second request of DDC while the first attach still syncs (no C-RNTI yet) ends that attach
// at once and answers it; nothing of it stays to stall a release, and the next request attaches.
TEST_F(DeviceRrcAttach, ASecondRequestWhileSyncingEndsTheAttachAtOnce) {
    est_req();
    clear();
    std::string out = est_req();
    EXPECT_TRUE(has(out, "ctxt already exist r=0x0")) << out;
    EXPECT_EQ(rrc->m_ctxt, nullptr);
    // The first attach had no C-RNTI yet, so there is no link to release layer by layer; stopping
    // the MAC and answering DDC is all that is sent. The second request is spent on this and opens
    // no attach of its own.
    EXPECT_TRUE(pdcp.blocks.empty()) << "no release chain for C-RNTI 0";
    EXPECT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_STOP_REQ});
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
    rrc_ddc_est_cnf_t cnf;
    memcpy(&cnf, ddc.blocks[0]->rd_ptr(), sizeof(cnf));
    EXPECT_EQ(cnf.result, 1);
    EXPECT_EQ(rrc->m_timer_Sync, nullptr);
    clear();
    // The old attach's answers find nothing to act on.
    sync_cnf();
    rach_cnf(0);
    EXPECT_TRUE(mac.blocks.empty() && ddc.blocks.empty());
    // The next request attaches, through to its random access.
    est_req();
    ASSERT_NE(rrc->m_ctxt, nullptr);
    sync_cnf();
    result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
    clear();
    rach_cnf(0);
    EXPECT_EQ(rrc->m_ctxt->m_crnti, 0x21);
    EXPECT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_PDU_REQ});
    // A repeated answer of that random access sends no second M5.
    clear();
    // 0x22 differs from the C-RNTI already held, so an answer wrongly taken would show in the
    // context as well as at the MAC.
    out = rach_cnf(0, 0x22);
    EXPECT_TRUE(has(out, "not awaited")) << out;
    EXPECT_EQ(rrc->m_ctxt->m_crnti, 0x21);
    EXPECT_TRUE(mac.blocks.empty());
}

// The release wait a cause-2 release starts belongs to its connection: when the context goes
// by another way first, the wait goes with it and never acts on the next attach.
TEST_F(DeviceRrcAttach, TheReleaseWaitOfAGoneConnectionNeverEndsTheNextAttach) {
    RrcContext* me = own(0x10, RRC_CONNECTED);
    me->m_equipmentId = 0x1234;
    out_of([&] { rrc->start_conn_rel_timer(conn_rel_proc__stop_ind, 0); });
    ASSERT_NE(rrc->m_timer_Rel, nullptr);
    const uint32_t wait = rrc->m_Rel_timeout;
    // The MAC ends the connection before the wait runs out.
    serve_rec(MAC_RRC_RELEASE_RSP, mac_rrc_release_rsp_t{0x10, 1, 0});
    EXPECT_EQ(rrc->m_ctxt, nullptr);
    EXPECT_EQ(rrc->m_timer_Rel, nullptr);
    clear();
    // The next attach, 5.1 s on, has its random access answered and waits for its M6.
    est_req();
    sync_cnf();
    result_of(MAC_RRC_COMMON_CONFIG_RSP, 0);
    rach_cnf(0);
    clear();
    // Past the point where the old wait would have run out, yet short of the new attach's own
    // wait, whose expiry would fill the lists checked below.
    walk(wait + 100);
    ASSERT_NE(rrc->m_ctxt, nullptr);
    EXPECT_EQ(rrc->m_ctxt->m_release_state, _rrc_no_releasing);
    EXPECT_TRUE(pdcp.blocks.empty() && mac.blocks.empty() && ddc.blocks.empty());
}

}  // namespace
