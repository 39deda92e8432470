#include "rlc_switches.h"

int32_t max_rlc_sdu_num = 30;
