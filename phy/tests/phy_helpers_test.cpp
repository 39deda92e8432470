/*
 * Checks block sizes, power control codes and the timeline flag word against tables of worked
 * values. GetTBSize and Get_TPC are called both with every argument given and with the last one
 * left out, when its value comes from the PHY global. Tests that change the global reset it at the
 * end, so no setting leaks into the next one.
 */
#include "phy_helpers.h"

#include <gtest/gtest.h>

#include "phy_global.h"

TEST(PhyHelpers, TransportBlockSize) {
    struct Case {
        int size_rb, size_car, m_order, c_rate, crc, size_pre, bits;
    };
    // Orders 0, 1 and 2 count as factors 2, 4 and 6. One block on one carrier gives 198 symbols,
    // less twice size_pre, taken once per allocation: four blocks with size_pre 2 give 792 - 4 =
    // 788 per carrier. The division drops the rest before the CRC comes off: 3960 / 320 = 12
    // bytes, 96 - 24 = 72 bits.
    const Case cases[] = {
        {1, 1, 0, 10, 24, 0, 72},  // 3960 / 320 = 12 bytes
        {1, 1, 0, 10, 0, 0, 96},
        {2, 1, 0, 10, 24, 0, 24 * 8 - 24},  // 7920 / 320 = 24 bytes
        {1, 2, 2, 30, 24, 0, (30 * 6 * 396) / 320 * 8 - 24},
        {1, 1, 0, 10, 24, 4, (10 * 2 * 190) / 320 * 8 - 24},  // preamble and postamble
        {4, 6, 1, 20, 24, 2, (20 * 4 * (6 * 2 * (396 - 2))) / 320 * 8 - 24},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetTBSize(c.size_rb, c.size_car, c.m_order, c.c_rate, c.crc, c.size_pre), c.bits)
            << c.size_rb << " " << c.size_car << " " << c.m_order << " " << c.c_rate;
    }
    reset_phy_global();
    phy_global().PHY_SysInfo.size_pre = 4;
    EXPECT_EQ(GetTBSize(1, 1, 0, 10, 24), (10 * 2 * 190) / 320 * 8 - 24);
    reset_phy_global();
}

// The gap is target minus signal. Gaps of -2 to 2 share code 5, up to 7 each dB has its own code,
// and beyond that codes cover ranges: 10 to 12 dB give 12, 19 and more give 15.
TEST(PhyHelpers, TpcCodeByGap) {
    struct Case {
        int pow_sig, code;
    };
    // Target -100 dBm.
    const Case cases[] = {
        {-95, 2},   {-100, 5},  {-109, 11}, {-111, 12}, {-130, 15}, {-90, 0},
        {-92, 0},   {-93, 0},   {-97, 4},   {-98, 5},   {-102, 5},  {-103, 6},
        {-107, 10}, {-108, 11}, {-110, 12}, {-112, 12}, {-113, 13}, {-115, 13},
        {-116, 14}, {-118, 14}, {-119, 15}, {-121, 15}, {-122, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get_TPC(c.pow_sig, -100), c.code) << c.pow_sig;
    reset_phy_global();
    phy_global().PHY_SysInfo.rx_power = -100;
    EXPECT_EQ(Get_TPC(-95), 2);
    reset_phy_global();
}

TEST(PhyHelpers, TpcTableStepsAgreeWithCodes) {
    // The step of the code chosen for a gap inside the fine range is the gap itself.
    for (int gap = -7; gap <= 7; gap++) {
        if (gap >= -2 && gap <= 2)
            continue;
        EXPECT_EQ(tpc_table[Get_TPC(-100 - gap, -100)], gap);
    }
    EXPECT_EQ(tpc_table[5], 0);
    EXPECT_EQ(tpc_table[15], 21);
}

TEST(PhyHelpers, M4TpcIsCoarseAndLimited) {
    struct Case {
        int pow_sig, code;
    };
    // The code is 8 plus a quarter of the gap, cut towards zero and held within 0 to 15: gap 3
    // stays at 8, gap 4 gives 9, gap 60 is limited to 15.
    const Case cases[] = {{-100, 8},  {-104, 9}, {-103, 8}, {-97, 8}, {-96, 7},
                          {-160, 15}, {-40, 0},  {-68, 0},  {-72, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(Get_M4_TPC(c.pow_sig, -100), c.code) << c.pow_sig;
}

TEST(PhyHelpers, TimelineFlags) {
    reset_phy_global();
    uint32_t& f = phy_global().g_qphy_timeline_flag;
    EXPECT_EQ(f, 0x80000000u);
    // Without a word the call clears a flag word that is not zero, and turns a zero one into all
    // bits but detail's.
    qphy_set_timeline(0, nullptr);
    EXPECT_EQ(f, 0u);
    qphy_set_timeline(0, nullptr);
    EXPECT_EQ(f, 0xBFFFFFFFu);
    f = 0x80000000u;
    char detail[] = "detail";
    char* a1[] = {detail};
    qphy_set_timeline(1, a1);  // sets detail, clears simple
    EXPECT_EQ(f, 0x40000000u);
    char simple[] = "simple\n";  // the shell keeps the line feed on the last word
    char cch[] = "cch";
    char other[] = "other";
    char* a2[] = {cch, other, simple};
    qphy_set_timeline(3, a2);
    EXPECT_EQ(f, 0xA0000000u);
    qphy_set_timeline(1, a2 + 2);  // simple toggled off again
    EXPECT_EQ(f, 0x20000000u);
    char buf[8] = "x";
    EXPECT_EQ(qphy_time_line(0, buf, 8), 0);
    reset_phy_global();
}
