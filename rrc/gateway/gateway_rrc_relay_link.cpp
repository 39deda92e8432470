// Relay-link carriers asked for by relays: a request lends a free carrier for a window of
// frames to the relayed device named, its end takes the carrier back.
#include "gateway_rrc.h"
#include "rrc_print.h"
#include "rrc_text.h"

// Lends a relay-link carrier and takes it back, driven by two uplink messages. A request is
// decoded, checked against the sender's place on the relay path, given a carrier and a frame
// window by m_gatewayResourceMap, booked in the map's m_rrcRLR and answered with a command to the
// target. The end message passes the same path check and frees the booking by the target's C-RNTI.
#define RRC_RED "\033[1;31m"
#define RRC_GREEN "\033[1;32m"
#define RRC_YELLOW "\033[1;33m"
#define RRC_RESET "\033[0m"

void GatewayRrc::rcvRelayLinkRscRequest(const RrcPdu& pdu) {
    RelayLinkRscReq req;
    if (!rrc_decode_uplink(req, pdu, __func__))
        return;
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN | RRC_MASK_RLR,
                 RRC_YELLOW "<- RLR Req{r=0x%x dl=%d} r=0x%x" RRC_RESET, pdu.data, pdu.len,
                 req.m_target_rnti, req.m_dl, pdu.rnti);
    RrcContext* target = GetRrcContext(req.m_target_rnti, 1, __FILE__, __LINE__);
    // The target's C-RNTI is the sender's claim. It counts only when the sender is the target
    // itself or a relay above it.
    if (target == nullptr || is_releasing(target, __func__) ||
        !from_its_path(target, pdu.rnti, __func__))
        return;
    int8_t car = -1;
    uint16_t hfn = 0;
    uint16_t start = 0;
    uint16_t num = 0;
    GatewayResourceMap& map = m_gatewayResourceMap;
    if (!map.alloc_rlr_sfn(*target, target->m_equipmentId, m_hfn, m_frame, &car, &hfn, &start,
                           &num)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] equip=0x%x alloc_rlr err ca=%d\n", __func__,
                 target->m_equipmentId, car);
        return;
    }
    mw_print(RRC_PRINT_BLK, RRC_MASK_RLR,
             RRC_GREEN "%s] r=0x%x tier=%d ca=%d hfn=%d sfn=%d num=%d\n" RRC_RESET, __func__,
             target->m_crnti, target->m_tier_depth, car, hfn, start, num);
    uint32_t seq = 0;
    // The booking yields the seq that the command carries. A failure here or in alloc_rlr_sfn
    // returns before the command goes out, so the target is not told of a window that was not
    // booked.
    if (!map.m_rrcRLR.alloc_rlr(target->m_crnti, target->m_equipmentId, static_cast<uint8_t>(car),
                                hfn, start, num, &seq)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RRC_RED "%s] alloc RLR err\n" RRC_RESET, __func__);
        return;
    }
    sndRelayLinkRscCmd(target->m_crnti, req.m_dl, static_cast<uint8_t>(car),
                       static_cast<uint8_t>(hfn), start, num, seq);
}

void GatewayRrc::rcvRelayLinkRscEnd(const RrcPdu& pdu) {
    RelayLinkRscEnd end;
    if (!rrc_decode_uplink(end, pdu, __func__))
        return;
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN | RRC_MASK_RLR,
                 RRC_YELLOW "<- RLR End {r=0x%x dl=%d seq=%d} r=0x%x" RRC_RESET, pdu.data, pdu.len,
                 end.m_target_rnti, end.m_dl, end.m_alloc_seq, pdu.rnti);
    const RrcContext* target = GetRrcContext(end.m_target_rnti, 1, __FILE__, __LINE__);
    // There is no is_releasing check as in the request: a device on its way out can still hand its
    // carrier back.
    if (target == nullptr || !from_its_path(target, pdu.rnti, __func__))
        return;
    m_gatewayResourceMap.m_rrcRLR.free_rlr(end.m_target_rnti, static_cast<uint16_t>(m_hfn),
                                           static_cast<uint16_t>(m_frame));
}
