/*
 * Ties console words to the gateway's configuration. Registration hands the shell each handler
 * together with the system database, which the handlers cast back from their object pointer. The
 * msg6 requests bypass that object and look up the RRC on each call, so they depend on what the
 * instance slot holds then.
 */
#include "gateway_system_commands.h"

#include <string.h>

#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mw_print.h"
#include "mw_shell.h"

void t_show_sys_cmd(void* object, int argc, char** argv) {
    (void)argc;
    (void)argv;
    static_cast<GatewaySystemDB*>(object)->Show();
}

void t_wr_conf_cmd(void* object, int argc, char** argv) {
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
        mw_printf("wr_conf file ex) wr_conf [msg6/sys]\n");
        return;
    }
    // Only the first three characters count, so "system" lands here too.
    if (strncmp(argv[0], "sys", 3) == 0) {
        // Writes the values in memory: after Read() with service_mode=1, the file says
        // num_sf_relay=0 whatever was read.
        static_cast<GatewaySystemDB*>(object)->write_system_config();
    } else if (strncmp(argv[0], "msg6", 4) == 0) {
        // The default connection configuration belongs to the RRC task.
        GatewayRrc* rrc = gateway_rrc_instance();
        if (rrc == nullptr)
            mw_printf(
                "\033[1;31mwr_conf] msg6: no default connection configuration loaded\n\033[0m");
        else
            rrc->write_msg6_config();
    }
}

void t_rd_conf_cmd(void*, int argc, char** argv) {
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
        mw_printf("rd_conf file ex) wr_conf [msg6]\n");
        return;
    }
    if (strncmp(argv[0], "msg6", 4) != 0)
        return;
    GatewayRrc* rrc = gateway_rrc_instance();
    if (rrc == nullptr) {
        mw_printf("\033[1;31mrd_conf] msg6: no default connection configuration loaded\n\033[0m");
        return;
    }
    if (rrc->read_msg6_config() == 0)
        mw_printf("read msg6 OK\n");
}

GatewayRrc* gateway_rrc_instance() {
    // An empty slot and an RRC of another type both give null, so callers need one test.
    return dynamic_cast<GatewayRrc*>(*Rrc::Instance());
}

int register_gateway_system_commands() {
    MwShell* shell = MwShell::Instance();
    int rc = shell->SetCommand(&gatewaySystemDB, t_show_sys_cmd, 0, "show_sys", "show db");
    // A failure does not stop the next registration, and no later success resets rc.
    if (shell->SetCommand(&gatewaySystemDB, t_wr_conf_cmd, 0, "wr_conf", "write conf") != 0) {
        rc = -1;
    }
    if (shell->SetCommand(&gatewaySystemDB, t_rd_conf_cmd, 0, "rd_conf", "read conf") != 0) {
        rc = -1;
    }
    return rc;
}
