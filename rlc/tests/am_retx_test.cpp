#include <gtest/gtest.h>

#include <stddef.h>

#include <vector>

#include "rlc_am.h"
#include "rrc_msg.h"
#include "support/mac_pdu_parser.h"
#include "support/rlc_am_fixture.h"

namespace {

uint16_t tb_for(int rlc_pdu_leng) {
    return static_cast<uint16_t>(rlc_pdu_leng + 1);
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    return std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(from),
                                v.begin() + static_cast<std::ptrdiff_t>(from + n));
}

class RlcAmRetxTest : public RlcAmTest {
protected:
    // One stored PDU (SN 0) of the given SDUs, sent whole in one grant.
    RlcAm* StoredPdu(const std::vector<std::vector<uint8_t>>& sdus, std::vector<uint8_t>* raw) {
        RlcAm* am = AddAm(3);
        int room = 2;
        for (size_t i = 0; i < sdus.size(); i++) {
            Send(am, sdus[i]);
            room += static_cast<int>(sdus[i].size()) + (i == 0 ? 0 : (i % 2 == 1 ? 2 : 1));
        }
        std::vector<ParsedMacElem> pdus = GrantPdus(tb_for(room));
        EXPECT_EQ(pdus.size(), 1u);
        if (raw != nullptr && !pdus.empty())
            *raw = pdus[0].bytes;
        return am;
    }
};

TEST_F(RlcAmRetxTest, WholePduThatFitsGoesAsStoredWithRfZero) {
    std::vector<uint8_t> raw;
    RlcAm* am = StoredPdu({Bytes(30, 1), Bytes(20, 100)}, &raw);
    QueueRetx(am, 0);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_count(), 1u);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_size(), 50u);
    std::vector<ParsedMacElem> out = GrantPdus(200);
    ASSERT_EQ(out.size(), 1u);
    std::vector<uint8_t> got = out[0].bytes;
    ASSERT_EQ(got.size(), raw.size());
    // The same PDU; only the poll bit may differ.
    got[0] &= static_cast<uint8_t>(~0x20);
    raw[0] &= static_cast<uint8_t>(~0x20);
    EXPECT_EQ(got, raw);
    EXPECT_EQ(am->retx_pdu_q.size, 0u);
    EXPECT_EQ(am->ptx_pdu_buff[0]->retx_ok, 1);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_count(), 0u);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_size(), 0u);
    // The retransmission that empties both buffers polls with VT(S)-1.
    EXPECT_EQ(parse_amd_pdu(out[0].bytes).p, 1);
    EXPECT_EQ(am->_poll_sn, 0);
}

TEST_F(RlcAmRetxTest, PduLongerThanTheRoomIsResegmentedFromTheFront) {
    const std::vector<uint8_t> sdu = Bytes(100, 7);
    RlcAm* am = StoredPdu({sdu}, nullptr);
    QueueRetx(am, 0);

    std::vector<ParsedAmdPdu> a = Grant(tb_for(40));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].rf, 1);
    EXPECT_EQ(a[0].so, 0);
    EXPECT_EQ(a[0].lsf, 0);
    EXPECT_EQ(a[0].fi, 1);
    EXPECT_EQ(a[0].data, slice(sdu, 0, 36));
    ASSERT_EQ(am->retx_pdu_q.size, 1u);
    EXPECT_EQ(am->retx_pdu_q.first()->offset_exist, 1);
    EXPECT_EQ(am->retx_pdu_q.first()->so_start, 36);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_count(), 1u);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_size(), 64u);

    std::vector<ParsedAmdPdu> b = Grant(tb_for(70));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].rf, 1);
    EXPECT_EQ(b[0].so, 36);
    EXPECT_EQ(b[0].lsf, 1);
    EXPECT_EQ(b[0].fi, 2);
    EXPECT_EQ(b[0].data, slice(sdu, 36, 64));
    EXPECT_EQ(am->retx_pdu_q.size, 0u);
    EXPECT_EQ(am->ptx_pdu_buff[0]->retx_ok, 1);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_count(), 0u);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_size(), 0u);
    EXPECT_EQ(am->_stat_total_retx_snd_size, 100u);
}

TEST_F(RlcAmRetxTest, RangesStartInTheElementThatHoldsTheirFirstByte) {
    struct Case {
        const char* name;
        uint16_t so_start, so_end;
        uint8_t fi, lsf;
        size_t from, n;  // bytes of the whole data field
    };
    const Case cases[] = {
        {"inside the second element", 10, 19, 3, 0, 10, 10},
        {"at the second element's first byte", 8, RLC_AM__SO_END, 0, 1, 8, 20},
        {"across both elements", 5, 12, 3, 0, 5, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> a = Bytes(8, 1), b = Bytes(20, 50);
        RlcAm* am = StoredPdu({a, b}, nullptr);
        QueueRetx(am, 0, 1, c.so_start, c.so_end);
        std::vector<ParsedAmdPdu> out = Grant(200);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].rf, 1);
        EXPECT_EQ(out[0].so, c.so_start);
        EXPECT_EQ(out[0].fi, c.fi);
        EXPECT_EQ(out[0].lsf, c.lsf);
        std::vector<uint8_t> field = a;
        field.insert(field.end(), b.begin(), b.end());
        EXPECT_EQ(out[0].data, slice(field, c.from, c.n));
        EXPECT_EQ(out[0].lis.size(), c.from < 8 && c.from + c.n > 8 ? 1u : 0u);
        EXPECT_EQ(am->retx_pdu_q.size, 0u);
        DeleteContext();
        ctxt_ = AddContext(0x41);
    }
}

// Room 3 or 4 for an entry that needs a segment: retransmission planning ends, and no later
// channel gets any room in this MAC PDU.
TEST_F(RlcAmRetxTest, RoomOfThreeOrFourForASegmentEndsThePlan) {
    RlcAm* srb = AddAm(1);
    Send(srb, Bytes(100, 1));
    GrantPdus(tb_for(102));
    RlcAm* drb = AddAm(3);
    Send(drb, Bytes(10, 1));
    QueueRetx(srb, 0);
    for (int room : {3, 4}) {
        EXPECT_TRUE(GrantPdus(tb_for(room)).empty()) << "room " << room;
        EXPECT_EQ(drb->tx_sdu_q.first()->sdu_pos, drb->tx_sdu_q.first()->sdu);
        EXPECT_EQ(srb->retx_pdu_q.size, 1u);
        EXPECT_EQ(srb->retx_pdu_q.first()->offset_exist, 0);
    }
    std::vector<ParsedAmdPdu> seg = Grant(tb_for(5), 1);
    ASSERT_EQ(seg.size(), 1u);
    EXPECT_EQ(seg[0].data.size(), 1u);
}

TEST_F(RlcAmRetxTest, EntriesThatCannotBeServedAreDroppedAndThePlanGoesOn) {
    RlcAm* am = AddAm(3);
    Send(am, Bytes(100, 1));
    Send(am, Bytes(40, 9));
    GrantPdus(tb_for(102));
    GrantPdus(tb_for(42));
    QueueRetx(am, 0, 1, 200, RLC_AM__SO_END);  // beyond the data field: reason 4
    QueueRetx(am, 1);
    QueueRetx(am, 5);  // nothing stored: reason 3
    EXPECT_EQ(am->retx_pdu_q.size, 3u);
    std::vector<ParsedAmdPdu> out = Grant(200);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].sn, 1);
    EXPECT_EQ(out[0].rf, 0);
    EXPECT_EQ(out[0].data, Bytes(40, 9));
    EXPECT_EQ(am->retx_pdu_q.size, 0u);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_count(), 0u);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_size(), 0u);
}

TEST_F(RlcAmRetxTest, EntriesAreServedInSnOrderFromVta) {
    RlcAm* am = AddAm(3);
    am->_vta = am->_vts = 62;
    Send(am, Bytes(40, 1));
    for (int i = 0; i < 4; i++)
        GrantPdus(tb_for(12));
    QueueRetx(am, 1);
    QueueRetx(am, 63);
    QueueRetx(am, 0);
    QueueRetx(am, 62);
    std::vector<uint16_t> sns;
    for (const ParsedAmdPdu& p : Grant(200))
        sns.push_back(p.sn);
    EXPECT_EQ(sns, (std::vector<uint16_t>{62, 63, 0, 1}));
}

// A stored PDU with more elements than one MAC PDU has retransmission pieces goes in segments
// that end with a whole element; the entry narrows and the rest goes in the next MAC PDU.
TEST_F(RlcAmRetxTest, PduWithMoreElementsThanPiecesGoesInSegments) {
    std::vector<std::vector<uint8_t>> sdus;
    std::vector<uint8_t> field;
    for (int i = 0; i < 60; i++) {
        sdus.push_back(Bytes(3, static_cast<uint8_t>(i * 3)));
        field.insert(field.end(), sdus.back().begin(), sdus.back().end());
    }
    RlcAm* am = StoredPdu(sdus, nullptr);
    ASSERT_EQ(am->ptx_pdu_buff[0]->segment_q.size, 60u);
    QueueRetx(am, 0);
    std::vector<uint8_t> rebuilt;
    int pieces = 0;
    for (int round = 0; round < 4 && am->retx_pdu_q.size > 0; round++) {
        std::vector<ParsedAmdPdu> out = Grant(1000);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].rf, 1);
        EXPECT_EQ(out[0].so, rebuilt.size());
        EXPECT_EQ(out[0].lsf, rebuilt.size() + out[0].data.size() == field.size() ? 1 : 0);
        rebuilt.insert(rebuilt.end(), out[0].data.begin(), out[0].data.end());
        pieces += static_cast<int>(out[0].elems.size());
    }
    EXPECT_EQ(rebuilt, field);
    EXPECT_EQ(pieces, 60);
    EXPECT_EQ(am->retx_pdu_q.size, 0u);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_size(), 0u);
}

TEST_F(RlcAmRetxTest, SuspendedEntityPlansNoRetransmission) {
    RlcAm* am = StoredPdu({Bytes(20, 1)}, nullptr);
    QueueRetx(am, 0);
    am->is_suspend = 1;
    EXPECT_TRUE(Grant(100).empty());
    EXPECT_EQ(am->retx_pdu_q.size, 1u);
}

// A 1400-byte PDU lost, then retransmitted over 40-byte grants to a real receiver, whose
// STATUS PDUs name one missing range of it at a time. RETX_COUNT counts the passes over the
// PDU's bytes, not the pieces: the pieces lost in one pass all go again in the next one. A link
// that loses something of every pass still reaches the limit.
TEST_F(RlcAmRetxTest, RetransmissionLimitCountsPassesNotThePiecesOfOne) {
    struct Case {
        const char* name;
        bool (*lost)(int pass, int piece);  // pass 1: the first retransmission
        uint8_t retx_cnt;                   // at the end
        bool over;
    } cases[] = {
        {"8 pieces of one pass lost",
         [](int pass, int piece) { return pass == 1 && piece % 3 == 2 && piece < 24; }, 2, false},
        {"every pass loses its first piece", [](int, int piece) { return piece == 0; }, 9, true},
    };
    constexpr uint16_t kRntiB = 0x42;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rlc_am_config_t config = Config(1000, 100000, 500);
        config.max_retx_threshold = 8;
        RlcAm* a = AddAm(3, config);
        RlcRntiContext* ctxt_b = AddContext(kRntiB);
        rlc_am_config_t rx_config = Config();
        rx_config.t_reordering = 50;
        AddAm(3, rx_config, ctxt_b);
        const std::vector<uint8_t> sdu = Bytes(1400, 5);
        Send(a, sdu);
        ASSERT_EQ(GrantPdus(1500).size(), 1u);  // SN 0, lost
        Uplink(3, StatusPdu(1, {{0, 0, 0, RLC_AM__SO_END}}));
        int pass = 1, piece = 0, reports = 0;
        uint8_t most = 0;
        std::vector<std::vector<uint8_t>> up;
        // A pass starts whenever the sender queues SN 0 again (on a STATUS PDU or its poll
        // timer) after its queue ran empty.
        auto watched = [&](auto step) {
            const bool idle = a->GetRetxPduCount() == 0;
            step();
            if (idle && a->GetRetxPduCount() > 0) {
                pass++;
                piece = 0;
            }
        };
        for (int round = 0; round < 2000 && up.empty() && reports == 0; round++) {
            for (const ParsedMacElem& e : GrantPdus(40)) {
                if (!c.lost(pass, piece++))
                    Uplink(ctxt_b, e.lcid, e.bytes);
            }
            watched([&] { Expire(1); });
            // The receiver's STATUS PDU, when it has one, goes back.
            std::vector<uint8_t> mac = GrantOf(ctxt_b, 200);
            ParsedMacPdu parsed = parse_mac_pdu(mac.data(), static_cast<int>(mac.size()));
            for (const ParsedMacElem& e : parsed.sdus)
                watched([&] { Uplink(e.lcid, e.bytes); });
            if (a->ptx_pdu_buff[0] != nullptr && a->ptx_pdu_buff[0]->retx_cnt > most)
                most = a->ptx_pdu_buff[0]->retx_cnt;
            up = SdusOf(TakePdcp());
            for (MwMsgBlock* m : rrc_.TakeAll()) {
                EXPECT_EQ(m->GetMsgID(), RLC_RRC_REPORT_IND);
                reports++;
                m->Release();
            }
        }
        EXPECT_EQ(reports > 0, c.over);
        if (!c.over) {
            EXPECT_EQ(up, std::vector<std::vector<uint8_t>>({sdu}));
        }
        EXPECT_EQ(most, c.retx_cnt);
        EXPECT_EQ(rlc_->DeleteRntiContext(kRntiB, 0), 0);
        DeleteContext();
        ctxt_ = AddContext(0x41);
    }
}

}  // namespace
