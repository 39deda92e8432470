/*
 * Turns the command line into a start or an exit status. A help word wins before the number is
 * tried, and text that read_decimal refuses goes to the usage with status 2.
 */
#include "gw_args.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace {
bool read_decimal(const char* text, int* value) {
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old error would refuse a good
    // number.
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || end == text || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}
}  // namespace

void gw_print_usage(FILE* out) {
    fprintf(out,
            "usage: kesagw [background]\n"
            "  background  a decimal number: 0 or none reads console lines at \"GW> \";\n"
            "              any other number runs without the console (stop it with SIGTERM)\n"
            "  -h, --help  prints this text\n"
            "The board's serial number comes from the environment variable TOLMEX_SN.\n");
    fflush(out);
}

int gw_parse_args(int argc, char** argv, int* background) {
    *background = 0;
    if (argc <= 1)
        return GW_ARGS_START;
    if (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0) {
        gw_print_usage(stdout);
        return 0;
    }
    const bool flag = read_decimal(argv[1], background);
    if (flag && argc == 2)
        return GW_ARGS_START;
    // The first word at fault is named: for "1 x" the number passes, so "x" is shown.
    fprintf(stderr, "kesagw: argument \"%s\" not known\n", flag ? argv[2] : argv[1]);
    gw_print_usage(stderr);
    *background = 0;
    return 2;
}
