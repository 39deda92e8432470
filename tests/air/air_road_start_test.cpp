// The road's start when app does not come up: the start fails with what app wrote, the road is
// not started, and what the fixture prints of it on the failure reads nothing of the stack
// (no devices, no contexts) instead of ending the test's process.
#include <gtest/gtest.h>

#include <string>

#include "air_road.h"
#include "air_road_fixture.h"

namespace {

class AirRoadStartTest : public AirRoadFixture<> {
protected:
    // As the roads sum theirs up: the devices on the air and the layers' contexts.
    std::string Summary() override {
        return std::to_string(road.Air().Devices().size()) +
               " devices, rrc=" + std::to_string(road.RrcContexts());
    }
};

TEST_F(AirRoadStartTest, AppThatGivesNoPromptFailsTheStartCleanly) {
    road.UseApp("/nonexistent/app");
    bool skip = false;
    const std::string why = road.Start(&skip);
    if (skip)
        GTEST_SKIP() << why;
    EXPECT_EQ(why.rfind("app gave no prompt", 0), 0u) << why;
    EXPECT_FALSE(road.Started());
    EXPECT_EQ(Report(), "the road did not start");
}

}  // namespace
