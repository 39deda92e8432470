// The TestDevice's I2C bus (/dev/i2c-1): a GPIO expander at 0x20 and a real-time clock at
// 0x51.
#pragma once

#include <stdint.h>

#define KESA_I2C_DEV "/dev/i2c-1"
#define KESA_I2C_EXPANDER 0x20
#define KESA_I2C_RTC 0x51

extern int fd_;
extern int fd_tp;

void i2c_init();
void i2c_release();
void i2c_set_address(int addr);
// The register's byte; 0 when the transfer failed.
uint8_t i2c_read(uint8_t reg);
void i2c_write(uint8_t reg, uint8_t value);
void i2c_gpio_out(uint8_t value);
void i2c_gpio_wake(int v);
void i2c_gpio_pwr(int v);
void i2c_gpio_en_spi(int v);
void i2c_gpio_rst(int v);
// The level of the external-switch input (GPIO 6): 0 or 1, or -1 when it cannot be read.
int get_ext_sw();
