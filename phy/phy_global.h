// The PHY's process-wide state: time base, system and RF settings, request tables and the
// statistics of the frame-start status lines. One instance, reached through phy_global().
#pragma once

#include <stdint.h>

#include "phy_mac_records.h"
#include "phy_request_tables.h"

enum PhySystemState : int32_t {
    PHY_STATE_IDLE = 0,
    PHY_STATE_CONFIGURED = 1,
    PHY_STATE_STARTED = 2,
};

struct QPHY_SYS_INFO {
    int32_t gw_id;
    int32_t en_tdd;
    int32_t num_car;
    int32_t scale_tx;
    int32_t num_frame;
    int32_t num_subfr;
    int32_t sptr_relay;
    int32_t size_pre;
    int32_t tx_power;
    int32_t rx_power;
    int32_t rach_mode;
    int32_t rach_en;
    int32_t rach_dur;
    uint32_t bch_data[3];
};

// The RF state shared by the PHY's configuration and the RF control (frequencies in MHz).
struct QPHY_RF_INFO {
    int32_t band;     // 380 or 940
    double freq_if;   // intermediate frequency offset of the receiver
    int32_t sptr_ch;  // first channel (25 kHz raster)
    int32_t num_ch;
    double freq_tx;
    double freq_rx;  // receive synthesizer frequency
    int32_t ibw_tx;  // channel filter selections (num_ch - 1)
    int32_t ibw_rx;
    int32_t offset_txp;
    int32_t offset_rxp;
    int32_t tx_gain;
    int32_t rx_gain;
    int32_t cal_txdc[13];
    int32_t cal_txiq;
};

// A sample-dump request of the MAC (filled by PHY_DumpReq, which nothing calls).
struct PhyDump {
    int32_t handle;
    int16_t* buf_mac;
    int32_t limitSize;
    int32_t flgDump;
    int32_t isCch;
    int32_t isCrcFail;
    int32_t subfr;
    int32_t slot;
    int32_t sptrRb;
};

// What SysConfig_req and LinkConfig_req last accepted.
struct PhyCellConfig {
    uint8_t configured;  // SysConfig_req accepted sys
    uint8_t linked;      // LinkConfig_req accepted what follows
    sys_config_req_t sys;
    int32_t tx_pow;
    int32_t rx_pow;
    uint8_t rach_mode;
    uint8_t bch[10];
};

struct PhyGlobal {
    // Current position, written only when an interval event is taken.
    int32_t g_hframe;
    int32_t g_frame;
    int32_t g_subfr;
    int32_t g_slot;
    int32_t g_int;
    int32_t g_hour;  // nothing advances it
    // Interval detection.
    int32_t g_int_of_flg;  // 1: interval 0 expected next
    int32_t flg_int;       // an event waits for the main step
    uint8_t is_mainloop_flag_int;
    int32_t e_frame;  // the frame of the expected position: a gap of whole frames is a gap too
    int32_t e_subfr;
    int32_t e_slot;
    int32_t e_int;
    int32_t last_int_idx;         // interval index in the hyperframe of the last event taken
    int32_t last_poll_slot;       // slot in the hyperframe of the last poll; -1: none yet
    int32_t g_qphy_time_err_gen;  // interval events to swallow
    int32_t g_qphy_time_err_count;
    int32_t System_State;

    QPHY_SYS_INFO PHY_SysInfo;
    QPHY_RF_INFO RF_Info;
    QPHY_TX_INFO PHY_TxInfo[kNumTableEntry];
    QPHY_RX_INFO PHY_RxInfo[kNumTableEntry];
    uint32_t buf_sync[13];  // the synchronisation sequence (GenSyncSeq)
    // Per slot buffer of the chip, the slot (counted over four hyperframes) it was last emptied
    // for at interval 1; -1: not known.
    int32_t tx_buf_emptied_for[2];

    // Statistics of the status lines.
    int32_t pow_sig_trk;
    int32_t pow_nos_trk;
    int32_t g_qphy_nos0;
    int32_t dl_morder;
    int32_t dl_c_rate;
    int32_t ul_morder;
    int32_t ul_c_rate;
    int32_t cnt_rx_dsch;
    int32_t cnt_err_dsch;
    int32_t cnt_rx_usch;
    int32_t cnt_err_usch;
    int32_t dl_rxpow;
    int32_t dl_rxsnr;
    int32_t dl_rxgain;
    int32_t ul_txpow;
    int32_t t_dir_cqi;
    int32_t tpc_rxpow;
    int32_t tpc_snr;
    int32_t pow_sig_msr;
    int32_t pow_nos_msr;
    int16_t g_qphy_rx_ra_pow;  // last preamble detection: slot power in dBm
    int16_t g_qphy_rx_ra_num;  // and preambles detected

    // Detection thresholds and transmit attenuation set from the shell.
    int32_t rach_threshold_det;
    int32_t sr_threshold_det;
    int32_t g_qphy_virtual_atten_offset;
    uint32_t g_qphy_timeline_flag;

    // Channel, crc and memory options of the next sample dump.
    int32_t g_qphy_dumpOption[3];
    PhyDump dumpInfo;

    // The cell's configuration as the PHY last accepted it, which a modem re-initialisation at
    // run time sets up again (ModemReinit).
    PhyCellConfig cell;
    // Modem initialisations at run time, counted twice each, as it begins and as it ends
    // (ModemReinit, under the PHY mutex): a PHY step that read another count before it took
    // the mutex overlapped one and serves nothing (phy_modem_inits).
    uint32_t modem_inits;
};

enum {
    DUMP_INDEX_CH = 0,
    DUMP_INDEX_CRC = 1,
    DUMP_INDEX_MEM = 2,
};
enum {
    DUMP_OPTION_CH_CCH = 0,
    DUMP_OPTION_CH_SCH = 1,
    DUMP_OPTION_CH_BCH = 2,
    DUMP_OPTION_CH_NONE = 3,
    DUMP_OPTION_CRC_NONE = -1,
    DUMP_OPTION_CRC_GOOD = 0,
    DUMP_OPTION_CRC_FAIL = 1,
    DUMP_OPTION_MEM_NONE = -1,
    DUMP_OPTION_MEM_DRDOUT = 0,
    DUMP_OPTION_MEM_RXBUFF = 1,
};

PhyGlobal& phy_global();
// The PHY state is written under the PHY mutex and also read without it (the loop's first check
// and its statistics): both go through these.
inline int32_t phy_system_state() {
    return __atomic_load_n(&phy_global().System_State, __ATOMIC_RELAXED);
}
inline void phy_set_system_state(int32_t state) {
    __atomic_store_n(&phy_global().System_State, state, __ATOMIC_RELAXED);
}
// Read by the PHY loop before it waits for the PHY mutex, bumped under it.
inline uint32_t phy_modem_inits() {
    return __atomic_load_n(&phy_global().modem_inits, __ATOMIC_ACQUIRE);
}
inline void phy_count_modem_init() {
    __atomic_add_fetch(&phy_global().modem_inits, 1u, __ATOMIC_RELEASE);
}
// The position of the last interval event (g_hframe, g_frame, g_subfr, g_slot, g_int) is
// written by the PHY loop and read by every thread that prints or packs the radio time.
inline int32_t phy_load(const int32_t& field) {
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
inline void phy_store(int32_t& field, int32_t value) {
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}
// Puts the whole state back to its start values (idle, interval 0 expected, empty tables).
void reset_phy_global();
