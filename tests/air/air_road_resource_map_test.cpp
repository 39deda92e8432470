// The resource map while the PHY loop polls it: the console's "test_rsc" lays the map out again
// on RRC's thread, which the MAC reads on the PHY thread for its SR and CQI polls, and a device
// holding resources of the map keeps them.
#include <gtest/gtest.h>

#include "air_road.h"
#include "air_road_fixture.h"
#include "mac_types.h"

namespace {

constexpr int kIntervalsPerFrame = AirRoad::kIntervalsPerFrame;

class AirRoadResourceMap : public AirRoadFixture<> {
protected:
    void SetUp() override { StartRoad(); }
};

// With no device the layouts run, each under the PHY mutex, while the loop goes on polling
// (the thread sanitizer's build of the road sees any access between them unguarded).
TEST_F(AirRoadResourceMap, TestRscLaysTheMapOutWhileTheLoopPolls) {
    road.Step();
    road.Console("test_rsc");
    ASSERT_TRUE(
        road.RunUntil([&] { return road.LogHas("need to reboot"); }, 20 * kIntervalsPerFrame));
    EXPECT_FALSE(road.LogHas("contexts hold resources of the map"));
    for (int i = 0; i < kIntervalsPerFrame; i++)
        road.Step();
}

// A connected device keeps its place in the map: the command is refused with a line, and the
// device goes on being polled and served where it was configured.
TEST_F(AirRoadResourceMap, TestRscLeavesTheMapOfAConnectedDeviceAlone) {
    AirDeviceSettings s;
    s.equipment_id = 0x5A0000A1u;
    s.seed = 4242u;
    road.Air().Add(s);
    AirDevice& d = *road.Air().Devices()[0];
    ASSERT_TRUE(road.RunUntil([&] { return d.M6() != nullptr; }, 60 * kIntervalsPerFrame));
    const int max_dev = road.MapMaxDevices();
    road.Console("test_rsc");
    ASSERT_TRUE(road.RunUntil([&] { return road.LogHas("contexts hold resources of the map"); },
                              10 * kIntervalsPerFrame));
    for (int i = 0; i < 4 * kIntervalsPerFrame; i++)
        road.Step();
    EXPECT_FALSE(road.LogHas("need to reboot"));
    EXPECT_EQ(road.MapMaxDevices(), max_dev);
    uint8_t state = 0;
    ASSERT_TRUE(road.MacState(d.Rnti(), &state));
    EXPECT_GE(state, MAC_STATE_M5);
}

}  // namespace
