// The information elements of the RRC air messages: small records that pack themselves into a
// bit string and unpack themselves from one (fields MSB first, no padding, presence flags and
// counts in front of what they govern).
//
// Encode(bo) and Decode(bo) work on a bounded BitOperation and touch only the record and the
// buffer; each returns the bit position after its last field, or -1 when the buffer ends early,
// a count exceeds its array or field, or a record cannot be allocated. Encode first clamps an
// over-range coded field to its maximum (kept in the record, with a line).
#pragma once

#include <stdint.h>

#include "mw_bit_operation.h"
#include "rrc_bits.h"

class RrcDefine {};

// Coded fields hold table indexes (the code tables give their values).
typedef uint32_t T_PollRetransmit;
typedef uint32_t PollPDU;
typedef uint32_t PollByte;
typedef uint32_t UL_AM_RLC_maxRetxThreshold;
typedef uint32_t T_Reordering;
typedef uint32_t T_StatusProhibit;
typedef uint32_t PDCP_Config_discardTimer;
typedef uint32_t PDCP_Config_rlcBearer;
typedef uint32_t T302_Timer;
typedef uint32_t T310_Timer;
typedef uint32_t N310_Count;
typedef uint32_t N311_Count;
typedef uint32_t N312_Frame_Count;
typedef uint32_t N320_Count;

enum { rlcBearer_AM = 0, rlcBearer_UM = 1 };

// ---- elements the gateway never encodes or decodes (system information, device role) ----

class RachConfigCommonPowerRampingParameters {
public:
    uint32_t powerRampingStep = 0;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
};

class RachConfigCommonRaSupervisionInfo {
public:
    uint32_t preambleTransMax = 0;
    uint32_t ra_ResponseWindowSize = 0;
    uint32_t mac_ContentionResolutionTimer = 0;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
};

class RachConfigCommon {
public:
    RachConfigCommonPowerRampingParameters powerRampingParameters;
    RachConfigCommonRaSupervisionInfo ra_SupervisionInfo;
    uint32_t maxHARQ_Msg3Tx = 0;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

class PrachConfigInfo {
public:
    uint32_t zeroCorrelationZoneConfig = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(zeroCorrelationZoneConfig, 4);
    }
    void Show(uint8_t indent = 0);
};

class PrachConfigSib {
public:
    PrachConfigInfo prach_ConfigInfo;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
};

class SyncConfigCommon {
public:
    int referenceSignalPower = 0;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

class RadioResourceConfigCommonSib {
public:
    PrachConfigSib prach_Config;
    SyncConfigCommon sync_ConfigCommon;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
};

class SystemInformationBlockType2FreqInfo {
public:
    uint16_t carrierGroupIndex = 0;
    uint8_t startCarrier = 0;
    uint8_t numCarrier = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(carrierGroupIndex, 5);
        f(startCarrier, 3);
        f(numCarrier, 3);
    }
    void Show(uint8_t indent = 0);
};

// A plain record: zeroed with the union that holds it.
struct LogicalChannelConfig {
    struct {
        uint8_t priorityPresent : 1;
        uint8_t bucketSizeDurationPresent : 1;
        uint8_t prioritisedBitRatePresent : 1;
        uint8_t logicalChannelGroupPresent : 1;
        uint8_t logicalChannelSR_Mask_r9Present : 1;
    } m;
    int priority;
    uint32_t bucketSizeDuration;
    uint32_t prioritisedBitRate;
    int logicalChannelGroup;
    uint32_t logicalChannelSR_Mask_r9;
};

class SrbToAddModLogicalChannelConfig {
public:
    int t = 0;
    union {
        LogicalChannelConfig explicitValue;
    } u = {};
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
};

class PdcpConfigRlcAm {
public:
    uint8_t statusReportRequired = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(statusReportRequired, 1);
    }
    void Show(uint8_t indent = 0);
};

class MeasurementConfig {
public:
    int t = 2;  // 1 periodic, 2 event
    union {
        uint8_t periodic;
    } u = {0};
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

// ---- RLC, PDCP and bearer configuration ----

struct RlcConfigAm {
    T_PollRetransmit t_PollRetransmit;
    PollPDU pollPDU;
    PollByte pollByte;
    UL_AM_RLC_maxRetxThreshold maxRetxThreshold;
    T_Reordering t_Reordering;
    T_StatusProhibit t_StatusProhibit;
};
struct RlcConfigUmUniDirectionalDl {
    T_Reordering t_Reordering;
};
struct RlcConfigUmBiDirectional {
    T_Reordering t_Reordering;
};

// Selector 1 AM, 3 UM downlink, 4 UM both ways; any other selector carries nothing.
class RlcConfig {
public:
    int t = 5;
    union {
        RlcConfigAm am;
        RlcConfigUmUniDirectionalDl um_Uni_Directional_DL;
        RlcConfigUmBiDirectional um_Bi_Directional;
    } u = {};
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

class SrbToAddMod {
public:
    int srb_Identity = 0;
    RlcConfig rlc_Config;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

// Exactly one element, on the air without a count.
class SrbToAddModList {
public:
    SrbToAddMod elem;
    int Encode(BitOperation& bo) { return elem.Encode(bo); }
    int Decode(BitOperation& bo) { return elem.Decode(bo); }
};

class PdcpConfig {
public:
    struct {
        uint8_t discardTimerPresent : 1;
    } m = {0};
    PDCP_Config_discardTimer discardTimer = 0;
    PDCP_Config_rlcBearer rlcBearer = 0;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

class DrbToAddMod {
public:
    struct {
        uint8_t eps_BearerIdentityPresent : 1;
        uint8_t pdcp_ConfigPresent : 1;
        uint8_t rlc_ConfigPresent : 1;
        uint8_t logicalChannelIdentityPresent : 1;
    } m = {0, 0, 0, 0};
    int drb_Identity = 0;
    int eps_BearerIdentity = 0;
    PdcpConfig pdcp_Config;
    RlcConfig rlc_Config;
    int logicalChannelIdentity = 0;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

constexpr int RRC_MAX_DRB = 3;

class DrbToAddModList {
public:
    uint8_t n = 0;
    DrbToAddMod elem[RRC_MAX_DRB];
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

// The meter SPS bearer's configuration.
class SpsConfig {
public:
    struct {
        uint8_t pdcp_ConfigPresent : 1;
        uint8_t rlc_ConfigPresent : 1;
    } m = {0, 0};
    PdcpConfig pdcp_Config;
    RlcConfig rlc_Config;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

struct MacMainConfig {
    struct {
        uint8_t maxHARQ_TxPresent : 1;
        uint8_t periodicBSR_TimerPresent : 1;
    } m;
    uint32_t retxBSR_Timer;
    uint32_t maxHARQ_Tx;
    uint32_t periodicBSR_Timer;
};

// Selector 1 explicit value, 2 default value; the record is zeroed with the union.
class RadioResourceConfigDedicatedMacMainConfig {
public:
    int t = 2;
    union {
        MacMainConfig explicitValue;
    } u = {};
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

// ---- SR, CQI, timers and the device configuration ----

class CqiConfig {
public:
    uint8_t is_report = 0;
    uint8_t fr = 0;
    uint8_t cqi_period = 0;
    uint8_t sf = 0;
    uint8_t slot = 0;
    uint8_t carrier = 0;
    uint8_t location = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(is_report, 1);
        f(fr, 8);
        f(cqi_period, 3);
        f(sf, 4);
        f(slot, 1);
        f(carrier, 3);
        f(location, 1);
    }
    void Show(uint8_t indent = 0);
};

// The plain form (16 bits) and the relay form, which puts is_odd_frame in front (17 bits).
class SchedulingRequestConfig {
public:
    uint8_t is_odd_frame = 0;
    uint8_t is_relay_sr = 0;  // never on the air
    uint8_t sr_period = 0;
    uint8_t sf = 0;
    uint8_t slot = 0;
    uint8_t carrier = 0;
    uint8_t location = 0;
    uint8_t shift = 0;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    int Encode_relay(BitOperation& bo);
    int Decode_relay(BitOperation& bo);
    // The relay form when relay is non-zero, else the plain form.
    void Show(int indent, const char* prefix, unsigned char relay);
    void Show(unsigned char relay) { Show(0, "", relay); }
};

class RelaySchedulingRequestConfig {
public:
    uint16_t dev_rnti = 0;
    SchedulingRequestConfig ul;
    SchedulingRequestConfig dl;  // neither written nor read
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
};

constexpr int RRC_MAX_RELAY_SR = 15;

class RelaySchedulingRequestConfigList {
public:
    uint8_t n = 0;
    RelaySchedulingRequestConfig elem[RRC_MAX_RELAY_SR];
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

class TimerConstantValue {
public:
    T302_Timer t302 = 0;
    T310_Timer t310 = 0;
    N310_Count n310 = 0;
    N311_Count n311 = 0;
    N312_Frame_Count n312 = 2;  // a table index like the others
    N320_Count n320 = 0;
    uint8_t pRelayOut = 20;
    uint8_t pRelayIn = 0;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

class DeviceConfig {
public:
    uint16_t m_return_rnti = 0;
    uint16_t m_crnti = 0;
    uint16_t m_rrnti = 0;
    uint8_t m_groupId = 0;
    uint8_t m_tier_depth : 4;
    uint8_t m_tpc : 4;
    uint8_t m_reboot_request : 1;
    uint8_t m_num_of_relay_device : 4;
    uint8_t m_rsvd : 3;
    uint16_t m_sps_period = 7;
    DeviceConfig()
        : m_tier_depth(0), m_tpc(0), m_reboot_request(0), m_num_of_relay_device(0), m_rsvd(0) {}
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

class RadioResourceConfigDedicated {
public:
    struct {
        uint8_t srb_ToAddModListPresent : 1;
        uint8_t drb_ToAddModListPresent : 1;
        uint8_t sps_configPresent : 1;
        uint8_t mac_MainConfigPresent : 1;
        uint8_t cqi_ConfigPresent : 1;
        uint8_t schedulingRequest_ConfigPresent : 1;
        uint8_t relay_SchedulingRequest_ConfigList_Present : 1;
        uint8_t measurement_ConfigPresent : 1;  // never on the air
        uint8_t timerConstantValuePresent : 1;
    } m = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    SrbToAddModList srb_ToAddModList;
    DrbToAddModList drb_ToAddModList;
    SpsConfig sps_Config;
    RadioResourceConfigDedicatedMacMainConfig mac_MainConfig;
    CqiConfig cqi_Config;
    SchedulingRequestConfig schedulingRequest_Config;
    RelaySchedulingRequestConfigList relay_SchedulingRequest_ConfigList;
    TimerConstantValue timerConstant;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
};

// ---- SPS grants and meters ----

// One group of consecutive SPS slots.
class ResourceBlockInfo {
public:
    uint16_t frame = 0;
    uint8_t sum_sf_slot_ca = 0;  // subframe bits 7-4, slot bit 3, carrier bits 2-0
    uint8_t num_Of_Slot = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(frame, 10);
        f(sum_sf_slot_ca, 8);
        f(num_Of_Slot, 5);
    }
    void Show(uint8_t indent = 0);
};

constexpr int RRC_MAX_SLOT_GROUP = 18;

// One tier's SPS grant.
class LinkRscInfo {
public:
    uint16_t dev_rnti = 0;
    uint8_t sps_mcs = 0;
    uint8_t numOfSlotGroup = 0;
    ResourceBlockInfo resourceBlock[RRC_MAX_SLOT_GROUP];
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
    RRC_BOOKED_RECORD("LinkRscInfo")
};

constexpr int RRC_MAX_TIER = 16;

// One registered meter; owns its tiers' grants.
class PowerMeterInfo {
public:
    uint32_t meterId = 0;
    uint8_t ebId = 0;
    uint8_t rbId = 0;
    uint8_t lcId = 0;
    uint8_t numOfTier = 0;
    LinkRscInfo* tier_sps_rsc[RRC_MAX_TIER] = {};
    PowerMeterInfo() = default;
    ~PowerMeterInfo();
    PowerMeterInfo(const PowerMeterInfo&) = delete;
    PowerMeterInfo& operator=(const PowerMeterInfo&) = delete;
    void FreeTiers();
    // Refused when a tier it sends is missing.
    int Encode(BitOperation& bo);
    // Frees the tiers it held, then allocates one per tier received.
    int Decode(BitOperation& bo);
    void Show(uint8_t indent = 0);
    RRC_BOOKED_RECORD("PowerMeterInfo")
};

class MeterList {
public:
    uint32_t meterId = 0;
    uint8_t meterType = 0;
    uint8_t eb_id = 0;
    uint16_t rsvd = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(meterId, 32);
        f(meterType, 4);
    }
    void Show(uint8_t indent = 0);
};

class FailMeterList {
public:
    uint32_t meterId = 0;
    uint8_t cause = 0;
    uint8_t rsvd[3] = {};
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(meterId, 32);
        f(cause, 2);
    }
    void Show(uint8_t indent = 0);
};

class MeasureInfo {
public:
    uint16_t crnti = 0;  // 12 bits on the air
    uint8_t dl_mcs = 0;
    uint8_t ul_mcs = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(crnti, 12);
        f(dl_mcs, 5);
        f(ul_mcs, 5);
    }
    void Show(uint8_t indent = 0);
};
