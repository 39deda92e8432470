// Register utilities of the modem chip: register access, latched timers, AFC DAC, phase
// engine, indirect access to the chip's internal register sets, busy-waits and polls.
#pragma once

#include <stdint.h>

// A latched chip timer value.
struct TIMING {
    int32_t cnt_subfr;  // subframe counter (timer bits 31-16)
    int32_t subfr_p3;   // quarter of the subframe (bits 13-12)
    int32_t sample;     // sample in the subframe, 50 us steps (bits 11-0)
};

struct icomplx {
    int32_t re;
    int32_t im;
};

void qphy_write_reg(int32_t reg, int32_t value);
int32_t qphy_read_reg(int32_t reg);
int qphy_write_reg_burst(int32_t reg, const void* buf, int32_t bytes);
int qphy_read_reg_burst(int32_t reg, void* buf, int32_t bytes);

TIMING split_timing(uint32_t word);
TIMING read_rxtime();
TIMING read_txtime();
uint32_t read_gtime();

void Set_AFC(int32_t afc_value);

// Frequency offset from the phase engine: phase * 4096 / diff_x (0 when diff_x is 0 or the
// engine does not finish). The wait on register 32 is bounded as the accelerators' are
// (kQphyBusyPollLimit). With `wait` the wait's result (as qphy_wait_reg's) is given there and
// a stuck engine prints nothing (the caller reports); without it a stuck engine prints a line.
int32_t qphy_cm_get_freq(int32_t diff_x, int32_t reg_diff, int* wait = nullptr);
int32_t qphy_cm_get_freq(int32_t diff_x, int64_t diff_i, int64_t diff_q, int* wait = nullptr);

icomplx convert_reg2iq(uint32_t word);
uint32_t qphy_pack_iq_reg(int32_t re, int32_t im);
uint32_t qphy_pack_iq_reg(icomplx c);
int32_t qphy_cm_norm2(icomplx c);

void write_rtc(int32_t addr, int32_t data);
uint8_t read_rtc(int32_t addr);
void write_adda(int32_t addr, int32_t data);
uint16_t read_adda(int32_t addr);
void write_rtc_bit(int32_t addr, int32_t loc, int32_t size, int32_t data);
void write_adda_bit(int32_t addr, int32_t loc, int32_t size, int32_t data);

// Busy-waits of n + 1 loop passes, kept by the optimiser.
void qphy_delay(int32_t n);
void Delay(int32_t n);
// Waits us microseconds on the chip's global timer (register 148, 0.1953125 us a count,
// wrapping at 1536000), each piece of the wait bounded by the register poll limit: 0, or -1
// with an error line.
int qphy_delay_us(int32_t us);

// Polls a register until (value & mask) == 0: 0, or -1 with an error line after the poll
// limit. A chip that answers never needs more than a few polls.
int qphy_poll_clear(int32_t reg, uint32_t mask, const char* who);
// The limit of every register poll; returns the previous one.
int32_t qphy_set_poll_limit(int32_t polls);
int32_t qphy_poll_limit();

// Polls of a busy register one wait of the PHY step may take (the smaller of this and the
// board's poll limit): an engine is done within a few polls, so this is far beyond one and
// still well inside an interval's window.
constexpr int32_t kQphyBusyPollLimit = 1000;
// Polls of one wait that a working engine may need; those beyond draw on the interval's budget.
constexpr int32_t kQphyQuickPolls = 8;
// The interval's budget of slow polls, across all its waits: one run-out's worth. An engine
// that is slow but never stuck costs one interval at most this much beyond its healthy work.
constexpr int32_t kQphyIntervalSlowPolls = kQphyBusyPollLimit;

// Polls reg through the PHY's access seam until done(value, arg): 0; -1 when it ran out of
// polls (the smaller of cap and the board's poll limit), or when it spent the interval's budget
// of slow polls (one line then); -2 at once, without a poll, when reg ran out already in the
// interval's work under way (QphyIntervalWaits), so that a stuck or slow engine costs one
// run-out per interval however many operations wait on it. Once the budget is spent, a wait
// takes its kQphyQuickPolls alone: a healthy engine still answers within them.
int qphy_wait_reg(int32_t reg, int32_t cap, bool (*done)(uint32_t value, uint32_t arg),
                  uint32_t arg, uint32_t* last = nullptr);
// qphy_wait_reg until (value & mask) == 0.
int qphy_wait_reg_clear(int32_t reg, uint32_t mask, int32_t cap);

// The interval's work of the calling thread while one lives (nested ones join the outermost):
// a busy register that runs out is not polled again until the outermost ends.
class QphyIntervalWaits {
public:
    QphyIntervalWaits();
    ~QphyIntervalWaits();
    QphyIntervalWaits(const QphyIntervalWaits&) = delete;
    QphyIntervalWaits& operator=(const QphyIntervalWaits&) = delete;
};
// Whether the calling thread is in an interval's work.
bool qphy_in_interval_work();

// Waits until the measurement engine's busy bits (register 172, bits 3-0) clear.
int WAIT_DONE_AI();
