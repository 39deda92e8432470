// The RRC air messages and the broadcast blocks. Every message starts with its 8-bit type (the
// first byte of the PDU); the broadcast blocks have none. Encode and Decode follow the rules of
// rrc_ie.h: a bounded cursor, the position after the last field, -1 on a short buffer, a count
// beyond its array or field, a missing record or a failed allocation.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rrc_ie.h"

// These values travel in an 8-bit field, so each must stay within 255 and keep its number. Types
// 48 and 49 stand apart from the run 0 to 28: they are the relayed forms of 0 and 2 and share the
// classes of those messages.
enum rrc_msg_type {
    RRC_MSG_TYPE_CONN_REQ = 0,
    RRC_MSG_TYPE_CONN_CONFIGURATION = 1,
    RRC_MSG_TYPE_CONN_CONFIGURATION_CPLT = 2,
    RRC_MSG_TYPE_METER_REGISTER_REQ = 3,
    RRC_MSG_TYPE_METER_REGISTER_RSP = 4,
    RRC_MSG_TYPE_METER_REGISTER_REJECT = 5,
    RRC_MSG_TYPE_REEST_REQ = 6,
    RRC_MSG_TYPE_REEST = 7,
    RRC_MSG_TYPE_REEST_COMPLETE = 8,
    RRC_MSG_TYPE_REEST_REJECT = 9,
    RRC_MSG_TYPE_MEASUREMENT_RPT = 10,
    RRC_MSG_TYPE_DEV_RELEASE_REQUIRED = 11,
    RRC_MSG_TYPE_DEV_RELEASE_COMMAND = 12,
    RRC_MSG_TYPE_CONN_RELEASE = 13,
    RRC_MSG_TYPE_RELEASE_REQUEST = 14,
    RRC_MSG_TYPE_METER_DEREGISTER_REQ = 15,
    RRC_MSG_TYPE_METER_DEREGISTER_COMMAND = 16,
    RRC_MSG_TYPE_METER_DEREGISTER_CPLT = 17,
    RRC_MSG_TYPE_RESRC_ALLOC_REQ = 18,
    RRC_MSG_TYPE_RESRC_ALLOC_COMMAND = 19,
    RRC_MSG_TYPE_METER_SPS_RESULT = 20,
    RRC_MSG_TYPE_CELL_CHANGE_REQ = 21,
    RRC_MSG_TYPE_CELL_CHANGE_COMMAND = 22,
    RRC_MSG_TYPE_CELL_CHANGE_COMPLETE = 23,
    RRC_MSG_TYPE_CONN_REJECT = 24,
    RRC_MSG_TYPE__RELAY_LINK_RSC_REQ = 25,
    RRC_MSG_TYPE__RELAY_LINK_RSC_CMD = 26,
    RRC_MSG_TYPE__RELAY_LINK_RSC_END = 27,
    RRC_MSG_TYPE_DEVICE_SPS_RESULT = 28,
    RRC_MSG_TYPE_RELAY_CONN_REQ = 48,
    RRC_MSG_TYPE_RELAY_CONN_CONFIGURATION_CPLT = 49,
};

// Sizes the meter arrays below. The successful and the failed meters of a response each get an
// array of this size, and the codec refuses a count above it.
constexpr int RRC_MAX_METER = 30;
constexpr int RRC_MAX_MEASURE = 16;

// There are no virtual members, so Encode, Decode and Show bind to the static type. The caller
// must choose the concrete class, by the PDU's first byte when receiving, and destroy the object
// as that class.
class RrcMessage {
public:
    explicit RrcMessage(uint32_t type) : m_messageId(type) {}
    // Held in 32 bits but sent in 8. The constructor sets the class's own type; a decode replaces
    // it with the type that arrived, which shared Show methods then use to pick a title.
    uint32_t m_messageId;

protected:
    // The type field, first on the air.
    void EncodeType(BitOperation& bo) const { bo.Pack(m_messageId, 8); }
    void DecodeType(BitOperation& bo) { m_messageId = bo.Unpack(8); }
};

// Message 5 (type 0), or relayed (type 48, which adds the relay's uplink SNR).
class RrcConnectionReq : public RrcMessage {
public:
    // The fields have no default values, so both constructors hand the type to Init; without that
    // call a local object would start with indeterminate fields.
    RrcConnectionReq() : RrcMessage(RRC_MSG_TYPE_CONN_REQ) { Init(RRC_MSG_TYPE_CONN_REQ); }
    explicit RrcConnectionReq(uint32_t type) : RrcMessage(type) { Init(type); }
    void Init(uint32_t type);
    uint8_t m_tr_id;
    // One 16-bit value under three names: writing one changes what the other two read, so a
    // message carries just one of these identities.
    union {
        uint16_t m_crnti;
        uint16_t m_tcrnti;
        uint16_t m_relay_node_rnti;
    } u;
    uint32_t m_equipmentId;
    uint8_t m_serviceType;
    uint8_t m_relay_master : 1;
    uint8_t m_vorel_attach : 1;
    uint8_t m_rsvd : 6;
    uint8_t m_dl_snr;
    uint8_t m_ul_snr;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show();
};

// Message 6.
class RrcConnectionConfiguration : public RrcMessage {
public:
    RrcConnectionConfiguration() : RrcMessage(RRC_MSG_TYPE_CONN_CONFIGURATION) {}
    uint8_t m_tr_id = 0;
    uint32_t m_equipmentId = 0;
    DeviceConfig m_deviceConfig;
    // The parts of this block are optional. Presence flags in its m member tell which of them hold
    // data, so test the flag before reading a part.
    RadioResourceConfigDedicated m_radioResourceConfigDedicated;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show();
};

// Message 7 (type 2), or relayed (type 49, which adds the relay's uplink SNR).
class RrcConnectionConfigurationComplete : public RrcMessage {
public:
    RrcConnectionConfigurationComplete() : RrcMessage(RRC_MSG_TYPE_CONN_CONFIGURATION_CPLT) {
        // Sets up the fields, which have no default values. There is no constructor taking a type,
        // so the relayed form is set up by calling Init with type 49.
        Init(RRC_MSG_TYPE_CONN_CONFIGURATION_CPLT);
    }
    void Init(uint32_t type);
    uint8_t m_tr_id;
    uint16_t m_rnti;
    // The two flags are declared in the opposite order to RrcConnectionReq, so copy them by name
    // and not as one raw byte.
    uint8_t m_vorel_attach : 1;
    uint8_t m_relay_master : 1;
    uint8_t m_rsvd : 6;
    uint8_t m_ul_snr;
    uint8_t m_numOfMeter;
    uint16_t m_sps_trig_sfn;
    MeterList m_meter[RRC_MAX_METER];
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show();
};

class MeterRegisterRequest : public RrcMessage {
public:
    MeterRegisterRequest() : RrcMessage(RRC_MSG_TYPE_METER_REGISTER_REQ) {}
    uint8_t m_tr_id = 0;
    uint8_t m_endDevTierDepth = 0;
    uint16_t m_crnti = 0;
    // Counts the entries of m_meter in use, from index 0. The field can hold more than the array
    // does: the limit of 30 is applied by the codec and the print loop, not by the type.
    uint16_t m_numOfMeter = 0;
    MeterList m_meter[RRC_MAX_METER];
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show();
};

// Message 8; owns the meter records its pointers hold.
class MeterRegisterResponse : public RrcMessage {
public:
    MeterRegisterResponse() : RrcMessage(RRC_MSG_TYPE_METER_REGISTER_RSP) {}
    ~MeterRegisterResponse();
    // Not copyable: a copied array of pointers would give the meters two owners, and the second
    // destructor would free them again.
    MeterRegisterResponse(const MeterRegisterResponse&) = delete;
    MeterRegisterResponse& operator=(const MeterRegisterResponse&) = delete;
    void FreeMeters();
    uint8_t m_trid = 0;
    uint8_t m_result = 0;
    uint16_t m_end_dev_rnti = 0;
    uint16_t m_sps_trig_sfn = 0;
    // This count covers m_powerMeter and the next one m_fail_meter, both from index 0 and each up
    // to 30. With 3 and 2, slots 0 to 2 of the first array and 0 to 1 of the second are in use.
    uint16_t m_numOfSuccMeter = 0;
    uint16_t m_numOfFailMeter = 0;
    // Slots start null, so an unfilled object has no meters to free. Before an encode, each slot
    // below m_numOfSuccMeter must hold a record, as a missing one makes it return -1.
    PowerMeterInfo* m_powerMeter[RRC_MAX_METER] = {};
    FailMeterList m_fail_meter[RRC_MAX_METER];
    int Encode(BitOperation& bo);
    // Frees the meters it held first, then allocates one per successful meter received.
    int Decode(BitOperation& bo);
    void Show();
};

class MeterRegisterReject : public RrcMessage {
public:
    MeterRegisterReject() : RrcMessage(RRC_MSG_TYPE_METER_REGISTER_REJECT) {}
    uint8_t m_rrcTransactionIdentifier = 0;
    uint8_t m_cause = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    // Encode and Decode both work from this one list, so their field order and widths cannot drift
    // apart. The order of the calls is the air layout, whatever the order of the members. Here 8 +
    // 2 + 8 = 18 bits, which rrc_pdu_length rounds up to 3 bytes.
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        // Two bits carry 0 to 3, so keep the identifier in that range, here and in the other
        // Fields lists that have one.
        f(m_rrcTransactionIdentifier, 2);
        f(m_cause, 8);
    }
    void Show();
};

class RrcReestablsihmentComplete : public RrcMessage {
public:
    RrcReestablsihmentComplete() : RrcMessage(RRC_MSG_TYPE_REEST_COMPLETE) {}
    uint16_t m_trid = 0;
    uint16_t m_crnti = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    // 20 bits, so 3 bytes with 4 bits left over. Ten bits limit m_crnti to 1023.
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        f(m_trid, 2);
        f(m_crnti, 10);
    }
    void Show();
};

class RrcMeasurementReport : public RrcMessage {
public:
    RrcMeasurementReport() : RrcMessage(RRC_MSG_TYPE_MEASUREMENT_RPT) {}
    // The first m_numOfMeasure entries of m_measureInfo are in use, at most 16.
    uint32_t m_numOfMeasure = 0;
    MeasureInfo m_measureInfo[RRC_MAX_MEASURE];
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show();
};

class RrcDeviceReleaseRequired : public RrcMessage {
public:
    RrcDeviceReleaseRequired() : RrcMessage(RRC_MSG_TYPE_DEV_RELEASE_REQUIRED) {}
    uint16_t m_trid = 0;
    uint16_t m_relay_crnti = 0;
    uint16_t m_child_crnti = 0;
    uint8_t m_cause = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    // 8 + 2 + 10 + 10 + 2 = 32 bits, exactly 4 bytes. RrcDeviceReleaseCommand has the same layout
    // in a list of its own, so the type byte alone tells the two apart.
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        f(m_trid, 2);
        f(m_relay_crnti, 10);
        f(m_child_crnti, 10);
        f(m_cause, 2);
    }
    void Show();
};

class RrcDeviceReleaseCommand : public RrcMessage {
public:
    RrcDeviceReleaseCommand() : RrcMessage(RRC_MSG_TYPE_DEV_RELEASE_COMMAND) {}
    uint8_t m_trid = 0;
    uint8_t m_cause = 0;  // last on the air
    uint16_t m_relay_crnti = 0;
    uint16_t m_child_crnti = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        f(m_trid, 2);
        f(m_relay_crnti, 10);
        f(m_child_crnti, 10);
        f(m_cause, 2);
    }
    void Show();
};

class RrcConnectionRelease : public RrcMessage {
public:
    RrcConnectionRelease() : RrcMessage(RRC_MSG_TYPE_CONN_RELEASE) {}
    uint8_t m_tr_id = 0;
    uint8_t m_cause = 0;
    uint8_t m_waitTime = 0;  // never on the air
    // Also left out of Fields, so like m_waitTime it keeps its earlier value through a decode.
    uint8_t m_rsvd = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    // 12 bits, so the PDU takes (12 + 7) / 8 = 2 bytes. The cause has 2 bits and must stay within
    // 0 to 3.
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        f(m_tr_id, 2);
        f(m_cause, 2);
    }
    void Show();
};

class RrcReleaseRequest : public RrcMessage {
public:
    RrcReleaseRequest() : RrcMessage(RRC_MSG_TYPE_RELEASE_REQUEST) {}
    uint8_t m_rrcTransactionIdentifier = 0;
    uint16_t m_crnti = 0;
    uint8_t m_cause = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        f(m_rrcTransactionIdentifier, 2);
        f(m_crnti, 10);
        f(m_cause, 2);
    }
    void Show();
};

class RrcConnectionReject : public RrcMessage {
public:
    RrcConnectionReject() : RrcMessage(RRC_MSG_TYPE_CONN_REJECT) {}
    uint8_t m_rrcTransactionIdentifier = 0;
    uint16_t m_crnti = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    // The same widths as RrcReestablsihmentComplete, 20 bits in all; the type byte tells them
    // apart.
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        f(m_rrcTransactionIdentifier, 2);
        f(m_crnti, 10);
    }
    void Show();
};

// The layout of the three meter deregistration messages (types 15, 16 and 17).
class MeterDeregisterMessage : public RrcMessage {
public:
    // The derived classes differ in this argument alone, so a layout change made in this class
    // reaches all three messages.
    explicit MeterDeregisterMessage(uint32_t type) : RrcMessage(type) {}
    uint16_t m_rrcTransactionIdentifier = 0;
    uint16_t m_endDevRnti = 0;  // 12 bits on the air
    uint32_t m_numOfMeter = 0;
    MeterList m_meter[RRC_MAX_METER];
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show();
};
class MeterDeregisterRequest : public MeterDeregisterMessage {
public:
    MeterDeregisterRequest() : MeterDeregisterMessage(RRC_MSG_TYPE_METER_DEREGISTER_REQ) {}
};
class MeterDeregisterCommand : public MeterDeregisterMessage {
public:
    MeterDeregisterCommand() : MeterDeregisterMessage(RRC_MSG_TYPE_METER_DEREGISTER_COMMAND) {}
};
class MeterDeregisterComplete : public MeterDeregisterMessage {
public:
    MeterDeregisterComplete() : MeterDeregisterMessage(RRC_MSG_TYPE_METER_DEREGISTER_CPLT) {}
};

class RrcResourceAllocRequest : public RrcMessage {
public:
    RrcResourceAllocRequest() : RrcMessage(RRC_MSG_TYPE_RESRC_ALLOC_REQ) {}
    uint8_t m_rrcTransactionIdentifier = 0;
    uint16_t m_requestRnti = 0;
    uint16_t m_targetRnti = 0;
    uint8_t m_resourceType = 0;
    uint8_t m_Direction = 0;
    uint32_t m_tbSize = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    // Both RNTIs take 12 bits here, where the release messages use 10, so values up to 4095 fit.
    // The sum is 8 + 2 + 12 + 12 + 1 + 1 + 12 = 48 bits, exactly 6 bytes.
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        f(m_rrcTransactionIdentifier, 2);
        f(m_requestRnti, 12);
        f(m_targetRnti, 12);
        f(m_resourceType, 1);
        f(m_Direction, 1);
        f(m_tbSize, 12);
    }
    void Show();
};

class RrcSpsResultInformation : public RrcMessage {
public:
    RrcSpsResultInformation() : RrcMessage(RRC_MSG_TYPE_METER_SPS_RESULT) {}
    uint16_t m_trid = 0;
    uint16_t m_crnti = 0;
    uint16_t m_ebId = 0;
    uint8_t m_spsSN = 0;
    uint8_t m_result = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    // 35 bits, sent in 5 bytes with 5 bits left over. m_result is a byte in memory but one bit on
    // the air, so it can carry just 0 or 1.
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        f(m_trid, 2);
        f(m_crnti, 10);
        f(m_ebId, 6);
        f(m_spsSN, 8);
        f(m_result, 1);
    }
    void Show();
};

// The cell-change messages are their type byte alone.
class RrcTypeOnlyMessage : public RrcMessage {
public:
    // The derived classes pass their type and add nothing else. With no payload, m_messageId is
    // the whole content, and one Encode, Decode and Show serve all three.
    explicit RrcTypeOnlyMessage(uint32_t type) : RrcMessage(type) {}
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
    }
    void Show();
};
class RrcCellChangeReuqest : public RrcTypeOnlyMessage {
public:
    RrcCellChangeReuqest() : RrcTypeOnlyMessage(RRC_MSG_TYPE_CELL_CHANGE_REQ) {}
};
class RrcCellChangeCommand : public RrcTypeOnlyMessage {
public:
    RrcCellChangeCommand() : RrcTypeOnlyMessage(RRC_MSG_TYPE_CELL_CHANGE_COMMAND) {}
};
class RrcCellChangeComplete : public RrcTypeOnlyMessage {
public:
    RrcCellChangeComplete() : RrcTypeOnlyMessage(RRC_MSG_TYPE_CELL_CHANGE_COMPLETE) {}
};

class RelayLinkRscReq : public RrcMessage {
public:
    RelayLinkRscReq() : RrcMessage(RRC_MSG_TYPE__RELAY_LINK_RSC_REQ) {}
    uint8_t m_trid = 0;
    uint16_t m_target_rnti = 0;
    uint8_t m_dl = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        f(m_trid, 2);
        f(m_target_rnti, 10);
        f(m_dl, 1);
    }
    void Show();
};

class RelayLinkRscCmd : public RrcMessage {
public:
    RelayLinkRscCmd() : RrcMessage(RRC_MSG_TYPE__RELAY_LINK_RSC_CMD) {}
    uint8_t m_trid = 0;
    uint16_t m_relay_rnti = 0;
    uint16_t m_target_rnti = 0;
    uint8_t m_dl = 0;
    uint8_t m_car = 0;
    // The start is split over two fields: 2 bits here, 0 to 3, and 10 bits in m_start_sfn, 0 to
    // 1023.
    uint8_t m_start_hfn = 0;
    uint16_t m_start_sfn = 0;
    uint16_t m_num_of_frame = 0;
    uint32_t m_alloc_seq = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    // The widths add up to 88 bits, exactly 11 bytes. m_num_of_frame has 10 bits, so one command
    // can state at most 1023.
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        f(m_trid, 2);
        f(m_relay_rnti, 10);
        f(m_target_rnti, 10);
        f(m_dl, 1);
        f(m_car, 3);
        f(m_start_hfn, 2);
        f(m_start_sfn, 10);
        f(m_num_of_frame, 10);
        f(m_alloc_seq, 32);
    }
    void Show();
};

class RelayLinkRscEnd : public RrcMessage {
public:
    RelayLinkRscEnd() : RrcMessage(RRC_MSG_TYPE__RELAY_LINK_RSC_END) {}
    uint8_t m_trid = 0;
    uint16_t m_target_rnti = 0;
    uint8_t m_dl = 0;
    // Starts at all ones while the number in RelayLinkRscCmd starts at 0, so an End left unset
    // does not match a default command.
    uint32_t m_alloc_seq = 0xFFFFFFFFu;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        f(m_trid, 2);
        f(m_target_rnti, 10);
        f(m_dl, 1);
        f(m_alloc_seq, 32);
    }
    void Show();
};

class RrcDeviceSpsResultInformation : public RrcMessage {
public:
    RrcDeviceSpsResultInformation() : RrcMessage(RRC_MSG_TYPE_DEVICE_SPS_RESULT) {}
    uint16_t m_trid = 0;
    uint16_t m_crnti = 0;
    uint8_t m_sps_sn = 0;
    // A full 32-bit word, where RrcSpsResultInformation sends a single bit, so the two results
    // cannot be handled alike.
    uint32_t m_result = 0;
    int Encode(BitOperation& bo) { return rrc_encode_fields(*this, bo); }
    int Decode(BitOperation& bo) { return rrc_decode_fields(*this, bo); }
    template <typename F>
    void Fields(F& f) {
        f(m_messageId, 8);
        f(m_trid, 2);
        f(m_crnti, 10);
        f(m_sps_sn, 8);
        f(m_result, 32);
    }
    void Show();
};

// ---- broadcast blocks (no type field) ----

// The cell's master information block.
constexpr int RRC_MIB_BITS = 54;
// 54 bits on the air take (54 + 7) / 8 = 7 bytes. With no type field to look at, the receiver must
// already know which block it has before it picks the class to decode with.
class RrcMasterInformationBlock {
public:
    uint8_t m_hfn = 0;
    uint16_t m_sfn = 0;
    uint8_t m_op_mode = 0;
    uint8_t m_tx_pwr = 0;
    uint16_t m_cell_id = 0;
    uint8_t m_max_tier_depth = 0;
    uint8_t m_service_mode = 0;
    uint8_t m_pre_init_target_pwr = 0;
    uint8_t m_pre_trans_max = 0;
    uint8_t m_busy_flag = 0;
    uint8_t m_rsvd_1 = 0;
    uint8_t m_cur_tier_depth = 0;
    uint8_t m_ch_index = 0;
    uint8_t m_num_ch = 0;
    uint16_t m_dev_id = 0;  // never on the air
    uint8_t decode_ok = 0;  // set by every decode
    int8_t dl_snr = 0;      // never on the air
    int Encode(BitOperation& bo) const;
    int Decode(BitOperation& bo);
    void Show() const;
};

class RrcRelayMasterInformationBlock {
public:
    uint8_t m_opMode = 0;
    uint8_t m_rsvd[3] = {};
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show();
};

class RrcSystemInformationBlock {
public:
    RadioResourceConfigCommonSib m_radioResourceConfigCommonSib;
    SystemInformationBlockType2FreqInfo m_systemInfoBlockType2FreqInfo;
    int Encode(BitOperation& bo);
    int Decode(BitOperation& bo);
    void Show();
};

// A PDU's byte length for a message of bits bits: the bits rounded up to whole bytes.
inline int rrc_pdu_length(int bits) {
    // A negative count gives -1, so the result of rrc_encode_pdu can be passed in unchecked. 0
    // gives 0, 16 gives 23 / 8 = 2 and 17 gives 24 / 8 = 3.
    return bits < 0 ? -1 : (bits + 7) / 8;
}

// Encodes msg from bit 0 of a buffer of len bytes: the bits written, or -1.
template <typename M>
int rrc_encode_pdu(M& msg, uint8_t* buf, size_t len) {
    // The cursor lives for this one call and is bounded by len, so a short buffer ends in -1 and
    // not in a write past its end. M must be the concrete class, since Encode is not virtual.
    BitOperation bo(buf, len, 0);
    return msg.Encode(bo);
}
// Decodes msg from bit 0 of a PDU of len bytes: the bits read, or -1.
template <typename M>
int rrc_decode_pdu(M& msg, const uint8_t* pdu, size_t len) {
    // The count covers the fields alone: an RrcConnectionRelease in a 2-byte PDU returns 12, not
    // 16, and the 4 bits of padding are not reported.
    BitOperation bo(pdu, len, 0);
    return msg.Decode(bo);
}
