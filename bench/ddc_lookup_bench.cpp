// The lookups DDC makes for one uplink SDU with every registration entry and equipment record in
// use: the device's registration entry (state REG_CPLT) and its equipment by C-RNTI.
#include <benchmark/benchmark.h>

#include "bench_use.h"
#include "ddc_task.h"

namespace {

Ddc* FullDdc() {
    Ddc* ddc = Ddc::Instance();
    if (ddc->GetRntiInfo(DDC_RNTI_REG_NUM - 1) == nullptr) {
        for (uint16_t r = 0; r < DDC_RNTI_REG_NUM; r++) {
            ddc->RegTrigRntiRegInfo(r, 0, 0x10000u + r, 1, __func__, __LINE__);
            ddc->regIndCnt_equip_info(r, 0x10000u + r, 0);
            ddc->SetRegCplt_rnti_reg_info(r, __func__, __LINE__);
        }
    }
    return ddc;
}

// The last device in index order: the longest search.
void BM_RegCpltEntryLookup(benchmark::State& state) {
    Ddc* ddc = FullDdc();
    const uint16_t rnti = static_cast<uint16_t>(state.range(0));
    for (auto _ : state)
        bench_use(ddc->GetRegCpltRntiInfo(rnti));
}
BENCHMARK(BM_RegCpltEntryLookup)->Arg(0)->Arg(DDC_RNTI_REG_NUM / 2)->Arg(DDC_RNTI_REG_NUM - 1);

void BM_EquipmentByCrnti(benchmark::State& state) {
    Ddc* ddc = FullDdc();
    const uint16_t rnti = static_cast<uint16_t>(state.range(0));
    for (auto _ : state)
        bench_use(ddc->EquipInfoOf(rnti));
}
BENCHMARK(BM_EquipmentByCrnti)->Arg(0)->Arg(DDC_EQUIP_NUM / 2)->Arg(DDC_EQUIP_NUM - 1);

// The uplink SDU's counting over both tables (entry count, equipment counts and loss check).
void BM_UplinkSduCounting(benchmark::State& state) {
    Ddc* ddc = FullDdc();
    const uint16_t rnti = DDC_RNTI_REG_NUM - 1;
    uint8_t sn = 0;
    for (auto _ : state) {
        ddc->indCnt_EquipInfo(rnti, 3, 5);
        ddc->checkMeterLossCnt_EquipInfo(rnti, 3, 5, sn);
        ddc->dataIndCnt_rnti_reg_info(rnti);
        sn = static_cast<uint8_t>((sn + 1) & 3);
    }
}
BENCHMARK(BM_UplinkSduCounting);

}  // namespace
