/*
 * Compares the CRC functions and their lookup tables with well-known values, and checks that
 * repeated Init() calls return the same object.
 */
#include "mw_crc.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {
// Callers pass length 9, which leaves out the terminating NUL.
const char kCheck[] = "123456789";
}

TEST(MwCrc, Crc16IsXmodem) {
    EXPECT_EQ(MwCRC::CRC16(kCheck, 9), 0x31C3);
    // XMODEM starts from 0, so empty input gives 0.
    EXPECT_EQ(MwCRC::CRC16(kCheck, 0), 0);
}

TEST(MwCrc, Crc32AndCrc8CheckValues) {
    MwCRC::Init();
    EXPECT_EQ(MwCRC::CRC32(kCheck, 9), 0xCBF43926u);
    EXPECT_EQ(MwCRC::CRC8(kCheck, 9), 0xF4);
}

TEST(MwCrc, TablesAreTheStandardByteTables) {
    MwCRC::Init();
    EXPECT_EQ(MwCRC::crc16_table[1], 0x1021);
    EXPECT_EQ(MwCRC::crc16_table[255], 0x1EF0);
    EXPECT_EQ(MwCRC::crc32_table[1], 0x77073096u);
    EXPECT_EQ(MwCRC::crc32_table[255], 0x2D02EF8Du);
    EXPECT_EQ(MwCRC::crc8_table[1], 0x07);
    EXPECT_EQ(MwCRC::crc8_table[255], 0xF3);
}

TEST(MwCrc, InitCreatesOneSingleton) {
    EXPECT_EQ(MwCRC::Init(), MwCRC::Init());
}
