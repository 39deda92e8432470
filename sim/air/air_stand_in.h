// kesagw's own simulated devices on the stand-in board: devices on the chip model's air port in
// the program's process, on the chip's real clock, with the air's serving thread (AirServer)
// letting them hear and answer as the slots come. Each attaches, registers (in metering mode
// with one meter, which reads in its SPS slots), and once connected sends a little test data and
// a line of log text (which app writes to the device's file) on its data bearer every few
// seconds; test data that asks for its return goes back, as every simulated device does. A
// device the gateway released (its MAC context gone) attaches again as a fresh device with the
// same equipment id.
//
// An upkeep thread of its own, in the air's real-time class, looks after them every
// kUpkeepMs: it reads the gateway's MAC outside the air's lock and touches the devices only
// under it, so that neither the PHY thread nor the serving thread waits on it.
//
// The console command "sim_dev":
//   sim_dev              the devices: equipment id, C-RNTI, step, connected, data sent, returned
//   sim_dev add [N]      N (default 1) more devices, with equipment ids of their own
//   sim_dev del [N]      the last N (default 1) ask for their release and leave the air once
//                        the gateway let them go (at once when they hold no connection)
#pragma once

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "air_medium.h"
#include "air_server.h"

class AirPort;

class AirStandIn {
public:
    // The upkeep's period, and the seconds between two data SDUs of a device.
    static constexpr int kUpkeepMs = 200;
    static constexpr int kDataSeconds = 5;
    // The bytes of each data SDU's test payload (its 16-byte header and pattern).
    static constexpr int kDataBytes = 24;
    // How long a device that asked for its release waits for the gateway before it leaves.
    static constexpr int kLeaveSeconds = 20;
    // The most devices "sim_dev add" puts on the air in all.
    static constexpr int kMaxDevices = 256;
    // A device the gateway let go before it was ever connected (refused: the gateway's map has
    // no room for it) stays off the air before it tries again: this long the first time, twice
    // as long each time after, at most kRefusedMostSeconds.
    static constexpr int kRefusedFirstSeconds = 15;
    static constexpr int kRefusedMostSeconds = 240;

    // Whether the gateway holds a context for a C-RNTI (asked outside the air's lock).
    using HeldBy = std::function<bool(uint16_t rnti)>;
    // Whether devices held back may come on the air now.
    using Ready = std::function<bool()>;
    using Clock = std::chrono::steady_clock;

    // meters: the meters of each device (0: IoT data devices); held: the gateway's MAC in this
    // process by default.
    AirStandIn(AirPort& port, int meters, HeldBy held = nullptr);
    ~AirStandIn();
    AirStandIn(const AirStandIn&) = delete;
    AirStandIn& operator=(const AirStandIn&) = delete;

    // Starts the serving and upkeep threads with n devices: false (why on standard error) when
    // a thread could not be made.
    bool Start(int n);
    // Registers "sim_dev" on the console (which may run lines already).
    void RegisterCommand();
    // The console command, argv[0] the first word after "sim_dev": 0, or -1 with the usage.
    int Command(int argc, char** argv);

    // n devices held back: they come on the air at the first upkeep pass at which ready() says
    // so, or once `most` has passed (with a line), whichever is first.
    void Hold(int n, Ready ready, Clock::duration most);
    // Puts the devices held back on the air when their time has come: how many came.
    int Arrive(Clock::time_point now);

    // n more devices; the last n ask for their release and leave.
    void Add(int n);
    void Remove(int n);
    // The devices on the air, and those of them connected (configured, registered).
    int Devices();
    int Connected();

    // The equipment id of the i-th device made.
    static uint32_t EquipmentId(int i);
    // How long a device refused n times in a row stays off the air.
    static int RefusedWaitSeconds(int n);

private:
    struct Member {
        uint32_t equipment_id = 0;
        AirDevice* device = nullptr;
        // The C-RNTI the gateway's MAC was last seen holding for the device (0: none yet).
        uint16_t seen_rnti = 0;
        bool connected = false;
        // Connected at least once since its last attach began.
        bool was_connected = false;
        // Refused one after another (its attach let go before it connected); while device is
        // null it is off the air until back_at.
        int refusals = 0;
        Clock::time_point back_at;
        bool leaving = false;
        Clock::time_point leave_by;
        Clock::time_point next_data;
        uint64_t data_sent = 0;
        uint64_t attaches = 0;
    };

    void Upkeep();
    // One pass of the upkeep.
    void Pass();
    // A fresh device for the member (the air's lock held).
    void Fresh(Member& m);
    void SendData(Member& m);
    bool IsConnected(const Member& m) const;
    void Show();

    int meters_;
    HeldBy held_;
    AirMedium medium_;
    AirServer server_;
    std::vector<Member> members_;
    int made_ = 0;
    uint32_t next_seed_ = 9000;
    // The devices held back (under the air's lock), and until when.
    int held_back_ = 0;
    Ready ready_;
    Clock::time_point held_until_;
    std::atomic<bool> running_{false};
    std::thread upkeep_;
};

// On the stand-in board: the devices kesagw starts once its stack runs, their number from
// `devices` (a decimal count, at most AirStandIn::kMaxDevices; null or "0": none, the console
// command still registered), their meters from the gateway's service mode. They come on the air
// once DDC is linked with app (at most kAppWaitSeconds later), so that DDC can hand their
// registrations and first data to app. Null when the text is not a count or the devices could
// not be started (why on standard error).
constexpr int kAppWaitSeconds = 30;
AirStandIn* air_stand_in_start(const char* devices);
