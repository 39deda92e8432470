// The RRC's codec on its hot paths: the MIB the MAC asks for on the PHY thread once a frame, the
// decode of a full message 7 and the encode of a full message 8.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <vector>

#include "bench_use.h"
#include "gateway_rrc.h"
#include "rrc_messages.h"

// GetMIB into the MAC's 10-byte broadcast buffer.
void BM_GetMib(benchmark::State& state) {
    GatewayRrc rrc;
    rrc._mib.m_cell_id = 0x64;
    rrc._mib.m_num_ch = 1;
    uint8_t bch[10] = {};
    uint8_t busy = 0;
    for (auto _ : state) {
        bench_use(rrc.GetMIB(busy, bch, sizeof(bch)));
        busy ^= 1;
    }
}
BENCHMARK(BM_GetMib);

// Decode of a message 7 listing 30 meters.
void BM_DecodeM7With30Meters(benchmark::State& state) {
    RrcConnectionConfigurationComplete m7;
    m7.m_rnti = 5;
    m7.m_numOfMeter = RRC_MAX_METER;
    for (int i = 0; i < RRC_MAX_METER; ++i) {
        m7.m_meter[i].meterId = 0x10000000u + static_cast<uint32_t>(i);
        m7.m_meter[i].meterType = static_cast<uint8_t>(i % 16);
    }
    std::vector<uint8_t> pdu(256);
    const int bits = rrc_encode_pdu(m7, pdu.data(), pdu.size());
    pdu.resize(static_cast<size_t>(rrc_pdu_length(bits)));
    for (auto _ : state) {
        RrcConnectionConfigurationComplete back;
        bench_use(rrc_decode_pdu(back, pdu.data(), pdu.size()));
    }
}
BENCHMARK(BM_DecodeM7With30Meters);

// Encode of a full message 8: 30 meters of 15 tiers of 18 slot groups, 30 refused meters.
void BM_EncodeFullM8(benchmark::State& state) {
    MeterRegisterResponse m8;
    m8.m_numOfSuccMeter = RRC_MAX_METER;
    m8.m_numOfFailMeter = RRC_MAX_METER;
    for (int i = 0; i < RRC_MAX_METER; ++i) {
        PowerMeterInfo* meter = new PowerMeterInfo();
        meter->meterId = static_cast<uint32_t>(i);
        meter->numOfTier = 15;
        for (int t = 0; t < 15; ++t) {
            LinkRscInfo* tier = new LinkRscInfo();
            tier->numOfSlotGroup = RRC_MAX_SLOT_GROUP;
            meter->tier_sps_rsc[t] = tier;
        }
        m8.m_powerMeter[i] = meter;
    }
    std::vector<uint8_t> pdu(32768);
    for (auto _ : state)
        bench_use(rrc_encode_pdu(m8, pdu.data(), pdu.size()));
}
BENCHMARK(BM_EncodeFullM8);
