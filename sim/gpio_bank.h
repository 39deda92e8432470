// Model of the host's GPIO bank 3 (GPIO 96 to 127 are its lines 0 to 31): the direction,
// data-in and data-out registers, with whatever else is written stored as written.
// A line whose direction bit is set is an input: it reads what the outside drives on it.
#pragma once

#include <stdint.h>

#include <functional>
#include <mutex>
#include <vector>

struct BankAccess {
    uint32_t offset;
    uint32_t value;
    bool write;
};

class GpioBank3 {
public:
    static constexpr uint32_t kBase = 0x481AE000u;
    static constexpr uint32_t kSize = 4096;
    static constexpr uint32_t kDirection = 0x134;
    static constexpr uint32_t kDataIn = 0x138;
    static constexpr uint32_t kDataOut = 0x13C;
    static constexpr int kFirstGpio = 96;

    // Called after every change of the data-out or direction register.
    using PinListener = std::function<void(uint32_t out, uint32_t dir)>;

    GpioBank3();

    uint32_t Read(uint32_t offset);
    void Write(uint32_t offset, uint32_t value);

    // Sets one line's output level or direction (the sysfs view of the same registers).
    void SetLineLevel(int line, int level);
    void SetLineOutput(int line, bool output);
    int LineLevel(int line);
    bool LineIsOutput(int line);

    // What the outside drives; it reaches data-in only on input lines.
    void SetExternalDrive(uint32_t mask, uint32_t value);
    void SetPinListener(PinListener listener);

    uint32_t Direction();
    uint32_t DataOut();

    void SetTrace(bool on);
    std::vector<BankAccess> Trace();
    void ClearTrace();
    void Reset();

    // The bank's lock; held over every register access and pin notification.
    std::recursive_mutex& Lock() { return lock_; }

private:
    void Notify();
    uint32_t ReadLocked(uint32_t offset);

    std::recursive_mutex lock_;
    std::vector<uint32_t> regs_;
    uint32_t ext_mask_ = 0;
    uint32_t ext_value_ = 0;
    PinListener listener_;
    bool trace_on_ = false;
    std::vector<BankAccess> trace_;
};
