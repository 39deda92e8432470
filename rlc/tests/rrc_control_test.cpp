// RRC's control of a device's RLC through the task's queue: configuration of each entity kind,
// release, the meter channel and its bearer pairs, suspension, re-establishment and resumption,
// each with the answer RRC receives in the request's block.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "mac_tb_size.h"
#include "mw_alloc.h"
#include "mw_print.h"
#include "mw_timer.h"
#include "rlc_rrc.h"
#include "rlc_tm.h"
#include "rlc_um.h"
#include "rlc_upper_msg.h"
#include "support/rlc_am_fixture.h"

namespace {

constexpr uint16_t kRnti = 0x77;

// A copy of one message to RRC. Copying the record lets the block go back at once, so tests can
// keep answers without owning blocks.
struct Answer {
    uint16_t id;
    std::vector<uint8_t> rec;
    template <typename T>
    T as() const {
        T t;
        // Zeroed first because a record shorter than T fills just its front; the remaining fields
        // then read as 0 and not as leftovers.
        memset(static_cast<void*>(&t), 0, sizeof(T));
        memcpy(static_cast<void*>(&t), rec.data(), rec.size() < sizeof(T) ? rec.size() : sizeof(T));
        return t;
    }
};

class RlcRrcTest : public RlcAmTest {
protected:
    void SetUp() override {
        RlcAmTest::SetUp();
        // Read after the base class has set up and compared before it tears down, so the fixture's
        // own memory cancels out. A test must therefore delete the contexts it creates before it
        // ends.
        semi_start_ = mw_alloc_outstanding(MW_ALLOC_SEMI);
    }
    void TearDown() override {
        EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI), semi_start_)
            << "contexts, entities or buffer status left booked";
        RlcAmTest::TearDown();
    }
    template <typename T>
    void Request(uint16_t id, const T& rec, const std::vector<uint8_t>& data = {1},
                 int32_t param_size = sizeof(T)) {
        // param_size may be made smaller than T to send a record cut short, but never larger,
        // since that many bytes are copied out of rec.
        MwMsgBlock* mblk = MakeBlock(data, id, param_size);
        ASSERT_NE(mblk, nullptr);
        memcpy(mblk->GetParam(), &rec, static_cast<size_t>(param_size));
        // The task handles the block at once and owns it from here on. Any answer is in RRC's
        // queue when this returns.
        rlc_->ProcessMblk(mblk);
    }
    std::vector<Answer> TakeRrc() {
        std::vector<Answer> out;
        for (MwMsgBlock* mblk : rrc_.TakeAll()) {
            const auto* p = static_cast<const uint8_t*>(mblk->GetParam());
            // Without a record p is null and the size is taken as 0, which gives an empty vector.
            out.push_back({static_cast<uint16_t>(mblk->GetMsgID()),
                           std::vector<uint8_t>(p, p + (p ? mblk->GetParamSize() : 0))});
            mblk->Release();
        }
        return out;
    }
    // The result of the one answer of id RRC received since the last call (-1: none).
    int ResultOf(uint16_t id) {
        // Empties RRC's whole queue. Two answers, or one with another id, also give -1, so a plain
        // 0 or 1 proves that exactly one answer of the right kind came.
        std::vector<Answer> a = TakeRrc();
        if (a.size() != 1 || a[0].id != id)
            return -1;
        // The result does not sit in the same place in each answer record, so the id decides which
        // record the bytes are read as.
        if (id == RLC_RRC_CONFIG_RSP)
            return static_cast<int>(a[0].as<rlc_rrc_config_rsp_t>().result);
        if (id == RLC_RRC_METER_ADD_RSP || id == RLC_RRC_METER_DEL_RSP)
            return a[0].as<rlc_rrc_meter_rsp_t>().result;
        if (id == RLC_RRC_PARAM_RSP)
            return a[0].as<rlc_rrc_param_rsp_t>().result;
        return a[0].as<rlc_rrc_link_rsp_t>().result;
    }
    // The AM part is filled in whatever kind t asks for. Its first group holds poll retransmission
    // time, poll PDU, poll byte and retransmission limit, its second the reordering and status
    // prohibit times.
    static rrc_rlc_config_req_t ConfigReq(uint8_t lcid, uint32_t t, uint16_t rnti = kRnti) {
        rrc_rlc_config_req_t r = {};
        r.rnti = rnti;
        r.lc_id = lcid;
        r.tier_depth = 2;
        r.is_end_dev_rnti = 1;
        r.rlc_config__ex.t = t;
        r.rlc_config__ex.u.am__ex = {{200, 4, 25, 8}, {35, 10}};
        return r;
    }
    // Gives 0 for a channel that was set up and 1 for a refusal.
    int Config(uint8_t lcid, uint32_t t) {
        Request(RRC_RLC_CONFIG_REQ, ConfigReq(lcid, t));
        return ResultOf(RLC_RRC_CONFIG_RSP);
    }
    // For requests that name just a context and its link. The caller passes the id of the answer
    // it expects, because the request does not determine it here.
    int Link(uint16_t id, uint16_t answer, uint16_t rnti = kRnti) {
        rrc_rlc_link_req_t r = {rnti, 0, 0};
        Request(id, r);
        return ResultOf(answer);
    }
    int MeterInfo(uint32_t t) {
        rrc_rlc_meter_info_req_t r = {};
        r.rnti = kRnti;
        r.rlc_config__ex.t = t;
        // The reordering time travels in the UM receive part of the union and is found again in
        // the context's own UM configuration.
        r.rlc_config__ex.u.um_rx__ex.t_reordering = 80;
        Request(RRC_RLC_METER_INFO_REQ, r);
        return ResultOf(RLC_RRC_METER_INFO_RSP);
    }
    int MeterAdd(uint8_t lcid, uint8_t ebid) {
        rrc_rlc_meter_add_req_t r = {kRnti, 0, lcid, ebid, {}};
        Request(RRC_RLC_METER_ADD_REQ, r);
        return ResultOf(RLC_RRC_METER_ADD_RSP);
    }
    int MeterDel(uint8_t lcid) {
        rrc_rlc_meter_del_req_t r = {kRnti, 0, lcid};
        Request(RRC_RLC_METER_DEL_REQ, r);
        return ResultOf(RLC_RRC_METER_DEL_RSP);
    }
    // Looked up anew on each call. A pointer kept from before a release is dead, so tests use this
    // to ask whether the context still exists.
    RlcRntiContext* Ctxt() { return rlc_->SearchRntiContext(kRnti, 0, 0, __func__, __LINE__); }
    // An RRC PDU on lcid 0 asking for a report to RRC.
    void RrcPdu(size_t len) {
        rrc_rlc_pdu_req_t r = {};
        r.rnti = kRnti;
        r.pdu_leng = static_cast<int32_t>(len);
        r.report_msg_type = 0x0407;
        Request(RRC_RLC_PDU_REQ, r, Bytes(len, 1));
    }

    uint32_t semi_start_ = 0;
};

TEST_F(RlcRrcTest, ConfigurationBuildsEachKindWithItsBufferStatusAndReleaseDeletesThemAll) {
    RlcOutputCapture out;
    EXPECT_EQ(Config(0, rlc_config_type_tm), 0);
    // No separate request creates the context: the first channel's configuration does, and the
    // later ones find it, which is why config_cnt is 1 after five of them.
    RlcRntiContext* ctxt = Ctxt();
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(ctxt->tier_depth, 2);
    EXPECT_EQ(ctxt->is_end_dev_rnti, 1);
    EXPECT_EQ(Config(1, rlc_config_type_am), 0);
    EXPECT_EQ(Config(3, rlc_config_type_am), 0);
    EXPECT_EQ(Config(4, rlc_config_type_tm), 0);
    EXPECT_EQ(Config(5, rlc_config_type_um_rx), 0);
    EXPECT_EQ(rlc_->config_cnt, 1) << "one context created";

    // The casts prove the class that was built, and the six values prove that each configuration
    // field landed in its own place.
    auto* am = dynamic_cast<RlcAm*>(ctxt->entity[1]);
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(am->config.t_poll_retransmit, 200u);
    EXPECT_EQ(am->config.poll_pdu, 4u);
    EXPECT_EQ(am->config.poll_byte, 25u);
    EXPECT_EQ(am->config.max_retx_threshold, 8u);
    EXPECT_EQ(am->config.t_reordering, 35u);
    EXPECT_EQ(am->config.t_status_prohibit, 10u);
    EXPECT_NE(dynamic_cast<RlcTm*>(ctxt->entity[0]), nullptr);
    EXPECT_NE(dynamic_cast<RlcUm*>(ctxt->entity[5]), nullptr);
    // lcid 5 is left out because it has no buffer status, as checked after the loop.
    for (uint8_t lcid : {0, 1, 3, 4}) {
        EXPECT_EQ(ctxt->entity[lcid]->ctxt_id, lcid);
        EXPECT_EQ(ctxt->entity[lcid]->rntiInstance, ctxt);
        ASSERT_NE(ctxt->pbuff_stat[lcid], nullptr);
        EXPECT_EQ(ctxt->entity[lcid]->buf_stat, ctxt->pbuff_stat[lcid]);
        // lcid 4 is booked in the broadcast group, the other three in the on-demand group that the
        // MAC is told about.
        EXPECT_EQ(ctxt->pbuff_stat[lcid]->lcg, lcid == 4 ? &ctxt->lcg_bcch : &ctxt->lcg_on_demand);
    }
    EXPECT_EQ(ctxt->entity[5]->buf_stat, nullptr) << "the meter channel has no buffer status";

    // A second configuration of a channel leaves the first entity as it was.
    RlcEntity* first = ctxt->entity[1];
    out.Clear();
    // The channel is taken, so the request is refused even though it asks for another kind.
    EXPECT_EQ(Config(1, rlc_config_type_tm), 1);
    EXPECT_TRUE(out.Contains("lcid=1 already exist"));
    EXPECT_EQ(ctxt->entity[1], first);
    // Channel 6 is outside the context's channels, and kind 7 does not exist. Neither may leave a
    // half-built entity behind.
    EXPECT_EQ(Config(6, rlc_config_type_tm), 1);
    EXPECT_EQ(Config(2, 7), 1);
    EXPECT_EQ(ctxt->entity[2], nullptr);

    EXPECT_EQ(Link(RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP), 0);
    EXPECT_EQ(Ctxt(), nullptr);
    EXPECT_EQ(rlc_->release_cnt, 1);
    // The context is gone after the first release, so a second one is answered with a failure and
    // not ignored.
    EXPECT_EQ(Link(RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP), 1);
}

TEST_F(RlcRrcTest, EveryRequestOfAnUnknownContextOrWithoutItsRecordFails) {
    const struct {
        uint16_t req, rsp;
    } cases[] = {
        {RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP},
        {RRC_RLC_METER_INFO_REQ, RLC_RRC_METER_INFO_RSP},
        {RRC_RLC_METER_ADD_REQ, RLC_RRC_METER_ADD_RSP},
        {RRC_RLC_METER_INFO_DEL_REQ, RLC_RRC_METER_INFO_DEL_RSP},
        {RRC_RLC_METER_DEL_REQ, RLC_RRC_METER_DEL_RSP},
        {RRC_RLC_SUSPEND_REQ, RLC_RRC_SUSPEND_RSP},
        {RRC_RLC_REESTABLISH_REQ, RLC_RRC_REESTABLISH_RSP},
        {RRC_RLC_RESUME_REQ, RLC_RRC_RESUME_RSP},
    };
    // Configuration is not in this table because an unknown context is no error for it: it creates
    // one. It is checked after the loop with a short record.
    for (const auto& c : cases) {
        // Records big enough for every request, naming a context that does not exist.
        uint8_t rec[40] = {0x99, 0x00, 0, 5, 3};
        // T is deduced as the whole array, so the record is 40 bytes long. Its first two bytes
        // give context 0x99 in little-endian order.
        Request(c.req, rec);
        EXPECT_EQ(ResultOf(c.rsp), 1) << std::hex << c.req;
        // The same request with a record cut short is refused before it is read.
        Request(c.req, rec, {1}, 1);
        // One byte cannot even hold the 16-bit context number, yet RRC still gets an answer with
        // result 1.
        EXPECT_EQ(ResultOf(c.rsp), 1) << std::hex << c.req;
    }
    // 8 of the record's 40 bytes end before the configuration at offset 12. The request must fail
    // without creating the context, which the check on Ctxt confirms.
    Request(RRC_RLC_CONFIG_REQ, ConfigReq(0, rlc_config_type_tm), {1}, 8);
    EXPECT_EQ(ResultOf(RLC_RRC_CONFIG_RSP), 1);
    EXPECT_EQ(Ctxt(), nullptr);
    // No answer to these, nor to an id RRC does not define; every block comes back.
    for (uint16_t id : {RRC_RLC_PDU_REQ, RRC_RLC_M5_REEST_PDU_REQ, RRC_RLC_REESTABLISH_CPLT,
                        static_cast<rrc_rlc_msg_id_t>(0x4202)}) {
        uint8_t rec[16] = {0x99};
        Request(id, rec);
        // A failure of these is not reported to RRC at all, so the sender cannot wait for an
        // answer.
        EXPECT_TRUE(TakeRrc().empty()) << std::hex << id;
    }
    EXPECT_TRUE(mac_.TakeAll().empty());
}

TEST_F(RlcRrcTest, MeterChannelAndItsBearerPairsStayInverseMaps) {
    RlcOutputCapture out;
    ASSERT_EQ(Config(0, rlc_config_type_tm), 0);
    RlcRntiContext* ctxt = Ctxt();
    // A pair can be added only once the meter channel has its UM entity.
    EXPECT_EQ(MeterAdd(5, 3), 1) << "no meter information yet";
    // This side only receives on the meter channel, so the transmit kind is refused with a log of
    // its own and the unknown kind 9 is refused as well.
    EXPECT_EQ(MeterInfo(rlc_config_type_um_tx), 1);
    EXPECT_TRUE(out.Contains("This is GW"));
    EXPECT_EQ(MeterInfo(9), 1);
    EXPECT_EQ(MeterInfo(rlc_config_type_um_rx), 0);
    auto* um = dynamic_cast<RlcUm*>(ctxt->entity[5]);
    ASSERT_NE(um, nullptr);
    EXPECT_EQ(um->entity_type, rlc_config_type_um_rx);
    // The UM entity made through meter information is marked for SPS service.
    EXPECT_EQ(um->_um_service_type, um_service_type_sps);
    EXPECT_EQ(ctxt->_um_dl_config.t_reordering, 80);
    EXPECT_EQ(MeterInfo(rlc_config_type_um_rx), 1) << "already exist";
    EXPECT_EQ(ctxt->entity[5], um);

    // Bearers start at 3, and 33 is already too high; channel 35 is out of range as well. The
    // refused calls leave both maps unpaired for the checks below.
    EXPECT_EQ(MeterAdd(5, 2), 1);
    EXPECT_EQ(MeterAdd(5, 33), 1);
    EXPECT_EQ(MeterAdd(35, 3), 1);
    EXPECT_EQ(MeterAdd(5, 3), 0);
    // Entries are shifted by the lowest number of each kind: lcid 5 and bearer 3 both have index
    // 0.
    EXPECT_EQ(ctxt->_sps_lcid_to_ebid[0], 3);
    EXPECT_EQ(ctxt->_sps_ebid_to_lcid[0], 5);
    // Re-pairing bearer 3 with lcid 6 frees lcid 5.
    EXPECT_EQ(MeterAdd(6, 3), 0);
    // Without this the old channel would still point to bearer 3, which now belongs to lcid 6, and
    // the maps would disagree.
    EXPECT_EQ(ctxt->_sps_lcid_to_ebid[0], -1);
    EXPECT_EQ(ctxt->_sps_lcid_to_ebid[1], 3);
    EXPECT_EQ(ctxt->_sps_ebid_to_lcid[0], 6);
    // Re-pairing lcid 6 with bearer 4 frees bearer 3.
    EXPECT_EQ(MeterAdd(6, 4), 0);
    EXPECT_EQ(ctxt->_sps_ebid_to_lcid[0], -1);
    EXPECT_EQ(ctxt->_sps_ebid_to_lcid[1], 6);
    // Walks both maps and checks each pair from either side. Here lcid 6 is index 1 and holds
    // bearer 4, whose entry 4 - 3 = 1 must hold 1 + 5 = 6. An entry of -1 has no partner to check.
    for (int i = 0; i < RLC_SPS_MAP_NUM; i++) {
        const int eb = ctxt->_sps_lcid_to_ebid[i];
        if (eb >= 0) {
            EXPECT_EQ(ctxt->_sps_ebid_to_lcid[eb - 3], i + 5);
        }
        const int lc = ctxt->_sps_ebid_to_lcid[i];
        if (lc >= 0) {
            EXPECT_EQ(ctxt->_sps_lcid_to_ebid[lc - 5], i + 3);
        }
    }

    out.Clear();
    // 4 is below the first meter channel and would give the index -1, so it has to be refused
    // before the map is read.
    EXPECT_EQ(MeterDel(4), 1);
    EXPECT_TRUE(out.Contains("lc_id=4 smaller than 5"));
    // lcid 5 lost its bearer when bearer 3 moved to lcid 6, so there is nothing to delete.
    EXPECT_EQ(MeterDel(5), 1) << "lcid 5 is no longer paired";
    EXPECT_EQ(MeterDel(6), 0);
    EXPECT_EQ(ctxt->_sps_lcid_to_ebid[1], -1);
    EXPECT_EQ(ctxt->_sps_ebid_to_lcid[1], -1);
    // Removing the last pair does not remove the channel. That takes the separate request below,
    // after which meter information can no longer be deleted.
    EXPECT_EQ(ctxt->entity[5], um) << "the UM entity stays";

    EXPECT_EQ(Link(RRC_RLC_METER_INFO_DEL_REQ, RLC_RRC_METER_INFO_DEL_RSP), 0);
    EXPECT_EQ(ctxt->entity[5], nullptr);
    EXPECT_EQ(ctxt->is_meter_info_config, 0);
    EXPECT_EQ(Link(RRC_RLC_METER_INFO_DEL_REQ, RLC_RRC_METER_INFO_DEL_RSP), 1);
    EXPECT_EQ(Link(RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP), 0);
}

TEST_F(RlcRrcTest, SuspendReestablishAndResumeWithPdcpsAnswer) {
    ASSERT_EQ(Config(1, rlc_config_type_am), 0);
    ASSERT_EQ(Config(3, rlc_config_type_am), 0);
    RlcRntiContext* ctxt = Ctxt();
    // Suspension marks the entities that exist at this moment and leaves no mark for later ones.
    EXPECT_EQ(Link(RRC_RLC_SUSPEND_REQ, RLC_RRC_SUSPEND_RSP), 0);
    EXPECT_EQ(ctxt->entity[1]->is_suspend, 1);
    EXPECT_EQ(ctxt->entity[3]->is_suspend, 1);
    // An entity configured after the suspension was never suspended.
    ASSERT_EQ(MeterInfo(rlc_config_type_um_rx), 0);
    EXPECT_EQ(ctxt->entity[5]->is_suspend, 0);

    rrc_rlc_link_req_t r = {kRnti, 0, 0};
    // Sent without reading a result, because RRC's answer does not come from this request.
    Request(RRC_RLC_REESTABLISH_REQ, r);
    EXPECT_TRUE(TakeRrc().empty()) << "answered only after PDCP";
    // Set as soon as the request is handled, before PDCP has answered; it stays set until the
    // resumption.
    EXPECT_EQ(ctxt->is_reestablish_cplt, 1);
    EXPECT_EQ(ctxt->reest_cnt, 1);
    std::vector<MwMsgBlock*> to_pdcp = pdcp_.TakeAll();
    ASSERT_EQ(to_pdcp.size(), 1u);
    EXPECT_EQ(to_pdcp[0]->GetMsgID(), RLC_PDCP_REESTABLISH_REQ);
    to_pdcp[0]->Release();
    pdcp_rlc_reestablish_rsp_t rsp = {kRnti, 0, pdcp_rlc_result_success};
    // PDCP's answer is what releases RRC's: its result is passed on as the re-establishment
    // response.
    Request(PDCP_RLC_REESTABLISH_RSP, rsp);
    EXPECT_EQ(ResultOf(RLC_RRC_REESTABLISH_RSP), 0);

    EXPECT_EQ(Link(RRC_RLC_RESUME_REQ, RLC_RRC_RESUME_RSP), 0);
    // lcid 5 was never suspended, and the resumption leaves it that way.
    for (int lcid : {1, 3, 5})
        EXPECT_EQ(ctxt->entity[lcid]->is_suspend, 0) << lcid;
    EXPECT_EQ(ctxt->is_reestablish_cplt, 0);
    EXPECT_EQ(Link(RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP), 0);
}

TEST_F(RlcRrcTest, RrcPduNoGrantCanCarryIsRefusedAndLaterMessagesStillGo) {
    RlcOutputCapture out;
    ASSERT_EQ(Config(0, rlc_config_type_tm), 0);
    ASSERT_EQ(Config(1, rlc_config_type_am), 0);
    RlcRntiContext* ctxt = Ctxt();
    // One byte over the limit. Queued on lcid 0 it could never be sent, since transparent data
    // goes out whole, and it would block what waits behind it. It is refused at once with a failed
    // report.
    RrcPdu(RLC_MAX_TM_SDU_LEN + 1);
    std::vector<Answer> a = TakeRrc();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].id, RLC_RRC_REPORT_CNF);
    EXPECT_EQ(a[0].as<rlc_rrc_report_cnf_t>().result, 1);
    // The report carries the low byte of the request's type 0x0407.
    EXPECT_EQ(a[0].as<rlc_rrc_report_cnf_t>().msg_type, 0x07);
    EXPECT_TRUE(out.Contains("larger than any grant"));
    EXPECT_EQ(ctxt->entity[0]->GetTxSduCount(), 0u);
    // Ties the constant to the size computed from the MAC's table, so a change to one of them
    // alone fails here.
    EXPECT_EQ(RLC_MAX_TB_SIZE, mac_tb_size_byte(6, 4, 15, MAC_DEFAULT_SIZE_PRE));
    RrcPdu(RLC_MAX_TM_SDU_LEN);
    RrcPdu(20);
    EXPECT_EQ(ctxt->entity[0]->GetTxSduCount(), 2u) << "messages that fit are queued in order";
    // The longest goes out whole in the largest grant, and the next one after it.
    std::vector<uint8_t> mpdu = GrantOf(ctxt, RLC_MAX_TB_SIZE);
    // The grant may hold more than the message itself, so only a lower bound is checked.
    EXPECT_GE(mpdu.size(), static_cast<size_t>(RLC_MAX_TM_SDU_LEN));
    EXPECT_EQ(ctxt->entity[0]->GetTxSduCount(), 1u);
    // The 20-byte message had to wait for a grant of its own and fits easily into 100 bytes.
    EXPECT_FALSE(GrantOf(ctxt, 100).empty());
    EXPECT_EQ(ctxt->entity[0]->GetTxSduCount(), 0u);
    // AM entities read PDCP's record, which an RRC PDU request does not carry.
    rrc_rlc_pdu_req_t r = {};
    r.rnti = kRnti;
    r.lc_id = 1;
    // Without the check the AM entity would read the RRC record as PDCP's, whose length sits at
    // another offset. Nothing may be queued.
    Request(RRC_RLC_PDU_REQ, r, Bytes(10, 0));
    EXPECT_EQ(ctxt->entity[1]->GetTxSduCount(), 0u);
    EXPECT_EQ(Link(RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP), 0);
    TakeRrc();
}

TEST_F(RlcRrcTest, ReleaseStopsEveryEntityTimerAndAQueuedExpiryIsDropped) {
    // The timer list is shared by the whole process, so the test compares with the count at its
    // start and not with zero.
    const uint32_t timers = MwTimer::Instance()->GetEntryCount();
    ASSERT_EQ(Config(3, rlc_config_type_am), 0);
    RlcRntiContext* ctxt = Ctxt();
    auto* am = static_cast<RlcAm*>(ctxt->entity[3]);
    // With a threshold of one PDU the first one sent already asks for a status, which starts the
    // poll retransmission timer.
    am->config.poll_pdu = 1;
    Send(am, Bytes(20, 0));
    std::vector<uint8_t> mpdu = GrantOf(ctxt, 40);
    ASSERT_FALSE(mpdu.empty());
    ASSERT_NE(am->_poll_retx_timer, nullptr);
    EXPECT_GT(MwTimer::Instance()->GetEntryCount(), timers);
    // The expiry is queued to the task, then the context goes before it is served.
    Ticks(MwTimer::TicksOf(200));
    RlcOutputCapture out;
    // The request is handled directly and so overtakes the queued expiry, which then names a
    // context that is gone.
    EXPECT_EQ(Link(RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP), 0);
    EXPECT_EQ(MwTimer::Instance()->GetEntryCount(), timers);
    EXPECT_GE(ServeAll(), 1);
    // The expiry must be resolved by looking the context up again. Using a stored entity pointer
    // would touch freed memory.
    EXPECT_TRUE(out.Contains("not exist"));
    mac_.Drain();
}

TEST_F(RlcRrcTest, DeviceParametersPickTheBufferStatusTimersFromRrcsTables) {
    rrc_rlc_param_req_t r = {};
    r.rnti = kRnti;
    // RRC sends indexes into its tables and not times: here 2 selects 7500 and 14 selects 0, which
    // means that the timer does not run.
    r.retxBSR_timer = 2;
    r.periodicBSR_timer = 14;
    Request(RRC_RLC_PARAM_REQ, r);
    EXPECT_EQ(ResultOf(RLC_RRC_PARAM_RSP), 0);
    // The parameters are kept in a context on link 1, apart from the link 0 contexts of the other
    // tests. The request creates it.
    RlcRntiContext* ctxt = rlc_->SearchRntiContext(kRnti, 1, 0, __func__, __LINE__);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(ctxt->_config.t_retxBSR, 7500);
    EXPECT_EQ(ctxt->_config.t_periodicBSR, 0) << "never started";
    // 8 is outside the table for this timer, and 16 further down is outside the one for the
    // periodic timer.
    r.retxBSR_timer = 8;
    Request(RRC_RLC_PARAM_REQ, r);
    EXPECT_EQ(ResultOf(RLC_RRC_PARAM_RSP), 1);
    r.retxBSR_timer = 0;
    r.periodicBSR_timer = 16;
    Request(RRC_RLC_PARAM_REQ, r);
    EXPECT_EQ(ResultOf(RLC_RRC_PARAM_RSP), 1);
    // The values are applied one after the other. Index 0 had already set 2500 when the second
    // index was refused, so a result of 1 does not mean that nothing changed.
    EXPECT_EQ(ctxt->_config.t_retxBSR, 2500) << "the first value stays set";
    // Link requests in this fixture reach link 0 only, so the context is deleted here to pass the
    // memory check in TearDown.
    EXPECT_EQ(rlc_->DeleteRntiContext(kRnti, 1), 0);
}

TEST_F(RlcRrcTest, AnswersWithoutAnRrcTaskAreLoggedAndReleased) {
    RlcPorts ports = rlc_->ports();
    // Only RRC's port is taken out; the others are set again as they were.
    ports.rrc_task = nullptr;
    rlc_->SetPorts(ports);
    RlcOutputCapture out;
    Request(RRC_RLC_CONFIG_REQ, ConfigReq(0, rlc_config_type_tm));
    EXPECT_TRUE(out.Contains("no receiver, dropped"));
    // -1 means that no answer arrived, not that the release failed: the context is gone all the
    // same.
    EXPECT_EQ(Link(RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP), -1);
    EXPECT_EQ(Ctxt(), nullptr);
}

// Runs without the fixture because it releases the RLC instance itself and has to compare the
// counts around the instance's whole life.
TEST(RlcRrcTeardown, TaskTeardownStopsTheTimersOfEveryEntityItStillHolds) {
    const uint32_t timers = MwTimer::Instance()->GetEntryCount();
    const RlcPoolCounts start = RlcPoolCounts::Now();
    const uint32_t semi = mw_alloc_outstanding(MW_ALLOC_SEMI);
    {
        // The inner scope ends before the last counts are taken, so the recording task and its
        // blocks are gone by then. Both ports are declared before use and outlive the instance,
        // which is released inside the scope.
        RlcRecordingTask rrc;
        MwMutex phy;
        Rlc* rlc = *Rlc::Instance();
        RlcPorts ports;
        ports.rrc_task = &rrc;
        ports.phy_mutex = &phy;
        rlc->SetPorts(ports);
        rrc_rlc_config_req_t r = {};
        r.rnti = kRnti;
        r.lc_id = 3;
        r.rlc_config__ex.t = rlc_config_type_am;
        r.rlc_config__ex.u.am__ex = {{200, 4, 25, 8}, {35, 100}};
        // The request is built by hand as the fixture's helpers are not available. The block needs
        // its id and a copied record before the task may have it.
        MwMsgBlock* mblk =
            MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 4, true);
        ASSERT_NE(mblk, nullptr);
        mblk->SetMsgID(RRC_RLC_CONFIG_REQ);
        memcpy(mblk->AllocParam(sizeof(r), __func__, __LINE__), &r, sizeof(r));
        rlc->ProcessMblk(mblk);
        RlcRntiContext* ctxt = rlc->SearchRntiContext(kRnti, 0, 0, __func__, __LINE__);
        ASSERT_NE(ctxt, nullptr);
        auto* am = static_cast<RlcAm*>(ctxt->entity[3]);
        am->start_poll_retx_timer(0, __func__, __LINE__, MW_MASK_TMR);
        am->start_status_prohibit_timer(__func__, __LINE__, MW_MASK_TMR);
        ctxt->start_reest_pdu_noti_timer();
        // One timer for poll retransmission, one for status prohibit and one for the context's
        // delayed notification.
        EXPECT_EQ(MwTimer::Instance()->GetEntryCount(), timers + 3);
        // No release request came before, so the teardown itself has to stop the three timers and
        // free the context. The pointers ctxt, am and rlc are dead from here on.
        Rlc::ReleaseInstance();
        EXPECT_EQ(MwTimer::Instance()->GetEntryCount(), timers);
        // The answer to the configuration is still in RRC's queue, and its block would show as
        // missing in the pool counts below.
        rrc.Drain();
    }
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI), semi);
    EXPECT_TRUE(RlcPoolCounts::Now() == start);
}

}  // namespace
