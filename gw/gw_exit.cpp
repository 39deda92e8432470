#include "gw_exit.h"

#include <stdio.h>
#include <unistd.h>

void gw_exit(int code) {
    fflush(nullptr);
    _exit(code);
}
