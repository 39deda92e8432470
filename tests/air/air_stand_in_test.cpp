// kesagw's own devices on the stand-in board's air, apart from the stack: the console command
// "sim_dev" adds and removes them and refuses what is not its form, devices held back come on
// the air once ready or once their wait is out, and each device made gets an equipment id whose
// low 24 bits (what the gateway's contention resolution echoes) no other has.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "air_port.h"
#include "air_stand_in.h"

namespace {

TEST(AirStandInTest, SimDevAddsAndRemovesDevicesAndRefusesOtherLines) {
    AirPort port;
    // No device ever holds a connection at a gateway: each leaves at once.
    AirStandIn air(port, 0, [](uint16_t) { return false; });
    const struct {
        std::vector<std::string> words;
        int result;
        int devices;
    } lines[] = {
        {{}, 0, 0},
        {{"add"}, 0, 1},
        {{"add", "3"}, 0, 4},
        {{"add", "x"}, -1, 4},
        {{"add", "-1"}, -1, 4},
        {{"add", "+2"}, -1, 4},
        {{"add", "2x"}, -1, 4},
        {{"add", "257"}, -1, 4},
        {{"add", "1", "2"}, -1, 4},
        {{"del", "2"}, 0, 2},
        {{"del"}, 0, 1},
        {{"frob"}, -1, 1},
        {{"del", "9"}, 0, 0},
        {{"del"}, 0, 0},
        {{"add", "0"}, 0, 0},
    };
    for (const auto& l : lines) {
        std::vector<std::string> words = l.words;
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        std::string line = "sim_dev";
        for (const std::string& w : l.words)
            line += " " + w;
        EXPECT_EQ(air.Command(static_cast<int>(argv.size()), argv.data()), l.result) << line;
        EXPECT_EQ(air.Devices(), l.devices) << line;
    }
    // The most the air takes.
    air.Add(AirStandIn::kMaxDevices + 5);
    EXPECT_EQ(air.Devices(), AirStandIn::kMaxDevices);
}

TEST(AirStandInTest, DevicesHeldBackComeOnceReadyOrOnceTheirWaitIsOut) {
    AirPort port;
    const AirStandIn::Clock::time_point now = AirStandIn::Clock::now();
    const auto wait = std::chrono::seconds(30);
    {
        AirStandIn air(port, 0, [](uint16_t) { return false; });
        bool ready = false;
        air.Hold(
            3, [&ready] { return ready; }, wait);
        EXPECT_EQ(air.Arrive(now), 0);
        EXPECT_EQ(air.Devices(), 0);
        ready = true;
        EXPECT_EQ(air.Arrive(now), 3);
        EXPECT_EQ(air.Devices(), 3);
        // Once only.
        EXPECT_EQ(air.Arrive(now + 2 * wait), 0);
        EXPECT_EQ(air.Devices(), 3);
    }
    {
        AirStandIn air(port, 0, [](uint16_t) { return false; });
        air.Hold(
            2, [] { return false; }, wait);
        EXPECT_EQ(air.Arrive(now + wait / 2), 0);
        EXPECT_EQ(air.Arrive(now + wait + std::chrono::seconds(1)), 2);
        EXPECT_EQ(air.Devices(), 2);
    }
}

TEST(AirStandInTest, EveryDeviceMadeHasAnEquipmentIdOfItsOwn) {
    std::set<uint32_t> low;
    for (int i = 0; i < 4 * AirStandIn::kMaxDevices; i++)
        EXPECT_TRUE(low.insert(AirStandIn::EquipmentId(i) & 0xFFFFFFu).second) << i;
}

}  // namespace
