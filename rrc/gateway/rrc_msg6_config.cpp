/*
 * Turns key=number text into the default connection configuration and back into text. The table
 * s_keys ties each key to its default, its range, its getter and its setter, and the default, read
 * and write functions all walk it, so they agree on names and limits. The steps build on one
 * another: the defaults fill the structure, the file overrides single fields, the clamps pull
 * codes into range and fit the SR period to the system configuration, and the RLC check rejects
 * what is still unusable. Two smaller jobs stand beside this: finding a device's relay master in a
 * file and computing two timeouts.
 */
#include "rrc_msg6_config.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "gateway_system_db.h"
#include "mw_conf_line.h"
#include "mw_conf_reader.h"
#include "mw_print.h"
#include "rrc_code_tables.h"
#include "rrc_conf_file.h"
#include "rrc_print.h"

#define RRC_YELLOW "\033[1;33m"
#define RRC_RED "\033[1;31m"
#define RRC_RESET "\033[0m"

namespace {

// rrc_msg6_write picks rows by this value; setting defaults and reading pass over it. G_SPS rows
// are written from a list of key names and G_PRESENT rows without a title, while the other groups
// each need an entry in the writer's groups array to reach the file.
enum Msg6Group : uint8_t {
    G_SPS = 0,  // the SPS parameters at the head of the file
    G_PRESENT,
    G_SRB,
    G_DRB,
    G_SPS_CONFIG,
    G_MAC,
    G_CQI,
    G_SR,
    G_TIMER,
};

// These expand to paths that begin with the name m6. A function using them must first bind a local
// m6, and in the table the lambdas put "c." in front, which makes the same text c.m6 and so on.
// The DRB macros reach element 0 of the list and no other.
#define RRD m6.m_radioResourceConfigDedicated
#define SRB_AM RRD.srb_ToAddModList.elem.rlc_Config.u.am
#define DRB0 RRD.drb_ToAddModList.elem[0]
#define DRB_AM DRB0.rlc_Config.u.am
#define MAC_EV RRD.mac_MainConfig.u.explicitValue

// The type of a field of the configuration.
#define FIELD_TYPE(field) std::remove_reference_t<decltype(std::declval<RrcMsg6Config&>().field)>

// The least number a field takes. A 32-bit code takes a negative one as its word holds it: the
// RLC codes' check reads it back as negative and ends the start with its line.
template <typename T>
constexpr long long field_lo() {
    // A uint8_t or uint16_t field gets 0 and an int field its own negative minimum. A four-byte
    // unsigned field gets -2147483648, so -1 is accepted for it and stored as 0xFFFFFFFF.
    return std::is_unsigned<T>::value && sizeof(T) == 4
               ? static_cast<long long>(std::numeric_limits<int32_t>::min())
               : static_cast<long long>(std::numeric_limits<T>::min());
}

// A key setting field to the number read, any number the field holds.
#define KEY(k, g, d, field)                                                                     \
    {                                                                                           \
        k, g, d, [](const RrcMsg6Config& c) -> long long { return c.field; },                   \
            [](RrcMsg6Config& c, long long v) { c.field = static_cast<decltype(c.field)>(v); }, \
            field_lo<FIELD_TYPE(field)>(), std::numeric_limits<FIELD_TYPE(field)>::max()        \
    }
// An RLC code the gateway looks up in its tables: 0 to max, as start-up checks it.
#define CODE(k, g, d, field, max)                                                                  \
    {                                                                                              \
        k, g, d, [](const RrcMsg6Config& c) -> long long { return c.field; },                      \
            [](RrcMsg6Config& c, long long v) { c.field = static_cast<decltype(c.field)>(v); }, 0, \
            max                                                                                    \
    }
// A presence flag: 0 or 1.
#define FLAG(k, g, d, field)                                                                   \
    {                                                                                          \
        k, g, d, [](const RrcMsg6Config& c) -> long long { return c.field; },                  \
            [](RrcMsg6Config& c, long long v) { c.field = static_cast<uint8_t>(v & 1); }, 0, 1 \
    }

// A row added here is given its default and read from the file without further code; whether it is
// also written depends on its group. Within a titled group the order of the rows is the order in
// the written file. The maxima of the CODE rows stand a second time in rrc_msg6_check_rlc, and
// both places must change together, or the reader accepts a code that the check then rejects.
const RrcMsg6Key s_keys[] = {
    KEY("sps_data_size=", G_SPS, 500, sps_data_size),
    KEY("sps_data_margin_size=", G_SPS, 60, sps_data_margin_size),
    KEY("sps_alloc_time_offset_ml=", G_SPS, 20, sps_alloc_time_offset_ml),
    KEY("sps_alloc_time_offset_rl=", G_SPS, 20, sps_alloc_time_offset_rl),
    KEY("sps_mcs_adjust_level=", G_SPS, 10, sps_mcs_adjust_level),
    KEY("num_of_multi_session=", G_SPS, 2, num_of_multi_session),
    KEY("sps_period=", G_SPS, 7, m6.m_deviceConfig.m_sps_period),
    {"num_of_relay_device=", G_SPS, 1,
     [](const RrcMsg6Config& c) -> long long { return c.m6.m_deviceConfig.m_num_of_relay_device; },
     [](RrcMsg6Config& c, long long v) {
         // The row's range of 0 to 15 agrees with the mask, so a number the reader accepts passes
         // unchanged. A 16 handed straight to the setter would become 0.
         c.m6.m_deviceConfig.m_num_of_relay_device = static_cast<uint8_t>(v & 0xF);
     },
     0, 15},
    FLAG("srbPresent=", G_PRESENT, 1, RRD.m.srb_ToAddModListPresent),
    FLAG("drbPresent=", G_PRESENT, 1, RRD.m.drb_ToAddModListPresent),
    FLAG("spsPresent=", G_PRESENT, 1, RRD.m.sps_configPresent),
    FLAG("macPresent=", G_PRESENT, 1, RRD.m.mac_MainConfigPresent),
    FLAG("cqiPresent=", G_PRESENT, 1, RRD.m.cqi_ConfigPresent),
    FLAG("srPresent=", G_PRESENT, 1, RRD.m.schedulingRequest_ConfigPresent),
    FLAG("timerPresent=", G_PRESENT, 1, RRD.m.timerConstantValuePresent),
    KEY("srb.srbIdentity=", G_SRB, 1, RRD.srb_ToAddModList.elem.srb_Identity),
    KEY("srb.rlcConfig.t=", G_SRB, 1, RRD.srb_ToAddModList.elem.rlc_Config.t),
    CODE("srb.t_PollRetransmit=", G_SRB, 6, SRB_AM.t_PollRetransmit, 63),
    CODE("srb.pollPDU=", G_SRB, 7, SRB_AM.pollPDU, 7),
    CODE("srb.pollByte=", G_SRB, 15, SRB_AM.pollByte, 15),
    CODE("srb.maxRetxThreshold=", G_SRB, 5, SRB_AM.maxRetxThreshold, 7),
    CODE("srb.t_Reordering=", G_SRB, 5, SRB_AM.t_Reordering, 30),
    CODE("srb.t_StatusProhibit=", G_SRB, 0, SRB_AM.t_StatusProhibit, 63),
    KEY("drb.n=", G_DRB, 1, RRD.drb_ToAddModList.n),
    FLAG("drb.epsBearerIdPresent=", G_DRB, 1, DRB0.m.eps_BearerIdentityPresent),
    FLAG("drb.pdcpConfigPresent=", G_DRB, 1, DRB0.m.pdcp_ConfigPresent),
    FLAG("drb.rlcConfigPresent=", G_DRB, 1, DRB0.m.rlc_ConfigPresent),
    FLAG("drb.logicalChannelIdentityPresent=", G_DRB, 1, DRB0.m.logicalChannelIdentityPresent),
    KEY("drb.drbIdentity=", G_DRB, 1, DRB0.drb_Identity),
    KEY("drb.epsBearerId=", G_DRB, 1, DRB0.eps_BearerIdentity),
    FLAG("drb.discardTimerPresent=", G_DRB, 0, DRB0.pdcp_Config.m.discardTimerPresent),
    KEY("drb.discardTimer=", G_DRB, 7, DRB0.pdcp_Config.discardTimer),
    KEY("drb.rlcBearer=", G_DRB, 0, DRB0.pdcp_Config.rlcBearer),
    KEY("drb.rlcConfig.t=", G_DRB, 1, DRB0.rlc_Config.t),
    CODE("drb.t_PollRetransmit=", G_DRB, 6, DRB_AM.t_PollRetransmit, 63),
    CODE("drb.pollPDU=", G_DRB, 7, DRB_AM.pollPDU, 7),
    CODE("drb.pollByte=", G_DRB, 15, DRB_AM.pollByte, 15),
    CODE("drb.maxRetxThreshold=", G_DRB, 5, DRB_AM.maxRetxThreshold, 7),
    CODE("drb.t_Reordering=", G_DRB, 5, DRB_AM.t_Reordering, 30),
    CODE("drb.t_StatusProhibit=", G_DRB, 0, DRB_AM.t_StatusProhibit, 63),
    KEY("drb.lcid=", G_DRB, 3, DRB0.logicalChannelIdentity),
    FLAG("sps.pdcpConfigPresent=", G_SPS_CONFIG, 1, RRD.sps_Config.m.pdcp_ConfigPresent),
    FLAG("sps.rlcConfigPresent=", G_SPS_CONFIG, 1, RRD.sps_Config.m.rlc_ConfigPresent),
    FLAG("sps.discardTimerPresent=", G_SPS_CONFIG, 0,
         RRD.sps_Config.pdcp_Config.m.discardTimerPresent),
    KEY("sps.discardTimer=", G_SPS_CONFIG, 7, RRD.sps_Config.pdcp_Config.discardTimer),
    KEY("sps.rlcBearer=", G_SPS_CONFIG, 1, RRD.sps_Config.pdcp_Config.rlcBearer),
    KEY("sps.t=", G_SPS_CONFIG, 2, RRD.sps_Config.rlc_Config.t),
    KEY("mac.t=", G_MAC, 1, RRD.mac_MainConfig.t),
    FLAG("mac.maxARQTxPresent=", G_MAC, 1, MAC_EV.m.maxHARQ_TxPresent),
    FLAG("mac.periodicBSRTimerPresent=", G_MAC, 1, MAC_EV.m.periodicBSR_TimerPresent),
    KEY("mac.retxBSRTimer=", G_MAC, 7, MAC_EV.retxBSR_Timer),
    KEY("mac.periodicBSRTimer=", G_MAC, 15, MAC_EV.periodicBSR_Timer),
    KEY("mac.maxARQTx=", G_MAC, 3, MAC_EV.maxHARQ_Tx),
    KEY("cqi.period=", G_CQI, 1, RRD.cqi_Config.cqi_period),
    KEY("sr.period=", G_SR, 1, RRD.schedulingRequest_Config.sr_period),
    KEY("t302=", G_TIMER, 0, RRD.timerConstant.t302),
    KEY("t310=", G_TIMER, 2, RRD.timerConstant.t310),
    KEY("n310=", G_TIMER, 0, RRD.timerConstant.n310),
    KEY("n311=", G_TIMER, 0, RRD.timerConstant.n311),
    KEY("n312=", G_TIMER, 2, RRD.timerConstant.n312),
    KEY("n320=", G_TIMER, 4, RRD.timerConstant.n320),
};

// Compares the whole text, with the "=" at its end, so "n312" without it is not found. The writer
// dereferences the result at once, which means that each name it asks for must stand in s_keys
// exactly as spelled there.
const RrcMsg6Key* find_key(const char* key) {
    for (const RrcMsg6Key& k : s_keys)
        if (strcmp(k.key, key) == 0)
            return &k;
    return nullptr;
}

// A code above max becomes max, with a yellow line naming the field and the value found.
template <typename T>
void clamp_code(T& code, long long max, const char* func, const char* name) {
    // Widening before the comparison lets one function serve fields of different widths. The
    // maximum itself passes: with max 7, a 7 stays and a 9 becomes 7. An unsigned 32-bit field
    // holding 0xFFFFFFFF is seen here as 4294967295, not as -1, and so also becomes the maximum.
    const long long v = static_cast<long long>(code);
    if (v <= max)
        return;
    mw_printf(RRC_YELLOW "%s] %s=%lld max=%lld\n" RRC_RESET, func, name, v, max);
    code = static_cast<T>(max);
}

}  // namespace

// The count is optional. The table is static, so the pointer stays valid for the life of the
// program and the caller must not free it.
const RrcMsg6Key* rrc_msg6_keys(size_t* count) {
    if (count != nullptr)
        *count = sizeof(s_keys) / sizeof(s_keys[0]);
    return s_keys;
}

// Has to run before rrc_msg6_read, which leaves the field of an absent key as it finds it; run
// afterwards, it would wipe what the file set. The db must already hold its final values, because
// the relay powers are computed from it here and do not follow later changes.
void rrc_msg6_set_default(RrcMsg6Config& c, const GatewaySystemDB& db) {
    RrcConnectionConfiguration& m6 = c.m6;
    m6.m_tr_id = 0;
    m6.m_equipmentId = 0;
    m6.m_deviceConfig.m_crnti = 0;
    m6.m_deviceConfig.m_groupId = 0;
    // The defaults of the table replace the member initialisers of RrcMsg6Config:
    // sps_data_margin_size starts as 0 in the structure and leaves this loop as 60.
    for (const RrcMsg6Key& k : s_keys)
        k.set(c, k.def);
    // No row of the table covers this flag or the next, so a line in the file cannot turn them on
    // through s_keys.
    RRD.m.relay_SchedulingRequest_ConfigList_Present = 0;
    RRD.m.measurement_ConfigPresent = 0;
    RRD.timerConstant.pRelayOut = db.m_relay_tx_pwr;
    // Taking the magnitude of the minimum turns the sum below into a distance above it, and half
    // of that is stored. A receive power of -70 with a minimum of -110 gives (-70 + 110) / 2 = 20,
    // and a minimum entered as 110 gives the same. The division drops an odd unit: -69 also gives
    // 41 / 2 = 20. The receive power must not lie below the minimum, as a uint8_t cannot hold a
    // negative result.
    const int32_t rx_min = db.m_rx_pwr_min < 0 ? -db.m_rx_pwr_min : db.m_rx_pwr_min;
    RRD.timerConstant.pRelayIn = static_cast<uint8_t>((db.m_rx_pwr + rx_min) / 2);
}

// Lines are applied in file order, so when a key is accepted twice the later number stays. Refused
// settings do not stop the reading: the other lines still take effect, and the caller learns the
// number of refusals from the result. On -1 nothing in c has been touched. The red line is left
// out when mw_conf_missing_told gives true for the path.
int rrc_msg6_read(RrcMsg6Config& c, const char* path) {
    FILE* fp = mw_conf_open(path);
    if (fp == nullptr) {
        if (!mw_conf_missing_told(path))
            mw_printf(RRC_RED "%s open err\n" RRC_RESET, path);
        return -1;
    }
    // A whole line at a time, however long: the tail of a long comment never passes for
    // settings of its own.
    MwConfReader reader(fp, path);
    std::string line;
    while (reader.Next(&line)) {
        for (const RrcMsg6Key& k : s_keys) {
            // The number is taken whole, up to the end of its word, and must be one the key
            // takes: a field never holds the wrap of a wider number.
            long long v = 0;
            // There is no break after a hit, so every key is tried on every line. Any result other
            // than kTaken leaves the field with its earlier value, be it the default or one from a
            // line above.
            if (reader.Number(line.c_str(), k.key, k.lo, k.hi, &v) == MwConfReader::kTaken)
                k.set(c, v);
        }
    }
    fclose(fp);
    return reader.Refused();
}

// Changes c in place and prints a line for each value it changes. The order matters for the SR
// period: it is first capped at 3, then raised from 0 for half duplex, then raised to 3 for the
// relay layout.
void rrc_msg6_clamp(RrcMsg6Config& c, const GatewaySystemDB& db, const char* func) {
    RrcConnectionConfiguration& m6 = c.m6;
    TimerConstantValue& tc = RRD.timerConstant;
    // Index 7 is the last of the eight entries that rrc_msg6_write prints from tbl_n320, and
    // likewise from tbl_sps_period for the period below.
    if (tc.n320 > 7) {
        mw_printf(RRC_YELLOW "%s] timer_config.n320=%d max=%d\n" RRC_RESET, func, tc.n320, 7);
        tc.n320 = 7;
    }
    if (m6.m_deviceConfig.m_sps_period > 7) {
        mw_printf(RRC_YELLOW "%s] m_default_m6->m_sps_period=%d max=7\n" RRC_RESET, func,
                  m6.m_deviceConfig.m_sps_period);
        m6.m_deviceConfig.m_sps_period = 7;
    }
    PdcpConfig& drb_pdcp = DRB0.pdcp_Config;
    // Without the presence flag the number in the field does not count, and code 7 is put in its
    // place. The table's own defaults (flag 0, timer 7) also come through here and print "7->7".
    // The SPS discard timer has no such step and is merely capped further down.
    if (drb_pdcp.m.discardTimerPresent == 0) {
        mw_printf(RRC_YELLOW
                  "%s] pdcp_Config.m.discardTimerPresent=0 discardTimer=%d->%d\n" RRC_RESET,
                  func, drb_pdcp.discardTimer, 7);
        drb_pdcp.discardTimer = 7;
    }
    CqiConfig& cqi = RRD.cqi_Config;
    if (cqi.cqi_period > 7) {
        mw_printf(RRC_YELLOW "%s] cqi_config.cqi_period=%d max=%d\n" RRC_RESET, func,
                  cqi.cqi_period, 7);
        cqi.cqi_period = 7;
    }
    SchedulingRequestConfig& sr = RRD.schedulingRequest_Config;
    if (sr.sr_period > 3) {
        mw_printf(RRC_YELLOW "%s] sr_config.sr_period=%d max=%d\n" RRC_RESET, func, sr.sr_period,
                  3);
        sr.sr_period = 3;
    }
    // Codes the gateway looks up in its tables: none may read past the table's end.
    clamp_code(tc.n312, 7, func, "timer_config.n312");
    clamp_code(MAC_EV.maxHARQ_Tx, 15, func, "mac_config.maxHARQ_Tx");
    clamp_code(drb_pdcp.discardTimer, 7, func, "drb.pdcp_Config.discardTimer");
    clamp_code(RRD.sps_Config.pdcp_Config.discardTimer, 7, func, "sps.pdcp_Config.discardTimer");
    // This bounds a count and not a table index, so n may equal RRC_MAX_DRB itself.
    clamp_code(RRD.drb_ToAddModList.n, RRC_MAX_DRB, func, "drb.n");

    // Half duplex takes no code 0; codes 1 to 3 pass as they are.
    if (db.m_duplex_mode == _RM__HALF_DUPLEX && sr.sr_period == 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] sr_config.sr_period=%d if half-min=1\n", func,
                 sr.sr_period);
        sr.sr_period = 1;
    }
    // Relay subframes lay SR out every 10 subframes (code 3).
    // The shipped msg6.conf's period suits the IoT mode: in metering mode this is the raise the
    // relay layout needs, a clamp as the others, not a fault.
    if (db.m_main_sps_offset != db.m_num_sf && sr.sr_period < 3) {
        mw_printf(RRC_YELLOW
                  "%s] sr_config.sr_period=%d raised to 3: the relay subframes of metering mode "
                  "take an SR every 10 subframes\n" RRC_RESET,
                  func, sr.sr_period);
        // Together with the cap above, this leaves exactly 3 whenever the two offsets differ. It
        // also overrides the half-duplex step: a configured 0 goes to 1 and then to 3, with both
        // lines printed. Moving it before the cap or the half-duplex step would still give 3, but
        // would change which lines appear.
        sr.sr_period = 3;
    }
}

// Reports but never repairs, unlike the clamps, so c stays as it was. The SRB is checked before
// the DRB, and the first bad code ends the check, so a second one shows up only after the first is
// corrected. It also covers codes that reached the structure by another way than the reader.
int rrc_msg6_check_rlc(const RrcMsg6Config& c, const char* func) {
    const RrcConnectionConfiguration& m6 = c.m6;
    const struct {
        const char* who;
        const RlcConfigAm* am;
    } bearers[] = {{"srb", &SRB_AM}, {"drb", &DRB_AM}};
    for (const auto& b : bearers) {
        const struct {
            const char* name;
            uint32_t code;
            int32_t max;
        } fields[] = {
            {"t_poll_retransmit", b.am->t_PollRetransmit, 63},
            {"poll_pdu", b.am->pollPDU, 7},
            {"poll_byte", b.am->pollByte, 15},
            {"max_retx_threshold", b.am->maxRetxThreshold, 7},
            {"t_reordering", b.am->t_Reordering, 30},
            {"t_status_prohibit", b.am->t_StatusProhibit, 63},
        };
        for (const auto& f : fields) {
            // Compared as signed: a negative code is as unusable as one past the table.
            const int32_t v = static_cast<int32_t>(f.code);
            // Both ends are allowed: a t_reordering of 30 passes and 31 fails, while a stored
            // 0xFFFFFFFF reads as -1 and fails on the lower end.
            if (v >= 0 && v <= f.max)
                continue;
            mw_print(MW_BLK_RLC, MW_MASK_ABN, "%s] %s.%s=%d max=%d\n", func, b.who, f.name, v,
                     f.max);
            return -1;
        }
    }
    return 0;
}

// Writes each setting as key text plus number, the form rrc_msg6_read searches for, so the result
// can serve as a configuration file again. The values come from c as it stands, clamped or not.
int rrc_msg6_write(const RrcMsg6Config& c, const char* conf_path) {
    // A new file only: the file in use and an earlier write of the same second are kept.
    std::string name;
    FILE* fp = rrc_create_stamped_file(conf_path, &name);
    if (fp == nullptr)
        return -1;
    char buf[1024];
    auto put = [&](const char* text) { fputs(text, fp); };
    // The title is itself the format and must contain exactly one %d, which receives the 8. The
    // array passed in needs at least eight entries. The bracket between name and equals sign keeps
    // the text "sps_period=" out of the line "#sps_period[8]={".
    auto table = [&](const char* title, const auto& values) {
        snprintf(buf, sizeof(buf), title, 8);
        put(buf);
        for (int i = 0; i < 8; ++i) {
            snprintf(buf, sizeof(buf), i == 0 ? "%d" : ",%d", static_cast<int>(values[i]));
            put(buf);
        }
        put("}\n");
    };
    // The key text already ends in "=", so the format adds none: the default period comes out as
    // "sps_period=7".
    auto key = [&](const RrcMsg6Key& k) {
        snprintf(buf, sizeof(buf), "%s%lld\n", k.key, k.get(c));
        put(buf);
    };
    const char* rule = "#################################\n";
    snprintf(buf, sizeof(buf), "### Build=%d\n", 77);
    put(buf);
    put(rule);
    put("#####         MSG6          #####\n");
    put(rule);
    put("\n");
    table("#sps_period[%d]={", tbl_sps_period);
    // This order differs from that of s_keys, which is why the rows are looked up by name. G_SPS
    // rows are written nowhere else, so a new one must be added here to appear in the file.
    const char* head[] = {"sps_period=",
                          "sps_data_size=",
                          "sps_data_margin_size=",
                          "sps_alloc_time_offset_ml=",
                          "sps_alloc_time_offset_rl=",
                          "sps_mcs_adjust_level=",
                          "num_of_relay_device=",
                          "num_of_multi_session="};
    for (const char* h : head)
        key(*find_key(h));
    put("\n");
    for (const RrcMsg6Key& k : s_keys)
        if (k.group == G_PRESENT)
            key(k);
    put("\n");
    put("\n");
    const struct {
        uint8_t group;
        const char* title;
    } groups[] = {
        {G_SRB, "#####         SRB           #####\n"},
        {G_DRB, "#####         DRB           #####\n"},
        {G_SPS_CONFIG, "#####         SpsConfig     #####\n"},
        {G_MAC, "#####       MacMainConfig   #####\n"},
        {G_CQI, "#####           cqi         #####\n"},
        {G_SR, "#####           sr          #####\n"},
        {G_TIMER, "#####    TimerConstant      #####\n"},
    };
    for (const auto& g : groups) {
        put(rule);
        put(g.title);
        put(rule);
        for (const RrcMsg6Key& k : s_keys) {
            if (k.group != g.group)
                continue;
            // The values that n312 and n320 can select are printed directly above their keys,
            // under the titles sr and cqi. The match is on the key's text, so renaming either key
            // in s_keys would silently drop its list.
            if (strcmp(k.key, "n312=") == 0)
                table("#sr[%d]={", tbl_n312);
            if (strcmp(k.key, "n320=") == 0)
                table("#cqi[%d]={", tbl_n320);
            key(k);
        }
        put("\n");
        put("\n");
    }
    // Output through stdio is buffered, so a full disk may not show before the close. Success is
    // therefore given only after the close has reported it.
    if (rrc_close_stamped_file(fp, name) != 0)
        return -1;
    mw_printf("write msg6.conf\n");
    return 0;
}

uint32_t rrc_read_relay_master(const char* path, uint32_t equip_id) {
    FILE* fp = mw_conf_open(path);
    if (fp == nullptr) {
        mw_printf("%s open err\n", path);
        return 0;
    }
    // The identifier is printed in lower case without leading zeros: 0x001A2B is searched as
    // "0x1a2b=", and an entry padded with zeros or in upper case does not match. The longest text,
    // "0x", eight digits and "=", takes 11 characters.
    char search[32];
    snprintf(search, sizeof(search), "0x%x=", equip_id);
    MwConfLineReader reader(fp, path);
    std::string line;
    uint32_t rnti = 0;
    while (reader.Next(&line)) {
        const char* at = strstr(line.c_str(), search);
        if (at == nullptr)
            continue;
        // The first line of the device decides. Its C-RNTI is taken whole (hexadecimal, up to
        // the end of its word) and must fit 16 bits; else a line, and the device has none.
        const char* value = at + strlen(search);
        // The null pointer marks that no conversion took place. strtoull would skip blanks and
        // accept a sign, so it is called only when the value starts with a hexadecimal digit.
        // errno is cleared first because strtoull sets it on overflow but does not reset it on
        // success.
        char* end = nullptr;
        errno = 0;
        const unsigned long long v =
            isxdigit(static_cast<unsigned char>(*value)) ? strtoull(value, &end, 16) : 0;
        // "12ab" passes and gives 0x12ab. "12abz" stops at the z and is no number. "12345" is a
        // number but exceeds 0xFFFF, so it is reported as out of range.
        const bool number = end != nullptr && end != value &&
                            (*end == '\0' || isspace(static_cast<unsigned char>(*end)));
        if (number && errno == 0 && v <= 0xFFFFu) {
            rnti = static_cast<uint32_t>(v);
        } else {
            const size_t word = strcspn(value, " \t\r\n");
            mw_printf(RRC_RED "%s] %s line %d: %s%.*s %s, kept 0 (no relay master)\n" RRC_RESET,
                      "read_relay_master_config", path, reader.LineNo(), search,
                      static_cast<int>(word < 32 ? word : 32), value,
                      number ? "out of range [0,0xffff]" : "is not a number");
        }
        break;
    }
    fclose(fp);
    return rnti;
}

// ---------------------------------------------------------------------------------------------
// Durations.
// ---------------------------------------------------------------------------------------------

uint32_t rrc_wf_m7_timeout(const RrcPollConst& pc, uint32_t max_harq_code, uint8_t num_sf,
                           uint32_t tier_depth) {
    // max_harq_code is a code counted from 0, so 3 stands for 4 here. With maxRetx 8, pollRetx
    // 100, n312 2, code 3 and 5 subframes: 8 x (100 + 2000) + 5000 + 4 x 5 x 100 = 23800 ms.
    uint32_t t =
        pc.maxRetx * (pc.pollRetx + 1000u * pc.n312) + 5000u + (max_harq_code + 1u) * num_sf * 100u;
    // The retransmission share grows with the depth, while the n312 share is added once whatever
    // the depth. In the example above, depth 2 adds 2 x 2 x 8 x 100 + 2000 x 2 = 7200 ms, 31000 in
    // all.
    if (tier_depth > 0)
        t += 2u * tier_depth * pc.maxRetx * pc.pollRetx + 2000u * pc.n312;
    return t;
}

// Both SRB codes are first turned into the values of their tables, so the codes themselves never
// enter the product. Table values of 8 and 40 would give 8 x 50 x 40 + 6000 = 22000 ms. The 6000
// ms are a floor that remains however short the retransmission part is.
uint32_t rrc_conn_rel_timeout(const RrcConnectionConfiguration& m6) {
    const RlcConfigAm& am = SRB_AM;
    return rrc_code(tbl_am_max_retx_threshold, am.maxRetxThreshold) * 50u *
               rrc_code(tbl_poll_retx_timeout, am.t_PollRetransmit) +
           6000u;
}
