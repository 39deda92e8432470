// MwMsgBlock: the descriptor of one message: read and write offsets into a shared data buffer,
// an optional parameter area, a 16-bit message id, queue links and a continuation chain.
// Blocks live in the process-wide MwMsgBlockPool; whoever takes one owns it until it hands it on.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mw_config.h"

// Buffer kinds; the value is also the index of the data-block pool.
enum MW_MSGBLOCK_TYPE {
    MDB_128 = 0,
    MDB_1024 = 1,
    MDB_2048 = 2,
    MDB_4096 = 3,
    MDB_ALLOC = 4,
    MDB_EXTERN = 5,
    MDB_MAX = 6,
};

// A block's parameter area: the usable length (a multiple of 4) followed by the bytes, which
// callers cast to the record of their message. The bytes are aligned for any record.
typedef struct _MwMsgParam {
    int32_t size;
    alignas(8) uint8_t buff[];
} MwMsgParam;

class MwDataBlock;
class MwMsgBlockPool;
class MwParamPool;

class MwMsgBlock {
public:
    // A block with a heap buffer of size bytes (type is ignored: always MDB_ALLOC).
    static MwMsgBlock* Assign(int type, int32_t size);
    // A block of MDB_ALLOC with size bytes, with a buffer only when needToAssignDataBlock.
    static MwMsgBlock* Assign(int type, int32_t size, bool needToAssignDataBlock);
    // A block with a buffer from the fixed pool of type.
    static MwMsgBlock* Assign(const char* func, int line, int type);

    // Returns the block and its whole continuation chain to the pool.
    void Release();
    void Release(const char* func, int line);

    // A second descriptor over the same buffer (and, for a chained block, over each block of the
    // chain), or null. The copy has id 0 and no parameter area.
    MwMsgBlock* Duplicate();

    // Parameter area of at least size + 1 bytes (rounded to a multiple of 4), or null.
    void* AllocParam(int32_t size, const char* func, int line);
    void* AllocParam(int32_t size);
    // The same, the area taken from the block pool's parameter areas when size fits one and one
    // is free (no heap, no booking), else from the heap as AllocParam does.
    void* AllocPooledParam(int32_t size, const char* func, int line);
    void* GetParam() const;
    int32_t GetParamSize() const;

    // Read and write positions; null for a block without buffer.
    uint8_t* rd_ptr() const;
    uint8_t* wr_ptr() const;
    // Advance the read / write offset by n bytes; 0, or -1 (nothing moves) when the new offset
    // would leave the buffer or pass the other offset.
    int rd_ptr(int32_t n);
    int wr_ptr(int32_t n);
    // Move the read offset back by len bytes when that much head room lies before it.
    void rd_push(uint32_t len);

    int32_t Length() const;
    int32_t TotalLength() const;
    int32_t DataBlockSize() const;
    void TotalSizeAndLength(uint32_t& mb_size, uint32_t& mb_length) const;
    void DecreaseTotalSizeAndLength(uint32_t& mb_size, uint32_t& mb_length) const;

    void SetCont(MwMsgBlock* mb) { _cont = mb; }
    MwMsgBlock* GetCont() const { return _cont; }
    void SetLastCont(MwMsgBlock* mb);
    MwMsgBlock* GetLastCont();

    void Next(MwMsgBlock* mb) { _next = mb; }
    MwMsgBlock* Next() const { return _next; }
    void Prev(MwMsgBlock* mb) { _prev = mb; }
    MwMsgBlock* Prev() const { return _prev; }

    void SetMsgID(uint32_t msgID) { _msgID = static_cast<uint16_t>(msgID); }
    uint16_t GetMsgID() const { return _msgID; }
    uint16_t GetSourceID() const { return static_cast<uint16_t>(_msgID >> 12); }

    uint8_t IsUesd() const { return _used; }
    MwDataBlock* GetDataBlock() const { return _dataBlock; }
    void SetDataBlock(MwDataBlock* dataBlock) { _dataBlock = dataBlock; }
    uint32_t GetIndex() const { return idx; }
    uint8_t GetPriority() const { return _priority; }

    // Routing information: kept only in app's build, where nothing reads it.
    void setLayerInfo(uint8_t layer, uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t eb_id,
                      uint8_t eb_sn);
    void modifyLayer2Info(uint8_t sn);
#if MW_IS_APP
    void setLayerInfo(uint8_t blk, uint16_t rnti, uint8_t layer1, uint8_t layer2, uint8_t layer3);
#endif

private:
    friend class MwMsgBlockPool;
    MwMsgBlock() = default;
    MwMsgBlock(const MwMsgBlock&) = delete;
    MwMsgBlock& operator=(const MwMsgBlock&) = delete;
    void Clear();
    // Frees the parameter area, if any: back to params when it is one of its areas, else to the
    // heap with its booking.
    void FreeParam(const char* func, int line, MwParamPool* params);

    uint32_t _rd_ptr = 0;
    uint32_t _wr_ptr = 0;
    MwMsgBlock* _cont = nullptr;
    MwMsgBlock* _next = nullptr;
    MwMsgBlock* _prev = nullptr;
    uint16_t _msgID = 0;
    uint8_t _used = 0;
    uint8_t _priority = 0;
    MwMsgParam* _param = nullptr;
    MwDataBlock* _dataBlock = nullptr;
    uint32_t idx = 0;
#if MW_IS_APP
    uint16_t _rnti = 0;
    uint8_t _blk = 0;
    uint8_t _layer_1 = 0;
    uint8_t _layer_2 = 0;
    uint8_t _layer_3 = 0;
#endif
};
