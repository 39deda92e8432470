// config/shell_cmd_dev.conf: a device node's command lines run through the shell.
#include <string>

#include "device_rrc.h"
#include "mw_hooks.h"

void DeviceRrc::read_config__shell_command() {
    const std::string path = std::string(gExecPath) + "config/shell_cmd_dev.conf";
    rrc_run_shell_command_file(path.c_str());
}
