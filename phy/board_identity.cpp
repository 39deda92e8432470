// Defaults of the board identity for builds without start-up; start-up's own definitions
// take precedence when it is linked.
#include "board_identity.h"

__attribute__((weak)) int g_product_name = 4;
__attribute__((weak)) int g_hw_version = -1;
