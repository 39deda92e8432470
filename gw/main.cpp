// kesagw: the gateway program.
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include "exec_path.h"
#include "mw_sched.h"
#include "stand_in_board.h"
#include "vorel_start.h"

int main(int argc, char** argv) {
    get_path(argv[0]);
    gw_prepare_stand_in_board();
    if (argc > 1)
        g_is_background = atoi(argv[1]);
    MwSetProcessScheduler(SCHED_FIFO, 99);
    VorelMain(0);
    for (;;)
        sleep(10);
}
