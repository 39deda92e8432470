/*
 * Each wrapper packs its arguments into at most four parameter words, and run() writes those
 * before pulsing the operation bit. The wrappers start an operation without waiting for it, so
 * completion is polled separately with WAIT_DONE_TX.
 */
#include "qphy_tx_ops.h"

#include <initializer_list>

#include "phy_board.h"
#include "qphy_cm_drv.h"

namespace {

void put(int32_t reg, uint32_t value) {
    phy_write_reg(reg, static_cast<int32_t>(value));
}

uint32_t u(int32_t v) {
    return static_cast<uint32_t>(v);
}

// The parameters into registers 65 onwards, then the operation bit written and cleared.
void run(uint32_t op, std::initializer_list<uint32_t> para) {
    // A word's place in the list decides its register. Four words fill 65 to 68; a fifth would
    // overwrite the setup register at 69.
    int32_t reg = QPHY_TX_REG_PARA0;
    for (uint32_t v : para)
        put(reg++, v);
    put(QPHY_TX_REG_OP, op);
    put(QPHY_TX_REG_OP, 0);
}

}  // namespace

int qphy_wait_reg_zero(int32_t reg, int32_t cap) {
    // With all 32 mask bits set, any non-zero bit counts as busy.
    return qphy_wait_reg_clear(reg, 0xFFFFFFFFu, cap);
}

int WAIT_DONE_TX() {
    return qphy_wait_reg_zero(QPHY_TX_REG_BUSY, kQphyTxPollLimit);
}

void qphy_tx_set_wrmux(int32_t mem, int32_t ptr_x, int32_t ptr_y) {
    run(QPHY_TX_OP_WRMUX, {u(mem), u(ptr_x), u(ptr_y)});
}

void qphy_tx_set_rdmux(int32_t mem, int32_t ptr_rd) {
    run(QPHY_TX_OP_RDMUX, {u(mem), u(ptr_rd), 0});
}

void qphy_tx_set_cmap(int32_t en_scr, int32_t sel_tx, int32_t count, int32_t ptr_rd) {
    run(QPHY_TX_OP_CMAP, {u(en_scr), u(sel_tx), u(count), u(ptr_rd)});
}

void qphy_tx_set_genzc(int32_t en_acc, int32_t index, int32_t size, int32_t scale, int32_t inv) {
    run(QPHY_TX_OP_GENZC, {u(en_acc), u(index) | u(size) << 16, u(scale), u(inv)});
}

void qphy_tx_set_genpn(int32_t mod_order, int32_t cinit) {
    // Orders 2, 4 and 6 become codes 0, 1 and 2.
    run(QPHY_TX_OP_GENPN, {u(mod_order / 2 - 1), u(cinit)});
}

void qphy_tx_set_move(int32_t en_zero, int32_t count) {
    run(QPHY_TX_OP_MOVE, {u(en_zero), u(count)});
}

void qphy_tx_set_crc(int32_t size_crc, int32_t en_trb, int32_t size_src) {
    // The CRC length goes out in bytes below the turbo flag: 24 bits with turbo gives 3 | 4 = 7.
    run(QPHY_TX_OP_CRC, {u(size_crc / 8) | u(en_trb) << 2, u(size_src), 0});
}

void qphy_tx_set_conv(int32_t sel_out, int32_t size_blk, int32_t ptr_rd, int32_t crc_type) {
    run(QPHY_TX_OP_CONV, {u(sel_out), u(size_blk), u(ptr_rd), u(crc_type)});
}

void qphy_tx_set_trb(int32_t sel_out, int32_t size_k, int32_t crc_type, int32_t f1, int32_t f2,
                     int32_t ptr_rd8) {
    run(QPHY_TX_OP_TRB,
        {u(sel_out), u(size_k) | u(crc_type) << 16, u(f1) | u(f2) << 16, u(ptr_rd8)});
}

void qphy_tx_set_rat(int32_t first, int32_t last, int32_t sel, int32_t size_in, int32_t size_out) {
    int32_t puncture = size_in > size_out ? 1 : 0;
    int32_t reps = 0;
    int32_t numer = 0;
    if (puncture) {
        // Shrinking 100 bits to 80 drops numer = 20.
        numer = size_in - size_out;
    } else if (size_in > 0) {
        // Growing 100 bits to 250 gives reps = 2 and numer = 50 left over. An empty input skips
        // the division and leaves both 0.
        reps = size_out / size_in;
        numer = size_out - size_in * reps;
    }
    // Streams 0, 1 and 2 start at 1/6, 3/6 and 5/6 of the input size: 20, 60 and 100 for 120 bits.
    int32_t init = size_in * (2 * sel + 1) / 6;
    run(QPHY_TX_OP_RAT, {u(first) | u(last) << 1 | u(puncture) << 2 | u(reps) << 4,
                         u(init) | u(size_in) << 10 | u(numer) << 20, u(size_in), u(numer)});
}

void qphy_tx_set_smap(int32_t mod_order, int32_t count) {
    run(QPHY_TX_OP_SMAP, {u(mod_order / 2 - 1), u(count)});
}

uint32_t qphy_tx_read_encmem(int32_t index) {
    // run() cannot serve here: the operation bit must stay set until the data register has been
    // read.
    put(QPHY_TX_REG_OP, QPHY_TX_OP_ENC_READ);
    put(QPHY_TX_REG_PARA0, u(index));
    uint32_t w = static_cast<uint32_t>(phy_read_reg(QPHY_TX_REG_ENC_DATA));
    put(QPHY_TX_REG_OP, 0);
    return w;
}
