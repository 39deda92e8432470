// The ports start-up gives the MAC and the RRC: the MAC's SR, CQI and SPS look-ups reach the
// RRC's resource map, and the RRC sizes SPS slots with the MAC's tables.
#include <gtest/gtest.h>
#include <string.h>

#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "gw_layers.h"
#include "mac.h"
#include "mac_ports.h"
#include "mw_init.h"
#include "vorel_start.h"

namespace {

TEST(VorelPorts, MacLooksUpTheRrcResourceMapAndRrcSizesWithTheMac) {
    MwInit::Instance();
    const GatewaySystemDB saved = gatewaySystemDB;
    GatewaySystemDB& db = gatewaySystemDB;
    db.m_rf_band = 380;
    db.m_num_ch = 1;
    db.m_service_mode = 1;
    db.m_main_sps_offset = db.m_relay_sps_offset = 10;
    GatewayRrc* rrc = static_cast<GatewayRrc*>(*GatewayRrc::Instance());
    GatewayResourceMap& map = rrc->resource_map();
    map.SetPeriods(1, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(map.Init(1), 0);
    int shift = 0;
    SrResource* sr = map.alloc_sr_resource(0x21, 0x2121, -80, &shift, 0);
    CqiResource* cqi = map.alloc_cqi_resource(0x21, 0x2121);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(sr, nullptr);
    ASSERT_NE(cqi, nullptr);

    MacPorts mac;
    vorel_mac_ports(&mac);
    ASSERT_NE(mac.search_start_sr_resource, nullptr);
    ASSERT_NE(mac.search_start_cqi_resource, nullptr);
    ASSERT_NE(mac.get_sps_resource, nullptr);
    EXPECT_EQ(mac.search_start_sr_resource(sr->m_sf, sr->m_slot), sr);
    EXPECT_EQ(mac.search_start_cqi_resource(cqi->m_frame, cqi->m_sf, cqi->m_slot), cqi);
    // The SPS query runs in the RRC: the frame comes back within the SPS period, the entries
    // of the configured carrier cleared.
    mac_rrc_get_sps_resource_req_t req{static_cast<uint16_t>(rrc->_sps_period + 7), 5, 0};
    rrc_mac_get_sps_resource_rsp_t rsp;
    memset(&rsp, 0xEE, sizeof(rsp));
    rrc->_mib.m_num_ch = 1;
    mac.get_sps_resource(&req, &rsp);
    EXPECT_EQ(req.frame, 7);
    EXPECT_EQ(rsp.info[0].isPresent, 0);

    RrcPorts ports;
    vorel_rrc_ports(&ports);
    ASSERT_NE(ports.get_mcs, nullptr);
    ASSERT_NE(ports.get_sps_tb_size, nullptr);
    EXPECT_EQ(ports.get_mcs(40), Mac::GetMCS(40));
    EXPECT_EQ(ports.get_sps_tb_size(1, 0), Mac::GetSpsTBSize(1, 0));

    GatewayRrc::ReleaseInstance();
    gatewaySystemDB = saved;
}

TEST(VorelPorts, RrcReachesEveryNeighbourAndTheMacsDeviceCalls) {
    MwInit::Instance();
    RrcPorts ports;
    vorel_rrc_ports(&ports);
    EXPECT_EQ(ports.mac_task, *GatewayMac::Instance());
    EXPECT_EQ(ports.rlc_task, *Rlc::Instance());
    EXPECT_EQ(ports.pdcp_task, Pdcp::Instance());
    EXPECT_EQ(ports.ddc_task, Ddc::Instance());
    EXPECT_NE(ports.mac_func, nullptr);
    EXPECT_NE(ports.time_line, nullptr);
    ASSERT_NE(ports.channel_report, nullptr);
    ASSERT_NE(ports.assign_context, nullptr);
    // A device the MAC does not know has no channel report.
    rrc_mac_channel_report_req_t req{0x3F0, 0};
    mac_rrc_channel_report_rsp_t rsp;
    memset(&rsp, 0, sizeof(rsp));
    ports.channel_report(&req, &rsp);
    EXPECT_EQ(rsp.result, 1);
    // The MAC hands out contexts behind a relay once it runs; before, it has none.
    EXPECT_EQ(ports.assign_context(1, 0, 0x21), -1);
}

}  // namespace
