// Modem initialisation on a Gateway brought up on the stand-in board. The AFC DAC and the
// chip's internal registers go over the bus; the PHY's register access of the RF control
// reaches the same chip model straight, so that the calibration runs fast.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board_access_fixture.h"
#include "modem_init.h"
#include "phy_global.h"
#include "phy_mutex.h"
#include "phy_primitives.h"
#include "phy_time_base.h"
#include "qphy_cm_drv.h"
#include "rf_calibration.h"
#include "rf_control.h"
#include "rf_test_chip.h"
#include "support/phy_test_support.h"

namespace {

// A shared channel of one block on one carrier in subframe 3 (pdu outlives the request).
txsch_req_t OneBlockSch(uint8_t* pdu) {
    txsch_req_t tx{};
    tx.subfr_tx = 3;
    tx.size_car = 1;
    tx.size_rb = 1;
    tx.c_rate = 10;
    tx.ptr_pdu8 = pdu;
    return tx;
}

class ModemInitTest : public BoardAccessTest {
protected:
    void SetUp() override {
        BoardAccessTest::SetUp();
        testing::internal::CaptureStdout();
        BringUp(QPHY_BOARD_GATEWAY, 12);
        testing::internal::GetCapturedStdout();
        chip().SetClock(&clock_);
        direct_ = new ChipDirect(chip());
        phy_set_board_access(direct_);
        reset_phy_global();
        chip().SetTraceLimit(4000000);
        chip().ClearTrace();
    }
    void TearDown() override {
        phy_set_board_access(nullptr);
        delete direct_;
        chip().SetClock(nullptr);
        reset_phy_global();
        BoardAccessTest::TearDown();
    }
    // ModemInit with its console lines.
    std::string Run(int band) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ModemInit(0, 0, band), 0);
        return testing::internal::GetCapturedStdout();
    }
    uint32_t Subframes() {
        chip().Write(128, 32);
        chip().Write(128, 0);
        return chip().Read(150) >> 16;
    }
    RfTransceiverModel& rf() { return chip().RfFront().Transceiver(); }

    ManualChipClock clock_;
    ChipDirect* direct_ = nullptr;
};

TEST_F(ModemInitTest, FrontEndWordsInOrderAndTheTimeBaseRunsOn) {
    clock_.SetNs(3ull * 100000000ull);  // three subframes after power-up
    uint32_t before = Subframes();
    chip().ClearTrace();
    std::string out = Run(380);

    // The writes to 128 to 146 up to the first transceiver line change.
    std::vector<std::pair<uint32_t, uint32_t>> afe;
    for (const RegAccess& a : chip().Trace()) {
        if (a.addr == 192) {
            break;
        }
        if (a.write && a.addr >= 128 && a.addr <= 146) {
            afe.push_back({a.addr, a.value});
        }
    }
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {129, 9000u << 16 | 0x211F},
        {130, 5120u << 16 | 26000},
        {131, 10523},
        {132, 0},
        {133, 26000u << 16},
        {134, 0xCEu << 24 | 0xE2u << 16 | 1u << 4 | 1u},
        {135, 0xF6u << 24 | 0x0Au << 16 | 30u << 8 | 50u},
        {136, 512u << 16 | 1300},
        {137, 12905},
        {138, 0xFEBB},
        {139, 0xCEu << 24 | 0xE2u << 16 | 1u << 4 | 1u},
        {140, 0xF6u << 24 | 0x0Au << 16 | 30u << 8 | 50u},
        {141, 325u << 16 | 256},
        {142, 65536},
        {143, 40},
        {146, 0},
        {128, 1},
        {128, 0},
        {128, 0x46},
        {128, 0},
    };
    EXPECT_EQ(afe, expected);
    EXPECT_EQ(chip().RfFront().LoadedAfe(131), 10523u);

    clock_.AdvanceNs(100000000ull);
    EXPECT_EQ(Subframes(), before + 1);

    EXPECT_EQ(out.find("RF["), std::string::npos) << out;
    EXPECT_NE(out.find("RF Control Type: Modem direct \r\n"), std::string::npos);
    EXPECT_EQ(chip().AddaReg(10) & 0x9u, 0x9u);
    EXPECT_EQ(chip().AddaReg(11), 0x5949u);
    EXPECT_EQ(chip().RtcReg(26) & 1u, 1u);
    EXPECT_EQ(chip().Peek(168), 1536u);  // AFC DAC at 0
}

TEST_F(ModemInitTest, BandPlanTransceiverAndControlLines) {
    struct BandCase {
        int band;
        double freq_tx;
        double freq_rx;
        uint32_t reg13;  // from the band set; 0 when there is none
    };
    const BandCase cases[] = {
        {380, 393.3625, 383.325, 0x39881},
        {940, 940.75, 940.7125, 0x18881},
        {0, 320.75, 320.7125, 0},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.band);
        chip().RfFront().Reset();
        chip().ClearTrace();
        phy_global().System_State = PHY_STATE_STARTED;
        phy_global().g_int_of_flg = 0;
        std::string out = Run(c.band);
        const QPHY_RF_INFO& r = phy_global().RF_Info;
        EXPECT_EQ(r.band, c.band);
        EXPECT_EQ(r.sptr_ch, 30);
        EXPECT_EQ(r.num_ch, 1);
        EXPECT_NEAR(r.freq_tx, c.freq_tx, 1e-9);
        EXPECT_NEAR(r.freq_rx, c.freq_rx, 1e-9);
        EXPECT_EQ(r.tx_gain, 0);
        EXPECT_EQ(out.find("RF["), std::string::npos) << out;
        uint32_t tx[2], rx[2];
        gen_rf_freq(c.freq_tx, tx);
        gen_rf_freq(c.freq_rx, rx);
        EXPECT_EQ(rf().Reg(85), tx[0]);
        EXPECT_EQ(rf().Reg(86), tx[1]);
        EXPECT_EQ(rf().Reg(6), rx[0]);
        EXPECT_EQ(rf().Reg(7), rx[1]);
        EXPECT_EQ(rf().Reg(13), c.reg13);
        EXPECT_EQ(rf().Reg(1), (0x6FBDCu & ~0x30020u) | 0x10020u);
        EXPECT_EQ(rf().Reg(80), 0x27FE9Cu | 0x100060u);
        EXPECT_EQ(rf().Reg(81), 0x3003F0u & ~(1u << 20));
        EXPECT_EQ(rf().Reg(64), 0xAAAAAu);
        EXPECT_EQ(rf().Reg(101), 0x2AAAAu);
        EXPECT_EQ(rf().BadFrames(), 0);
        // ModemInit's own intermediate-frequency word, then the channel plan's.
        bool own_if = false;
        for (const RegAccess& a : chip().Trace()) {
            if (a.write && a.addr == 161) {
                own_if = static_cast<int32_t>(a.value) == -48395;
                break;
            }
        }
        EXPECT_TRUE(own_if);
        EXPECT_EQ(static_cast<int32_t>(chip().Peek(161)), -129055);
        EXPECT_EQ(static_cast<int32_t>(chip().Peek(157)), 80659);
        EXPECT_EQ(chip().Peek(171), 0xF81C2200u);
        const uint32_t levels[7] = {1, 1, 1, 0, 1, 1, 0};
        for (int k = 0; k < 7; k++) {
            EXPECT_EQ(chip().RfFront().LoadedCtl(k), levels[k] << 4) << k;
        }
        // The PHY is idle; the interval flag is kept.
        EXPECT_EQ(phy_global().System_State, PHY_STATE_IDLE);
        EXPECT_EQ(phy_global().g_int_of_flg, 0);
    }
}

TEST_F(ModemInitTest, FrequenciesAreLogged) {
    RecordingLog log;
    phy_set_log_sink(&log);
    Run(380);
    phy_set_log_sink(nullptr);
    EXPECT_TRUE(
        log.has_line("RF INFO: Band(380) TX_Freq(393.362500) RX_Freq(383.325000, 0.037500) \r\n"));
    EXPECT_TRUE(log.has_line("Set TX Freq: 393.362500 \r\n"));
    EXPECT_TRUE(log.has_line("Set RX Freq: 383.325000 \r\n"));
}

TEST_F(ModemInitTest, CalibrationCodesLandInTheTransceiver) {
    DcMeasureModel& m = chip().RfFront().Measurement();
    Run(940);
    for (int s = 0; s < kRfDcSteps; s++) {
        EXPECT_EQ(buf_txdc[2 * s], m.OptimumRe(s)) << s;
        EXPECT_EQ(buf_txdc[2 * s + 1], m.OptimumIm(s)) << s;
        EXPECT_EQ(DcMeasureModel::Code(rf(), 2 * s), m.OptimumRe(s)) << s;
        EXPECT_EQ(DcMeasureModel::Code(rf(), 2 * s + 1), m.OptimumIm(s)) << s;
    }
    // The run-time gains: receive entry 94 and transmit entry 305 of band 940.
    EXPECT_EQ(rf().Reg(11), 0x008000u);
    EXPECT_EQ(rf().Reg(90), 0x0EA004u);
}

// The system configuration of these tests' cell, with its number of carriers.
sys_config_req_t cell_config(uint8_t carriers) {
    sys_config_req_t sys{};
    sys.gw_id = 0x25;
    sys.rf_num_ch = carriers;
    sys.rf_sptr_ch = 3;
    sys.num_frame = 900;
    sys.num_subfr = 10;
    sys.num_relay_subfr = 5;
    sys.size_pre = 10;
    return sys;
}

TEST_F(ModemInitTest, AtRunTimeTheCellRunsAgainWithEveryEarlierRequestDisarmed) {
    PhyGlobal& g = phy_global();
    for (bool started : {true, false}) {
        reset_phy_global();
        sys_config_req_t sys = cell_config(2);
        ASSERT_EQ(SysConfig_req(sys), 0);
        uint8_t bch[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        ASSERT_EQ(LinkConfig_req(20, -60, 2, bch), 0);
        if (started) {
            ASSERT_EQ(Start_req(), 0);
            uint8_t pdu[8] = {};
            txsch_req_t tx = OneBlockSch(pdu);
            ASSERT_EQ(TxSCH_req(tx), 0);
            ASSERT_EQ(RxACK_req(7, 3, 0, 2, 0), 0);
            ASSERT_EQ(RxCQI_req(8, 4, 1, 1, 1), 0);
        }
        const int tx_gain = g.RF_Info.tx_gain;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ModemReinit(380), 0);
        testing::internal::GetCapturedStdout();
        // A cell that ran runs again as configured; one that did not stays as it was left.
        EXPECT_EQ(g.System_State, started ? PHY_STATE_STARTED : PHY_STATE_IDLE) << started;
        EXPECT_EQ(g.PHY_SysInfo.gw_id, 0x25);
        EXPECT_EQ(g.PHY_SysInfo.num_car, 2);
        EXPECT_EQ(g.PHY_SysInfo.sptr_relay, 5);
        if (started) {
            EXPECT_EQ(g.PHY_SysInfo.rach_mode, 2);
            EXPECT_EQ(memcmp(g.PHY_SysInfo.bch_data, bch, 10), 0);
            EXPECT_EQ(g.RF_Info.tx_gain, tx_gain);
        }
        for (const QPHY_TX_INFO& e : g.PHY_TxInfo) {
            EXPECT_EQ(e.dsch_para[0].en_sch, 0);
            EXPECT_EQ(e.dcch_para.en_cch, 0);
        }
        for (const QPHY_RX_INFO& e : g.PHY_RxInfo) {
            for (const QPHY_ACK_PARA& a : e.ack_para)
                EXPECT_EQ(a.en_ack, 0);
            for (const QPHY_CQI_PARA& c : e.cqi_para)
                EXPECT_EQ(c.en_cqi, 0);
        }
    }
}

// A started cell of one carrier, linked (SysConfig_req, LinkConfig_req, Start_req).
void StartCell() {
    sys_config_req_t sys = cell_config(1);
    ASSERT_EQ(SysConfig_req(sys), 0);
    uint8_t bch[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(LinkConfig_req(20, -60, 2, bch), 0);
    ASSERT_EQ(Start_req(), 0);
}

// The transmit DC calibration's measurement engine sticks: modem initialisation is not done,
// at start-up and at run time alike, and one wait is all it costs.
TEST_F(ModemInitTest, CalibrationThatMeasuresNothingFailsTheInitialisation) {
    PhyGlobal& g = phy_global();
    RecordingLog log;
    phy_set_log_sink(&log);
    const int32_t saved_limit = qphy_set_poll_limit(50);
    for (bool run_time : {false, true}) {
        SCOPED_TRACE(run_time ? "ModemReinit of a started cell" : "ModemInit at start-up");
        reset_phy_global();
        log.lines.clear();
        if (run_time)
            StartCell();
        chip().SetStuck(172, 0xF);
        testing::internal::CaptureStdout();
        const int r = run_time ? ModemReinit(380) : ModemInit(0, 0, 380);
        std::string out = testing::internal::GetCapturedStdout();
        chip().ClearStuck(172);
        EXPECT_NE(r, 0);
        size_t waits = 0;
        for (size_t at = out.find("still busy"); at != std::string::npos;
             at = out.find("still busy", at + 1))
            waits++;
        EXPECT_EQ(waits, 1u) << out;
        EXPECT_TRUE(log.has_line(
            "ModemInit] the RF calibration measured nothing: the modem is not ready\n"));
        EXPECT_EQ(
            log.has_line("ModemReinit] modem initialisation failed: the cell stays stopped\n"),
            run_time);
        // The cell is left stopped: nothing is armed until the MAC configures it anew.
        EXPECT_EQ(g.System_State, PHY_STATE_IDLE);
        EXPECT_EQ(RxACK_req(7, 3, 0, 2, 0), 1);
    }
    qphy_set_poll_limit(saved_limit);
    phy_set_log_sink(nullptr);
}

// The chip goes on sending its two slot buffers while the modem is set up again (about 10 s on
// the board, the PHY loop held off by the PHY mutex): none of the cell as it was goes out.
TEST_F(ModemInitTest, ReinitialisationLeavesNothingOnTheAir) {
    RecordingLog log;
    phy_set_log_sink(&log);
    phy_set_chains(nullptr);
    StartCell();
    auto poll_until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); i++) {
            MainLoop();
            clock_.AdvanceNs(2000000);
        }
        ASSERT_TRUE(done());
    };
    // Interval 0 of slot 1 of subframe 9 taken: arm device A's block for the frame's start.
    poll_until([] {
        RadioTime t = current_radio_time();
        return t.subframe == 9 && t.slot == 1 && t.sel == 0;
    });
    std::vector<uint8_t> a(9, 0x5A);
    txsch_req_t tx{};
    tx.subfr_tx = 0;
    tx.slot_tx = 0;
    tx.size_car = 1;
    tx.size_rb = 1;
    tx.c_rate = 10;
    tx.ptr_pdu8 = a.data();
    tx.size_pdu8 = 9;
    ASSERT_EQ(TxSCH_req(tx), 0);
    // Interval 1 of that slot prepares slot 0 of subframe 0: sync, broadcast and the block.
    poll_until([] { return current_radio_time().sel == 1; });
    chip().Air().TakeSent();

    testing::internal::CaptureStdout();
    ASSERT_EQ(ModemReinit(380), 0);
    testing::internal::GetCapturedStdout();
    clock_.AdvanceNs(2000000000ull);  // 2 s of the re-initialisation on the air
    MainLoop();
    std::vector<AirSlot> sent = chip().Air().TakeSent();
    ASSERT_GE(sent.size(), 40u);
    int stale = 0;
    for (const AirSlot& s : sent) {
        if (s.has_sync || !s.channels.empty())
            stale++;
    }
    EXPECT_EQ(stale, 0) << "of " << sent.size() << " slots";
    phy_set_log_sink(nullptr);
}

// The PHY's tick and slot indications, from the thread that runs the loop's step.
class CountingHooks : public PhyLoopHooks {
public:
    void give_tick() override { ticks++; }
    void slot_ind(uint8_t, uint16_t frame, uint8_t subframe, uint8_t slot, uint8_t sel) override {
        slots.push_back(RadioTime{0, frame, subframe, slot, sel});
    }
    std::atomic<int> ticks{0};
    std::vector<RadioTime> slots;
};

// A PHY step takes its interval event (and gives the tick) before it waits for the PHY mutex;
// "mi" holds the mutex meanwhile, re-initialises the modem (the position back to 0) and starts
// the cell again. The step then serves nothing: no slot indication of frame 0 while the chip is
// at frame 5, subframe 4, and nothing armed for that position goes on the air.
TEST_F(ModemInitTest, AStepThatWaitedForTheMutexAcrossAReinitialisationServesNothing) {
    RecordingLog log;
    phy_set_log_sink(&log);
    phy_set_chains(nullptr);
    CountingHooks hooks;
    phy_set_loop_hooks(&hooks);
    StartCell();
    clock_.SetNs(5ull * 1000000000ull + 4ull * 100000000ull);  // frame 5, subframe 4
    for (int i = 0;
         i < 100 && !(current_radio_time().subframe == 4 && current_radio_time().sel == 1); i++) {
        MainLoop();
        clock_.AdvanceNs(2000000);
    }
    ASSERT_EQ(current_radio_time().frame, 5);
    ASSERT_EQ(current_radio_time().sel, 1);
    // Into interval 0's window of the next slot.
    auto in_window = [] {
        const int p = phy_read_rxtime().sample % 1000;
        return p >= 1 && p < 240;
    };
    for (int i = 0; i < 20 && !in_window(); i++)
        clock_.AdvanceNs(2000000);
    ASSERT_TRUE(in_window());
    const int ticks = hooks.ticks;
    hooks.slots.clear();
    std::thread step;
    {
        MwLockGuard lock(g_qphy_mutex);
        step = std::thread([] { MainLoop(); });
        for (long spin = 0; spin < 20000000L && hooks.ticks == ticks; spin++)
            std::this_thread::yield();
        EXPECT_EQ(hooks.ticks, ticks + 1) << "the step took no event";
        testing::internal::CaptureStdout();
        EXPECT_EQ(ModemReinit(380), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(phy_system_state(), PHY_STATE_STARTED);
    }
    step.join();
    EXPECT_TRUE(hooks.slots.empty())
        << "served frame " << hooks.slots[0].frame << ", subframe " << hooks.slots[0].subframe;
    EXPECT_TRUE(log.has_line(
        "MainLoop] the modem was initialised while the step waited: its interval is not served\n"));
    // The next step serves the chip's own position again.
    clock_.AdvanceNs(38000000);
    MainLoop();
    ASSERT_EQ(hooks.slots.size(), 1u);
    EXPECT_EQ(hooks.slots[0].frame, 5);
    phy_set_loop_hooks(nullptr);
    phy_set_log_sink(nullptr);
}

// A log sink that runs an action once, from inside the first line holding a text.
class LineTrigger : public PhyLogSink {
public:
    bool wants(int, uint32_t) override { return true; }
    void print(int, uint32_t, const char* text) override {
        std::function<void()> run;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            lines_.push_back(text);
            if (action_ && strstr(text, text_.c_str()) != nullptr)
                run.swap(action_);
        }
        if (run)
            run();
    }
    void puts(const char*) override {}
    void Arm(const std::string& text, std::function<void()> action) {
        std::lock_guard<std::mutex> hold(mutex_);
        text_ = text;
        action_ = std::move(action);
    }
    bool Has(const std::string& line) {
        std::lock_guard<std::mutex> hold(mutex_);
        for (const std::string& l : lines_)
            if (l == line)
                return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::string text_;
    std::function<void()> action_;
};

// A PHY step that begins while "mi" already runs (the modem half set up, the position not yet
// zeroed) takes its event and waits behind "mi" for the PHY mutex. It then serves nothing: no
// slot indication of frame 0 while the chip is at frame 5.
TEST_F(ModemInitTest, AStepThatBeganDuringAReinitialisationServesNothing) {
    LineTrigger log;
    phy_set_log_sink(&log);
    phy_set_chains(nullptr);
    CountingHooks hooks;
    phy_set_loop_hooks(&hooks);
    StartCell();
    clock_.SetNs(5ull * 1000000000ull + 4ull * 100000000ull);  // frame 5, subframe 4
    for (int i = 0;
         i < 100 && !(current_radio_time().subframe == 4 && current_radio_time().sel == 1); i++) {
        MainLoop();
        clock_.AdvanceNs(2000000);
    }
    ASSERT_EQ(current_radio_time().frame, 5);
    auto in_window = [] {
        const int p = phy_read_rxtime().sample % 1000;
        return p >= 1 && p < 200;
    };
    for (int i = 0; i < 20 && !in_window(); i++)
        clock_.AdvanceNs(2000000);
    ASSERT_TRUE(in_window());
    const int ticks = hooks.ticks;
    hooks.slots.clear();
    std::thread step;
    int took = -1;
    // Halfway through the modem's set-up, before the PHY state goes back to its start.
    log.Arm("RF INFO", [&] {
        step = std::thread([] { MainLoop(); });
        for (long spin = 0; spin < 20000000L && hooks.ticks == ticks; spin++)
            std::this_thread::yield();
        took = hooks.ticks - ticks;
    });
    {
        MwLockGuard lock(g_qphy_mutex);
        testing::internal::CaptureStdout();
        EXPECT_EQ(ModemReinit(380), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(phy_system_state(), PHY_STATE_STARTED);
    }
    ASSERT_TRUE(step.joinable());
    step.join();
    EXPECT_EQ(took, 1) << "the step took no event";
    EXPECT_TRUE(hooks.slots.empty())
        << "served frame " << hooks.slots[0].frame << ", subframe " << hooks.slots[0].subframe;
    EXPECT_TRUE(
        log.Has("MainLoop] the modem was initialised while the step waited: its interval is not "
                "served\n"));
    clock_.AdvanceNs(38000000);
    MainLoop();
    ASSERT_EQ(hooks.slots.size(), 1u);
    EXPECT_EQ(hooks.slots[0].frame, 5);
    phy_set_loop_hooks(nullptr);
    phy_set_log_sink(nullptr);
}

TEST(InitGlobal, ReturnsThePhyToIdleAndKeepsTheExpectedPosition) {
    PhyFixture fx;
    PhyGlobal& g = phy_global();
    sys_config_req_t sys{};
    sys.gw_id = 5;
    sys.rf_num_ch = 1;
    ASSERT_EQ(SysConfig_req(sys), 0);
    ASSERT_EQ(Start_req(), 0);
    uint8_t pdu[8] = {};
    txsch_req_t tx = OneBlockSch(pdu);
    ASSERT_EQ(TxSCH_req(tx), 0);
    ASSERT_EQ(TxACK_req(3, 0, 1, 1), 0);
    ASSERT_EQ(RxACK_req(7, 3, 0, 2, 0), 0);
    g.g_hframe = 2;
    g.g_frame = 500;
    g.g_subfr = 3;
    g.g_int = 1;
    g.e_subfr = 3;
    g.e_slot = 1;
    g.e_int = 0;
    g.g_int_of_flg = 1;
    g.dl_morder = 2;
    g.cnt_rx_usch = 9;
    g.pow_sig_msr = 40;
    g.dumpInfo.flgDump = 1;
    g.g_qphy_dumpOption[DUMP_INDEX_CH] = 1;
    g.g_qphy_dumpOption[DUMP_INDEX_CRC] = 1;

    memset(g.buf_sync, 0, sizeof(g.buf_sync));
    init_global();
    EXPECT_EQ(g.buf_sync[0], 0x2BCBB81Cu);  // the sync sequence is built
    EXPECT_EQ(g.System_State, PHY_STATE_IDLE);
    EXPECT_EQ(current_radio_time(), (RadioTime{0, 0, 0, 0, 0}));
    EXPECT_EQ(g.PHY_TxInfo[2].dsch_para[0].en_sch, 0);
    EXPECT_EQ(g.PHY_TxInfo[2].dcch_para.en_cch, 0);
    EXPECT_EQ(g.PHY_RxInfo[2].ack_para[2].en_ack, 1);  // the receive table is not touched
    EXPECT_EQ(g.dl_morder, 0);
    EXPECT_EQ(g.cnt_rx_usch, 0);
    EXPECT_EQ(g.pow_sig_msr, 1);
    EXPECT_EQ(g.dumpInfo.flgDump, 0);
    EXPECT_EQ(g.g_qphy_dumpOption[DUMP_INDEX_CH], DUMP_OPTION_CH_NONE);
    EXPECT_EQ(g.g_qphy_dumpOption[DUMP_INDEX_CRC], DUMP_OPTION_CRC_NONE);
    EXPECT_EQ(g.g_qphy_dumpOption[DUMP_INDEX_MEM], DUMP_OPTION_MEM_NONE);
    // The time base goes on where it was.
    EXPECT_EQ(g.e_subfr, 3);
    EXPECT_EQ(g.e_slot, 1);
    EXPECT_EQ(g.e_int, 0);
    EXPECT_EQ(g.g_int_of_flg, 1);
    // Table requests are refused until the PHY is configured and started again.
    EXPECT_EQ(TxSCH_req(tx), 1);
    EXPECT_EQ(RxACK_req(7, 3, 0, 2, 0), 1);
}

}  // namespace
