// MwParamPool: fixed-size parameter areas for message blocks whose owners must not touch the
// heap (the MAC's slot work on the PHY thread). An area is taken by
// MwMsgBlock::AllocPooledParam and comes back when the block frees its area, whatever thread
// releases the block. One mutex, with priority inheritance, guards the free list.
#pragma once

#include <stdint.h>

#include "mw_config.h"
#include "mw_msg_block.h"
#include "mw_mutex.h"

class MwParamPool {
public:
    // Usable bytes of one area (the padded size of the record it carries).
    static constexpr int32_t kAreaBytes = MW_PARAM_AREA_BYTES;
    static constexpr uint32_t kAreas = MW_NUM_PARAM_AREAS;

    MwParamPool();
    MwParamPool(const MwParamPool&) = delete;
    MwParamPool& operator=(const MwParamPool&) = delete;

    // A free area for padded bytes (its size field set), or null when padded exceeds an area
    // or none is free.
    MwMsgParam* Take(int32_t padded);
    // Takes back p when it is one of the pool's areas: true; false (nothing done) otherwise.
    bool Give(MwMsgParam* p);
    uint32_t FreeAreas();
    // True when bytes are those of one of the pool's areas (as GetParam gives them).
    bool Holds(const void* bytes) const;
    // Requests that found no free area since start.
    uint32_t Misses();

private:
    struct alignas(8) Area {
        uint8_t bytes[sizeof(MwMsgParam) + kAreaBytes];
    };
    MwMutex _mutex{MW_MUTEX_PRIO_INHERIT};
    uint32_t _free[kAreas];
    uint32_t _numFree = 0;
    uint32_t _misses = 0;
    Area _areas[kAreas];
};
