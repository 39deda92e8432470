// The resource log: the scheduler's records of two frames, by frame parity.
#include <gtest/gtest.h>

#include "mac_resource_log.h"

namespace {

// Fills a log through its Add, Set and Update calls and reads the arrays back directly, indexed by
// frame parity, subframe, slot and entry. Frames of equal parity share storage, so a record stays
// until Clear runs for a frame of that parity, and a full slot takes no more.
TEST(GatewayMacResourceLog, RecordsFillTheFirstFreeEntryOfTheirSlot) {
    GatewayMacResourceLog log;
    for (int i = 0; i < MAC_RES_LOG_ENTRIES; i++)
        EXPECT_EQ(log.Add_DLSCH(7, 3, 1, 0x100u + i, static_cast<uint8_t>(i)), 0);
    EXPECT_EQ(log.Add_DLSCH(7, 3, 1, 0x200u, 9), -1);  // all six taken
    EXPECT_EQ(log.dlsch[1][3][1][5].equip_id, 0x105u);
    // Frame 9 lands in the same half as frame 7, and the record is found by its equip_id: 0x102
    // sits in entry 2.
    EXPECT_EQ(log.Set_DLSCH_Result(9, 3, 1, 0x102u, 1), 0);
    EXPECT_EQ(log.dlsch[1][3][1][2].result, 1);
    // Frame 8 selects the even half, where nothing was added, so the lookup fails.
    EXPECT_EQ(log.Set_DLSCH_Result(8, 3, 1, 0x102u, 1), -1);  // the other frame
    EXPECT_EQ(log.Add_DLSCH(0, 10, 0, 1, 0), -1);             // outside the frame

    log.Update_CCH(4, 2, 0, MAC_RES_LOG_SR, 3, 0, 0);
    log.Update_CCH(4, 2, 0, 0xABCu, -30, -12, 2);
    EXPECT_EQ(log.cch[0][2][0][0].equip_id, MAC_RES_LOG_SR);
    EXPECT_EQ(log.cch[0][2][0][0].ul_snr, 3);
    EXPECT_EQ(log.cch[0][2][0][1].ul_snr, -9);  // raised to at least -9
    EXPECT_EQ(log.cch[0][2][0][1].dl_snr, -9);
    EXPECT_EQ(log.cch[0][2][0][1].ta, 2);
    for (int i = 0; i < MAC_RES_LOG_ENTRIES; i++)
        log.Update_CCH(4, 2, 1, 0x10u + i, 1, 1, 1);
    // A seventh record must not overwrite the last one: entry 5 keeps 0x15.
    log.Update_CCH(4, 2, 1, 0x99u, 1, 1, 1);  // dropped
    EXPECT_EQ(log.cch[0][2][1][5].equip_id, 0x15u);
}

TEST(GatewayMacResourceLog, ClearEmptiesOnlyItsFrame) {
    GatewayMacResourceLog log;
    // Both halves get the same marks, at different subframes and slots, so a Clear that wiped too
    // little or reached the other half would show.
    for (int frame = 0; frame < 2; frame++) {
        log.Add_DLSCH(frame, 9, 1, 0x11u, 2);
        log.ulsch[frame][0][0][0].equip_id = 0x22u;
        log.Update_CCH(frame, 5, 0, 0x33u, 1, 1, 1);
        log.rach[frame] = 4;
    }
    log.Clear(3);  // frame 3: the odd one
    EXPECT_EQ(log.dlsch[1][9][1][0].equip_id, 0u);
    EXPECT_EQ(log.ulsch[1][0][0][0].equip_id, 0u);
    EXPECT_EQ(log.cch[1][5][0][0].equip_id, 0u);
    EXPECT_EQ(log.rach[1], 0);
    EXPECT_EQ(log.dlsch[0][9][1][0].equip_id, 0x11u);
    EXPECT_EQ(log.ulsch[0][0][0][0].equip_id, 0x22u);
    EXPECT_EQ(log.cch[0][5][0][0].equip_id, 0x33u);
    EXPECT_EQ(log.rach[0], 4);
}

}  // namespace
