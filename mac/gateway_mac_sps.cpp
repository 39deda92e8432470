// Semi-persistent receptions: in metering mode each slot of the SPS subframes holds five one-RB
// receptions per carrier that RRC has granted; they are requested from the PHY at sel 0 of the
// slot itself. PHY thread, PHY mutex held.
#include <string.h>

#include "gateway_mac.h"
#include "mac_print.h"
#include "mac_sch_parts.h"
#include "mw_debug.h"
#include "mw_print.h"
#include "real_phy.h"

namespace {

constexpr uint16_t MAC_SPS_RX_MSG_ID = 0x1006;
constexpr int kSpsRbs = 5;
const char* const kSpsSource = "mac/GatewayMac";
constexpr int kSpsAllocError = 2214;

}  // namespace

// Works only at sel 0, in AMI_Mode, from subframe start_relay_subfr on, and with the RRC port
// connected. One query per slot returns the grants of all carriers.
void GatewayMac::ULSCH_SPS_Process() {
    if (_sel != 0 || m_config.service_mode != AMI_Mode || _subframe < m_config.start_relay_subfr ||
        !m_ports.get_sps_resource)
        return;
    mac_rrc_get_sps_resource_req_t req{};
    req.frame = static_cast<uint16_t>(_frame);
    req.subframe = static_cast<uint8_t>(_subframe);
    req.slot = static_cast<uint8_t>(_slot);
    rrc_mac_get_sps_resource_rsp_t rsp;
    // Cleared beforehand so that a carrier RRC does not fill in reads as not present.
    memset(&rsp, 0, sizeof(rsp));
    m_ports.get_sps_resource(&req, &rsp);
    const int num_ch = m_config.num_ch < 1 ? 1
                                           : (m_config.num_ch > MAC_MAX_CARRIER ? MAC_MAX_CARRIER
                                                                                : m_config.num_ch);
    RealPhy* phy = RealPhy::Instance();
    for (int car = 0; car < num_ch; car++) {
        const sps_reosurce_info_t& e = rsp.info[car];
        if (!e.isPresent)
            continue;
        for (int rb = 0; rb < kSpsRbs; rb++) {
            // The device is looked up for each block, so an unknown RNTI is logged five times; the
            // other carriers are still served.
            if (!GetContext(e.rnti)) {
                mw_print(MAC_PRINT_BLK, 0x80, "Error SpsResourceRsp Unknown RNTI=%03x\n", e.rnti);
                continue;
            }
            MacSchBuff* s = nullptr;
            // Sized for one block on one carrier at the granted MCS; a size of zero or less also
            // yields no block and takes the error path.
            MwMsgBlock* mblk = NewSchBlock(MAC_SPS_RX_MSG_ID, GetTBSizeByte(1, 1, e.mcs), &s);
            if (!mblk) {
                MwDebug::Instance()->ErrorInsert(kSpsSource, kSpsAllocError, "SPS alloc");
                // Gives up the rest of the slot, later carriers included; receptions already
                // requested stay in place.
                return;
            }
            // Marked as requested from the start, unlike the random-access receptions, which begin
            // as reservations: the PHY request follows in this same pass.
            s->state = SCH_STATE_RXR;
            s->type = SCH_SPS;
            s->link_type = Main_Uplink;
            s->rnti = e.rnti;
            s->subfr = static_cast<uint8_t>(_subframe);
            s->slot = static_cast<uint8_t>(_slot);
            s->mcs = e.mcs;
            s->sptr_car = static_cast<uint8_t>(car);
            s->size_car = 1;
            // A grant names no blocks: it covers blocks 0-4 of its carrier, one reception each.
            s->sptr_rb = static_cast<uint8_t>(rb);
            s->size_rb = 1;
            s->seg_num = 1;
            s->rx_seg_cnt = 0;
            // Queued before the PHY is asked, so a reception that is never indicated is still
            // found in the slot's list by the tick replay or by ClearSlot.
            macTxRxBuff[_subframe][_slot].RxBuffPut(mblk);
            rxsch_req_t r = mac_rxsch_req(*s);
            mw_print(MAC_PRINT_BLK, 0x100, "<- RXSCH_REQ(%d.%d)(%d.%d.%d.%d) rnti=%03x mcs=%d\n",
                     s->subfr, s->slot, s->sptr_car, s->size_car, s->sptr_rb, s->size_rb, s->rnti,
                     s->mcs);
            // A reception the PHY will never indicate is a failed one now.
            if (phy->RxSCH_req(&r) != 0) {
                mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] RxSCH_req refused rnti=%03x rb=%d\n",
                         "ULSCH_SPS_Process", s->rnti, rb);
                FailReception(mblk);
            }
        }
    }
}
