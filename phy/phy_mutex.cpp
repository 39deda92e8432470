#include "phy_mutex.h"

MwMutex g_qphy_mutex;
