// MwThreadManager: creates the program's threads (stack size, SCHED_FIFO priority, optional CPU)
// and keeps a table of them for the thread report.
#pragma once

#include <stdint.h>

#include "mw_config.h"
#include "mw_mutex.h"
#include "mw_semaphore.h"

class MwTask;

typedef void* (*MwThreadFunc)(void*);

struct ThreadStatus {
    int32_t _index;
    uintptr_t _handle;  // MW_THREAD_FAIL until known
    const char* _name;
    MwThreadFunc _func;
    void* _param;
    MwTask* _task;  // the task the thread runs, null for a plain thread
    int32_t _stackSize;
    int32_t _priority;
    int32_t _cpuCore;
};

class MwThreadManager {
public:
    static MwThreadManager* Instance();

    // Creates a thread running func(param) and returns once it has called
    // ThreadCreateComplete(): its handle, or MW_THREAD_FAIL (table full or creation refused).
    uintptr_t MwCreateThread(const char* name, MwThreadFunc func, void* param, int stack_size,
                             int priority, int cpuCore, MwTask* task = nullptr);
    // Called by each new thread once it runs.
    void ThreadCreateComplete();
    // Frees the slots of the task's threads.
    void DeleteThread(MwTask* task);
    void ShowThreadStatus();
    // 0 when the policy and priority were applied, -1 after printing why not.
    int SetThreadPriority(uintptr_t thr, int policy, int priority);
    int SetCpuCore(uintptr_t thr, int core);
    // Slots in use.
    int UsedCount();
    // Whether every task in the table was quiescent (MwTask::IsQuiescent) at one instant: each
    // is found quiescent while the work handed to any of them stays the same. When not, *busy
    // (when given) names a task found busy, or "" when work only moved during the look.
    bool TasksQuiescent(const char** busy = nullptr);

    virtual ~MwThreadManager();

private:
    MwThreadManager();
    MwThreadManager(const MwThreadManager&) = delete;
    MwThreadManager& operator=(const MwThreadManager&) = delete;

    MwSemaphore _semaphore;
    MwMutex _mutex;
    uint32_t _numToAssign = 0;
    ThreadStatus* _threadStatusPool[MW_MAX_THREADS] = {};
};
