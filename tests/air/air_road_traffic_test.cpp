// Test traffic both ways between the air and app, app running as a process beside kesagw's
// layers. With the default system configuration one device, or the most the resource map
// serves, attach and register through app; then:
// - every device sends test data and log text for app on its data bearer: app counts each test
//   payload once, in order, and writes each log text once, in order, to the device's own file;
// - app's operator sends each device cycles of test data ("sad") and a test payload to be
//   returned ("ad"): each reaches its device once, in order, and the returns go back and forth
//   until the send count app keeps reaches its limit, or, without a limit, until the operator
//   stops them ("tad");
// - in a full map a device falls silent: the gateway releases it, app's table drops it, and a
//   new device takes its place and registers.
#include <glob.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "air_app_table.h"
#include "air_road.h"
#include "air_road_fixture.h"
#include "ddc_frame.h"
#include "ddc_types.h"
#include "vorel_app_payload.h"

namespace {

constexpr int kIntervalsPerFrame = AirRoad::kIntervalsPerFrame;
// Test payloads and log texts each device sends.
constexpr int kSdus = 5;
// app's test-data cycles to each device, and the payloads of each cycle.
constexpr int kCycles = 2;
constexpr int kRepeat = 3;
constexpr int kCycleSdus = kCycles * kRepeat;
// The send count at which app ends a return exchange.
constexpr int kReturnMax = 3;
// The length of a test payload app's cycles send.
constexpr int kCycleLen = 40;
// The length of a test payload a return exchange carries.
constexpr int kReturnLen = 60;

std::string hex(uint32_t v) {
    return air_hex(v);
}

// The log text a device sends as its k-th.
std::string log_text(uint32_t equip, int k) {
    return "log " + std::to_string(k) + " of " + hex(equip) + "\n";
}

// The test payloads app counted, by equipment id: their sequence numbers and lengths in order.
struct Counted {
    std::vector<int> seq, len;
};
std::map<uint32_t, Counted> app_counted(const std::string& out) {
    static const std::regex line("rcv data equip_id=0x([0-9a-f]+) seq=([0-9]+) len=([0-9]+)");
    std::map<uint32_t, Counted> got;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it) {
        Counted& c = got[static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16))];
        c.seq.push_back(std::stoi((*it)[2]));
        c.len.push_back(std::stoi((*it)[3]));
    }
    return got;
}

class AirRoadTraffic : public AirRoadFixture<> {
protected:
    void SetUp() override {
        // The data bearer gives a PDU up after 16 retransmissions (the default gives up after 8):
        // under the downlink block loss below, a 4-block PDU is lost in 28% of its passes, and
        // with the MAC's repeats defeated 9 lost passes in a row (about 1 in 80,000 PDUs) would
        // end a device by chance; 17 are out of reach. Every loss is still the AM's to mend.
        road.Msg6Setting("drb.maxRetxThreshold", "6");
        StartRoadWithApp();
    }
    std::string Summary() override {
        std::string s = "after " + std::to_string(road.Intervals()) + " intervals:\n";
        for (auto& d : road.Air().Devices()) {
            char line[160];
            snprintf(line, sizeof(line),
                     "  e=0x%x %s rnti=0x%x m6=%d rx=%zu returned=%d drb: waiting=%zu lost=%u\n",
                     d->EquipmentId(), air_device_step_name(d->Step()), d->Rnti(), d->M6() ? 1 : 0,
                     d->DdcReceived().size(), d->Returned(), d->Drb().SdusWaiting(),
                     d->Drb().GivenUp());
            s += line;
        }
        return s;
    }
    bool Registered(const AirDevice& d) {
        return d.Rnti() != 0 && road.LogHas("Device Register Complete r=" + hex(d.Rnti()) +
                                            " equip=" + hex(d.EquipmentId()));
    }
    // App's table holds exactly these devices, each registered.
    static bool TableIs(const std::string& dump, const std::vector<AirDevice*>& devices) {
        const std::vector<AppRow> rows = app_rows(dump);
        if (rows.size() != devices.size())
            return false;
        for (AirDevice* d : devices) {
            bool found = false;
            for (const AppRow& r : rows)
                found |= r.equip == d->EquipmentId() && r.rnti == d->Rnti() && r.state == "CPLT";
            if (!found)
                return false;
        }
        return true;
    }
    // The i-th device; one refused (no connection configuration within m6_wait_frames) starts
    // again, 0: it waits for ever.
    AirDevice* AddDevice(int i, int m6_wait_frames = 0) {
        AirDeviceSettings s;
        s.equipment_id = 0x3E000031u + static_cast<uint32_t>(i) * 0x00010403u;
        s.seed = 5100u + static_cast<uint32_t>(i);
        s.m6_wait_frames = m6_wait_frames;
        devices_.push_back(&road.Air().Add(s));
        return devices_.back();
    }
    // n devices (0: the most the map serves) attach and register through app; app's counters
    // restart with its test-traffic prints on.
    void Attach(int n) {
        if (n == 0)
            n = road.MapMaxDevices();
        ASSERT_GT(n, 0);
        for (int i = 0; i < n; i++)
            AddDevice(i);
        ASSERT_TRUE(road.RunUntil(
            [&] {
                for (AirDevice* d : devices_)
                    if (d->M6() == nullptr || !Registered(*d))
                        return false;
                return true;
            },
            150 * kIntervalsPerFrame))
            << Summary();
        ASSERT_TRUE(UntilApp([&](const std::string& dump) { return TableIs(dump, devices_); }, 60))
            << AppDump() << Summary();
        ASSERT_NE(road.AppCommand("per", "dummy_data_cnf_count = "), "");
    }
    // The row of a device in app's dump.
    AppRow Row(const std::string& dump, const AirDevice& d) {
        for (const AppRow& r : app_rows(dump))
            if (r.equip == d.EquipmentId())
                return r;
        return AppRow();
    }
    // The text of the device's own file in app's working directory ("" when none).
    std::string DeviceFile(const AirDevice& d) {
        char pattern[512];
        snprintf(pattern, sizeof(pattern), "%s/dev_%x_*.txt", road.RunDir().c_str(),
                 d.EquipmentId());
        glob_t g{};
        std::string text;
        if (glob(pattern, 0, nullptr, &g) == 0 && g.gl_pathc == 1) {
            std::ifstream in(g.gl_pathv[0], std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            text = s.str();
        }
        globfree(&g);
        return text;
    }
    // The test payloads a device received from app (DDC's data on its data bearer).
    static std::vector<app_dummy_data_t> TestData(const AirDevice& d) {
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

    // app's operator releases every device; then every pool has at least the free blocks of the
    // snapshot again.
    void ReleaseAllAndPoolsBack(const std::vector<uint32_t>& pools) {
        ASSERT_TRUE(road.AppWrite("dev_rel 0"));
        ASSERT_TRUE(road.RunUntil(
            [&] {
                return road.RrcContexts() == 0 && road.MacContexts() == 0 &&
                       road.RlcContexts() == 0 && road.PdcpContexts() == 0;
            },
            200 * kIntervalsPerFrame))
            << Summary();
        for (AirDevice* d : devices_)
            d->Leave();
        EXPECT_TRUE(PoolsBack(pools)) << ::testing::PrintToString(AirRoad::PoolReport()) << " vs "
                                      << ::testing::PrintToString(pools);
    }

    std::vector<AirDevice*> devices_;
};

class AirRoadTrafficN : public AirRoadTraffic, public ::testing::WithParamInterface<int> {};

// Every device sends kSdus test payloads and kSdus log texts, one of each every half frame,
// through runs of missed slots.
TEST_P(AirRoadTrafficN, UplinkTestDataAndLogTextReachAppOnceInOrder) {
    const std::vector<uint32_t> pools = SettledPools();
    ASSERT_NO_FATAL_FAILURE(Attach(GetParam()));
    // Runs of slots the devices do not hear: grants go unanswered and are given again.
    {
        AirFaults f;
        f.seed = 5;
        f.dl_miss_pct = 2;
        f.burst_slots = 24;
        road.Air().SetFaults(f);
    }
    int queued = 0;
    auto queue_next = [&] {
        if (queued == kSdus || road.Intervals() % (kIntervalsPerFrame / 2) != 0)
            return;
        for (AirDevice* d : devices_) {
            std::vector<uint8_t> test(static_cast<size_t>(24 + 3 * queued));
            app_make_dummy_payload(test.data(), static_cast<uint16_t>(test.size()),
                                   static_cast<uint8_t>(queued), 1, 0, 0, 0, 0, 0);
            d->SendDdcData(test);
            d->SendDdcLog(log_text(d->EquipmentId(), queued));
        }
        queued++;
    };
    // The log texts a device sends, in order.
    auto texts_of = [](const AirDevice& d) {
        std::string texts;
        for (int k = 0; k < kSdus; k++)
            texts += log_text(d.EquipmentId(), k);
        return texts;
    };
    auto all_arrived = [&] {
        queue_next();
        if (queued < kSdus || road.Intervals() % kIntervalsPerFrame != 0)
            return false;
        const std::map<uint32_t, Counted> got = app_counted(road.AppOutput());
        for (AirDevice* d : devices_) {
            auto it = got.find(d->EquipmentId());
            if (it == got.end() || it->second.seq.size() < static_cast<size_t>(kSdus))
                return false;
            if (DeviceFile(*d).size() < texts_of(*d).size())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(road.RunUntil(all_arrived, 200 * kIntervalsPerFrame)) << Summary();
    // A while more: nothing arrives twice.
    Frames(10);
    const std::map<uint32_t, Counted> got = app_counted(road.AppOutput());
    const std::string dump = AppDump();
    Counted expected;
    for (int k = 0; k < kSdus; k++) {
        expected.seq.push_back(k);
        expected.len.push_back(24 + 3 * k);
    }
    for (AirDevice* d : devices_) {
        SCOPED_TRACE(hex(d->EquipmentId()));
        ASSERT_EQ(got.count(d->EquipmentId()), 1u);
        EXPECT_EQ(got.at(d->EquipmentId()).seq, expected.seq);
        EXPECT_EQ(got.at(d->EquipmentId()).len, expected.len);
        EXPECT_EQ(DeviceFile(*d), texts_of(*d));
        // Every data indication counted once in the device's row.
        EXPECT_EQ(Row(dump, *d).ind, 2 * kSdus) << dump;
        EXPECT_EQ(d->Drb().GivenUp(), 0u);
    }
    EXPECT_FALSE(road.AppSays("not exist"));
    EXPECT_GT(road.Air().SlotsMissed(), 0u);
    ReleaseAllAndPoolsBack(pools);
}

// app's operator sends each device kCycles cycles of kRepeat test payloads, then one to be
// returned; each device in turn, since app runs one set of cycles and one return exchange at a
// time; through spoiled downlink blocks.
TEST_P(AirRoadTrafficN, TestDataFromAppReachesEachDeviceOnceAndReturnsAreCounted) {
    const std::vector<uint32_t> pools = SettledPools();
    ASSERT_NO_FATAL_FAILURE(Attach(GetParam()));
    // Downlink blocks spoiled from here on, whose NACK the gateway hears as an ACK: the AM
    // entities mend what the MAC's repeats lost.
    {
        AirFaults f;
        f.seed = 77;
        f.dl_block_loss_pct = 8;
        f.nack_as_ack_pct = 100;
        road.Air().SetFaults(f);
    }
    for (AirDevice* d : devices_) {
        SCOPED_TRACE(hex(d->EquipmentId()));
        // The cycles, 10 ms apart.
        size_t from = road.AppOutput().size();
        ASSERT_TRUE(road.AppWrite("sad " + hex(d->Rnti()) + " " + std::to_string(kCycles) + " " +
                                  std::to_string(kCycleLen) + " 10 " + std::to_string(kRepeat)));
        ASSERT_TRUE(road.RunUntil([&] { return road.AppSays("snd data cnt=", from); },
                                  40 * kIntervalsPerFrame))
            << road.AppOutput().substr(from);
        ASSERT_TRUE(road.RunUntil([&] { return TestData(*d).size() >= kCycleSdus; },
                                  60 * kIntervalsPerFrame))
            << Summary();
        // A payload returned at once, back and forth until app's send count reaches its limit.
        from = road.AppOutput().size();
        ASSERT_TRUE(road.AppWrite("ad " + hex(d->Rnti()) + " 1 " + std::to_string(kReturnLen) +
                                  " 1 " + std::to_string(kReturnMax)));
        ASSERT_TRUE(road.RunUntil(
            [&] {
                return d->Returned() >= kReturnMax &&
                       app_counted(road.AppOutput().substr(from))[d->EquipmentId()].seq.size() >=
                           static_cast<size_t>(kReturnMax);
            },
            80 * kIntervalsPerFrame))
            << Summary() << road.AppOutput().substr(from);
    }
    // A while more: nothing arrives twice, no return goes on.
    Frames(10);
    const std::string dump = AppDump();
    const std::map<uint32_t, Counted> got = app_counted(road.AppOutput());
    for (AirDevice* d : devices_) {
        SCOPED_TRACE(hex(d->EquipmentId()));
        const std::vector<app_dummy_data_t> rx = TestData(*d);
        ASSERT_EQ(rx.size(), static_cast<size_t>(kCycleSdus + kReturnMax));
        // The cycles: each payload once, in the order of app's data-request sequence, with its
        // pattern data whole.
        for (int k = 0; k < kCycleSdus; k++) {
            EXPECT_EQ(rx[k].seq, k) << k;
            EXPECT_EQ(rx[k].sdu_leng, kCycleLen - APP_DUMMY_HDR_LEN) << k;
            EXPECT_EQ(rx[k].is_return, 0) << k;
        }
        for (const AirData& data : d->DdcReceived()) {
            std::vector<uint8_t> pattern(data.payload);
            app_fill_pattern(pattern.data(), pattern.size());
            EXPECT_EQ(data.payload, pattern);
        }
        // The exchange: the device got send counts 0 to the limit less one and returned each.
        for (int k = 0; k < kReturnMax; k++) {
            const app_dummy_data_t& h = rx[kCycleSdus + k];
            EXPECT_EQ(h.is_return, 1) << k;
            EXPECT_EQ(h.return_wait_ms, 0) << k;
            EXPECT_EQ(h.sdu_leng, kReturnLen - APP_DUMMY_HDR_LEN) << k;
            EXPECT_EQ(h.send_count, k) << k;
            EXPECT_EQ(h.send_max, kReturnMax) << k;
        }
        EXPECT_EQ(d->Returned(), kReturnMax);
        // app counted each return once.
        ASSERT_EQ(got.count(d->EquipmentId()), 1u);
        EXPECT_EQ(got.at(d->EquipmentId()).seq.size(), static_cast<size_t>(kReturnMax));
        const AppRow row = Row(dump, *d);
        EXPECT_EQ(row.ind, kReturnMax) << dump;
        // The cycle, the exchange's first payload and the returns but the last.
        EXPECT_EQ(row.req, kCycleSdus + kReturnMax) << dump;
        // DDC confirmed each delivery.
        EXPECT_EQ(row.cnf, row.req) << dump;
    }
    EXPECT_FALSE(road.AppSays("is_return_trig=0"));
    EXPECT_FALSE(road.AppSays("not exist"));
    EXPECT_GT(road.Air().BlocksLost(), 0u);
    ReleaseAllAndPoolsBack(pools);
}

INSTANTIATE_TEST_SUITE_P(Devices, AirRoadTrafficN, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return i.param > 0 ? std::to_string(i.param) : std::string("MapsMost");
                         });

// A return exchange without a limit goes back and forth until app's operator stops it ("tad"):
// what is in flight then ends at app, and app answered every return but that last one.
TEST_F(AirRoadTraffic, ReturnExchangeWithoutLimitEndsOnTheOperatorsStop) {
    ASSERT_NO_FATAL_FAILURE(Attach(1));
    AirDevice* d = devices_[0];
    ASSERT_TRUE(road.AppWrite("ad " + hex(d->Rnti()) + " 1 " + std::to_string(kReturnLen) + " 1 " +
                              std::to_string(0xFFFF)));
    constexpr int kAtLeast = 6;
    ASSERT_TRUE(road.RunUntil([&] { return d->Returned() >= kAtLeast; }, 80 * kIntervalsPerFrame))
        << Summary();
    ASSERT_NE(road.AppCommand("tad", "stop_app_data"), "");
    Frames(10);
    const int returned = d->Returned();
    Frames(10);
    EXPECT_EQ(d->Returned(), returned);
    const std::vector<app_dummy_data_t> rx = TestData(*d);
    ASSERT_EQ(rx.size(), static_cast<size_t>(returned));
    for (int k = 0; k < returned; k++)
        EXPECT_EQ(rx[k].send_count, k) << k;
    EXPECT_EQ(app_counted(road.AppOutput())[d->EquipmentId()].seq.size(),
              static_cast<size_t>(returned));
    const AppRow row = Row(AppDump(), *d);
    EXPECT_EQ(row.ind, returned);
    EXPECT_EQ(row.req, returned);
}

// In a full map one device falls silent: no CQI report, no answer comes from it. A device with
// a new equipment id comes to take its place at once: refused while the map is full, it tries
// again until the gateway has released the silent one, then gets in and registers at app. Once
// app's operator has released them all, the pools are as before.
TEST_F(AirRoadTraffic, SilentDeviceInAFullMapIsReleasedAndReplaced) {
    const std::vector<uint32_t> pools = SettledPools();
    ASSERT_NO_FATAL_FAILURE(Attach(0));
    const int max = static_cast<int>(devices_.size());
    AirDevice* silent = devices_[static_cast<size_t>(max / 2)];
    const std::string rnti = hex(silent->Rnti());
    const std::string equip = hex(silent->EquipmentId());
    const size_t log_from = road.Log().size();
    silent->Leave();
    std::vector<AirDevice*> rest;
    for (AirDevice* d : devices_)
        if (d != silent)
            rest.push_back(d);
    AirDevice* next = AddDevice(max + 1, 60);
    // The CQI reports it no longer sends count as missed; the gateway asks it to re-establish
    // and, with no answer before T330 runs out, releases it and tells DDC.
    const std::string released = "-> RRC_DDC_DEREG_IND r=" + rnti + "\n";
    ASSERT_TRUE(
        road.RunUntil([&] { return road.Log().find(released, log_from) != std::string::npos; },
                      300 * kIntervalsPerFrame))
        << Summary();
    std::string log = road.Log().substr(log_from);
    EXPECT_NE(log.find("<- MAC_RRC_REPORT_IND r=" + rnti + " cqi_over"), std::string::npos);
    EXPECT_NE(log.find("-> ConnectionRelease(reestablish) r=" + rnti + " "), std::string::npos);
    const size_t timeout = log.find("timeout_T330] r=" + rnti + " ");
    EXPECT_NE(timeout, std::string::npos);
    // The newcomer asked before and was refused.
    const size_t asked = log.find("<- M5 r=");
    EXPECT_LT(asked, timeout);
    EXPECT_NE(log.find("equip=" + hex(next->EquipmentId()), asked), std::string::npos);
    EXPECT_LT(log.find("-> ConnectionReject r="), timeout);
    // The newcomer gets through and registers; app's table drops the silent one and shows it.
    rest.push_back(next);
    ASSERT_TRUE(road.RunUntil([&] { return next->M6() != nullptr && Registered(*next); },
                              200 * kIntervalsPerFrame))
        << Summary();
    EXPECT_TRUE(UntilApp([&](const std::string& dump) { return TableIs(dump, rest); }, 60))
        << AppDump();
    EXPECT_TRUE(road.AppSays("<- SOCKET_APP_DEREG_IND device_id=" + equip));
    EXPECT_TRUE(road.AppSays("-> GW_MSG_ID__REG_RSP device_id=" + hex(next->EquipmentId())));
    // No other device was released.
    log = road.Log().substr(log_from);
    size_t deregs = 0;
    for (size_t at = 0; (at = log.find("-> RRC_DDC_DEREG_IND", at)) != std::string::npos; at++)
        deregs++;
    EXPECT_EQ(deregs, 1u);
    EXPECT_TRUE(road.RunUntil(
        [&] {
            return road.RrcContexts() == max && road.MacContexts() == max &&
                   road.RlcContexts() == max && road.PdcpContexts() == max;
        },
        20 * kIntervalsPerFrame));
    ReleaseAllAndPoolsBack(pools);
}

}  // namespace
