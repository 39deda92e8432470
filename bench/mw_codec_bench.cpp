// CRCs and MSB-first bit packing over a 64-byte message, the size of a typical control PDU.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include "bench_use.h"
#include "mw_bit_operation.h"
#include "mw_crc.h"

namespace {

constexpr size_t kMsgBytes = 64;
// Field widths of the message, repeated until its 512 bits are used.
const int kWidths[] = {1, 3, 5, 8, 11, 16, 2, 7, 13, 32, 4, 6};

struct Message {
    uint8_t bytes[kMsgBytes];
    Message() {
        for (size_t i = 0; i < kMsgBytes; i++)
            bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    }
};

}  // namespace

// CRC-16 of 64 bytes.
void BM_Crc16(benchmark::State& state) {
    Message m;
    for (auto _ : state)
        bench_use(MwCRC::CRC16(m.bytes, kMsgBytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMsgBytes));
}
BENCHMARK(BM_Crc16);

// CRC-32 of 64 bytes.
void BM_Crc32(benchmark::State& state) {
    MwCRC::Init();
    Message m;
    for (auto _ : state)
        bench_use(MwCRC::CRC32(m.bytes, kMsgBytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMsgBytes));
}
BENCHMARK(BM_Crc32);

// Packing a whole 64-byte message field by field through a bounded BitOperation.
void BM_BitPack(benchmark::State& state) {
    uint8_t buf[kMsgBytes] = {};
    uint32_t v = 0x9E3779B9u;
    for (auto _ : state) {
        BitOperation w(buf, kMsgBytes, 0);
        for (size_t i = 0; w.Remaining() > 0; i++) {
            const int len = kWidths[i % (sizeof(kWidths) / sizeof(kWidths[0]))];
            w.Pack(v, len < w.Remaining() ? len : static_cast<int>(w.Remaining()));
            v = v * 1664525u + 1013904223u;
        }
        bench_use(buf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMsgBytes));
}
BENCHMARK(BM_BitPack);

// Unpacking a whole 64-byte message field by field through a bounded read-only BitOperation.
void BM_BitUnpack(benchmark::State& state) {
    Message m;
    for (auto _ : state) {
        BitOperation r(static_cast<const uint8_t*>(m.bytes), kMsgBytes, 0);
        uint32_t sum = 0;
        for (size_t i = 0; r.Remaining() > 0; i++) {
            const int len = kWidths[i % (sizeof(kWidths) / sizeof(kWidths[0]))];
            sum += r.Unpack(len < r.Remaining() ? len : static_cast<int>(r.Remaining()));
        }
        bench_use(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMsgBytes));
}
BENCHMARK(BM_BitUnpack);
