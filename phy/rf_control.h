// Control of the RF transceiver behind the modem chip: its serial register access driven by
// the host through modem registers 192 and 180, its power-up for the 380 MHz and 940 MHz
// bands, the synthesizer words, channel filters and gain words, and the loading of gain and
// control words into the modem chip's real-time slots.
//
// A transceiver transfer and a slot load are sequences of modem-register accesses; each runs
// whole under g_rf_seq_mutex, so that transfers and slot loads of start-up, the MAC task and
// the PHY shell never interleave. The mutex is taken after the PHY mutex and before the QSPI
// mutex of the single accesses.
#pragma once

#include <stdint.h>

#include "mw_mutex.h"

extern MwMutex g_rf_seq_mutex;

// Serial word: bit 31 read, bits 30-23 address, bits 22-0 value.
constexpr uint32_t kRfValueMask = 0x7FFFFFu;
uint32_t rf_serial_word(bool read, uint32_t rf_addr, uint32_t rf_data);

// Transceiver registers. A write is read back; a difference prints a line to standard output.
void spi_rf_write(uint32_t rf_addr, uint32_t rf_data);
uint32_t spi_rf_read(uint32_t rf_addr);
// Single line changes (read-modify-write of modem register 192) and the data line in.
void spi_rf_set_csb(int v);
void spi_rf_set_sck(int v);
void spi_rf_set_sdo(int v);
int spi_rf_get_sdi();

// The modem chip's own serial engine and its real-time slots.
void init_spi32_rf(int t_interval, int t_guard, int shift, int fall, int rise, int period,
                   int bsize, int inv_sclk, int dir_sdo);
// Control slot 0 to 6: the level shifted left by 4, then its load strobe.
void set_rf_rtctl(int sel_ctl, uint32_t d0);
// Gain slot 0 (transmit) or 1 (receive), then its load strobe.
void set_rf_rtgain(int sel_gain, uint32_t gain);

// Synthesizer words of a frequency in MHz for RF_Info.band.
void gen_rf_freq(double freq, uint32_t buf[2]);
void set_rf_freq_tx(int sel, double freq);
void set_rf_freq_rx(int sel, double freq);
void set_rf_csf_tx(int n);
void set_rf_csf_rx(int n);

// Gain words of the band's tables; 0 for a band without tables.
uint32_t gen_rf_txgain(int gain_tx);
uint32_t gen_rf_rxgain(int gain_rx);
void set_rf_txgain(int g);
void set_rf_rxgain(int g);

// Band bases of the channel raster (MHz) and the modem's digital frequency shifts.
double rf_tx_base(int band);
double rf_rx_base(int band);
double rf_freq_if(int num_ch);
double rf_centre(int sptr_ch, int num_ch, double base);
int32_t rf_shift_tx_word(int num_ch);
int32_t rf_shift_rx_word(int num_ch, double freq_if);

void set_rf_init_ch(int sel_band, int sptr_ch, int num_ch);
// The transceiver's power-up and its transmit DC calibration: 0, or -1 when the calibration
// measured nothing (its codes stay as they were; the rest of the power-up is done).
int rf_init();

// Polls a modem register through the PHY's register access until (value & mask) == 0,
// waiting `wait` counts between reads: 0, or -1 with a line after the poll limit.
int rf_poll_clear(int32_t reg, uint32_t mask, int32_t wait, const char* who);
