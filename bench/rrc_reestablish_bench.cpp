// The MAC's re-establishment call into the RRC on the PHY thread (PHY mutex held): the device
// history walk, the context look-up and the synchronous answer, with 1,000 contexts and 10,000
// equipment ids in the history.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include "gateway_rrc.h"
#include "mac_msg.h"
#include "mw_block_pool.h"
#include "mw_init.h"
#include "mw_msg_block.h"
#include "rrc_msg.h"

namespace {

constexpr int kContexts = 1000;
constexpr uint32_t kHistory = 10000;
constexpr uint32_t kFirstEquip = 0x10000000u;

// The MAC consumes its answer.
int release_answer(MwMsgBlock* mblk) {
    mblk->Release();
    return 0;
}

struct ReestablishBench {
    ReestablishBench() {
        MwInit::Instance();
        RrcPorts ports;
        ports.mac_func = release_answer;
        rrc.SetPorts(ports);
        for (uint32_t i = 0; i < kHistory; ++i)
            rrc.m_deviceHistory.putDevice(kFirstEquip + i);
        // The contexts hold the newest ids of the history: each look-up walks it nearly whole.
        for (int r = 0; r < kContexts; ++r) {
            RrcContext* c = rrc.AllocRrcContext(static_cast<uint16_t>(r),
                                                kFirstEquip + kHistory - kContexts + r);
            c->m_suspendState = _rrc_suspend;  // accepted, no new suspension
        }
        mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 0, false);
        ind = static_cast<mac_rrc_reestablish_ind_t*>(
            mblk->AllocParam(sizeof(mac_rrc_reestablish_ind_t), __func__, __LINE__));
        *ind = mac_rrc_reestablish_ind_t{};
        ind->is_mac_ctxt_exist = 1;
        mblk->SetMsgID(MAC_RRC_REESTABLISH_IND);
    }
    ~ReestablishBench() { mblk->Release(); }
    GatewayRrc rrc;
    MwMsgBlock* mblk = nullptr;
    mac_rrc_reestablish_ind_t* ind = nullptr;
};

}  // namespace

// A known device of a context: accepted.
void BM_ReestablishIndAccepted(benchmark::State& state) {
    ReestablishBench b;
    int r = 0;
    for (auto _ : state) {
        b.ind->rnti = static_cast<uint16_t>(r);
        b.ind->equip_id = kFirstEquip + kHistory - kContexts + r;
        b.rrc.rcv_mac_rrc_reestablish_ind(b.mblk);
        r = (r + 1) % kContexts;
    }
}
BENCHMARK(BM_ReestablishIndAccepted);

// An equipment the history does not hold: the whole history is walked, then a reject.
void BM_ReestablishIndUnknownEquipment(benchmark::State& state) {
    ReestablishBench b;
    b.ind->rnti = 5;
    b.ind->equip_id = 0x7FFFFFFFu;
    for (auto _ : state)
        b.rrc.rcv_mac_rrc_reestablish_ind(b.mblk);
}
BENCHMARK(BM_ReestablishIndUnknownEquipment);
