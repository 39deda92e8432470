#include "phy_time_base.h"

#include <math.h>

#include "phy_chains.h"
#include "phy_global.h"
#include "phy_log.h"
#include "phy_mutex.h"
#include "qphy_cm_drv.h"

namespace {

PhyLoopHooks g_default_hooks;
PhyLoopHooks* g_hooks = &g_default_hooks;

constexpr int kIntervalsPerHyperframe = kNumFrame * kNumSubframe * 2 * 2;

int interval_index(int frame, int subframe, int slot, int sel) {
    return ((frame * kNumSubframe + subframe) * 2 + slot) * 2 + sel;
}

// The intervals a poll found passed unserved, from interval `first` (0 or 1) on: a line each,
// or one line for a stall of more than a slot (the PHY thread prints a bounded amount).
void print_lost(int sample, int first, int count) {
    phy_puts("\033[1;31m");
    if (count <= 2) {
        for (int i = 0; i < count; i++)
            phy_print(PHY_ERR, "sample=%d lost int=%d\n", sample, (first + i) % 2);
    } else {
        phy_print(PHY_ERR, "sample=%d lost %d intervals\n", sample, count);
    }
    phy_puts("\033[0m");
}

constexpr int kSlotsPerHyperframe = kNumFrame * kNumSubframe * 2;
constexpr int kIntervals = 2 * kSlotsPerHyperframe;

// The slot of the hyperframe a timer value is in; its sample 0 ends the slot before.
int poll_slot(const TIMING& t) {
    int s = (t.cnt_subfr % (kNumFrame * kNumSubframe)) * 2 + (t.sample > 999 ? 1 : 0);
    if (t.sample % 1000 == 0)
        s = (s + kSlotsPerHyperframe - 1) % kSlotsPerHyperframe;
    return s;
}

// The interval expected next (counted in the hyperframe) after a poll in `last_slot` that
// left `int_of_flg`; with no poll before (-1), the first one from interval `cur` on.
int expected_interval(int cur, int last_slot, int int_of_flg) {
    if (last_slot < 0)
        return cur % 2 == (int_of_flg == 1 ? 0 : 1) ? cur : (cur + 1) % kIntervals;
    return (2 * last_slot + (int_of_flg == 1 ? 2 : 1)) % kIntervals;
}

// The slot count of a position within its hyperframe; its entry is this count modulo the ring.
int slot_count(const RadioTime& t) {
    return (t.frame * kNumSubframe + t.subframe) * 2 + t.slot;
}

// Disarms the entries of the slots from `from` up to but not including `to`, frames counted:
// a gap of the whole ring or more disarms every entry.
template <typename Entry>
void disarm_gap(Entry* table, void (*disarm)(Entry&), const RadioTime& from, const RadioTime& to) {
    int gap = (slot_count(to) - slot_count(from) + kSlotsPerHyperframe) % kSlotsPerHyperframe;
    if (gap > kNumTableEntry)
        gap = kNumTableEntry;
    for (int i = 0, e = table_entry(from.subframe, from.slot); i < gap;
         i++, e = (e + 1) % kNumTableEntry)
        disarm(table[e]);
}

// Takes the event at the timer value: position, hyperframe, disarming of skipped positions and
// the position expected next.
void take_event(const TIMING& rxtime, int p) {
    PhyGlobal& g = phy_global();
    // The position is read back from these locals: "mi" may put the stored one back to its
    // start values meanwhile (under the PHY mutex, which the step takes only after this).
    const int32_t frame = rxtime.cnt_subfr / 10;
    const int32_t subfr = rxtime.cnt_subfr % 10;
    const int32_t slot = rxtime.sample > 999 ? 1 : 0;
    const int32_t intv = p > 239 ? 1 : 0;
    phy_store(g.g_frame, frame);
    phy_store(g.g_subfr, subfr);
    phy_store(g.g_slot, slot);
    phy_store(g.g_int, intv);

    // The hyperframe advances when the position passes (0,0,0,0), also when the event at
    // (0,0,0,0) itself was lost or swallowed: the interval index then goes back.
    int idx = interval_index(frame, subfr, slot, intv);
    int32_t hframe = phy_load(g.g_hframe);
    if (idx <= g.last_int_idx)
        hframe++;
    hframe %= kNumHyperframe;
    phy_store(g.g_hframe, hframe);
    g.last_int_idx = idx % kIntervalsPerHyperframe;

    if (frame != g.e_frame || subfr != g.e_subfr || slot != g.e_slot || intv != g.e_int) {
        RadioTime expected{hframe, g.e_frame, g.e_subfr, g.e_slot, g.e_int};
        RadioTime cur{hframe, frame, subfr, slot, intv};
        disarm_gap(g.PHY_TxInfo, disarm_tx_entry, tx_position(expected), tx_position(cur));
        disarm_gap(g.PHY_RxInfo, disarm_rx_entry, rx_position(expected), rx_position(cur));
    }

    if (intv == 0) {
        g.e_frame = frame;
        g.e_subfr = subfr;
        g.e_slot = slot;
        g.e_int = 1;
    } else {
        RadioTime next = radio_time_next_slot(RadioTime{hframe, frame, subfr, slot, intv});
        g.e_frame = next.frame;
        g.e_subfr = next.subframe;
        g.e_slot = next.slot;
        g.e_int = 0;
    }
}

void print_status_lines() {
    PhyGlobal& g = phy_global();
    if (!(g.g_subfr == 0 && g.g_slot == 0 && g.g_int == 0))
        return;
    int tx_gain = phy_load(g.RF_Info.tx_gain);  // the shell may change it meanwhile
    int tx_pow = tx_gain + g.RF_Info.offset_txp;
    if (g.pow_sig_trk == 0)
        g.pow_sig_trk = 1;
    if (g.pow_nos_trk == 0)
        g.pow_nos_trk = 1;
    float pow_sig_db = 10.0f * log10f(static_cast<float>(g.pow_sig_trk));
    float pow_nos_db = 10.0f * log10f(static_cast<float>(g.pow_nos_trk));
    float snr_db = pow_sig_db - pow_nos_db;
    int rx_gain = phy_load(g.RF_Info.rx_gain);
    int rx_pow = static_cast<int>(pow_sig_db) + g.RF_Info.offset_rxp - rx_gain;

    double dl_bler =
        g.cnt_rx_dsch == 0 ? -1.0 : static_cast<double>(g.cnt_err_dsch) / g.cnt_rx_dsch;
    double ul_bler =
        g.cnt_rx_usch == 0 ? -1.0 : static_cast<double>(g.cnt_err_usch) / g.cnt_rx_usch;
    phy_print(PHY_ESS,
              "DL::tx(p:%3d, g:%2d), rx(p:%3d, g:%2d, l:%3d), mod(%d), cr(%.3f), snr(%4.2f), "
              "bler(%.2e, %d/%d) \r\n",
              tx_pow, tx_gain, g.dl_rxpow, g.dl_rxgain, g.dl_rxpow - tx_pow, 2 * (g.dl_morder + 1),
              g.dl_c_rate / 40.0, static_cast<double>(g.dl_rxsnr), dl_bler, g.cnt_err_dsch,
              g.cnt_rx_dsch);
    phy_print(PHY_ESS,
              "UL::tx(p:%3d, g:%2d), rx(p:%3d, g:%2d, l:%3d), mod(%d), cr(%.1f), snr(%4.2f), "
              "nos(sig:%d idle:%d) bler(%.2e, %d/%d) \r\n",
              g.ul_txpow, g.ul_txpow - g.RF_Info.offset_txp, rx_pow, rx_gain, rx_pow - g.ul_txpow,
              2 * (g.ul_morder + 1), g.ul_c_rate / 40.0, static_cast<double>(snr_db),
              static_cast<int>(pow_nos_db) + g.RF_Info.offset_rxp - rx_gain, g.g_qphy_nos0, ul_bler,
              g.cnt_err_usch, g.cnt_rx_usch);
}

}  // namespace

PhyLoopHooks& phy_loop_hooks() {
    return *g_hooks;
}

void phy_set_loop_hooks(PhyLoopHooks* hooks) {
    g_hooks = hooks != nullptr ? hooks : &g_default_hooks;
}

RadioTime current_radio_time() {
    const PhyGlobal& g = phy_global();
    return RadioTime{g.g_hframe, g.g_frame, g.g_subfr, g.g_slot, g.g_int};
}

RadioTime rx_position(const RadioTime& cur) {
    return cur.sel == 0 ? radio_time_prev_slot(cur) : cur;
}

RadioTime tx_position(const RadioTime& cur) {
    return cur.sel == 0 ? cur : radio_time_next_slot(cur);
}

void expect_first_interval(const TIMING& rxtime) {
    int p = rxtime.sample % 1000;
    if (p >= 240 && p <= 720)
        phy_global().g_int_of_flg = 0;
    phy_global().last_poll_slot = -1;
}

void check_slot_int(TIMING rxtime) {
    PhyGlobal& g = phy_global();
    int p = rxtime.sample % 1000;
    const bool window = (p >= 1 && p <= 239) || (p >= 721 && p <= 939);
    int late = 0;
    if (p > 200 && p <= 239)
        late = 'D';
    else if (p > 900 && p <= 939)
        late = '^';
    // The interval whose window or lost range the poll is in, and the interval expected next.
    const int slot = poll_slot(rxtime);
    const int cur = 2 * slot + (p >= 1 && p <= 720 ? 0 : 1);
    int next = expected_interval(cur, g.last_poll_slot, g.g_int_of_flg);
    int passed = (cur - next + kIntervals) % kIntervals;
    if (passed >= kIntervals / 2 && passed != kIntervals - 1) {
        // Before the interval expected but not the poll's own served: the timer went back (a
        // restarted chip), so the expectation starts again from this poll.
        next = expected_interval(cur, -1, g.g_int_of_flg);
        passed = (cur - next + kIntervals) % kIntervals;
    }
    g.last_poll_slot = slot;
    if (passed != kIntervals - 1) {
        // Every interval from the one expected up to the poll's passed unserved, and the
        // poll's own when it is past its window.
        int lost = passed + (window ? 0 : 1);
        if (lost > 0)
            print_lost(rxtime.sample, next % 2, lost);
        if (window) {
            g.flg_int = 1;
            if (cur % 2 == 0)
                g_hooks->give_tick();
        }
        g.g_int_of_flg = cur % 2 == 0 ? 0 : 1;
    }

    // The shell's count of events to swallow, taken one at a time (it may change it meanwhile).
    int32_t swallow = phy_load(g.g_qphy_time_err_gen);
    if (swallow > 0 && g.flg_int &&
        __atomic_compare_exchange_n(&g.g_qphy_time_err_gen, &swallow, swallow - 1, false,
                                    __ATOMIC_RELAXED, __ATOMIC_RELAXED))
        g.flg_int = 0;
    if (!g.flg_int)
        return;
    if (late != 0)
        phy_print(PHY_ERR, "1smp=%d line=%d\n", p, late);
    take_event(rxtime, p);
}

void main_loop_step(const TIMING& rxtime) {
    PhyGlobal& g = phy_global();
    // The event and its position are taken outside the PHY mutex: a modem initialisation that
    // runs before or while the step takes them and waits for it ("mi") zeroes the position and
    // starts the cell anew. It counts as it begins and as it ends, so any overlap shows.
    const uint32_t inits = phy_modem_inits();
    check_slot_int(rxtime);
    g.is_mainloop_flag_int = static_cast<uint8_t>(g.flg_int);
    if (phy_system_state() != PHY_STATE_STARTED) {
        g.flg_int = 0;
        return;
    }
    if (!g.flg_int)
        return;

    MwLockGuard lock(g_qphy_mutex);
    if (phy_modem_inits() != inits) {
        g.flg_int = 0;
        phy_print(PHY_ERR,
                  "MainLoop] the modem was initialised while the step waited: "
                  "its interval is not served\n");
        return;
    }
    serve_interval_event();
}

void serve_interval_event() {
    PhyGlobal& g = phy_global();
    g.flg_int = 0;
    // A step that waited on the mutex while "mi" or Stop_req ran finds the PHY no longer
    // started: its position is stale and nothing is served.
    if (phy_system_state() != PHY_STATE_STARTED)
        return;
    // A busy register that runs out costs one run-out in this interval; the next polls it again.
    QphyIntervalWaits interval_waits;
    RadioTime cur = current_radio_time();
    RadioTime rx = rx_position(cur);
    phy_chains().rx_proc(rx.hf, rx.frame, rx.subframe, rx.slot, rx.sel);
    print_status_lines();
    g_hooks->slot_ind(static_cast<uint8_t>(cur.hf), static_cast<uint16_t>(cur.frame),
                      static_cast<uint8_t>(cur.subframe), static_cast<uint8_t>(cur.slot),
                      static_cast<uint8_t>(cur.sel));
    RadioTime tx = tx_position(cur);
    phy_chains().tx_proc(tx.hf, tx.frame, tx.subframe, tx.slot, tx.sel);
}

void MainLoop() {
    main_loop_step(phy_read_rxtime());
}

int qphy_msr_adc_output(TIMING& t) {
    (void)t;
    return 0;
}
