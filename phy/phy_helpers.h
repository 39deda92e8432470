// Transport-block size, transmit-power-control helpers and the PHY time-line trace flags.
#pragma once

#include <stdint.h>

// Power step in dB of each 4-bit transmit-power-control code.
extern const int8_t tpc_table[16];

// Transport-block size in bits: the coded bits of the resources times the code rate
// c_rate / 40, rounded down to whole bytes, less nCrc.
int GetTBSize(int size_rb, int size_car, int m_order, int c_rate, int nCrc);
int GetTBSize(int size_rb, int size_car, int m_order, int c_rate, int nCrc, int size_pre);

// The code (0..15) that brings a device received at pow_sig_db to the target receive power.
int Get_TPC(int pow_sig_db);
int Get_TPC(int pow_sig_db, int rx_power);
// The coarse code of the random-access response.
int Get_M4_TPC(int pow_sig_db);
int Get_M4_TPC(int pow_sig_db, int rx_power);

// Time-line trace flag bits of g_qphy_timeline_flag.
constexpr uint32_t QPHY_TL_SIMPLE = 0x80000000u;
constexpr uint32_t QPHY_TL_DETAIL = 0x40000000u;
constexpr uint32_t QPHY_TL_CCH = 0x20000000u;
void qphy_set_timeline(int argc, char** argv);
// Appends the selected time-line columns; none has content in the gateway, so it adds nothing.
int qphy_time_line(int line, char* ptr, int max_len);
