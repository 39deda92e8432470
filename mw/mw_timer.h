// The timer service: one ordered list of every running timer of the process, advanced by one
// tick (50 ms) at a time. An expiry is handed to the owner task's Put as the timer's entry block,
// whose id is the timer id and whose read position is the timer's MwTimerData (its handle).
#pragma once

#include <stdint.h>

#include "mw_config.h"
#include "mw_msg_queue.h"
#include "mw_mutex.h"
#include "mw_task.h"

typedef struct _MwTimerParam {
    uint32_t num;  // words used in val, at most MW_TIMER_PARAM_NUM
    uint32_t val[MW_TIMER_PARAM_NUM];
} MwTimerParam;

enum MwTimerType : uint32_t {
    MW_TIMER_TASK = 0,      // delivered to a task
    MW_TIMER_CALLBACK = 1,  // a function run in the timer thread (not used)
    MW_TIMER_STOPPED = 2,
};

class MwTimerData {
public:
    MwTimerData() = default;
    virtual ~MwTimerData() {}

    MwTask* GetTask() const { return static_cast<MwTask*>(_ptr); }
    uint32_t GetTimerID() const { return _timerID; }
    uint32_t GetType() const { return _type; }
    uint32_t GetTime() const { return _time; }
    uint32_t GetInterval() const { return _interval; }
    uint32_t GetCount() const { return _count; }
    // Read by owners in their own threads while the timer thread may set it.
    uint8_t GetIsTimeout() const { return __atomic_load_n(&_isTimeout, __ATOMIC_ACQUIRE); }
    const MwTimerParam& GetParam() const { return _param; }

    void* _ptr = nullptr;
    uint32_t _timerID = 0;
    uint32_t _type = MW_TIMER_TASK;
    uint32_t _time = 0;
    uint32_t _interval = 0;
    uint32_t _count = 0;
    uint8_t _isTimeout = 0;
    MwTimerParam _param = {};
    // The entry that stands in the timer list for this timer, null while none does (delivered
    // and not restarted, or stopped). Read and written under the timer mutex only.
    MwMsgBlock* _entry = nullptr;
};

class MwTimer : public MwTask {
public:
    static MwTimer* Instance();

    // A timer service of its own (the process uses Instance()).
    MwTimer();
    ~MwTimer() override;

    // Starts the timer thread and returns 0 once it runs, -1 when it could not be started.
    int Create(const char* name, int stackSize, int priority, int cpu);
    // The thread's loop: one tick per give of the semaphore (app: one tick per 50 ms sleep).
    int Service() override;

    // One tick walk in the caller's thread: advances the tick counter by one and delivers every
    // due timer. The thread does exactly this for each tick.
    void Tick();

    // kesagw's thread walks one tick per give of its semaphore: quiescent once it walked every
    // tick given, the expiries of each then put into their tasks' queues. app's thread ticks on
    // its own sleep, whatever is given: always quiescent (a wait for it would never end).
    bool IsQuiescent() override;
    uint32_t GetWorkCount() const override { return GetGiveCount(); }

    // A timer of task: expiries put to task with timerID as message id after interval ms
    // (rounded up to whole ticks), once (count 1) or periodically. Null when no entry is free.
    MwTimerData* StartTimer(MwTask* task, uint32_t timerID, uint32_t interval,
                            const MwTimerParam* param, uint32_t count);
    // Marks the timer stopped: 1 when found, else 0. With an owner, only a timer of that owner
    // is stopped (a stale handle whose entry now carries another task's timer is refused).
    int StopTimer(MwTimerData* timerData);
    int StopTimer(MwTimerData* timerData, const MwTask* owner);
    // The timer report ("tmr"): the list is copied under the mutex and printed after it.
    void Show();

    uint32_t GetTime();
    uint32_t GetEntryCount();
    // Ticks a duration lasts.
    static uint32_t TicksOf(uint32_t interval);

#if MW_IS_APP
    // app's thread waits MW_TICK_MS between two ticks of its own; a test installs a wait it
    // controls (null puts the real sleep back). Set before the thread starts.
    typedef void (*MwTickWait)(uint32_t ms);
    void SetTickWait(MwTickWait wait);
#endif

private:
    // A periodic entry waiting, during a tick walk, to go back into the list.
    struct Reentry {
        MwMsgBlock* entry;
        int32_t remaining;  // ticks until its next expiry
        uint32_t order;     // position among the tick's expiries
    };

    void InsertLocked(MwMsgBlock* entry, MwMsgBlock* from);
    void ReinsertLocked();
    // The list entry of timerData when timerData is a running timer's data, else null.
    MwMsgBlock* EntryLocked(MwTimerData* timerData) const;

    uint32_t _time = 0;
    MwMutex _mutex{MW_MUTEX_PRIO_INHERIT};
    MwMsgQueue _timerQueue;
    // Room for a tick's periodic re-entries: every entry is a message block, so a tick never
    // has more than the pool has blocks. Without the room each goes back at once.
    Reentry* _reentry = nullptr;
    uint32_t _reentryCap = 0;
    uint32_t _reentryCount = 0;
    // Ticks the thread walked on a give of its semaphore.
    uint32_t _walkCount = 0;
#if MW_IS_APP
    MwTickWait _tickWait = nullptr;
#endif
};
