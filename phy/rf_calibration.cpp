/*
 * Finds the transmit DC correction codes by measuring a looped-back tone at one gain step after
 * another. cal_rf_dc_tx saves five transceiver registers, sets up the loop and calls
 * cal_rf_dc_tx_step for each step; that runs search_code, which puts a trial code in buf_txdc,
 * sends it with cal_rf_write_step and reads the power. buf_txdc is shared by these functions and
 * holds trial codes while a search runs. Steps are written in rising order, because a register
 * write clears the fields of later codes.
 */
#include "rf_calibration.h"

#include "phy_board.h"
#include "phy_log.h"
#include "qphy_cm_drv.h"
#include "qphy_rx_ops.h"
#include "rf_control.h"

int32_t buf_txdc[kRfDcCodes] = {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
                                32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32};

namespace {

enum {
    kRegRxOp = 80,
    kRegRxPara1 = 81,
    kRegRxSetup = 85,
    kRegRxCarriers = 88,
    kRegRxBusy = 96,
    kRegRxMemData = 98,
    kRegStrobe = 152,
    kRegCaptureLen = 153,
    kRegCalSelect = 154,
    kRegToneGen = 155,
    kRegCal0 = 158,
    kRegCal1 = 159,
    kRegCal2 = 160,
    kRegCaptureBusy = 172,
};

constexpr uint32_t kMeasureStart = 0x7FFFFFFFu;
constexpr int kCodeFirst = 1;
constexpr int kCodeLast = 63;
constexpr uint32_t kReadBank2 = 0x20000;
constexpr int kToneIndex = 10;

int rx_wait_done() {
    return rf_poll_clear(kRegRxBusy, 0xFFFFFFFFu, 0, "cal_rf_read_meas_rslt");
}

// Tries codes 1 to 63 for code i of the step; the lowest code of the least power wins.
// -1 when a measurement did not come (the search stops there).
int search_code(int step, int i) {
    uint32_t least = kMeasureStart;
    int best = kCodeFirst;
    for (int code = kCodeFirst; code <= kCodeLast; code++) {
        buf_txdc[i] = code;
        cal_rf_write_step(step);
        uint32_t p = cal_rf_read_meas_rslt(0);
        // Tested before the comparison: a failure is a large number, so it would otherwise pass as
        // a poor code and the search would go on.
        if (p == kRfMeasureFailed)
            return -1;
        if (p < least) {
            least = p;
            best = code;
        }
        Delay(1000);
    }
    return best;
}

}  // namespace

// Step 1 has codes 2 and 3, which lie in registers 127 and 128, so two words are written; step 0
// has codes 0 and 1, both in register 127, and needs one. Writing step 0 also sets the field of
// code 2 to 0 until step 1 is written.
void cal_rf_write_step(int step) {
    int re = 2 * step;
    int im = re + 1;
    uint32_t reg_re = 0;
    uint32_t reg_im = 0;
    int shift = 0;
    if (rf_dc_code_place(re, &reg_re, &shift) != 0 || rf_dc_code_place(im, &reg_im, &shift) != 0) {
        phy_print(PHY_ERR, "cal_rf_write_step: no gain step %d\n", step);
        return;
    }
    spi_rf_write(reg_re, rf_dc_reg_word(reg_re, buf_txdc, im));
    if (reg_im != reg_re) {
        spi_rf_write(reg_im, rf_dc_reg_word(reg_im, buf_txdc, im));
    }
}

uint32_t cal_rf_read_meas_rslt(int mode) {
    {
        // Register 152 also carries the slot strobes.
        MwLockGuard g(g_rf_seq_mutex);
        phy_write_reg(kRegCaptureLen, 256);
        phy_write_reg(kRegStrobe, 1);
        phy_write_reg(kRegStrobe, 0);
    }
    // A capture or transform that never ends has measured nothing: no word is read.
    if (rf_poll_clear(kRegCaptureBusy, 0xFu, 0, "WAIT_DONE_AI") != 0)
        return kRfMeasureFailed;
    // The capture is moved first and transformed after; each stage has to end before the
    // multiplexers are switched for the next.
    qphy_rx_set_rdmux(0, 0, 0);
    qphy_rx_set_wrmux(1, 0);
    qphy_rx_set_move(256);
    if (rx_wait_done() != 0)
        return kRfMeasureFailed;
    qphy_rx_set_rdmux(1, 0, 0);
    qphy_rx_set_wrmux(2, 0);
    qphy_rx_set_fft_mem(1, 1, 256);
    if (rx_wait_done() != 0)
        return kRfMeasureFailed;

    phy_write_reg(kRegRxOp, static_cast<int32_t>(kReadBank2));
    phy_write_reg(kRegRxPara1, mode != 0 ? 20 : 10);
    Delay(4);
    uint32_t w = static_cast<uint32_t>(phy_read_reg(kRegRxMemData));
    phy_write_reg(kRegRxOp, 0);
    // Both halves are signed: 0x0003FFFC gives 3 and -4, so the power is 25. The sum is unsigned
    // because two squares of 2^30 make 2^31, too large for int32_t.
    int32_t re = static_cast<int16_t>(w >> 16);
    int32_t im = static_cast<int16_t>(w & 0xFFFFu);
    return static_cast<uint32_t>(re * re) + static_cast<uint32_t>(im * im);
}

int cal_rf_dc_tx_step(int step) {
    if (step < 0 || step >= kRfDcSteps) {
        phy_print(PHY_ERR, "cal_rf_dc_tx_step: no gain step %d\n", step);
        return -1;
    }
    int re = 2 * step;
    int im = re + 1;
    buf_txdc[re] = 32;
    // Pass 0 on im, pass 1 on re, pass 2 on im again.
    const int order[3] = {im, re, im};
    // im is searched again because its first result was found with re still at 32. A step takes 3
    // x 63 = 189 measurements.
    for (int i : order) {
        int best = search_code(step, i);
        if (best < 0)
            return -1;
        buf_txdc[i] = best;
    }
    return 0;
}

int cal_rf_dc_tx() {
    // The codes in use before: what the transceiver keeps when a measurement does not come.
    int32_t kept[kRfDcCodes];
    for (int i = 0; i < kRfDcCodes; i++)
        kept[i] = buf_txdc[i];

    uint32_t r114 = spi_rf_read(114);
    uint32_t r5 = spi_rf_read(5);
    uint32_t r81 = spi_rf_read(81);
    uint32_t r1 = spi_rf_read(1);
    uint32_t r83 = spi_rf_read(83);
    spi_rf_write(114, 0x1B8EF);
    spi_rf_write(5, 0xF);
    spi_rf_write(81, 0x3003FF);
    spi_rf_write(1, (r1 & ~0xFB83u) | 0x8000u);
    spi_rf_write(83, 0x3F00F6);

    phy_write_reg(kRegCal0, 0);
    phy_write_reg(kRegCal1, 0);
    phy_write_reg(kRegCal2, 0);
    phy_write_reg(kRegToneGen, (kToneIndex << 4) | 0x1000 | 1);
    phy_write_reg(kRegCalSelect, (6 << 4) | 4);
    phy_write_reg(kRegRxSetup, 4);
    phy_write_reg(kRegRxCarriers, 1);
    qphy_rx_set_rdmux(0, 0, 0);

    // One fixed receive gain word, so that the measured powers can be compared; rf_init sets the
    // receive gain again after the calibration.
    spi_rf_write(11, 0x10000);
    for (int32_t& c : buf_txdc) {
        c = 32;
    }
    int rc = 0;
    for (int step = 0; step < kRfDcSteps && rc == 0; step++) {
        // Bits 20-17 count down from 15 at step 0 to 3 at step 12, where the word is 0x7FFFF; the
        // lower 17 bits stay set.
        spi_rf_write(90, 0x1FFFFFu - static_cast<uint32_t>(step) * 0x20000u);
        Delay(10000);
        // After a successful search the transceiver still holds code 63 of the last pass, so the
        // codes found are written once more below.
        rc = cal_rf_dc_tx_step(step);
        if (rc != 0)
            phy_print(PHY_ERR,
                      "cal_rf_dc_tx] gain step %d: the loop-back measurement did not come: the "
                      "codes in use before are kept\n",
                      step);
        else
            cal_rf_write_step(step);
    }
    if (rc != 0) {
        for (int i = 0; i < kRfDcCodes; i++)
            buf_txdc[i] = kept[i];
        // Rising order again: step 0 written after step 1 would clear code 2 in register 127.
        for (int step = 0; step < kRfDcSteps; step++)
            cal_rf_write_step(step);
    }

    phy_write_reg(kRegToneGen, 0);
    phy_write_reg(kRegCalSelect, 0);
    spi_rf_write(114, r114);
    spi_rf_write(5, r5);
    spi_rf_write(81, r81);
    spi_rf_write(1, r1);
    spi_rf_write(83, r83);
    set_rf_txgain(0);
    return rc;
}
