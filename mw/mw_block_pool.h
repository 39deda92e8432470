// MwMsgBlockPool: the process-wide pool of message blocks and the data-block pools behind them.
// One mutex serialises every search, reference-count change and chain release.
#pragma once

#include <stdint.h>

#include "mw_config.h"
#include "mw_data_block.h"
#include "mw_msg_block.h"
#include "mw_mutex.h"
#include "mw_param_pool.h"

class MwHeapBuffers;

class MwMsgBlockPool {
public:
    static MwMsgBlockPool* Instance();
    static void ReleaseInstance();

    // A free block, with a buffer of kind blockType when needToAssignDataBlock (MDB_ALLOC: a heap
    // buffer for size bytes; size 0 gives no buffer), or null after printing why.
    MwMsgBlock* Assign(const char* func, int line, int blockType, int32_t size,
                       bool needToAssignDataBlock);
    // Returns mb and its continuation chain.
    void Release(MwMsgBlock* mb);
    // A block over the same buffer as mb (and the same for each block of its chain), or null.
    MwMsgBlock* Duplicate(MwMsgBlock* mb);

    // The pool report ("mbp"); returns 0.
    int ShowInfo();
    void Lock() { _mutex.Lock(); }
    void UnLock() { _mutex.UnLock(); }

    // Counts for reports and checks (kept as blocks are taken and given back: no walk).
    uint32_t FreeMsgBlocks();
    uint32_t FreeDataBlocks(int blockType);
    uint32_t NumDataBlocks(int blockType) const;
    static uint32_t NumMsgBlocks() { return MW_NUM_MSG_BLOCKS; }
    // 1 when mb is one of the pool's descriptors (an address read from memory that may have been
    // reused is checked with this before it is followed).
    bool Holds(const MwMsgBlock* mb) const;
    // The parameter areas blocks may take instead of heap ones.
    MwParamPool& ParamPool() { return _paramPool; }

    virtual ~MwMsgBlockPool();

private:
    MwMsgBlockPool();
    MwMsgBlockPool(const MwMsgBlockPool&) = delete;
    MwMsgBlockPool& operator=(const MwMsgBlockPool&) = delete;

    MwMsgBlock* TakeBlock();
    // Under the lock: heap buffers whose last reference went go to heap, freed after it.
    void ReleaseLocked(MwMsgBlock* mb, MwHeapBuffers* heap);
    MwDataBlockPool* PoolOf(int blockType) const;

    MwMutex _mutex{MW_MUTEX_PRIO_INHERIT};
    uint32_t _iMsgBlock = 0;
    uint32_t _numUsed = 0;  // blocks whose _used is set
    MwDataBlockPool* _dataBlockPools[MDB_MAX] = {};
    MwMsgBlock _msgBlocks[MW_NUM_MSG_BLOCKS];
    MwParamPool _paramPool;
};
