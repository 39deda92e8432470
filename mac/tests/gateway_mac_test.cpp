/*
 * Exercises the gateway MAC from outside by handing it message blocks and reading back what it
 * sends. A test builds a request, passes it through the MAC's queue and one service call, takes
 * the answer from a recording task standing in for RRC or RLC, and then checks the MAC's contexts,
 * queues and configuration together with the global PHY state. Some tests call a handler or sender
 * directly, which skips the queue and the locking that goes with it. Blocks kept by a recording
 * task belong to it until they are taken or drained, so a test has to consume one answer before it
 * expects the next. The second half starts from a relay with two devices behind it and checks what
 * happens to them when the relay or one of them is released, reconfigured or suspended.
 */
#include "gateway_mac.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

#include "mw_block_pool.h"
#include "mw_debug.h"
#include "phy_global.h"
#include "phy_mutex.h"
#include "phy_primitives.h"
#include "support/mac_test_support.h"

namespace {

// A neighbour task that keeps the blocks it is given.
class RecordingTask : public MwTask {
public:
    RecordingTask() : MwTask(0) {}
    // Releases whatever a test left unread, so blocks it did not take still go back at teardown.
    ~RecordingTask() override {
        for (MwMsgBlock* b : blocks)
            b->Release();
    }
    // Takes ownership of the block, which then stays in the list until Take, Drain or the
    // destructor. It runs on the sender's thread, so the mutex probe below sees the lock situation
    // at the moment of sending.
    int Put(MwMsgBlock* mblk) override {
        // The hook runs before the block is stored, so it sees the list without the new entry.
        if (on_put)
            on_put(mblk);
        blocks.push_back(mblk);
        // Whether the sender held the PHY mutex when it handed the block over.
        const bool free_now = pthread_mutex_trylock(g_qphy_mutex.Handle()) == 0;
        // A successful probe has itself locked the mutex, so it must be unlocked here or the next
        // locker would block. A failed probe took nothing and must not unlock.
        if (free_now)
            pthread_mutex_unlock(g_qphy_mutex.Handle());
        phy_mutex_held.push_back(!free_now);
        return 0;
    }
    // Gets one entry for each Put and is not shortened by Take or Drain, so an index counts the
    // blocks handed over since construction and does not match positions in the block list.
    std::deque<bool> phy_mutex_held;
    // Discards the kept blocks unread; the hook and the recorded mutex flags stay as they are.
    void Drain() {
        for (MwMsgBlock* b : blocks)
            b->Release();
        blocks.clear();
    }
    // Hands out the oldest block and its ownership, so the caller must release it. Null means
    // nothing is left, which lets tests loop until the list is empty.
    MwMsgBlock* Take() {
        if (blocks.empty())
            return nullptr;
        MwMsgBlock* b = blocks.front();
        blocks.pop_front();
        return b;
    }
    std::deque<MwMsgBlock*> blocks;
    // Run for every block as it is handed over, before it is kept.
    std::function<void(MwMsgBlock*)> on_put;
};

// A configuration the MAC accepts as it stands. Tests copy it and change single fields, so a
// refusal can be put down to the changed field.
rrc_mac_system_config_req_t good_config() {
    rrc_mac_system_config_req_t r{};
    r.cell_id = 0x12;
    r.rach_mode = 2;
    r.service_mode = AMI_Mode;
    r.max_ul_scheduling_session_num = 6;
    r.max_dl_scheduling_session_num = 4;
    r.max_m6_arq_re_tx_count = 5;
    r.rach_numberOfRA_Preambles = 32;
    r.ch_index = 3;
    r.num_ch = 2;
    r.num_subfr = 10;
    r.relay_subfr = 5;
    r.relay_sps_subfr = 2;
    r.size_pre = 10;
    r.rf_band = 400;
    r.num_frame = 900;
    r.tx_pwr = 20;
    r.rx_pwr = -60;
    r.duplex_mode = Half_Duplex;
    return r;
}

class GatewayMacTest : public GatewayMacFixture<RecordingTask> {
protected:
    // Through the queue and one wake-up of the task, as the MAC thread would.
    void Deliver(MwMsgBlock* b) {
        // Putq reports failure with a negative value. The assertions here end only this helper,
        // not the calling test, which runs on to its own checks.
        ASSERT_GE(mac->Putq(b), 0);
        ASSERT_EQ(mac->Service(), 0);
    }
    // The one answer RRC got: its id and record.
    template <typename T>
    T Answer(uint16_t id) {
        // Exactly one block must be waiting, so an answer left over from an earlier step fails
        // here and is not mistaken for the current one.
        EXPECT_EQ(rrc.blocks.size(), 1u);
        MwMsgBlock* b = rrc.Take();
        // With no block the zeroed record is returned. Its result field would read as 0, the
        // success value, so the size check above is what marks the test as failed.
        T rec{};
        if (!b)
            return rec;
        EXPECT_EQ(b->GetMsgID(), id);
        // The record is copied out because the block is released before the caller looks at the
        // fields.
        memcpy(&rec, b->GetParam(), sizeof(T));
        b->Release();
        return rec;
    }
    // Makes a directly attached device and writes its state straight into the master context, so a
    // test can start at any stage without playing the earlier message exchange.
    MacContext* Device(uint8_t state) {
        MacContext* c = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
        EXPECT_NE(c, nullptr);
        if (c)
            c->master->state = state;
        return c;
    }
};

TEST_F(GatewayMacTest, InstanceIsTheSingletonLocation) {
    // Instance gives the place where the object pointer is kept, not the object. Both classes must
    // name the same place, or code working through the base class would miss the gateway's object.
    EXPECT_EQ(Mac::Instance(), GatewayMac::Instance());
    EXPECT_EQ(*Mac::Instance(), mac);
    EXPECT_NE(mac->GetContextPool(), nullptr);
}

TEST_F(GatewayMacTest, SystemConfigIsKeptAndConfiguresAndStartsThePhy) {
    const uint8_t mib[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The broadcast bytes travel in the same request as the record and are expected to come out
    // unchanged in the PHY's system information.
    Deliver(request(RRC_MAC_SYSTEM_CONFIG_REQ, good_config(), mib, 10));
    EXPECT_EQ(Answer<mac_rrc_system_config_rsp_t>(MAC_RRC_SYSTEM_CONFIG_RSP).result, 0);
    const MacConfig& c = mac->m_config;
    EXPECT_EQ(c.gateway_id, 0x12);
    EXPECT_EQ(c.master_id, 0x12);
    EXPECT_EQ(c.rach_mode, 2);
    EXPECT_EQ(c.max_ul_scheduling_session_num, 6);
    EXPECT_EQ(c.max_dl_scheduling_session_num, 4);
    EXPECT_EQ(c.ch_index, 3);
    EXPECT_EQ(c.num_ch, 2);
    EXPECT_EQ(c.rf_band, 400);
    // Both relay starts are counted back from the end of the 10 subframes: 10 - 5 = 5 for the
    // relay part and 10 - 2 = 8 for the SPS part.
    EXPECT_EQ(c.start_relay_subfr, 5);
    EXPECT_EQ(c.start_relay_sps_subfr, 8);
    EXPECT_EQ(mac->link_params.gateway_id, 0x12);
    EXPECT_EQ(mac->device_duplex_mode(), Half_Duplex);
    PhyGlobal& g = phy_global();
    // One request carries the PHY all the way from idle to started; no separate start message is
    // sent.
    EXPECT_EQ(g.System_State, PHY_STATE_STARTED);
    EXPECT_EQ(g.PHY_SysInfo.gw_id, 0x12);
    EXPECT_EQ(g.PHY_SysInfo.num_car, 2);
    EXPECT_EQ(g.PHY_SysInfo.rach_mode, 2);
    EXPECT_EQ(memcmp(g.PHY_SysInfo.bch_data, mib, 10), 0);
}

TEST_F(GatewayMacTest, ShortBroadcastDataIsPaddedForThePhy) {
    const uint8_t mib[3] = {0xAA, 0xBB, 0xCC};
    // Filling the target with 0xFF first makes the padding visible: seven bytes must be
    // overwritten with zero, not merely happen to be zero already.
    memset(phy_global().PHY_SysInfo.bch_data, 0xFF, 10);
    Deliver(request(RRC_MAC_SYSTEM_CONFIG_REQ, good_config(), mib, 3));
    EXPECT_EQ(Answer<mac_rrc_system_config_rsp_t>(MAC_RRC_SYSTEM_CONFIG_RSP).result, 0);
    // Aggregate initialisation sets the seven bytes that are not listed to zero.
    const uint8_t want[10] = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(memcmp(phy_global().PHY_SysInfo.bch_data, want, 10), 0);
}

TEST_F(GatewayMacTest, RefusedSystemConfigsAreAnsweredAndChangeNothing) {
    struct Case {
        const char* what;
        void (*edit)(rrc_mac_system_config_req_t&);
    };
    // Each entry breaks the good configuration in one respect. The first keeps 5 relay and 2 SPS
    // subframes in PEXO_Mode; the second clears the relay part, so the 2 SPS subframes alone must
    // cause the refusal. The values 11 and 12 exceed the 10 subframes of the frame.
    const Case cases[] = {
        {"iot relay", [](rrc_mac_system_config_req_t& r) { r.service_mode = PEXO_Mode; }},
        {"iot relay sps",
         [](rrc_mac_system_config_req_t& r) {
             r.service_mode = PEXO_Mode;
             r.relay_subfr = 0;
         }},
        {"no channel", [](rrc_mac_system_config_req_t& r) { r.num_ch = 0; }},
        {"seven channels", [](rrc_mac_system_config_req_t& r) { r.num_ch = 7; }},
        {"eight subframes", [](rrc_mac_system_config_req_t& r) { r.num_subfr = 8; }},
        {"relay past frame", [](rrc_mac_system_config_req_t& r) { r.relay_subfr = 11; }},
        {"sps past frame", [](rrc_mac_system_config_req_t& r) { r.relay_sps_subfr = 12; }},
        {"no frames", [](rrc_mac_system_config_req_t& r) { r.num_frame = 0; }},
    };
    for (const Case& c : cases) {
        rrc_mac_system_config_req_t r = good_config();
        // A cell id that differs from the default makes a partly applied request show up in
        // gateway_id.
        r.cell_id = 0x77;
        c.edit(r);
        Deliver(request(RRC_MAC_SYSTEM_CONFIG_REQ, r));
        EXPECT_EQ(Answer<mac_rrc_system_config_rsp_t>(MAC_RRC_SYSTEM_CONFIG_RSP).result, 1)
            << c.what;
        EXPECT_EQ(mac->m_config.gateway_id, 0) << c.what;
        // The good configuration asks for 2 channels, so the 1 seen here is the value from before
        // the request.
        EXPECT_EQ(mac->m_config.num_ch, 1) << c.what;
        EXPECT_EQ(phy_global().System_State, PHY_STATE_IDLE) << c.what;
    }
}

TEST_F(GatewayMacTest, APhyThatRefusesTheCellIsAnsweredWithFailure) {
    struct Case {
        const char* what;
        // Brings the PHY into the state the case needs before the request is sent. The lambdas
        // capture nothing, which is what allows them to convert to a plain function pointer.
        void (*before)();
        uint16_t cell_id;
    };
    const Case cases[] = {
        // SysConfig_req refuses a gateway id without detection roots
        {"gw_id 64", [] {}, 0x40},
        {"gw_id 197", [] {}, 197},
        // LinkConfig_req and Start_req refuse a PHY that SysConfig_req left unconfigured
        {"phy started",
         [] {
             // Configures and starts the PHY behind the MAC's back. The case then uses cell id
             // 0x12, which is accepted on an idle PHY, so only the running PHY can explain the
             // refusal.
             sys_config_req_t s{};
             s.gw_id = 5;
             s.rf_num_ch = 1;
             ASSERT_EQ(SysConfig_req(s), 0);
             ASSERT_EQ(Start_req(), 0);
         },
         0x12},
    };
    for (const Case& c : cases) {
        // The PHY state is global and the last case leaves it started, so each case begins from a
        // reset.
        reset_phy_global();
        c.before();
        // Taken after the preparation, because a refused request must leave the PHY where the case
        // put it: started in the last case, not idle.
        const int32_t state = phy_global().System_State;
        rrc_mac_system_config_req_t r = good_config();
        r.cell_id = c.cell_id;
        Deliver(request(RRC_MAC_SYSTEM_CONFIG_REQ, r));
        EXPECT_EQ(Answer<mac_rrc_system_config_rsp_t>(MAC_RRC_SYSTEM_CONFIG_RSP).result, 1)
            << c.what;
        // The MAC's own copies must stay at their defaults too, although the request passed the
        // MAC's field checks and failed only at the PHY.
        EXPECT_EQ(mac->m_config.gateway_id, 0) << c.what;
        EXPECT_EQ(mac->link_params.gateway_id, 0) << c.what;
        EXPECT_EQ(phy_global().System_State, state) << c.what;
    }
}

TEST_F(GatewayMacTest, IotModeWithoutRelaySubframesIsApplied) {
    rrc_mac_system_config_req_t r = good_config();
    r.service_mode = PEXO_Mode;
    r.relay_subfr = 0;
    r.relay_sps_subfr = 0;
    Deliver(request(RRC_MAC_SYSTEM_CONFIG_REQ, r));
    EXPECT_EQ(Answer<mac_rrc_system_config_rsp_t>(MAC_RRC_SYSTEM_CONFIG_RSP).result, 0);
    EXPECT_EQ(mac->m_config.service_mode, PEXO_Mode);
    // With no relay subframes the start lands at 10 - 0 = 10, the end of the frame. Both relay
    // counts had to be cleared for this mode to be accepted.
    EXPECT_EQ(mac->m_config.start_relay_subfr, 10);
}

TEST_F(GatewayMacTest, SystemConfigWithoutRecordIsAnsweredAndRecorded) {
    // Only the message id is set on this block and no record is written, so the handler has
    // nothing to read and must still answer RRC.
    MwMsgBlock* b = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 16, true);
    b->SetMsgID(RRC_MAC_SYSTEM_CONFIG_REQ);
    Deliver(b);
    EXPECT_EQ(Answer<mac_rrc_system_config_rsp_t>(MAC_RRC_SYSTEM_CONFIG_RSP).result, 1);
    // The tail is the newest entry of the error queue. Its file field carries the name of the
    // handler that recorded the error.
    const MwDebugData* last = MwDebug::Instance()->ErrorQueue().tail;
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->file, "RrcMacSystemConfigReqProc");
}

// Builds a directly attached device's configuration, with one flag switching the uplink SR,
// downlink SR and CQI resources together. The positions and periods are filled in even when the
// flag is off, so a disabled resource is told apart by its flag and not by empty fields.
rrc_mac_dedicated_config_req_t dedicated(uint16_t rnti, bool enable) {
    rrc_mac_dedicated_config_req_t r{};
    r.rnti = rnti;
    r.link = 0;
    r.max_cqi_cnt = 4;
    r.maxHarqReTxCount = 3;
    r.dl_snr = 20;
    r.is_ul_sr_enabled = enable;
    r.ul_sr_subframe = 2;
    r.ul_sr_slot = 1;
    r.ul_sr_carrier = 1;
    r.ul_sr_loc = 5;
    r.ul_sr_shift = 6;
    r.ul_sr_period = 20;
    r.is_dl_sr_enabled = enable;
    r.dl_sr_subframe = 3;
    r.dl_sr_period = 40;
    r.is_cqi_enabled = enable;
    r.cqi_frame = 7;
    r.cqi_subframe = 4;
    r.cqi_loc = 2;
    r.cqi_period = 8;
    return r;
}

TEST_F(GatewayMacTest, DedicatedConfigSetsTheResourcesAndMovesToM6) {
    MacContext* c = Device(MAC_STATE_M4);
    Deliver(request(RRC_MAC_DEDICATED_CONFIG_REQ, dedicated(c->rnti, true)));
    mac_rrc_dedicated_config_rsp_t rsp =
        Answer<mac_rrc_dedicated_config_rsp_t>(MAC_RRC_DEDICATED_CONFIG_RSP);
    EXPECT_EQ(rsp.result, 0);
    EXPECT_EQ(rsp.rnti, c->rnti);
    MacMasterContext* m = c->master;
    EXPECT_EQ(m->state, MAC_STATE_M6);
    EXPECT_EQ(m->ul_sr.isPresent, 1);
    EXPECT_EQ(m->ul_sr.loc, 5);
    EXPECT_EQ(m->ul_sr.shift, 6);
    EXPECT_EQ(m->ul_sr.sr_period, 20);
    // The uplink SR period is kept twice, in the device's context and in the MAC object itself.
    EXPECT_EQ(mac->sr_period, 20);
    EXPECT_EQ(m->dl_sr.isPresent, 1);
    EXPECT_EQ(m->dl_sr.sr_period, 40);
    EXPECT_EQ(m->cqi.isPresent, 1);
    EXPECT_EQ(m->cqi.frame, 7);
    EXPECT_EQ(m->cqi.max_cqi_cnt, 4);
    EXPECT_EQ(m->cqi.cqi_period, 8);
    // The single retransmission limit of the request, 3, applies to both directions.
    EXPECT_EQ(m->tx_arq.max_arq_re_tx_count, 3);
    EXPECT_EQ(m->rx_arq.max_arq_re_tx_count, 3);

    // A period of 0 leaves the SR period in force.
    rrc_mac_dedicated_config_req_t again = dedicated(c->rnti, true);
    again.ul_sr_period = 0;
    Deliver(request(RRC_MAC_DEDICATED_CONFIG_REQ, again));
    (void)Answer<mac_rrc_dedicated_config_rsp_t>(MAC_RRC_DEDICATED_CONFIG_RSP);
    EXPECT_EQ(mac->sr_period, 20);
}

TEST_F(GatewayMacTest, DedicatedConfigWithEverythingDisabledStillMovesToM6) {
    MacContext* c = Device(MAC_STATE_M5);
    // Two resources are marked present beforehand, so the zeros checked below show that the
    // request cleared them and did not just leave them unset.
    c->master->ul_sr.isPresent = 1;
    c->master->cqi.isPresent = 1;
    Deliver(request(RRC_MAC_DEDICATED_CONFIG_REQ, dedicated(c->rnti, false)));
    EXPECT_EQ(Answer<mac_rrc_dedicated_config_rsp_t>(MAC_RRC_DEDICATED_CONFIG_RSP).result, 0);
    EXPECT_EQ(c->master->ul_sr.isPresent, 0);
    EXPECT_EQ(c->master->dl_sr.isPresent, 0);
    EXPECT_EQ(c->master->cqi.isPresent, 0);
    EXPECT_EQ(c->master->state, MAC_STATE_M6);
}

TEST_F(GatewayMacTest, DedicatedConfigForUnknownDeviceOrDelegateIsRefused) {
    MacContext* c = Device(MAC_STATE_M5);
    rrc_mac_dedicated_config_req_t r = dedicated(c->rnti, true);
    // The device itself exists, but the named delegate has no context. The request must be refused
    // before anything is written, which is why state and uplink SR are checked afterwards.
    r.tier_depth = 2;
    r.delegate_rnti = 0x3F0;
    Deliver(request(RRC_MAC_DEDICATED_CONFIG_REQ, r));
    EXPECT_EQ(Answer<mac_rrc_dedicated_config_rsp_t>(MAC_RRC_DEDICATED_CONFIG_RSP).result, 1);
    EXPECT_EQ(c->master->state, MAC_STATE_M5);
    EXPECT_EQ(c->master->ul_sr.isPresent, 0);

    // Here the device is the missing one; the request is still answered, so RRC is not left
    // waiting.
    Deliver(request(RRC_MAC_DEDICATED_CONFIG_REQ, dedicated(0x3F1, true)));
    EXPECT_EQ(Answer<mac_rrc_dedicated_config_rsp_t>(MAC_RRC_DEDICATED_CONFIG_RSP).result, 1);
}

TEST_F(GatewayMacTest, DedicatedConfigOfARelayedDeviceLeavesTheRelaysRadioState) {
    MacContext* relay = Device(MAC_STATE_CONNECTED);
    // This also sets the stored downlink SNR to 10. The child's request carries 30, so an
    // overwrite of the shared part would be noticed.
    relay->master_common->SetDLMCS(10);
    MacContext* child = mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, relay->rnti);
    ASSERT_NE(child, nullptr);
    rrc_mac_dedicated_config_req_t r = dedicated(child->rnti, true);
    r.tier_depth = 1;
    r.delegate_rnti = relay->rnti;
    r.dl_snr = 30;
    Deliver(request(RRC_MAC_DEDICATED_CONFIG_REQ, r));
    EXPECT_EQ(Answer<mac_rrc_dedicated_config_rsp_t>(MAC_RRC_DEDICATED_CONFIG_RSP).result, 0);
    EXPECT_EQ(child->master->state, MAC_STATE_M6);
    EXPECT_EQ(child->cur_tier_depth, 1);
    EXPECT_EQ(child->master_common, relay->master_common);
    // The child does not own the common part: the relay's SNR stays.
    EXPECT_EQ(relay->master_common->dl_snr, 10);
    // A child without a common part takes the delegate's.
    child->master_common = nullptr;
    Deliver(request(RRC_MAC_DEDICATED_CONFIG_REQ, r));
    EXPECT_EQ(Answer<mac_rrc_dedicated_config_rsp_t>(MAC_RRC_DEDICATED_CONFIG_RSP).result, 0);
    EXPECT_EQ(child->master_common, relay->master_common);
}

TEST_F(GatewayMacTest, ReleaseAnswersByWhetherTheDeviceHadAContext) {
    MacContext* c = Device(MAC_STATE_CONNECTED);
    const uint16_t rnti = c->rnti;
    struct Case {
        uint16_t rnti;
        uint8_t result;
    };
    // The order matters. RNTI 0 is answered with success although it names no device, 0x3F2 has no
    // context and fails, and the real RNTI succeeds once and fails the second time because the
    // first release freed its context.
    const Case cases[] = {{0, 0}, {0x3F2, 1}, {rnti, 0}, {rnti, 1}};
    for (const Case& k : cases) {
        // The link value 1 has no bearing on the outcome; it is there to show that the answer
        // echoes it.
        Deliver(request(RRC_MAC_RELEASE_REQ, rrc_mac_release_req_t{k.rnti, 1, 0}));
        mac_rrc_release_rsp_t rsp = Answer<mac_rrc_release_rsp_t>(MAC_RRC_RELEASE_RSP);
        EXPECT_EQ(rsp.result, k.result) << k.rnti;
        EXPECT_EQ(rsp.rnti, k.rnti);
        EXPECT_EQ(rsp.link, 1);
    }
    EXPECT_EQ(mac->GetContext(rnti), nullptr);
}

TEST_F(GatewayMacTest, AReleasedContextLeavesNoQueueElementBehind) {
    MacContext* c = Device(MAC_STATE_CONNECTED);
    const uint16_t rnti = c->rnti;
    // Queues the device in both directions, so the release has to unlink an element from each
    // queue.
    ASSERT_EQ(mac->AppendScheduling(MAC_SCH_DL, rnti, 100), 0);
    ASSERT_EQ(mac->AppendScheduling(MAC_SCH_UL, rnti, 50), 0);
    EXPECT_EQ(mac->ReleaseContext(rnti), 0);
    EXPECT_EQ(mac->sched.dl_sr_q.first(), nullptr);
    EXPECT_EQ(mac->sched.ul_sr_q.first(), nullptr);
    // A new device on a fresh RNTI is queued alone.
    MacContext* d = Device(MAC_STATE_CONNECTED);
    ASSERT_EQ(mac->AppendScheduling(MAC_SCH_DL, d->rnti, 10), 0);
    EXPECT_EQ(mac->sched.dl_sr_q.first()->rnti, d->rnti);
    EXPECT_EQ(MwQueue<SR_QueueElem>::next_of(mac->sched.dl_sr_q.first()), nullptr);
}

TEST_F(GatewayMacTest, SuspendTakesTheDeviceOutOfSchedulingAndResumeConnectsIt) {
    MacContext* c = Device(MAC_STATE_M6);
    const uint16_t rnti = c->rnti;
    ASSERT_EQ(mac->AppendScheduling(MAC_SCH_DL, rnti, 100), 0);
    // The device has downlink work queued at this point, so suspending must remove the existing
    // element as well as bar new ones.
    Deliver(request(RRC_MAC_SUSPEND_REQ, rrc_mac_suspend_req_t{rnti, 0, 0}));
    mac_rrc_suspend_rsp_t s = Answer<mac_rrc_suspend_rsp_t>(MAC_RRC_SUSPEND_RSP);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.rnti, rnti);
    EXPECT_EQ(c->master_common->isSuspend, 1);
    EXPECT_EQ(c->master->isReestablishEnable, 1);
    EXPECT_EQ(mac->sched.dl_sr_q.first(), nullptr);
    // A suspended device is turned away with -1, while its context and RNTI stay valid for the
    // later resume.
    EXPECT_EQ(mac->AppendScheduling(MAC_SCH_DL, rnti, 100), -1);

    // A leftover failure count would carry over into the resumed connection, so resume is expected
    // to reset it.
    c->master->cqi.fail_count = 3;
    Deliver(request(RRC_MAC_RESUME_REQ, rrc_mac_resume_req_t{rnti, 0, 0}));
    EXPECT_EQ(Answer<mac_rrc_resume_rsp_t>(MAC_RRC_RESUME_RSP).result, 0);
    EXPECT_EQ(c->master_common->isSuspend, 0);
    EXPECT_EQ(c->master->isReestablishEnable, 0);
    // The device was in M6 when suspended; resume does not return it there but moves it on to
    // connected.
    EXPECT_EQ(c->master->state, MAC_STATE_CONNECTED);
    EXPECT_EQ(c->master->cqi.fail_count, 0);
}

TEST_F(GatewayMacTest, SuspendAndResumeOfUnknownDevicesAreAnsweredWithFailure) {
    Deliver(request(RRC_MAC_SUSPEND_REQ, rrc_mac_suspend_req_t{0x3F3, 0, 0}));
    EXPECT_EQ(Answer<mac_rrc_suspend_rsp_t>(MAC_RRC_SUSPEND_RSP).result, 1);
    Deliver(request(RRC_MAC_RESUME_REQ, rrc_mac_resume_req_t{0x3F3, 0, 0}));
    EXPECT_EQ(Answer<mac_rrc_resume_rsp_t>(MAC_RRC_RESUME_RSP).result, 1);
}

TEST_F(GatewayMacTest, ReestablishAnswerGoesToTheFirstMatchingSession) {
    mac->m_rach.session[2] = MacRachSession{};
    mac->m_rach.session[2].state = MAC_STATE_M4;
    mac->m_rach.session[2].rnti = 0x40;
    mac->m_rach.session[2].id = 0x1234;
    // 9 is neither of the results the handler writes in this test, so it shows whether a session
    // was touched.
    mac->m_rach.session[2].reestablish_result = 9;
    // A full copy, so both sessions match the answer equally well and only the lower index should
    // receive it.
    mac->m_rach.session[6] = mac->m_rach.session[2];
    Deliver(request(RRC_MAC_REESTABLISH_RSP, rrc_mac_reestablish_rsp_t{0x40, 0, 0, 0x1234}));
    EXPECT_EQ(mac->m_rach.session[2].reestablish_result, 0);
    EXPECT_EQ(mac->m_rach.session[6].reestablish_result, 9);

    // With the reject switch on, the same successful answer from RRC is stored as result 1.
    mac->isReestReject = 1;
    Deliver(request(RRC_MAC_REESTABLISH_RSP, rrc_mac_reestablish_rsp_t{0x40, 0, 0, 0x1234}));
    EXPECT_EQ(mac->m_rach.session[2].reestablish_result, 1);

    // No session has RNTI 0x41. The message is dropped, and since it is itself an answer, nothing
    // is sent back to RRC.
    Deliver(request(RRC_MAC_REESTABLISH_RSP, rrc_mac_reestablish_rsp_t{0x41, 0, 0, 0x1234}));
    EXPECT_TRUE(rrc.blocks.empty());
}

// RRC's side of the exchange: it reads the indication and answers through Func at once.
mac_rrc_reestablish_ind_t g_seen_ind;
void rrc_answers(MwMsgBlock* ind) {
    memcpy(&g_seen_ind, ind->GetParam(), sizeof(g_seen_ind));
    rrc_mac_reestablish_rsp_t rsp{g_seen_ind.rnti, 0, rrc_reestablishment_success,
                                  g_seen_ind.equip_id};
    (*Mac::Instance())->Func(request(RRC_MAC_REESTABLISH_RSP, rsp));
}

TEST_F(GatewayMacTest, ReestablishIndicationIsAnsweredWithinTheCall) {
    // The ports are read, changed in one place and set again, so the other receivers stay
    // connected.
    MacPorts p = mac->ports();
    p.reestablish_ind = rrc_answers;
    mac->SetPorts(p);
    mac->m_rach.session[0].state = MAC_STATE_M4;
    mac->m_rach.session[0].rnti = 0x55;
    mac->m_rach.session[0].id = 0xBEEF;
    // Starts at 1, so the 0 found afterwards can only come from the answer given inside the call.
    mac->m_rach.session[0].reestablish_result = 1;
    EXPECT_EQ(mac->TxMacRrcReestablishInd(0xBEEF, 0x55, 0, 2, 1), 0);
    EXPECT_EQ(g_seen_ind.rnti, 0x55);
    EXPECT_EQ(g_seen_ind.cause, 2);
    EXPECT_EQ(g_seen_ind.equip_id, 0xBEEFu);
    EXPECT_EQ(g_seen_ind.is_mac_ctxt_exist, 1);
    // Readable as soon as the sender returns, without a service call in between: the answer went
    // through Func and not through the queue.
    EXPECT_EQ(mac->m_rach.session[0].reestablish_result, 0);
}

TEST_F(GatewayMacTest, PduNotificationQueuesOnlyDevicesPastM4) {
    MacContext* m4 = Device(MAC_STATE_M4);
    MacContext* m5 = Device(MAC_STATE_M5);
    // A device still in M4 is passed over although it has a context; M5 is the first state that
    // gets queued.
    Deliver(request(RLC_MAC_PDU_NOTI_REQ, rlc_mac_pdu_noti_req_t{m4->rnti, 0, 0, 80}));
    EXPECT_EQ(mac->sched.dl_sr_q.first(), nullptr);
    Deliver(request(RLC_MAC_PDU_NOTI_REQ, rlc_mac_pdu_noti_req_t{m5->rnti, 0, 0, 80}));
    ASSERT_NE(mac->sched.dl_sr_q.first(), nullptr);
    EXPECT_EQ(mac->sched.dl_sr_q.first()->rnti, m5->rnti);
    // The announced length is added to the device's backlog, which was empty: 0 + 80 = 80.
    EXPECT_EQ(m5->master->_txRemainedLength, 80);
    // A notification for an RNTI without a context is dropped without an answer.
    Deliver(request(RLC_MAC_PDU_NOTI_REQ, rlc_mac_pdu_noti_req_t{0x3F4, 0, 0, 80}));
    // A record too short for a notification is dropped, whatever it holds.
    MacContext* m6 = Device(MAC_STATE_M6);
    const uint16_t rnti_only = m6->rnti;
    // The record holds just a valid two-byte RNTI. If the length were not checked, this device
    // would be found and queued.
    Deliver(request(RLC_MAC_PDU_NOTI_REQ, rnti_only));
    EXPECT_EQ(m6->master->isInsert_DL_SrQueue, 0);
    EXPECT_TRUE(rrc.blocks.empty());
}

TEST_F(GatewayMacTest, QueuedMessagesAreServedUnderThePhyMutex) {
    Deliver(request(RRC_MAC_RELEASE_REQ, rrc_mac_release_req_t{0x3F1, 0, 0}));
    ASSERT_EQ(rrc.phy_mutex_held.size(), 1u);
    EXPECT_TRUE(rrc.phy_mutex_held[0]);
    EXPECT_EQ(Answer<mac_rrc_release_rsp_t>(MAC_RRC_RELEASE_RSP).result, 1);
    // Released again once the message is served.
    ASSERT_EQ(pthread_mutex_trylock(g_qphy_mutex.Handle()), 0);
    pthread_mutex_unlock(g_qphy_mutex.Handle());
    // Func takes nothing: the caller holds the mutex (here nobody does).
    EXPECT_EQ(mac->Func(request(RRC_MAC_RELEASE_REQ, rrc_mac_release_req_t{0x3F1, 0, 0})), 0);
    ASSERT_EQ(rrc.phy_mutex_held.size(), 2u);
    // Index 1 is the second hand-over; the first entry stays in the list although its block was
    // taken.
    EXPECT_FALSE(rrc.phy_mutex_held[1]);
    EXPECT_EQ(Answer<mac_rrc_release_rsp_t>(MAC_RRC_RELEASE_RSP).result, 1);
}

TEST_F(GatewayMacTest, UnknownMessagesAreReleasedWithoutEffect) {
    const uint16_t ids[] = {
        0x0101, RLC_MAC_M5_PDU_REQ, RRC_MAC_COMMON_CONFIG_REQ, RRC_MAC_SYNC_REQ, 0x6100, 0x9100,
        0x3100};
    // The payload is a well-formed release request for RNTI 1. Were one of these ids to reach the
    // release handler, RRC would get an answer and the checks below would fail.
    for (uint16_t id : ids)
        Deliver(request(id, rrc_mac_release_req_t{1, 0, 0}));
    EXPECT_TRUE(rrc.blocks.empty());
    EXPECT_TRUE(rlc.blocks.empty());
}

TEST_F(GatewayMacTest, SendersFillTheirRecords) {
    // The senders are called directly and pass the block on before they return, so no service call
    // is needed.
    ASSERT_EQ(mac->TxMacRrcReportInd(0x21, 1, Cqi_Over), 0);
    mac_rrc_report_ind_t r = Answer<mac_rrc_report_ind_t>(MAC_RRC_REPORT_IND);
    EXPECT_EQ(r.rnti, 0x21);
    EXPECT_EQ(r.link, 1);
    EXPECT_EQ(r.cause, Cqi_Over);

    ASSERT_EQ(mac->TxMacRrcFrameInd(3, 899, 1), 0);
    mac_rrc_frame_info_ind_t f = Answer<mac_rrc_frame_info_ind_t>(MAC_RRC_FRAME_INFO_IND);
    EXPECT_EQ(f.hf, 3);
    EXPECT_EQ(f.frame, 899);
    EXPECT_EQ(f.subframe, 1);

    ASSERT_EQ(mac->TxMacRlcArqResult(0x22, 0, mac_rlc_result_fail), 0);
    ASSERT_EQ(rlc.blocks.size(), 1u);
    MwMsgBlock* b = rlc.Take();
    EXPECT_EQ(b->GetMsgID(), MAC_RLC_ARQ_RESULT);
    const mac_rlc_arq_result_t* a = static_cast<const mac_rlc_arq_result_t*>(b->GetParam());
    EXPECT_EQ(a->rnti, 0x22);
    EXPECT_EQ(a->result, mac_rlc_result_fail);
    b->Release();
}

TEST_F(GatewayMacTest, SendingWithoutReceiverIsRecordedAndReleases) {
    // Empty ports leave the MAC without any receiver, so each sender below must return -1.
    mac->SetPorts(MacPorts{});
    EXPECT_EQ(mac->TxMacRrcSuspendRsp(1, 0, 0), -1);
    const MwDebugData* last = MwDebug::Instance()->ErrorQueue().tail;
    ASSERT_NE(last, nullptr);
    // The error entry names the sender that failed, not the code that called it.
    EXPECT_STREQ(last->file, "TxMacRrcSuspendRsp");
    EXPECT_EQ(mac->TxMacRlcArqResult(1, 0, 0), -1);
    EXPECT_EQ(mac->TxMacRrcReestablishInd(1, 1, 0, 0, 0), -1);
}

TEST_F(GatewayMacTest, QueriesReadTheConfiguredCellAndRealContexts) {
    EXPECT_EQ(mac->GetTBSizeByte(1, 1, 0), 8);
    EXPECT_EQ(Mac::GetSpsTBSize(4, 12), 547);
    EXPECT_EQ(Mac::GetMCS(40), 10);
    EXPECT_EQ(Mac::GetRelayDLCCH_TBSizeByte(), 6);
    // A cell without preamble gives larger blocks: the configured size counts, not the default.
    rrc_mac_system_config_req_t r = good_config();
    // Dropping the preamble frees room in the block: the first size grows from 8 to 9 bytes and
    // the SPS size from 547 to 561.
    r.size_pre = 0;
    Deliver(request(RRC_MAC_SYSTEM_CONFIG_REQ, r));
    EXPECT_EQ(Answer<mac_rrc_system_config_rsp_t>(MAC_RRC_SYSTEM_CONFIG_RSP).result, 0);
    EXPECT_EQ(mac->GetTBSizeByte(1, 1, 0), 9);
    EXPECT_EQ(Mac::GetSpsTBSize(4, 12), 561);

    MacContext* m4 = Device(MAC_STATE_M4);
    MacContext* m6 = Device(MAC_STATE_M6);
    m6->master_common->SetDLMCS(20);
    m6->master_common->statistics.txCount = 30;
    m6->master_common->statistics.reTxCount = 10;
    rrc_mac_channel_report_req_t creq{m4->rnti, 0};
    mac_rrc_channel_report_rsp_t crsp{};
    // A marker value: for a device in M4 the query sets result to 1 and must leave the rest of the
    // caller's record alone.
    crsp.dl_mcs = 0x55;
    mac->GetRrcMacChannelReport(&creq, &crsp);
    EXPECT_EQ(crsp.result, 1);
    EXPECT_EQ(crsp.dl_mcs, 0x55);
    creq.rnti = m6->rnti;
    mac->GetRrcMacChannelReport(&creq, &crsp);
    EXPECT_EQ(crsp.result, 0);
    // Both values follow from the one SetDLMCS(20) call above, which stores the SNR and selects
    // MCS 8 from it.
    EXPECT_EQ(crsp.dl_snr, 20);
    EXPECT_EQ(crsp.dl_mcs, 8);

    ddc_mac_status_req_t sreq{};
    sreq.rnti = m6->rnti;
    mac_ddc_status_rsp_t srsp{};
    mac->GetMacStatus(&sreq, &srsp);
    EXPECT_EQ(srsp.result, 0);
    // The error rate is given in ten-thousandths of all transmissions: 10 repeats out of 30 + 10 =
    // 40 is a quarter, so 2500.
    EXPECT_EQ(srsp.dl_bler, 2500u);
    // First transmissions only; the 10 repeats are not included.
    EXPECT_EQ(srsp.dl_tx_num, 30u);
    sreq.rnti = 0x3F0;
    mac->GetMacStatus(&sreq, &srsp);
    EXPECT_EQ(srsp.result, 1);
}

TEST_F(GatewayMacTest, ShellCommandsReachTheMac) {
    // Arguments are passed as writable char pointers, as from a command line, so they need arrays
    // and not string literals.
    char arg[] = "1";
    char* argv[] = {arg};
    mac->OnCommand(GW_MAC_CMD_REJECT, 1, argv);
    EXPECT_EQ(mac->isReestReject, 1);
    // The base commands run through the base class, also for the gateway's object.
    char rate[] = "150";
    char* rate_argv[] = {rate};
    mac->OnCommand(MAC_CMD_MAC_ERR, 1, rate_argv);
    // The rate is a percentage, and the 150 asked for is cut down to 100.
    EXPECT_EQ(mac->mac_pdu_error_rate, 100);
    mac->Mac::OnCommand(MAC_CMD_MAC_ERR, 1, argv);
    EXPECT_EQ(mac->mac_pdu_error_rate, 1);
    // "ch_rpt" with a cause reports the first device; "mac_clear" clears its statistics.
    MacContext* c = Device(MAC_STATE_CONNECTED);
    c->master_common->statistics.txCount = 5;
    char cause[] = "2";
    char* cause_argv[] = {cause};
    mac->OnCommand(MAC_CMD_CH_RPT, 1, cause_argv);
    mac_rrc_report_ind_t r = Answer<mac_rrc_report_ind_t>(MAC_RRC_REPORT_IND);
    EXPECT_EQ(r.rnti, c->rnti);
    // The text "2" is parsed as a number and ends up as this cause.
    EXPECT_EQ(r.cause, Sr_Failure);
    char all[] = "all";
    char* all_argv[] = {all};
    EXPECT_EQ(mac->OnCommand_MacClear(1, all_argv), 0);
    EXPECT_EQ(c->master_common->statistics.txCount, 0);
    // Malformed argument vectors are ignored.
    EXPECT_EQ(mac->OnCommand(MAC_CMD_CH_RPT, 2, nullptr), 0);
    EXPECT_EQ(mac->OnCommand_ChannelReport(-1, nullptr), 0);
    EXPECT_TRUE(rrc.blocks.empty());
}

}  // namespace

namespace {

// A relay in M6 with two devices behind it, each with downlink and uplink work queued.
class GatewayMacRelayTest : public GatewayMacTest {
protected:
    void SetUp() override {
        // The base part has to run first, since it sets up the MAC that the contexts below are
        // taken from.
        GatewayMacTest::SetUp();
        relay = Device(MAC_STATE_M6);
        // The loop variable is a reference to the pointer, so each assignment fills the member
        // array. The order of creation matters to tests that compare the order of reports.
        for (MacContext*& c : child) {
            c = mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, relay->rnti);
            ASSERT_NE(c, nullptr);
            c->master->state = MAC_STATE_M6;
            ASSERT_EQ(mac->AppendScheduling(MAC_SCH_DL, c->rnti, 50), 0);
            ASSERT_EQ(mac->AppendScheduling(MAC_SCH_UL, c->rnti, 50), 0);
        }
    }
    // Whether rnti stands in either scheduling queue.
    bool Queued(uint16_t rnti) {
        return mac->sched.Find(MAC_SCH_DL, rnti) || mac->sched.Find(MAC_SCH_UL, rnti);
    }
    // The downlink-data notification of RLC for rnti: the handler's result.
    int Notify(uint16_t rnti) {
        rlc_mac_pdu_noti_req_t n{};
        n.rnti = rnti;
        n.pdu_leng = 80;
        // The handler is called directly because Deliver does not pass its result on. That skips
        // the locking done for queued messages, so the mutex is taken here.
        MwLockGuard lock(g_qphy_mutex);
        return mac->RlcMacPduNotiReqProc(request(RLC_MAC_PDU_NOTI_REQ, n));
    }
    MacContext* relay = nullptr;
    MacContext* child[2] = {};
};

TEST_F(GatewayMacRelayTest, ReleasingARelayTakesItsDevicesOutAndReportsThem) {
    // The RNTIs are copied out first, because the relay's context is gone after the release.
    const uint16_t relay_rnti = relay->rnti;
    const uint16_t c0 = child[0]->rnti, c1 = child[1]->rnti;
    Deliver(request(RRC_MAC_RELEASE_REQ, rrc_mac_release_req_t{relay_rnti, 0, 0}));
    EXPECT_FALSE(Queued(c0));
    EXPECT_FALSE(Queued(c1));
    EXPECT_EQ(mac->sched.dl_sr_q.first(), nullptr);
    EXPECT_EQ(mac->sched.ul_sr_q.first(), nullptr);
    std::vector<uint16_t> reported;
    // The release produces the reports and the answer to RRC together, so Answer, which insists on
    // a single block, cannot be used here.
    while (MwMsgBlock* b = rrc.Take()) {
        if (b->GetMsgID() == MAC_RRC_REPORT_IND) {
            auto* ind = static_cast<mac_rrc_report_ind_t*>(b->GetParam());
            EXPECT_EQ(ind->cause, Out_Of_Sync);
            reported.push_back(ind->rnti);
        } else {
            EXPECT_EQ(b->GetMsgID(), MAC_RRC_RELEASE_RSP);
        }
        b->Release();
    }
    // One report for each device, in the order they were put behind the relay.
    EXPECT_EQ(reported, (std::vector<uint16_t>{c0, c1}));
    // The devices keep their contexts but no longer name the freed relay.
    ASSERT_NE(mac->GetContext(c0), nullptr);
    EXPECT_EQ(mac->GetContext(c0)->master_common, nullptr);
    EXPECT_NE(mac->GetContext(c0)->delegate_rnti, relay_rnti);
    // RLC hears that a device without a link cannot be queued.
    EXPECT_EQ(Notify(c0), -1);
    EXPECT_FALSE(Queued(c0));
}

// RRC's thread makes devices behind a relay whenever it admits one (Mac::AssignContext): one
// asked for while the relay's release tells the devices behind it is made only once the relay
// is gone, and then refused; it is never left behind a relay that is gone, unreported. The
// request starts as the first device is told and is made as soon as the context mutex is free.
TEST_F(GatewayMacRelayTest, ADeviceAskedForWhileItsRelayGoesIsRefused) {
    int left_behind = 0;
    // The outcome depends on how two threads interleave, so the race is repeated to give an
    // unlucky order many chances to appear.
    for (int round = 0; round < 500; ++round) {
        // The first round uses the relay and two devices from SetUp; later rounds build a new
        // relay with one device.
        if (round > 0) {
            relay = Device(MAC_STATE_M6);
            child[0] = mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, relay->rnti);
            ASSERT_NE(child[0], nullptr);
            child[1] = nullptr;
        }
        const uint16_t relay_rnti = relay->rnti;
        const uint16_t behind[] = {child[0]->rnti,
                                   child[1] != nullptr ? child[1]->rnti : uint16_t(0)};
        std::thread rrc_thread;
        // Stays null when the request is refused, which is the outcome expected in each round.
        std::atomic<MacContext*> made{nullptr};
        // Runs on the releasing thread, in the middle of the release. The joinable test keeps a
        // second report from starting another thread.
        rrc.on_put = [&](MwMsgBlock* b) {
            if (b->GetMsgID() != MAC_RRC_REPORT_IND || rrc_thread.joinable())
                return;
            // It asks as soon as the context mutex is free again.
            std::atomic<bool> asking{false};
            rrc_thread = std::thread([&] {
                pthread_mutex_t* m = mac->context_mutex.Handle();
                asking = true;
                // Spinning, instead of sleeping on the lock, lets the thread react at once when
                // the mutex is freed. It is unlocked again before the context is requested, so the
                // request competes for it like any other call.
                while (pthread_mutex_trylock(m) != 0) {
                }
                pthread_mutex_unlock(m);
                made = mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, relay_rnti);
            });
            // Holds the release up until the other thread is running. The flag is local to this
            // hook, and the thread does not touch it after setting it, so the hook may return
            // then.
            while (!asking.load()) {
            }
        };
        ASSERT_EQ(mac->ReleaseContext(relay_rnti), 0);
        // Shows that a report was sent and the thread was started; without this the round would
        // test nothing.
        ASSERT_TRUE(rrc_thread.joinable());
        // The result is complete only once the thread has ended, so it is joined before the value
        // is read.
        rrc_thread.join();
        // The hook refers to variables of this round, so it must be gone before they are, and
        // before the clean-up below can send anything.
        rrc.on_put = nullptr;
        if (MacContext* late = made.load()) {
            ++left_behind;
            mac->ReleaseContext(late->rnti);
        }
        // The devices outlive their relay, so their contexts are given back here; otherwise they
        // would pile up over the rounds.
        for (uint16_t r : behind)
            if (r != 0)
                mac->ReleaseContext(r);
        rrc.Drain();
    }
    EXPECT_EQ(left_behind, 0) << "devices made behind a released relay, never told";
}

// The relay knows its devices as they come and go: one released first, one joined through a
// dedicated configuration, are left out of and taken into the relay's release.
TEST_F(GatewayMacRelayTest, ARelaysDevicesAreThoseStillBehindItWhenItGoes) {
    const uint16_t relay_rnti = relay->rnti;
    const uint16_t c1 = child[1]->rnti;
    // This device leaves before the relay does, so the relay's release must not report it.
    ASSERT_EQ(mac->ReleaseContext(child[0]->rnti), 0);
    while (MwMsgBlock* b = rrc.Take())
        b->Release();
    // A directly attached device, there to show that the relay's release does not reach beyond its
    // own devices.
    MacContext* late = Device(MAC_STATE_M6);
    MacContext* own = mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, relay_rnti);
    ASSERT_NE(own, nullptr);
    // Undoes by hand the tie made by AssignContext, so that only the dedicated configuration below
    // can put the device behind the relay again.
    own->master_common = nullptr;
    own->LeaveRelay();
    rrc_mac_dedicated_config_req_t r = dedicated(own->rnti, false);
    r.tier_depth = 1;
    r.delegate_rnti = relay_rnti;
    Deliver(request(RRC_MAC_DEDICATED_CONFIG_REQ, r));
    ASSERT_EQ(own->master_common, relay->master_common);
    while (MwMsgBlock* b = rrc.Take())
        b->Release();
    Deliver(request(RRC_MAC_RELEASE_REQ, rrc_mac_release_req_t{relay_rnti, 0, 0}));
    std::vector<uint16_t> reported;
    while (MwMsgBlock* b = rrc.Take()) {
        if (b->GetMsgID() == MAC_RRC_REPORT_IND)
            reported.push_back(static_cast<mac_rrc_report_ind_t*>(b->GetParam())->rnti);
        b->Release();
    }
    // The released device is missing, and the one that joined through the configuration comes
    // last.
    EXPECT_EQ(reported, (std::vector<uint16_t>{c1, own->rnti}));
    EXPECT_EQ(own->master_common, nullptr);
    // With its relay gone the device names itself as its delegate, so no freed RNTI stays behind
    // in its context.
    EXPECT_EQ(own->delegate_rnti, own->rnti);
    EXPECT_NE(late->master_common, nullptr);  // a device of its own is not the relay's
}

// A configuration that gives a device a relay's common part names that relay too, so the
// device never pairs one relay's RNTI with another's radio state.
TEST_F(GatewayMacRelayTest, DedicatedConfigSetsTheDelegateWithTheCommonPart) {
    const uint16_t c0 = child[0]->rnti;
    // Leaves the device with a context but no common part, which is the condition for taking one
    // over from a new delegate.
    Deliver(request(RRC_MAC_RELEASE_REQ, rrc_mac_release_req_t{relay->rnti, 0, 0}));
    while (MwMsgBlock* b = rrc.Take())
        b->Release();
    MacContext* other = Device(MAC_STATE_M6);
    rrc_mac_dedicated_config_req_t r = dedicated(c0, false);
    r.tier_depth = 1;
    r.delegate_rnti = other->rnti;
    Deliver(request(RRC_MAC_DEDICATED_CONFIG_REQ, r));
    EXPECT_EQ(Answer<mac_rrc_dedicated_config_rsp_t>(MAC_RRC_DEDICATED_CONFIG_RSP).result, 0);
    MacContext* c = mac->GetContext(c0);
    // The common part and the delegate RNTI must both come from the new relay; checking one alone
    // would miss a mixed pair.
    EXPECT_EQ(c->master_common, other->master_common);
    EXPECT_EQ(c->delegate_rnti, other->rnti);
}

TEST_F(GatewayMacRelayTest, SuspendingADeviceBehindARelayLeavesItsSiblingsRunning) {
    const uint16_t c0 = child[0]->rnti, c1 = child[1]->rnti;
    Deliver(request(RRC_MAC_SUSPEND_REQ, rrc_mac_suspend_req_t{c0, 0, 0}));
    EXPECT_EQ(Answer<mac_rrc_suspend_rsp_t>(MAC_RRC_SUSPEND_RSP).result, 0);
    // The device shares its common part with the relay and its sibling, so a suspend flag set
    // there would stop all three.
    EXPECT_EQ(relay->master_common->isSuspend, 0);
    EXPECT_FALSE(Queued(c0));
    // The refusal is for this one device; the relay and the sibling are still accepted just below.
    EXPECT_EQ(mac->AppendScheduling(MAC_SCH_DL, c0, 10), -1);
    EXPECT_EQ(mac->AppendScheduling(MAC_SCH_DL, relay->rnti, 10), 0);
    EXPECT_EQ(Notify(c1), 0);
    // Resume puts the device itself back to work.
    Deliver(request(RRC_MAC_RESUME_REQ, rrc_mac_resume_req_t{c0, 0, 0}));
    EXPECT_EQ(Answer<mac_rrc_resume_rsp_t>(MAC_RRC_RESUME_RSP).result, 0);
    EXPECT_EQ(Notify(c0), 0);
    // Resuming does not bring back the work removed by the suspend; the device is queued again by
    // the new notification.
    EXPECT_TRUE(Queued(c0));
}

}  // namespace
