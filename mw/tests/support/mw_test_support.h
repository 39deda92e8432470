// Fixtures shared by the middleware tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "mw_task.h"

// Free counts of every pool, to check that a test gives back all it took.
struct PoolCounts {
    uint32_t msgBlocks;
    uint32_t data[MDB_MAX];

    static PoolCounts Now();
    bool operator==(const PoolCounts& o) const;
};
std::ostream& operator<<(std::ostream& os, const PoolCounts& c);

// A test whose pools must be back to their start counts at its end.
class PoolCheckedTest : public ::testing::Test {
protected:
    void SetUp() override { start_ = PoolCounts::Now(); }
    void TearDown() override { EXPECT_EQ(PoolCounts::Now(), start_) << "blocks leaked"; }

private:
    PoolCounts start_{};
};

// A task with a queue and no thread: it keeps what it is given until the test takes it.
class RecordingTask : public MwTask {
public:
    RecordingTask() : MwTask(MW_STYLE_QUEUE) {}
    ~RecordingTask() override { Drain(); }
    // Takes every queued block (oldest first); the caller releases them.
    std::vector<MwMsgBlock*> TakeAll();
    // Releases every queued block; the number released.
    int Drain();
};

// Output written to standard output while a function runs.
template <typename F>
std::string Captured(F&& f) {
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}
