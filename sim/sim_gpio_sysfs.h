// The sysfs GPIO view of the stand-in board: exported lines with their direction and
// level. GPIO 96 to 127 are the lines of bank 3 (the same registers the driver writes);
// other lines keep their state here.
#pragma once

#include <map>
#include <mutex>
#include <set>

#include "gpio_bank.h"

class SimGpioSysfs {
public:
    explicit SimGpioSysfs(GpioBank3& bank) : bank_(bank) {}

    void Reset();
    // 0, or -1 when already exported.
    int Export(int gpio);
    bool Exported(int gpio);
    // 0, or -1 when the line is not exported.
    int SetDirection(int gpio, bool output);
    int Direction(int gpio, bool* output);
    // 0, or -1 when not exported or an input.
    int SetValue(int gpio, int level);
    int Value(int gpio, int* level);

private:
    static bool OnBank(int gpio) { return gpio >= 96 && gpio <= 127; }

    std::mutex lock_;
    GpioBank3& bank_;
    std::set<int> exported_;
    std::map<int, bool> output_;
    std::map<int, int> level_;
};
