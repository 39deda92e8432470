// MwMutex: a thin wrapper of one POSIX mutex (not recursive), with default attributes or with
// priority inheritance for the mutexes that real-time threads wait on while lower-priority
// threads (the shell, the reports) hold them.
#pragma once

#include <pthread.h>

#include "mw_print_defer.h"

enum MwMutexProtocol {
    MW_MUTEX_DEFAULT = 0,
    MW_MUTEX_PRIO_INHERIT = 1,  // the holder runs at the priority of its highest waiter
};

class MwMutex {
public:
    MwMutex() { pthread_mutex_init(&mLockHandle, nullptr); }
    explicit MwMutex(MwMutexProtocol protocol) {
        if (protocol != MW_MUTEX_PRIO_INHERIT) {
            pthread_mutex_init(&mLockHandle, nullptr);
            return;
        }
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        // Without support for the protocol the mutex still works, only without inheritance.
        if (pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) != 0 ||
            pthread_mutex_init(&mLockHandle, &attr) != 0)
            pthread_mutex_init(&mLockHandle, nullptr);
        pthread_mutexattr_destroy(&attr);
    }
    ~MwMutex() { pthread_mutex_destroy(&mLockHandle); }
    MwMutex(const MwMutex&) = delete;
    MwMutex& operator=(const MwMutex&) = delete;

    void Lock() { pthread_mutex_lock(&mLockHandle); }
    void UnLock() { pthread_mutex_unlock(&mLockHandle); }
    pthread_mutex_t* Handle() { return &mLockHandle; }

private:
    pthread_mutex_t mLockHandle;
};

// Scoped hold of a MwMutex.
class MwLockGuard {
public:
    explicit MwLockGuard(MwMutex& m) : m_(m) { m_.Lock(); }
    ~MwLockGuard() { m_.UnLock(); }
    MwLockGuard(const MwLockGuard&) = delete;
    MwLockGuard& operator=(const MwLockGuard&) = delete;

private:
    MwMutex& m_;
};

// Holds m for its scope when there is one (a neighbour's mutex a test may leave unwired). The
// neighbours hold the PHY thread's mutex through it: what the holder prints meanwhile is printed
// after the release (MwPrintDefer), never while the PHY thread may wait for it.
class MwOptionalLockGuard {
public:
    explicit MwOptionalLockGuard(MwMutex* m) : m_(m) {
        if (m_ != nullptr)
            m_->Lock();
    }
    ~MwOptionalLockGuard() {
        if (m_ != nullptr)
            m_->UnLock();
    }
    MwOptionalLockGuard(const MwOptionalLockGuard&) = delete;
    MwOptionalLockGuard& operator=(const MwOptionalLockGuard&) = delete;

private:
    MwPrintDefer defer_;  // made before the lock is taken, written after it is let go
    MwMutex* m_;
};
