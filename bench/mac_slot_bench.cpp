// One slot of the gateway MAC's scheduling (its two intervals) with every RNTI queued for the
// downlink: the ACKs expected in the slot are answered, the queue walks of both passes fit the
// next slot's transmissions, the control channel is built and the slot buffers are cleared.
// Beside the time: the heap allocations of a slot, on average and at most.
#include <benchmark/benchmark.h>

#include <string.h>

#include "bench_use.h"
#include "gateway_mac.h"
#include "heap_count.h"
#include "mac_cell_config.h"
#include "mw_block_pool.h"
#include "phy_global.h"
#include "phy_mutex.h"

namespace {

// RLC with always more to send: a short PDU, and plenty still waiting.
int16_t endless_pdu(mac_rlc_get_mpdu_req_t* req, uint8_t* buff, uint16_t buff_len,
                    uint32_t* remained) {
    const uint16_t len = buff_len < 24 ? buff_len : 24;
    memset(buff, req->rnti & 0xFF, len);
    *remained = 1000;
    return static_cast<int16_t>(len);
}

// RLC's and RRC's queues: what the MAC hands over is taken and given back at once.
class SinkTask : public MwTask {
public:
    SinkTask() : MwTask(0) {}
    int Put(MwMsgBlock* mblk) override {
        mblk->Release();
        return 0;
    }
};

GatewayMac* configured_mac(int devices, SinkTask* sink) {
    reset_phy_global();
    GatewayMac* mac = static_cast<GatewayMac*>(*GatewayMac::Instance());
    MacPorts ports;
    ports.get_mac_pdu = endless_pdu;
    ports.rlc_task = sink;
    ports.rrc_task = sink;
    mac->SetPorts(ports);
    const rrc_mac_system_config_req_t cfg = mac_test_cell_config(6, PEXO_Mode);
    MwMsgBlock* req = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 16, true);
    memcpy(req->AllocParam(sizeof(cfg)), &cfg, sizeof(cfg));
    req->SetMsgID(RRC_MAC_SYSTEM_CONFIG_REQ);
    mac->Putq(req);
    mac->Service();
    for (int i = 0; i < devices; i++) {
        MacContext* c = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
        if (!c)
            break;
        c->master->state = MAC_STATE_CONNECTED;
        c->master_common->fixed_dl_mcs_mode = 1;
        c->master_common->fixed_dl_mcs = 3;
        mac->AppendScheduling(MAC_SCH_DL, c->rnti, 1000);
        // Far more than the run grants: every device stays queued for the uplink too.
        mac->AppendScheduling(MAC_SCH_UL, c->rnti, 1000000);
    }
    return mac;
}

void BM_MacDlSlotScheduling(benchmark::State& state) {
    SinkTask sink;
    GatewayMac* mac = configured_mac(static_cast<int>(state.range(0)), &sink);
    int frame = 0, subframe = 0, slot = 0;
    {
        MwLockGuard lock(g_qphy_mutex);
        mac->Slot_ind(0, 0, 0, 0, 1);  // the first tick after start
    }
    slot = 1;
    uint64_t allocs = 0, most = 0;
    for (auto _ : state) {
        const uint64_t before = heap_allocations();
        MwLockGuard lock(g_qphy_mutex);
        mac->Slot_ind(0, static_cast<uint16_t>(frame), static_cast<uint8_t>(subframe),
                      static_cast<uint8_t>(slot), 0);
        // The devices answer the slot's expected ACKs.
        for (MacAckBuff& e : mac->macTxRxBuff[subframe][slot].rxAck) {
            if (!e.isEnable)
                continue;
            rxack_ind_t ind{};
            ind.handle = reinterpret_cast<uintptr_t>(&e);
            ind.ack = 1;
            mac->RxACK_ind(ind);
        }
        mac->Slot_ind(0, static_cast<uint16_t>(frame), static_cast<uint8_t>(subframe),
                      static_cast<uint8_t>(slot), 1);
        bench_use(mac->sched.dl_sr_q.count());
        const uint64_t n = heap_allocations() - before;
        allocs += n;
        most = n > most ? n : most;
        if (++slot == 2) {
            slot = 0;
            if (++subframe == 10) {
                subframe = 0;
                frame = (frame + 1) % 900;
            }
        }
    }
    state.counters["queued"] = static_cast<double>(mac->sched.dl_sr_q.count());
    state.counters["ul_queued"] = static_cast<double>(mac->sched.ul_sr_q.count());
    if (heap_counting() && state.iterations() > 0) {
        state.counters["heap_allocs"] =
            static_cast<double>(allocs) / static_cast<double>(state.iterations());
        state.counters["heap_allocs_max"] = static_cast<double>(most);
    }
    GatewayMac::ReleaseInstance();
    reset_phy_global();
}
BENCHMARK(BM_MacDlSlotScheduling)->Arg(1001);

}  // namespace
