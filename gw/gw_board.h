// What start-up needs of the board: shell commands, physical memory, and the board and
// modem-chip access of the PHY (GPIO lines, driver, chip words, UART, i2c). On this machine
// every call reaches the stand-in board through the platform seam.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A board shell command: its result (0 success).
int gw_board_system(const char* command);
// A board command's output, line by line; null when the command cannot run.
void* gw_board_popen(const char* command);
char* gw_board_gets(void* pipe, char* line, int size);
void gw_board_pclose(void* pipe);
// Physical memory mapped shared read/write; null when it cannot be mapped.
void* gw_board_map_physical(uint32_t addr, uint32_t length);

void gw_board_gpio_init();
// Opens the driver; ends the process with 1 when its version is not 6.
void gw_board_qspi_init();
void gw_board_init_chip();
// Waits for modem register 0 to read 0x99999999.
void gw_board_wait_chip_ready();
void gw_board_set_en_spi(int on);
// Waits for a known chip version word, printing every other word read.
void gw_board_wait_chip_version();
void gw_board_uart_init(int baud);
void gw_board_i2c_init();
void gw_board_i2c_release();
// The chip's version word (QSPI word 0) and the driver's interface version.
uint32_t gw_chip_version_word();
int gw_driver_version();
// The modem chip's power line (GPIO 96) low.
void gw_board_power_off();

// How long each chip wait at start-up lasts before it gives up (ms); returns the previous.
long gw_set_chip_wait_ms(long ms);

// 1 for a chip version word start-up accepts.
int is_known_chip_version(uint32_t word);
