// RlcMemoryPool: a counting allocator of fixed-size items on the heap, with its own lock.
// It keeps no free list and no bound; it counts the items out and the highest count seen, in 32
// bits, so that a count past 65,535 items out is still the true one.
#pragma once

#include <stdint.h>

#include "mw_mutex.h"

class RlcMemoryPool {
public:
    // count sets no limit.
    RlcMemoryPool(uint16_t item_size, uint16_t count);
    virtual ~RlcMemoryPool();
    RlcMemoryPool(const RlcMemoryPool&) = delete;
    RlcMemoryPool& operator=(const RlcMemoryPool&) = delete;

    // One item of the pool's size, or null when the heap is exhausted.
    void* GetMemoryItem(const char* title, const char* func, int line);
    void PutMemoryItem(void* item, const char* func, int line);
    uint32_t GetCount();
    uint32_t GetMaxCount();
    uint16_t GetItemSize() const { return _itemSize; }
    void show_info(const char* name);

private:
    MwMutex* _mutex;
    uint16_t _itemSize;
    uint32_t _itemAllocCount;
    uint32_t _itemAllocMax;
    uint16_t rsvd;
};
