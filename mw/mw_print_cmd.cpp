// Console commands of the print masks.
#include "mw_print.h"

void mw_print_register_commands() {}
