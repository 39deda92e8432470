/*
 * Looks for random-access preambles, ACKs, scheduling requests and CQI codes on one carrier at a
 * time. Each public function clears g_det_waits, runs its detect_ helper, which stops at the first
 * failed wait, and then takes the outcome before it reports to the MAC. Failures are reported too,
 * as nothing found or as a weak or untrusted result. The helpers pass intermediate data through
 * the accelerator's memories 1 and 2, so their operations must run in order and each must be
 * waited for. The receive registers are not put back afterwards; qphy_rx_proc and the reception
 * steps write their own.
 */
#include "qphy_rx_detect.h"

#include <math.h>
#include <stdlib.h>

#include "mw_msg_block.h"
#include "phy_board.h"
#include "phy_dump_task.h"
#include "phy_global.h"
#include "phy_log.h"
#include "qphy_console.h"
#include "qphy_debug.h"
#include "qphy_rx_chain.h"
#include "qphy_rx_ops.h"
#include "qphy_tx_ops.h"
#include "qphy_wait_outcome.h"
#include "real_phy.h"

namespace {

constexpr int32_t kRachLen = 197;
constexpr int32_t kSrLen = 97;
constexpr int32_t kCqiLen = 97;
constexpr int32_t kCqiCodes = 64;
constexpr int32_t kAckLen = 47;
constexpr int32_t kDetPtr = 200;
constexpr int32_t kZcScale = 1024;
constexpr uint32_t kRefScale = 0x4000000u;
// Packed as in qphy_rx_proc, start in the high half and size in the low half.
constexpr uint32_t kCchWord = 515u << 16 | 198u;

// The waits of the detection under way.
QphyWaitOutcome g_det_waits;

// True when a wait of the detection failed: it found nothing. One line when a register ran out
// in it (one that gave up unpolled was reported by the detection where it ran out).
bool take_det_stuck(const char* who) {
    // Taking the outcome also clears it, so ask once per detection.
    int stuck = g_det_waits.take();
    if (stuck == QphyWaitOutcome::kRanOut)
        phy_print(PHY_ERR,
                  "%s] receive or transmit accelerator or phase engine stayed busy (register "
                  "96/73/32): nothing detected\n",
                  who);
    return stuck != 0;
}

int64_t norm2(uint32_t word) {
    icomplx z = convert_reg2iq(word);
    return static_cast<int64_t>(z.re) * z.re + static_cast<int64_t>(z.im) * z.im;
}

// First and last carrier are the same, so a single carrier is selected, and bit 1 is set as for
// en_cch. Slot 1 on carrier 2 gives 0x223.
uint32_t det_setup(int slot_rx, int sptr_y) {
    return (static_cast<uint32_t>(slot_rx) & 1u) | (static_cast<uint32_t>(sptr_y) & 0xFu) << 4 |
           (static_cast<uint32_t>(sptr_y) & 0xFu) << 8 | 1u << 1;
}

void det_regs(int slot_rx, int sptr_y) {
    qphy_rx_put(QPHY_RX_REG_SETUP, det_setup(slot_rx, sptr_y));
    qphy_rx_put(QPHY_RX_REG_CCH, kCchWord);
    // Removes the cyclic shift a CQI search leaves in this register.
    qphy_rx_put(QPHY_RX_REG_87, 0);
    qphy_rx_put(QPHY_RX_REG_NUM_CAR, 1);
}

// A Zadoff-Chu reference of `len` positions and root `root` into reference memory 3.
bool load_zc(int32_t root, int32_t len) {
    // The reference is built by the transmit accelerator, hence the wait on tx. It must be
    // complete before a receive search uses it.
    qphy_rx_put(QPHY_TX_REG_SCALE, kRefScale);
    qphy_tx_set_wrmux(QPHY_TX_MEM_REF, 0, 0);
    // The last argument shrinks with the length: 10645 for 197 positions and 21620 for 97.
    qphy_tx_set_genzc(0, root, len, kZcScale, 0x200000 / len);
    return g_det_waits.tx();
}

bool power_mean(int32_t x, int32_t y, int32_t size, int32_t size_inv, uint32_t& power) {
    // On a failed wait, power keeps the value the caller gave it.
    qphy_rx_set_rdmux(0, x, y);
    qphy_rx_set_mean(0, 0, size, size_inv);
    if (!g_det_waits.rx())
        return false;
    power = qphy_rx_get(QPHY_RX_REG_RESULT);
    return true;
}

// The frequency offset of an ACK or CQI measurement (register 107) from the phase engine.
bool measured_freq(int32_t diff_x, int32_t& foffset) {
    // Register 107 is valid once the measuring operation has been waited for. diff_x must be the
    // distance between the compared positions, or the phase turns into the wrong frequency.
    int wait = 0;
    foffset = qphy_cm_get_freq(diff_x, static_cast<int32_t>(qphy_rx_get(QPHY_RX_REG_FMSR)), &wait);
    return g_det_waits.note(wait);
}

int64_t at_least_1(int64_t v) {
    return v > 0 ? v : 1;
}

// Uses the same scale as qphy_rx_level but accepts 64-bit powers, and raises values below 1 to 1
// for the logarithm.
int db_level(int64_t linear) {
    const QPHY_RF_INFO& rf = phy_global().RF_Info;
    return static_cast<int>(10.0f * log10f(static_cast<float>(at_least_1(linear)))) +
           rf.offset_rxp - phy_load(rf.rx_gain);
}

// For flags of 0 or 1, dump_reception computes channel numbers from 0 to 3, so 4 and 5 do not
// collide with them.
constexpr int kDumpOptRach = 4;
constexpr int kDumpOptCqi = 5;
constexpr int32_t kDumpBytes = 3960;

// The sample dump of a detection the shell asked for: `size` values of memory `mem_det`, or
// with the memory option 1 the raw 198 positions of block 0 of the carrier.
void dump_detection(int channel, int slot_rx, int car, int32_t mem_det, int32_t size) {
    // The caller has already matched the channel; this function chooses between detection memory
    // and raw samples.
    int32_t* opt = phy_global().g_qphy_dumpOption;
    MwMsgBlock* mblk = MwMsgBlock::Assign(MDB_ALLOC, kDumpBytes);
    if (mblk == nullptr || mblk->wr_ptr() == nullptr) {
        if (mblk != nullptr)
            mblk->Release();
        return;
    }
    int16_t* buf = reinterpret_cast<int16_t*>(mblk->wr_ptr());
    int32_t mem = opt[DUMP_INDEX_MEM] == DUMP_OPTION_MEM_RXBUFF ? 1 : 0;
    if (mem == 1) {
        // The raw read needs its own setup because the detection may have left a shift or another
        // register state. It overwrites memory 1.
        qphy_rx_put(QPHY_RX_REG_SETUP, (static_cast<uint32_t>(slot_rx) & 1u) |
                                           (static_cast<uint32_t>(car) & 0xFu) << 8 |
                                           (static_cast<uint32_t>(car) & 0xFu) << 4);
        qphy_rx_put(QPHY_RX_REG_CCH, kCchWord);
        qphy_rx_put(QPHY_RX_REG_87, 0);
        qphy_rx_put(QPHY_RX_REG_NUM_CAR, 1);
        qphy_rx_set_rdmux(0, 0, car);
        qphy_rx_set_wrmux(1, 0);
        qphy_rx_set_move(198);
        if (!g_det_waits.rx()) {
            // The request stays armed after a failure, so a later detection can still serve it.
            mblk->Release();
            return;
        }
        RxMem2Buf(1, 0, 198, buf);
    } else {
        RxMem2Buf(mem_det, 0, size, buf);
    }
    // The block goes out with the response and is not released here; the request is then cleared.
    PHY_DumpRsp(reinterpret_cast<uintptr_t>(mblk), mem | channel << 8, size);
    opt[DUMP_INDEX_CH] = DUMP_OPTION_CH_NONE;
}

}  // namespace

void det_cz_shift(int max_num_det, uint8_t& num_det, int init_idet, int intv_sft, uint8_t* det_idx,
                  int* det_val) {
    // Turns the search flags into a list of shift indices, strongest first. With no flag set it
    // returns before touching the lists, so callers must go by num_det and not read entries beyond
    // it.
    num_det = 0;
    if (max_num_det > kMaxDet)
        max_num_det = kMaxDet;
    // A step below 1 would keep the bit loop from advancing.
    if (intv_sft < 1)
        intv_sft = 1;
    uint32_t flags[4];
    bool any = false;
    for (int w = 0; w < 4; w++) {
        // The highest register comes first, because the scan pairs its bit 0 with the highest
        // index.
        flags[w] = qphy_rx_get(QPHY_RX_REG_FLAG0 + 3 - w);  // 106, 105, 104, 103
        any = any || flags[w] != 0;
    }
    if (!any)
        return;
    for (int i = 0; i < max_num_det; i++) {
        det_idx[i] = 0;
        det_val[i] = 0;
    }
    int idet = init_idet;
    for (int w = 0; w < 4 && num_det < max_num_det; w++) {
        // Each step of intv_sft bits lowers the index by one. With init_idet 49 and step 2, bit 2
        // of the first word is index 48, bit 30 is 34, and bit 0 of the second word is 33. Skipped
        // candidates still count down, as idet changes in the loop header.
        for (int k = 0; k < 32 && num_det < max_num_det; k += intv_sft, idet--) {
            if (idet < 0)
                return;  // no candidate below index 0: the peak table starts there
            // The very first bit is passed over even when set, so init_idet itself is not
            // reported.
            if (!(flags[w] >> k & 1u) || (w == 0 && k == 0))
                continue;
            int val = static_cast<int>(qphy_rx_get(QPHY_RX_REG_PEAK + 2 * idet));
            int pos = 0;
            // Finds the place in descending order; a value equal to an earlier one goes after it.
            // With 90 and 50 listed, 70 goes to place 1 and 50 moves to 2.
            while (pos < num_det && det_val[pos] >= val)
                pos++;
            if (pos == num_det && val <= 0)
                continue;  // not above a free entry's 0
            // The loop condition keeps num_det below max_num_det, so the shift stays inside both
            // lists. The scan ends once they are full.
            for (int j = num_det; j > pos; j--) {
                det_idx[j] = det_idx[j - 1];
                det_val[j] = det_val[j - 1];
            }
            det_idx[pos] = static_cast<uint8_t>(idet);
            det_val[pos] = val;
            num_det++;
        }
    }
}

namespace {

// The preamble search and the power of the random-access slot: false at the first failed wait.
bool detect_rach(int slot_rx, int sel_car, uint8_t& num_det, uint8_t* det_idx, int* det_val) {
    PhyGlobal& g = phy_global();
    if (!load_zc(kRachLen - g.PHY_SysInfo.gw_id, kRachLen))
        return false;
    qphy_rx_put(QPHY_RX_REG_SETUP, (static_cast<uint32_t>(slot_rx) & 1u) |
                                       (static_cast<uint32_t>(sel_car) & 0xFu) << 8 |
                                       (static_cast<uint32_t>(sel_car) & 0xFu) << 4);
    qphy_rx_set_rdmux(0, 0, sel_car);
    qphy_rx_set_wrmux(2, 0);
    qphy_rx_set_fft_det(kRachLen, kDetPtr, phy_load(g.rach_threshold_det));
    qphy_rx_set_dpt(1, 1, kRachLen);
    if (!g_det_waits.rx())
        return false;
    // The list is filled before the power is measured. If that measurement then fails,
    // qphy_rach_proc discards the list.
    det_cz_shift(kMaxDet, num_det, 49, 2, det_idx, det_val);
    uint32_t pow = 0;
    // The inverse of the length comes to 665 here.
    if (!power_mean(0, sel_car, kRachLen, (1 << 17) / kRachLen, pow))
        return false;
    // Written on success alone; after a failure it still holds the previous slot's level.
    g.g_qphy_rx_ra_pow = static_cast<int16_t>(db_level(pow));
    return true;
}

// The ACK decision and correlations into ind: false at the first failed wait.
bool detect_ack(int slot_rx, int sptr_x, int sptr_y, rxack_ind_t& ind, uint32_t& w0, uint32_t& w1) {
    // Works in two passes over the same 47 positions: the first finds the frequency offset, the
    // second corrects for it and decides.
    PhyGlobal& g = phy_global();
    int32_t cinit = g.PHY_SysInfo.gw_id;
    int32_t start = sptr_x + 1;
    det_regs(slot_rx, sptr_y);
    qphy_rx_set_rdmux(0, start, sptr_y);
    qphy_rx_set_wrmux(2, 0);
    qphy_rx_set_genpn(cinit);
    qphy_rx_set_dpt(0, 2, kAckLen);
    if (!g_det_waits.rx())
        return false;
    // 47 / 4 * 2 is 22 in integer arithmetic. The same 22 goes to measured_freq as the distance
    // between compared positions, so the two must change together.
    qphy_rx_put(QPHY_RX_REG_NUM_CAR, kAckLen / 4 * 2);
    qphy_rx_set_rdmux_fmsr(2, 0, 0);
    qphy_rx_set_fmsr(kAckLen / 4 * 2);
    bool measured = g_det_waits.rx();
    // Put back before the result is tested, so a failed wait does not leave 22 for the next
    // operation.
    qphy_rx_put(QPHY_RX_REG_NUM_CAR, 1);
    int32_t foffset_ack = 0;
    if (!measured || !measured_freq(kAckLen / 4 * 2, foffset_ack))
        return false;
    // The read starts again from the received samples, now with the offset, and overwrites the
    // first pass in memory 2.
    qphy_rx_set_rdmux(0, start, sptr_y, foffset_ack);
    qphy_rx_set_wrmux(2, 0);
    qphy_rx_set_genpn(cinit);
    qphy_rx_set_ack(kAckLen);
    qphy_rx_set_dpt(0, 3, kAckLen);
    if (!g_det_waits.rx())
        return false;
    ind.ack = static_cast<uint8_t>(qphy_rx_get(QPHY_RX_REG_ACK) & 1u);
    w0 = qphy_rx_get(QPHY_RX_REG_ACK0);
    w1 = qphy_rx_get(QPHY_RX_REG_ACK1);
    int64_t p0 = norm2(w0);
    int64_t p1 = norm2(w1);
    // pwr has 32 bits, so larger values are capped instead of wrapping.
    ind.pwr[0] = static_cast<uint32_t>(p0 > 0xFFFFFFFFll ? 0xFFFFFFFFll : p0);
    ind.pwr[1] = static_cast<uint32_t>(p1 > 0xFFFFFFFFll ? 0xFFFFFFFFll : p1);
    return true;
}

// The SR code search and the signal power: false at the first failed wait.
bool detect_sr(int slot_rx, int sptr_x, int sptr_y, int thresh, uint8_t& num_det, uint8_t* det_idx,
               int* det_val) {
    PhyGlobal& g = phy_global();
    // Only the low six bits of gw_id choose the root, so ids 64 apart share a reference.
    if (!load_zc(kSrLen - (g.PHY_SysInfo.gw_id & 63), kSrLen))
        return false;
    det_regs(slot_rx, sptr_y);
    qphy_rx_set_rdmux(0, sptr_x, sptr_y);
    qphy_rx_set_wrmux(1, 0);
    qphy_rx_set_fft_det(kSrLen, kDetPtr, thresh);
    qphy_rx_set_dpt(1, 3, kSrLen);
    if (!g_det_waits.rx())
        return false;
    // 25 candidate indices, 24 down to 0, two flag bits apart.
    det_cz_shift(kMaxDet, num_det, 24, 2, det_idx, det_val);
    uint32_t pow = 0;
    if (!power_mean(sptr_x, sptr_y, kSrLen, (1 << 16) / kSrLen, pow))
        return false;
    g.pow_sig_msr = db_level(pow);
    return true;
}

// What one CQI opportunity measured.
struct CqiResult {
    int max_index = 0;
    // Starts below any squared magnitude, so code 0 is taken even when its metric is 0.
    int64_t max_value = -1;
    // Stays at least 1, as qphy_rxcqi_proc divides by it.
    int64_t pwr_noise = 1;
    uint32_t val_mean = 0;
    int32_t foffset = 0;
    int buf_msr[3] = {0, 0, 0};
};

// The CQI shift search, the signal and noise of the best shift and the three timing metrics:
// false at the first failed wait.
bool detect_cqi(int slot_rx, int sptr_x, int sptr_y, CqiResult& r) {
    // Searches 64 cyclic shifts of one sequence, then repeats the best one to get the frequency
    // offset, the corrected mean, the noise and the timing metrics.
    PhyGlobal& g = phy_global();
    const int32_t seed = 4096 + g.PHY_SysInfo.gw_id;
    // Equals (1 << 16) / 97 rounded down, the value detect_sr computes for the same length; it
    // must follow kCqiLen.
    const int32_t size_inv = 675;
    const int32_t x = sptr_x + 1;
    det_regs(slot_rx, sptr_y);
    qphy_rx_set_rdmux(0, x, sptr_y);
    qphy_rx_set_wrmux(1, 0);
    // Copies the received positions to memory 1 once, so that the 64 trials below read them from
    // there with differing shifts.
    qphy_rx_set_move(kCqiLen);
    if (!g_det_waits.rx())
        return false;

    for (int icode = 0; icode < kCqiCodes; icode++) {
        // Code 0 uses shift 0, code 1 shift 96 and code 63 shift 34. The modulo turns 97 into 0
        // for code 0.
        uint32_t shift = static_cast<uint32_t>((kCqiLen - icode) % kCqiLen);
        qphy_rx_put(QPHY_RX_REG_87, kCqiLen | shift << 16);
        qphy_rx_set_rdmux_shift(1, 0, 0);
        qphy_rx_set_wrmux(2, 0);
        qphy_rx_set_genpn(seed);
        qphy_rx_set_mean(0, 1, kCqiLen, size_inv);
        qphy_rx_set_dpt(0, 3, kCqiLen);
        if (!g_det_waits.rx())
            return false;
        // Squared 16-bit components reach 2^31: the metric is kept in 64 bits.
        int64_t metric = norm2(qphy_rx_get(QPHY_RX_REG_RESULT));
        // A strict comparison, so the lowest code wins a tie.
        if (metric > r.max_value) {
            r.max_value = metric;
            r.max_index = icode;
        }
    }
    uint32_t shift = static_cast<uint32_t>((kCqiLen - r.max_index) % kCqiLen);
    qphy_rx_put(QPHY_RX_REG_87, kCqiLen | shift << 16);
    qphy_rx_set_rdmux_shift(1, 0, 0);
    // Unlike the search passes, this one gives the write side the shift as well, for the frequency
    // measurement that follows.
    qphy_rx_set_wrmux(2, 0, kCqiLen, static_cast<int32_t>(shift));
    qphy_rx_set_genpn(seed);
    qphy_rx_set_dpt(0, 2, kCqiLen);
    if (!g_det_waits.rx())
        return false;
    // Ten pairs 87 positions apart use the sequence to its end, 87 + 10 = 97. The same 87 goes to
    // measured_freq.
    qphy_rx_put(QPHY_RX_REG_NUM_CAR, 87);
    qphy_rx_set_rdmux_fmsr(2, 0, 0);
    qphy_rx_set_fmsr(10);
    bool measured = g_det_waits.rx();
    qphy_rx_put(QPHY_RX_REG_NUM_CAR, 1);
    if (!measured || !measured_freq(87, r.foffset))
        return false;

    qphy_rx_put(QPHY_RX_REG_87, kCqiLen | shift << 16);
    // Repeats the winning code with the offset applied. val_mean comes from this pass, while
    // max_value keeps the uncorrected search metric.
    qphy_rx_set_rdmux_shift(1, 0, 0, r.foffset);
    qphy_rx_set_wrmux(2, 0);
    qphy_rx_set_genpn(seed);
    qphy_rx_set_mean(0, 1, kCqiLen, size_inv);
    qphy_rx_set_dpt(0, 3, kCqiLen);
    if (!g_det_waits.rx())
        return false;
    r.val_mean = qphy_rx_get(QPHY_RX_REG_RESULT);
    qphy_rx_set_rdmux(2, 0, 0);
    // With the mean as reference, the result is the power around it, which serves as noise. Memory
    // 2 must still hold the corrected pass.
    qphy_rx_set_mean(1, 0, kCqiLen, size_inv, r.val_mean);
    if (!g_det_waits.rx())
        return false;
    r.pwr_noise = at_least_1(qphy_rx_get(QPHY_RX_REG_RESULT));

    // Loads the winning code, with its shift, as transmit reference for the timing passes, so it
    // needs max_index to be final.
    qphy_rx_put(QPHY_TX_REG_71, kCqiLen | shift << 16);
    qphy_rx_put(QPHY_TX_REG_SCALE, kRefScale);
    qphy_tx_set_wrmux(QPHY_TX_MEM_REF, 0, 0);
    qphy_tx_set_genpn(2, seed);
    qphy_tx_set_cmap(1, 0, kCqiLen, 0);
    if (!g_det_waits.tx())
        return false;
    for (int ui = 0; ui < 3; ui++) {
        // Starts 8 positions early and takes 114, leaving 8 before and 9 after the 97 of the
        // sequence.
        qphy_rx_set_rdmux(0, x - 8, sptr_y, r.foffset);
        qphy_rx_set_wrmux(1, 0);
        // The three passes differ in this first argument alone: 15, 16 and 17.
        qphy_rx_set_str(15 + ui, 0, 114);
        if (!g_det_waits.rx())
            return false;
        qphy_rx_set_rdmux(1, 16, 0);
        qphy_rx_set_wrmux(2, 0);
        qphy_rx_set_dpt(1, 3, kCqiLen);
        if (!g_det_waits.rx())
            return false;
        qphy_rx_set_rdmux(2, 0, 0);
        qphy_rx_set_mean(1, 1, kCqiLen, size_inv);
        if (!g_det_waits.rx())
            return false;
        // First the mean, then the power around it: a smaller metric means a better fit at that
        // timing.
        uint32_t m = qphy_rx_get(QPHY_RX_REG_RESULT);
        qphy_rx_set_rdmux(2, 0, 0);
        qphy_rx_set_mean(1, 0, kCqiLen, size_inv, m);
        if (!g_det_waits.rx())
            return false;
        // The mask keeps the value non-negative as an int, which the comparisons in
        // qphy_rxcqi_proc rely on.
        r.buf_msr[ui] = static_cast<int>(qphy_rx_get(QPHY_RX_REG_RESULT) & 0x7FFFFFFFu);
    }
    return true;
}

}  // namespace

void qphy_rach_proc(int subfr_rx, int slot_rx, int sel_car) {
    // For other subframes nothing runs and the MAC gets no indication.
    if (subfr_rx != 0)
        return;
    g_det_waits.clear();
    PhyGlobal& g = phy_global();
    uint8_t num_det = 0;
    uint8_t det_idx[kMaxDet];
    int det_val[kMaxDet];
    bool detected = detect_rach(slot_rx, sel_car, num_det, det_idx, det_val);
    // take_det_stuck stands first so that it runs in both cases and clears the record. Preambles
    // found before a later wait failed are dropped, so det_idx may hold entries that num_det does
    // not count.
    if (take_det_stuck("qphy_rach_proc") || !detected)
        num_det = 0;
    g.g_qphy_rx_ra_num = static_cast<int16_t>(num_det);
    if (detected) {
        Xprintf(" * PHY >> RACH POWER = %d\r\n", g.g_qphy_rx_ra_pow);
        if (g.g_qphy_dumpOption[DUMP_INDEX_CH] == kDumpOptRach && num_det > 0)
            dump_detection(kDumpOptRach, slot_rx, sel_car, 2, kRachLen);
    }
    // Sent with a count of 0 too, when nothing was found or a wait failed.
    RxRACH_ind(static_cast<uint8_t>(subfr_rx), static_cast<uint8_t>(slot_rx), num_det, det_idx);
}

void qphy_rxack_proc(int subfr_rx, int slot_rx, uintptr_t handle, int sptr_x, int sptr_y) {
    g_det_waits.clear();
    rxack_ind_t ind{};
    ind.handle = handle;
    uint32_t w0 = 0;
    uint32_t w1 = 0;
    bool detected = detect_ack(slot_rx, sptr_x, sptr_y, ind, w0, w1);
    // w0 and w1 are still 0 after an early failure, so the log lines then show zeros.
    icomplx a0 = convert_reg2iq(w0);
    icomplx a1 = convert_reg2iq(w1);
    if (take_det_stuck("qphy_rxack_proc") || !detected) {
        // Nothing measured: a weak ACK.
        ind.ack = 0;
        ind.pwr[0] = 0;
        ind.pwr[1] = 0;
    } else if (ind.pwr[0] < 15 && ind.pwr[1] < 15) {
        // Both correlations are tiny: (3, 2) has power 13 and counts as too small, (3, 3) has 18
        // and does not. The decision is forced to 0 and the powers are passed on as measured.
        ind.ack = 0;
        phy_print(PHY_RXT, "[%d.%d] sptr_x(%d) ACK too small >> %d | (%d, %d) vs (%d, %d)\r\n",
                  subfr_rx, slot_rx, sptr_x + 1, 0, a0.re, a0.im, a1.re, a1.im);
    }
    RxACK_ind(ind);
    if (subfr_rx == 2)
        phy_print(PHY_RXT, " * RX ACK >> %d | (%d, %d) vs (%d, %d)\r\n", ind.ack, a0.re, a0.im,
                  a1.re, a1.im);
}

void qphy_rxsr_proc(int subfr_rx, int slot_rx, uintptr_t handle, int sptr_x, int sptr_y,
                    int thresh) {
    g_det_waits.clear();
    PhyGlobal& g = phy_global();
    (void)subfr_rx;
    uint8_t num_det = 0;
    uint8_t det_idx[kMaxDet];
    int det_val[kMaxDet];
    bool detected = detect_sr(slot_rx, sptr_x, sptr_y, thresh, num_det, det_idx, det_val);
    if (take_det_stuck("qphy_rxsr_proc") || !detected)
        num_det = 0;
    if (detected)
        Xprintf(" * PHY >> SR POWER = %d\r\n", g.pow_sig_msr);
    // The MAC gets its answer for this handle either way; a failed search has a count of 0.
    RxSR_ind(handle, num_det, det_idx);
}

void qphy_rxcqi_proc(int subfr_rx, int slot_rx, uintptr_t handle, int sptr_x, int sptr_y) {
    g_det_waits.clear();
    PhyGlobal& g = phy_global();
    CqiResult r;
    bool detected = detect_cqi(slot_rx, sptr_x, sptr_y, r);
    if (take_det_stuck("qphy_rxcqi_proc") || !detected) {
        // Nothing measured: a report whose signal is below its noise, which the MAC does not
        // trust (it counts as a missed report).
        int buf_none[3] = {0, 0, 0};
        int floor_db = db_level(1);
        // With no signal the level is floor_db, so passing one less puts the signal 1 dB below the
        // noise.
        RxCQI_ind(handle, 0, 0, buf_none, floor_db - 1, floor_db);
        return;
    }
    int max_index = r.max_index;
    int64_t max_value = r.max_value;
    int64_t pwr_noise = r.pwr_noise;
    int* buf_msr = r.buf_msr;
    int32_t foffset_cqi = r.foffset;
    int max_u_index = 0;
    for (int ui = 1; ui < 3; ui++) {
        // Despite its name, the index is that of the smallest metric; the first one wins a tie.
        if (buf_msr[ui] < buf_msr[max_u_index])
            max_u_index = ui;
    }
    int rx_sig_pow = db_level(max_value);
    int rx_nos_pow = db_level(pwr_noise);
    int t_dir = max_u_index == 0 ? 1 : (max_u_index == 1 ? 0 : -1);
    // How far each outer timing lies above the middle one; a negative value means that it fits
    // better.
    int64_t d0 = static_cast<int64_t>(buf_msr[0]) - buf_msr[1];
    int64_t d1 = static_cast<int64_t>(buf_msr[2]) - buf_msr[1];
    int64_t mean = (d0 + d1) / 2;
    // When the middle fits best, the direction stays 0 unless the sides are clearly uneven.
    // Metrics 30, 10, 40 give 20 and 30, and the difference 10 is within half the mean, 12.
    // Metrics 20, 10, 50 give 10 and 40, and 30 exceeds 12, so t_dir becomes 1, towards the better
    // side.
    int64_t direction = d1 - d0;
    if (buf_msr[0] < buf_msr[1])
        t_dir = 1;
    else if (buf_msr[2] < buf_msr[1])
        t_dir = -1;
    else if (llabs(direction) > mean / 2)
        t_dir = direction > 0 ? 1 : -1;
    g.t_dir_cqi = t_dir;
    RxCQI_ind(handle, static_cast<uint8_t>(max_index), t_dir, buf_msr, rx_sig_pow, rx_nos_pow);
    // The shared fields have 32 bits, so both powers are capped for the log and for other readers.
    g.pow_sig_trk = static_cast<int32_t>(max_value > 0x7FFFFFFF ? 0x7FFFFFFF : max_value);
    g.pow_nos_trk = static_cast<int32_t>(pwr_noise > 0x7FFFFFFF ? 0x7FFFFFFF : pwr_noise);
    if (subfr_rx == 1) {
        TIMING t = phy_read_rxtime();
        double snr = 10.0 * log10(static_cast<double>(max_value > 0 ? max_value : 1) /
                                  static_cast<double>(pwr_noise + 1));
        // In the printed offset 2^24 units are 20 kHz, so 83886 shows as 100.00 Hz.
        phy_print(PHY_ESS,
                  "%d.%d.%d : snr = %.2f(%d/%d), fo = %d (%.2f Hz), str = (%3d %3d %3d)\r\n",
                  t.cnt_subfr / 10, t.subfr_p3, t.sample, snr, g.pow_sig_trk, g.pow_nos_trk, 0,
                  foffset_cqi * 20000.0 / 16777216.0, buf_msr[0], buf_msr[1], buf_msr[2]);
    }
    icomplx vm = convert_reg2iq(r.val_mean);
    // Memory 1 holds the output of the last timing pass by now, and that is what a dump without
    // the raw option shows.
    if (g.g_qphy_dumpOption[DUMP_INDEX_CH] == kDumpOptCqi)
        dump_detection(kDumpOptCqi, slot_rx, sptr_y, 1, 198);
    phy_print(PHY_RXT, " RX CQI :: cqi_index = %d , pwr = %d / %d (snr=%d) (%d, %d) u=%d \r\n",
              max_index, g.pow_sig_trk, g.pow_nos_trk, static_cast<int>(max_value / pwr_noise),
              vm.re, vm.im, max_u_index);
    phy_print(PHY_RXT, " RX CQI :: max_u_index = %d (%3d %3d %3d)\r\n", max_u_index, buf_msr[0],
              buf_msr[1], buf_msr[2]);
}
