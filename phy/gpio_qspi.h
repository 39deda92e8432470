// Device and register access of the modem chip through the pinwire character device.
// Every register access is one offset setting and one access, held together under the
// QSPI mutex, because the driver keeps one shared offset per direction.
#pragma once

#include <stdint.h>

#include "mw_mutex.h"

#define GPIO_QSPI_DEV "/dev/gpio_qspi_dev"
#define GPIO_QSPI_VERSION 6
#define GPIO_QSPI_LIST_SIZE 65536

extern MwMutex g_qspi_mutex;
// The driver's list buffer mapped into the process (unused after start-up; null if the
// mapping failed).
extern volatile uint8_t* phy_mem;

// Opens the device, checks its version (anything but 6 ends the process with exit code 1),
// maps the list buffer and sets the pin layout of the board.
void gpio_qspi_init();
void gpio_qspi_release();
int gpio_qspi_handle();

void gpio_qspi_write(int32_t reg, int32_t value);
// The word the driver stored; 0 when the access failed.
int32_t gpio_qspi_read(int32_t reg);
int32_t gpio_qspi_version();

// The unlocked steps of the pairs above.
void gpio_qspi_woffset(int32_t reg);
void gpio_qspi_write_single(int32_t value);
void gpio_qspi_roffset(int32_t reg);
int32_t gpio_qspi_read_single();

// Bursts of consecutive registers through the device's write and read: 0 or -1.
int gpio_qspi_write_burst(int32_t reg, const void* buf, int32_t bytes);
int gpio_qspi_read_burst(int32_t reg, void* buf, int32_t bytes);

// One entry of the driver's list buffer: a register write, or a read whose value the
// driver stores at a 32-bit user address.
struct QspiListEntry {
    uint32_t addr_word;  // bit 31 set: read; bits 13-0 the register
    uint32_t second;     // the value to write, or the address that receives the value read
};
#define GPIO_QSPI_LIST_READ 0x80000000u
#define GPIO_QSPI_LIST_MAX ((GPIO_QSPI_LIST_SIZE - 4) / 8)

QspiListEntry gpio_qspi_list_write(int32_t reg, uint32_t value);
// The target must lie in the low 4 GiB (always so on the board); else the entry is marked
// so that the run refuses it.
QspiListEntry gpio_qspi_list_read(int32_t reg, uint32_t* target);
// Runs the entries in one driver call through the mapped list buffer, under the QSPI
// mutex: 0, or -1 (no list buffer, too many or unaddressable entries, or the driver
// reported a failed store).
int gpio_qspi_list(const QspiListEntry* entries, int32_t count);

// The pin layout for a board kind and hardware version; -1 when the layout is left as the
// module was loaded (Device and Module boards).
int gpio_qspi_layout_for(int product, int hw_version);
