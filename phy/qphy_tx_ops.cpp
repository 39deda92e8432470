#include "qphy_tx_ops.h"

#include "phy_board.h"
#include "qphy_cm_drv.h"

namespace {

void put(int32_t reg, uint32_t value) {
    phy_write_reg(reg, static_cast<int32_t>(value));
}

uint32_t u(int32_t v) {
    return static_cast<uint32_t>(v);
}

// The operation bit written, then cleared.
void run(uint32_t op) {
    put(QPHY_TX_REG_OP, op);
    put(QPHY_TX_REG_OP, 0);
}

}  // namespace

int WAIT_DONE_TX() {
    int32_t limit = qphy_poll_limit();
    if (limit > kQphyTxPollLimit)
        limit = kQphyTxPollLimit;
    for (int32_t i = 0; i < limit; i++) {
        if (phy_read_reg(QPHY_TX_REG_BUSY) == 0)
            return 0;
    }
    return -1;
}

void qphy_tx_set_wrmux(int32_t mem, int32_t ptr_x, int32_t ptr_y) {
    put(QPHY_TX_REG_PARA0, u(mem));
    put(QPHY_TX_REG_PARA1, u(ptr_x));
    put(QPHY_TX_REG_PARA2, u(ptr_y));
    run(QPHY_TX_OP_WRMUX);
}

void qphy_tx_set_rdmux(int32_t mem, int32_t ptr_rd) {
    put(QPHY_TX_REG_PARA0, u(mem));
    put(QPHY_TX_REG_PARA1, u(ptr_rd));
    put(QPHY_TX_REG_PARA2, 0);
    run(QPHY_TX_OP_RDMUX);
}

void qphy_tx_set_cmap(int32_t en_scr, int32_t sel_tx, int32_t count, int32_t ptr_rd) {
    put(QPHY_TX_REG_PARA0, u(en_scr));
    put(QPHY_TX_REG_PARA1, u(sel_tx));
    put(QPHY_TX_REG_PARA2, u(count));
    put(QPHY_TX_REG_PARA3, u(ptr_rd));
    run(QPHY_TX_OP_CMAP);
}

void qphy_tx_set_genzc(int32_t en_acc, int32_t index, int32_t size, int32_t scale, int32_t inv) {
    put(QPHY_TX_REG_PARA0, u(en_acc));
    put(QPHY_TX_REG_PARA1, u(index) | u(size) << 16);
    put(QPHY_TX_REG_PARA2, u(scale));
    put(QPHY_TX_REG_PARA3, u(inv));
    run(QPHY_TX_OP_GENZC);
}

void qphy_tx_set_genpn(int32_t mod_order, int32_t cinit) {
    put(QPHY_TX_REG_PARA0, u(mod_order / 2 - 1));
    put(QPHY_TX_REG_PARA1, u(cinit));
    run(QPHY_TX_OP_GENPN);
}

void qphy_tx_set_move(int32_t en_zero, int32_t count) {
    put(QPHY_TX_REG_PARA0, u(en_zero));
    put(QPHY_TX_REG_PARA1, u(count));
    run(QPHY_TX_OP_MOVE);
}

void qphy_tx_set_crc(int32_t size_crc, int32_t en_trb, int32_t size_src) {
    put(QPHY_TX_REG_PARA0, u(size_crc / 8) | u(en_trb) << 2);
    put(QPHY_TX_REG_PARA1, u(size_src));
    put(QPHY_TX_REG_PARA2, 0);
    run(QPHY_TX_OP_CRC);
}

void qphy_tx_set_conv(int32_t sel_out, int32_t size_blk, int32_t ptr_rd, int32_t crc_type) {
    put(QPHY_TX_REG_PARA0, u(sel_out));
    put(QPHY_TX_REG_PARA1, u(size_blk));
    put(QPHY_TX_REG_PARA2, u(ptr_rd));
    put(QPHY_TX_REG_PARA3, u(crc_type));
    run(QPHY_TX_OP_CONV);
}

void qphy_tx_set_trb(int32_t sel_out, int32_t size_k, int32_t crc_type, int32_t f1, int32_t f2,
                     int32_t ptr_rd8) {
    put(QPHY_TX_REG_PARA0, u(sel_out));
    put(QPHY_TX_REG_PARA1, u(size_k) | u(crc_type) << 16);
    put(QPHY_TX_REG_PARA2, u(f1) | u(f2) << 16);
    put(QPHY_TX_REG_PARA3, u(ptr_rd8));
    run(QPHY_TX_OP_TRB);
}

void qphy_tx_set_rat(int32_t first, int32_t last, int32_t sel, int32_t size_in, int32_t size_out) {
    int32_t puncture = size_in > size_out ? 1 : 0;
    int32_t reps = 0;
    int32_t numer = 0;
    if (puncture) {
        numer = size_in - size_out;
    } else if (size_in > 0) {
        reps = size_out / size_in;
        numer = size_out - size_in * reps;
    }
    int32_t init = size_in * (2 * sel + 1) / 6;
    put(QPHY_TX_REG_PARA0, u(first) | u(last) << 1 | u(puncture) << 2 | u(reps) << 4);
    put(QPHY_TX_REG_PARA1, u(init) | u(size_in) << 10 | u(numer) << 20);
    put(QPHY_TX_REG_PARA2, u(size_in));
    put(QPHY_TX_REG_PARA3, u(numer));
    run(QPHY_TX_OP_RAT);
}

void qphy_tx_set_smap(int32_t mod_order, int32_t count) {
    put(QPHY_TX_REG_PARA0, u(mod_order / 2 - 1));
    put(QPHY_TX_REG_PARA1, u(count));
    run(QPHY_TX_OP_SMAP);
}

uint32_t qphy_tx_read_encmem(int32_t index) {
    put(QPHY_TX_REG_OP, QPHY_TX_OP_ENC_READ);
    put(QPHY_TX_REG_PARA0, u(index));
    uint32_t w = static_cast<uint32_t>(phy_read_reg(QPHY_TX_REG_ENC_DATA));
    put(QPHY_TX_REG_OP, 0);
    return w;
}
