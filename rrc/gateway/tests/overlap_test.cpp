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
    EXPECT_TRUE(has(out, "lcid=7 waits for no such answer, dropped")) << out;
    rlc_rrc_meter_add_rsp_t ra{0x47, 0, 6, 0, {}};
    out = feed(RLC_RRC_METER_ADD_RSP, ra);
    EXPECT_TRUE(has(out, "lcid=6 waits for no such answer, dropped")) << out;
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
        mac_rrc_reestablish_ind_t ind{0x45, 0, 0, 0xE045, 1, {}};
        MwMsgBlock* b = rrc_test_block(MAC_RRC_REESTABLISH_IND, &ind, sizeof(ind));
        run([&] {
            // Called on the PHY thread; RRC's own queue then takes what it posted.
            rrc.rcv_mac_rrc_reestablish_ind(b);
            b->Release();
            drain();
        });
        mac_func.clear();
        ASSERT_EQ(d->m_suspendState, _rrc_suspend);
        ASSERT_NE(d->m_timer_MacReest, nullptr);
        // The device's random access asks again: answered, the same supervision runs on.
        const MwTimerData* first = d->m_timer_MacReest;
        b = rrc_test_block(MAC_RRC_REESTABLISH_IND, &ind, sizeof(ind));
        run([&] {
            // Called on the PHY thread; RRC's own queue then takes what it posted.
            rrc.rcv_mac_rrc_reestablish_ind(b);
            b->Release();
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

// The MAC hands out again a C-RNTI it freed while the RRC has not yet served the answer of
// that release: the connection request on it waits for that answer and is admitted then, on
// the C-RNTI the MAC gave it; one on a C-RNTI the RRC holds for a device it never asked the
// MAC to release releases everything on it.
TEST_F(RrcOverlapTest, AConnectionRequestOnAHeldCrntiWaitsForItsRelease) {
    const struct {
        const char* what;
        bool relayed;
        bool releasing;  // the holder is being released, its MAC answer held
    } cases[] = {
        {"direct", false, true},
        {"relayed", true, true},
        {"holder never released", false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        answers.clear();
        asked.clear();
        air.clear();
        if (k.relayed)
            connect(0x40, 0xE040);
        connect(0x22, 0xE022, 1, 0x100);
        if (k.releasing) {
            answer(RRC_MAC_RELEASE_REQ, Answer::held);
            run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x22, 0); });
            ASSERT_EQ(held_of(RRC_MAC_RELEASE_REQ), 1u);
        }
        air.clear();
        std::string out;
        if (k.relayed) {
            g_next_mac_rnti = 0x22;  // the MAC at capacity: the C-RNTI it just freed
            RrcConnectionReq r = m5r(0x40, 0xE0B0);
            out = dedicated(0x40, r);
        } else {
            // Its random access repeats the request: one is kept.
            RrcConnectionReq r = m5(0x22, 0xE0B0);
            out = common(0x22, r);
            if (k.releasing)
                common(0x22, r);
        }
        EXPECT_TRUE(has(out, "r=0x22 exist")) << out;
        if (k.releasing) {
            ASSERT_NE(ctxt(0x22), nullptr);
            EXPECT_EQ(ctxt(0x22)->m_equipmentId, 0xE022u);
            answers.clear();
            answer_held();
            RrcContext* b = ctxt(0x22);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->m_equipmentId, 0xE0B0u);
            EXPECT_EQ(b->m_tier_depth, k.relayed ? 1 : 0);
            ASSERT_EQ(sent(0x401).size(), 1u);
            EXPECT_EQ(sent(0x401).back().rnti, k.relayed ? 0x40 : 0x22);
            // The MAC was asked once to release the C-RNTI (the old device's) and once for a
            // context behind the relay.
            EXPECT_EQ(asked_of(RRC_MAC_RELEASE_REQ, 0x22), 1u);
            if (k.relayed) {
                EXPECT_EQ(g_next_mac_rnti, 0x23);
            }
        } else {
            EXPECT_TRUE(has(out, "handed out again: released")) << out;
            EXPECT_EQ(ctxt(0x22), nullptr);
            EXPECT_EQ(asked_of(RRC_MAC_RELEASE_REQ, 0x22), 1u);
        }
        run([&] {
            for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
                if (rrc.IsPresentRrcContext(static_cast<uint16_t>(r)))
                    rrc.proc_rrc_pdcp_rnti_release_req(static_cast<uint16_t>(r), 0);
        });
        EXPECT_EQ(contexts(), 0u);
        EXPECT_EQ(items_used(), 0);
    }
}

// A request kept on a held C-RNTI is admitted only on a C-RNTI the MAC holds for it. The MAC
// hands the C-RNTI out again once it was asked to release it, so a request is kept only then,
// and the MAC is not asked again for the C-RNTI while the request waits (the forced chain's
// re-ask would end the new random access). A request on a C-RNTI whose release has not asked
// the MAC yet is dropped: that release's MAC step ends the new random access, the device asks
// again.
TEST_F(RrcOverlapTest, AKeptRequestIsAdmittedOnlyOnACrntiTheMacHoldsForIt) {
    enum Road { handed_out_again, forced_chain, reestablishment };
    const struct {
        Road road;
        const char* what;
        bool kept;
    } cases[] = {
        {handed_out_again, "handed out again, the request repeated while PDCP's answer is due",
         false},
        {forced_chain, "the forced chain's re-ask", true},
        {reestablishment, "a re-establishment without MAC context releases the holder", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        answers.clear();
        connect(0x22, 0xE022);
        air.clear();
        RrcConnectionReq r = m5(0x22, 0xE0B0);
        std::string out;
        size_t handout = 0;  // the requests seen when the MAC handed 0x22 to the new device
        switch (k.road) {
            case handed_out_again:
                answer(RRC_PDCP_RNTI_RELEASE_REQ, Answer::held);
                handout = asked.size();
                out = common(0x22, r);
                EXPECT_TRUE(has(out, "handed out again: released")) << out;
                out = common(0x22, r);
                break;
            case forced_chain:
                answer(RRC_MAC_RELEASE_REQ, Answer::held);
                run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x22, 0); });
                handout = asked.size();
                out = common(0x22, r);
                break;
            case reestablishment: {
                answer(RRC_PDCP_RNTI_RELEASE_REQ, Answer::held);
                mac_rrc_reestablish_ind_t ind{0x22, 0, 0, 0xE022, 0, {}};
                MwMsgBlock* b = rrc_test_block(MAC_RRC_REESTABLISH_IND, &ind, sizeof(ind));
                run([&] {
                    rrc.rcv_mac_rrc_reestablish_ind(b);
                    b->Release();
                    drain();
                });
                mac_func.clear();
                ASSERT_EQ(ctxt(0x22)->m_release_state, _rrc_releasing);
                handout = asked.size();
                out = common(0x22, r);
                break;
            }
        }
        EXPECT_TRUE(has(out, k.kept ? "until its release" : "handed out again")) << out;
        answers.clear();
        if (k.road == forced_chain)
            walk(RRC_REL_CHAIN_TIMEOUT);
        answer_held();
        auto admitted = [&] {
            const RrcContext* c = ctxt(0x22);
            return c != nullptr && c->m_equipmentId == 0xE0B0u;
        };
        EXPECT_EQ(admitted(), k.kept);
        if (!admitted()) {
            // The device asks again on the C-RNTI the MAC hands out again.
            handout = asked.size();
            common(0x22, r);
        }
        ASSERT_TRUE(admitted());
        // Its M6 goes on a C-RNTI the MAC has not been asked to release since it handed it out.
        EXPECT_EQ(asked_since(handout, RRC_MAC_RELEASE_REQ, 0x22), 0u);
        ASSERT_EQ(sent(0x401).size(), 1u);
        EXPECT_EQ(sent(0x401)[0].rnti, 0x22);
        EXPECT_TRUE(held.empty());
        release_all();
    }
}

// A relayed request kept on a held C-RNTI goes on only through the relay it came by: when that
// relay is gone by the end of the holder's release, also when another device took its C-RNTI,
// no child is made and the C-RNTI goes back to the MAC.
TEST_F(RrcOverlapTest, AKeptRelayedRequestGoesOnOnlyThroughItsRelay) {
    for (bool relay_replaced : {false, true}) {
        SCOPED_TRACE(relay_replaced ? "relay replaced" : "relay stays");
        connect(0x40, 0xE040);
        connect(0x22, 0xE022);
        answer(RRC_MAC_RELEASE_REQ, 0x22, Answer::held);
        run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x22, 0); });
        g_next_mac_rnti = 0x22;  // the MAC at capacity: the C-RNTI it just freed
        RrcConnectionReq r = m5r(0x40, 0xE0B0);
        std::string out = dedicated(0x40, r);
        ASSERT_TRUE(has(out, "until its release")) << out;
        if (relay_replaced) {
            run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x40, 0); });
            ASSERT_EQ(ctxt(0x40), nullptr);
            connect(0x40, 0xE0C0);
        }
        air.clear();
        const size_t before = asked.size();
        device_answers.clear();
        out = answer_held();
        const RrcContext* child = rrc.IsRrcContext(0xE0B0);
        if (relay_replaced) {
            EXPECT_TRUE(has(out, "r=0x40 is another device's now (equip=0xe0c0)")) << out;
            EXPECT_EQ(child, nullptr);
            EXPECT_TRUE(sent(0x401).empty());
            EXPECT_EQ(asked_since(before, RRC_MAC_RELEASE_REQ, 0x22), 1u);
        } else {
            ASSERT_NE(child, nullptr) << out;
            EXPECT_EQ(child->m_crnti, 0x22);
            EXPECT_EQ(child->m_relay_parent_ctxt, ctxt(0x40));
            ASSERT_EQ(sent(0x401).size(), 1u);
            EXPECT_EQ(sent(0x401)[0].rnti, 0x40);
            EXPECT_EQ(asked_since(before, RRC_MAC_RELEASE_REQ, 0x22), 0u);
        }
        EXPECT_TRUE(held.empty());
        release_all();
    }
}

// A device whose request was kept on a held C-RNTI had no answer, asked again and connected on
// another C-RNTI: when the holder's release ends, nothing is made for the kept request (no
// second context, no second registration with DDC) and its C-RNTI goes back to the MAC.
TEST_F(RrcOverlapTest, AKeptRequestOfADeviceConnectedSinceMakesNoSecondContext) {
    connect(0x22, 0xE022);
    answer(RRC_MAC_RELEASE_REQ, 0x22, Answer::held);
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x22, 0); });
    RrcConnectionReq r = m5(0x22, 0xE0B0);
    std::string out = common(0x22, r);
    ASSERT_TRUE(has(out, "until its release")) << out;
    connect(0x23, 0xE0B0, 1);
    ASSERT_EQ(ctxt(0x23)->m_state, RRC_CONNECTED);
    ddc_seen.clear();
    air.clear();
    const size_t before = asked.size();
    device_answers.clear();
    out = answer_held();
    EXPECT_TRUE(has(out, "equip=0xe0b0 has connected since, r=0x22 given back")) << out;
    EXPECT_EQ(ctxt(0x22), nullptr);
    EXPECT_EQ(rrc.IsRrcContext(0xE0B0), ctxt(0x23));
    EXPECT_EQ(contexts(), 1u);
    EXPECT_TRUE(sent(0x401).empty());
    EXPECT_EQ(count_ddc(RRC_DDC_REG_IND), 0u);
    EXPECT_EQ(asked_since(before, RRC_MAC_RELEASE_REQ, 0x22), 1u);
    EXPECT_EQ(rrc.resource_map().SearchCqiResource(0x22), nullptr);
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
        mac_rrc_reestablish_ind_t ind{0x45, 0, 0, 0xE045, 1, {}};
        MwMsgBlock* b = rrc_test_block(MAC_RRC_REESTABLISH_IND, &ind, sizeof(ind));
        run([&] {
            rrc.rcv_mac_rrc_reestablish_ind(b);
            b->Release();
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

// Many devices attach, register, register again, repeat, deregister, re-establish and go, in a
// seeded random order, while PDCP, RLC and the MAC answer some requests late (a late release
// answer lets the MAC hand its C-RNTI out again). Once everything is answered and time has
// passed: every meter asked for of a device still there is registered or was answered failed,
// each M8 lists a meter once; once every device is released, no timer runs and the resource
// map is empty.
TEST_F(RrcOverlapTest, RandomMeetingsAnswerEveryMeterAndLeaveNothing) {
    const uint32_t timers_before = MwTimer::Instance()->GetEntryCount();
    const uint32_t semi = mw_alloc_outstanding(MW_ALLOC_SEMI);
    std::mt19937 rng(3);
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
    };
    auto any = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const uint16_t late[] = {
        RRC_MAC_RELEASE_REQ,    RRC_PDCP_METER_ADD_REQ, RRC_RLC_METER_ADD_REQ,
        RRC_PDCP_METER_DEL_REQ, RRC_RLC_METER_DEL_REQ,  RRC_MAC_RELEASE_REQ,
        RRC_PDCP_CONFIG_REQ,    RRC_RLC_CONFIG_REQ,     RRC_MAC_DEDICATED_CONFIG_REQ};
    struct Asked {
        uint16_t rnti;
        uint32_t equip;
    };
    std::map<uint32_t, Asked> asked_meters;
    std::map<uint16_t, std::vector<uint32_t>> last_list;  // a device's last list, for repeats
    std::set<uint32_t> answered, failed;
    size_t m8_seen = 0;
    uint32_t next_id = 0x1000;
    std::string seen;  // what the RRC printed
    auto live = [&](uint16_t rnti, uint32_t equip) {
        const RrcContext* c = ctxt(rnti);
        return c != nullptr && c->m_equipmentId == equip && c->m_release_state == 0;
    };
    auto pick = [&](auto keep) -> RrcContext* {
        std::vector<RrcContext*> all;
        for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
            if (RrcContext* c = ctxt(static_cast<uint16_t>(r)))
                if (c->m_release_state == 0 && keep(*c))
                    all.push_back(c);
        return all.empty() ? nullptr : all[static_cast<size_t>(any(static_cast<int>(all.size())))];
    };
    // A connected device, half the time one whose meters are being added.
    auto connected_often_adding = [&]() -> RrcContext* {
        RrcContext* c = nullptr;
        if (chance(50))
            c = pick([](const RrcContext& k) { return k.m_state == RRC_CONNECTED && adding(k); });
        if (c == nullptr)
            c = pick([](const RrcContext& k) { return k.m_state == RRC_CONNECTED; });
        return c;
    };
    auto fresh_list = [&](RrcContext* c, int n) {
        std::vector<uint32_t> ids;
        for (int i = 0; i < n; ++i) {
            ids.push_back(next_id);
            asked_meters[next_id++] = Asked{c->m_crnti, c->m_equipmentId};
        }
        return ids;
    };
    // The M8s sent since the last look: each lists a meter once, and only meters asked for.
    auto read_m8s = [&](int step) {
        const std::vector<M8Meters> all = m8s();
        for (size_t i = m8_seen; i < all.size(); ++i) {
            std::set<uint32_t> once;
            for (const std::vector<uint32_t>* v : {&all[i].succ, &all[i].fail})
                for (uint32_t id : *v) {
                    EXPECT_TRUE(once.insert(id).second)
                        << "step " << step << " meter 0x" << std::hex << id << " listed twice";
                    EXPECT_TRUE(asked_meters.count(id))
                        << "step " << step << " meter 0x" << std::hex << id << " never asked";
                    answered.insert(id);
                }
            for (uint32_t id : all[i].fail)
                failed.insert(id);
        }
        m8_seen = all.size();
    };
    for (int step = 0; step < 600 && !HasFailure(); ++step) {
        answers.clear();
        if (chance(40))
            answer(late[any(static_cast<int>(sizeof(late) / sizeof(late[0])))], Answer::held);
        confirm_delivery = chance(90);
        switch (any(21)) {
            case 0:
            case 1:
            case 2: {  // a device asks, on a C-RNTI the MAC has free: one no context holds,
                       // or one whose release the MAC has done and not yet answered
                std::vector<uint16_t> free_rntis;
                for (MwMsgBlock* b : held)
                    if (b->GetMsgID() == RRC_MAC_RELEASE_REQ)
                        free_rntis.push_back(
                            static_cast<const rrc_mac_release_req_t*>(b->GetParam())->rnti);
                if (free_rntis.empty() || chance(25))
                    for (uint16_t r = 0x10; r < 0x1C; ++r)
                        if (!rrc.IsPresentRrcContext(r))
                            free_rntis.push_back(r);
                if (free_rntis.empty())
                    break;
                const uint16_t rnti =
                    free_rntis[static_cast<size_t>(any(static_cast<int>(free_rntis.size())))];
                RrcConnectionReq r = m5(rnti, 0xC000u + static_cast<uint32_t>(any(14)));
                seen += common(rnti, r);
                break;
            }
            case 3:
            case 4:
            case 5: {  // M7, with new meters or a repeat of the last list
                RrcContext* c = pick([](const RrcContext& k) {
                    return k.m_rrcConnectionConfiguration == nullptr && k.m_timer_WF_M7 != nullptr;
                });
                if (c == nullptr)
                    break;
                const uint16_t r = c->m_crnti;
                std::vector<uint32_t> ids =
                    chance(25) && !last_list[r].empty() ? last_list[r] : fresh_list(c, any(4));
                last_list[r] = ids;
                seen += complete(r, ids);
                break;
            }
            case 6:
            case 7:
            case 8:
            case 9: {  // more meters, or the last request again, often while meters are
                       // being added
                RrcContext* c = connected_often_adding();
                if (c == nullptr)
                    break;
                const uint16_t r = c->m_crnti;
                std::vector<uint32_t> ids =
                    chance(25) && !last_list[r].empty() ? last_list[r] : fresh_list(c, 1 + any(2));
                last_list[r] = ids;
                seen += request(r, ids);
                break;
            }
            case 10:
            case 11: {  // meters leave, registered or not yet answered
                RrcContext* c = connected_often_adding();
                if (c == nullptr)
                    break;
                std::vector<uint32_t> ids;
                for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
                    if (c->m_radioBearer[lc] != nullptr && chance(40))
                        ids.push_back(c->m_radioBearer[lc]->m_meterID);
                if (!ids.empty())
                    seen += deregister(c->m_crnti, ids);
                break;
            }
            case 12:
            case 13:
            case 14:  // late answers come
                answers.clear();
                seen += answer_held();
                break;
            case 15:
            case 16:  // time goes by
                walk(chance(15) ? 130000 : static_cast<uint32_t>(50 * any(200)));
                break;
            case 17:
            case 18: {  // a re-establishment the MAC started, completed or not
                RrcContext* c =
                    pick([](const RrcContext& k) { return k.m_state == RRC_CONNECTED; });
                if (c == nullptr)
                    break;
                mac_rrc_reestablish_ind_t ind{c->m_crnti, 0, 0, c->m_equipmentId, 1, {}};
                MwMsgBlock* b = rrc_test_block(MAC_RRC_REESTABLISH_IND, &ind, sizeof(ind));
                run([&] {
                    rrc.rcv_mac_rrc_reestablish_ind(b);
                    b->Release();
                });
                mac_func.clear();
                if (chance(60)) {
                    RrcReestablsihmentComplete rc;
                    rc.m_crnti = c->m_crnti;
                    seen += common(c->m_crnti, rc);
                }
                break;
            }
            case 20: {  // a layer answers a meter addition once more
                RrcContext* c =
                    pick([](const RrcContext& k) { return k.m_state == RRC_CONNECTED; });
                if (c == nullptr)
                    break;
                for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc) {
                    if (c->m_radioBearer[lc] == nullptr || chance(50))
                        continue;
                    pdcp_rrc_meter_add_rsp_t pa{c->m_crnti, 0, static_cast<uint8_t>(lc), 0};
                    seen += feed(PDCP_RRC_METER_ADD_RSP, pa);
                    break;
                }
                break;
            }
            default: {  // DDC or the device asks for a release
                RrcContext* c = pick([](const RrcContext&) { return true; });
                if (c == nullptr)
                    break;
                ddc_rrc_release_req_t rq{c->m_crnti, {}};
                seen += feed(DDC_RRC_RELEASE_REQ, rq);
                break;
            }
        }
        mac_func.clear();
        read_m8s(step);
    }

    // Everything is answered and the supervision has run out.
    answers.clear();
    confirm_delivery = true;
    settle();
    walk(300000);
    settle();
    read_m8s(-1);
    size_t checked = 0;
    for (const auto& m : asked_meters) {
        if (!live(m.second.rnti, m.second.equip))
            continue;  // the device went: its release answered it
        ++checked;
        const RrcContext* c = ctxt(m.second.rnti);
        const RadioBearer* rb = c->GetRadioBearer(_opt_meter_id, m.first);
        EXPECT_TRUE(answered.count(m.first)) << "meter 0x" << std::hex << m.first << " unanswered";
        if (rb != nullptr) {
            EXPECT_EQ(rb->m_state, _completely_register) << "meter 0x" << std::hex << m.first;
            EXPECT_FALSE(failed.count(m.first)) << "meter 0x" << std::hex << m.first;
        }
    }
    for (int r = 0; r < RRC_MAX_CONTEXT; ++r) {
        const RrcContext* c = ctxt(static_cast<uint16_t>(r));
        if (c == nullptr)
            continue;
        EXPECT_EQ(c->m_timer_WF_M7, nullptr) << std::hex << r;
        EXPECT_EQ(c->m_timer_MacReest, nullptr) << std::hex << r;
        EXPECT_EQ(marks(c), c->m_num_of_total_meter > 0 ? 1 : 0) << std::hex << r;
    }
    // Every device goes.
    run([&] {
        for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
            if (rrc.IsPresentRrcContext(static_cast<uint16_t>(r)))
                rrc.proc_rrc_pdcp_rnti_release_req(static_cast<uint16_t>(r), 0);
    });
    walk(300000);
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(items_used(), 0);
    EXPECT_EQ(rrc.resource_map().m_cqiAllocCount, 0);
    EXPECT_EQ(rrc.resource_map().m_totalSrShiftAllocCount, 0);
    EXPECT_EQ(MwTimer::Instance()->GetEntryCount(), timers_before);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI), semi);
    // The walk met what it is about.
    EXPECT_GT(checked, 5u);
    for (const char* line : {"join the registration in progress", "is being registered",
                             "until its release", "waits for no such answer"})
        EXPECT_TRUE(has(seen, line)) << line;
    EXPECT_GT(answered.size(), 40u);
    EXPECT_GT(m8_seen, 20u);
}

}  // namespace
