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

class MwDataBlockPool {
public:
    // count descriptors of kind type; fixed kinds get a buffer of buffSize bytes each.
    MwDataBlockPool(int type, uint32_t count, uint32_t buffSize);
    virtual ~MwDataBlockPool();
    MwDataBlockPool(const MwDataBlockPool&) = delete;
    MwDataBlockPool& operator=(const MwDataBlockPool&) = delete;

    // A free descriptor, or null. A heap pool gives it a new buffer for a size above 0 (or of
    // exactLen bytes when that is given). Under the owner's lock.
    MwDataBlock* Assign(int32_t size, uint32_t exactLen = 0);
    // Returns a descriptor whose last reference went; under the owner's lock.
    void Free(MwDataBlock* db);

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
