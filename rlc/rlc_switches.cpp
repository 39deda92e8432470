#include "rlc_switches.h"

int32_t max_rlc_sdu_num = 30;
uint32_t rlc_test = 0;
uint8_t g_rlc_err_rate = 0;
int32_t dec_lcg_test_cnt = 0;
