/*
 * Queues SDUs on an AM entity, gives it grants of chosen sizes and checks the RLC PDUs parsed
 * back, along with the state variables VT(A), VT(S) and POLL_SN, the buffer bookings and the poll
 * timer. A grant runs in two steps: get_pdu_leng_list_item__newtx plans a PDU, then make_pdu
 * writes it, and it is the writing that moves the SDU position, VT(S) and the bookings. Some tests
 * call those two steps directly, after resetting the plan pools themselves. Grant sizes are picked
 * so that the payload comes out round: tb_for(102) leaves 100 data bytes after the two-byte fixed
 * header.
 */
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <vector>

#include "mw_timer.h"
#include "rlc_am.h"
#include "support/rlc_am_fixture.h"

namespace {

// The MAC PDU of a single RLC PDU of n bytes: its one-byte subheader (no L field) and the PDU.
uint16_t tb_for(int rlc_pdu_leng) {
    return static_cast<uint16_t>(rlc_pdu_leng + 1);
}

class RlcAmTxTest : public RlcAmTest {};

// ---- life ----

TEST_F(RlcAmTxTest, NewEntityStartsAtItsInitialState) {
    RlcAm* am = AddAm(3);
    EXPECT_EQ(am->_vta, 0);
    EXPECT_EQ(am->_vts, 0);
    // VT(MS) is VT(A) plus a window of 32, half of the 64 sequence numbers, so a receiver can tell
    // a new PDU from a repeated one.
    EXPECT_EQ(am->_vtms, 32);
    EXPECT_EQ(am->_vrx, -1);
    EXPECT_EQ(am->_poll_sn, -1);
    EXPECT_EQ(am->_poll_retx_timer, nullptr);
    for (int sn = 0; sn < 64; sn++) {
        EXPECT_EQ(am->ptx_pdu_buff[sn], nullptr);
        EXPECT_EQ(am->prx_pdu_buff[sn], nullptr);
    }
}

TEST_F(RlcAmTxTest, DeletedEntityGivesBackSdusPdusEntriesAndTimers) {
    // A poll is due after every second PDU and the byte threshold is out of reach, so the four
    // grants below are sure to start the poll timer.
    RlcAm* am = AddAm(3, Config(2, 100000, 500));
    for (int i = 0; i < 5; i++)
        Send(am, Bytes(150, static_cast<uint8_t>(i)));
    // At most 400 of the 750 queued bytes leave, so deletion meets untouched and part-sent SDUs as
    // well as PDUs still waiting for an acknowledgement.
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(Grant(tb_for(102)).size(), 1u);
    QueueRetx(am, 1);
    QueueRetx(am, 2, 1, 10, 40);
    ASSERT_NE(am->_poll_retx_timer, nullptr);
    // These two checks prove that segment entries and pooled memory are really in use; without
    // them the deletion could pass with nothing to give back.
    EXPECT_GT(rlc_->m_pool_tx_pdu_seg->GetCount(), 0);
    EXPECT_GT(mw_alloc_outstanding(MW_ALLOC_TP), 0u);
    DeleteContext();
    EXPECT_EQ(ctxt_, nullptr);
    // A poll timer left running shows up only when it expires and posts to the RLC queue, so time
    // has to run on after the deletion.
    Ticks(40);
    EXPECT_EQ(rlc_->GetQueue()->message_count(), 0) << "a stopped timer fired";
}

// ---- new PDUs: planning, writing, framing ----

// A request whose record claims more than its block holds is dropped; the SDU's PDCP sequence
// number (the first byte the block holds) goes back to PDCP as a discard's does, so that
// PDCP's window moves on. An empty block carries no number.
TEST_F(RlcAmTxTest, ADroppedRequestGivesPdcpItsSequenceNumberBack) {
    RlcAm* am = AddAm(3);
    const struct {
        std::vector<uint8_t> held;
        uint16_t claimed;
        // In the first case three bytes are held and nine claimed, and the first byte, 0x17, comes
        // back as the number. The second case claims less than it holds: a length of 0 is dropped
        // too and still gives 0x18 back.
        int sn;  // -1: nothing back
    } cases[] = {{{0x17, 1, 2}, 9, 0x17}, {{0x18}, 0, 0x18}, {{}, 4, -1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sn);
        MwMsgBlock* mblk = MakeBlock(k.held, PDCP_RLC_PDU_REQ, sizeof(pdcp_rlc_pdu_req_t));
        ASSERT_NE(mblk, nullptr);
        auto* req = static_cast<pdcp_rlc_pdu_req_t*>(mblk->GetParam());
        req->rnti = ctxt_->rnti;
        req->lc_id = 3;
        req->pdu_leng = k.claimed;
        am->rcv_pdu_req(mblk);
        EXPECT_EQ(am->GetTxSduCount(), 0u);
        // Taking the events also empties the record, which is why each case can expect exactly its
        // own confirmation although the cases share one entity.
        const std::vector<PdcpEvent> events = TakePdcp();
        if (k.sn < 0) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].id, RLC_PDCP_PDU_CNF);
        EXPECT_EQ(events[0].pdcp_sn, k.sn);
        EXPECT_EQ(events[0].result, RLC_REPORT_DISCARDTIMEOUT);
    }
}

TEST_F(RlcAmTxTest, PlannedButUnwrittenPduMovesNothing) {
    RlcAm* am = AddAm(3);
    Send(am, Bytes(300, 1));
    rlc_sdu_buff_t* sdu = am->tx_sdu_q.first();
    // The booking is noted before planning because it counts payload still to be sent; a plan that
    // was never written must leave it as it is.
    const uint32_t booked = am->buf_stat->get_newtx_sdu_size();
    RlcPduList list;
    uint16_t left = 0;
    int8_t reason = 0;
    // Planning is called here without Grant, so the test itself empties the two pools that the
    // plan's items come from.
    rlc_->m_iPoolRlcLengList->reset();
    rlc_->m_ipool_amd_pdu_param->reset();
    ctxt_->newtxMutex->Lock();
    // The room offered includes the one-byte MAC subheader: 101 leaves an RLC PDU of 100 bytes,
    // that is 2 of header and 98 of data, with nothing left over.
    EXPECT_EQ(am->get_pdu_leng_list_item__newtx(&list, 101, &left, &reason), 100);
    ctxt_->newtxMutex->UnLock();
    EXPECT_EQ(left, 0);
    EXPECT_EQ(list.size, 1u);
    // The buffer of VT(S) exists from the plan; nothing else moved.
    ASSERT_NE(am->ptx_pdu_buff[0], nullptr);
    EXPECT_EQ(am->ptx_pdu_buff[0]->use, 1);
    EXPECT_EQ(sdu->sdu_pos, sdu->sdu);
    EXPECT_EQ(am->_vts, 0);
    EXPECT_EQ(am->buf_stat->get_newtx_sdu_size(), booked);

    // The next grant plans the same bytes again and writes them.
    std::vector<ParsedAmdPdu> pdus = Grant(tb_for(102));
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(pdus[0].sn, 0);
    EXPECT_EQ(pdus[0].data, Bytes(100, 1));
    EXPECT_EQ(sdu->sdu_pos, sdu->sdu + 100);
    EXPECT_EQ(am->_vts, 1);
    EXPECT_EQ(am->buf_stat->get_newtx_sdu_size(), booked - 100);
}

TEST_F(RlcAmTxTest, PduThatNoLongerFitsIsNotWritten) {
    RlcAm* am = AddAm(3);
    Send(am, Bytes(50, 1));
    RlcPduList list;
    uint16_t left = 0;
    int8_t reason = 0;
    rlc_->m_iPoolRlcLengList->reset();
    rlc_->m_ipool_amd_pdu_param->reset();
    // The plan takes what the data needs, not what is offered: 50 bytes and a two-byte header out
    // of a room of 200.
    ASSERT_EQ(am->get_pdu_leng_list_item__newtx(&list, 200, &left, &reason), 52);
    uint8_t buff[64];
    // The last argument is the room at writing time. One byte short, make_pdu returns 0 before
    // touching VT(S) or the SDU position, and so the same plan item can be written by the next
    // call.
    EXPECT_EQ(am->make_pdu(list.first(), buff, 51), 0);
    EXPECT_EQ(am->_vts, 0);
    EXPECT_EQ(am->tx_sdu_q.first()->sdu_pos, am->tx_sdu_q.first()->sdu);
    EXPECT_EQ(am->make_pdu(list.first(), buff, 52), 52);
    EXPECT_EQ(am->_vts, 1);
}

TEST_F(RlcAmTxTest, ElementsPackLiFieldsWithPaddingAndFraming) {
    struct Case {
        const char* name;
        std::vector<size_t> sdus;
        int room;                       // RLC PDU room
        std::vector<uint8_t> head;      // fixed header and E/LI part
        std::vector<uint16_t> data_of;  // bytes of each element
    };
    // The first header byte holds D/C, RF, P, two FI bits, E and the top two SN bits: 0xAC is 1 0
    // 1 01 1 00. After the SN byte come 12-bit groups of one E bit and an 11-bit length, and the
    // last element has none. Lengths 5 and 6 pack as 805 006, which is 80 50 06; an odd count is
    // filled with four zero bits, so one length takes 2 bytes and three take 5.
    const Case cases[] = {
        // 5 + 10 in 11: one LI, 5 bytes and 2 of the second SDU; FI 01.
        {"two elements, one LI", {5, 10}, 11, {0xAC, 0x00, 0x00, 0x50}, {5, 2}},
        {"three elements, two LIs",
         {5, 6, 7},
         2 + 3 + 18,
         {0xA4, 0x00, 0x80, 0x50, 0x06},
         {5, 6, 7}},
        {"four elements, three LIs with padding",
         {1, 2, 3, 4},
         2 + 5 + 10,
         {0xA4, 0x00, 0x80, 0x18, 0x02, 0x00, 0x30},
         {1, 2, 3, 4}},
        {"one element, no LI", {9}, 11, {0xA0, 0x00}, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddAm(3);
        RlcAm* am = static_cast<RlcAm*>(ctxt_->entity[3]);
        // SDU contents start 40 apart and are at most 10 bytes long, so no byte value occurs in
        // two SDUs and a mix-up between elements shows in the data.
        uint8_t first = 1;
        std::vector<uint8_t> all;
        for (size_t n : c.sdus) {
            const std::vector<uint8_t> sdu = Bytes(n, first);
            all.insert(all.end(), sdu.begin(), sdu.end());
            Send(am, sdu);
            first = static_cast<uint8_t>(first + 40);
        }
        const std::vector<ParsedMacElem> pdus = GrantPdus(tb_for(c.room));
        ASSERT_EQ(pdus.size(), 1u);
        const std::vector<uint8_t>& raw = pdus[0].bytes;
        ASSERT_GE(raw.size(), c.head.size());
        EXPECT_EQ(std::vector<uint8_t>(raw.begin(),
                                       raw.begin() + static_cast<std::ptrdiff_t>(c.head.size())),
                  c.head);
        const ParsedAmdPdu p = parse_amd_pdu(raw);
        ASSERT_TRUE(p.ok) << p.error;
        ASSERT_EQ(p.elems.size(), c.data_of.size());
        for (size_t i = 0; i < c.data_of.size(); i++)
            EXPECT_EQ(p.elems[i].size(), c.data_of[i]) << "element " << i;
        // Comparing with a prefix covers the cut case too: there the PDU carries 7 of the 15
        // queued bytes.
        EXPECT_EQ(p.data,
                  std::vector<uint8_t>(all.begin(),
                                       all.begin() + static_cast<std::ptrdiff_t>(p.data.size())));
        // Remove the entity for the next case; the context's release books it out.
        DeleteContext();
        // A fresh context restarts the sequence at SN 0, which the expected header bytes of each
        // case rely on.
        ctxt_ = AddContext(0x41);
    }
}

TEST_F(RlcAmTxTest, SduBegunInEarlierPduStartsWithFiFirstBit) {
    RlcAm* am = AddAm(3);
    Send(am, Bytes(5, 1));
    Send(am, Bytes(10, 50));
    std::vector<ParsedAmdPdu> a = Grant(tb_for(11));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].fi, 1);
    std::vector<ParsedAmdPdu> b = Grant(tb_for(20));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].sn, 1);
    // FI is binary 10: the first byte continues an SDU and the last byte ends one. The first PDU
    // took 2 of the 10 bytes, so the remaining 8 go here.
    EXPECT_EQ(b[0].fi, 2);
    const std::vector<uint8_t> second = Bytes(10, 50);
    EXPECT_EQ(b[0].data, std::vector<uint8_t>(second.begin() + 2, second.end()));
    EXPECT_EQ(am->buf_stat->get_newtx_sdu_size(), 0u);
    EXPECT_EQ(am->buf_stat->get_newtx_sdu_count(), 0u);
}

TEST_F(RlcAmTxTest, SnRunsModulo64InTheTenBitField) {
    RlcAm* am = AddAm(3);
    // VT(A) is moved along with VT(S), so that the sequence wraps with two PDUs outstanding. The
    // 40 bytes then make four PDUs of 10, numbered 62, 63, 0 and 1.
    am->_vta = 60;
    am->_vts = 62;
    Send(am, Bytes(40, 1));
    std::vector<uint16_t> sns;
    for (int i = 0; i < 4; i++) {
        std::vector<ParsedAmdPdu> p = Grant(tb_for(12));
        ASSERT_EQ(p.size(), 1u);
        sns.push_back(p[0].sn);
    }
    EXPECT_EQ(sns, (std::vector<uint16_t>{62, 63, 0, 1}));
    EXPECT_EQ(am->_vts, 2);
}

// An element longer than an LI field can carry ends its PDU, whatever room is left.
TEST_F(RlcAmTxTest, ElementLongerThanAnLiFieldEndsItsPdu) {
    RlcAm* am = AddAm(3);
    const std::vector<uint8_t> a = Bytes(2051, 3), b = Bytes(2051, 77);
    Send(am, a);
    Send(am, b);
    // The grant leaves 3025 bytes after both headers, enough for the first SDU and part of the
    // second. Adding the second would need a length field for the first, and 2051 does not fit in
    // 11 bits, whose largest value is 2047.
    std::vector<ParsedAmdPdu> first = Grant(3028);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].lis.empty());
    EXPECT_EQ(first[0].fi, 0);
    EXPECT_EQ(first[0].data, a);
    std::vector<ParsedAmdPdu> second = Grant(3028);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].data, b);
    EXPECT_EQ(am->buf_stat->get_newtx_sdu_size(), 0u);
}

// ---- polling ----

TEST_F(RlcAmTxTest, PollEveryPollPduAndWhenBuffersEmpty) {
    // The 1000 bytes make ten PDUs. The 4th and 8th poll by count; the 10th, SN 9, polls because
    // it takes the last byte, with just two PDUs counted since the previous poll.
    RlcAm* am = AddAm(3, Config(4));
    Send(am, Bytes(1000, 0));
    std::vector<int> polled;
    for (int i = 1; i <= 10; i++) {
        std::vector<ParsedAmdPdu> p = Grant(tb_for(102));
        ASSERT_EQ(p.size(), 1u);
        ASSERT_EQ(p[0].data.size(), 100u);
        if (p[0].p)
            polled.push_back(i);
    }
    EXPECT_EQ(polled, (std::vector<int>{4, 8, 10}));
    EXPECT_EQ(am->_poll_sn, 9);
}

TEST_F(RlcAmTxTest, PollByBytes) {
    // The byte threshold is given in units of 1024 and the PDU threshold is out of reach. Twelve
    // PDUs take 2400 of the 3000 bytes, so the empty-buffer rule cannot add a poll either.
    RlcAm* am = AddAm(3, Config(1000, 1));
    Send(am, Bytes(3000, 0));
    std::vector<int> polled;
    for (int i = 1; i <= 12; i++) {
        std::vector<ParsedAmdPdu> p = Grant(tb_for(202));
        ASSERT_EQ(p.size(), 1u);
        if (p[0].p)
            polled.push_back(i);
    }
    // 1024 bytes reached on the 6th PDU (1200), again on the 12th.
    EXPECT_EQ(polled, (std::vector<int>{6, 12}));
}

// Only the first queued SDU counts for "buffer empty": once it is wholly taken, every new PDU
// polls while nothing is queued for retransmission.
TEST_F(RlcAmTxTest, WhollyTakenFirstSduMakesEveryPduPoll) {
    RlcAm* am = AddAm(3);
    Send(am, Bytes(50, 0));
    Send(am, Bytes(500, 0));
    std::vector<ParsedAmdPdu> p = Grant(tb_for(52));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].p, 1);
    // These four PDUs take 400 of the second SDU's 500 bytes. New data is thus still waiting each
    // time, yet the first SDU, sent but not acknowledged, decides.
    for (int i = 0; i < 4; i++) {
        p = Grant(tb_for(102));
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].p, 1) << "pdu " << i;
    }
    // With data queued for retransmission a new PDU does not poll by this test, and the
    // retransmission that empties the queue does.
    QueueRetx(am, 0);
    EXPECT_EQ(am->is_poll_bit_need(100, rlc_pdu__data_type_newtx), 0);
    // Retransmissions leave the counters alone.
    const uint32_t pdus = am->pdu_without_poll, bytes = am->byte_without_poll;
    // PDU 0 carries 50 bytes. Sending 49 of them leaves a byte queued and needs no poll; sending
    // 50 empties the retransmission queue and does.
    EXPECT_EQ(am->is_poll_bit_need(49, rlc_pdu__data_type_retx), 0);
    EXPECT_EQ(am->is_poll_bit_need(50, rlc_pdu__data_type_retx), 1);
    EXPECT_EQ(am->pdu_without_poll, pdus);
    EXPECT_EQ(am->byte_without_poll, bytes);
}

TEST_F(RlcAmTxTest, WindowStallPollsAtVtaPlus31AndStopsAt32) {
    RlcAm* am = AddAm(3);
    Send(am, Bytes(1000, 0));
    for (int i = 0; i < 32; i++) {
        std::vector<ParsedAmdPdu> p = Grant(tb_for(12));
        ASSERT_EQ(p.size(), 1u);
        // SN 31 is the last one the window admits while VT(A) is 0. It has to ask for a status
        // report, since without an acknowledgement no further new PDU could go out to carry the
        // poll.
        EXPECT_EQ(p[0].p, i == 31 ? 1 : 0) << "sn " << i;
    }
    EXPECT_EQ(am->_vts, 32);
    EXPECT_TRUE(Grant(tb_for(12)).empty());
    EXPECT_EQ(am->_vts, 32);
    RlcPduList list;
    uint16_t left = 0;
    int8_t reason = 0;
    rlc_->m_iPoolRlcLengList->reset();
    rlc_->m_ipool_amd_pdu_param->reset();
    // The planner is asked directly to see why nothing came: 680 bytes are still queued, and the
    // reason names the window rather than a lack of data. No item is left on the list.
    EXPECT_EQ(am->get_pdu_leng_list_item__newtx(&list, 100, &left, &reason), 0);
    EXPECT_EQ(reason, MPDU_REASON_OUTOFWIN);
    EXPECT_EQ(list.size, 0u);
}

TEST_F(RlcAmTxTest, PollStartsTPollRetransmitCarryingPollSn) {
    RlcAm* am = AddAm(3, Config(2, 100000, 200));
    Send(am, Bytes(1000, 0));
    Grant(tb_for(102));
    EXPECT_EQ(am->_poll_retx_timer, nullptr);
    Grant(tb_for(102));
    EXPECT_EQ(am->_poll_sn, 1);
    MwTimerData* first = am->_poll_retx_timer;
    ASSERT_NE(first, nullptr);
    // The timer's parameters carry what its expiry needs to find the entity again: the RNTI, the
    // LCID and the POLL_SN it was started for.
    EXPECT_EQ(first->GetParam().val[0], ctxt_->rnti);
    EXPECT_EQ(first->GetParam().val[2], 3u);
    EXPECT_EQ(first->GetParam().val[3], 1u);
    EXPECT_EQ(am->_stat_poll_retx_start_cnt, 1);
    Grant(tb_for(102));
    Grant(tb_for(102));
    // Restarted with the new POLL_SN: the first instance was stopped.
    EXPECT_EQ(am->_poll_sn, 3);
    ASSERT_NE(am->_poll_retx_timer, nullptr);
    EXPECT_EQ(am->_poll_retx_timer->GetParam().val[3], 3u);
    EXPECT_EQ(am->_stat_poll_retx_start_cnt, 2);
    EXPECT_EQ(am->_stat_poll_retx_stop_cnt, 1);

    // A retransmission's poll carries VT(S)-1.
    am->set_poll(1);
    EXPECT_EQ(am->_poll_sn, 3);
    // With VT(S) at 0 the value VT(S)-1 has to wrap to 63; a plain subtraction would give -1,
    // which stands for no poll sent.
    am->_vts = 0;
    am->set_poll(1);
    EXPECT_EQ(am->_poll_sn, 63);
    EXPECT_EQ(am->pdu_without_poll, 0u);
}

TEST_F(RlcAmTxTest, SdusCountInTheirChannelsTimeLine) {
    // Exact counts are expected below, so both the interval counters and the running totals are
    // set up first.
    rlc_->init_time_line_stat_info_rlc();
    rlc_->init_time_line_stat_info_rlc_total();
    RlcAm* srb = AddAm(1);
    RlcAm* drb = AddAm(3);
    Send(srb, Bytes(10, 0));
    Send(drb, Bytes(10, 0));
    Send(drb, Bytes(10, 0));
    Grant(100, 3);
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_srb1.sdu_rcv_cnt, 1);
    EXPECT_EQ(rlc_->tl_stat_rlc.total_tx_srb1.sdu_rcv_cnt, 1);
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_drb1.sdu_rcv_cnt, 2);
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_srb1.pdu_snd_cnt, 1);
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_drb1.pdu_snd_cnt, 1);
    EXPECT_EQ(rlc_->tl_stat_rlc.total_tx_drb1.pdu_snd_cnt, 1);
    // The bytes are those of the RLC PDU without its MAC subheader: 2 of fixed header, 2 for the
    // one length field and the two SDUs of 10.
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_drb1.pdu_snd_bytes, 2u + 2u + 20u);
}

TEST_F(RlcAmTxTest, RequestClaimingMoreThanItsBlockIsDropped) {
    RlcAm* am = AddAm(3);
    MwMsgBlock* mblk = MakeBlock(Bytes(10, 0), PDCP_RLC_PDU_REQ, sizeof(pdcp_rlc_pdu_req_t));
    // One byte too many is the smallest excess. The drop must come before the SDU is queued or
    // booked, or the buffer status would report data that does not exist.
    static_cast<pdcp_rlc_pdu_req_t*>(mblk->GetParam())->pdu_leng = 11;
    am->rcv_pdu_req(mblk);
    EXPECT_EQ(am->tx_sdu_q.size, 0u);
    EXPECT_EQ(am->buf_stat->get_newtx_sdu_size(), 0u);
}

}  // namespace
