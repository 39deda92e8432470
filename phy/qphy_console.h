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
// One character to the transmit register, without flow control.
void xputch(char c);
// 1 when a received character waits in the chip UART, else 0.
int32_t xiskey();
// The received character in waiting (0 when none waits).
int32_t xgetchar();
// Drains the received characters, then waits while the UART reports bit 2 of its status
// (bounded by the register poll limit): 0, or -1 at the limit.
int Xuart_clr();
// Formats into a 512-byte buffer and sends it when the FIFO has room; returns the length.
int32_t Xprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
