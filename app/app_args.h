// app's command line: svc_id [myport] [peer_ip] [peer_port].
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

struct app_args_t {
    uint8_t svc_id;
    int my_port;
    char peer_ip[16];
    int peer_port;
};

// The exit status after the usage, or APP_ARGS_START to start.
#define APP_ARGS_START (-1)

// Fills a from the command line (defaults: 0, 50001 + svc_id, "127.0.0.1", 50000) and starts,
// printing nothing: the defaults are a healthy start. "-h" or "--help" prints the usage on
// standard output: 0. A value that is not read whole and in range (svc_id hexadecimal 0 to ff,
// ports decimal 1 to 65535, an IPv4 address) or a fifth argument prints what is wrong and the
// usage on standard error: 2.
int app_parse_args(int argc, char** argv, app_args_t* a);
void app_print_usage(FILE* out);
// The shell prompt: "APP> " for the master application, "MON_%X> " for a service application.
void app_prompt(uint8_t svc_id, char* buf, size_t size);
