/*
 * Routes an exported GPIO to one of two stores: numbers on the bank go to the bank's own lines, so
 * the driver and this view share them, while the others live in the maps here. Export has to come
 * first, since direction and value calls return -1 for a line not in exported_. A line must then
 * be made an output before SetValue accepts it.
 */
#include "sim_gpio_sysfs.h"

// The sysfs lock guards this view's own tables only; the bank's lines are reached after it
// is released, so the two locks are never held together.

void SimGpioSysfs::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    exported_.clear();
    output_.clear();
    level_.clear();
}

int SimGpioSysfs::Export(int gpio) {
    std::lock_guard<std::mutex> g(lock_);
    // Numbers run from 0 to 127, so the lines kept here are 0 to 95.
    if (gpio < 0 || gpio > 127 || exported_.count(gpio)) {
        return -1;
    }
    exported_.insert(gpio);
    return 0;
}

bool SimGpioSysfs::Exported(int gpio) {
    std::lock_guard<std::mutex> g(lock_);
    return exported_.count(gpio) != 0;
}

int SimGpioSysfs::SetDirection(int gpio, bool output) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!exported_.count(gpio)) {
            return -1;
        }
        if (!OnBank(gpio)) {
            output_[gpio] = output;
            return 0;
        }
    }
    bank_.SetLineOutput(gpio - GpioBank3::kFirstGpio, output);
    return 0;
}

int SimGpioSysfs::Direction(int gpio, bool* output) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!exported_.count(gpio)) {
            return -1;
        }
        // A line whose direction was never set reads as an input: the map's operator[] inserts
        // false.
        if (!OnBank(gpio)) {
            *output = output_[gpio];
            return 0;
        }
    }
    *output = bank_.LineIsOutput(gpio - GpioBank3::kFirstGpio);
    return 0;
}

int SimGpioSysfs::SetValue(int gpio, int level) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!exported_.count(gpio)) {
            return -1;
        }
        if (!OnBank(gpio)) {
            if (!output_[gpio]) {
                return -1;
            }
            level_[gpio] = level ? 1 : 0;
            return 0;
        }
    }
    // The bank's lock spans the direction check and the write, so no other holder of it can turn
    // the line to input in between.
    std::lock_guard<std::recursive_mutex> b(bank_.Lock());
    int line = gpio - GpioBank3::kFirstGpio;
    if (!bank_.LineIsOutput(line)) {
        return -1;
    }
    bank_.SetLineLevel(line, level);
    return 0;
}

int SimGpioSysfs::Value(int gpio, int* level) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!exported_.count(gpio)) {
            return -1;
        }
        if (!OnBank(gpio)) {
            *level = level_[gpio];
            return 0;
        }
    }
    *level = bank_.LineLevel(gpio - GpioBank3::kFirstGpio);
    return 0;
}
