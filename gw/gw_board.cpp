/*
 * Carries start-up's requests to the hardware layer, mostly as thin calls, and adds the two
 * bounded waits of start-up. Each wait polls a chip word until it has an accepted value, or until
 * g_chip_wait_ms has passed, when chip_wait_failed ends the process with 1.
 */
#include "gw_board.h"

#include <stdio.h>

#include "gw_exit.h"

namespace {
// A chip whose word is not in this list holds start-up until the wait runs out, which then ends
// it.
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

#include <fcntl.h>
#include <time.h>

#include "board_info.h"
#include "gpio_qspi.h"
#include "hal_device.h"
#include "hal_mem.h"
#include "hal_shell.h"
#include "kesa_gpio_control.h"
#include "kesa_i2c.h"
#include "qphy_cm_drv.h"
#include "qphy_console.h"

namespace {

// The chip answers within a few reads; a chip that never does ends start-up after this long
// instead of holding it in a real-time busy loop for ever.
long g_chip_wait_ms = 10000;

// The monotonic clock does not jump when the date is set; 3 s and 250000000 ns give 3250.
long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

[[noreturn]] void chip_wait_failed(const char* what, uint32_t last) {
    printf("\n\033[1;31mvorel_system_init] %s: no answer in %ld ms (last 0x%08x)\033[0m\n", what,
           g_chip_wait_ms, last);
    gw_exit(1);
}

}  // namespace

// Each wait works out its deadline on entry, so a new limit counts for waits that begin later.
long gw_set_chip_wait_ms(long ms) {
    long old = g_chip_wait_ms;
    g_chip_wait_ms = ms;
    return old;
}

int gw_board_system(const char* command) {
    return hal_system(command);
}

void* gw_board_popen(const char* command) {
    return hal_popen(command, "r");
}

char* gw_board_gets(void* pipe, char* line, int size) {
    return fgets(line, size, static_cast<FILE*>(pipe));
}

void gw_board_pclose(void* pipe) {
    hal_pclose(static_cast<FILE*>(pipe));
}

void* gw_board_map_physical(uint32_t addr, uint32_t length) {
    int fd = hal_open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        perror("/dev/mem open");
        return nullptr;
    }
    void* p =
        hal_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(addr));
    // A mapping outlives the descriptor it was made from, so the descriptor is closed at once,
    // also after a failed mapping.
    hal_close(fd);
    return p == MAP_FAILED ? nullptr : p;
}

void gw_board_gpio_init() {
    gpio_init_setting();
}
void gw_board_qspi_init() {
    gpio_qspi_init();
}
void gw_board_init_chip() {
    init_kesa_chip();
}

void gw_board_wait_chip_ready() {
    long deadline = now_ms() + g_chip_wait_ms;
    uint32_t v = 0;
    while ((v = static_cast<uint32_t>(qphy_read_reg(0))) != 0x99999999u) {
        // The clock is looked at only after a wrong word, so at least one read is made even with a
        // limit of 0.
        if (now_ms() > deadline)
            chip_wait_failed("modem register 0", v);
    }
}

void gw_board_set_en_spi(int on) {
    gpio_set_en_spi(on);
}

void gw_board_wait_chip_version() {
    long deadline = now_ms() + g_chip_wait_ms;
    for (;;) {
        uint32_t v = static_cast<uint32_t>(gpio_qspi_read(0));
        if (is_known_chip_version(v))
            break;
        printf("%x ", v);
        if (now_ms() > deadline)
            chip_wait_failed("chip version word", v);
    }
    fflush(stdout);
}

void gw_board_uart_init(int baud) {
    Xuart_init(baud);
}
void gw_board_i2c_init() {
    i2c_init();
}
void gw_board_i2c_release() {
    i2c_release();
}
uint32_t gw_chip_version_word() {
    return static_cast<uint32_t>(gpio_qspi_read(0));
}
int gw_driver_version() {
    return gpio_qspi_version();
}

void gw_board_power_off() {
    // The board kind chooses the call, so g_product_name has to be set before this runs.
    if (g_product_name == BOARD_TESTDEVICE) {
        i2c_gpio_pwr(0);
    } else {
        kesa_modem_power_off();
    }
}
