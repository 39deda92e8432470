/*
 * Keeps the map of taken resource blocks per subframe, slot and carrier, and finds free runs in
 * it. Callers fetch an entry through GetRB_Info, which also marks the fixed reservations, then ask
 * it for a free run; ClearRB_Info empties a slot for reuse.
 */
#include "mac_rb_table.h"

#include <string.h>

#include "mac_print.h"

namespace {

// Finds the first free run, not the longest: 1 1 0 0 1 0 gives sptr 2 and size 2. When all blocks
// are taken, sptr and size stay untouched.
int first_free_run(const uint8_t* rb, int& sptr, int& size) {
    int s = 0;
    while (s < MAC_NUM_RB && rb[s] == 1) {
        s++;
    }
    if (s == MAC_NUM_RB) {
        return 0;
    }
    int n = 1;
    while (s + n < MAC_NUM_RB && rb[s + n] != 1) {
        n++;
    }
    sptr = s;
    size = n;
    return 1;
}

}  // namespace

void RB_Info::Clear() {
    memset(this, 0, sizeof(*this));
}

int RB_Info::IsAvaliable_UL_RB(int& sptr, int& size) const {
    if (!first_free_run(ulRB, sptr, size)) {
        sptr = 0;
        size = 0;
        return 0;
    }
    mw_print(MAC_PRINT_BLK, MAC_MASK_SPS, "IsAvaliable_UL_RB sptr=%d,size=%d\n", sptr, size);
    return 1;
}

int RB_Info::IsAvaliable_DL_RB(int& sptr, int& size) const {
    return first_free_run(dlRB, sptr, size);
}

MacRbTable::MacRbTable() {
    memset(rbTable, 0, sizeof(rbTable));
}

RB_Info* MacRbTable::GetRB_Info(int subframe, int slot, int carrier) {
    if (subframe < 0 || subframe >= MAC_NUM_SUBFRAME || slot < 0 || slot >= MAC_NUM_SLOT ||
        carrier < 0 || carrier >= MAC_MAX_CARRIER) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "GetRB_Info] bad index sf=%d slot=%d car=%d\n",
                 subframe, slot, carrier);
        return nullptr;
    }
    RB_Info* rb = &rbTable[subframe][slot][carrier];
    // Marked again on each call because ClearRB_Info wipes these blocks too; an entry read without
    // this method may lack them.
    if (carrier == 0 && subframe == 0) {
        // The random-access preambles are received in subframe 0.
        rb->ulRB[0] = rb->ulRB[1] = 1;
        if (slot == 0) {
            rb->dlRB[0] = rb->dlRB[1] = 1;
        }
    }
    return rb;
}

void MacRbTable::ClearRB_Info(int subframe, int slot, int num_ch) {
    if (subframe < 0 || subframe >= MAC_NUM_SUBFRAME || slot < 0 || slot >= MAC_NUM_SLOT) {
        return;
    }
    if (num_ch > MAC_MAX_CARRIER) {
        num_ch = MAC_MAX_CARRIER;
    }
    // A num_ch of zero or less clears nothing.
    for (int c = 0; c < num_ch; c++) {
        rbTable[subframe][slot][c].Clear();
    }
}
