// MwMutex: a thin wrapper of one POSIX mutex with default attributes (not recursive).
#pragma once

#include <pthread.h>

class MwMutex {
public:
    MwMutex() { pthread_mutex_init(&mLockHandle, nullptr); }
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
