// Uplink resource-block occupancy per subframe, slot and carrier. An entry describes the next
// occurrence of its (subframe, slot); the random-access reservations of carrier 0 are re-applied
// on every read.
#pragma once

#include <stdint.h>

#include "mac_types.h"

struct RB_Info {
    uint8_t ulRB[MAC_NUM_RB];  // 1 occupied, 0 free
    uint8_t dlRB[MAC_NUM_RB];

    void Clear();
    // The first free uplink RB and the free run from it: 1, or 0 (sptr, size 0) when all are taken.
    int IsAvaliable_UL_RB(int& sptr, int& size) const;
    // The same on the downlink RBs; the outputs stay as they were when all are taken.
    int IsAvaliable_DL_RB(int& sptr, int& size) const;
};

class MacRbTable {
public:
    MacRbTable();

    // The entry of that place after the fixed reservations, or null for indexes out of range.
    RB_Info* GetRB_Info(int subframe, int slot, int carrier);
    // Frees every RB of the first num_ch carriers of that slot.
    void ClearRB_Info(int subframe, int slot, int num_ch);

    RB_Info rbTable[MAC_NUM_SUBFRAME][MAC_NUM_SLOT][MAC_MAX_CARRIER];
};
