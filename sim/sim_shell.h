// The stand-in board's command interpreter: exactly the command texts the gateway runs on
// the board (sysfs GPIO export, direction and value, reading them back, ls of a module
// file, lsmod, insmod, mknod), on the board's models. Nothing reaches the host's shell.
#pragma once

#include <string>

// The command's exit status with its output in *out, or -1 (with a printed line) for a
// command the board does not know.
int sim_shell_run(const std::string& command, std::string* out);
