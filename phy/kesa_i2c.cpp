/*
 * Talks to the expander and the clock over one I2C descriptor, and reads the external switch
 * through sysfs. i2c_init must open fd_ before the other bus calls. The selected address stays in
 * force on the descriptor, so i2c_read and i2c_write reach whichever chip i2c_set_address chose
 * last.
 */
#include "kesa_i2c.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "hal_device.h"
#include "hal_shell.h"

int fd_ = -1;
int fd_tp = -1;

namespace {

// The I2C_SLAVE request of the i2c-dev interface.
constexpr unsigned long kI2cSlave = 0x0703;
constexpr char kExtSwitch[] = "/sys/class/gpio/gpio6/value";

// Replaces one bit of the expander's input port and writes the result to its output port.
void expander_bit(int bit, int v) {
    i2c_set_address(KESA_I2C_EXPANDER);
    uint8_t cur = i2c_read(0);
    // Only the lowest bit of v counts. With bit 1 and v 1, a port value of 0x04 becomes 0x06; the
    // other bits keep the levels just read.
    cur = static_cast<uint8_t>((cur & ~(1u << bit)) | ((static_cast<unsigned>(v) & 1u) << bit));
    i2c_write(1, cur);
}

}  // namespace

void i2c_init() {
    fd_ = hal_open(KESA_I2C_DEV, O_RDWR);
    i2c_set_address(KESA_I2C_EXPANDER);
    // 0x30 sets bits 4 and 5 and leaves 0 in bits 0 to 3, the ones expander_bit drives.
    i2c_write(3, 0x30);
    i2c_set_address(KESA_I2C_RTC);
    i2c_write(0, 0);
    i2c_write(1, 0);
    // A probe: if the file cannot be opened, GPIO 6 is exported as an input and tried again.
    // get_ext_sw opens its own descriptor.
    fd_tp = hal_open(kExtSwitch, O_RDONLY);
    if (fd_tp < 0) {
        hal_system("echo 6 > /sys/class/gpio/export");
        hal_system("echo in > /sys/class/gpio/gpio6/direction");
        fd_tp = hal_open(kExtSwitch, O_RDONLY);
    }
    if (fd_tp >= 0) {
        hal_close(fd_tp);
    }
}

void i2c_release() {
    if (fd_ >= 0) {
        hal_close(fd_);
        fd_ = -1;
    }
}

void i2c_set_address(int addr) {
    if (hal_ioctl(fd_, kI2cSlave, static_cast<uintptr_t>(addr & 0x7F)) < 0) {
        printf("ioctl error: %s\n", strerror(errno));
        fflush(stdout);
    }
}

uint8_t i2c_read(uint8_t reg) {
    uint8_t value = 0;
    // The register number goes out first, then a separate one-byte read fetches its value.
    hal_write(fd_, &reg, 1);
    if (hal_read(fd_, &value, 1) != 1) {
        value = 0;
    }
    return value;
}

void i2c_write(uint8_t reg, uint8_t value) {
    uint8_t buf[2] = {reg, value};
    hal_write(fd_, buf, 2);
}

void i2c_gpio_out(uint8_t value) {
    i2c_set_address(KESA_I2C_EXPANDER);
    i2c_write(1, value);
}

void i2c_gpio_wake(int v) {
    expander_bit(0, v);
}

void i2c_gpio_pwr(int v) {
    expander_bit(1, v);
}

void i2c_gpio_en_spi(int v) {
    expander_bit(2, v);
}

void i2c_gpio_rst(int v) {
    expander_bit(3, v);
}

int get_ext_sw() {
    // Opened afresh for each call, so the read starts at the beginning of the file and returns the
    // current level.
    int fd = hal_open(kExtSwitch, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    char c = 0;
    ssize_t n = hal_read(fd, &c, 1);
    hal_close(fd);
    if (n != 1 || (c != '0' && c != '1')) {
        return -1;
    }
    return c - '0';
}
