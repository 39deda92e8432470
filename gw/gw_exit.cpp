#include "gw_exit.h"

#include <stdio.h>
#include <unistd.h>

void gw_exit(int code) {
    // stdout and stderr only: fflush(nullptr) takes every stream's lock, stdin's too, which the
    // console thread holds while it waits for a line, so the exit would wait for the operator.
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}
