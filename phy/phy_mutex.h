// The PHY mutex: held by the PHY thread over each interval step and by every other thread
// that touches PHY or MAC scheduling state. Taken before any MAC, RLC or register lock.
#pragma once

#include "mw_mutex.h"

extern MwMutex g_qphy_mutex;
