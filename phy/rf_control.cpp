/*
 * Drives the transceiver by toggling serial lines through modem registers, and builds the
 * frequency, filter and gain words sent that way. spi_rf_write and spi_rf_read take g_rf_seq_mutex
 * and call write_locked and read_locked, which expect it to be held; slot loads take the same
 * mutex because they share the strobe register. set_rf_init_ch derives the channel plan and stores
 * it in RF_Info, and rf_init reads that plan while it powers the transceiver up, so the plan has
 * to be filled in before.
 */
#include "rf_control.h"

#include <stdio.h>

#include "modem_init.h"
#include "phy_board.h"
#include "phy_global.h"
#include "phy_log.h"
#include "qphy_cm_drv.h"
#include "rf_calibration.h"
#include "rf_gain_tables.h"

MwMutex g_rf_seq_mutex;

namespace {

enum {
    kRegSpiEngine = 171,
    kRegSerialIn = 180,
    kRegHostLines = 192,
    kRegStrobe = 152,
    kRegShiftTx = 157,
    kRegShiftRx = 161,
    kRegGainSlot0 = 195,
    kRegCtlSlot0 = 198,
};

constexpr uint32_t kLineSdo = 1u << 0;
constexpr uint32_t kLineSck = 1u << 1;
constexpr uint32_t kLineCsb = 1u << 2;
constexpr uint32_t kHostMode = 1u << 3;
constexpr uint32_t kHostIdle = 0xC0;
// Bit 0 of register 180 is the transceiver's data line; only bit 1 says the chip's own
// serial engine is sending.
constexpr uint32_t kSerialBusy = 1u << 1;
constexpr int kGainSlots = 2;
constexpr int kCtlSlots = 7;
constexpr double kRaster = 0.025;
constexpr double kShiftUnit = 16777216.0 / 13.0;  // 13 MHz / 2^24 per unit

// One line change is a read and a write of the shared register, so the caller has to hold
// g_rf_seq_mutex; otherwise a change made between the two would be lost.
void set_line(uint32_t line, int v) {
    uint32_t r = static_cast<uint32_t>(phy_read_reg(kRegHostLines));
    r = v ? (r | line) : (r & ~line);
    phy_write_reg(kRegHostLines, static_cast<int32_t>(r));
}

void wait_serial_idle() {
    rf_poll_clear(kRegSerialIn, kSerialBusy, 100, "spi_rf");
}

// The low four bits are replaced together: the three lines go to 0 and host mode is switched on,
// while the upper bits keep their values.
void enter_host_mode() {
    uint32_t r = static_cast<uint32_t>(phy_read_reg(kRegHostLines));
    phy_write_reg(kRegHostLines, static_cast<int32_t>((r & ~0xFu) | kHostMode));
}

// The data line is set while the clock is low and held through both edges, so the bit is stable
// whichever edge samples it.
void send_bit(uint32_t bit) {
    spi_rf_set_sdo(static_cast<int>(bit));
    Delay(50);
    spi_rf_set_sck(1);
    Delay(50);
    spi_rf_set_sck(0);
    Delay(50);
}

void end_frame() {
    spi_rf_set_csb(1);
    spi_rf_set_sck(0);
    spi_rf_set_sdo(0);
    Delay(250);
}

// Sends bits 31 to 23 of the serial word (read flag and address), then gives 23 clocks and shifts
// one data bit in at each, highest first. The data line is sampled while the clock is high.
uint32_t read_locked(uint32_t rf_addr) {
    wait_serial_idle();
    enter_host_mode();
    spi_rf_set_csb(0);
    Delay(50);
    uint32_t word = rf_serial_word(true, rf_addr, 0);
    for (int b = 31; b >= 23; b--) {
        send_bit((word >> b) & 1u);
    }
    spi_rf_set_sdo(0);
    uint32_t value = 0;
    for (int i = 0; i < 23; i++) {
        spi_rf_set_sck(1);
        Delay(50);
        value = (value << 1) + static_cast<uint32_t>(spi_rf_get_sdi());
        spi_rf_set_sck(0);
        Delay(50);
    }
    end_frame();
    // Writes the whole register, which clears the host mode bit and ends the host's hold on the
    // lines.
    phy_write_reg(kRegHostLines, kHostIdle);
    return value & kRfValueMask;
}

void write_locked(uint32_t rf_addr, uint32_t rf_data) {
    wait_serial_idle();
    enter_host_mode();
    spi_rf_set_csb(0);
    Delay(50);
    uint32_t word = rf_serial_word(false, rf_addr, rf_data);
    for (int b = 31; b >= 0; b--) {
        send_bit((word >> b) & 1u);
    }
    end_frame();
    // read_locked and not spi_rf_read, because the mutex is already held here.
    uint32_t back = read_locked(rf_addr);
    // The word read back has 23 bits, so a value with higher bits set is reported as different
    // even when the transfer worked. A difference is printed and not returned to the caller.
    if (back != rf_data) {
        printf("RF[0x%03X]: %06X / %06X \r\n", rf_addr & 0xFFu, rf_data, back);
        fflush(stdout);
    }
    phy_write_reg(kRegHostLines, kHostIdle);
}

// Raises one strobe bit, then clears the low 16 bits and keeps the upper 16. The data register has
// to be loaded before the call. Both steps are read-modify-write, so the caller holds the mutex.
void strobe(uint32_t bit) {
    uint32_t r = static_cast<uint32_t>(phy_read_reg(kRegStrobe));
    phy_write_reg(kRegStrobe, static_cast<int32_t>(r | bit));
    r = static_cast<uint32_t>(phy_read_reg(kRegStrobe));
    phy_write_reg(kRegStrobe, static_cast<int32_t>(r & ~0xFFFFu));
}

const uint32_t* tx_table(int band) {
    if (band == 380)
        return RF380_TX_GAIN;
    if (band == 940)
        return RF940_TX_GAIN;
    return nullptr;
}

const uint32_t* rx_table(int band) {
    if (band == 380)
        return RF380_RX_GAIN;
    if (band == 940)
        return RF940_RX_GAIN;
    return nullptr;
}

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

struct RfWrite {
    uint16_t addr;
    uint32_t value;
};

void write_list(const RfWrite* list, size_t n) {
    for (size_t i = 0; i < n; i++) {
        spi_rf_write(list[i].addr, list[i].value);
    }
}

// Registers of the band set, with the words of band 380 and band 940.
struct RfBandWord {
    uint16_t addr;
    uint32_t band380;
    uint32_t band940;
};

// The words of registers 127 to 135 are DC codes of 32, the start value of buf_txdc: 32 << 12 | 32
// << 6 | 32 = 0x20820, and 0x820 for the two codes of register 135.
const RfBandWord kBandSet[] = {
    {41, 0x4414F, 0x4414F},   {42, 0xA50A5, 0xA50A5},   {34, 0x2A2166, 0x2A2162},
    {13, 0x39881, 0x18881},   {31, 0x4DBC3F, 0x4B1C7F}, {112, 0x2912, 0x2912},
    {113, 0x14924, 0x14924},  {115, 0xCFF, 0xC66},      {116, 0x711, 0x711},
    {104, 0x0, 0x550},        {105, 0x550, 0x0},        {117, 0xBF90A, 0x11BE4E},
    {118, 0x699AA, 0x689AA},  {119, 0x6955, 0x6955},    {120, 0x55777, 0x55777},
    {83, 0x3F00F4, 0xF00F4},  {92, 0x39881, 0x18881},   {93, 0x4DBC3F, 0x4B1C7F},
    {96, 0x2A2166, 0x2A2162}, {127, 0x20820, 0x20820},  {128, 0x20820, 0x20820},
    {129, 0x20820, 0x20820},  {130, 0x20820, 0x20820},  {131, 0x20820, 0x20820},
    {132, 0x20820, 0x20820},  {133, 0x20820, 0x20820},  {134, 0x20820, 0x20820},
    {135, 0x820, 0x820},
};

void write_band_set(int band) {
    if (band != 380 && band != 940) {
        return;
    }
    for (const RfBandWord& w : kBandSet) {
        spi_rf_write(w.addr, band == 380 ? w.band380 : w.band940);
    }
}

void write_shifts(int num_ch, double freq_if) {
    phy_write_reg(kRegShiftTx, rf_shift_tx_word(num_ch));
    phy_write_reg(kRegShiftRx, rf_shift_rx_word(num_ch, freq_if));
}

}  // namespace

// Address and value are masked, so neither can spill into another field. A read of register 90
// gives 0x80000000 | 90 << 23 = 0xAD000000.
uint32_t rf_serial_word(bool read, uint32_t rf_addr, uint32_t rf_data) {
    return (read ? 0x80000000u : 0u) | (rf_addr & 0xFFu) << 23 | (rf_data & kRfValueMask);
}

// Takes no lock, so it works both inside a transfer and from the calibration without the mutex.
// With a wait of 0 the reads follow each other directly; a limit of 0 gives -1 without a read.
int rf_poll_clear(int32_t reg, uint32_t mask, int32_t wait, const char* who) {
    int32_t limit = qphy_poll_limit();
    uint32_t v = 0;
    for (int32_t i = 0; i < limit; i++) {
        v = static_cast<uint32_t>(phy_read_reg(reg));
        if ((v & mask) == 0) {
            return 0;
        }
        if (wait > 0) {
            Delay(wait);
        }
    }
    printf("\033[1;31m%s: register %d still busy (0x%08X) after %d polls\033[0m\n", who, reg, v,
           limit);
    fflush(stdout);
    return -1;
}

void spi_rf_set_csb(int v) {
    set_line(kLineCsb, v);
}

void spi_rf_set_sck(int v) {
    set_line(kLineSck, v);
}

void spi_rf_set_sdo(int v) {
    set_line(kLineSdo, v);
}

int spi_rf_get_sdi() {
    return phy_read_reg(kRegSerialIn) & 1;
}

void spi_rf_write(uint32_t rf_addr, uint32_t rf_data) {
    MwLockGuard g(g_rf_seq_mutex);
    write_locked(rf_addr, rf_data);
}

uint32_t spi_rf_read(uint32_t rf_addr) {
    MwLockGuard g(g_rf_seq_mutex);
    return read_locked(rf_addr);
}

// The fields are not masked, so each argument has to fit the gap to the next one: shift, fall and
// rise 0 to 3, period 0 to 255, bsize 0 to 63. A rise of 4, for example, would set the lowest bit
// of fall.
void init_spi32_rf(int t_interval, int t_guard, int shift, int fall, int rise, int period,
                   int bsize, int inv_sclk, int dir_sdo) {
    uint32_t w = static_cast<uint32_t>(t_interval) << 28 | static_cast<uint32_t>(t_guard) << 24 |
                 static_cast<uint32_t>(shift) << 22 | static_cast<uint32_t>(fall) << 20 |
                 static_cast<uint32_t>(rise) << 18 | static_cast<uint32_t>(period) << 10 |
                 static_cast<uint32_t>(bsize) << 4 | static_cast<uint32_t>(inv_sclk) << 1 |
                 static_cast<uint32_t>(dir_sdo);
    MwLockGuard g(g_rf_seq_mutex);
    phy_write_reg(kRegSpiEngine, static_cast<int32_t>(w));
}

// Slot n uses register 198 + 2n and strobe bit n + 7: slot 6 loads register 210 and pulses bit 13.
void set_rf_rtctl(int sel_ctl, uint32_t d0) {
    if (sel_ctl < 0 || sel_ctl >= kCtlSlots) {
        phy_print(PHY_ERR, "set_rf_rtctl: no control slot %d\n", sel_ctl);
        return;
    }
    MwLockGuard g(g_rf_seq_mutex);
    phy_write_reg(kRegCtlSlot0 + 2 * sel_ctl, static_cast<int32_t>(d0 << 4));
    strobe(1u << (sel_ctl + 7));
}

void set_rf_rtgain(int sel_gain, uint32_t gain) {
    // The range check matters because a gain slot 2 would reach strobe bit 7, which belongs to
    // control slot 0.
    if (sel_gain < 0 || sel_gain >= kGainSlots) {
        phy_print(PHY_ERR, "set_rf_rtgain: no gain slot %d\n", sel_gain);
        return;
    }
    MwLockGuard g(g_rf_seq_mutex);
    phy_write_reg(kRegGainSlot0 + 2 * sel_gain, static_cast<int32_t>(gain));
    strobe(1u << (sel_gain + 5));
}

// Splits the divider ratio into a whole part n and a 32-bit fraction k. For 940 MHz in band 940
// the ratio is 940 x 4 / 104 = 36.1538, so n = 36 and k = 0x27627627. The first word carries n and
// the upper 12 bits of k (0x224276), the second the lower 20 bits (0x427627).
void gen_rf_freq(double freq, uint32_t buf[2]) {
    double vco_div = phy_global().RF_Info.band == 380 ? 8.0 : 4.0;
    double vco_freq = freq * vco_div;
    double pre_div = 8.0;
    double compare_freq = 26.0 / 2.0;
    double n_f = vco_freq / (pre_div * compare_freq);
    uint32_t n = static_cast<uint32_t>(n_f);
    uint32_t k = static_cast<uint32_t>((n_f - n) * 4294967296.0 + 0.5);
    buf[0] = (k >> 20) | (n & 0xFFu) << 12 | 0x200000u;
    buf[1] = (k & 0xFFFFFu) | 0x400000u;
}

void set_rf_freq_tx(int sel, double freq) {
    uint32_t buf[2];
    gen_rf_freq(freq, buf);
    spi_rf_write(sel == 0 ? 85 : 87, buf[0]);
    spi_rf_write(sel == 0 ? 86 : 88, buf[1]);
}

void set_rf_freq_rx(int sel, double freq) {
    uint32_t buf[2];
    gen_rf_freq(freq, buf);
    spi_rf_write(sel == 0 ? 6 : 8, buf[0]);
    spi_rf_write(sel == 0 ? 7 : 9, buf[1]);
}

namespace {
// Read and write run under one lock, so no other transfer can change the register between them.
// The upper bits are kept; n is cut to four bits.
void set_filter(uint32_t reg, int n) {
    MwLockGuard g(g_rf_seq_mutex);
    uint32_t v = read_locked(reg);
    write_locked(reg, (v & ~0xFu) + (static_cast<uint32_t>(n) & 15u));
}
}  // namespace

void set_rf_csf_tx(int n) {
    set_filter(81, n);
}

void set_rf_csf_rx(int n) {
    set_filter(5, n);
}

// The limited gain is stored before the attenuation offset is taken off, so RF_Info.tx_gain holds
// the requested level. Gain 30 with offset 10 gives v = 20 and index 225. A negative offset can
// push v above 76, where the index is held at 0.
uint32_t gen_rf_txgain(int gain_tx) {
    PhyGlobal& g = phy_global();
    int gain = gain_tx < 62 ? gain_tx : 62;
    phy_store(g.RF_Info.tx_gain, gain);
    int v = gain - phy_load(g.g_qphy_virtual_atten_offset);
    if (v < 0) {
        v = 0;
    }
    const uint32_t* table = tx_table(g.RF_Info.band);
    if (table == nullptr) {
        return 0;
    }
    int idx = 305 - 4 * v;
    return table[idx < 0 ? 0 : idx];
}

// A gain outside 0 to 94 takes the nearest end of the table: 100 gives index 0 and -5 gives index
// 94.
uint32_t gen_rf_rxgain(int gain_rx) {
    const uint32_t* table = rx_table(phy_global().RF_Info.band);
    if (table == nullptr) {
        return 0;
    }
    // Limited before the subtraction: no gain can index outside the table.
    return table[94 - clamp(gain_rx, 0, 94)];
}

// Unlike gen_rf_txgain, this applies neither the cap of 62 nor the offset, and leaves
// RF_Info.tx_gain alone. The 64-bit index keeps 4 x g from overflowing before it is limited to 0
// to 305.
void set_rf_txgain(int g) {
    const uint32_t* table = tx_table(phy_global().RF_Info.band);
    uint32_t word = 0;
    if (table != nullptr) {
        int64_t idx = 305 - 4 * static_cast<int64_t>(g);
        word = table[idx < 0 ? 0 : (idx > 305 ? 305 : idx)];
    }
    spi_rf_write(90, word);
}

void set_rf_rxgain(int g) {
    spi_rf_write(11, gen_rf_rxgain(g));
}

double rf_tx_base(int band) {
    if (band == 380)
        return 392.6125;
    if (band == 940)
        return 940.0;
    return 320.0;
}

double rf_rx_base(int band) {
    if (band == 380)
        return 382.6125;
    if (band == 940)
        return 940.0;
    return 320.0;
}

double rf_freq_if(int num_ch) {
    return (num_ch / 2.0 + 1.0) * kRaster;
}

// The middle of num_ch adjacent channels starting at sptr_ch. With start 0, 6 channels and base
// 940 it is 2.5 x 0.025 + 940 = 940.0625 MHz; the division by 2.0 keeps the half channel.
double rf_centre(int sptr_ch, int num_ch, double base) {
    return (sptr_ch + (num_ch - 1) / 2.0) * kRaster + base;
}

// Zero for 6 channels; 1 channel gives 2.5 x 0.025 = 0.0625 MHz, which is 80659 units after the
// fraction is cut off.
int32_t rf_shift_tx_word(int num_ch) {
    return static_cast<int32_t>((6 - num_ch) / 2.0 * kRaster * kShiftUnit);
}

// With freq_if from rf_freq_if the channel count cancels out: the sum is 4 raster steps, 0.1 MHz,
// so the word is -129055 whatever num_ch is.
int32_t rf_shift_rx_word(int num_ch, double freq_if) {
    return static_cast<int32_t>(-(freq_if + (6 - num_ch) / 2.0 * kRaster) * kShiftUnit);
}

// The band comes from RF_Info, not from sel_band. freq_if is computed first because the shift
// words and the receive frequency need it: the receive synthesizer is set that far below the
// channel centre, for example 939.9625 MHz for a centre of 940.0625 MHz and 6 channels.
void set_rf_init_ch(int sel_band, int sptr_ch, int num_ch) {
    (void)sel_band;
    PhyGlobal& g = phy_global();
    QPHY_RF_INFO& rf = g.RF_Info;
    rf.sptr_ch = sptr_ch;
    rf.num_ch = num_ch;
    init_reg_afe(13000, g.PHY_SysInfo.num_car, g.PHY_SysInfo.num_frame, g.PHY_SysInfo.num_subfr);
    rf.freq_if = rf_freq_if(num_ch);
    double tx_centre = rf_centre(sptr_ch, num_ch, rf_tx_base(rf.band));
    double rx_centre = rf_centre(sptr_ch, num_ch, rf_rx_base(rf.band));
    write_shifts(num_ch, rf.freq_if);
    rf.freq_tx = tx_centre;
    rf.freq_rx = rx_centre - rf.freq_if;
    rf.ibw_tx = num_ch - 1;
    rf.ibw_rx = num_ch - 1;
    set_rf_freq_tx(0, rf.freq_tx);
    set_rf_freq_rx(0, rf.freq_rx);
    set_rf_csf_tx(rf.ibw_tx);
    set_rf_csf_rx(rf.ibw_rx);
    phy_print(PHY_ESS,
              " * RF INIT DONE >> band(%3d) tx(%3.4lf) rx(%3.4lf) if(%2.4lf) num_ch(%1d)\r\n",
              rf.band, rf.freq_tx, rf.freq_rx, rf.freq_if, num_ch);
}

// The order and the delays between the groups are part of the sequence: several registers are
// written more than once, with a first value before a delay and the lasting one after it. A failed
// calibration does not stop the power-up; its result is returned at the end.
int rf_init() {
    QPHY_RF_INFO& rf = phy_global().RF_Info;
    write_rtc_bit(26, 0, 1, 1);
    Delay(10000);
    write_adda_bit(10, 0, 1, 1);
    write_adda_bit(10, 3, 1, 1);
    Delay(10000);

    spi_rf_write(255, 0x3890);
    write_adda(11, 0x5949);
    static const RfWrite kPowerUp[] = {
        {4, 0x7D55},    {3, 0x80266}, {109, 0x3687F}, {108, 0x8026}, {2, 0x3E0F},
        {81, 0x3003F0}, {106, 0x7F},  {1, 0x60050},   {80, 0x214},
    };
    write_list(kPowerUp, sizeof kPowerUp / sizeof kPowerUp[0]);
    Delay(80000);
    spi_rf_write(2, 0xF);
    spi_rf_write(106, 0);
    Delay(80000);
    static const RfWrite kBias[] = {
        {27, 0x60B},  {44, 0x292491}, {45, 0x572868}, {21, 0x1BD3A},
        {20, 0x7D59}, {23, 0x183000}, {119, 0x6955},  {120, 0x55777},
    };
    write_list(kBias, sizeof kBias / sizeof kBias[0]);
    Delay(80000);
    write_band_set(rf.band);

    spi_rf_write(80, 0x21C);
    Delay(3000);
    spi_rf_write(1, 0x6FBDC);
    Delay(20000);
    set_rf_freq_rx(0, rf.freq_rx);
    Delay(150000);
    spi_rf_write(5, 0x200F);
    spi_rf_write(5, 0x300F);
    Delay(150000);
    static const RfWrite kReceiver[] = {
        {22, 0x1E58}, {11, 0x78298}, {21, 0x1FD7A}, {47, 0x67444}, {18, 0x100CD0}, {18, 0x100CD7},
    };
    write_list(kReceiver, sizeof kReceiver / sizeof kReceiver[0]);
    Delay(20000000);
    spi_rf_write(1, 0x6001C);
    spi_rf_write(80, 0x21C);
    Delay(3000);
    spi_rf_write(5, 0x300F);
    spi_rf_write(81, 0x3003FF);
    spi_rf_write(80, 0x7FE1C);
    Delay(20000);
    set_rf_freq_tx(0, rf.freq_tx);
    Delay(150000);

    spi_rf_write(80, 0x7FE9C);
    // Runs after both synthesizers are set, since it sends and receives a tone.
    const int cal = cal_rf_dc_tx();
    spi_rf_write(80, 0x1C);

    // Registers 5 and 81 were written whole above, which overwrote their filter bits, and the
    // calibration left its own receive gain word in register 11. Filters and gains are therefore
    // set here.
    set_rf_csf_rx(rf.ibw_rx);
    set_rf_csf_tx(rf.ibw_tx);
    set_rf_rxgain(0);
    set_rf_txgain(0);
    static const RfWrite kRun[] = {
        {1, 0x6FBDC}, {80, 0x27FE9C}, {102, 0x10004}, {103, 0x1200}, {104, 0}, {105, 0x400},
    };
    write_list(kRun, sizeof kRun / sizeof kRun[0]);

    // Read back so that just the chosen bits change: register 1 goes from 0x6FBDC to 0x5FBFC, and
    // register 81 keeps the filter bits set above.
    uint32_t r1 = spi_rf_read(1);
    uint32_t r80 = spi_rf_read(80);
    uint32_t r81 = spi_rf_read(81);
    printf("RF Control Type: Modem direct \r\n");
    fflush(stdout);
    spi_rf_write(1, (r1 & ~0x30020u) | 0x10020u);
    spi_rf_write(80, (r80 & ~0x100060u) | 0x100060u);
    spi_rf_write(81, r81 & ~(1u << 20));
    spi_rf_write(64, 0xAAAAA);
    spi_rf_write(101, 0x2AAAA);

    write_shifts(rf.num_ch, rf.freq_if);
    Delay(10000);
    return cal;
}
