// The RRC task's base that both roles share: the single instance slot, and the check of an
// allocation.
#include "rrc.h"

#include "mw_print.h"

Rrc* Rrc::_instance = nullptr;

Rrc** Rrc::Instance() {
    return &_instance;
}

Rrc::Rrc(MW_STYLE style) : MwTask(style) {}

Rrc::~Rrc() {}

int __chk_new_null(const void* pointer, const char* function) {
    if (pointer != nullptr)
        return 0;
    mw_printf("\033[1;31m%s] new null\033[0m", function);
    return -1;
}
