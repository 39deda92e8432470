// A console that stops taking text: the first writer of a text holding `needle` blocks in the
// middleware's output (where a write() to a full pipe would block) until Release(); every other
// text goes through. Attached through the log-ring hook, which mw_puts calls for every text it
// writes, for the object's lifetime.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "mw_hooks.h"

class StalledConsole {
public:
    explicit StalledConsole(const char* needle) : needle_(needle) {
        current().store(this);
        mw_attach_log_ring(&StalledConsole::Put);
    }
    ~StalledConsole() {
        Release();
        mw_attach_log_ring(nullptr);
        current().store(nullptr);
    }
    // Whether a writer of the needle is held by now (spins a bounded while for it).
    bool WaitStalled() {
        for (long spin = 0; spin < 20000000L && !stalled_.load(); spin++)
            std::this_thread::yield();
        return stalled_.load();
    }
    void Release() {
        std::lock_guard<std::mutex> g(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    static std::atomic<StalledConsole*>& current() {
        static std::atomic<StalledConsole*> c{nullptr};
        return c;
    }
    static int Put(const char* text, int length) {
        StalledConsole* self = current().load();
        if (self == nullptr ||
            std::string(text, static_cast<size_t>(length)).find(self->needle_) == std::string::npos)
            return 1;
        std::unique_lock<std::mutex> g(self->m_);
        self->stalled_ = true;
        self->cv_.wait(g, [self] { return self->released_; });
        return 1;
    }

    std::string needle_;
    std::atomic<bool> stalled_{false};
    std::mutex m_;
    std::condition_variable cv_;
    bool released_ = false;
};
