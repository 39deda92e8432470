#include "gw_board.h"

#include <stdio.h>

#include "gw_exit.h"

namespace {
const uint32_t kChipVersions[] = {0x20180617, 0x20181203, 0x20181207, 0x20181224,
                                  0x20181226, 0x20190109, 0x20190130, 0x20190219};
}

int is_known_chip_version(uint32_t word) {
    for (uint32_t v : kChipVersions) {
        if (v == word)
            return 1;
    }
    return 0;
}

#if __has_include("qphy_cm_drv.h") && __has_include("hal.h")
#error "board access wiring pending"
#else

// Board access is not in the build: every step says so and fails.
namespace {
void absent(const char* what) {
    printf("\033[1;31m%s] board access not in the build\033[0m\n", what);
    fflush(stdout);
}
}  // namespace

int gw_board_present() {
    return 0;
}
int gw_board_system(const char* command) {
    absent(command);
    return -1;
}
void* gw_board_popen(const char* command) {
    absent(command);
    return nullptr;
}
char* gw_board_gets(void*, char*, int) {
    return nullptr;
}
void gw_board_pclose(void*) {}
void* gw_board_map_physical(uint32_t, uint32_t) {
    absent("mmap_init");
    return nullptr;
}
void gw_board_gpio_init() {
    absent("gpio_init_setting");
}
void gw_board_qspi_init() {
    absent("gpio_qspi_init");
    printf("QSPI version error!! (version:%d)\r\n", -1);
    gw_exit(1);
}
void gw_board_init_chip() {
    absent("init_kesa_chip");
}
void gw_board_wait_chip_ready() {}
void gw_board_set_en_spi(int) {}
void gw_board_wait_chip_version() {}
void gw_board_uart_init(int) {}
void gw_board_i2c_init() {
    absent("i2c_init");
}
void gw_board_i2c_release() {}
uint32_t gw_chip_version_word() {
    return 0;
}
int gw_driver_version() {
    return -1;
}
void gw_board_power_off() {
    absent("power off");
}

#endif
