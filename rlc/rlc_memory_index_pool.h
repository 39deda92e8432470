// RlcMemoryIndexPool: an arena of a fixed number of fixed-size items handed out in stack order
// and freed all at once by reset(). Used by one MAC PDU plan at a time, so it has no lock.
#pragma once

#include <stdint.h>

class RlcMemoryIndexPool {
public:
    RlcMemoryIndexPool(uint16_t item_size, uint8_t num_of_item);
    ~RlcMemoryIndexPool();
    RlcMemoryIndexPool(const RlcMemoryIndexPool&) = delete;
    RlcMemoryIndexPool& operator=(const RlcMemoryIndexPool&) = delete;

    // The next item (not cleared), or null when every item is out.
    void* GetMemoryItem(const char* title, const char* func, int line);
    // Takes back only the item handed out last; any other pointer is refused with a trace.
    void PutMemoryItem(void* ptr, const char* func, int line);
    void reset() { _index = 0; }
    // Items still free.
    uint8_t GetItemCount() const { return static_cast<uint8_t>(_numOfItem - _index); }
    uint8_t GetMaxUsedCount() const { return _maxUsedCount; }
    uint16_t GetItemSize() const { return _memSize; }
    void show_info(const char* name);

private:
    uint8_t _index;
    uint8_t _numOfItem;
    uint8_t _maxUsedCount;
    uint16_t _memSize;
    uint32_t _buffSize;
    uint8_t* _buff;
    uint8_t* _buff_tmp;
};
