/*
 * Hands a received block to the receive procedure of the layer or task that sent it, chosen by
 * source id; false tells the caller that no procedure took the block.
 */
#include "rrc_route.h"

#include "rrc.h"

namespace {

enum : uint16_t {
    SRC_MAC = 1,
    SRC_RLC = 2,
    SRC_PDCP = 3,
    SRC_DDC = 5,
};

}  // namespace

bool Rrc::route_by_source(MwMsgBlock* mblk) {
    switch (mblk->GetSourceID()) {
        case SRC_MAC:
            proc_rcv_mac_rrc(mblk);
            return true;
        case SRC_RLC:
            proc_rcv_rlc_rrc(mblk);
            return true;
        case SRC_PDCP:
            proc_rcv_pdcp_rrc(mblk);
            return true;
        case SRC_DDC:
            proc_rcv_ddc_rrc(mblk);
            return true;
        default:
            return false;
    }
}
