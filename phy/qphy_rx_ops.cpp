/*
 * Turns receive-accelerator operations into register writes: a setter packs its arguments into one
 * to four parameter words, and run() loads them before it pulses the operation bit. No setter
 * waits for the hardware, so a caller needs WAIT_DONE_RX before it relies on a result. Selecting
 * the memory to read or write is an operation of its own, issued apart from the one that works on
 * the data.
 */
#include "qphy_rx_ops.h"

#include <initializer_list>

#include "phy_board.h"
#include "qphy_cm_drv.h"
#include "qphy_tx_ops.h"

namespace {

uint32_t u(int32_t v) {
    return static_cast<uint32_t>(v);
}

// The parameters the operation reads into registers 81 onwards (the others keep what they
// hold: the operation does not read them), then the operation bit written and cleared.
void run(uint32_t op, std::initializer_list<uint32_t> para) {
    int32_t reg = QPHY_RX_REG_PARA0;
    for (uint32_t v : para)
        qphy_rx_put(reg++, v);
    qphy_rx_put(QPHY_RX_REG_OP, op);
    qphy_rx_put(QPHY_RX_REG_OP, 0);
}

}  // namespace

int WAIT_DONE_RX() {
    return qphy_wait_reg_zero(QPHY_RX_REG_BUSY, kQphyRxPollLimit);
}

int WAIT_DONE_DC() {
    return qphy_wait_reg_zero(QPHY_DC_REG_BUSY, kQphyRxPollLimit);
}

// The exponent e is that of the largest power of two not above n, held between 4 and 10. For n =
// 100, e is 6 and the result 65536 / 100 = 655. Sizes from 16 to 2047 give 512 to 1024, smaller
// ones up to 16384 at n = 1. Zero or a negative n gives 0 instead of a division by zero.
int32_t qphy_rx_size_inv(int32_t n) {
    if (n <= 0)
        return 0;
    int32_t e = n < 32     ? 4
                : n < 64   ? 5
                : n < 128  ? 6
                : n < 256  ? 7
                : n < 512  ? 8
                : n < 1024 ? 9
                           : 10;
    return (1 << (e + 10)) / n;
}

void qphy_rx_set_wrmux(int32_t mem, int32_t ptr_wr) {
    run(QPHY_RX_OP_WRMUX, {u(mem), u(ptr_wr)});
}

void qphy_rx_set_wrmux(int32_t mem, int32_t ptr_wr, int32_t size, int32_t shift) {
    // Adding 4 to the memory number selects the form with a third word. Size has its low half, so
    // it must stay below 65536.
    run(QPHY_RX_OP_WRMUX, {u(mem) + 4, u(ptr_wr), u(size) | u(shift) << 16});
}

void qphy_rx_set_rdmux(int32_t mem, int32_t ptr_x, int32_t ptr_y, int32_t foffset) {
    run(QPHY_RX_OP_RDMUX, {u(mem), u(ptr_x), u(ptr_y), u(foffset)});
}

void qphy_rx_set_rdmux_shift(int32_t mem, int32_t ptr_x, int32_t ptr_y, int32_t foffset) {
    run(QPHY_RX_OP_RDMUX, {u(mem) + 4, u(ptr_x), u(ptr_y), u(foffset)});
}

void qphy_rx_set_rdmux_fmsr(int32_t mem, int32_t ptr_x, int32_t ptr_y) {
    run(QPHY_RX_OP_RDMUX, {u(mem) + 8, u(ptr_x), u(ptr_y), 0});
}

void qphy_rx_set_rdmux(int32_t mem, int32_t ptr_x, int32_t ptr_y, int32_t sptr_jmp0,
                       int32_t sptr_jmp1, int32_t size_jmp, int32_t foffset) {
    // The masks cut values that are too large: a jump start has 10 bits, so 1024 would become
    // position 0.
    run(QPHY_RX_OP_RDMUX, {u(mem), u(ptr_x),
                           (u(ptr_y) & 0xFu) | (u(size_jmp) & 0xFFu) << 4 |
                               (u(sptr_jmp0) & 0x3FFu) << 12 | (u(sptr_jmp1) & 0x3FFu) << 22,
                           u(foffset)});
}

void qphy_rx_set_dpt(int32_t ref, int32_t out, int32_t size) {
    run(QPHY_RX_OP_DPT, {u(ref), u(out), u(size)});
}

void qphy_rx_set_genpn(int32_t cinit) {
    run(QPHY_RX_OP_GENPN, {u(cinit)});
}

void qphy_rx_set_ack(int32_t size) {
    run(QPHY_RX_OP_ACK, {u(size)});
}

void qphy_rx_set_mean(int32_t in, int32_t out, int32_t size, int32_t size_inv, uint32_t mean) {
    run(QPHY_RX_OP_MEAN, {u(in), u(out), u(size) | u(size_inv) << 16, mean});
}

void qphy_rx_set_fft_det(int32_t size, int32_t ptr_wr, int32_t threshold) {
    run(QPHY_RX_OP_FFT, {22u, u(size), u(ptr_wr), u(threshold)});
}

void qphy_rx_set_fft_mem(int32_t sel_din, int32_t forward, int32_t size) {
    run(QPHY_RX_OP_FFT, {u(sel_din) | u(forward) << 3 | 32u, u(size)});
}

void qphy_rx_set_str(int32_t index, int32_t mask, int32_t size) {
    run(QPHY_RX_OP_STR, {u(index) | u(mask) << 8, u(size)});
}

void qphy_rx_set_fmsr(int32_t size) {
    run(QPHY_RX_OP_FMSR, {u(size)});
}

void qphy_rx_set_drd(int32_t sel_rd, int32_t sel_out, int32_t size) {
    run(QPHY_RX_OP_DRD, {u(sel_rd) | u(sel_out) << 1 | 8u, u(size)});
}

void qphy_rx_set_move(int32_t size) {
    run(QPHY_RX_OP_MOVE, {0, u(size)});
}

void qphy_rx_set_move_scaled(int32_t size, int32_t shift, uint32_t scale) {
    // The shift takes the top four bits, so scale must stay below 2^28.
    run(QPHY_RX_OP_MOVE, {2, u(size), u(shift) << 28 | scale});
}
