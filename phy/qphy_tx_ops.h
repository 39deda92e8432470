// The register operations of the modem chip's transmit accelerator, one function each: the
// parameter registers, the one-hot operation bit written and cleared, and the bounded wait on
// the busy register.
#pragma once

#include <stdint.h>

#include "qphy_cm_drv.h"

enum QphyTxReg : int32_t {
    QPHY_TX_REG_OP = 64,
    QPHY_TX_REG_PARA0 = 65,
    QPHY_TX_REG_PARA1 = 66,
    QPHY_TX_REG_PARA2 = 67,
    QPHY_TX_REG_PARA3 = 68,
    QPHY_TX_REG_SETUP =
        69,  // bit 0 slot buffer, bit 1 control channel, 7-4 last, 11-8 first carrier
    QPHY_TX_REG_TIMING = 70,  // start offset << 16 | 198
    QPHY_TX_REG_71 = 71,
    QPHY_TX_REG_SCALE = 72,  // amplitude scale << 16
    QPHY_TX_REG_BUSY = 73,
    QPHY_TX_REG_CRC = 74,
    QPHY_TX_REG_ENC_DATA = 75,
    QPHY_TX_REG_SRC = 4096,  // transmit source memory, to register 8191
    QPHY_TX_REG_SRC_END = 8192,
};

// Operation bits of register 64.
enum QphyTxOp : uint32_t {
    QPHY_TX_OP_WRMUX = 1,
    QPHY_TX_OP_RDMUX = 2,
    QPHY_TX_OP_CMAP = 4,
    QPHY_TX_OP_GENZC = 8,
    QPHY_TX_OP_GENPN = 16,
    QPHY_TX_OP_MOVE = 32,
    QPHY_TX_OP_CRC = 64,
    QPHY_TX_OP_CONV = 128,
    QPHY_TX_OP_TRB = 256,
    QPHY_TX_OP_RAT = 512,
    QPHY_TX_OP_SMAP = 1024,
    QPHY_TX_OP_ENC_READ = 0x10000,  // register 75 shows the encoder-memory word at 65
};

// Memories of the write and read selects.
enum QphyTxMem : int32_t {
    QPHY_TX_MEM_SLOT = 0,
    QPHY_TX_MEM_ENC = 1,
    QPHY_TX_MEM_RAT = 2,
    QPHY_TX_MEM_REF = 3,
};

// Polls of register 73 an operation may take.
constexpr int32_t kQphyTxPollLimit = kQphyBusyPollLimit;

// Polls a busy register until it reads 0, as qphy_wait_reg: 0; -1 when it still reads busy
// after the smaller of `cap` and the board's register poll limit; -2 unpolled when it ran out
// already in the interval's work.
int qphy_wait_reg_zero(int32_t reg, int32_t cap);

// Polls register 73 until it reads 0 (qphy_wait_reg_zero with kQphyTxPollLimit). Prints
// nothing: the caller reports the failure once.
int WAIT_DONE_TX();

void qphy_tx_set_wrmux(int32_t mem, int32_t ptr_x, int32_t ptr_y);
void qphy_tx_set_rdmux(int32_t mem, int32_t ptr_rd);
void qphy_tx_set_cmap(int32_t en_scr, int32_t sel_tx, int32_t count, int32_t ptr_rd);
void qphy_tx_set_genzc(int32_t en_acc, int32_t index, int32_t size, int32_t scale, int32_t inv);
void qphy_tx_set_genpn(int32_t mod_order, int32_t cinit);
void qphy_tx_set_move(int32_t en_zero, int32_t count);
void qphy_tx_set_crc(int32_t size_crc, int32_t en_trb, int32_t size_src);
void qphy_tx_set_conv(int32_t sel_out, int32_t size_blk, int32_t ptr_rd, int32_t crc_type);
void qphy_tx_set_trb(int32_t sel_out, int32_t size_k, int32_t crc_type, int32_t f1, int32_t f2,
                     int32_t ptr_rd8);
void qphy_tx_set_rat(int32_t first, int32_t last, int32_t sel, int32_t size_in, int32_t size_out);
void qphy_tx_set_smap(int32_t mod_order, int32_t count);
// One word of the encoder memory (the source words and what was appended to them).
uint32_t qphy_tx_read_encmem(int32_t index);
