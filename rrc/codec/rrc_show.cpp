// Diagnostic prints of the RRC's information elements and air messages.
#include <string.h>

#include "mw_print.h"
#include "rrc_code_tables.h"
#include "rrc_messages.h"

namespace {

// The blanks in front of each line of a nested element (at most 63).
struct Indent {
    char text[64];
    // Clamps n to 0..63 before use: a negative n would become a huge size in memset, and one above
    // 63 would put the terminator outside text. Deeper nesting simply prints at 63 blanks.
    explicit Indent(int n) {
        if (n < 0)
            n = 0;
        if (n > 63)
            n = 63;
        memset(text, ' ', static_cast<size_t>(n));
        text[n] = '\0';
    }
};

// The cap of 78 leaves room in line[80] for the newline at index 78 and the terminator at 79. n
// must not be negative; the callers pass constants from 38 to 57.
void rule(int n) {
    char line[80];
    if (n > 78)
        n = 78;
    memset(line, '=', static_cast<size_t>(n));
    line[n] = '\n';
    line[n + 1] = '\0';
    mw_printf("%s", line);
}

// The title must end in its own newline. It goes through "%s", so a percent sign in it would stay
// plain text.
void framed(int n, const char* title) {
    rule(n);
    mw_printf("%s", title);
    rule(n);
}

}  // namespace

// ---- information elements ----

void RachConfigCommon::Show(uint8_t) {
    // The indent argument is unnamed and unused here, as in the other elements whose lines start
    // at the left margin.
    mw_printf("powerRampingStep(%d)\n", powerRampingParameters.powerRampingStep);
    mw_printf("preambleTransMax(%d) ra_ResponseWindowSize(%d) mac_ContentionResolutionTimer(%d)\n",
              ra_SupervisionInfo.preambleTransMax, ra_SupervisionInfo.ra_ResponseWindowSize,
              ra_SupervisionInfo.mac_ContentionResolutionTimer);
    mw_printf("maxHARQ_Msg3Tx(%d)\n", maxHARQ_Msg3Tx);
}

void PrachConfigInfo::Show(uint8_t) {
    mw_printf("zeroCorrelationZoneConfig(%d)\n", zeroCorrelationZoneConfig);
}

void SyncConfigCommon::Show(uint8_t) {
    mw_printf("referenceSignalPower(%d)\n", referenceSignalPower);
}

void SystemInformationBlockType2FreqInfo::Show(uint8_t) {
    mw_printf("carrierGroupIndex(%d) startCarrier(%d) numCarrier(%d)\n", carrierGroupIndex,
              startCarrier, numCarrier);
}

void PdcpConfigRlcAm::Show(uint8_t indent) {
    // The temporary Indent lives until the end of the whole call, so its text is still valid while
    // it is printed. Methods that keep the pointer over several statements use a named Indent
    // instead.
    mw_printf("%s rlc_AM.statusReportRequired = %d\n", Indent(indent).text, statusReportRequired);
}

void MeasurementConfig::Show(uint8_t) {
    // Any t other than 1 prints as Event.
    mw_printf(t == 1 ? "T_Measurement_Config_Periodic \n" : "T_Measurement_Config_Event \n");
}

// t selects the union member, and just that member is read: 1 for am, 3 and 4 for the two um
// forms. Another value prints nothing.
void RlcConfig::Show(uint8_t indent) {
    const Indent ind(indent);
    const char* s = ind.text;
    if (t == 1) {
        const RlcConfigAm& am = u.am;
        // Codes with a table print as code(value). The three timers multiply the table entry by
        // 50, so an entry of 3 would show as 150, while maxRetxThreshold shows its entry unscaled;
        // pollPDU and pollByte are printed as stored. s is passed once per output line, so a line
        // added to the format needs another s.
        mw_printf(
            "%s RLC_Config.am\n%s  T_PollRetransmit = %d(%d)\n%s  pollPDU          = %d\n%s  "
            "pollByte         = %d\n%s  maxRetxThreshold = %d(%d)\n%s  t_Reordering     = "
            "%d(%d)\n%s  t_StatusProhibit = %d(%d)\n",
            s, s, am.t_PollRetransmit, 50 * rrc_code(tbl_poll_retx_timeout, am.t_PollRetransmit), s,
            am.pollPDU, s, am.pollByte, s, am.maxRetxThreshold,
            rrc_code(tbl_am_max_retx_threshold, am.maxRetxThreshold), s, am.t_Reordering,
            50 * rrc_code(tbl_reordering_timeout, am.t_Reordering), s, am.t_StatusProhibit,
            50 * rrc_code(tbl_status_prohibit_timeout, am.t_StatusProhibit));
    } else if (t == 3) {
        // t_Reordering is the bare code here, without the scaled value that the am branch adds.
        mw_printf("%s RLC_Config.um_Uni_Directional_DL\n%s  t_Reordering      = %d\n", s, s,
                  u.um_Uni_Directional_DL.t_Reordering);
    } else if (t == 4) {
        mw_printf("%s RLC_Config.um_Bi_Directional\n%s  t_Reordering      = %d\n", s, s,
                  u.um_Bi_Directional.t_Reordering);
    }
}

void SrbToAddMod::Show(uint8_t indent) {
    mw_printf("%s srb_Identity(%d)\n", Indent(indent).text, srb_Identity);
    // indent + 1 is an int, hence the cast. Called with 2 from the dedicated configuration, this
    // prints the RLC lines at 3.
    rlc_Config.Show(static_cast<uint8_t>(indent + 1));
}

void PdcpConfig::Show(uint8_t indent) {
    const Indent ind(indent);
    const char* s = ind.text;
    mw_printf("%s m.discardTimer = %d\n", s, m.discardTimerPresent);
    // The code is looked up in the table just when its flag is set, as an absent timer has no code
    // worth showing.
    if (m.discardTimerPresent)
        mw_printf("%s discardTimer = %d(%d)\n", s, discardTimer,
                  rrc_code(tbl_pdcp_discard_timeout, discardTimer));
    mw_printf("%s rlcBearer = %s\n", s, rlcBearer == rlcBearer_AM ? "AM" : "UM");
}

void DrbToAddMod::Show(uint8_t indent) {
    const Indent ind(indent);
    const char* s = ind.text;
    // The four presence flags come first, then drb_Identity, which has no flag, then the parts
    // that are present. An absent part is thus seen from its 0 flag and not mistaken for received
    // data.
    mw_printf("%s m.eps_BearerIdentity = %d\n", s, m.eps_BearerIdentityPresent);
    mw_printf("%s m.pdcp_Config = %d\n", s, m.pdcp_ConfigPresent);
    mw_printf("%s m.rlc_Config = %d\n", s, m.rlc_ConfigPresent);
    mw_printf("%s m.logicalChannelIdentity = %d\n", s, m.logicalChannelIdentityPresent);
    mw_printf("%s drb_Identity = %d\n", s, drb_Identity);
    if (m.eps_BearerIdentityPresent)
        mw_printf("%s eps_BearerIdentity = %d\n", s, eps_BearerIdentity);
    if (m.pdcp_ConfigPresent)
        pdcp_Config.Show(static_cast<uint8_t>(indent + 1));
    if (m.rlc_ConfigPresent)
        rlc_Config.Show(static_cast<uint8_t>(indent + 1));
    if (m.logicalChannelIdentityPresent)
        mw_printf("%s logicalChannelIdentity = %d\n", s, logicalChannelIdentity);
}

void DrbToAddModList::Show(uint8_t) {
    // The second test keeps a count larger than the array from reading past its end. The other
    // list loops in these prints follow the same pattern.
    for (int i = 0; i < n && i < RRC_MAX_DRB; ++i) {
        mw_printf(" elem[%d]\n", i);
        elem[i].Show(2);
    }
}

void SpsConfig::Show(uint8_t indent) {
    const Indent ind(indent);
    const char* s = ind.text;
    mw_printf("%s m.pdcp_Config = %d\n", s, m.pdcp_ConfigPresent);
    mw_printf("%s m.rlc_Config = %d\n", s, m.rlc_ConfigPresent);
    if (m.pdcp_ConfigPresent)
        pdcp_Config.Show(static_cast<uint8_t>(indent + 1));
    if (m.rlc_ConfigPresent)
        rlc_Config.Show(static_cast<uint8_t>(indent + 1));
}

void RadioResourceConfigDedicatedMacMainConfig::Show(uint8_t indent) {
    const Indent ind(indent);
    const char* s = ind.text;
    // explicitValue is the union member for t equal to 1, so any other t prints the default marker
    // and returns before u is read.
    if (t != 1) {
        mw_printf("%s T_RadioResourceConfigDedicated_mac_MainConfig_defaultValue\n", s);
        return;
    }
    const MacMainConfig& e = u.explicitValue;
    mw_printf("%s m.maxHARQ_Tx = %d\n", s, e.m.maxHARQ_TxPresent);
    mw_printf("%s m.periodicBSR_Timer = %d\n", s, e.m.periodicBSR_TimerPresent);
    // retxBSR_Timer has no presence flag, so it is printed whatever the two flags say.
    mw_printf("%s  retxBSR_Timer = %d\n", s, e.retxBSR_Timer);
    if (e.m.maxHARQ_TxPresent)
        mw_printf("%s  maxHARQ_Tx        = %d\n", s, e.maxHARQ_Tx);
    if (e.m.periodicBSR_TimerPresent)
        mw_printf("%s  periodicBSR_Timer = %d\n", s, e.periodicBSR_Timer);
}

void CqiConfig::Show(uint8_t) {
    mw_printf("is_rpt=%d prd=%d(%d) fr=%d sf=%d sl=%d car=%d loc=%d\n", is_report, cqi_period,
              rrc_code(tbl_cqi_period, cqi_period), fr, sf, slot, carrier, location);
}

// A nonzero relay selects the form for the relay list's entries, which adds is_odd_frame and
// prints sr_period bare. With 0 the period is followed by its value from tbl_sr_period.
void SchedulingRequestConfig::Show(int indent, const char* prefix, unsigned char relay) {
    const Indent ind(indent);
    const char* s = ind.text;
    // A null prefix becomes an empty string, because %s needs a real one.
    if (prefix == nullptr)
        prefix = "";
    if (relay)
        mw_printf("%s%sis_odd_frame=%d sr_prd=%d sf=%d sl=%d car=%d loc=%d shift=%d\n", s, prefix,
                  is_odd_frame, sr_period, sf, slot, carrier, location, shift);
    else
        mw_printf("%s%ssr_prd=%d(%d) sf=%d sl=%d car=%d loc=%d shift=%d\n", s, prefix, sr_period,
                  rrc_code(tbl_sr_period, sr_period), sf, slot, carrier, location, shift);
}

void RelaySchedulingRequestConfigList::Show(uint8_t) {
    mw_printf("n       = %d\n", n);
    for (int i = 0; i < n && i < RRC_MAX_RELAY_SR; ++i) {
        mw_printf("%s dev_rnti =0x%x\n", Indent(4).text, elem[i].dev_rnti);
        // Prints two blanks deeper than the dev_rnti line, with relay set to 1 to get the relay
        // form.
        elem[i].ul.Show(6, "[ul]", 1);
    }
}

void TimerConstantValue::Show(uint8_t) {
    mw_printf(" t302=%d t310=%d n310=%d n311=%d n312=%d n320=%d pOut=%d pIn =%d\n", t302, t310,
              n310, n311, n312, n320, pRelayOut, pRelayIn);
}

void DeviceConfig::Show(uint8_t) {
    mw_printf(
        "return_rnti = 0x%x\ncrnti       = 0x%x\nrrnti       = 0x%x\ngroupId     = "
        "%d\nsps_period  = %d\ntier_depth  = %d\ntpc         = %d\nreboot      = %d\nnRelay_dev  "
        "= %d\n",
        m_return_rnti, m_crnti, m_rrnti, m_groupId, m_sps_period, m_tier_depth, m_tpc,
        m_reboot_request, m_num_of_relay_device);
}

void RadioResourceConfigDedicated::Show(uint8_t) {
    // The eight presence flags come first, one per line, then a tagged section for each flag that
    // is set, in the same order. With just srb and cqi set, the flags are followed by [SRB] and
    // [CQI]. A new optional part needs both a flag line and a section.
    mw_printf("m.srb=%d\nm.drb=%d\nm.sps=%d\nm.mac=%d\nm.cqi=%d\nm.sr =%d\nm.rsr=%d\nm.TC =%d\n",
              m.srb_ToAddModListPresent, m.drb_ToAddModListPresent, m.sps_configPresent,
              m.mac_MainConfigPresent, m.cqi_ConfigPresent, m.schedulingRequest_ConfigPresent,
              m.relay_SchedulingRequest_ConfigList_Present, m.timerConstantValuePresent);
    if (m.srb_ToAddModListPresent) {
        mw_printf("[SRB]\n");
        // elem is a single entry here, not an array as in the DRB list, so there is no loop.
        srb_ToAddModList.elem.Show(2);
    }
    if (m.drb_ToAddModListPresent) {
        mw_printf("[DRB]\n");
        drb_ToAddModList.Show();
    }
    if (m.sps_configPresent) {
        mw_printf("[SPS]\n");
        sps_Config.Show(1);
    }
    if (m.mac_MainConfigPresent) {
        mw_printf("[MAC]\n");
        mac_MainConfig.Show(1);
    }
    if (m.cqi_ConfigPresent) {
        mw_printf("[CQI]\n");
        cqi_Config.Show();
    }
    if (m.schedulingRequest_ConfigPresent) {
        mw_printf("[SR]\n");
        schedulingRequest_Config.Show(0);
    }
    if (m.relay_SchedulingRequest_ConfigList_Present) {
        mw_printf("[RSR]\n");
        relay_SchedulingRequest_ConfigList.Show();
    }
    if (m.timerConstantValuePresent) {
        mw_printf("[T&C]\n");
        timerConstant.Show();
    }
}

void ResourceBlockInfo::Show(uint8_t) {
    // sum_sf_slot_ca packs three values: sf from bit 4 up, slot in bit 3 and ca in bits 0 to 2.
    // 0x5B is thus printed as sf 5, slot 1 and ca 3.
    mw_printf("(%4d/%2d/%d/%d) num_slot=%d\n", frame, sum_sf_slot_ca >> 4,
              (sum_sf_slot_ca >> 3) & 1, sum_sf_slot_ca & 7, num_Of_Slot);
}

void LinkRscInfo::Show(uint8_t) {
    mw_printf("\tdev_rnti=0x%x sps_mcs=%d numOfSlotGroup=%d\n", dev_rnti, sps_mcs, numOfSlotGroup);
    for (int i = 0; i < numOfSlotGroup && i < RRC_MAX_SLOT_GROUP; ++i) {
        // Leaves the line open; the resource block's Show completes it and adds the newline.
        mw_printf("\t%2d] ", i);
        resourceBlock[i].Show();
    }
}

void PowerMeterInfo::Show(uint8_t) {
    mw_printf("meterId=0x%x ebId=%d rbId=%d lcid=%d\n", meterId, ebId, rbId, lcId);
    for (int i = 0; i < numOfTier && i < RRC_MAX_TIER; ++i) {
        // A null tier is skipped without a line of its own, so the position of a printed row does
        // not give the tier index.
        if (tier_sps_rsc[i] != nullptr)
            tier_sps_rsc[i]->Show();
    }
}

void MeterList::Show(uint8_t) {
    mw_printf("meter_Id=0x%x meter_type=%d\n", meterId, meterType);
}

void FailMeterList::Show(uint8_t) {
    // Padded to eight digits: 0x1a2b prints as 0x00001a2b, while MeterList prints it unpadded.
    mw_printf("meter_Id=0x%08x cause=%d\n", meterId, cause);
}

void MeasureInfo::Show(uint8_t) {
    mw_printf(" crnti = 0x%x\n", crnti);
    mw_printf("dl_mcs = %d\n", dl_mcs);
    mw_printf("ul_mcs = %d\n", ul_mcs);
}

// ---- messages ----

void RrcConnectionConfiguration::Show() {
    framed(57, "|       RrcConnectionConfiguration(Message 6)           |\n");
    mw_printf("tr_id   = %d\n", m_tr_id);
    mw_printf("equipId = 0x%x\n", m_equipmentId);
    m_deviceConfig.Show();
    m_radioResourceConfigDedicated.Show();
}

void RrcConnectionConfigurationComplete::Show() {
    // The closing rule has to follow the meters, so framed, which closes right after the title,
    // does not fit here.
    rule(57);
    mw_printf(
        "M7{tr_id=%d r=0x%x vorel_attach=%d relay_master=%d sps_trig_sfn=%d ul_snr=%d "
        "meter_num=%d}\n",
        m_tr_id, m_rnti, m_vorel_attach, m_relay_master, m_sps_trig_sfn, m_ul_snr, m_numOfMeter);
    for (int i = 0; i < m_numOfMeter && i < RRC_MAX_METER; ++i) {
        // Breaks the row before meters 5, 10 and so on; the i > 0 test avoids an empty first row.
        // Twelve meters give rows of 5, 5 and 2.
        if (i > 0 && i % 5 == 0)
            mw_printf("\n");
        mw_printf("  %2d] meter=0x%03x type=%d    ", i, m_meter[i].meterId, m_meter[i].meterType);
    }
    mw_printf("\n");
    rule(57);
}

void MeterRegisterRequest::Show() {
    framed(50, "|             MeterRegisterRequest               |\n");
    // m_crnti is in decimal here but in hex in RrcConnectionReject: 1023 reads 0x3ff there. Mind
    // this when matching log lines.
    mw_printf("m_tr_id   = %d\ntier_depth = %d\ncrnti      = %d\nnumOfMeter = %d\n", m_tr_id,
              m_endDevTierDepth, m_crnti, m_numOfMeter);
    for (int i = 0; i < m_numOfMeter && i < RRC_MAX_METER; ++i)
        m_meter[i].Show();
    mw_printf("\n");
}

void MeterRegisterResponse::Show() {
    rule(50);
    mw_printf("|              MeterRegisterResponse             |\n");
    mw_printf("trid=%d ret=%d rnti=%d sps_trg_sfn=%d succ=%d fail=%d\n", m_trid, m_result,
              m_end_dev_rnti, m_sps_trig_sfn, m_numOfSuccMeter, m_numOfFailMeter);
    for (int i = 0; i < m_numOfSuccMeter && i < RRC_MAX_METER; ++i) {
        mw_printf("%2d] ", i);
        // The index is already on the line, so a null slot must still print the newline, or the
        // next entry would run on behind it.
        if (m_powerMeter[i] != nullptr)
            m_powerMeter[i]->Show();
        else
            mw_printf("\n");
    }
    // Numbering starts again at 0, so the two lists share index prefixes; the failed entries are
    // the ones with a cause.
    for (int i = 0; i < m_numOfFailMeter && i < RRC_MAX_METER; ++i) {
        mw_printf("%2d] ", i);
        m_fail_meter[i].Show();
    }
    rule(50);
}

void MeterRegisterReject::Show() {
    framed(38, "|         MeterRegisterReject        |\n");
    mw_printf("rrcTransactionIdentifier(%d) m_cause(%d)\n", m_rrcTransactionIdentifier, m_cause);
    mw_printf("\n\n");
}

void RrcReestablsihmentComplete::Show() {
    mw_printf("reestablishComplete trid=%d r=0x%x\n", m_trid, m_crnti);
}

void RrcMeasurementReport::Show() {
    framed(46, "|            RrcMeasurementReport            |\n");
    for (uint32_t i = 0; i < m_numOfMeasure && i < RRC_MAX_MEASURE; ++i)
        m_measureInfo[i].Show();
    mw_printf("\n\n");
}

void RrcDeviceReleaseRequired::Show() {
    framed(46, "|          RrcDeviceReleaseRequired          |\n");
    mw_printf("m_trid       = %d\n", m_trid);
    // Without a width the 0 flag has no effect, so %0x prints the same digits as %x.
    mw_printf("relay_crnti  = 0x%0x\n", m_relay_crnti);
    mw_printf("child_crnti  = 0x%0x\n", m_child_crnti);
    mw_printf("cause        = %d   \n", m_cause);
    mw_printf("\n");
}

void RrcDeviceReleaseCommand::Show() {
    framed(38, "|          RrcDeviceReleaseCommand    |\n");
    mw_printf("trid        = %d\n", m_trid);
    mw_printf("cause       = %d\n", m_cause);
    mw_printf("relay_crnti = 0x%x\n", m_relay_crnti);
    mw_printf("child_crnti = 0x%x\n", m_child_crnti);
    mw_printf("\n\n");
}

void RrcConnectionRelease::Show() {
    // The two members outside Fields are not shown, as a decode does not set them.
    mw_printf("ConnRelease{trid=%d cause=%d}\n", m_tr_id, m_cause);
}

void RrcReleaseRequest::Show() {
    framed(38, "|         RrcReleaseRequest          |\n");
    mw_printf("rrcTransactionIdentifier = %d\n", m_rrcTransactionIdentifier);
    mw_printf("crnti      = %d\n", m_crnti);
    mw_printf("cause      = %d\n", m_cause);
    mw_printf("\n\n");
}

void RrcConnectionReject::Show() {
    mw_printf("RrcConnectionReject{tr_id=%d crnti=0x%x}\n", m_rrcTransactionIdentifier, m_crnti);
}

void MeterDeregisterMessage::Show() {
    // Three messages share this method, so the title comes from m_messageId, which after a decode
    // is the received type. 15 and 16 have their own titles; any other value gets the last one.
    const char* title = m_messageId == RRC_MSG_TYPE_METER_DEREGISTER_REQ
                            ? "|          RrcDevDeregisterRequest       |\n"
                        : m_messageId == RRC_MSG_TYPE_METER_DEREGISTER_COMMAND
                            ? "|          RrcDeregisterCommand           |\n"
                            : "|         RrcDeregisterComplete          |\n";
    framed(42, title);
    mw_printf("rrcTransactionIdentifier = %d  \n", m_rrcTransactionIdentifier);
    mw_printf("endDevRnti = 0x%x\n", m_endDevRnti);
    for (uint32_t i = 0; i < m_numOfMeter && i < RRC_MAX_METER; ++i)
        m_meter[i].Show();
    mw_printf("\n\n");
}

void RrcResourceAllocRequest::Show() {
    framed(46, "|            RrcResourceAllocRequest         |\n");
    // This order differs from Fields, where the two RNTIs come right after the transaction
    // identifier.
    mw_printf("rrcTransactionIdentifier = %d  \n", m_rrcTransactionIdentifier);
    mw_printf("resourceType     = %d  \n", m_resourceType);
    mw_printf("Direction        = %d  \n", m_Direction);
    mw_printf("requestRnti      = 0x%x\n", m_requestRnti);
    mw_printf("targetRnti       = 0x%x\n", m_targetRnti);
    mw_printf("tbSize           = %d  \n", m_tbSize);
    mw_printf("\n\n");
}

void RrcSpsResultInformation::Show() {
    mw_printf("SPSResultInfo{trid=%d rnti=0x%x ebid=%d spsSN=%d result=%d}\n", m_trid, m_crnti,
              m_ebId, m_spsSN, m_result);
}

void RrcTypeOnlyMessage::Show() {
    // Chosen by m_messageId as in MeterDeregisterMessage: a type other than 21 or 22 prints as
    // Complete.
    if (m_messageId == RRC_MSG_TYPE_CELL_CHANGE_REQ) {
        framed(42, "|         RrcCellChangeReuqest           |\n");
        mw_printf("\n\n");
    } else if (m_messageId == RRC_MSG_TYPE_CELL_CHANGE_COMMAND) {
        framed(42, "|          RrcCellChangeCommand          |\n");
        mw_printf("\n\n");
    } else {
        framed(42, "|          RrcCellChangeComplete         |\n");
        mw_printf("\n");
    }
}

void RelayLinkRscReq::Show() {
    rule(57);
    // An empty string in %24s prints as 24 blanks, so the text starts at the same column in the
    // three relay-link messages.
    mw_printf("%24s RLR-Req{trid=%d target_rnti=0x%x dl=%d}\n", "", m_trid, m_target_rnti, m_dl);
    rule(57);
}

void RelayLinkRscCmd::Show() {
    rule(57);
    // fr is m_start_sfn alone. m_start_hfn is not printed, so two commands whose starts differ
    // just in that part look the same here.
    mw_printf("%24s RLR-Cmd{trid=%d relay=0x%x target=0x%x dl=%d car=%d fr=%d num=%d seq=%d}\n", "",
              m_trid, m_relay_rnti, m_target_rnti, m_dl, m_car, m_start_sfn, m_num_of_frame,
              m_alloc_seq);
    rule(57);
}

void RelayLinkRscEnd::Show() {
    rule(57);
    // seq goes through %d, so the default 0xFFFFFFFF shows as -1.
    mw_printf("%24s RLR-End{trid=%d target_rnti=0x%x dl=%d seq=%d}\n", "", m_trid, m_target_rnti,
              m_dl, m_alloc_seq);
    rule(57);
}

void RrcDeviceSpsResultInformation::Show() {
    mw_printf("DeviceSPSResultInfo{trid=%d rnti=0x%x sps_sn=%d result=0x%x}\n", m_trid, m_crnti,
              m_sps_sn, m_result);
}

void RrcRelayMasterInformationBlock::Show() {
    framed(41, "|     Relay-MasterInformationBlock      |\n");
    mw_printf("opMode = %d\t\t\n", m_opMode);
    mw_printf("\n\n");
}

void RrcSystemInformationBlock::Show() {
    framed(41, "|       SystemInformationBlock          |\n");
    // Just these three elements of the block are printed, at the left margin since their Show
    // methods ignore the indent.
    m_radioResourceConfigCommonSib.prach_Config.prach_ConfigInfo.Show();
    m_radioResourceConfigCommonSib.sync_ConfigCommon.Show();
    m_systemInfoBlockType2FreqInfo.Show();
    mw_printf("\n\n");
}
