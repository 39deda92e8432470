/*
 * Keeps a table of simulated devices going against the gateway and lets a console command change
 * it. Members enter through Add, straight from a command or when Arrive lets in those held back.
 * From then on Pass, run by the upkeep thread, compares each device's C-RNTI with what the gateway
 * holds and moves the member on: connected, refused and waiting, attached anew, or leaving. The
 * table, the devices and the hold are shared under the server's lock; messages are gathered under
 * it and printed once it is released.
 */
#include "air_stand_in.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <system_error>

#include "air_gateway.h"
#include "ddc_task.h"
#include "gateway_system_db.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "sim_board.h"
#include "vorel_app_payload.h"

namespace {

// Frames a connecting device waits for its configuration before it starts again.
constexpr int kM6WaitFrames = 30;
// A meter's reading: the test data's header alone, which its first SPS slot carries.
constexpr int kReadingBytes = 16;
// The cause of a release request that asks for the release itself.
constexpr uint8_t kReleaseCause = 2;

const char kUsage[] = "usage: sim_dev [add [N] | del [N]] (N decimal, default 1)\n";

// A decimal count from 0 to max: true and *out, or false.
bool count_of(const char* s, int max, int* out) {
    // strtol itself would take leading blanks and a sign, so " 5", "+5" and "-5" are turned away
    // here. No negative value can follow, which is why only max is tested below.
    if (s == nullptr || *s < '0' || *s > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// More devices than the gateway's resource map serves: said once, as they come, with what
// becomes of the rest.
void say_past_the_map(int devices, bool metering) {
    const int served = air_gateway_devices_served();
    // Silent too when the gateway gives no positive number of devices, as there is then nothing to
    // compare with.
    if (served <= 0 || devices <= served)
        return;
    mw_printf(
        "sim_dev] the gateway's resource map serves %d %s devices at once: the other %d are "
        "refused until one leaves (the gateway says so once for each), and each tries again "
        "later, waiting longer each time (%d s, then twice as long, at most %d s)\n",
        served, metering ? "metering" : "IoT", devices - served, AirStandIn::kRefusedFirstSeconds,
        AirStandIn::kRefusedMostSeconds);
}

void sim_dev_cmd(void* object, int argc, char** argv) {
    static_cast<AirStandIn*>(object)->Command(argc, argv);
}

}  // namespace

// Doubles from the first wait up to the cap: 15, 30, 60, 120 and 240 s for n from 1 to 5, and 240
// s from there on. The loop ends once the cap is reached, so a large n cannot overflow wait.
int AirStandIn::RefusedWaitSeconds(int n) {
    int wait = kRefusedFirstSeconds;
    for (int i = 1; i < n && wait < kRefusedMostSeconds; i++)
        wait *= 2;
    return wait < kRefusedMostSeconds ? wait : kRefusedMostSeconds;
}

uint32_t AirStandIn::EquipmentId(int i) {
    // The step is odd, so no two values of i share an id, even where the 32-bit sum wraps. Device
    // 1 gets 0x5D010407.
    return 0x5D000100u + static_cast<uint32_t>(i) * 0x00010307u;
}

AirStandIn::AirStandIn(AirPort& port, int meters, HeldBy held)
    : meters_(meters), held_(std::move(held)), medium_(port), server_(medium_) {
    // A caller's own held replaces the gateway's MAC altogether; without one, a C-RNTI counts as
    // held when air_gateway_mac_state finds it.
    if (!held_)
        held_ = [](uint16_t rnti) {
            uint8_t state = 0;
            return air_gateway_mac_state(rnti, &state);
        };
}

// The upkeep thread goes first, since its passes use the server's lock and the medium. Both
// threads have ended before the members they work on are destroyed.
AirStandIn::~AirStandIn() {
    running_ = false;
    if (upkeep_.joinable())
        upkeep_.join();
    server_.Stop();
}

// The threads are made on the first call only; while they run, a further call just adds n devices.
// That is how "sim_dev add" works both on an idle board and on one with devices already.
bool AirStandIn::Start(int n) {
    if (!running_) {
        // Set before the thread is made: Upkeep tests it at once and would return if it were still
        // false.
        running_ = true;
        try {
            upkeep_ = std::thread([this] { Upkeep(); });
        } catch (const std::system_error&) {
            running_ = false;
            fprintf(stderr, "sim_dev] the devices' upkeep thread was not made\n");
            return false;
        }
        if (!server_.Start()) {
            fprintf(stderr, "sim_dev] the air's serving thread was not made\n");
            return false;
        }
    }
    Add(n);
    return true;
}

void AirStandIn::RegisterCommand() {
    // The console may run lines already: the table changes under the command-line mutex.
    MwLockGuard lock(mw_cmd_line_mutex());
    MwShell::Instance()->RegisterCommand(this, sim_dev_cmd, "sim_dev",
                                         "sim_dev [add [N] | del [N]] (devices on the air)");
}

int AirStandIn::Command(int argc, char** argv) {
    const char* what = (argv != nullptr && argc > 0) ? argv[0] : nullptr;
    int n = 1;
    if (what == nullptr) {
        Show();
        return 0;
    }
    // A count that does not parse, or a third word, falls through to the usage without changing
    // the table.
    if (argc <= 2 && (argc < 2 || count_of(argv[1], kMaxDevices, &n))) {
        if (strcmp(what, "add") == 0) {
            if (!Start(n))
                return -1;
            const int devices = Devices();
            mw_printf("sim_dev] %d devices on the air\n", devices);
            // Said only by the add that crosses the limit. With 10 served, going from 8 to 12
            // devices prints it (12 - 4 is not above 10), and one more device does not (13 - 1
            // is).
            if (devices - n <= air_gateway_devices_served())
                say_past_the_map(devices, meters_ > 0);
            return 0;
        }
        if (strcmp(what, "del") == 0) {
            Remove(n);
            return 0;
        }
    }
    mw_printf("%s", kUsage);
    return -1;
}

// Swaps the member's device for a new one with the same equipment id and the next seed, so its
// random draws differ from the last attempt's. What belongs to one attach is reset; refusals
// stays, so that the waits keep growing until the device connects.
void AirStandIn::Fresh(Member& m) {
    if (m.device != nullptr)
        medium_.Remove(m.device);
    AirDeviceSettings s;
    s.equipment_id = m.equipment_id;
    s.seed = next_seed_++;
    s.m6_wait_frames = kM6WaitFrames;
    s.meters = meters_;
    s.reading_bytes = meters_ > 0 ? kReadingBytes : 0;
    m.device = &medium_.Add(s);
    m.seen_rnti = 0;
    m.connected = false;
    m.was_connected = false;
    m.data_sent = 0;
    m.attaches++;
}

// A second call replaces the count, the condition and the deadline of the first; it does not add
// to them.
void AirStandIn::Hold(int n, Ready ready, Clock::duration most) {
    auto lock = server_.Lock();
    held_back_ = n;
    ready_ = std::move(ready);
    held_until_ = Clock::now() + most;
}

// Called on every upkeep pass. The count is taken and set to zero under the lock, so the devices
// held back come only once.
int AirStandIn::Arrive(Clock::time_point now) {
    int n = 0;
    bool waited_out = false;
    {
        auto lock = server_.Lock();
        if (held_back_ == 0)
            return 0;
        // ready_ runs with the air's lock held, so it must not take that lock itself. When it
        // holds, the devices come without the "not in time" line, even if the deadline has passed
        // as well.
        const bool ready = ready_ && ready_();
        if (!ready && now < held_until_)
            return 0;
        waited_out = !ready;
        n = held_back_;
        held_back_ = 0;
    }
    // Outside the block above because Add takes the same lock, and a std::mutex cannot be locked
    // twice by one thread.
    Add(n);
    const char* kind = meters_ > 0 ? "metering" : "IoT";
    if (waited_out)
        mw_printf(
            "sim_dev] DDC is not linked with app in time: %d %s devices on the stand-in "
            "board's air without it\n",
            n, kind);
    else
        mw_printf("sim_dev] %d %s devices on the stand-in board's air\n", n, kind);
    return n;
}

void AirStandIn::Add(int n) {
    auto lock = server_.Lock();
    // Stops without a word at kMaxDevices. made_ only ever grows, so the id of a device that left
    // is not given out again.
    for (int i = 0; i < n && static_cast<int>(members_.size()) < kMaxDevices; i++) {
        Member m;
        m.equipment_id = EquipmentId(made_++);
        Fresh(m);
        members_.push_back(m);
    }
}

void AirStandIn::Remove(int n) {
    std::string text;
    {
        auto lock = server_.Lock();
        // From the back, so that erasing a member does not move those still to be visited.
        for (size_t i = members_.size(); i > 0 && n > 0; i--) {
            Member& m = members_[i - 1];
            // Already asked and not counted again: a second "del 1" takes the next device before
            // it.
            if (m.leaving)
                continue;
            n--;
            // Refused and waiting off the air: there is no device to ask for a release, so the
            // member just goes.
            if (m.device == nullptr) {
                char off[80];
                snprintf(off, sizeof(off), "sim_dev] e=0x%x leaves the air\n", m.equipment_id);
                text += off;
                members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i - 1));
                continue;
            }
            const uint16_t rnti = m.device->Rnti();
            char line[96];
            // A release is worth asking for only when the gateway was seen holding this very
            // C-RNTI. In the other cases, or when the request cannot be sent, no answer is waited
            // for and the device leaves at once.
            if (rnti != 0 && m.seen_rnti == rnti && m.device->SendReleaseRequest(kReleaseCause)) {
                m.leaving = true;
                m.leave_by = Clock::now() + std::chrono::seconds(kLeaveSeconds);
                snprintf(line, sizeof(line), "sim_dev] e=0x%x r=0x%x asks for its release\n",
                         m.equipment_id, rnti);
            } else {
                medium_.Remove(m.device);
                snprintf(line, sizeof(line), "sim_dev] e=0x%x leaves the air\n", m.equipment_id);
                members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i - 1));
            }
            text += line;
        }
    }
    mw_printf("%s", text.c_str());
}

int AirStandIn::Devices() {
    auto lock = server_.Lock();
    return static_cast<int>(members_.size());
}

int AirStandIn::Connected() {
    auto lock = server_.Lock();
    int n = 0;
    for (const Member& m : members_)
        n += m.connected ? 1 : 0;
    return n;
}

// The caller holds the lock and has made sure that m.device is not null. A C-RNTI alone is not
// enough: the gateway must have been seen holding it, M6 must have come, no SDU may still wait on
// the SRB, and a device with meters needs its M8 too.
bool AirStandIn::IsConnected(const Member& m) const {
    const AirDevice& d = *m.device;
    return d.Rnti() != 0 && m.seen_rnti == d.Rnti() && d.M6() != nullptr &&
           d.Srb().SdusWaiting() == 0 && (meters_ == 0 || d.M8Received() > 0);
}

void AirStandIn::SendData(Member& m) {
    std::vector<uint8_t> payload(kDataBytes);
    // The running number is cut to 16 bits, and to 8 for the payload's third argument: the 301st
    // SDU has k 300 and passes 44 there.
    const uint16_t k = static_cast<uint16_t>(m.data_sent);
    app_make_dummy_payload(payload.data(), kDataBytes, static_cast<uint8_t>(k), 1, 0, 0, 0, k, 0);
    m.device->SendDdcData(payload);
    // And a line for the device's log file at app.
    char text[64];
    snprintf(text, sizeof(text), "e=0x%x r=0x%x: test data %u sent\n", m.equipment_id,
             m.device->Rnti(), static_cast<unsigned>(k));
    m.device->SendDdcLog(text);
    m.data_sent++;
}

void AirStandIn::Upkeep() {
    if (!air_run_as_air())
        fprintf(stderr, "sim_dev] the devices' upkeep runs in the ordinary class\n");
    while (running_) {
        Pass();
        usleep(kUpkeepMs * 1000);
    }
}

// Works in three steps: note the C-RNTIs under the lock, ask the gateway without it, then take the
// lock again and act on the answers. The table may change in between, so each answer is matched to
// its device once more before it counts.
void AirStandIn::Pass() {
    Arrive(Clock::now());
    // The C-RNTIs the devices hold, read under the air's lock; the gateway asked outside it.
    struct Probe {
        // Only compared, never followed: by the third step the device may have been removed.
        const AirDevice* device;
        uint16_t rnti;
        bool held;
    };
    std::vector<Probe> probes;
    {
        auto lock = server_.Lock();
        for (const Member& m : members_)
            if (m.device != nullptr && m.device->Rnti() != 0)
                probes.push_back(Probe{m.device, m.device->Rnti(), false});
    }
    for (Probe& p : probes)
        p.held = held_(p.rnti);
    std::string text;
    {
        auto lock = server_.Lock();
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < members_.size();) {
            Member& m = members_[i];
            if (m.device == nullptr) {
                // Refused and off the air: back on it once its wait is over.
                if (now >= m.back_at)
                    Fresh(m);
                i++;
                continue;
            }
            bool gone = false;
            for (const Probe& p : probes) {
                // An answer about a device since replaced, or about a C-RNTI it no longer has,
                // says nothing about the present one. With no answer that fits, gone stays false
                // and the member is looked at again on the next pass.
                if (p.device != m.device || p.rnti != m.device->Rnti())
                    continue;
                // Not held means gone only if the gateway was seen holding the same C-RNTI
                // earlier. A device that has just got its C-RNTI, before the gateway's context
                // shows up, is not taken for a released one.
                if (p.held)
                    m.seen_rnti = p.rnti;
                else
                    gone = m.seen_rnti == p.rnti;
            }
            char line[112];
            // The gateway let it go, or kLeaveSeconds ran out; in the second case the line says
            // "unreleased".
            if (m.leaving && (gone || now >= m.leave_by)) {
                snprintf(line, sizeof(line), "sim_dev] e=0x%x r=0x%x leaves the air%s\n",
                         m.equipment_id, m.device->Rnti(), gone ? "" : " unreleased");
                text += line;
                medium_.Remove(m.device);
                members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
                // i stays as it is, since erase has moved the next member into this place.
                continue;
            }
            if (gone && !m.was_connected && !m.leaving) {
                // Let go before it was ever connected: the gateway refused it (its resource map
                // serves so many devices at once). It tries again later, and waits longer each
                // time, so that a full gateway is not asked every few seconds for ever.
                const int wait = RefusedWaitSeconds(++m.refusals);
                snprintf(line, sizeof(line),
                         "sim_dev] e=0x%x r=0x%x refused by the gateway before it connected: "
                         "tries again in %d s\n",
                         m.equipment_id, m.device->Rnti(), wait);
                text += line;
                medium_.Remove(m.device);
                // Remove has ended the device's life, and the null pointer is what marks the
                // member as off the air here, in Remove and in Show.
                m.device = nullptr;
                m.connected = false;
                m.back_at = now + std::chrono::seconds(wait);
                i++;
                continue;
            }
            // Only a device that had been connected and is not leaving comes this far, as the two
            // cases above took the others. It attaches again at once, with no wait.
            if (gone) {
                // Gone at the gateway: the device starts over, as a device does after a release.
                snprintf(line, sizeof(line),
                         "sim_dev] e=0x%x r=0x%x released by the gateway: attaches again\n",
                         m.equipment_id, m.device->Rnti());
                text += line;
                Fresh(m);
            }
            // Read after Fresh, which clears connected, so a device that has just started over
            // counts as newly connected the next time.
            const bool was = m.connected;
            m.connected = !m.leaving && IsConnected(m);
            if (m.connected) {
                m.was_connected = true;
                // A connection ends the row of refusals: the next one starts at the first wait
                // again.
                m.refusals = 0;
            }
            // The first data is spread by place in the table, 2 to 6 s after connecting: member 0
            // sends after 2 s, member 4 after 6 s, member 7 after 4 s. Devices that connect
            // together do not all send in one pass.
            if (m.connected && !was)
                m.next_data = now + std::chrono::seconds(2 + static_cast<int>(i) % kDataSeconds);
            if (m.connected && now >= m.next_data) {
                SendData(m);
                // Counted from now and not from the time that was due, so a late pass sends one
                // SDU and does not catch up with several.
                m.next_data = now + std::chrono::seconds(kDataSeconds);
            }
            m.device->ForgetRecords();
            i++;
        }
    }
    if (!text.empty())
        mw_printf("%s", text.c_str());
}

void AirStandIn::Show() {
    std::string text = "sim_dev] idx equip      rnti   step        conn sent  ret  attaches\n";
    {
        auto lock = server_.Lock();
        for (size_t i = 0; i < members_.size(); i++) {
            const Member& m = members_[i];
            char line[128];
            // Handled first, because the full line below reads the C-RNTI, step and returns from
            // the device.
            if (m.device == nullptr) {
                snprintf(line, sizeof(line),
                         "sim_dev] %3zu 0x%08x 0x0000 %-11s no   0     0    %llu\n", i,
                         m.equipment_id, "refused", static_cast<unsigned long long>(m.attaches));
                text += line;
                continue;
            }
            snprintf(line, sizeof(line),
                     "sim_dev] %3zu 0x%08x 0x%04x %-11s %-4s %-5llu %-4d %llu\n", i, m.equipment_id,
                     m.device->Rnti(),
                     m.leaving     ? "leaving"
                     : m.connected ? "connected"
                                   : air_device_step_name(m.device->Step()),
                     m.connected ? "yes" : "no", static_cast<unsigned long long>(m.data_sent),
                     m.device->Returned(), static_cast<unsigned long long>(m.attaches));
            text += line;
        }
    }
    mw_printf("%s", text.c_str());
}

// Runs once the stack is up. The AirStandIn made here is not deleted, not even when Start fails,
// because the command registered on the console carries its address.
AirStandIn* air_stand_in_start(const char* devices) {
    int n = 0;
    if (devices != nullptr && *devices != '\0' && !count_of(devices, AirStandIn::kMaxDevices, &n)) {
        fprintf(stderr, "sim_dev] not a count of devices (0 to %d): %s\n", AirStandIn::kMaxDevices,
                devices);
        return nullptr;
    }
    // Metering mode: one meter each; IoT mode: data devices.
    const int meters = gatewaySystemDB.m_service_mode == 0 ? 1 : 0;
    AirStandIn* air = new AirStandIn(SimBoard::Instance().Chip().Air(), meters);
    air->RegisterCommand();
    if (n == 0)
        return air;
    // DDC is made before the devices start, by the stack's start.
    Ddc* ddc = Ddc::Instance();
    // Start(0) only makes the threads; the n devices come later, when an upkeep pass calls Arrive
    // and finds the link up or the time over.
    air->Hold(
        n, [ddc] { return ddc->is_gw_app_connected != 0; }, std::chrono::seconds(kAppWaitSeconds));
    if (!air->Start(0))
        return nullptr;
    mw_printf("sim_dev] %d %s devices come on the air once DDC is linked with app (at most %d s)\n",
              n, meters > 0 ? "metering" : "IoT", kAppWaitSeconds);
    say_past_the_map(n, meters > 0);
    return air;
}
