/*
 * Supplies the surroundings the RLC tests run in: a fresh Rlc instance whose MAC, PDCP and RRC
 * ports are recording tasks, plus helpers that build blocks, take grants, advance timers and run
 * the task. SetUp notes the free pool counts and TearDown compares them once the instance and all
 * queues are emptied, so a test must release each block it takes out of a queue. Separate helpers
 * use up the block pool to create a shortage and collect log text.
 */
#include "rlc_test_support.h"

#include <string.h>

#include <mutex>

#include "mw_hooks.h"
#include "mw_msg_queue.h"
#include "mw_timer.h"
#include "rlc_entity.h"

namespace {
// The log hook is a plain function, so the captured text has to be global. Only one
// RlcOutputCapture should live at a time, since a second clears the text and the first to end
// detaches the hook for both.
std::mutex g_capture_mutex;
std::string g_capture_text;

int record_text(const char* text, int length) {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    g_capture_text.append(text, static_cast<size_t>(length));
    return 1;
}
}  // namespace

// Hands the blocks over to the caller, who must release them. The pointer is reset before each
// Getq so that a call that sets nothing ends the loop instead of adding the same block twice.
std::vector<MwMsgBlock*> RlcRecordingTask::TakeAll() {
    std::vector<MwMsgBlock*> out;
    MwMsgBlock* mblk = nullptr;
    while (Getq(mblk) >= 0 && mblk != nullptr) {
        out.push_back(mblk);
        mblk = nullptr;
    }
    return out;
}

int RlcRecordingTask::Drain() {
    int n = 0;
    for (MwMsgBlock* m : TakeAll()) {
        m->Release();
        n++;
    }
    return n;
}

uint32_t RlcRecordingTask::Count() {
    return GetQueue() != nullptr ? GetQueue()->message_count() : 0;
}

// Takes all free blocks but keep: with 100 free and keep 3 it holds 97. If keep is not below the
// free count, it takes none.
RlcBlockHoard::RlcBlockHoard(size_t keep) {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    const uint32_t free_now = pool->FreeMsgBlocks();
    held_.reserve(free_now);
    for (uint32_t i = keep; i < free_now; i++) {
        MwMsgBlock* m = pool->Assign(__func__, __LINE__, MDB_ALLOC, 0, true);
        if (m == nullptr)
            break;
        held_.push_back(m);
    }
}

// The list is cleared after the release, so a second call does nothing.
void RlcBlockHoard::Free() {
    for (MwMsgBlock* m : held_)
        m->Release();
    held_.clear();
}

RlcOutputCapture::RlcOutputCapture() {
    // Emptied before the hook is attached, so that no line logged from then on is lost.
    Clear();
    mw_attach_log_ring(&record_text);
}

RlcOutputCapture::~RlcOutputCapture() {
    mw_attach_log_ring(nullptr);
}

std::string RlcOutputCapture::Text() {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    return g_capture_text;
}

void RlcOutputCapture::Clear() {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    g_capture_text.clear();
}

RlcPoolCounts RlcPoolCounts::Now() {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    return RlcPoolCounts{pool->FreeMsgBlocks(), pool->FreeDataBlocks(MDB_ALLOC)};
}

void RlcTest::SetUp() {
    // Counted before the instance exists, so whatever the instance takes from the pools must be
    // back by the end of TearDown.
    start_ = RlcPoolCounts::Now();
    rlc_ = *Rlc::Instance();
    rlc_->RegisterPrintMask();
    RlcPorts ports;
    ports.mac_task = &mac_;
    ports.pdcp_task = &pdcp_;
    ports.rrc_task = &rrc_;
    ports.phy_mutex = &phy_mutex_;
    rlc_->SetPorts(ports);
}

void RlcTest::TearDown() {
    // Blocks still queued to the task itself.
    MwMsgBlock* mblk = nullptr;
    while (rlc_->Getq(mblk) >= 0 && mblk != nullptr) {
        mblk->Release();
        mblk = nullptr;
    }
    // The recording tasks are drained only after this, so that messages sent to them during the
    // release are freed too before the counts are compared.
    Rlc::ReleaseInstance();
    mac_.Drain();
    pdcp_.Drain();
    rrc_.Drain();
    const RlcPoolCounts end = RlcPoolCounts::Now();
    EXPECT_EQ(end.msgBlocks, start_.msgBlocks) << "message blocks leaked";
    EXPECT_EQ(end.allocData, start_.allocData) << "data blocks leaked";
}

RlcRntiContext* RlcTest::AddContext(uint16_t rnti, uint8_t link) {
    auto* ctxt = new RlcRntiContext();
    ctxt->rnti = rnti;
    ctxt->link = link;
    EXPECT_EQ(rlc_->AddRntiContext(ctxt), 0);
    return ctxt;
}

// The slot is overwritten without a look at what it held, so call this once per lcid of a context,
// with lcid below RLC_MAX_BUFF_STAT_LCID.
RlcLcidBufferStat* RlcTest::AddBuffStat(RlcRntiContext* ctxt, uint8_t lcid) {
    auto* stat = new RlcLcidBufferStat();
    stat->lc_id = lcid;
    stat->lcg = ctxt->lcg_of(lcid);
    ctxt->pbuff_stat[lcid] = stat;
    return stat;
}

MwMsgBlock* RlcTest::MakeBlock(const std::vector<uint8_t>& data, uint16_t id, int32_t param_size) {
    // The 4 extra bytes mean that a block without data still asks for a data area.
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(
        __func__, __LINE__, MDB_ALLOC, static_cast<int32_t>(data.size()) + 4, true);
    EXPECT_NE(mblk, nullptr);
    if (mblk == nullptr)
        return nullptr;
    if (!data.empty())
        memcpy(mblk->wr_ptr(), data.data(), data.size());
    // Moves the write pointer past the copied bytes; memcpy alone would leave the block's length
    // unchanged.
    mblk->wr_ptr(static_cast<int32_t>(data.size()));
    mblk->SetMsgID(id);
    if (param_size > 0) {
        void* p = mblk->AllocParam(param_size, __func__, __LINE__);
        EXPECT_NE(p, nullptr);
        if (p != nullptr)
            memset(p, 0, static_cast<size_t>(param_size));
    }
    return mblk;
}

// Adds up the per-channel counters afresh and compares them with the group totals the context
// keeps, so a booking made in only one of the two places shows up. Each channel's own total must
// also equal control plus retransmission plus new data.
void RlcTest::ExpectGroupSums(RlcRntiContext* ctxt) {
    struct Sum {
        uint32_t ccnt = 0, csize = 0, scnt = 0, ssize = 0;
    } on_demand, bcch;
    for (int lcid = 0; lcid < RLC_MAX_BUFF_STAT_LCID; lcid++) {
        RlcLcidBufferStat* s = ctxt->pbuff_stat[lcid];
        if (s == nullptr)
            continue;
        // Channels 0 to 3 belong to the on-demand group and the rest to the BCCH group. One new
        // SDU of 100 bytes on lcid 1 and one retransmission of 40 on lcid 3 must give
        // lcg_on_demand a count of 2 and a size of 140.
        Sum& sum = lcid < 4 ? on_demand : bcch;
        sum.ccnt += s->get_control_pdu_count();
        sum.csize += s->get_control_pdu_size();
        sum.scnt += s->get_retx_sdu_count() + s->get_newtx_sdu_count();
        sum.ssize += s->get_retx_sdu_size() + s->get_newtx_sdu_size();
        EXPECT_EQ(s->get_all_sdu_count(),
                  s->get_control_pdu_count() + s->get_retx_sdu_count() + s->get_newtx_sdu_count())
            << "lcid " << lcid;
        EXPECT_EQ(s->get_all_sdu_size(),
                  s->get_control_pdu_size() + s->get_retx_sdu_size() + s->get_newtx_sdu_size())
            << "lcid " << lcid;
    }
    EXPECT_EQ(ctxt->lcg_on_demand.control_cnt, on_demand.ccnt);
    EXPECT_EQ(ctxt->lcg_on_demand.control_size, on_demand.csize);
    EXPECT_EQ(ctxt->lcg_on_demand.sdu_cnt, on_demand.scnt);
    EXPECT_EQ(ctxt->lcg_on_demand.sdu_size, on_demand.ssize);
    EXPECT_EQ(ctxt->lcg_bcch.control_cnt, bcch.ccnt);
    EXPECT_EQ(ctxt->lcg_bcch.control_size, bcch.csize);
    EXPECT_EQ(ctxt->lcg_bcch.sdu_cnt, bcch.scnt);
    EXPECT_EQ(ctxt->lcg_bcch.sdu_size, bcch.ssize);
}

// Copies the unread bytes and leaves the block with the caller, still to be released.
std::vector<uint8_t> RlcTest::DataOf(MwMsgBlock* mblk) {
    if (mblk == nullptr || mblk->Length() <= 0)
        return {};
    return std::vector<uint8_t>(mblk->rd_ptr(), mblk->rd_ptr() + mblk->Length());
}

// Values wrap after 255: 8 bytes from 250 run 250 to 255, then 0 and 1.
std::vector<uint8_t> RlcTest::Bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(first + i);
    return v;
}

std::vector<uint8_t> RlcTest::GrantOf(RlcRntiContext* ctxt, uint16_t tb_size, uint32_t* remained) {
    constexpr uint8_t kGuard = 0xEE;
    constexpr size_t kGuardBytes = 16;
    mac_rlc_get_mpdu_req_t req = {};
    req.rnti = ctxt->rnti;
    req.tb_size = tb_size;
    req.lc_id = 3;
    // The task is told only tb_size, so a write beyond the grant changes a guard byte and not
    // foreign memory, as long as it stays within 16 bytes.
    std::vector<uint8_t> buff(tb_size + kGuardBytes, kGuard);
    const int16_t len = rlc_->GetMacPDU(&req, buff.data(), tb_size, remained);
    EXPECT_GE(len, 0);
    EXPECT_LE(len, tb_size);
    for (size_t i = tb_size; i < buff.size(); i++)
        EXPECT_EQ(buff[i], kGuard) << "written past the grant at " << i;
    buff.resize(len > 0 ? static_cast<size_t>(len) : 0);
    // Taking a grant changes the buffer status, so the group totals are checked after each one, an
    // empty one included.
    ExpectGroupSums(ctxt);
    return buff;
}

std::vector<uint8_t> RlcTest::Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Only advances the timers; anything an expiry queues to the RLC task waits until the task is run,
// for example by ServeAll.
void RlcTest::Ticks(int n) {
    for (int i = 0; i < n; i++)
        MwTimer::Instance()->Tick();
}

// Runs until Service returns non-zero, so messages the task queues to itself meanwhile are served
// and counted as well.
int RlcTest::ServeAll() {
    int n = 0;
    while (rlc_->Service() == 0)
        n++;
    return n;
}
