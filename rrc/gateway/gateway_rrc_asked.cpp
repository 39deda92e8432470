// What the gateway RRC asked of PDCP, RLC and the MAC: each request that is answered is noted on
// its C-RNTI with the context it is sent for, and its answer is matched to it. The layers answer
// with a C-RNTI alone, late, twice or not at all, and a C-RNTI may hold another context by the
// time an answer comes; an answer acts only on the context that asked it.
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

// Where a request keeps the key its answer names back.
enum AskedKey : uint8_t {
    key_none,        // the answer names none
    key_byte3,       // the logical channel at byte 3 of both records
    key_pdcp_lc,     // the logical channel of a PDCP bearer request; byte 3 of the answer
    key_report_type  // the PDU's report type (low byte); the confirmation's msg_type
};

struct AskedKind {
    uint16_t request;
    uint16_t answer;
    uint8_t key;
    const char* layer;
};

const AskedKind s_kinds[] = {
    {RRC_RLC_CONFIG_REQ, RLC_RRC_CONFIG_RSP, key_byte3, "RLC"},
    {RRC_PDCP_CONFIG_REQ, PDCP_RRC_CONFIG_RSP, key_pdcp_lc, "PDCP"},
    {RRC_PDCP_METER_INFO_REQ, PDCP_RRC_METER_INFO_RSP, key_none, "PDCP"},
    {RRC_RLC_METER_INFO_REQ, RLC_RRC_METER_INFO_RSP, key_none, "RLC"},
    {RRC_PDCP_METER_ADD_REQ, PDCP_RRC_METER_ADD_RSP, key_pdcp_lc, "PDCP"},
    {RRC_RLC_METER_ADD_REQ, RLC_RRC_METER_ADD_RSP, key_byte3, "RLC"},
    {RRC_PDCP_METER_DEL_REQ, PDCP_RRC_METER_DEL_RSP, key_pdcp_lc, "PDCP"},
    {RRC_RLC_METER_DEL_REQ, RLC_RRC_METER_DEL_RSP, key_byte3, "RLC"},
    {RRC_PDCP_SUSPEND_REQ, PDCP_RRC_SUSPEND_RSP, key_none, "PDCP"},
    {RRC_RLC_SUSPEND_REQ, RLC_RRC_SUSPEND_RSP, key_none, "RLC"},
    {RRC_MAC_SUSPEND_REQ, MAC_RRC_SUSPEND_RSP, key_none, "MAC"},
    {RRC_PDCP_REESTABLISH_REQ, PDCP_RRC_REESTABLISH_RSP, key_none, "PDCP"},
    {RRC_RLC_REESTABLISH_REQ, RLC_RRC_REESTABLISH_RSP, key_none, "RLC"},
    {RRC_PDCP_RESUME_REQ, PDCP_RRC_RESUME_RSP, key_none, "PDCP"},
    {RRC_RLC_RESUME_REQ, RLC_RRC_RESUME_RSP, key_none, "RLC"},
    {RRC_MAC_RESUME_REQ, MAC_RRC_RESUME_RSP, key_none, "MAC"},
    {RRC_PDCP_RNTI_RELEASE_REQ, PDCP_RRC_RNTI_RELEASE_RSP, key_none, "PDCP"},
    {RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP, key_none, "RLC"},
    {RRC_MAC_RELEASE_REQ, MAC_RRC_RELEASE_RSP, key_none, "MAC"},
    {RRC_MAC_DEDICATED_CONFIG_REQ, MAC_RRC_DEDICATED_CONFIG_RSP, key_none, "MAC"},
    {RRC_RLC_PDU_REQ, RLC_RRC_REPORT_CNF, key_report_type, "RLC"},
    {RRC_PDCP_PDU_REQ, RLC_RRC_REPORT_CNF, key_report_type, "RLC"},
};

const AskedKind* kind_of_request(uint16_t id) {
    for (const AskedKind& k : s_kinds)
        if (k.request == id)
            return &k;
    return nullptr;
}

const AskedKind* kind_of_answer(uint16_t id) {
    for (const AskedKind& k : s_kinds)
        if (k.answer == id)
            return &k;
    return nullptr;
}

// The record of a block as bytes, or null when it holds fewer than size.
const uint8_t* record_bytes(const MwMsgBlock* mblk, size_t size) {
    const void* p = const_cast<MwMsgBlock*>(mblk)->GetParam();
    if (p == nullptr || const_cast<MwMsgBlock*>(mblk)->GetParamSize() < static_cast<int32_t>(size))
        return nullptr;
    return static_cast<const uint8_t*>(p);
}

}  // namespace

bool GatewayRrc::note_request(const MwMsgBlock* mblk, uint16_t* rnti) {
    const AskedKind* kind = kind_of_request(const_cast<MwMsgBlock*>(mblk)->GetMsgID());
    if (kind == nullptr)
        return false;
    const uint8_t* p = record_bytes(mblk, 4);
    if (p == nullptr)
        return false;
    memcpy(rnti, p, sizeof(*rnti));
    RrcAsked a = {};
    a.request = kind->request;
    a.answer = kind->answer;
    a.key = RRC_ASKED_ANY;
    switch (kind->key) {
        case key_byte3:
            a.key = p[3];
            break;
        case key_pdcp_lc:
            if (kind->request == RRC_PDCP_CONFIG_REQ) {
                if (const uint8_t* c = record_bytes(mblk, sizeof(rrc_pdcp_config_req_t)))
                    a.key = reinterpret_cast<const rrc_pdcp_config_req_t*>(c)->lc_id;
            } else if (const uint8_t* m = record_bytes(mblk, sizeof(rrc_pdcp_meter_bearer_req_t))) {
                a.key = reinterpret_cast<const rrc_pdcp_meter_bearer_req_t*>(m)->lc_id;
            }
            break;
        case key_report_type:
            if (kind->request == RRC_RLC_PDU_REQ) {
                if (const uint8_t* r = record_bytes(mblk, sizeof(rrc_rlc_pdu_req_t)))
                    a.key = static_cast<uint8_t>(
                        reinterpret_cast<const rrc_rlc_pdu_req_t*>(r)->report_msg_type & 0xFF);
            } else if (const uint8_t* r = record_bytes(mblk, sizeof(rrc_pdcp_pdu_req_t))) {
                a.key = static_cast<uint8_t>(
                    reinterpret_cast<const rrc_pdcp_pdu_req_t*>(r)->report_msg_type & 0xFF);
            }
            break;
        default:
            break;
    }
    const RrcContext* ctxt = GetRrcContext(*rnti, 0, __FILE__, __LINE__);
    a.made = ctxt != nullptr ? ctxt->m_made : 0;
    RrcAsked ended = {};
    bool full = false;
    if (!m_asked.book(*rnti, a, &ended, &full))
        return false;
    if (full)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x too many requests open: 0x%x of made=%u no longer awaited\n", __func__,
                 *rnti, ended.request, ended.made);
    return true;
}

void GatewayRrc::unnote_request(uint16_t rnti) {
    m_asked.unbook_last(rnti);
}

namespace {

// The C-RNTI and key of an answer of kind: false when its record is too short (the handler's to
// refuse).
bool answer_key(const MwMsgBlock* mblk, const AskedKind& kind, uint16_t* rnti, uint8_t* key) {
    const uint8_t* p = record_bytes(mblk, 4);
    if (p == nullptr)
        return false;
    memcpy(rnti, p, sizeof(*rnti));
    *key = RRC_ASKED_ANY;
    if (kind.key == key_byte3 || kind.key == key_pdcp_lc) {
        *key = p[3];
    } else if (kind.key == key_report_type) {
        const uint8_t* c = record_bytes(mblk, sizeof(rlc_rrc_report_cnf_t));
        if (c == nullptr)
            return false;
        *key = reinterpret_cast<const rlc_rrc_report_cnf_t*>(c)->msg_type;
    }
    return true;
}

}  // namespace

void GatewayRrc::note_answered_request(const MwMsgBlock* answer) {
    const AskedKind* kind =
        answer != nullptr ? kind_of_answer(const_cast<MwMsgBlock*>(answer)->GetMsgID()) : nullptr;
    uint16_t rnti = 0;
    uint8_t key = RRC_ASKED_ANY;
    if (kind == nullptr || !answer_key(answer, *kind, &rnti, &key))
        return;
    for (int i = 0; i < m_asked.count(rnti); ++i) {
        const RrcAsked& e = m_asked.at(rnti, i);
        if (e.answer == kind->answer && (e.key == key || e.key == RRC_ASKED_ANY))
            return;
    }
    const RrcContext* ctxt = GetRrcContext(rnti, 0, __FILE__, __LINE__);
    const RrcAsked a = {kind->request, kind->answer, key, 0, 0, ctxt != nullptr ? ctxt->m_made : 0};
    RrcAsked ended = {};
    bool full = false;
    m_asked.book(rnti, a, &ended, &full);
}

bool GatewayRrc::answer_acts(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return true;
    const uint16_t id = mblk->GetMsgID();
    const AskedKind* kind = kind_of_answer(id);
    uint16_t rnti = 0;
    uint8_t key = RRC_ASKED_ANY;
    if (kind == nullptr || !answer_key(mblk, *kind, &rnti, &key))
        return true;
    RrcAsked a = {};
    int older = 0;
    const bool open = m_asked.take(rnti, id, key, &a, &older);
    // A layer answers its requests in order and drops a device's entities when it answers their
    // release: what else the same context asked of it before is not coming any more.
    if (open && a.made != 0 &&
        (id == PDCP_RRC_RNTI_RELEASE_RSP || id == RLC_RRC_RNTI_RELEASE_RSP ||
         id == MAC_RRC_RELEASE_RSP)) {
        const char* layer = kind->layer;
        const uint32_t made = a.made;
        m_asked.drop_if(
            rnti, older,
            [&](const RrcAsked& e) {
                const AskedKind* k = kind_of_answer(e.answer);
                return e.made == made && k != nullptr && strcmp(k->layer, layer) == 0;
            },
            [&](const RrcAsked& e) {
                mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                         "%s] r=0x%x 0x%x of made=%u not answered before its release, no longer "
                         "awaited\n",
                         __func__, rnti, e.request, e.made);
            });
    }
    const RrcContext* holder = GetRrcContext(rnti, 0, __FILE__, __LINE__);
    m_last_answer =
        AnswerSeen{id, rnti, open ? a.made : 0, holder != nullptr ? holder->m_made : 0, false};
    if (!open) {
        ++m_answers_absorbed;
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x 0x%x of %s answers no request open, absorbed\n", __func__, rnti, id,
                 kind->layer);
        return false;
    }
    if (a.made == 0 || holder == nullptr || holder->m_made != a.made) {
        ++m_answers_absorbed;
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x 0x%x of %s answers a context gone (made=%u), absorbed\n", __func__,
                 rnti, id, kind->layer, a.made);
        return false;
    }
    m_last_answer.acted = true;
    return true;
}

void GatewayRrc::age_asked() {
    m_asked.sweep(RRC_ASKED_MAX_AGE, [&](uint16_t rnti, const RrcAsked& a) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x 0x%x of made=%u never answered in %d frames, no longer awaited\n",
                 __func__, rnti, a.request, a.made, RRC_ASKED_MAX_AGE);
    });
}
