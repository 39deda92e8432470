// MwStatCounter: a statistics counter that one thread bumps while another reads and zeroes it,
// without a lock. Every access is a relaxed atomic one: a bump that meets the zeroing counts on
// one side of it, and no count is torn. Same size and alignment as T.
#pragma once

#include <atomic>

template <typename T>
class MwStatCounter {
public:
    MwStatCounter(T v = 0) : v_(v) {}  // NOLINT: a counter reads like a number
    MwStatCounter(const MwStatCounter& o) : v_(o.load()) {}
    MwStatCounter& operator=(const MwStatCounter& o) {
        store(o.load());
        return *this;
    }
    MwStatCounter& operator=(T v) {
        store(v);
        return *this;
    }
    operator T() const { return load(); }  // NOLINT

    T load() const { return v_.load(std::memory_order_relaxed); }
    void store(T v) { v_.store(v, std::memory_order_relaxed); }

    T operator++() { return static_cast<T>(v_.fetch_add(1, std::memory_order_relaxed) + 1); }
    T operator++(int) { return v_.fetch_add(1, std::memory_order_relaxed); }
    T operator--() { return static_cast<T>(v_.fetch_sub(1, std::memory_order_relaxed) - 1); }
    T operator--(int) { return v_.fetch_sub(1, std::memory_order_relaxed); }
    MwStatCounter& operator+=(T d) {
        v_.fetch_add(d, std::memory_order_relaxed);
        return *this;
    }
    MwStatCounter& operator-=(T d) {
        v_.fetch_sub(d, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<T> v_;
};

static_assert(sizeof(MwStatCounter<unsigned short>) == sizeof(unsigned short), "counter size");
static_assert(sizeof(MwStatCounter<unsigned int>) == sizeof(unsigned int), "counter size");
