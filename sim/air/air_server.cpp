/*
 * Runs AirMedium::Serve about once a millisecond on a thread of its own, holding the lock that
 * Lock() hands out for each call and letting go of it while it sleeps, so other threads reach the
 * devices between two reads.
 */
#include "air_server.h"

#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include <system_error>

#include "air_medium.h"

namespace {

// The real-time class priority of the threads that stand for the air: below the PHY's (99).
constexpr int kAirPriority = 97;

}  // namespace

bool air_run_as_air() {
    sched_param sp = {};
    sp.sched_priority = kAirPriority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
}

bool AirServer::Start() {
    if (serving_ || thread_.joinable())
        return false;
    serving_ = true;
    try {
        thread_ = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
        // No thread runs, so the flag goes back to false: Running() tells the truth and a later
        // Start can try again.
        serving_ = false;
        return false;
    }
    return true;
}

void AirServer::Stop() {
    serving_ = false;
    if (thread_.joinable())
        thread_.join();
}

void AirServer::Serve() {
    real_time_ = air_run_as_air();
    if (!real_time_)
        fprintf(stderr, "air: the serving thread runs in the ordinary class\n");
    if (on_start_)
        on_start_();
    while (serving_) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            medium_.Serve();
        }
        usleep(kServeMs * 1000);
    }
}
