// Model of the modem chip's receive accelerator and decoder at the level of operations. It does
// not compute samples: it follows the register protocol (operation bit in 80, parameters 81-84,
// set-up 85-88, phase correction 89-95, results in 101; decoder 108-118, decoded bytes from
// 8192) and answers from what devices sent through the air port's injecting half.
//
// Slot buffer s holds the latest slot of parity s begun on the chip's timer. An operation
// answers an item only when its register words fit it: the slot buffer and carriers of 85, the
// read positions (preamble, postamble, the data run with its jump over the control-channel
// region of 86) and the seed. Anything else reads noise. The decoder gives the burst's bytes
// and register 118 bit 0 clear only when the set-up, the de-rate-matching and block words and
// the residual frequency offset (injected minus applied) all fit.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "air_port.h"

class RxAccelerator {
public:
    // Residual frequency offset a decode stands (the PHY's unit).
    static constexpr int32_t kFreqTolerance = 64;
    static constexpr double kDefaultNoiseDb = 10.0;

    using SlotItems = std::function<std::vector<AirRxItem>(int buffer)>;
    using MarkRead = std::function<void(int buffer)>;

    explicit RxAccelerator(std::vector<uint32_t>& regs) : regs_(regs) {}
    void SetSource(SlotItems items, MarkRead mark) {
        items_ = std::move(items);
        mark_ = std::move(mark);
    }
    void Reset();

    // A write of register 80 with an operation bit; ready is false while an operation before
    // it runs (its result is spoiled).
    void Operation(uint32_t op, bool ready);
    // Whether an operation of register 80 makes register 96 read busy: the selects, the seed,
    // the detector set-ups and a mean that sets up the correlation after it produce nothing.
    bool StartsBusy(uint32_t op) const;
    // A write of register 64: the transmit accelerator's reference generators load reference
    // memory 3, which the detections correlate against.
    void TxOperation(uint32_t op);
    // A write of register 108 (non-zero).
    void DecoderOperation(uint32_t op, bool ready);
    // Register 36 written: the magnitude into 37.
    void Magnitude(uint32_t squared);
    // Why the last decode failed ("" after a good one).
    std::string LastFailure() const { return failure_; }

private:
    struct Region {
        bool valid = false;
        int mem = 0;
        int start = 0;
        int count = 0;    // positions written
        int carrier = 0;  // first carrier read
        int num_car = 0;
        int x = 0;  // slot-buffer position read
        int32_t applied = 0;
        uint32_t seed = 0;
        // A region whose content is known as a mean and the power around it (the CQI steps).
        bool has_mean = false;
        double mean_re = 0, mean_im = 0, noise = 0;
        int str_index = -1;  // a sequence store's index
    };
    struct Expected;

    uint32_t Reg(uint32_t a) const { return regs_[a]; }
    double NoisePower(int carrier) const;
    const AirRxItem* BurstAt(int carrier, int x) const;
    void LoadItems();
    void OpCorrelate(bool ready);
    void OpMean(bool ready);
    void OpDemodRead(bool ready);
    void OpDetect(bool ready);
    void OpAck(bool ready);
    void OpFreqMeasure(bool ready);
    void OpMove(bool ready);
    void OpStore(bool ready);
    void OpCqiCorrelate(bool ready);
    void AddRegion(const Region& r);
    const Region* RegionAt(int mem, int start) const;
    void SetFlag(int init, int index, int timing, uint32_t peak);
    double PowerAt(int x, int carrier) const;
    bool ExpectedOf(const AirRxItem& b, Expected& e) const;
    void Fail(const std::string& why);

    std::vector<uint32_t>& regs_;
    SlotItems items_;
    MarkRead mark_;
    std::vector<AirRxItem> slot_items_;
    int slot_buffer_ = -1;
    int rd_mem_ = 0, rd_x_ = 0;
    uint32_t rd_y_ = 0;
    int32_t rd_foff_ = 0;
    int wr_mem_ = 0, wr_ptr_ = 0;
    uint32_t seed_ = 0;
    std::vector<Region> regions_;
    // Reference memory 3 as the transmit accelerator last loaded it.
    int tx_wr_mem_ = 0;
    bool ref_zc_ = false;
    int ref_root_ = 0, ref_len_ = 0;
    uint32_t ref_seed_ = 0;
    int ref_shift_ = 0;
    // Set-ups that the next correlation runs.
    bool det_pending_ = false;
    int det_size_ = 0;
    uint32_t det_thresh_ = 0;
    bool ack_pending_ = false;
    bool mean_pending_ = false;
    // Decode under way.
    bool dec_open_ = false;
    bool dec_ok_ = false;
    AirRxItem dec_item_;
    int dec_buffer_ = 0;
    int dec_block_ = 0;
    int dec_stream_ = 0;
    std::string failure_;
};
