// MwSemaphore: a thin wrapper of one unnamed, process-private POSIX semaphore (initial count 0).
#pragma once

#include <errno.h>
#include <semaphore.h>
#include <time.h>

class MwSemaphore {
public:
    MwSemaphore() { sem_init(&_sem, 0, 0); }
    ~MwSemaphore() { sem_destroy(&_sem); }
    MwSemaphore(const MwSemaphore&) = delete;
    MwSemaphore& operator=(const MwSemaphore&) = delete;

    // 0 when a count was taken. A wait interrupted by a signal is resumed, so only a real
    // failure of the wait gives -1.
    int Take() {
        while (sem_wait(&_sem) != 0) {
            if (errno != EINTR) return -1;
        }
        return 0;
    }
    // 0 when a count was taken before the relative time-out (milliseconds), -1 otherwise.
    int TakeTimed(int ms) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        ts.tv_sec += ms / 1000;
        ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
        if (ts.tv_nsec >= 1000000000L) {
            ts.tv_sec++;
            ts.tv_nsec -= 1000000000L;
        }
        while (sem_timedwait(&_sem, &ts) != 0) {
            if (errno != EINTR) return -1;
        }
        return 0;
    }
    // 0 when a count was taken without waiting.
    int TryTake() { return sem_trywait(&_sem) == 0 ? 0 : -1; }
    int Give() { return sem_post(&_sem); }
    int Value() {
        int v = 0;
        sem_getvalue(&_sem, &v);
        return v;
    }

private:
    sem_t _sem;
};
