// Console commands of the gateway's configuration files: "show_sys", "wr_conf" and "rd_conf".
#pragma once

class GatewayRrc;

// Registers the commands with the console shell; 0, or -1 when one cannot be registered.
int register_gateway_system_commands();

// The handlers, as the shell calls them (argv holds the words after the command's name).
void t_show_sys_cmd(void* object, int argc, char** argv);
void t_wr_conf_cmd(void* object, int argc, char** argv);
void t_rd_conf_cmd(void* object, int argc, char** argv);

// The gateway RRC in the RRC's instance slot, null when none is there.
GatewayRrc* gateway_rrc_instance();
