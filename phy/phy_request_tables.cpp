/*
 * Disarms table entries through their enable words alone, leaving old handles and pointers in
 * place, and bounds-checks runs of carriers and resource blocks.
 */
#include "phy_request_tables.h"

void disarm_tx_entry(QPHY_TX_INFO& e) {
    e.dcch_para.en_cch = 0;
    for (QPHY_DSCH_PARA& p : e.dsch_para)
        p.en_sch = 0;
}

void disarm_rx_entry(QPHY_RX_INFO& e) {
    for (QPHY_ACK_PARA& p : e.ack_para)
        p.en_ack = 0;
    for (QPHY_SR_PARA& p : e.sr_para)
        p.en_sr = 0;
    for (QPHY_CQI_PARA& p : e.cqi_para)
        p.en_cqi = 0;
    for (QPHY_USCH_PARA& p : e.usch_para)
        p.en_sch = 0;
}

bool tx_resources_on_grid(int sptr_car, int size_car, int sptr_rb, int size_rb, int num_car) {
    // Run ends are exclusive: with num_car 4, start 3 fits size 1 (3 + 1 = 4), while size 2 gives
    // 5 and is refused.
    return num_car >= 1 && num_car <= kNumCarriers && sptr_car >= 0 && size_car >= 1 &&
           sptr_car + size_car <= num_car && sptr_rb >= 0 && size_rb >= 1 &&
           sptr_rb + size_rb <= kNumRb;
}
