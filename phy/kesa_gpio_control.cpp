/*
 * Drives the board's GPIO lines with shell commands on sysfs, and on the TestDevice also drives
 * the I2C expander, to bring up and power cycle the modem chip. gpio_init_setting exports the
 * lines and sets their first levels; init_kesa_chip later repeats the power cycle on lines already
 * set up. The board kind in g_product_name picks the sequence, and kinds other than Gateway and
 * TestDevice are left alone. The expander steps need the bus opened by i2c_init.
 */
#include "kesa_gpio_control.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "board_identity.h"
#include "gpio_qspi.h"
#include "hal_shell.h"
#include "kesa_i2c.h"
#include "qphy_cm_drv.h"

#include <initializer_list>

namespace {

// The exit status is dropped: the export command also ends non-zero when the line is already
// exported, which is normal.
void run(const char* command) {
    hal_system(command);
}

struct Level {
    int gpio;
    int level;
};

void set_levels(const Level* levels, size_t n) {
    for (size_t i = 0; i < n; i++) {
        kesa_gpio_set_value(levels[i].gpio, levels[i].level);
    }
}

// GPIO 96 an output unless it already is one.
void make_96_output() {
    kesa_gpio_export(96);
    // Writing "out" to a sysfs direction file also drives the line low, so a line that is already
    // an output is skipped to keep its level.
    if (!is_gpio_check("cat /sys/class/gpio/gpio96/direction", "out")) {
        kesa_gpio_direction_out(96);
    }
}

void gateway_init_setting() {
    // Comes first so that a chip still powered from an earlier run is switched off before the
    // other lines change.
    check_rtc_on_off();
    for (int gpio : {110, 111, 112, 113, 114}) {
        kesa_gpio_setup(gpio);
    }
    kesa_gpio_set_value(114, 0);
    kesa_gpio_setup(115);
    kesa_gpio_set_value(115, 1);
    make_96_output();
    for (int gpio : {97, 98, 29, 7, 117, 4, 116, 5, 12, 13}) {
        kesa_gpio_setup(gpio);
    }
    // Applied in table order: GPIO 96, the chip's power line, goes high last, once the other lines
    // have their levels.
    static const Level kLevels[] = {{4, 1},  {117, 0}, {5, 1},  {116, 0}, {13, 1}, {12, 0},
                                    {29, 0}, {7, 0},   {98, 0}, {97, 0},  {96, 1}};
    set_levels(kLevels, sizeof kLevels / sizeof kLevels[0]);
}

void testdevice_init_setting() {
    check_rtc_on_off();
    for (int gpio = 110; gpio <= 117; gpio++) {
        kesa_gpio_setup(gpio);
    }
    kesa_gpio_setup(97);
    kesa_gpio_set_value(97, 0);
    kesa_gpio_setup(96);
    kesa_gpio_set_value(96, 1);
    kesa_gpio_setup(7);
    kesa_gpio_set_value(7, 0);
    i2c_gpio_pwr(0);
    i2c_gpio_en_spi(0);
    i2c_gpio_wake(0);
    // Power stays low for this delay before it is raised again, with the SPI enable and wake bits
    // already low.
    Delay(1000000);
    i2c_gpio_pwr(1);
    puts("RTC_PWR: ON \r");
    fflush(stdout);
}

}  // namespace

void kesa_gpio_export(int gpio) {
    char cmd[128];
    snprintf(cmd, sizeof cmd,
             "test ! -e /sys/class/gpio/gpio%d/value && echo %d > /sys/class/gpio/export", gpio,
             gpio);
    run(cmd);
}

void kesa_gpio_direction_out(int gpio) {
    char cmd[96];
    snprintf(cmd, sizeof cmd, "echo out > /sys/class/gpio/gpio%d/direction", gpio);
    run(cmd);
}

// Any non-zero level is written as 1. The line must already be exported as an output.
void kesa_gpio_set_value(int gpio, int level) {
    char cmd[96];
    snprintf(cmd, sizeof cmd, "echo %d > /sys/class/gpio/gpio%d/value", level ? 1 : 0, gpio);
    run(cmd);
}

void kesa_gpio_setup(int gpio) {
    kesa_gpio_export(gpio);
    kesa_gpio_direction_out(gpio);
}

// Compares only the last line read, and only its beginning, so "out" matches "out" followed by a
// newline. No output, or a command that cannot be started, gives 0.
int is_gpio_check(const char* command, const char* expected) {
    FILE* p = hal_popen(command, "r");
    if (!p) {
        return 0;
    }
    char line[32];
    char last[32] = "";
    bool any = false;
    while (fgets(line, sizeof line, p)) {
        memcpy(last, line, sizeof last);
        any = true;
    }
    hal_pclose(p);
    return any && strncmp(last, expected, strlen(expected)) == 0 ? 1 : 0;
}

// Without output, as when GPIO 96 is not exported, the level stays 0 and nothing is changed. A
// high line is pulled low and held for the delay, so that raising it later is a real power-on.
void check_rtc_on_off() {
    FILE* p = hal_popen("cat /sys/class/gpio/gpio96/value", "r");
    if (!p) {
        make_96_output();
        return;
    }
    char line[32];
    int level = 0;
    while (fgets(line, sizeof line, p)) {
        level = atoi(line);
    }
    hal_pclose(p);
    if (level == 1) {
        kesa_gpio_set_value(96, 0);
        Delay(10000000);
    }
}

void gpio_init_setting() {
    if (g_product_name == QPHY_BOARD_GATEWAY) {
        gateway_init_setting();
    } else if (g_product_name == QPHY_BOARD_TESTDEVICE) {
        testdevice_init_setting();
    }
}

void init_kesa_chip() {
    if (g_product_name == QPHY_BOARD_GATEWAY) {
        // Here GPIO 96 goes low among the other levels and is raised only after the delay, which
        // makes this a full power cycle.
        static const Level kLevels[] = {{4, 1},  {117, 0}, {5, 1},  {116, 0}, {13, 1}, {12, 0},
                                        {29, 0}, {7, 0},   {96, 0}, {98, 0},  {97, 0}};
        set_levels(kLevels, sizeof kLevels / sizeof kLevels[0]);
        Delay(1000000);
        kesa_gpio_set_value(96, 1);
    } else if (g_product_name == QPHY_BOARD_TESTDEVICE) {
        i2c_gpio_pwr(0);
        i2c_gpio_en_spi(0);
        i2c_gpio_wake(0);
        Delay(1000000);
        i2c_gpio_pwr(1);
    }
}

void gpio_set_en_spi(int on) {
    if (g_product_name == QPHY_BOARD_TESTDEVICE) {
        i2c_gpio_en_spi(on);
    } else if (g_product_name == QPHY_BOARD_GATEWAY) {
        kesa_gpio_set_value(98, on == 1 ? 1 : 0);
    }
    printf("EN_SPI_EXT: %s \r\n", on == 1 ? "ON" : "OFF");
    fflush(stdout);
}

void kesa_modem_power_off() {
    // Register reads, writes, bursts and list runs take this mutex too, so they finish before the
    // line drops or wait until the command has returned.
    MwLockGuard g(g_qspi_mutex);
    kesa_gpio_set_value(96, 0);
}
