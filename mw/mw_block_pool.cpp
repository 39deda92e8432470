// The process-wide message-block pool.
#include "mw_block_pool.h"

#include <algorithm>
#include <atomic>

#include "mw_alloc.h"
#include "mw_core_log.h"
#include "mw_debug.h"

namespace {

// Read without a lock on the fast path of Instance(); it changes only while g_poolCreate is held.
std::atomic<MwMsgBlockPool*> g_pool{nullptr};
MwMutex g_poolCreate;

#if MW_IS_APP
// app's single heap pool serves the fixed kinds with buffers of the kind's size.
uint32_t app_kind_size(int blockType) {
    // MDB_4096 takes the default branch. Assign handles MDB_ALLOC itself and has refused
    // MDB_EXTERN before it gets here.
    switch (blockType) {
        case MDB_128:
            return 128;
        case MDB_1024:
            return 1024;
        case MDB_2048:
            return 2048;
        default:
            return 4096;
    }
}
#endif

}  // namespace

// Double-checked creation: the acquire load pairs with the release store below, so a thread that
// sees the pointer also sees the fully built pool.
MwMsgBlockPool* MwMsgBlockPool::Instance() {
    MwMsgBlockPool* p = g_pool.load(std::memory_order_acquire);
    if (p)
        return p;
    MwLockGuard guard(g_poolCreate);
    // Looked at again under the mutex, because another thread may have created the pool while this
    // one waited; the mutex already gives the ordering, so relaxed is enough.
    p = g_pool.load(std::memory_order_relaxed);
    if (!p) {
        p = new MwMsgBlockPool();
        i_new(p, sizeof(MwMsgBlockPool), __FILE__, __func__, __LINE__);
        g_pool.store(p, std::memory_order_release);
    }
    return p;
}

// Pointers obtained from Instance() earlier are dead after this call, so users of the pool must
// have finished. A later Instance() builds a new pool.
void MwMsgBlockPool::ReleaseInstance() {
    MwLockGuard guard(g_poolCreate);
    MwMsgBlockPool* p = g_pool.exchange(nullptr);
    if (p)
        i_delete(p, sizeof(MwMsgBlockPool), __func__, __LINE__);
    delete p;
}

MwMsgBlockPool::MwMsgBlockPool() {
    // Each descriptor learns its own slot number, from which Assign and Duplicate work out where
    // the next search starts.
    for (uint32_t i = 0; i < MW_NUM_MSG_BLOCKS; i++)
        _msgBlocks[i].idx = i;
    _dataBlockPools[MDB_128] = new MwDataBlockPool(MDB_128, MW_NUM_MDB_128, 128);
    _dataBlockPools[MDB_1024] = new MwDataBlockPool(MDB_1024, MW_NUM_MDB_1024, 1024);
    _dataBlockPools[MDB_2048] = new MwDataBlockPool(MDB_2048, MW_NUM_MDB_2048, 2048);
    _dataBlockPools[MDB_4096] = new MwDataBlockPool(MDB_4096, MW_NUM_MDB_4096, 4096);
    _dataBlockPools[MDB_ALLOC] = new MwDataBlockPool(MDB_ALLOC, MW_NUM_MDB_ALLOC, 0);
    _dataBlockPools[MDB_EXTERN] = new MwDataBlockPool(MDB_EXTERN, MW_NUM_MDB_EXTERN, 0);
}

// Releases blocks still in use first, because ReleaseLocked hands their buffers back to the
// data-block pools, which are deleted last.
MwMsgBlockPool::~MwMsgBlockPool() {
    MwHeapBuffers heap;
    _mutex.Lock();
    for (uint32_t i = 0; i < MW_NUM_MSG_BLOCKS; i++) {
        if (_msgBlocks[i]._used) {
            _msgBlocks[i]._cont = nullptr;  // chained blocks are released by their own slot
            ReleaseLocked(&_msgBlocks[i], &heap);
        }
    }
    _mutex.UnLock();
    heap.FreeAll();
    for (int t = 0; t < MDB_MAX; t++)
        delete _dataBlockPools[t];
}

MwDataBlockPool* MwMsgBlockPool::PoolOf(int blockType) const {
    if (blockType < 0 || blockType >= MDB_MAX)
        return nullptr;
    return _dataBlockPools[blockType];
}

// Searches circularly from _iMsgBlock, so slots just handed out are tried last. Call it with
// _mutex held. The slot is not marked here: the caller sets _used and _numUsed before letting the
// lock go, or leaves the slot free by doing nothing.
MwMsgBlock* MwMsgBlockPool::TakeBlock() {
    for (uint32_t i = 0; i < MW_NUM_MSG_BLOCKS; i++) {
        uint32_t k = (_iMsgBlock + i) % MW_NUM_MSG_BLOCKS;
        if (!_msgBlocks[k]._used) {
            _iMsgBlock = k;
            return &_msgBlocks[k];
        }
    }
    return nullptr;
}

// Works in three steps: check the arguments and allocate any heap buffer without the lock, take
// descriptor and data block together under it, then clean up and print after it. The caller gets
// both or neither.
MwMsgBlock* MwMsgBlockPool::Assign(const char* func, int line, int blockType, int32_t size,
                                   bool needToAssignDataBlock) {
    (void)func;
    (void)line;
    if (size < 0) {
        mw_core_printf("MwMsgBlock size<0  (%d)\n", size);
        return nullptr;
    }
    if (blockType < 0 || blockType >= MDB_MAX || blockType == MDB_EXTERN) {
        // Extern buffers have no road in here; an unknown kind is a caller error.
        mw_core_printf("MwMsgBlock Assign Bad option! type=%d,size=%d\n", blockType, size);
        return nullptr;
    }
    // A fixed kind has its own buffer size, so a size given with it is reported and dropped, and
    // the call goes on.
    if (blockType != MDB_ALLOC && size > 0) {
        mw_core_printf("MwMsgBlock Assign Bad option! type=%d,size=%d\n", blockType, size);
        size = 0;
    }
    // Nothing to store: the caller gets a bare descriptor without a data block.
    if (blockType == MDB_ALLOC && size == 0)
        needToAssignDataBlock = false;
    // The size is rounded down to a multiple of 4 before the margin is added: 1001 counts as 1000
    // + MW_ALLOC_EXTRA.
    if (blockType == MDB_ALLOC && needToAssignDataBlock &&
        (static_cast<uint32_t>(size) & ~3u) + MW_ALLOC_EXTRA > MW_MAX_BUFF_SIZE) {
        // The descriptor's size field cannot hold the buffer: refused rather than wrapped.
        mw_core_printf("MwMsgBlock Assign size too large! type=%d size=%d max=%d\n", blockType,
                       size, static_cast<int>(MW_MAX_BUFF_SIZE - MW_ALLOC_EXTRA));
        return nullptr;
    }

    // A heap buffer is allocated before the lock is taken and given back after it is let go,
    // and every line is printed after it: the pool's mutex is held only for its tables.
    MwDataBlockPool* dataPool = nullptr;
    uint32_t exactLen = 0;
    if (needToAssignDataBlock) {
#if MW_IS_APP
        // In this build every buffer comes from the MDB_ALLOC pool. A nonzero exactLen carries the
        // length of a fixed kind; 0 means that size decides.
        dataPool = _dataBlockPools[MDB_ALLOC];
        exactLen = blockType == MDB_ALLOC ? 0u : app_kind_size(blockType);
#else
        dataPool = _dataBlockPools[blockType];
#endif
    }
    uint8_t* buff = nullptr;
    uint32_t len = 0;
    if (dataPool && dataPool->NeedsHeap(size, exactLen)) {
        len = MwDataBlockPool::HeapLen(size, exactLen);
        // Checks the length really to be allocated, which for a fixed kind comes from exactLen and
        // was not covered by the check above.
        if (len > MW_MAX_BUFF_SIZE) {
            mw_core_printf("MwDataBlock size too large! type=%d,size=%d max=%d\n",
                           dataPool->GetBlockType(), size,
                           static_cast<int>(MW_MAX_BUFF_SIZE - MW_ALLOC_EXTRA));
            return nullptr;
        }
        buff = static_cast<uint8_t*>(mw_core_dalloc(len, __func__, __LINE__));
        if (!buff)
            return nullptr;
    }

    // Filled in under the lock and printed after it, as printing must not lengthen the hold.
    MwDataBlockFail fail;
    _mutex.Lock();
    MwMsgBlock* mb = TakeBlock();
    MwDataBlock* db = nullptr;
    // The descriptor is not marked used yet, so when the data pool fails, dropping the pointer is
    // all the undoing needed.
    if (mb && dataPool) {
        db = dataPool->Assign(size, exactLen, buff, len, &fail);
        if (!db)
            mb = nullptr;
    }
    if (mb) {
        // The next search starts behind this slot and wraps from the last one to 0.
        _iMsgBlock = (mb->idx + 1) % MW_NUM_MSG_BLOCKS;
        // Clear has to come before the assignments, since it resets the descriptor's fields.
        mb->Clear();
        mb->_used = 1;
        _numUsed++;
        mb->_dataBlock = db;
    }
    _mutex.UnLock();
    if (mb)
        return mb;
    // No block took the buffer allocated beforehand, so it goes back here with the same length it
    // was booked with.
    if (buff)
        mw_core_dfree(buff, len, __func__, __LINE__);
    // A failure of the data pool explains itself. If no descriptor was free, the data pool was
    // never asked and the general line below reports it.
    if (fail.failed) {
        fail.Print();
        return nullptr;
    }
#if MW_IS_APP
    mw_core_printf("MwMsgBlock Assign fail type=%d,size=%d,dataBlock=%d\n", blockType, size,
                   needToAssignDataBlock ? 1 : 0);
#else
    mw_core_printf("MwMsgBlock Assign fail type=%d size=%d dataBlock=%d\n", blockType, size,
                   needToAssignDataBlock ? 1 : 0);
#endif
    return nullptr;
}

// Needs _mutex held. Clear drops _used, which is what ends the walk on a block already released;
// _numUsed falls by one for each block.
void MwMsgBlockPool::ReleaseLocked(MwMsgBlock* mb, MwHeapBuffers* heap) {
    // Iterative over the chain; a block met a second time (a looped chain) ends the walk.
    while (mb && mb->_used) {
        MwDataBlock* db = mb->_dataBlock;
        if (db) {
            // The count never goes below 0. A buffer with two holders drops from 2 to 1 and stays;
            // the second release brings it to 0 and returns it to its pool.
            if (db->_referenceCount > 0)
                db->_referenceCount--;
            if (db->_referenceCount == 0) {
                MwDataBlockPool* pool = PoolOf(db->_blockType);
                if (pool)
                    pool->Free(db, heap);
            }
        }
        // Read before Clear, which would lose the link; the parameter area is given back before
        // Clear for the same reason.
        MwMsgBlock* next = mb->_cont;
        mb->FreeParam(__func__, __LINE__, &_paramPool);
        mb->Clear();
        _numUsed--;
        mb = next;
    }
}

void MwMsgBlockPool::Release(MwMsgBlock* mb) {
    if (!mb) {
        mw_core_printf(" !! MsgBlock is Null!\n");
        return;
    }
    MwHeapBuffers heap;  // freed, and its lines printed, after the lock
    _mutex.Lock();
    // Noted under the lock but reported after it. A block released twice in a row only gives the
    // message; no count changes.
    bool used = mb->_used != 0;
    if (used)
        ReleaseLocked(mb, &heap);
    _mutex.UnLock();
    heap.FreeAll();
    if (!used)
        mw_core_printf(" !! MsgBlock is Not Used\n");
}

// Copies share the data but have their own read and write pointers. Other fields, such as the
// message ID and parameters, are not carried over. The caller must keep mb in use during the call,
// as its chain is followed here.
MwMsgBlock* MwMsgBlockPool::Duplicate(MwMsgBlock* mb) {
    if (!mb || !mb->_used)
        return nullptr;
    MwHeapBuffers heap;  // declared first: freed after the guard lets the lock go
    MwLockGuard guard(_mutex);
    // Every block of the chain gets its own copy, so the copy's chain is released apart from
    // the source's and each shared buffer is counted once per holder.
    MwMsgBlock* head = nullptr;
    MwMsgBlock* last = nullptr;
    for (MwMsgBlock* src = mb; src; src = src->_cont) {
        MwDataBlock* db = src->_dataBlock;
        // A buffer already at its reference limit is treated like a lack of descriptors: the whole
        // duplicate fails.
        MwMsgBlock* copy = (db && db->_referenceCount >= MW_MAX_REFERENCES) ? nullptr : TakeBlock();
        if (!copy) {
            // Undoes the copies made so far, dropping the references they added. On the first
            // block head is still null and nothing is released.
            ReleaseLocked(head, &heap);
            MwDebug::Instance()->malloc_error_count++;
            return nullptr;
        }
        _iMsgBlock = (copy->idx + 1) % MW_NUM_MSG_BLOCKS;
        copy->Clear();
        copy->_used = 1;
        _numUsed++;
        copy->_rd_ptr = src->_rd_ptr;
        copy->_wr_ptr = src->_wr_ptr;
        copy->_dataBlock = db;
        if (db)
            db->_referenceCount++;
        if (last) {
            last->_cont = copy;
        } else {
            head = copy;
        }
        last = copy;
        if (src->_cont == mb)
            break;  // a looped chain is copied once round
    }
    return head;
}

uint32_t MwMsgBlockPool::FreeMsgBlocks() {
    MwLockGuard guard(_mutex);
    return MW_NUM_MSG_BLOCKS - _numUsed;
}

uint32_t MwMsgBlockPool::FreeDataBlocks(int blockType) {
    MwDataBlockPool* pool = PoolOf(blockType);
    if (!pool)
        return 0;
    MwLockGuard guard(_mutex);
    return pool->FreeCount();
}

uint32_t MwMsgBlockPool::NumDataBlocks(int blockType) const {
    MwDataBlockPool* pool = PoolOf(blockType);
    return pool ? pool->GetNumOfBlock() : 0;
}

namespace {

// What the pool report shows of one block in use, copied under the pool mutex.
struct ShownBlock {
    // Addresses are held as plain numbers: they are printed but never followed, since the block
    // may be released once the lock is gone.
    uint32_t index;
    uint16_t msgID;
    int16_t type;  // -1: no buffer
    uintptr_t ptr;
    uintptr_t data;
    uint32_t size;
#if MW_IS_APP
    uint16_t rnti;
    uint8_t blk;
    uint8_t layer1;
    uint8_t layer2;
    uint8_t layer3;
#endif
};

// Blocks looked at per hold of the pool mutex; their lines are printed after it is released.
const uint32_t kShowChunk = 256;

}  // namespace

// Each chunk is consistent in itself, but the report as a whole is not one snapshot: blocks may be
// taken or released between two holds of the mutex.
int MwMsgBlockPool::ShowInfo() {
    uint32_t freeBlocks = 0;
    uint32_t freeData[MDB_MAX] = {};
    ShownBlock shown[kShowChunk];
    for (uint32_t first = 0; first < MW_NUM_MSG_BLOCKS; first += kShowChunk) {
        // The last chunk may be shorter: 600 blocks would be read as 0 to 255, 256 to 511 and 512
        // to 599. So n cannot exceed the size of shown.
        const uint32_t end = std::min<uint32_t>(first + kShowChunk, MW_NUM_MSG_BLOCKS);
        uint32_t n = 0;
        _mutex.Lock();
        for (uint32_t i = first; i < end; i++) {
            const MwMsgBlock& mb = _msgBlocks[i];
            if (!mb._used) {
                freeBlocks++;
                continue;
            }
            const MwDataBlock* db = mb._dataBlock;
            ShownBlock& s = shown[n++];
            s.index = i;
            s.msgID = mb._msgID;
            s.ptr = reinterpret_cast<uintptr_t>(&mb);
            s.data = reinterpret_cast<uintptr_t>(db);
            s.size = db ? static_cast<uint32_t>(db->_buffSize) : 0u;
            s.type = static_cast<int16_t>(db ? static_cast<int>(db->_blockType) : -1);
#if MW_IS_APP
            s.rnti = mb._rnti;
            s.blk = mb._blk;
            s.layer1 = mb._layer_1;
            s.layer2 = mb._layer_2;
            s.layer3 = mb._layer_3;
#endif
        }
        // The data pools are counted together in the last hold, so their figures belong to one
        // moment, while freeBlocks is summed over all holds.
        if (end == MW_NUM_MSG_BLOCKS) {
            for (int t = 0; t < MDB_MAX; t++)
                freeData[t] = _dataBlockPools[t]->FreeCount();
        }
        _mutex.UnLock();
        for (uint32_t k = 0; k < n; k++) {
            const ShownBlock& s = shown[k];
#if MW_IS_APP
            // app's blocks also show their routing fields.
            mw_core_printf(
                "i=%3u mid=%04x ptr=%08lx dbp=%08lx dbs=%4u t=%d rnti=0x%04x blk=%u l1=%u l2=%u "
                "l3=%u\n",
                s.index, s.msgID, static_cast<unsigned long>(s.ptr),
                static_cast<unsigned long>(s.data), static_cast<unsigned>(s.size),
                static_cast<int>(s.type), s.rnti, s.blk, s.layer1, s.layer2, s.layer3);
#else
            mw_core_printf("i=%3u mid=%04x ptr=%08lx dbp=%08lx dbs=%4u t=%d\n", s.index, s.msgID,
                           static_cast<unsigned long>(s.ptr), static_cast<unsigned long>(s.data),
                           static_cast<unsigned>(s.size), static_cast<int>(s.type));
#endif
        }
    }
    // Indexed by block kind, so the order must follow the MDB_ values. Each format takes the free
    // count, then the total.
    static const char* const kNames[MDB_MAX] = {
        "  MDB_128_POOL    [%6u / %6u]\n", "  MDB_1024_POOL   [%6u / %6u]\n",
        "  MDB_2048_POOL   [%6u / %6u]\n", "  MDB_4096_POOL   [%6u / %6u]\n",
        "  MDB_ALLOC_POOL  [%6u / %6u]\n", "  MDB_EXTERN_POOL [%6u / %6u]\n"};
    mw_core_printf("\n  MSG_BLK_POOL    [%6u / %6u]\n", freeBlocks,
                   static_cast<unsigned>(MW_NUM_MSG_BLOCKS));
    for (int t = 0; t < MDB_MAX; t++) {
        mw_core_printf(kNames[t], freeData[t], _dataBlockPools[t]->GetNumOfBlock());
    }
    return 0;
}

// Compares addresses as integers and never reads through mb. The remainder test refuses an address
// inside a descriptor: with 64-byte descriptors, offset 128 passes and 100 does not. It does not
// tell whether the block is in use.
bool MwMsgBlockPool::Holds(const MwMsgBlock* mb) const {
    const uintptr_t p = reinterpret_cast<uintptr_t>(mb);
    const uintptr_t first = reinterpret_cast<uintptr_t>(&_msgBlocks[0]);
    const uintptr_t end = reinterpret_cast<uintptr_t>(&_msgBlocks[MW_NUM_MSG_BLOCKS]);
    return p >= first && p < end && (p - first) % sizeof(MwMsgBlock) == 0;
}
