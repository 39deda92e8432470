// The log ring: the append every log line of every thread pays in mw_puts (an 80-byte line), and
// the drain of one data message of the log link (1440 bytes).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_use.h"
#include "ddc_log_ring.h"
#include "mw_init.h"

namespace {

// The process's ring, running as once the link is bound.
DdcLogRing& BenchRing() {
    static DdcLogRing* ring = [] {
        MwInit::Instance();
        DdcLogRing* r = &ddc_log_ring();
        r->Allocate();
        r->SetRunning();
        return r;
    }();
    return *ring;
}

void BM_PutLogData80(benchmark::State& state) {
    DdcLogRing& ring = BenchRing();
    const std::string line(79, 'l');
    const std::string text = line + "\n";
    std::vector<unsigned char> sink(LOG_RING_SIZE);
    for (auto _ : state) {
        int r = putLogData(text.data(), static_cast<int>(text.size()));
        if (r != 1) {
            state.PauseTiming();
            ring.Get(sink.data(), LOG_RING_SIZE);
            state.ResumeTiming();
        }
        bench_use(r);
    }
    ring.Get(sink.data(), LOG_RING_SIZE);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 80);
}
BENCHMARK(BM_PutLogData80);

void BM_GetLogData1440(benchmark::State& state) {
    DdcLogRing& ring = BenchRing();
    const std::string chunk(60000, 'd');
    std::vector<unsigned char> msg(1440);
    std::vector<unsigned char> sink(LOG_RING_SIZE);
    for (auto _ : state) {
        if (ring.Length() < 1440) {
            state.PauseTiming();
            while (ring.Length() < LOG_RING_QUEUE_MAX)
                ring.Put(chunk.data(), static_cast<unsigned int>(chunk.size()));
            state.ResumeTiming();
        }
        bench_use(ring.Get(msg.data(), 1440));
    }
    ring.Get(sink.data(), LOG_RING_SIZE);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1440);
}
BENCHMARK(BM_GetLogData1440);

}  // namespace
