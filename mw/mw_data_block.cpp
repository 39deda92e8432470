// Data-block pools: the descriptors of one buffer kind and, for the fixed kinds, their buffers.
#include "mw_data_block.h"

#include <string.h>

#include "mw_alloc.h"
#include "mw_core_log.h"

MwDataBlockPool::MwDataBlockPool(int type, uint32_t count, uint32_t buffSize)
    : _blockType(type), _numOfBlock(count), _dataBlocks(nullptr), _fixedSize(buffSize) {
    // With no descriptors the array stays null, and the loops in Assign and the destructor do not
    // run, so Assign never reaches its modulo by zero.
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
    // Fixed buffers were booked with i_new and heap buffers through the core's dynamic booking;
    // each must go back the way it was booked. A heap buffer still found here belongs to a
    // descriptor that was not given back.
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

MwDataBlock* MwDataBlockPool::Assign(int32_t size, uint32_t exactLen, uint8_t* buff, uint32_t len,
                                     MwDataBlockFail* fail) {
    const bool heap = NeedsHeap(size, exactLen);
    // The caller's allocation failed: no descriptor is taken and *fail stays untouched.
    if (heap && !buff)
        return nullptr;
    // The search starts behind the descriptor given last and wraps round. With 4 descriptors,
    // _iDataBlock 3 and number 3 in use, it tries 3, then 0, and leaves 1 as the next start.
    for (uint32_t i = 0; i < _numOfBlock; i++) {
        uint32_t k = (_iDataBlock + i) % _numOfBlock;
        MwDataBlock& db = _dataBlocks[k];
        if (db._isUsed)
            continue;
        if (heap) {
            db._buff = buff;
            db._buffSize = len;
        }
        _iDataBlock = (k + 1) % _numOfBlock;
        db._isUsed = 1;
        _numUsed++;
        db._referenceCount = 1;
        return &db;
    }
    if (fail) {
        fail->failed = true;
        fail->type = _blockType;
        fail->size = size;
        fail->num = _numOfBlock;
        fail->idx = _iDataBlock;
    }
    return nullptr;
}

void MwDataBlockPool::Free(MwDataBlock* db, MwHeapBuffers* heap) {
    // A fixed buffer stays with its descriptor for the next Assign; only pools without fixed
    // buffers detach theirs.
    if (_fixedSize == 0) {
        if (db->_buff) {
            if (heap) {
                heap->Add(db->_buff, db->_buffSize);
            } else {
                mw_core_dfree(db->_buff, db->_buffSize, __func__, __LINE__);
            }
        } else if (_blockType == MDB_ALLOC && heap) {
            // The first Free cleared _buff, so a second one for the same descriptor arrives here
            // without a buffer.
            heap->AddDoubleFree();
        }
        db->_buff = nullptr;
        db->_buffSize = 0;
    }
    // The test keeps the unsigned counter from dropping twice for one descriptor.
    if (db->_isUsed)
        _numUsed--;
    db->_isUsed = 0;
    db->_referenceCount = 0;
}

namespace {
// What a given-back buffer holds while it waits in MwHeapBuffers.
struct HeapLink {
    uint8_t* next;
    uint32_t size;
};
}  // namespace

void MwHeapBuffers::Add(uint8_t* buff, uint32_t size) {
    if (size < sizeof(HeapLink)) {
        // Too small to carry the link (no kind gives one): freed where it is.
        mw_core_dfree(buff, size, __func__, __LINE__);
        return;
    }
    const HeapLink link{_head, size};
    // The link overwrites the buffer's first bytes, so its content must no longer be needed.
    // memcpy asks for no alignment of the buffer.
    memcpy(buff, &link, sizeof(link));
    _head = buff;
}

void MwHeapBuffers::FreeAll() {
    while (_head) {
        HeapLink link;
        // The link lies inside the buffer and must be copied out before the buffer is freed.
        memcpy(&link, _head, sizeof(link));
        mw_core_dfree(_head, link.size, __func__, __LINE__);
        _head = link.next;
    }
    // Counting down to 0 lets the destructor run FreeAll again without repeating lines.
    for (; _doubleFrees > 0; _doubleFrees--)
        mw_core_printf("[MDB_ALLOC] Double Free Check!\n");
}

void MwDataBlockFail::Print() const {
    if (failed)
        mw_core_printf("MwDataBlock Assign Fail! type=%d,size=%d num=%u,idx=%u\n", type, size, num,
                       idx);
}

uint32_t MwDataBlockPool::FreeCount() const {
    return _numOfBlock - _numUsed;
}
