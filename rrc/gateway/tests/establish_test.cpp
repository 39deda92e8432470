// Connection establishment and meter registration against stand-in neighbours that answer:
// the attach from M5 through the lower-layer chain to M6 with the map's CQI and SR, M7 and the
// meter registration with M8, relayed devices, the variants of M5 and M7, and the supervision
// that releases a context the chain left half-built.
#include <algorithm>

#include "mw_alloc.h"
#include "rrc_stack.h"

namespace {

// What the resource map has handed out.
struct MapUse {
    int sr = 0, cqi = 0, relay_sr = 0, relay_cqi = 0;
    bool operator==(const MapUse& o) const {
        return sr == o.sr && cqi == o.cqi && relay_sr == o.relay_sr && relay_cqi == o.relay_cqi;
    }
};

MapUse map_use(GatewayResourceMap& m) {
    MapUse u;
    for (const SrResource& e : m.m_srEntity)
        for (const SrShift& s : e.m_srShift)
            u.sr += s.m_used ? 1 : 0;
    for (const CqiResource& e : m.m_cqiEntity)
        u.cqi += e.m_used ? 1 : 0;
    for (const SrResource* arr : {m.m_srRelayEntity, m.m_srRelayEntity_odd})
        for (int i = 0; i < MAX_SR_RELAY_ENTITY; ++i)
            for (const SrShift& s : arr[i].m_srShift)
                u.relay_sr += s.m_used ? 1 : 0;
    for (const CqiResource& e : m.m_cqiRelayEntity)
        u.relay_cqi += e.m_used ? 1 : 0;
    return u;
}

class RrcEstablishTest : public RrcStackTest {
protected:
    static RrcConnectionConfiguration m6_of(const AirPdu& p) {
        RrcConnectionConfiguration m6;
        EXPECT_GT(rrc_decode_pdu(m6, p.bytes.data(), p.bytes.size()), 0);
        return m6;
    }
};

TEST_F(RrcEstablishTest, AttachConfiguresTheChainThenSendsM6WithTheMapsCqiAndSr) {
    attach(0x21, 0xE021);
    const std::vector<uint16_t> chain = {
        RRC_RLC_CONFIG_REQ,     RRC_PDCP_CONFIG_REQ,          RRC_RLC_CONFIG_REQ,
        RRC_PDCP_CONFIG_REQ,    RRC_RLC_CONFIG_REQ,           RRC_PDCP_METER_INFO_REQ,
        RRC_RLC_METER_INFO_REQ, RRC_MAC_DEDICATED_CONFIG_REQ, RRC_RLC_PDU_REQ};
    EXPECT_EQ(requests, chain);
    RrcContext* c = ctxt(0x21);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_equipmentId, 0xE021u);
    EXPECT_EQ(c->m_ulSnr, 20);
    EXPECT_EQ(c->m_rxSignalPower, -80);
    for (int lc : {0, 1, 3})
        EXPECT_NE(c->m_radioBearer[lc], nullptr) << lc;
    // The configuration copy stays until the M7, for a repeat of the M6.
    EXPECT_EQ(c->m_m6_sent, 1);
    EXPECT_NE(c->m_rrcConnectionConfiguration, nullptr);
    EXPECT_NE(c->m_timer_WF_M7, nullptr);

    GatewayResourceMap& map = rrc.resource_map();
    const CqiResource* cqi = map.SearchCqiResource(0x21);
    const SrResource* sr = map.SearchSrEntity(0x21);
    ASSERT_TRUE(cqi != nullptr && sr != nullptr);
    const auto& mc = c->mac_config;
    EXPECT_EQ(mc.cqi.enabled, 1u);
    EXPECT_EQ(mc.cqi.fr, cqi->m_frame);
    EXPECT_EQ(mc.cqi.sf, cqi->m_sf);
    EXPECT_EQ(mc.ul_sr.enabled, 1u);
    EXPECT_EQ(mc.ul_sr.sf, sr->m_sf);

    const std::vector<AirPdu> m6s = sent(0x401);
    ASSERT_EQ(m6s.size(), 1u);
    EXPECT_EQ(m6s[0].msg_id, RRC_RLC_PDU_REQ);
    EXPECT_EQ(m6s[0].rnti, 0x21);
    const RrcConnectionConfiguration m6 = m6_of(m6s[0]);
    EXPECT_EQ(m6.m_equipmentId, 0xE021u);
    EXPECT_EQ(m6.m_deviceConfig.m_crnti, 0x21);
    EXPECT_EQ(m6.m_deviceConfig.m_return_rnti, 0x21);
    EXPECT_EQ(m6.m_deviceConfig.m_tpc, 3);
    EXPECT_EQ(m6.m_deviceConfig.m_reboot_request, 0);
    const RadioResourceConfigDedicated& rr = m6.m_radioResourceConfigDedicated;
    EXPECT_EQ(rr.m.cqi_ConfigPresent, 1);
    EXPECT_EQ(rr.cqi_Config.fr, cqi->m_frame);
    EXPECT_EQ(rr.cqi_Config.carrier, cqi->m_carrier);
    EXPECT_EQ(rr.m.schedulingRequest_ConfigPresent, 1);
    EXPECT_EQ(rr.schedulingRequest_Config.sf, sr->m_sf);
    EXPECT_EQ(rr.schedulingRequest_Config.carrier, sr->m_carrier);
    EXPECT_EQ(rr.m.relay_SchedulingRequest_ConfigList_Present, 0);
    EXPECT_EQ(tl.tx_message.m6_cnt, 1);
    EXPECT_EQ(tl.rx_message.m5_cnt, 1);
}

TEST_F(RrcEstablishTest, M7WithoutMetersConnectsOnceAndSendsNoM8) {
    attach(0x22, 0xE022);
    RrcConnectionConfigurationComplete c = m7(0x22, 0);
    c.m_vorel_attach = 1;
    dedicated(0x22, c);
    RrcContext* d = ctxt(0x22);
    EXPECT_EQ(d->m_state, RRC_CONNECTED);
    EXPECT_EQ(d->m_timer_WF_M7, nullptr);
    EXPECT_EQ(d->m_vorel_attach, 1);
    EXPECT_EQ(count_ddc(RRC_DDC_REG_IND), 1u);
    EXPECT_TRUE(sent(0x405).empty());
    EXPECT_EQ(rrc.m_deviceHistory.isExist(0xE022), 1);
    // Again: only the history and the attach flag.
    c.m_vorel_attach = 0;
    dedicated(0x22, c);
    EXPECT_EQ(d->m_vorel_attach, 0);
    EXPECT_EQ(count_ddc(RRC_DDC_REG_IND), 1u);
    EXPECT_EQ(rrc.m_deviceHistory.size(), 1u);

    // An M7 without meters after one whose meters are still being added: they stay counted.
    layout(0);
    attach(0x23, 0xE023);
    answer(RRC_RLC_METER_ADD_REQ, Answer::silent);
    RrcConnectionConfigurationComplete with = m7(0x23, 2, 0x950);
    dedicated(0x23, with);
    answers.clear();
    RrcConnectionConfigurationComplete none = m7(0x23, 0);
    dedicated(0x23, none);
    d = ctxt(0x23);
    EXPECT_EQ(d->m_state, RRC_CONNECTED);
    EXPECT_EQ(d->m_num_of_total_meter, 2);
    // They stay supervised: RLC never answers, so they are refused on the timer.
    ASSERT_NE(d->m_timer_WF_M7, nullptr);
    air.clear();
    confirm_delivery = false;
    walk(d->m_timeout_WF_M7);
    ASSERT_EQ(sent(0x405).size(), 1u);
    MeterRegisterResponse m8;
    ASSERT_GT(rrc_decode_pdu(m8, sent(0x405)[0].bytes.data(), sent(0x405)[0].bytes.size()), 0);
    EXPECT_EQ(m8.m_numOfFailMeter, 2);
    EXPECT_EQ(items_of(0x23), 0);
}

TEST_F(RrcEstablishTest, M7WithThreeMetersAddsTheirBearersAndOneM8OfTheMapsSlots) {
    layout(0);  // meters send in the SPS region of the metering layout
    attach(0x24, 0xE024);
    requests.clear();
    air.clear();
    RrcConnectionConfigurationComplete c = m7(0x24, 3, 0x900);
    dedicated(0x24, c);
    const std::vector<uint16_t> chain = {RRC_PDCP_METER_ADD_REQ, RRC_RLC_METER_ADD_REQ,
                                         RRC_PDCP_METER_ADD_REQ, RRC_RLC_METER_ADD_REQ,
                                         RRC_PDCP_METER_ADD_REQ, RRC_RLC_METER_ADD_REQ,
                                         RRC_PDCP_PDU_REQ,       RRC_DDC_REG_IND};
    EXPECT_EQ(requests, chain);
    RrcContext* d = ctxt(0x24);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_state, RRC_CONNECTED);
    EXPECT_EQ(d->m_timer_WF_M7, nullptr);
    EXPECT_EQ(d->m_num_of_total_meter, 3);
    for (int i = 0; i < 3; ++i) {
        const RadioBearer* rb = d->m_radioBearer[5 + i];
        ASSERT_NE(rb, nullptr) << i;
        EXPECT_EQ(rb->m_meterID, 0x900u + static_cast<uint32_t>(i));
        EXPECT_EQ(rb->m_state, _completely_register);
        ASSERT_NE(d->m_meterSPS[i], nullptr);
        EXPECT_EQ(d->m_meterSPS[i]->m_lcid, 5 + i);
    }
    EXPECT_NE(d->m_first_sps_frame, 0xFFFF);

    const std::vector<AirPdu> m8s = sent(0x405);
    ASSERT_EQ(m8s.size(), 1u);
    EXPECT_EQ(m8s[0].rnti, 0x24);
    MeterRegisterResponse m8;
    ASSERT_GT(rrc_decode_pdu(m8, m8s[0].bytes.data(), m8s[0].bytes.size()), 0);
    EXPECT_EQ(m8.m_result, 0);
    ASSERT_EQ(m8.m_numOfSuccMeter, 3);
    EXPECT_EQ(m8.m_numOfFailMeter, 0);
    int slots = 0;
    for (int i = 0; i < 3; ++i) {
        const PowerMeterInfo& pm = *m8.m_powerMeter[i];
        EXPECT_EQ(pm.meterId, 0x900u + static_cast<uint32_t>(i));
        EXPECT_EQ(pm.lcId, 5 + i);
        EXPECT_EQ(pm.numOfTier, 1);
        // The slot groups of the M8 are the context's record, and the record's are the map's.
        const TierSPSInfo& t = *d->m_meterSPS[i]->tier_info[0];
        const LinkRscInfo& l = *pm.tier_sps_rsc[0];
        ASSERT_EQ(l.numOfSlotGroup, t.m_num_of_slot_block);
        for (int g = 0; g < l.numOfSlotGroup; ++g) {
            EXPECT_EQ(l.resourceBlock[g].frame, t.m_slot_block[g].frame);
            EXPECT_EQ(l.resourceBlock[g].sum_sf_slot_ca, t.m_slot_block[g].sf_slot_ca);
            EXPECT_EQ(l.resourceBlock[g].num_Of_Slot, t.m_slot_block[g].num_of_slot);
        }
        slots += slots_in_map(0x24, *d->m_meterSPS[i]);
    }
    EXPECT_GT(slots, 0);
    EXPECT_EQ(items_of(0x24), slots);
    EXPECT_EQ(tl.tx_message.m8_cnt, 1);
    // DDC hears of the device with its meters' bearers.
    EXPECT_EQ(last_reg.rnti, 0x24);
    ASSERT_EQ(last_reg.num_of_meter, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(last_reg.eb_id[i], d->m_radioBearer[5 + i]->m_ebid);
}

TEST_F(RrcEstablishTest, LaterRegistrationsAddToTheDevicesMetersAndAllGoBack) {
    layout(0);  // meters send in the SPS region of the metering layout
    const uint32_t semi = mw_alloc_outstanding(MW_ALLOC_SEMI);
    connect(0x25, 0xE025, 3, 0x910);
    RrcContext* d = ctxt(0x25);
    ASSERT_EQ(d->m_num_of_total_meter, 3);
    const int first = items_of(0x25);
    air.clear();
    MeterRegisterRequest more;
    more.m_crnti = 0x25;
    more.m_numOfMeter = 2;
    more.m_meter[0].meterId = 0x920;
    more.m_meter[1].meterId = 0x921;
    dedicated(0x25, more);
    EXPECT_EQ(d->m_num_of_total_meter, 5);
    for (int lc = 5; lc < 10; ++lc) {
        ASSERT_NE(d->m_radioBearer[lc], nullptr) << lc;
        ASSERT_NE(d->m_meterSPS[lc - 5], nullptr) << lc;
        EXPECT_EQ(d->m_meterSPS[lc - 5]->m_meterID, d->m_radioBearer[lc]->m_meterID) << lc;
        slots_in_map(0x25, *d->m_meterSPS[lc - 5]);
    }
    // The registered meters keep their slots; the M8 lists the new ones only.
    EXPECT_EQ(items_of(0x25, 0x910) + items_of(0x25, 0x911) + items_of(0x25, 0x912), first);
    MeterRegisterResponse m8;
    ASSERT_EQ(sent(0x405).size(), 1u);
    ASSERT_GT(rrc_decode_pdu(m8, sent(0x405)[0].bytes.data(), sent(0x405)[0].bytes.size()), 0);
    ASSERT_EQ(m8.m_numOfSuccMeter, 2);
    EXPECT_EQ(m8.m_powerMeter[0]->meterId, 0x920u);
    EXPECT_EQ(m8.m_powerMeter[0]->lcId, 8);
    EXPECT_EQ(m8.m_powerMeter[1]->meterId, 0x921u);

    // One of each registration leaves; their slots go, the others stay.
    MeterDeregisterRequest off;
    off.m_endDevRnti = 0x25;
    off.m_meter[off.m_numOfMeter++].meterId = 0x911;
    off.m_meter[off.m_numOfMeter++].meterId = 0x920;
    dedicated(0x25, off);
    EXPECT_EQ(d->m_num_of_total_meter, 3);
    EXPECT_EQ(items_of(0x25, 0x911) + items_of(0x25, 0x920), 0);
    EXPECT_GT(items_of(0x25, 0x921), 0);

    // Released: the map is empty and the memory is back.
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x25, 0); });
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(items_used(), 0);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI), semi);
}

// A later registration that PDCP or RLC refuses gives its meters' slots and bearers back and
// reports them failed; the meters the device had keep theirs, and once the M8 is delivered the
// device goes as after any failed meter.
TEST_F(RrcEstablishTest, ARefusedLaterRegistrationFreesItsMetersAndReportsThemFailed) {
    layout(0);  // meters send in the SPS region of the metering layout
    for (uint16_t refused_by :
         {uint16_t(RRC_PDCP_METER_ADD_REQ), uint16_t(RRC_RLC_METER_ADD_REQ)}) {
        SCOPED_TRACE(refused_by);
        answers.clear();
        confirm_delivery = true;
        connect(0x26, 0xE026, 2, 0x950);
        RrcContext* d = ctxt(0x26);
        ASSERT_EQ(d->m_num_of_total_meter, 2);
        const int kept = items_of(0x26);
        air.clear();
        answer(refused_by, Answer::fail);
        confirm_delivery = false;
        MeterRegisterRequest more;
        more.m_crnti = 0x26;
        more.m_numOfMeter = 2;
        more.m_meter[0].meterId = 0x960;
        more.m_meter[1].meterId = 0x961;
        const std::string out = dedicated(0x26, more);
        ASSERT_EQ(sent(0x405).size(), 1u) << out;
        MeterRegisterResponse m8;
        ASSERT_GT(rrc_decode_pdu(m8, sent(0x405)[0].bytes.data(), sent(0x405)[0].bytes.size()), 0);
        EXPECT_EQ(m8.m_result, 1);
        EXPECT_EQ(m8.m_numOfSuccMeter, 0);
        ASSERT_EQ(m8.m_numOfFailMeter, 2);
        EXPECT_EQ(m8.m_fail_meter[0].meterId, 0x960u);
        EXPECT_EQ(m8.m_fail_meter[1].meterId, 0x961u);
        EXPECT_EQ(items_of(0x26, 0x960) + items_of(0x26, 0x961), 0);
        EXPECT_EQ(items_of(0x26), kept);
        EXPECT_EQ(d->m_radioBearer[7], nullptr);
        EXPECT_EQ(d->m_radioBearer[8], nullptr);
        EXPECT_EQ(d->m_meterSPS[2], nullptr);
        EXPECT_EQ(d->m_num_of_total_meter, 2);
        EXPECT_EQ(d->m_state, RRC_CONNECTED);
        // Delivered: the device goes with everything it holds.
        answers.clear();
        rlc_rrc_report_cnf_t cnf{0x26, 0, 0, 5, 0, {}};
        run([&] { rrc.ProcessMblk(rrc_test_block(RLC_RRC_REPORT_CNF, &cnf, sizeof(cnf))); });
        EXPECT_EQ(contexts(), 0u);
        EXPECT_EQ(items_used(), 0);
    }
}

// A connected device's registration that PDCP or RLC never answers is refused when its
// supervision runs out; one that completes stops it.
TEST_F(RrcEstablishTest, AnUnansweredLaterRegistrationIsRefusedOnItsTimer) {
    layout(0);
    connect(0x29, 0xE029, 1, 0x9C0);
    RrcContext* d = ctxt(0x29);
    ASSERT_EQ(d->m_timer_WF_M7, nullptr);
    MeterRegisterRequest more;
    more.m_crnti = 0x29;
    more.m_numOfMeter = 1;
    more.m_meter[0].meterId = 0x9C1;
    dedicated(0x29, more);
    EXPECT_EQ(d->m_timer_WF_M7, nullptr);  // its M8 went
    air.clear();
    answer(RRC_RLC_METER_ADD_REQ, Answer::silent);
    confirm_delivery = false;
    more.m_meter[0].meterId = 0x9C2;
    dedicated(0x29, more);
    ASSERT_NE(d->m_timer_WF_M7, nullptr);
    ASSERT_GT(items_of(0x29, 0x9C2), 0);
    const uint32_t to = d->m_timeout_WF_M7;
    walk(to);
    d = ctxt(0x29);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(sent(0x405).size(), 1u);
    MeterRegisterResponse m8;
    ASSERT_GT(rrc_decode_pdu(m8, sent(0x405)[0].bytes.data(), sent(0x405)[0].bytes.size()), 0);
    EXPECT_EQ(m8.m_numOfSuccMeter, 0);
    ASSERT_EQ(m8.m_numOfFailMeter, 1);
    EXPECT_EQ(m8.m_fail_meter[0].meterId, 0x9C2u);
    EXPECT_EQ(items_of(0x29, 0x9C2), 0);
    EXPECT_GT(items_of(0x29, 0x9C0) + items_of(0x29, 0x9C1), 0);
    EXPECT_EQ(d->m_num_of_total_meter, 2);
    EXPECT_EQ(d->m_timer_WF_M7, nullptr);
}

// An M8 lists the meters PDCP and RLC both took: a meter of a registration left unanswered is
// not reported registered. A request that comes meanwhile joins that registration, so a PDCP
// answer that never comes refuses both on the registration's timer.
TEST_F(RrcEstablishTest, AnM8ListsOnlyTheMetersBothLayersTook) {
    layout(0);
    connect(0x2A, 0xE02A, 1, 0x970);
    answer(RRC_PDCP_METER_ADD_REQ, Answer::silent);
    MeterRegisterRequest more;
    more.m_crnti = 0x2A;
    more.m_numOfMeter = 1;
    more.m_meter[0].meterId = 0x971;
    dedicated(0x2A, more);  // no answer: the meter is not added
    answers.clear();
    air.clear();
    confirm_delivery = false;
    more.m_meter[0].meterId = 0x972;
    dedicated(0x2A, more);
    EXPECT_TRUE(sent(0x405).empty());
    RrcContext* d = ctxt(0x2A);
    ASSERT_NE(d->m_timer_WF_M7, nullptr);
    walk(d->m_timeout_WF_M7);
    ASSERT_EQ(sent(0x405).size(), 1u);
    MeterRegisterResponse m8;
    ASSERT_GT(rrc_decode_pdu(m8, sent(0x405)[0].bytes.data(), sent(0x405)[0].bytes.size()), 0);
    EXPECT_EQ(m8.m_numOfSuccMeter, 0);
    ASSERT_EQ(m8.m_numOfFailMeter, 2);
    EXPECT_EQ(m8.m_fail_meter[0].meterId, 0x971u);
    EXPECT_EQ(m8.m_fail_meter[1].meterId, 0x972u);
    EXPECT_EQ(items_of(0x2A, 0x971) + items_of(0x2A, 0x972), 0);
    EXPECT_GT(items_of(0x2A, 0x970), 0);
}

// A device whose M8 was lost sends its M7 again: the meters it has keep their slots and
// bearers and are listed again with them; a meter new to it is added beside them.
TEST_F(RrcEstablishTest, ARepeatedM7ListsTheMetersTheDeviceHasAgain) {
    layout(0);
    connect(0x2B, 0xE02B, 2, 0x980);
    RrcContext* d = ctxt(0x2B);
    const int slots = items_of(0x2B);
    ASSERT_GT(slots, 0);
    ASSERT_EQ(sent(0x405).size(), 1u);
    const std::vector<uint8_t> first_m8 = sent(0x405)[0].bytes;
    air.clear();
    ddc_seen.clear();
    RrcConnectionConfigurationComplete again = m7(0x2B, 2, 0x980);
    dedicated(0x2B, again);
    EXPECT_EQ(items_of(0x2B), slots);
    EXPECT_EQ(d->m_num_of_total_meter, 2);
    EXPECT_EQ(d->m_radioBearer[7], nullptr);
    ASSERT_EQ(sent(0x405).size(), 1u);
    EXPECT_EQ(sent(0x405)[0].bytes, first_m8);
    for (int lc = 5; lc < 7; ++lc)
        EXPECT_EQ(d->m_radioBearer[lc]->m_state, _completely_register) << lc;
    EXPECT_EQ(count_ddc(RRC_DDC_REG_IND), 0u);

    // With a meter new to it: that one is added, the M8 lists all three.
    air.clear();
    RrcConnectionConfigurationComplete more = m7(0x2B, 3, 0x980);
    dedicated(0x2B, more);
    EXPECT_EQ(d->m_num_of_total_meter, 3);
    EXPECT_EQ(items_of(0x2B, 0x980) + items_of(0x2B, 0x981), slots);
    EXPECT_GT(items_of(0x2B, 0x982), 0);
    ASSERT_EQ(sent(0x405).size(), 1u);
    MeterRegisterResponse m8;
    ASSERT_GT(rrc_decode_pdu(m8, sent(0x405)[0].bytes.data(), sent(0x405)[0].bytes.size()), 0);
    ASSERT_EQ(m8.m_numOfSuccMeter, 3);
    EXPECT_EQ(m8.m_powerMeter[2]->meterId, 0x982u);
    for (int lc = 5; lc < 8; ++lc)
        EXPECT_EQ(d->m_radioBearer[lc]->m_state, _completely_register) << lc;

    // Once more with a meter PDCP refuses: that one fails, the registered ones stay.
    const int three = items_of(0x2B);
    air.clear();
    answer(RRC_PDCP_METER_ADD_REQ, Answer::fail);
    confirm_delivery = false;
    RrcConnectionConfigurationComplete refused = m7(0x2B, 4, 0x980);
    dedicated(0x2B, refused);
    ASSERT_EQ(sent(0x405).size(), 1u);
    ASSERT_GT(rrc_decode_pdu(m8, sent(0x405)[0].bytes.data(), sent(0x405)[0].bytes.size()), 0);
    EXPECT_EQ(m8.m_numOfSuccMeter, 3);
    ASSERT_EQ(m8.m_numOfFailMeter, 1);
    EXPECT_EQ(m8.m_fail_meter[0].meterId, 0x983u);
    EXPECT_EQ(d->m_num_of_total_meter, 3);
    EXPECT_EQ(items_of(0x2B), three);
    for (int lc = 5; lc < 8; ++lc) {
        ASSERT_NE(d->m_radioBearer[lc], nullptr) << lc;
        EXPECT_EQ(d->m_radioBearer[lc]->m_state, _completely_register) << lc;
        EXPECT_EQ(d->m_radioBearer[lc]->m_addState, 0) << lc;
    }
}

// A meter is the device's once: a register request repeated (its M8 lost) or a list naming a
// meter twice gives that meter one bearer, one SPS record and one set of slots, and the M8
// lists it once.
TEST_F(RrcEstablishTest, AMeterIsNeverRegisteredTwice) {
    const struct {
        const char* what;
        bool by_m7;                   // the list comes in M7, else in a register request
        std::vector<uint32_t> first;  // a first register request, before the one looked at
        std::vector<uint32_t> list;   // the list looked at
        std::vector<uint32_t> in_m8;  // the M8's meters, in order
        const char* line;
    } cases[] = {
        {"repeated register request",
         false,
         {0x920, 0x921},
         {0x920, 0x921},
         {0x920, 0x921},
         "meters registered already=2"},
        {"register request naming a meter twice",
         false,
         {},
         {0x920, 0x920, 0x921},
         {0x920, 0x921},
         "meter=0x920 listed twice, dropped"},
        {"repeat with a new meter and a twice-named one",
         false,
         {0x920},
         {0x920, 0x921, 0x921},
         {0x920, 0x921},
         "meter=0x921 listed twice, dropped"},
        {"M7 naming a meter twice",
         true,
         {},
         {0x920, 0x920, 0x921},
         {0x920, 0x921},
         "meter=0x920 listed twice, dropped"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        layout(0);
        const uint16_t r = 0x2C;
        auto request = [&](const std::vector<uint32_t>& ids) {
            MeterRegisterRequest m;
            m.m_crnti = r;
            for (uint32_t id : ids)
                m.m_meter[m.m_numOfMeter++].meterId = id;
            return dedicated(r, m);
        };
        std::string out;
        if (k.by_m7) {
            attach(r, 0xE02C);
            RrcConnectionConfigurationComplete c = m7(r, 0);
            c.m_numOfMeter = static_cast<uint8_t>(k.list.size());
            for (size_t i = 0; i < k.list.size(); ++i)
                c.m_meter[i].meterId = k.list[i];
            air.clear();
            out = dedicated(r, c);
        } else {
            connect(r, 0xE02C);
            if (!k.first.empty())
                request(k.first);
            air.clear();
            out = request(k.list);
        }
        EXPECT_TRUE(has(out, k.line)) << out;
        RrcContext* d = ctxt(r);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_state, RRC_CONNECTED);
        EXPECT_EQ(d->m_num_of_total_meter, 2);
        for (uint32_t id : {0x920u, 0x921u}) {
            int bearers = 0;
            const MeterSPSInfo* rec = nullptr;
            int records = 0;
            for (int lc = 5; lc < RRC_MAX_RADIO_BEARER; ++lc)
                bearers += d->m_radioBearer[lc] != nullptr && d->m_radioBearer[lc]->m_meterID == id
                               ? 1
                               : 0;
            for (const MeterSPSInfo* ms : d->m_meterSPS)
                if (ms != nullptr && ms->m_meterID == id) {
                    rec = ms;
                    ++records;
                }
            EXPECT_EQ(bearers, 1) << std::hex << id;
            ASSERT_EQ(records, 1) << std::hex << id;
            EXPECT_EQ(items_of(r, id), slots_in_map(r, *rec)) << std::hex << id;
        }
        ASSERT_EQ(sent(0x405).size(), 1u);
        MeterRegisterResponse m8;
        ASSERT_GT(rrc_decode_pdu(m8, sent(0x405)[0].bytes.data(), sent(0x405)[0].bytes.size()), 0);
        ASSERT_EQ(m8.m_numOfSuccMeter, k.in_m8.size());
        EXPECT_EQ(m8.m_numOfFailMeter, 0);
        for (size_t i = 0; i < k.in_m8.size(); ++i)
            EXPECT_EQ(m8.m_powerMeter[i]->meterId, k.in_m8[i]) << i;
        run([&] { rrc.proc_rrc_pdcp_rnti_release_req(r, 0); });
        EXPECT_EQ(contexts(), 0u);
        EXPECT_EQ(items_used(), 0);
    }
}

// With re-attach supervision on, a released device's slots are kept for its equipment for one
// SPS period: no other device takes them and the MAC is asked to receive nothing in them; the
// equipment attaching again with its trigger frame gets the same slots back. Not back in time,
// they are freed.
TEST_F(RrcEstablishTest, AReleasedDeviceReattachesToTheSlotsKeptForIt) {
    layout(0);
    rrc.m_re_attach_mode = true;
    connect(0x2D, 0xE02D, 2, 0x9A0);
    const int16_t trig = ctxt(0x2D)->m_sps_trig_sfn;
    GatewayResourceMap& map = rrc.resource_map();
    // The positions of the device's items, with the meter each is for.
    auto positions = [&](auto pick) {
        std::vector<std::vector<int>> out;
        for (int f = 0; f < map.sps_period(); ++f)
            for (int i = 0; i < map.main_subframes(); ++i)
                for (int sl = 0; sl < 2; ++sl)
                    for (int c = 0; c < map.carriers(); ++c) {
                        const GatewaySlotItem& it = map.main()[f][i][sl][c];
                        if (it.m_used && pick(it))
                            out.push_back({f, i, sl, c, static_cast<int>(it.m_meterId)});
                    }
        return out;
    };
    auto of_equip = [](uint32_t e, uint8_t kept) {
        return [e, kept](const GatewaySlotItem& it) {
            return it.m_equip_id == e && it.m_re_attach_flag == kept;
        };
    };
    const auto live = positions(of_equip(0xE02D, 0));
    ASSERT_FALSE(live.empty());
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x2D, 0); });
    ASSERT_EQ(contexts(), 0u);
    EXPECT_EQ(positions(of_equip(0xE02D, 1)), live);
    // Another device attaching meanwhile, on the same C-RNTI, gets other slots; the MAC hears
    // of no kept one, and that device's release leaves them kept.
    connect(0x2D, 0xE02E, 2, 0x9B0);
    const auto other = positions(of_equip(0xE02E, 0));
    ASSERT_FALSE(other.empty());
    for (const auto& p : other)
        for (const auto& l : live)
            EXPECT_FALSE(p[0] == l[0] && p[1] == l[1] && p[2] == l[2] && p[3] == l[3]);
    mac_rrc_get_sps_resource_req_t q{static_cast<uint16_t>(live[0][0]),
                                     static_cast<uint8_t>(live[0][1] + map.main_offset()),
                                     static_cast<uint8_t>(live[0][2])};
    rrc_mac_get_sps_resource_rsp_t a{};
    const std::string polled = out_of([&] { rrc.GetSpsResource(&q, &a); });
    EXPECT_EQ(a.info[live[0][3]].isPresent, 0);
    EXPECT_FALSE(has(polled, "Bearer ctxt=null")) << polled;
    rrc.m_re_attach_mode = false;  // its own slots go at once
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x2D, 0); });
    rrc.m_re_attach_mode = true;
    EXPECT_TRUE(positions(of_equip(0xE02E, 0)).empty());
    EXPECT_EQ(positions(of_equip(0xE02D, 1)), live);

    // The equipment again, later in the hyperframe, with the trigger frame of its M8.
    rrc.m_frame = 300;
    RrcConnectionReq back = m5(0x2F, 0xE02D, 1);
    common(0x2F, back);
    RrcConnectionConfigurationComplete c = m7(0x2F, 2, 0x9A0);
    c.m_vorel_attach = 1;
    c.m_sps_trig_sfn = static_cast<uint16_t>(trig);
    dedicated(0x2F, c);
    ASSERT_EQ(ctxt(0x2F)->m_state, RRC_CONNECTED);
    EXPECT_EQ(positions(of_equip(0xE02D, 0)), live);
    EXPECT_TRUE(positions(of_equip(0xE02D, 1)).empty());
    // Its timer went with the kept slots: a period on, the live ones stay.
    int stopped = 0;
    out_of([&] { stopped = rrc.Stop_Timer_Re_Attach(0xE02D); });
    EXPECT_EQ(stopped, -1);
    walk(rrc._sps_period * 1000);
    EXPECT_EQ(positions(of_equip(0xE02D, 0)), live);

    // Released again and not back within the period: the kept slots are freed.
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x2F, 0); });
    EXPECT_EQ(positions(of_equip(0xE02D, 1)), live);
    walk(rrc._sps_period * 1000 - 1000);
    EXPECT_EQ(positions(of_equip(0xE02D, 1)), live);
    walk(1000);
    EXPECT_TRUE(positions(of_equip(0xE02D, 1)).empty());
    EXPECT_EQ(positions(of_equip(0xE02D, 0)).size(), 0u);
}

TEST_F(RrcEstablishTest, ARegistrationFreesTheKeptSlotsOfItsEquipmentOnly) {
    layout(0);  // meters send in the SPS region of the metering layout
    connect(0x27, 0xE027, 1, 0x940);
    const int live = items_of(0x27, 0x940);
    ASSERT_GT(live, 0);
    // A slot of the equipment's earlier attachment, kept for its re-attachment.
    GatewayResourceMap& map = rrc.resource_map();
    GatewaySlotItem* kept = map.get_mainlink_sps_item(899, map.main_offset(), 1, 0);
    ASSERT_EQ(kept->m_used, 0);
    kept->m_used = 1;
    kept->m_crnti = 0x27;
    kept->m_equip_id = 0xE027;
    kept->m_meterId = 0x940;
    kept->m_re_attach_flag = 1;
    MeterRegisterRequest more;
    more.m_crnti = 0x27;
    more.m_numOfMeter = 1;
    more.m_meter[0].meterId = 0x941;
    dedicated(0x27, more);
    EXPECT_EQ(kept->m_used, 0);
    EXPECT_EQ(items_of(0x27, 0x940), live);
    EXPECT_GT(items_of(0x27, 0x941), 0);
}

TEST_F(RrcEstablishTest, RelayedDeviceTwoTiersDeepGoesThroughItsParent) {
    layout(0);
    connect(0x30, 0xE030);
    RrcConnectionReq r1 = m5r(0x30, 0xE031);
    dedicated(0x30, r1);
    RrcContext* t1 = ctxt(0x300);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->m_tier_depth, 1);
    RrcConnectionConfigurationComplete c1 = m7(0x300, 0, 0, true);
    dedicated(0x30, c1);
    ASSERT_EQ(t1->m_state, RRC_CONNECTED);
    air.clear();

    RrcConnectionReq r2 = m5r(0x300, 0xE032);
    dedicated(0x300, r2);
    RrcContext* t2 = ctxt(0x301);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->m_tier_depth, 2);
    EXPECT_EQ(t2->m_relay_parent_ctxt, t1);
    EXPECT_EQ(t2->m_ulSnr, 22);
    const std::vector<AirPdu> m6s = sent(0x401);
    ASSERT_EQ(m6s.size(), 1u);
    EXPECT_EQ(m6s[0].msg_id, RRC_PDCP_PDU_REQ);
    EXPECT_EQ(m6s[0].rnti, 0x300);  // the relay parent
    const RrcConnectionConfiguration m6 = m6_of(m6s[0]);
    const RadioResourceConfigDedicated& rr = m6.m_radioResourceConfigDedicated;
    EXPECT_EQ(m6.m_deviceConfig.m_tier_depth, 2);
    EXPECT_EQ(m6.m_deviceConfig.m_return_rnti, 0x300);
    EXPECT_EQ(rr.m.relay_SchedulingRequest_ConfigList_Present, 1);
    ASSERT_EQ(rr.relay_SchedulingRequest_ConfigList.n, 2);
    EXPECT_EQ(rr.relay_SchedulingRequest_ConfigList.elem[0].dev_rnti, 0x301);
    EXPECT_EQ(rr.relay_SchedulingRequest_ConfigList.elem[1].dev_rnti, 0x300);
    EXPECT_EQ(rr.srb_ToAddModList.elem.rlc_Config.u.am.t_StatusProhibit, 0u);
    EXPECT_EQ(rr.drb_ToAddModList.elem[0].rlc_Config.u.am.t_StatusProhibit, 0u);
    EXPECT_EQ(rr.m.cqi_ConfigPresent, 1);
    const auto& mc = t2->mac_config;
    EXPECT_EQ(mc.cqi.enabled + mc.ul_sr.enabled, 0u);
    EXPECT_EQ(mc.max_cqi, 255);

    // Not deeper than the system's tiers.
    t2->m_tier_depth = gatewaySystemDB.m_max_tier_depth;
    RrcConnectionReq r3 = m5r(0x301, 0xE033);
    EXPECT_TRUE(has(dedicated(0x301, r3), "dropped"));
    EXPECT_EQ(contexts(), 3u);
}

TEST_F(RrcEstablishTest, VariantsOfTheConnectionRequest) {
    // Mismatching C-RNTIs: the MAC context goes, nothing is created.
    RrcConnectionReq bad = m5(0x41, 0xE041);
    common(0x42, bad);
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(requests, std::vector<uint16_t>{RRC_MAC_RELEASE_REQ});
    EXPECT_EQ(mac.blocks.size(), 0u);
    // From a device the RRC knows: it goes through every layer, with all it holds.
    connect(0x42, 0xE042);
    ASSERT_EQ(contexts(), 1u);
    requests.clear();
    common(0x42, bad);
    const std::vector<uint16_t> chain = {RRC_PDCP_RNTI_RELEASE_REQ, RRC_RLC_RNTI_RELEASE_REQ,
                                         RRC_MAC_RELEASE_REQ, RRC_DDC_DEREG_IND};
    EXPECT_EQ(requests, chain);
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(map_use(rrc.resource_map()), MapUse{});
    ddc_seen.clear();

    // A second M5 of one equipment: kept, the old context released, then admitted.
    connect(0x43, 0xE043);
    requests.clear();
    RrcConnectionReq again = m5(0x44, 0xE043);
    const std::string out = common(0x44, again);
    EXPECT_FALSE(rrc.IsPresentRrcContext(0x43));
    ASSERT_TRUE(rrc.IsPresentRrcContext(0x44)) << out;
    EXPECT_EQ(requests[0], RRC_PDCP_RNTI_RELEASE_REQ);
    EXPECT_EQ(count_ddc(RRC_DDC_DEREG_IND), 1u);
    EXPECT_EQ(sent(0x401).back().rnti, 0x44);

    // "dev_reboot_req": a new attaching equipment is asked to reboot, a known one is not.
    rrc.m_m6_dev_reboot_request = 1;
    RrcConnectionReq fresh = m5(0x45, 0xE045, 1);
    common(0x45, fresh);
    RrcConnectionReq known = m5(0x46, 0xE043, 1);
    rrc.m_deviceHistory.putDevice(0xE043);
    common(0x46, known);
    const std::vector<AirPdu> m6s = sent(0x401);
    std::map<uint16_t, int> reboot;
    for (const AirPdu& p : m6s)
        reboot[p.rnti] = m6_of(p).m_deviceConfig.m_reboot_request;
    EXPECT_EQ(reboot[0x45], 1);
    EXPECT_EQ(reboot[0x46], 0);
}

TEST_F(RrcEstablishTest, ReestablishmentCompleteResumesASuspendedDevice) {
    connect(0x50, 0xE050);
    RrcContext* d = ctxt(0x50);
    d->m_suspendState = _rrc_suspend;
    d->m_is_reestablish_ind = 1;
    out_of([&] { rrc.start_T330(d); });
    RrcReestablsihmentComplete rc;
    rc.m_crnti = 0x50;
    requests.clear();
    common(0x50, rc);
    EXPECT_EQ(d->m_is_reestablish_ind, 0);
    EXPECT_EQ(d->m_T330, nullptr);
    EXPECT_EQ(d->m_suspendState, _rrc_not_suspend);
    EXPECT_EQ(requests.front(), RRC_PDCP_REESTABLISH_REQ);
    EXPECT_EQ(requests.back(), RRC_RLC_REESTABLISH_CPLT);
    EXPECT_EQ(tl.rx_message.re_est_cnt, 1);
}

TEST_F(RrcEstablishTest, SpsFailureReportsEveryMeterAndTheDeviceGoesAfterTheM8) {
    no_sps();
    attach(0x51, 0xE051);
    RrcConnectionConfigurationComplete c = m7(0x51, 2, 0x700);
    dedicated(0x51, c);
    const std::vector<AirPdu> m8s = sent(0x405);
    ASSERT_EQ(m8s.size(), 1u);
    MeterRegisterResponse m8;
    ASSERT_GT(rrc_decode_pdu(m8, m8s[0].bytes.data(), m8s[0].bytes.size()), 0);
    EXPECT_EQ(m8.m_result, 1);
    EXPECT_EQ(m8.m_numOfSuccMeter, 0);
    ASSERT_EQ(m8.m_numOfFailMeter, 2);
    EXPECT_EQ(m8.m_fail_meter[0].meterId, 0x700u);
    EXPECT_EQ(m8.m_fail_meter[1].meterId, 0x701u);
    // Delivered: released.
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(map_use(rrc.resource_map()), MapUse());

    // Not delivered: the supervision releases it.
    confirm_delivery = false;
    attach(0x52, 0xE052);
    RrcConnectionConfigurationComplete c2 = m7(0x52, 1, 0x710);
    dedicated(0x52, c2);
    EXPECT_EQ(contexts(), 1u);
    walk(130000);
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(map_use(rrc.resource_map()), MapUse());
}

// Every point where the chain can stop: a failure answer or none at all. The context is
// released by its supervision and the table and the map end as before the M5.
TEST_F(RrcEstablishTest, HalfBuiltContextsAreReleasedWhereverTheChainStops) {
    const uint16_t points[] = {RRC_RLC_CONFIG_REQ,           RRC_PDCP_CONFIG_REQ,
                               RRC_PDCP_METER_INFO_REQ,      RRC_RLC_METER_INFO_REQ,
                               RRC_MAC_DEDICATED_CONFIG_REQ, RRC_RLC_PDU_REQ};
    const MapUse before = map_use(rrc.resource_map());
    uint16_t rnti = 0x60;
    for (uint16_t point : points) {
        for (Answer a : {Answer::fail, Answer::silent}) {
            answers.clear();
            answer(point, a);
            // Answers of the release chain always come.
            confirm_delivery = false;
            attach(rnti, 0xE000u + rnti);
            // Failures past the configured entities release at once; the rest waits for the
            // supervision.
            const bool at_once = a == Answer::fail && (point == RRC_MAC_DEDICATED_CONFIG_REQ ||
                                                       point == RRC_RLC_METER_INFO_REQ);
            EXPECT_EQ(contexts(), at_once ? 0u : 1u) << std::hex << point << " " << int(a);
            answers.clear();
            walk(130000);
            EXPECT_EQ(contexts(), 0u) << std::hex << point << " " << int(a);
            EXPECT_EQ(map_use(rrc.resource_map()), before) << std::hex << point << " " << int(a);
            ++rnti;
        }
    }
    // A relayed device whose relay has no relay resources left gets no MAC request at all.
    layout(0);
    confirm_delivery = true;
    connect(0x70, 0xE070);
    GatewayResourceMap& map = rrc.resource_map();
    for (CqiResource& e : map.m_cqiRelayEntity)
        e.m_used = e.m_initSet;
    RrcConnectionReq r = m5r(0x70, 0xE071);
    requests.clear();
    dedicated(0x70, r);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), RRC_MAC_DEDICATED_CONFIG_REQ), 0);
    ASSERT_EQ(contexts(), 2u);
    walk(200000);
    EXPECT_EQ(contexts(), 1u);
    for (CqiResource& e : map.m_cqiRelayEntity)
        e.m_used = 0;
}

}  // namespace
