// app: the companion of the gateway, DDC's master application (service id 0) or a service
// application. Usage: app svc_id [myport] [peer_ip] [peer_port].
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "app.h"
#include "app_args.h"
#include "app_socket.h"
#include "app_tap_device.h"
#include "mw_init.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "mw_stop_signals.h"
#include "mw_timer.h"

#define APP_BUILD_NUMBER 9

namespace {
// The console's end stops app as "quit" does.
void console_end() {
    mw_printf("\nconsole input ended: app quits as \"quit\" does\n");
    MwShell::InputCommandProc("quit\n");
}
// So do SIGTERM, SIGINT and SIGHUP.
void on_stop_signal(const char* name) {
    mw_printf("app] %s: quit\n", name);
    MwShell::InputCommandProc("quit\n");
}
}  // namespace

int main(int argc, char** argv) {
    // Before any thread is made: every thread inherits the mask.
    mw_block_stop_signals();
    MwInit::Instance();
    app_args_t a;
    const int usage = app_parse_args(argc, argv, &a);
    if (usage != APP_ARGS_START)
        return usage;
    mw_start_stop_signal_thread(on_stop_signal);
    mw_printf("argc=%d\n", argc);
    mw_printf("peer_ip=%s peer_port=%d\n", a.peer_ip, a.peer_port);
    mw_printf("my_port=%d\n", a.my_port);
    mw_printf("\033[1;32m===============================================================\n");
    mw_printf("====    Application START svc_id=0x%x port=%3d build=%-3d  =\n", a.svc_id, a.my_port,
              APP_BUILD_NUMBER);
    mw_printf("        Date = %s                  \n", __DATE__);
    mw_printf("        Time = %s                     \n", __TIME__);
    mw_printf("===============================================================\033[0m\n");
    MwTimer::Instance()->Create("tmr", 0x10000, 55, -1);
    char prompt[32];
    app_prompt(a.svc_id, prompt, sizeof(prompt));
    MwShell::Instance()->SetCommandStr(prompt);
    // Its settings are read before the prompt: a value refused ends the start.
    App* app = App::Instance();
    if (app->m_nidd_refused > 0) {
        mw_printf(
            "\033[1;31mapp ends: mend the setting%s of %s named above and start again\n"
            "\033[0m",
            app->m_nidd_refused > 1 ? "s" : "", APP_NIDD_CONF_PATH);
        fflush(stdout);
        fflush(stderr);
        _exit(1);
    }
    MwShell::Instance()->SetConsoleEnd(console_end);
    MwShell::Instance()->CreateThread("shell", 0x10000, 50, -1);
    AppSocket::Instance()->Create(a.my_port, a.peer_ip, a.peer_port);
    app->Create(a.svc_id);
    // The thread "tun" creates tun1 and gives it this address once it exists.
    CTunTap::Instance()->Create();
    CTunTap::Instance()->set_tuntap_net(app->m_my_u_tun_ip, app->m_netmask_bit);
    MwShell::InputCommandProc("adm app txd/rxd/prm 0\n");
    if (a.svc_id != 0)
        MwShell::InputCommandProc("apdm app rxd/prm 0\n");
    sleep(1);
    MwPrintMask::ShowPrintDumpMask();
    for (;;)
        pause();
}
