// The layer tasks kesagw starts, as far as they are in the build: start-up creates the ones
// present, in its fixed order. Each KESA_HAVE_* switch names one.
#pragma once

#if __has_include("real_phy.h")
#include "real_phy.h"
#define KESA_HAVE_PHY_TASK 1
#else
#define KESA_HAVE_PHY_TASK 0
#endif

#if __has_include("rlc.h") && __has_include("rlc_ports.h")
#include "rlc.h"
#include "rlc_ports.h"
#define KESA_HAVE_RLC_TASK 1
#else
#define KESA_HAVE_RLC_TASK 0
#endif

#if __has_include("pdcp_task.h")
#include "pdcp_task.h"
#define KESA_HAVE_PDCP_TASK 1
#else
#define KESA_HAVE_PDCP_TASK 0
#endif

#if __has_include("gateway_mac.h")
#include "gateway_mac.h"
#define KESA_HAVE_MAC_TASK 1
#else
#define KESA_HAVE_MAC_TASK 0
#endif

#if __has_include("gateway_rrc.h")
#include "gateway_rrc.h"
#define KESA_HAVE_RRC_TASK 1
#else
#define KESA_HAVE_RRC_TASK 0
#endif

#if __has_include("ddc_task.h")
#include "ddc_task.h"
#define KESA_HAVE_DDC_TASK 1
#else
#define KESA_HAVE_DDC_TASK 0
#endif
