// The register operations of the modem chip's receive accelerator and decoder, one function
// each: the parameter registers 81-84, the operation bit of register 80 written and cleared,
// and the bounded waits on the busy registers 96 and 117. The receive chain, the detections and
// the RF calibration share them.
#pragma once

#include <stdint.h>

#include "phy_board.h"

enum QphyRxReg : int32_t {
    QPHY_RX_REG_OP = 80,
    QPHY_RX_REG_PARA0 = 81,
    QPHY_RX_REG_PARA1 = 82,
    QPHY_RX_REG_PARA2 = 83,
    QPHY_RX_REG_PARA3 = 84,
    QPHY_RX_REG_SETUP = 85,  // bit 0 slot buffer, bit 1 control channel, 7-4 last, 11-8 first
    QPHY_RX_REG_CCH = 86,    // control-channel region: start << 16 | length
    QPHY_RX_REG_87 = 87,
    QPHY_RX_REG_NUM_CAR = 88,
    QPHY_RX_REG_PHASE_SCALE = 89,
    QPHY_RX_REG_PHASE0 = 90,  // to 95: carriers 0 to 5
    QPHY_RX_REG_BUSY = 96,
    QPHY_RX_REG_ACK = 97,
    QPHY_RX_REG_MEM_DATA = 98,
    QPHY_RX_REG_ACK0 = 99,
    QPHY_RX_REG_ACK1 = 100,
    QPHY_RX_REG_RESULT = 101,
    QPHY_RX_REG_FLAG0 = 103,  // to 106
    QPHY_RX_REG_FMSR = 107,
    QPHY_DC_REG_OP = 108,
    QPHY_DC_REG_9800 = 109,
    QPHY_DC_REG_MODE = 110,
    QPHY_DC_REG_SEED = 111,
    QPHY_DC_REG_RAT0 = 112,
    QPHY_DC_REG_RAT1 = 113,
    QPHY_DC_REG_BLOCK = 114,
    QPHY_DC_REG_BLOCK_FLAGS = 115,
    QPHY_DC_REG_CRC = 116,
    QPHY_DC_REG_BUSY = 117,
    QPHY_DC_REG_CRC_FAIL = 118,
    QPHY_DC_REG_OUT = 8192,      // decoded bytes, four per register in memory order
    QPHY_DC_REG_OUT_END = 8392,  // the detector's peak table starts here
    QPHY_RX_REG_PEAK = 8392,     // peak of candidate i at 8392 + 2 i
    QPHY_REG_MAG_IN = 36,        // a squared magnitude written here ...
    QPHY_REG_MAG_OUT = 37,       // ... gives the magnitude here
};

enum QphyRxOp : uint32_t {
    QPHY_RX_OP_WRMUX = 1,
    QPHY_RX_OP_RDMUX = 2,
    QPHY_RX_OP_DPT = 4,
    QPHY_RX_OP_GENPN = 8,
    QPHY_RX_OP_ACK = 16,
    QPHY_RX_OP_MEAN = 32,
    QPHY_RX_OP_FFT = 64,
    QPHY_RX_OP_STR = 128,
    QPHY_RX_OP_FMSR = 256,
    QPHY_RX_OP_DRD = 1024,
    QPHY_RX_OP_MOVE = 2048,
};

// Decoder operations of register 108.
enum QphyDcOp : uint32_t {
    QPHY_DC_OP_SETUP = 5,
    QPHY_DC_OP_RAT = 10,
    QPHY_DC_OP_CONV = 16,
    QPHY_DC_OP_TURBO = 32,
    QPHY_DC_OP_OUT = 64,
};

// Polls of registers 96 and 117 an operation may take.
constexpr int32_t kQphyRxPollLimit = kQphyBusyPollLimit;

// Poll register 96 (receive accelerator) or 117 (decoder) until it reads 0, as
// qphy_wait_reg_zero: 0, -1 when it is still busy after the poll limit, -2 when it ran out
// already in the interval's work. They print nothing: the caller reports once.
int WAIT_DONE_RX();
int WAIT_DONE_DC();

// A register word written and read through the PHY's access seam.
inline void qphy_rx_put(int32_t reg, uint32_t value) {
    phy_write_reg(reg, static_cast<int32_t>(value));
}
inline uint32_t qphy_rx_get(int32_t reg) {
    return static_cast<uint32_t>(phy_read_reg(reg));
}

// The mean's inverse size over n positions: 2^(e + 10) / n.
int32_t qphy_rx_size_inv(int32_t n);

void qphy_rx_set_wrmux(int32_t mem, int32_t ptr_wr);
void qphy_rx_set_wrmux(int32_t mem, int32_t ptr_wr, int32_t size, int32_t shift);
void qphy_rx_set_rdmux(int32_t mem, int32_t ptr_x, int32_t ptr_y, int32_t foffset = 0);
void qphy_rx_set_rdmux_shift(int32_t mem, int32_t ptr_x, int32_t ptr_y, int32_t foffset = 0);
void qphy_rx_set_rdmux_fmsr(int32_t mem, int32_t ptr_x, int32_t ptr_y);
// The jump form: ptr_x on, skipping size_jmp positions at sptr_jmp0 (and at sptr_jmp1).
void qphy_rx_set_rdmux(int32_t mem, int32_t ptr_x, int32_t ptr_y, int32_t sptr_jmp0,
                       int32_t sptr_jmp1, int32_t size_jmp, int32_t foffset);
void qphy_rx_set_dpt(int32_t ref, int32_t out, int32_t size);
void qphy_rx_set_genpn(int32_t cinit);
void qphy_rx_set_ack(int32_t size);
// out 1: complex mean; 0: power around `mean`.
void qphy_rx_set_mean(int32_t in, int32_t out, int32_t size, int32_t size_inv, uint32_t mean = 0);
void qphy_rx_set_fft_det(int32_t size, int32_t ptr_wr, int32_t threshold);
void qphy_rx_set_fft_mem(int32_t sel_din, int32_t forward, int32_t size);
void qphy_rx_set_str(int32_t index, int32_t mask, int32_t size);
void qphy_rx_set_fmsr(int32_t size);
void qphy_rx_set_drd(int32_t sel_rd, int32_t sel_out, int32_t size);
void qphy_rx_set_move(int32_t size);
void qphy_rx_set_move_scaled(int32_t size, int32_t shift, uint32_t scale);
