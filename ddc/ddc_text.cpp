/*
 * Turns enumeration values into names and byte counts into short rate texts. The name functions
 * each index a static table of their own through one shared, range-checked lookup, so what they
 * return are constant strings that stay valid. The rate text is instead written into a buffer
 * shared by all callers, so two threads must not convert at the same time.
 */
#include "ddc_text.h"

#include <stdio.h>
#include <string.h>

namespace {

// N is taken from the array itself, so a name added at the end of a table widens its range with no
// other change; one put in the middle shifts the value of every name behind it.
template <size_t N>
const char* text_of(const char* const (&table)[N], uint32_t v) {
    return v < N ? table[v] : "unknown";
}

}  // namespace

const char* get_ddc_state(uint32_t v) {
    static const char* const t[] = {"IDLE", "EST", "RE_EST"};
    return text_of(t, v);
}

const char* get_ddc_service_type(uint32_t v) {
    static const char* const t[] = {"AMI", "IoT"};
    return text_of(t, v);
}

const char* get_ddc_last_act_type(uint32_t v) {
    static const char* const t[] = {"EST_CNF", "REG_CNF", "DEREG_CNF", "DEREG_RSP", "STOP_IND"};
    return text_of(t, v);
}

const char* get_ddc_rnti_info_state(uint32_t v) {
    static const char* const t[] = {"NONE", "REG_TRIG", "CPLT", "DEREG_TRIG"};
    return text_of(t, v);
}

const char* get_ddc_t3410_reason(uint32_t v) {
    static const char* const t[] = {"mib_ind", "rsync_ind", "re_sync_ind", "est_cnf", "m6_ind"};
    return text_of(t, v);
}

const char* get_vorel_error_type(uint32_t v) {
    static const char* const t[] = {
        "SUCCESS",         "CONNECTED",       "CONNECTIONPROCESSING", "INVLDNUMOFMETER",
        "INVLDMETEREBID",  "INVLDCALLBACK",   "NOTCONNECTED",         "REGPROCESSING",
        "DEREGPROCESSING", "INVLDSEQINDEX",   "SEQINDEXDUPLICATE",    "UNKNOWNPARAMTYPE",
        "BUFISFULL",       "SPSSNDNOTCPLT",   "DISCONNECTED",         "CAPACITYOVER",
        "DATALENOVER",     "INVALIDPARAMVAL", "PARAMVALLENERR",       "IOTNOTNEEDMETER",
        "DEVICEIDINVALID", "DISCARDTIMEOUT"};
    return text_of(t, v);
}

const char* cvt_bps_to_unit(uint32_t val, int period) {
    static char buf[16];
    uint32_t p = period <= 0 ? 1u : static_cast<uint32_t>(period);
    uint32_t bps = val * 8u / p;
    char unit;
    if (bps < 1000u) {
        snprintf(buf, sizeof(buf), "%3lub", static_cast<unsigned long>(bps));
        return buf;
    }
    if (bps < 1000000u) {
        snprintf(buf, sizeof(buf), "%lu.%02lu", static_cast<unsigned long>(bps / 1000u),
                 static_cast<unsigned long>((bps % 1000u) / 10u));
        unit = 'k';
    } else {
        snprintf(buf, sizeof(buf), "%lu.%02lu", static_cast<unsigned long>(bps / 1000000u),
                 static_cast<unsigned long>((bps % 1000000u) / 10000u));
        unit = 'm';
    }
    // Puts the unit at index 3 or 4, whichever leaves no trailing point. 1543 bytes in 1 second
    // are 12344 bit/s: "12.34" becomes "12.3k". 123456 bit/s gives "123.45", where the unit
    // replaces the point: "123k".
    if (buf[3] == '.') {
        buf[3] = unit;
        buf[4] = '\0';
    } else {
        buf[4] = unit;
        buf[5] = '\0';
    }
    return buf;
}
