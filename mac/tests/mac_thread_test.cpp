// The MAC's entry points run from the threads that use them, at once: RRC's thread creates
// devices behind a relay, configures and releases them and asks for channel reports; the
// shell's thread runs the commands; a PHY-thread loop ticks the MAC through every interval (the
// downlink scheduling asks RLC for PDUs, expected ACKs settle when their slots are cleared),
// looks devices up, walks the scheduling queues and creates and drops random-access contexts;
// the MAC thread serves its queue; DDC's thread writes the MAC's time-line rows. Built in the
// ThreadSanitizer build too, where any unguarded access is a failure.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../../mw/tests/support/mw_stalled_console.h"
#include "gateway_mac.h"
#include "mac_print.h"
#include "mac_time_line_text.h"
#include "mw_block_pool.h"
#include "mw_print.h"
#include "phy_global.h"
#include "phy_mutex.h"
#include "real_phy.h"
#include "support/mac_rrc_tables.h"
#include "support/mac_test_support.h"

namespace {

// A neighbour task whose queue any thread may fill and drain.
class QueueTask : public MwTask {
public:
    QueueTask() : MwTask(MW_STYLE_QUEUE) {}
    ~QueueTask() override { Drain(); }
    // The next block, or null.
    MwMsgBlock* Take() {
        MwMsgBlock* b = nullptr;
        return Getq(b) >= 0 ? b : nullptr;
    }
    void Drain() {
        while (MwMsgBlock* b = Take())
            b->Release();
    }
};

std::atomic<int> g_pdus_built{0};

// RLC building a short PDU for whoever is asked about (PHY thread).
int16_t short_pdu(mac_rlc_get_mpdu_req_t* req, uint8_t* buff, uint16_t buff_len,
                  uint32_t* remained) {
    g_pdus_built++;
    const uint16_t len = buff_len < 12 ? buff_len : 12;
    memset(buff, req->rnti & 0xFF, len);
    *remained = 0;
    return static_cast<int16_t>(len);
}

rrc_mac_dedicated_config_req_t dedicated(uint16_t rnti, uint8_t tier, uint16_t delegate) {
    rrc_mac_dedicated_config_req_t r{};
    r.rnti = rnti;
    r.tier_depth = tier;
    r.delegate_rnti = delegate;
    r.dl_snr = 20;
    r.maxHarqReTxCount = 4;
    return r;
}

class MacThreadTest : public GatewayMacFixture<QueueTask> {
protected:
    // Runs queued blocks on this thread until the queue is empty.
    void ServeAll() {
        while (mac->Service() == 0) {
        }
    }
    // Waits (serving nothing itself) for RRC's answer to the dedicated configuration of rnti.
    bool WaitConfigured(uint16_t rnti) {
        for (int spin = 0; spin < 2000000; spin++) {
            MwMsgBlock* b = rrc.Take();
            if (b == nullptr) {
                std::this_thread::yield();
                continue;
            }
            const bool match =
                b->GetMsgID() == MAC_RRC_DEDICATED_CONFIG_RSP &&
                static_cast<mac_rrc_dedicated_config_rsp_t*>(b->GetParam())->rnti == rnti;
            b->Release();
            if (match)
                return true;
        }
        return false;
    }
    // The shell line cmd with its arguments, as the shell's thread runs it.
    void Shell(int cmd, std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& s : args)
            argv.push_back(&s[0]);
        mac->OnCommand(cmd, static_cast<int>(argv.size()), argv.data());
    }
};

TEST_F(MacThreadTest, RrcShellAndPhyThreadsRunAgainstTheMacTask) {
    // A relay the gateway hears directly, configured before the other threads start.
    MacContext* relay = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
    ASSERT_NE(relay, nullptr);
    const uint16_t relay_rnti = relay->rnti;
    MacCommonContext* relay_common = relay->master_common;
    ASSERT_GE(mac->Putq(request(RRC_MAC_DEDICATED_CONFIG_REQ, dedicated(relay_rnti, 0, 0))), 0);
    // The relay has downlink data waiting from the start.
    rlc_mac_pdu_noti_req_t relay_noti{};
    relay_noti.rnti = relay_rnti;
    relay_noti.pdu_leng = 100;
    ASSERT_GE(mac->Putq(request(RLC_MAC_PDU_NOTI_REQ, relay_noti)), 0);
    ServeAll();
    rrc.Drain();

    std::atomic<bool> stop{false};
    std::atomic<int> half_built{0};
    std::atomic<int> rrc_failures{0};
    std::atomic<bool> rrc_done{false};
    std::atomic<uint16_t> ra_seen{0};  // the random-access context the PHY made last

    std::thread mac_thread([&] {
        while (!stop.load()) {
            if (mac->Service() < 0)
                std::this_thread::yield();
        }
    });

    MacPorts ports = mac->ports();
    ports.get_mac_pdu = short_pdu;
    MwStatCounter<uint32_t> options =
        MAC_TL_OPT_PHY | MAC_TL_OPT_SCHED | MAC_TL_OPT_PHY_LOOP | MAC_TL_OPT_CHILD;
    ports.tl_func_bitmap = &options;
    mac->SetPorts(ports);

    // DDC's thread writes the time line's rows with every MAC section meanwhile.
    std::atomic<int> too_long{0};
    std::thread ddc_thread([&] {
        std::vector<char> row(4096);
        while (!rrc_done.load()) {
            for (int line = 0; line <= MAC_TL_ROW_DATA; line++)
                if (mac->GetTimeLine(line, row.data(), 4080) > 4080)
                    too_long++;
            std::this_thread::yield();
        }
    });

    std::thread phy_thread([&] {
        uint16_t ra_rnti = 0;
        for (int step = 0; step < 3000 || !rrc_done.load(); step++) {
            MwLockGuard lock(g_qphy_mutex);
            // Every interval in turn from (0,0,1) on.
            const int n = step + 1;
            mac->Slot_ind(0, static_cast<uint16_t>((n / 40) % 900),
                          static_cast<uint8_t>((n / 4) % 10), static_cast<uint8_t>((n / 2) % 2),
                          static_cast<uint8_t>(n % 2));
            // Every device the PHY can find by its RNTI is whole.
            for (uint16_t r = 1; r <= MAC_MAX_RNTI; r++) {
                MacContext* c = mac->GetContext(r);
                if (c == nullptr || c->type != MAC_CTXT_TYPE_GW_CHILD)
                    continue;
                if (c->delegate_rnti != relay_rnti || c->master_common != relay_common)
                    half_built++;
            }
            for (SR_QueueElem* e = mac->sched.dl_sr_q.first(); e;
                 e = MwQueue<SR_QueueElem>::next_of(e)) {
                MacContext* c = mac->GetContext(e->rnti);
                if (c != nullptr && c->master_common != nullptr)
                    (void)c->master_common->GetDLMCS();
            }
            // A random access whose contention resolution never came drops its context.
            if (ra_rnti != 0) {
                mac->ReleaseContext(ra_rnti);
                ra_rnti = 0;
            } else if (step % 3 == 0) {
                MacContext* c = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
                if (c != nullptr) {
                    ra_rnti = c->rnti;
                    ra_seen = ra_rnti;
                }
            }
        }
        if (ra_rnti != 0) {
            MwLockGuard lock(g_qphy_mutex);
            mac->ReleaseContext(ra_rnti);
        }
    });

    std::thread rrc_thread([&] {
        std::vector<uint16_t> released;
        for (int round = 0; round < 150; round++) {
            MacContext* child = mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, relay_rnti);
            if (child == nullptr) {
                rrc_failures++;
                continue;
            }
            const uint16_t rnti = child->rnti;
            mac->Putq(request(RRC_MAC_DEDICATED_CONFIG_REQ, dedicated(rnti, 1, relay_rnti)));
            if (!WaitConfigured(rnti)) {
                rrc_failures++;
                break;
            }
            rlc_mac_pdu_noti_req_t noti{};
            noti.rnti = rnti;
            noti.pdu_leng = 100;
            mac->Putq(request(RLC_MAC_PDU_NOTI_REQ, noti));
            rrc_mac_release_req_t rel{};
            rel.rnti = rnti;
            mac->Putq(request(RRC_MAC_RELEASE_REQ, rel));
            released.push_back(rnti);
            // Reports of the relay, of devices being released and of random-access contexts.
            // Mostly the devices whose release the MAC or the PHY thread is working on.
            for (int k = 0; k < 200; k++) {
                const uint16_t targets[4] = {relay_rnti, released[k % released.size()],
                                             ra_seen.load(), rnti};
                rrc_mac_channel_report_req_t req{};
                req.rnti = targets[k % 4];
                mac_rrc_channel_report_rsp_t rsp{};
                mac->GetRrcMacChannelReport(&req, &rsp);
            }
        }
        rrc_done = true;
    });

    std::thread shell_thread([&] {
        char relay_text[8];
        snprintf(relay_text, sizeof(relay_text), "%x", relay_rnti);
        for (int i = 0; i < 40; i++) {
            Shell(MAC_CMD_MAC, {});
            Shell(MAC_CMD_MAC_CLEAR, {"all"});
            Shell(GW_MAC_CMD_DLMCS, {relay_text, "1", "5"});
            Shell(GW_MAC_CMD_RXSR, {});
            std::this_thread::yield();
        }
    });

    rrc_thread.join();
    ddc_thread.join();
    shell_thread.join();
    phy_thread.join();
    stop = true;
    mac_thread.join();
    ServeAll();

    EXPECT_EQ(half_built.load(), 0);
    EXPECT_EQ(rrc_failures.load(), 0);
    EXPECT_EQ(too_long.load(), 0);
    // The devices RLC announced were served on the PHY thread meanwhile.
    EXPECT_GT(g_pdus_built.load(), 0);
    // Only the relay is left, and no queue names a device without a context.
    EXPECT_EQ(mac->GetContextPool()->Size(), 1);
    for (MwQueue<SR_QueueElem>* q : {&mac->sched.dl_sr_q, &mac->sched.ul_sr_q}) {
        for (SR_QueueElem* e = q->first(); e; e = MwQueue<SR_QueueElem>::next_of(e))
            EXPECT_NE(mac->GetContext(e->rnti), nullptr) << e->rnti;
    }
}

// The PHY thread's handling of channel-quality reports and uplink grants takes no lock of the
// MAC's: it runs to its end while another thread holds the context mutex. RRC's channel reports
// read what it publishes meanwhile from their own thread (under ThreadSanitizer, any unguarded
// access is a failure).
TEST_F(MacThreadTest, ThePhyThreadServesReportsAndGrantsWithoutTheContextMutex) {
    MacContext* dev = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
    ASSERT_NE(dev, nullptr);
    const uint16_t rnti = dev->rnti;
    rrc_mac_dedicated_config_req_t cfg = dedicated(rnti, 0, 0);
    cfg.is_cqi_enabled = 1;
    cfg.max_cqi_cnt = 3;
    ASSERT_GE(mac->Putq(request(RRC_MAC_DEDICATED_CONFIG_REQ, cfg)), 0);
    ServeAll();
    rrc.Drain();
    // Its CQI resource in the slot the reports are placed in (the PHY's position stays at 0:
    // every report is of (9, 1)), polled at each (9, 0, 1).
    RrcTables tables;
    tables.Wire(mac);
    tables.cqi[0].m_used = 1;
    tables.cqi[0].m_sf = 9;
    tables.cqi[0].m_slot = 1;
    tables.cqi[0].m_crnti = rnti;
    // The PHY takes the polls only while it is started: no report is taken for a refused one.
    const int32_t phy_state = phy_system_state();
    phy_set_system_state(PHY_STATE_STARTED);
    // Reports and grants of the device, every interval in turn.
    int step = 0;
    auto phy_rounds = [&](int rounds) {
        for (int i = 0; i < rounds; i++, step++) {
            MwLockGuard lock(g_qphy_mutex);
            const int n = step + 1;
            mac->AppendScheduling(MAC_SCH_UL, rnti, 32);
            int str[3] = {1, 2, 3};
            mac->RxCQI_ind(rnti, static_cast<uint8_t>(10 + n % 7), n % 3 - 1, str, -60 + n % 9,
                           -90);
            mac->Slot_ind(0, static_cast<uint16_t>((n / 40) % 900),
                          static_cast<uint8_t>((n / 4) % 10), static_cast<uint8_t>((n / 2) % 2),
                          static_cast<uint8_t>(n % 2));
        }
    };

    std::atomic<bool> done{false};
    mac->context_mutex.Lock();
    std::thread held_phy([&] {
        phy_rounds(400);
        done = true;
    });
    for (long spin = 0; spin < 20000000L && !done.load(); spin++)
        std::this_thread::yield();
    const bool ran_through = done.load();
    mac->context_mutex.UnLock();
    held_phy.join();
    EXPECT_TRUE(ran_through) << "the PHY thread waited on the context mutex";

    std::atomic<bool> rrc_done{false};
    std::atomic<int> bad{0};
    std::thread rrc_thread([&] {
        for (int k = 0; k < 20000; k++) {
            rrc_mac_channel_report_req_t req{};
            req.rnti = rnti;
            mac_rrc_channel_report_rsp_t rsp{};
            mac->GetRrcMacChannelReport(&req, &rsp);
            // A report's power, or that of a reception failed as missed (none measured yet).
            const int32_t p = rsp.rxSignalPower;
            if (rsp.result != 0 || (p != 0 && (p > -52 || p < -60)))
                bad++;
        }
        rrc_done = true;
    });
    std::thread phy_thread([&] {
        while (!rrc_done.load())
            phy_rounds(1);
    });
    rrc_thread.join();
    phy_thread.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(dev->master_common->statistics.rxCount, 0);  // grants were given meanwhile
    EXPECT_NE(dev->master_common->cqi__pow_sig_db, 0);     // and reports taken
    phy_set_system_state(phy_state);
    RrcTables::Current() = nullptr;
}

// A device behind a relay loses its relay (the relay released) and is linked again behind a new
// one by its next dedicated configuration, on the MAC thread, while the PHY thread ticks and RRC
// reads the device's channel report from its own thread: the common part and the RNTI naming its
// owner change under the context mutex that the report reads them under (under
// ThreadSanitizer, an unguarded change is a failure).
TEST_F(MacThreadTest, ADeviceReleasedFromItsRelayAndLinkedAgainWhileRrcReadsItsReport) {
    std::atomic<bool> stop{false};
    std::atomic<uint16_t> watched{0};
    std::atomic<int> reports{0};
    std::thread mac_thread([&] {
        while (!stop.load()) {
            if (mac->Service() < 0)
                std::this_thread::yield();
        }
    });
    std::thread phy_thread([&] {
        for (int n = 1; !stop.load(); n++) {
            {
                MwLockGuard lock(g_qphy_mutex);
                mac->Slot_ind(0, static_cast<uint16_t>((n / 40) % 900),
                              static_cast<uint8_t>((n / 4) % 10), static_cast<uint8_t>((n / 2) % 2),
                              static_cast<uint8_t>(n % 2));
            }
            // A frame's ticks at a time: each frame tells RRC, whose queue this test drains
            // only between its steps.
            if (n % 40 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread reader([&] {
        while (!stop.load()) {
            rrc_mac_channel_report_req_t req{};
            req.rnti = watched.load();
            mac_rrc_channel_report_rsp_t rsp{};
            mac->GetRrcMacChannelReport(&req, &rsp);
            if (rsp.result == 0)
                reports++;
        }
    });
    // However the test ends, its threads stop first.
    struct StopAndJoin {
        std::atomic<bool>& stop;
        std::thread* threads[3];
        ~StopAndJoin() {
            stop = true;
            for (std::thread* t : threads)
                if (t->joinable())
                    t->join();
        }
    } joiner{stop, {&reader, &phy_thread, &mac_thread}};

    auto relay = [&]() -> uint16_t {
        MacContext* r = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
        if (r == nullptr)
            return 0;
        const uint16_t rnti = r->rnti;
        mac->Putq(request(RRC_MAC_DEDICATED_CONFIG_REQ, dedicated(rnti, 0, 0)));
        return WaitConfigured(rnti) ? rnti : 0;
    };
    auto release = [&](uint16_t rnti) {
        rrc_mac_release_req_t rel{};
        rel.rnti = rnti;
        mac->Putq(request(RRC_MAC_RELEASE_REQ, rel));
        for (long spin = 0; spin < 2000000L && mac->GetContext(rnti) != nullptr; spin++) {
            rrc.Drain();  // its answer and the frames' lines: none is waited for here
            std::this_thread::yield();
        }
    };
    int relinked = 0;
    for (int round = 0; round < 30; round++) {
        const uint16_t old_relay = relay();
        ASSERT_NE(old_relay, 0) << round;
        MacContext* child = mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, old_relay);
        ASSERT_NE(child, nullptr) << round;
        const uint16_t rnti = child->rnti;
        mac->Putq(request(RRC_MAC_DEDICATED_CONFIG_REQ, dedicated(rnti, 1, old_relay)));
        ASSERT_TRUE(WaitConfigured(rnti)) << round;
        watched = rnti;
        // RRC reads the device's report at least once a round, however the threads are run.
        const int seen = reports.load();
        for (long spin = 0; spin < 2000000L && reports.load() == seen; spin++)
            std::this_thread::yield();
        const uint16_t new_relay = relay();
        ASSERT_NE(new_relay, 0) << round;
        release(old_relay);  // the device loses the relay's common part
        mac->Putq(request(RRC_MAC_DEDICATED_CONFIG_REQ, dedicated(rnti, 1, new_relay)));
        ASSERT_TRUE(WaitConfigured(rnti)) << round;
        MacContext* again = mac->GetContext(rnti);
        ASSERT_NE(again, nullptr) << round;
        relinked += again->delegate_rnti == new_relay ? 1 : 0;
        release(rnti);
        release(new_relay);
    }
    stop = true;
    reader.join();
    phy_thread.join();
    mac_thread.join();
    ServeAll();
    rrc.Drain();
    EXPECT_EQ(relinked, 30);
    EXPECT_GT(reports.load(), 0);
    EXPECT_EQ(mac->GetContextPool()->Size(), 0);
}

// The PHY loop reads the MAC it indicates to under the PHY mutex while the MAC comes and goes.
TEST_F(MacThreadTest, MacIsInstalledInAndRemovedFromThePhyUnderThePhyMutex) {
    GatewayMac::ReleaseInstance();
    std::atomic<bool> stop{false};
    std::thread phy_thread([&] {
        for (uint16_t frame = 0; !stop.load(); frame++) {
            MwLockGuard lock(g_qphy_mutex);
            RealPhy::Instance()->Slot_ind(0, frame, 0, 0, 0);
        }
    });
    for (int i = 0; i < 30; i++) {
        mac = static_cast<GatewayMac*>(*GatewayMac::Instance());
        ASSERT_NE(mac, nullptr);
        ASSERT_EQ(mac->Create(), 0);
        GatewayMac::ReleaseInstance();
    }
    stop = true;
    phy_thread.join();
    EXPECT_EQ(RealPhy::Instance()->GetMac(), nullptr);
    mac = static_cast<GatewayMac*>(*GatewayMac::Instance());
}

// A console that stops taking text (stdout a pipe nobody reads) while another thread writes a
// line of the MAC's: the PHY thread's step and a random access's context, made and dropped,
// complete all the same, whatever lock the line's writer took on the way: RRC's channel report
// (the context mutex), the MAC task serving RRC's release of a device (the PHY mutex), and the
// release of a relay whose children are listed under the context mutex.
struct StallCase {
    const char* name;
    const char* needle;  // the text whose writer the console holds
    enum Holder { kChannelReport, kMacTaskRelease, kRelayRelease } holder;
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

class StalledConsoleTest : public MacThreadTest, public ::testing::WithParamInterface<StallCase> {
protected:
    void SetUp() override {
        MacThreadTest::SetUp();
        MwPrintMask::EnableBlk(MAC_PRINT_BLK, MW_MASK_ERR | MW_MASK_ABN | MW_MASK_PRI, "MAC");
        MwPrintMask::SetBlkMask(MAC_PRINT_BLK, 1);
    }
    void TearDown() override {
        MwPrintMask::SetBlkMask(MAC_PRINT_BLK, 0);
        MacThreadTest::TearDown();
    }
};

TEST_P(StalledConsoleTest, ThePhyStepAndRandomAccessCompleteWhileTheConsoleIsStalled) {
    const StallCase& c = GetParam();
    MacContext* relay = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
    ASSERT_NE(relay, nullptr);
    const uint16_t relay_rnti = relay->rnti;
    ASSERT_GE(mac->Putq(request(RRC_MAC_DEDICATED_CONFIG_REQ, dedicated(relay_rnti, 0, 0))), 0);
    ServeAll();
    MacContext* child = mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, relay_rnti);
    ASSERT_NE(child, nullptr);
    const uint16_t child_rnti = child->rnti;
    ASSERT_GE(
        mac->Putq(request(RRC_MAC_DEDICATED_CONFIG_REQ, dedicated(child_rnti, 1, relay_rnti))), 0);
    ServeAll();
    rrc.Drain();

    StalledConsole console(c.needle);
    std::thread holder([&] {
        switch (c.holder) {
            case StallCase::kChannelReport: {
                rrc_mac_channel_report_req_t req{};
                req.rnti = relay_rnti;
                mac_rrc_channel_report_rsp_t rsp{};
                mac->GetRrcMacChannelReport(&req, &rsp);
                break;
            }
            case StallCase::kMacTaskRelease: {
                rrc_mac_release_req_t rel{};
                rel.rnti = child_rnti;
                mac->Putq(request(RRC_MAC_RELEASE_REQ, rel));
                ServeAll();
                break;
            }
            case StallCase::kRelayRelease:
                mac->ReleaseContext(relay_rnti);
                break;
        }
    });
    ASSERT_TRUE(console.WaitStalled()) << c.name;

    std::atomic<bool> phy_done{false};
    std::thread phy_thread([&] {
        {
            MwLockGuard lock(g_qphy_mutex);
            mac->Slot_ind(0, 1, 2, 0, 1);
            MacContext* ra = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
            if (ra != nullptr)
                mac->ReleaseContext(ra->rnti);
        }
        phy_done = true;
    });
    for (long spin = 0; spin < 20000000L && !phy_done.load(); spin++)
        std::this_thread::yield();
    const bool ran_through = phy_done.load();
    console.Release();
    holder.join();
    phy_thread.join();
    EXPECT_TRUE(ran_through) << c.name << ": the PHY thread waited behind the console";
    ServeAll();
}

const StallCase kStallCases[] = {
    {"channel_report", "-> MAC_RRC_CHANNEL_REPORT", StallCase::kChannelReport},
    {"mac_task_release", "<- RRC_MAC_RELEASE_REQ", StallCase::kMacTaskRelease},
    {"relay_release", "behind released relay", StallCase::kRelayRelease},
};

INSTANTIATE_TEST_SUITE_P(Holders, StalledConsoleTest, ::testing::ValuesIn(kStallCases),
                         [](const ::testing::TestParamInfo<StallCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
