// Data-block pools: the descriptors of one buffer kind and, for the fixed kinds, their buffers.
#include "mw_data_block.h"

#include "mw_alloc.h"
#include "mw_core_log.h"

MwDataBlockPool::MwDataBlockPool(int type, uint32_t count, uint32_t buffSize)
    : _blockType(type), _numOfBlock(count), _dataBlocks(nullptr), _fixedSize(buffSize) {
    if (_numOfBlock == 0)
        return;
    _dataBlocks = new MwDataBlock[_numOfBlock];
    i_new(_dataBlocks, sizeof(MwDataBlock) * _numOfBlock, __FILE__, __func__, __LINE__);
    for (uint32_t i = 0; i < _numOfBlock; i++) {
        MwDataBlock& db = _dataBlocks[i];
        db._blockType = static_cast<uint8_t>(type);
        if (_fixedSize > 0) {
            db._buff = new uint8_t[_fixedSize];
            i_new(db._buff, _fixedSize, __FILE__, __func__, __LINE__);
            db._buffSize = static_cast<uint16_t>(_fixedSize);
        }
    }
}

MwDataBlockPool::~MwDataBlockPool() {
    for (uint32_t i = 0; i < _numOfBlock; i++) {
        MwDataBlock& db = _dataBlocks[i];
        if (_fixedSize > 0) {
            i_delete(db._buff, _fixedSize, __func__, __LINE__);
            delete[] db._buff;
        } else if (db._buff) {
            mw_core_dfree(db._buff, db._buffSize, __func__, __LINE__);
        }
    }
    if (_dataBlocks)
        i_delete(_dataBlocks, sizeof(MwDataBlock) * _numOfBlock, __func__, __LINE__);
    delete[] _dataBlocks;
}

MwDataBlock* MwDataBlockPool::Assign(int32_t size, uint32_t exactLen) {
    for (uint32_t i = 0; i < _numOfBlock; i++) {
        uint32_t k = (_iDataBlock + i) % _numOfBlock;
        MwDataBlock& db = _dataBlocks[k];
        if (db._isUsed)
            continue;
        _iDataBlock = k;
        if (size > 0 || exactLen > 0) {
            uint32_t len =
                exactLen > 0 ? exactLen : (static_cast<uint32_t>(size) & ~3u) + MW_ALLOC_EXTRA;
            if (len > MW_MAX_BUFF_SIZE) {
                mw_core_printf("MwDataBlock size too large! type=%d,size=%d max=%d\n", _blockType,
                               size, static_cast<int>(MW_MAX_BUFF_SIZE - MW_ALLOC_EXTRA));
                return nullptr;
            }
            uint8_t* buff = static_cast<uint8_t*>(mw_core_dalloc(len, __func__, __LINE__));
            if (!buff)
                return nullptr;
            db._buff = buff;
            db._buffSize = len;
        }
        _iDataBlock = (k + 1) % _numOfBlock;
        db._isUsed = 1;
        _numUsed++;
        db._referenceCount = 1;
        return &db;
    }
    mw_core_printf("MwDataBlock Assign Fail! type=%d,size=%d num=%u,idx=%u\n", _blockType, size,
                   _numOfBlock, _iDataBlock);
    return nullptr;
}

void MwDataBlockPool::Free(MwDataBlock* db) {
    if (_fixedSize == 0) {
        if (db->_buff) {
            mw_core_dfree(db->_buff, db->_buffSize, __func__, __LINE__);
        } else if (_blockType == MDB_ALLOC) {
            mw_core_printf("[MDB_ALLOC] Double Free Check!\n");
        }
        db->_buff = nullptr;
        db->_buffSize = 0;
    }
    if (db->_isUsed)
        _numUsed--;
    db->_isUsed = 0;
    db->_referenceCount = 0;
}

uint32_t MwDataBlockPool::FreeCount() const {
    return _numOfBlock - _numUsed;
}
