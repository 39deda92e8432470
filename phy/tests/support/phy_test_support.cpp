/*
 * Keeps what the PHY emits through its log, loop hooks and chains, so that tests can inspect it
 * afterwards. PhyFixture resets the global PHY state before it installs its three recorders, and
 * takes them out again before the closing reset. Hooks and chains can be pointed at one shared
 * order list, which then shows how slot indications and chain calls interleave.
 */
#include "phy_test_support.h"

#include "phy_global.h"

void RecordingLog::print(int, uint32_t mask, const char* text) {
    lines.emplace_back(text);
    masks.push_back(mask);
}

void RecordingLog::puts(const char* text) {
    raw += text;
}

bool RecordingLog::has_line(const std::string& text) const {
    for (const std::string& l : lines) {
        if (l == text)
            return true;
    }
    return false;
}

void RecordingHooks::slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot,
                              uint8_t sel) {
    slots.push_back(RadioTime{hf, frame, subframe, slot, sel});
    if (order != nullptr)
        order->push_back("slot");
}

void RecordingChains::rx_proc(int hf, int frame, int subframe, int slot, int sel) {
    rx.push_back(RadioTime{hf, frame, subframe, slot, sel});
    if (order != nullptr)
        order->push_back("rx");
}

void RecordingChains::tx_proc(int hf, int frame, int subframe, int slot, int sel) {
    tx.push_back(RadioTime{hf, frame, subframe, slot, sel});
    if (order != nullptr)
        order->push_back("tx");
}

void RecordingChains::set_rf_init_ch(int band, int sptr_ch, int num_ch) {
    rf_ch[0] = band;
    rf_ch[1] = sptr_ch;
    rf_ch[2] = num_ch;
}

PhyFixture::PhyFixture() {
    reset_phy_global();
    phy_set_log_sink(&log);
    phy_set_loop_hooks(&hooks);
    phy_set_chains(&chains);
}

PhyFixture::~PhyFixture() {
    phy_set_log_sink(nullptr);
    phy_set_loop_hooks(nullptr);
    phy_set_chains(nullptr);
    reset_phy_global();
}

TIMING chip_time(int cnt_subfr, int sample) {
    return TIMING{cnt_subfr, 0, sample};
}

uint32_t RecordingChains::gen_rf_txgain(int tx_gain) {
    // A request of 70 is stored as 62 and returned as 0x100003E; a negative gain passes unclamped.
    int gain = tx_gain < 62 ? tx_gain : 62;
    phy_store(phy_global().RF_Info.tx_gain, gain);
    return 0x1000000u | static_cast<uint32_t>(gain);
}
