/*
 * Maps and programs the host register window, checks and loads the two kernel modules, then starts
 * the modem chip. vorel_system_init runs the steps in a fixed order: the board step reads the
 * product name that later decides on I2C, and loads the modules before the GPIO, QSPI and chip
 * calls. Shell commands go through the gw_board layer, and their last output line answers whether
 * a file or module is present. A missing module file ends the process, while a failed insmod or
 * mknod is only reported.
 */
#include "vorel_system_init.h"

#include <stdio.h>
#include <string.h>

#include "board_info.h"
#include "gw_board.h"
#include "gw_exit.h"
#include "stand_in_board.h"

const cpu_init_word_t g_cpu_init_words[15] = {
    {0x050, 0x00000010},
    // two sets of seven chip-select words of the external-memory controller
    {0x0C0, 0x00001000},
    {0x0C4, 0x00101001},
    {0x0C8, 0x00000000},
    {0x0CC, 0x0F010F12},
    {0x0D0, 0x010F1010},
    {0x0D4, 0x80000000},
    {0x0D8, 0x00000F42},
    {0x0F0, 0x00001000},
    {0x0F4, 0x00050801},
    {0x0F8, 0x00000000},
    {0x0FC, 0x04010712},
    {0x100, 0x01070508},
    {0x104, 0x80000000},
    {0x108, 0x00000F44},
};

namespace {

// The window stays mapped for the life of the program.
volatile uint32_t* g_cpu_window = nullptr;

// Runs a board command and reports a failure; the caller goes on either way.
void run_checked(const char* command) {
    int rc = gw_board_system(command);
    if (rc != 0)
        printf("\033[1;31m%s failed (%d)\033[0m\r\n", command, rc);
}

void load_module(const char* lsmod, const char* name, const char* insmod, const char* mknod) {
    // Loading depends on the module list, so a restart with the module still loaded runs neither
    // insmod nor mknod.
    if (check_popen_result(lsmod, name) == 0) {
        run_checked(insmod);
        run_checked(mknod);
        printf(" %s\r\n %s\r\n", insmod, mknod);
    } else {
        printf("Already insmod %s\r\n", name);
    }
    fflush(stdout);
}

}  // namespace

void mmap_init(volatile uint32_t** out, uint32_t addr, uint32_t length) {
    *out = static_cast<volatile uint32_t*>(gw_board_map_physical(addr, length));
}

int cpu_init() {
    // The mapping is kept in g_cpu_window, so a repeated call maps nothing new but writes all the
    // words again.
    if (g_cpu_window == nullptr)
        mmap_init(&g_cpu_window, GW_CPU_WINDOW_ADDR, GW_CPU_WINDOW_SIZE);
    if (g_cpu_window == nullptr) {
        printf("\033[1;31m%s] register window 0x%08X not mapped\033[0m\n", __func__,
               GW_CPU_WINDOW_ADDR);
        fflush(stdout);
        return -1;
    }
    for (const cpu_init_word_t& w : g_cpu_init_words) {
        // Offsets are in bytes and the window is indexed in 32-bit words: 0x0C0 becomes index 48.
        g_cpu_window[w.offset / 4] = w.value;
    }
    return 0;
}

int check_popen_result(const char* command, const char* expected) {
    void* pipe = gw_board_popen(command);
    if (pipe == nullptr)
        return 0;
    char line[64];
    char last[64] = "";
    bool any = false;
    while (gw_board_gets(pipe, line, sizeof(line)) != nullptr) {
        // Each read overwrites the previous one, so only the last survives. A line longer than 63
        // characters arrives in pieces, and its final piece is what gets compared.
        memcpy(last, line, sizeof(last));
        any = true;
    }
    gw_board_pclose(pipe);
    if (!any)
        return 0;
    // Only the length of expected is compared, which lets the newline after the output pass.
    return strncmp(last, expected, strlen(expected)) == 0 ? 1 : 0;
}

void kesa_board_init() {
    read_board_info();
    show_board_info();
    // Uses the name and version, so it has to follow read_board_info.
    gw_configure_stand_in_board(g_product_name, g_hw_version);
    if (check_popen_result("ls /root/dev_kesa_int.ko", "/root/dev_kesa_int.ko") == 0) {
        printf("Not Found dev_kesa_int.ko\r\n");
        gw_exit(1);
    }
    if (check_popen_result("ls /root/pinwire.ko_v6", "/root/pinwire.ko_v6") == 0) {
        printf("Not Found pinwire.ko_v6\r\n");
        gw_exit(1);
    }
    load_module("lsmod | grep pinwire | awk '{print $1}'", "pinwire", "insmod /root/pinwire.ko_v6",
                "mknod /dev/gpio_qspi_dev c 241 0");
    load_module("lsmod | grep dev_kesa_int | awk '{print $1}'", "dev_kesa_int",
                "insmod /root/dev_kesa_int.ko", "mknod /dev/kesa_int_dev c 240 0");
    if (g_product_name == BOARD_TESTDEVICE)
        gw_board_i2c_init();
}

void kesa_board_release() {
    if (g_product_name == BOARD_TESTDEVICE)
        gw_board_i2c_release();
}

void vorel_system_init() {
    // The result is not used: without the window, start-up goes on after the printed line.
    cpu_init();
    kesa_board_init();
    gw_board_gpio_init();
    gw_board_qspi_init();
    gw_board_init_chip();
    gw_board_wait_chip_ready();
    gw_board_set_en_spi(1);
    gw_board_wait_chip_version();
    gw_board_uart_init(115200);
}
