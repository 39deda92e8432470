/*
 * Answers questions about one device by copying figures from its pool context into the caller's
 * record. Both queries look up the RNTI and need the common and the master part of the context;
 * result tells the caller whether the figures were filled in. mac_bler supplies the error rate
 * that mac_status reports for each direction.
 */
#include "mac_queries.h"

#include "mac_print.h"

uint32_t mac_bler(int32_t count, int32_t re_count) {
    // The sum is the divisor, so count must not already include the re-transmissions. Example: 95
    // and 5 give 10000 * 5 / 100 = 500, which is 5.00 per cent; fractions are cut off.
    const int64_t total = static_cast<int64_t>(count) + re_count;
    if (total <= 0 || re_count <= 0) {
        return 0;
    }
    // 64-bit so that long-running counters do not overflow the product.
    return static_cast<uint32_t>(10000 * static_cast<int64_t>(re_count) / total);
}

void mac_channel_report(MacContextPool& pool, const rrc_mac_channel_report_req_t* req,
                        mac_rrc_channel_report_rsp_t* rsp) {
    if (!req || !rsp) {
        return;
    }
    MacContext* ctx = pool.Get(req->rnti);
    const MacCommonContext* c = ctx ? ctx->master_common : nullptr;
    // The comparison is strict: a device whose state is still M4 gets result 1.
    if (ctx && ctx->master && c && ctx->master->state > MAC_STATE_M4) {
        rsp->result = 0;
        rsp->rnti = req->rnti;
        rsp->dl_snr = static_cast<uint8_t>(c->dl_snr);
        rsp->ul_snr = static_cast<uint8_t>(c->ul_snr);
        rsp->dl_mcs = static_cast<uint8_t>(c->dl_mcs);
        rsp->ul_mcs = static_cast<uint8_t>(c->ul_mcs);
        rsp->tpc = c->tpc;
        rsp->rxSignalPower = c->rxSigPower;
    } else {
        rsp->result = 1;
    }
}

void mac_channel_report_print(const rrc_mac_channel_report_req_t* req,
                              const mac_rrc_channel_report_rsp_t* rsp) {
    if (!req || !rsp) {
        return;
    }
    // The RNTI is taken from the request because the response's is not set on result 1; the mcs
    // values are then whatever the caller left there.
    mw_print(MAC_PRINT_BLK, MW_MASK_ABN | MW_MASK_PRI,
             "-> MAC_RRC_CHANNEL_REPORT Rnti=%03x, result=%d mcs[%d,%d]\n", req->rnti, rsp->result,
             rsp->dl_mcs, rsp->ul_mcs);
}

void mac_status(MacContextPool& pool, const ddc_mac_status_req_t* req, mac_ddc_status_rsp_t* rsp,
                int32_t n0) {
    if (!req || !rsp) {
        return;
    }
    MacContext* ctx = pool.Get(req->rnti);
    const MacCommonContext* c = ctx ? ctx->master_common : nullptr;
    // Unlike the channel report, this does not look at the state, so a device that is not yet past
    // M4 is answered too.
    if (!ctx || !c || !ctx->master) {
        rsp->result = 1;
        return;
    }
    const MacStatistics& s = c->statistics;
    const MacMasterContext* m = ctx->master;
    rsp->rnti = req->rnti;
    rsp->result = 0;
    // Transmit counters are the downlink and receive counters the uplink. is_out_of_sync and
    // dl_rssi are not written and keep the caller's values.
    rsp->dl_bler = mac_bler(s.txCount, s.reTxCount);
    rsp->ul_bler = mac_bler(s.rxCount, s.reRxCount);
    rsp->dl_tx_num = static_cast<uint32_t>(s.txCount);
    rsp->dl_re_tx_num = static_cast<uint32_t>(s.reTxCount);
    rsp->ul_tx_num = static_cast<uint32_t>(s.rxCount);
    rsp->ul_re_tx_num = static_cast<uint32_t>(s.reRxCount);
    rsp->dl_arq_succ_num = m->tx_arq.arq_succ_count;
    rsp->dl_arq_fail_num = m->tx_arq.arq_fail_count;
    rsp->ul_arq_succ_num = m->rx_arq.arq_succ_count;
    rsp->ul_arq_fail_num = m->rx_arq.arq_fail_count;
    rsp->phr = c->rx_phr;
    rsp->n0 = static_cast<int16_t>(n0);
    rsp->ul_rssi = c->sch__pow_sig_db;
    rsp->ul_snr = c->ul_snr;
    rsp->dl_snr = c->dl_snr;
    rsp->ul_mcs = c->ul_mcs;
    rsp->dl_mcs = c->dl_mcs;
}
