/*
 * Copies receive memory words through a register window, splitting each into two signed halves,
 * high half first.
 */
#include "qphy_debug.h"

#include "phy_board.h"

namespace {
enum {
    kRegRxMemCtrl = 80,
    kRegRxMemAddr = 81,
    kRegRxMemData = 98,
};
}  // namespace

void RxMem2Buf(int32_t sel_mem, int32_t sptr, int32_t size, int16_t* buf_out) {
    // Bank 1 sets bit 16.
    phy_write_reg(kRegRxMemCtrl, static_cast<int32_t>(1u << ((sel_mem + 15) & 31)));
    // A null buf_out skips the reads; the control register is still cleared.
    for (int32_t i = 0; i < size && buf_out; i++) {
        phy_write_reg(kRegRxMemAddr, sptr + i);
        uint32_t w = static_cast<uint32_t>(phy_read_reg(kRegRxMemData));
        buf_out[2 * i] = static_cast<int16_t>(w >> 16);
        buf_out[2 * i + 1] = static_cast<int16_t>(w & 0xFFFFu);
    }
    phy_write_reg(kRegRxMemCtrl, 0);
}
