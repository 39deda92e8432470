// Procedures of one device that meet each other, against stand-in neighbours that answer late:
// registrations while meters are still being added, a deregistration meeting a registration,
// the device's one SPS report a period, a re-establishment the MAC started, and connection
// requests on a C-RNTI the RRC still holds.
#include <algorithm>
#include <random>
#include <set>

#include "mw_alloc.h"
#include "rrc_stack.h"

namespace {

// The meters an M8 answers.
struct M8Meters {
    std::vector<uint32_t> succ, fail;
};

class RrcOverlapTest : public RrcStackTest {
protected:
    void SetUp() override {
        RrcStackTest::SetUp();
        layout(0);  // meters send in the SPS region of the metering layout
    }
    // The MAC's re-establishment indication, as the PHY thread gives it (it posts what RRC does
    // to RRC's own queue).
    void reestablish_ind(uint16_t rnti, uint32_t equip, uint8_t mac_has) {
        mac_rrc_reestablish_ind_t ind{rnti, 0, 0, equip, mac_has, {}};
        MwMsgBlock* b = rrc_test_block(MAC_RRC_REESTABLISH_IND, &ind, sizeof(ind));
        rrc.rcv_mac_rrc_reestablish_ind(b);
        b->Release();
    }
    std::vector<M8Meters> m8s() const {
        std::vector<M8Meters> out;
        for (const AirPdu& p : sent(0x405)) {
            MeterRegisterResponse m8;
            if (rrc_decode_pdu(m8, p.bytes.data(), p.bytes.size()) <= 0) {
                ADD_FAILURE() << "an M8 that does not decode";
                continue;
            }
            M8Meters m;
            for (int i = 0; i < m8.m_numOfSuccMeter && i < RRC_MAX_METER; ++i)
                m.succ.push_back(m8.m_powerMeter[i]->meterId);
            for (int i = 0; i < m8.m_numOfFailMeter && i < RRC_MAX_METER; ++i)
                m.fail.push_back(m8.m_fail_meter[i].meterId);
            out.push_back(m);
        }
        return out;
    }
    std::string request(uint16_t rnti, const std::vector<uint32_t>& ids) {
        MeterRegisterRequest m;
        m.m_crnti = rnti;
        for (uint32_t id : ids)
            m.m_meter[m.m_numOfMeter++].meterId = id;
        return dedicated(rnti, m);
    }
    std::string complete(uint16_t rnti, const std::vector<uint32_t>& ids) {
        RrcConnectionConfigurationComplete c = m7(rnti, 0);
        for (uint32_t id : ids)
            c.m_meter[c.m_numOfMeter++].meterId = id;
        return dedicated(rnti, c);
    }
    std::string deregister(uint16_t rnti, const std::vector<uint32_t>& ids) {
        MeterDeregisterRequest m;
        m.m_endDevRnti = rnti;
        for (uint32_t id : ids)
            m.m_meter[m.m_numOfMeter++].meterId = id;
        return dedicated(rnti, m);
    }
    // Answers what is held, and what those answers ask, until nothing is held any more.
    void settle() {
        for (int guard = 0; guard < 1000 && !held.empty(); ++guard)
            answer_held();
        EXPECT_TRUE(held.empty());
    }
    // One record served as the task would, and what the RRC then asks answered.
    template <typename T>
    std::string feed(uint16_t id, const T& rec) {
        return run([&] { rrc.ProcessMblk(rrc_test_block(id, &rec, sizeof(rec))); });
    }
    // Whether meters of the device are being added.
    static bool adding(const RrcContext& c) {
        for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
            if (c.m_radioBearer[lc] != nullptr && c.m_radioBearer[lc]->m_state == _normal)
                return true;
        return false;
    }
    static int marks(const RrcContext* c) {
        int n = 0;
        for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
            n += c->m_radioBearer[lc] != nullptr && c->m_radioBearer[lc]->m_last_meter_bearer;
        return n;
    }
    size_t asked_of(uint16_t id, uint16_t rnti) const { return asked_since(0, id, rnti); }
    // Requests of id for rnti the stand-ins saw since they had seen from requests.
    size_t asked_since(size_t from, uint16_t id, uint16_t rnti) const {
        return static_cast<size_t>(std::count(asked.begin() + static_cast<std::ptrdiff_t>(from),
                                              asked.end(),
                                              std::pair<uint16_t, uint16_t>{id, rnti}));
    }
    // Releases every device and checks that nothing is left.
    void release_all() {
        run([&] {
            for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
                if (rrc.IsPresentRrcContext(static_cast<uint16_t>(r)))
                    rrc.proc_rrc_pdcp_rnti_release_req(static_cast<uint16_t>(r), 0);
        });
        EXPECT_EQ(contexts(), 0u);
        EXPECT_EQ(items_used(), 0);
    }
};

// PDCP and RLC answer each meter's deletion twice: each entity is deleted once in each layer,
// and one complete answers the device.
TEST_F(RrcOverlapTest, AMeterDeletionAnsweredTwiceDeletesOnce) {
    connect(0x44, 0xE044, 2, 0x100);
    air.clear();
    asked.clear();
    answer(RRC_PDCP_METER_DEL_REQ, Answer::twice);
    answer(RRC_RLC_METER_DEL_REQ, Answer::twice);
    const std::string out = deregister(0x44, {0x100, 0x101});
    answers.clear();
    EXPECT_EQ(asked_of(RRC_PDCP_METER_DEL_REQ, 0x44), 2u) << out;
    EXPECT_EQ(asked_of(RRC_RLC_METER_DEL_REQ, 0x44), 2u) << out;
    ASSERT_EQ(sent(0x400).size(), 1u) << out;
    ASSERT_NE(ctxt(0x44), nullptr);
    EXPECT_EQ(ctxt(0x44)->m_num_of_total_meter, 0);
    EXPECT_EQ(items_of(0x44), 0);
}

// The gateway commands the deletion of a registered meter and of one still being added; the
// device completes the command, which is refused whole (its registration is not answered yet):
// the device answered, so it is not released as one that never completed it.
TEST_F(RrcOverlapTest, ADeviceThatCompletesACommandedDeletionIsSupervisedNoMore) {
    connect(0x45, 0xE045, 1, 0x100);
    answer(RRC_PDCP_METER_ADD_REQ, Answer::held);
    request(0x45, {0x200});
    RrcContext* c = ctxt(0x45);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->GetRadioBearer(_opt_meter_id, 0x200), nullptr);
    const uint8_t ebs[] = {c->GetRadioBearer(_opt_meter_id, 0x100)->m_ebid,
                           c->GetRadioBearer(_opt_meter_id, 0x200)->m_ebid};
    run([&] { rrc.MakeMeterDeregisterCommand(0x45, 2, ebs); });
    ASSERT_NE(c->m_timer_DeregCmd, nullptr);
    MeterDeregisterComplete done;
    done.m_endDevRnti = 0x45;
    done.m_numOfMeter = 2;
    done.m_meter[0].meterId = 0x100;
    done.m_meter[1].meterId = 0x200;
    const std::string out = dedicated(0x45, done);
    EXPECT_TRUE(has(out, "meter=0x200 is being registered (no M8 yet), dropped")) << out;
    EXPECT_EQ(c->m_timer_DeregCmd, nullptr);
    uint32_t timeout = 0;
    out_of([&] { timeout = rrc.get_T330_timeout(); });
    walk(timeout + 1000);
    EXPECT_NE(ctxt(0x45), nullptr);
    answers.clear();
    settle();
}

// Meters asked for while others are being added join that registration: one M8 answers every
// one of them, nothing is left half-added, and nothing is refused later.
TEST_F(RrcOverlapTest, RegistrationsInFlightAnswerEveryMeterInOneM8) {
    const struct {
        const char* what;
        bool by_m7;  // the device is not connected yet: both lists come in M7s
        std::vector<uint32_t> first, second, in_m8;
        int total;  // meters of the device after
    } cases[] = {
        {"second register request",
         false,
         {0x200, 0x201, 0x202},
         {0x300},
         {0x200, 0x201, 0x202, 0x300},
         5},
        {"repeated register request", false, {0x200, 0x201}, {0x200, 0x201}, {0x200, 0x201}, 3},
        {"registered meter asked again", false, {0x200}, {0x100}, {0x100, 0x200}, 2},
        {"repeated M7 with another meter",
         true,
         {0x200, 0x201, 0x202},
         {0x300},
         {0x200, 0x201, 0x202, 0x300},
         4},
        {"repeated M7", true, {0x200, 0x201}, {0x200, 0x201}, {0x200, 0x201}, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        answers.clear();
        const uint16_t r = 0x41;
        if (k.by_m7)
            attach(r, 0xE041);
        else
            connect(r, 0xE041, 1, 0x100);
        air.clear();
        ddc_seen.clear();
        answer(RRC_PDCP_METER_ADD_REQ, Answer::held);
        answer(RRC_RLC_METER_ADD_REQ, Answer::held);
        k.by_m7 ? complete(r, k.first) : request(r, k.first);
        k.by_m7 ? complete(r, k.second) : request(r, k.second);
        EXPECT_TRUE(m8s().empty());
        settle();
        answers.clear();
        std::vector<M8Meters> got = m8s();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].succ, k.in_m8);
        EXPECT_TRUE(got[0].fail.empty());
        RrcContext* d = ctxt(r);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_state, RRC_CONNECTED);
        EXPECT_EQ(d->m_num_of_total_meter, k.total);
        for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc) {
            if (const RadioBearer* rb = d->m_radioBearer[lc]) {
                EXPECT_EQ(rb->m_state, _completely_register) << lc;
            }
        }
        EXPECT_EQ(d->m_timer_WF_M7, nullptr);
        EXPECT_EQ(count_ddc(RRC_DDC_REG_IND), k.by_m7 ? 1u : 0u);
        // Long after: no refusal comes.
        walk(120000);
        EXPECT_EQ(m8s().size(), 1u);
        run([&] { rrc.proc_rrc_pdcp_rnti_release_req(r, 0); });
        EXPECT_EQ(contexts(), 0u);
        EXPECT_EQ(items_used(), 0);
    }
}

// An answer a meter does not wait for (a repeated or late one) moves nothing: the chain stays
// one, the registration is answered once.
TEST_F(RrcOverlapTest, AMeterAnswerOutOfTurnIsDropped) {
    connect(0x47, 0xE047, 1, 0x100);
    air.clear();
    answer(RRC_PDCP_METER_ADD_REQ, Answer::held);
    request(0x47, {0x200, 0x201});
    ASSERT_EQ(held_of(RRC_PDCP_METER_ADD_REQ), 1u);
    answers.clear();
    // The PDCP answer of the second meter, which was never asked for, and RLC's for the first.
    pdcp_rrc_meter_add_rsp_t pa{0x47, 0, 7, 0};
    std::string out = feed(PDCP_RRC_METER_ADD_RSP, pa);
    EXPECT_TRUE(has(out, "r=0x47 0x3405 of PDCP answers no request open, absorbed")) << out;
    rlc_rrc_meter_add_rsp_t ra{0x47, 0, 6, 0, {}};
    out = feed(RLC_RRC_METER_ADD_RSP, ra);
    EXPECT_TRUE(has(out, "r=0x47 0x2405 of RLC answers no request open, absorbed")) << out;
    EXPECT_TRUE(m8s().empty());
    answer_held();
    ASSERT_EQ(m8s().size(), 1u);
    EXPECT_EQ(m8s()[0].succ, (std::vector<uint32_t>{0x200, 0x201}));
    EXPECT_EQ(std::count(requests.begin(), requests.end(), RRC_PDCP_METER_ADD_REQ), 3);
}

// A deregistration of a meter whose registration is not answered yet is refused; the
// registration goes on and the device keeps everything. Deregistrations that meet each other
// delete every meter listed before one complete answers them.
TEST_F(RrcOverlapTest, ADeregistrationMeetingARegistrationLosesNothing) {
    connect(0x43, 0xE043, 1, 0x100);
    air.clear();
    answer(RRC_PDCP_METER_ADD_REQ, Answer::held);
    answer(RRC_RLC_METER_ADD_REQ, Answer::held);
    request(0x43, {0x200, 0x201});
    std::string out = deregister(0x43, {0x200});
    EXPECT_TRUE(has(out, "meter=0x200 is being registered (no M8 yet), dropped")) << out;
    settle();
    answers.clear();
    ASSERT_EQ(m8s().size(), 1u);
    EXPECT_EQ(m8s()[0].succ, (std::vector<uint32_t>{0x200, 0x201}));
    EXPECT_TRUE(m8s()[0].fail.empty());
    RrcContext* d = ctxt(0x43);
    ASSERT_NE(d, nullptr);  // the M8 was delivered and failed nothing
    EXPECT_EQ(d->m_num_of_total_meter, 3);
    EXPECT_GT(items_of(0x43, 0x100), 0);
    walk(120000);
    ASSERT_NE(ctxt(0x43), nullptr);

    // Now two deregistrations meet: one complete, after both meters went from PDCP and RLC.
    air.clear();
    asked.clear();
    answer(RRC_PDCP_METER_DEL_REQ, Answer::held);
    deregister(0x43, {0x100});
    out = deregister(0x43, {0x201});
    EXPECT_TRUE(has(out, "join the deletion in progress")) << out;
    settle();
    answers.clear();
    std::vector<uint16_t> order;
    for (const auto& a : asked)
        if (a.first == RRC_RLC_METER_DEL_REQ || a.first == RRC_PDCP_PDU_REQ)
            order.push_back(a.first);
    EXPECT_EQ(order, (std::vector<uint16_t>{RRC_RLC_METER_DEL_REQ, RRC_RLC_METER_DEL_REQ,
                                            RRC_PDCP_PDU_REQ}));
    ASSERT_EQ(sent(0x400).size(), 1u);
    MeterDeregisterComplete done;
    ASSERT_GT(rrc_decode_pdu(done, sent(0x400)[0].bytes.data(), sent(0x400)[0].bytes.size()), 0);
    ASSERT_EQ(done.m_numOfMeter, 2u);
    EXPECT_EQ(done.m_meter[0].meterId, 0x100u);
    EXPECT_EQ(done.m_meter[1].meterId, 0x201u);
    EXPECT_EQ(d->m_num_of_total_meter, 1);
    EXPECT_EQ(items_of(0x43, 0x100) + items_of(0x43, 0x201), 0);
    EXPECT_GT(items_of(0x43, 0x200), 0);
}

// One bearer of a device carries its SPS report, the meter whose slots come last: one report
// a period, which tells the truth, after a second registration and after that meter left.
TEST_F(RrcOverlapTest, OneSpsReportAPeriodWithTheTruth) {
    connect(0x44, 0xE044, 3, 0x100);
    request(0x44, {0x300});
    RrcContext* d = ctxt(0x44);
    ASSERT_EQ(d->m_num_of_total_meter, 4);
    EXPECT_EQ(marks(d), 1);
    const int period = static_cast<int>(rrc._sps_period);
    const int num_fr = gatewaySystemDB.m_num_fr;
    ASSERT_GT(period, 0);
    RrcDeviceSpsResultInformation probe;
    // Two periods of frame indications, each meter's data arriving just before its frame is
    // checked; the reports of the second period.
    auto reports_of_a_period = [&] {
        std::vector<uint32_t> results;
        for (int pass = 0; pass < 2; ++pass) {
            air.clear();
            for (int s = 0; s < period; ++s) {
                const int f = ((s + 2 - num_fr) % period + period) % period;
                for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc) {
                    const RadioBearer* rb = d->m_radioBearer[lc];
                    if (rb != nullptr && rb->m_last_sps_frame == s) {
                        ddc_rrc_sps_rx_notify_t n{0x44, rb->m_ebid, 0};
                        feed(DDC_RRC_SPS_RX_NOTIFY, n);
                    }
                }
                mac_rrc_frame_info_ind_t fi{0, static_cast<uint16_t>(f), 1, 0};
                feed(MAC_RRC_FRAME_INFO_IND, fi);
            }
        }
        for (const AirPdu& p : sent(0x400)) {
            RrcDeviceSpsResultInformation m;
            if (!p.bytes.empty() && p.bytes[0] == probe.m_messageId &&
                rrc_decode_pdu(m, p.bytes.data(), p.bytes.size()) > 0)
                results.push_back(m.m_result);
        }
        return results;
    };
    EXPECT_EQ(reports_of_a_period(), std::vector<uint32_t>{0});
    // The meter that carries the report leaves: another one carries it.
    uint32_t marked = 0;
    for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
        if (d->m_radioBearer[lc] != nullptr && d->m_radioBearer[lc]->m_last_meter_bearer)
            marked = d->m_radioBearer[lc]->m_meterID;
    deregister(0x44, {marked});
    ASSERT_EQ(d->m_num_of_total_meter, 3);
    EXPECT_EQ(marks(d), 1);
    EXPECT_EQ(reports_of_a_period(), std::vector<uint32_t>{0});
}

// A re-establishment the MAC started is supervised until the device has resumed: a device
// that goes silent after it is released with everything it held; one that completes keeps its
// connection.
TEST_F(RrcOverlapTest, AReestablishmentTheMacStartedIsSupervised) {
    for (bool completes : {false, true}) {
        SCOPED_TRACE(completes ? "completes" : "silent");
        connect(0x45, 0xE045, 1, 0x100);
        RrcContext* d = ctxt(0x45);
        run([&] {
            reestablish_ind(0x45, 0xE045, 1);
            drain();
        });
        mac_func.clear();
        ASSERT_EQ(d->m_suspendState, _rrc_suspend);
        ASSERT_NE(d->m_timer_MacReest, nullptr);
        // The device's random access asks again: answered, the same supervision runs on.
        const MwTimerData* first = d->m_timer_MacReest;
        run([&] {
            reestablish_ind(0x45, 0xE045, 1);
            drain();
        });
        EXPECT_EQ(mac_func.blocks.size(), 1u);
        mac_func.clear();
        EXPECT_EQ(d->m_timer_MacReest, first);
        if (completes) {
            RrcReestablsihmentComplete rc;
            rc.m_crnti = 0x45;
            common(0x45, rc);
            EXPECT_EQ(d->m_suspendState, _rrc_not_suspend);
            EXPECT_EQ(d->m_timer_MacReest, nullptr);
        }
        walk(600000);
        if (completes) {
            ASSERT_NE(ctxt(0x45), nullptr);
            run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x45, 0); });
        }
        EXPECT_EQ(contexts(), 0u);
        EXPECT_EQ(items_used(), 0);
        EXPECT_EQ(rrc.resource_map().SearchSrEntity(0x45), nullptr);
        EXPECT_EQ(rrc.resource_map().SearchCqiResource(0x45), nullptr);
    }
}

// A release that starts while a completed re-establishment still waits on a layer ends that
// re-establishment: its supervision does not expire on the releasing device as one that never
// completed.
TEST_F(RrcOverlapTest, AReleaseEndsTheReestablishmentSupervision) {
    connect(0x45, 0xE045, 1, 0x100);
    RrcContext* d = ctxt(0x45);
    answer(RRC_RLC_REESTABLISH_REQ, Answer::silent);
    run([&] {
        reestablish_ind(0x45, 0xE045, 1);
        drain();
    });
    RrcReestablsihmentComplete rc;
    rc.m_crnti = 0x45;
    common(0x45, rc);
    ASSERT_EQ(asked_of(RRC_RLC_REESTABLISH_REQ, 0x45), 1u);
    ASSERT_NE(d->m_timer_MacReest, nullptr);
    walk(25000);
    answer(RRC_PDCP_RNTI_RELEASE_REQ, Answer::held);
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x45, 0); });
    EXPECT_EQ(d->m_timer_MacReest, nullptr);
    const std::string out = out_of([&] {
        for (uint32_t i = 0; i < MwTimer::TicksOf(9000); ++i)
            MwTimer::Instance()->Tick();
        drain();
    });
    EXPECT_FALSE(has(out, "re-establishment not completed")) << out;
    answers.clear();
    answer_held();
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(items_used(), 0);
}

// A request never answered is awaited for RRC_ASKED_MAX_AGE frames, then it ends with a line: an
// answer after that answers nothing open.
TEST_F(RrcOverlapTest, ARequestNeverAnsweredEndsAfterItsFrames) {
    connect(0x22, 0xE022);
    answer(RRC_PDCP_RNTI_RELEASE_REQ, Answer::silent);
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x22, 0); });
    ASSERT_EQ(rrc.asked().count_of(0x22, PDCP_RRC_RNTI_RELEASE_RSP), 1);
    mac_rrc_frame_info_ind_t fi{0, 0, 1, 0};
    std::string out;
    for (int f = 0; f < RRC_ASKED_MAX_AGE; ++f) {
        ASSERT_EQ(rrc.asked().count_of(0x22, PDCP_RRC_RNTI_RELEASE_RSP), 1) << f;
        fi.frame = static_cast<uint16_t>(f);
        out = feed(MAC_RRC_FRAME_INFO_IND, fi);
    }
    EXPECT_TRUE(has(out, "r=0x22 0x4303 of made=")) << out;
    EXPECT_TRUE(has(out, "never answered in 40 frames, no longer awaited")) << out;
    EXPECT_EQ(rrc.asked().count_of(0x22, PDCP_RRC_RNTI_RELEASE_RSP), 0);
    pdcp_rrc_rnti_release_rsp_t rsp{0x22, 0, 0};
    EXPECT_TRUE(has(feed(PDCP_RRC_RNTI_RELEASE_RSP, rsp), "answers no request open, absorbed"));
    EXPECT_EQ(ctxt(0x22)->m_release_step, 0);
}

// A C-RNTI whose release asked the MAC is never asked for again on the old context's behalf
// and takes no indication for it: the MAC's re-establishment indication of the old device is
// refused; a request on the C-RNTI, of the device itself or of another, makes no context on it
// (the MAC has ended the random access it came by); the forced chain does not ask the MAC again.
TEST_F(RrcOverlapTest, ACrntiWhoseReleaseAskedTheMacServesTheOldContextNoMore) {
    enum Road { reestablishment, report, own_request, other_request };
    for (Road road : {reestablishment, report, own_request, other_request}) {
        SCOPED_TRACE(road);
        answers.clear();
        asked.clear();
        connect(0x22, 0xE022, 1, 0x100);
        air.clear();
        mac_func.clear();
        answer(RRC_MAC_RELEASE_REQ, Answer::held);
        run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x22, 0); });
        ASSERT_EQ(held_of(RRC_MAC_RELEASE_REQ), 1u);
        const size_t from = asked.size();
        std::string out;
        if (road == reestablishment) {
            out = run([&] {
                reestablish_ind(0x22, 0xE022, 1);
                drain();
            });
            ASSERT_EQ(mac_func.blocks.size(), 1u);
            EXPECT_EQ(mac_func.rec<rrc_mac_reestablish_rsp_t>(0).result, rrc_reestablishment_reject)
                << out;
            EXPECT_EQ(asked_since(from, RRC_PDCP_SUSPEND_REQ, 0x22), 0u) << out;
        } else if (road == report) {
            mac_rrc_report_ind_t ind{0x22, 0, Cqi_Over};
            out = feed(MAC_RRC_REPORT_IND, ind);
            EXPECT_TRUE(has(out, "r=0x22 its release asked the MAC already, nothing done")) << out;
            EXPECT_TRUE(sent(0x40B).empty()) << out;
        } else {
            RrcConnectionReq r = m5(0x22, road == own_request ? 0xE022 : 0xE0B0);
            out = common(0x22, r);
            EXPECT_TRUE(has(out, road == own_request
                                     ? "r=0x22 is held by equip=0xe022, being released, dropped"
                                     : "r=0x22 held by equip=0xe022 until its release, "
                                       "equip=0xe0b0 dropped"))
                << out;
        }
        walk(RRC_REL_CHAIN_TIMEOUT);
        answers.clear();
        answer_held();
        EXPECT_EQ(ctxt(0x22), nullptr);
        EXPECT_EQ(asked_of(RRC_MAC_RELEASE_REQ, 0x22), 1u);
        EXPECT_TRUE(sent(0x401).empty());
        EXPECT_TRUE(held.empty());
        mac_func.clear();
        age_out();
    }
}

// A device asks again on the C-RNTI its own context holds: the MAC holds it for the new random
// access only once that context's release has asked the MAC. A repeat while the context is set
// up is answered by that set-up; on a context whose release has not asked the MAC, the context
// goes and the request with it (its MAC step ends the random access); a request kept on it goes
// back to the MAC when a newer one replaces it.
TEST_F(RrcOverlapTest, ARequestOnItsOwnContextsCrntiIsKeptOnlyOnceTheMacFreedIt) {
    const struct {
        const char* what;
        bool connected;  // the context is connected, else being set up
        bool releasing;  // its release has asked the MAC (the answer held)
        const char* line;
    } cases[] = {
        {"repeat while set up", false, false, "is held by equip=0xe022, answered by its set-up"},
        {"connected context", true, false, "is held by equip=0xe022, released, dropped"},
        {"being released", true, true, "r=0x22 is held by equip=0xe022, being released, dropped"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        answers.clear();
        asked.clear();
        air.clear();
        if (!k.connected)
            answer(RRC_MAC_DEDICATED_CONFIG_REQ, Answer::held);
        if (k.connected)
            connect(0x22, 0xE022, 1, 0x100);
        else
            attach(0x22, 0xE022);
        if (k.connected) {
            asked.clear();
            air.clear();
        }
        if (k.releasing) {
            answer(RRC_MAC_RELEASE_REQ, Answer::held);
            run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x22, 0); });
        }
        RrcConnectionReq again = m5(0x22, 0xE022);
        std::string out = common(0x22, again);
        EXPECT_TRUE(has(out, k.line)) << out;
        if (k.releasing) {
            // Its random access on another C-RNTI: kept until the release ends.
            RrcConnectionReq newer = m5(0x23, 0xE022);
            EXPECT_TRUE(has(common(0x23, newer), "Device ctxt exist"));
        }
        answers.clear();
        answer_held();
        if (!k.connected) {
            // One set-up, one M6, nothing released.
            EXPECT_EQ(asked_of(RRC_PDCP_RNTI_RELEASE_REQ, 0x22), 0u);
            EXPECT_EQ(sent(0x401).size(), 1u);
            ASSERT_NE(ctxt(0x22), nullptr);
        } else if (!k.releasing) {
            // Released once, nothing made again on a C-RNTI the MAC gave up.
            EXPECT_EQ(ctxt(0x22), nullptr);
            EXPECT_EQ(asked_of(RRC_MAC_RELEASE_REQ, 0x22), 1u);
            EXPECT_TRUE(sent(0x401).empty());
        } else {
            // The release's MAC request once; the device on the newer C-RNTI.
            EXPECT_EQ(asked_of(RRC_MAC_RELEASE_REQ, 0x22), 1u);
            EXPECT_EQ(ctxt(0x22), nullptr);
            ASSERT_NE(ctxt(0x23), nullptr);
            EXPECT_EQ(ctxt(0x23)->m_equipmentId, 0xE022u);
        }
        run([&] {
            for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
                if (rrc.IsPresentRrcContext(static_cast<uint16_t>(r)))
                    rrc.proc_rrc_pdcp_rnti_release_req(static_cast<uint16_t>(r), 0);
        });
        EXPECT_EQ(contexts(), 0u);
        for (int l = 0; l < rrc_release_layers; ++l)
            EXPECT_EQ(rrc.release_answers_owed(static_cast<RrcReleaseLayer>(l), 0x22), 0) << l;
    }
}

// A device that lost its M6 asks again on the C-RNTI its context is being set up on: it is sent
// its M6 again and given its time for the M7 anew; its M7 then connects it, and the copy of its
// configuration kept for the repeat goes.
TEST_F(RrcOverlapTest, ARepeatedRequestAfterALostM6GetsTheM6Again) {
    attach(0x22, 0xE022);
    RrcContext* c = ctxt(0x22);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(sent(0x401).size(), 1u);
    walk(c->m_timeout_WF_M7 / 2);
    RrcConnectionReq again = m5(0x22, 0xE022);
    const std::string out = common(0x22, again);
    EXPECT_TRUE(has(out, "r=0x22 asks again after its M6, M6 sent again")) << out;
    ASSERT_EQ(sent(0x401).size(), 2u);
    EXPECT_EQ(sent(0x401)[1].bytes, sent(0x401)[0].bytes);
    EXPECT_EQ(asked_of(RRC_PDCP_RNTI_RELEASE_REQ, 0x22), 0u);
    // The time for the M7 runs from the repeat.
    walk(c->m_timeout_WF_M7 * 3 / 4);
    ASSERT_EQ(ctxt(0x22), c);
    RrcConnectionConfigurationComplete m = m7(0x22, 0);
    dedicated(0x22, m);
    EXPECT_EQ(c->m_state, RRC_CONNECTED);
    EXPECT_EQ(c->m_rrcConnectionConfiguration, nullptr);
    release_all();
}

// A re-establishment complete that comes while the device's suspension runs (the suspension the
// MAC's re-establishment indication started, not yet answered by PDCP, or by the MAC) is kept
// and acted on once the suspension is answered: the device resumes and keeps its connection.
TEST_F(RrcOverlapTest, AReestablishmentCompleteDuringTheSuspensionIsKept) {
    for (uint16_t late : {uint16_t(RRC_PDCP_SUSPEND_REQ), uint16_t(RRC_MAC_SUSPEND_REQ)}) {
        SCOPED_TRACE(late);
        answers.clear();
        connect(0x45, 0xE045, 1, 0x100);
        RrcContext* d = ctxt(0x45);
        answer(late, Answer::held);
        run([&] {
            reestablish_ind(0x45, 0xE045, 1);
            drain();
        });
        mac_func.clear();
        ASSERT_EQ(d->m_suspendState, _rrc_suspending);
        RrcReestablsihmentComplete rc;
        rc.m_crnti = 0x45;
        const std::string out = common(0x45, rc);
        EXPECT_TRUE(has(out, "r=0x45 suspension not answered yet, re-establishment kept")) << out;
        EXPECT_EQ(d->m_suspendState, _rrc_suspending);
        answers.clear();
        asked.clear();
        answer_held();
        EXPECT_EQ(d->m_suspendState, _rrc_not_suspend);
        EXPECT_EQ(d->m_timer_MacReest, nullptr);
        EXPECT_EQ(asked_of(RRC_PDCP_REESTABLISH_REQ, 0x45), 1u);
        EXPECT_EQ(asked_of(RRC_MAC_RESUME_REQ, 0x45), 1u);
        // The supervision has nothing left to release.
        walk(600000);
        ASSERT_NE(ctxt(0x45), nullptr);
        EXPECT_EQ(ctxt(0x45)->m_release_state, _rrc_no_releasing);
        release_all();
    }
}

// A device that leaves its relay for the gateway and repeats its connection request while the
// relay's T331 runs: the first request's C-RNTI goes back to the MAC, the device is admitted on
// the second once its old context is released.
TEST_F(RrcOverlapTest, ARepeatedRequestWhileT331RunsGivesBackTheFirstCrnti) {
    connect(0x40, 0xE040);
    RrcConnectionReq behind = m5r(0x40, 0xE0D0);
    dedicated(0x40, behind);
    const uint16_t child = static_cast<uint16_t>(g_next_mac_rnti - 1);
    RrcConnectionConfigurationComplete c = m7(child, 0, 0, true);
    dedicated(0x40, c);
    ASSERT_EQ(ctxt(child)->m_state, RRC_CONNECTED);
    confirm_delivery = false;  // the relay does not confirm its release command
    asked.clear();
    RrcConnectionReq first = m5(0x51, 0xE0D0);
    common(0x51, first);
    ASSERT_NE(ctxt(0x40)->m_T331, nullptr);
    RrcConnectionReq second = m5(0x52, 0xE0D0);
    std::string out = common(0x52, second);
    EXPECT_TRUE(has(out, "r=0x51 replaced by a newer request, given back")) << out;
    EXPECT_EQ(asked_of(RRC_MAC_RELEASE_REQ, 0x51), 1u);
    // The relay never confirms: T331 releases the old context, the device is admitted.
    confirm_delivery = true;
    walk(ctxt(0x40)->m_timeout_T331);
    EXPECT_EQ(ctxt(child), nullptr);
    ASSERT_NE(ctxt(0x52), nullptr);
    EXPECT_EQ(ctxt(0x52)->m_equipmentId, 0xE0D0u);
    EXPECT_EQ(ctxt(0x51), nullptr);
    EXPECT_EQ(asked_of(RRC_MAC_RELEASE_REQ, 0x52), 0u);
}

// PDCP answers a device's configuration and its release past the release chain's timer: the
// forced chain has freed the context and the next device set up on the C-RNTI is being released
// itself, PDCP holding its answers too. The old device's answers change nothing of the new
// context (no RLC step of its set-up or release before PDCP answered it), and its own answers
// then move it on.
TEST_F(RrcOverlapTest, LateAnswersOfAFreedContextMoveNothingOfTheNextOnItsCrnti) {
    answer(RRC_PDCP_CONFIG_REQ, Answer::held);
    answer(RRC_PDCP_RNTI_RELEASE_REQ, Answer::held);
    attach(0x22, 0xE022);
    ASSERT_EQ(held_of(RRC_PDCP_CONFIG_REQ), 1u);
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x22, 0); });
    walk(RRC_REL_CHAIN_TIMEOUT);
    ASSERT_EQ(ctxt(0x22), nullptr);
    std::vector<MwMsgBlock*> old;
    old.swap(held);
    ASSERT_GE(old.size(), 2u);
    attach(0x22, 0xE0B0);
    ASSERT_NE(ctxt(0x22), nullptr);
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x22, 0); });
    const size_t from = asked.size();
    const std::string out = run([&] {
        for (MwMsgBlock* b : old) {
            answer_block(b, Answer::ok);
            b->Release();
        }
    });
    EXPECT_EQ(count_of(out, "answers a context gone"), old.size()) << out;
    EXPECT_EQ(asked_since(from, RRC_RLC_CONFIG_REQ, 0x22), 0u) << out;
    EXPECT_EQ(asked_since(from, RRC_RLC_RNTI_RELEASE_REQ, 0x22), 0u) << out;
    ASSERT_NE(ctxt(0x22), nullptr);
    EXPECT_EQ(ctxt(0x22)->m_equipmentId, 0xE0B0u);
    EXPECT_EQ(ctxt(0x22)->m_release_step, 0);
    answers.clear();
    answer_held();
    EXPECT_EQ(ctxt(0x22), nullptr);
    EXPECT_EQ(asked_since(from, RRC_RLC_RNTI_RELEASE_REQ, 0x22), 1u);
    EXPECT_EQ(asked_since(from, RRC_MAC_RELEASE_REQ, 0x22), 1u);
    EXPECT_TRUE(held.empty());
}

// ---------------------------------------------------------------------------------------------
// The seeded walk of the gateway's RRC: devices, direct and behind relays, attach, register,
// register again, repeat, deregister (by their request or by the gateway's command), re-establish
// and go, in a seeded order, on C-RNTIs the MAC hands out again as soon as RRC's context of them
// is gone, while PDCP, RLC and the MAC answer each request (of a set-up, a registration, a
// resumption or a release alike) at once, late past every timer of the RRC, twice or never,
// relays confirm release commands late, DDC's release requests come late, and RRC's own queue
// (its timers and the PHY thread's posts) is served between the steps. After every step and once
// all is quiet it checks what must hold, over the tables the stand-ins keep as their real peers
// do.
// ---------------------------------------------------------------------------------------------

// The MAC's table of C-RNTIs, as the MAC keeps it at capacity: a C-RNTI freed is the next one it
// hands out, once RRC's context of it is gone.
struct MacRntis {
    static constexpr uint16_t first = 0x10, last = 0x1B;
    struct Entry {
        uint32_t equip;
        bool reest;  // a re-establishment of the context was indicated and answered
        // Handed out at RRC's asking for a relayed request: the MAC does not know for which
        // device (RRC may serve a request it kept, of another device, in the same step), so the
        // entry takes the device of the context RRC makes on it.
        bool relayed = false;
    };
    std::map<uint16_t, Entry> held;
    std::vector<uint16_t> freed;  // the last one is handed out first
    // C-RNTIs of devices the MAC dropped on its own: out of use until the RRC releases them.
    std::set<uint16_t> dropped;
    // The RRC whose contexts hold their C-RNTIs: none is handed out again before it is gone.
    const GatewayRrc* rrc = nullptr;
    bool usable(uint16_t r) const {
        return held.count(r) == 0 && dropped.count(r) == 0 &&
               (rrc == nullptr || !rrc->IsPresentRrcContext(r));
    }
    int assign(uint32_t equip) {
        uint16_t r = 0;
        for (size_t i = freed.size(); i > 0 && r == 0; --i)
            if (usable(freed[i - 1])) {
                r = freed[i - 1];
                freed.erase(freed.begin() + static_cast<std::ptrdiff_t>(i - 1));
            }
        for (uint16_t c = first; c <= last && r == 0; ++c)
            if (usable(c))
                r = c;
        if (r == 0)
            return -1;
        held[r] = Entry{equip, false, true};
        return r;
    }
    // The RRC's release of r.
    void free(uint16_t r) {
        if (held.erase(r) != 0 || dropped.erase(r) != 0)
            freed.push_back(r);
    }
};
inline MacRntis* g_walk_mac = nullptr;
inline uint32_t g_walk_equip = 0;  // the device whose relayed request the RRC serves
inline int walk_assign_context(uint8_t, uint16_t, uint16_t) {
    return g_walk_mac != nullptr ? g_walk_mac->assign(g_walk_equip) : -1;
}

class RrcWalkTest : public RrcOverlapTest {
protected:
    void SetUp() override {
        RrcOverlapTest::SetUp();
        RrcPorts ports = rrc.ports();
        ports.assign_context = walk_assign_context;
        rrc.SetPorts(ports);
        g_walk_mac = &mac_rntis;
        mac_rntis.rrc = &rrc;
        choose = [this](uint16_t, uint16_t) { return next_answer; };
        // Each request is stamped with the context it is sent for, as it is sent.
        auto stamp = [this](MwMsgBlock* b) {
            if (const void* p = b->GetParam()) {
                uint16_t r;
                memcpy(&r, p, sizeof(r));
                sent_for[b] = made_of(r);
                const RrcContext* c = ctxt(r);
                sent_equip[b] = c != nullptr ? c->m_equipmentId : 0;
                // A device being released is set up no further.
                const uint16_t id = b->GetMsgID();
                EXPECT_FALSE(c != nullptr && c->m_release_state != _rrc_no_releasing &&
                             (id == RRC_RLC_CONFIG_REQ || id == RRC_PDCP_CONFIG_REQ ||
                              id == RRC_PDCP_METER_INFO_REQ || id == RRC_RLC_METER_INFO_REQ ||
                              id == RRC_MAC_DEDICATED_CONFIG_REQ))
                    << "step " << step_no << ": r=0x" << std::hex << r << " set up (0x" << id
                    << ") while it is being released";
            }
        };
        // A relay confirms a release command late now and then (its T331 runs meanwhile).
        hold_cnf = [this](MwMsgBlock* b, const rlc_rrc_report_cnf_t& cnf) {
            if (!lively || cnf.msg_type != 17 || !(relay_slow || chance(40)))
                return false;
            auto s = taken_for.find(b);
            late_cnfs.push_back({cnf, s != taken_for.end() ? s->second : 0, frames});
            return true;
        };
        rlc.on_put = stamp;
        mac.on_put = stamp;
        ddc.on_put = stamp;
        pdcp.on_put = [this, stamp](MwMsgBlock* b) {
            stamp(b);
            if (b->GetMsgID() != RRC_PDCP_PDU_REQ)
                return;
            const auto* req = static_cast<const rrc_pdcp_pdu_req_t*>(b->GetParam());
            sent_by[b] = made_of(req->rnti);
            if (req->report_msg_type == 0x405)
                m8_sent(b);
            // The meters of an M8 still being added as it goes (not the ones it completes).
            if (req->report_msg_type == 0x405)
                if (const RrcContext* c = ctxt(req->rnti))
                    for (const RadioBearer* rb : c->m_radioBearer)
                        if (rb != nullptr && rb->m_lcid >= RRC_FIRST_METER_LCID &&
                            rb->m_state == _normal && rb->m_addState != _rlc_config)
                            adding_when_sent[b].insert(rb->m_meterID);
        };
    }
    void TearDown() override {
        choose = nullptr;
        hold_cnf = nullptr;
        pdcp.on_put = nullptr;
        rlc.on_put = nullptr;
        mac.on_put = nullptr;
        ddc.on_put = nullptr;
        g_walk_mac = nullptr;
        RrcOverlapTest::TearDown();
    }

    // ---- the stand-ins' tables ----
    MacRntis mac_rntis;
    std::mt19937 rng;
    bool lively = true;  // answers come late, twice or never
    int step_no = 0;
    std::string seen;  // what the RRC printed
    // DDC's registered devices: C-RNTI and equipment.
    std::map<uint16_t, uint32_t> registered;
    // Per meter id: the times it was asked for, the M8s that answered it.
    std::map<uint32_t, int> asks, in_m8;
    // Meters whose deregistration a device asked for, by context stamp.
    std::map<uint32_t, std::set<uint32_t>> dereg_asked;
    std::map<uint32_t, std::set<uint32_t>> dereg_commanded;  // completed by the device
    // Contexts (by stamp) whose re-establishment the MAC indicated and the RRC took.
    std::set<uint32_t> reest_open;
    Answer next_answer = Answer::ok;  // of the request taken last
    // Answers a step sets for the requests of one device (in turn with what a layer owes).
    std::map<std::pair<uint16_t, uint16_t>, Answer> steer;
    // The relays (by stamp) each device asked to connect through.
    std::map<uint32_t, std::set<uint32_t>> relayed_via;
    // Meters (by context stamp) whose RLC entity was asked to go.
    std::map<uint32_t, std::set<uint32_t>> rlc_deleted;
    bool timing = false;  // time goes by
    // The stamp of the context each request was sent for (0: none), until it is taken; then of
    // each late one.
    std::map<MwMsgBlock*, uint32_t> sent_for, taken_for;
    std::map<MwMsgBlock*, uint32_t> sent_equip;  // the equipment of that context
    // Confirmations a relay or device gives late, with the stamp of the context they confirm
    // for; DDC's release requests that reach RRC late, with DDC's device.
    struct LateCnf {
        rlc_rrc_report_cnf_t cnf;
        uint32_t made;
        uint32_t at;  // the frame it was due in
    };
    std::vector<LateCnf> late_cnfs;
    bool relay_slow = false;  // the relay confirms every release command late
    struct LateDdcRelease {
        uint16_t rnti;
        uint32_t equip;
    };
    std::vector<LateDdcRelease> late_ddc;
    // Contexts (by stamp) whose release the MAC was asked for; contexts that had reason to
    // leave (asked to, or answered with a failed meter, or re-establishing, or lost by the
    // MAC); connected contexts that left.
    std::set<uint32_t> mac_release_asked, may_leave, left;
    std::set<uint32_t> asked_to_go;  // contexts whose release DDC, the device or its relay asked
    std::set<uint32_t> asked_via_relay;  // of those, the ones their relay asked to go
    uint32_t next_meter = 0x1000;
    std::map<uint32_t, std::vector<uint32_t>> last_list;  // by stamp, for repeats

    int any(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(int percent) { return any(100) < percent; }

    static bool is_release(uint16_t id) {
        return id == RRC_PDCP_RNTI_RELEASE_REQ || id == RRC_RLC_RNTI_RELEASE_REQ ||
               id == RRC_MAC_RELEASE_REQ;
    }
    static RrcReleaseLayer layer_of(uint16_t id) {
        return id == RRC_PDCP_RNTI_RELEASE_REQ  ? rrc_release_pdcp
               : id == RRC_RLC_RNTI_RELEASE_REQ ? rrc_release_rlc
                                                : rrc_release_mac;
    }
    // The layer a request goes to (each answers its requests of a device in order).
    static int layer_id(uint16_t id) { return id >> 8; }
    bool held_before(uint16_t id, uint16_t rnti) const {
        for (MwMsgBlock* b : held) {
            uint16_t r;
            memcpy(&r, b->GetParam(), sizeof(r));
            if (r == rnti && layer_id(b->GetMsgID()) == layer_id(id))
                return true;
        }
        return false;
    }
    Answer pick_answer(uint16_t id, uint16_t rnti) {
        if (id == RRC_PDCP_PDU_REQ || id == RRC_RLC_PDU_REQ)
            return Answer::ok;
        if (held_before(id, rnti))
            return Answer::held;  // it comes after the one the layer still owes
        auto s = steer.find({id, rnti});
        if (s != steer.end())
            return s->second;
        if (!lively)
            return Answer::ok;
        const int d = any(100);
        if (id == RRC_MAC_RELEASE_REQ)
            return d < 25   ? Answer::held
                   : d < 32 ? Answer::twice
                   : d < 36 ? Answer::silent
                            : Answer::ok;
        if (is_release(id))
            return d < 14   ? Answer::held
                   : d < 20 ? Answer::twice
                   : d < 25 ? Answer::silent
                            : Answer::ok;
        if (id == RRC_PDCP_METER_ADD_REQ || id == RRC_RLC_METER_ADD_REQ)
            return d < 30   ? Answer::held
                   : d < 37 ? Answer::twice
                   : d < 45 ? Answer::silent
                            : Answer::ok;
        if (id == RRC_PDCP_METER_DEL_REQ || id == RRC_RLC_METER_DEL_REQ)
            return d < 35 ? Answer::held : Answer::ok;
        // PDCP answers a suspension late (a device's release takes its answer first).
        if (id == RRC_PDCP_SUSPEND_REQ)
            return d < 40 ? Answer::held : Answer::ok;
        // The set-up chain, the rest of the suspension and the resumption: late (past any
        // timer), twice or never, as every other answer.
        return d < 12   ? Answer::held
               : d < 17 ? Answer::twice
               : d < 20 ? Answer::silent
                        : Answer::ok;
    }
    uint32_t made_of(uint16_t r) {
        const RrcContext* c = ctxt(r);
        return c != nullptr ? c->m_made : 0;
    }
    RrcContext* by_made(uint32_t made) {
        for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
            if (RrcContext* c = ctxt(static_cast<uint16_t>(r)))
                if (c->m_made == made)
                    return c;
        return nullptr;
    }
    bool suspension_open(const RrcContext* c) {
        for (int hops = 0; c != nullptr && hops <= RRC_MAX_TIER; ++hops, c = c->m_relay_parent_ctxt)
            if (reest_open.count(c->m_made) != 0)
                return true;
        return false;
    }

    // No answer is taken by a context that did not ask it: one that acts answers a request of
    // the context the request was sent for.
    void replied(MwMsgBlock* b, uint16_t answer_id) override {
        const GatewayRrc::AnswerSeen& la = rrc.last_answer();
        if (la.answer != answer_id || la.rnti != rnti_of(b) || !la.acted)
            return;
        auto t = taken_for.find(b);
        const uint32_t asker = t != taken_for.end() ? t->second : 0;
        EXPECT_EQ(la.asked_by, asker)
            << "step " << step_no << ": the answer 0x" << std::hex << answer_id << " of r=0x"
            << la.rnti << " taken by a context that did not ask it";
    }
    // What the stand-ins check as they take a request.
    void taken(MwMsgBlock* b) override {
        const uint16_t id = b->GetMsgID();
        uint16_t r;
        memcpy(&r, b->GetParam(), sizeof(r));
        if (id != RRC_PDCP_PDU_REQ && id != RRC_RLC_PDU_REQ &&
            layer_id(id) != layer_id(RRC_DDC_REG_IND))
            flush(id, r);
        next_answer = pick_answer(id, r);
        // A layer that never answers the device's suspension, re-establishment or resumption,
        // or answers it only past the supervision, leaves it unable to resume in time though it
        // completed: the supervision rightly ends it.
        if (resumption_step(id) && next_answer == Answer::silent)
            reest_stalled.insert(sent_for[b]);
        if (resumption_step(id) && next_answer == Answer::held)
            ++reest_late[sent_for[b]];
        taken_for[b] = sent_for[b];
        held_at[b] = frames;
        const uint32_t for_equip = sent_equip[b];
        sent_for.erase(b);
        sent_equip.erase(b);
        const RrcContext* c = ctxt(r);
        if ((id == RRC_RLC_PDU_REQ &&
             static_cast<const rrc_rlc_pdu_req_t*>(b->GetParam())->report_msg_type == 0x401) ||
            (id == RRC_PDCP_PDU_REQ &&
             static_cast<const rrc_pdcp_pdu_req_t*>(b->GetParam())->report_msg_type == 0x401))
            m6_waiting.erase(taken_for[b]);
        switch (id) {
            case RRC_MAC_RELEASE_REQ: {
                // The MAC is asked once to release a context's C-RNTI, and never one it holds
                // for another device.
                const uint32_t s = taken_for[b];
                EXPECT_TRUE(s == 0 || mac_release_asked.insert(s).second)
                    << "step " << step_no << ": the MAC asked again to release r=0x" << std::hex
                    << r << " for one context";
                auto h = mac_rntis.held.find(r);
                // (A context the MAC lost, its C-RNTI handed out at fault, goes with the random
                // access the MAC gave it to.)
                EXPECT_TRUE(h == mac_rntis.held.end() || h->second.equip == 0 || for_equip == 0 ||
                            h->second.equip == for_equip || lost.count(s) != 0)
                    << "step " << step_no << ": the MAC asked to release r=0x" << std::hex << r
                    << " it holds for equip 0x" << (h != mac_rntis.held.end() ? h->second.equip : 0)
                    << ", for equip 0x" << for_equip;
                mac_rntis.free(r);  // done at once; the answer may be late, or never come
                break;
            }
            case RRC_PDCP_RNTI_RELEASE_REQ: {
                // A connected device leaves only when it had reason to (or its relay leaves).
                const RrcContext* k = by_made(taken_for[b]);
                // One that asked again for the M6 it lost gets it, and its time for the M7.
                // (A set-up that stalled on a layer never answering sent none at all.)
                EXPECT_FALSE(k != nullptr && m6_waiting.count(k->m_made) != 0 && k->m_m6_sent &&
                             may_leave.count(k->m_made) == 0 && k->m_relay_parent_ctxt == nullptr)
                    << "step " << step_no << ": r=0x" << std::hex << r
                    << " released waiting for the M6 it asked again for";
                if (k != nullptr && k->m_state == RRC_CONNECTED && left.insert(k->m_made).second) {
                    bool reason = false;
                    for (const RrcContext* a = k; a != nullptr && !reason;
                         a = a->m_relay_parent_ctxt)
                        reason = may_leave.count(a->m_made) != 0 ||
                                 (a != k && a->m_release_state == _rrc_releasing);
                    EXPECT_TRUE(reason) << "step " << step_no << ": connected r=0x" << std::hex << r
                                        << " released with no reason to leave";
                }
                break;
            }
            case RRC_MAC_DEDICATED_CONFIG_REQ: {
                auto h = mac_rntis.held.find(r);
                // A device the MAC dropped while it was being set up: the MAC refuses.
                if (c != nullptr && lost.count(c->m_made) != 0 && h == mac_rntis.held.end()) {
                    next_answer = Answer::fail;
                    break;
                }
                // A context assigned for a request the RRC kept: the device is the one set up.
                if (h != mac_rntis.held.end() && h->second.equip == 0 && c != nullptr)
                    h->second.equip = c->m_equipmentId;
                EXPECT_TRUE(h != mac_rntis.held.end() && c != nullptr &&
                            h->second.equip == c->m_equipmentId)
                    << "step " << step_no << ": the MAC is asked to configure r=0x" << std::hex << r
                    << " it does not hold for that device";
                break;
            }
            case RRC_PDCP_METER_DEL_REQ:
            case RRC_RLC_METER_DEL_REQ: {
                // A meter's entity is deleted once in each layer, one deletion after another.
                const uint8_t lc =
                    id == RRC_PDCP_METER_DEL_REQ
                        ? static_cast<const rrc_pdcp_meter_del_req_t*>(b->GetParam())->lc_id
                        : static_cast<const rrc_rlc_meter_del_req_t*>(b->GetParam())->lc_id;
                EXPECT_TRUE(deleting[layer_id(id)].insert({made_of(r), lc}).second)
                    << "step " << step_no << ": r=0x" << std::hex << r << " lcid=" << std::dec
                    << int(lc) << " asked to delete twice";
                if (id == RRC_RLC_METER_DEL_REQ && c != nullptr && lc < RRC_MAX_RADIO_BEARER &&
                    c->m_radioBearer[lc] != nullptr)
                    rlc_deleted[c->m_made].insert(c->m_radioBearer[lc]->m_meterID);
                break;
            }
            case RRC_PDCP_SUSPEND_REQ:
                EXPECT_TRUE(suspension_open(c))
                    << "step " << step_no << ": r=0x" << std::hex << r
                    << " suspended, no re-establishment of it (or its relay) taken";
                break;
            case RRC_MAC_RESUME_REQ:
                if (c != nullptr) {
                    reest_open.erase(c->m_made);
                    reest_completed.erase(c->m_made);
                }
                break;
            case RRC_DDC_REG_IND:
                EXPECT_TRUE(c != nullptr && registered.count(r) == 0)
                    << "step " << step_no << ": r=0x" << std::hex << r << " registered twice";
                if (c != nullptr)
                    registered[r] = c->m_equipmentId;
                break;
            case RRC_DDC_DEREG_IND:
                EXPECT_EQ(registered.erase(r), 1u) << "step " << step_no << ": r=0x" << std::hex
                                                   << r << " deregistered unregistered";
                break;
            case RRC_PDCP_PDU_REQ:
                pdu_taken(b);
                sent_by.erase(b);
                adding_when_sent.erase(b);
                break;
            default:
                break;
        }
    }
    // An M8 as it goes: a request it answers is answered whole by it, each meter listed as
    // registered or failed (but for meters asked to go since).
    void m8_sent(MwMsgBlock* b) {
        MeterRegisterResponse m8;
        if (rrc_decode_pdu(m8, b->rd_ptr(), static_cast<size_t>(b->Length())) <= 0)
            return;
        const RrcContext* c = ctxt(m8.m_end_dev_rnti);
        if (c == nullptr)
            return;
        std::set<uint32_t> listed;
        for (int i = 0; i < m8.m_numOfSuccMeter && i < RRC_MAX_METER; ++i)
            listed.insert(m8.m_powerMeter[i]->meterId);
        for (int i = 0; i < m8.m_numOfFailMeter && i < RRC_MAX_METER; ++i)
            listed.insert(m8.m_fail_meter[i].meterId);
        std::vector<std::set<uint32_t>>& open = open_requests[c->m_made];
        for (auto it = open.begin(); it != open.end();) {
            bool any_listed = false;
            for (uint32_t id : *it)
                any_listed = any_listed || listed.count(id) != 0;
            if (!any_listed) {
                ++it;
                continue;
            }
            for (uint32_t id : *it) {
                // Every meter of it, failed or not, but for those asked to go since.
                if (dereg_named[c->m_made].count(id) == 0) {
                    EXPECT_EQ(listed.count(id), 1u)
                        << "step " << step_no << ": r=0x" << std::hex << c->m_crnti << " meter 0x"
                        << id << " not answered with the rest of its request";
                }
            }
            it = open.erase(it);
        }
    }
    std::map<MwMsgBlock*, uint32_t> sent_by;  // the stamp of the context a PDU was sent for
    std::map<MwMsgBlock*, std::set<uint32_t>> adding_when_sent;
    // Meter entities asked to go, by layer: the context's stamp and the logical channel.
    std::map<int, std::set<std::pair<uint32_t, uint8_t>>> deleting;
    void pdu_taken(MwMsgBlock* b) {
        const auto* req = static_cast<const rrc_pdcp_pdu_req_t*>(b->GetParam());
        const uint8_t* bytes = b->rd_ptr();
        const size_t len = static_cast<size_t>(b->Length());
        if (len == 0)
            return;
        if (req->report_msg_type == 0x405) {
            MeterRegisterResponse m8;
            if (rrc_decode_pdu(m8, bytes, len) <= 0) {
                ADD_FAILURE() << "an M8 that does not decode";
                return;
            }
            std::set<uint32_t> once;
            for (int i = 0; i < m8.m_numOfSuccMeter && i < RRC_MAX_METER; ++i) {
                const uint32_t id = m8.m_powerMeter[i]->meterId;
                EXPECT_EQ(adding_when_sent[b].count(id), 0u)
                    << "step " << step_no << ": meter 0x" << std::hex << id
                    << " answered before it is added";
                EXPECT_TRUE(once.insert(id).second) << "meter 0x" << std::hex << id << " twice";
                ++in_m8[id];
            }
            for (int i = 0; i < m8.m_numOfFailMeter && i < RRC_MAX_METER; ++i) {
                const uint32_t id = m8.m_fail_meter[i].meterId;
                EXPECT_TRUE(once.insert(id).second) << "meter 0x" << std::hex << id << " twice";
                ++in_m8[id];
            }
            if (m8.m_numOfFailMeter > 0)
                may_leave.insert(sent_by[b]);
            for (uint32_t id : once)
                EXPECT_LE(in_m8[id], asks[id]) << "step " << step_no << ": meter 0x" << std::hex
                                               << id << " in more M8s than it was asked for";
        } else if (bytes[0] == RRC_MSG_TYPE_METER_DEREGISTER_CPLT) {
            MeterDeregisterComplete done;
            if (rrc_decode_pdu(done, bytes, len) <= 0) {
                ADD_FAILURE() << "a deregistration complete that does not decode";
                return;
            }
            // It lists the meters the device asked to go, and those of a command of the gateway
            // the device completed, which go with them; it answers the device's own request.
            const uint32_t made = sent_by[b];
            EXPECT_FALSE(dereg_asked[made].empty())
                << "step " << step_no << ": r=0x" << std::hex << done.m_endDevRnti
                << " sent a deregistration complete with no request of its own open";
            // A meter is answered gone once its entities are: none of its deletions waits.
            for (MwMsgBlock* h : held)
                if ((h->GetMsgID() == RRC_PDCP_METER_DEL_REQ ||
                     h->GetMsgID() == RRC_RLC_METER_DEL_REQ) &&
                    taken_for[h] == made)
                    ADD_FAILURE() << "step " << step_no << ": r=0x" << std::hex << done.m_endDevRnti
                                  << " answered a deregistration while a deletion still waits";
            for (auto& l : deleting)
                for (auto it = l.second.begin(); it != l.second.end();)
                    it = it->first == made ? l.second.erase(it) : std::next(it);
            for (uint32_t i = 0; i < done.m_numOfMeter && i < RRC_MAX_METER; ++i) {
                const uint32_t id = done.m_meter[i].meterId;
                EXPECT_GE(dereg_asked[made].erase(id) + dereg_commanded[made].erase(id), 1u)
                    << "step " << step_no << ": meter 0x" << std::hex << id
                    << " deregistered without a request of r=0x" << done.m_endDevRnti;
                EXPECT_EQ(rlc_deleted[made].erase(id), 1u)
                    << "step " << step_no << ": meter 0x" << std::hex << id
                    << " answered gone before its entities went";
            }
        } else if (bytes[0] == RRC_MSG_TYPE_METER_DEREGISTER_COMMAND) {
            // The device answers the gateway's command, or does not.
            MeterDeregisterCommand cmd;
            if (rrc_decode_pdu(cmd, bytes, len) > 0 && chance(85))
                commands.push_back(cmd);
            else {
                may_leave.insert(sent_by[b]);  // one that never completes it is released
                never_completed.insert(sent_by[b]);
            }
        }
    }
    std::vector<MeterDeregisterCommand> commands;  // to answer after the step

    // Late answers: each acts only on the request it answers.
    void answer_late(bool all) {
        std::vector<MwMsgBlock*> late;
        std::vector<MwMsgBlock*> keep;
        std::set<std::pair<int, uint16_t>> waiting;  // a layer's device whose answer waits
        for (MwMsgBlock* b : held) {
            uint16_t r;
            memcpy(&r, b->GetParam(), sizeof(r));
            const std::pair<int, uint16_t> k{layer_id(b->GetMsgID()), r};
            if (waiting.count(k) != 0 || !(all || chance(60))) {
                waiting.insert(k);
                keep.push_back(b);
            } else {
                late.push_back(b);
            }
        }
        held.swap(keep);
        seen += run([&] {
            for (MwMsgBlock* b : late)
                deliver(b, !held_before(b->GetMsgID(), rnti_of(b)));
        });
        std::vector<LateCnf> cnfs;
        for (auto it = late_cnfs.begin(); it != late_cnfs.end();)
            if (all || chance(60)) {
                cnfs.push_back(*it);
                it = late_cnfs.erase(it);
            } else {
                ++it;
            }
        seen += run([&] {
            for (const LateCnf& l : cnfs)
                deliver_cnf(l);
        });
        std::vector<LateDdcRelease> rels;
        for (auto it = late_ddc.begin(); it != late_ddc.end();)
            if (all || chance(60)) {
                rels.push_back(*it);
                it = late_ddc.erase(it);
            } else {
                ++it;
            }
        for (const LateDdcRelease& l : rels) {
            // DDC's release acts only on a device DDC has been told of.
            const RrcContext* c = ctxt(l.rnti);
            auto d = registered.find(l.rnti);
            const bool told =
                c != nullptr && d != registered.end() && d->second == c->m_equipmentId;
            const uint32_t now = c != nullptr ? c->m_made : 0;
            if (c != nullptr && told) {
                may_leave.insert(now);
                asked_to_go.insert(now);
            }
            const Seen before = seen_of(c);
            ddc_rrc_release_req_t rq{l.rnti, {}};
            seen += feed(DDC_RRC_RELEASE_REQ, rq);
            if (now != 0 && !told) {
                EXPECT_TRUE(by_made(now) != nullptr && seen_of(by_made(now)) == before)
                    << "step " << step_no << ": DDC's release of r=0x" << std::hex << l.rnti
                    << " (equip 0x" << l.equip << ") moved a device DDC was never told of";
            }
        }
    }
    // A late delivery confirmation, which acts only for the context it confirms for (what it
    // starts is served by the caller).
    void deliver_cnf(const LateCnf& l) {
        const RrcContext* c = ctxt(l.cnf.rnti);
        const uint32_t now = c != nullptr ? c->m_made : 0;
        const Seen before = seen_of(c);
        give(RLC_RRC_REPORT_CNF, &l.cnf, sizeof(l.cnf));
        const GatewayRrc::AnswerSeen& la = rrc.last_answer();
        EXPECT_FALSE(la.answer == RLC_RRC_REPORT_CNF && la.rnti == l.cnf.rnti && la.acted &&
                     la.asked_by != l.made)
            << "step " << step_no << ": a late confirmation of r=0x" << std::hex << l.cnf.rnti
            << " for made=" << std::dec << l.made << " taken by made=" << la.asked_by
            << ", a context that did not ask it";
        if (now != 0 && now != l.made) {
            EXPECT_TRUE(by_made(now) != nullptr && seen_of(by_made(now)) == before)
                << "step " << step_no << ": a late confirmation of r=0x" << std::hex << l.cnf.rnti
                << " for another context moved the one there now";
        }
    }
    // A layer takes a request of a device: the answers it still owes that device come first.
    void flush(uint16_t id, uint16_t rnti) {
        std::vector<MwMsgBlock*> late;
        std::vector<MwMsgBlock*> keep;
        for (MwMsgBlock* b : held) {
            uint16_t r;
            memcpy(&r, b->GetParam(), sizeof(r));
            (r == rnti && layer_id(b->GetMsgID()) == layer_id(id) ? late : keep).push_back(b);
        }
        held.swap(keep);
        // The layer's request taken now waits behind them: a repeat of one of them could not be
        // told from its answer.
        for (MwMsgBlock* b : late)
            deliver(b, false);
        // RLC confirms what it carried for the device before it serves the device's next request
        // (its release above all, after which nothing of the old entity is confirmed).
        if (layer_id(id) != layer_id(RRC_RLC_CONFIG_REQ))
            return;
        std::vector<LateCnf> cnfs;
        for (auto it = late_cnfs.begin(); it != late_cnfs.end();)
            if (it->cnf.rnti == rnti) {
                cnfs.push_back(*it);
                it = late_cnfs.erase(it);
            } else {
                ++it;
            }
        for (const LateCnf& l : cnfs)
            deliver_cnf(l);
    }
    static uint16_t rnti_of(MwMsgBlock* b) {
        uint16_t r;
        memcpy(&r, b->GetParam(), sizeof(r));
        return r;
    }
    // What an answer must not change of a context that did not ask it.
    struct Seen {
        uint8_t release, suspend, state, configuring, wf_m7, reest;
        size_t asks;  // requests naming its C-RNTI not yet taken by the neighbours
        bool operator==(const Seen& o) const {
            return release == o.release && suspend == o.suspend && state == o.state &&
                   configuring == o.configuring && wf_m7 == o.wf_m7 && reest == o.reest &&
                   asks == o.asks;
        }
    };
    size_t queued_for(uint16_t r) const {
        size_t n = 0;
        for (const RecordingTask* t : {&rlc, &pdcp, &mac, &ddc})
            for (MwMsgBlock* q : t->blocks)
                if (const void* p = q->GetParam()) {
                    uint16_t qr;
                    memcpy(&qr, p, sizeof(qr));
                    n += qr == r ? 1 : 0;
                }
        return n;
    }
    Seen seen_of(const RrcContext* c) const {
        if (c == nullptr)
            return Seen{};
        return Seen{static_cast<uint8_t>(c->m_release_state),
                    static_cast<uint8_t>(c->m_suspendState.load()),
                    static_cast<uint8_t>(c->m_state),
                    static_cast<uint8_t>(c->m_rrcConnectionConfiguration != nullptr),
                    static_cast<uint8_t>(c->m_timer_WF_M7 != nullptr),
                    static_cast<uint8_t>(c->m_timer_MacReest != nullptr),
                    queued_for(c->m_crnti)};
    }
    // One late answer, which acts only on the request it answers; it may come twice where no
    // later request of the layer for the C-RNTI waits for its own answer.
    void deliver(MwMsgBlock* b, bool may_repeat) {
        const uint16_t id = b->GetMsgID();
        uint16_t r;
        memcpy(&r, b->GetParam(), sizeof(r));
        const uint32_t asked_for = taken_for[b];
        const RrcContext* c = ctxt(r);
        const uint32_t now = c != nullptr ? c->m_made : 0;
        const bool rel = is_release(id);
        const RrcReleaseLayer l = layer_of(id);
        const uint8_t waits = c != nullptr && rel ? c->m_release_asked[l] : 0;
        // No answer is taken by a context that did not ask it (one made since the request).
        const bool others = now != 0 && now != asked_for;
        const Seen before = seen_of(c);
        // Answered while the supervision still runs: the device was not kept from resuming.
        if (resumption_step(id)) {
            const RrcContext* k = by_made(asked_for);
            if (k != nullptr && k->m_timer_MacReest != nullptr && reest_late[asked_for] > 0)
                --reest_late[asked_for];
        }
        answer_block(b, may_repeat && chance(10) ? Answer::twice : Answer::ok);
        taken_for.erase(b);
        b->Release();
        if (others) {
            const RrcContext* after = by_made(now);
            EXPECT_TRUE(after != nullptr && seen_of(after) == before)
                << "step " << step_no << ": an answer (0x" << std::hex << id << ") of r=0x" << r
                << " asked for another context moved the one there now";
        }
        if (!rel || now == 0)
            return;
        const RrcContext* after = by_made(now);
        const uint8_t waits_after = after != nullptr ? after->m_release_asked[l] : 0;
        EXPECT_LE(waits_after, waits) << "step " << step_no << ": r=0x" << std::hex << r
                                      << " waits for more answers after one came";
        if (now != asked_for) {
            EXPECT_TRUE(after != nullptr && waits_after == waits)
                << "step " << step_no << ": a late release answer of r=0x" << std::hex << r
                << " moved the release of the context made since";
        }
    }

    // ---- what must hold after every step ----
    void check() {
        // A C-RNTI handed out for a relayed request belongs to the device RRC made its context
        // on it for.
        for (auto& h : mac_rntis.held) {
            if (!h.second.relayed)
                continue;
            if (rrc.IsPresentRrcContext(h.first))
                h.second.equip = ctxt(h.first)->m_equipmentId;
            h.second.relayed = false;
        }
        // A meter no longer being deleted may be deleted again later (its channel reused).
        for (auto& l : deleting)
            for (auto it = l.second.begin(); it != l.second.end();) {
                const RrcContext* c = by_made(it->first);
                const RadioBearer* rb = c != nullptr ? c->m_radioBearer[it->second] : nullptr;
                it = rb == nullptr || rb->m_state != _delete ? l.second.erase(it) : std::next(it);
            }
        std::set<uint32_t> equips;
        size_t connected = 0;
        for (int i = 0; i < RRC_MAX_CONTEXT; ++i) {
            const uint16_t r = static_cast<uint16_t>(i);
            const RrcContext* c = ctxt(r);
            if (c == nullptr)
                continue;
            EXPECT_TRUE(equips.insert(c->m_equipmentId).second)
                << "step " << step_no << ": equip 0x" << std::hex << c->m_equipmentId
                << " has two contexts";
            if (c->m_release_state == _rrc_no_releasing && lost.count(c->m_made) == 0) {
                auto h = mac_rntis.held.find(r);
                EXPECT_TRUE(h != mac_rntis.held.end() &&
                            (h->second.equip == c->m_equipmentId || h->second.equip == 0))
                    << "step " << step_no << ": r=0x" << std::hex << r << " of equip 0x"
                    << c->m_equipmentId << " is no MAC context of it";
            }
            // A context whose C-RNTI the MAC gave to another device is being released.
            auto other = mac_rntis.held.find(r);
            EXPECT_FALSE(other != mac_rntis.held.end() && other->second.equip != 0 &&
                         other->second.equip != c->m_equipmentId &&
                         c->m_release_state != _rrc_releasing)
                << "step " << step_no << ": r=0x" << std::hex << r << " of equip 0x"
                << c->m_equipmentId << " kept while the MAC holds it for equip 0x"
                << (other != mac_rntis.held.end() ? other->second.equip : 0);
            // A device its relay asked to go is being released once the relay has no release
            // command unconfirmed (each command waits for the one before).
            if (const RrcContext* p = c->m_relay_parent_ctxt) {
                const bool confirming =
                    p->m_T331 != nullptr ||
                    std::any_of(late_cnfs.begin(), late_cnfs.end(),
                                [p](const LateCnf& l) { return l.cnf.rnti == p->m_crnti; });
                EXPECT_FALSE(asked_via_relay.count(c->m_made) != 0 && !confirming &&
                             c->m_release_state == _rrc_no_releasing)
                    << "step " << step_no << ": r=0x" << std::hex << r
                    << " asked to go by its relay r=0x" << p->m_crnti
                    << ", no command for it waits and it is not released";
            }
            // Only a device being re-established (suspended) waits for its re-establishment.
            EXPECT_FALSE(c->m_timer_MacReest != nullptr && c->m_suspendState == _rrc_not_suspend)
                << "step " << step_no << ": r=0x" << std::hex << r
                << " not suspended runs a re-establishment timer";
            // A device that completed its re-establishment is not left suspended.
            EXPECT_FALSE(c->m_release_state == _rrc_no_releasing &&
                         c->m_suspendState == _rrc_suspend && reest_completed.count(c->m_made) != 0)
                << "step " << step_no << ": r=0x" << std::hex << r
                << " completed its re-establishment and stays suspended";
            // Meters being added are supervised until their M8.
            EXPECT_FALSE(c->m_release_state == _rrc_no_releasing && adding(*c) &&
                         c->m_timer_WF_M7 == nullptr)
                << "step " << step_no << ": r=0x" << std::hex << r
                << " adds meters with no supervision";
            // A child is behind a relay it asked through.
            if (const RrcContext* p = c->m_relay_parent_ctxt) {
                EXPECT_EQ(relayed_via[c->m_equipmentId].count(p->m_made), 1u)
                    << "step " << step_no << ": r=0x" << std::hex << r << " of equip 0x"
                    << c->m_equipmentId << " made behind r=0x" << p->m_crnti
                    << ", a relay it never asked through";
            }
            // Once no meter of it is being deleted, every deregistration it asked for is
            // answered.
            bool deleting_now = false;
            for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
                deleting_now = deleting_now || (c->m_radioBearer[lc] != nullptr &&
                                                c->m_radioBearer[lc]->m_state == _delete);
            if (!deleting_now && c->m_release_state == _rrc_no_releasing) {
                auto d = dereg_asked.find(c->m_made);
                EXPECT_TRUE(d == dereg_asked.end() || d->second.empty())
                    << "step " << step_no << ": r=0x" << std::hex << r
                    << " a deregistration it asked for ended unanswered";
            }
            if (c->m_state == RRC_CONNECTED) {
                ++connected;
                auto d = registered.find(r);
                EXPECT_TRUE(d != registered.end() && d->second == c->m_equipmentId)
                    << "step " << step_no << ": connected r=0x" << std::hex << r
                    << " not registered to DDC";
            }
            // One meter carries the device's SPS report once its meters are settled.
            bool busy = false, eligible = false;
            int marked = 0;
            for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc) {
                const RadioBearer* rb = c->m_radioBearer[lc];
                if (rb == nullptr)
                    continue;
                busy = busy || rb->m_state == _normal || rb->m_state == _delete;
                eligible =
                    eligible || (rb->m_last_sps_frame >= 0 && rb->m_ebid >= 3 && rb->m_ebid <= 32);
                marked += rb->m_last_meter_bearer ? 1 : 0;
            }
            if (!busy && c->m_release_state == _rrc_no_releasing) {
                EXPECT_EQ(marked, eligible ? 1 : 0)
                    << "step " << step_no << ": r=0x" << std::hex << r << " SPS report marks";
            }
        }
        EXPECT_EQ(registered.size(), connected) << "step " << step_no << ": DDC's devices";
        // A random access's C-RNTI waits in one place at most.
        std::map<uint16_t, int> waiting;
        for (int i = 0; i < RRC_MAX_CONTEXT; ++i)
            if (const RrcContext* c = ctxt(static_cast<uint16_t>(i))) {
                if (c->m_is_rrc_conn_request != 0 &&
                    c->m_rrcConnRequest.m_messageId == RRC_MSG_TYPE_CONN_REQ)
                    ++waiting[c->m_rrcConnRequest.u.m_crnti];
            }
        for (const auto& w : waiting)
            EXPECT_EQ(w.second, 1) << "step " << step_no << ": r=0x" << std::hex << w.first
                                   << " kept for two requests";
        // Every C-RNTI the MAC holds is in a context, or waits in one for its holder to go.
        for (const auto& h : mac_rntis.held) {
            bool kept = ctxt(h.first) != nullptr;
            for (int i = 0; i < RRC_MAX_CONTEXT && !kept; ++i)
                if (const RrcContext* c = ctxt(static_cast<uint16_t>(i)))
                    kept = c->m_is_rrc_conn_request != 0 &&
                           c->m_rrcConnRequest.m_messageId == RRC_MSG_TYPE_CONN_REQ &&
                           c->m_rrcConnRequest.u.m_crnti == h.first;
            EXPECT_TRUE(kept) << "step " << step_no << ": MAC's r=0x" << std::hex << h.first
                              << " of equip 0x" << h.second.equip
                              << " in no context and never given back";
        }
    }

    // ---- the steps ----
    // A context of a device, or null: any not being released that keep() takes.
    template <typename K>
    RrcContext* pick(K keep) {
        std::vector<RrcContext*> all;
        for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
            if (RrcContext* c = ctxt(static_cast<uint16_t>(r)))
                if (keep(*c))
                    all.push_back(c);
        return all.empty() ? nullptr : all[static_cast<size_t>(any(static_cast<int>(all.size())))];
    }
    static bool settled(const RrcContext& c) {
        return c.m_release_state == _rrc_no_releasing && c.m_state == RRC_CONNECTED;
    }
    uint32_t equip() {
        // Often one that has a context already: it asks again.
        if (chance(40))
            if (RrcContext* c = pick([](const RrcContext&) { return true; }))
                return c->m_equipmentId;
        return 0xC000u + static_cast<uint32_t>(any(16));
    }
    std::vector<uint32_t> meters_for(RrcContext* c, int fresh) {
        // Meters registered already, asked for again (as a device that missed their M8 does),
        // often while more are being added.
        if (chance(adding(*c) ? 50 : 15)) {
            std::vector<uint32_t> again;
            for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
                if (const RadioBearer* rb = c->m_radioBearer[lc])
                    if (rb->m_state == _completely_register && chance(60)) {
                        again.push_back(rb->m_meterID);
                        ++asks[rb->m_meterID];
                    }
            if (!again.empty())
                return again;
        }
        std::vector<uint32_t>& last = last_list[c->m_made];
        if (!last.empty() && chance(25)) {
            for (uint32_t id : last)
                ++asks[id];
            return last;
        }
        last.clear();
        for (int i = 0; i < fresh; ++i) {
            ++asks[next_meter];
            last.push_back(next_meter++);
        }
        return last;
    }
    void step_connection_request() {
        uint32_t e = equip();
        // Through a relay, now and then one being released (often by a device known already).
        const bool going = chance(20);
        if (going && chance(60))
            if (RrcContext* c = pick(
                    [](const RrcContext& k) { return k.m_release_state == _rrc_no_releasing; }))
                e = c->m_equipmentId;
        const RrcContext* relay = chance(35) ? pick([going](const RrcContext& c) {
            return c.m_state == RRC_CONNECTED && c.m_tier_depth + 1 < 3 &&
                   (c.m_release_state != _rrc_no_releasing) == going;
        })
                                             : nullptr;
        if (relay != nullptr) {
            const bool refused = relay->m_release_state != _rrc_no_releasing;
            // A request the relay cannot carry changes nothing of the device's older context.
            RrcContext* old = pick([e](const RrcContext& c) { return c.m_equipmentId == e; });
            const bool old_settled = old != nullptr && old->m_release_state == _rrc_no_releasing &&
                                     !old->m_is_rrc_conn_request;
            g_walk_equip = e;
            asks_again(e);
            relayed_via[e].insert(relay->m_made);
            RrcConnectionReq r = m5r(relay->m_crnti, e);
            seen += dedicated(relay->m_crnti, r);
            g_walk_equip = 0;
            if (refused && old_settled) {
                EXPECT_TRUE(old->m_release_state == _rrc_no_releasing &&
                            !old->m_is_rrc_conn_request)
                    << "step " << step_no << ": equip 0x" << std::hex << e
                    << " released for a request its relay being released cannot carry";
            }
            return;
        }
        const int r = mac_rntis.assign(e);
        if (r < 0)
            return;
        ask_on(static_cast<uint16_t>(r), e);
    }
    // Device e asks to connect: an older context of it has reason to go.
    void asks_again(uint32_t e) {
        if (const RrcContext* o = rrc.IsRrcContext(e))
            may_leave.insert(o->m_made);
    }
    // The M5 of device e on the C-RNTI r its random access got; the random access repeats it
    // while the MAC still holds r for it.
    void ask_on(uint16_t r, uint32_t e) {
        asks_again(e);
        RrcConnectionReq m = m5(r, e);
        seen += common(r, m);
        auto h = mac_rntis.held.find(r);
        if (chance(30) && h != mac_rntis.held.end() && h->second.equip == e) {
            // It lost its M6 (or never got one yet): it waits for one before its M7.
            const RrcContext* k = ctxt(r);
            if (k != nullptr && k->m_equipmentId == e && k->m_release_state == _rrc_no_releasing)
                m6_waiting.insert(k->m_made);
            seen += common(r, m);
        }
    }
    std::set<uint32_t> m6_waiting;       // contexts whose device waits for an M6 it asked again
    std::set<uint32_t> never_completed;  // contexts whose device left a command unanswered
    // A request's meters as the RRC takes it: those new to the device and those it has
    // registered are answered, together, by one M8.
    void asking(const RrcContext* c, const std::vector<uint32_t>& ids) {
        std::set<uint32_t> answered_together;
        for (uint32_t id : ids) {
            const RadioBearer* rb = c->GetRadioBearer(_opt_meter_id, id);
            if (rb == nullptr || rb->m_state == _completely_register)
                answered_together.insert(id);
        }
        if (!answered_together.empty())
            open_requests[c->m_made].push_back(answered_together);
    }
    std::map<uint32_t, std::vector<std::set<uint32_t>>> open_requests;  // by context stamp
    std::map<uint32_t, std::set<uint32_t>> dereg_named;  // meters asked or commanded to go
    void step_m7() {
        const bool busy = chance(50);
        RrcContext* c = pick([this, busy](const RrcContext& k) {
            return k.m_release_state == _rrc_no_releasing && k.m_timer_WF_M7 != nullptr &&
                   k.m_m6_sent && m6_waiting.count(k.m_made) == 0 && (!busy || adding(k));
        });
        if (c == nullptr)
            return;
        const uint16_t r = c->m_crnti;
        RrcConnectionConfigurationComplete m = m7(r, 0, 0, c->m_tier_depth > 0);
        const std::vector<uint32_t> ids = meters_for(c, any(4));
        for (uint32_t id : ids)
            m.m_meter[m.m_numOfMeter++].meterId = id;
        asking(c, ids);
        seen += dedicated(r, m);
    }
    void step_register() {
        RrcContext* c = chance(50)
                            ? pick([](const RrcContext& k) { return settled(k) && adding(k); })
                            : nullptr;
        if (c == nullptr)
            c = pick(settled);
        if (c == nullptr)
            return;
        const std::vector<uint32_t> ids = meters_for(c, 1 + any(2));
        asking(c, ids);
        seen += request(c->m_crnti, ids);
    }
    void step_deregister() {
        // Often a device whose meters are being deleted already.
        RrcContext* c = chance(50) ? pick([](const RrcContext& k) {
            if (!settled(k))
                return false;
            for (const RadioBearer* rb : k.m_radioBearer)
                if (rb != nullptr && rb->m_state == _delete)
                    return true;
            return false;
        })
                                   : nullptr;
        if (c == nullptr)
            c = pick(settled);
        if (c == nullptr)
            return;
        std::vector<uint32_t> ids;
        bool answerable = true;
        for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
            if (const RadioBearer* rb = c->m_radioBearer[lc])
                if (chance(40)) {
                    ids.push_back(rb->m_meterID);
                    answerable = answerable && rb->m_state != _normal;
                }
        if (ids.empty())
            return;
        dereg_named[c->m_made].insert(ids.begin(), ids.end());
        if (chance(40)) {
            // The gateway commands it (as the shell's dereg does).
            std::vector<uint8_t> eb;
            for (uint32_t id : ids)
                eb.push_back(c->GetRadioBearer(_opt_meter_id, id)->m_ebid);
            seen += run([&] {
                rrc.MakeMeterDeregisterCommand(c->m_crnti, static_cast<uint8_t>(eb.size()),
                                               eb.data());
            });
            return;
        }
        const uint32_t made = c->m_made;
        const uint16_t r = c->m_crnti;
        if (answerable)
            for (uint32_t id : ids)
                dereg_asked[made].insert(id);
        seen += deregister(r, ids);
    }
    void answer_commands() {
        std::vector<MeterDeregisterCommand> cmds;
        cmds.swap(commands);
        for (MeterDeregisterCommand& cmd : cmds) {
            MeterDeregisterComplete done;
            done.m_endDevRnti = cmd.m_endDevRnti;
            done.m_numOfMeter = cmd.m_numOfMeter;
            const uint32_t made = made_of(cmd.m_endDevRnti);
            never_completed.erase(made);
            for (uint32_t i = 0; i < cmd.m_numOfMeter && i < RRC_MAX_METER; ++i) {
                done.m_meter[i] = cmd.m_meter[i];
                dereg_commanded[made].insert(cmd.m_meter[i].meterId);
            }
            seen += dedicated(cmd.m_endDevRnti, done);
        }
    }
    void step_reestablishment() {
        RrcContext* c = pick([](const RrcContext& k) { return k.m_state == RRC_CONNECTED; });
        if (c == nullptr)
            return;
        const uint16_t r = c->m_crnti;
        const uint32_t made = c->m_made;
        const uint32_t e = c->m_equipmentId;
        may_leave.insert(made);
        auto h = mac_rntis.held.find(r);
        const bool mac_holds = h != mac_rntis.held.end() && h->second.equip == e;
        // The indication may come before the MAC served the release RRC asked of it.
        const bool mac_has =
            mac_rntis.held.count(r) != 0 || (mac_release_asked.count(made) != 0 && chance(50));
        mac_func.clear();
        seen += out_of([&] { reestablish_ind(r, e, static_cast<uint8_t>(mac_has)); });
        for (MwMsgBlock* m : mac_func.blocks)
            if (m->GetMsgID() == RRC_MAC_REESTABLISH_RSP &&
                static_cast<const rrc_mac_reestablish_rsp_t*>(m->GetParam())->result ==
                    rrc_reestablishment_success) {
                // A device is re-established only on the MAC context the MAC holds for it, and
                // never once its release asked the MAC.
                EXPECT_TRUE(mac_holds && mac_release_asked.count(made) == 0)
                    << "step " << step_no << ": r=0x" << std::hex << r << " of equip 0x" << e
                    << " re-established on a MAC context "
                    << (mac_release_asked.count(made) != 0 ? "whose release was asked"
                                                           : "not held for it");
                reest_open.insert(made);
            }
        mac_func.clear();
        // Now and then the context goes before RRC takes the indication's part, and another
        // device's random access takes its C-RNTI at once.
        if (mac_has && chance(35)) {
            for (uint16_t id : {uint16_t{RRC_PDCP_RNTI_RELEASE_REQ},
                                uint16_t{RRC_RLC_RNTI_RELEASE_REQ}, uint16_t{RRC_MAC_RELEASE_REQ}})
                steer[{id, r}] = Answer::ok;
            ddc_rrc_release_req_t rq{r, {}};
            seen += feed(DDC_RRC_RELEASE_REQ, rq);
            steer.clear();
            if (ctxt(r) == nullptr) {
                const uint32_t e = 0xC000u + static_cast<uint32_t>(any(16));
                const int got = mac_rntis.assign(e);
                if (got > 0)
                    ask_on(static_cast<uint16_t>(got), e);
            }
        }
        // RRC takes the indication's part now and then at once, and the device's complete may
        // follow at once too (before PDCP has answered the suspension).
        if (chance(40)) {
            step_serve_queue();
            if (chance(50))
                step_reestablishment_complete();
        }
    }
    void step_reestablishment_complete() {
        // Once a re-establishment: RLC carries it to the gateway.
        RrcContext* c = pick([this](const RrcContext& k) {
            return k.m_is_reestablish_ind != 0 && reest_completed.count(k.m_made) == 0;
        });
        if (c == nullptr)
            return;
        // It comes through RRC's queue, behind what the indication posted there.
        const uint32_t made = c->m_made;
        seen += out_of([&] { drain(); });
        c = by_made(made);
        if (c == nullptr)
            return;
        RrcReestablsihmentComplete rc;
        rc.m_crnti = c->m_crnti;
        if (reest_open.count(c->m_made) != 0 && c->m_release_state == _rrc_no_releasing)
            reest_completed.insert(c->m_made);
        seen += common(c->m_crnti, rc);
    }
    // A device that completed its re-establishment is not released as one that never did.
    void check_supervision(size_t from) {
        const std::string tag = "re-establishment not completed";
        for (size_t at = seen.find(tag, from); at != std::string::npos;
             at = seen.find(tag, at + tag.size())) {
            const size_t r_at = seen.rfind("r=0x", at);
            if (r_at == std::string::npos || r_at < from)
                continue;
            const uint16_t r = static_cast<uint16_t>(strtoul(seen.c_str() + r_at + 4, nullptr, 16));
            if (reest_stalled.count(made_of(r)) != 0 || reest_late[made_of(r)] > 0)
                continue;
            EXPECT_EQ(reest_completed.count(made_of(r)), 0u)
                << "step " << step_no << ": r=0x" << std::hex << r
                << " completed its re-establishment and is released as if it never did";
        }
    }
    std::set<uint32_t> reest_completed;  // contexts whose device sent its complete
    std::set<uint32_t> reest_stalled;    // contexts whose resumption a layer never answered
    std::map<uint32_t, int> reest_late;  // and their answers of it held, not yet in time
    static bool resumption_step(uint16_t id) {
        return id == RRC_PDCP_SUSPEND_REQ || id == RRC_RLC_SUSPEND_REQ ||
               id == RRC_MAC_SUSPEND_REQ || id == RRC_PDCP_REESTABLISH_REQ ||
               id == RRC_RLC_REESTABLISH_REQ || id == RRC_PDCP_RESUME_REQ ||
               id == RRC_RLC_RESUME_REQ || id == RRC_MAC_RESUME_REQ;
    }
    void step_release_asked() {
        // Often a device behind a relay whose T331 runs (its last release command unconfirmed).
        RrcContext* c = chance(50) ? pick([](const RrcContext& k) {
            return k.m_release_state == _rrc_no_releasing && k.m_relay_parent_ctxt != nullptr &&
                   k.m_relay_parent_ctxt->m_T331 != nullptr;
        })
                                   : nullptr;
        if (c == nullptr)
            c = pick([](const RrcContext& k) { return k.m_release_state == _rrc_no_releasing; });
        if (c == nullptr)
            return;
        may_leave.insert(c->m_made);
        asked_to_go.insert(c->m_made);
        const int how = any(3);
        auto d = registered.find(c->m_crnti);
        if (how == 0 && d != registered.end()) {
            // DDC asks for the device it registered; its request may reach RRC late.
            if (chance(30)) {
                late_ddc.push_back({c->m_crnti, d->second});
                return;
            }
            ddc_rrc_release_req_t rq{c->m_crnti, {}};
            seen += feed(DDC_RRC_RELEASE_REQ, rq);
        } else if (how == 1 || c->m_relay_parent_ctxt == nullptr) {
            RrcReleaseRequest rq;
            rq.m_crnti = c->m_crnti;
            rq.m_cause = rrc_conn_release__release;
            seen += dedicated(c->m_crnti, rq);
        } else {
            RrcDeviceReleaseRequired rq;
            rq.m_relay_crnti = c->m_relay_parent_ctxt->m_crnti;
            rq.m_child_crnti = c->m_crnti;
            asked_via_relay.insert(c->m_made);
            seen += dedicated(rq.m_relay_crnti, rq);
        }
    }
    void step_mac_loses() {
        // A device drops out of the MAC on its own; its C-RNTI is the next one handed out.
        RrcContext* c = pick([this](const RrcContext& k) {
            auto h = mac_rntis.held.find(k.m_crnti);
            return k.m_release_state == _rrc_no_releasing && h != mac_rntis.held.end() &&
                   h->second.equip == k.m_equipmentId;
        });
        if (c == nullptr)
            return;
        const uint16_t r = c->m_crnti;
        lost.insert(c->m_made);
        may_leave.insert(c->m_made);
        mac_rntis.held.erase(r);
        if (chance(50)) {
            mac_rntis.dropped.insert(r);
            return;
        }
        // The MAC at fault: another device's random access takes it at once.
        const uint32_t e = 0xC000u + static_cast<uint32_t>(any(16));
        mac_rntis.held[r] = MacRntis::Entry{e, false};
        ask_on(r, e);
    }
    std::set<uint32_t> lost;  // contexts whose MAC context the MAC dropped on its own
    void step_serve_queue() {
        seen += out_of([&] {
            drain();
            pump();
        });
    }
    // Time goes by: the timers' expiries are served as they come.
    void pass(uint32_t ms) {
        // Held answers stay held while the clock moves, past every timer of the RRC.
        timing = true;
        seen += out_of([&] {
            for (uint32_t i = 0; i < MwTimer::TicksOf(ms); ++i) {
                MwTimer::Instance()->Tick();
                // A frame a second: requests never answered end in time. An answer comes late,
                // past every timer, but before the RRC gives up on it (one that came after would
                // answer the next request of its kind there, as the layers answer in turn).
                if ((i + 1) % MwTimer::TicksOf(1000) == 0) {
                    answer_aged();
                    ++frames;
                    rrc.age_asked();
                }
                drain();
                pump();
            }
        });
        timing = false;
    }
    uint32_t frames = 0;                      // frames gone by
    std::map<MwMsgBlock*, uint32_t> held_at;  // the frame each held request was taken in
    void answer_aged() {
        std::vector<MwMsgBlock*> late;
        std::vector<MwMsgBlock*> keep;
        for (MwMsgBlock* b : held) {
            auto at = held_at.find(b);
            const bool old = at != held_at.end() && frames - at->second + 2 >= RRC_ASKED_MAX_AGE;
            (old ? late : keep).push_back(b);
        }
        held.swap(keep);
        for (MwMsgBlock* b : late)
            deliver(b, false);
        std::vector<LateCnf> cnfs;
        for (auto it = late_cnfs.begin(); it != late_cnfs.end();)
            if (frames - it->at + 2 >= RRC_ASKED_MAX_AGE) {
                cnfs.push_back(*it);
                it = late_cnfs.erase(it);
            } else {
                ++it;
            }
        for (const LateCnf& l : cnfs)
            deliver_cnf(l);
    }
    void step_time() { pass(chance(15) ? 130000 : static_cast<uint32_t>(50 * any(200))); }
    void step_late() { answer_late(false); }
    // The device deregisters meters while the gateway's command deletes others of it, or the
    // same ones, in either order, the first deletion's answers late: the device's request is
    // answered by one complete.
    void step_dereg_meets_command() {
        RrcContext* c = pick([](const RrcContext& k) {
            int registered_meters = 0;
            for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
                if (const RadioBearer* rb = k.m_radioBearer[lc]) {
                    if (rb->m_state != _completely_register)
                        return false;
                    ++registered_meters;
                }
            return settled(k) && registered_meters >= 2;
        });
        if (c == nullptr)
            return;
        const uint16_t r = c->m_crnti;
        const uint32_t made = c->m_made;
        std::vector<const RadioBearer*> all;
        for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
            if (const RadioBearer* rb = c->m_radioBearer[lc])
                all.push_back(rb);
        std::shuffle(all.begin(), all.end(), rng);
        const size_t split = 1 + static_cast<size_t>(any(static_cast<int>(all.size()) - 1));
        std::vector<uint8_t> commanded;
        for (size_t i = 0; i < split; ++i)
            commanded.push_back(all[i]->m_ebid);
        for (const RadioBearer* rb : all)
            dereg_named[made].insert(rb->m_meterID);
        // The device's list: meters the command leaves, those it deletes, or some of both.
        const int d = any(4);
        const int which = d == 0 ? 0 : d == 1 ? 2 : 1;
        std::vector<uint32_t> own;
        for (size_t i = 0; i < all.size(); ++i)
            if ((which == 0 && i >= split) || (which == 1 && i < split) ||
                (which == 2 && (i + 1 == split || i == split || chance(40))))
                own.push_back(all[i]->m_meterID);
        steer[{RRC_PDCP_METER_DEL_REQ, r}] = Answer::held;
        auto command = [&] {
            seen += run([&] {
                rrc.MakeMeterDeregisterCommand(r, static_cast<uint8_t>(commanded.size()),
                                               commanded.data());
            });
            answer_commands();
        };
        const bool command_first = chance(50);
        if (command_first)
            command();
        if (RrcContext* k = by_made(made)) {
            // A list naming a meter gone by now (or not registered yet) is refused whole.
            bool answerable = true;
            for (uint32_t id : own) {
                const RadioBearer* rb = k->GetRadioBearer(_opt_meter_id, id);
                answerable = answerable && rb != nullptr && rb->m_state != _normal;
            }
            if (answerable)
                for (uint32_t id : own)
                    dereg_asked[made].insert(id);
            seen += deregister(r, own);
        }
        if (!command_first && by_made(made) != nullptr)
            command();
        steer.clear();
    }
    // A connected device's meters are being added and their answers never come, and the
    // device repeats its M7 meanwhile: the registration stays supervised.
    void step_m7_over_silent_addition() {
        RrcContext* c = pick([](const RrcContext& k) { return settled(k) && !adding(k); });
        if (c == nullptr)
            return;
        const uint16_t r = c->m_crnti;
        const uint16_t add =
            chance(50) ? uint16_t{RRC_PDCP_METER_ADD_REQ} : uint16_t{RRC_RLC_METER_ADD_REQ};
        steer[{add, r}] = Answer::silent;
        std::vector<uint32_t> ids;
        for (int i = 1 + any(2); i > 0; --i) {
            ++asks[next_meter];
            ids.push_back(next_meter++);
        }
        asking(c, ids);
        seen += request(r, ids);
        steer.clear();
        c = ctxt(r);
        if (c == nullptr || !adding(*c))
            return;
        RrcConnectionConfigurationComplete m = m7(r, 0, 0, c->m_tier_depth > 0);
        if (chance(50))
            for (uint32_t id : ids)
                m.m_meter[m.m_numOfMeter++].meterId = id;
        seen += dedicated(r, m);
    }
    // A relayed request is kept on a C-RNTI whose holder's MAC release is late; its relay is
    // released meanwhile and a device connecting directly gets the relay's C-RNTI.
    void step_kept_relayed_request_loses_its_relay() {
        RrcContext* relay = pick([](const RrcContext& k) {
            return settled(k) && k.m_tier_depth + 1 < 3 && k.m_suspendState == _rrc_not_suspend;
        });
        if (relay == nullptr)
            return;
        RrcContext* holder = pick([this, relay](const RrcContext& k) {
            if (!settled(k) || &k == relay || relay->m_relay_parent_ctxt == &k)
                return false;
            for (int i = 0; i < RRC_MAX_CONTEXT; ++i)
                if (const RrcContext* o = ctxt(static_cast<uint16_t>(i)))
                    if (o->m_relay_parent_ctxt == &k)
                        return false;
            return true;
        });
        if (holder == nullptr)
            return;
        const uint16_t h = holder->m_crnti, rr = relay->m_crnti;
        const uint32_t relay_made = relay->m_made;
        may_leave.insert(holder->m_made);
        may_leave.insert(relay_made);
        for (uint16_t id :
             {uint16_t{RRC_PDCP_RNTI_RELEASE_REQ}, uint16_t{RRC_RLC_RNTI_RELEASE_REQ}})
            steer[{id, h}] = Answer::ok;
        steer[{RRC_MAC_RELEASE_REQ, h}] = Answer::held;
        ddc_rrc_release_req_t rq{h, {}};
        seen += feed(DDC_RRC_RELEASE_REQ, rq);
        steer.clear();
        if (mac_rntis.freed.empty() || mac_rntis.freed.back() != h || ctxt(h) == nullptr ||
            by_made(relay_made) == nullptr)
            return;
        uint32_t e = 0xC000u + static_cast<uint32_t>(any(16));
        for (int tries = 0; tries < 16 && rrc.IsRrcContext(e) != nullptr; ++tries)
            e = 0xC000u + (e + 1) % 16;
        g_walk_equip = e;
        asks_again(e);
        relayed_via[e].insert(relay_made);
        RrcConnectionReq m = m5r(rr, e);
        seen += dedicated(rr, m);
        g_walk_equip = 0;
        for (uint16_t id : {uint16_t{RRC_PDCP_RNTI_RELEASE_REQ}, uint16_t{RRC_RLC_RNTI_RELEASE_REQ},
                            uint16_t{RRC_MAC_RELEASE_REQ}})
            steer[{id, rr}] = Answer::ok;
        ddc_rrc_release_req_t go{rr, {}};
        seen += feed(DDC_RRC_RELEASE_REQ, go);
        steer.clear();
        if (mac_rntis.held.count(rr) != 0)
            return;
        const uint32_t other = 0xC000u + static_cast<uint32_t>(any(16));
        const int got = mac_rntis.assign(other);
        if (got > 0)
            ask_on(static_cast<uint16_t>(got), other);
    }

    // The MAC reports a device's CQI misses, now and then one whose release asked the MAC
    // already (the MAC had not served it yet): a connected device at tier 0 is asked to
    // re-establish, and may be suspended for it or released.
    void step_cqi_over() {
        const bool going = chance(40);
        RrcContext* c = pick([this, going](const RrcContext& k) {
            return k.m_state == RRC_CONNECTED && (going ? mac_release_asked.count(k.m_made) != 0
                                                        : k.m_release_state == _rrc_no_releasing);
        });
        if (c == nullptr)
            return;
        const uint32_t made = c->m_made;
        may_leave.insert(made);
        if (c->m_release_state == _rrc_no_releasing)
            reest_open.insert(made);
        mac_rrc_report_ind_t ind{c->m_crnti, 0, 3 /* Cqi_Over */};
        seen += feed(MAC_RRC_REPORT_IND, ind);
    }
    // A relay's devices are asked to go one after another (one of them now and then twice), the
    // relay confirming each command late: each command waits for the one before.
    void step_children_go_while_t331_runs() {
        RrcContext* relay = pick([](const RrcContext& k) {
            return settled(k) && k.m_tier_depth + 1 < 3 && k.m_suspendState == _rrc_not_suspend;
        });
        if (relay == nullptr)
            return;
        const uint32_t relay_made = relay->m_made;
        // Devices come behind it first, now and then.
        for (int n = chance(60) ? 1 + any(2) : 0; n > 0 && by_made(relay_made) != nullptr; --n) {
            const uint32_t e = 0xC000u + static_cast<uint32_t>(any(16));
            g_walk_equip = e;
            asks_again(e);
            relayed_via[e].insert(relay_made);
            RrcConnectionReq m = m5r(by_made(relay_made)->m_crnti, e);
            seen += dedicated(m.u.m_relay_node_rnti, m);
            g_walk_equip = 0;
            // Often it connects at once (with no meters).
            const RrcContext* k = rrc.IsRrcContext(e);
            if (k != nullptr && chance(70))
                connect_now(k->m_made);
        }
        relay = by_made(relay_made);
        if (relay == nullptr)
            return;
        std::vector<uint32_t> children;
        for (int i = 0; i < RRC_MAX_CONTEXT; ++i)
            if (const RrcContext* o = ctxt(static_cast<uint16_t>(i)))
                if (o->m_relay_parent_ctxt == relay && o->m_release_state == _rrc_no_releasing)
                    children.push_back(o->m_made);
        if (children.empty())
            return;
        std::shuffle(children.begin(), children.end(), rng);
        if (chance(30))
            children.push_back(children.front());
        const uint16_t rr = relay->m_crnti;
        relay_slow = true;
        for (uint32_t made : children) {
            const RrcContext* c = by_made(made);
            if (c == nullptr || by_made(relay_made) == nullptr)
                break;
            may_leave.insert(made);
            asked_to_go.insert(made);
            RrcDeviceReleaseRequired rq;
            rq.m_relay_crnti = rr;
            rq.m_child_crnti = c->m_crnti;
            asked_via_relay.insert(made);
            seen += dedicated(rr, rq);
        }
        relay_slow = false;
        // The device the running command names goes another way meanwhile, and a device
        // connecting directly gets its C-RNTI at once: the command's late confirmation is not
        // for that one.
        const RrcContext* r_now = by_made(relay_made);
        const RrcContext* named = r_now != nullptr && r_now->m_T331 != nullptr
                                      ? ctxt(r_now->m_release_dev_rnti)
                                      : nullptr;
        if (named == nullptr || named->m_release_state != _rrc_no_releasing || !chance(50))
            return;
        const uint16_t nr = named->m_crnti;
        may_leave.insert(named->m_made);
        asked_to_go.insert(named->m_made);
        for (uint16_t id : {uint16_t{RRC_PDCP_RNTI_RELEASE_REQ}, uint16_t{RRC_RLC_RNTI_RELEASE_REQ},
                            uint16_t{RRC_MAC_RELEASE_REQ}})
            steer[{id, nr}] = Answer::ok;
        RrcReleaseRequest rq;
        rq.m_crnti = nr;
        rq.m_cause = rrc_conn_release__release;
        seen += dedicated(nr, rq);
        steer.clear();
        if (ctxt(nr) != nullptr)
            return;
        uint32_t e = 0xC000u + static_cast<uint32_t>(any(16));
        for (int tries = 0; tries < 16 && rrc.IsRrcContext(e) != nullptr; ++tries)
            e = 0xC000u + (e + 1) % 16;
        const int got = mac_rntis.assign(e);
        if (got <= 0)
            return;
        ask_on(static_cast<uint16_t>(got), e);
        if (const RrcContext* k = ctxt(static_cast<uint16_t>(got)))
            if (k->m_equipmentId == e)
                connect_now(k->m_made);
    }
    // The device of context made completes its connection with no meters, when it can.
    void connect_now(uint32_t made) {
        const RrcContext* k = by_made(made);
        if (k == nullptr || k->m_release_state != _rrc_no_releasing ||
            k->m_timer_WF_M7 == nullptr || k->m_rrcConnectionConfiguration != nullptr)
            return;
        RrcConnectionConfigurationComplete m = m7(k->m_crnti, 0, 0, k->m_tier_depth > 0);
        seen += dedicated(k->m_crnti, m);
    }

    struct Kind {
        const char* what;
        int weight;
        void (RrcWalkTest::*run)();
    };
    static constexpr int kind_count = 16;
    static const Kind kinds[kind_count];

    // Devices the MAC dropped come back once: the MAC indicates their re-establishment with no
    // context of its own, so the RRC releases them.
    void lost_come_back() {
        for (int i = 0; i < RRC_MAX_CONTEXT; ++i) {
            RrcContext* c = ctxt(static_cast<uint16_t>(i));
            if (c == nullptr || mac_rntis.held.count(c->m_crnti) != 0 ||
                c->m_release_state != _rrc_no_releasing)
                continue;
            may_leave.insert(c->m_made);
            seen += out_of([&] { reestablish_ind(c->m_crnti, c->m_equipmentId, 0); });
            mac_func.clear();
        }
    }
    void quiet() {
        lively = false;
        answers.clear();
        confirm_delivery = true;
        for (int i = 0; i < 20 && (!held.empty() || !late_cnfs.empty() || !late_ddc.empty()); ++i)
            answer_late(true);
        lost_come_back();
        pass(300000);
        for (int i = 0; i < 20 && (!held.empty() || !late_cnfs.empty() || !late_ddc.empty()); ++i)
            answer_late(true);
        pass(300000);
        EXPECT_TRUE(held.empty());
        // A device that never completed a command of the gateway is gone.
        for (uint32_t made : never_completed)
            if (const RrcContext* c = by_made(made))
                ADD_FAILURE() << "r=0x" << std::hex << c->m_crnti << " of equip 0x"
                              << c->m_equipmentId << " never completed a deregistration command, "
                              << "still there once quiet";
        // A device asked to go is gone.
        for (uint32_t made : asked_to_go)
            if (const RrcContext* c = by_made(made))
                ADD_FAILURE() << "r=0x" << std::hex << c->m_crnti << " of equip 0x"
                              << c->m_equipmentId << " asked to go, still there once quiet";
    }

    // What the walk is about: the lines of the meetings it met.
    static constexpr const char* meetings[] = {"join the registration in progress",
                                               "is being registered",
                                               "until its release",
                                               "answers no request open",
                                               "answers a context gone",
                                               "join the deletion in progress",
                                               "handed out again",
                                               "being released, dropped",
                                               "waits for T331 of",
                                               "is another device's now",
                                               "re-establishment not completed"};
    std::set<std::string> met;
    void note_meetings() {
        for (const char* line : meetings)
            if (has(seen, line))
                met.insert(line);
    }
    // One seed: the walk, quiet, the checks of quiet, and every device gone.
    void walk_seed(uint32_t seed, int steps) {
        walk_steps(seed, steps);
        note_meetings();
        if (const char* f = getenv("RRC_WALK_DUMP"))
            if (FILE* out = fopen(f, "w")) {
                fputs(seen.c_str(), out);
                fclose(out);
            }
    }
    void walk_steps(uint32_t seed, int steps) {
        rng.seed(seed);
        lively = true;
        seen.clear();
        int total = 0;
        for (const Kind& k : kinds)
            total += k.weight;
        for (step_no = 0; step_no < steps && !HasFailure(); ++step_no) {
            confirm_delivery = chance(92);
            int d = any(total);
            const Kind* k = kinds;
            while (d >= k->weight)
                d -= (k++)->weight;
            const size_t from = seen.size();
            if (getenv("RRC_WALK_SHOW") != nullptr)
                seen += "==== step " + std::to_string(step_no) + ": " + k->what + "\n";
            (this->*(k->run))();
            answer_commands();
            check();
            check_supervision(from);
            if (HasFailure()) {
                printf("seed %u step %d: %s\n", seed, step_no, k->what);
                const size_t f = seen.find("Failure", from);
                if (f != std::string::npos)
                    printf("%s\n", seen.substr(f, 300).c_str());
                if (const char* f = getenv("RRC_WALK_SHOW"))
                    if (FILE* out = fopen(f, "w")) {
                        fputs(seen.c_str(), out);
                        fclose(out);
                    }
                (void)from;
            }
        }
        if (HasFailure())
            return;
        step_no = -1;
        const size_t quiet_from = seen.size();
        quiet();
        check_supervision(quiet_from);
        answer_commands();
        check();
        // Once quiet: nothing waits, every meter asked for of a device still there is answered,
        // every deregistration it asked for is answered, no re-establishment waits.
        for (int i = 0; i < RRC_MAX_CONTEXT; ++i) {
            const RrcContext* c = ctxt(static_cast<uint16_t>(i));
            if (c == nullptr)
                continue;
            EXPECT_EQ(c->m_release_state, _rrc_no_releasing) << std::hex << i;
            EXPECT_EQ(c->m_timer_WF_M7, nullptr) << std::hex << i;
            EXPECT_EQ(c->m_timer_MacReest, nullptr) << std::hex << i;
            EXPECT_EQ(c->m_suspendState, _rrc_not_suspend) << std::hex << i;
            for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
                if (const RadioBearer* rb = c->m_radioBearer[lc]) {
                    EXPECT_EQ(rb->m_state, _completely_register) << std::hex << i;
                    EXPECT_GE(in_m8[rb->m_meterID], 1) << "meter 0x" << std::hex << rb->m_meterID;
                }
            // Every meter it asked for was answered by an M8 (listed as registered or failed),
            // unless it asked for it to go since.
            auto o = open_requests.find(c->m_made);
            if (o != open_requests.end()) {
                for (const std::set<uint32_t>& ids : o->second)
                    for (uint32_t id : ids) {
                        EXPECT_EQ(dereg_named[c->m_made].count(id), 1u)
                            << "r=0x" << std::hex << i << " meter 0x" << id
                            << " asked for and never answered";
                    }
            }
            auto d = dereg_asked.find(c->m_made);
            if (d != dereg_asked.end()) {
                for (uint32_t id : d->second)
                    EXPECT_EQ(c->GetRadioBearer(_opt_meter_id, id), nullptr)
                        << "r=0x" << std::hex << i << " meter 0x" << id
                        << " deregistration never answered";
            }
            EXPECT_TRUE(d == dereg_asked.end() || d->second.empty())
                << "r=0x" << std::hex << i << " a deregistration it asked for is unanswered";
        }
        // Every C-RNTI of the MAC once more, each configured and released: nothing is owed then.
        for (uint16_t r = MacRntis::first; r <= MacRntis::last; ++r) {
            if (mac_rntis.held.count(r) != 0)
                continue;
            const uint32_t e = 0xD000u + r;
            mac_rntis.held[r] = MacRntis::Entry{e, false};
            RrcConnectionReq m = m5(r, e);
            seen += common(r, m);
        }
        for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
            if (const RrcContext* c = ctxt(static_cast<uint16_t>(r)))
                may_leave.insert(c->m_made);
        seen += run([&] {
            for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
                if (rrc.IsPresentRrcContext(static_cast<uint16_t>(r)))
                    rrc.proc_rrc_pdcp_rnti_release_req(static_cast<uint16_t>(r), 0);
        });
        pass(300000);
        // The requests never answered end, as the frames of that time would end them.
        age_out();
        check();
        EXPECT_EQ(contexts(), 0u);
        EXPECT_TRUE(mac_rntis.held.empty());
        EXPECT_TRUE(registered.empty());
        for (int l = 0; l < rrc_release_layers; ++l)
            for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
                EXPECT_EQ(rrc.release_answers_owed(static_cast<RrcReleaseLayer>(l),
                                                   static_cast<uint16_t>(r)),
                          0)
                    << "layer " << l << " r=0x" << std::hex << r;
        EXPECT_EQ(items_used(), 0);
        EXPECT_EQ(rrc.resource_map().m_cqiAllocCount, 0);
        EXPECT_EQ(rrc.resource_map().m_totalSrShiftAllocCount, 0);
        mac_rntis = MacRntis();
        mac_rntis.rrc = &rrc;
        dereg_asked.clear();
        dereg_commanded.clear();
        dereg_named.clear();
        mac_release_asked.clear();
        may_leave.clear();
        asked_to_go.clear();
        asked_via_relay.clear();
        m6_waiting.clear();
        never_completed.clear();
        left.clear();
        deleting.clear();
        open_requests.clear();
        reest_open.clear();
        reest_completed.clear();
        reest_stalled.clear();
        reest_late.clear();
        lost.clear();
        relayed_via.clear();
        rlc_deleted.clear();
    }
};

const RrcWalkTest::Kind RrcWalkTest::kinds[RrcWalkTest::kind_count] = {
    {"a device asks to connect, directly or through a relay", 5,
     &RrcWalkTest::step_connection_request},
    {"a configuration complete, new meters or a repeat", 4, &RrcWalkTest::step_m7},
    {"more meters, or the last request again", 4, &RrcWalkTest::step_register},
    {"meters leave, at the device's request or the gateway's command", 3,
     &RrcWalkTest::step_deregister},
    {"late answers come", 4, &RrcWalkTest::step_late},
    {"RRC serves its own queue", 3, &RrcWalkTest::step_serve_queue},
    {"time goes by", 2, &RrcWalkTest::step_time},
    {"the MAC indicates a re-establishment", 2, &RrcWalkTest::step_reestablishment},
    {"a re-establishment completes", 2, &RrcWalkTest::step_reestablishment_complete},
    {"DDC, a device or its relay asks for a release", 2, &RrcWalkTest::step_release_asked},
    {"a device drops out of the MAC", 1, &RrcWalkTest::step_mac_loses},
    {"the device deregisters meters as the gateway's command deletes some", 1,
     &RrcWalkTest::step_dereg_meets_command},
    {"meters are added silently and the M7 comes again", 1,
     &RrcWalkTest::step_m7_over_silent_addition},
    {"a kept relayed request loses its relay to another device", 1,
     &RrcWalkTest::step_kept_relayed_request_loses_its_relay},
    {"a relay's devices are asked to go while its T331 runs", 2,
     &RrcWalkTest::step_children_go_while_t331_runs},
    {"the MAC reports a device's CQI misses", 1, &RrcWalkTest::step_cqi_over},
};

// Seeds and steps: RRC_WALK_SEEDS seeds from RRC_WALK_SEED (default 30 from 1), 700 steps each;
// fewer seeds than the default need not meet everything the walk is about.
TEST_F(RrcWalkTest, RandomMeetingsAnswerEveryMeterAndLeaveNothing) {
    const uint32_t timers_before = MwTimer::Instance()->GetEntryCount();
    const uint32_t semi = mw_alloc_outstanding(MW_ALLOC_SEMI);
    const char* n_env = getenv("RRC_WALK_SEEDS");
    const char* first_env = getenv("RRC_WALK_SEED");
    const uint32_t n = n_env != nullptr ? static_cast<uint32_t>(atoi(n_env)) : 30;
    const uint32_t first = first_env != nullptr ? static_cast<uint32_t>(atoi(first_env)) : 1;
    for (uint32_t seed = first; seed < first + n && !HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        walk_seed(seed, 700);
        if (HasFailure())
            printf("seed %u fails\n", seed);
        EXPECT_EQ(MwTimer::Instance()->GetEntryCount(), timers_before);
        EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI), semi);
    }
    // The walk met what it is about (a seed alone meets some of it).
    for (const char* line : meetings)
        EXPECT_TRUE(n < 30 || met.count(line) != 0) << line;
}

}  // namespace
