/*
 * Converts RRC information elements between their records and the bit string on the air. An Encode
 * and its Decode handle the same fields in the same order and widths, since nothing in the string
 * names a field; a change to one side needs the same change in the other. Elements nest by calling
 * each other on one shared BitOperation, and a -1 from an inner element ends the outer one.
 * Success returns the cursor position after the last field. Encode may lower over-range coded
 * fields in the record itself, while a count that does not fit is refused.
 */
#include "rrc_ie.h"

#include <new>

#include "rrc_bits.h"

// ---- system information and device-role elements ----

int RachConfigCommonPowerRampingParameters::Encode(BitOperation& bo) {
    // The clamp is written out rather than left to rrc_clamp because this field has its own
    // warning, rrc_clamp_print_abn.
    if (powerRampingStep > 3) {
        powerRampingStep = 3;
        rrc_clamp_print_abn("powerRampingStep", 3);
    }
    bo.Pack(powerRampingStep, 2);
    return rrc_bits_end(bo);
}
int RachConfigCommonPowerRampingParameters::Decode(BitOperation& bo) {
    powerRampingStep = bo.Unpack(2);
    return rrc_bits_end(bo);
}

int RachConfigCommonRaSupervisionInfo::Encode(BitOperation& bo) {
    // The limits are the largest values that 4, 3 and 3 bits can hold. A preambleTransMax of 20 is
    // sent as 15, and the record holds 15 afterwards.
    rrc_clamp(preambleTransMax, 15, "preambleTransMax");
    rrc_clamp(ra_ResponseWindowSize, 7, "ra_ResponseWindowSize");
    rrc_clamp(mac_ContentionResolutionTimer, 7, "mac_ContentionResolutionTimer");
    bo.Pack(preambleTransMax, 4);
    bo.Pack(ra_ResponseWindowSize, 3);
    bo.Pack(mac_ContentionResolutionTimer, 3);
    return rrc_bits_end(bo);
}
int RachConfigCommonRaSupervisionInfo::Decode(BitOperation& bo) {
    preambleTransMax = bo.Unpack(4);
    ra_ResponseWindowSize = bo.Unpack(3);
    mac_ContentionResolutionTimer = bo.Unpack(3);
    return rrc_bits_end(bo);
}

int RachConfigCommon::Encode(BitOperation& bo) {
    // The inner elements take 2 and 10 bits, so with the 4 bits below the whole element is 16 bits
    // long. The || keeps the order and skips the second element once the first has failed.
    if (powerRampingParameters.Encode(bo) < 0 || ra_SupervisionInfo.Encode(bo) < 0)
        return -1;
    bo.Pack(maxHARQ_Msg3Tx, 4);
    return rrc_bits_end(bo);
}
int RachConfigCommon::Decode(BitOperation& bo) {
    if (powerRampingParameters.Decode(bo) < 0 || ra_SupervisionInfo.Decode(bo) < 0)
        return -1;
    maxHARQ_Msg3Tx = bo.Unpack(4);
    return rrc_bits_end(bo);
}

int PrachConfigSib::Encode(BitOperation& bo) {
    return prach_ConfigInfo.Encode(bo);
}
int PrachConfigSib::Decode(BitOperation& bo) {
    return prach_ConfigInfo.Decode(bo);
}

int SyncConfigCommon::Encode(BitOperation& bo) {
    // The field travels as 7 bits without a sign, so values from 0 to 127 come back as they were
    // sent.
    bo.Pack(static_cast<uint32_t>(referenceSignalPower), 7);
    return rrc_bits_end(bo);
}
int SyncConfigCommon::Decode(BitOperation& bo) {
    referenceSignalPower = static_cast<int>(bo.Unpack(7));
    return rrc_bits_end(bo);
}

int RadioResourceConfigCommonSib::Encode(BitOperation& bo) {
    if (prach_Config.Encode(bo) < 0)
        return -1;
    return sync_ConfigCommon.Encode(bo);
}
int RadioResourceConfigCommonSib::Decode(BitOperation& bo) {
    if (prach_Config.Decode(bo) < 0)
        return -1;
    return sync_ConfigCommon.Decode(bo);
}

// The 2-bit selector t decides whether a body follows, and just t == 1 has one. The element is
// then 7 bits long with no optional field and 22 with all five; for another t it ends after the
// selector.
int SrbToAddModLogicalChannelConfig::Encode(BitOperation& bo) {
    LogicalChannelConfig& e = u.explicitValue;
    if (t == 1) {
        rrc_clamp(e.bucketSizeDuration, 7, "bucketSizeDuration");
        rrc_clamp(e.prioritisedBitRate, 15, "prioritisedBitRate");
        rrc_clamp(e.logicalChannelSR_Mask_r9, 1, "logicalChannelSR_Mask_r9");
    }
    bo.Pack(static_cast<uint32_t>(t), 2);
    if (t == 1) {
        // The five presence bits go out together ahead of the values, so the reader knows the
        // layout of the rest before it reads the first value.
        bo.Pack(e.m.priorityPresent, 1);
        bo.Pack(e.m.bucketSizeDurationPresent, 1);
        bo.Pack(e.m.prioritisedBitRatePresent, 1);
        bo.Pack(e.m.logicalChannelGroupPresent, 1);
        bo.Pack(e.m.logicalChannelSR_Mask_r9Present, 1);
        if (e.m.priorityPresent)
            bo.Pack(static_cast<uint32_t>(e.priority), 5);
        if (e.m.bucketSizeDurationPresent)
            bo.Pack(e.bucketSizeDuration, 3);
        if (e.m.prioritisedBitRatePresent)
            bo.Pack(e.prioritisedBitRate, 4);
        if (e.m.logicalChannelGroupPresent)
            bo.Pack(static_cast<uint32_t>(e.logicalChannelGroup), 2);
        if (e.m.logicalChannelSR_Mask_r9Present)
            bo.Pack(e.logicalChannelSR_Mask_r9, 1);
    }
    return rrc_bits_end(bo);
}
// Fields whose presence bit is clear are not written, so they keep whatever the record held
// before. A caller has to look at the flag before using the value.
int SrbToAddModLogicalChannelConfig::Decode(BitOperation& bo) {
    t = static_cast<int>(bo.Unpack(2));
    if (t == 1) {
        LogicalChannelConfig& e = u.explicitValue;
        e.m.priorityPresent = bo.Unpack(1) & 1;
        e.m.bucketSizeDurationPresent = bo.Unpack(1) & 1;
        e.m.prioritisedBitRatePresent = bo.Unpack(1) & 1;
        e.m.logicalChannelGroupPresent = bo.Unpack(1) & 1;
        e.m.logicalChannelSR_Mask_r9Present = bo.Unpack(1) & 1;
        if (e.m.priorityPresent)
            e.priority = static_cast<int>(bo.Unpack(5));
        if (e.m.bucketSizeDurationPresent)
            e.bucketSizeDuration = bo.Unpack(3);
        if (e.m.prioritisedBitRatePresent)
            e.prioritisedBitRate = bo.Unpack(4);
        if (e.m.logicalChannelGroupPresent)
            e.logicalChannelGroup = static_cast<int>(bo.Unpack(2));
        if (e.m.logicalChannelSR_Mask_r9Present)
            e.logicalChannelSR_Mask_r9 = bo.Unpack(1);
    }
    return rrc_bits_end(bo);
}

// For t == 1 the element is 7 bits long, the selector and the 5-bit periodic code; otherwise it is
// the selector alone.
int MeasurementConfig::Encode(BitOperation& bo) {
    bo.Pack(static_cast<uint32_t>(t), 2);
    if (t == 1)
        bo.Pack(u.periodic, 5);
    return rrc_bits_end(bo);
}
int MeasurementConfig::Decode(BitOperation& bo) {
    t = static_cast<int>(bo.Unpack(2));
    if (t == 1)
        u.periodic = static_cast<uint8_t>(bo.Unpack(5));
    return rrc_bits_end(bo);
}

// ---- RLC, PDCP and bearers ----

int RlcConfig::Encode(BitOperation& bo) {
    // Clamping has to look at the selector first, because the variants share the union u and just
    // the one named by t may be touched. Types 1, 3 and 4 have a body; another type is sent as its
    // 3-bit selector alone.
    if (t == 1) {
        RlcConfigAm& am = u.am;
        rrc_clamp(am.t_PollRetransmit, 63, "t_PollRetransmit");
        rrc_clamp(am.pollPDU, 7, "pollPDU ");
        rrc_clamp(am.pollByte, 15, "pollByte ");
        rrc_clamp(am.maxRetxThreshold, 7, "maxRetxThreshold");
        // 31 is the limit of the 5-bit field, not of the timer table: tbl_reordering_timeout has
        // 31 entries, so rrc_code() reads code 31 as 0.
        rrc_clamp(am.t_Reordering, 31, "t_Reordering");
        rrc_clamp(am.t_StatusProhibit, 63, "t_StatusProhibit");
    } else if (t == 3) {
        rrc_clamp(u.um_Uni_Directional_DL.t_Reordering, 31, "t_Reordering");
    } else if (t == 4) {
        rrc_clamp(u.um_Bi_Directional.t_Reordering, 31, "t_Reordering");
    }
    bo.Pack(static_cast<uint32_t>(t), 3);
    // The acknowledged-mode body adds 27 bits to the selector, 30 in all. Types 3 and 4 add one
    // 5-bit timer each and look alike on the air, yet live in different union members.
    if (t == 1) {
        const RlcConfigAm& am = u.am;
        bo.Pack(am.t_PollRetransmit, 6);
        bo.Pack(am.pollPDU, 3);
        bo.Pack(am.pollByte, 4);
        bo.Pack(am.maxRetxThreshold, 3);
        bo.Pack(am.t_Reordering, 5);
        bo.Pack(am.t_StatusProhibit, 6);
    } else if (t == 3) {
        bo.Pack(u.um_Uni_Directional_DL.t_Reordering, 5);
    } else if (t == 4) {
        bo.Pack(u.um_Bi_Directional.t_Reordering, 5);
    }
    return rrc_bits_end(bo);
}
int RlcConfig::Decode(BitOperation& bo) {
    // The selector is stored before the body is read, and a value without a body is accepted with
    // the union left as it was. A reader of the record must check t before it touches u.
    t = static_cast<int>(bo.Unpack(3));
    if (t == 1) {
        RlcConfigAm& am = u.am;
        am.t_PollRetransmit = bo.Unpack(6);
        am.pollPDU = bo.Unpack(3);
        am.pollByte = bo.Unpack(4);
        am.maxRetxThreshold = bo.Unpack(3);
        am.t_Reordering = bo.Unpack(5);
        am.t_StatusProhibit = bo.Unpack(6);
    } else if (t == 3) {
        u.um_Uni_Directional_DL.t_Reordering = bo.Unpack(5);
    } else if (t == 4) {
        u.um_Bi_Directional.t_Reordering = bo.Unpack(5);
    }
    return rrc_bits_end(bo);
}

// The 2-bit identity is followed directly by the RLC configuration, whose result is returned
// unchanged because it is the last field.
int SrbToAddMod::Encode(BitOperation& bo) {
    bo.Pack(static_cast<uint32_t>(srb_Identity), 2);
    return rlc_Config.Encode(bo);
}
int SrbToAddMod::Decode(BitOperation& bo) {
    srb_Identity = static_cast<int>(bo.Unpack(2));
    return rlc_Config.Decode(bo);
}

int PdcpConfig::Encode(BitOperation& bo) {
    // An absent timer is not clamped, so a stale value in an unused field causes no operator
    // warning.
    if (m.discardTimerPresent)
        rrc_clamp(discardTimer, 7, "discardTimer");
    bo.Pack(m.discardTimerPresent, 1);
    if (m.discardTimerPresent)
        bo.Pack(discardTimer, 3);
    // This bit is sent whether or not the timer is, which makes the element 5 bits long with the
    // timer and 2 without.
    bo.Pack(rlcBearer, 1);
    return rrc_bits_end(bo);
}
int PdcpConfig::Decode(BitOperation& bo) {
    m.discardTimerPresent = bo.Unpack(1) & 1;
    if (m.discardTimerPresent)
        discardTimer = bo.Unpack(3);
    rlcBearer = bo.Unpack(1);
    return rrc_bits_end(bo);
}

int DrbToAddMod::Encode(BitOperation& bo) {
    // The four presence bits and the 7-bit identity are sent for every bearer, 11 bits. With all
    // optional parts and an acknowledged-mode RLC configuration the element grows to 60.
    bo.Pack(m.eps_BearerIdentityPresent, 1);
    bo.Pack(m.pdcp_ConfigPresent, 1);
    bo.Pack(m.rlc_ConfigPresent, 1);
    bo.Pack(m.logicalChannelIdentityPresent, 1);
    bo.Pack(static_cast<uint32_t>(drb_Identity), 7);
    if (m.eps_BearerIdentityPresent)
        bo.Pack(static_cast<uint32_t>(eps_BearerIdentity), 7);
    // The presence flag is tested first, so an absent configuration is neither packed nor clamped.
    if (m.pdcp_ConfigPresent && pdcp_Config.Encode(bo) < 0)
        return -1;
    if (m.rlc_ConfigPresent && rlc_Config.Encode(bo) < 0)
        return -1;
    if (m.logicalChannelIdentityPresent)
        bo.Pack(static_cast<uint32_t>(logicalChannelIdentity), 7);
    return rrc_bits_end(bo);
}
int DrbToAddMod::Decode(BitOperation& bo) {
    m.eps_BearerIdentityPresent = bo.Unpack(1) & 1;
    m.pdcp_ConfigPresent = bo.Unpack(1) & 1;
    m.rlc_ConfigPresent = bo.Unpack(1) & 1;
    m.logicalChannelIdentityPresent = bo.Unpack(1) & 1;
    drb_Identity = static_cast<int>(bo.Unpack(7));
    if (m.eps_BearerIdentityPresent)
        eps_BearerIdentity = static_cast<int>(bo.Unpack(7));
    if (m.pdcp_ConfigPresent && pdcp_Config.Decode(bo) < 0)
        return -1;
    if (m.rlc_ConfigPresent && rlc_Config.Decode(bo) < 0)
        return -1;
    // The channel identity comes after the two nested configurations, apart from the other
    // identities; where it starts is known once those have been read.
    if (m.logicalChannelIdentityPresent)
        logicalChannelIdentity = static_cast<int>(bo.Unpack(7));
    return rrc_bits_end(bo);
}

int DrbToAddModList::Encode(BitOperation& bo) {
    // The count must fit the array and the 2-bit field, so 3 is the most that can pass. It is
    // checked before packing, and a refused list leaves no bits behind.
    if (!rrc_count_ok(n, RRC_MAX_DRB, 2))
        return -1;
    bo.Pack(n, 2);
    return rrc_encode_each(bo, elem, n);
}
int DrbToAddModList::Decode(BitOperation& bo) {
    // The count is stored before rrc_decode_each compares it with the array. After a -1 the record
    // can therefore hold a refused count, and n must not be used to walk elem.
    n = static_cast<uint8_t>(bo.Unpack(2));
    return rrc_decode_each(bo, elem, n, RRC_MAX_DRB);
}

// Works like DrbToAddMod without the identities: two presence bits, then the PDCP and RLC parts in
// that order, 37 bits at the longest.
int SpsConfig::Encode(BitOperation& bo) {
    bo.Pack(m.pdcp_ConfigPresent, 1);
    bo.Pack(m.rlc_ConfigPresent, 1);
    if (m.pdcp_ConfigPresent && pdcp_Config.Encode(bo) < 0)
        return -1;
    if (m.rlc_ConfigPresent && rlc_Config.Encode(bo) < 0)
        return -1;
    return rrc_bits_end(bo);
}
int SpsConfig::Decode(BitOperation& bo) {
    m.pdcp_ConfigPresent = bo.Unpack(1) & 1;
    m.rlc_ConfigPresent = bo.Unpack(1) & 1;
    if (m.pdcp_ConfigPresent && pdcp_Config.Decode(bo) < 0)
        return -1;
    if (m.rlc_ConfigPresent && rlc_Config.Decode(bo) < 0)
        return -1;
    return rrc_bits_end(bo);
}

int RadioResourceConfigDedicatedMacMainConfig::Encode(BitOperation& bo) {
    MacMainConfig& e = u.explicitValue;
    if (t == 1) {
        // retxBSR_Timer has no presence bit and is clamped and sent whenever t is 1; the two
        // optional fields are clamped just when they will be sent.
        rrc_clamp(e.retxBSR_Timer, 7, "retxBSR_Timer");
        if (e.m.maxHARQ_TxPresent)
            rrc_clamp(e.maxHARQ_Tx, 15, "maxHARQ_Tx");
        if (e.m.periodicBSR_TimerPresent)
            rrc_clamp(e.periodicBSR_Timer, 15, "periodicBSR_Timer");
    }
    bo.Pack(static_cast<uint32_t>(t), 2);
    if (t == 1) {
        // Both presence bits precede the mandatory timer, so a body takes 5 bits at least and 13
        // at most behind the selector.
        bo.Pack(e.m.maxHARQ_TxPresent, 1);
        bo.Pack(e.m.periodicBSR_TimerPresent, 1);
        bo.Pack(e.retxBSR_Timer, 3);
        if (e.m.maxHARQ_TxPresent)
            bo.Pack(e.maxHARQ_Tx, 4);
        if (e.m.periodicBSR_TimerPresent)
            bo.Pack(e.periodicBSR_Timer, 4);
    }
    return rrc_bits_end(bo);
}
int RadioResourceConfigDedicatedMacMainConfig::Decode(BitOperation& bo) {
    t = static_cast<int>(bo.Unpack(2));
    if (t == 1) {
        MacMainConfig& e = u.explicitValue;
        e.m.maxHARQ_TxPresent = bo.Unpack(1) & 1;
        e.m.periodicBSR_TimerPresent = bo.Unpack(1) & 1;
        e.retxBSR_Timer = bo.Unpack(3);
        if (e.m.maxHARQ_TxPresent)
            e.maxHARQ_Tx = bo.Unpack(4);
        if (e.m.periodicBSR_TimerPresent)
            e.periodicBSR_Timer = bo.Unpack(4);
    }
    return rrc_bits_end(bo);
}

// ---- SR, CQI, timers, device configuration ----

int SchedulingRequestConfig::Encode(BitOperation& bo) {
    // Six fields without flags or clamping give a fixed 16 bits. The values must already fit their
    // widths, for example sf within 4 bits.
    bo.Pack(sr_period, 2);
    bo.Pack(sf, 4);
    bo.Pack(slot, 1);
    bo.Pack(carrier, 3);
    bo.Pack(location, 1);
    bo.Pack(shift, 5);
    return rrc_bits_end(bo);
}
int SchedulingRequestConfig::Decode(BitOperation& bo) {
    sr_period = static_cast<uint8_t>(bo.Unpack(2));
    sf = static_cast<uint8_t>(bo.Unpack(4));
    slot = static_cast<uint8_t>(bo.Unpack(1));
    carrier = static_cast<uint8_t>(bo.Unpack(3));
    location = static_cast<uint8_t>(bo.Unpack(1));
    shift = static_cast<uint8_t>(bo.Unpack(5));
    return rrc_bits_end(bo);
}
// The relay form puts one bit in front of the ordinary 16. It must be read with Decode_relay,
// since plain Decode would take that bit as part of sr_period and shift every later field.
int SchedulingRequestConfig::Encode_relay(BitOperation& bo) {
    bo.Pack(is_odd_frame, 1);
    return Encode(bo);
}
int SchedulingRequestConfig::Decode_relay(BitOperation& bo) {
    is_odd_frame = static_cast<uint8_t>(bo.Unpack(1));
    return Decode(bo);
}

// The device's 10-bit rnti is followed by the 17-bit relay form, so an entry is 27 bits long.
int RelaySchedulingRequestConfig::Encode(BitOperation& bo) {
    bo.Pack(dev_rnti, 10);
    return ul.Encode_relay(bo);
}
int RelaySchedulingRequestConfig::Decode(BitOperation& bo) {
    dev_rnti = static_cast<uint16_t>(bo.Unpack(10));
    return ul.Decode_relay(bo);
}

int RelaySchedulingRequestConfigList::Encode(BitOperation& bo) {
    // The 4-bit field limits the list to 15 entries, or to RRC_MAX_RELAY_SR if that is less.
    if (!rrc_count_ok(n, RRC_MAX_RELAY_SR, 4))
        return -1;
    bo.Pack(n, 4);
    return rrc_encode_each(bo, elem, n);
}
int RelaySchedulingRequestConfigList::Decode(BitOperation& bo) {
    n = static_cast<uint8_t>(bo.Unpack(4));
    return rrc_decode_each(bo, elem, n, RRC_MAX_RELAY_SR);
}

int TimerConstantValue::Encode(BitOperation& bo) {
    // These six codes have eight-entry tables in rrc_code_tables.h, so 7 is both the last entry
    // and the largest 3-bit value.
    rrc_clamp(t302, 7, "t302");
    rrc_clamp(t310, 7, "t310");
    rrc_clamp(n310, 7, "n310");
    rrc_clamp(n311, 7, "n311");
    rrc_clamp(n312, 7, "n312");
    rrc_clamp(n320, 7, "n320");
    bo.Pack(t302, 3);
    bo.Pack(t310, 3);
    bo.Pack(n310, 3);
    bo.Pack(n311, 3);
    bo.Pack(n312, 3);
    bo.Pack(n320, 3);
    // The two relay fields are packed as they stand, without a clamp, and bring the element to 27
    // bits.
    bo.Pack(pRelayOut, 5);
    bo.Pack(pRelayIn, 4);
    return rrc_bits_end(bo);
}
int TimerConstantValue::Decode(BitOperation& bo) {
    t302 = bo.Unpack(3);
    t310 = bo.Unpack(3);
    n310 = bo.Unpack(3);
    n311 = bo.Unpack(3);
    n312 = bo.Unpack(3);
    n320 = bo.Unpack(3);
    pRelayOut = static_cast<uint8_t>(bo.Unpack(5));
    pRelayIn = static_cast<uint8_t>(bo.Unpack(4));
    return rrc_bits_end(bo);
}

// A fixed run of nine fields, 50 bits in all, with no selector or presence bit. A field added or
// widened here moves the ones behind it, and Decode has to follow.
int DeviceConfig::Encode(BitOperation& bo) {
    bo.Pack(m_return_rnti, 10);
    bo.Pack(m_crnti, 10);
    bo.Pack(m_rrnti, 10);
    bo.Pack(m_groupId, 4);
    bo.Pack(m_tier_depth, 4);
    bo.Pack(m_sps_period, 3);
    bo.Pack(m_tpc, 4);
    bo.Pack(m_reboot_request, 1);
    bo.Pack(m_num_of_relay_device, 4);
    return rrc_bits_end(bo);
}
int DeviceConfig::Decode(BitOperation& bo) {
    m_return_rnti = static_cast<uint16_t>(bo.Unpack(10));
    m_crnti = static_cast<uint16_t>(bo.Unpack(10));
    m_rrnti = static_cast<uint16_t>(bo.Unpack(10));
    m_groupId = static_cast<uint8_t>(bo.Unpack(4));
    m_tier_depth = bo.Unpack(4) & 0xF;
    m_sps_period = static_cast<uint16_t>(bo.Unpack(3));
    m_tpc = bo.Unpack(4) & 0xF;
    m_reboot_request = bo.Unpack(1) & 1;
    m_num_of_relay_device = bo.Unpack(4) & 0xF;
    return rrc_bits_end(bo);
}

int RadioResourceConfigDedicated::Encode(BitOperation& bo) {
    // The eight presence bits form a directory at the front, and the bodies follow in the same
    // order. An absent element costs just its bit, so an empty configuration is 8 bits long.
    bo.Pack(m.srb_ToAddModListPresent, 1);
    bo.Pack(m.drb_ToAddModListPresent, 1);
    bo.Pack(m.sps_configPresent, 1);
    bo.Pack(m.mac_MainConfigPresent, 1);
    bo.Pack(m.cqi_ConfigPresent, 1);
    bo.Pack(m.schedulingRequest_ConfigPresent, 1);
    bo.Pack(m.relay_SchedulingRequest_ConfigList_Present, 1);
    bo.Pack(m.timerConstantValuePresent, 1);
    if (m.srb_ToAddModListPresent && srb_ToAddModList.Encode(bo) < 0)
        return -1;
    if (m.drb_ToAddModListPresent && drb_ToAddModList.Encode(bo) < 0)
        return -1;
    if (m.sps_configPresent && sps_Config.Encode(bo) < 0)
        return -1;
    if (m.mac_MainConfigPresent && mac_MainConfig.Encode(bo) < 0)
        return -1;
    if (m.cqi_ConfigPresent && cqi_Config.Encode(bo) < 0)
        return -1;
    if (m.schedulingRequest_ConfigPresent && schedulingRequest_Config.Encode(bo) < 0)
        return -1;
    if (m.relay_SchedulingRequest_ConfigList_Present &&
        relay_SchedulingRequest_ConfigList.Encode(bo) < 0)
        return -1;
    if (m.timerConstantValuePresent && timerConstant.Encode(bo) < 0)
        return -1;
    return rrc_bits_end(bo);
}
// The flags are stored first and then steer the reading. When a body fails, the flags of the later
// ones are already set although their contents were not read, so a record that returned -1 must
// not be used.
int RadioResourceConfigDedicated::Decode(BitOperation& bo) {
    m.srb_ToAddModListPresent = bo.Unpack(1) & 1;
    m.drb_ToAddModListPresent = bo.Unpack(1) & 1;
    m.sps_configPresent = bo.Unpack(1) & 1;
    m.mac_MainConfigPresent = bo.Unpack(1) & 1;
    m.cqi_ConfigPresent = bo.Unpack(1) & 1;
    m.schedulingRequest_ConfigPresent = bo.Unpack(1) & 1;
    m.relay_SchedulingRequest_ConfigList_Present = bo.Unpack(1) & 1;
    m.timerConstantValuePresent = bo.Unpack(1) & 1;
    // A failure has to stop the chain here, because the start of the next element is known only
    // from where this one ended.
    if (m.srb_ToAddModListPresent && srb_ToAddModList.Decode(bo) < 0)
        return -1;
    if (m.drb_ToAddModListPresent && drb_ToAddModList.Decode(bo) < 0)
        return -1;
    if (m.sps_configPresent && sps_Config.Decode(bo) < 0)
        return -1;
    if (m.mac_MainConfigPresent && mac_MainConfig.Decode(bo) < 0)
        return -1;
    if (m.cqi_ConfigPresent && cqi_Config.Decode(bo) < 0)
        return -1;
    if (m.schedulingRequest_ConfigPresent && schedulingRequest_Config.Decode(bo) < 0)
        return -1;
    if (m.relay_SchedulingRequest_ConfigList_Present &&
        relay_SchedulingRequest_ConfigList.Decode(bo) < 0)
        return -1;
    if (m.timerConstantValuePresent && timerConstant.Decode(bo) < 0)
        return -1;
    return rrc_bits_end(bo);
}

// ---- SPS grants and meters ----

int LinkRscInfo::Encode(BitOperation& bo) {
    // The slot group count is limited by both its 6-bit field and the array. Behind the 21 bits of
    // the head the groups follow in array order, without further separators.
    if (!rrc_count_ok(numOfSlotGroup, RRC_MAX_SLOT_GROUP, 6))
        return -1;
    bo.Pack(dev_rnti, 10);
    bo.Pack(sps_mcs, 5);
    bo.Pack(numOfSlotGroup, 6);
    return rrc_encode_each(bo, resourceBlock, numOfSlotGroup);
}
int LinkRscInfo::Decode(BitOperation& bo) {
    dev_rnti = static_cast<uint16_t>(bo.Unpack(10));
    sps_mcs = static_cast<uint8_t>(bo.Unpack(5));
    // As in the other lists the count is stored before it is checked, so it may exceed
    // RRC_MAX_SLOT_GROUP after a failure.
    numOfSlotGroup = static_cast<uint8_t>(bo.Unpack(6));
    return rrc_decode_each(bo, resourceBlock, numOfSlotGroup, RRC_MAX_SLOT_GROUP);
}

// The meter owns the tier records its pointers refer to, so they end with it.
PowerMeterInfo::~PowerMeterInfo() {
    FreeTiers();
}

void PowerMeterInfo::FreeTiers() {
    // Every slot is visited rather than the first numOfTier, because a Decode that stopped early
    // leaves a count larger than the tiers it made. The loop takes the pointer by reference to
    // clear the slot itself, which makes a second call harmless.
    for (LinkRscInfo*& tier : tier_sps_rsc) {
        delete tier;
        tier = nullptr;
    }
}

int PowerMeterInfo::Encode(BitOperation& bo) {
    if (!rrc_count_ok(numOfTier, RRC_MAX_TIER, 4))
        return -1;
    // A missing tier is found before the first bit is packed, so this error leaves the output
    // untouched. An error inside a tier's own Encode can still leave a partly written string,
    // which the -1 tells the caller to discard.
    for (int i = 0; i < numOfTier; ++i) {
        if (tier_sps_rsc[i] == nullptr)
            return -1;
    }
    // The head takes 54 bits, 32 of them for the meter id, and the tiers follow it.
    bo.Pack(meterId, 32);
    bo.Pack(ebId, 6);
    bo.Pack(rbId, 6);
    bo.Pack(lcId, 6);
    bo.Pack(numOfTier, 4);
    for (int i = 0; i < numOfTier; ++i) {
        if (tier_sps_rsc[i]->Encode(bo) < 0)
            return -1;
    }
    return rrc_bits_end(bo);
}
int PowerMeterInfo::Decode(BitOperation& bo) {
    // A record may be decoded into more than once; the tiers of the last use are freed first, or
    // the assignments below would leak them.
    FreeTiers();
    meterId = bo.Unpack(32);
    ebId = static_cast<uint8_t>(bo.Unpack(6));
    rbId = static_cast<uint8_t>(bo.Unpack(6));
    lcId = static_cast<uint8_t>(bo.Unpack(6));
    numOfTier = static_cast<uint8_t>(bo.Unpack(4));
    // The overflow test is made here and not just at the end, so that a count read past the buffer
    // does not lead to allocations.
    if (bo.Overflow())
        return -1;
    for (int i = 0; i < numOfTier; ++i) {
        // The non-throwing form turns a failed allocation into the same -1 as a malformed string.
        LinkRscInfo* tier = new (std::nothrow) LinkRscInfo();
        if (tier == nullptr)
            return -1;
        // The tier is stored before it is decoded. If its Decode fails, the half-read record
        // already belongs to the meter and is freed by the next FreeTiers or by the destructor.
        tier_sps_rsc[i] = tier;
        if (tier->Decode(bo) < 0)
            return -1;
    }
    return rrc_bits_end(bo);
}
