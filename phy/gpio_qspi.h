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

// The pin layout for a board kind and hardware version; -1 when the layout is left as the
// module was loaded (Device and Module boards).
int gpio_qspi_layout_for(int product, int hw_version);
