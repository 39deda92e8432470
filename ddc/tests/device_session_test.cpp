// DDC's own session on a device node against a scripted device role of RRC: the answers of the
// establishment request, the waits the device role's indications set, the confirmation, the
// release and stop, and the expiries of T3402, T3410, T3411 and the establishment-confirm timer.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <vector>

#include "ddc_app.h"
#include "ddc_device_shell.h"
#include "ddc_mcb.h"
#include "ddc_msg.h"
#include "ddc_peer_msg.h"
#include "mw_block_pool.h"
#include "mw_timer.h"
#include "support/ddc_test_support.h"

namespace {

// One entry per callback the session makes. For 's' and 'd' the result is 0 and items stays empty,
// since those callbacks carry no arguments.
struct Callback {
    char kind;  // 'r' registration, 's' stop, 'd' disconnect
    uint8_t result;
    std::vector<std::pair<int8_t, uint8_t>> items;
};
// Global because the session's callbacks are plain function pointers with no context argument to
// carry a fixture. SetUp empties it, so nothing passes from one test to the next; entries stand in
// the order the calls were made.
std::vector<Callback> g_calls;

// The items are copied out one by one, so the record does not depend on how long the session's
// array lives after the callback returns.
void on_reg_cnf(uint8_t result, uint8_t n, vorel_meter_eb_id_item_t* items) {
    Callback c{'r', result, {}};
    for (int i = 0; i < n; i++)
        c.items.emplace_back(items[i].eb_id, items[i].result);
    g_calls.push_back(c);
}
void on_stop() {
    g_calls.push_back({'s', 0, {}});
}
void on_disconnect() {
    g_calls.push_back({'d', 0, {}});
}

// Drives the session from both sides: EstablishRequest and the callbacks stand for the
// application, FromRrc and EstCnf for the device role, and EstReqs shows what RRC was asked. Time
// moves only by Ticks, at 50 ms a tick, so 27 s is 540 ticks and 10 s is 200.
class DdcDeviceSessionTest : public DdcTest {
protected:
    void SetUp() override {
        DdcTest::SetUp();
        g_calls.clear();
        Callbacks();
    }
    void TearDown() override {
        // Timers a test left running are stopped before the base fixture is taken down.
        ddc_->ResetTimer();
        DdcTest::TearDown();
    }
    // Set afresh for each test, because a stop indication clears at least _cbRegCnf from the
    // session.
    void Callbacks() {
        ddc_->_cbRegCnf = on_reg_cnf;
        ddc_->_cbStopInd = on_stop;
        ddc_->_cbDisconnectInd = on_disconnect;
    }
    // The device role's message id with record rec in its parameter area.
    template <typename T>
    void FromRrc(uint16_t id, const T& rec) {
        // The block has no data, only a parameter area the size of the record. The record is
        // copied byte by byte, so T must be a plain struct. ProcessMblk runs the handler directly,
        // so its effects can be checked as soon as this returns.
        MwMsgBlock* b = MakeBlock(id, {}, 0, sizeof(T));
        memcpy(b->GetParam(), &rec, sizeof(T));
        ddc_->ProcessMblk(b);
    }
    void FromRrc(uint16_t id) { ddc_->ProcessMblk(MakeBlock(id)); }
    // The confirmation, in the block's data as the device role sends it.
    void EstCnf(uint8_t result, uint8_t reason, std::vector<std::pair<int8_t, uint8_t>> list = {},
                uint32_t timeout_s = 0, uint16_t rnti = 0x41) {
        // Zeroed first, so list entries past the given ones are 0. The whole struct is sent
        // whatever the length of the list, and num_of_meter tells how many entries count. The list
        // given must fit c.list, as the loop has no bound of its own.
        rrc_ddc_est_cnf_t c{};
        c.rnti = rnti;
        c.result = result;
        c.reason = reason;
        c.tier_depth = 1;
        c.est_cnf_timeout = timeout_s;
        c.num_of_meter = static_cast<uint8_t>(list.size());
        for (size_t i = 0; i < list.size(); i++)
            c.list[i] = meter_id_item_t{list[i].first, list[i].second, {}};
        std::vector<uint8_t> data(sizeof(c));
        memcpy(data.data(), &c, sizeof(c));
        ddc_->ProcessMblk(MakeBlock(RRC_DDC_EST_CNF, data));
    }
    // The establishment requests RRC was given since the last call.
    std::vector<ddc_rrc_est_req_t> EstReqs() {
        // Takes everything queued for RRC, so a call whose result is ignored serves to discard
        // earlier requests. Each record is copied out before its block is released; any other
        // message id fails the test here.
        std::vector<ddc_rrc_est_req_t> out;
        for (MwMsgBlock* b : rrc_.TakeAll()) {
            EXPECT_EQ(b->GetMsgID(), DDC_RRC_EST_REQ);
            ddc_rrc_est_req_t r{};
            memcpy(&r, b->GetParam(), sizeof(r));
            out.push_back(r);
            b->Release();
        }
        return out;
    }
    // Lets n ticks pass, then serves what they queued and returns how many messages that was.
    // Tests call it with one tick less than the wait, expecting 0, and then with 1, expecting 1,
    // which pins an expiry to its exact tick.
    int TicksServed(int n) {
        Ticks(n);
        return ServeAll();
    }
    // A session asked for with meters, its request taken.
    void Establish(uint8_t meters = 2) {
        // Works only from a session that is idle with neither T3410 nor T3411 running; otherwise
        // the answer is not success. The ASSERT leaves this helper alone, not the calling test.
        ASSERT_EQ(ddc_->EstablishRequest(0xE1, 0, meters), VOREL_E_SUCCESS);
        EstReqs();
    }
    // Confirms as many items as were asked for, with ids 3, 4 and so on, since a shorter list
    // counts as a failed establishment. The time-out of 0 makes the registration callback come at
    // once, and it is cleared so that tests see only later calls.
    void Connected(uint8_t meters = 2) {
        Establish(meters);
        std::vector<std::pair<int8_t, uint8_t>> list;
        for (int i = 0; i < meters; i++)
            list.emplace_back(static_cast<int8_t>(3 + i), 0);
        EstCnf(0, 0, list);
        ASSERT_EQ(ddc_->state, ST_DDC_EST);
        g_calls.clear();
    }
};

TEST_F(DdcDeviceSessionTest, EstablishRequestAnswersByTheSessionsState) {
    struct Case {
        const char* name;
        void (*prepare)(Ddc*);
        uint8_t meters;
        uint8_t answer;
        const char* line;
    } cases[] = {
        {"connected", [](Ddc* d) { d->state = ST_DDC_EST; }, 0, VOREL_E_CONNECTED,
         "EstablishRequest] Vorel is connected state=EST_CNF"},
        {"establishing",
         [](Ddc* d) {
             // start_T3410 takes its wait from T3410_timeout, so the field has to be set before
             // the start.
             d->T3410_timeout = 5000;
             d->start_T3410(__func__, __LINE__);
         },
         0, VOREL_E_CONNECTIONPROCESSING, "already establishing... wait... T3410_timer="},
        {"waiting to retry", [](Ddc* d) { d->start_T3411(1, __func__, __LINE__); }, 0,
         VOREL_E_CONNECTIONPROCESSING, "wait for re-establishment T3411_timer="},
        {"too many meters", [](Ddc*) {}, 31, VOREL_E_INVLDNUMOFMETER,
         "EstablishRequest] num_of_meter=31 max=30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(ddc_);
        DdcOutputCapture out;
        EXPECT_EQ(ddc_->EstablishRequest(0xE1, 0, c.meters), c.answer);
        EXPECT_TRUE(out.Contains(c.line)) << out.Text();
        // A refused request must leave RRC unasked, whatever the reason for the refusal.
        EXPECT_TRUE(EstReqs().empty());
        // Both are put back by hand: a state or timer left from one case would decide the answer
        // of the next.
        ddc_->state = ST_DDC_IDLE;
        ddc_->ResetTimer();
    }
}

TEST_F(DdcDeviceSessionTest, AFreshRequestStopsT3402StartsT3410AndAsksRrc) {
    // Unlike T3410 and T3411, a running T3402 does not hold off the application: its request is
    // accepted and ends that wait. The count of 7 is there to show that a fresh request starts
    // again at 1 instead of going on to 8.
    ddc_->start_T3402(__func__, __LINE__);
    ddc_->t3410_try_count = 7;
    EXPECT_EQ(ddc_->EstablishRequest(0xE1, 1, 30), VOREL_E_SUCCESS);
    EXPECT_EQ(ddc_->T3402_timer, nullptr);
    ASSERT_NE(ddc_->T3410_timer, nullptr);
    EXPECT_EQ(ddc_->T3410_timeout, 27000u);
    EXPECT_EQ(ddc_->t3410_try_count, 1);
    EXPECT_EQ(ddc_->_num_of_total_meter, 30);
    const auto reqs = EstReqs();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].equip_id, 0xE1u);
    EXPECT_EQ(reqs[0].svc_type, 1);
    EXPECT_EQ(reqs[0].num_of_meter, 30);
    EXPECT_EQ(reqs[0].is_vorel_attach, attach_type__app);  // asked from idle
    // 27 s later, with nothing heard from RRC, T3411 takes over.
    EXPECT_EQ(TicksServed(539), 0);
    EXPECT_EQ(TicksServed(1), 1);
    EXPECT_EQ(ddc_->T3410_timer, nullptr);
    EXPECT_NE(ddc_->T3411_timer, nullptr);
}

// Each indication of the device role's attach re-arms T3410 for what its next step may take.
TEST_F(DdcDeviceSessionTest, IndicationsRearmT3410WithTheirWait) {
    rrc_ddc_sysinfo_ind_t mib{1, 7, 0, 0};
    rrc_ddc_sysinfo_ind_t mib_relay{1, 7, 0, 2};
    rrc_ddc_rsync_ind_t rsync{3, 1, 2, 0};
    rrc_ddc_m6_ind_t m6{0, {}, 3, 4, 800};
    rrc_ddc_m6_ind_t m6_relay{1, {}, 3, 4, 800};
    rrc_ddc_wait_for_est_cnf_t wait{12345};
    struct Case {
        const char* name;
        std::function<void()> send;
        uint32_t timeout;
        uint8_t reason;
    } cases[] = {
        // (7 * 2 + 2 - 1) * 1000 + 20000, and the device role's own 7 s
        {"MIB", [&] { FromRrc(RRC_DDC_MIB_IND, mib); }, 35000 + 7000, t3410_reason__mib_ind},
        // 2000 * 3 * 8 - 1000 + 42000 + 40000 + 420000 + 7000
        {"MIB at tier 2", [&] { FromRrc(RRC_DDC_MIB_IND, mib_relay); }, 556000,
         t3410_reason__mib_ind},
        // I = 6, P = 4: 24000 + 40000 + 2 * 23000 + 26000
        {"RSYNC", [&] { FromRrc(RRC_DDC_RSYNC_IND, rsync); }, 136000, t3410_reason__rsync_ind},
        {"RE_SYNC", [&] { FromRrc(RRC_DDC_RE_SYNC_IND); }, 27000, t3410_reason__re_sync_ind},
        // 4 * (1600 + 3000) + 7000
        {"M6", [&] { FromRrc(RRC_DDC_M6_IND, m6); }, 25400, t3410_reason__m6_ind},
        // 2*1*4*800 + 2000*3 + 4*4*800 + 2000*4*3 + 7000
        {"M6 at tier 1", [&] { FromRrc(RRC_DDC_M6_IND, m6_relay); },
         6400 + 6000 + 12800 + 24000 + 7000, t3410_reason__m6_ind},
        {"WAIT_FOR_EST_CNF", [&] { FromRrc(RRC_DDC_WAIT_FOR_EST_CNF, wait); }, 12345,
         t3410_reason__est_cnf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The indications re-arm only a T3410 that is already running, so each case needs an
        // establishment under way.
        Establish();
        MwTimerData* before = ddc_->T3410_timer;
        // The count is of T3410 starts, not of requests: the request makes it 1 and the indication
        // 2. A request followed by four indications thus reaches 5, where a failure leads to T3402
        // instead of T3411.
        const uint8_t tries = ddc_->t3410_try_count;
        c.send();
        EXPECT_EQ(ddc_->T3410_timeout, c.timeout);
        // For RE_SYNC the new wait equals the first one, 27 s, and no time has passed in between,
        // so only the reason and the count show that the timer was started again.
        EXPECT_EQ(ddc_->m_t3410_reason, c.reason);
        EXPECT_EQ(ddc_->t3410_try_count, tries + 1);
        ASSERT_NE(ddc_->T3410_timer, nullptr);
        (void)before;
        // The wait is the new one: its expiry comes after timeout, not after 27 s.
        const int ticks = static_cast<int>(MwTimer::TicksOf(c.timeout));
        // 12345 ms is not a whole number of 50 ms ticks, so the count comes from MwTimer::TicksOf.
        // For waits over 27 s, the 0 here also shows that the first T3410 no longer expires.
        EXPECT_EQ(TicksServed(ticks - 1), 0);
        EXPECT_EQ(TicksServed(1), 1);
        EXPECT_EQ(ddc_->T3410_timer, nullptr);
        // The expiry has started T3411, and the next Establish would be refused while it runs.
        ddc_->ResetTimer();
    }
    // Establish takes its own requests away, so anything found here would have been sent by an
    // indication or an expiry of T3410.
    EXPECT_TRUE(EstReqs().empty());
}

TEST_F(DdcDeviceSessionTest, IndicationsOutsideAnEstablishmentOrWithoutTheirValueOnlyLog) {
    rrc_ddc_sysinfo_ind_t mib{1, 7, 0, 0};
    rrc_ddc_sysinfo_ind_t mib0{0, 7, 0, 0};
    rrc_ddc_rsync_ind_t rsync0{3, 0, 2, 0};
    rrc_ddc_rsync_ind_t rsync_bad{3, 9, 2, 0};  // no such RACH mode
    rrc_ddc_m6_ind_t m6_0{0, {}, 3, 0, 800};
    struct Case {
        bool establishing;
        std::function<void()> send;
        const char* line;
    } cases[] = {
        {false, [&] { FromRrc(RRC_DDC_MIB_IND, mib); }, "rcv_rrc_ddc_mib_ind] T3410_timer=NULL"},
        {true, [&] { FromRrc(RRC_DDC_MIB_IND, mib0); }, "rcv_rrc_ddc_mib_ind] rach_mode=0(reset)"},
        {false, [&] { FromRrc(RRC_DDC_RSYNC_IND, rsync0); }, "rsync_ind] T3410_timer=NULL"},
        {true, [&] { FromRrc(RRC_DDC_RSYNC_IND, rsync0); }, "] rach_interval=0(reset)"},
        {true, [&] { FromRrc(RRC_DDC_RSYNC_IND, rsync_bad); }, "] rach_interval=0(reset)"},
        {true, [&] { FromRrc(RRC_DDC_M6_IND, m6_0); }, "rcv_rrc_ddc_m6_ind] retx_count=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The case of a zero interval with no establishment expects the T3410_timer=NULL line, so
        // the timer is checked before the record's value.
        if (c.establishing)
            Establish();
        // Read after Establish, which itself sets the field to 27000; the comparison below then
        // covers the indication alone.
        const uint32_t timeout = ddc_->T3410_timeout;
        DdcOutputCapture out;
        c.send();
        EXPECT_TRUE(out.Contains(c.line)) << out.Text();
        EXPECT_EQ(ddc_->T3410_timeout, timeout);
        ddc_->ResetTimer();
    }
}

TEST_F(DdcDeviceSessionTest, ASuccessfulConfirmationTakesTheMetersAndCallsBack) {
    Establish(3);
    // T3402 and T3411 are started by hand beside the running T3410, so that a single confirmation
    // has to stop all three. The two values after them are leftovers of an earlier session that it
    // has to reset.
    ddc_->start_T3402(__func__, __LINE__);
    ddc_->start_T3411(3, __func__, __LINE__);
    ddc_->drb_eb_sn[0] = 2;
    ddc_->expect_data_seq_index = 9;
    EstCnf(0, 0, {{3, 0}, {-1, 1}, {5, 0}}, 0, 0x41);
    EXPECT_EQ(ddc_->state, ST_DDC_EST);
    EXPECT_EQ(ddc_->T3410_timer, nullptr);
    EXPECT_EQ(ddc_->T3411_timer, nullptr);
    EXPECT_EQ(ddc_->T3402_timer, nullptr);
    EXPECT_EQ(ddc_->_rnti, 0x41);
    EXPECT_EQ(ddc_->tier_depth, 1);
    // The item with id -1 and result 1 is left out and the table closes up: {3, -1, 5} becomes 3,
    // 5, -1. The session still counts as established with 2 of 3 meters, because the list has as
    // many items as were asked for.
    EXPECT_EQ(ddc_->_num_of_meter, 2);
    EXPECT_EQ(ddc_->reg_meter_eb_id[0], 3);
    EXPECT_EQ(ddc_->reg_meter_eb_id[1], 5);
    EXPECT_EQ(ddc_->reg_meter_eb_id[2], -1);
    EXPECT_EQ(ddc_->drb_eb_sn[0], 0);
    EXPECT_EQ(ddc_->expect_data_seq_index, 0);
    EXPECT_EQ(ddc_->prev_data_seq_index, 255);
    // A confirmation time-out of 0: the registration callback at once, every item as sent.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].kind, 'r');
    EXPECT_EQ(g_calls[0].result, VOREL_E_SUCCESS);
    const std::vector<std::pair<int8_t, uint8_t>> want = {{3, 0}, {-1, 1}, {5, 0}};
    EXPECT_EQ(g_calls[0].items, want);
    // Connected: a new request is answered 1.
    EXPECT_EQ(ddc_->EstablishRequest(0xE1, 0, 0), VOREL_E_CONNECTED);
}

TEST_F(DdcDeviceSessionTest, AConfirmationTimeOutDelaysTheCallbackBySeconds) {
    Establish(1);
    EstCnf(0, 0, {{4, 0}}, 2);
    EXPECT_TRUE(g_calls.empty());
    ASSERT_NE(ddc_->cbEstCnf_timer, nullptr);
    // est_cnf_timeout is in seconds and the timer in milliseconds: 2 becomes 2000, which is 40
    // ticks.
    EXPECT_EQ(ddc_->cbEstCnf_timeout, 2000u);
    EXPECT_EQ(TicksServed(39), 0);
    EXPECT_EQ(TicksServed(1), 1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].result, VOREL_E_SUCCESS);
    ASSERT_EQ(g_calls[0].items.size(), 1u);  // _num_of_meter
    EXPECT_EQ(g_calls[0].items[0].first, 4);
    EXPECT_EQ(ddc_->cbEstCnf_timer, nullptr);
}

// A failed establishment calls back only when the gateway refused it; otherwise it waits T3411,
// or T3402 once T3410 has been started more than four times.
TEST_F(DdcDeviceSessionTest, AFailedConfirmationWaitsOrCallsBack) {
    // A reason of 255 is not sent: it marks the case whose confirmation reports success but lists
    // one meter where two were asked for. Reason 15 is the gateway's refusal, and it reaches the
    // application as the callback's result.
    struct Case {
        const char* name;
        uint8_t reason;
        uint8_t tries;
        bool callback, t3411, t3402;
    } cases[] = {
        {"refused", 15, 1, true, false, false},
        {"fourth try", 0, 4, false, true, false},
        {"fifth try", 0, 5, false, false, true},
        {"success short of the meters", 255, 1, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Establish(2);
        // Set after Establish, which puts the count to 1. A confirmation does not start T3410, so
        // the count is judged as it stands: 4 leads to T3411 and 5 to T3402.
        ddc_->t3410_try_count = c.tries;
        g_calls.clear();
        if (c.reason == 255)
            EstCnf(0, 0, {{3, 0}});  // one of the two meters asked for
        else
            EstCnf(1, c.reason);
        EXPECT_EQ(ddc_->T3410_timer, nullptr);
        EXPECT_EQ(ddc_->state, ST_DDC_IDLE);
        EXPECT_EQ(!g_calls.empty() && g_calls[0].result == 15, c.callback);
        EXPECT_EQ(ddc_->T3411_timer != nullptr, c.t3411);
        EXPECT_EQ(ddc_->T3402_timer != nullptr, c.t3402);
        // T3411 carries the number of meters to ask for when it expires, here the 2 of the
        // request. The null check keeps a failed expectation above from turning into a crash.
        if (c.t3411 && ddc_->T3411_timer != nullptr) {
            EXPECT_EQ(ddc_->T3411_timer->GetParam().val[0], 2u);
        }
        ddc_->ResetTimer();
    }
}

TEST_F(DdcDeviceSessionTest, T3410ExpiryWaitsT3411OrT3402ByItsStarts) {
    for (uint8_t tries : {4, 5}) {
        SCOPED_TRACE(tries);
        Establish(2);
        // One less than the case's number because start_T3410 adds one: 3 becomes 4 and waits
        // T3411, 4 becomes 5 and waits T3402. The start also replaces the T3410 that Establish
        // left running, so just one expiry is served.
        ddc_->t3410_try_count = static_cast<uint8_t>(tries - 1);
        ddc_->T3410_timeout = 1000;
        ddc_->start_T3410(__func__, __LINE__);
        EXPECT_EQ(TicksServed(20), 1);
        EXPECT_EQ(ddc_->T3410_timer, nullptr);
        EXPECT_EQ(ddc_->T3411_timer != nullptr, tries == 4);
        EXPECT_EQ(ddc_->T3402_timer != nullptr, tries == 5);
        ddc_->ResetTimer();
    }
}

// T3411 and T3402 each end in a new request to RRC under a fresh T3410 of 27 s.
TEST_F(DdcDeviceSessionTest, T3411AndT3402ExpiriesAskRrcAgain) {
    Establish(2);
    ddc_->stop_T3410(__func__, __LINE__);
    // 5 differs from the 2 asked for in Establish, so the request shows which of the two numbers
    // was used.
    ddc_->start_T3411(5, __func__, __LINE__);
    EXPECT_EQ(TicksServed(199), 0);
    EXPECT_EQ(TicksServed(1), 1);
    EXPECT_EQ(ddc_->_try_num_of_meter, 5);  // the timer's own count
    ASSERT_NE(ddc_->T3410_timer, nullptr);
    EXPECT_EQ(ddc_->T3410_timeout, 27000u);
    auto reqs = EstReqs();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].equip_id, 0xE1u);
    EXPECT_EQ(reqs[0].num_of_meter, 5);

    ddc_->stop_T3410(__func__, __LINE__);
    // Without the reset to 1 that follows T3402, a count already past the limit would send the
    // next failure straight back to T3402.
    ddc_->t3410_try_count = 9;
    ddc_->start_T3402(__func__, __LINE__);
    EXPECT_EQ(TicksServed(199), 0);
    EXPECT_EQ(TicksServed(1), 1);
    EXPECT_EQ(ddc_->t3410_try_count, 1);  // counted afresh from this start
    ASSERT_NE(ddc_->T3410_timer, nullptr);
    EXPECT_EQ(ddc_->T3410_timeout, 27000u);
    reqs = EstReqs();
    ASSERT_EQ(reqs.size(), 1u);
    // T3402 is given no count of its own. The 5 is what the expiry of T3411 left in
    // _try_num_of_meter, not the 2 first asked for.
    EXPECT_EQ(reqs[0].num_of_meter, 5);
}

// An expiry on its way when its timer was started again, or stopped, is not the session's: no
// request goes to RRC, and the timer started again still runs.
TEST_F(DdcDeviceSessionTest, StaleOrStoppedSessionExpiriesAreIgnored) {
    Establish(2);
    ddc_->stop_T3410(__func__, __LINE__);
    ddc_->start_T3411(5, __func__, __LINE__);
    // Ticks without ServeAll leaves the expiry queued but not yet handled, which is the moment the
    // restart has to cover.
    Ticks(200);
    ddc_->start_T3411(5, __func__, __LINE__);  // the queued expiry is stale now
    // The 1 shows that the stale message was delivered and then ignored by the session, not taken
    // out of the queue.
    EXPECT_EQ(ServeAll(), 1);
    EXPECT_TRUE(EstReqs().empty());
    EXPECT_NE(ddc_->T3411_timer, nullptr);
    EXPECT_EQ(ddc_->T3410_timer, nullptr);
    // Stopped so that the check for no T3411 below speaks only of the T3410 expiry, which would
    // start that wait if it were acted on.
    ddc_->stop_T3411(__func__, __LINE__);

    ddc_->T3410_timeout = 1000;
    ddc_->start_T3410(__func__, __LINE__);
    Ticks(20);
    ddc_->stop_T3410(__func__, __LINE__);  // as a confirmation does
    EXPECT_EQ(ServeAll(), 1);
    EXPECT_EQ(ddc_->T3411_timer, nullptr);
    EXPECT_EQ(ddc_->T3402_timer, nullptr);
    EXPECT_TRUE(EstReqs().empty());
}

// A lost connection calls the disconnect callback and tries again after T3411 with every meter
// the session was asked for, as a stack-API attach; its confirmation completes the
// re-establishment.
TEST_F(DdcDeviceSessionTest, AReleaseInTheConnectedSessionReestablishesIt) {
    Connected(2);
    // Made to differ from the 2 meters of the session, so the 2 in the new request must come from
    // the full number asked for and not from the last try.
    ddc_->_try_num_of_meter = 1;
    FromRrc(RRC_DDC_RELEASE_IND);
    EXPECT_EQ(ddc_->state, ST_DDC_RE_EST);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].kind, 'd');
    EXPECT_EQ(ddc_->_num_of_meter, 0);
    EXPECT_EQ(ddc_->reg_meter_eb_id[0], -1);
    ASSERT_NE(ddc_->T3411_timer, nullptr);
    EXPECT_EQ(ddc_->EstablishRequest(0xE1, 0, 2), VOREL_E_CONNECTIONPROCESSING);
    EXPECT_EQ(TicksServed(200), 1);
    auto reqs = EstReqs();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].num_of_meter, 2);
    EXPECT_EQ(reqs[0].is_vorel_attach, attach_type__vorel);
    DdcOutputCapture out;
    // Two items for the two meters asked for; with fewer, the confirmation would count as failed
    // and the state would not return to ST_DDC_EST.
    EstCnf(0, 0, {{3, 0}, {4, 0}});
    EXPECT_TRUE(out.Contains("rcv_rrc_ddc_est_cnf] RE_EST COMPLETE")) << out.Text();
    EXPECT_EQ(ddc_->state, ST_DDC_EST);
}

// A release while the registration callback still waits on the confirmation's time-out: the
// application hears of the disconnect and of nothing after it.
TEST_F(DdcDeviceSessionTest, AReleaseBeforeTheDelayedCallbackCancelsIt) {
    Establish(1);
    EstCnf(0, 0, {{4, 0}}, 2);
    ASSERT_NE(ddc_->cbEstCnf_timer, nullptr);
    // One of the two seconds has passed. The session is already ST_DDC_EST although the
    // application has not been told, which is why the release below counts as a lost connection.
    EXPECT_EQ(TicksServed(20), 0);
    FromRrc(RRC_DDC_RELEASE_IND);
    EXPECT_EQ(ddc_->state, ST_DDC_RE_EST);
    EXPECT_EQ(ddc_->cbEstCnf_timer, nullptr);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].kind, 'd');
    // Past the confirmation's 2 s, short of T3411's 10 s: no expiry is served, no callback.
    EXPECT_EQ(TicksServed(60), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(ddc_->state, ST_DDC_RE_EST);
    ASSERT_NE(ddc_->T3411_timer, nullptr);
}

TEST_F(DdcDeviceSessionTest, AReleaseOutsideTheConnectedSessionOnlyLogs) {
    // The state stays ST_DDC_IDLE while an establishment is under way, so a release at this point
    // has no connection to end and must not start a retry.
    Establish(1);
    DdcOutputCapture out;
    FromRrc(RRC_DDC_RELEASE_IND);
    EXPECT_TRUE(out.Contains("rcv_rrc_ddc_release_ind] Vorel state != EST_CNF")) << out.Text();
    EXPECT_EQ(ddc_->T3411_timer, nullptr);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(DdcDeviceSessionTest, AStopEndsTheSession) {
    Connected(2);
    ddc_->start_callback_est_cnf(5000);
    FromRrc(RRC_DDC_STOP_IND);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].kind, 's');
    EXPECT_EQ(ddc_->last_action, LAST_ACT__STOP_IND);
    EXPECT_EQ(ddc_->state, ST_DDC_IDLE);
    EXPECT_EQ(ddc_->_equip_id, 0xFFFFFFFFu);
    EXPECT_EQ(ddc_->_cbRegCnf, nullptr);
    EXPECT_EQ(ddc_->cbEstCnf_timer, nullptr);
    EXPECT_EQ(ddc_->reg_meter_eb_id[0], -1);
    // 200 ticks are the 10 s of T3411 and T3402, so a retry started by the stop would have shown
    // up here.
    EXPECT_EQ(TicksServed(200), 0);
}

TEST_F(DdcDeviceSessionTest, AnEndDeviceBehindAConnectedRelayIsCounted) {
    rrc_ddc_end_device_ind_t ind{0x55, 1, 0, 0xE55};
    FromRrc(RRC_DDC_END_DEVICE_IND, ind);
    // Only state 1 makes a record: the second equipment, sent with state 0, leaves the count at 1.
    ind.state = 0;
    ind.equip_id = 0xE56;
    FromRrc(RRC_DDC_END_DEVICE_IND, ind);
    ASSERT_EQ(ddc_->m_equipQueue.count(), 1u);
    EXPECT_EQ(ddc_->m_equipQueue.first()->_equip_id, 0xE55u);
    EXPECT_EQ(ddc_->m_equipQueue.first()->_state, EQUIP_STATE__REG);
    // The same equipment again is the same record.
    ind = {0x57, 1, 0, 0xE55};
    FromRrc(RRC_DDC_END_DEVICE_IND, ind);
    EXPECT_EQ(ddc_->m_equipQueue.count(), 1u);
    // Records are found by equipment id, and the new RNTI replaces the old: 0x55 becomes 0x57
    // without a second entry.
    EXPECT_EQ(ddc_->m_equipQueue.first()->_rnti, 0x57);
}

TEST_F(DdcDeviceSessionTest, AShortConfirmationOrRecordIsDropped) {
    // No meters are asked for, so eight zero bytes could pass for a success with an empty list;
    // only the length check keeps the session from being taken as established.
    Establish(0);
    DdcOutputCapture out;
    ddc_->ProcessMblk(MakeBlock(RRC_DDC_EST_CNF, std::vector<uint8_t>(8, 0)));
    ddc_->ProcessMblk(MakeBlock(RRC_DDC_MIB_IND));  // no record
    EXPECT_TRUE(out.Contains("rcv_rrc_ddc_est_cnf] len=8")) << out.Text();
    EXPECT_TRUE(out.Contains("rcv_rrc_ddc_mib_ind] param err")) << out.Text();
    EXPECT_EQ(ddc_->state, ST_DDC_IDLE);
    EXPECT_NE(ddc_->T3410_timer, nullptr);
    EXPECT_EQ(ddc_->T3410_timeout, 27000u);
}

TEST_F(DdcDeviceSessionTest, TheShellFunctionStartsTheSessionWithItsDefaults) {
    DdcOutputCapture out;
    EXPECT_EQ(ddc_start_cmd(nullptr, 0, nullptr), VOREL_E_SUCCESS);
    EXPECT_TRUE(out.Contains("ddc_start equip_id=0x20 svc_type=0 num_of_meter=0")) << out.Text();
    // The first command left T3410 running, and the later ones would be answered as still
    // processing instead of being judged by their arguments.
    ddc_->ResetTimer();
    EstReqs();
    // The equipment id is read as hexadecimal, 1a giving 0x1a, and the meter count as decimal. Cut
    // to a byte, 300 would be 44, so the -1 shows that the shell refused it before the session saw
    // a number.
    char a0[] = "1a", a1[] = "1", a2[] = "300";
    char* argv[] = {a0, a1, a2};
    // A count past a byte is refused, not cut.
    EXPECT_EQ(ddc_start_cmd(nullptr, 3, argv), -1);
    EXPECT_TRUE(
        out.Contains("ddc_start] num_of_meter=300 is not a decimal number from 0 to 255, "
                     "nothing done"))
        << out.Text();
    EXPECT_TRUE(EstReqs().empty());
    // 31 fits a byte and passes the shell's check; it is the session, with its limit of 30, that
    // refuses it, hence the different answer.
    char b2[] = "31";
    argv[2] = b2;
    EXPECT_EQ(ddc_start_cmd(nullptr, 3, argv), VOREL_E_INVLDNUMOFMETER);
    EXPECT_TRUE(out.Contains("ddc_start equip_id=0x1a svc_type=1 num_of_meter=31")) << out.Text();
    EXPECT_TRUE(EstReqs().empty());
}

TEST_F(DdcDeviceSessionTest, TheMessageHandlerKeepsOnlyIdOne) {
    DdcMcb mcb(ddc_);
    // Made before the free blocks are counted, so it is already missing from free_before.
    MwMsgBlock* one = MakeBlock(1);
    const uint32_t free_before = MwMsgBlockPool::Instance()->FreeMsgBlocks();
    DdcOutputCapture out;
    mcb.ReceiveHandler(MakeBlock(0x1234));
    // The block for 0x1234 was taken after the count, so an equal number means the handler gave it
    // back to the pool.
    EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), free_before);
    mcb.ReceiveHandler(one);
    // Here the equal number means the opposite: the block with id 1 was not released by the
    // handler, so the test has to release it at the end or the pool would stay one short.
    EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), free_before);
    EXPECT_TRUE(out.Contains("ReceiveHandler] msgId=0x1234")) << out.Text();
    one->Release();
}

}  // namespace
