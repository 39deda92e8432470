// MwTask: the base of every task: a thread, a wake-up semaphore and, when bit 0 of the style
// word is set, a message queue of its own. A task with a queue runs Service() once per block put
// into it; a task without one runs Service() once at start, and that Service loops by itself.
#pragma once

#include <stdint.h>

#include "mw_config.h"
#include "mw_msg_block.h"
#include "mw_msg_queue.h"
#include "mw_semaphore.h"

typedef unsigned int MW_STYLE;
#define MW_STYLE_QUEUE 0x1u

// Result of a thread creation that failed.
#define MW_THREAD_FAIL (static_cast<uintptr_t>(-1))

class MwTimerData;
struct _MwTimerParam;
typedef struct _MwTimerParam MwTimerParam;

class MwTask {
public:
    explicit MwTask(MW_STYLE style = MW_STYLE_QUEUE);
    virtual ~MwTask();
    MwTask(const MwTask&) = delete;
    MwTask& operator=(const MwTask&) = delete;

    virtual int Create() { return -1; }
    virtual int Delete() { return -1; }
    // Hands a block to the task; the caller no longer owns it on success. -1 when refused (a
    // task without queue, or a null block): the caller still owns the block.
    virtual int Put(MwMsgBlock* mblk) { return Putq(mblk); }
    virtual int Service() { return 0; }
    virtual int OnCommand(int commandId, int argc, char** argv);

    // Starts the task's thread and returns once it runs: its handle, or MW_THREAD_FAIL.
    uintptr_t CreateThread(const char* name, int stackSize, int priority, int cpu);
    // Stops the thread (it finishes the Service it is in), waits for it and frees its slot.
    void DestoryThread();

    // Appends to the queue and wakes the task: the queue's new count, or -1 (nothing happens).
    int Putq(MwMsgBlock* mblk);
    // Takes the oldest block: the remaining count, or -1 when the queue is empty.
    int Getq(MwMsgBlock*& mblk);

    // Wakes the task without a block; counted (GetGiveCount).
    int GiveSemaphore();
    int TakeSemaphore() { return _semaphore.Take(); }

    // A timer of this task (Put receives its expiries); null when no entry could be taken.
    MwTimerData* StartTimer(uint32_t timerID, uint32_t interval, MwTimerParam* param,
                            uint32_t count);
    // 1 when the timer was found and marked stopped, else 0.
    int StopTimer(MwTimerData* timerData);

    // Registers a shell command that calls OnCommand(commandId, ...).
    int RegisterCommand(int commandId, const char* command, const char* comment);

    // Whether the task has nothing left to do at this instant: no block waits in its queue and
    // no Service runs. A task without queue loops in a Service of its own and counts as
    // quiescent unless it tells otherwise (the timer service: a tick given and not yet walked).
    virtual bool IsQuiescent();
    // The work handed to the task so far, only ever growing: the blocks put into its queue (the
    // timer service: its ticks given). Unchanged across a look at every task, it shows that no
    // work moved meanwhile.
    virtual uint32_t GetWorkCount() const { return GetPutCount(); }

    const char* GetName() const { return _name; }
    bool IsThreadRun() const;
    MwMsgQueue* GetQueue() const { return _msgQueue; }
    uint32_t GetPutCount() const;
    uint32_t GetGetCount() const;
    uint32_t GetStartCount() const;
    uint32_t GetEndCount() const;
    uint32_t GetGiveCount() const;
    uint16_t GetLastMsgID() const;
    MwMsgBlock* GetLastMsgPtr() const;

protected:
    MwSemaphore _semaphore;
    MwMsgQueue* _msgQueue;
    char _name[MW_TASK_NAME_LEN + 1];
    volatile bool _isThreadRun;
    MwSemaphore _thread_sem;
    uint32_t _get_cnt;
    uint32_t _put_cnt;
    uint32_t _start_cnt;
    uint32_t _end_cnt;
    uint32_t _give_cnt;
    uint16_t _last_msg_id;
    MwMsgBlock* _last_msg_ptr;

private:
    static void* ThreadMain(void* param);
    void Run();

    uintptr_t _thread;
};
