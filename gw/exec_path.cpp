/*
 * Cuts the program's own name off the path it was started by and hands the directory to
 * mw_set_exec_path, ending the process with 1 if that fails.
 */
#include "exec_path.h"

#include <stdio.h>
#include <string.h>

#include "gw_exit.h"
#include "mw_hooks.h"

std::string exec_dir_of(const char* path) {
    std::string out;
    if (path == nullptr)
        return out;
    if (path[0] == '/')
        out = "/";
    size_t last_piece = out.size();
    const char* p = path;
    while (*p != '\0') {
        while (*p == '/')
            p++;
        const char* end = strchr(p, '/');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (len == 0)
            break;
        // The start of the newest piece is where the result is cut: "/root/kesagw" grows to
        // "/root/kesagw/" and shrinks to 6 characters, "/root/".
        last_piece = out.size();
        out.append(p, len);
        out += '/';
        p += len;
    }
    out.resize(last_piece);
    return out;
}

void get_path(const char* path) {
    std::string dir = exec_dir_of(path);
    if (mw_set_exec_path(dir.c_str()) != 0) {
        // Going on would read another directory's config/ in place of the program's own.
        printf("\033[1;31m%s] program directory not kept: %s\033[0m\n", __func__, dir.c_str());
        gw_exit(1);
    }
    printf("path=%s\n", gExecPath);
    fflush(stdout);
}
