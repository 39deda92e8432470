/*
 * Models two register devices behind one selected address and one register pointer. Select picks
 * the device, the first byte of a Write sets the pointer, and further bytes written or read step
 * it on, so reading a register takes Select, a one-byte Write, then Read. Select leaves the
 * pointer alone.
 */
#include "sim_i2c.h"

void SimI2cBus::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    // With no device selected, Read and Write fail until Select is called. The listener is kept
    // and is not told of the reset.
    selected_ = -1;
    pointer_ = 0;
    expander_[0] = 0;
    expander_[1] = 0xFF;
    expander_[2] = 0;
    expander_[3] = 0xFF;
    inputs_ = 0;
    for (uint8_t& r : clock_) {
        r = 0;
    }
    writes_.clear();
}

void SimI2cBus::SetExpanderListener(ExpanderListener listener) {
    std::lock_guard<std::mutex> g(lock_);
    listener_ = std::move(listener);
}

void SimI2cBus::SetExpanderInputs(uint8_t inputs) {
    std::lock_guard<std::mutex> g(lock_);
    inputs_ = inputs;
}

int SimI2cBus::Select(int addr) {
    std::lock_guard<std::mutex> g(lock_);
    if (addr < 0 || addr > 0x7F) {
        return -1;
    }
    selected_ = addr;
    return 0;
}

uint8_t SimI2cBus::ReadReg(int reg) {
    if (selected_ == kExpander) {
        if ((reg & 3) == 0) {
            // Output lines read back their level, input lines what drives them.
            uint8_t config = expander_[3];
            // With output 0xF0, configuration 0x0F and inputs 0x05, the high half comes from the
            // output port and the low half from the inputs: 0xF5.
            return static_cast<uint8_t>((expander_[1] & ~config) | (inputs_ & config));
        }
        return expander_[reg & 3];
    }
    return clock_[reg & 15];
}

void SimI2cBus::WriteReg(int reg, uint8_t value) {
    // Logged before the register is masked or refused, so a write to the input port is listed
    // though it changes nothing.
    writes_.push_back({selected_, reg, value});
    if (selected_ == kExpander) {
        if ((reg & 3) != 0) {
            expander_[reg & 3] = value;
        }
        return;
    }
    clock_[reg & 15] = value;
}

int SimI2cBus::Write(const uint8_t* buf, size_t n) {
    ExpanderListener listener;
    uint8_t out = 0;
    bool notify = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (selected_ != kExpander && selected_ != kClock) {
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        pointer_ = buf[0];
        for (size_t i = 1; i < n; i++) {
            WriteReg(pointer_, buf[i]);
            notify = notify || (selected_ == kExpander && (pointer_ & 3) == 1);
            pointer_++;
        }
        listener = listener_;
        out = expander_[1];
    }
    // Called on a copy after the lock is released, so the listener may use the bus itself. Several
    // output port writes in one transfer give one call, with the last value.
    if (notify && listener) {
        listener(out);
    }
    return static_cast<int>(n);
}

int SimI2cBus::Read(uint8_t* buf, size_t n) {
    std::lock_guard<std::mutex> g(lock_);
    if (selected_ != kExpander && selected_ != kClock) {
        return -1;
    }
    for (size_t i = 0; i < n; i++) {
        buf[i] = ReadReg(pointer_++);
    }
    return static_cast<int>(n);
}

uint8_t SimI2cBus::ExpanderReg(int reg) {
    std::lock_guard<std::mutex> g(lock_);
    return expander_[reg & 3];
}

uint8_t SimI2cBus::ClockReg(int reg) {
    std::lock_guard<std::mutex> g(lock_);
    return clock_[reg & 15];
}

std::vector<SimI2cBus::RegWrite> SimI2cBus::Writes() {
    std::lock_guard<std::mutex> g(lock_);
    return writes_;
}
