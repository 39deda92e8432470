// Board control: the host's GPIO lines through sysfs shell commands, the modem chip's
// power cycling and its external-SPI enable.
#pragma once

#include <stdint.h>

// Shell steps of one line: export when not yet exported, direction out, level 0 or 1.
void kesa_gpio_export(int gpio);
void kesa_gpio_direction_out(int gpio);
void kesa_gpio_set_value(int gpio, int level);
// Export followed by direction out.
void kesa_gpio_setup(int gpio);

// 1 when the command's last output line begins with expected, else 0.
int is_gpio_check(const char* command, const char* expected);
void check_rtc_on_off();
void gpio_init_setting();
void init_kesa_chip();
void gpio_set_en_spi(int on);
// The chip's power line (GPIO 96) low with no bus frame in flight: a frame writes the bank's
// data-out back from the value it read, which would power the chip on again.
void kesa_modem_power_off();
