/*
 * Drives AM entities in tests: it feeds them SDUs, grants and uplink PDUs, and turns what comes
 * out into parsed values. SetUp records allocation and timer counts, and TearDown compares against
 * them once the context is deleted, so each test also checks for leaks. Message blocks go to the
 * entities through their normal entry points, while the tasks around RLC are recorders whose
 * messages the helpers take and release.
 */
#include "rlc_am_fixture.h"

#include <string.h>

#include <new>

#include "mac_pdu_parser.h"
#include "mw_timer.h"
#include "pdcp_msg.h"
#include "rlc_grant_pipe.h"
#include "rlc_msg.h"

void RlcAmTest::SetUp() {
    // The base comes first, and the counts are taken before the context is added, so that whatever
    // the context allocates must be returned by the time it is deleted.
    RlcTest::SetUp();
    tp_start_ = mw_alloc_outstanding(MW_ALLOC_TP);
    rp_start_ = mw_alloc_outstanding(MW_ALLOC_RP);
    d_start_ = mw_alloc_outstanding(MW_ALLOC_DYNAMIC);
    timer_start_ = MwTimer::Instance()->GetEntryCount();
    ctxt_ = AddContext(0x41);
}

// Can be called by a test ahead of TearDown: ctxt_ is cleared afterwards, which turns the second
// call into a no-op.
void RlcAmTest::DeleteContext() {
    if (ctxt_ == nullptr)
        return;
    EXPECT_EQ(rlc_->DeleteRntiContext(ctxt_->rnti, ctxt_->link), 0);
    ctxt_ = nullptr;
}

void RlcAmTest::TearDown() {
    DeleteContext();
    EXPECT_EQ(rlc_->m_pool_tx_pdu_seg->GetCount(), 0) << "elements left out";
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_TP), tp_start_) << "PDU buffers left out";
    EXPECT_EQ(rlc_->m_pool_rx_pdu_seg->GetCount(), 0) << "receive elements left out";
    EXPECT_EQ(rlc_->m_rx_pdu_chunk_pool->GetCount(), 0) << "receive block records left out";
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_RP), rp_start_) << "receive records left out";
    EXPECT_EQ(MwTimer::Instance()->GetEntryCount(), timer_start_) << "timers left running";
    // Messages still queued at the recorders hold dynamic memory, so they are drained before that
    // count is compared.
    mac_.Drain();
    pdcp_.Drain();
    rrc_.Drain();
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), d_start_) << "SDUs or NACK records left";
    RlcTest::TearDown();
}

rlc_am_config_t RlcAmTest::Config(uint32_t poll_pdu, uint32_t poll_byte,
                                  uint32_t t_poll_retransmit) {
    rlc_am_config_t c = {};
    c.t_poll_retransmit = t_poll_retransmit;
    c.poll_pdu = poll_pdu;
    c.poll_byte = poll_byte;
    c.max_retx_threshold = 8;
    // With t_reordering and t_status_prohibit at 0 here, a test that needs either timer sets it in
    // the returned copy.
    c.t_reordering = 0;
    c.t_status_prohibit = 0;
    return c;
}

RlcAm* RlcAmTest::AddAm(uint8_t lcid, const rlc_am_config_t& config, RlcRntiContext* ctxt) {
    RlcAm* am = AddEntity<RlcAm>(ctxt != nullptr ? ctxt : ctxt_, lcid, rlc_config_type_am);
    // As the configuration handler books it; the context's release books it out.
    s_new(am, sizeof(RlcAm), __func__, __LINE__);
    am->config = config;
    return am;
}

// Addresses the request with the rnti of ctxt_, so am should belong to that context. Being void,
// it can use ASSERT, which leaves the function at once if no block could be made.
void RlcAmTest::Send(RlcAm* am, const std::vector<uint8_t>& sdu, uint16_t report_msg_type) {
    MwMsgBlock* mblk = MakeBlock(sdu, PDCP_RLC_PDU_REQ, sizeof(pdcp_rlc_pdu_req_t));
    ASSERT_NE(mblk, nullptr);
    auto* req = static_cast<pdcp_rlc_pdu_req_t*>(mblk->GetParam());
    req->rnti = ctxt_->rnti;
    req->lc_id = am->ctxt_id;
    req->eb_id = 5;
    req->pdu_leng = static_cast<uint16_t>(sdu.size());
    req->report_msg_type = report_msg_type;
    am->rcv_pdu_req(mblk);
}

std::vector<ParsedMacElem> RlcAmTest::GrantPdus(uint16_t tb_size) {
    const std::vector<uint8_t> mpdu = GrantOf(ctxt_, tb_size);
    // No output for the grant is a valid outcome and gives an empty list without a test failure. A
    // PDU that does not parse fails the test and also yields an empty list.
    if (mpdu.empty())
        return {};
    ParsedMacPdu parsed = parse_mac_pdu(mpdu.data(), static_cast<int>(mpdu.size()));
    EXPECT_TRUE(parsed.ok) << parsed.error;
    return parsed.sdus;
}

std::vector<ParsedAmdPdu> RlcAmTest::Grant(uint16_t tb_size, uint8_t lcid) {
    std::vector<ParsedAmdPdu> out;
    for (const ParsedMacElem& e : GrantPdus(tb_size)) {
        // One MAC PDU can carry several logical channels; those of other lcids are dropped before
        // the AMD parser sees them.
        if (e.lcid != lcid)
            continue;
        out.push_back(parse_amd_pdu(e.bytes));
        EXPECT_TRUE(out.back().ok) << out.back().error;
    }
    return out;
}

void RlcAmTest::QueueRetx(RlcAm* am, uint16_t sn, uint16_t offset_exist, uint16_t so_start,
                          uint16_t so_end) {
    ASSERT_TRUE(am->queue_retx(sn, offset_exist, so_start, so_end));
}

// Recomputes bytes and entries from the retransmission queue itself and compares them with the
// running totals in buf_stat, which shows a booking missed on either side.
void RlcAmTest::ExpectRetxBooked(RlcAm* am) {
    uint32_t retx = 0;
    for (rlc_retx_info_t* it = am->retx_pdu_q.first(); it != nullptr;
         it = RlcRetxQueue::next_of(it))
        retx += am->get_retx_info_size(it);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_size(), retx);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_count(), am->retx_pdu_q.size);
}

void RlcAmTest::ExpectOwed(RlcAm* am) {
    uint32_t bytes = 0, sdus = 0;
    for (rlc_sdu_buff_t* s = am->tx_sdu_q.first(); s != nullptr; s = RlcSduQueue::next_of(s)) {
        // sdu_pos marks how far the SDU has been taken: with leng 100 and sdu_pos 40 bytes in, 60
        // are owed. An SDU taken whole may still be in the queue and then adds neither bytes nor
        // count.
        const uint32_t untaken = s->leng - static_cast<uint32_t>(s->sdu_pos - s->sdu);
        bytes += untaken;
        sdus += untaken > 0 ? 1 : 0;
    }
    EXPECT_EQ(am->buf_stat->get_newtx_sdu_size(), bytes);
    EXPECT_EQ(am->buf_stat->get_newtx_sdu_count(), sdus);
    ExpectRetxBooked(am);
}

std::vector<uint16_t> RlcAmTest::TakeIds(RlcRecordingTask& task) {
    std::vector<uint16_t> ids;
    for (MwMsgBlock* m : task.TakeAll()) {
        ids.push_back(static_cast<uint16_t>(m->GetMsgID()));
        m->Release();
    }
    return ids;
}

// One round in a fixed order: a's PDUs reach b before b is granted, so b's answer can already
// reflect them, and one tick passes at the end. Without a_granted, a sends nothing new, but
// whatever its pipe has due is still delivered.
void RlcAmTest::ExchangeRound(RlcGrantPipe& a_to_b, RlcGrantPipe& b_to_a, RlcRntiContext* b,
                              bool a_granted) {
    if (a_granted)
        a_to_b.Round();
    // A free_blocks of 0 in the pipe's PDU means no shortage, which Uplink expects as -1.
    for (const RlcPipePdu& pdu : a_to_b.Deliver())
        Uplink(b, pdu.lcid, pdu.bytes, pdu.free_blocks != 0 ? pdu.free_blocks : -1);
    b_to_a.Round();
    for (const RlcPipePdu& pdu : b_to_a.Deliver())
        Uplink(ctxt_, pdu.lcid, pdu.bytes, pdu.free_blocks != 0 ? pdu.free_blocks : -1);
    Expire(1);
}

void RlcAmTest::Uplink(RlcRntiContext* ctxt, uint8_t lcid, const std::vector<uint8_t>& pdu,
                       int free_blocks) {
    // Made before any blocks are hoarded, so that the shortage cannot hit the test's own message.
    MwMsgBlock* mblk = MakeBlock(pdu, MAC_RLC_PDU_IND, sizeof(mac_rlc_pdu_ind_t));
    ASSERT_NE(mblk, nullptr);
    auto* ind = static_cast<mac_rlc_pdu_ind_t*>(mblk->GetParam());
    ind->rnti = ctxt->rnti;
    ind->link = ctxt->link;
    ind->lc_type = lcid == 1 ? 2 : 3;
    ind->lc_id = lcid;
    ind->pdu_leng = static_cast<uint16_t>(pdu.size());
    if (free_blocks < 0) {
        rlc_->ProcessMblk(mblk);
        return;
    }
    // Its own block is one of those free as it arrives.
    RlcBlockHoard hoard(free_blocks > 0 ? static_cast<size_t>(free_blocks - 1) : 0);
    rlc_->ProcessMblk(mblk);
}

std::vector<RlcAmTest::PdcpEvent> RlcAmTest::TakePdcp() {
    std::vector<PdcpEvent> out;
    for (MwMsgBlock* mblk : pdcp_.TakeAll()) {
        // Starts with zeros, so an event of another message type keeps its id and nothing else.
        PdcpEvent e{static_cast<uint16_t>(mblk->GetMsgID()), 0, 0, 0, 0, {}};
        if (e.id == RLC_PDCP_PDU_IND) {
            auto* ind = static_cast<rlc_pdcp_pdu_ind_t*>(mblk->GetParam());
            e.rnti = ind->rnti;
            e.lcid = ind->lc_id;
            e.data = DataOf(mblk);
            e.is_reest = ind->is_reest;
        } else if (e.id == RLC_PDCP_PDU_CNF) {
            auto* cnf = static_cast<rlc_pdcp_pdu_cnf_t*>(mblk->GetParam());
            e.rnti = cnf->rnti;
            e.lcid = cnf->lc_id;
            e.pdcp_sn = cnf->pdcp_sn;
            e.result = cnf->result;
        }
        out.push_back(std::move(e));
        // Released only after the fields and data have been read from the block.
        mblk->Release();
    }
    return out;
}

std::vector<std::vector<uint8_t>> RlcAmTest::SdusOf(const std::vector<PdcpEvent>& events,
                                                    uint8_t lcid) {
    std::vector<std::vector<uint8_t>> out;
    for (const PdcpEvent& e : events)
        if (e.id == RLC_PDCP_PDU_IND && e.lcid == lcid)
            out.push_back(e.data);
    return out;
}

// Ticks alone is not enough: the tasks must be served afterwards for the work the timers queued to
// be done.
void RlcAmTest::Expire(int ticks) {
    Ticks(ticks);
    ServeAll();
}

std::vector<uint8_t> RlcAmTest::StatusPdu(uint16_t ack_sn,
                                          const std::vector<rlc_am_status_pdu_nack_info_t>& nacks) {
    rlc_am_status_pdu_info_t info = {};
    info.ack_sn = ack_sn;
    for (const rlc_am_status_pdu_nack_info_t& n : nacks)
        info.nack[info.nack_cnt++] = n;
    std::vector<uint8_t> out(1024);
    // Cuts the buffer to the length written: no NACKs give 2 bytes, one without offsets 4.
    out.resize(static_cast<size_t>(rlc_status_pdu_write(out.data(), 1024, &info)));
    return out;
}
