// The metering road from the air to app and back: in metering mode (service_mode=0, an SPS
// period of 90 frames), with app running as a process beside kesagw's layers, one device, or
// the most the metering map serves, attach and register their meters (M7, M8); app completes
// every registration and counts each reading the devices' meters send in their SPS slots as a
// data indication of the device. Then every device deregisters its meters on its signalling
// bearer, takes the gateway's complete, and asks for its release: app's table and the gateway's
// RRC, MAC, RLC and PDCP contexts empty, and the middleware's pools are as before the first
// attach. The gateway's operator can take a meter away too: the device answers with the
// complete and its other meters go on.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "air_app_table.h"
#include "air_road.h"
#include "air_road_fixture.h"

namespace {

constexpr int kFrame = AirRoad::kIntervalsPerFrame;
constexpr int kPeriodCode = 2;
constexpr int kPeriod = 90;  // frames, for code 2
// A device attaches and registers within this.
constexpr int kAttachFrames = 150;
// The cause of a release request that asks for the release itself (not a re-establishment).
constexpr uint8_t kReleaseCause = 2;

// One device with three meters, and the most devices the map serves with one meter each.
struct MeterAppCase {
    const char* name;
    int devices;  // 0: the most the map serves
    int meters;
    int readings;  // of every meter before the deregistration
};

void PrintTo(const MeterAppCase& c, std::ostream* os) {
    *os << c.name;
}

class AirRoadMeterAppTest : public AirRoadFixture<> {
protected:
    void SetUp() override {
        road.SystemSetting("service_mode", "0");
        road.Msg6Setting("sps_period", std::to_string(kPeriodCode));
        StartRoadWithApp();
    }
    std::string Summary() override {
        std::string s =
            "after " + std::to_string(road.Intervals()) + " intervals: " + Contexts() + "\n";
        for (auto& d : road.Air().Devices()) {
            char line[200];
            snprintf(line, sizeof(line),
                     "  e=0x%x %s rnti=0x%x m8=%d meters=%zu readings=%zu dereg=%d/%d\n",
                     d->EquipmentId(), air_device_step_name(d->Step()), d->Rnti(), d->M8Received(),
                     d->SpsMeters().size(), d->Readings().size(), d->DeregCompletes(),
                     d->MetersDeregistered());
            s += line;
        }
        return s;
    }
    std::string Contexts() {
        return "rrc=" + std::to_string(road.RrcContexts()) +
               " mac=" + std::to_string(road.MacContexts()) +
               " rlc=" + std::to_string(road.RlcContexts()) +
               " pdcp=" + std::to_string(road.PdcpContexts());
    }
    bool ContextsAre(int n) {
        return road.RrcContexts() == n && road.MacContexts() == n && road.RlcContexts() == n &&
               road.PdcpContexts() == n;
    }
    // RRC registered every meter of the device and it took the answer (M8).
    bool Registered(const AirDevice& d, int meters) {
        return d.Rnti() != 0 && d.M8Received() > 0 &&
               road.LogHas("-> M8 r=" + air_hex(d.Rnti()) +
                           " equip_id=" + air_hex(d.EquipmentId()) +
                           " succ=" + std::to_string(meters) + " fail=0");
    }
    // Complete readings the device sent.
    static int Sent(const AirDevice& d) {
        int n = 0;
        for (const AirReading& r : d.Readings())
            n += r.complete;
        return n;
    }
    static int Sent(const AirDevice& d, int m) {
        int n = 0;
        for (const AirReading& r : d.Readings())
            n += r.meter == m && r.complete;
        return n;
    }
};

class AirRoadMeterApp : public AirRoadMeterAppTest,
                        public ::testing::WithParamInterface<MeterAppCase> {};

}  // namespace

TEST_P(AirRoadMeterApp, MetersDeregisterAndDevicesAreReleased) {
    const MeterAppCase& c = GetParam();
    const int n = c.devices > 0 ? c.devices : road.MapMaxDevices();
    ASSERT_GT(n, 0);
    const std::vector<uint32_t> pools = SettledPools();
    for (int i = 0; i < n; i++) {
        AirDeviceSettings s;
        s.equipment_id = 0x2F000051u + static_cast<uint32_t>(i) * 0x00010309u;
        s.seed = 8200u + static_cast<uint32_t>(i);
        s.meters = c.meters;
        road.Air().Add(s);
    }
    const auto& devices = road.Air().Devices();
    ASSERT_TRUE(road.RunUntil(
        [&] {
            for (auto& d : devices)
                if (!Registered(*d, c.meters))
                    return false;
            return true;
        },
        kAttachFrames * kFrame))
        << Summary();
    for (auto& d : devices)
        ASSERT_EQ(d->SpsMeters().size(), static_cast<size_t>(c.meters)) << air_hex(d->Rnti());
    // app completes every registration: its table shows each device with its equipment id.
    ASSERT_TRUE(UntilApp(
        [&](const std::string& dump) {
            const std::vector<AppRow> rows = app_rows(dump);
            if (rows.size() != devices.size())
                return false;
            for (auto& d : devices) {
                bool found = false;
                for (const AppRow& r : rows)
                    found = found || (r.equip == d->EquipmentId() && r.rnti == d->Rnti() &&
                                      r.state == "CPLT");
                if (!found)
                    return false;
            }
            return true;
        },
        60))
        << AppDump() << Summary();

    // Every meter sends its readings; then each device deregisters its meters, which silences
    // them at once.
    ASSERT_TRUE(road.RunUntil(
        [&] {
            for (auto& d : devices)
                for (int m = 0; m < c.meters; m++)
                    if (Sent(*d, m) < c.readings)
                        return false;
            return true;
        },
        (c.readings + 1) * kPeriod * kFrame))
        << Summary();
    for (auto& d : devices)
        ASSERT_TRUE(d->SendMeterDeregistration()) << air_hex(d->Rnti());
    // app counted every reading sent whole as one data indication of its device.
    EXPECT_TRUE(UntilApp(
        [&](const std::string& dump) {
            const std::vector<AppRow> rows = app_rows(dump);
            for (auto& d : devices) {
                bool found = false;
                for (const AppRow& r : rows)
                    found = found || (r.equip == d->EquipmentId() && r.ind == Sent(*d));
                if (!found)
                    return false;
            }
            return true;
        },
        10))
        << AppDump() << Summary();
    // The gateway deletes each device's meters and answers with the complete listing them all.
    for (auto& d : devices) {
        const uint16_t rnti = d->Rnti();
        EXPECT_TRUE(road.RunUntil(
            [&] {
                return d->DeregCompletes() > 0 &&
                       road.LogHas("-> MeterDeregisterComplete r=" + air_hex(rnti));
            },
            40 * kFrame))
            << air_hex(rnti) << Summary();
        EXPECT_EQ(d->DeregCompletes(), 1) << air_hex(rnti);
        EXPECT_EQ(d->MetersDeregistered(), c.meters) << air_hex(rnti);
        EXPECT_TRUE(d->SpsMeters().empty()) << air_hex(rnti);
    }
    EXPECT_EQ(road.RrcContexts(), n);

    // Each asks for its release on its signalling bearer.
    for (auto& d : devices)
        ASSERT_TRUE(d->SendReleaseRequest(kReleaseCause));
    for (auto& d : devices)
        EXPECT_TRUE(road.RunUntil(
            [&] { return road.LogHas("-> ConnectionRelease(release) r=" + air_hex(d->Rnti())); },
            40 * kFrame))
            << air_hex(d->Rnti()) << Summary();
    EXPECT_TRUE(road.RunUntil([&] { return ContextsAre(0); }, 200 * kFrame)) << Summary();
    for (auto& d : devices)
        d->Leave();
    EXPECT_TRUE(UntilApp([](const std::string& dump) { return app_rows(dump).empty(); }, 60))
        << AppDump();
    EXPECT_TRUE(PoolsBack(pools)) << ::testing::PrintToString(AirRoad::PoolReport()) << " vs "
                                  << ::testing::PrintToString(pools);
    EXPECT_FALSE(road.LogHas("Decoding Error"));
}

INSTANTIATE_TEST_SUITE_P(Meters, AirRoadMeterApp,
                         ::testing::Values(MeterAppCase{"OneDeviceThreeMeters", 1, 3, 2},
                                           MeterAppCase{"MostDevices", 0, 1, 1}),
                         [](const ::testing::TestParamInfo<MeterAppCase>& i) {
                             return std::string(i.param.name);
                         });

// The gateway's operator takes one meter of a device of three away ("dereg" with its bearer
// id): the device answers with the complete and the others go on sending, their readings
// reaching app; the device then deregisters the rest itself and is released.
TEST_F(AirRoadMeterAppTest, TheGatewayTakesOneMeterAwayAndTheDeviceTheRest) {
    AirDeviceSettings s;
    s.equipment_id = 0x2F0000A7u;
    s.seed = 8300u;
    s.meters = 3;
    AirDevice& d = road.Air().Add(s);
    ASSERT_TRUE(road.RunUntil([&] { return Registered(d, 3); }, kAttachFrames * kFrame))
        << Summary();
    const uint8_t gone = d.SpsMeters()[1].eb_id;
    const uint32_t gone_id = d.SpsMeters()[1].meter_id;
    char line[32];
    snprintf(line, sizeof(line), "dereg %x %x", d.Rnti(), gone);
    road.Console(line);
    char answered[64];
    snprintf(answered, sizeof(answered), "<- Rrc_Meter_Deregister_Comlete, Rnti=0x%03x", d.Rnti());
    ASSERT_TRUE(
        road.RunUntil([&] { return d.DeregCommands() > 0 && road.LogHas(answered); }, 40 * kFrame))
        << Summary();
    ASSERT_EQ(d.SpsMeters().size(), 2u);
    for (const AirSpsMeter& m : d.SpsMeters())
        EXPECT_NE(m.meter_id, gone_id);
    // The two left send a reading each after it; app counts every reading sent whole.
    const size_t before = d.Readings().size();
    ASSERT_TRUE(road.RunUntil(
        [&] {
            int after[2] = {0, 0};
            for (size_t k = before; k < d.Readings().size(); k++)
                after[d.Readings()[k].meter] += d.Readings()[k].complete;
            return after[0] > 0 && after[1] > 0;
        },
        2 * kPeriod * kFrame))
        << Summary();
    ASSERT_TRUE(d.SendMeterDeregistration());
    EXPECT_TRUE(UntilApp(
        [&](const std::string& dump) {
            const std::vector<AppRow> rows = app_rows(dump);
            return rows.size() == 1 && rows[0].equip == d.EquipmentId() && rows[0].ind == Sent(d);
        },
        10))
        << AppDump() << Summary();
    ASSERT_TRUE(road.RunUntil([&] { return d.DeregCompletes() > 0; }, 40 * kFrame)) << Summary();
    EXPECT_TRUE(d.SpsMeters().empty());
    EXPECT_EQ(d.MetersDeregistered(), 3);
    ASSERT_TRUE(d.SendReleaseRequest(kReleaseCause));
    EXPECT_TRUE(road.RunUntil([&] { return ContextsAre(0); }, 200 * kFrame)) << Summary();
    d.Leave();
    EXPECT_TRUE(UntilApp([](const std::string& dump) { return app_rows(dump).empty(); }, 60))
        << AppDump();
    EXPECT_FALSE(road.LogHas("Meter Id is not existed"));
}
