/*
 * Tells the simulated board which module files exist and how it is wired; other builds get empty
 * functions.
 */
#include "stand_in_board.h"

#if KESA_STAND_IN_BOARD

#include <sys/stat.h>

#include <string>

#include "mw_hooks.h"
#include "sim_board.h"

void gw_prepare_stand_in_board() {
    for (const char* name : {"pinwire.ko_v6", "dev_kesa_int.ko"}) {
        struct stat st;
        // gExecPath must be set by now, so get_path runs first; a directory of that name does not
        // count as present.
        std::string file = std::string(gExecPath) + "root/" + name;
        bool present = stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        SimBoard::Instance().SetModuleFile(std::string("/root/") + name, present);
    }
}

void gw_configure_stand_in_board(int product, int hw_version) {
    SimBoard::Instance().ConfigureFor(product, hw_version);
}

#else

void gw_prepare_stand_in_board() {}
void gw_configure_stand_in_board(int, int) {}

#endif
