// PdcpRntiContext: the PDCP state of one device on one link: its bearer maps and the entity of
// each logical channel.
#pragma once

#include <stdint.h>

#include "mw_queue.h"
#include "pdcp_entity.h"

class PdcpRntiContext {
public:
    PdcpRntiContext() {
        for (int8_t& l : srbid_to_lcid)
            l = -1;
        for (int8_t& l : ebid_to_lcid)
            l = -1;
        for (PdcpEntity*& e : entity)
            e = nullptr;
    }
    // Leaves the entities alone: whoever removes the context deletes them first.
    virtual ~PdcpRntiContext() {}
    PdcpRntiContext(const PdcpRntiContext&) = delete;
    PdcpRntiContext& operator=(const PdcpRntiContext&) = delete;

    uint16_t rnti = 0;
    uint8_t link = 0;  // rlc_link_t
    uint8_t is_meter_info_config = 0;
    int8_t tier_depth = 0;
    int8_t rsvd2 = 0;
    int8_t srbid_to_lcid[PDCP_MAX_SRB_ID];
    int8_t ebid_to_lcid[PDCP_MAX_EB_ID];
    PdcpEntity* entity[PDCP_MAX_LCID];
};

// One element of the context list.
struct pdcp_rnti_context_t : QueueElem {
    PdcpRntiContext* rnti_ctxt;
};
