// The layer tasks kesagw starts, in its fixed order.
#pragma once

#include "real_phy.h"

#include "rlc.h"
#include "rlc_ports.h"

#include "pdcp_task.h"

#include "gateway_mac.h"

#include "gateway_rrc.h"

#include "ddc_task.h"
