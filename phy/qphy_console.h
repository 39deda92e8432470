// The modem chip's UART as a text console.
#pragma once

#include <stdint.h>

// 1: console output waits for room in the chip's transmit FIFO.
extern int32_t xprint_mode;

// The divisor of the 130 MHz UART clock for a baud rate, rounded to the nearest integer.
int32_t xuart_divisor(int32_t baud_rate);
void Xuart_init(int32_t baud_rate);
// Writes each character to the transmit register; returns the count.
int32_t xputs(const char* text);
// Formats into a 512-byte buffer and sends it when the FIFO has room; returns the length.
int32_t Xprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
