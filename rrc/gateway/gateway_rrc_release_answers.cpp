// What a release waits for. The records between the layers carry no more than a C-RNTI, and the
// MAC hands a freed C-RNTI out again at once, so the RRC keeps the matching itself:
// - every context has the stamp it was made with (m_made); whatever names a context for later
//   keeps the stamp with the C-RNTI (RrcContextRef) and acts only on the context made with it;
// - every release request to PDCP, RLC or the MAC is booked in the context it is sent for
//   (m_release_asked), and an answer acts only on a context being released that waits for that
//   layer's answer;
// - a context freed before all its answers came (its chain forced) leaves them owed on its
//   C-RNTI. Each layer answers its requests in order, so the next release answers of that layer
//   for the C-RNTI are those: they start nothing, whatever context holds the C-RNTI by then.
//   Any other answer of the layer for the C-RNTI comes after them: once one comes, none of them
//   is coming any more.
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
    uint8_t* booked = ctxt != nullptr          ? &ctxt->m_release_asked[layer]
                      : rnti < RRC_MAX_CONTEXT ? &m_release_owed[layer][rnti]
                                               : nullptr;
    if (booked != nullptr && *booked < UINT8_MAX)
        ++*booked;
    return 0;
}

RrcContext* GatewayRrc::release_answer(RrcReleaseLayer layer, uint16_t rnti, const char* func) {
    if (rnti < RRC_MAX_CONTEXT && m_release_owed[layer][rnti] != 0) {
        --m_release_owed[layer][rnti];
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x answers a release already ended, nothing started\n", func, rnti);
        return nullptr;
    }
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

void GatewayRrc::settle_release_answers(RrcReleaseLayer layer, uint16_t rnti) {
    if (rnti >= RRC_MAX_CONTEXT || m_release_owed[layer][rnti] == 0)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x %d %s release answers never came\n", __func__,
             rnti, m_release_owed[layer][rnti], layer_name[layer]);
    m_release_owed[layer][rnti] = 0;
}

void GatewayRrc::settle_release_answers(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    const uint16_t id = mblk->GetMsgID();
    const RrcReleaseLayer layer = id == PDCP_RRC_CONFIG_RSP            ? rrc_release_pdcp
                                  : id == RLC_RRC_CONFIG_RSP           ? rrc_release_rlc
                                  : id == MAC_RRC_DEDICATED_CONFIG_RSP ? rrc_release_mac
                                                                       : rrc_release_layers;
    uint16_t rnti = 0;
    if (layer == rrc_release_layers || mblk->GetParam() == nullptr ||
        mblk->GetParamSize() < static_cast<int32_t>(sizeof(rnti)))
        return;
    memcpy(&rnti, mblk->GetParam(), sizeof(rnti));
    settle_release_answers(layer, rnti);
}

void GatewayRrc::owe_release_answers(const RrcContext& ctxt) {
    if (ctxt.m_crnti >= RRC_MAX_CONTEXT)
        return;
    for (int l = 0; l < rrc_release_layers; ++l) {
        const int owed = m_release_owed[l][ctxt.m_crnti] + ctxt.m_release_asked[l];
        m_release_owed[l][ctxt.m_crnti] = static_cast<uint8_t>(owed < UINT8_MAX ? owed : UINT8_MAX);
    }
}
