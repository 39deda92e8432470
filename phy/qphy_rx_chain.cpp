/*
 * Handles one receive interval event: background noise, the armed detections, then the
 * shared-channel receptions whose blocks are complete. A reception passes through three steps that
 * must keep their order: qphy_set_rx_phase stores the frequency offset in g_foffset_dem and loads
 * the phase registers, qphy_msr_rx_snr measures with that offset, and qphy_run_dec demodulates and
 * decodes with it. The steps share one accelerator and one wait record, g_rx_waits. After a failed
 * wait the remaining steps are skipped, and RxSCH_ind still reports the reception, with crc 1.
 */
#include "qphy_rx_chain.h"

#include <math.h>
#include <string.h>

#include "mw_msg_block.h"
#include "phy_board.h"
#include "phy_dump_task.h"
#include "phy_global.h"
#include "phy_log.h"
#include "phy_request_tables.h"
#include "qphy_debug.h"
#include "qphy_rx_detect.h"
#include "qphy_rx_ops.h"
#include "qphy_tx_chain.h"
#include "qphy_wait_outcome.h"
#include "real_phy.h"
#include "turbo_int_param.h"

// receive_usch zeroes it before a reception and qphy_set_rx_phase fills it in; the later reads of
// the same reception depend on it.
int32_t g_foffset_dem = 0;

namespace {

constexpr int32_t kRbPos = 198;
// Block 2 covers positions 396 to 593, so a control channel start of 515 falls inside it.
constexpr int32_t kCchStart = 515;
constexpr int32_t kCchSize = 198;
constexpr int32_t kBchNoiseX = 10;
constexpr int32_t kBchNoiseSize = 64;
constexpr int32_t kBchTiming = 297;
constexpr int32_t kPreMsrSize = 8;
constexpr int32_t kPreMsrInv = 2047;
constexpr int32_t kTail = 6;
constexpr int32_t kOutWords = QPHY_DC_REG_OUT_END - QPHY_DC_REG_OUT;

// The waits of the reception under way.
QphyWaitOutcome g_rx_waits;
constexpr int32_t kDumpBytesPerCarrier = 3960;  // 990 positions of two 16-bit components

// True when a wait failed since the outcome was last taken (it is cleared), with one line when a
// register ran out meanwhile.
bool take_rx_stuck(const char* line) {
    int stuck = g_rx_waits.take();
    if (stuck == QphyWaitOutcome::kRanOut)
        phy_print(PHY_ERR, "%s", line);
    return stuck != 0;
}

// Bit 0 is the slot, bit 1 en_cch, bits 4 to 7 the last carrier and bits 8 to 11 the first. Slot 1
// with carriers 2 to 4 and en_cch 0 gives 0x241.
uint32_t setup_word(int slot, int sptr_y, int size_y, int en_cch) {
    return (static_cast<uint32_t>(slot) & 1u) | (static_cast<uint32_t>(en_cch) & 1u) << 1 |
           (static_cast<uint32_t>(sptr_y + size_y - 1) & 0xFu) << 4 |
           (static_cast<uint32_t>(sptr_y) & 0xFu) << 8;
}

// Registers 85 to 88, which every measurement that changes them puts back.
struct SavedSetup {
    uint32_t r[4];
    // Construct it before the first register write of a measurement, or it saves the changed
    // values.
    SavedSetup() {
        for (int i = 0; i < 4; i++)
            r[i] = qphy_rx_get(QPHY_RX_REG_SETUP + i);
    }
    // Runs at the end of the scope, so a measurement cut short by a failed wait restores the
    // registers too.
    ~SavedSetup() {
        for (int i = 0; i < 4; i++)
            qphy_rx_put(QPHY_RX_REG_SETUP + i, r[i]);
    }
};

// Magnitude from the chip's magnitude unit (0 taken as 1).
int64_t magnitude(const icomplx& z) {
    int64_t n2 = static_cast<int64_t>(z.re) * z.re + static_cast<int64_t>(z.im) * z.im;
    // The input register has 32 bits; a larger sum is capped instead of wrapping to a small
    // magnitude.
    if (n2 > 0xFFFFFFFFll)
        n2 = 0xFFFFFFFFll;
    qphy_rx_put(QPHY_REG_MAG_IN, static_cast<uint32_t>(n2));
    int64_t m = qphy_rx_get(QPHY_REG_MAG_OUT);
    // qphy_set_phase_reg divides by this value, so it must not be 0.
    return m > 0 ? m : 1;
}

int64_t norm2(const icomplx& z) {
    return static_cast<int64_t>(z.re) * z.re + static_cast<int64_t>(z.im) * z.im;
}

// Takes the mean power of 64 positions from position 10 of carrier 0 as the noise level. When the
// wait fails, g_qphy_nos0 keeps its previous value.
void bch_noise(int subfr_rx, int slot_rx) {
    PhyGlobal& g = phy_global();
    {
        // The inner block ends before the outcome is examined, so the registers are restored ahead
        // of the early return.
        SavedSetup saved;
        qphy_rx_put(QPHY_RX_REG_SETUP, 0);
        qphy_rx_put(QPHY_RX_REG_CCH, static_cast<uint32_t>(kBchTiming) << 16 | kCchSize);
        qphy_rx_put(QPHY_RX_REG_87, 0);
        qphy_rx_put(QPHY_RX_REG_NUM_CAR, 1);
        qphy_rx_set_rdmux(0, kBchNoiseX, 0);
        qphy_rx_set_mean(0, 0, kBchNoiseSize, qphy_rx_size_inv(kBchNoiseSize));
        if (g_rx_waits.rx())
            g.g_qphy_nos0 = qphy_rx_level(qphy_rx_get(QPHY_RX_REG_RESULT));
    }
    if (take_rx_stuck("bch_noise] receive accelerator stayed busy (register 96): noise not "
                      "measured\n"))
        return;
    phy_print(PHY_RXT, "[%d.%d] check bch noise >> %d\r\n", subfr_rx, slot_rx, g.g_qphy_nos0);
}

// Derives the position layout of one armed reception, runs the receive steps and reports to the
// MAC. It sends one indication per call, also for a description it rejects.
void receive_usch(QPHY_USCH_PARA& u, int slot_rx, int32_t sptr_cch, int32_t size_cch) {
    const QPHY_SYS_INFO& s = phy_global().PHY_SysInfo;
    // Disarmed first, so a later event for the same table entry does not receive it again.
    u.en_sch = 0;
    int32_t x0 = kRbPos * u.sptr_rb;
    int32_t span = kRbPos * u.size_rb;
    QPHY_RX_PARA p{};
    p.size_pre = s.size_pre;
    // Set when the control channel starts strictly inside the span. Block 2 alone has x0 396 and
    // span 198, and 396 < 515 < 594 gives 1. With sptr_cch 0 it stays 0.
    p.inc_cch = (x0 < sptr_cch && sptr_cch < x0 + span) ? 1 : 0;
    p.sptr_x = p.inc_cch ? x0 : x0 + p.size_pre;
    p.size_x = span - 2 * p.size_pre;
    p.sptr_y = u.sptr_car;
    p.size_y = u.size_car;
    p.sptr_cch = sptr_cch;
    p.size_cch = size_cch;
    if (p.inc_cch) {
        // The two reference parts sit directly before and after the control channel. With size_pre
        // 10 they start at 505 and 515, and data begins at x0 itself.
        p.sptr_pre = sptr_cch - p.size_pre;
        p.sptr_pst = sptr_cch;
    } else {
        // Here the preamble opens the block and the postamble closes it: for block 0 with size_pre
        // 10 they start at 0 and 188, and data begins at 10.
        p.sptr_pre = x0;
        p.sptr_pst = x0 + kRbPos - p.size_pre;
    }
    p.mod_order = u.morder;
    p.size_src = u.size_tb;
    p.size_crc = 24;
    p.cinit_scr = u.cinit_scr;
    // Stays 1 unless qphy_run_dec reports a good CRC, so a rejected or stuck reception reads as
    // failed.
    int crc = 1;
    int sig = 0;
    int nos = 0;
    // Checked before the hardware is touched. The carrier range also keeps the per-carrier arrays
    // of qphy_set_rx_phase within bounds.
    bool ok = p.size_y >= 1 && p.sptr_y >= 0 && p.sptr_y + p.size_y <= s.num_car &&
              (p.mod_order == 2 || p.mod_order == 4 || p.mod_order == 6) && p.size_src > 0 &&
              p.size_x > 0 && p.size_pre >= kPreMsrSize / 2 && u.ptr_tb8 != nullptr;
    if (!ok) {
        phy_print(PHY_ERR,
                  "qphy_rx_proc] shared channel not received: car %d+%d rb %d+%d morder %d tb %d "
                  "size_pre %d\n",
                  p.sptr_y, p.size_y, u.sptr_rb, u.size_rb, p.mod_order, p.size_src, p.size_pre);
    } else {
        // A failure left over from earlier work would otherwise make the checks below abandon this
        // reception.
        g_rx_waits.clear();
        // The first measurement has to read uncorrected samples; with a stale offset still
        // applied, the estimate would hold just the remainder.
        g_foffset_dem = 0;
        qphy_set_rx_phase(slot_rx, p, p.cinit_scr);
        if (!g_rx_waits.failed())
            qphy_msr_rx_snr(slot_rx, p, sig, nos);
        // qphy_run_dec takes and logs its own failures; the else branch handles those of the two
        // steps before it.
        if (!g_rx_waits.failed())
            crc = qphy_run_dec(0, 0, slot_rx, p, u.ptr_tb8, u.size_tb8);
        else
            take_rx_stuck(
                "qphy_rx_proc] receive accelerator or phase engine stayed busy (register 96/32): "
                "reported as a CRC failure\n");
    }
    RxSCH_ind(u.handle, static_cast<uint8_t>(crc), static_cast<uint16_t>(u.size_tb / 8), sig, nos);
}

// The sample dump of a reception the shell asked for: the demodulated values of memory 1, or
// with the memory option 1 the raw positions of every resource block received. The block holds
// size_y x 990 values, which no reception passes.
void dump_reception(const QPHY_RX_PARA& p, int channel, int crc, int32_t size_re) {
    PhyGlobal& g = phy_global();
    int32_t* opt = g.g_qphy_dumpOption;
    // Both the channel and the CRC outcome must match, so a dump can be asked for failed
    // receptions alone.
    if (opt[DUMP_INDEX_CH] != channel || opt[DUMP_INDEX_CRC] != crc)
        return;
    MwMsgBlock* mblk = MwMsgBlock::Assign(MDB_ALLOC, p.size_y * kDumpBytesPerCarrier);
    if (mblk == nullptr || mblk->wr_ptr() == nullptr) {
        if (mblk != nullptr)
            mblk->Release();
        return;
    }
    int16_t* buf = reinterpret_cast<int16_t*>(mblk->wr_ptr());
    int32_t mem = opt[DUMP_INDEX_MEM] == DUMP_OPTION_MEM_RXBUFF ? 1 : 0;
    // Counts values of two 16-bit components, which is why the buffer offset below is 2 * size.
    int32_t size = size_re;
    if (mem == 1) {
        // Both choices give the first position of the first block: sptr_x when the control channel
        // lies inside, else sptr_pre. Adding the two reference parts back to size_x recovers the
        // whole span, from which the block count follows.
        int32_t first = p.inc_cch ? p.sptr_x : p.sptr_pre;
        int32_t num_rb = (p.size_x + 2 * p.size_pre) / kRbPos;
        size = 0;
        for (int32_t rb = 0; rb < num_rb; rb++) {
            // Each block goes through memory 1 and overwrites the demodulated values there, so
            // this must run after the decoder is done.
            qphy_rx_set_rdmux(0, first + rb * kRbPos, p.sptr_y);
            qphy_rx_set_wrmux(1, 0);
            qphy_rx_set_move(p.size_y * kRbPos);
            if (!g_rx_waits.rx()) {
                // The CRC result already stands, so a failed dump must not leave a failure behind
                // for the next user of the record.
                g_rx_waits.clear();
                mblk->Release();
                return;
            }
            RxMem2Buf(1, 0, p.size_y * kRbPos, buf + 2 * size);
            size += p.size_y * kRbPos;
        }
    } else {
        RxMem2Buf(1, 0, size, buf);
    }
    // The block's address goes out with the response, and it is not released here. Memory 0,
    // channel 1 and crc 1 make the tag 0x110.
    PHY_DumpRsp(reinterpret_cast<uintptr_t>(mblk), mem | channel << 8 | crc << 4, size);
    // One dump per request. The early returns above leave the request armed for a later match.
    opt[DUMP_INDEX_CH] = DUMP_OPTION_CH_NONE;
}

// A decode whose wait failed: stopped there, its output not read, reported as a CRC failure.
int abandoned_dec() {
    take_rx_stuck(
        "qphy_run_dec] receive accelerator or decoder stayed busy (register 96/117): reported "
        "as a CRC failure\n");
    return 1;
}

}  // namespace

int qphy_rx_level(uint32_t power) {
    PhyGlobal& g = phy_global();
    // The logarithm of 0 is minus infinity, which has no valid conversion to int.
    if (power == 0)
        power = 1;
    // The cast drops the fraction before offset and gain are applied: a power of 200 is 23.01 dB
    // and counts as 23.
    return static_cast<int>(10.0f * log10f(static_cast<float>(power))) + g.RF_Info.offset_rxp -
           phy_load(g.RF_Info.rx_gain);
}

bool qphy_rx_take_stuck() {
    return g_rx_waits.take() != 0;
}

void qphy_rx_proc(int hframe_rx, int frame_rx, int subfr_rx, int slot_rx, int sel_int) {
    (void)hframe_rx;
    QphyIntervalWaits interval_waits;
    PhyGlobal& g = phy_global();
    const QPHY_SYS_INFO& s = g.PHY_SysInfo;
    QPHY_RX_INFO& e = g.PHY_RxInfo[table_entry(subfr_rx, slot_rx)];
    bool is_sps = subfr_rx >= s.sptr_relay;
    int32_t sptr_cch = is_sps ? 0 : kCchStart;
    int32_t size_cch = is_sps ? 0 : kCchSize;
    // The noise and random-access measurements run at event 1 alone, so once per matching slot.
    if (subfr_rx == 0 && slot_rx == 0 && sel_int == 1)
        bch_noise(subfr_rx, slot_rx);
    // The test for a positive rach_dur comes first because it guards the modulo from a division by
    // zero.
    if (s.rach_en == 1 && s.rach_dur > 0 && frame_rx % s.rach_dur == 0 && subfr_rx == 0 &&
        slot_rx == 1 && sel_int == 1)
        qphy_rach_proc(0, 1, 0);
    for (QPHY_ACK_PARA& a : e.ack_para) {
        if (a.en_ack) {
            // Each armed entry is disarmed before it runs, here and in the two loops below, so one
            // arming gives one detection.
            a.en_ack = 0;
            qphy_rxack_proc(subfr_rx, slot_rx, a.handle, a.loc_x, a.loc_y);
        }
    }
    for (QPHY_SR_PARA& r : e.sr_para) {
        if (r.en_sr) {
            r.en_sr = 0;
            qphy_rxsr_proc(subfr_rx, slot_rx, r.handle, r.loc_x, r.loc_y, r.threshold);
        }
    }
    for (QPHY_CQI_PARA& c : e.cqi_para) {
        if (c.en_cqi) {
            c.en_cqi = 0;
            qphy_rxcqi_proc(subfr_rx, slot_rx, c.handle, c.loc_x, c.loc_y);
        }
    }
    // Written after the detections, because det_regs leaves 515 and 198 in this register, which is
    // wrong for subframes from sptr_relay on.
    qphy_rx_put(QPHY_RX_REG_CCH,
                static_cast<uint32_t>(sptr_cch) << 16 | static_cast<uint32_t>(size_cch));
    // The number of blocks received so far: 2 or 4 by event, one more from sptr_relay on.
    int num_rb = (sel_int == 1 ? 2 : 4) + (is_sps ? 1 : 0);
    int num_car = s.num_car;
    // num_car also bounds the carriers a reception may use, and the per-carrier arrays hold
    // kNumCarriers entries.
    if (num_car < 1 || num_car > kNumCarriers)
        return;
    for (int irb = 0; irb < num_rb; irb++) {
        for (int icar = 0; icar < num_car; icar++) {
            // Entries are ordered by block, then carrier, so idx rises steadily and the first one
            // past the table ends the work.
            int idx = icar + irb * num_car;
            if (idx >= kNumUsch)
                return;
            QPHY_USCH_PARA& u = e.usch_para[idx];
            // A reception whose last block is still to come stays armed. Blocks 1 and 2 end at 2,
            // which is not below 2 at event 1 but is below 4 at the later one.
            if (u.en_sch && u.sptr_rb + u.size_rb - 1 < num_rb)
                receive_usch(u, slot_rx, sptr_cch, size_cch);
        }
    }
}

void qphy_dem_msr_pre(int sptr_car, int size_car, int sptr_x, int size_pre, int cinit,
                      icomplx* buf_out) {
    (void)size_pre;
    uint32_t r85 = qphy_rx_get(QPHY_RX_REG_SETUP);
    // Replaces just the carrier fields; the slot and en_cch bits stay as qphy_set_rx_phase wrote
    // them.
    qphy_rx_put(QPHY_RX_REG_SETUP,
                (r85 & ~0xFF0u) | (setup_word(0, sptr_car, size_car, 0) & 0xFF0u));
    qphy_rx_set_rdmux(0, sptr_x, sptr_car, g_foffset_dem);
    qphy_rx_set_wrmux(1, 0);
    qphy_rx_set_genpn(cinit);
    qphy_rx_set_dpt(0, 2, kPreMsrSize * size_car);
    // Cleared up front, so carriers not reached after a failed wait read as zero and not as stack
    // contents.
    for (int c = 0; c < size_car; c++)
        buf_out[c] = icomplx{};
    if (!g_rx_waits.rx()) {
        qphy_rx_put(QPHY_RX_REG_SETUP, r85);
        return;
    }
    // Memory 1 holds the carriers interleaved. With this count set, a mean starting at offset c
    // covers the values of carrier c.
    qphy_rx_put(QPHY_RX_REG_NUM_CAR, static_cast<uint32_t>(size_car));
    for (int c = 0; c < size_car; c++) {
        qphy_rx_set_rdmux(1, c, 0);
        qphy_rx_set_mean(1, 1, kPreMsrSize, kPreMsrInv);
        if (!g_rx_waits.rx())
            break;
        buf_out[c] = convert_reg2iq(qphy_rx_get(QPHY_RX_REG_RESULT));
    }
    // The break above also ends here, so the count and the setup word are restored after a
    // failure. Later single-carrier reads rely on the 1.
    qphy_rx_put(QPHY_RX_REG_NUM_CAR, 1);
    qphy_rx_put(QPHY_RX_REG_SETUP, r85);
}

// Gives each carrier a correction that brings it to the level of the weakest one. A reference of
// magnitude mag gets a factor of length 1024 * min_scale / mag, so their product is the same for
// all carriers.
void qphy_set_phase_reg(int sptr_car, int size_car, const icomplx* buf_in) {
    int64_t mag[kNumCarriers];
    int64_t min_scale = 65535;
    for (int c = 0; c < size_car; c++) {
        mag[c] = magnitude(buf_in[c]);
        if (mag[c] < min_scale)
            min_scale = mag[c];
    }
    // magnitude() returns at least 1, so min_scale cannot be 0. A smallest magnitude of 500 writes
    // 134217.
    qphy_rx_put(QPHY_RX_REG_PHASE_SCALE, static_cast<uint32_t>(0x4000000 / min_scale));
    for (int c = 0; c < size_car; c++) {
        // With min_scale 500, a reference (300, 400) of magnitude 500 gives 614 and 819. A
        // reference (600, 800) of magnitude 1000 gives 307 and 409, half as long. The integer
        // divisions truncate in this order, so regrouping them changes the values.
        int64_t rot_i = ((min_scale * buf_in[c].re) / mag[c] * 1024) / mag[c];
        int64_t rot_q = ((min_scale * buf_in[c].im) / mag[c] * 1024) / mag[c];
        qphy_rx_put(QPHY_RX_REG_PHASE0 + sptr_car + c,
                    qphy_pack_iq_reg(static_cast<int32_t>(rot_i), static_cast<int32_t>(rot_q)));
    }
}

// Measures both reference parts twice, first to find the offset and then with it applied. A
// failure returns 0, which is also a possible estimate, so callers must check g_rx_waits.
int32_t qphy_set_rx_phase(int sel_slot, const QPHY_RX_PARA& p, int cinit) {
    int32_t diff_x = p.sptr_pst - p.sptr_pre;
    // Position numbers leave out the control channel, but time does not. Parts at 505 and 515 are
    // 10 numbers apart and 208 positions apart in time.
    if (p.sptr_pre < p.sptr_cch && p.sptr_cch <= p.sptr_pst)
        diff_x += p.size_cch;
    qphy_rx_put(QPHY_RX_REG_SETUP, setup_word(sel_slot, p.sptr_y, p.size_y, p.en_cch));
    icomplx pre[kNumCarriers];
    icomplx pst[kNumCarriers];
    qphy_dem_msr_pre(p.sptr_y, p.size_y, p.sptr_pre, p.size_pre, cinit, pre);
    if (g_rx_waits.failed())
        return 0;
    qphy_dem_msr_pre(p.sptr_y, p.size_y, p.sptr_pst, p.size_pre, cinit, pst);
    if (g_rx_waits.failed())
        return 0;
    int64_t diff_i = 0;
    int64_t diff_q = 0;
    for (int c = 0; c < p.size_y; c++) {
        // Sums postamble times conjugate preamble over the carriers; the angle of the sum is the
        // phase advance between them. A preamble (100, 0) and postamble (0, 100) give 0 and 10000,
        // a quarter turn.
        diff_i += static_cast<int64_t>(pst[c].re) * pre[c].re +
                  static_cast<int64_t>(pst[c].im) * pre[c].im;
        diff_q += static_cast<int64_t>(pst[c].im) * pre[c].re -
                  static_cast<int64_t>(pst[c].re) * pre[c].im;
    }
    int wait = 0;
    int32_t foffset_msr = qphy_cm_get_freq(diff_x, diff_i, diff_q, &wait);
    if (!g_rx_waits.note(wait))
        return 0;
    // Stored before the second pass, whose reads then remove the rotation between the two parts.
    g_foffset_dem = foffset_msr;
    qphy_dem_msr_pre(p.sptr_y, p.size_y, p.sptr_pre, p.size_pre, cinit, pre);
    if (g_rx_waits.failed())
        return 0;
    qphy_dem_msr_pre(p.sptr_y, p.size_y, p.sptr_pst, p.size_pre, cinit, pst);
    if (g_rx_waits.failed())
        return 0;
    for (int c = 0; c < p.size_y; c++) {
        // Averaging is sound only after that correction: uncorrected, (100, 0) and (0, 100) would
        // average to (50, 50) and lose length.
        pre[c].re = (pst[c].re + pre[c].re) / 2;
        pre[c].im = (pst[c].im + pre[c].im) / 2;
    }
    qphy_set_phase_reg(p.sptr_y, p.size_y, pre);
    return foffset_msr;
}

void qphy_msr_rx_snr(int slot_rx, const QPHY_RX_PARA& p, int& rx_sig_pow, int& rx_nos_pow) {
    int32_t size_inv = p.size_pre > 9 ? 1638 : 2047;
    // Values per reference part over all carriers: the first part fills memory 1 from 0, the
    // second from n. With 2 carriers and size_pre 10, carrier 1 of the second part starts at 21.
    int32_t n = p.size_y * p.size_pre;
    int64_t sig = 0;
    int64_t nos = 0;
    bool measured = true;
    {
        SavedSetup saved;
        qphy_rx_put(QPHY_RX_REG_SETUP, setup_word(slot_rx, p.sptr_y, p.size_y, p.en_cch));
        qphy_rx_put(QPHY_RX_REG_CCH,
                    static_cast<uint32_t>(p.sptr_cch) << 16 | static_cast<uint32_t>(p.size_cch));
        qphy_rx_put(QPHY_RX_REG_87, 0);
        qphy_rx_put(QPHY_RX_REG_NUM_CAR, 1);
        const int32_t at[2] = {p.sptr_pre, p.sptr_pst};
        for (int k = 0; k < 2; k++) {
            qphy_rx_set_rdmux(0, at[k], p.sptr_y, g_foffset_dem);
            qphy_rx_set_wrmux(1, k * n);
            qphy_rx_set_genpn(p.cinit_scr);
            qphy_rx_set_dpt(0, 3, n);
            if (measured && !g_rx_waits.rx())
                measured = false;
            if (!measured)
                break;
        }
        if (measured)
            qphy_rx_put(QPHY_RX_REG_NUM_CAR, static_cast<uint32_t>(p.size_y));
        for (int c = 0; measured && c < p.size_y; c++) {
            int64_t s2 = 0;
            uint64_t n2 = 0;
            for (int k = 0; measured && k < 2; k++) {
                qphy_rx_set_rdmux(1, c + k * n, 0);
                qphy_rx_set_mean(1, 1, p.size_pre, size_inv);
                if (!g_rx_waits.rx()) {
                    measured = false;
                    break;
                }
                uint32_t mean = qphy_rx_get(QPHY_RX_REG_RESULT);
                // The squared magnitude of the mean is the signal; the second pass takes that mean
                // as its reference, and what remains around it is the noise.
                s2 += norm2(convert_reg2iq(mean));
                qphy_rx_set_rdmux(1, c + k * n, 0);
                qphy_rx_set_mean(1, 0, p.size_pre, size_inv, mean);
                if (!g_rx_waits.rx()) {
                    measured = false;
                    break;
                }
                n2 += qphy_rx_get(QPHY_RX_REG_RESULT);
            }
            int64_t cs = s2 / 2;
            int64_t cn = static_cast<int64_t>(n2 / 2);
            // Raising each carrier to at least 1 keeps the averages at 1 or more for the
            // logarithms below.
            sig += cs > 0 ? cs : 1;
            nos += cn > 0 ? cn : 1;
        }
    }
    if (!measured) {
        // A failed measurement reports equal signal and noise levels.
        sig = 1;
        nos = 1;
    } else {
        sig /= p.size_y;
        nos /= p.size_y;
    }
    const QPHY_RF_INFO& rf = phy_global().RF_Info;
    rx_sig_pow = static_cast<int>(10.0f * log10f(static_cast<float>(sig))) + rf.offset_rxp -
                 phy_load(rf.rx_gain);
    rx_nos_pow = static_cast<int>(10.0f * log10f(static_cast<float>(nos))) + rf.offset_rxp -
                 phy_load(rf.rx_gain);
}

// Describes how size_rat received values map onto size_rout decoder inputs. It starts the
// operation but does not wait, so the caller must wait before the next one.
void qphy_rx_set_rat(int sel_code, int flg_first, int size_rat, int size_rout) {
    uint32_t fill = 0;
    int32_t reps = 0;
    int32_t rem = 0;
    int32_t start = 0;
    if (size_rout > size_rat) {
        // Too few values: for 80 received and 100 needed, rem is the 20 missing. The start for
        // streams 0, 1 and 2 lies at 1/6, 3/6 and 5/6 of size_rout, here 16, 50 and 83.
        fill = 1;
        rem = size_rout - size_rat;
        start = size_rout * (2 * sel_code + 1) / 6;
    } else if (size_rout > 0) {
        // Enough values: for 250 received and 100 needed, reps is 1 and rem 50, and stream 0
        // starts at 50 + 16 = 66. Equal sizes give 0 for both.
        reps = size_rat / size_rout - 1;
        rem = size_rat - size_rout * (size_rat / size_rout);
        start = rem + size_rout * (2 * sel_code + 1) / 6;
    }
    uint32_t rout = static_cast<uint32_t>(size_rout);
    qphy_rx_put(QPHY_DC_REG_RAT0, (static_cast<uint32_t>(flg_first) & 1u) | fill << 1 |
                                      (static_cast<uint32_t>(sel_code) & 3u) << 2 |
                                      (static_cast<uint32_t>(reps) & 0xFu) << 4 | rout << 8);
    qphy_rx_put(QPHY_DC_REG_RAT1, (static_cast<uint32_t>(start) & 0x3FFu) |
                                      (static_cast<uint32_t>(rem) & 0x3FFu) << 10 | rout << 20);
    // Writing the code and then 0 starts the operation, as for the other decoder operations.
    qphy_rx_put(QPHY_DC_REG_OP, QPHY_DC_OP_RAT);
    qphy_rx_put(QPHY_DC_REG_OP, 0);
}

int qphy_run_dec(int use_conv, int sel_mem, int sel_slot, const QPHY_RX_PARA& p, uint8_t* buf_out,
                 int32_t size_buf) {
    (void)sel_mem;
    int32_t size_total = p.size_src + p.size_crc;
    // Up to 80 bits including the CRC use the convolutional decoder: 56 + 24 still does, 64 + 24
    // takes the turbo path.
    bool en_trb = use_conv == 0 && size_total > 80;
    int32_t size_re = p.size_y * p.size_x;
    // Orders 2, 4 and 6 give index 0, 1 and 2, and quant_llr 2, 3 and 4.
    uint32_t mod_index = static_cast<uint32_t>(p.mod_order / 2 - 1);
    uint32_t quant_llr = static_cast<uint32_t>(p.mod_order / 2 + 1);
    // The data read jumps over the reference positions: both parts at once when they surround the
    // control channel, else just the postamble, as sptr_x already lies past the preamble.
    int32_t sptr_jmp = p.inc_cch ? p.sptr_pre : p.sptr_pst;
    int32_t size_jmp = p.inc_cch ? 2 * p.size_pre : p.size_pre;
    qphy_rx_put(QPHY_RX_REG_SETUP, setup_word(sel_slot, p.sptr_y, p.size_y, p.en_cch));
    qphy_rx_set_rdmux(0, p.sptr_x, p.sptr_y, sptr_jmp, 0, size_jmp, g_foffset_dem);
    qphy_rx_set_wrmux(1, 0);
    qphy_rx_set_drd(0, 3, 0);
    if (!g_rx_waits.rx())
        return abandoned_dec();

    qphy_rx_put(QPHY_DC_REG_9800, 9800);
    qphy_rx_put(QPHY_DC_REG_MODE, mod_index | quant_llr << 4 | (en_trb ? 0u : 1u) << 3 | 1u << 2);
    qphy_rx_put(QPHY_DC_REG_SEED, static_cast<uint32_t>(p.cinit_scr));
    qphy_rx_put(QPHY_DC_REG_CRC, static_cast<uint32_t>(p.size_crc / 8) | 4u);
    qphy_rx_put(QPHY_DC_REG_OP, QPHY_DC_OP_SETUP);
    qphy_rx_put(QPHY_DC_REG_OP, 0);
    if (!g_rx_waits.dc())
        return abandoned_dec();

    QphyCodeBlocks cb(size_total, size_re, p.mod_order);
    int32_t num_code = en_trb ? cb.num_code : 1;
    for (int32_t icod = 0; icod < num_code; icod++) {
        int32_t k = en_trb ? cb.k(icod) : size_total;
        int32_t e = en_trb ? cb.e(icod) : size_re * p.mod_order;
        int32_t f1 = 0;
        int32_t f2 = 0;
        if (en_trb) {
            const int32_t* row = TURBO_INT_PARAM[turbo_int_row(k)];
            f1 = row[1];
            f2 = row[2];
        }
        qphy_rx_put(QPHY_DC_REG_BLOCK, static_cast<uint32_t>(k) | static_cast<uint32_t>(f1) << 12 |
                                           static_cast<uint32_t>(f2) << 20);
        int32_t out[3];
        qphy_stream_sizes(en_trb, k, e, out);
        for (int s = 0; s < 3; s++) {
            // The two parity streams carry 6 tail values more in turbo mode: k 88 gives 88, 94 and
            // 94.
            int32_t rout = k + (en_trb && s > 0 ? kTail : 0);
            qphy_rx_set_rat(s, icod == 0 && s == 0 ? 1 : 0, out[s], rout);
            if (!g_rx_waits.dc())
                return abandoned_dec();
        }
        qphy_rx_put(QPHY_DC_REG_OP, en_trb ? QPHY_DC_OP_TURBO : QPHY_DC_OP_CONV);
        qphy_rx_put(QPHY_DC_REG_OP, 0);
        if (!g_rx_waits.dc())
            return abandoned_dec();
        bool last = icod == num_code - 1;
        // Bit 0 marks the first block, bit 1 the last, and k starts at bit 4. A single block of 88
        // bits writes 0x583.
        qphy_rx_put(QPHY_DC_REG_BLOCK_FLAGS,
                    (icod == 0 ? 1u : 0u) | (last ? 2u : 0u) | static_cast<uint32_t>(k) << 4);
        qphy_rx_put(QPHY_DC_REG_OP, QPHY_DC_OP_OUT);
        qphy_rx_put(QPHY_DC_REG_OP, 0);
        if (!g_rx_waits.dc())
            return abandoned_dec();
    }

    // Read after the last block's output operation. The bytes are copied out whatever the CRC
    // says.
    int crc = static_cast<int>(qphy_rx_get(QPHY_DC_REG_CRC_FAIL) & 1u);
    int32_t bytes = (p.size_src + 7) / 8;
    // Two limits apply, the caller's buffer and the register window, so a larger transport block
    // is cut short.
    if (bytes > size_buf)
        bytes = size_buf;
    if (bytes > 4 * kOutWords)
        bytes = 4 * kOutWords;
    int32_t words = bytes / 4;
    // Written bytewise: the MAC's buffer holds size_tb / 8 bytes and may sit anywhere.
    for (int32_t i = 0; i < words; i++) {
        uint32_t w = qphy_rx_get(QPHY_DC_REG_OUT + i);
        for (int b = 0; b < 4; b++)
            buf_out[4 * i + b] = static_cast<uint8_t>(w >> (8 * b));
        qphy_delay(4);
    }
    if (bytes % 4 != 0) {
        // The remaining 1 to 3 bytes come from the low end of the next word: 10 bytes are two
        // words and two bytes.
        uint32_t w = qphy_rx_get(QPHY_DC_REG_OUT + words);
        for (int b = 0; b < bytes % 4; b++)
            buf_out[4 * words + b] = static_cast<uint8_t>(w >> (8 * b));
    }
    dump_reception(p, (use_conv + 1) ^ p.en_cch, crc, size_re);
    return crc;
}
