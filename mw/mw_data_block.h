// MwDataBlock: the descriptor of one data buffer, shared by reference count between message
// blocks; MwDataBlockPool: the descriptors of one buffer kind.
#pragma once

#include <stdint.h>

#include "mw_config.h"
#include "mw_msg_block.h"

class MwDataBlock {
public:
    // A new descriptor: extern kind, no buffer, not used, no reference.
    MwDataBlock()
        : _blockType(MDB_EXTERN), _isUsed(0), _referenceCount(0), _buffSize(0), _buff(nullptr) {}

    int GetBlockType() const { return _blockType; }
    bool IsUsed() const { return _isUsed != 0; }
    int GetReferenceCount() const { return _referenceCount; }
    uint32_t GetBuffSize() const { return _buffSize; }
    uint8_t* GetBuff() const { return _buff; }

private:
    friend class MwDataBlockPool;
    friend class MwMsgBlockPool;

#if MW_IS_APP
    uint32_t _blockType;
    uint32_t _isUsed;
    uint32_t _referenceCount;
    uint32_t _buffSize;
#else
    uint8_t _blockType;
    uint8_t _isUsed : 1;
    uint8_t _referenceCount : 7;
    uint16_t _buffSize;
#endif
    uint8_t* _buff;
};

// Largest number of message blocks that may share one buffer.
#if MW_IS_APP
#define MW_MAX_REFERENCES 0x7FFFFFFF
#else
#define MW_MAX_REFERENCES 127
#endif

// Heap buffers given back under the pool's lock, freed by the caller after it lets the lock go:
// linked through their own first bytes, so a chain of any length needs no room of its own.
class MwHeapBuffers {
public:
    MwHeapBuffers() = default;
    ~MwHeapBuffers() { FreeAll(); }
    MwHeapBuffers(const MwHeapBuffers&) = delete;
    MwHeapBuffers& operator=(const MwHeapBuffers&) = delete;

    void Add(uint8_t* buff, uint32_t size);
    // A heap descriptor given back without a buffer (its "Double Free Check" line).
    void AddDoubleFree() { _doubleFrees++; }
    // Frees every buffer and prints the lines: outside the pool's lock.
    void FreeAll();

private:
    uint8_t* _head = nullptr;
    uint32_t _doubleFrees = 0;
};

// Why a data-block pool gave no descriptor, with what its line shows, copied under the lock.
struct MwDataBlockFail {
    bool failed = false;
    int type = 0;
    int32_t size = 0;
    uint32_t num = 0;
    uint32_t idx = 0;
    // Prints "MwDataBlock Assign Fail! ..." when failed: outside the pool's lock.
    void Print() const;
};

class MwDataBlockPool {
public:
    // count descriptors of kind type; fixed kinds get a buffer of buffSize bytes each.
    MwDataBlockPool(int type, uint32_t count, uint32_t buffSize);
    virtual ~MwDataBlockPool();
    MwDataBlockPool(const MwDataBlockPool&) = delete;
    MwDataBlockPool& operator=(const MwDataBlockPool&) = delete;

    // Whether a descriptor of this pool for size (or exactLen) takes a heap buffer, and its bytes.
    bool NeedsHeap(int32_t size, uint32_t exactLen) const {
        return _fixedSize == 0 && (size > 0 || exactLen > 0);
    }
    static uint32_t HeapLen(int32_t size, uint32_t exactLen) {
        return exactLen > 0 ? exactLen : (static_cast<uint32_t>(size) & ~3u) + MW_ALLOC_EXTRA;
    }
    // A free descriptor, or null (what the failure line shows into *fail). Where NeedsHeap, it
    // takes buff, len bytes the caller allocated before taking the lock (HeapLen). Under the
    // owner's lock; prints nothing and allocates nothing.
    MwDataBlock* Assign(int32_t size, uint32_t exactLen, uint8_t* buff, uint32_t len,
                        MwDataBlockFail* fail);
    // Returns a descriptor whose last reference went; its heap buffer goes to heap, freed by the
    // caller after the lock. Under the owner's lock.
    void Free(MwDataBlock* db, MwHeapBuffers* heap);

    int GetBlockType() const { return _blockType; }
    uint32_t GetNumOfBlock() const { return _numOfBlock; }
    uint32_t FreeCount() const;

private:
    int _blockType;
    uint32_t _numOfBlock;
    uint32_t _iDataBlock = 0;
    uint32_t _numUsed = 0;  // descriptors whose _isUsed is set
    MwDataBlock* _dataBlocks;
    uint32_t _fixedSize;
};
