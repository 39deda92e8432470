// The device role meets the gateway RRC: one DeviceRrc over stand-in tasks that answer as a
// device node's MAC, RLC and PDCP would, and the real GatewayRrc over the stand-in layers of the
// RRC stack, the air messages passing as each side encoded them (the MIB of GetMIB, M5, M6, M7,
// M8 and the rest). Both roles' queues and timers are served by the test, tick by tick.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ddc_task.h"
#include "device_rrc.h"
#include "kesa_device_param.h"
#include "mac_msg.h"
#include "mw_hooks.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_stack.h"

namespace {

constexpr uint32_t kEquip = 0xE0001234;
// The C-RNTI the gateway's MAC gives the device at its random access.
constexpr uint16_t kRnti = 0x21;

// A device node's lower layers as the device role asks them: each request answered at once with
// success; the uplink air messages kept for the gateway.
struct DeviceSide {
    RecordingTask mac, rlc, pdcp, ddc;
    rrc_time_line_stat_t tl = {};
    Kesa_device_param_t param = {};
    DeviceRrc* rrc = nullptr;
    // What the node sent on the air: the connection request to the MAC (common), a message of
    // the signalling bearer on a link (1 towards its parent, 0 towards a child), or a child's
    // connection configuration on the common channel down (ccch).
    enum Kind { common, dedicated, ccch };
    struct Up {
        uint16_t rnti;
        uint8_t link;
        Kind kind;
        std::vector<uint8_t> bytes;
    };
    std::deque<Up> up;
    // A relay search: relay syncs find relay_id, and its system information is relay_mib.
    uint16_t relay_id = 0;
    std::vector<uint8_t> relay_mib;
    // The C-RNTI its random access gets.
    uint16_t rach_rnti = kRnti;
    // The information block this node broadcasts once it is a relay master.
    std::vector<uint8_t> master_mib;
    std::vector<uint16_t> ddc_seen;
    std::vector<rrc_ddc_est_cnf_t> est_cnf;
    // The gateway's MIB as its MAC broadcasts it.
    std::vector<uint8_t> mib;
    bool silent_mac_release = false;

    void Wire() {
        RrcPorts ports;
        ports.mac_task = &mac;
        ports.rlc_task = &rlc;
        ports.pdcp_task = &pdcp;
        ports.ddc_task = &ddc;
        ports.time_line = &tl;
        ports.device_param = &param;
        ports.mac_update_new_rnti = [](uint16_t, uint16_t rnti) { return static_cast<int>(rnti); };
        ports.mac_assign_context = [](uint8_t, uint16_t rnti, uint16_t) {
            return static_cast<int>(rnti);
        };
        rrc->SetPorts(ports);
    }
    void reply(uint16_t id, const void* rec, int32_t size, const uint8_t* data = nullptr,
               int32_t len = 0) {
        rrc->ProcessMblk(rrc_test_block(id, rec, size, data, len));
    }
    void reply_lc(uint16_t id, uint16_t rnti, uint8_t link, uint8_t lc) {
        rlc_rrc_config_rsp_t r{rnti, link, lc, 0};
        reply(id, &r, sizeof(r));
    }
    void reply_link(uint16_t id, uint16_t rnti, uint8_t link) {
        struct {
            uint16_t rnti;
            uint8_t link;
            uint8_t result;
        } r{rnti, link, 0};
        reply(id, &r, sizeof(r));
    }
    // Answers one request of the role; false when none was waiting.
    bool Step() {
        RecordingTask* q = !mac.blocks.empty()    ? &mac
                           : !rlc.blocks.empty()  ? &rlc
                           : !pdcp.blocks.empty() ? &pdcp
                           : !ddc.blocks.empty()  ? &ddc
                                                  : nullptr;
        if (q == nullptr)
            return false;
        MwMsgBlock* b = q->blocks.front();
        q->blocks.erase(q->blocks.begin());
        Respond(b);
        b->Release();
        return true;
    }
    void Respond(MwMsgBlock* b) {
        const uint16_t id = b->GetMsgID();
        const uint8_t* p = static_cast<const uint8_t*>(b->GetParam());
        uint16_t rnti = 0;
        uint8_t link = 0;
        if (p != nullptr) {
            memcpy(&rnti, p, sizeof(rnti));
            link = p[2];
        }
        if ((id >> 8) == 0x45) {  // to DDC
            ddc_seen.push_back(id);
            if (id == RRC_DDC_EST_CNF &&
                b->Length() >= static_cast<int32_t>(sizeof(rrc_ddc_est_cnf_t))) {
                rrc_ddc_est_cnf_t c;
                memcpy(&c, b->rd_ptr(), sizeof(c));
                est_cnf.push_back(c);
            }
            return;
        }
        switch (id) {
            case RRC_MAC_SYNC_REQ: {
                if (static_cast<const rrc_mac_sync_req_t*>(b->GetParam())->type == 1) {
                    // A relay sync hears the one relay, below the gateway's level.
                    mac_rrc_rsync_cnf_t cnf = {};
                    cnf.det_num = 1;
                    cnf.main_snr = 0;
                    cnf.dev[0] = {relay_id, 0, 20};
                    const uint8_t rmib = 0x25;
                    return reply(MAC_RRC_RSYNC_CNF, &cnf, sizeof(cnf), &rmib, 1);
                }
                mac_rrc_sync_cnf_t cnf = {};
                return reply(MAC_RRC_SYNC_CNF, &cnf, sizeof(cnf), mib.data(),
                             static_cast<int32_t>(mib.size()));
            }
            case RRC_MAC_COMMON_CONFIG_REQ: {
                mac_rrc_common_config_rsp_t rsp = {};
                return reply(MAC_RRC_COMMON_CONFIG_RSP, &rsp, sizeof(rsp));
            }
            case RRC_MAC_RA_REQ: {
                const auto* r = static_cast<const rrc_mac_rach_req_t*>(b->GetParam());
                if (r->rach_type == rach_type_sib) {
                    mac_rrc_sib_cnf_t cnf = {r->target_dev_id, 15, 0, {0, 0, 0}};
                    return reply(MAC_RRC_SIB_CNF, &cnf, sizeof(cnf), relay_mib.data(),
                                 static_cast<int32_t>(relay_mib.size()));
                }
                mac_rrc_rach_cnf_t cnf = {0, rach_type_con, 0, 20, rach_rnti, {0, 0}};
                return reply(MAC_RRC_RACH_CNF, &cnf, sizeof(cnf));
            }
            case RRC_MAC_PDU_REQ:
                up.push_back({rnti, 1, common, {b->rd_ptr(), b->rd_ptr() + b->Length()}});
                return;
            case RRC_RLC_PDU_REQ: {
                const auto* r = static_cast<const rrc_rlc_pdu_req_t*>(b->GetParam());
                up.push_back({r->rnti, r->link, ccch, {b->rd_ptr(), b->rd_ptr() + b->Length()}});
                rlc_rrc_report_cnf_t cnf{
                    r->rnti, r->link, 0, static_cast<uint8_t>(r->report_msg_type & 0xFF), 0, {}};
                return reply(RLC_RRC_REPORT_CNF, &cnf, sizeof(cnf));
            }
            case RRC_PDCP_PDU_REQ: {
                const auto* r = static_cast<const rrc_pdcp_pdu_req_t*>(b->GetParam());
                up.push_back(
                    {r->rnti, r->link, dedicated, {b->rd_ptr(), b->rd_ptr() + r->data_leng}});
                // RLC's delivery confirmation of the message.
                rlc_rrc_report_cnf_t cnf{
                    r->rnti, r->link, 1, static_cast<uint8_t>(r->report_msg_type & 0xFF), 0, {}};
                return reply(RLC_RRC_REPORT_CNF, &cnf, sizeof(cnf));
            }
            case RRC_RLC_CONFIG_REQ:
                return reply_lc(RLC_RRC_CONFIG_RSP, rnti, link, p[3]);
            case RRC_PDCP_CONFIG_REQ:
                return reply_lc(PDCP_RRC_CONFIG_RSP, rnti, link,
                                static_cast<const rrc_pdcp_config_req_t*>(b->GetParam())->lc_id);
            case RRC_PDCP_METER_ADD_REQ:
                return reply_lc(PDCP_RRC_METER_ADD_RSP, rnti, link,
                                static_cast<const rrc_pdcp_meter_add_req_t*>(b->GetParam())->lc_id);
            case RRC_RLC_METER_ADD_REQ: {
                rlc_rrc_meter_rsp_t r{rnti, link, p[3], 0, {}};
                return reply(RLC_RRC_METER_ADD_RSP, &r, sizeof(r));
            }
            case RRC_RLC_PARAM_REQ: {
                rlc_rrc_param_rsp_t r{rnti, 0, 0};
                return reply(RLC_RRC_PARAM_RSP, &r, sizeof(r));
            }
            case RRC_MAC_RELEASE_REQ:
                if (silent_mac_release)
                    return;
                return reply_link(MAC_RRC_RELEASE_RSP, rnti, link);
            case RRC_MAC_RELAY_MASTER_REQ:
                master_mib.assign(b->rd_ptr(), b->rd_ptr() + b->Length());
                return reply(MAC_RRC_RELAY_MASTER_RSP, nullptr, 0);
            default:
                break;
        }
        static const uint16_t link_pairs[][2] = {
            {RRC_PDCP_METER_INFO_REQ, PDCP_RRC_METER_INFO_RSP},
            {RRC_RLC_METER_INFO_REQ, RLC_RRC_METER_INFO_RSP},
            {RRC_MAC_DEDICATED_CONFIG_REQ, MAC_RRC_DEDICATED_CONFIG_RSP},
            {RRC_PDCP_RNTI_RELEASE_REQ, PDCP_RRC_RNTI_RELEASE_RSP},
            {RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP},
        };
        for (const auto& pair : link_pairs)
            if (pair[0] == id)
                return reply_link(pair[1], rnti, link);
    }
};

class CrossRoleTest : public RrcStackTest {
protected:
    void SetUp() override {
        RrcStackTest::SetUp();
        for (const char* m : {"PRI", "TST", "TMR", "SGN", "ABN"})
            MwPrintMask::SetPrintMask(RRC_PRINT_BLK, m, 1);
        out_of([&] {
            Rrc** slot = DeviceRrc::Instance();
            dev.rrc = slot != nullptr && *slot != nullptr ? (*slot)->device_role() : nullptr;
        });
        ASSERT_NE(dev.rrc, nullptr);
        dev.Wire();
    }
    void TearDown() override {
        out_of([&] {
            Serve();
            DeviceRrc::ReleaseInstance();
            if (session != nullptr)
                Ddc::ReleaseInstance();
        });
        dev.mac.clear();
        dev.rlc.clear();
        dev.pdcp.clear();
        dev.ddc.clear();
        RrcStackTest::TearDown();
    }
    // The cell in service mode (1 IoT, 0 metering), the device set to it and the MIB taken.
    void Cell(uint8_t service_mode) {
        layout(service_mode);
        dev.rrc->m_devDB.m_cell_id = 0;  // any gateway heard
        dev.rrc->m_devDB.m_service_mode = service_mode;
        dev.mib.assign(16, 0);
        const int bits = rrc.GetMIB(0, dev.mib.data(), dev.mib.size());
        ASSERT_GT(bits, 0);
        dev.mib.resize(static_cast<size_t>(rrc_pdu_length(bits)));
    }
    // Hands what node sent to the node or gateway that hears it: the gateway hears the device
    // (the relay when there is a child), the child hears its relay's link 0 and common channel.
    void Route(DeviceSide& from, const DeviceSide::Up& u) {
        const bool down =
            &from == &dev && child != nullptr && (u.kind == DeviceSide::ccch || u.link == 0);
        if (&from == child || down) {
            DeviceSide& to = &from == child ? dev : *child;
            if (u.kind == DeviceSide::dedicated) {
                pdcp_rrc_pdu_ind_t ind{u.rnti, static_cast<uint8_t>(down ? 1 : 0), 1,
                                       static_cast<uint32_t>(u.bytes.size())};
                to.reply(PDCP_RRC_PDU_IND, &ind, sizeof(ind), u.bytes.data(),
                         static_cast<int32_t>(u.bytes.size()));
            } else {
                rlc_rrc_pdu_ind_t ind{u.rnti, static_cast<uint8_t>(down ? 1 : 0), 1,
                                      static_cast<uint16_t>(u.bytes.size()), 0};
                to.reply(RLC_RRC_PDU_IND, &ind, sizeof(ind), u.bytes.data(),
                         static_cast<int32_t>(u.bytes.size()));
            }
            return;
        }
        uplink.push_back(u.bytes.empty() ? 0xFF : u.bytes[0]);
        if (u.kind == DeviceSide::common) {
            rlc_rrc_pdu_ind_t ind{u.rnti, 0, 0, static_cast<uint16_t>(u.bytes.size()), 0};
            rrc.ProcessMblk(rrc_test_block(RLC_RRC_PDU_IND, &ind, sizeof(ind), u.bytes.data(),
                                           static_cast<int32_t>(u.bytes.size())));
        } else {
            pdcp_rrc_pdu_ind_t ind{u.rnti, 0, 1, static_cast<uint32_t>(u.bytes.size())};
            rrc.ProcessMblk(rrc_test_block(PDCP_RRC_PDU_IND, &ind, sizeof(ind), u.bytes.data(),
                                           static_cast<int32_t>(u.bytes.size())));
        }
    }
    // Serves node's queue and neighbours and routes what it sent; whether anything happened.
    bool ServeNode(DeviceSide& node) {
        bool any = false;
        while (node.rrc->Service() == 0)
            any = true;
        while (node.Step())
            any = true;
        while (!node.up.empty()) {
            const DeviceSide::Up u = node.up.front();
            node.up.pop_front();
            any = true;
            Route(node, u);
        }
        return any;
    }
    // Every queue served until neither side has anything more to say.
    void Serve() {
        for (int guard = 0; guard < 10000; ++guard) {
            bool any = false;
            while (rrc.Service() == 0)
                any = true;
            while (session != nullptr && session->Service() == 0)
                any = true;
            pump();
            // Downlink: what the gateway sent reaches the device as its RLC or PDCP hands it up.
            while (down < air.size()) {
                const AirPdu& a = air[down++];
                any = true;
                if (a.msg_id == RRC_RLC_PDU_REQ) {
                    rlc_rrc_pdu_ind_t ind{a.rnti, 1, 1, static_cast<uint16_t>(a.bytes.size()), 0};
                    dev.reply(RLC_RRC_PDU_IND, &ind, sizeof(ind), a.bytes.data(),
                              static_cast<int32_t>(a.bytes.size()));
                } else {
                    pdcp_rrc_pdu_ind_t ind{a.rnti, 1, 1, static_cast<uint32_t>(a.bytes.size())};
                    dev.reply(PDCP_RRC_PDU_IND, &ind, sizeof(ind), a.bytes.data(),
                              static_cast<int32_t>(a.bytes.size()));
                }
            }
            any = ServeNode(dev) || any;
            if (child != nullptr)
                any = ServeNode(*child) || any;
            if (!any)
                return;
        }
        ADD_FAILURE() << "the two roles never went quiet";
    }
    // Ticks for ms, both roles' expiries served and answered.
    std::string Walk(uint32_t ms) {
        return out_of([&] {
            for (uint32_t i = 0; i < MwTimer::TicksOf(ms); ++i) {
                MwTimer::Instance()->Tick();
                Serve();
            }
        });
    }
    // DDC's establishment request to the device role.
    std::string Establish(uint8_t svc_type, uint8_t meters, uint8_t vorel_attach = 0) {
        ddc_rrc_est_req_t req = {kEquip, svc_type, meters, vorel_attach, 0};
        return out_of([&] {
            dev.rrc->ProcessMblk(rrc_test_block(DDC_RRC_EST_REQ, &req, sizeof(req)));
            Serve();
        });
    }
    std::string Attach(uint8_t service_mode, uint8_t meters) {
        Cell(service_mode);
        return Establish(service_mode, meters);
    }
    bool Connected() const {
        return dev.rrc->m_ctxt != nullptr && dev.rrc->m_ctxt->m_state == RRC_CONNECTED;
    }

    // The device's own DDC in place of the recording one: its session asks the device role.
    void UseSession() {
        out_of([&] {
            session = Ddc::Instance();
            session->RegisterPrintMask();
        });
        DdcPorts ports;
        ports.rrc_task = dev.rrc;
        session->SetPorts(ports);
        RrcPorts rp = dev.rrc->ports();
        rp.ddc_task = session;
        dev.rrc->SetPorts(rp);
    }

    DeviceSide dev;
    // A second device node attaching through dev as its relay.
    DeviceSide* child = nullptr;
    Ddc* session = nullptr;
    size_t down = 0;
    std::vector<uint8_t> uplink;  // message types the device sent, in order
};

TEST_F(CrossRoleTest, AnIotDeviceAttachesWithoutMeters) {
    const std::string out = Attach(1, 0);
    ASSERT_TRUE(Connected()) << out;
    EXPECT_EQ(dev.rrc->m_ctxt->m_crnti, kRnti);
    ASSERT_EQ(dev.est_cnf.size(), 1u) << out;
    EXPECT_EQ(dev.est_cnf[0].result, 0);
    EXPECT_EQ(dev.est_cnf[0].num_of_meter, 0);
    EXPECT_EQ(uplink,
              (std::vector<uint8_t>{RRC_MSG_TYPE_CONN_REQ, RRC_MSG_TYPE_CONN_CONFIGURATION_CPLT}));
    // The gateway knows the device connected, by its equipment id, and told its DDC.
    RrcContext* c = ctxt(kRnti);
    ASSERT_NE(c, nullptr) << out;
    EXPECT_EQ(c->m_state, RRC_CONNECTED);
    EXPECT_EQ(c->m_equipmentId, kEquip);
    EXPECT_EQ(count_ddc(RRC_DDC_REG_IND), 1u);
    EXPECT_EQ(last_reg.equip_id, kEquip);
    EXPECT_EQ(last_reg.num_of_meter, 0);
    // The service the device asked for, as its M5 named it.
    EXPECT_EQ(last_reg.svc_type, 1);
}

// The device's SPS query and the gateway's map give the same slots over a whole period: the same
// carrier, device and channel in every slot of every frame.
TEST_F(CrossRoleTest, AMeteringDeviceAttachesAndBothSidesHoldTheSameSlots) {
    const std::string out = Attach(0, 3);
    ASSERT_TRUE(Connected()) << out;
    ASSERT_EQ(dev.est_cnf.size(), 1u) << out;
    EXPECT_EQ(dev.est_cnf[0].result, 0);
    ASSERT_EQ(dev.est_cnf[0].num_of_meter, 3);
    RrcContext* c = ctxt(kRnti);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_state, RRC_CONNECTED);
    EXPECT_EQ(count_ddc(RRC_DDC_REG_IND), 1u);
    EXPECT_EQ(last_reg.num_of_meter, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dev.est_cnf[0].list[i].result, 0);
        EXPECT_EQ(dev.est_cnf[0].list[i].eb_id, last_reg.eb_id[i]);
    }
    ASSERT_EQ(dev.rrc->_sps_period, static_cast<uint32_t>(rrc.resource_map().sps_period()));
    int slots = 0;
    std::string differ;
    out_of([&] {
        for (uint16_t f = 0; f < dev.rrc->_sps_period; ++f)
            for (uint8_t sf = 0; sf < 10; ++sf)
                for (uint8_t sl = 0; sl < 2; ++sl) {
                    mac_rrc_get_sps_resource_req_t gq{f, sf, sl}, dq{f, sf, sl};
                    rrc_mac_get_sps_resource_rsp_t g{}, d{};
                    rrc.GetSpsResource(&gq, &g);
                    dev.rrc->GetSpsResource(&dq, &d);
                    for (int car = 0; car < MAC_MAX_CARRIER; ++car) {
                        const sps_reosurce_info_t& a = g.info[car];
                        const sps_reosurce_info_t& b = d.info[car];
                        if (a.isPresent)
                            ++slots;
                        if (a.isPresent != b.isPresent ||
                            (a.isPresent && (a.rnti != b.rnti || a.lcid != b.lcid)))
                            differ += "(" + std::to_string(f) + "/" + std::to_string(sf) + "/" +
                                      std::to_string(sl) + "/" + std::to_string(car) + ") gw " +
                                      std::to_string(a.isPresent) + ":" + std::to_string(a.rnti) +
                                      ":" + std::to_string(a.lcid) + " dev " +
                                      std::to_string(b.isPresent) + ":" + std::to_string(b.rnti) +
                                      ":" + std::to_string(b.lcid) + "\n";
                    }
                }
    });
    EXPECT_GT(slots, 0);
    EXPECT_EQ(differ.substr(0, 2000), "");
}

// The meters asked for after the connection, in a meter register request of their own.
TEST_F(CrossRoleTest, MetersRegisterInARequestOfTheirOwnAfterM7) {
    Cell(0);
    dev.rrc->m_divide_meter_register = 1;
    const std::string out = Establish(0, 2);
    ASSERT_TRUE(Connected()) << out;
    EXPECT_EQ(uplink,
              (std::vector<uint8_t>{RRC_MSG_TYPE_CONN_REQ, RRC_MSG_TYPE_CONN_CONFIGURATION_CPLT,
                                    RRC_MSG_TYPE_METER_REGISTER_REQ}));
    ASSERT_EQ(dev.est_cnf.size(), 1u) << out;
    EXPECT_EQ(dev.est_cnf[0].result, 0);
    EXPECT_EQ(dev.est_cnf[0].num_of_meter, 2);
    RrcContext* c = ctxt(kRnti);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_num_of_total_meter, 2);
    EXPECT_EQ(items_of(kRnti), items_of(kRnti));
    EXPECT_GT(items_of(kRnti), 0);
}

// A release of either side's asking ends the connection on both: the device's context and the
// gateway's are gone, each DDC told.
TEST_F(CrossRoleTest, AReleaseEndsTheConnectionOnBothSides) {
    for (bool by_device : {false, true}) {
        SCOPED_TRACE(by_device ? "asked by the device" : "asked by the gateway");
        const std::string out = Attach(0, 1);
        ASSERT_TRUE(Connected()) << out;
        dev.ddc_seen.clear();
        ddc_seen.clear();
        std::string rel;
        if (by_device) {
            rel = out_of([&] {
                dev.rrc->MakeRrcReleaseRequest(kRnti);
                Serve();
            });
        } else {
            ddc_rrc_release_req_t req{kRnti, {}};
            rel = out_of([&] {
                rrc.ProcessMblk(rrc_test_block(DDC_RRC_RELEASE_REQ, &req, sizeof(req)));
                Serve();
            });
        }
        rel += Walk(30000);
        EXPECT_EQ(dev.rrc->m_ctxt, nullptr) << rel;
        EXPECT_EQ(ctxt(kRnti), nullptr) << rel;
        EXPECT_EQ(count_ddc(RRC_DDC_DEREG_IND), 1u) << rel;
        EXPECT_EQ(dev.ddc_seen, std::vector<uint16_t>{RRC_DDC_STOP_IND}) << rel;
        EXPECT_EQ(items_of(kRnti), 0);
        dev.est_cnf.clear();
        uplink.clear();
    }
}

std::vector<std::pair<uint8_t, uint8_t>> g_reg_cnf;  // (result, meters)
void on_reg_cnf(uint8_t result, uint8_t n, vorel_meter_eb_id_item_t*) {
    g_reg_cnf.emplace_back(result, n);
}

// DDC's own session drives the attach, from its establishment request to its callback: at
// once for an IoT device, for a metering device once its first SPS window is near.
TEST_F(CrossRoleTest, DdcsSessionDrivesTheAttachToItsCallback) {
    for (uint8_t mode : {1, 0}) {
        SCOPED_TRACE(mode == 1 ? "IoT" : "metering");
        Cell(mode);
        UseSession();
        g_reg_cnf.clear();
        session->_cbRegCnf = on_reg_cnf;
        const uint8_t meters = mode == 1 ? 0 : 2;
        std::string out = out_of([&] {
            EXPECT_EQ(session->EstablishRequest(kEquip, mode, meters), VOREL_E_SUCCESS);
            Serve();
        });
        ASSERT_TRUE(Connected()) << out;
        EXPECT_EQ(session->state, ST_DDC_EST);
        EXPECT_EQ(session->_rnti, kRnti);
        EXPECT_EQ(session->_num_of_meter, meters);
        EXPECT_EQ(session->T3410_timer, nullptr);
        if (mode == 0) {
            // The callback waits for the first SPS window: the device role names the frames to
            // it, DDC waits as many seconds.
            EXPECT_TRUE(g_reg_cnf.empty());
            ASSERT_NE(session->cbEstCnf_timer, nullptr);
            out += Walk(session->cbEstCnf_timeout);
        }
        ASSERT_EQ(g_reg_cnf.size(), 1u) << out;
        EXPECT_EQ(g_reg_cnf[0], std::make_pair(uint8_t{0}, meters));
        EXPECT_EQ(session->EstablishRequest(kEquip, mode, meters), VOREL_E_CONNECTED);
        // Next round from scratch.
        out_of([&] {
            DeviceRrc::ReleaseInstance();
            Ddc::ReleaseInstance();
            session = nullptr;
            rrc.RemoveRrcContext(kRnti, 0, __FILE__, __LINE__);
            Rrc** slot = DeviceRrc::Instance();
            dev.rrc = (*slot)->device_role();
        });
        dev.Wire();
    }
}

int g_stops = 0;
void on_stop() {
    ++g_stops;
}

// The gateway's release reaches DDC's session as a stop: its stop callback, the session idle
// and ready for a new establishment.
TEST_F(CrossRoleTest, AGatewayReleaseStopsDdcsSession) {
    Cell(1);
    UseSession();
    session->_cbStopInd = on_stop;
    g_stops = 0;
    std::string out = out_of([&] {
        session->EstablishRequest(kEquip, 1, 0);
        Serve();
    });
    ASSERT_TRUE(Connected()) << out;
    ASSERT_EQ(session->state, ST_DDC_EST);
    ddc_rrc_release_req_t req{kRnti, {}};
    out = out_of([&] {
        rrc.ProcessMblk(rrc_test_block(DDC_RRC_RELEASE_REQ, &req, sizeof(req)));
        Serve();
    });
    out += Walk(30000);
    EXPECT_EQ(dev.rrc->m_ctxt, nullptr) << out;
    EXPECT_EQ(g_stops, 1) << out;
    EXPECT_EQ(session->state, ST_DDC_IDLE);
    EXPECT_EQ(session->last_action, LAST_ACT__STOP_IND);
    EXPECT_EQ(session->T3410_timer, nullptr);
    EXPECT_EQ(session->T3411_timer, nullptr);
}

// A second device attaches through the first as its relay: the relay search finds the relay,
// its system information is the relay's own block, and the child's M5, M6, M7 and M8 pass the
// relay both ways.
TEST_F(CrossRoleTest, ADeviceAttachesThroughARelay) {
    char tmpl[] = "/tmp/crossrole_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::filesystem::create_directories(dir + "/config");
    std::ofstream(dir + "/config/relay_master.conf") << "0xe0001234=1f\n";
    ASSERT_EQ(mw_set_exec_path(dir.c_str()), 0);

    Cell(0);
    dev.rrc->m_devDB.m_is_relay_master = 1;
    std::string out = Establish(0, 1);
    ASSERT_TRUE(Connected()) << out;
    EXPECT_EQ(dev.rrc->m_ctxt->m_rrnti, 0x1f);
    ASSERT_FALSE(dev.master_mib.empty()) << out;

    DeviceSide cdev;
    out_of([&] { cdev.rrc = new DeviceRrc(); });
    cdev.Wire();
    cdev.relay_id = 0x1f;
    cdev.relay_mib = dev.master_mib;
    cdev.rach_rnti = 0x3F0;
    DeviceRrcDB& db = cdev.rrc->m_devDB;
    db.m_auto_sync = 0;
    db.m_tier = 1;
    db.m_relay_target = 0x1f;
    db.m_service_mode = 0;
    child = &cdev;
    ddc_rrc_est_req_t req = {0xE0005678, 0, 1, 0, 0};
    out = out_of([&] {
        cdev.rrc->ProcessMblk(rrc_test_block(DDC_RRC_EST_REQ, &req, sizeof(req)));
        Serve();
    });
    RrcContext* own = cdev.rrc->m_ctxt;
    const bool connected = own != nullptr && own->m_state == RRC_CONNECTED;
    EXPECT_TRUE(connected) << out;
    if (connected) {
        EXPECT_EQ(own->m_tier_depth, 1);
        ASSERT_EQ(cdev.est_cnf.size(), 1u);
        EXPECT_EQ(cdev.est_cnf[0].result, 0);
        EXPECT_EQ(cdev.est_cnf[0].num_of_meter, 1);
        RrcContext* g = ctxt(own->m_crnti);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->m_state, RRC_CONNECTED);
        EXPECT_EQ(g->m_equipmentId, 0xE0005678u);
        EXPECT_EQ(g->m_tier_depth, 1);
        // The relay keeps the child on both links and told its DDC.
        EXPECT_NE(dev.rrc->GetRrcContext(own->m_crnti, 0, 0, __FILE__, __LINE__), nullptr);
        EXPECT_NE(dev.rrc->GetRrcContext(own->m_crnti, 1, 0, __FILE__, __LINE__), nullptr);
        EXPECT_EQ(std::count(dev.ddc_seen.begin(), dev.ddc_seen.end(), RRC_DDC_END_DEVICE_IND), 1);
    }
    out_of([&] {
        Serve();
        delete cdev.rrc;
    });
    child = nullptr;
    cdev.mac.clear();
    cdev.rlc.clear();
    cdev.pdcp.clear();
    cdev.ddc.clear();
    mw_set_exec_path("");
    std::filesystem::remove_all(dir);
}

// Only the device role takes DDC's establishment request: the gateway logs and drops it.
TEST_F(CrossRoleTest, TheGatewayDropsAnEstablishmentRequest) {
    Cell(1);
    ddc_rrc_est_req_t req = {kEquip, 1, 0, 0, 0};
    const std::string out = out_of([&] {
        rrc.ProcessMblk(rrc_test_block(DDC_RRC_EST_REQ, &req, sizeof(req)));
        Serve();
    });
    EXPECT_TRUE(has(out, "proc_rcv_ddc_rrc] msg_id=0x5401")) << out;
    EXPECT_EQ(contexts(), 0u);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(dev.rrc->m_ctxt, nullptr);
}

}  // namespace
