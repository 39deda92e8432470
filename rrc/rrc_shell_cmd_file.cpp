// The command files each role runs through the shell at its start (config/shell_cmd.conf on the
// gateway, config/shell_cmd_dev.conf on a device node): the reader both share.
#include <stdio.h>

#include <string>

#include "mw_conf_line.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "rrc.h"
#include "rrc_print.h"

// Lines holding '#' are comments. Each other line runs as one command line, however long: its
// tail never runs as a command of its own.
void rrc_run_shell_command_file(const char* path) {
    FILE* fp = mw_conf_open(path);
    if (fp == nullptr) {
        if (!mw_conf_missing_told(path))
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s fopen error\n", path);
        return;
    }
    MwConfLineReader reader(fp, path);
    std::string line;
    while (reader.Next(&line)) {
        mw_printf("CMD] %s", line.c_str());
        // A command's refusal names the file and the line.
        const std::string source = std::string(path) + " line " + std::to_string(reader.LineNo());
        MwShell::InputCommandProc(line.c_str(), source.c_str());
    }
    fclose(fp);
}
