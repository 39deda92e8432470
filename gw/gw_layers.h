// The layer tasks kesagw starts, in its fixed order. Every layer is part of the program: a layer
// missing from the build is a build error here, never a silent gap in start-up. Each KESA_HAVE_*
// switch names one.
#pragma once

#include "real_phy.h"
#define KESA_HAVE_PHY_TASK 1

#include "rlc.h"
#include "rlc_ports.h"
#define KESA_HAVE_RLC_TASK 1

#include "pdcp_task.h"
#define KESA_HAVE_PDCP_TASK 1

#include "gateway_mac.h"
#define KESA_HAVE_MAC_TASK 1

#include "gateway_rrc.h"
#define KESA_HAVE_RRC_TASK 1

#include "ddc_task.h"
#define KESA_HAVE_DDC_TASK 1
