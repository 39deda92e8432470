// The display of an RNTI context: its fields, timers, SPS meter maps, entities and buffer
// status.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "mw_print.h"
#include "rlc_entity.h"
#include "rlc_rnti_context.h"
#include "rlc_sample_time.h"
#include "rlc_text.h"

namespace {

// Shared by the row arrays and by row_add, which gets only a pointer and relies on each row having
// exactly this size.
constexpr size_t kRowBuff = 1024;

// Appends to a row without ever running past its buffer.
__attribute__((format(printf, 3, 4))) void row_add(char* row, size_t* len, const char* fmt, ...) {
    // One byte stays reserved for the terminator. Stopping here also keeps the remaining size,
    // kRowBuff minus len, from reaching zero or wrapping.
    if (*len >= kRowBuff - 1)
        return;
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(row + *len, kRowBuff - *len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not the length it wrote. At len 1000 a text of 40
    // would give 1040, so len is set to 1023, the place of the terminator.
    if (n > 0)
        *len =
            *len + static_cast<size_t>(n) < kRowBuff ? *len + static_cast<size_t>(n) : kRowBuff - 1;
}

// Prints either a heading row of running numbers from base, where values may be null, or the map
// itself with X for an unmapped entry. Each cell is four characters wide for values of up to three
// digits, which keeps the rows aligned.
void print_map_row(const char* label, const int8_t* values, int base, bool is_map) {
    char row[kRowBuff];
    size_t len = 0;
    row[0] = '\0';
    // The width of 13 is that of the longest label, so the first cell starts in the same column on
    // the four rows.
    const int n = snprintf(row, sizeof(row), "%13s", label);
    len = n > 0 ? static_cast<size_t>(n) : 0;
    for (int i = 0; i < RLC_SPS_MAP_NUM; i++) {
        if (!is_map)
            row_add(row, &len, "%3d ", base + i);
        else if (values[i] < 0)
            row_add(row, &len, "  X ");
        else
            row_add(row, &len, "%3d ", values[i]);
    }
    mw_printf("%s\n", row);
}

}  // namespace

// Prints the context from its own fields down to its entities and buffer status. The detail level
// is only passed on to the entities.
void RlcRntiContext::show_info(uint8_t detail) {
    mw_printf("==========================\n");
    mw_printf(" rlc rnti context\n");
    mw_printf("==========================\n");
    mw_printf("%4s %4s %4s %6s %8s %8s %9s %9s %12s %5s %7s\n", "rnti", "link", "tier", "is_dev",
              "is_param", "is_meter", "t_retxBSR", "t_prdBSR", "dl.t_reorder", "reest", "re-cplt");
    mw_printf("%4d %4s %4d %6d %8d %8d %9d %9d %12d %5d %7d\n", rnti, get_rlc_link(link),
              tier_depth, is_end_dev_rnti, is_param_config, is_meter_info_config, _config.t_retxBSR,
              _config.t_periodicBSR, _um_dl_config.t_reordering, reest_cnt, is_reestablish_cplt);
    // The handle is cut to its low 32 bits for display, so on a 64-bit platform it serves to
    // compare lines, not as a full pointer.
    mw_printf("_retxBSR_timer       =0x%08x %s\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(_retxBSR_timer)),
              get_str_sample_time(_retxBSR_start_time));
    mw_printf("_periodicBSR_timer   =0x%08x %s\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(_periodicBSR_timer)),
              get_str_sample_time(_periodicBSR_start_time));
    mw_printf("_reest_pdu_noti_timer=0x%08x %s\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(_reest_pdu_noti_timer)),
              get_str_sample_time(_reest_pdu_noti_start_time));
    print_map_row("idx=", nullptr, 0, false);
    // Column i stands for channel RLC_SPS_LCID + i, the same offset with which the timer code
    // indexes the lcid map.
    print_map_row("lcid=", nullptr, RLC_SPS_LCID, false);
    print_map_row("lcid -> ebid=", _sps_lcid_to_ebid, 0, true);
    print_map_row("ebid -> lcid=", _sps_ebid_to_lcid, 0, true);
    for (int lcid = 0; lcid < RLC_MAX_LCID; lcid++) {
        if (entity[lcid] != nullptr)
            entity[lcid]->show_info(1, detail);
    }
    mw_printf("%s ----- lc buff_stat ------------------------------------------\n", "");
    // The heading is printed by the first channel that has a buffer status, so a context with none
    // shows no column titles.
    bool title = false;
    for (int lcid = 0; lcid < RLC_MAX_BUFF_STAT_LCID; lcid++) {
        if (pbuff_stat[lcid] == nullptr)
            continue;
        if (!title) {
            pbuff_stat[lcid]->show_info_title("");
            title = true;
        }
        pbuff_stat[lcid]->show_info(static_cast<uint8_t>(lcid), "");
    }
    mw_printf("%s ----- lcg buff_stat ------------------------------------------\n", "");
    lcg_on_demand.show_info_title("");
    lcg_on_demand.show_info("ondemand", "");
    lcg_bcch.show_info("bcch", "");
}

// Prints one line for the context with the queued SDU count of each existing entity, such as [3=
// 5] for five SDUs on lcid 3.
void RlcRntiContext::show_info__summary(uint8_t indent_num) {
    char indent[32];
    // Limits the indent to what fits beside the terminator, so a request for 40 spaces gives 31.
    const size_t n = indent_num < sizeof(indent) - 1 ? indent_num : sizeof(indent) - 1;
    memset(indent, ' ', n);
    indent[n] = '\0';
    char row[kRowBuff];
    int len = snprintf(row, sizeof(row), "%s   r=0x%03x l=%s ", indent, rnti, get_rlc_link(link));
    // snprintf can push len past the end of the row or return an error. The loop must then stop,
    // because the remaining size is computed as unsigned and would wrap.
    for (int lcid = 0; lcid < RLC_MAX_LCID && len > 0 && len < static_cast<int>(sizeof(row));
         lcid++) {
        if (entity[lcid] == nullptr)
            continue;
        len += snprintf(row + len, sizeof(row) - static_cast<size_t>(len), "[%d=%2d]", lcid,
                        static_cast<int>(entity[lcid]->GetTxSduCount()));
    }
    mw_printf("%s\n", row);
}
