/*
 * Runs the PDCP task in the test's own thread and collects what it sends and prints. A helper
 * fills a request record, wraps it in a pool block and passes it to Send, which queues the block
 * and serves the task; the answers then lie in the recording queues, where Took copies them out.
 * Printed text goes to one global string under a mutex, so captures must not overlap. SetUp counts
 * the free pool blocks before it asks for the task, and TearDown compares them once everything is
 * released.
 */
#include "pdcp_test_support.h"

#include <mutex>

#include "mw_block_pool.h"
#include "mw_hooks.h"
#include "pdcp_rnti_context.h"

namespace {
std::mutex g_capture_mutex;
std::string g_capture_text;

int record_text(const char* text, int length) {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    g_capture_text.append(text, static_cast<size_t>(length));
    return 1;
}
}  // namespace

std::vector<MwMsgBlock*> PdcpRecordingTask::TakeAll() {
    std::vector<MwMsgBlock*> out;
    MwMsgBlock* mblk = nullptr;
    while (Getq(mblk) >= 0 && mblk != nullptr) {
        out.push_back(mblk);
        mblk = nullptr;
    }
    return out;
}

int PdcpRecordingTask::Drain() {
    int n = 0;
    for (MwMsgBlock* m : TakeAll()) {
        m->Release();
        n++;
    }
    return n;
}

// Starts from empty text, which also wipes what an earlier capture still alive had gathered; the
// first of the two to end would detach both.
PdcpOutputCapture::PdcpOutputCapture() {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    g_capture_text.clear();
    mw_attach_log_ring(&record_text);
}

PdcpOutputCapture::~PdcpOutputCapture() {
    mw_attach_log_ring(nullptr);
}

std::string PdcpOutputCapture::Text() {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    return g_capture_text;
}

PdcpPoolCounts PdcpPoolCounts::Now() {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    return PdcpPoolCounts{pool->FreeMsgBlocks(), pool->FreeDataBlocks(MDB_ALLOC)};
}

void PdcpTest::SetUp() {
    start_ = PdcpPoolCounts::Now();
    pdcp_ = Pdcp::Instance();
    pdcp_->RegisterPrintMask();
    PdcpPorts ports;
    ports.rlc_task = &rlc_;
    ports.rrc_task = &rrc_;
    ports.ddc_task = &ddc_;
    pdcp_->SetPorts(ports);
}

// The order matters: queued blocks and contexts go first, the reorder pool and the parked counter
// are read while the task still exists, and the recorders are emptied before the final count,
// since a block left in a neighbour's queue would look like a leak.
void PdcpTest::TearDown() {
    MwMsgBlock* mblk = nullptr;
    while (pdcp_->Getq(mblk) >= 0 && mblk != nullptr) {
        mblk->Release();
        mblk = nullptr;
    }
    pdcp_->ReleaseAllContexts();
    EXPECT_EQ(pdcp_->m_reorder_pdu_pool->GetCount(), 0u) << "reorder items leaked";
    EXPECT_EQ(pdcp_->tl_stat().total_tx_drb1.saved_pdu_cnt, 0u) << "parked counter off";
    Pdcp::ReleaseInstance();
    rlc_.Drain();
    rrc_.Drain();
    ddc_.Drain();
    const PdcpPoolCounts end = PdcpPoolCounts::Now();
    EXPECT_EQ(end.msgBlocks, start_.msgBlocks) << "message blocks leaked";
    EXPECT_EQ(end.allocData, start_.allocData) << "data blocks leaked";
}

// Asks for headroom, data and 4 spare bytes: 2 bytes of data behind 4 of headroom need 10. Both
// pointers first move past the headroom, then the write pointer alone moves past the data.
MwMsgBlock* PdcpTest::MakeBlock(uint16_t id, const std::vector<uint8_t>& data, uint32_t headroom,
                                size_t param_size) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(
        __func__, __LINE__, MDB_ALLOC, static_cast<int32_t>(data.size() + headroom + 4), true);
    EXPECT_NE(mblk, nullptr);
    mblk->wr_ptr(static_cast<int32_t>(headroom));
    mblk->rd_ptr(static_cast<int32_t>(headroom));
    // An empty vector may return a null data pointer, which memcpy must not get even for 0 bytes.
    if (!data.empty())
        memcpy(mblk->wr_ptr(), data.data(), data.size());
    mblk->wr_ptr(static_cast<int32_t>(data.size()));
    mblk->SetMsgID(id);
    if (param_size > 0) {
        void* p = mblk->AllocParam(static_cast<int32_t>(param_size), __func__, __LINE__);
        memset(p, 0, param_size);
    }
    return mblk;
}

// Serves in the calling thread, so on return the handlers have run and their answers can be taken.
// Once Create has started the task's own thread, a test has to use Put and wait instead.
void PdcpTest::Send(MwMsgBlock* mblk) {
    ASSERT_GE(pdcp_->Put(mblk), 0);
    while (pdcp_->Service() == 0) {
    }
}

std::vector<PdcpSent> PdcpTest::Took(PdcpRecordingTask& t) {
    std::vector<PdcpSent> out;
    for (MwMsgBlock* m : t.TakeAll()) {
        PdcpSent s;
        s.id = m->GetMsgID();
        if (m->GetParam() != nullptr) {
            const uint8_t* p = static_cast<const uint8_t*>(m->GetParam());
            s.param.assign(p, p + m->GetParamSize());
        }
        if (m->Length() > 0)
            s.data.assign(m->rd_ptr(), m->rd_ptr() + m->Length());
        out.push_back(s);
        m->Release();
    }
    return out;
}

// The RRC queue must be empty beforehand: an older block there would make two answers, and any
// number other than one gives 0xFFFFFFFF.
uint32_t PdcpTest::Config(uint16_t rnti, uint8_t lc_id, uint8_t rlc_mode, int8_t eb_id,
                          uint8_t rb_id, uint32_t discard) {
    rrc_pdcp_config_req_t req{};
    req.rnti = rnti;
    req.lc_id = lc_id;
    req.rlc_mode = rlc_mode;
    req.eb_id = eb_id;
    req.rb_id = rb_id;
    req.discard_timeout = discard;
    Send(RRC_PDCP_CONFIG_REQ, req);
    std::vector<PdcpSent> got = Took(rrc_);
    EXPECT_EQ(got.size(), 1u);
    if (got.size() != 1)
        return 0xFFFFFFFFu;
    EXPECT_EQ(got[0].id, PDCP_RRC_CONFIG_RSP);
    return got[0].rec<pdcp_rrc_config_rsp_t>().result;
}

void PdcpTest::DefaultDevice(uint16_t rnti, uint8_t data_mode) {
    EXPECT_EQ(Config(rnti, 1, 2, -1, 1), 0u);
    EXPECT_EQ(Config(rnti, 3, data_mode, 1, 1, 1000), 0u);
    EXPECT_EQ(LinkReq(RRC_PDCP_METER_INFO_REQ, rnti), 0);
}

int PdcpTest::LinkReq(uint16_t id, uint16_t rnti, uint8_t link) {
    rrc_pdcp_link_req_t req{};
    req.rnti = rnti;
    req.link = link;
    Send(id, req);
    std::vector<PdcpSent> got = Took(rrc_);
    if (got.size() != 1)
        return -1;
    return got[0].rec<pdcp_rrc_link_rsp_t>().result;
}

// The record's data_offset stays 4 whatever headroom is passed, so another headroom makes the
// record and the block differ.
void PdcpTest::SendDdc(uint16_t rnti, int8_t eb_id, const std::vector<uint8_t>& sdu,
                       uint16_t report, uint8_t svc_id, uint32_t headroom) {
    ddc_pdcp_data_req_t req{};
    req.rnti = rnti;
    req.eb_id = eb_id;
    req.report_msg_type = report;
    req.data_offset = 4;
    req.eb_sn = 2;
    req.data_leng = static_cast<uint16_t>(sdu.size());
    req.svc_id = svc_id;
    Send(DDC_PDCP_DATA_REQ, req, sdu, headroom);
}

void PdcpTest::SendRrcPdu(uint16_t rnti, uint8_t rb_id, const std::vector<uint8_t>& pdu,
                          uint16_t report, uint16_t data_offset) {
    rrc_pdcp_pdu_req_t req{};
    req.rnti = rnti;
    req.rb_id = rb_id;
    req.report_msg_type = report;
    req.data_leng = static_cast<uint16_t>(pdu.size());
    req.data_offset = data_offset;
    Send(RRC_PDCP_PDU_REQ, req, pdu);
}

// The first byte of pdu is the SN, and an empty pdu sends an indication without one.
void PdcpTest::SendPduInd(uint16_t rnti, uint8_t lc_id, const std::vector<uint8_t>& pdu,
                          uint8_t is_reest) {
    rlc_pdcp_pdu_ind_t ind{};
    ind.rnti = rnti;
    ind.lc_id = lc_id;
    ind.is_reest = is_reest;
    ind.pdu_leng = static_cast<uint16_t>(pdu.size());
    Send(RLC_PDCP_PDU_IND, ind, pdu, 0);
}

void PdcpTest::SendPduCnf(uint16_t rnti, uint8_t lc_id, uint8_t sn, uint8_t result,
                          uint8_t never_sent) {
    rlc_pdcp_pdu_cnf_t cnf{};
    cnf.rnti = rnti;
    cnf.lc_id = lc_id;
    cnf.pdcp_sn = sn;
    cnf.result = result;
    // A confirmed PDU did go out, so the flag is sent as 0 on success even though the parameter
    // defaults to 1.
    cnf.never_sent = result != 0 ? never_sent : 0;
    Send(RLC_PDCP_PDU_CNF, cnf);
}

PdcpEntity* PdcpTest::Entity(uint16_t rnti, uint8_t lc) {
    return Pdcp::EntityOf(pdcp_->SearchRntiContext(rnti, 0, 0, __func__, __LINE__), lc);
}

// Values wrap after 255: Bytes(4, 254) gives 254, 255, 0, 1.
std::vector<uint8_t> PdcpTest::Bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(first + i);
    return v;
}
