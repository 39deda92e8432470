// kesagw: the gateway program.
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include "cmeter_app.h"
#include "cmon_app.h"
#include "exec_path.h"
#include "gw_args.h"
#include "gw_stop_signals.h"
#include "mw_sched.h"
#include "stand_in_board.h"
#include "vorel_start.h"
#if KESA_STAND_IN_AIR
#include "air_stand_in.h"
#endif

// The test applications "cmet" and "cmon" are part of the program though nothing starts them:
// this table keeps the linker from leaving them out of it.
namespace {
struct KesagwTestApplications {
    CMeterApp* (*meter)();
    CMonApp* (*monitor)();
};
__attribute__((used))
const KesagwTestApplications kTestApplications = {&CMeterApp::Instance, &CMonApp::Instance};
}  // namespace

int main(int argc, char** argv) {
    const int usage = gw_parse_args(argc, argv, &g_is_background);
    if (usage != GW_ARGS_START)
        return usage;
    gw_start_stop_signals();
    get_path(argv[0]);
    gw_prepare_stand_in_board();
    MwSetProcessScheduler(SCHED_FIFO, 99);
    const int started = VorelMain(0);
#if KESA_STAND_IN_AIR
    // The stand-in board's devices, as many as KESA_AIR_DEVICES names (none without it).
    if (started == VOREL_E_SUCCESS)
        air_stand_in_start(getenv("KESA_AIR_DEVICES"));
#else
    (void)started;
#endif
    for (;;)
        sleep(10);
}
