// One interval of kesagw's PHY loop with the real MAC and every layer above it, on the stand-in
// board, with simulated devices connected on the chip model's air port: the stack started by
// the program's own start-up, its PHY thread stopped, the chip's manual clock moved one interval
// per iteration (`regs`: the chip register accesses of an interval). The devices attach once
// (random access, M5, M6, M7, registration at DDC) before the first timed iteration; from then on
// the MAC polls each one's SR and CQI resources and the devices report their CQI every period. The
// argument is the number of devices: devices cannot leave, so the runs go from the fewest devices
// up, each attaching the devices it lacks.
//
// `rss_kib` is the process's resident set; `kesagw_rss_kib` the gateway's own part of it: what
// the devices allocate as they are made and as they hear and answer, and the harness's copy of
// the log, go to a region set aside from the heap, whose resident pages are taken off (the code
// of the devices and of the benchmark library, and what the chip model allocates outside the
// devices' turns, stay in it).
//
// The stack runs once per process, in a network namespace of its own: a process that cannot
// have one reports why as the benchmark's error. What the stack prints on its console goes to
// standard error, the report alone to standard output (bench_report.h).
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#endif

#include "air_road.h"
#include "air_stress_cell.h"
#include "bench_report.h"
#include "gw_exit.h"
#include "heap_aside.h"
#include "sim_board.h"

namespace {

constexpr int kIntervalsPerFrame = AirRoad::kIntervalsPerFrame;
// The devices the default configuration's map serves at most.
constexpr int kFullMap = 24;
// A gateway filled: the stress cell's map serves 1,024, the RNTIs (1 to 1001 less the cell's
// own id) 1,000.
constexpr int kFullGateway = 1000;

// The process's resident set in KiB (VmRSS), 0 when it cannot be read.
double rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            in >> kib;
            return kib;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

// The bytes the allocation accounts hold (the memory report "mst"), in KiB.
double booked_kib() {
    const std::vector<uint32_t> r = AirRoad::MemoryReport();
    double bytes = 0;
    for (size_t i = 1; i < r.size(); i += 2)
        bytes += r[i];
    return bytes / 1024;
}

// The road and its devices, for the whole process.
class ConnectedDevices {
public:
    static std::unique_ptr<ConnectedDevices>& Instance() {
        static std::unique_ptr<ConnectedDevices> devices;
        return devices;
    }

    // "" when n devices are connected and registered, else why not.
    std::string Ensure(int n) {
        if (!started_) {
            started_ = true;
            air_stress_cell(road_, AirStressMode::kIot);
            bool skip = false;
            failure_ = road_.Start(&skip);
            if (!failure_.empty())
                failure_ = (skip ? "cannot run here: " : "start-up: ") + failure_;
        }
        if (!failure_.empty())
            return failure_;
        auto& devices = road_.Air().Devices();
        const size_t had = devices.size();
        if (had > static_cast<size_t>(n))
            return std::to_string(had) + " devices attached already: run this one alone";
        if (had == static_cast<size_t>(n))
            return "";
        for (int i = static_cast<int>(had); i < n; i++) {
            AirDeviceSettings s;
            s.equipment_id = 0x5A000010u + static_cast<uint32_t>(i) * 0x01010101u;
            s.seed = 1000u + static_cast<uint32_t>(i);
            HeapAside devices_own;
            road_.Air().Add(s);
        }
        // The log is read once a frame, from where the last reading stopped.
        const uint64_t from = road_.Intervals();
        auto all_registered = [&] {
            if (road_.Intervals() % kIntervalsPerFrame != 0)
                return false;
            HeapAside harness_own;
            ReadRegistrations();
            for (size_t i = had; i < devices.size(); i++)
                if (devices[i]->M6() == nullptr ||
                    registered_.count(Registration(*devices[i])) == 0)
                    return false;
            return true;
        };
        bool attached = false;
        for (int i = 0; i < (150 + 3 * n) * kIntervalsPerFrame && !attached; i++) {
            Step();
            attached = all_registered();
        }
        if (!attached)
            return failure_ = "the devices did not all connect and register";
        attach_frames_ = static_cast<double>(road_.Intervals() - from) / kIntervalsPerFrame;
        // A few frames more: every CQI period has come round once.
        for (int i = 0; i < 4 * kIntervalsPerFrame; i++)
            Step();
        if (road_.MacContexts() != n)
            return failure_ = "the MAC holds " + std::to_string(road_.MacContexts()) +
                              " contexts for " + std::to_string(n) + " devices";
        return "";
    }

    AirRoad& Road() { return road_; }
    // One interval, as the road's Step, but what the devices allocate as they hear and answer
    // set aside from the heap: it is not the gateway's.
    void Step() {
        road_.Advance();
        road_.LoopPass();
        HeapAside devices_own;
        road_.Answer();
    }
    // Frames from the last devices' configuration to their registration at DDC.
    double AttachFrames() const { return attach_frames_; }

    int CqiSent() {
        int sum = 0;
        for (auto& d : road_.Air().Devices())
            sum += d->CqiSent();
        return sum;
    }
    int SrSent() {
        int sum = 0;
        for (auto& d : road_.Air().Devices())
            sum += d->SrSent();
        return sum;
    }

private:
    static std::string Registration(const AirDevice& d) {
        return "r=" + air_hex(d.Rnti()) + " equip=" + air_hex(d.EquipmentId());
    }
    // The log's copy, and what is taken of it, are the harness's: set aside.
    void ReadRegistrations() {
        HeapAside harness_own;
        static const std::string mark = "Device Register Complete ";
        const std::string& log = road_.Log();
        for (size_t at; (at = log.find(mark, scanned_)) != std::string::npos;) {
            const size_t end = log.find('\n', at);
            if (end == std::string::npos)
                break;
            const std::string line = log.substr(at + mark.size(), end - at - mark.size());
            registered_.insert(line.substr(0, line.find_first_of(" \r\x1b", line.find("equip="))));
            scanned_ = end;
        }
    }

    AirRoad road_;
    bool started_ = false;
    std::string failure_;
    std::set<std::string> registered_;
    size_t scanned_ = 0;
    double attach_frames_ = 0;
};

ConnectedDevices& connected() {
    auto& devices = ConnectedDevices::Instance();
    if (!devices)
        devices = std::make_unique<ConnectedDevices>();
    return *devices;
}

// Runs the interval, its loop pass alone timed when loop_only; counts per interval what the
// devices sent and checks they all stayed connected.
void run_intervals(benchmark::State& state, bool loop_only) {
    const int n = static_cast<int>(state.range(0));
    ConnectedDevices& c = connected();
    const std::string why = c.Ensure(n);
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    AirRoad& road = c.Road();
    const int cqi = c.CqiSent();
    const int sr = c.SrSent();
    const uint64_t intervals = road.Intervals();
    ModemChip& chip = SimBoard::Instance().Chip();
    const uint64_t accesses = chip.Accesses();
    // Under callgrind with --instr-atstart=no the attach runs uninstrumented (no-op otherwise).
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
        if (loop_only) {
            state.PauseTiming();
            road.Advance();
            state.ResumeTiming();
            road.LoopPass();
            state.PauseTiming();
            {
                HeapAside devices_own;
                road.Answer();
            }
            state.ResumeTiming();
        } else {
            c.Step();
        }
    }
    if (road.MacContexts() != n) {
        state.SkipWithError(("devices released while measured: the MAC holds " +
                             std::to_string(road.MacContexts()) + " contexts")
                                .c_str());
        return;
    }
    using C = benchmark::Counter;
    const double passes = static_cast<double>(road.Intervals() - intervals);
    state.counters["devices"] = n;
    state.counters["cqi"] = C(static_cast<double>(c.CqiSent() - cqi) / passes);
    state.counters["sr"] = C(static_cast<double>(c.SrSent() - sr) / passes);
    state.counters["regs"] = C(static_cast<double>(chip.Accesses() - accesses) / passes);
    const double rss = rss_kib();
    state.counters["rss_kib"] = rss;
    // The gateway's own: less the pages of what the devices and the harness allocated.
    if (heap_aside_working())
        state.counters["kesagw_rss_kib"] = rss - static_cast<double>(heap_aside_resident_kib());
    state.counters["mst_kib"] = booked_kib();
    state.counters["attach_fr"] = c.AttachFrames();
}

}  // namespace

// One interval: the clock moved to the next interval event, one pass of the PHY loop (the
// MAC's slot work in it) and the devices hearing the slots sent and answering.
void BM_AirIntervalStep(benchmark::State& state) {
    run_intervals(state, false);
}

// The PHY loop's pass alone, the clock's move and the devices' answers outside the timing.
void BM_AirLoopPass(benchmark::State& state) {
    run_intervals(state, true);
}

BENCHMARK(BM_AirIntervalStep)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AirLoopPass)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AirIntervalStep)->Arg(kFullMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AirLoopPass)->Arg(kFullMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AirIntervalStep)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AirLoopPass)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AirIntervalStep)->Arg(kFullGateway)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AirLoopPass)->Arg(kFullGateway)->Unit(benchmark::kMicrosecond);

// kesagw's threads run to the end of the process: it ends as kesagw does, once the run
// directory is gone, without running the static destructors the threads still rely on.
int main(int argc, char** argv) {
    const int status = bench_run(argc, argv, "bench_air");
    ConnectedDevices::Instance().reset();
    gw_exit(status);
}
