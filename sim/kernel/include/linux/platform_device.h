// Stand-in for the kernel header of the same name (user-space build of the driver).
#pragma once
#include "../../sim_kernel_macros.h"
