// Board and modem bring-up at start-up: the host's register window, the board identity, the
// kernel modules, the GPIO lines, the driver and the modem chip.
#pragma once

#include <stdint.h>

// Physical address and size of the host's register window.
#define GW_CPU_WINDOW_ADDR 0x50000000u
#define GW_CPU_WINDOW_SIZE 4096u

// One word of the window's set-up: byte offset and value.
struct cpu_init_word_t {
    uint32_t offset;
    uint32_t value;
};
// The words cpu_init writes, in order.
extern const cpu_init_word_t g_cpu_init_words[15];

void vorel_system_init();
// Maps the register window and writes its words; 0, or -1 (with a line) when the window
// cannot be mapped.
int cpu_init();
// Maps length bytes of physical memory at addr into *out (nullptr on failure).
void mmap_init(volatile uint32_t** out, uint32_t addr, uint32_t length);
// Board identity and kernel modules (ends the process on a missing module file).
void kesa_board_init();
void kesa_board_release();
// 1 when the last output line of command begins with expected, else 0.
int check_popen_result(const char* command, const char* expected);
