// Two acknowledged-mode peers of one RLC task over a lossy pipe: device A sends SDUs in its
// grants, device B receives, reassembles and answers with STATUS PDUs in its own, and one timer
// tick passes per round. The pipe shape: SRB1 and DRB1 in random grants; the stress shape: one
// DRB1 bearer, 1,000-byte SDUs and 1,505-byte grants each way. Every SDU is stamped with its
// sequence number on its bearer and a pattern from it; what B delivers is checked outside the
// timed part: in order, once, its length and every byte.
#include <benchmark/benchmark.h>

#include <string.h>

#include <random>
#include <vector>

#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_timer.h"
#include "pdcp_msg.h"
#include "rlc.h"
#include "rlc_am.h"
#include "rlc_bench_sink.h"
#include "rlc_buffer_stat.h"
#include "rlc_msg.h"
#include "rlc_rnti_context.h"
#include "support/mac_pdu_parser.h"

namespace {

constexpr uint16_t kRntiA = 0x61;
constexpr uint16_t kRntiB = 0x62;
constexpr size_t kSrbSdu = 100;

struct PipeShape {
    bool srb;                     // SRB1 beside DRB1
    size_t drb_sdu;               // bytes of each DRB1 SDU
    uint16_t a_tb_min, a_tb_max;  // A's grants
    uint16_t b_tb;                // B's grants (STATUS PDUs only)
};
constexpr PipeShape kPipe = {true, 1200, 200, 1599, 64};
constexpr PipeShape kStress = {false, 1000, 1505, 1505, 1505};

// The AM settings of both peers' bearers. Timers run in ticks of 50 ms, one per round, so a
// duration under 50 ms lasts one round.
struct AmSettings {
    uint32_t t_poll_retransmit, t_reordering, t_status_prohibit;  // ms
    uint32_t poll_pdu, poll_byte_kib, max_retx_threshold;
};
constexpr AmSettings kOwnSettings = {200, 150, 100, 16, 25, 60};
// The same with the timers of the LTE anchor's stress test: 5 ms each.
constexpr AmSettings kAnchorTimers = {5, 5, 5, 16, 25, 60};

// The SDU stamped seq: seq in its first four bytes (most significant first), then byte k is
// StampBase(seq) + 7k.
uint8_t StampBase(uint32_t seq) {
    return static_cast<uint8_t>(seq * 131u + 1u);
}
uint8_t StampByte(uint32_t seq, size_t k) {
    if (k < 4)
        return static_cast<uint8_t>(seq >> (24 - 8 * k));
    return static_cast<uint8_t>(StampBase(seq) + k * 7u);
}

// What the check of B's deliveries found, per bearer and in all.
struct DeliveryCheck {
    uint32_t next[4] = {};  // the next sequence number expected, by lcid
    int64_t checked = 0;    // SDUs looked at
    int64_t in_order = 0;   // of them, the next of their bearer, of the right length, intact
    int64_t sdus = 0;
    int64_t bytes = 0;
    const char* fault = nullptr;  // the first fault seen
};

class RlcAmPipeBench {
public:
    RlcAmPipeBench(int loss_pct, const PipeShape& shape, const AmSettings& settings)
        : loss_(loss_pct), shape_(shape), settings_(settings) {
        rlc = neighbours.Wire();
        for (RlcRntiContext** c : {&a_, &b_}) {
            *c = new RlcRntiContext();
            (*c)->rnti = c == &a_ ? kRntiA : kRntiB;
            rlc->AddRntiContext(*c);
            if (shape_.srb)
                AddAm(*c, 1);
            AddAm(*c, 3);
        }
    }
    ~RlcAmPipeBench() {
        rlc->DeleteRntiContext(kRntiA, 0);
        rlc->DeleteRntiContext(kRntiB, 0);
        neighbours.Release(rlc);
    }

    // One round: a grant to A, its PDUs to B; a grant to B, its STATUS PDUs to A; a tick.
    void Round() {
        if (shape_.srb)
            TopUp(1, kSrbSdu, 1);
        TopUp(3, shape_.drb_sdu, 4);
        const uint32_t spread = static_cast<uint32_t>(shape_.a_tb_max - shape_.a_tb_min) + 1;
        Carry(kRntiA, static_cast<uint16_t>(shape_.a_tb_min + rng_() % spread), b_);
        Carry(kRntiB, shape_.b_tb, a_);
        MwTimer::Instance()->Tick();
        while (rlc->Service() == 0) {
        }
        neighbours.mac.Drain();
        neighbours.rrc.Drain();
    }
    // Checks the SDUs B handed to PDCP since the last call and releases what PDCP was sent.
    void TakeDelivered(DeliveryCheck* check) {
        MwMsgBlock* mb = nullptr;
        while (neighbours.pdcp.Getq(mb) >= 0 && mb != nullptr) {
            if (mb->GetMsgID() == RLC_PDCP_PDU_IND)
                Check(mb, check);
            mb->Release();
            mb = nullptr;
        }
        while (neighbours.pdcp.TryTakeSemaphore() == 0) {
        }
    }

    Rlc* rlc = nullptr;
    RlcBenchNeighbours neighbours;

private:
    size_t SduSize(uint8_t lcid) const { return lcid == 1 ? kSrbSdu : shape_.drb_sdu; }
    void Check(MwMsgBlock* mb, DeliveryCheck* check) const {
        const auto* ind = static_cast<const rlc_pdcp_pdu_ind_t*>(mb->GetParam());
        const uint8_t* data = mb->rd_ptr();
        const size_t len = static_cast<size_t>(mb->Length());
        check->checked++;
        check->sdus++;
        check->bytes += static_cast<int64_t>(len);
        const char* fault = nullptr;
        if (ind == nullptr || ind->rnti != kRntiB || (ind->lc_id != 1 && ind->lc_id != 3))
            fault = "an SDU of another bearer";
        else if (len != SduSize(ind->lc_id))
            fault = "an SDU of the wrong length";
        else {
            const uint32_t seq =
                static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
            if (seq != check->next[ind->lc_id])
                fault = seq < check->next[ind->lc_id] ? "an SDU delivered again"
                                                      : "an SDU out of order";
            for (size_t k = 4; fault == nullptr && k < len; k++)
                if (data[k] != StampByte(seq, k))
                    fault = "an SDU with a wrong byte";
            if (fault == nullptr) {
                check->next[ind->lc_id] = seq + 1;
                check->in_order++;
            }
        }
        if (fault != nullptr && check->fault == nullptr)
            check->fault = fault;
    }
    void AddAm(RlcRntiContext* ctxt, uint8_t lcid) {
        auto* stat = new RlcLcidBufferStat();
        stat->lc_id = lcid;
        stat->lcg = ctxt->lcg_of(lcid);
        ctxt->pbuff_stat[lcid] = stat;
        auto* am = new RlcAm();
        s_new(am, sizeof(RlcAm), __func__, __LINE__);
        am->rntiInstance = ctxt;
        am->ctxt_id = lcid;
        am->entity_type = rlc_config_type_am;
        am->buf_stat = stat;
        am->config.t_poll_retransmit = settings_.t_poll_retransmit;
        am->config.poll_pdu = settings_.poll_pdu;
        am->config.poll_byte = settings_.poll_byte_kib;
        am->config.max_retx_threshold = settings_.max_retx_threshold;
        am->config.t_reordering = settings_.t_reordering;
        am->config.t_status_prohibit = settings_.t_status_prohibit;
        ctxt->entity[lcid] = am;
    }
    // Keeps depth SDUs of A's lcid with bytes not yet sent.
    void TopUp(uint8_t lcid, size_t size, int depth) {
        RlcEntity* am = a_->entity[lcid];
        int untaken = 0;
        for (rlc_sdu_buff_t* s = am->tx_sdu_q.first(); s != nullptr; s = RlcSduQueue::next_of(s))
            untaken += s->sdu_pos != s->sdu + s->leng ? 1 : 0;
        for (; untaken < depth; untaken++) {
            MwMsgBlock* mb = MwMsgBlockPool::Instance()->Assign(
                __func__, __LINE__, MDB_ALLOC, static_cast<int32_t>(size) + 4, true);
            const uint32_t seq = stamp_[lcid]++;
            uint8_t* data = mb->wr_ptr();
            for (size_t k = 0; k < 4 && k < size; k++)
                data[k] = StampByte(seq, k);
            const uint8_t base = StampBase(seq);
            for (size_t k = 4; k < size; k++)
                data[k] = static_cast<uint8_t>(base + k * 7u);
            mb->wr_ptr(static_cast<int32_t>(size));
            mb->SetMsgID(PDCP_RLC_PDU_REQ);
            auto* req =
                static_cast<pdcp_rlc_pdu_req_t*>(mb->AllocParam(sizeof(pdcp_rlc_pdu_req_t)));
            memset(req, 0, sizeof(*req));
            req->rnti = kRntiA;
            req->lc_id = lcid;
            req->pdu_leng = static_cast<uint16_t>(size);
            am->rcv_pdu_req(mb);
        }
    }
    // The RLC PDUs of one grant of rnti, each lost with the pipe's odds or indicated to to.
    void Carry(uint16_t rnti, uint16_t tb, RlcRntiContext* to) {
        mac_rlc_get_mpdu_req_t req = {};
        req.rnti = rnti;
        req.tb_size = tb;
        req.mpdu_type = _MPDU__ON_DEMAND;
        buff_.assign(tb, 0);
        const int16_t len = rlc->GetMacPDU(&req, buff_.data(), tb, nullptr);
        if (len <= 0)
            return;
        const ParsedMacPdu parsed = parse_mac_pdu(buff_.data(), len);
        for (const ParsedMacElem& e : parsed.sdus) {
            if (static_cast<int>(rng_() % 100) < loss_)
                continue;
            MwMsgBlock* mb = MwMsgBlockPool::Instance()->Assign(
                __func__, __LINE__, MDB_ALLOC, static_cast<int32_t>(e.bytes.size()) + 4, true);
            memcpy(mb->wr_ptr(), e.bytes.data(), e.bytes.size());
            mb->wr_ptr(static_cast<int32_t>(e.bytes.size()));
            mb->SetMsgID(MAC_RLC_PDU_IND);
            auto* ind = static_cast<mac_rlc_pdu_ind_t*>(mb->AllocParam(sizeof(mac_rlc_pdu_ind_t)));
            memset(ind, 0, sizeof(*ind));
            ind->rnti = to->rnti;
            ind->lc_type = e.lcid == 1 ? 2 : 3;
            ind->lc_id = e.lcid;
            ind->pdu_leng = static_cast<uint16_t>(e.bytes.size());
            rlc->ProcessMblk(mb);
        }
    }

    int loss_;
    PipeShape shape_;
    AmSettings settings_;
    uint32_t stamp_[4] = {};  // the next sequence number to stamp, by lcid
    std::mt19937 rng_{7};
    RlcRntiContext* a_ = nullptr;
    RlcRntiContext* b_ = nullptr;
    std::vector<uint8_t> buff_;
};

}  // namespace

// One round of the two-peer pipe per iteration at range(0) percent loss each way: SDUs (1200
// bytes on DRB1, 100 on SRB1) delivered to B's PDCP and their bytes. The deliveries are checked
// outside the timed part; counters: checked (SDUs delivered and checked) and in_order (of them,
// each the next of its bearer, whole and intact). A fault ends the run with an error.
void RunPipe(benchmark::State& state, const PipeShape& shape, const AmSettings& settings) {
    RlcAmPipeBench b(static_cast<int>(state.range(0)), shape, settings);
    DeliveryCheck check;
    // Checked every kCheckEvery rounds: pausing the clock costs more than a round's work.
    constexpr int kCheckEvery = 64;
    int rounds = 0;
    for (auto _ : state) {
        b.Round();
        if (++rounds % kCheckEvery != 0)
            continue;
        state.PauseTiming();
        b.TakeDelivered(&check);
        state.ResumeTiming();
        if (check.fault != nullptr) {
            state.SkipWithError(check.fault);
            break;
        }
    }
    b.TakeDelivered(&check);
    if (check.fault != nullptr && !state.error_occurred())
        state.SkipWithError(check.fault);
    state.SetItemsProcessed(check.sdus);
    state.SetBytesProcessed(check.bytes);
    state.counters["checked"] = static_cast<double>(check.checked);
    state.counters["in_order"] = static_cast<double>(check.in_order);
}

void BM_RlcAmPipe(benchmark::State& state) {
    RunPipe(state, kPipe, kOwnSettings);
}
BENCHMARK(BM_RlcAmPipe)->Arg(0)->Arg(20)->ArgName("loss");

// The stress shape, data one way, at range(0) percent loss of the PDUs each way, with this
// bench's AM settings (range(1) 0) or with the anchor's timers (range(1) 1): SDUs per second of
// one core (items_per_second) are SDUs delivered to B's PDCP.
void BM_RlcAmStress(benchmark::State& state) {
    RunPipe(state, kStress, state.range(1) != 0 ? kAnchorTimers : kOwnSettings);
}
BENCHMARK(BM_RlcAmStress)->ArgsProduct({{0, 20}, {0, 1}})->ArgNames({"loss", "anchor_timers"});
