/*
 * Turns the RRC's numeric codes into short words for log lines. Each table lists its words in code
 * order, and the table look-ups share one bounds-checked helper, so a code outside its table never
 * reads past the array. The result and link words are picked by comparison and have no table. What
 * comes back points to a string literal, valid for the whole run and not the caller's to free.
 */
#include "rrc_text.h"

namespace {

// N is deduced from the array passed in, so the bound follows a table that grows. With the two
// words of kRachType, index 1 gives CON, while 2 and -1 give unknown.
template <int N>
const char* word(const char* const (&table)[N], int index) {
    return index >= 0 && index < N ? table[index] : "unknown";
}

const char* const kRachType[] = {"SIB", "CON"};
const char* const kConnState[] = {"IDLE", "CONN"};
// Indexed by rrc_wait_for_message_type, whose value 3, wait_for_M7OK_M8, prints as M8.
const char* const kWaitFor[] = {"NO", "M6", "M7", "M8"};
// The last code named is 19; a word inserted in the middle would shift the names of the codes
// after it.
const char* const kReportMsgType[] = {"none",
                                      "ConnectionConfiguration",
                                      "ConnectionConfigurationComplete",
                                      "ConnectionReestablishmentComplete",
                                      "MeterRegisterRequest",
                                      "MeterRegisterResponse",
                                      "MeterRegisterReject",
                                      "MeterDeregisterRequest",
                                      "MeterDeregisterComplete",
                                      "SpsResultInformation",
                                      "ConnectionRelease_reselection",
                                      "rrcConnectionRelease_reestablish",
                                      "rrcConnectionRelease_release",
                                      "ConnectionReject",
                                      "RelayConnectionRequest",
                                      "RelayConnectionConfigurationComplete",
                                      "DeviceReleaseRequired",
                                      "DeviceReleaseCommand",
                                      "RelayLinkRscReq",
                                      "RelayLinkRscCmd"};
const char* const kSyncSearch[] = {"target", "blind"};
const char* const kEnAgc[] = {"fix", "agc"};
const char* const kReestCause[] = {"none",         "OUT-OF-SYNC",   "SR-FAILURE",
                                   "CQI-ACK-OVER", "RLC-RETX-OVER", "REL_CMD"};
// Numbered apart from kReestCause: RLC-RETX-OVER is 2 here and 4 there, so the two look-ups are
// not interchangeable.
const char* const kReestT330Cause[] = {"none", "CQI-OVER", "RLC-RETX-OVER", "RLC-REQ"};
const char* const kRsyncMode[] = {"sync", "sib", "con"};
// Code 3 is CQI-OVER here but CQI-ACK-OVER in kReestCause.
const char* const kMacReportCause[] = {"IN-SYNC", "OUT-OF-SYNC", "SR-FAILURE", "CQI-OVER",
                                       "CQI_ACK_OVER"};
const char* const kReestCnfResult[] = {"succ", "max_retx", "reject"};

}  // namespace

const char* get_rrc_rach_type(int index) {
    return word(kRachType, index);
}
const char* get_rrc_conn_state(int index) {
    return word(kConnState, index);
}
const char* get_rrc_wait_for_message(int index) {
    return word(kWaitFor, index);
}
const char* get_rrc_report_msg_type(int index) {
    return word(kReportMsgType, index);
}
const char* get_rrc_sync_search_type(int index) {
    return word(kSyncSearch, index);
}
const char* get_rrc_en_agc_type(int index) {
    return word(kEnAgc, index);
}
const char* get_rrc_reest_cause_type(int index) {
    return word(kReestCause, index);
}
const char* get_rrc_reest_t330_cause_type(int index) {
    return word(kReestT330Cause, index);
}
const char* get_rrc_rsync_mode_type(int index) {
    return word(kRsyncMode, index);
}
const char* get_rrc_result(int result) {
    return result == 0 ? "succ" : "fail";
}
const char* get_rrc_mac_report_cause(int index) {
    return word(kMacReportCause, index);
}
const char* get_rrc_reestablish_cnf_result(int index) {
    return word(kReestCnfResult, index);
}

const char* get_rrc_link(int link) {
    return link == 0 ? "mst" : (link == 1 ? "slv" : "unknown");
}
