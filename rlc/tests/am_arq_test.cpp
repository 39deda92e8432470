// ARQ of the acknowledged-mode entity: STATUS PDUs from the peer applied (acknowledged PDUs
// freed, SDUs confirmed, NACKs queued, the limit reported, the MAC told of a reopened window),
// the STATUS PDU sent, and the expiries of the three timers with their routing.
#include <gtest/gtest.h>

#include <vector>

#include "mac_msg.h"
#include "mw_timer.h"
#include "rlc_am.h"
#include "rlc_buffer_stat.h"
#include "rlc_tm.h"
#include "rrc_msg.h"
#include "support/amd_pdu_parser.h"
#include "support/rlc_am_fixture.h"

namespace {

constexpr rlc_am_status_pdu_nack_info_t Nack(uint16_t sn) {
    return {sn, 0, 0, RLC_AM__SO_END};
}

class RlcAmArqTest : public RlcAmTest {
protected:
    // n SDUs of size bytes (first byte: the index), each sent in an AMD PDU of its own.
    void SendPdus(RlcAm* am, int n, size_t size = 10) {
        for (int i = 0; i < n; i++) {
            Send(am, Bytes(size, static_cast<uint8_t>(am->_vts)));
            ASSERT_EQ(Grant(static_cast<uint16_t>(size + 8)).size(), 1u);
        }
    }
    // PDCP SNs confirmed (result 0) among events.
    static std::vector<int> Confirmed(const std::vector<PdcpEvent>& events) {
        std::vector<int> sns;
        for (const PdcpEvent& e : events) {
            if (e.id != RLC_PDCP_PDU_CNF)
                continue;
            EXPECT_EQ(e.result, 0);
            sns.push_back(e.pdcp_sn);
        }
        return sns;
    }
    static std::vector<int> Range(int from, int to) {
        std::vector<int> v;
        for (int i = from; i < to; i++)
            v.push_back(i);
        return v;
    }
    static std::vector<int> QueuedSns(RlcAm* am) {
        std::vector<int> sns;
        for (rlc_retx_info_t* it = am->retx_pdu_q.first(); it != nullptr;
             it = RlcRetxQueue::next_of(it))
            sns.push_back(it->sn);
        return sns;
    }
};

TEST_F(RlcAmArqTest, AcknowledgedRunIsFreedAndNackedPduQueuedOnce) {
    RlcAm* am = AddAm(3, Config(1000, 100000, 200));
    SendPdus(am, 15);
    Uplink(3, StatusPdu(10, {}));
    EXPECT_EQ(am->_vta, 10);
    EXPECT_EQ(Confirmed(TakePdcp()), Range(0, 10));
    EXPECT_EQ(am->_poll_sn, 14);

    Uplink(3, StatusPdu(15, {Nack(12)}));
    EXPECT_EQ(am->_vta, 12);
    EXPECT_EQ(am->ptx_pdu_buff[10], nullptr);
    EXPECT_EQ(am->ptx_pdu_buff[11], nullptr);
    for (int sn : {12, 13, 14})
        EXPECT_NE(am->ptx_pdu_buff[sn], nullptr);
    EXPECT_EQ(Confirmed(TakePdcp()), Range(10, 12));
    EXPECT_EQ(QueuedSns(am), std::vector<int>({12}));
    EXPECT_EQ(am->retx_pdu_q.first()->offset_exist, 0);
    EXPECT_EQ(am->ptx_pdu_buff[12]->retx_cnt, 1);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_size(), 10u);

    // Part of the retransmission goes out; the same STATUS PDU again keeps that progress.
    Grant(9);
    ASSERT_EQ(am->retx_pdu_q.size, 1u);
    const uint16_t progress = am->retx_pdu_q.first()->so_start;
    EXPECT_GT(progress, 0);
    Uplink(3, StatusPdu(15, {Nack(12)}));
    EXPECT_EQ(QueuedSns(am), std::vector<int>({12}));
    EXPECT_EQ(am->retx_pdu_q.first()->so_start, progress);
    EXPECT_EQ(am->ptx_pdu_buff[12]->retx_cnt, 1);

    Uplink(3, StatusPdu(15, {}));
    EXPECT_EQ(am->retx_pdu_q.size, 0u);
    EXPECT_EQ(am->buf_stat->get_retx_sdu_size(), 0u);
    EXPECT_EQ(am->_vta, 15);
    EXPECT_EQ(am->_poll_sn, -1);
    EXPECT_EQ(am->_poll_retx_timer, nullptr);
    EXPECT_EQ(Confirmed(TakePdcp()), Range(12, 15));
    // ACK_SN = VT(A): ignored.
    const std::vector<uint8_t> again = StatusPdu(15, {});
    EXPECT_EQ(am->rcv_control_pdu(again.data(), static_cast<uint16_t>(again.size())), -1);
}

// Confirmations that find no message block are owed, not lost: the entity's next confirmation
// sends them first, so PDCP sees each SN once and in order.
TEST_F(RlcAmArqTest, ConfirmationsWithoutBlocksGoFirstAtTheNextOne) {
    RlcAm* am = AddAm(3, Config());
    SendPdus(am, 4);
    TakePdcp();
    // Only its own block free: each SDU freed frees one block for the confirmation owed before.
    Uplink(3, StatusPdu(3, {}), 1);
    EXPECT_EQ(am->_vta, 3);
    std::vector<int> confirmed = Confirmed(TakePdcp());
    ASSERT_LT(confirmed.size(), 3u) << "no confirmation was short of a block";
    EXPECT_EQ(am->GetOwedPdcpCnfCount(), 3u - confirmed.size());
    Uplink(3, StatusPdu(4, {}));
    for (int sn : Confirmed(TakePdcp()))
        confirmed.push_back(sn);
    EXPECT_EQ(confirmed, Range(0, 4));
    EXPECT_EQ(am->GetOwedPdcpCnfCount(), 0u);
}

// A STATUS PDU cut short inside an entry acknowledges only what it describes in full: from
// the SN it could not describe on, everything stays unacknowledged and unconfirmed. With SNs
// 0 to 2 sent, status is applied (result) and leaves VT(A) at vta with the PDCP SNs confirmed.
class RlcAmArqCutShortTest : public RlcAmArqTest {
protected:
    void Check(const std::vector<uint8_t>& status, int result, uint16_t vta,
               const std::vector<int>& confirmed) {
        RlcAm* am = AddAm(3, Config());
        SendPdus(am, 3);
        TakePdcp();
        EXPECT_EQ(am->rcv_control_pdu(status.data(), static_cast<uint16_t>(status.size())), result);
        EXPECT_EQ(am->_vta, vta);
        EXPECT_EQ(Confirmed(TakePdcp()), confirmed);
        for (int sn = vta; sn < 3; sn++)
            EXPECT_NE(am->ptx_pdu_buff[sn], nullptr) << "sn " << sn << " freed";
        // The peer's next whole STATUS PDU acknowledges the rest.
        Uplink(3, StatusPdu(3, {}));
        EXPECT_EQ(am->_vta, 3);
        EXPECT_EQ(Confirmed(TakePdcp()), Range(static_cast<int>(confirmed.size()), 3));
    }
};

TEST_F(RlcAmArqCutShortTest, NackWhoseOffsetsAreCutOffLowersAckSnToIt) {
    // ACK_SN 3, NACK_SN 1 with E2 set and no room for SOstart and SOend.
    Check({0x00, 0x0E, 0x00, 0xA0}, 0, 1, {0});
}

TEST_F(RlcAmArqCutShortTest, NackCutOffAboveAckSnNeverRaisesIt) {
    // ACK_SN 1, then a NACK_SN 2 with E2 set and no room for its offsets: the cut lies past
    // what ACK_SN acknowledges, which stays 1 (raised to 2 it would free SN 1, never reported).
    Check({0x00, 0x06, 0x01, 0x20}, 0, 1, {0});
}

TEST_F(RlcAmArqCutShortTest, NackCutOffAtAckSnLeavesIt) {
    // ACK_SN 1 and a cut NACK_SN 1: ACK_SN stays.
    Check({0x00, 0x06, 0x00, 0xA0}, 0, 1, {0});
}

TEST_F(RlcAmArqCutShortTest, E1AnnouncingAnEntryThatIsNotThereAcknowledgesNothing) {
    // ACK_SN 3 and E1 set in two bytes: ACK_SN falls to VT(A) and the PDU is not applied.
    Check({0x00, 0x0E}, -1, 0, {});
}

TEST_F(RlcAmArqTest, RetransmissionLimitIsReportedAndLaterNacksWait) {
    rlc_am_config_t config = Config();
    config.max_retx_threshold = 2;
    RlcAm* am = AddAm(3, config);
    SendPdus(am, 3);
    for (int time = 1; time <= 2; time++) {
        Uplink(3, StatusPdu(3, {Nack(0)}));
        EXPECT_EQ(am->ptx_pdu_buff[0]->retx_cnt, time);
        EXPECT_EQ(Grant(40).size(), 1u);
        EXPECT_EQ(am->retx_pdu_q.size, 0u);
    }
    EXPECT_TRUE(TakeIds(rrc_).empty());
    Uplink(3, StatusPdu(3, {Nack(1), Nack(0)}));
    EXPECT_EQ(am->retx_pdu_q.size, 0u) << "over the limit, and NACK 1 not reached";
    EXPECT_EQ(am->ptx_pdu_buff[1]->retx_cnt, 0);
    std::vector<MwMsgBlock*> to_rrc = rrc_.TakeAll();
    ASSERT_EQ(to_rrc.size(), 1u);
    EXPECT_EQ(to_rrc[0]->GetMsgID(), RLC_RRC_REPORT_IND);
    auto* ind = static_cast<rlc_rrc_report_ind_t*>(to_rrc[0]->GetParam());
    EXPECT_EQ(ind->rnti, 0x41);
    EXPECT_EQ(ind->lc_id, 3);
    EXPECT_EQ(ind->msg_type, rlc_rrc_report_type_max_retx_over);
    to_rrc[0]->Release();
    TakePdcp();
}

// Past the limit a PDU is never queued again, however it would be (t-PollRetransmit or a
// NACK, however many NACKs): each attempt is reported, nothing restarts the timer, and the
// entity waits for RRC or the next STATUS PDU.
TEST_F(RlcAmArqTest, PduPastTheLimitIsReportedEachTimeAndNeverQueuedAgain) {
    rlc_am_config_t config = Config(1000, 100000, 200);
    config.max_retx_threshold = 2;
    RlcAm* am = AddAm(3, config);
    SendPdus(am, 1);
    ASSERT_NE(am->_poll_retx_timer, nullptr);
    // Two retransmissions on t-PollRetransmit, each sent with a poll that restarts it.
    for (int time = 1; time <= 2; time++) {
        Expire(MwTimer::TicksOf(200));
        EXPECT_EQ(am->ptx_pdu_buff[0]->retx_cnt, time);
        std::vector<ParsedAmdPdu> out = Grant(40);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].p, 1);
        ASSERT_NE(am->_poll_retx_timer, nullptr);
    }
    EXPECT_TRUE(TakeIds(rrc_).empty());
    auto expect_reported_not_queued = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(TakeIds(rrc_), std::vector<uint16_t>({RLC_RRC_REPORT_IND}));
        EXPECT_EQ(am->retx_pdu_q.size, 0u);
        EXPECT_EQ(am->buf_stat->get_retx_sdu_size(), 0u);
        EXPECT_EQ(am->_poll_retx_timer, nullptr);
        EXPECT_TRUE(Grant(40).empty());
    };
    Expire(MwTimer::TicksOf(200));
    expect_reported_not_queued("third expiry");
    // No timer runs: however long the entity waits, nothing more happens.
    Expire(MwTimer::TicksOf(2000));
    EXPECT_TRUE(TakeIds(rrc_).empty());
    EXPECT_EQ(am->retx_pdu_q.size, 0u);
    // Every later NACK is one more report, past any wrap of the count.
    for (int nack = 0; nack < 300; nack++) {
        Uplink(3, StatusPdu(1, {Nack(0)}));
        if (HasFailure())
            return;
        expect_reported_not_queued("a later NACK");
    }
    EXPECT_NE(am->ptx_pdu_buff[0], nullptr) << "still owed to the peer";
    Uplink(3, StatusPdu(1, {}));
    EXPECT_EQ(am->ptx_pdu_buff[0], nullptr);
    TakePdcp();
}

TEST_F(RlcAmArqTest, NackInputIsCheckedAndVtaMovesToTheLowestNack) {
    RlcAm* am = AddAm(3);
    SendPdus(am, 15, 100);
    Uplink(3, StatusPdu(10, {}));
    // Listed out of order, one past ACK_SN, one with SOend below SOstart, one to the end.
    Uplink(3, StatusPdu(13, {Nack(12), {11, 1, 60, 20}, Nack(14), {10, 1, 40, RLC_AM__SO_END}}));
    EXPECT_EQ(am->_vta, 10) << "the lowest NACK from VT(A), not the first listed";
    EXPECT_EQ(QueuedSns(am), std::vector<int>({10, 12}));
    EXPECT_EQ(am->buf_stat->get_retx_sdu_size(), 60u + 100u) << "40 to the end of 100 bytes";
    EXPECT_NE(am->ptx_pdu_buff[11], nullptr) << "still missing for the peer";
    EXPECT_EQ(am->ptx_pdu_buff[11]->retx_cnt, 0);
    EXPECT_EQ(am->ptx_pdu_buff[14]->retx_cnt, 0);
    EXPECT_EQ(Confirmed(TakePdcp()), Range(0, 10));
}

// A STATUS PDU that NACKs an SN below VT(A) is older than one already applied (the link
// reordered them): taken, its NACK dropped, it would acknowledge PDUs the receiver asks for
// again since (a PDU whose SDU found no block there is NACKed anew). It is ignored whole.
TEST_F(RlcAmArqTest, StatusPduOlderThanTheOneAppliedIsIgnored) {
    RlcAm* am = AddAm(3);
    SendPdus(am, 15);
    Uplink(3, StatusPdu(13, {Nack(12)}));
    ASSERT_EQ(am->_vta, 12);
    EXPECT_EQ(Confirmed(TakePdcp()), Range(0, 12));
    RlcOutputCapture out;
    Uplink(3, StatusPdu(13, {Nack(10)}));  // written before 10 and 11 arrived
    EXPECT_TRUE(out.Contains("older STATUS PDU ignored")) << out.Text();
    EXPECT_EQ(am->_vta, 12);
    EXPECT_NE(am->ptx_pdu_buff[12], nullptr);
    EXPECT_EQ(QueuedSns(am), std::vector<int>({12}));
    EXPECT_TRUE(Confirmed(TakePdcp()).empty()) << "12 confirmed while still asked for";
}

TEST_F(RlcAmArqTest, PollRetransmissionOutlivesALateStatus) {
    RlcAm* am = AddAm(3, Config(1000, 100000, 200));
    SendPdus(am, 3);
    MwTimerData* handle = am->_poll_retx_timer;
    ASSERT_NE(handle, nullptr);
    // A stale expiry is ignored.
    am->timeout_poll_retx(reinterpret_cast<MwTimerData*>(&handle), 2);
    EXPECT_EQ(am->_poll_retx_timer, handle);
    Expire(MwTimer::TicksOf(200));
    EXPECT_EQ(am->_poll_retx_timer, nullptr);
    EXPECT_EQ(am->_stat_poll_retx_timeout_cnt, 1);
    EXPECT_EQ(QueuedSns(am), std::vector<int>({2}));
    // A STATUS PDU written before the poll arrived acknowledges 0 and 1 only.
    Uplink(3, StatusPdu(2, {}));
    EXPECT_EQ(QueuedSns(am), std::vector<int>({2})) << "2 lies at ACK_SN: still owed";
    EXPECT_EQ(am->buf_stat->get_retx_sdu_size(), 10u);
    std::vector<ParsedAmdPdu> out = Grant(40);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].sn, 2);
    EXPECT_EQ(out[0].p, 1);
    EXPECT_NE(am->_poll_retx_timer, nullptr) << "the poll restarts the timer";
    TakePdcp();
}

// A poll whose t-PollRetransmit found no timer entry is owed its timer: the next PDU from the
// peer, or the discard tick at the latest, starts it, and its expiry retransmits. Without it a
// lost poll or STATUS PDU is never asked again.
TEST_F(RlcAmArqTest, PollRetransmitThatFoundNoEntryStartsAtTheNextPduOrTick) {
    for (bool tick : {false, true}) {
        SCOPED_TRACE(tick ? "the discard tick" : "a STATUS PDU");
        RlcAm* am = AddAm(3, Config(1000, 100000, 200));
        Send(am, Bytes(10, 0));
        {
            RlcBlockHoard hoard(0);
            ASSERT_EQ(Grant(18).size(), 1u);  // the last data: it polls
        }
        EXPECT_EQ(am->_poll_sn, 0);
        EXPECT_EQ(am->_poll_retx_timer, nullptr) << "no entry";
        if (tick)
            am->decrease_discard_timeout();
        else
            Uplink(3, StatusPdu(0, {}));  // ACK_SN = VT(A): it applies nothing
        ASSERT_NE(am->_poll_retx_timer, nullptr);
        Expire(MwTimer::TicksOf(200));
        EXPECT_EQ(QueuedSns(am), std::vector<int>({0}));
        DeleteContext();
        ctxt_ = AddContext(0x41);
    }
}

TEST_F(RlcAmArqTest, PollExpiryWithNewDataWaitingRetransmitsNothing) {
    // Every PDU polls; the first SDU is only partly taken.
    RlcAm* am = AddAm(3, Config(1, 100000, 200));
    Send(am, Bytes(100, 0));
    ASSERT_EQ(Grant(30).size(), 1u);
    ASSERT_NE(am->_poll_retx_timer, nullptr);
    Expire(MwTimer::TicksOf(200));
    EXPECT_EQ(am->_stat_poll_retx_timeout_cnt, 1);
    EXPECT_EQ(am->retx_pdu_q.size, 0u);
}

TEST_F(RlcAmArqTest, AcknowledgementThatReopensAFullWindowTellsTheMac) {
    RlcAm* am = AddAm(3);
    SendPdus(am, 32);
    Send(am, Bytes(10, 32));
    EXPECT_TRUE(Grant(30).empty()) << "window full";
    TakeIds(mac_);
    Uplink(3, StatusPdu(5, {}));
    const std::vector<uint16_t> ids = TakeIds(mac_);
    EXPECT_EQ(ids, std::vector<uint16_t>({RLC_MAC_PDU_NOTI_REQ}));
    EXPECT_EQ(Grant(30).size(), 1u);
    TakePdcp();
}

TEST_F(RlcAmArqTest, ReorderingExpiryMovesVrmsAndRestarts) {
    rlc_am_config_t config = Config();
    config.t_reordering = 100;
    RlcAm* am = AddAm(3, config);
    Uplink(3, build_amd_pdu(4, 0, 0, {Bytes(8, 4)}));
    EXPECT_EQ(am->_vrx, 5);
    for (uint16_t sn : {5, 6, 8})
        Uplink(3, build_amd_pdu(sn, 0, 0, {Bytes(8, static_cast<uint8_t>(sn))}));
    EXPECT_EQ(am->_vrh, 9);
    MwTimerData* first = am->_reordering_timer;
    am->timeout_reordering(reinterpret_cast<MwTimerData*>(&first));
    EXPECT_EQ(am->_reordering_timer, first) << "stale expiry ignored";
    Expire(MwTimer::TicksOf(100));
    EXPECT_EQ(am->_vrms, 7);
    EXPECT_EQ(am->_vrx, 9);
    EXPECT_NE(am->_reordering_timer, nullptr);
    EXPECT_EQ(am->_stat_reorder_timeout_cnt, 1);
    // ACK_SN 7 with NACKs 0 to 3: 15 + 4 x 12 bits.
    EXPECT_EQ(am->buf_stat->get_control_pdu_size(), 8u);
}

TEST_F(RlcAmArqTest, StatusProhibitHoldsTheNextReportUntilItExpires) {
    rlc_am_config_t config = Config();
    config.t_status_prohibit = 100;
    RlcAm* am = AddAm(3, config);
    Uplink(3, build_amd_pdu(0, 0, 1, {Bytes(8, 0)}));
    EXPECT_EQ(am->buf_stat->get_control_pdu_size(), 2u);
    std::vector<ParsedMacElem> out = GrantPdus(20);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, std::vector<uint8_t>({0x00, 0x04})) << "ACK_SN 1";
    EXPECT_EQ(am->buf_stat->get_control_pdu_size(), 0u);
    EXPECT_NE(am->_status_prohibit_timer, nullptr);
    Uplink(3, build_amd_pdu(1, 0, 1, {Bytes(8, 1)}));
    EXPECT_EQ(am->buf_stat->get_control_pdu_size(), 0u);
    EXPECT_EQ(am->is_trigger_status_report, 1);
    Expire(MwTimer::TicksOf(100));
    EXPECT_EQ(am->_status_prohibit_timer, nullptr);
    EXPECT_EQ(am->buf_stat->get_control_pdu_size(), 2u);
    EXPECT_EQ(am->is_trigger_status_report, 0);
    TakePdcp();
}

TEST_F(RlcAmArqTest, EntityTimersReachOnlyTheEntityTheyName) {
    RlcOutputCapture out;
    RlcTm* tm = AddEntity<RlcTm>(ctxt_, 2, rlc_config_type_tm);
    s_new(tm, sizeof(RlcTm), __func__, __LINE__);
    for (uint32_t id : {RLC_TIMER_POLL_RETX, RLC_TIMER_STATUS_PROHIBIT}) {
        for (uint32_t lcid : {2u, 4u}) {
            MwTimerParam param = {};
            param.num = 4;
            param.val[0] = ctxt_->rnti;
            param.val[1] = ctxt_->link;
            param.val[2] = lcid;
            ASSERT_NE(rlc_->StartTimer(id, 50, &param, 1), nullptr);
        }
    }
    Expire(2);
    EXPECT_TRUE(out.Contains("lcid=2 entity_type=0 is not AM"));
    EXPECT_TRUE(out.Contains("lcid=4 no entity, ignored"));
}

}  // namespace
