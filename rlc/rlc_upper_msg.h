// Records of the RLC's answers and indications to the layers above: those to PDCP (ids 0x23xx)
// are PDCP's header's, those to RRC (ids 0x24xx) the RRC header's.
#pragma once

#include "pdcp_msg.h"
#include "rrc_msg.h"
