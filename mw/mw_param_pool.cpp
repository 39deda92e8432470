/*
 * Keeps the free areas as a stack of indices: Take pops the top index and Give pushes one back,
 * both under the mutex, so the area returned last is handed out next. Give and Holds recognise an
 * area by address arithmetic, which needs no lock because the array stays where it is.
 */
#include "mw_param_pool.h"

#include <stddef.h>

MwParamPool::MwParamPool() {
    // Filled in reverse, so the first Take pops index 0 and the next one index 1.
    for (uint32_t i = 0; i < kAreas; i++)
        _free[i] = kAreas - 1 - i;
    _numFree = kAreas;
}

MwMsgParam* MwParamPool::Take(int32_t padded) {
    if (padded < 0 || padded > kAreaBytes)
        return nullptr;
    MwLockGuard lock(_mutex);
    if (_numFree == 0) {
        _misses++;
        return nullptr;
    }
    MwMsgParam* p = reinterpret_cast<MwMsgParam*>(_areas[_free[--_numFree]].bytes);
    p->size = padded;
    return p;
}

bool MwParamPool::Give(MwMsgParam* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = reinterpret_cast<uintptr_t>(&_areas[0]);
    if (a < first || a >= first + sizeof(_areas))
        return false;
    const uintptr_t off = a - first;
    if (off % sizeof(Area) != 0)
        return false;
    MwLockGuard lock(_mutex);
    if (_numFree < kAreas)
        _free[_numFree++] = static_cast<uint32_t>(off / sizeof(Area));
    return true;
}

bool MwParamPool::Holds(const void* bytes) const {
    const uintptr_t a = reinterpret_cast<uintptr_t>(bytes) - offsetof(MwMsgParam, buff);
    const uintptr_t first = reinterpret_cast<uintptr_t>(&_areas[0]);
    return a >= first && a < first + sizeof(_areas) && (a - first) % sizeof(Area) == 0;
}

uint32_t MwParamPool::FreeAreas() {
    MwLockGuard lock(_mutex);
    return _numFree;
}

uint32_t MwParamPool::Misses() {
    MwLockGuard lock(_mutex);
    return _misses;
}
