// Message blocks: offsets, chains and parameter areas.
#include "mw_msg_block.h"

#include <stdint.h>
#include <stdlib.h>
#include <atomic>

#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_core_log.h"
#include "mw_data_block.h"

namespace {
// Largest parameter area asked for so far in the process.
std::atomic<int32_t> g_maxAllocParam{0};
}  // namespace

// The pool is told this function's name and line, not the caller's; only the overload taking func
// and line passes on the place of the call.
MwMsgBlock* MwMsgBlock::Assign(int type, int32_t size) {
    (void)type;
    return MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, size, true);
}

MwMsgBlock* MwMsgBlock::Assign(int type, int32_t size, bool needToAssignDataBlock) {
    (void)type;
    return MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, size,
                                              needToAssignDataBlock);
}

// The size goes in as 0 because the kind alone selects the buffer here.
MwMsgBlock* MwMsgBlock::Assign(const char* func, int line, int type) {
    return MwMsgBlockPool::Instance()->Assign(func, line, type, 0, true);
}

void MwMsgBlock::Release() {
    MwMsgBlockPool::Instance()->Release(this);
}

// Same effect as Release(): the call place is accepted but not handed to the pool.
void MwMsgBlock::Release(const char* func, int line) {
    (void)func;
    (void)line;
    MwMsgBlockPool::Instance()->Release(this);
}

MwMsgBlock* MwMsgBlock::Duplicate() {
    return MwMsgBlockPool::Instance()->Duplicate(this);
}

// Only forgets pointers and frees nothing: the parameter area, the data block and the chain must
// be disposed of before, or they are lost. idx is the one common field left as it is.
void MwMsgBlock::Clear() {
    _used = 0;
    _rd_ptr = 0;
    _wr_ptr = 0;
    _cont = nullptr;
    _next = nullptr;
    _prev = nullptr;
    _dataBlock = nullptr;
    _priority = 0;
    _msgID = 0;
    _param = nullptr;
#if MW_IS_APP
    _rnti = 0;
    _blk = 0;
    _layer_1 = 0;
    _layer_2 = 0;
    _layer_3 = 0;
#endif
}

namespace {

// The padded size of an area for size bytes, or -1 (printed) for a size no area can have.
int32_t padded_param_size(int32_t size) {
    if (size < 0) {
        mw_core_printf("AllocParam size<0 (%d)\n", size);
        return -1;
    }
    // INT32_MAX - 4 is 2147483643. A size of 2147483643 rounds down to 2147483640 and passes,
    // giving 2147483644; a size of 2147483644 is refused.
    if ((size & ~3) > INT32_MAX - 4) {
        // The padded size would not fit the area's size field.
        mw_core_printf("AllocParam size too large (%d)\n", size);
        return -1;
    }
    int32_t seen = g_maxAllocParam.load();
    // A failed exchange reloads seen, so the loop ends when this thread has raised the maximum or
    // another has stored one at least as large. Only the thread that raised it prints.
    while (size > seen) {
        if (g_maxAllocParam.compare_exchange_weak(seen, size)) {
            mw_core_printf("\033[1;32m");
            mw_core_printf("max_alloc_param=%d\n", size);
            mw_core_printf("\033[0m");
            break;
        }
    }
    // Adds 4 even to an exact multiple, so at least one byte is spare: 0 gives 4, 5 gives 8, 7
    // gives 8 and 8 gives 12.
    return (size & ~3) + 4;
}

}  // namespace

// A call that changes the padded size frees the old area first, so pointers from earlier calls
// die, and when malloc then fails the block is left with no area at all.
void* MwMsgBlock::AllocParam(int32_t size, const char* func, int line) {
    const int32_t padded = padded_param_size(size);
    if (padded < 0)
        return nullptr;
    // Sizes that pad alike share the area: 5 bytes and then 7 both need 8, and the second call
    // returns the same bytes with their old contents.
    if (_param && _param->size == padded)
        return _param->buff;
    // The current area may have come from AllocPooledParam, so the pool is passed along to take
    // back its own.
    FreeParam(func, line, &MwMsgBlockPool::Instance()->ParamPool());
    // The area is booked as its padded size plus the 4 bytes of its size field; the bytes are
    // aligned for any record, which may take a few more bytes of memory.
    void* p = malloc(offsetof(MwMsgParam, buff) + static_cast<size_t>(padded));
    if (p)
        d_new(p, static_cast<size_t>(padded) + 4u, 0, func, line);
    if (!p) {
        mw_core_printf("d_malloc error\n");
        mw_core_printf("AllocParam");
        mw_core_printf("\n");
        return nullptr;
    }
    _param = static_cast<MwMsgParam*>(p);
    // The padded size is stored, not the one asked for, because FreeParam works out the booking
    // from it: a request for 5 stores 8, books 12 and later unbooks 12.
    _param->size = padded;
    return _param->buff;
}

void* MwMsgBlock::AllocPooledParam(int32_t size, const char* func, int line) {
    const int32_t padded = padded_param_size(size);
    if (padded < 0)
        return nullptr;
    // Kept whichever source it came from, so a heap area of the right size is not exchanged for a
    // pooled one.
    if (_param && _param->size == padded)
        return _param->buff;
    MwParamPool& pool = MwMsgBlockPool::Instance()->ParamPool();
    FreeParam(func, line, &pool);
    if (MwMsgParam* p = pool.Take(padded)) {
        _param = p;
        return p->buff;
    }
    // _param is null by now, so this goes straight to the heap. The size is checked a second time
    // without printing a new maximum, as the first check has already recorded it.
    return AllocParam(size, func, line);
}

// Give() tells by its result whether the area was one of the pool's. Only an area it turns down is
// unbooked and freed, so with null params the area must be from the heap.
void MwMsgBlock::FreeParam(const char* func, int line, MwParamPool* params) {
    if (!_param)
        return;
    if (!params || !params->Give(_param)) {
        d_delete(_param, static_cast<size_t>(_param->size) + 4u, 0, func, line);
        free(_param);
    }
    _param = nullptr;
}

void* MwMsgBlock::AllocParam(int32_t size) {
    return AllocParam(size, __func__, __LINE__);
}

void* MwMsgBlock::GetParam() const {
    return _param ? _param->buff : nullptr;
}

// The padded size, so it is larger than what the caller asked for: 8 after a request for 5.
int32_t MwMsgBlock::GetParamSize() const {
    return _param ? _param->size : 0;
}

uint8_t* MwMsgBlock::rd_ptr() const {
    return (_dataBlock && _dataBlock->GetBuff()) ? _dataBlock->GetBuff() + _rd_ptr : nullptr;
}

uint8_t* MwMsgBlock::wr_ptr() const {
    return (_dataBlock && _dataBlock->GetBuff()) ? _dataBlock->GetBuff() + _wr_ptr : nullptr;
}

// A negative n moves back. With rd=10 and wr=30, n=20 is accepted and empties the block, while 21
// and -11 are refused. The sum is taken in 64 bits so that it cannot wrap past the check.
int MwMsgBlock::rd_ptr(int32_t n) {
    int64_t to = static_cast<int64_t>(_rd_ptr) + n;
    if (to < 0 || to > static_cast<int64_t>(_wr_ptr)) {
        mw_core_printf("MwMsgBlock rd_ptr(%d) refused: rd=%u wr=%u size=%d\n", n, _rd_ptr, _wr_ptr,
                       DataBlockSize());
        return -1;
    }
    _rd_ptr = static_cast<uint32_t>(to);
    return 0;
}

// The read offset is the lower bound and the buffer's size the upper one. A block without a buffer
// has size 0, so from zero offsets only n=0 passes.
int MwMsgBlock::wr_ptr(int32_t n) {
    int64_t to = static_cast<int64_t>(_wr_ptr) + n;
    if (to < static_cast<int64_t>(_rd_ptr) || to > DataBlockSize()) {
        mw_core_printf("MwMsgBlock wr_ptr(%d) refused: rd=%u wr=%u size=%d\n", n, _rd_ptr, _wr_ptr,
                       DataBlockSize());
        return -1;
    }
    _wr_ptr = static_cast<uint32_t>(to);
    return 0;
}

// Unlike rd_ptr(n), a refusal is silent: a caller about to write in front of the data must know
// that the head room is there.
void MwMsgBlock::rd_push(uint32_t len) {
    if (_rd_ptr >= len)
        _rd_ptr -= len;
}

// Not negative, because rd_ptr(n) and wr_ptr(n) keep the read offset at or below the write offset.
int32_t MwMsgBlock::Length() const {
    return static_cast<int32_t>(_wr_ptr - _rd_ptr);
}

int32_t MwMsgBlock::TotalLength() const {
    int32_t n = 0;
    for (const MwMsgBlock* b = this; b; b = b->_cont)
        n += b->Length();
    return n;
}

int32_t MwMsgBlock::DataBlockSize() const {
    return _dataBlock ? static_cast<int32_t>(_dataBlock->GetBuffSize()) : 0;
}

// Adds to what the caller passes in instead of setting it, so a queue can hand over its running
// totals.
void MwMsgBlock::TotalSizeAndLength(uint32_t& mb_size, uint32_t& mb_length) const {
    for (const MwMsgBlock* b = this; b; b = b->_cont) {
        mb_size += static_cast<uint32_t>(b->DataBlockSize());
        mb_length += static_cast<uint32_t>(b->Length());
    }
}

// Undoes TotalSizeAndLength only if offsets and chain are unchanged since. A block counted with
// 100 bytes and read by 20 while queued takes off 80 and leaves 20 in the total.
void MwMsgBlock::DecreaseTotalSizeAndLength(uint32_t& mb_size, uint32_t& mb_length) const {
    for (const MwMsgBlock* b = this; b; b = b->_cont) {
        mb_size -= static_cast<uint32_t>(b->DataBlockSize());
        mb_length -= static_cast<uint32_t>(b->Length());
    }
}

// A chain already behind mb comes along. mb must not be part of this chain, or the links form a
// loop and every walk over it runs forever.
void MwMsgBlock::SetLastCont(MwMsgBlock* mb) {
    if (!mb)
        return;
    GetLastCont()->_cont = mb;
}

MwMsgBlock* MwMsgBlock::GetLastCont() {
    MwMsgBlock* b = this;
    while (b->_cont)
        b = b->_cont;
    return b;
}

// The number of arguments picks the overload: this one with six keeps nothing in either build, the
// one with five stores its values.
void MwMsgBlock::setLayerInfo(uint8_t layer, uint16_t rnti, uint8_t link, uint8_t lc_id,
                              uint8_t eb_id, uint8_t eb_sn) {
    (void)layer;
    (void)rnti;
    (void)link;
    (void)lc_id;
    (void)eb_id;
    (void)eb_sn;
}

#if MW_IS_APP
void MwMsgBlock::setLayerInfo(uint8_t blk, uint16_t rnti, uint8_t layer1, uint8_t layer2,
                              uint8_t layer3) {
    _blk = blk;
    _rnti = rnti;
    _layer_1 = layer1;
    _layer_2 = layer2;
    _layer_3 = layer3;
}

void MwMsgBlock::modifyLayer2Info(uint8_t sn) {
    _layer_2 = sn;
}
#else
void MwMsgBlock::modifyLayer2Info(uint8_t sn) {
    (void)sn;
}
#endif
