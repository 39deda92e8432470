// The thread manager: creation with stack size, SCHED_FIFO priority and CPU, and the table.
#include "mw_thread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>

#include "mw_core_log.h"
#include "mw_task.h"

// Starts threads one at a time and records each in a fixed table of slots, which the status report
// and the quiescence check then read. MwCreateThread holds _mutex from the slot search until the
// new thread has called ThreadCreateComplete, so the table and the one start semaphore serve a
// single creation at a time. The new thread must make that call before anything here that takes
// _mutex, or both sides wait forever. A slot stays taken until DeleteThread frees it, even if its
// thread has returned.
MwThreadManager* MwThreadManager::Instance() {
    static MwThreadManager* manager = new MwThreadManager();
    return manager;
}

MwThreadManager::MwThreadManager() {}

MwThreadManager::~MwThreadManager() {
    for (ThreadStatus*& s : _threadStatusPool) {
        delete s;
        s = nullptr;
    }
}

// A refused priority or CPU does not fail the creation: those results are dropped and the handle
// is still returned.
uintptr_t MwThreadManager::MwCreateThread(const char* name, MwThreadFunc func, void* param,
                                          int stack_size, int priority, int cpuCore, MwTask* task) {
    MwLockGuard guard(_mutex);
    int slot = -1;
    for (uint32_t i = 0; i < MW_MAX_THREADS; i++) {
        // The search starts at _numToAssign and wraps round the table. With it at 3 and slots 3
        // and 4 taken, a larger table gives slot 5 and the next search starts at 6.
        uint32_t k = (_numToAssign + i) % MW_MAX_THREADS;
        if (!_threadStatusPool[k]) {
            slot = static_cast<int>(k);
            break;
        }
    }
    if (slot < 0)
        return MW_THREAD_FAIL;
    _numToAssign = static_cast<uint32_t>(slot);
    ThreadStatus* st = new ThreadStatus{slot, MW_THREAD_FAIL, name,     func,   param,
                                        task, stack_size,     priority, cpuCore};
    _threadStatusPool[slot] = st;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A refused size is only reported: attr keeps its default size and the thread is still
    // created.
    int ret = pthread_attr_setstacksize(&attr, static_cast<size_t>(stack_size));
    if (ret != 0) {
        mw_core_printf("[%s] Set StackSize Fail(%d) size=%d\n", name ? name : "", ret, stack_size);
    }
    pthread_t thr;
    ret = pthread_create(&thr, &attr, func, param);
    pthread_attr_destroy(&attr);
    if (ret != 0) {
        // _numToAssign already names this slot, so the next call tries the emptied slot first.
        delete st;
        _threadStatusPool[slot] = nullptr;
        return MW_THREAD_FAIL;
    }
    uintptr_t h = static_cast<uintptr_t>(thr);
    SetThreadPriority(h, SCHED_FIFO, priority);
    if (cpuCore != -1)
        SetCpuCore(h, cpuCore);

    // The new thread gives the semaphore in ThreadCreateComplete(); a signal does not end the
    // wait early.
    if (_semaphore.Take() != 0) {
        mw_core_printf("[%s] thread start handshake failed\n", name ? name : "");
    }
    st->_handle = h;
    _numToAssign = static_cast<uint32_t>(slot + 1) % MW_MAX_THREADS;
    return h;
}

// Takes no lock, because the creator holds _mutex while it waits for this give.
void MwThreadManager::ThreadCreateComplete() {
    _semaphore.Give();
}

void MwThreadManager::DeleteThread(MwTask* task) {
    MwLockGuard guard(_mutex);
    for (ThreadStatus*& s : _threadStatusPool) {
        // A task may have been passed as the task or just as the thread's param; either match
        // frees the slot. The thread itself is neither stopped nor joined here.
        if (s && (s->_task == task || s->_param == task)) {
            delete s;
            s = nullptr;
        }
    }
}

int MwThreadManager::UsedCount() {
    MwLockGuard guard(_mutex);
    int n = 0;
    for (ThreadStatus* s : _threadStatusPool) {
        if (s)
            n++;
    }
    return n;
}

// A task becomes busy only when work is handed to it, so one found quiescent stays so as long as
// no work count grows; the counts are read before and after every task was looked at. A Service
// that hands work on and ends during the look is seen in the counts read after it: the end count
// is published after the hand-over and read with acquire.
bool MwThreadManager::TasksQuiescent(const char** busy) {
    MwLockGuard guard(_mutex);
    uint32_t work[MW_MAX_THREADS] = {};
    // _mutex keeps the slots unchanged between the passes, so work[i] is compared with the same
    // task's count.
    for (uint32_t i = 0; i < MW_MAX_THREADS; i++) {
        const ThreadStatus* s = _threadStatusPool[i];
        if (s && s->_task)
            work[i] = s->_task->GetWorkCount();
    }
    for (ThreadStatus* s : _threadStatusPool) {
        if (s && s->_task && !s->_task->IsQuiescent()) {
            if (busy)
                *busy = s->_task->GetName();
            return false;
        }
    }
    for (uint32_t i = 0; i < MW_MAX_THREADS; i++) {
        const ThreadStatus* s = _threadStatusPool[i];
        // Testing for inequality also catches a counter that wrapped. A count of 7 before and 8
        // after means work was handed over during the look.
        if (s && s->_task && s->_task->GetWorkCount() != work[i]) {
            if (busy)
                *busy = "";
            return false;
        }
    }
    return true;
}

int MwThreadManager::SetThreadPriority(uintptr_t thr, int policy, int priority) {
    pthread_t t = static_cast<pthread_t>(thr);
    int lo = sched_get_priority_min(policy);
    int hi = sched_get_priority_max(policy);
    // A value outside the range on either side becomes the lowest one: with Linux's SCHED_FIFO
    // range of 1 to 99, both 0 and 120 become 1.
    if (priority < lo || priority > hi)
        priority = lo;
    sched_param sp = {};
    sp.sched_priority = priority;
    int ret = pthread_setschedparam(t, policy, &sp);
    int result = 0;
    if (ret != 0) {
        // Refused: the policy the thread kept is read back and shown below.
        mw_core_printf("pthread_setschedparam failure ret=%d\n", ret);
        if (ret == EPERM)
            mw_core_printf(
                "the thread runs at normal priority: real-time priority needs root "
                "(CAP_SYS_NICE)\n");
        // Kept to the end, since a thread that already had the wanted policy passes the check
        // below even when its priority was refused.
        result = -1;
    }
    int got = -1;
    ret = pthread_getschedparam(t, &got, &sp);
    if (ret != 0) {
        mw_core_printf("pthread_getschedparam failure ret=%d\n", ret);
        return -1;
    }
    if (got != policy) {
        mw_core_printf("%s] set=%d get=%d, priority%d \n", "SetThreadPriority", policy, got,
                       priority);
        return -1;
    }
    return result;
}

int MwThreadManager::SetCpuCore(uintptr_t thr, int core) {
    if (core < 0 || core > 2 || core >= CPU_SETSIZE)
        return -1;
    pthread_t t = static_cast<pthread_t>(thr);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    if (pthread_setaffinity_np(t, sizeof(set), &set) != 0)
        return -1;
    // The mask is read back so that the lines printed show what the system holds, not what was
    // asked.
    if (pthread_getaffinity_np(t, sizeof(set), &set) != 0)
        return -1;
    for (int c = 0; c < 2; c++) {
        if (CPU_ISSET(c, &set)) {
            mw_core_printf("Thread=%p CORE %d\n", reinterpret_cast<void*>(thr), c);
        }
    }
    return 0;
}

void MwThreadManager::ShowThreadStatus() {
    mw_core_printf("\n====================== Show Thread Status =======================\n");
    mw_core_printf(
        "idx   Handle   NameStr   func     param   pri  cpu    stack   max/  use [put/get] "
        "[run/end] msgID\n");
    MwLockGuard guard(_mutex);
    for (ThreadStatus* s : _threadStatusPool) {
        if (!s)
            continue;
        // Null for a plain thread, whose counters then print as 0.
        MwTask* task = s->_task;
        mw_core_printf("%3d  %08lx %8s %08lx %08lx  %3d  %3d %08x [%u/%u] [%u/%u] 0x%04x\n",
                       s->_index, static_cast<unsigned long>(s->_handle), s->_name ? s->_name : "",
                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s->_func)),
                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s->_param)),
                       s->_priority, s->_cpuCore, static_cast<unsigned>(s->_stackSize),
                       task ? task->GetPutCount() : 0u, task ? task->GetGetCount() : 0u,
                       task ? task->GetStartCount() : 0u, task ? task->GetEndCount() : 0u,
                       task ? task->GetLastMsgID() : 0u);
    }
    mw_core_printf("=================================================================\n");
}
