// The MAC's part of DDC's time line: the PHY section, the scheduler's resource columns, the PHY
// loop's load and one group of columns per device, as DDC's option word selects them.
#include "mac.h"
#include "mac_time_line_text.h"
#include "mw_mutex.h"
#include "phy_global.h"
#include "phy_mutex.h"

namespace {

// Writes the PHY columns of one row. Rows 0 to 3 are titles of 22 characters, and a later row has
// the same width while its values fit their fields, so the columns line up; a change of one
// format's width must be made in the others too.
void phy_section(MacTlText& out, int line, int num_context) {
    switch (line) {
        case 0:
            out.Fill(' ', 22);
            break;
        case 1:
            out.Put(" | PHY ==== ==========");
            break;
        case 2:
            out.Put(" |ctxt gain |   rxPow ");
            break;
        case 3:
            out.Put(" |num gt gr |  n0   ra");
            break;
        default: {
            const PhyGlobal& g = phy_global();
            out.Put(" | %2d %2d %2d |%4d %4d", num_context, phy_load(g.RF_Info.tx_gain),
                    phy_load(g.RF_Info.rx_gain), g.g_qphy_nos0, g.g_qphy_rx_ra_pow);
            break;
        }
    }
}

// Takes 57 characters in a title row, and as many in a data row whose values fit. Title rows
// return early, so the counters are read for data rows only.
void phy_loop_section(MacTlText& out, int line, const MacPorts& ports) {
    switch (line) {
        case 0:
            out.Fill(' ', 57);
            return;
        case 1:
            out.Put(" | PHY_LOOP == ====================== ===================");
            return;
        case 2:
            out.Put(" |    Total    |               loop/u |       loop/cnt   ");
            return;
        case 3:
            out.Put(" |   sem  loop |   sem  loop  avg cnt | 10 5m 1m 05 01  0");
            return;
        default:
            break;
    }
    // An absent statistics port shows as zeros through this empty record.
    static const mac_tl_stat__phy_t kNone{};
    const mac_tl_stat__phy_t& p = ports.tl_phy != nullptr ? *ports.tl_phy : kNone;
    const mac_tl_stat__phy_t& t = ports.tl_total_phy != nullptr ? *ports.tl_total_phy : kNone;
    const uint32_t cnt = p.phy_loop_total_cnt__int;
    const uint32_t period = ports.tl_stat_period != nullptr ? ports.tl_stat_period->load() : 0;
    // Both divisions are guarded, as the loop count and the period can be 0. With 300 loops that
    // took 9000 in total and a period of 3, avg is 30 and the cnt column shows 100.
    const uint32_t avg = cnt != 0 ? p.phy_loop_total_time__int / cnt : 0;
    const uint32_t per_s = period != 0 ? cnt / period : 0;
    out.Put(" | %5d %5d | %5d %5d %4d %3d | %2d %2d %2d %2d %2d %2d",
            static_cast<int>(t.phy_wait_sem_max_time.load()),
            static_cast<int>(t.phy_loop_max_time.load()),
            static_cast<int>(p.phy_wait_sem_max_time.load()),
            static_cast<int>(p.phy_loop_max_time.load()), static_cast<int>(avg),
            static_cast<int>(per_s), p.phy_load_10ms_cnt.load(), p.phy_load_5ms_cnt.load(),
            p.phy_load_1ms_cnt.load(), p.phy_load_500us_cnt.load(), p.phy_load_100us_cnt.load(),
            p.phy_load_0us_cnt.load());
}

}  // namespace

// Returns the number of characters placed at ptr, 0 when no option bit is set or there is no room.
// The sections go left to right through one MacTlText, each starting where the last one stopped.
int Mac::GetTimeLine(int line, char* ptr, int max_len) {
    MacTlText out(ptr, max_len);
    const uint32_t opt = m_ports.tl_func_bitmap != nullptr ? m_ports.tl_func_bitmap->load() : 0;
    if (out.Full() || opt == 0)
        return 0;
    bool shown = false;
    // The PHY thread writes what the sections read, and moves on to the frame the resource
    // columns clear, under the PHY mutex; RRC appends contexts under the context mutex alone.
    // The documented order: the PHY mutex first.
    MwLockGuard phy_lock(g_qphy_mutex);
    MwLockGuard context_lock(context_mutex);
    const int num_context = contextPool != nullptr ? contextPool->Size() : 0;
    if ((opt & MAC_TL_OPT_PHY) && !out.Full()) {
        phy_section(out, line, num_context);
        shown = true;
    }
    if ((opt & MAC_TL_OPT_SCHED) && !out.Full())
        out.Took(ResourceTimeLine(line, out.At(), out.Left()));
    if ((opt & MAC_TL_OPT_PHY_LOOP) && !out.Full()) {
        phy_loop_section(out, line, m_ports);
        shown = true;
    }
    if ((opt & MAC_TL_OPT_CHILD) && !out.Full()) {
        shown = true;
        // The walk needs the context mutex taken above; contexts without isCreateMasterCommon add
        // nothing.
        for (MacContext* c = contextPool != nullptr ? contextPool->Head() : nullptr;
             c != nullptr && !out.Full(); c = MwQueue<MacContext>::next_of(c)) {
            if (c->isCreateMasterCommon)
                out.Took(c->GetMasterTimeLine(line, out.At(), out.Left()));
        }
    }
    // The PHY columns leave row 0 blank for this mark: alone they give 22 characters, of which the
    // first 6 become " = MAC" and the last '='.
    if (line == 0 && shown)
        out.Mark(" = MAC", '=');
    return out.Length();
}
