// The RLC's MAC PDU assembly, run on the PHY thread for every downlink grant: planning over the
// channels of a device, the MAC header and the RLC PDUs written behind it.
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "bench_use.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "mw_mutex.h"
#include "mw_task.h"
#include "rlc.h"
#include "rlc_bench_sink.h"
#include "rlc_buffer_stat.h"
#include "rlc_ports.h"
#include "rlc_rnti_context.h"
#include "rlc_tm.h"
#include "rlc_types.h"
#include "support/rlc_fake_entity.h"

namespace {

constexpr uint16_t kRnti = 0x41;
constexpr int kDepth = 4;         // SDUs kept queued on each channel
constexpr size_t kTmBytes = 20;   // a common-control message
constexpr size_t kSduBytes = 60;  // an RLC PDU of a dedicated channel

// An RLC task wired to sink neighbours, a few device contexts, and on the granted one a
// transparent-mode entity on lcid 0 and test entities on lcids 1 to 3 (lcid 3 also with
// control PDUs), each kept kDepth deep.
class RlcBench {
public:
    RlcBench() {
        rlc = neighbours.Wire();
        for (uint16_t r = 0; r < 8; r++) {
            RlcRntiContext* c = AddContext(static_cast<uint16_t>(kRnti - 4 + r));
            if (c->rnti == kRnti)
                ctxt = c;
        }
        tm = AddEntity<RlcTm>(0, rlc_config_type_tm);
        for (uint8_t lcid = 1; lcid <= 3; lcid++)
            fakes.push_back(AddEntity<RlcFakeEntity>(lcid, rlc_config_type_am));
        TopUp();
    }
    ~RlcBench() { neighbours.Release(rlc); }

    // Brings every channel back to kDepth queued SDUs and drops the notifications.
    void TopUp() {
        while (tm->GetTxSduCount() < static_cast<uint32_t>(kDepth))
            tm->rcv_pdu_req(Block(kTmBytes));
        RlcFakeEntity* last = fakes.back();
        if (ctxt->pbuff_stat[last->ctxt_id]->get_control_pdu_count() == 0)
            last->Queue(rlc_pdu__data_type_control, std::vector<uint8_t>(4, 0xC0));
        for (RlcFakeEntity* f : fakes) {
            const size_t control = ctxt->pbuff_stat[f->ctxt_id]->get_control_pdu_count();
            while (f->Queued() - control < static_cast<size_t>(kDepth))
                f->Queue(rlc_pdu__data_type_newtx, std::vector<uint8_t>(kSduBytes, 0x5A));
        }
        neighbours.mac.Drain();
        neighbours.pdcp.Drain();
        neighbours.rrc.Drain();
    }

    mac_rlc_get_mpdu_req_t Request(uint16_t tb_size) const {
        mac_rlc_get_mpdu_req_t req = {};
        req.rnti = kRnti;
        req.tb_size = tb_size;
        req.lc_id = 3;
        return req;
    }

    Rlc* rlc = nullptr;
    RlcRntiContext* ctxt = nullptr;
    RlcTm* tm = nullptr;
    std::vector<RlcFakeEntity*> fakes;
    RlcBenchNeighbours neighbours;

private:
    RlcRntiContext* AddContext(uint16_t rnti) {
        auto* c = new RlcRntiContext();
        c->rnti = rnti;
        c->link = 0;
        rlc->AddRntiContext(c);
        return c;
    }
    template <typename E>
    E* AddEntity(uint8_t lcid, uint8_t type) {
        E* e = new E();
        e->rntiInstance = ctxt;
        e->ctxt_id = lcid;
        e->entity_type = type;
        ctxt->entity[lcid] = e;
        auto* stat = new RlcLcidBufferStat();
        stat->lc_id = lcid;
        stat->lcg = ctxt->lcg_of(lcid);
        ctxt->pbuff_stat[lcid] = stat;
        e->buf_stat = stat;
        return e;
    }
    static MwMsgBlock* Block(size_t n) {
        MwMsgBlock* mb = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC,
                                                            static_cast<int32_t>(n) + 4, true);
        memset(mb->wr_ptr(), 0xA5, n);
        mb->wr_ptr(static_cast<int32_t>(n));
        return mb;
    }
};

}  // namespace

// Rlc::GetMacPDU for a grant of range(0) bytes; the channels are topped up between grants
// (not timed).
void BM_RlcGetMacPdu(benchmark::State& state) {
    RlcBench b;
    const uint16_t tb = static_cast<uint16_t>(state.range(0));
    std::vector<uint8_t> buff(tb);
    int64_t bytes = 0;
    for (auto _ : state) {
        mac_rlc_get_mpdu_req_t req = b.Request(tb);
        uint32_t remained = 0;
        const int16_t len = b.rlc->GetMacPDU(&req, buff.data(), tb, &remained);
        bench_use(buff.data());
        bytes += len > 0 ? len : 0;
        state.PauseTiming();
        b.TopUp();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RlcGetMacPdu)->Arg(32)->Arg(128)->Arg(512)->Arg(1500)->ArgName("tb");

// RlcRntiContext::MakeMacPdu on the device's context directly (no context search), grant of
// range(0) bytes.
void BM_RlcMakeMacPdu(benchmark::State& state) {
    RlcBench b;
    const uint16_t tb = static_cast<uint16_t>(state.range(0));
    std::vector<uint8_t> buff(tb);
    for (auto _ : state) {
        mac_rlc_get_mpdu_req_t req = b.Request(tb);
        uint32_t remained = 0;
        uint8_t cnt = 0;
        bench_use(b.ctxt->MakeMacPdu(&req, buff.data(), &remained, &cnt));
        state.PauseTiming();
        b.TopUp();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RlcMakeMacPdu)->Arg(128)->Arg(1500)->ArgName("tb");
