// Fixtures of the PHY tests: a log sink that records lines, loop hooks that record ticks and
// slot indications, chains that record the positions they serve.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "phy_chains.h"
#include "phy_log.h"
#include "phy_time_base.h"
#include "radio_time.h"

class RecordingLog : public PhyLogSink {
public:
    // Every line, whatever the print mask.
    bool wants(int, uint32_t) override { return true; }
    void print(int blk, uint32_t mask, const char* text) override;
    void puts(const char* text) override;
    // Masked lines and raw text, in order.
    std::vector<std::string> lines;
    std::vector<uint32_t> masks;
    std::string raw;
    bool has_line(const std::string& text) const;
};

class RecordingHooks : public PhyLoopHooks {
public:
    void give_tick() override { ticks++; }
    void slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot, uint8_t sel) override;
    int ticks = 0;
    std::vector<RadioTime> slots;
    std::vector<std::string>* order = nullptr;
};

class RecordingChains : public PhyChains {
public:
    void rx_proc(int hf, int frame, int subframe, int slot, int sel) override;
    void tx_proc(int hf, int frame, int subframe, int slot, int sel) override;
    void clear_tx_buffers() override { clears++; }
    void set_rf_init_ch(int band, int sptr_ch, int num_ch) override;
    // Like the RF control's: the gain used (at most 62) becomes the current transmit gain.
    uint32_t gen_rf_txgain(int tx_gain) override;
    uint32_t gen_rf_rxgain(int rx_gain) override {
        return static_cast<uint32_t>(rx_gain) & 0xFFFFF;
    }
    void set_rf_rtgain(int sel, uint32_t word) override { gain_words[sel & 1] = word; }
    std::vector<RadioTime> rx, tx;
    int clears = 0;
    int rf_ch[3] = {-1, -1, -1};
    uint32_t gain_words[2] = {0, 0};
    std::vector<std::string>* order = nullptr;
};

// Installs the recorders and resets the PHY state; puts the defaults back at the end.
class PhyFixture {
public:
    PhyFixture();
    ~PhyFixture();
    RecordingLog log;
    RecordingHooks hooks;
    RecordingChains chains;
};

// A chip timer value at a running subframe count and sample.
TIMING chip_time(int cnt_subfr, int sample);
