// Reading one line of a configuration file.
#pragma once

#include <stddef.h>
#include <stdio.h>

// Reads the next line of fp into buf (size bytes, at most size - 1 characters) with its line end
// ("\n" or "\r\n") cut off: 1 for a line, 0 at the end of the file, -1 for a line too long for
// buf, which is skipped whole up to its line end.
int ddc_conf_read_line(FILE* fp, char* buf, size_t size);
