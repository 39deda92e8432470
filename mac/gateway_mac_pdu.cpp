// The uplink MAC PDU of a good reception: its logical-channel payloads go to RLC, its control
// elements set the device's power headroom and uplink scheduling. PHY thread, PHY mutex held.
#include "gateway_mac.h"
#include "mac_pdu_format.h"
#include "mac_print.h"
#include "mw_print.h"
#include "rlc_types.h"

namespace {

// The relay's element is read for an RNTI only and no amount, so every such request is scheduled
// with this fixed demand.
constexpr int32_t kRelaySrBytes = 16;

}  // namespace

// Also used for M5, on the common control channel. The result is RLC's own or that of Fail; the
// length is narrowed to 16 bits on the way.
int GatewayMac::ToRlc(uint8_t lc_type, uint16_t rnti, uint8_t lc_id, uint8_t* pdu, int32_t len) {
    if (!m_ports.rlc_pdu_ind) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] no RLC: rnti=%03x lc=%d len=%d dropped\n",
                 "ToRlc", rnti, lc_id, static_cast<int>(len));
        return Fail(__func__, __LINE__);
    }
    return m_ports.rlc_pdu_ind(lc_type, rnti, 0, lc_id, pdu, static_cast<uint16_t>(len));
}

// Clears the device's remaining length in every case, but keeps its uplink scheduling entry while
// rx_arq is still running.
void GatewayMac::NothingMoreUplink(MacContext* context) {
    context->master->_rxRemainedLength = 0;
    if (!context->master->rx_arq.IsRun())
        RemoveScheduling(MAC_SCH_UL, context->rnti);
}

// The whole PDU is parsed before any element is acted on, so a malformed one changes nothing. The
// elements are then handled in the order the parser lists them.
void GatewayMac::MacPduDecode(MacContext* context, int size_rx_byte, uint8_t* pRxD, char isSPS) {
    if (!context || !context->master || !context->master_common)
        return;
    mac_pdu_layout_t layout;
    const int err = mac_pdu_parse(pRxD, size_rx_byte, &layout);
    if (err != MAC_PDU_OK) {
        mw_mix_print(MAC_PRINT_BLK, MW_MASK_ERR, "\033[1;31mBad MAC PDU rnti=%03x error=%d\033[0m",
                     pRxD, size_rx_byte > 0 ? size_rx_byte : 0, context->rnti, err);
        return;
    }
    for (int i = 0; i < layout.count; i++) {
        const mac_pdu_element_t& e = layout.elem[i];
        uint8_t* p = pRxD + e.offset;
        if (e.lcid < MAC_PDU_FIRST_CE_LCID) {
            ToRlc(lc_type_dcch, context->rnti, e.lcid, p, e.length);
            continue;
        }
        switch (e.lcid) {
            case LC_PHR:
                context->master_common->rx_phr = p[0];
                break;
            case LC_DL_SNR:
                break;
            case LC_UL_RNTI_SR: {
                // The RNTI is 10 bits: all of p[0] and the top two bits of p[1]. Bytes 0x12 0x40
                // give 0x48 | 1 = 0x049.
                const uint16_t rnti = static_cast<uint16_t>((p[0] << 2) | (p[1] >> 6));
                mw_print(MAC_PRINT_BLK, MW_MASK_NOR | MW_MASK_TST, "-> UL_RNTI_SR Rnti=%03x\n",
                         rnti);
                // A relay can name only a device of this cell.
                if (rnti == 0 || rnti > MAC_MAX_RNTI || !GetContext(rnti)) {
                    mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] UL_RNTI_SR rnti=%03x unknown\n",
                             "MacPduDecode", rnti);
                    // Leaves only the switch: the remaining elements of the PDU are still handled.
                    break;
                }
                AppendScheduling(MAC_SCH_UL, rnti, kRelaySrBytes);
                break;
            }
            case LC_SHORT_BSR: {
                const int idx = p[0] & 0x3F;
                if (idx == 0) {
                    NothingMoreUplink(context);
                } else {
                    // The demand is the table value plus a tenth in integer division: 105 becomes
                    // 115, and a value below 10 gains nothing.
                    const int32_t b = BSR_Table[idx];
                    AppendScheduling(MAC_SCH_UL, context->rnti, b + b / 10);
                }
                mw_print(MAC_PRINT_BLK, MW_MASK_NOR, "-> BSR(%d) Rnti=%03x\n", idx, context->rnti);
                break;
            }
            // Padding in a PDU without a buffer status report counts as an empty buffer. An SPS
            // reception is exempt, so its padding does not cancel the device's scheduling.
            case LC_PADDING:
                if (!layout.has_bsr && !isSPS)
                    NothingMoreUplink(context);
                break;
            default:
                break;
        }
    }
}
