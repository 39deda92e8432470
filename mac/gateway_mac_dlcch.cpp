// The downlink control channel of each slot (sel 0): the ACK bitmap of earlier uplink blocks,
// the downlink assignments of the slot (DCI1), the uplink grants of the next slot (DCI0) and
// the CQI acknowledgements. PHY thread, PHY mutex held.
#include <string.h>

#include "cch_format.h"
#include "gateway_mac.h"
#include "mac_print.h"
#include "mw_print.h"
#include "phy_request_tables.h"
#include "real_phy.h"

namespace {

constexpr int kCchBufferBytes = 72;
// MCS 0 of mcs_table: the control channel's modulation and code rate.
constexpr uint8_t kCchMorder = 0;
constexpr uint8_t kCchCodeRate = 10;

// The fields both kinds of grant take from their block.
template <typename Dci>
void fill_dci(Dci& d, const MacSchBuff& s) {
    d.rnti = s.rnti;
    d.pid = s.pid;
    d.ndi = s.ndi;
    d.sv = s.sv;
    d.mcs = s.mcs;
    d.start_car = s.sptr_car;
    d.size_car = s.size_car;
    d.start_rb = s.sptr_rb;
    d.size_rb = s.size_rb;
}

}  // namespace

void GatewayMac::DLCCH_Process() {
    const int num_ch = m_config.num_ch < 1 ? 1 : (m_config.num_ch > 6 ? 6 : m_config.num_ch);
    const bool metering = m_config.service_mode == AMI_Mode;
    if (metering && _subframe >= m_config.start_relay_subfr)
        return;
    int slot_n = 1 - _slot;
    int subframe_n = _slot == 1 ? (_subframe + 1) % MAC_NUM_SUBFRAME : _subframe;
    // Uplink grants reach over the semi-persistent subframes to the next frame's first slot.
    if (metering && subframe_n == m_config.start_relay_subfr && slot_n == 0)
        subframe_n = 0;

    MacTxRxBuff& cur = macTxRxBuff[_subframe][_slot];
    MainlinkCCH cch;
    for (int i = 0; i < 2 * num_ch && i < MAC_MAX_ACK_BUFF; i++) {
        const MacAckBuff& a = cur.txAck[i];
        if (!a.isEnable)
            continue;
        mw_print(MAC_PRINT_BLK, MAC_MASK_TXA, "-> TXACK_REQ(%d.%d)(%d,%d) rnti=%03x %s\n",
                 _subframe, _slot, a.loc_x, a.loc_y, a.rnti,
                 a.result == 1 ? "\033[1;32m ACK\033[0m" : "\033[1;31mNACK\033[0m");
        if (a.result == 1)
            cch.ack |= 1u << i;
    }
    for (MwMsgBlock* b = cur.tx_mblk; b && cch.num_dci1 < CCH_MAX_DCI; b = b->GetCont()) {
        const MacSchBuff* s = static_cast<const MacSchBuff*>(b->GetParam());
        if (!s || s->type != SCH_ON_DEMAND)
            continue;
        fill_dci(cch.dci1[cch.num_dci1++], *s);
        mw_print(MAC_PRINT_BLK, MAC_MASK_TXC,
                 "-> TXCCH_REQ(%d.%d)(%d.%d.%d.%d) DCI1 rnti=%03x pid=%d ndi=%d sv=%d\n", s->subfr,
                 s->slot, s->sptr_car, s->size_car, s->sptr_rb, s->size_rb, s->rnti, s->pid, s->ndi,
                 s->sv);
    }
    for (MwMsgBlock* b = macTxRxBuff[subframe_n][slot_n].rx_mblk; b && cch.num_dci0 < CCH_MAX_DCI;
         b = b->GetCont()) {
        const MacSchBuff* s = static_cast<const MacSchBuff*>(b->GetParam());
        if (!s || s->type != SCH_ON_DEMAND)
            continue;
        _dci0& d = cch.dci0[cch.num_dci0++];
        fill_dci(d, *s);
        d.tpc = s->tpc;
        d.ta = static_cast<uint8_t>(s->ta + 1);
        mw_print(MAC_PRINT_BLK, MAC_MASK_TXC,
                 "-> TXCCH_REQ(%d.%d)(%d.%d.%d.%d) DCI0 rnti=%03x pid=%d ndi=%d sv=%d Tpc=%d\n",
                 s->subfr, s->slot, s->sptr_car, s->size_car, s->sptr_rb, s->size_rb, s->rnti,
                 s->pid, s->ndi, s->sv, s->tpc);
    }
    if (cur.num_cqi_ack != 0) {
        const int n = cur.num_cqi_ack < CCH_MAX_CQI_ACK ? cur.num_cqi_ack : CCH_MAX_CQI_ACK;
        cch.num_cqi_ack = static_cast<uint8_t>(n);
        cch.l1cmd[cch.num_l1cmd].cmd_type = CCH_L1CMD_CQI_ACK;
        for (int i = 0; i < n; i++) {
            cch.cqi_ack[i].idx = cur.cqi_ack[i].idx;
            cch.cqi_ack[i].ta_tpc = cur.cqi_ack[i].ta_tpc;
            mw_print(MAC_PRINT_BLK, MAC_MASK_TPC, "-> L1CMD rnti=%d i=%d 0x%x\n",
                     cur.cqi_ack[i].dev_id, cur.cqi_ack[i].idx, cur.cqi_ack[i].ta_tpc);
        }
        cch.num_l1cmd++;
    }

    // The PHY takes whole words of the payload, at most its table's: the encoder gets that
    // budget, so that nothing it writes before its end tag is cut.
    const int32_t size_pdu8 = GetTBSizeByte(num_ch, 1, 0) + 1;
    int words = size_pdu8 / 4;
    if (words > kCchWords)
        words = kCchWords;
    uint8_t buff[kCchBufferBytes];
    memset(buff, 0, sizeof(buff));
    if (words <= 0 || cch.Encode(buff, 0, num_ch, 4 * words) != 0) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] no room for the control channel (%d bytes)\n",
                 __func__, size_pdu8);
        return;
    }
    RealPhy::Instance()->TxCCH_req(static_cast<uint16_t>(_subframe), static_cast<uint8_t>(_slot), 0,
                                   static_cast<uint8_t>(num_ch), kCchMorder, kCchCodeRate, buff,
                                   static_cast<uint16_t>(size_pdu8));
}
