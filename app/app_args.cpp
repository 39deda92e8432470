#include "app_args.h"

#include <stdio.h>
#include <stdlib.h>

#include "mw_print.h"

void app_parse_args(int argc, char** argv, app_args_t* a) {
    if (argc < 4)
        mw_printf(
            "usage: exe svc_id [myport] [peer_ip] [peer_port] (ex. app 0x00 50001 "
            "127.0.0.1 50000)\n");
    a->svc_id = argc > 1 ? static_cast<uint8_t>(strtoul(argv[1], nullptr, 16)) : 0;
    a->my_port = argc > 2 ? atoi(argv[2]) : 50001 + a->svc_id;
    snprintf(a->peer_ip, sizeof(a->peer_ip), "%.15s", argc > 3 ? argv[3] : "127.0.0.1");
    a->peer_port = argc > 4 ? atoi(argv[4]) : 50000;
}

void app_prompt(uint8_t svc_id, char* buf, size_t size) {
    if (svc_id == 0)
        snprintf(buf, size, "APP> ");
    else
        snprintf(buf, size, "MON_%X> ", svc_id);
}
