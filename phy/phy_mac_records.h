// The records of the MAC-PHY primitives: declared with the MAC's messages, so MAC and PHY
// compile against one definition of each.
#pragma once

#include "mac_msg.h"
