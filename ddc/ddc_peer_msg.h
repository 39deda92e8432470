// The records DDC puts into the queues of PDCP and RRC, laid out as those layers receive them.
// Each is the receiving layer's, in its message header.
#pragma once

#include <stdint.h>

#include "pdcp_msg.h"
#include "rrc_msg.h"

