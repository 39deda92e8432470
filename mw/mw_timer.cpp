// The timer service.
#include "mw_timer.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <memory>
#include <new>

#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_core_log.h"

namespace {

inline MwTimerData* data_of(MwMsgBlock* mb) {
    return reinterpret_cast<MwTimerData*>(mb->rd_ptr());
}

// What the timer report shows of one entry, copied under the timer mutex.
struct ShownTimer {
    uint32_t time;
    uint32_t type;
    uint32_t id;
    uintptr_t ptr;
    uintptr_t data;
    uint32_t num;
    uint32_t val[MW_TIMER_PARAM_NUM];
    char task[MW_TASK_NAME_LEN + 1];
};

// Entries the list may gain between counting them and copying them.
const uint32_t kShowSlack = 64;

}  // namespace

MwTimer* MwTimer::Instance() {
    static MwTimer* timer = new MwTimer();
    return timer;
}

MwTimer::MwTimer() : MwTask(0), _timerQueue(&_mutex, MW_QUEUE_MAX_BYTES) {
    _reentry =
        static_cast<Reentry*>(i_malloc(sizeof(Reentry) * MW_NUM_MSG_BLOCKS, __func__, __LINE__));
    if (_reentry)
        _reentryCap = MW_NUM_MSG_BLOCKS;
}

MwTimer::~MwTimer() {
    DestoryThread();
    _timerQueue.flush();
    if (_reentry)
        i_free(_reentry, sizeof(Reentry) * MW_NUM_MSG_BLOCKS, __func__, __LINE__);
}

int MwTimer::Create(const char* name, int stackSize, int priority, int cpu) {
    return CreateThread(name, stackSize, priority, cpu) == MW_THREAD_FAIL ? -1 : 0;
}

int MwTimer::Service() {
    while (IsThreadRun()) {
#if MW_IS_APP
        if (_tickWait)
            _tickWait(MW_TICK_MS);
        else
            usleep(MW_TICK_MS * 1000);
#else
        if (_semaphore.Take() != 0) {
            mw_core_printf("%s] tick wait failed (errno=%d): timer thread ends\n", "Service",
                           errno);
            return -1;
        }
#endif
        if (!IsThreadRun())
            break;
        Tick();
#if !MW_IS_APP
        __atomic_add_fetch(&_walkCount, 1u, __ATOMIC_RELEASE);
#endif
    }
    return 0;
}

bool MwTimer::IsQuiescent() {
#if MW_IS_APP
    return true;
#else
    // The walks are read first: a tick given later is not yet walked and does not match.
    const uint32_t walked = __atomic_load_n(&_walkCount, __ATOMIC_ACQUIRE);
    return GetGiveCount() == walked;
#endif
}

#if MW_IS_APP
void MwTimer::SetTickWait(MwTickWait wait) {
    _tickWait = wait;
}
#endif

uint32_t MwTimer::TicksOf(uint32_t interval) {
    uint64_t ms = interval == 0 ? 1 : interval;
    return static_cast<uint32_t>((ms + MW_TICK_MS - 1) / MW_TICK_MS);
}

uint32_t MwTimer::GetTime() {
    MwLockGuard guard(_mutex);
    return _time;
}

uint32_t MwTimer::GetEntryCount() {
    return _timerQueue.message_count();
}

// Entries stand in ascending order of remaining ticks, counted signed so that an entry still
// due from an earlier tick stays in front of every later one. A new entry goes before the first
// entry (from from on) whose remaining ticks are greater or equal, which in an ordered list is
// right after the last one whose remaining ticks are smaller: the place is sought from both
// ends at once, so a timer far in the future costs as little as one due soon.
void MwTimer::InsertLocked(MwMsgBlock* entry, MwMsgBlock* from) {
    const int32_t want = static_cast<int32_t>(data_of(entry)->_time - _time);
    auto remaining = [this](MwMsgBlock* b) {
        return static_cast<int32_t>(data_of(b)->_time - _time);
    };
    MwMsgBlock* fwd = from;
    MwMsgBlock* bwd = from ? _timerQueue._last() : nullptr;
    while (fwd) {
        if (remaining(fwd) >= want) {
            _timerQueue._insert(fwd, entry);
            return;
        }
        if (remaining(bwd) < want) {
            _timerQueue._insert(bwd->Next(), entry);
            return;
        }
        if (fwd == bwd)
            break;
        fwd = fwd->Next();
        bwd = bwd->Prev();
    }
    _timerQueue._insert(fwd, entry);
}

MwTimerData* MwTimer::StartTimer(MwTask* task, uint32_t timerID, uint32_t interval,
                                 const MwTimerParam* param, uint32_t count) {
    if (!task) {
        mw_core_printf("%s] no owner task (id=0x%x)\n", "StartTimer", timerID);
        return nullptr;
    }
    uint32_t period = TicksOf(interval);
    MwMsgBlock* mb = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_128, 0, true);
    if (!mb) {
        mw_core_printf(
            "\033[1;31m%s] no timer entry free: timer 0x%x of %s not started "
            "(%u entries)\033[0m\n",
            "StartTimer", timerID, task->GetName(), GetEntryCount());
        return nullptr;
    }
    mb->SetMsgID(timerID);
    MwTimerData* td = new (mb->rd_ptr()) MwTimerData();
    mb->wr_ptr(static_cast<int32_t>(sizeof(MwTimerData)));

    uint32_t num = 0;
    if (param) {
        num = param->num;
        if (num > MW_TIMER_PARAM_NUM) {
            mw_core_printf("%s] param num %u cut to %d (id=0x%x)\n", "StartTimer", num,
                           MW_TIMER_PARAM_NUM, timerID);
            num = MW_TIMER_PARAM_NUM;
        }
    }
    MwLockGuard guard(_mutex);
    td->_ptr = task;
    td->_timerID = timerID;
    td->_type = MW_TIMER_TASK;
    td->_time = _time + period;
    td->_interval = period;
    td->_count = count;
    td->_isTimeout = 0;
    td->_param.num = num;
    for (uint32_t i = 0; i < num; i++)
        td->_param.val[i] = param->val[i];
    td->_entry = mb;
    InsertLocked(mb, _timerQueue._begin());
    return td;
}

// A handle is the address of a timer's data in its entry's buffer. Once the timer has expired
// and its entry is released, that buffer may carry anything, so the entry the data names is
// followed only when it is one of the pool's descriptors, in use and reading this very data.
MwMsgBlock* MwTimer::EntryLocked(MwTimerData* timerData) const {
    MwMsgBlock* e = timerData->_entry;
    if (!e || !MwMsgBlockPool::Instance()->Holds(e) || !e->IsUesd() ||
        e->rd_ptr() != reinterpret_cast<uint8_t*>(timerData) || timerData->_type != MW_TIMER_TASK)
        return nullptr;
    return e;
}

int MwTimer::StopTimer(MwTimerData* timerData) {
    return StopTimer(timerData, nullptr);
}

int MwTimer::StopTimer(MwTimerData* timerData, const MwTask* owner) {
    if (!timerData)
        return 0;
    MwMsgBlock* found = nullptr;
    {
        MwLockGuard guard(_mutex);
        found = EntryLocked(timerData);
        if (!found)
            return 0;
        if (owner && timerData->_ptr != owner) {
            mw_core_printf("%s] timer 0x%x belongs to %s, not to %s: not stopped\n", "StopTimer",
                           timerData->_timerID, timerData->GetTask()->GetName(), owner->GetName());
            return 0;
        }
        // Taken out and released at once, so a stopped timer holds no entry.
        timerData->_type = MW_TIMER_STOPPED;
        timerData->_entry = nullptr;
        MwMsgBlock* cursor = found;
        _timerQueue._erase(cursor);
    }
    found->Release();
    return 1;
}

void MwTimer::Tick() {
    MwLockGuard guard(_mutex);
    _time++;
    MwMsgBlock* b = _timerQueue._begin();
    while (b) {
        MwTimerData* td = data_of(b);
        if (td->_type == MW_TIMER_STOPPED) {
            MwMsgBlock* gone = _timerQueue._erase(b);
            gone->Release();
            continue;
        }
        if (static_cast<int32_t>(td->_time - _time) > 0)
            break;  // the rest expires later

        const bool periodic = td->_count != 1;
        MwMsgBlock* again = nullptr;
        if (periodic) {
            again = b->Duplicate();
            if (!again) {
                // Left in place and still due: delivered at the next tick that has a block.
                mw_core_printf("%s] tmpBlk=NULL\n", "Service");
                b = b->Next();
                continue;
            }
            again->SetMsgID(td->_timerID);
        }
        MwMsgBlock* next = b;
        MwMsgBlock* due = _timerQueue._erase(next);
        __atomic_store_n(&td->_isTimeout, static_cast<uint8_t>(1), __ATOMIC_RELEASE);
        td->_entry = again;
        if (periodic)
            td->_time = _time + td->_interval;
        MwTask* owner = td->GetTask();
        if (owner->Put(due) < 0) {
            mw_core_printf("%s] expiry 0x%x refused by %s\n", "Service", td->_timerID,
                           owner->GetName());
            due->Release();
        }
        if (periodic) {
            if (_reentryCount < _reentryCap) {
                Reentry& r = _reentry[_reentryCount];
                r.entry = again;
                r.remaining = static_cast<int32_t>(td->_interval);
                r.order = _reentryCount++;
            } else {
                InsertLocked(again, next);
            }
        }
        b = next;
    }
    ReinsertLocked();
}

// Puts the periodic entries of a tick back in one pass over the list, with the result one
// insertion per entry would give: each before the first live entry whose remaining ticks are
// greater or equal, so among equal expiries the one inserted last (the later expiry of this
// tick) stands first.
void MwTimer::ReinsertLocked() {
    if (_reentryCount == 0)
        return;
    std::sort(_reentry, _reentry + _reentryCount, [](const Reentry& a, const Reentry& b) {
        return a.remaining != b.remaining ? a.remaining < b.remaining : a.order > b.order;
    });
    MwMsgBlock* pos = _timerQueue._begin();
    for (uint32_t i = 0; i < _reentryCount; i++) {
        const Reentry& r = _reentry[i];
        while (pos) {
            MwTimerData* td = data_of(pos);
            if (td->_type != MW_TIMER_STOPPED &&
                static_cast<int32_t>(td->_time - _time) >= r.remaining)
                break;
            pos = pos->Next();
        }
        _timerQueue._insert(pos, r.entry);
    }
    _reentryCount = 0;
}

void MwTimer::Show() {
    // Printing a line costs console, log-file and log-ring writes: none of it happens under the
    // mutex that every tick and every timer start needs.
    uint32_t cap = std::min<uint32_t>(GetEntryCount() + kShowSlack, MW_NUM_MSG_BLOCKS);
    std::unique_ptr<ShownTimer[]> shown(new (std::nothrow) ShownTimer[cap]);
    if (!shown)
        cap = 0;
    uint32_t n = 0;
    uint32_t now;
    uint32_t size;
    {
        MwLockGuard guard(_mutex);
        now = _time;
        size = _timerQueue.message_count_locked();
        for (MwMsgBlock* b = _timerQueue._begin(); b && n < cap; b = b->Next()) {
            const MwTimerData* td = data_of(b);
            ShownTimer& s = shown[n++];
            s.time = td->_time;
            s.type = td->_type;
            s.id = td->_timerID;
            s.ptr = reinterpret_cast<uintptr_t>(td->_ptr);
            s.data = reinterpret_cast<uintptr_t>(td);
            s.num = std::min<uint32_t>(td->_param.num, MW_TIMER_PARAM_NUM);
            memcpy(s.val, td->_param.val, sizeof(s.val));
            s.task[0] = '\0';
            if (td->_type == MW_TIMER_TASK && td->_ptr)
                memcpy(s.task, td->GetTask()->GetName(), sizeof(s.task));
        }
    }
#if MW_IS_APP
    (void)now;
    (void)size;
#else
    mw_core_printf("===================== Show Timer ====================\n");
    mw_core_printf("Current Time = %u,  size = %u\n", now, size);
    mw_core_printf("%8s %s %8s %6s\n", "Time", "T", "Task/Ptr", "ID");
#endif
    for (uint32_t k = 0; k < n; k++) {
        const ShownTimer& s = shown[k];
#if MW_IS_APP
        if (s.type == MW_TIMER_TASK) {
            mw_core_printf("Time=%u, Type=%u, Task=%s, ID=0x%04x\n\tParam=[", s.time, s.type,
                           s.task, s.id);
        } else {
            mw_core_printf("Time=%u, Type=%u, ptr=%p, ID=0x%04x\n\tParam=[", s.time, s.type,
                           reinterpret_cast<void*>(s.ptr), s.id);
        }
        for (uint32_t i = 0; i < s.num; i++)
            mw_core_printf("0x%08x ", s.val[i]);
        mw_core_printf("\b]\n");
#else
        if (s.type == MW_TIMER_TASK) {
            mw_core_printf("%8u %u %8s 0x%04x", s.time, s.type, s.task, s.id);
        } else {
            mw_core_printf("%8u %u %p 0x%04x ", s.time, s.type, reinterpret_cast<void*>(s.ptr),
                           s.id);
        }
        mw_core_printf(" 0x%08lx", static_cast<unsigned long>(s.data));
        if (s.num > 0) {
            mw_core_printf(" Param=[");
            for (uint32_t i = 0; i < s.num; i++) {
                mw_core_printf("0x%08x ", s.val[i]);
            }
            mw_core_printf("]");
        }
        mw_core_printf("\n");
#endif
    }
#if !MW_IS_APP
    mw_core_printf("=====================================================\n\n");
#endif
}
