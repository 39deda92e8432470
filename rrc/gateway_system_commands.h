// Console commands of the gateway system configuration: "show_sys" and "wr_conf".
#pragma once

// Registers both commands with the console shell; 0, or -1 when one cannot be registered.
int register_gateway_system_commands();

// The handlers, as the shell calls them (argv holds the words after the command's name).
void t_show_sys_cmd(void* object, int argc, char** argv);
void t_wr_conf_cmd(void* object, int argc, char** argv);
