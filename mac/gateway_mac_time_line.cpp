// The gateway scheduler's columns of the time line, from its resource log.
#include "gateway_mac.h"
#include "mac_time_line_text.h"
#include "phy_global.h"

int GatewayMac::ResourceTimeLine(int line, char* ptr, int max_len) {
    MacResourceLogView view;
    view.num_context = contextPool != nullptr ? contextPool->Size() : 0;
    view.dl_queue = static_cast<int>(sched.dl_sr_q.count());
    view.ul_queue = static_cast<int>(sched.ul_sr_q.count());
    view.frame = phy_global().g_frame;
    view.start_relay_subfr = m_config.start_relay_subfr;
    view.metering = m_config.service_mode == AMI_Mode;
    MacTlText out(ptr, max_len);
    out.Took(resource_log.GetTimeLine(line, out.At(), out.Left(), view));
    out.Took(resource_log.Get_DLSCH_TimeLine(line, out.At(), out.Left(), view));
    out.Took(resource_log.Get_ULSCH_TimeLine(line, out.At(), out.Left(), view));
    out.Took(resource_log.Get_CCH_TimeLine(line, out.At(), out.Left(), view));
    // The frame just shown is clean when the scheduler comes back to it.
    if (line == MAC_TL_ROW_DATA)
        resource_log.Clear(view.frame + 3);
    return out.Length();
}
