// config/shell_cmd.conf: command lines the start-up runs through the shell.
#include <stdio.h>
#include <string.h>

#include <string>

#include "gateway_rrc.h"
#include "mw_hooks.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "rrc_print.h"

namespace {

// A command line holds at most this many characters, its line feed included.
constexpr int RRC_SHELL_LINE_MAX = 127;

}  // namespace

void GatewayRrc::read_config__shell_command() {
    const std::string path = std::string(gExecPath) + "config/shell_cmd.conf";
    read_config__shell_command(path.c_str());
}

// Lines holding '#' are comments. A line longer than a command line is refused whole: its tail
// never runs as a command of its own.
void GatewayRrc::read_config__shell_command(const char* path) {
    FILE* fp = fopen(path, "r");
    if (fp == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s fopen error\n", path);
        return;
    }
    char line[RRC_SHELL_LINE_MAX + 1];
    int line_no = 0;
    while (fgets(line, sizeof(line), fp) != nullptr) {
        ++line_no;
        const size_t n = strlen(line);
        if (n > 0 && line[n - 1] != '\n' && !feof(fp)) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s:%d longer than %d characters, skipped\n", path,
                     line_no, RRC_SHELL_LINE_MAX);
            int c;
            while ((c = fgetc(fp)) != EOF && c != '\n') {
            }
            continue;
        }
        if (strchr(line, '#') != nullptr)
            continue;
        mw_printf("CMD] %s", line);
        MwShell::InputCommandProc(line);
    }
    fclose(fp);
}
