// kesagw's command line: one optional argument, the background flag.
#pragma once

#include <stdio.h>

// The exit status after the usage, or GW_ARGS_START to start.
#define GW_ARGS_START (-1)

// Reads the command line: GW_ARGS_START with *background set (0 without an argument); after
// "-h" or "--help" the usage on standard output and 0; after anything else it does not know
// (a word that is no decimal number, a second argument) the usage on standard error and 2.
int gw_parse_args(int argc, char** argv, int* background);
void gw_print_usage(FILE* out);
