// Several owner threads start, restart and stop one-shot and periodic timers while another
// thread runs tick walks, with the entry pool nearly exhausted so that a released entry is
// taken again at once. Each timer carries its owner, slot and generation in its parameters: an
// expiry that reaches the wrong owner or slot is a mix-up, and a one-shot timer expires exactly
// once unless its stop succeeded. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "mw_timer.h"
#include "support/mw_test_support.h"

namespace {

constexpr int kOwners = 4;
constexpr int kSlots = 6;
constexpr int kSteps = 1500;
constexpr uint16_t kTimerId = 0x6200;
// Timer entries left free for the whole test: fewer than the slots, so starts are refused.
constexpr uint32_t kFreeEntries = 12;

struct Slot {
    MwTimerData* handle = nullptr;
    uint32_t gen = 0;
    bool periodic = false;
};

// An owner without thread of its own: its test thread takes the expiries out of its queue.
class StressOwner : public MwTask {
public:
    explicit StressOwner(uint32_t id) : MwTask(MW_STYLE_QUEUE), id_(id) {}

    void Step(MwTimer& timer, uint32_t& rng) {
        rng = rng * 1103515245u + 12345u;
        const uint32_t r = rng >> 8;
        Slot& s = slots_[r % kSlots];
        switch ((r / kSlots) % 4) {
            case 0:
            case 1:
                Restart(timer, s, r);
                break;
            case 2:
                Stop(timer, s);
                break;
            default:
                Drain();
                break;
        }
    }
    // Stops every slot and takes what is queued.
    void Finish(MwTimer& timer) {
        for (Slot& s : slots_)
            Stop(timer, s);
        Drain();
    }
    void Drain() {
        MwMsgBlock* mb = nullptr;
        while (Getq(mb) >= 0)
            Receive(mb);
    }

    uint32_t id_;
    Slot slots_[kSlots];
    int mixups = 0;
    int noEntry = 0;
    // One-shot generations (slot << 16 | gen): expiries seen and whether the stop succeeded.
    std::map<uint32_t, int> onceExpiries;
    std::map<uint32_t, bool> onceStopped;

private:
    static uint32_t Key(uint32_t slot, uint32_t gen) { return slot << 16 | gen; }

    void Restart(MwTimer& timer, Slot& s, uint32_t r) {
        Stop(timer, s);
        const uint32_t slot = static_cast<uint32_t>(&s - slots_);
        s.gen++;
        s.periodic = (r & 0x10) != 0;
        MwTimerParam p = {3, {id_, slot, s.gen, 0}};
        const uint32_t ms = MW_TICK_MS * (1 + (r >> 5) % 3);
        s.handle = timer.StartTimer(this, kTimerId, ms, &p, s.periodic ? 0 : 1);
        if (!s.handle) {
            noEntry++;
            return;
        }
        if (!s.periodic)
            onceExpiries[Key(slot, s.gen)] = 0;
    }
    void Stop(MwTimer& timer, Slot& s) {
        if (!s.handle)
            return;
        const int stopped = timer.StopTimer(s.handle, this);
        if (!s.periodic)
            onceStopped[Key(static_cast<uint32_t>(&s - slots_), s.gen)] = stopped == 1;
        s.handle = nullptr;
    }
    void Receive(MwMsgBlock* mb) {
        const MwTimerData* td = reinterpret_cast<const MwTimerData*>(mb->rd_ptr());
        const MwTimerParam& p = td->GetParam();
        if (mb->GetMsgID() != kTimerId || td->GetTask() != this || p.num != 3 || p.val[0] != id_ ||
            p.val[1] >= kSlots) {
            mixups++;
        } else {
            Slot& s = slots_[p.val[1]];
            if (p.val[2] > s.gen)
                mixups++;
            if (td->GetCount() == 1) {
                onceExpiries[Key(p.val[1], p.val[2])]++;
                if (p.val[2] == s.gen && s.handle == td)
                    s.handle = nullptr;  // expired: the handle is not kept past its expiry
            }
        }
        mb->Release();
    }
};

}  // namespace

class TimerStress : public PoolCheckedTest {};

TEST_F(TimerStress, OwnersRestartAndStopWhileExpiriesAreDelivered) {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    std::vector<MwMsgBlock*> held;
    for (uint32_t n = pool->FreeDataBlocks(MDB_128); n > kFreeEntries; n--)
        held.push_back(pool->Assign(__func__, __LINE__, MDB_128, 0, true));

    MwTimer timer;
    std::vector<std::unique_ptr<StressOwner>> owners;
    for (int i = 0; i < kOwners; i++)
        owners.emplace_back(new StressOwner(static_cast<uint32_t>(i)));
    std::atomic<int> running{kOwners};
    std::string out = Captured([&] {
        std::thread ticker([&] {
            while (running.load() > 0)
                timer.Tick();
        });
        std::vector<std::thread> threads;
        for (int i = 0; i < kOwners; i++) {
            threads.emplace_back([&, i] {
                uint32_t rng = 0x1234u + static_cast<uint32_t>(i) * 77u;
                for (int k = 0; k < kSteps; k++)
                    owners[i]->Step(timer, rng);
                owners[i]->Finish(timer);
                running.fetch_sub(1);
            });
        }
        for (std::thread& t : threads)
            t.join();
        ticker.join();
        // Every one-shot timer not stopped has expired by now; deliver what is still due.
        for (int k = 0; k < 4; k++)
            timer.Tick();
    });
    EXPECT_EQ(timer.GetEntryCount(), 0u);
    int delivered = 0;
    int refusedStarts = 0;
    for (auto& o : owners) {
        o->Drain();
        EXPECT_EQ(o->mixups, 0) << "owner " << o->id_;
        refusedStarts += o->noEntry;
        for (const auto& e : o->onceExpiries) {
            const bool stopped = o->onceStopped.count(e.first) && o->onceStopped.at(e.first);
            EXPECT_EQ(e.second, stopped ? 0 : 1)
                << "owner " << o->id_ << " slot " << (e.first >> 16) << " gen "
                << (e.first & 0xFFFF);
            delivered += e.second;
        }
    }
    EXPECT_GT(delivered, 0);
    // How often the pool was short depends on how fast the tick thread ran on this host.
    if (refusedStarts == 0)
        std::printf("note: the pool was never short of entries in this run\n");
    for (MwMsgBlock* mb : held)
        pool->Release(mb);
}
