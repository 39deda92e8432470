// The process scheduling call made at start: applied where the system permits, else reported with
// its failure line and the process left under the policy it had.
#include "mw_sched.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <string>

#include "support/mw_output_capture.h"

namespace {

struct SchedCase {
    const char* name;
    int policy;
    int priority;
    bool mayBePermitted;  // false: refused on every system
};

// Remembers the scheduling policy and priority of the running process and puts them back
// afterwards. Without that, a permitted case would leave the later tests running under SCHED_FIFO.
class MwSchedTest : public ::testing::TestWithParam<SchedCase> {
protected:
    void SetUp() override {
        _policy = sched_getscheduler(0);
        sched_getparam(0, &_param);
    }
    void TearDown() override { sched_setscheduler(0, _policy, &_param); }
    int _policy = 0;
    sched_param _param{};
};

TEST_P(MwSchedTest, AppliedOrRefusedWithItsLine) {
    const SchedCase& c = GetParam();
    MwOutputCapture out;
    int ret = MwSetProcessScheduler(c.policy, c.priority);
    // Whether a real-time policy is granted depends on the rights the test runs with, so both
    // results are accepted for the valid cases. Success for a case that can never be permitted is
    // an error.
    if (ret == 0) {
        ASSERT_TRUE(c.mayBePermitted);
        sched_param now{};
        sched_getparam(0, &now);
        EXPECT_EQ(c.policy, sched_getscheduler(0));
        EXPECT_EQ(c.priority, now.sched_priority);
        EXPECT_FALSE(out.Contains("sched_setscheduler failure"));
        return;
    }
    EXPECT_EQ(-1, ret);
    EXPECT_TRUE(out.Contains("sched_setscheduler failure ret=-1\n")) << out.Text();
    sched_param now{};
    sched_getparam(0, &now);
    EXPECT_EQ(_policy, sched_getscheduler(0)) << "a refusal leaves the policy it found";
    EXPECT_EQ(_param.sched_priority, now.sched_priority);
}

// On Linux SCHED_FIFO takes priorities 1 to 99, so the first two cases sit on the limits and 100
// is just past them.
const SchedCase kCases[] = {
    {"FifoLowest", SCHED_FIFO, 1, true},
    {"FifoHighest", SCHED_FIFO, 99, true},
    {"FifoAboveTheMaximum", SCHED_FIFO, 100, false},
    {"UnknownPolicy", 12345, 1, false},
};

INSTANTIATE_TEST_SUITE_P(Policies, MwSchedTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SchedCase>& i) {
                             // The case name becomes part of the test name, so it must be unique
                             // and made of letters and digits.
                             return std::string(i.param.name);
                         });

}  // namespace
