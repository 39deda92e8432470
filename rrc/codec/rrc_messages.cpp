/*
 * Turns whole RRC messages and broadcast blocks into bit strings and back. Connection,
 * registration, measurement and deregistration messages start with a type, then fixed fields, then
 * nested records or counted lists; the broadcast blocks carry no type. Nothing in the bits names a
 * field, so each Encode and its Decode must keep the same order and widths. Messages 5 and 7 also
 * have a relay form, picked by m_messageId, which adds an uplink SNR. A negative result means the
 * buffer or record may be only partly filled and is not to be used.
 */
#include "rrc_messages.h"

#include <new>

#include "mw_print.h"
#include "rrc_bits.h"

namespace {

// A meter list of count entries: the count's field, then each entry.
int encode_meters(BitOperation& bo, uint32_t count, int bits, MeterList* meters) {
    // Callers have already packed their head fields when this refuses, so on -1 the buffer holds a
    // partial message that must be dropped. The bits argument has to match the width that the
    // message's Decode reads for the count.
    if (!rrc_count_ok(count, RRC_MAX_METER, bits))
        return -1;
    bo.Pack(count, bits);
    return rrc_encode_each(bo, meters, count);
}

}  // namespace

// ---- message 5 ----

void RrcConnectionReq::Init(uint32_t type) {
    // The type set here later decides in Encode whether the relay-only field is written, so a
    // relay request has to be initialised with the relay type.
    m_messageId = type;
    m_tr_id = 0;
    u.m_crnti = 0;
    m_equipmentId = 0;
    m_serviceType = 0;
    m_relay_master = 0;
    m_vorel_attach = 0;
    m_rsvd = 0;
    m_dl_snr = 0;
    m_ul_snr = 0;
}

int RrcConnectionReq::Encode(BitOperation& bo) {
    // Single packs are not checked one by one; the closing rrc_bits_end reports a buffer that
    // ended early. After the type come 55 bits in the plain form (2+10+32+3+1+1+6) and 61 in the
    // relay form.
    EncodeType(bo);
    bo.Pack(m_tr_id, 2);
    bo.Pack(u.m_crnti, 10);
    bo.Pack(m_equipmentId, 32);
    bo.Pack(m_serviceType, 3);
    bo.Pack(m_relay_master, 1);
    bo.Pack(m_vorel_attach, 1);
    bo.Pack(m_dl_snr, 6);
    if (m_messageId == RRC_MSG_TYPE_RELAY_CONN_REQ)
        bo.Pack(m_ul_snr, 6);
    return rrc_bits_end(bo);
}

int RrcConnectionReq::Decode(BitOperation& bo) {
    // The type must be read first because m_messageId selects the form below. In the plain form
    // m_ul_snr is not touched and keeps whatever it held before.
    DecodeType(bo);
    m_tr_id = static_cast<uint8_t>(bo.Unpack(2));
    u.m_crnti = static_cast<uint16_t>(bo.Unpack(10));
    m_equipmentId = bo.Unpack(32);
    m_serviceType = static_cast<uint8_t>(bo.Unpack(3));
    m_relay_master = bo.Unpack(1) & 1;
    m_vorel_attach = bo.Unpack(1) & 1;
    m_dl_snr = static_cast<uint8_t>(bo.Unpack(6));
    if (m_messageId == RRC_MSG_TYPE_RELAY_CONN_REQ)
        m_ul_snr = static_cast<uint8_t>(bo.Unpack(6));
    return rrc_bits_end(bo);
}

void RrcConnectionReq::Show() {
    // The relay form changes the title and the RNTI label, and only it prints ul_snr, because the
    // plain form never carries that value.
    const bool relayed = m_messageId == RRC_MSG_TYPE_RELAY_CONN_REQ;
    mw_printf("========================\n");
    mw_printf(relayed ? " RrcRelayConnectionReq\n" : " RrcConnectionReq\n");
    mw_printf("tr_id       = %d\n", m_tr_id);
    mw_printf("equip_id    = 0x%02x\n", m_equipmentId);
    mw_printf(relayed ? "relay_rnti = 0x%x\n" : "tcrnti     = 0x%x\n", u.m_tcrnti);
    mw_printf("serviceType = %d\n", m_serviceType);
    mw_printf("relay_master = %d\n", m_relay_master);
    mw_printf("vorel_attach = %d\n", m_vorel_attach);
    mw_printf("dl_snr      = %d\n", m_dl_snr);
    if (relayed)
        mw_printf("ul_snr      = %d\n", m_ul_snr);
    mw_printf("========================\n");
}

// ---- message 6 ----

int RrcConnectionConfiguration::Encode(BitOperation& bo) {
    EncodeType(bo);
    bo.Pack(m_tr_id, 2);
    bo.Pack(m_equipmentId, 32);
    // The device configuration comes before the radio resources, and the second call continues at
    // the bit where the first stopped. Its return value serves as the result for the whole
    // message.
    if (m_deviceConfig.Encode(bo) < 0)
        return -1;
    return m_radioResourceConfigDedicated.Encode(bo);
}

int RrcConnectionConfiguration::Decode(BitOperation& bo) {
    DecodeType(bo);
    m_tr_id = static_cast<uint8_t>(bo.Unpack(2));
    m_equipmentId = bo.Unpack(32);
    // Stop here on failure: the radio resource fields would otherwise be read from a position that
    // no longer lines up. The transaction and equipment ids have already been overwritten by then.
    if (m_deviceConfig.Decode(bo) < 0)
        return -1;
    return m_radioResourceConfigDedicated.Decode(bo);
}

// ---- message 7 ----

void RrcConnectionConfigurationComplete::Init(uint32_t type) {
    // m_meter entries are left as they are; a zero m_numOfMeter is what keeps old entries out of
    // the next Encode.
    m_messageId = type;
    m_tr_id = 0;
    m_rnti = 0;
    m_vorel_attach = 0;
    m_relay_master = 0;
    m_rsvd = 0;
    m_ul_snr = 0;
    m_numOfMeter = 0;
    m_sps_trig_sfn = 0;
}

int RrcConnectionConfigurationComplete::Encode(BitOperation& bo) {
    // Checked before anything is packed, so a refused count leaves the buffer untouched.
    if (!rrc_count_ok(m_numOfMeter, RRC_MAX_METER, 5))
        return -1;
    EncodeType(bo);
    bo.Pack(m_tr_id, 2);
    bo.Pack(m_rnti, 10);
    bo.Pack(m_vorel_attach, 1);
    bo.Pack(m_relay_master, 1);
    bo.Pack(m_sps_trig_sfn, 10);
    bo.Pack(m_numOfMeter, 5);
    // The relay SNR sits between the count and the meters. With three meters of 36 bits each, the
    // bits after the type are 29 + 108 = 137 in the plain form and 29 + 6 + 108 = 143 in the relay
    // form.
    if (m_messageId == RRC_MSG_TYPE_RELAY_CONN_CONFIGURATION_CPLT)
        bo.Pack(m_ul_snr, 6);
    return rrc_encode_each(bo, m_meter, m_numOfMeter);
}

int RrcConnectionConfigurationComplete::Decode(BitOperation& bo) {
    DecodeType(bo);
    m_tr_id = static_cast<uint8_t>(bo.Unpack(2));
    m_rnti = static_cast<uint16_t>(bo.Unpack(10));
    m_vorel_attach = bo.Unpack(1) & 1;
    m_relay_master = bo.Unpack(1) & 1;
    m_sps_trig_sfn = static_cast<uint16_t>(bo.Unpack(10));
    m_numOfMeter = static_cast<uint8_t>(bo.Unpack(5));
    if (m_messageId == RRC_MSG_TYPE_RELAY_CONN_CONFIGURATION_CPLT)
        m_ul_snr = static_cast<uint8_t>(bo.Unpack(6));
    // The count comes off the air, so the array limit is passed along with it to bound how many
    // entries are filled.
    return rrc_decode_each(bo, m_meter, m_numOfMeter, RRC_MAX_METER);
}

// ---- meter registration ----

int MeterRegisterRequest::Encode(BitOperation& bo) {
    EncodeType(bo);
    bo.Pack(m_tr_id, 2);
    bo.Pack(m_endDevTierDepth, 4);
    bo.Pack(m_crnti, 10);
    // 21 bits of head follow the type (2+4+10+5, the count included), then 36 per meter: two
    // meters make 93.
    return encode_meters(bo, m_numOfMeter, 5, m_meter);
}

int MeterRegisterRequest::Decode(BitOperation& bo) {
    DecodeType(bo);
    m_tr_id = static_cast<uint8_t>(bo.Unpack(2));
    m_endDevTierDepth = static_cast<uint8_t>(bo.Unpack(4));
    m_crnti = static_cast<uint16_t>(bo.Unpack(10));
    m_numOfMeter = static_cast<uint16_t>(bo.Unpack(5));
    return rrc_decode_each(bo, m_meter, m_numOfMeter, RRC_MAX_METER);
}

MeterRegisterResponse::~MeterRegisterResponse() {
    FreeMeters();
}

void MeterRegisterResponse::FreeMeters() {
    // Taking each slot by reference lets it be nulled after the delete, so a repeated call, or the
    // destructor after a failed Decode, does not free a record twice.
    for (PowerMeterInfo*& meter : m_powerMeter) {
        delete meter;
        meter = nullptr;
    }
}

int MeterRegisterResponse::Encode(BitOperation& bo) {
    if (!rrc_count_ok(m_numOfSuccMeter, RRC_MAX_METER, 5) ||
        !rrc_count_ok(m_numOfFailMeter, RRC_MAX_METER, 5))
        return -1;
    // All successful meters are checked before the first bit is packed, because the later loop
    // dereferences them. This also refuses a response whose Decode failed midway, where the count
    // can exceed the records present.
    for (int i = 0; i < m_numOfSuccMeter; ++i) {
        if (m_powerMeter[i] == nullptr)
            return -1;
    }
    EncodeType(bo);
    bo.Pack(m_trid, 2);
    bo.Pack(m_result, 1);
    bo.Pack(m_end_dev_rnti, 10);
    bo.Pack(m_sps_trig_sfn, 10);
    bo.Pack(m_numOfSuccMeter, 5);
    bo.Pack(m_numOfFailMeter, 5);
    for (int i = 0; i < m_numOfSuccMeter; ++i) {
        if (m_powerMeter[i]->Encode(bo) < 0)
            return -1;
    }
    return rrc_encode_each(bo, m_fail_meter, m_numOfFailMeter);
}

int MeterRegisterResponse::Decode(BitOperation& bo) {
    // Frees the meters of an earlier decode first; otherwise the loop below would overwrite their
    // only owning pointers.
    FreeMeters();
    DecodeType(bo);
    m_trid = static_cast<uint8_t>(bo.Unpack(2));
    m_result = static_cast<uint8_t>(bo.Unpack(1));
    m_end_dev_rnti = static_cast<uint16_t>(bo.Unpack(10));
    m_sps_trig_sfn = static_cast<uint16_t>(bo.Unpack(10));
    m_numOfSuccMeter = static_cast<uint16_t>(bo.Unpack(5));
    m_numOfFailMeter = static_cast<uint16_t>(bo.Unpack(5));
    // Both counts are bounded before the first one drives allocation and indexes m_powerMeter, and
    // a truncated head is rejected before any meter is allocated.
    if (bo.Overflow() || m_numOfSuccMeter > RRC_MAX_METER || m_numOfFailMeter > RRC_MAX_METER)
        return -1;
    for (int i = 0; i < m_numOfSuccMeter; ++i) {
        PowerMeterInfo* meter = new (std::nothrow) PowerMeterInfo();
        if (meter == nullptr) {
            mw_printf("\033[1;31m%s] new null\033[0m", "Decode");
            return -1;
        }
        // Stored before it is decoded, so that if its Decode fails the record is already owned and
        // FreeMeters will release it.
        m_powerMeter[i] = meter;
        if (meter->Decode(bo) < 0)
            return -1;
    }
    return rrc_decode_each(bo, m_fail_meter, m_numOfFailMeter, RRC_MAX_METER);
}

// ---- re-establishment and measurement ----

int RrcMeasurementReport::Encode(BitOperation& bo) {
    // The count has 4 bits here, not 5 as for meters. Each entry takes 22 bits, so three entries
    // give 4 + 66 = 70 bits after the type.
    if (!rrc_count_ok(m_numOfMeasure, RRC_MAX_MEASURE, 4))
        return -1;
    EncodeType(bo);
    bo.Pack(m_numOfMeasure, 4);
    return rrc_encode_each(bo, m_measureInfo, m_numOfMeasure);
}
int RrcMeasurementReport::Decode(BitOperation& bo) {
    DecodeType(bo);
    m_numOfMeasure = bo.Unpack(4);
    return rrc_decode_each(bo, m_measureInfo, m_numOfMeasure, RRC_MAX_MEASURE);
}

// ---- release ----

int MeterDeregisterMessage::Encode(BitOperation& bo) {
    EncodeType(bo);
    bo.Pack(m_rrcTransactionIdentifier, 2);
    // The RNTI takes 12 bits here, while the registration messages use 10; the width must change
    // in Encode and Decode together.
    bo.Pack(m_endDevRnti, 12);
    return encode_meters(bo, m_numOfMeter, 5, m_meter);
}
int MeterDeregisterMessage::Decode(BitOperation& bo) {
    DecodeType(bo);
    m_rrcTransactionIdentifier = static_cast<uint16_t>(bo.Unpack(2));
    m_endDevRnti = static_cast<uint16_t>(bo.Unpack(12));
    m_numOfMeter = bo.Unpack(5);
    return rrc_decode_each(bo, m_meter, m_numOfMeter, RRC_MAX_METER);
}

// ---- resources, SPS results, cell change ----

// ---- relay links ----

// ---- broadcast blocks ----

int RrcMasterInformationBlock::Encode(BitOperation& bo) const {
    // A fixed layout of 54 bits with no type in front: m_cell_id, for example, always starts 19
    // bits in (2+10+2+5).
    bo.Pack(m_hfn, 2);
    bo.Pack(m_sfn, 10);
    bo.Pack(m_op_mode, 2);
    bo.Pack(m_tx_pwr, 5);
    bo.Pack(m_cell_id, 10);
    bo.Pack(m_max_tier_depth, 4);
    bo.Pack(m_service_mode, 2);
    bo.Pack(m_pre_init_target_pwr, 4);
    bo.Pack(m_pre_trans_max, 3);
    bo.Pack(m_busy_flag, 1);
    // This bit is sent as 0 whatever m_rsvd_1 holds, while Decode keeps the received value, so
    // decoding and encoding again need not reproduce it.
    bo.Pack(0, 1);
    bo.Pack(m_cur_tier_depth, 4);
    bo.Pack(m_ch_index, 3);
    bo.Pack(m_num_ch, 3);
    return rrc_bits_end(bo);
}

int RrcMasterInformationBlock::Decode(BitOperation& bo) {
    m_hfn = static_cast<uint8_t>(bo.Unpack(2));
    m_sfn = static_cast<uint16_t>(bo.Unpack(10));
    m_op_mode = static_cast<uint8_t>(bo.Unpack(2));
    m_tx_pwr = static_cast<uint8_t>(bo.Unpack(5));
    m_cell_id = static_cast<uint16_t>(bo.Unpack(10));
    m_max_tier_depth = static_cast<uint8_t>(bo.Unpack(4));
    m_service_mode = static_cast<uint8_t>(bo.Unpack(2));
    m_pre_init_target_pwr = static_cast<uint8_t>(bo.Unpack(4));
    m_pre_trans_max = static_cast<uint8_t>(bo.Unpack(3));
    m_busy_flag = static_cast<uint8_t>(bo.Unpack(1));
    m_rsvd_1 = static_cast<uint8_t>(bo.Unpack(1));
    m_cur_tier_depth = static_cast<uint8_t>(bo.Unpack(4));
    m_ch_index = static_cast<uint8_t>(bo.Unpack(3));
    m_num_ch = static_cast<uint8_t>(bo.Unpack(3));
    decode_ok = 1;
    return rrc_bits_end(bo);
}

void RrcMasterInformationBlock::Show() const {
    mw_printf("%3s %3s %2s %3s %5s %8s %3s %4s %2s %4s %5s %5s %3s %3s\n", "hfn", "sfn", "op",
              "ref", "cel", "max_tier", "mod", "init", "re", "busy", "dev", "depth", "ch", "num");
    mw_printf("%3d %3d %2d %3d 0x%03x %8d %3d %4d %2d %4d 0x%03x %5d %3d %3d\n", m_hfn, m_sfn,
              m_op_mode, m_tx_pwr, m_cell_id, m_max_tier_depth, m_service_mode,
              m_pre_init_target_pwr, m_pre_trans_max, m_busy_flag, m_dev_id, m_cur_tier_depth,
              m_ch_index, m_num_ch);
}

int RrcRelayMasterInformationBlock::Encode(BitOperation& bo) {
    bo.Pack(m_opMode, 2);
    return rrc_bits_end(bo);
}
int RrcRelayMasterInformationBlock::Decode(BitOperation& bo) {
    m_opMode = static_cast<uint8_t>(bo.Unpack(2));
    return rrc_bits_end(bo);
}

int RrcSystemInformationBlock::Encode(BitOperation& bo) {
    // The frequency record adds 11 bits (5+3+3) straight after the common part, so its position
    // depends on that part having been packed in full.
    if (m_radioResourceConfigCommonSib.Encode(bo) < 0)
        return -1;
    return m_systemInfoBlockType2FreqInfo.Encode(bo);
}
int RrcSystemInformationBlock::Decode(BitOperation& bo) {
    if (m_radioResourceConfigCommonSib.Decode(bo) < 0)
        return -1;
    return m_systemInfoBlockType2FreqInfo.Decode(bo);
}
