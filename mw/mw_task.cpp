// Tasks: the thread loop, the queue front and the timer front.
#include "mw_task.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>

#include "mw_core_log.h"
#include "mw_thread.h"
#include "mw_timer.h"

namespace {
inline uint32_t load_u32(const uint32_t& v) {
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}
// Pairs with the atomic increments in Run: a thread that sees a service counted as ended also sees
// what that service wrote.
inline uint32_t acquire_u32(const uint32_t& v) {
    return __atomic_load_n(&v, __ATOMIC_ACQUIRE);
}
inline void inc_u32(uint32_t& v) {
    __atomic_add_fetch(&v, 1, __ATOMIC_RELAXED);
}
}  // namespace

MwTask::MwTask(MW_STYLE style)
    : _msgQueue((style & MW_STYLE_QUEUE) ? new MwMsgQueue(MW_QUEUE_MAX_BYTES) : nullptr),
      _isThreadRun(false),
      _get_cnt(0),
      _put_cnt(0),
      _start_cnt(0),
      _end_cnt(0),
      _give_cnt(0),
      _last_msg_id(0),
      _last_msg_ptr(nullptr),
      _thread(MW_THREAD_FAIL) {
    _name[0] = '\0';
}

// The thread is stopped before the queue it uses is deleted. Derived members are already destroyed
// by now, so a class whose Service uses its own members has to call DestoryThread in its own
// destructor.
MwTask::~MwTask() {
    DestoryThread();
    delete _msgQueue;
}

int MwTask::OnCommand(int commandId, int argc, char** argv) {
    (void)commandId;
    (void)argc;
    (void)argv;
    return -1;
}

bool MwTask::IsThreadRun() const {
    return __atomic_load_n(const_cast<volatile bool*>(&_isThreadRun), __ATOMIC_ACQUIRE);
}

uintptr_t MwTask::CreateThread(const char* name, int stackSize, int priority, int cpu) {
    strncpy(_name, name ? name : "", MW_TASK_NAME_LEN);
    _name[MW_TASK_NAME_LEN] = '\0';
    uintptr_t h = MwThreadManager::Instance()->MwCreateThread(_name, &MwTask::ThreadMain, this,
                                                              stackSize, priority, cpu, this);
    if (h == MW_THREAD_FAIL)
        return MW_THREAD_FAIL;
    // Waits until Run has set _isThreadRun. Otherwise a DestoryThread soon after could store false
    // first, Run would overwrite it with true, and the join might never return.
    _thread_sem.Take();
    _thread = h;
    return h;
}

void* MwTask::ThreadMain(void* param) {
    static_cast<MwTask*>(param)->Run();
    return nullptr;
}

void MwTask::Run() {
    __atomic_store_n(const_cast<bool*>(&_isThreadRun), true, __ATOMIC_RELEASE);
    MwThreadManager::Instance()->ThreadCreateComplete();
    // Without a queue no Putq will ever wake the task, so this one give lets it through its first
    // Take.
    if (!_msgQueue)
        _semaphore.Give();
    _thread_sem.Give();
    while (IsThreadRun()) {
        // Take resumes after a signal; only a real failure of the wait ends the thread.
        if (_semaphore.Take() != 0) {
            mw_core_printf("%s] wake-up wait failed (errno=%d): thread ends\n", _name, errno);
            break;
        }
        // DestoryThread also wakes the Take, with no work behind it. Blocks still queued at that
        // moment are not served.
        if (!IsThreadRun())
            break;
        // Counted before Service and again after it, so the two counts differ exactly while a
        // Service runs; IsQuiescent relies on this.
        __atomic_add_fetch(&_start_cnt, 1, __ATOMIC_ACQ_REL);
        Service();
        __atomic_add_fetch(&_end_cnt, 1, __ATOMIC_RELEASE);
    }
}

void MwTask::DestoryThread() {
    if (_thread == MW_THREAD_FAIL)
        return;
    // The flag is cleared before the give, so the woken thread finds it false and leaves its loop.
    __atomic_store_n(const_cast<bool*>(&_isThreadRun), false, __ATOMIC_RELEASE);
    _semaphore.Give();
    pthread_t t = static_cast<pthread_t>(_thread);
    // A thread cannot join itself. Called from its own Service, it is detached instead and ends
    // once that Service returns to Run.
    if (pthread_equal(t, pthread_self())) {
        pthread_detach(t);
    } else {
        pthread_join(t, nullptr);
    }
    _thread = MW_THREAD_FAIL;
    MwThreadManager::Instance()->DeleteThread(this);
}

int MwTask::Putq(MwMsgBlock* mblk) {
    if (!mblk)
        return -1;
    if (!_msgQueue) {
        mw_core_printf("%s] Putq refused: task has no queue (id=0x%04x)\n", _name,
                       mblk->GetMsgID());
        return -1;
    }
    int n = _msgQueue->enqueue_tail(mblk);
    if (n < 0)
        return -1;
    // From the enqueue on, mblk must not be touched: a Service already running may have taken and
    // released it. The give comes after the enqueue so that the woken Service finds the block.
    inc_u32(_put_cnt);
    _semaphore.Give();
    return n;
}

int MwTask::GiveSemaphore() {
    inc_u32(_give_cnt);
    return _semaphore.Give();
}

// The services ended are read first and those begun last: when both counts agree, no Service
// ran at any moment in between, and the queue was empty at one of them.
bool MwTask::IsQuiescent() {
    if (!_msgQueue)
        return true;
    // The order matters. If the begun count were read first, it could give 5 while the fifth
    // Service runs; that one ends, a sixth begins, and the ended count also gives 5, which would
    // look idle.
    const uint32_t ended = acquire_u32(_end_cnt);
    if (_msgQueue->message_count() != 0)
        return false;
    return acquire_u32(_start_cnt) == ended;
}

int MwTask::Getq(MwMsgBlock*& mblk) {
    // Counts attempts, empty ones included, so this number can exceed the put count.
    inc_u32(_get_cnt);
    if (!_msgQueue)
        return -1;
    MwMsgBlock* mb = nullptr;
    int n = _msgQueue->dequeue_head(mb);
    if (n < 0)
        return -1;
    mblk = mb;
    __atomic_store_n(&_last_msg_id, mb->GetMsgID(), __ATOMIC_RELAXED);
    // Kept as a trace only: the block now belongs to the caller, who may release it, so the
    // pointer must not be followed later.
    __atomic_store_n(&_last_msg_ptr, mb, __ATOMIC_RELAXED);
    return n;
}

MwTimerData* MwTask::StartTimer(uint32_t timerID, uint32_t interval, MwTimerParam* param,
                                uint32_t count) {
    return MwTimer::Instance()->StartTimer(this, timerID, interval, param, count);
}

int MwTask::StopTimer(MwTimerData* timerData) {
    return MwTimer::Instance()->StopTimer(timerData, this);
}

// These getters read one counter each without ordering, so two calls in a row do not form a
// consistent pair.
uint32_t MwTask::GetPutCount() const {
    return load_u32(_put_cnt);
}
uint32_t MwTask::GetGetCount() const {
    return load_u32(_get_cnt);
}
uint32_t MwTask::GetStartCount() const {
    return load_u32(_start_cnt);
}
uint32_t MwTask::GetEndCount() const {
    return load_u32(_end_cnt);
}
uint32_t MwTask::GetGiveCount() const {
    return load_u32(_give_cnt);
}
uint16_t MwTask::GetLastMsgID() const {
    return __atomic_load_n(&_last_msg_id, __ATOMIC_RELAXED);
}
MwMsgBlock* MwTask::GetLastMsgPtr() const {
    return __atomic_load_n(&_last_msg_ptr, __ATOMIC_RELAXED);
}
