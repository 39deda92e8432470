// The PHY task against the modem chip model on the host's monotonic clock: a process-like test
// that runs for 10 s. It carries the label "process": select it with -L process (or -R RealClock),
// leave it out with -LE process. It runs alone (RUN_SERIAL), and what it checks holds on a loaded
// host too: a late poll may lose intervals, but never adds, repeats or reorders one, and every
// interval lost is either printed as lost or passed over by a poll that came late. Most events
// are taken early in their window: a task that polls several times too slowly takes them late.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "../support/chip_direct_access.h"
#include "../support/phy_test_support.h"
#include "modem_chip.h"
#include "mw_timer.h"
#include "phy_board.h"
#include "phy_global.h"
#include "phy_mac_ind.h"
#include "phy_primitives.h"
#include "real_phy.h"

namespace {

constexpr int kIntervalsPerHyperframe = 900 * 10 * 2 * 2;

// The position as one count of intervals, so that order survives the hyperframe's wrap within a
// run (the run starts in hyperframe 0 and lasts far less than four hyperframes).
long linear_interval(const RadioTime& t) {
    return static_cast<long>(t.hf) * kIntervalsPerHyperframe +
           ((t.frame * 10L + t.subframe) * 2 + t.slot) * 2 + t.sel;
}

long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Chip samples: 1000 a slot of 50 ms, so 20 a millisecond.
constexpr long kSamplesPerMs = 20;
constexpr long kSamplesPerSubframe = 2000;
constexpr long kSubframeWrap = 9000;
// A poll that comes more than this after the one before is late: it can pass over a window.
constexpr long kLatePollSamples = 10 * kSamplesPerMs;
// An event taken more than this after its window opened was taken late.
constexpr long kLateEventSamples = 5 * kSamplesPerMs;

// The chip timer as the PHY task reads it, every read recorded with the thread that made it.
class RecordingAccess : public ChipDirect {
public:
    explicit RecordingAccess(ModemChip& c) : ChipDirect(c) {}
    TIMING read_rxtime() override {
        TIMING t = ChipDirect::read_rxtime();
        std::lock_guard<std::mutex> lock(mutex_);
        reads_.push_back(Read{pthread_self(), t.cnt_subfr * kSamplesPerSubframe + t.sample});
        return t;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_.size();
    }
    // The samples read by one thread, in order and unwrapped; and for every read of any thread
    // how many of that thread's reads were made up to it.
    std::vector<long> samples_of(pthread_t thread, std::vector<size_t>* made) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<long> out;
        long offset = 0;
        for (const Read& r : reads_) {
            if (pthread_equal(r.thread, thread)) {
                long v = r.sample + offset;
                if (!out.empty() && v < out.back()) {
                    offset += kSubframeWrap * kSamplesPerSubframe;
                    v += kSubframeWrap * kSamplesPerSubframe;
                }
                out.push_back(v);
            }
            made->push_back(out.size());
        }
        return out;
    }

private:
    struct Read {
        pthread_t thread;
        long sample;
    };
    std::mutex mutex_;
    std::vector<Read> reads_;
};

}  // namespace

// Records the slot indications the MAC receives, each with how far the PHY log and the timer
// reads had come (the PHY thread writes both).
class SlotMac : public PhyMacInd {
public:
    SlotMac(RecordingLog& log, RecordingAccess& access) : log_(log), access_(access) {}
    void Slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot,
                  uint8_t sel) override {
        if (slots.empty())
            thread = pthread_self();
        slots.push_back(RadioTime{hf, frame, subframe, slot, sel});
        lines_at.push_back(log_.lines.size());
        reads_at.push_back(access_.count());
    }
    void RxSCH_ind(uintptr_t, uint8_t, uint16_t, int, int) override {}
    void RxRACH_ind(uint8_t, uint8_t*) override {}
    void RxSR_ind(uintptr_t, uint8_t, uint8_t*) override {}
    void RxACK_ind(rxack_ind_t&) override {}
    void RxCQI_ind(uintptr_t, uint8_t, int, int*, int, int) override {}
    std::vector<RadioTime> slots;
    std::vector<size_t> lines_at;
    std::vector<size_t> reads_at;
    pthread_t thread{};

private:
    RecordingLog& log_;
    RecordingAccess& access_;
};

TEST(RealClock, PhyTaskGivesTwentyTicksASecond) {
    PhyFixture fx;
    ModemChip chip;
    chip.SetPower(true);
    chip.Write(129, 9000u << 16);  // the subframe counter wraps with the hyperframe
    RecordingAccess access(chip);
    phy_set_board_access(&access);
    sys_config_req_t sys{};
    sys.gw_id = 5;
    sys.rf_num_ch = 1;
    ASSERT_EQ(SysConfig_req(sys), 0);
    ASSERT_EQ(Start_req(), 0);

    MwTimer* timer = MwTimer::Instance();
    ASSERT_EQ(timer->Create("TMR", 0x10000, 95, -1), 0);
    uint32_t ticks_before = timer->GetTime();
    SlotMac mac(fx.log, access);
    RealPhy* phy = RealPhy::Instance();
    phy->SetMac(&mac);
    long started = now_ms();
    ASSERT_EQ(phy->Create(), 0);  // the real tick and indication road
    sleep(10);
    phy->DestoryThread();
    long elapsed_slots = (now_ms() - started) / 50;
    phy->SetMac(nullptr);
    phy_set_board_access(nullptr);

    // Every interval-0 event gave one tick and one indication; wait for the timer thread to
    // take the last gives.
    uint32_t events0 = 0;
    for (const RadioTime& t : mac.slots)
        events0 += t.sel == 0 ? 1 : 0;
    uint32_t ticks = timer->GetTime() - ticks_before;
    for (long deadline = now_ms() + 5000; ticks < events0 && now_ms() < deadline;) {
        usleep(10000);
        ticks = timer->GetTime() - ticks_before;
    }
    EXPECT_EQ(ticks, events0);

    // The indications follow the chip's clock: never repeated or backwards, and spanning the
    // time the task ran.
    ASSERT_GE(mac.slots.size(), 2u);
    for (size_t i = 1; i < mac.slots.size(); i++) {
        ASSERT_GT(linear_interval(mac.slots[i]), linear_interval(mac.slots[i - 1]))
            << "indication " << i;
    }
    long span_slots = (linear_interval(mac.slots.back()) - linear_interval(mac.slots.front())) / 2;
    EXPECT_LE(span_slots, elapsed_slots + 1);
    EXPECT_GE(span_slots, elapsed_slots - 3);
    EXPECT_LE(static_cast<long>(ticks), elapsed_slots + 1);

    // A poll delayed by a loaded host loses intervals, never silently: every gap in the
    // indications holds a "lost int" line or a poll of the task that came late.
    std::vector<size_t> made;
    std::vector<long> polls = access.samples_of(mac.thread, &made);
    // The task's poll that took each event: its last read before the indication.
    std::vector<size_t> taken;
    for (size_t r : mac.reads_at) {
        ASSERT_GT(made[r - 1], 0u);
        taken.push_back(made[r - 1] - 1);
    }
    int late_events = 0;
    for (size_t i = 0; i < mac.slots.size(); i++) {
        long p = polls[taken[i]] % 1000;
        long window_open = mac.slots[i].sel == 0 ? 1 : 721;
        late_events += p - window_open > kLateEventSamples ? 1 : 0;
        if (i == 0 || linear_interval(mac.slots[i]) == linear_interval(mac.slots[i - 1]) + 1)
            continue;
        bool lost_line = false;
        for (size_t l = mac.lines_at[i - 1]; l < mac.lines_at[i]; l++)
            lost_line = lost_line || fx.log.lines[l].find("lost int") != std::string::npos;
        long longest = 0;
        for (size_t k = taken[i - 1] + 1; k <= taken[i]; k++)
            longest = std::max(longest, polls[k] - polls[k - 1]);
        EXPECT_TRUE(lost_line || longest > kLatePollSamples)
            << "indication " << i << ": "
            << linear_interval(mac.slots[i]) - linear_interval(mac.slots[i - 1]) - 1
            << " intervals gone without a lost line; longest poll gap " << longest << " samples";
    }
    // A poll every 2 ms takes an event within a few ms of its window's opening; a host stall
    // makes some late, a task polling several times too slowly most.
    EXPECT_LE(late_events * 4, static_cast<int>(mac.slots.size()))
        << late_events << " of " << mac.slots.size() << " events taken over "
        << kLateEventSamples / kSamplesPerMs << " ms into their window";
    // The tick road did not stall.
    EXPECT_GE(static_cast<long>(ticks), elapsed_slots / 2);
}
