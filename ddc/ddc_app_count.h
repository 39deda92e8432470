// The application side's time-line counting: one frame to or from app in the period's and the
// total application counters of DDC's record.
#pragma once

#include "ddc_task.h"
#include "ddc_timer.h"

template <typename C>
void count_app_tx(Ddc* d, C ddc_tl_stat__app_tx_t::*field) {
    ddc_time_line_stat_t& tl = d->m_timerInterface->tl_stat_ddc;
    tl_count(tl.app_tx, tl.app_tx_total, field);
}

template <typename C>
void count_app_rx(Ddc* d, C ddc_tl_stat__app_rx_t::*field) {
    ddc_time_line_stat_t& tl = d->m_timerInterface->tl_stat_ddc;
    tl_count(tl.app_rx, tl.app_rx_total, field);
}
