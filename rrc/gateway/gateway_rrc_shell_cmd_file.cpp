// config/shell_cmd.conf: the gateway's command lines run through the shell.
#include <string>

#include "gateway_rrc.h"
#include "mw_hooks.h"

void GatewayRrc::read_config__shell_command() {
    const std::string path = std::string(gExecPath) + "config/shell_cmd.conf";
    read_config__shell_command(path.c_str());
}

void GatewayRrc::read_config__shell_command(const char* path) {
    rrc_run_shell_command_file(path);
}
