// The resource-map dump file and printf_RM, through which the resource-map reports write to it
// and, when asked, to the console.
#pragma once

#include <stdio.h>

#include <string>

// Characters printf_RM keeps of one text; the rest is cut.
constexpr int RMAP_PRINT_MAX = 2046;

// The dump file open at the moment, null when none.
extern FILE* gResourceMapFile;

// Formats at most RMAP_PRINT_MAX characters; writes them to the dump file when one is open
// (flushed), and to the console when console is non-zero.
void printf_RM(int console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The dump file's name under dir:
// "<dir>ResourceMap_<FDD|TDD>_<full|half>_<IoT|relay>[_all_table].txt".
std::string rrc_resource_map_file_name(const char* dir, int rf_band, int duplex_mode,
                                       int service_mode, int all);
