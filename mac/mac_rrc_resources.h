// RRC's control-channel resource records as the MAC reads them: the CQI report resource of a
// device and the SR resource of a slot position with its 24 shifts. RRC owns the tables (its
// resource map); the MAC finds the first record of a slot through its ports and walks the
// records that follow.
#pragma once

#include "rrc_resource_map.h"

constexpr int SR_NUM_SHIFT = MAX_SR_SHIFT;
