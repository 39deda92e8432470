// The transmit chain: what the gateway sends in a slot. At each interval event it clears the
// slot's buffer in the chip, writes the sync sequence and the broadcast channel at a frame
// start, the control channel and the downlink shared channels the MAC armed, and drives the
// chip's transmit accelerator through coding and modulation one operation at a time.
#pragma once

#include <stdint.h>

// The description of one transmission.
struct QPHY_TX_PARA {
    int32_t en_cch;     // 1 for the control channel
    int32_t mod_order;  // bits per symbol: 2, 4 or 6
    int32_t size_src;   // source bits without CRC
    int32_t size_crc;   // 16 or 24
    int32_t cinit_scr;  // scrambling seed
    int32_t size_pre;   // preamble and postamble length in positions
    int32_t sptr_x;
    int32_t size_x;  // positions, preamble and postamble included
    int32_t sptr_y;
    int32_t size_y;  // carriers
};

constexpr int kSyncWords = 13;
constexpr int kRbPositions = 198;

// The turbo code blocks of a transport block of size_total bits (CRC included) on size_re
// positions: num_code blocks, the first num_src_large of src_blk bits and the others 8 fewer,
// the first num_enc_large of enc_blk coded bits and the others one symbol fewer. The transmit
// and the receive side cut a block alike.
struct QphyCodeBlocks {
    QphyCodeBlocks(int32_t size_total, int32_t size_re, int32_t mod_order);
    int32_t k(int32_t icod) const { return icod < num_src_large ? src_blk : src_blk - 8; }
    int32_t e(int32_t icod) const { return icod < num_enc_large ? enc_blk : enc_blk - mod_order_; }
    int32_t num_code;
    int32_t src_blk;
    int32_t enc_blk;
    int32_t num_src_large;
    int32_t num_enc_large;

private:
    int32_t mod_order_;
};

// The rate-matcher output sizes of a block's three streams.
void qphy_stream_sizes(bool en_trb, int32_t src_blk, int32_t enc_blk, int32_t out[3]);

// Builds the synchronisation sequence into buf_sync of the PHY state.
void GenSyncSeq();
// Writes the sync sequence into slot buffer 0.
void qphy_gen_sync(const uint32_t* buf_tx);

// CRC and channel coding of the source bits at register 4096 onwards, then rate matching to
// the transmission's capacity. 0, or -1 when the accelerator stayed busy.
int qphy_run_enc(int use_conv, const QPHY_TX_PARA& para);
// Scrambling, symbol mapping into slot buffer sel_slot, preamble and postamble. 0 or -1.
int qphy_run_mod(int sel_linktype, int sel_slot, const QPHY_TX_PARA& para);
// Appends the CRC after the source bits in the encoder memory (turbo coding).
void qphy_add_crc(uint32_t src_size_tb, uint32_t nCrc);
// One preamble or postamble at position pos. 0 or -1.
int qphy_gen_preamble(int32_t pos, const QPHY_TX_PARA& para);
// Zeroes slot buffer sel_slot on all six carriers. 0 or -1.
int qphy_clear_txbuf(int sel_slot);

// Prepares slot (subfr_tx, slot_tx) of the position given by the PHY main step; sel_int is the
// interval of the event. Reads and disarms the slot's entry of the transmit table.
void qphy_tx_proc(int hframe_tx, int frame_tx, int subfr_tx, int slot_tx, int sel_int);

// The frame's variable fields folded into the broadcast payload's bytes: hyperframe (2 bits),
// frame (10 bits), two of the MAC's bits, transmit power (5 bits, dBm), the MAC's others.
void qphy_fold_bch(uint8_t* bch, int hframe, int frame, int tx_power);
// Amplitude scale of a transmission: 1024 until the power plus the peak allowance of the
// modulation passes 25 dBm.
int32_t qphy_tx_scale(int mod_order, int tx_power);
