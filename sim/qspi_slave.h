// The modem chip's QSPI slave port: decodes the bank's line changes into frames (one
// command nibble, three address nibbles, eight data nibbles) and, in a read frame's data
// phase, puts the value's nibbles on the data lines. Frames that do not have the exact
// shape are dropped and counted. Lines the host has made inputs float: select and data lines
// read high, the clock low.
#pragma once

#include <stdint.h>

#include <functional>

#include "qspi_wiring.h"

class QspiSlave {
public:
    using ReadFn = std::function<uint32_t(uint32_t addr)>;
    using WriteFn = std::function<void(uint32_t addr, uint32_t value)>;
    using DriveFn = std::function<void(uint32_t mask, uint32_t value)>;

    QspiSlave(ReadFn read, WriteFn write, DriveFn drive);

    // Which layout the chip is wired with on the board (-1: not wired).
    void SetWiring(int layout);
    int Wiring() const { return layout_; }

    // A change of the pins; out and dir as in the bank's registers.
    void OnPins(uint32_t out, uint32_t dir, bool powered);
    void Reset();

    uint32_t FramesWritten() const { return frames_written_; }
    uint32_t FramesRead() const { return frames_read_; }
    uint32_t FramesDropped() const { return frames_dropped_; }

private:
    void EndFrame();
    void Release();

    ReadFn read_;
    WriteFn write_;
    DriveFn drive_;
    int layout_ = 2;
    bool in_frame_ = false;
    bool clk_high_ = false;
    int edges_ = 0;
    uint32_t nibbles_[12] = {};
    bool reading_ = false;
    uint32_t read_value_ = 0;
    uint32_t frames_written_ = 0;
    uint32_t frames_read_ = 0;
    uint32_t frames_dropped_ = 0;
};
