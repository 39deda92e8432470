/*
 * Computes transport-block sizes and power-control codes and switches the time-line trace flags.
 * The short forms of the size and power functions take the missing setting from PHY_SysInfo and
 * call the full forms, so their results follow the cell configuration.
 */
#include "phy_helpers.h"

#include <string.h>

#include "phy_global.h"

const int8_t tpc_table[16] = {-7, -6, -5, -4, -3, 0, 3, 4, 5, 6, 7, 9, 12, 15, 18, 21};

// 320 is 40 for the code rate times 8 bits, so the division drops part bytes before nCrc comes
// off. With size_rb 1, size_car 1, m_order 0, c_rate 20, size_pre 0 and nCrc 24: 20 * 2 * 198 =
// 7920, / 320 = 24 bytes, 192 - 24 = 168 bits.
int GetTBSize(int size_rb, int size_car, int m_order, int c_rate, int nCrc, int size_pre) {
    int mod_bit = 2 * (m_order + 1);
    int num_re = size_car * 2 * (99 * size_rb - size_pre);
    return (c_rate * mod_bit * num_re) / 320 * 8 - nCrc;
}

int GetTBSize(int size_rb, int size_car, int m_order, int c_rate, int nCrc) {
    return GetTBSize(size_rb, size_car, m_order, c_rate, nCrc, phy_global().PHY_SysInfo.size_pre);
}

// Looks up tpc_table backwards. Gaps of -2..2 take code 5 (0 dB), and between the steps above 7
// the larger one is chosen: a gap of 8 gives code 11, which is 9 dB.
int Get_TPC(int pow_sig_db, int rx_power) {
    int gap = rx_power - pow_sig_db;
    if (gap < -7)
        return 0;
    if (gap > 21)
        return 15;
    if (gap >= -2 && gap <= 2)
        return 5;
    if (gap <= -3)
        return gap + 7;
    if (gap <= 7)
        return gap + 3;
    if (gap <= 9)
        return 11;
    if (gap <= 12)
        return 12;
    if (gap <= 15)
        return 13;
    if (gap <= 18)
        return 14;
    return 15;
}

int Get_TPC(int pow_sig_db) {
    return Get_TPC(pow_sig_db, phy_global().PHY_SysInfo.rx_power);
}

// One code per 4 dB around 8. The division truncates towards zero, so gaps of -3..3 give 8, and a
// gap of 10 gives 10.
int Get_M4_TPC(int pow_sig_db, int rx_power) {
    int code = (rx_power - pow_sig_db) / 4 + 8;
    if (code < 0)
        return 0;
    if (code > 15)
        return 15;
    return code;
}

int Get_M4_TPC(int pow_sig_db) {
    return Get_M4_TPC(pow_sig_db, phy_global().PHY_SysInfo.rx_power);
}

namespace {
// A shell argument equals word when it differs only by a trailing line end.
bool arg_is(const char* a, const char* word) {
    size_t n = strlen(word);
    if (strncmp(a, word, n) != 0)
        return false;
    for (a += n; *a != '\0'; a++) {
        if (*a != '\r' && *a != '\n')
            return false;
    }
    return true;
}
}  // namespace

void qphy_set_timeline(int argc, char** argv) {
    uint32_t& flag = phy_global().g_qphy_timeline_flag;
    if (argc <= 0 || argv == nullptr) {
        // Without arguments a non-zero flag goes to 0, and 0 goes to all bits but QPHY_TL_DETAIL,
        // since simple and detail exclude each other.
        flag = flag != 0 ? 0 : 0xBFFFFFFFu;
        return;
    }
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        if (a == nullptr)
            continue;
        if (arg_is(a, "simple")) {
            flag ^= QPHY_TL_SIMPLE;
            if (flag & QPHY_TL_SIMPLE)
                flag &= ~QPHY_TL_DETAIL;
        } else if (arg_is(a, "detail")) {
            flag ^= QPHY_TL_DETAIL;
            if (flag & QPHY_TL_DETAIL)
                flag &= ~QPHY_TL_SIMPLE;
        } else if (arg_is(a, "cch")) {
            flag ^= QPHY_TL_CCH;
        }
    }
}

int qphy_time_line(int line, char* ptr, int max_len) {
    (void)line;
    (void)ptr;
    (void)max_len;
    return 0;
}
