#include "ddc_rrc.h"

#include "ddc_msg.h"
#include "ddc_route.h"

namespace {

const DdcRoute kRoutes[] = {
    {RRC_DDC_REG_IND, "RRC_DDC_REG_IND"},
    {RRC_DDC_DEREG_IND, "RRC_DDC_DEREG_IND"},
    {RRC_DDC_EST_CNF, "RRC_DDC_EST_CNF"},
    {RRC_DDC_RELEASE_IND, "RRC_DDC_RELEASE_IND"},
    {RRC_DDC_MIB_IND, "RRC_DDC_MIB_IND"},
    {RRC_DDC_STOP_IND, "RRC_DDC_STOP_IND"},
    {RRC_DDC_M6_IND, "RRC_DDC_M6_IND"},
    {RRC_DDC_RSYNC_IND, "RRC_DDC_RSYNC_IND"},
    {RRC_DDC_RE_SYNC_IND, "RRC_DDC_RE_SYNC_IND"},
    {RRC_DDC_END_DEVICE_IND, "RRC_DDC_END_DEVICE_IND"},
    {RRC_DDC_WAIT_FOR_EST_CNF, "RRC_DDC_WAIT_FOR_EST_CNF"},
};

}  // namespace

void DdcRrc::ReceiveHandler(MwMsgBlock* mblk) {
    ddc_route_release(kRoutes, sizeof(kRoutes) / sizeof(kRoutes[0]), mblk, "DdcRrc");
}
