/*
 * Passes each request straight to d_malloc and d_free and keeps two counters beside them, the
 * items now out and their peak. _mutex covers the heap call together with its counter update, so a
 * reader sees both counters in step with the heap.
 */
#include "rlc_memory_pool.h"

#include "mw_alloc.h"
#include "rlc_print.h"

RlcMemoryPool::RlcMemoryPool(uint16_t item_size, uint16_t)
    : _mutex(new MwMutex), _itemSize(item_size), _itemAllocCount(0), _itemAllocMax(0), rsvd(0) {}

RlcMemoryPool::~RlcMemoryPool() {
    delete _mutex;
}

void* RlcMemoryPool::GetMemoryItem(const char* title, const char* func, int line) {
    MwLockGuard hold(*_mutex);
    void* item = d_malloc(_itemSize, 0, func, line);
    if (__chk_malloc_null(item, __func__) != 0) {
        rlc_print(MW_MASK_ERR, "%s] DYN_MALLOC elem=NULL allocCount=%d (%s:%d)\n", title,
                  _itemAllocCount, func, line);
        return nullptr;
    }
    // The count stops at UINT32_MAX instead of wrapping to 0.
    if (_itemAllocCount < UINT32_MAX)
        _itemAllocCount++;
    if (_itemAllocCount > _itemAllocMax)
        _itemAllocMax = _itemAllocCount;
    return item;
}

void RlcMemoryPool::PutMemoryItem(void* item, const char* func, int line) {
    if (item == nullptr)
        return;
    MwLockGuard hold(*_mutex);
    d_free(item, _itemSize, 0, func, line);
    // The item is already freed here; returning early only keeps the unsigned count from wrapping
    // below zero.
    if (_itemAllocCount == 0) {
        rlc_print(MW_MASK_ABN, "%s] Error _itemAllocCount=%d item=%p (%s:%d)\n", __func__,
                  _itemAllocCount, item, func, line);
        return;
    }
    _itemAllocCount--;
}

uint32_t RlcMemoryPool::GetCount() {
    MwLockGuard hold(*_mutex);
    return _itemAllocCount;
}

uint32_t RlcMemoryPool::GetMaxCount() {
    MwLockGuard hold(*_mutex);
    return _itemAllocMax;
}

void RlcMemoryPool::show_info(const char* name) {
    // GetCount and GetMaxCount each take _mutex themselves, so it is not held here and the two
    // figures may come from different moments.
    mw_printf("%15s: Size=%d AllocCount=%d AllocMax=%d\n", name, _itemSize, GetCount(),
              GetMaxCount());
}
