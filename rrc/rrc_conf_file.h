// The files "wr_conf" writes: named after the configuration file with the local date and time
// appended, created new, never over an existing file.
#pragma once

#include <stdio.h>

#include <string>

// Opens "<conf_path>_YYYYMMDD_HHMMSS" for writing and gives its name in *name; null after a red
// "<name> open err" line when it cannot be created (or exists: a second write that second).
FILE* rrc_create_stamped_file(const char* conf_path, std::string* name);
// Closes fp: 0, or -1 after a red "<name> write err" line when something was not written.
int rrc_close_stamped_file(FILE* fp, const std::string& name);
