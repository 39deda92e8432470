// The PHY's console shell commands: register access ("r", "w", "offset") and the PHY settings
// ("gt", "gr", "rat", "srt", "dump", "te", "vatten", "mi", "quit", ...).
#pragma once

#include <stdint.h>

class MwTask;

enum PhyCommandId {
    PHY_CMD_SHOW = 0,
    PHY_CMD_QUIT = 1,
    PHY_CMD_GT = 16,
    PHY_CMD_GR = 17,
    PHY_CMD_RAT = 18,
    PHY_CMD_SRT = 19,
    PHY_CMD_DUMP = 21,
    PHY_CMD_TE = 22,
    PHY_CMD_VATTEN = 23,
    PHY_CMD_MI = 24,
    PHY_CMD_DIST = 256,
};

// Registers the commands with the shell (the task's commands through its OnCommand).
void phy_shell_register(MwTask* task);
// Runs a task command; -1 for an unknown id.
int phy_shell_command(int commandId, int argc, char** argv);

// Register commands. Addresses are byte addresses of the chip's 32-bit registers: register
// (addr_offset + addr) / 4 is read or written.
void phy_cmd_read(void* obj, int argc, char** argv);
void phy_cmd_write(void* obj, int argc, char** argv);
void phy_cmd_offset(void* obj, int argc, char** argv);
uint32_t& phy_addr_offset();

// What "quit" and "mi" run: the modem chip's power-off (by default GPIO 96 set low through the
// board's shell seam; nullptr puts that back) and the modem initialisation (start-up sets it).
void phy_shell_set_power_off(void (*power_off)());
void phy_shell_set_modem_init(void (*modem_init)());
// How "quit" ends the process (tests replace it).
void phy_shell_set_exit(void (*exit_fn)(int));
