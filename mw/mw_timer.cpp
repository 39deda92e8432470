// The timer service.
#include "mw_timer.h"

#include <errno.h>
#include <unistd.h>
#include <algorithm>
#include <new>

#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_core_log.h"

namespace {

inline MwTimerData* data_of(MwMsgBlock* mb) {
    return reinterpret_cast<MwTimerData*>(mb->rd_ptr());
}

}  // namespace

MwTimer* MwTimer::Instance() {
    static MwTimer* timer = new MwTimer();
    return timer;
}

MwTimer::MwTimer() : MwTask(0), _timerQueue(&_mutex, MW_QUEUE_MAX_BYTES) {
    _reentry =
        static_cast<Reentry*>(s_malloc(sizeof(Reentry) * MW_NUM_MSG_BLOCKS, __func__, __LINE__));
    if (_reentry)
        _reentryCap = MW_NUM_MSG_BLOCKS;
}

MwTimer::~MwTimer() {
    DestoryThread();
    _timerQueue.flush();
    if (_reentry)
        s_free(_reentry, sizeof(Reentry) * MW_NUM_MSG_BLOCKS, __func__, __LINE__);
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
    }
    return 0;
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
// due from an earlier tick stays in front of every later one.
void MwTimer::InsertLocked(MwMsgBlock* entry, MwMsgBlock* from) {
    int32_t want = static_cast<int32_t>(data_of(entry)->_time - _time);
    for (MwMsgBlock* b = from; b; b = b->Next()) {
        MwTimerData* td = data_of(b);
        if (td->_type == MW_TIMER_STOPPED)
            continue;
        if (static_cast<int32_t>(td->_time - _time) >= want) {
            _timerQueue._insert(b, entry);
            return;
        }
    }
    _timerQueue._insert(nullptr, entry);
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
    InsertLocked(mb, _timerQueue._begin());
    return td;
}

int MwTimer::StopTimer(MwTimerData* timerData) {
    if (!timerData)
        return 0;
    MwMsgBlock* found = nullptr;
    {
        MwLockGuard guard(_mutex);
        for (MwMsgBlock* b = _timerQueue._begin(); b; b = b->Next()) {
            if (data_of(b) == timerData) {
                found = b;
                break;
            }
        }
        if (!found)
            return 0;
        // Taken out and released at once, so a stopped timer holds no entry.
        timerData->_type = MW_TIMER_STOPPED;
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
    MwLockGuard guard(_mutex);
#if !MW_IS_APP
    mw_core_printf("===================== Show Timer ====================\n");
    mw_core_printf("Current Time = %u,  size = %u\n", _time, _timerQueue.message_count_locked());
    mw_core_printf("%8s %s %8s %6s\n", "Time", "T", "Task/Ptr", "ID");
#endif
    for (MwMsgBlock* b = _timerQueue._begin(); b; b = b->Next()) {
        MwTimerData* td = data_of(b);
#if MW_IS_APP
        if (td->_type == MW_TIMER_TASK) {
            mw_core_printf("Time=%u, Type=%u, Task=%s, ID=0x%04x\n\tParam=[", td->_time, td->_type,
                           td->GetTask()->GetName(), td->_timerID);
        } else {
            mw_core_printf("Time=%u, Type=%u, ptr=%p, ID=0x%04x\n\tParam=[", td->_time, td->_type,
                           td->_ptr, td->_timerID);
        }
        for (uint32_t i = 0; i < td->_param.num; i++)
            mw_core_printf("0x%08x ", td->_param.val[i]);
        mw_core_printf("\b]\n");
#else
        if (td->_type == MW_TIMER_TASK) {
            mw_core_printf("%8u %u %8s 0x%04x", td->_time, td->_type, td->GetTask()->GetName(),
                           td->_timerID);
        } else {
            mw_core_printf("%8u %u %p 0x%04x ", td->_time, td->_type, td->_ptr, td->_timerID);
        }
        mw_core_printf(" 0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(td)));
        if (td->_param.num > 0) {
            mw_core_printf(" Param=[");
            for (uint32_t i = 0; i < td->_param.num; i++) {
                mw_core_printf("0x%08x ", td->_param.val[i]);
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
