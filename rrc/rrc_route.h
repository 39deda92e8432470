// The routing of a received block by its source (Rrc::route_by_source, rrc_route.cpp) and by its
// message id through a role's dispatch table.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mw_msg_block.h"
#include "rrc_print.h"

// Calls role's handler of key (mblk's id, or the air-message type of its data) in the count
// rows of table (each with id or type, name and a member-function handler taking mblk); a row
// without handler is a message the role does not serve yet and is logged; a key the table does
// not hold is logged with unknown_format (where, key) at unknown_mask. The block stays the
// caller's.
template <typename Role, typename Row>
void rrc_route_key(Role* role, const Row* table, size_t count, uint32_t key, MwMsgBlock* mblk,
                   int32_t unknown_mask, const char* unknown_format, const char* where) {
    for (size_t i = 0; i < count; ++i) {
        if (table[i].id != key)
            continue;
        if (table[i].handler != nullptr)
            (role->*table[i].handler)(mblk);
        else
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] <- %s(0x%x) not handled\n", where,
                     table[i].name, key);
        return;
    }
    mw_print(RRC_PRINT_BLK, unknown_mask, unknown_format, where, key);
}

template <typename Role, typename Row>
void rrc_route(Role* role, const Row* table, size_t count, MwMsgBlock* mblk, int32_t unknown_mask,
               const char* unknown_format, const char* where) {
    rrc_route_key(role, table, count, mblk->GetMsgID(), mblk, unknown_mask, unknown_format, where);
}
