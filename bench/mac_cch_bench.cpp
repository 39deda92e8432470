// The main-link control channel encoder, run once per downlink slot.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include "bench_use.h"
#include "cch_format.h"

namespace {

// A channel with every item list full: 12 grants, 12 assignments, 12 CQI-ACK commands sharing
// 10 acknowledgements, spread over the cell's num_ch channels.
MainlinkCCH full_cch(int num_ch) {
    MainlinkCCH cch;
    cch.ack = 0x2Au;
    cch.num_dci0 = CCH_MAX_DCI;
    cch.num_dci1 = CCH_MAX_DCI;
    cch.num_l1cmd = CCH_MAX_L1CMD;
    cch.num_cqi_ack = CCH_MAX_CQI_ACK;
    for (int i = 0; i < CCH_MAX_DCI; i++) {
        const uint8_t car = static_cast<uint8_t>(i % num_ch);
        cch.dci0[i] = _dci0{static_cast<uint16_t>(0x100 + i),
                            static_cast<uint8_t>(i & 7),
                            1,
                            0,
                            static_cast<uint8_t>(i % 16),
                            car,
                            1,
                            0,
                            4,
                            3,
                            0};
        cch.dci1[i] = _dci1{static_cast<uint16_t>(0x200 + i),
                            static_cast<uint8_t>(i & 7),
                            0,
                            1,
                            static_cast<uint8_t>(i % 16),
                            car,
                            1,
                            1,
                            3,
                            {0, 0}};
    }
    for (int i = 0; i < CCH_MAX_L1CMD; i++) {
        cch.l1cmd[i] = _l1_cmd{};
        cch.l1cmd[i].cmd_type = CCH_L1CMD_CQI_ACK;
        cch.l1cmd[i].dev_id = static_cast<uint16_t>(0x300 + i);
    }
    for (int i = 0; i < CCH_MAX_CQI_ACK; i++)
        cch.cqi_ack[i] = _cqi_ack{static_cast<uint8_t>(i), static_cast<uint8_t>(0x20 + i)};
    return cch;
}

}  // namespace

// Encode of a full channel for range(0) channels into a buffer large enough for every item.
void BM_MainlinkCchEncodeFull(benchmark::State& state) {
    const int num_ch = static_cast<int>(state.range(0));
    MainlinkCCH cch = full_cch(num_ch);
    uint8_t buf[256] = {};
    for (auto _ : state) {
        cch.Encode(buf, 0, num_ch, sizeof(buf));
        bench_use(buf);
    }
    state.counters["bits"] = cch.encoded_bits;
    state.counters["items"] = cch.encoded_dci0 + cch.encoded_dci1 + cch.encoded_l1cmd;
}
BENCHMARK(BM_MainlinkCchEncodeFull)->Arg(1)->Arg(6)->ArgName("num_ch");

// Encode of a full channel into a 24-byte buffer: the items that fit, the rest cut off.
void BM_MainlinkCchEncodeCut(benchmark::State& state) {
    const int num_ch = static_cast<int>(state.range(0));
    MainlinkCCH cch = full_cch(num_ch);
    uint8_t buf[24] = {};
    for (auto _ : state) {
        cch.Encode(buf, 3, num_ch, sizeof(buf));
        bench_use(buf);
    }
    state.counters["items"] = cch.encoded_dci0 + cch.encoded_dci1 + cch.encoded_l1cmd;
}
BENCHMARK(BM_MainlinkCchEncodeCut)->Arg(1)->Arg(6)->ArgName("num_ch");
