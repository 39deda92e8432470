// The program's directory, found from the path it was started by.
#pragma once

#include <string>

// The directory of path with a trailing "/": "/root/kesagw" gives "/root/", "./kesagw" gives
// "./", a bare "kesagw" gives "" (then files are found in the working directory).
std::string exec_dir_of(const char* path);
// Sets gExecPath from argv[0] and prints "path=%s\n".
void get_path(const char* path);
