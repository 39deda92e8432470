#include "qspi_slave.h"

#include <utility>

QspiSlave::QspiSlave(ReadFn read, WriteFn write, DriveFn drive)
    : read_(std::move(read)), write_(std::move(write)), drive_(std::move(drive)) {}

void QspiSlave::SetWiring(int layout) {
    Reset();
    layout_ = layout;
}

void QspiSlave::Reset() {
    Release();
    in_frame_ = false;
    clk_high_ = false;
    edges_ = 0;
    reading_ = false;
}

void QspiSlave::Release() {
    drive_(0, 0);
}

void QspiSlave::EndFrame() {
    if (!reading_ && edges_ == 12 && (nibbles_[0] & 0x8u) == 0) {
        uint32_t addr =
            ((nibbles_[0] & 3u) << 12) | (nibbles_[1] << 8) | (nibbles_[2] << 4) | nibbles_[3];
        uint32_t value = 0;
        for (int i = 4; i < 12; i++) {
            value = (value << 4) | nibbles_[i];
        }
        write_(addr, value);
        frames_written_++;
    } else if (reading_ && edges_ == 12) {
        frames_read_++;
    } else if (edges_ != 0) {
        frames_dropped_++;
    }
    Release();
    in_frame_ = false;
    reading_ = false;
    edges_ = 0;
}

void QspiSlave::OnPins(uint32_t out, uint32_t dir, bool powered) {
    const QspiWiring* w = qspi_wiring(layout_);
    if (!w || !powered) {
        if (in_frame_) {
            Reset();
        }
        return;
    }
    // An input line floats; the chip reads it as high on select and low on clock.
    uint32_t cs_bit = 1u << w->cs_line;
    uint32_t clk_bit = 1u << w->clk_line;
    bool cs_low = (dir & cs_bit) == 0 && (out & cs_bit) == 0;
    bool clk_high = (dir & clk_bit) == 0 && (out & clk_bit) != 0;

    if (!cs_low) {
        if (in_frame_) {
            EndFrame();
        }
        clk_high_ = clk_high;
        return;
    }
    if (!in_frame_) {
        in_frame_ = true;
        edges_ = 0;
        reading_ = false;
    }
    bool rising = clk_high && !clk_high_;
    clk_high_ = clk_high;
    if (!rising) {
        return;
    }
    if (reading_) {
        // Data phase: each rising edge moves on to the next nibble of the value.
        edges_++;
        if (edges_ < 12) {
            drive_(w->DataMask(), w->NibbleToLines(read_value_ >> (4 * (11 - edges_))));
        } else {
            Release();
        }
        return;
    }
    if (edges_ >= 12) {
        edges_++;  // too many nibbles: the frame is dropped at its end
        return;
    }
    // Data lines the host has left as inputs float: the chip reads them high.
    nibbles_[edges_++] = w->LinesToNibble((out & ~dir) | (dir & w->DataMask()));
    if (edges_ == 4 && (nibbles_[0] & 0x8u) != 0) {
        uint32_t addr =
            ((nibbles_[0] & 3u) << 12) | (nibbles_[1] << 8) | (nibbles_[2] << 4) | nibbles_[3];
        reading_ = true;
        read_value_ = read_(addr);
        drive_(w->DataMask(), w->NibbleToLines(read_value_ >> 28));
    }
}
