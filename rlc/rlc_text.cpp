/*
 * Maps enumeration values to short log texts through constant tables, all by way of one
 * bounds-checked lookup. The order of each table is the numbering of its enumeration, so a new
 * value must be added at its own index.
 */
#include "rlc_text.h"

namespace {

const char* const S_RLC_ENTITY_TYPE[] = {"tm", "am", "um_tx", "um_rx"};
const char* const s_rlc_pdu__data_type[] = {"none", "ctrl", "retx", "  tx"};
const char* const s_um_service_type[] = {"none", "sps", "bcch"};
const char* const s_rlc_link[] = {"mst", "slv"};
const char* const s_mpdu_req_type[] = {"OND", "BCH", "SPS"};
// Reasons -3 to 11 of the grant plan.
const char* const s_mac_pdu_reason[] = {
    "INVMPDUTYPE", "NOLOCALMEM",   "INVTBLEN",    "SUCC",         "SUSPEND",
    "OUTOFWIN",    "INVTXPDU",     "RETXINFO",    "NEEDNEXT",     "NOTMSDUDATA",
    "NOUMSDUDATA", "UMSDUDATAEND", "NOAMSDUDATA", "NOTMTBLENSML", "AMSDUALLSND"};
constexpr int32_t kReasonFirst = -3;

// N is deduced from the table, so the bound follows when a text is added.
template <int32_t N>
const char* lookup(const char* const (&table)[N], int32_t index) {
    return (index >= 0 && index < N) ? table[index] : "unknown";
}

}  // namespace

const char* get_rlc_entity_type(int32_t type) {
    return lookup(S_RLC_ENTITY_TYPE, type);
}
const char* get_rlc_pdu__data_type(int32_t type) {
    return lookup(s_rlc_pdu__data_type, type);
}
const char* get_um_service_type(int32_t type) {
    return lookup(s_um_service_type, type);
}
const char* get_rlc_link(int32_t link) {
    return lookup(s_rlc_link, link);
}
const char* get_mpdu_req_type(int32_t type) {
    return lookup(s_mpdu_req_type, type);
}
const char* get_mac_pdu_reason(int32_t reason) {
    // Shifts the negative start to index 0: reason -3 gives INVMPDUTYPE, 0 gives SUCC and 11 the
    // last text.
    return lookup(s_mac_pdu_reason, reason - kReasonFirst);
}
