/*
 * Turns the command line into the settings main starts with, and builds the shell prompt. Defaults
 * are filled in first and then replaced from left to right by the arguments given. The first bad
 * value ends the parse with status 2, help ends it with 0, and only APP_ARGS_START lets main go
 * on.
 */
#include "app_args.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "mw_number.h"

namespace {
// Returns the exit status itself, so each check can report and leave in one statement.
int wrong(const char* what, const char* text) {
    fprintf(stderr, "app: %s \"%s\" refused\n", what, text);
    app_print_usage(stderr);
    return 2;
}
}  // namespace

void app_print_usage(FILE* out) {
    fprintf(out,
            "usage: app [svc_id] [myport] [peer_ip] [peer_port]\n"
            "  svc_id     hexadecimal 0 to ff: 0 DDC's master application, other a service "
            "application (default 0)\n"
            "  myport     this program's UDP port, 1 to 65535 (default 50001 + svc_id)\n"
            "  peer_ip    DDC's IPv4 address (default 127.0.0.1)\n"
            "  peer_port  DDC's UDP port, 1 to 65535 (default 50000)\n"
            "  -h, --help prints this text\n");
    fflush(out);
}

int app_parse_args(int argc, char** argv, app_args_t* a) {
    a->svc_id = 0;
    a->my_port = 50001;
    snprintf(a->peer_ip, sizeof(a->peer_ip), "%s", "127.0.0.1");
    a->peer_port = 50000;
    if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        app_print_usage(stdout);
        return 0;
    }
    // argv[0] is the program, so four arguments make argc 5 and argv[5] is the first one too many.
    if (argc > 5)
        return wrong("argument", argv[5]);
    long long v = 0;
    if (argc > 1) {
        // Read in base 16: "10" means service id 16.
        if (!mw_whole_number(argv[1], strlen(argv[1]), 16, 0, 0xFF, &v))
            return wrong("svc_id", argv[1]);
        a->svc_id = static_cast<uint8_t>(v);
    }
    // Set again now that the id is known, and before myport is looked at, which may replace it. Id
    // "a" gives 50001 + 10 = 50011.
    a->my_port = 50001 + a->svc_id;
    if (argc > 2) {
        if (!mw_whole_number(argv[2], strlen(argv[2]), 10, 1, 65535, &v))
            return wrong("myport", argv[2]);
        a->my_port = static_cast<int>(v);
    }
    if (argc > 3) {
        // The binary address only serves the check; the text is what is kept, so it must also fit
        // the 16-byte field.
        in_addr addr;
        if (strlen(argv[3]) >= sizeof(a->peer_ip) || inet_pton(AF_INET, argv[3], &addr) != 1)
            return wrong("peer_ip", argv[3]);
        snprintf(a->peer_ip, sizeof(a->peer_ip), "%s", argv[3]);
    }
    if (argc > 4) {
        if (!mw_whole_number(argv[4], strlen(argv[4]), 10, 1, 65535, &v))
            return wrong("peer_port", argv[4]);
        a->peer_port = static_cast<int>(v);
    }
    return APP_ARGS_START;
}

// The id is printed in upper-case hexadecimal, as in "MON_A> " for id 10.
void app_prompt(uint8_t svc_id, char* buf, size_t size) {
    if (svc_id == 0)
        snprintf(buf, size, "APP> ");
    else
        snprintf(buf, size, "MON_%X> ", svc_id);
}
