#include "gw_config_files.h"

#include <stdio.h>

#include <string>

#include "mw_conf_line.h"
#include "mw_hooks.h"
#include "mw_print.h"

namespace {
// What start-up reads; relay_master.conf is read again for every connection and device.conf
// exists only after the first factory reset, so neither is missed here.
const char* const kFiles[] = {"system.conf", "msg6.conf", "ddc.conf", "shell_cmd.conf"};
}  // namespace

int gw_say_missing_config() {
    const std::string dir = std::string(gExecPath != nullptr ? gExecPath : "") + "config/";
    std::string missing;
    int n = 0;
    for (const char* f : kFiles) {
        const std::string path = dir + f;
        if (FILE* fp = mw_conf_open(path.c_str())) {
            fclose(fp);
            continue;
        }
        mw_conf_tell_missing(path.c_str());
        missing += std::string(n > 0 ? ", " : "") + f;
        n++;
    }
    if (n > 0)
        mw_printf(
            "\033[1;33m%s: %s %s missing or unreadable; the defaults are in use for %s\n"
            "\033[0m",
            dir.c_str(), missing.c_str(), n > 1 ? "are" : "is", n > 1 ? "them" : "it");
    return n;
}
