/*
 * Defines the PHY mutex with priority inheritance, so a low-priority holder is raised while a
 * higher-priority thread waits.
 */
#include "phy_mutex.h"

MwMutex g_qphy_mutex(MW_MUTEX_PRIO_INHERIT);
