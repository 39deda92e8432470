/*
 * Carves one heap block into equal slots and hands them out by a rising index, so taking an item
 * costs no heap call. _index is both the number of items out and the number of the next slot:
 * GetMemoryItem raises it and PutMemoryItem lowers it. After reset() the same addresses are handed
 * out again, so pointers taken before it must no longer be used. _maxUsedCount is not touched by
 * reset() and keeps the peak.
 */
#include "rlc_memory_index_pool.h"

#include <stddef.h>

#include "mw_alloc.h"
#include "rlc_print.h"

namespace {
// Items hold pointers, so the item area is aligned for any record and every item size is
// rounded up to that alignment.
constexpr uintptr_t kAlign = alignof(max_align_t);
}  // namespace

// With an alignment of 16, an item_size of 20 becomes (20 + 15) & ~15 = 32.
RlcMemoryIndexPool::RlcMemoryIndexPool(uint16_t item_size, uint8_t num_of_item)
    : _index(0),
      _numOfItem(num_of_item),
      _maxUsedCount(0),
      _memSize(static_cast<uint16_t>((item_size + kAlign - 1) & ~(kAlign - 1))),
      _buffSize(0),
      _buff(nullptr),
      _buff_tmp(nullptr) {
    // Rounding the start up costs at most kAlign - 1 bytes, which the extra room covers.
    _buffSize = static_cast<uint32_t>(_numOfItem) * _memSize + 2 * kAlign;
    _buff_tmp = static_cast<uint8_t*>(i_malloc(_buffSize, __func__, __LINE__));
    // Zero capacity makes GetMemoryItem refuse each request before it computes an address from the
    // null _buff.
    if (_buff_tmp == nullptr) {
        _numOfItem = 0;
        _buffSize = 0;
    } else {
        uintptr_t p = reinterpret_cast<uintptr_t>(_buff_tmp);
        _buff = reinterpret_cast<uint8_t*>((p + kAlign - 1) & ~(kAlign - 1));
    }
    rlc_print(RLC_MASK_GPL, "%s] _numOfItem=%d\n", __func__, _numOfItem);
}

RlcMemoryIndexPool::~RlcMemoryIndexPool() {
    // _buff may lie past the start of the allocation, so only _buff_tmp can be freed.
    if (_buff_tmp != nullptr)
        i_free(_buff_tmp, _buffSize, __func__, __LINE__);
}

void* RlcMemoryIndexPool::GetMemoryItem(const char* title, const char* func, int line) {
    if (_index >= _numOfItem) {
        rlc_print(MW_MASK_ABN, "%s] %10s _index=%d no more pool max=%d (%s:%d)\n", __func__, title,
                  _index, _numOfItem, func, line);
        return nullptr;
    }
    void* item = _buff + static_cast<uint32_t>(_index) * _memSize;
    if (_index + 1 > _maxUsedCount) {
        _maxUsedCount = static_cast<uint8_t>(_index + 1);
        rlc_print(RLC_MASK_GPL, "%s] %10s _maxUsedCount=%d/%d (%s:%d)\n", __func__, title,
                  _maxUsedCount, _numOfItem, func, line);
    }
    _index++;
    return item;
}

void RlcMemoryIndexPool::PutMemoryItem(void* ptr, const char* func, int line) {
    // The last item out sits one slot below _index: with _index 3 and a slot size of 32, want is
    // _buff + 64.
    uint8_t* want = _index > 0 ? _buff + static_cast<uint32_t>(_index - 1) * _memSize : nullptr;
    if (_index == 0 || ptr != want) {
        rlc_print(MW_MASK_ABN, "%s] ptr=%p buf=%p _index=%d want=%p (%s:%d)\n", __func__, ptr,
                  static_cast<void*>(_buff), _index, static_cast<void*>(want), func, line);
        return;
    }
    _index--;
}

void RlcMemoryIndexPool::show_info(const char* name) {
    mw_printf("%15s: Size=%d index=%d _maxUsedCount=%d/%d _buffSize=%d\n", name, _memSize, _index,
              _maxUsedCount, _numOfItem, static_cast<int>(_buffSize));
}
