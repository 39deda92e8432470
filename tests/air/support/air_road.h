// kesagw's layers in the test's process, started by the program's own start-up on the stand-in
// board (a run directory with the default configuration, in a network namespace of its own,
// logging to its log file),
// with simulated devices on the chip model's air port. The chip runs on a manual clock, and the
// test is the PHY loop: the PHY's thread is stopped once the stack is up, and each Step moves
// the clock to the next interval event, runs one pass of the loop body on it and lets the
// devices hear the slots sent and answer. No interval is lost however slow the host; the other
// tasks run on their own threads as in the program.
//
// With UseApp, app runs beside the stack as a process of its own in the road's network
// namespace, started before the stack (in the run directory: its per-device files land there),
// speaking the UDP link with the stack over loopback; its console is the test's, and it is told
// to quit at the road's end.
//
// The stack runs once per process and its threads to the process's end: one road per test
// executable run (ctest runs each test of an executable on its own).
//
// In real time (RealTime before Start) the chip runs on the host's monotonic clock, kesagw's own
// PHY thread runs the loop, and the air's serving thread (AirServer) serves the devices as the
// slots come: it reads the air port every millisecond and lets the devices hear and answer, as
// kesagw's own devices on the stand-in board do. Intervals can then
// be lost as on the board; Step and RunUntil are not for this mode, and the air is touched only
// under LockAir.
//
// On the manual clock the host's speed never matters: before the clock moves, the road waits
// until every task of the stack is quiescent (its queue empty, no Service running, every tick
// given to the timer service walked), so whatever the last interval set off is handled before
// the next, as on the board, where the tasks answer within a slot. The wait is bounded: after
// kSettleMs of host time it is logged and the clock moves anyway.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "air_medium.h"
#include "air_server.h"
#include "chip_clock.h"
#include "gateway_log_follow.h"

// v in the log's hexadecimal form ("0x1f").
std::string air_hex(uint32_t v);

// What DDC's counts of a meter must be for the readings its device sent, with lost the slots
// in which the air lost SPS transmissions of the device: a reading arrives when all of it was
// sent and none of its slots was lost. Each run of k readings lost before one that arrives
// skips k sequence numbers, counted modulo 4; a run that brings the number round to the last
// one received (k mod 4 = 3) is a duplicate, but not before the first reading received, which
// DDC expects to carry 0. A run at the end is not counted yet.
struct AirMeterLoss {
    int delivered = 0;
    int loss = 0;
    int duplicated = 0;
};
AirMeterLoss air_meter_loss(const AirDevice& d, int meter, const std::vector<AirSlotAt>& lost);

class ChildProcess;
class KesagwRun;
class RrcRelay;

class AirRoad {
public:
    // The interval events of a frame: two in each of its 20 slots.
    static constexpr int kIntervalsPerFrame = 40;
    // The longest wait for the stack's tasks before the clock moves (host time).
    static constexpr int kSettleMs = 5000;

    AirRoad();
    ~AirRoad();
    AirRoad(const AirRoad&) = delete;
    AirRoad& operator=(const AirRoad&) = delete;

    // app is started as a process beside the stack (call before Start): the app of this build,
    // or program.
    void UseApp() { use_app_ = true; }
    void UseApp(const std::string& program) {
        use_app_ = true;
        app_program_ = program;
    }
    // A line key=value of system.conf, or of msg6.conf (the default connection configuration),
    // replaced before Start (the default configuration else).
    void SystemSetting(const std::string& key, const std::string& value);
    void Msg6Setting(const std::string& key, const std::string& value);
    // Starts the stack: "" when it runs with its PHY started, else why not; *skip is set when
    // this process cannot run it at all (it ran already, or no network namespace of its own).
    std::string Start(bool* skip);
    // Whether Start brought the stack up: before that, or after a failed start, the devices and
    // the layers' contexts are not there to be read.
    bool Started() const { return started_; }
    // Real time from Start on (see above); on_serving, when given, runs first on the serving
    // thread (the soak sets aside from the heap what the devices allocate there).
    void RealTime(std::function<void()> on_serving = {}) {
        real_time_ = true;
        on_serving_ = std::move(on_serving);
    }
    bool IsRealTime() const { return real_time_; }
    // The lock under which the serving thread lets the devices hear and answer: held, the air
    // and its devices can be read and changed from any thread.
    std::unique_lock<std::mutex> LockAir() {
        return server_ != nullptr ? server_->Lock() : std::unique_lock<std::mutex>(air_lock_);
    }
    // Puts the calling thread into the real-time class the serving thread runs in, below the
    // PHY's: a thread that reads the stack (MacState, MacContexts) while the PHY runs on its own
    // then holds none of its locks while the host's ordinary processes run. false when the
    // host refuses.
    static bool RunAsAir() { return air_run_as_air(); }
    // Ends the serving thread (the devices hear nothing from then on); also done when the road
    // goes.
    void StopServing();
    // One interval: the clock to the next interval event, one loop pass, the devices' answers.
    void Step();
    // A Step's three parts, for timing them apart, called in this order.
    void Advance();
    void LoopPass();
    void Answer();
    // Steps until done() holds or max intervals passed: true when it held.
    bool RunUntil(const std::function<bool()>& done, int max);
    // Whether Advance waits for the stack's tasks (on by default): off, the clock moves at the
    // host's speed, however far behind the tasks are.
    void WaitForTasks(bool on) { wait_for_tasks_ = on; }
    // Waits until every task of the stack is quiescent, at most kSettleMs: false (logged) when
    // the bound was hit.
    bool SettleTasks();
    // The MAC's answers reach the gateway's RRC through a task of the road from here on, which
    // keeps the next answer to RRC's dedicated configuration of a device, as a starved RRC
    // thread would: RRC serves it (and sends the device its configuration, M6) only after
    // ReleaseRrcAnswer or ms of host time. false when the MAC could not be wired so.
    bool HoldRrcAnswer(int ms);
    // Lets the kept answer go (at once when none is kept).
    void ReleaseRrcAnswer();
    // Waits of the clock that hit kSettleMs.
    int SettleTimeouts() const { return settle_timeouts_; }

    AirMedium& Air() { return *medium_; }
    // The stack's log (its log file, on from the start): whether it holds text.
    bool LogHas(const std::string& text);
    const std::string& Log();
    // Runs a line on kesagw's console, in this thread: what the log took meanwhile.
    std::string Console(const std::string& line);
    uint64_t Intervals() const { return intervals_; }

    // Whether the gateway's MAC holds a context for rnti, and its MAC state.
    bool MacState(uint16_t rnti, uint8_t* state);
    // The contexts the gateway's MAC holds.
    int MacContexts();
    // The contexts the gateway's RRC, RLC and PDCP hold.
    int RrcContexts();
    int RlcContexts();
    int PdcpContexts();
    // Whether DDC has taken app's answer to its capability set-up (the link's echo timer runs).
    bool AppConnected();
    // The devices the resource map serves at most (its report's max_dev).
    int MapMaxDevices();
    // The middleware's pool report ("mbp"): free message blocks, then the free blocks of each
    // data-block pool.
    static std::vector<uint32_t> PoolReport();
    // The memory report ("mst"): the blocks and bytes each booked account holds, less the
    // middleware's bounded lists of error and warning records.
    static std::vector<uint32_t> MemoryReport();

    // app's console: the output of a command up to the text that closes it ("" when it did
    // not come within a while).
    std::string AppCommand(const std::string& cmd, const std::string& closing);
    // A line to app's console, its output not waited for: false when it could not be written.
    bool AppWrite(const std::string& line);
    // Everything app wrote so far.
    const std::string& AppOutput();
    // The run directory: the stack's configuration and log, app's per-device files.
    std::string RunDir() const;
    // Whether app wrote text (from offset from of its output on).
    bool AppSays(const std::string& text, size_t from = 0);

private:
    // The chip's clock: the stack's threads read it until the process ends.
    ManualChipClock& clock_;
    std::string log_;
    GatewayLogFollow log_follow_;
    // Writes the run directory's config/name with the lines of settings replaced.
    void Rewrite(const std::string& name, const std::map<std::string, std::string>& settings);

    std::map<std::string, std::string> system_;
    std::map<std::string, std::string> msg6_;
    std::string last_failure_;
    std::unique_ptr<KesagwRun> run_;
    // Left running to the process's end with the stack, which may still send through it.
    RrcRelay* relay_ = nullptr;
    std::unique_ptr<AirMedium> medium_;
    bool use_app_ = false;
    std::string app_program_;
    bool started_ = false;
    std::unique_ptr<ChildProcess> app_;
    uint64_t intervals_ = 0;
    bool real_time_ = false;
    std::function<void()> on_serving_;
    bool wait_for_tasks_ = true;
    int settle_timeouts_ = 0;
    // The air's lock before the serving thread is made (and on the manual clock).
    std::mutex air_lock_;
    std::unique_ptr<AirServer> server_;
};
