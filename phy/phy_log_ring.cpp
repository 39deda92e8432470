/*
 * Implements the ring's two sides without a lock. Push and Pop publish their index with release
 * and the other side loads it with acquire, so a slot is complete before it is read and finished
 * with before it is refilled.
 */
#include "phy_log_ring.h"

PhyLogRing::Entry* PhyLogRing::Reserve() {
    uint32_t head = head_.load(std::memory_order_relaxed);
    // The indices run on and wrap at 32 bits, yet unsigned subtraction still gives the fill: head
    // 3 minus tail 4294967295 is 4.
    if (head - tail_.load(std::memory_order_acquire) >= static_cast<uint32_t>(kSlots)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return &slots_[head % kSlots];
}

void PhyLogRing::Push() {
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

const PhyLogRing::Entry* PhyLogRing::Front() {
    uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire))
        return nullptr;
    return &slots_[tail % kSlots];
}

void PhyLogRing::Pop() {
    tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}
