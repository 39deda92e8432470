// app's TAP bridge: building the frame of one 1400-byte device-data delivery to tun1 (Ethernet,
// IPv4 with its header checksum, UDP without checksum), and answering an echo request of the
// same size (both checksums).
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "app_tuntap_frame.h"
#include "bench_use.h"
#include "ddc_frame.h"

namespace {

constexpr uint32_t kData = 1400;
const uint8_t kTunMac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

void BM_DeviceDataFrame(benchmark::State& state) {
    std::vector<uint8_t> data(kData, 0x5A);
    uint8_t frame[APP_TUN_BUFF_SIZE];
    uint16_t ident = 0;
    for (auto _ : state) {
        bench_use(data.data());
        benchmark::ClobberMemory();
        bench_use(make_udp_pdu(kTunMac, 0x0A000002, 0x0A000001, 5683, 20000, data.data(), kData,
                               ident++, frame, sizeof(frame)));
        bench_use(frame[24]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kData);
}
BENCHMARK(BM_DeviceDataFrame);

bool any_device(void*, uint32_t, uint16_t* port) {
    *port = 5683;
    return true;
}

void BM_EchoReply(benchmark::State& state) {
    std::vector<uint8_t> req(14 + 28 + kData, 0x33);
    ddc_put_u16(req.data() + 12, APP_ETH_TYPE_IP);
    req[14] = 0x45;
    ddc_put_u16(req.data() + 16, static_cast<uint16_t>(28 + kData));
    req[23] = APP_IP_PROTO_ICMP;
    req[34] = APP_ICMP_ECHO_REQUEST;
    uint8_t reply[APP_TUN_BUFF_SIZE];
    for (auto _ : state) {
        bench_use(req.data());
        benchmark::ClobberMemory();
        uint32_t n = 0;
        app_tun_frame_t f;
        bench_use(app_tun_frame_answer(req.data(), static_cast<uint32_t>(req.size()), any_device,
                                       nullptr, reply, sizeof(reply), &n, &f));
        bench_use(n);
    }
}
BENCHMARK(BM_EchoReply);

}  // namespace
