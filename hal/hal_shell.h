// The platform seam for board shell commands: the shapes of system, popen and pclose.
#pragma once

#include <stdio.h>

// The command's wait status as system() gives it (0 success), or -1.
int hal_system(const char* command);
// A stream of the command's output, or nullptr when it cannot be started.
FILE* hal_popen(const char* command, const char* mode);
int hal_pclose(FILE* stream);
