// config/shell_cmd.conf (the gateway) and config/shell_cmd_dev.conf (a device node): command
// lines run through the shell.
#include <stdio.h>

#include <string>

#include "device_rrc.h"
#include "gateway_rrc.h"
#include "mw_conf_line.h"
#include "mw_hooks.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "rrc_print.h"

void GatewayRrc::read_config__shell_command() {
    const std::string path = std::string(gExecPath) + "config/shell_cmd.conf";
    read_config__shell_command(path.c_str());
}

// Lines holding '#' are comments. Each other line runs as one command line, however long: its
// tail never runs as a command of its own.
void rrc_run_shell_command_file(const char* path) {
    FILE* fp = mw_conf_open(path);
    if (fp == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s fopen error\n", path);
        return;
    }
    MwConfLineReader reader(fp, path);
    std::string line;
    while (reader.Next(&line)) {
        mw_printf("CMD] %s", line.c_str());
        MwShell::InputCommandProc(line.c_str());
    }
    fclose(fp);
}

void GatewayRrc::read_config__shell_command(const char* path) {
    rrc_run_shell_command_file(path);
}

void DeviceRrc::read_config__shell_command() {
    const std::string path = std::string(gExecPath) + "config/shell_cmd_dev.conf";
    rrc_run_shell_command_file(path.c_str());
}
