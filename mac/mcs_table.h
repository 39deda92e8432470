// The modulation and coding table shared by the MAC's transport-block sizes and the PHY's
// modulation settings: bits per symbol are 2 * (1 + m), the code rate is c / 40.
#pragma once

#include <stdint.h>

struct mcs_table_t {
    int8_t m;  // modulation order 0 to 2
    int8_t c;  // code rate in 1/40
};

inline constexpr int MCS_TABLE_SIZE = 16;

inline constexpr mcs_table_t mcs_table[MCS_TABLE_SIZE] = {
    {0, 10}, {0, 17}, {0, 24}, {0, 31}, {0, 38}, {1, 25}, {1, 30}, {1, 34},
    {1, 38}, {2, 30}, {2, 33}, {2, 36}, {2, 38}, {2, 38}, {2, 38}, {2, 38},
};
