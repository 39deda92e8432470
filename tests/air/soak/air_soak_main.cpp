// air_soak [minutes] [devices] [rounds]: kesagw's layers in real time with simulated devices on
// the chip model's air port, in the air tests' stress cell in metering mode (4 carriers, a map of
// 1,020 devices) with seeded radio faults, for a number of minutes (default 2) and devices
// (default, or 0: the 18 the shipped configuration's map serves in metering mode). Of more
// devices than the gateway's 1,000 RNTIs, those that lose the race are refused and leave.
//
// The stack starts through the program's own start-up on the stand-in board in a network
// namespace of its own, the chip on the host's clock and the PHY on its own thread; the road's
// serving thread lets the devices hear and answer as the slots come. A first round attaches
// every device without faults and releases it again: the equipment ids are then in the device
// history, and the allocation accounts ("mst") are taken as they stand. The soak round attaches
// the same ids again, faults on, keeps them connected (a device the gateway released attaches
// anew) and releases them all at the end. Then the message and data block pools ("mbp", taken
// before the first attach) and the accounts must be back. With rounds 1 the first round is left
// out (a long attach of many devices is then waited for once), and only the pools are compared.
// The devices may take 150 + 3 frames each to attach (at least 300 s; a frame is a second).
//
// In the soak round every registered device sends DDC an AM data SDU on its data bearer every
// few frames (2 s, with more than 100 devices a second for each 50), each numbered by its length
// within the connection; at the end they send nothing more until all have reached DDC (or a while
// has passed). What DDC logs of them must show each once and in order. What a device sent on a
// connection the gateway released and DDC did not take is lost by the release, reported on standard
// error apart from am_sdus_lost.
//
// What the stack prints goes to standard error; standard output gets one line:
//   air soak: minutes=M devices=N intervals_lost=I am_retx=R am_sdus_lost=L sps_lost=S/D
//   rss_kib=A/B kesagw_kib=C/D pools=back attach_s=F/T
// intervals_lost: the PHY's "lost int" lines of the soak round; am_retx: the gateway RLC's AM
// retransmissions in it; am_sdus_lost: AM data SDUs the devices sent on connections the gateway
// kept less those that reached DDC once and in order; sps_lost: DDC's meter loss count / the losses
// the faults made of the readings sent; rss_kib: the process's resident memory when the soak
// round starts and at the end; kesagw_kib: kesagw's own part of it then (less what the devices,
// their serving thread and the soak's records allocated, set aside from the heap; ? where that
// cannot be told apart); each minute line says both, "rss A KiB (kesagw C KiB)"; pools: back or
// LEAK; attach_s: the seconds the first round's attach took (0 without it) and the soak round's.
// With intervals lost a second line says by how much the PHY fell behind the host's clock. The exit
// status is 0 only with am_sdus_lost=0, no data indication DDC logged that matched no SDU awaited
// (a repeat) and pools=back.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "air_road.h"
#include "air_stress_cell.h"
#include "gateway_mac.h"
#include "gateway_rrc.h"
#include "gw_exit.h"
#include "heap_aside.h"
#include "mw_log_file.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "rlc.h"
#include "settled_reading.h"
#include "sim_board.h"
#include "soak_am.h"
#include "soak_limits.h"
#include "soak_log.h"
#include "soak_pools.h"
#include "vorel_app_payload.h"

namespace {

void keep_log(const std::vector<std::string>& files);

// kesagw's own resident KiB, or "?" where it cannot be told apart.
std::string kib_text(const SoakRss& r) {
    return r.kesagw_known ? std::to_string(r.kesagw_kib) : "?";
}

using Clock = std::chrono::steady_clock;

// Radio faults of the soak round: below what releases a device or exhausts the AM
// retransmissions, above what leaves a procedure untried.
AirFaults soak_faults() {
    AirFaults f;
    f.seed = 4242;
    f.dl_miss_pct = 2;
    f.preamble_loss_pct = 10;
    f.ack_loss_pct = 2;
    f.ul_spoil_pct = 3;
    return f;
}

// Frames a connecting device waits for its configuration before it starts again.
constexpr int kM6WaitFrames = 30;
// Meters of each device, reading every SPS period of 90 frames (code 2). A reading is the
// test data's header alone, which the first slot of the meter carries: one spoiled burst loses
// a reading, and a whole one (all its slots) would seldom come through the soak's faults.
constexpr int kMeters = 1;
constexpr int kReadingBytes = 16;
constexpr const char* kSpsPeriodCode = "2";
constexpr int kSpsPeriodFrames = 90;
constexpr int kFramesPerHyperframe = 900;
// The gateway's SPS results said of a device released or whose losses DDC counted otherwise.
constexpr size_t kPeriodsShown = 8;
// Of each record of what a device heard and sent, the last so many are kept: the soak reads
// only the devices' counts, readings and SPS results, and a device runs for hours.
constexpr size_t kDeviceRecords = 64;
// Characters of the chip's UART the chip model keeps.
constexpr size_t kChipUartKept = 4096;
// The devices the shipped configuration's map serves in metering mode: the default count.
constexpr int kShippedMapDevices = 18;
// How long the pools may take to come back once the last context went.
constexpr int kSettleSeconds = 10;
// The soak round's step (the devices take their turns to send spread over the steps between
// two data SDUs of a device, soak_send_seconds).
constexpr int kStepMs = 200;
// How long the SDUs sent may take to reach DDC once the devices stop sending.
constexpr int kDrainSeconds = 60;

uint32_t equipment_id(int i) {
    return 0x6D000100u + static_cast<uint32_t>(i) * 0x00010307u;
}

// The AM retransmissions the gateway's RLC counted since start-up: its 16-bit totals, read
// often enough to follow them across their wrap.
class RetxCount {
public:
    void Poll() {
        const uint16_t now = Read();
        total_ += static_cast<uint16_t>(now - last_);
        last_ = now;
    }
    void Restart() {
        last_ = Read();
        total_ = 0;
    }
    uint64_t Total() const { return total_; }

private:
    static uint16_t Read() {
        if (gRlc == nullptr)
            return 0;
        const rlc_time_line_stat_t& tl = gRlc->tl_stat_rlc;
        return static_cast<uint16_t>(tl.total_tx_srb1.retx_pdu_snd_cnt +
                                     tl.total_tx_drb1.retx_pdu_snd_cnt);
    }
    uint16_t last_ = 0;
    uint64_t total_ = 0;
};

// What the devices sent that the gateway must deliver, against what reached DDC: AM data SDUs,
// and SPS readings (DDC's loss count against the losses the dropped slots make by the 2-bit
// rule). Devices that send neither leave them at 0.
struct DataCount {
    uint64_t am_sent = 0;
    uint64_t am_reached = 0;
    uint64_t sps_derived = 0;

    uint64_t AmLost() const { return am_sent > am_reached ? am_sent - am_reached : 0; }
};

class Soak {
public:
    Soak(int minutes, int devices, int rounds)
        : minutes_(minutes), devices_(devices), rounds_(rounds) {}

    // The soak's line, or "" with why on standard error when it could not run.
    std::string Run(bool* ok);

private:
    // Adds the devices that are missing (fresh ones with the same equipment ids) and waits
    // until every one the RNTIs admit has registered (those past them then leave the cell):
    // false when the time ran out. *seconds: how long it took.
    bool AttachAll(const char* round, double* seconds);
    // A device the gateway released (its MAC context gone) attaches again as a fresh device.
    void ReplaceReleased();
    // Releases every device from the console and waits until no context is left; the devices
    // are then taken off the air.
    bool ReleaseAll(const char* round);
    // Each registered device whose turn it is in this step sends its next data SDU.
    void SendData();
    // Stops the sending and waits until no connection the gateway kept awaits an SDU: false
    // when the time ran out.
    bool Drain();
    // The data bearer counts of a device leaving the air.
    void TakeAmCounts(const AirDevice& d);
    // The bytes a device keeps of what it heard and sent (its records grow with the soak).
    static uint64_t RecordBytes(const AirDevice& d);
    void Poll() {
        HeapAside harness_own;
        log_->Poll();
        retx_.Poll();
        data_.am_sent = am_.SentStayed();
        data_.am_reached = am_.ReachedStayed();
    }
    void Wait(int ms) {
        usleep(static_cast<useconds_t>(ms) * 1000);
        Poll();
    }
    void AddDevice(int i, uint32_t seed);
    // Adds what DDC must have counted lost of device i's readings (the air's lock held). Where
    // DDC's count differs, or the gateway released the device, standard error says what the
    // device sent and which periods the gateway's SPS results marked missed, and why.
    void CountReadings(size_t i, bool released);
    std::string Pools(const SoakPools& mbp, const SoakPools& mst, bool* back);
    // The pools at rest: the reading seen most often over two seconds. A block in flight at
    // one moment (a datagram between the socket and its task) is no part of the stack at rest,
    // and a snapshot of it would read as a block given back at the end.
    SoakPools SettledPools();

    int minutes_;
    int devices_;
    int rounds_;
    uint64_t send_steps_ = 1;
    AirRoad road_;
    std::unique_ptr<SoakLog> log_;
    RetxCount retx_;
    DataCount data_;
    // The equipment id of each device slot, and the seed the next fresh device takes.
    std::vector<uint32_t> ids_;
    uint32_t next_seed_ = 7000;
    std::vector<uint16_t> released_rntis_;
    uint64_t reattached_ = 0;
    // The soak round's releases by the gateway, by cause.
    std::map<std::string, uint64_t> releases_;
    SoakAm am_;
    bool sending_ = false;
    uint64_t step_ = 0;
    // The devices' data bearer entities: PDUs sent again (and polls that timed out), PDUs
    // given up, of the devices gone from the air.
    uint64_t dev_retx_ = 0;
    uint64_t dev_given_up_ = 0;
};

void Soak::AddDevice(int i, uint32_t seed) {
    HeapAside devices_own;
    AirDeviceSettings s;
    s.equipment_id = ids_[static_cast<size_t>(i)];
    s.seed = seed;
    s.m6_wait_frames = kM6WaitFrames;
    s.meters = kMeters;
    s.reading_bytes = kReadingBytes;
    s.records = kDeviceRecords;
    road_.Air().Add(s);
}

void Soak::CountReadings(size_t i, bool released) {
    HeapAside harness_own;
    const AirDevice& d = *road_.Air().Devices()[i];
    log_->Poll();
    for (size_t m = 0; m < d.SpsMeters().size(); m++) {
        const std::vector<AirSlotAt>& lost = road_.Air().SpsSlotsLostBy(i);
        const AirMeterLoss want = air_meter_loss(d, static_cast<int>(m), lost);
        data_.sps_derived += static_cast<uint64_t>(want.loss);
        // Where DDC's count of the meter differs, what the device sent and the air lost.
        const int eb = d.SpsMeters()[m].eb_id;
        const uint64_t ddc = log_->MeterLossesOf(d.Rnti(), eb);
        if (ddc == static_cast<uint64_t>(want.loss) && !released)
            continue;
        std::string readings;
        std::vector<SoakSentReading> sent;
        for (const AirReading& r : d.Readings()) {
            if (r.meter != static_cast<int>(m))
                continue;
            bool air_lost = false;
            for (const AirSlotAt& at : r.slots)
                for (const AirSlotAt& l : lost)
                    air_lost = air_lost || at == l;
            const int frame = r.slots.empty() ? -1 : r.slots.front().frame;
            char word[64];
            snprintf(word, sizeof(word), " %u%s@%d", r.sn,
                     !r.complete ? "i"
                     : air_lost  ? "x"
                                 : "",
                     frame);
            readings += word;
            sent.push_back(SoakSentReading{r.sn, frame,
                                           !r.complete ? SoakSentReading::kCutShort
                                           : air_lost  ? SoakSentReading::kAirLost
                                                       : SoakSentReading::kWhole});
        }
        unsigned missed = 0;
        for (uint32_t bits : d.SpsResults())
            missed += (bits >> (eb - 3)) & 1u;
        fprintf(stderr,
                "air soak: e=0x%x r=0x%x eb=%d: DDC counted %llu readings lost, the air %d; "
                "the gateway's results missed %u of %zu periods; readings (sn, i incomplete, x "
                "lost on the air, @frame):%s\n",
                d.EquipmentId(), d.Rnti(), eb, static_cast<unsigned long long>(ddc), want.loss,
                missed, d.SpsResults().size(), readings.c_str());
        fprintf(stderr,
                "air soak: e=0x%x r=0x%x eb=%d: the gateway's SPS results, the last %zu:%s\n",
                d.EquipmentId(), d.Rnti(), eb, kPeriodsShown,
                log_->SpsPeriods(d.Rnti(), eb, sent, kSpsPeriodFrames, kFramesPerHyperframe,
                                 kPeriodsShown)
                    .c_str());
    }
    log_->ForgetMeters(d.Rnti());
}

bool Soak::AttachAll(const char* round, double* seconds) {
    {
        auto lock = road_.LockAir();
        for (size_t i = road_.Air().Devices().size(); i < ids_.size(); i++)
            AddDevice(static_cast<int>(i), next_seed_++);
    }
    const int n = static_cast<int>(ids_.size());
    const size_t admitted = static_cast<size_t>(soak_admitted(n));
    const int limit = soak_attach_seconds(n);
    const auto started = Clock::now();
    const auto until = started + std::chrono::seconds(limit);
    size_t done = 0;
    while (Clock::now() < until) {
        Wait(200);
        done = 0;
        for (uint32_t id : ids_)
            done += log_->Registered(id) != 0 ? 1u : 0u;
        if (done >= admitted)
            break;
    }
    *seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (done < admitted) {
        fprintf(stderr,
                "air soak: %s: %zu of %zu devices registered in %d s (the limit for %d "
                "devices); the PHY lost %llu intervals of the soak round meanwhile\n",
                round, done, admitted, limit, n,
                static_cast<unsigned long long>(log_->LostIntervals()));
        return false;
    }
    // Those past the RNTIs were refused: they give up, else they would get in as others go.
    auto lock = road_.LockAir();
    for (const auto& d : road_.Air().Devices())
        if (log_->Registered(d->EquipmentId()) == 0)
            d->Leave();
    const size_t refused = ids_.size() - done;
    if (refused == 0)
        fprintf(stderr, "air soak: %s: %zu devices registered in %.0f s, none refused\n", round,
                done, *seconds);
    else
        fprintf(stderr,
                "air soak: %s: %zu devices registered in %.0f s; %zu refused, for the gateway had "
                "no C-RNTI left (it hands out 1000)\n",
                round, done, *seconds, refused);
    return true;
}

void Soak::ReplaceReleased() {
    // The devices registered, read under the air's lock; the MAC asked outside it.
    std::vector<std::pair<size_t, uint16_t>> registered;
    {
        auto lock = road_.LockAir();
        auto& devices = road_.Air().Devices();
        for (size_t i = 0; i < devices.size(); i++) {
            const uint16_t rnti = log_->Registered(devices[i]->EquipmentId());
            if (rnti != 0 && devices[i]->Rnti() == rnti)
                registered.emplace_back(i, rnti);
        }
    }
    for (const auto& r : registered) {
        uint8_t state = 0;
        if (road_.MacState(r.second, &state))
            continue;
        // Gone at the gateway: the device starts over, as a device does after a release.
        const uint32_t id = ids_[r.first];
        HeapAside harness_own;
        log_->Poll();
        std::string cause, why;
        if (!log_->ReleaseCause(r.second, &cause, &why))
            cause = why = "no release logged by RRC";
        releases_[cause]++;
        fprintf(stderr,
                "air soak: e=0x%x r=0x%x released by the gateway (%s: %s): attaches again\n", id,
                r.second, cause.c_str(), why.c_str());
        log_->ForgetRelease(r.second);
        log_->Forget(id);
        am_.Released(r.second);
        auto lock = road_.LockAir();
        TakeAmCounts(*road_.Air().Devices()[r.first]);
        CountReadings(r.first, true);
        road_.Air().Devices()[r.first].reset();
        AddDevice(static_cast<int>(r.first), next_seed_++);
        road_.Air().Devices()[r.first] = std::move(road_.Air().Devices().back());
        road_.Air().Devices().pop_back();
        reattached_++;
    }
}

bool Soak::ReleaseAll(const char* round) {
    // Every device registered is released from the console, also one that registers only while
    // the others go (it had been released by the gateway and came back meanwhile).
    std::set<uint16_t> rntis;
    auto release_registered = [&] {
        for (uint32_t id : ids_) {
            const uint16_t r = log_->Registered(id);
            if (r == 0 || !rntis.insert(r).second)
                continue;
            char line[32];
            snprintf(line, sizeof(line), "rel %x 2", r);
            MwShell::InputCommandProc(line);
        }
    };
    release_registered();
    GatewayRrc* rrc = static_cast<GatewayRrc*>(*GatewayRrc::Instance());
    const auto until =
        Clock::now() + std::chrono::seconds(soak_release_seconds(static_cast<int>(ids_.size())));
    bool empty = false;
    while (!empty && Clock::now() < until) {
        Wait(200);
        release_registered();
        empty = road_.MacContexts() == 0;
        for (uint16_t r : rntis)
            empty = empty && (rrc == nullptr || !rrc->IsPresentRrcContext(r));
    }
    {
        HeapAside harness_own;
        auto lock = road_.LockAir();
        for (const auto& d : road_.Air().Devices())
            TakeAmCounts(*d);
        road_.Air().Devices().clear();
        for (uint32_t id : ids_)
            log_->Forget(id);
    }
    fprintf(stderr, "air soak: %s: %zu devices released%s\n", round, rntis.size(),
            empty ? "" : ", but contexts are left");
    return empty;
}

void Soak::TakeAmCounts(const AirDevice& d) {
    dev_retx_ += d.Drb().Retransmissions() + d.Drb().PollTimeouts();
    dev_given_up_ += d.Drb().GivenUp();
}

uint64_t Soak::RecordBytes(const AirDevice& d) {
    uint64_t n = d.Answers().capacity() * sizeof(int);
    n += d.Downlink().capacity() * sizeof(AirDownlinkPdu);
    for (const AirDownlinkPdu& p : d.Downlink())
        n += p.bytes.capacity();
    n += d.Uplink().capacity() * sizeof(AirUplinkBlock);
    for (const AirUplinkBlock& b : d.Uplink())
        n += b.bytes.capacity();
    n += d.Sdus().capacity() * sizeof(AirSdu);
    for (const AirSdu& u : d.Sdus())
        n += u.bytes.capacity();
    n += d.SignallingReceived().capacity() * sizeof(std::vector<uint8_t>);
    for (const std::vector<uint8_t>& m : d.SignallingReceived())
        n += m.capacity();
    n += d.DdcReceived().capacity() * sizeof(AirData);
    for (const AirData& a : d.DdcReceived())
        n += a.payload.capacity();
    return n;
}

void Soak::SendData() {
    step_++;
    if (!sending_)
        return;
    HeapAside harness_own;
    auto lock = road_.LockAir();
    auto& devices = road_.Air().Devices();
    for (size_t i = 0; i < devices.size(); i++) {
        if ((step_ + i) % send_steps_ != 0)
            continue;
        AirDevice& d = *devices[i];
        const uint16_t rnti = d.Rnti();
        if (rnti == 0 || log_->Registered(d.EquipmentId()) != rnti)
            continue;
        const uint64_t k = am_.Sent(rnti);
        const uint16_t len = SoakAm::PayloadLength(k);
        std::vector<uint8_t> payload(len);
        app_make_dummy_payload(payload.data(), len, static_cast<uint8_t>(k), 1, 0, 0, 0,
                               static_cast<uint16_t>(k), 0);
        d.SendDdcData(payload);
    }
}

bool Soak::Drain() {
    sending_ = false;
    const auto until = Clock::now() + std::chrono::seconds(kDrainSeconds);
    auto check = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < until) {
        Wait(kStepMs);
        if (am_.AllReached())
            return true;
        if (Clock::now() >= check) {
            check += std::chrono::seconds(1);
            ReplaceReleased();
        }
    }
    fprintf(stderr, "air soak: not every data SDU reached DDC %d s after the last was sent\n",
            kDrainSeconds);
    return false;
}

SoakPools Soak::SettledPools() {
    std::vector<std::vector<uint32_t>> mbps;
    std::vector<std::vector<uint32_t>> msts;
    for (int i = 0; i < 8; i++) {
        if (i > 0)
            Wait(250);
        const SoakPools p = SoakPools::Take();
        mbps.push_back(p.mbp);
        msts.push_back(p.mst);
    }
    SoakPools settled;
    settled.mbp = settled_reading(mbps, true);
    settled.mst = settled_reading(msts, false);
    return settled;
}

std::string Soak::Pools(const SoakPools& mbp, const SoakPools& mst, bool* back) {
    std::string why;
    for (int i = 0; i <= kSettleSeconds * 4; i++) {
        const SoakPools now = SoakPools::Take();
        why = SoakPools::MbpChange(mbp, now);
        const std::string m = SoakPools::MstChange(mst, now);
        if (!m.empty())
            why += (why.empty() ? "" : " ") + m;
        if (why.empty())
            break;
        Wait(250);
    }
    *back = why.empty();
    return why;
}

std::string Soak::Run(bool* ok) {
    *ok = false;
    air_stress_cell(road_, AirStressMode::kMetering);
    road_.Msg6Setting("sps_period", kSpsPeriodCode);
    // What the devices allocate as they hear and answer is not kesagw's.
    road_.RealTime([] { heap_aside_thread(); });
    bool skip = false;
    const std::string why = road_.Start(&skip);
    if (!why.empty()) {
        fprintf(stderr, "air soak: %s%s\n", skip ? "cannot run here: " : "start-up: ", why.c_str());
        return "";
    }
    // The chip model keeps little of what the PHY writes to its UART: its text (the PHY's power
    // reports, a line a random access and a scheduling request) is no part of kesagw's memory, and
    // would grow the figure for half an hour before its bound.
    SimBoard::Instance().Chip().SetUartKept(kChipUartKept);
    char name[512];
    if (mw_log_file_name(name, sizeof(name)) != 0) {
        fprintf(stderr, "air soak: the stack keeps no log file\n");
        return "";
    }
    {
        HeapAside harness_own;
        log_ = std::make_unique<SoakLog>();
        log_->Follow(&am_);
    }
    // DDC logs every data indication from PDCP; RRC prints why it releases a device (the
    // silent-device check under TST, its timers under TMR) before the release (PRO), and DDC's
    // notices of SPS data and the periods its results mark missed (SPS).
    MwPrintMask::SetPrintMask(MW_BLK_DDC, "ULD", 1);
    for (const char* mask : {"TST", "TMR", "PRO", "SPS"})
        MwPrintMask::SetPrintMask(MW_BLK_RRC, mask, 1);
    if (!AirRoad::RunAsAir())
        fprintf(stderr, "air soak: the soak's thread runs in the ordinary class\n");
    GatewayRrc* rrc = static_cast<GatewayRrc*>(*GatewayRrc::Instance());
    const int most = rrc != nullptr ? static_cast<int>(rrc->resource_map().get_MaxDev_num()) : 0;
    const int n = devices_ > 0 ? devices_ : kShippedMapDevices;
    fprintf(stderr,
            "air soak: %d devices for %d minutes, in metering mode, in the stress cell, whose map "
            "serves %d (the shipped configuration's serves %d; the default count)\n",
            n, minutes_, most, kShippedMapDevices);
    if (n <= 0)
        return "";
    for (int i = 0; i < n; i++)
        ids_.push_back(equipment_id(i));
    send_steps_ = static_cast<uint64_t>(soak_send_seconds(n) * 1000 / kStepMs);

    const SoakPools before = SettledPools();
    double first_s = 0;
    if (rounds_ > 1) {
        if (!AttachAll("first round", &first_s) || !ReleaseAll("first round"))
            return "";
        Wait(1000);
    } else {
        fprintf(stderr,
                "air soak: one round: the allocation accounts are not compared (the device "
                "history takes every equipment id)\n");
    }
    const SoakPools after_first = SettledPools();

    // The soak round.
    const SoakRss rss_a = SoakRss::Take();
    {
        auto lock = road_.LockAir();
        road_.Air().SetFaults(soak_faults());
    }
    log_->StartCounting();
    retx_.Restart();
    dev_retx_ = 0;
    dev_given_up_ = 0;
    double soak_s = 0;
    const auto round_started = Clock::now();
    if (!AttachAll("soak round", &soak_s))
        return "";
    const auto end = Clock::now() + std::chrono::minutes(minutes_);
    auto report = Clock::now() + std::chrono::seconds(60);
    auto check = Clock::now() + std::chrono::seconds(1);
    sending_ = true;
    while (Clock::now() < end) {
        Wait(kStepMs);
        SendData();
        if (Clock::now() >= check) {
            check += std::chrono::seconds(1);
            ReplaceReleased();
        }
        if (Clock::now() >= report) {
            report += std::chrono::seconds(60);
            fprintf(stderr,
                    "air soak: lost intervals %llu, AM retransmissions %llu, "
                    "devices attached again %llu, data SDUs sent %llu reached %llu, %s\n",
                    static_cast<unsigned long long>(log_->LostIntervals()),
                    static_cast<unsigned long long>(retx_.Total()),
                    static_cast<unsigned long long>(reattached_),
                    static_cast<unsigned long long>(am_.SdusSent()),
                    static_cast<unsigned long long>(am_.SdusReached()),
                    SoakRss::Take().Text().c_str());
        }
    }
    Drain();
    {
        HeapAside harness_own;
        auto lock = road_.LockAir();
        uint64_t records = 0;
        for (const auto& d : road_.Air().Devices())
            records += RecordBytes(*d);
        fprintf(stderr, "air soak: the devices keep %llu KiB of what they heard and sent\n",
                static_cast<unsigned long long>(records / 1024));
        const AirMedium& air = road_.Air();
        fprintf(stderr,
                "air soak: faults: slots missed %llu, preambles lost %llu, ACK/NACKs lost %llu, "
                "bursts spoiled %llu; devices attached again %llu\n",
                static_cast<unsigned long long>(air.SlotsMissed()),
                static_cast<unsigned long long>(air.PreamblesLost()),
                static_cast<unsigned long long>(air.AcksLost()),
                static_cast<unsigned long long>(air.BurstsSpoiled()),
                static_cast<unsigned long long>(reattached_));
        for (size_t i = 0; i < road_.Air().Devices().size(); i++)
            CountReadings(i, false);
        std::string causes;
        for (const auto& c : releases_)
            causes += "; " + std::to_string(c.second) + " " + c.first;
        fprintf(stderr, "air soak: the gateway released %llu devices%s\n",
                static_cast<unsigned long long>(reattached_), causes.c_str());
    }
    const bool released = ReleaseAll("soak round");
    Poll();
    fprintf(stderr,
            "air soak: data SDUs sent %llu, reached DDC in order %llu; on the connections kept "
            "%llu lost (%llu by a later one first), %llu unexpected at DDC; %llu connections "
            "released by the gateway took %llu; the devices sent %llu PDUs again and gave up "
            "%llu\n",
            static_cast<unsigned long long>(am_.SdusSent()),
            static_cast<unsigned long long>(am_.SdusReached()),
            static_cast<unsigned long long>(am_.LostConnected()),
            static_cast<unsigned long long>(am_.OutOfOrder()),
            static_cast<unsigned long long>(am_.Unexpected()),
            static_cast<unsigned long long>(am_.Releases()),
            static_cast<unsigned long long>(am_.LostByRelease()),
            static_cast<unsigned long long>(dev_retx_),
            static_cast<unsigned long long>(dev_given_up_));
    const double round_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - round_started).count();
    bool back = false;
    const std::string change = Pools(before, rounds_ > 1 ? after_first : SoakPools(), &back);
    if (!back)
        fprintf(stderr, "air soak: pools differ: %s\n", change.c_str());
    const SoakRss rss_b = SoakRss::Take();
    Poll();
    keep_log(log_->Files());

    char line[768];
    int at = snprintf(
        line, sizeof(line),
        "air soak: minutes=%d devices=%d intervals_lost=%llu am_retx=%llu am_sdus_lost=%llu "
        "sps_lost=%llu/%llu rss_kib=%llu/%llu kesagw_kib=%s/%s pools=%s attach_s=%.0f/%.0f",
        minutes_, n, static_cast<unsigned long long>(log_->LostIntervals()),
        static_cast<unsigned long long>(retx_.Total()),
        static_cast<unsigned long long>(data_.AmLost()),
        static_cast<unsigned long long>(log_->MeterLosses()),
        static_cast<unsigned long long>(data_.sps_derived),
        static_cast<unsigned long long>(rss_a.kib), static_cast<unsigned long long>(rss_b.kib),
        kib_text(rss_a).c_str(), kib_text(rss_b).c_str(), back && released ? "back" : "LEAK",
        first_s, soak_s);
    // The PHY behind the host's clock: say so, and by how much.
    const uint64_t lost = log_->LostIntervals();
    if (lost > 0 && at > 0 && static_cast<size_t>(at) < sizeof(line)) {
        const double intervals = round_ms * AirRoad::kIntervalsPerFrame / 1000;  // a frame a second
        snprintf(line + at, sizeof(line) - static_cast<size_t>(at),
                 "\nair soak: not in real time: the PHY lost %llu of %.0f intervals (%.3f%%) "
                 "in the soak round of %.0f s",
                 static_cast<unsigned long long>(lost), intervals,
                 intervals > 0 ? 100.0 * static_cast<double>(lost) / intervals : 0.0,
                 round_ms / 1000);
    }
    *ok = data_.AmLost() == 0 && am_.Unexpected() == 0 && back && released;
    return line;
}

// AIR_SOAK_LOG set: the gateway's log is copied there, its daily files one after the other (the
// run directory goes at the end).
void keep_log(const std::vector<std::string>& files) {
    const char* to = getenv("AIR_SOAK_LOG");
    if (to == nullptr || *to == '\0')
        return;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    for (const std::string& name : files) {
        std::ifstream in(name, std::ios::binary);
        if (in.peek() != std::ifstream::traits_type::eof())
            out << in.rdbuf();
    }
    if (!out)
        fprintf(stderr, "air soak: the log could not be kept in %s\n", to);
}

int number(const char* text, int fallback) {
    if (text == nullptr)
        return fallback;
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 100000)
        return -1;
    return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = number(argc > 1 ? argv[1] : nullptr, 2);
    const int devices = number(argc > 2 ? argv[2] : nullptr, 0);
    const int rounds = number(argc > 3 ? argv[3] : nullptr, 2);
    if (minutes < 0 || devices < 0 || rounds < 1 || rounds > 2 || argc > 4) {
        fprintf(stderr, "usage: air_soak [minutes] [devices] [rounds: 1 or 2]\n");
        return 2;
    }
    // The line keeps standard output; the stack's console moves to standard error.
    fflush(stdout);
    FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    if (report == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        perror("air_soak: standard output");
        return 1;
    }
    bool ok = false;
    std::string line;
    {
        Soak soak(minutes, devices, rounds);
        line = soak.Run(&ok);
    }
    if (!line.empty())
        fprintf(report, "%s\n", line.c_str());
    fclose(report);
    // kesagw's threads run to the end: it ends as kesagw does, the run directory gone.
    gw_exit(ok ? 0 : 1);
}
