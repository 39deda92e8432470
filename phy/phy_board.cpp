/*
 * Forwards timer and register access to one replaceable PhyBoardAccess object. g_access is never
 * null: it starts at the built-in object and returns to it when null is attached.
 */
#include "phy_board.h"

TIMING PhyBoardAccess::read_rxtime() {
    // The leading :: picks the free function; without it the method would call itself.
    return ::read_rxtime();
}

int32_t PhyBoardAccess::read_reg(int32_t reg) {
    return qphy_read_reg(reg);
}

void PhyBoardAccess::write_reg(int32_t reg, int32_t value) {
    qphy_write_reg(reg, value);
}

namespace {
PhyBoardAccess g_default_access;
PhyBoardAccess* g_access = &g_default_access;
}  // namespace

// Only the pointer is kept, so an attached object must outlive its use.
void phy_set_board_access(PhyBoardAccess* access) {
    g_access = access != nullptr ? access : &g_default_access;
}

TIMING phy_read_rxtime() {
    return g_access->read_rxtime();
}
int32_t phy_read_reg(int32_t reg) {
    return g_access->read_reg(reg);
}
void phy_write_reg(int32_t reg, int32_t value) {
    g_access->write_reg(reg, value);
}

// Bits 15 and 14 are dropped. The word 0x00052ABC gives cnt_subfr 5, subfr_p3 2 and sample 2748.
TIMING phy_split_timer_word(uint32_t word) {
    TIMING t;
    t.cnt_subfr = static_cast<int32_t>(word >> 16);
    t.subfr_p3 = static_cast<int32_t>((word >> 12) & 3);
    t.sample = static_cast<int32_t>(word & 0xFFF);
    return t;
}
