// app's command line: svc_id [myport] [peer_ip] [peer_port].
#pragma once

#include <stddef.h>
#include <stdint.h>

struct app_args_t {
    uint8_t svc_id;
    int my_port;
    char peer_ip[16];
    int peer_port;
};

// Fills a from the command line (defaults: 0, 50001 + svc_id, "127.0.0.1", 50000); prints the
// usage line when fewer than three arguments follow the program name.
void app_parse_args(int argc, char** argv, app_args_t* a);
// The shell prompt: "APP> " for the master application, "MON_%X> " for a service application.
void app_prompt(uint8_t svc_id, char* buf, size_t size);
