// The frame of the UDP link for one 1 KiB uplink delivery (GWAPP_DATA_IND): checking and reading
// it as app does, and building it as DDC does, in a buffer and in a pooled block.
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "bench_use.h"
#include "ddc_frame.h"
#include "mw_block_pool.h"

namespace {

constexpr uint32_t kData = 1024;
constexpr uint32_t kPayload = 8 + kData;

uint32_t build(uint8_t* frame, const uint8_t* data, uint8_t seq) {
    uint8_t* p = frame + DDC_FRAME_HDR_LEN;
    ddc_put_u32(p, 0x1234);
    p[4] = p[5] = 0;
    ddc_put_u16(p + 6, kData);
    memcpy(p + 8, data, kData);
    return ddc_frame_write(frame, GWAPP_DATA_IND, seq, kPayload, true);
}

void BM_DecodeDataIndFrame(benchmark::State& state) {
    std::vector<uint8_t> data(kData, 0x5A), frame(kPayload + DDC_FRAME_OVERHEAD);
    build(frame.data(), data.data(), 0);
    for (auto _ : state) {
        // The frame counts as new every time: the check is not hoisted out of the loop.
        bench_use(frame.data());
        benchmark::ClobberMemory();
        ddc_frame_t f{};
        bench_use(
            ddc_frame_decode(frame.data(), static_cast<uint32_t>(frame.size()), 8192, true, &f));
        vorel_data_ind_t d{};
        bench_use(ddc_read_data_ind(f.payload, f.payload_len, &d));
        bench_use(d.data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.size());
}
BENCHMARK(BM_DecodeDataIndFrame);

void BM_BuildDataIndFrame(benchmark::State& state) {
    std::vector<uint8_t> data(kData, 0x5A), frame(kPayload + DDC_FRAME_OVERHEAD);
    uint8_t seq = 0;
    for (auto _ : state)
        bench_use(build(frame.data(), data.data(), seq++));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.size());
}
BENCHMARK(BM_BuildDataIndFrame);

// As the builder does before the send: a pooled block sized for the frame, zeroed, filled.
void BM_BuildDataIndBlock(benchmark::State& state) {
    std::vector<uint8_t> data(kData, 0x5A);
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    uint8_t seq = 0;
    for (auto _ : state) {
        const int32_t size = kPayload + DDC_FRAME_OVERHEAD;
        MwMsgBlock* m = pool->Assign(__func__, __LINE__, MDB_ALLOC, size, true);
        memset(m->rd_ptr(), 0, size);
        m->wr_ptr(static_cast<int32_t>(build(m->rd_ptr(), data.data(), seq++)));
        bench_use(m->Length());
        m->Release();
    }
}
BENCHMARK(BM_BuildDataIndBlock);

}  // namespace
