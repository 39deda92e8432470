/*
 * Joins the console to the program's stop and factory reset. Signals and the end of console input
 * both run the console line "quit", with gw_quit as the fallback, and the PHY's shell gets its
 * power-off and modem calls as hooks.
 */
#include "gw_commands.h"

#include <string.h>
#include <unistd.h>

#include "gateway_system_db.h"
#include "gw_board.h"
#include "gw_exit.h"
#include "gw_layers.h"
#include "gw_modem.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "vorel_flash.h"

#include "phy_shell.h"

namespace {
void modem_init_for_band() {
    // The band is read when the hook runs, so a band changed since start-up is the one used.
    gw_modem_reinit(gatewaySystemDB.m_rf_band);
}

bool shell_has_command(const char* name) {
    MwShell* shell = MwShell::Instance();
    for (int i = 0; shell != nullptr && i < shell->GetCommandCount(); i++) {
        if (strcmp(shell->GetCommand(i)->_commandString, name) == 0)
            return true;
    }
    return false;
}
}  // namespace

void gw_attach_phy_hooks() {
    phy_shell_set_power_off(gw_board_power_off);
    phy_shell_set_modem_init(modem_init_for_band);
}

void gw_quit(void*, int, char**) {
    gw_board_power_off();
    // The power line gets 200 ms before the process goes.
    usleep(200000);
    mw_printf("Exit Kesa Application!\n");
    gw_exit(0);
}

void gw_run_quit() {
    MwShell::InputCommandProc("quit\n");
    // Only a build without any "quit" comes back here.
    gw_quit(nullptr, 0, nullptr);
}

void gw_console_end() {
    mw_printf("\nconsole input ended: kesagw quits as \"quit\" does\n");
    gw_run_quit();
}

void gw_factory_reset(void*, int, char**) {
    mw_printf("VorelResetFactoryFlash\n");
    VorelResetFactoryFlash();
}

void gw_register_commands() {
    // The RLC's diagnostics own "factoryreset" when they are in the build.
    if (!shell_has_command("factoryreset"))
        MwShell::Instance()->SetCommand(nullptr, gw_factory_reset, 0, "factoryreset", "");
}
