/*
 * Sets the modem up from the analogue front end to the idle PHY state, and can repeat this at run
 * time. ModemInit silences the transmit buffers, writes the front-end registers, fills the channel
 * plan in the shared PhyGlobal, starts the RF part and then resets the PHY state through
 * init_global. ModemReinit wraps it, disarms old requests and restarts a cell that was running.
 * Chip registers are written through phy_write_reg, so an attached board access sees them.
 */
#include "modem_init.h"

#include "phy_board.h"
#include "phy_chains.h"
#include "phy_global.h"
#include "phy_log.h"
#include "phy_primitives.h"
#include "qphy_cm_drv.h"
#include "qphy_tx_chain.h"
#include "rf_control.h"

namespace {

enum {
    kRegAfeStrobe = 128,
    kRegShiftTx = 157,
    kRegShiftRx = 161,
};

constexpr int kFreqXo = 2600;
constexpr int kFreqIo = 1300;
constexpr int kTimeAdjustScale = 2;
constexpr int kMaxChannels = 6;
const int32_t kToffsetTx[kMaxChannels] = {10523, 10478, 10460, 10452, 10445, 10440};
const int32_t kMixer[kMaxChannels] = {-50, -30, -10, 10, 30, 50};
// The front-end words in the order they are written; the strobes of register 128 follow.
const uint32_t kAfeOrder[] = {129, 130, 131, 132, 133, 134, 135, 136,
                              137, 138, 139, 140, 141, 142, 143, 146};
const uint32_t kAfeStrobes[] = {1, 0, 0x46, 0};

// Keeps the low byte in two's complement, so -50 becomes 0xCE and cannot spill into neighbouring
// fields.
uint32_t byte_of(int32_t v) {
    return static_cast<uint32_t>(v) & 0xFFu;
}

// Packs the last four mixer offsets, -10, 10, 30 and 50, into 0xF60A1E32.
uint32_t mixer_high() {
    return byte_of(kMixer[2]) << 24 | byte_of(kMixer[3]) << 16 | byte_of(kMixer[4]) << 8 |
           byte_of(kMixer[5]);
}

// Limits the count to 1 to 6 with a log line: 0 becomes 1 and 7 becomes 6.
int channels_in_range(int num_ch) {
    if (num_ch < 1 || num_ch > kMaxChannels) {
        phy_print(PHY_ERR, "init_reg_afe: %d channels, set up for %d\n", num_ch,
                  num_ch < 1 ? 1 : kMaxChannels);
        return num_ch < 1 ? 1 : kMaxChannels;
    }
    return num_ch;
}

}  // namespace

// Computes a word without touching the chip; registers it does not know give 0. The product of
// frames and subframes has 16 bits in register 129, so it must stay below 65536.
uint32_t afe_reg_word(uint32_t reg, int num_ch, int num_frame, int num_subfr) {
    uint32_t ch = static_cast<uint32_t>(num_ch) & 0xFu;
    uint32_t dur_frame = static_cast<uint32_t>(num_frame * num_subfr);
    switch (reg) {
        case 129:
            // 900 frames of 10 subframes give 9000, or 0x2328, and the whole word is 0x2328211F.
            return dur_frame << 16 | kTimeAdjustScale << 12 | 1u << 8 | 1u << 4 | 1u << 3 |
                   1u << 2 | 1u << 1 | 1u;
        case 130:
            return 5120u << 16 | static_cast<uint32_t>(10 * kFreqXo);
        case 131:
            // The count is limited here again because this function can be called without
            // init_reg_afe; the table index then stays within 0 to 5.
            return static_cast<uint32_t>(
                kToffsetTx[num_ch < 1 ? 0 : (num_ch > kMaxChannels ? kMaxChannels : num_ch) - 1]);
        case 132:
            return 0;
        case 133:
            return 26000u << 16 | 0u << 8;
        case 134:
            // One channel gives 0xCEE20011: the offsets -50 and -30 on top, the channel count in
            // bits 7 to 4, and bit 0 set.
            return byte_of(kMixer[0]) << 24 | byte_of(kMixer[1]) << 16 | ch << 4 | 0u << 1 | 1u;
        case 135:
        case 140:
            return mixer_high();
        case 136:
            return 512u << 16 | kFreqIo;
        case 137:
            // Integer division drops the fraction: 16777216 / 1300 gives 12905.
            return 0x1000000u / kFreqIo;
        case 138:
            // A quarter of 1300 is 325; its negative is cut to 16 bits, giving 0xFEBB.
            return static_cast<uint32_t>(-(kFreqIo >> 2)) & 0xFFFFu;
        case 139:
            return byte_of(kMixer[0]) << 24 | byte_of(kMixer[1]) << 16 | 0u << 9 | 0u << 8 |
                   ch << 4 | 0u << 1 | 1u;
        case 141:
            return static_cast<uint32_t>(kFreqIo >> 2) << 16 | 256u;
        case 142:
            return 0x1000000u / 256u;
        case 143:
            // The shifts truncate at each stage: 1300 becomes 325, then 81, then 40.
            return ((kFreqIo >> 2) >> 2) >> 1;
        default:
            return 0;
    }
}

void init_reg_afe(int freq_io_k, int num_ch, int num_frame, int num_subfr) {
    (void)freq_io_k;
    num_ch = channels_in_range(num_ch);
    for (uint32_t reg : kAfeOrder) {
        phy_write_reg(static_cast<int32_t>(reg),
                      static_cast<int32_t>(afe_reg_word(reg, num_ch, num_frame, num_subfr)));
    }
    // The strobes go to one register in sequence, so their order matters, and they follow after
    // all the front-end words are in place.
    for (uint32_t v : kAfeStrobes) {
        phy_write_reg(kRegAfeStrobe, static_cast<int32_t>(v));
    }
}

void init_global() {
    PhyGlobal& g = phy_global();
    phy_set_system_state(PHY_STATE_IDLE);
    phy_store(g.g_hframe, 0);
    phy_store(g.g_frame, 0);
    phy_store(g.g_subfr, 0);
    phy_store(g.g_slot, 0);
    phy_store(g.g_int, 0);
    GenSyncSeq();
    // Clearing the enable flags is enough to disarm the transmit entries. The receive table is not
    // touched here; reinit_modem disarms it.
    for (QPHY_TX_INFO& tx : g.PHY_TxInfo) {
        tx.dcch_para.en_cch = 0;
        for (QPHY_DSCH_PARA& d : tx.dsch_para) {
            d.en_sch = 0;
        }
    }
    g.pow_sig_trk = 0;
    g.pow_nos_trk = 0;
    g.g_qphy_nos0 = 0;
    g.dl_morder = 0;
    g.dl_c_rate = 0;
    g.ul_morder = 0;
    g.ul_c_rate = 0;
    g.cnt_rx_dsch = 0;
    g.cnt_err_dsch = 0;
    g.cnt_rx_usch = 0;
    g.cnt_err_usch = 0;
    g.dl_rxpow = 0;
    g.dl_rxsnr = 0;
    g.dl_rxgain = 0;
    g.ul_txpow = 0;
    g.t_dir_cqi = 0;
    g.tpc_rxpow = 0;
    g.tpc_snr = 0;
    g.pow_sig_msr = 1;
    g.pow_nos_msr = 1;
    g.dumpInfo.flgDump = 0;
    g.g_qphy_dumpOption[DUMP_INDEX_CH] = DUMP_OPTION_CH_NONE;
    g.g_qphy_dumpOption[DUMP_INDEX_CRC] = DUMP_OPTION_CRC_NONE;
    g.g_qphy_dumpOption[DUMP_INDEX_MEM] = DUMP_OPTION_MEM_NONE;
}

namespace {

int reinit_modem(int rf_band) {
    PhyGlobal& g = phy_global();
    // Must be read before ModemInit, because init_global sets the state to idle.
    const bool started = phy_system_state() == PHY_STATE_STARTED;
    int r = ModemInit(0, 0, rf_band);
    // Both tables are disarmed even when ModemInit failed, and before the restart, so requests
    // from the old cell do not carry over into the new one.
    for (QPHY_TX_INFO& e : g.PHY_TxInfo)
        disarm_tx_entry(e);
    for (QPHY_RX_INFO& e : g.PHY_RxInfo)
        disarm_rx_entry(e);
    if (r != 0) {
        phy_print(PHY_ERR, "ModemReinit] modem initialisation failed: the cell stays stopped\n");
        return r;
    }
    // A failed restart is only logged; the result still reports ModemInit's success.
    if (started && phy_restart_cell() != 0)
        phy_print(PHY_ERR, "ModemReinit] the cell could not be started again: idle\n");
    return r;
}

}  // namespace

int ModemReinit(int rf_band) {
    // Counted as it begins and as it ends: a PHY step that read the count before either took
    // its event before or while the modem was set up, and serves nothing once it has the mutex.
    phy_count_modem_init();
    const int r = reinit_modem(rf_band);
    // Also reached when the set-up failed, so the count moves by two per call.
    phy_count_modem_init();
    return r;
}

int ModemInit(int en_tdd, int tdd_mode, int rf_band) {
    (void)tdd_mode;
    PhyGlobal& g = phy_global();
    QPHY_RF_INFO& rf = g.RF_Info;
    // The chip goes on sending its slot buffers while the modem is set up: nothing of the cell
    // as it was goes out meanwhile.
    phy_chains().clear_tx_buffers();
    Set_AFC(0);
    // One channel and 900 frames of 10 subframes; the first argument has no effect.
    init_reg_afe(13000, 1, 900, 10);
    g.PHY_SysInfo.en_tdd = en_tdd;
    rf.band = rf_band;
    rf.sptr_ch = 30;
    rf.num_ch = 1;
    // The channel count must be set first, as the intermediate frequency and both centres are
    // derived from it.
    rf.freq_if = rf_freq_if(rf.num_ch);
    rf.freq_tx = rf_centre(rf.sptr_ch, rf.num_ch, rf_tx_base(rf_band));
    // The receive frequency is the channel centre less the intermediate frequency; the mixer shift
    // written below uses the same freq_if.
    rf.freq_rx = rf_centre(rf.sptr_ch, rf.num_ch, rf_rx_base(rf_band)) - rf.freq_if;
    phy_print(PHY_ESS, "RF INFO: Band(%d) TX_Freq(%lf) RX_Freq(%lf, %lf) \r\n", rf.band, rf.freq_tx,
              rf.freq_rx, rf.freq_if);
    rf.ibw_tx = rf.num_ch - 1;
    rf.ibw_rx = rf.num_ch - 1;
    for (int32_t& c : rf.cal_txdc) {
        c = 0;
    }
    rf.cal_txiq = 0;
    phy_write_reg(kRegShiftTx, 0);
    // Scaled so that 13.0 corresponds to 2^24. An intermediate frequency of 1.3 would give
    // -1677721 after truncation.
    phy_write_reg(kRegShiftRx, static_cast<int32_t>(-rf.freq_if * 16777216.0 / 13.0));

    // The result is kept until the end, so the control lines, gains and PHY state are set even
    // when calibration fails.
    const int rf_ready = rf_init();
    phy_print(PHY_ESS, "Set TX Freq: %lf \r\n", rf.freq_tx);
    phy_print(PHY_ESS, "Set RX Freq: %lf \r\n", rf.freq_rx);

    init_spi32_rf(15, 8, 0, 1, 3, 8, 32, 0, 0);
    static const uint32_t kCtlLevels[7] = {1, 1, 1, 0, 1, 1, 0};
    for (int k = 0; k < 7; k++) {
        set_rf_rtctl(k, kCtlLevels[k]);
    }
    init_global();
    phy_store(rf.tx_gain, 0);
    phy_store(rf.rx_gain, 0);
    Delay(65536);
    if (rf_ready != 0) {
        phy_print(PHY_ERR,
                  "ModemInit] the RF calibration measured nothing: the modem is not ready\n");
        return -1;
    }
    return 0;
}
