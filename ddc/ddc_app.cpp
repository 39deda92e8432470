/*
 * Dispatches the application messages that reach the DDC task and decides which refused requests
 * earn a log line. ReceiveHandler picks a handler by message id and, once it returns, releases the
 * block itself, so handlers must not release it. SayRefusal is for refusals: the configured app
 * peer bypasses the limiter, while other senders go through m_refusals, which also says when a
 * summary is due.
 */
#include "ddc_app.h"

#include <arpa/inet.h>

#include "ddc_msg.h"
#include "ddc_print.h"
#include "ddc_route.h"
#include "ddc_task.h"

bool DdcApp::SayRefusal(uint32_t ip, uint16_t port, uint8_t what) {
    in_addr a;
    const Ddc* d = m_ddcInstance;
    // app_peer_ip is text and inet_pton gives network order, so it is converted to match ip, which
    // is in host order. Without an owner, or with an address that does not parse, the sender is
    // treated like any other.
    if (d != nullptr && inet_pton(AF_INET, d->app_peer_ip, &a) == 1 && ntohl(a.s_addr) == ip &&
        d->app_peer_port == port)
        return true;
    uint32_t summary = 0;
    if (m_refusals.ShouldSay(ip, port, what, &summary))
        return true;
    // A summary can only be due when this refusal itself is not said.
    if (summary != 0)
        ddc_print(MW_MASK_ERR,
                  DDC_RED
                  "%s] %u more requests of senders not app refused (%llu in all)\n" DDC_COLOR_END,
                  "DdcApp", summary, static_cast<unsigned long long>(m_refusals.total()));
    return false;
}

void DdcApp::ReceiveHandler(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    switch (mblk->GetMsgID()) {
        case APP_DDC_DATA_REQ:
            rcv_app_ddc_data_req(mblk);
            break;
        case APP_DDC_DEREG_RSP:
            rcv_app_ddc_dereg_rsp(mblk);
            break;
        case APP_DDC_REG_RSP:
            rcv_app_ddc_reg_rsp(mblk);
            break;
        case APP_DDC_CA_SETUP_RSP:
            rcv_app_ddc_ca_setup_rsp(mblk);
            break;
        case APP_DDC_ECHO_RSP:
            rcv_app_ddc_echo_rsp(mblk);
            break;
        case APP_DDC_RELEASE_REQ:
            rcv_app_ddc_release_req(mblk);
            break;
        case APP_DDC_GW_PARAM_REQ:
            rcv_app_ddc_gw_parameter_req(mblk);
            break;
        // Ids handled here must break, not return, to reach the release at the end.
        case APP_DDC_DEVICE_INFO_REQ:
            rcv_app_ddc_device_info_req(mblk);
            break;
        case APP_DDC_SVC_DATA_REQ:
            rcv_app_ddc_svc_data_req(mblk);
            break;
        case APP_DDC_SVC_REG_REQ:
            rcv_app_ddc_svc_reg_req(mblk);
            break;
        case APP_DDC_SVC_DEREG_REQ:
            rcv_app_ddc_svc_dereg_req(mblk);
            break;
        case APP_DDC_SVC_ECHO_RSP:
            rcv_app_ddc_svc_echo_rsp(mblk);
            break;
        case APP_DDC_SVC_ECHO_REQ:
            rcv_app_ddc_svc_echo_req(mblk);
            break;
        default:
            // The stack API's establishment and parameter requests (0x7501, 0x7512, 0x7513)
            // and any other id: logged as unknown and released.
            ddc_route_release(nullptr, 0, mblk, "DdcApp");
            return;
    }
    // Reached by the routed ids only: the default case returns early because ddc_route_release has
    // already released the block, and a second release must not follow.
    mblk->Release(__func__, __LINE__);
}
