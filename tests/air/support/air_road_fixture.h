// The fixture the air roads share: the road, started by StartRoad (the test skipped where this
// process cannot run it) and, with app beside it, StartRoadWithApp; on a failure, or with
// AIR_ROAD_LOG set, the test's Report and the stack's log go to standard error.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "air_road.h"
#include "mw_block_pool.h"
#include "settled_reading.h"

template <typename Base = ::testing::Test>
class AirRoadFixture : public Base {
protected:
    void TearDown() override {
        if (this->HasFailure() || getenv("AIR_ROAD_LOG"))
            fprintf(stderr, "%s\n%s\n", Report().c_str(),
                    getenv("AIR_ROAD_LOG") ? road.Log().c_str() : "");
        if (this->HasFailure())
            fprintf(stderr, "%s", FailuresAgain().c_str());
    }
    // The test's failures once more, after its report and the stack's console, where whoever
    // reads only the end of a long output finds them (each cut to its first lines).
    static std::string FailuresAgain() {
        const ::testing::TestResult* r =
            ::testing::UnitTest::GetInstance()->current_test_info()->result();
        std::string s = "the failures of this test:\n";
        for (int i = 0; i < r->total_part_count(); i++) {
            const ::testing::TestPartResult& p = r->GetTestPartResult(i);
            if (!p.failed())
                continue;
            std::string what = p.summary();
            if (what.size() > 600)
                what = what.substr(0, 600) + " [...]";
            s += std::string("  ") + (p.file_name() ? p.file_name() : "?") + ":" +
                 std::to_string(p.line_number()) + ": " + what + "\n";
        }
        return s;
    }
    // What the test prints of the road: its Summary, but of a road that did not start, whose
    // devices and contexts are not there to read, only that (its failure says why).
    std::string Report() { return road.Started() ? Summary() : "the road did not start"; }
    // The test goes on only when !Stopped() after these: skipped, or failed to start the road.
    void StartRoad() {
        bool skip = false;
        const std::string why = road.Start(&skip);
        if (skip)
            GTEST_SKIP() << why;
        ASSERT_EQ(why, "");
    }
    // app beside the stack: started, and kesagw's capability set-up answered by it and the
    // answer taken by DDC (app is another process: its answer may still be on its way when app
    // has said it sent it, and DDC's timers change when it comes).
    void StartRoadWithApp() {
        road.UseApp();
        StartRoad();
        if (Stopped())
            return;
        ASSERT_TRUE(road.RunUntil(
            [&] { return road.AppSays("-> GW_MSG_ID__CA_SETUP_RSP") && road.AppConnected(); },
            40 * AirRoad::kIntervalsPerFrame))
            << road.AppOutput();
    }
    bool Stopped() { return this->IsSkipped() || this->HasFatalFailure(); }
    // What the test prints of its devices on a failure.
    virtual std::string Summary() {
        return "after " + std::to_string(road.Intervals()) + " intervals";
    }
    // app's "app" dump.
    std::string AppDump() { return road.AppCommand("app", "next_rcv_seq"); }
    // Steps until app's dump satisfies done, reading it once a frame.
    template <typename F>
    bool UntilApp(F done, int frames) {
        for (int f = 0; f < frames; f++) {
            if (done(AppDump()))
                return true;
            Frames(1);
        }
        return done(AppDump());
    }
    // A report read over two frames, as settled_reading takes it.
    std::vector<uint32_t> Settled(std::vector<uint32_t> (*read)(), bool counts_free) {
        std::vector<std::vector<uint32_t>> readings{read()};
        for (int i = 0; i < 2 * AirRoad::kIntervalsPerFrame; i++) {
            road.Step();
            readings.push_back(read());
        }
        return settled_reading(readings, counts_free);
    }
    // Steps until nothing is held beyond the snapshot: every pool has at least its free blocks
    // (pool report, counts_free) or every account at most its blocks and bytes (memory report).
    // The timers a released context left running (T330, 30.4 s) hold their blocks until they
    // run out, and a snapshot can have caught blocks in flight.
    bool Back(std::vector<uint32_t> (*read)(), const std::vector<uint32_t>& snapshot,
              bool counts_free) {
        const bool back = road.RunUntil(
            [&] {
                const std::vector<uint32_t> r = read();
                for (size_t i = 0; i < r.size() && i < snapshot.size(); i++)
                    if (counts_free ? r[i] < snapshot[i] : r[i] > snapshot[i])
                        return false;
                return r.size() == snapshot.size();
            },
            70 * AirRoad::kIntervalsPerFrame);
        // The blocks still held, with the message each carries, for whoever reads the failure.
        if (!back && counts_free)
            MwMsgBlockPool::Instance()->ShowInfo();
        return back;
    }
    std::vector<uint32_t> SettledPools() { return Settled(AirRoad::PoolReport, true); }
    bool PoolsBack(const std::vector<uint32_t>& snapshot) {
        return Back(AirRoad::PoolReport, snapshot, true);
    }
    void Frames(int n) {
        for (int i = 0; i < n * AirRoad::kIntervalsPerFrame; i++)
            road.Step();
    }

    AirRoad road;
};
