// PDCP's data path on its own thread: an SDU from DDC down an AM entity to RLC with RLC's
// confirmation back, and a PDU from RLC up through AM receive to DDC, in order and reordered
// at re-establishment.
#include <benchmark/benchmark.h>

#include <string.h>

#include "bench_use.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "mw_task.h"
#include "pdcp_msg.h"
#include "pdcp_ports.h"
#include "pdcp_task.h"
#include "rlc_msg.h"

namespace {

// A neighbour task that keeps what it is given until drained.
class SinkTask : public MwTask {
public:
    SinkTask() : MwTask(MW_STYLE_QUEUE) {}
    ~SinkTask() override { Drain(); }
    int Drain() {
        int n = 0;
        MwMsgBlock* mb = nullptr;
        while (Getq(mb) >= 0 && mb != nullptr) {
            mb->Release();
            mb = nullptr;
            n++;
        }
        while (_semaphore.TryTake() == 0) {
        }
        return n;
    }
};

constexpr uint16_t kRnti = 0x41;
constexpr size_t kSduBytes = 60;

// A PDCP task wired to sink neighbours with one device: its signalling bearer and an AM data
// bearer on lcid 3.
class PdcpBench {
public:
    PdcpBench() {
        pdcp = Pdcp::Instance();
        PdcpPorts ports;
        ports.rlc_task = &rlc;
        ports.rrc_task = &rrc;
        ports.ddc_task = &ddc;
        pdcp->SetPorts(ports);
        Configure(1, -1, 1);
        Configure(3, 1, 1);
        rrc.Drain();
    }
    ~PdcpBench() { Pdcp::ReleaseInstance(); }

    template <typename T>
    void Send(uint16_t id, const T& rec, size_t data_len, uint8_t first = 0) {
        MwMsgBlock* mb = MwMsgBlockPool::Instance()->Assign(
            __func__, __LINE__, MDB_ALLOC, static_cast<int32_t>(data_len + 8), true);
        mb->wr_ptr(4);
        mb->rd_ptr(4);
        memset(mb->wr_ptr(), 0x5A, data_len);
        if (data_len > 0)
            mb->wr_ptr()[0] = first;
        mb->wr_ptr(static_cast<int32_t>(data_len));
        mb->SetMsgID(id);
        memcpy(mb->AllocParam(sizeof(T), __func__, __LINE__), &rec, sizeof(T));
        pdcp->Put(mb);
        while (pdcp->Service() == 0) {
        }
    }
    void Configure(uint8_t lc, int8_t eb, uint8_t rb) {
        rrc_pdcp_config_req_t req{};
        req.rnti = kRnti;
        req.lc_id = lc;
        req.rlc_mode = 2;
        req.eb_id = eb;
        req.rb_id = rb;
        Send(RRC_PDCP_CONFIG_REQ, req, 0);
    }
    void Up(uint8_t sn, uint8_t is_reest) {
        rlc_pdcp_pdu_ind_t ind{};
        ind.rnti = kRnti;
        ind.lc_id = 3;
        ind.is_reest = is_reest;
        ind.pdu_leng = kSduBytes + 1;
        Send(RLC_PDCP_PDU_IND, ind, kSduBytes + 1, sn);
    }

    Pdcp* pdcp;
    SinkTask rlc, rrc, ddc;
};

void BM_AmSduDownWithConfirmation(benchmark::State& state) {
    PdcpBench b;
    ddc_pdcp_data_req_t req{};
    req.rnti = kRnti;
    req.eb_id = 1;
    req.report_msg_type = 0x501;
    req.data_offset = 4;
    req.data_leng = kSduBytes;
    rlc_pdcp_pdu_cnf_t cnf{};
    cnf.rnti = kRnti;
    cnf.lc_id = 3;
    uint8_t sn = 0;
    for (auto _ : state) {
        b.Send(DDC_PDCP_DATA_REQ, req, kSduBytes);
        cnf.pdcp_sn = sn++;
        b.Send(RLC_PDCP_PDU_CNF, cnf, 0);
        bench_use(b.rlc.Drain());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AmSduDownWithConfirmation);

void BM_AmPduUpInOrder(benchmark::State& state) {
    PdcpBench b;
    uint8_t sn = 0;
    for (auto _ : state) {
        b.Up(sn++, 0);
        bench_use(b.ddc.Drain());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AmPduUpInOrder);

// Pairs received out of order during RLC's re-establishment: the later one waits, the earlier
// one closes the gap and both go.
void BM_AmPduUpReordered(benchmark::State& state) {
    PdcpBench b;
    uint8_t sn = 0;
    for (auto _ : state) {
        b.Up(static_cast<uint8_t>(sn + 1), 1);
        b.Up(sn, 1);
        sn = static_cast<uint8_t>(sn + 2);
        bench_use(b.ddc.Drain());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_AmPduUpReordered);

}  // namespace
