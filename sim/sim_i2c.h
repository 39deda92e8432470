// The stand-in board's I2C bus 1: the GPIO expander at 0x20 (input port 0, output port 1,
// polarity 2, configuration 3) and the real-time clock at 0x51 (16 byte registers).
#pragma once

#include <stdint.h>

#include <functional>
#include <mutex>
#include <vector>

class SimI2cBus {
public:
    static constexpr int kExpander = 0x20;
    static constexpr int kClock = 0x51;

    // Called with the expander's output port after every write of it.
    using ExpanderListener = std::function<void(uint8_t out)>;

    void Reset();
    void SetExpanderListener(ExpanderListener listener);
    // Levels of the expander's input lines (bits set to input by the configuration).
    void SetExpanderInputs(uint8_t inputs);

    // 0, or -1 for an address outside 7 bits.
    int Select(int addr);
    // Bytes moved, or -1 when no device answers the selected address.
    int Write(const uint8_t* buf, size_t n);
    int Read(uint8_t* buf, size_t n);

    uint8_t ExpanderReg(int reg);
    uint8_t ClockReg(int reg);
    // (address, register, value) of every register write, in order.
    struct RegWrite {
        int addr;
        int reg;
        uint8_t value;
    };
    std::vector<RegWrite> Writes();

private:
    uint8_t ReadReg(int reg);
    void WriteReg(int reg, uint8_t value);

    std::mutex lock_;
    int selected_ = -1;
    uint8_t pointer_ = 0;
    uint8_t expander_[4] = {0, 0xFF, 0, 0xFF};
    uint8_t inputs_ = 0;
    uint8_t clock_[16] = {};
    ExpanderListener listener_;
    std::vector<RegWrite> writes_;
};
