// The MAC's three look-ups into the RRC's resource map on a full six-carrier map of 1,024
// devices (PHY thread, once per slot), and the SPS allocation of a 30-meter device into a
// half-full main link.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mac.h"
#include "mac_msg.h"
#include "metering_geometry.h"
#include "mw_init.h"
#include "mw_print.h"
#include "rrc_text.h"

namespace {

// Serves both fixtures: FullMap looks for a layout of at least this many CQI entities, and FullSps
// hands its slots round this many contexts.
constexpr int kDevices = 1024;

// IoT layout of six carriers with 1,024 CQI entities, every one taken with an SR shift.
struct FullMap {
    FullMap() {
        MwInit::Instance();
        // The geometry goes into the process-wide gatewaySystemDB and stays there after the
        // fixture is gone, so each benchmark that needs a layout writes its own before it calls
        // Init.
        GatewaySystemDB& db = gatewaySystemDB;
        db.m_rf_band = 380;
        db.m_num_ch = 6;
        db.m_service_mode = 1;
        db.m_main_sps_offset = db.m_relay_sps_offset = 10;
        GatewayResourceMap& map = rrc.resource_map();
        map.m_rmap_mode = 1;
        // Tries the period indices in rising order and lays the map out anew for each pair. Both
        // loops test the capacity, so the first pair that offers 1,024 entities ends the search
        // and its layout is the one left in the map.
        for (int sr = 0; sr < 4 && map.m_maxDevNum < kDevices; ++sr)
            for (int cqi = 0; cqi < 8 && map.m_maxDevNum < kDevices; ++cqi) {
                map.SetPeriods(sr, cqi);
                map.Init(1);
            }
        int shift = 0;
        // Device r takes the equipment id 0x1000 + r in both calls, so its CQI and SR entries
        // belong to the same device; the last SR argument alternates between 0 and 1 with r.
        for (int r = 0; r < kDevices; ++r) {
            map.alloc_cqi_resource(static_cast<uint16_t>(r), 0x1000u + r);
            map.alloc_sr_resource(static_cast<uint16_t>(r), 0x1000u + r, -80, &shift,
                                  static_cast<uint8_t>(r & 1));
        }
    }
    GatewayRrc rrc;
};

// Metering layout of six carriers; every main SPS slot of the period is a connected device's.
struct FullSps {
    FullSps() {
        MwInit::Instance();
        set_metering_geometry(gatewaySystemDB, 6);
        rrc._mib.m_num_ch = 6;
        GatewayResourceMap& map = rrc.resource_map();
        map.m_rmap_mode = 0;
        // Both periods are set before Init, which lays the map out.
        map.SetPeriods(3, 7);
        map.SetSpsPeriod(static_cast<int>(rrc._sps_period));
        map.Init(1);
        // The contexts must stand before the slots are filled, since the fill below fetches them
        // by RNTI. Each gets a bearer of meter 0x100, the meter id the slot items are then given.
        for (int r = 0; r < kDevices; ++r) {
            RrcContext* c = rrc.AllocRrcContext(static_cast<uint16_t>(r), 0x1000u + r);
            c->m_state = RRC_CONNECTED;
            RadioBearer* rb = c->AddRadioBearer(5, __func__, __LINE__);
            rb->m_lcid = 5;
            rb->m_meterID = 0x100;
        }
        int r = 0;
        // A frame has 5 subframes of 2 slots on 6 carriers, 60 items, dealt to the RNTIs in turn.
        // Item 1,024 is therefore in frame 17 (17 * 60 = 1,020), subframe 5, slot 0, carrier 4,
        // and goes to RNTI 0 again.
        for (int fr = 0; fr < static_cast<int>(rrc._sps_period); ++fr)
            for (int sf = 5; sf < 10; ++sf)
                for (int s = 0; s < 2; ++s)
                    for (uint8_t car = 0; car < 6; ++car, r = (r + 1) % kDevices) {
                        RrcContext* c = rrc.GetRrcContext(static_cast<uint16_t>(r), 0, "", 0);
                        // The item is looked up by its real subframe, 5 to 9, while the call that
                        // fills it takes the offset sf - 5, 0 to 4, with the 5 next to it.
                        map.SetGatewaySlotItem(map.get_mainlink_sps_item(fr, sf, s, car), *c, 0x100,
                                               0, *c, nullptr, fr, sf - 5, 5, s, car, 0);
                    }
    }
    GatewayRrc rrc;
};

}  // namespace

void BM_SearchStartSrResource(benchmark::State& state) {
    FullMap m;
    GatewayResourceMap& map = m.rrc.resource_map();
    int sf = 0;
    for (auto _ : state) {
        // Despite its name sf counts slots, 0 to 19: 13 asks for subframe 6, slot 1.
        benchmark::DoNotOptimize(map.SearchStartSrResource(sf >> 1, sf & 1));
        sf = (sf + 1) % 20;
    }
}
BENCHMARK(BM_SearchStartSrResource);

void BM_SearchStartCqiResource(benchmark::State& state) {
    FullMap m;
    GatewayResourceMap& map = m.rrc.resource_map();
    int i = 0;
    for (auto _ : state) {
        // i counts slots over the whole CQI period, 20 to a frame: 47 is frame 2, subframe 3, slot
        // 1. The wrap below keeps the frame under cqi_period().
        benchmark::DoNotOptimize(map.SearchStartCqiResource(i / 20, (i % 20) >> 1, i & 1));
        i = (i + 1) % (20 * map.cqi_period());
    }
    // Reported beside the time, so that a map filled with fewer than 1,024 devices shows in the
    // result.
    state.counters["devices"] = map.m_cqiAllocCount;
}
BENCHMARK(BM_SearchStartCqiResource);

void BM_GetSpsResource(benchmark::State& state) {
    FullSps m;
    mac_rrc_get_sps_resource_req_t req{0, 5, 0};
    rrc_mac_get_sps_resource_rsp_t rsp;
    int i = 0;
    for (auto _ : state) {
        // Only the ten slots of subframes 5 to 9 are asked for, so i / 10 is the frame: 47 is
        // frame 4, subframe 8, slot 1. The wrap at 9,000 covers frames 0 to 899.
        req.frame = static_cast<uint16_t>(i / 10);
        req.subframe = static_cast<uint8_t>(5 + (i % 10) / 2);
        req.slot = static_cast<uint8_t>(i & 1);
        m.rrc.GetSpsResource(&req, &rsp);
        benchmark::DoNotOptimize(rsp);
        i = (i + 1) % 9000;
    }
}
BENCHMARK(BM_GetSpsResource);

// A tier-0 device with 30 meters of 19 slots into a main link whose every other frame is full.
void BM_AllocThirtyMeterDeviceIntoHalfFullMap(benchmark::State& state) {
    MwInit::Instance();
    for (const char* mask : {"ERR", "ABN", "NOR", "TST", "SRA", "SPS"})
        MwPrintMask::SetPrintMask(4, mask, 0);
    set_metering_geometry(gatewaySystemDB, 6);
    GatewayRrc rrc;
    // The allocation runs with the MAC's own MCS and transport block size functions plugged into
    // the ports, so their cost is part of the time measured.
    RrcPorts ports;
    ports.get_mcs = Mac::GetMCS;
    ports.get_sps_tb_size = Mac::GetSpsTBSize;
    rrc.SetPorts(ports);
    GatewayResourceMap& map = rrc.resource_map();
    map.m_rmap_mode = 0;
    map.SetPeriods(3, 1);
    map.SetSpsPeriod(static_cast<int>(rrc._sps_period));
    map.Init(1);
    rrc.m_sps_data_margin_size = 60;
    rrc.m_sps_mcs_adjust_level = 10;
    rrc.m_sps_alloc_time_offset__mainlink = 20;
    RrcContext* other = rrc.AllocRrcContext(1, 0x11);
    // Even frames are filled on all six carriers and odd ones stay free, 60 slots each. The 570
    // slots of the device need at least nine and a half free frames, so the search has to pass
    // over full ones again and again.
    for (int fr = 0; fr < static_cast<int>(rrc._sps_period); fr += 2)
        for (int sf = 5; sf < 10; ++sf)
            for (int s = 0; s < 2; ++s)
                for (uint8_t car = 0; car < 6; ++car)
                    map.SetGatewaySlotItem(map.get_mainlink_sps_item(fr, sf, s, car), *other, 1, 0,
                                           *other, nullptr, fr, sf - 5, 5, s, car, 0);
    MeterList meters[RRC_MAX_METER];
    for (int i = 0; i < RRC_MAX_METER; ++i)
        meters[i].meterId = static_cast<uint32_t>(0x100 + i);
    int failed = 0;
    for (auto _ : state) {
        // The context is made anew each round because the end of the round removes it; making it
        // is inside the timed part.
        RrcContext* c = rrc.AllocRrcContext(2, 0x22);
        c->m_ulSnr = 10;
        failed += rrc._alloc_device_sps_info(2, -1, RRC_MAX_METER, meters) != 0;
        // The clean-up is not timed. Without it the slots of earlier rounds would stay taken and
        // each round would meet a fuller map than the one before. The slots are released first,
        // while the context still exists.
        state.PauseTiming();
        rrc.release_sps_resource__with_rnti(2, 0);
        rrc.RemoveRrcContext(2, 0, __FILE__, __LINE__);
        state.ResumeTiming();
    }
    // Rounds whose allocation returned non-zero; above 0, the mean time includes failed
    // allocations.
    state.counters["failed"] = failed;
}
BENCHMARK(BM_AllocThirtyMeterDeviceIntoHalfFullMap)->Unit(benchmark::kMillisecond);
