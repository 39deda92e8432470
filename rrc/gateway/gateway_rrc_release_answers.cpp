// What a release waits for. The records between the layers carry no more than a C-RNTI, so the
// RRC keeps the matching itself:
// - every context has the stamp it was made with (m_made); whatever names a context for later
//   keeps the stamp with the C-RNTI (RrcContextRef) and acts only on the context made with it;
// - every request to PDCP, RLC or the MAC is noted with the context it is sent for
//   (gateway_rrc_asked.cpp): an answer reaches a handler only for that context; here a release
//   answer moves on only a context being released that counts a request of that layer
//   (m_release_asked).
#include <string.h>

#include "gateway_rrc.h"
#include "mac_msg.h"
#include "mw_msg_block.h"
#include "mw_print.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_msg.h"
#include "rrc_print.h"

namespace {

const char* const layer_name[rrc_release_layers] = {"PDCP", "RLC", "MAC"};

}  // namespace

RrcContextRef GatewayRrc::ref_of(const RrcContext* ctxt) {
    return ctxt != nullptr ? RrcContextRef{ctxt->m_crnti, ctxt->m_made} : RrcContextRef{0, 0};
}

RrcContextRef GatewayRrc::take_release_dev(RrcContext* relay) {
    const RrcContextRef dev{relay->m_release_dev_rnti, relay->m_release_dev_made};
    relay->m_release_dev_rnti = 0;
    relay->m_release_dev_made = 0;
    return dev;
}

RrcContext* GatewayRrc::context_of(const RrcContextRef& ref, const char* func) {
    RrcContext* ctxt = ref.made != 0 ? GetRrcContext(ref.rnti, 0, __FILE__, __LINE__) : nullptr;
    if (ctxt != nullptr && ctxt->m_made == ref.made)
        return ctxt;
    if (ctxt == nullptr)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x has no context any more, nothing done\n",
                 func, ref.rnti);
    else
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x is another device's now (equip=0x%x), nothing done\n", func, ref.rnti,
                 ctxt->m_equipmentId);
    return nullptr;
}

int GatewayRrc::ask_release(RrcReleaseLayer layer, uint16_t rnti, uint8_t link) {
    int sent = -1;
    switch (layer) {
        case rrc_release_pdcp:
            sent = snd_rrc_pdcp_rnti_release_req(rnti, link);
            break;
        case rrc_release_rlc:
            sent = snd_rrc_rlc_rnti_release_req(rnti, link);
            break;
        default:
            sent = snd_rrc_mac_release_req(rnti, link);
            break;
    }
    if (sent != 0)
        return sent;
    RrcContext* ctxt = GetRrcContext(rnti, 0, __FILE__, __LINE__);
    if (ctxt != nullptr && ctxt->m_release_asked[layer] < UINT8_MAX)
        ++ctxt->m_release_asked[layer];
    return 0;
}

RrcContext* GatewayRrc::release_answer(RrcReleaseLayer layer, uint16_t rnti, const char* func) {
    RrcContext* ctxt = GetRrcContext(rnti, 0, __FILE__, __LINE__);
    if (ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x has no context, nothing started\n", func,
                 rnti);
        return nullptr;
    }
    if (ctxt->m_release_state != _rrc_releasing) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x is not being released, context kept\n",
                 func, rnti);
        return nullptr;
    }
    if (ctxt->m_release_asked[layer] == 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x waits for no %s release answer, nothing started\n", func, rnti,
                 layer_name[layer]);
        return nullptr;
    }
    --ctxt->m_release_asked[layer];
    return ctxt;
}

uint8_t GatewayRrc::release_answers_owed(RrcReleaseLayer layer, uint16_t rnti) const {
    static const uint16_t answer[rrc_release_layers] = {
        PDCP_RRC_RNTI_RELEASE_RSP, RLC_RRC_RNTI_RELEASE_RSP, MAC_RRC_RELEASE_RSP};
    return static_cast<uint8_t>(m_asked.count_of(rnti, answer[layer]));
}
