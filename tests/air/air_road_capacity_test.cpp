// A gateway filled over the air: in the stress cell (IoT mode, 3 carriers, a map of 1,024
// devices), with app beside the stack, n devices come at once and attach through random access,
// contention, back-off and retries as they come, until every one is connected and registered
// at DDC. Each sends test payloads on its data bearer that app returns at once; every payload
// reaches DDC once and in order, and comes back to its device once and in order. app's operator
// releases them all ("dev_rel 0"): no context is left in any layer, the pools and the
// allocation accounts are back (less what the gateway keeps of every equipment id it saw).
//
// CI runs 100 devices, and 600 whose returns fill the data blocks; the whole gateway (1,001
// devices come, 1,000 RNTIs to give), with its payloads in waves and all at once, is run by hand:
//   build/tests/air_air_road_capacity_test --gtest_also_run_disabled_tests
//       --gtest_filter='*Devices1001*'
// (one line).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "air_road.h"
#include "air_road_fixture.h"
#include "air_stress_cell.h"
#include "ddc_seq_info.h"
#include "mw_alloc.h"
#include "mw_print.h"
#include "rrc_context.h"
#include "vorel_app_payload.h"

namespace {

constexpr int kIntervalsPerFrame = AirRoad::kIntervalsPerFrame;
// Test payloads each device sends. A payload whose header marks it as sent by a device (its
// dev byte) is returned by app at once, without app's operator starting an exchange.
constexpr int kSdus = 3;
constexpr size_t kDevByte = 6;
constexpr uint8_t kDeviceOrigin = 1;
// Devices that send a payload in the same frame.
constexpr size_t kWave = 100;

uint16_t payload_len(int k) {
    return static_cast<uint16_t>(32 + 7 * k);
}

class AirRoadCapacity : public AirRoadFixture<> {
protected:
    void SetUp() override {
        air_stress_cell(road, AirStressMode::kIot);
        StartRoadWithApp();
        if (Stopped())
            return;
        // DDC logs every data indication from PDCP.
        MwPrintMask::SetPrintMask(MW_BLK_DDC, "ULD", 1);
    }
    std::string Summary() override {
        // What app dropped of devices it did not know, and the intervals the clock moved on
        // past a busy stack: the road's timing, when it went wrong.
        size_t unknown = 0;
        const std::string& app = road.AppOutput();
        for (size_t at = app.find("not exist"); at != std::string::npos;
             at = app.find("not exist", at + 1))
            unknown++;
        std::string s = "after " + std::to_string(road.Intervals()) + " intervals, " +
                        std::to_string(registered_.size()) + " registered, app dropped " +
                        std::to_string(unknown) + " of devices it did not know, the clock moved " +
                        "on past a busy stack " + std::to_string(road.SettleTimeouts()) +
                        " times:\n";
        // The devices not registered first, then those still waiting for their data.
        int shown = 0;
        for (int pass = 0; pass < 2; pass++) {
            for (auto& d : road.Air().Devices()) {
                const bool registered = registered_.count(d->EquipmentId()) != 0;
                if (registered != (pass == 1) ||
                    (registered && d->DdcReceived().size() == static_cast<size_t>(kSdus)))
                    continue;
                if (++shown > 40)
                    break;
                char line[200];
                snprintf(line, sizeof(line),
                         "  e=0x%x %s rnti=0x%x attempts=%d failures=%d m6=%d rx=%zu drb: "
                         "waiting=%zu lost=%u\n",
                         d->EquipmentId(), air_device_step_name(d->Step()), d->Rnti(),
                         d->Attempts(), d->Failures(), d->M6() ? 1 : 0, d->DdcReceived().size(),
                         d->Drb().SdusWaiting(), d->Drb().GivenUp());
                s += line;
            }
        }
        return s;
    }
    // The devices that got in (all but the refused ones, whichever lost the race).
    std::vector<AirDevice*> Admitted() {
        std::vector<AirDevice*> out;
        for (auto& d : road.Air().Devices())
            if (Registered(*d))
                out.push_back(d.get());
        return out;
    }
    // The log's registrations from where the last call stopped: equipment id by RNTI.
    void ReadRegistrations() {
        static const std::regex line(
            "Device Register Complete r=0x([0-9a-f]+) equip=0x([0-9a-f]+)");
        const std::string& log = road.Log();
        // A line may be cut at the end: read up to the last whole line.
        const size_t end = log.rfind('\n');
        if (end == std::string::npos || end < scanned_)
            return;
        for (auto it = std::sregex_iterator(log.begin() + static_cast<long>(scanned_),
                                            log.begin() + static_cast<long>(end), line);
             it != std::sregex_iterator(); ++it)
            registered_[static_cast<uint32_t>(std::stoul((*it)[2], nullptr, 16))] =
                static_cast<uint16_t>(std::stoul((*it)[1], nullptr, 16));
        scanned_ = end;
    }
    // app's registration answers from where the last call stopped: the equipment ids app knows.
    void ReadAppRegistrations() {
        static const std::regex line("-> GW_MSG_ID__REG_RSP device_id=0x([0-9a-f]+) result=0\n");
        const std::string& out = road.AppOutput();
        const size_t end = out.rfind('\n');
        if (end == std::string::npos || end + 1 <= app_scanned_)
            return;
        for (auto it = std::sregex_iterator(out.begin() + static_cast<long>(app_scanned_),
                                            out.begin() + static_cast<long>(end) + 1, line);
             it != std::sregex_iterator(); ++it)
            app_knows_.insert(static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16)));
        app_scanned_ = end + 1;
    }
    bool Registered(const AirDevice& d) {
        auto it = registered_.find(d.EquipmentId());
        return d.M6() != nullptr && it != registered_.end() && it->second == d.Rnti();
    }
    // All but the refused ones are registered.
    bool AllRegistered() {
        int count = 0;
        for (auto& d : road.Air().Devices())
            count += Registered(*d) ? 1 : 0;
        return count + refused_ == static_cast<int>(road.Air().Devices().size());
    }
    // The lengths of the data indications DDC logged, by RNTI, in order.
    std::map<int, std::vector<int>> DdcData() {
        static const std::regex line(
            "<- PDCP_DDC_DATA_IND rnti=([0-9]+) link=[a-z]+ rbid=[0-9]+ ebid=([0-9-]+) "
            "len=([0-9]+)");
        std::map<int, std::vector<int>> out;
        const std::string& log = road.Log();
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line);
             it != std::sregex_iterator(); ++it)
            out[std::stoi((*it)[1])].push_back(std::stoi((*it)[3]));
        return out;
    }
    // The data SDUs the gateway's RLC refused for want of free data blocks, by RNTI.
    std::map<int, size_t> Refused() {
        static const std::regex line(
            "PutTxSdu\\] r=0x([0-9a-f]+) lcid=3 data blocks free=[0-9]+ below [0-9]+: SDU");
        std::map<int, size_t> out;
        const std::string& log = road.Log();
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line);
             it != std::sregex_iterator(); ++it)
            out[std::stoi((*it)[1], nullptr, 16)]++;
        return out;
    }
    // The test payloads app returned to a device, in order.
    static std::vector<app_dummy_data_t> Returned(const AirDevice& d) {
        std::vector<app_dummy_data_t> out;
        for (const AirData& data : d.DdcReceived()) {
            app_dummy_data_t h{};
            if (app_read_dummy_header(data.payload.data(), data.payload.size(), &h) ==
                    APP_PAYLOAD_OK &&
                h.msg_id == app_msg_id__DUMMY_DATA)
                out.push_back(h);
        }
        return out;
    }

    // n devices come; `refused` of them, whichever lose the race, find no RNTI left. Each sends
    // `sdus` payloads, `wave` more of all of them each frame.
    void FillReturnAndRelease(int n, int refused = 0, size_t wave = kWave, int sdus = kSdus) {
        const std::vector<uint32_t> pools = SettledPools();
        const std::vector<uint32_t> memory = Settled(AirRoad::MemoryReport, false);
        ASSERT_GE(road.MapMaxDevices(), n);
        refused_ = refused;
        const int admitted = n - refused;
        for (int i = 0; i < n; i++) {
            AirDeviceSettings s;
            s.equipment_id = 0x51000007u + static_cast<uint32_t>(i) * 0x00010307u;
            s.seed = 9100u + static_cast<uint32_t>(i);
            road.Air().Add(s);
        }
        const auto started = std::chrono::steady_clock::now();
        const uint64_t from = road.Intervals();
        // Read once a frame. All coming at once, the devices' random access collides most of
        // the time until the crowd thins: 1,001 take about 2,100 frames, 100 about 40.
        ASSERT_TRUE(road.RunUntil(
            [&] {
                if (road.Intervals() % kIntervalsPerFrame != 0)
                    return false;
                ReadRegistrations();
                return AllRegistered();
            },
            (150 + 3 * n) * kIntervalsPerFrame))
            << Summary();
        const double host_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        int attempts = 0;
        int registered = 0;
        for (auto& d : road.Air().Devices()) {
            attempts += d->Attempts();
            registered += Registered(*d) ? 1 : 0;
        }
        fprintf(stderr,
                "capacity: %d devices came: %d attached and registered, %d refused, in %llu "
                "frames (%.1f s of host time), %d random-access attempts, %llu collisions\n",
                n, registered, n - registered,
                static_cast<unsigned long long>((road.Intervals() - from) / kIntervalsPerFrame),
                host_s, attempts, static_cast<unsigned long long>(road.Air().Collisions()));
        EXPECT_EQ(road.MacContexts(), admitted);
        EXPECT_EQ(road.RrcContexts(), admitted);
        EXPECT_GT(road.Air().Collisions(), 0u);
        // Those past the RNTIs tried and were refused: the MAC had no context for them.
        const std::vector<AirDevice*> in = Admitted();
        ASSERT_EQ(static_cast<int>(in.size()), admitted);
        for (auto& d : road.Air().Devices()) {
            if (Registered(*d))
                continue;
            EXPECT_EQ(d->Rnti(), 0) << air_hex(d->EquipmentId());
            EXPECT_GT(d->Failures(), 0) << air_hex(d->EquipmentId());
        }

        // app returns a payload only of a device it knows: the gateway's registration of a
        // device reaches app after the gateway logged it, so the payloads wait for app's answer
        // to every one (on a loaded machine app can be well behind).
        ASSERT_TRUE(road.RunUntil(
            [&] {
                if (road.Intervals() % kIntervalsPerFrame != 0)
                    return false;
                ReadAppRegistrations();
                for (AirDevice* d : in)
                    if (app_knows_.count(d->EquipmentId()) == 0)
                        return false;
                return true;
            },
            60 * kIntervalsPerFrame))
            << app_knows_.size() << " of " << in.size() << " known to app\n"
            << Summary();

        // The payloads: each frame kWave more devices send their next one (all of them at
        // once, with 1,000 devices, would hold more data blocks than the middleware's 2,048).
        const size_t sends = in.size() * static_cast<size_t>(sdus);
        size_t queued = 0;
        // The returns the gateway's RLC refused, by RNTI.
        std::map<int, size_t> returns_refused;
        auto all_back = [&] {
            if (road.Intervals() % kIntervalsPerFrame != 0)
                return false;
            for (size_t w = 0; w < wave && queued < sends; w++, queued++) {
                const int k = static_cast<int>(queued / in.size());
                std::vector<uint8_t> payload(payload_len(k));
                app_make_dummy_payload(payload.data(), payload_len(k), static_cast<uint8_t>(k), 1,
                                       1, 0, 0, 0, 0);
                payload[kDevByte] = kDeviceOrigin;
                in[queued % in.size()]->SendDdcData(payload);
            }
            if (queued < sends)
                return false;
            bool read = false;
            for (AirDevice* d : in) {
                if (d->DdcReceived().size() >= static_cast<size_t>(sdus))
                    continue;
                if (!read)
                    returns_refused = Refused();
                read = true;
                if (d->DdcReceived().size() + returns_refused[d->Rnti()] <
                    static_cast<size_t>(sdus))
                    return false;
            }
            return true;
        };
        ASSERT_TRUE(
            road.RunUntil(all_back, (200 + sdus * n / static_cast<int>(wave)) * kIntervalsPerFrame))
            << Summary();
        // A while more: nothing arrives twice.
        Frames(10);
        returns_refused = Refused();
        const std::map<int, std::vector<int>> got = DdcData();
        std::vector<int> expected;
        for (int k = 0; k < sdus; k++)
            expected.push_back(2 + payload_len(k));  // DDC's header, then the payload
        for (AirDevice* d : in) {
            SCOPED_TRACE(air_hex(d->EquipmentId()));
            ASSERT_EQ(got.count(d->Rnti()), 1u);
            EXPECT_EQ(got.at(d->Rnti()), expected);
            // What came back came once and in order; what did not was refused (only when the
            // data blocks ran low).
            const std::vector<app_dummy_data_t> back = Returned(*d);
            ASSERT_EQ(back.size() + returns_refused[d->Rnti()], static_cast<size_t>(sdus));
            int k = -1;
            for (const app_dummy_data_t& b : back) {
                EXPECT_GT(static_cast<int>(b.seq), k);
                k = b.seq;
                EXPECT_EQ(b.sdu_leng, payload_len(k) - APP_DUMMY_HDR_LEN);
            }
            EXPECT_EQ(d->Drb().GivenUp(), 0u);
        }

        // The refused ones give up (else they would get in as the others go), and app's
        // operator releases every device.
        for (auto& d : road.Air().Devices())
            if (!Registered(*d))
                d->Leave();
        ASSERT_TRUE(road.AppWrite("dev_rel 0"));
        ASSERT_TRUE(road.RunUntil(
            [&] {
                return road.RrcContexts() == 0 && road.MacContexts() == 0 &&
                       road.RlcContexts() == 0 && road.PdcpContexts() == 0;
            },
            (200 + n) * kIntervalsPerFrame))
            << Summary();
        for (auto& d : road.Air().Devices())
            d->Leave();
        EXPECT_TRUE(PoolsBack(pools)) << ::testing::PrintToString(AirRoad::PoolReport()) << " vs "
                                      << ::testing::PrintToString(pools);
        // What is kept of each equipment id stays: RRC's device history record (dynamic
        // account) and DDC's equipment statistics, two sequence records (static account).
        std::vector<uint32_t> with_history = memory;
        with_history[2 * MW_ALLOC_DYNAMIC] += static_cast<uint32_t>(admitted);
        with_history[2 * MW_ALLOC_DYNAMIC + 1] +=
            static_cast<uint32_t>(admitted * sizeof(RrcDeviceHistoryItem));
        with_history[2 * MW_ALLOC_STATIC] += static_cast<uint32_t>(2 * admitted);
        with_history[2 * MW_ALLOC_STATIC + 1] +=
            static_cast<uint32_t>(2 * admitted * sizeof(DdcSeqInfo));
        EXPECT_TRUE(Back(AirRoad::MemoryReport, with_history, false))
            << ::testing::PrintToString(AirRoad::MemoryReport()) << " vs "
            << ::testing::PrintToString(with_history);
    }

    // What the log said of each equipment id's registration (RNTI), and how far it was read.
    std::map<uint32_t, uint16_t> registered_;
    size_t scanned_ = 0;
    // The equipment ids app answered a registration of, and how far its output was read.
    std::set<uint32_t> app_knows_;
    size_t app_scanned_ = 0;
    int refused_ = 0;
};

TEST_F(AirRoadCapacity, Devices100AttachReturnDataAndAreReleased) {
    FillReturnAndRelease(100);
}

// 600 devices send 4 payloads each at once, and app returns them at once: the returns queued at
// the gateway come near the middleware's 2,048 data blocks (about 3.7 a device at the peak;
// fewer devices never get there). The gateway refuses returns while too few blocks are free
// and goes on; all else arrives once and in order, and the pools come back.
TEST_F(AirRoadCapacity, Devices600ReturnMoreDataAtOnceThanTheDataBlocksHold) {
    constexpr int kMany = 4;
    FillReturnAndRelease(600, 0, 600 * kMany, kMany);
    EXPECT_GT(Refused().size(), 0u) << "the blocks never ran low";
}

// By hand (see above): the whole gateway. 1,001 devices come; RNTIs run from 1 to 1001 and the
// cell's own id (0x64) is never handed out, so 1,000 get in and the one left is refused each
// time it tries.
TEST_F(AirRoadCapacity, DISABLED_Devices1001) {
    FillReturnAndRelease(1001, 1);
}

// By hand: the same, but every device sends its payloads at once, and app returns them at
// once: more data than the middleware's 2,048 data blocks hold. The gateway's RLC refuses
// returns while too few blocks are free; everything else arrives, once and in order, and the
// gateway goes on.
TEST_F(AirRoadCapacity, DISABLED_Devices1001AllSendAtOnce) {
    FillReturnAndRelease(1001, 1, 1001);
}

}  // namespace
