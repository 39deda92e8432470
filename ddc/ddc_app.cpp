#include "ddc_app.h"

#include "ddc_msg.h"
#include "ddc_print.h"
#include "ddc_route.h"

namespace {

const DdcRoute kRoutes[] = {
    {APP_DDC_DATA_REQ, "APP_DDC_DATA_REQ"},
    {APP_DDC_DEREG_RSP, "APP_DDC_DEREG_RSP"},
    {APP_DDC_REG_RSP, "APP_DDC_REG_RSP"},
    {APP_DDC_CA_SETUP_RSP, "APP_DDC_CA_SETUP_RSP"},
    {APP_DDC_ECHO_RSP, "APP_DDC_ECHO_RSP"},
    {APP_DDC_RELEASE_REQ, "APP_DDC_RELEASE_REQ"},
    {APP_DDC_GW_PARAM_REQ, "APP_DDC_GW_PARAM_REQ"},
    {APP_DDC_DEVICE_INFO_REQ, "APP_DDC_DEVICE_INFO_REQ"},
    {APP_DDC_SVC_DATA_REQ, "APP_DDC_SVC_DATA_REQ"},
    {APP_DDC_SVC_REG_REQ, "APP_DDC_SVC_REG_REQ"},
    {APP_DDC_SVC_DEREG_REQ, "APP_DDC_SVC_DEREG_REQ"},
    {APP_DDC_SVC_ECHO_RSP, "APP_DDC_SVC_ECHO_RSP"},
    {APP_DDC_SVC_ECHO_REQ, "APP_DDC_SVC_ECHO_REQ"},
};

}  // namespace

void DdcApp::ReceiveHandler(MwMsgBlock* mblk) {
    ddc_route_release(kRoutes, sizeof(kRoutes) / sizeof(kRoutes[0]), mblk, "DdcApp");
}
