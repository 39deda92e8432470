// A busy register of the chip stuck for good, under the whole PHY step with a slot's work armed
// (control channel, two downlink and two uplink shared channels, two ACK, two SR and one CQI
// opportunity per slot, a preamble detection every other frame): each interval of the fault
// costs at most one run-out of the register's poll bound beyond a healthy interval's register
// accesses, the fault is logged, every interval is still served (its slot indication, and an
// indication to the MAC for every request armed, failed where the engine was needed), and the
// PHY serves normally again once the register answers.
#include <gtest/gtest.h>

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "chip_clock.h"
#include "modem_chip.h"
#include "phy_board.h"
#include "phy_global.h"
#include "phy_helpers.h"
#include "phy_mac_ind.h"
#include "phy_primitives.h"
#include "phy_time_base.h"
#include "qphy_cm_drv.h"
#include "qphy_tx_chain.h"
#include "real_phy.h"
#include "support/counting_chip_access.h"
#include "support/phy_test_support.h"
#include "support/slot_work.h"

namespace {

constexpr int kGwId = 5;

// What the MAC heard in one interval.
struct Heard {
    int sch = 0, sch_ok = 0;
    int ack = 0, ack_ok = 0;
    int sr = 0, sr_ok = 0;
    int cqi = 0, cqi_ok = 0;
    int rach = 0, rach_ok = 0;
};

class HearingMac : public PhyMacInd {
public:
    void Slot_ind(uint8_t, uint16_t, uint8_t, uint8_t, uint8_t) override {}
    void RxSCH_ind(uintptr_t, uint8_t crc, uint16_t, int, int) override {
        now.sch++;
        now.sch_ok += crc == 0 ? 1 : 0;
    }
    void RxRACH_ind(uint8_t num_det, uint8_t*) override {
        now.rach++;
        now.rach_ok += num_det > 0 ? 1 : 0;
    }
    void RxSR_ind(uintptr_t, uint8_t num_det, uint8_t*) override {
        now.sr++;
        now.sr_ok += num_det > 0 ? 1 : 0;
    }
    void RxACK_ind(rxack_ind_t& ind) override {
        now.ack++;
        now.ack_ok += ind.ack == 1 ? 1 : 0;
    }
    void RxCQI_ind(uintptr_t, uint8_t cqi, int, int*, int sig, int nos) override {
        now.cqi++;
        now.cqi_ok += cqi == 17 && sig >= nos ? 1 : 0;
    }
    Heard now;
};

// The MAC's scheduling: at interval 1 of each slot it arms the next slot's work; it counts the
// ticks and interval events it is given.
class ArmingHooks : public PhyLoopHooks {
public:
    void give_tick() override { ticks++; }
    void slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot,
                  uint8_t sel) override {
        events.push_back(RadioTime{hf, frame, subframe, slot, sel});
        work.Arm(hf, frame, subframe, slot, sel);
    }
    slot_work::Arming work;
    int ticks = 0;
    std::vector<RadioTime> events;
};

struct Stuck {
    const char* name;
    uint32_t reg;
    uint32_t value;
    const char* line;  // text of the line the fault is logged with
    // What still succeeds while it is stuck.
    bool sch, ack, sr, cqi, sent;
};

void PrintTo(const Stuck& s, std::ostream* os) {
    *os << s.name;
}

class StuckRegisterTest : public ::testing::TestWithParam<Stuck> {
protected:
    void SetUp() override {
        chip.SetClock(&clock);
        chip.SetPower(true);
        chip.SetTraceLimit(0);
        phy_set_board_access(&access);
        phy_set_log_sink(&log);
        phy_set_chains(nullptr);
        phy_set_loop_hooks(&hooks);
        RealPhy::Instance()->SetMac(&mac);
        slot_work::start_phy(kGwId);
        hooks.work.Size();
    }
    void TearDown() override {
        RealPhy::Instance()->SetMac(nullptr);
        phy_set_loop_hooks(nullptr);
        phy_set_board_access(nullptr);
        phy_set_log_sink(nullptr);
        reset_phy_global();
    }

    // One interval event: the clock moved to it, one PHY step. What it cost in register
    // accesses, what the MAC heard and the channels sent in the slot that ended before it.
    struct Interval {
        uint64_t regs;
        Heard heard;
        size_t channels;
        bool logged;
    };
    Interval Step(const char* line) {
        clock.SetNs(slot_work::event_ns(event_));
        if (event_ % 2 == 0)  // what the devices send in the slot the event begins
            slot_work::inject_slot(chip.Air(), event_ / 2, kGwId);
        Interval r{};
        for (const AirSlot& s : chip.Air().TakeSent())
            r.channels += s.channels.size();
        mac.now = Heard{};
        log.lines.clear();
        TIMING t = phy_read_rxtime();
        uint64_t before = access.count;
        main_loop_step(t);
        r.regs = access.count - before;
        r.heard = mac.now;
        for (const std::string& l : log.lines)
            r.logged = r.logged || (line != nullptr && l.find(line) != std::string::npos);
        event_++;
        return r;
    }

    ManualChipClock clock;
    ModemChip chip;
    CountingAccess access{chip};
    RecordingLog log;
    ArmingHooks hooks;
    HearingMac mac;
    uint64_t event_ = 0;
};

// Two frames: every kind of interval, a random-access frame among them; interval i of one such
// run falls where interval i of the run before fell.
constexpr int kIntervals = 80;

TEST_P(StuckRegisterTest, CostsAtMostItsIntervalsRunOutIsLoggedAndEveryIntervalIsServed) {
    const Stuck& c = GetParam();
    for (int i = 0; i < kIntervals; i++)
        Step(nullptr);  // the work armed from the first slot on
    // Healthy: the costliest interval, and what each interval's MAC hears and the air gets.
    std::vector<Interval> healthy;
    uint64_t most = 0;
    for (int i = 0; i < kIntervals; i++) {
        healthy.push_back(Step(nullptr));
        most = healthy.back().regs > most ? healthy.back().regs : most;
    }
    for (int i = 0; i < kIntervals; i++) {
        const Heard& h = healthy[static_cast<size_t>(i)].heard;
        ASSERT_EQ(h.sch, h.sch_ok) << i;
        ASSERT_EQ(h.ack, h.ack_ok) << i;
        ASSERT_EQ(h.sr, h.sr_ok) << i;
        ASSERT_EQ(h.cqi, h.cqi_ok) << i;
    }

    chip.SetStuck(c.reg, c.value);
    const int ticks = hooks.ticks;
    const size_t events = hooks.events.size();
    int logged = 0;
    for (int i = 0; i < kIntervals; i++) {
        Interval s = Step(c.line);
        const Interval& h = healthy[static_cast<size_t>(i)];
        // One run-out of the poll bound at most, beyond the costliest healthy interval.
        EXPECT_LE(s.regs, most + kQphyBusyPollLimit) << c.name << " interval " << i;
        logged += s.logged ? 1 : 0;
        // Every request armed is answered, failed where the engine was needed.
        EXPECT_EQ(s.heard.sch, h.heard.sch) << c.name << " interval " << i;
        EXPECT_EQ(s.heard.ack, h.heard.ack) << c.name << " interval " << i;
        EXPECT_EQ(s.heard.sr, h.heard.sr) << c.name << " interval " << i;
        EXPECT_EQ(s.heard.cqi, h.heard.cqi) << c.name << " interval " << i;
        EXPECT_EQ(s.heard.rach, h.heard.rach) << c.name << " interval " << i;
        EXPECT_EQ(s.heard.sch_ok, c.sch ? h.heard.sch : 0) << c.name << " interval " << i;
        EXPECT_EQ(s.heard.ack_ok, c.ack ? h.heard.ack : 0) << c.name << " interval " << i;
        EXPECT_EQ(s.heard.sr_ok, c.sr ? h.heard.sr : 0) << c.name << " interval " << i;
        EXPECT_EQ(s.heard.cqi_ok, c.cqi ? h.heard.cqi : 0) << c.name << " interval " << i;
        if (i > 3) {  // what was prepared before the fault is on the air by then
            EXPECT_EQ(s.channels > 0, c.sent && h.channels > 0) << c.name << " interval " << i;
        }
    }
    // Every interval event was served: its slot indication, and a tick for each slot.
    EXPECT_EQ(hooks.events.size() - events, static_cast<size_t>(kIntervals)) << c.name;
    EXPECT_EQ(hooks.ticks - ticks, kIntervals / 2) << c.name;
    EXPECT_GT(logged, 0) << c.name;

    // Answering again, the register serves the next interval as before.
    chip.ClearStuck(c.reg);
    Step(nullptr);  // the slot whose transmission the fault spoiled ends
    for (int i = 0; i < 4; i++) {
        Interval s = Step(nullptr);
        EXPECT_EQ(s.heard.sch, s.heard.sch_ok) << c.name;
        EXPECT_EQ(s.heard.ack, s.heard.ack_ok) << c.name;
        EXPECT_EQ(s.heard.sr, s.heard.sr_ok) << c.name;
        EXPECT_EQ(s.heard.cqi, s.heard.cqi_ok) << c.name;
    }
}

// Engines that are slow but never stuck: every busy register answers only after 999 polls,
// inside each wait's bound, so no single wait runs out. The interval's budget of slow polls
// still holds each interval to one run-out beyond the costliest healthy one, with a line; every
// interval gets its slot indication and tick; quick again, the PHY serves every armed request.
class SlowEngineTest : public StuckRegisterTest {};

TEST_F(SlowEngineTest, AnIntervalSpendsAtMostOneRunOutOnSlowEnginesAndServesAllOnceQuick) {
    for (int i = 0; i < kIntervals; i++)
        Step(nullptr);
    uint64_t most = 0;
    for (int i = 0; i < kIntervals; i++) {
        Interval h = Step(nullptr);
        most = h.regs > most ? h.regs : most;
        ASSERT_EQ(h.heard.cqi, h.heard.cqi_ok) << i;
    }

    chip.SetBusyPolls(kQphyBusyPollLimit - 1);
    const int ticks = hooks.ticks;
    const size_t events = hooks.events.size();
    int logged = 0;
    for (int i = 0; i < kIntervals; i++) {
        Interval s = Step("polls of busy engines spent");
        EXPECT_LE(s.regs, most + kQphyBusyPollLimit) << "interval " << i;
        logged += s.logged ? 1 : 0;
    }
    EXPECT_EQ(hooks.events.size() - events, static_cast<size_t>(kIntervals));
    EXPECT_EQ(hooks.ticks - ticks, kIntervals / 2);
    EXPECT_GT(logged, kIntervals / 2);

    chip.SetBusyPolls(ModemChip::kDefaultBusyPolls);
    Step(nullptr);  // the slot whose transmission the slow engines spoiled ends
    int served = 0;
    for (int i = 0; i < 8; i++) {
        Interval s = Step("polls of busy engines spent");
        EXPECT_EQ(s.heard.sch, s.heard.sch_ok) << i;
        EXPECT_EQ(s.heard.ack, s.heard.ack_ok) << i;
        EXPECT_EQ(s.heard.sr, s.heard.sr_ok) << i;
        EXPECT_EQ(s.heard.cqi, s.heard.cqi_ok) << i;
        EXPECT_FALSE(s.logged) << i;
        served += s.heard.sch + s.heard.ack + s.heard.sr + s.heard.cqi;
    }
    EXPECT_GT(served, 0);
}

// Only the receive accelerator slow (990 polls a wait, inside each wait's bound): the interval
// spends its budget on the receptions, and its transmit preparation still polls the healthy
// transmit engine, so the downlink stays on the air in every interval that had one healthy,
// each interval at most one run-out beyond the costliest healthy one.
TEST_F(SlowEngineTest, OnlyTheReceiveEngineSlowLeavesTheDownlinkOnTheAir) {
    for (int i = 0; i < kIntervals; i++)
        Step(nullptr);
    std::vector<Interval> healthy;
    uint64_t most = 0;
    for (int i = 0; i < kIntervals; i++) {
        healthy.push_back(Step(nullptr));
        most = healthy.back().regs > most ? healthy.back().regs : most;
    }

    chip.SetRxBusyPolls(kQphyBusyPollLimit - 10);
    int logged = 0;
    size_t sent = 0, sent_healthy = 0;
    for (int i = 0; i < kIntervals; i++) {
        Interval s = Step("polls of busy engines spent");
        const Interval& h = healthy[static_cast<size_t>(i)];
        EXPECT_LE(s.regs, most + kQphyBusyPollLimit) << "interval " << i;
        logged += s.logged ? 1 : 0;
        EXPECT_EQ(s.heard.sch, h.heard.sch) << "interval " << i;
        EXPECT_EQ(s.heard.sch_ok, 0) << "interval " << i;  // the receptions fail
        if (i > 3) {
            EXPECT_EQ(s.channels > 0, h.channels > 0) << "interval " << i;
            sent += s.channels;
            sent_healthy += h.channels;
        }
    }
    EXPECT_GT(logged, 0);
    EXPECT_GT(sent, sent_healthy / 2);
    chip.SetRxBusyPolls(-1);
}

const Stuck kStuck[] = {
    // name, register, value, line, sch ack sr cqi sent
    {"phase_engine", 32, 0x80000000u, "stayed busy", false, false, true, false, true},
    {"rx_accelerator", 96, 1, "stayed busy", false, false, false, false, true},
    {"decoder", 117, 1, "stayed busy", false, true, true, true, true},
    {"tx_accelerator", 73, 1, "stayed busy", true, true, false, false, false},
    {"uart_fifo_full", 44, 0, "no room", true, true, true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Registers, StuckRegisterTest, ::testing::ValuesIn(kStuck),
                         [](const ::testing::TestParamInfo<Stuck>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
