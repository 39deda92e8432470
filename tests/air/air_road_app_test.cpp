// The registration road from the air to app and back: app runs as a process beside kesagw's
// layers, the two speaking the UDP link over loopback. With the default system configuration
// one device, or the most the resource map serves, attach; app completes every registration;
// then every device asks for its release on its signalling bearer, and app's table and the
// gateway's RRC, MAC, RLC and PDCP contexts empty. A device beyond the map is refused and holds
// nothing. A second round of the same equipment ids, released this time by app's operator
// ("dev_rel" of every device), ends with the middleware's pools as before the first attach and the
// memory report as after the first round (the device history keeps each equipment id once).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "air_road.h"
#include "air_road_fixture.h"

namespace {

constexpr int kIntervalsPerFrame = AirRoad::kIntervalsPerFrame;
// The cause the device role's own release request names (0); the gateway releases on a
// release request whatever its cause but 1 (a re-establishment).
constexpr uint8_t kReleaseCause = 0;

// app's row of a device in its "app" dump: equipment id and C-RNTI as the dump prints them.
std::string app_row_key(uint32_t equip, uint16_t rnti) {
    char buf[32];
    snprintf(buf, sizeof(buf), "0x%08x 0x%03x ", equip, rnti);
    return buf;
}

// The lines of app's table in its dump.
std::vector<std::string> app_rows(const std::string& dump) {
    std::vector<std::string> rows;
    size_t at = 0;
    while ((at = dump.find("\t [", at)) != std::string::npos) {
        const size_t end = dump.find('\n', at);
        rows.push_back(dump.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return rows;
}

class AirRoadApp : public AirRoadFixture<::testing::TestWithParam<int>> {
protected:
    void SetUp() override { StartRoadWithApp(); }
    std::string Summary() override {
        std::string s = "after " + std::to_string(road.Intervals()) + " intervals:\n";
        for (AirDevice* d : round_) {
            char line[128];
            snprintf(line, sizeof(line), "  e=0x%x %s rnti=0x%x attempts=%d m6=%d\n",
                     d->EquipmentId(), air_device_step_name(d->Step()), d->Rnti(), d->Attempts(),
                     d->M6() ? 1 : 0);
            s += line;
        }
        return s;
    }
    // The log since the round began holds text.
    bool Logged(const std::string& text) {
        return road.Log().find(text, round_log_) != std::string::npos;
    }
    bool Registered(const AirDevice& d) {
        return Logged("Device Register Complete r=" + air_hex(d.Rnti()) +
                      " equip=" + air_hex(d.EquipmentId()));
    }
    bool ContextsAre(int n) {
        return road.RrcContexts() == n && road.MacContexts() == n && road.RlcContexts() == n &&
               road.PdcpContexts() == n;
    }
    std::string Contexts() {
        return "rrc=" + std::to_string(road.RrcContexts()) +
               " mac=" + std::to_string(road.MacContexts()) +
               " rlc=" + std::to_string(road.RlcContexts()) +
               " pdcp=" + std::to_string(road.PdcpContexts()) + "\n";
    }
    AirDevice* AddDevice(int round, int i) {
        AirDeviceSettings s;
        s.equipment_id = 0x3A000021u + static_cast<uint32_t>(i) * 0x00010307u;
        s.seed = 4000u + static_cast<uint32_t>(round * 100 + i);
        round_.push_back(&road.Air().Add(s));
        return round_.back();
    }

    // One round: n devices attach and register through app (then, when extra, one more beyond
    // the map, which is refused); then each asks for its release, or app's operator releases
    // each.
    enum class Release { kByDevice, kByApp };
    void Round(int round, int n, bool extra, Release release) {
        round_.clear();
        round_log_ = road.Log().size();
        for (int i = 0; i < n; i++)
            AddDevice(round, i);
        const std::vector<AirDevice*> served = round_;
        // Every device gets through and registers at DDC.
        ASSERT_TRUE(road.RunUntil(
            [&] {
                for (AirDevice* d : served)
                    if (d->M6() == nullptr || !Registered(*d))
                        return false;
                return true;
            },
            150 * kIntervalsPerFrame))
            << Summary();
        // app completes every registration: its table shows each device with its equipment id.
        ASSERT_TRUE(UntilApp(
            [&](const std::string& dump) {
                if (app_rows(dump).size() != served.size())
                    return false;
                for (AirDevice* d : served)
                    if (dump.find(app_row_key(d->EquipmentId(), d->Rnti())) == std::string::npos)
                        return false;
                for (const std::string& row : app_rows(dump))
                    if (row.find("CPLT") == std::string::npos)
                        return false;
                return true;
            },
            60))
            << AppDump() << Summary();
        for (AirDevice* d : served)
            EXPECT_TRUE(
                road.AppSays("-> GW_MSG_ID__REG_RSP device_id=" + air_hex(d->EquipmentId())))
                << air_hex(d->EquipmentId());
        if (extra) {
            // The one beyond the map is refused; nothing of it stays behind once its release
            // timer ran out, which runs beside the others' release.
            AirDevice* beyond = AddDevice(round, n);
            ASSERT_TRUE(road.RunUntil(
                [&] {
                    return beyond->Rnti() != 0 &&
                           Logged("-> ConnectionReject r=" + air_hex(beyond->Rnti()) + " ");
                },
                40 * kIntervalsPerFrame))
                << Summary();
            beyond->Leave();
            EXPECT_EQ(beyond->M6(), nullptr);
            EXPECT_FALSE(Registered(*beyond));
            EXPECT_EQ(app_rows(AppDump()).size(), static_cast<size_t>(n));
        }

        if (release == Release::kByDevice) {
            // Each asks for its release on its signalling bearer.
            for (AirDevice* d : served)
                ASSERT_TRUE(d->SendReleaseRequest(kReleaseCause));
            for (AirDevice* d : served)
                EXPECT_TRUE(road.RunUntil(
                    [&] { return Logged("<- RrcReleaseRequest r=" + air_hex(d->Rnti()) + " "); },
                    40 * kIntervalsPerFrame))
                    << air_hex(d->Rnti()) << Summary();
        } else {
            // app's operator releases every device of app's table in one command.
            ASSERT_TRUE(road.AppWrite("dev_rel 0"));
            for (AirDevice* d : served)
                EXPECT_TRUE(road.RunUntil(
                    [&] { return Logged("<- DDC_RRC_RELEASE_REQ r=" + air_hex(d->Rnti()) + "\n"); },
                    40 * kIntervalsPerFrame))
                    << air_hex(d->Rnti()) << road.AppOutput();
        }
        // RRC answers each on its own thread: its release may follow the line just seen.
        for (AirDevice* d : served)
            EXPECT_TRUE(road.RunUntil(
                [&] {
                    return Logged("-> ConnectionRelease(release) r=" + air_hex(d->Rnti()) + " ");
                },
                40 * kIntervalsPerFrame))
                << air_hex(d->Rnti());
        EXPECT_TRUE(road.RunUntil([&] { return ContextsAre(0); }, 200 * kIntervalsPerFrame))
            << Contexts() << Summary();
        for (AirDevice* d : served)
            d->Leave();
        EXPECT_TRUE(UntilApp([](const std::string& dump) { return app_rows(dump).empty(); }, 60))
            << AppDump();
    }

    std::vector<AirDevice*> round_;
    size_t round_log_ = 0;
};

TEST_P(AirRoadApp, DevicesRegisterThroughAppAndAreReleased) {
    const int max = road.MapMaxDevices();
    ASSERT_GT(max, 0);
    // 0: the most the map serves.
    const int n = GetParam() > 0 ? GetParam() : max;
    const bool extra = n == max;
    const std::vector<uint32_t> pools = Settled(AirRoad::PoolReport, true);
    ASSERT_NO_FATAL_FAILURE(Round(1, n, extra, Release::kByDevice));
    const std::vector<uint32_t> memory = Settled(AirRoad::MemoryReport, false);
    ASSERT_NO_FATAL_FAILURE(Round(2, n, extra, Release::kByApp));
    EXPECT_TRUE(Back(AirRoad::PoolReport, pools, true))
        << ::testing::PrintToString(AirRoad::PoolReport()) << " vs "
        << ::testing::PrintToString(pools);
    EXPECT_TRUE(Back(AirRoad::MemoryReport, memory, false))
        << ::testing::PrintToString(AirRoad::MemoryReport()) << " vs "
        << ::testing::PrintToString(memory);
}

INSTANTIATE_TEST_SUITE_P(Devices, AirRoadApp, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return i.param > 0 ? std::to_string(i.param) : std::string("MapsMost");
                         });

}  // namespace
