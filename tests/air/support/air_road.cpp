/*
 * Runs the whole gateway stack inside the test process on a simulated board, with devices on a
 * simulated medium and, if asked, app as a child process. Start writes the settings, starts app,
 * sets up the board and the stack, and leaves the clock inside a slot. After that each Step moves
 * a manual clock to the next interval event, runs one pass of the PHY loop and lets the devices
 * answer. In real time the PHY's own thread and a serving thread do this work instead. The
 * remaining methods read the stack's contexts, pools, log and app's output.
 */
#include "air_road.h"

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "air_gateway.h"
#include "child_process.h"
#include "ddc_task.h"
#include "gateway_mac.h"
#include "gateway_rrc.h"
#include "kesagw_run.h"
#include "mac.h"
#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_debug.h"
#include "mw_hooks.h"
#include "mw_log_file.h"
#include "mw_semaphore.h"
#include "mw_shell.h"
#include "mw_thread.h"
#include "net_namespace.h"
#include "pdcp_task.h"
#include "phy_board.h"
#include "phy_global.h"
#include "phy_mutex.h"
#include "phy_time_base.h"
#include "real_phy.h"
#include "rlc.h"
#include "rrc_msg.h"
#include "sim_board.h"
#include "stand_in_board.h"
#include "vorel_start.h"

namespace {

// At 50 us a sample a slot of 1000 samples lasts 50 ms, and the two interval events below fall 5
// ms and 40 ms into it.
constexpr uint64_t kSampleNs = 50000;
constexpr int kSlotSamples = 1000;
// The interval events the loop serves: early in a slot (interval 0) and late (interval 1).
constexpr int kInterval0 = 100;
constexpr int kInterval1 = 800;
// The MAC task configures and starts the PHY once RRC asked: it is not waited for longer.
constexpr int kStartWaitMs = 10000;
// app's start, its console answers and its end.
constexpr int kAppWaitMs = 30000;

// Waits up to ms of host time for done(), polling: whether it held.
bool wait_host(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int i = 0; !done(); i++) {
        // done() is asked once more at the deadline, so a condition that came true during the last
        // sleep still counts.
        if (std::chrono::steady_clock::now() >= end)
            return done();
        // Short waits end within the yields; only a longer one pays for sleeps, which keep it from
        // using up a core.
        if (i < 100)
            sched_yield();
        else
            usleep(50);
    }
    return true;
}

int sample_in_slot() {
    return phy_read_rxtime().sample % kSlotSamples;
}

ManualChipClock& process_clock() {
    // Made once and not destroyed at exit: the chip is given its address, and threads of the stack
    // may still be running then.
    static ManualChipClock* clock = new ManualChipClock();
    return *clock;
}

}  // namespace

std::string air_hex(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%x", v);
    return buf;
}

// Predicts the losses a receiver counts from a 2-bit sequence number, which sees a run of lost
// readings only modulo 4. Five lost in a row before a delivered reading therefore add 1 to the
// loss, and four add nothing. A run at the end adds nothing either, since a gap shows only at the
// next delivery.
AirMeterLoss air_meter_loss(const AirDevice& d, int meter, const std::vector<AirSlotAt>& lost) {
    AirMeterLoss out;
    int run = 0;
    for (const AirReading& r : d.Readings()) {
        if (r.meter != meter)
            continue;
        // A reading sent whole is still not delivered when even one of its slots is among the lost
        // ones.
        bool got = r.complete;
        for (const AirSlotAt& at : r.slots)
            for (const AirSlotAt& l : lost)
                got = got && !(at == l);
        if (!got) {
            run++;
            continue;
        }
        // After three lost readings the next one carries the number of the last delivered one, as
        // 1 follows 1 once 2, 3 and 0 are gone, so it looks like a duplicate. Before any delivery
        // there is no number to repeat, and the same run counts as 3 losses.
        if (run % 4 == 3 && out.delivered > 0)
            out.duplicated++;
        else
            out.loss += run % 4;
        out.delivered++;
        run = 0;
    }
    return out;
}

AirRoad::AirRoad() : clock_(process_clock()) {}

AirRoad::~AirRoad() {
    // The serving thread works on the medium, so it is stopped before the members are destroyed.
    StopServing();
    if (app_ != nullptr && app_->Pid() > 0 && app_->Write("quit\n") == 0)
        app_->WaitExit(kAppWaitMs);
}

void AirRoad::StopServing() {
    if (server_ != nullptr)
        server_->Stop();
}

// These settings, like those of Msg6Setting, are only kept here until Start writes them into the
// configuration; set later, they change nothing in the running stack.
void AirRoad::SystemSetting(const std::string& key, const std::string& value) {
    system_[key] = value;
}

void AirRoad::Msg6Setting(const std::string& key, const std::string& value) {
    msg6_[key] = value;
}

void AirRoad::Rewrite(const std::string& name, const std::map<std::string, std::string>& settings) {
    if (settings.empty())
        return;
    std::ifstream in(run_->Dir() + "/config/" + name);
    std::string text, line;
    while (std::getline(in, line)) {
        // The key must match the text before the first '=' exactly. Other lines are copied as they
        // are, and a key the file has no line for is not added.
        const size_t eq = line.find('=');
        auto it = eq == std::string::npos ? settings.end() : settings.find(line.substr(0, eq));
        text += (it != settings.end() ? it->first + "=" + it->second : line) + "\n";
    }
    run_->WriteConfig(name, text);
}

// Returns "" once the stack runs, otherwise the reason it does not. *skip is true when the
// surroundings rule the test out (the stack already ran in this process, no namespace, no app in
// the build) and false when start-up itself failed.
std::string AirRoad::Start(bool* skip) {
    *skip = true;
    if (is_vorel_main != 0)
        return "the stack runs once per process: run each test on its own";
    std::string why;
    // Entered before app is started and before the stack comes up, so that both find each other in
    // the same namespace.
    if (!enter_own_net_namespace(&why))
        return "no network namespace: " + why;
    *skip = false;
    run_ = std::make_unique<KesagwRun>();
    Rewrite("system.conf", system_);
    Rewrite("msg6.conf", msg6_);
    // app comes first, while this process has no threads to fork beside.
    if (use_app_) {
#ifdef APP_PATH
        if (app_program_.empty())
            app_program_ = APP_PATH;
#endif
        if (app_program_.empty()) {
            *skip = true;
            return "app is not in the build";
        }
        app_ = std::make_unique<ChildProcess>();
        if (app_->Start({app_program_}, run_->Dir(), {}) != 0)
            return "app not started";
        if (!app_->WaitFor("Show Print&Dump Mask", kAppWaitMs))
            return "app gave no prompt: " + app_->Output();
    }
    mw_set_exec_path(run_->Dir().c_str());
    setenv("TOLMEX_SN", "KSGA2012", 1);
    gw_prepare_stand_in_board();
    ModemChip& chip = SimBoard::Instance().Chip();
    chip.SetClock(real_time_ ? nullptr : &clock_);
    chip.SetTraceLimit(0);
    medium_ = std::make_unique<AirMedium>(chip.Air());
    mw_set_log_to_file(true);
    g_is_background = 1;  // no console thread: the test is the operator
    if (VorelMain(0) != VOREL_E_SUCCESS)
        return "start-up failed";
    // From here on the test runs the PHY loop, or in real time the PHY's own thread.
    if (!real_time_)
        RealPhy::Instance()->DestoryThread();
    for (int ms = 0; phy_system_state() != PHY_STATE_STARTED; ms++) {
        if (ms == kStartWaitMs)
            return "the PHY was not started";
        usleep(1000);
    }
    if (real_time_) {
        server_ = std::make_unique<AirServer>(*medium_, on_serving_);
        if (!server_->Start())
            return "the air's serving thread was not made";
        started_ = true;
        return "";
    }
    // The loop's first pass comes inside a slot, between the interval events.
    SettleTasks();
    const int p = sample_in_slot();
    // Brings the clock to sample 500 of a slot: from 100 it moves 400 samples, from 800 it moves
    // 700, into the next slot. The first Advance then stops at interval 1.
    const int to = p <= 500 ? 500 - p : kSlotSamples + 500 - p;
    clock_.AdvanceNs(static_cast<uint64_t>(to) * kSampleNs);
    expect_first_interval(phy_read_rxtime());
    chip.Air().Clear();
    started_ = true;
    return "";
}

// The order matters: the loop must find the clock at the new event, and the devices answer what
// that pass sent, so their bursts are on the air before time moves again.
void AirRoad::Step() {
    Advance();
    LoopPass();
    Answer();
}

// Lets the tasks finish their work in host time while the manual clock stands still. On a timeout
// it counts and reports the case and returns false; Advance goes on regardless, so a stuck task
// slows a run but does not hang it.
bool AirRoad::SettleTasks() {
    MwThreadManager* threads = MwThreadManager::Instance();
    const char* busy = "";
    if (threads->TasksQuiescent(&busy))
        return true;
    if (wait_host([&] { return threads->TasksQuiescent(&busy); }, kSettleMs))
        return true;
    settle_timeouts_++;
    fprintf(stderr,
            "air road: interval %llu: the stack's tasks still busy after %d ms (%s): the clock "
            "moves on\n",
            static_cast<unsigned long long>(intervals_), kSettleMs,
            busy[0] != '\0' ? busy : "work still moving");
    return false;
}

// Between the MAC and RRC: hands every block on to RRC in its own Service, the kept one once
// let go, so that while it waits it is a task of the stack with work in hand.
class RrcRelay : public MwTask {
public:
    explicit RrcRelay(MwTask* rrc) : MwTask(MW_STYLE_QUEUE), rrc_(rrc) {}
    int Service() override {
        MwMsgBlock* mblk = nullptr;
        if (Getq(mblk) < 0 || mblk == nullptr)
            return -1;
        if (mblk->GetMsgID() == MAC_RRC_DEDICATED_CONFIG_RSP) {
            // The exchange disarms the hold, so just the first such answer after Arm waits, until
            // Release or for ms at most. Blocks queued behind it wait too and keep their order.
            const int ms = hold_ms_.exchange(0);
            if (ms > 0)
                release_.TakeTimed(ms);
        }
        if (rrc_->Put(mblk) < 0)
            mblk->Release();
        return 0;
    }
    void Arm(int ms) {
        // Takes back any Release left over from an earlier hold, which would otherwise end the
        // next one at once.
        while (release_.TryTake() == 0) {
        }
        hold_ms_ = ms;
    }
    void Release() { release_.Give(); }

private:
    MwTask* rrc_;
    std::atomic<int> hold_ms_{0};
    MwSemaphore release_;
};

bool AirRoad::HoldRrcAnswer(int ms) {
    Mac* mac = *Mac::Instance();
    MwTask* rrc = *GatewayRrc::Instance();
    if (mac == nullptr || rrc == nullptr)
        return false;
    if (relay_ == nullptr) {
        relay_ = new RrcRelay(rrc);
        // The relay's thread runs before the MAC is pointed at it, so no block lands in a queue
        // nobody serves. The ports are read, changed and set under one lock, which leaves the
        // others as they were.
        if (relay_->CreateThread("rrc_relay", 0x10000, 50, -1) == MW_THREAD_FAIL)
            return false;
        MwLockGuard lock(g_qphy_mutex);
        MacPorts ports = mac->ports();
        ports.rrc_task = relay_;
        mac->SetPorts(ports);
    }
    relay_->Arm(ms);
    return true;
}

void AirRoad::ReleaseRrcAnswer() {
    if (relay_ != nullptr)
        relay_->Release();
}

void AirRoad::Advance() {
    if (wait_for_tasks_)
        SettleTasks();
    const int p = sample_in_slot();
    // The comparisons are strict, so a clock standing on an event moves to the next one: from 100
    // it goes 700 samples to 800, and from 800 it goes 300 to sample 100 of the next slot.
    int to = kSlotSamples + kInterval0 - p;
    if (p < kInterval0)
        to = kInterval0 - p;
    else if (p < kInterval1)
        to = kInterval1 - p;
    clock_.AdvanceNs(static_cast<uint64_t>(to) * kSampleNs);
}

void AirRoad::LoopPass() {
    RealPhy::Instance()->LoopStep();
    // AIR_ROAD_DEBUG set: why a burst did not decode, as the chip model saw it.
    if (getenv("AIR_ROAD_DEBUG") != nullptr) {
        const std::string f = SimBoard::Instance().Chip().LastDecodeFailure();
        // A failure is printed when its text changes, not again at every pass while it stays the
        // same.
        if (f != last_failure_ && !f.empty())
            fprintf(stderr, "interval %llu: decode failure: %s\n",
                    static_cast<unsigned long long>(intervals_), f.c_str());
        last_failure_ = f;
    }
    intervals_++;
}

void AirRoad::Answer() {
    medium_->Serve();
    if (app_ != nullptr)
        app_->ReadAvailable();
}

// done() is asked before each step, so a condition that already holds costs no step, and once more
// after the last of max steps.
bool AirRoad::RunUntil(const std::function<bool()>& done, int max) {
    for (int i = 0; i < max; i++) {
        if (done())
            return true;
        Step();
    }
    return done();
}

bool AirRoad::MacState(uint16_t rnti, uint8_t* state) {
    return air_gateway_mac_state(rnti, state);
}

int AirRoad::MacContexts() {
    return air_gateway_mac_contexts();
}

int AirRoad::RrcContexts() {
    GatewayRrc* rrc = static_cast<GatewayRrc*>(*GatewayRrc::Instance());
    int n = 0;
    // Without an RRC instance the loop does not run and the count is 0.
    for (int rnti = 0; rrc != nullptr && rnti < RRC_MAX_CONTEXT; rnti++)
        n += rrc->GetRrcContext(static_cast<uint16_t>(rnti), 0, __FILE__, __LINE__) != nullptr;
    return n;
}

int AirRoad::RlcContexts() {
    return gRlc != nullptr ? static_cast<int>(gRlc->GetRntiContextCount()) : 0;
}

int AirRoad::PdcpContexts() {
    return gPdcp != nullptr ? static_cast<int>(gPdcp->GetRntiContextCount()) : 0;
}

bool AirRoad::AppConnected() {
    return gDdc != nullptr && gDdc->is_gw_app_connected != 0;
}

int AirRoad::MapMaxDevices() {
    GatewayRrc* rrc = static_cast<GatewayRrc*>(*GatewayRrc::Instance());
    return rrc != nullptr ? static_cast<int>(rrc->resource_map().m_maxDevNum) : 0;
}

std::vector<uint32_t> AirRoad::PoolReport() {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    // Entry 0 is the message block pool, and data block pool t is at entry t + 1.
    std::vector<uint32_t> r{pool->FreeMsgBlocks()};
    for (int t = 0; t < MDB_MAX; t++)
        r.push_back(pool->FreeDataBlocks(t));
    return r;
}

std::vector<uint32_t> AirRoad::MemoryReport() {
    // The error and warning records are left out: their lists fill as the layers meet errors
    // (an ACK that comes after its device was released), up to their bound.
    const MwDebug::Booked records = MwDebug::Instance()->Held();
    std::vector<uint32_t> r;
    for (int a = 0; a < MW_ALLOC_ACCOUNT_NUM; a++) {
        const MwAllocStat s = mw_alloc_stat(static_cast<MwAllocAccountId>(a));
        const bool dynamic = a == MW_ALLOC_DYNAMIC;
        r.push_back(s.alloc_count - s.free_count - (dynamic ? records.blocks : 0));
        r.push_back(s.alloc_size - s.free_size - (dynamic ? records.bytes : 0));
    }
    return r;
}

std::string AirRoad::AppCommand(const std::string& cmd, const std::string& closing) {
    if (app_ == nullptr)
        return "";
    app_->ReadAvailable();
    // The search for closing starts after the output already read, so an earlier answer with the
    // same words cannot end the wait. "" means no app, a failed write or no closing text in time.
    const size_t from = app_->Output().size();
    if (app_->Write(cmd + "\n") != 0 || !app_->WaitFor(closing, kAppWaitMs, from))
        return "";
    return app_->Output().substr(from);
}

bool AirRoad::AppWrite(const std::string& line) {
    return app_ != nullptr && app_->Write(line + "\n") == 0;
}

std::string AirRoad::RunDir() const {
    return run_ != nullptr ? run_->Dir() : std::string();
}

const std::string& AirRoad::AppOutput() {
    // The empty string is static because a reference to it is returned.
    static const std::string none;
    if (app_ == nullptr)
        return none;
    app_->ReadAvailable();
    return app_->Output();
}

bool AirRoad::AppSays(const std::string& text, size_t from) {
    return AppOutput().find(text, from) != std::string::npos;
}

const std::string& AirRoad::Log() {
    log_follow_.Read(&log_);
    return log_;
}

std::string AirRoad::Console(const std::string& line) {
    // The length before the command marks where its answer starts; lines other threads log
    // meanwhile are in the returned text too.
    const size_t from = Log().size();
    MwShell::InputCommandProc(line.c_str());
    return Log().substr(from);
}

bool AirRoad::LogHas(const std::string& text) {
    return Log().find(text) != std::string::npos;
}
