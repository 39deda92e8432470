/*
 * Holds two bounded queues behind one mutex: the slots the chip has sent, and the items injected
 * for it to receive. The calls that take or count sent slots first run CatchUp, which lets the
 * chip push what is due, and then lock and look at the queue. The injecting half works on its
 * queue directly, without catching up. Both halves share the capacity, and each counts what it
 * loses.
 */
#include "air_port.h"

const AirChannel* AirSlot::First(AirChannelKind kind) const {
    for (const AirChannel& c : channels) {
        if (c.kind == kind) {
            return &c;
        }
    }
    return nullptr;
}

std::vector<const AirChannel*> AirSlot::Shared() const {
    std::vector<const AirChannel*> out;
    for (const AirChannel& c : channels) {
        if (c.kind == AirChannelKind::kShared) {
            out.push_back(&c);
        }
    }
    return out;
}

void AirPort::CatchUp() {
    std::function<void()> f;
    {
        // The callback is copied under the lock but run after it is released: lock_ is not
        // recursive, so a callback that reaches PushSent or CountUnsent would otherwise deadlock.
        std::lock_guard<std::mutex> g(lock_);
        f = catch_up_;
    }
    if (f) {
        f();
    }
}

// The caller must hold lock_. With 5 slots kept and a capacity of 2, the 3 oldest go and dropped_
// grows by 3.
void AirPort::TrimLocked() {
    while (sent_.size() > capacity_) {
        sent_.pop_front();
        dropped_++;
    }
}

bool AirPort::PopSent(AirSlot* out) {
    CatchUp();
    std::lock_guard<std::mutex> g(lock_);
    if (sent_.empty()) {
        return false;
    }
    // With a null out the oldest slot is still removed, just not handed over.
    if (out != nullptr) {
        *out = std::move(sent_.front());
    }
    sent_.pop_front();
    return true;
}

std::vector<AirSlot> AirPort::TakeSent() {
    CatchUp();
    std::lock_guard<std::mutex> g(lock_);
    std::vector<AirSlot> out(std::make_move_iterator(sent_.begin()),
                             std::make_move_iterator(sent_.end()));
    // Moving the elements out leaves empty shells in the deque, so it must still be cleared.
    sent_.clear();
    return out;
}

size_t AirPort::Pending() {
    CatchUp();
    std::lock_guard<std::mutex> g(lock_);
    return sent_.size();
}

uint64_t AirPort::SentCount() {
    CatchUp();
    std::lock_guard<std::mutex> g(lock_);
    return sent_count_;
}

uint64_t AirPort::DroppedCount() {
    CatchUp();
    std::lock_guard<std::mutex> g(lock_);
    return dropped_;
}

void AirPort::SetCapacity(size_t capacity) {
    std::lock_guard<std::mutex> g(lock_);
    // A capacity of 0 becomes 1, so the newest slot survives trimming. The injected queue is cut
    // to a smaller capacity only at the next Inject.
    capacity_ = capacity > 0 ? capacity : 1;
    TrimLocked();
}

size_t AirPort::Capacity() {
    std::lock_guard<std::mutex> g(lock_);
    return capacity_;
}

void AirPort::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    sent_.clear();
    sent_count_ = 0;
    dropped_ = 0;
}

void AirPort::PushSent(AirSlot&& slot) {
    std::lock_guard<std::mutex> g(lock_);
    sent_.push_back(std::move(slot));
    sent_count_++;
    TrimLocked();
}

// Raises both counters alike without queueing anything, so sent minus dropped is unchanged.
void AirPort::CountUnsent(uint64_t slots) {
    std::lock_guard<std::mutex> g(lock_);
    sent_count_ += slots;
    dropped_ += slots;
}

void AirPort::SetCatchUp(std::function<void()> catch_up) {
    std::lock_guard<std::mutex> g(lock_);
    catch_up_ = std::move(catch_up);
}

void AirPort::Inject(AirRxItem item) {
    std::lock_guard<std::mutex> g(lock_);
    injected_.push_back({std::move(item), false});
    while (injected_.size() > capacity_) {
        if (!injected_.front().read) {
            unread_++;
        }
        injected_.pop_front();
    }
}

size_t AirPort::InjectedPending() {
    std::lock_guard<std::mutex> g(lock_);
    return injected_.size();
}

uint64_t AirPort::UnreadCount() {
    std::lock_guard<std::mutex> g(lock_);
    return unread_;
}

void AirPort::ClearInjected() {
    std::lock_guard<std::mutex> g(lock_);
    for (const Injected& i : injected_) {
        if (!i.read) {
            unread_++;
        }
    }
    injected_.clear();
}

std::vector<AirRxItem> AirPort::ItemsOf(int frame, int subframe, int slot) {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<AirRxItem> out;
    for (const Injected& i : injected_) {
        if (i.item.frame == frame && i.item.subframe == subframe && i.item.slot == slot) {
            out.push_back(i.item);
        }
    }
    return out;
}

// Marking leaves the items queued, so ItemsOf still returns them; the flag only keeps them out of
// unread_ when they are later dropped or cleared.
void AirPort::MarkRead(int frame, int subframe, int slot) {
    std::lock_guard<std::mutex> g(lock_);
    for (Injected& i : injected_) {
        if (i.item.frame == frame && i.item.subframe == subframe && i.item.slot == slot) {
            i.read = true;
        }
    }
}
