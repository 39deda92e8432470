/*
 * Loads and unloads the driver by calling its init and exit, with the board's module list deciding
 * whether each may run.
 */
#include "sim_modules.h"

#include <errno.h>

#include "sim_board.h"

int sim_insmod_pinwire(unsigned int major) {
    SimBoard& b = SimBoard::Instance();
    if (b.ModuleLoaded("pinwire")) {
        return -EEXIST;
    }
    *static_cast<unsigned int*>(sim_module_param_major()) = major;
    int r = sim_module_init();
    // A failed init leaves the module unlisted, so loading can be tried again.
    if (r == 0) {
        b.SetModuleLoaded("pinwire", true);
    }
    return r;
}

int sim_rmmod_pinwire() {
    SimBoard& b = SimBoard::Instance();
    if (!b.ModuleLoaded("pinwire")) {
        return -ENOENT;
    }
    sim_module_exit();
    b.SetModuleLoaded("pinwire", false);
    return 0;
}
