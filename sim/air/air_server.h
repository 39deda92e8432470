// The thread that stands for the air in real time: the chip runs on the host's clock, the PHY
// on its own thread, and this thread lets the devices of an AirMedium hear what the chip sent
// and answer as the slots come. It reads the air port every millisecond, under the air's lock,
// in the real-time class below the PHY's (when the host allows it), so that no ordinary process
// of the host preempts it while it holds a lock of the chip model the PHY waits for.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class AirMedium;

// Puts the calling thread into the real-time class the air runs in, below the PHY's (99) and
// above the host's ordinary processes: false when the host refuses (the thread is left as it
// was).
bool air_run_as_air();

class AirServer {
public:
    // How often the air port is read.
    static constexpr int kServeMs = 1;

    // on_start, when given, runs on the thread before it serves.
    explicit AirServer(AirMedium& medium, std::function<void()> on_start = {})
        : medium_(medium), on_start_(std::move(on_start)) {}
    ~AirServer() { Stop(); }
    AirServer(const AirServer&) = delete;
    AirServer& operator=(const AirServer&) = delete;

    // false when the thread could not be made (or runs already).
    bool Start();
    // Ends the thread: the devices hear nothing from then on.
    void Stop();
    bool Running() const { return serving_; }
    // Held, the air and its devices can be read and changed from any thread.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(lock_); }
    // Whether the thread runs in the real-time class (known once it ran).
    bool RealTime() const { return real_time_; }

private:
    void Serve();

    AirMedium& medium_;
    std::function<void()> on_start_;
    std::mutex lock_;
    std::atomic<bool> serving_{false};
    std::atomic<bool> real_time_{false};
    std::thread thread_;
};
