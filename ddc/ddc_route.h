// The ids an interface object of the DDC task takes in, with their names, and the hand-over of
// a message whose handler is not in this build: it is logged and released.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mw_msg_block.h"

struct DdcRoute {
    uint16_t id;
    const char* name;
};

// The route of id in table, or null.
const DdcRoute* ddc_route_of(const DdcRoute* table, size_t n, uint16_t id);
// Logs a routed message that no handler takes yet ("%s] %s msgId=0x%x not handled\n" with who)
// or an id the table does not list ("ReceiveHandler] msgId=0x%x\n"), then releases the block.
void ddc_route_release(const DdcRoute* table, size_t n, MwMsgBlock* mblk, const char* who);
