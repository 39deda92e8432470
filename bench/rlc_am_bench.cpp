// The acknowledged-mode entity inside one downlink grant, on the PHY thread: a MAC PDU of new
// AMD PDU data, and a MAC PDU of a re-segmented retransmission.
#include <benchmark/benchmark.h>

#include <string.h>

#include <new>
#include <vector>

#include "bench_use.h"
#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_mutex.h"
#include "rlc.h"
#include "rlc_am.h"
#include "rlc_bench_sink.h"
#include "rlc_buffer_stat.h"
#include "rlc_msg.h"
#include "rlc_ports.h"
#include "rlc_rnti_context.h"

namespace {

constexpr uint16_t kRnti = 0x52;
constexpr uint8_t kLcid = 3;
constexpr size_t kSduBytes = 1200;
constexpr int kDepth = 4;

// An RLC task wired to sink neighbours and one device context with an AM entity on DRB1.
class RlcAmBench {
public:
    RlcAmBench() {
        rlc = neighbours.Wire();
        ctxt = new RlcRntiContext();
        ctxt->rnti = kRnti;
        rlc->AddRntiContext(ctxt);
        auto* stat = new RlcLcidBufferStat();
        stat->lc_id = kLcid;
        stat->lcg = ctxt->lcg_of(kLcid);
        ctxt->pbuff_stat[kLcid] = stat;
        NewEntity();
    }
    ~RlcAmBench() { neighbours.Release(rlc); }

    // A fresh entity (the old one's SDUs and PDUs given back): nothing acknowledges here, so
    // the window and the SDU queue are renewed this way.
    void NewEntity() {
        if (am != nullptr) {
            s_delete(am, sizeof(RlcAm), __func__, __LINE__);
            delete am;
        }
        am = new RlcAm();
        s_new(am, sizeof(RlcAm), __func__, __LINE__);
        am->rntiInstance = ctxt;
        am->ctxt_id = kLcid;
        am->entity_type = rlc_config_type_am;
        am->buf_stat = ctxt->pbuff_stat[kLcid];
        am->config.poll_pdu = 16;
        am->config.poll_byte = 25;
        am->config.max_retx_threshold = 8;
        ctxt->entity[kLcid] = am;
    }
    void Send(size_t n) {
        MwMsgBlock* mb = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC,
                                                            static_cast<int32_t>(n) + 4, true);
        memset(mb->wr_ptr(), 0x5A, n);
        mb->wr_ptr(static_cast<int32_t>(n));
        mb->SetMsgID(PDCP_RLC_PDU_REQ);
        auto* req = static_cast<pdcp_rlc_pdu_req_t*>(mb->AllocParam(sizeof(pdcp_rlc_pdu_req_t)));
        memset(req, 0, sizeof(*req));
        req->rnti = kRnti;
        req->lc_id = kLcid;
        req->pdu_leng = static_cast<uint16_t>(n);
        am->rcv_pdu_req(mb);
    }
    // Keeps kDepth SDUs with untaken bytes and the window open.
    void TopUpNew() {
        if (am->_vts >= 30 || am->tx_sdu_q.size > 64)
            NewEntity();
        int untaken = 0;
        for (rlc_sdu_buff_t* s = am->tx_sdu_q.first(); s != nullptr; s = RlcSduQueue::next_of(s))
            untaken += s->sdu_pos != s->sdu + s->leng ? 1 : 0;
        for (; untaken < kDepth; untaken++)
            Send(kSduBytes);
        neighbours.mac.Drain();
    }
    // Keeps the stored 1505-byte PDU of SN 0 queued for retransmission, whole.
    void TopUpRetx() {
        if (am->ptx_pdu_buff[0] == nullptr) {
            NewEntity();
            for (int i = 0; i < 3; i++)
                Send(500);
            mac_rlc_get_mpdu_req_t req = Request(1600);
            std::vector<uint8_t> buff(1600);
            rlc->GetMacPDU(&req, buff.data(), 1600, nullptr);
        }
        if (am->retx_pdu_q.size == 0) {
            void* mem = d_malloc(sizeof(rlc_retx_info_t), 0, __func__, __LINE__);
            memset(mem, 0, sizeof(rlc_retx_info_t));
            auto* info = new (mem) rlc_retx_info_t();
            info->so_end = RLC_AM__SO_END;
            am->put_retx_info__in_retx_pdu_q(info);
        }
        neighbours.mac.Drain();
    }
    static mac_rlc_get_mpdu_req_t Request(uint16_t tb_size) {
        mac_rlc_get_mpdu_req_t req = {};
        req.rnti = kRnti;
        req.tb_size = tb_size;
        req.lc_id = kLcid;
        return req;
    }

    Rlc* rlc = nullptr;
    RlcRntiContext* ctxt = nullptr;
    RlcAm* am = nullptr;
    RlcBenchNeighbours neighbours;
};

}  // namespace

// Rlc::GetMacPDU for a grant of range(0) bytes filled by the AM entity: range(1) 0 with new
// data (SDUs of 1200 bytes), 1 with a re-segmented retransmission of a 1505-byte PDU of three
// elements. The entity is topped up between grants (not timed).
void BM_RlcAmGrant(benchmark::State& state) {
    RlcAmBench b;
    const uint16_t tb = static_cast<uint16_t>(state.range(0));
    const bool retx = state.range(1) != 0;
    std::vector<uint8_t> buff(tb);
    int64_t bytes = 0;
    if (retx)
        b.TopUpRetx();
    else
        b.TopUpNew();
    for (auto _ : state) {
        mac_rlc_get_mpdu_req_t req = RlcAmBench::Request(tb);
        const int16_t len = b.rlc->GetMacPDU(&req, buff.data(), tb, nullptr);
        bench_use(buff.data());
        bytes += len > 0 ? len : 0;
        state.PauseTiming();
        if (retx)
            b.TopUpRetx();
        else
            b.TopUpNew();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RlcAmGrant)->ArgsProduct({{128, 1500}, {0, 1}})->ArgNames({"tb", "retx"});
