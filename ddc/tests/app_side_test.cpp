// DDC's application side: app's frames (and those of service applications and strangers) into
// the socket, carried out by the DDC task against recording RRC and PDCP tasks, with the
// answers read back at the test peers.
#include <gtest/gtest.h>

#include <string.h>

#include "ddc_app.h"
#include "ddc_msg.h"
#include "ddc_peer_msg.h"
#include "ddc_timer.h"
#include "mac_msg.h"
#include "pdcp_msg.h"
#include "support/ddc_bytes.h"
#include "support/ddc_link_test.h"

namespace {

// The link status the recording MAC gives, and the devices it was asked about.
mac_ddc_status_rsp_t g_status;
std::vector<uint16_t> g_asked;

// Stands in for the MAC's status port: it notes which device was asked about and fills the answer
// from g_status, which each test sets beforehand.
void recording_mac_status(ddc_mac_status_req_t* req, mac_ddc_status_rsp_t* rsp) {
    g_asked.push_back(req->rnti);
    // As the MAC does: everything but is_out_of_sync and dl_rssi.
    const uint8_t keep_sync = rsp->is_out_of_sync;
    const int16_t keep_dl_rssi = rsp->dl_rssi;
    *rsp = g_status;
    // Taken from the request, since g_status is shared by all devices and its own rnti is not
    // meaningful.
    rsp->rnti = req->rnti;
    rsp->is_out_of_sync = keep_sync;
    rsp->dl_rssi = keep_dl_rssi;
}

// The initial result 0xEE marks an answer too short to read; the tests expect 0 or 20, so it
// cannot pass for a real one.
struct ParamRsp {
    uint32_t device_id = 0;
    uint8_t result = 0xEE;
    std::vector<uint16_t> ids;
    std::vector<uint8_t> results;
    std::vector<uint32_t> values;
};

// Reads a parameter answer: device id at 0, result at 6, count at 7, then ids, results and values,
// the first two padded to four bytes. With three parameters the ids start at 8, the results at 16
// and the values at 20, and the payload is 32 bytes long.
ParamRsp param_rsp_of(const Bytes& p) {
    ParamRsp r;
    if (p.size() < 8)
        return r;
    r.device_id = ddc_get_u32(p.data());
    r.result = p[6];
    const uint32_t n = p[7];
    const uint8_t* ids = p.data() + 8;
    const uint8_t* results = ids + ddc_pad4(2 * n);
    const uint8_t* values = results + ddc_pad4(n);
    // Checked before an array is read. A truncated answer keeps its device id and result but has
    // empty lists, so the comparison with the expected lists fails instead of reading past the
    // end.
    if (p.size() < static_cast<size_t>(values - p.data()) + 4 * n)
        return r;
    for (uint32_t i = 0; i < n; i++) {
        r.ids.push_back(ddc_get_u16(ids + 2 * i));
        r.results.push_back(results[i]);
        r.values.push_back(ddc_get_u32(values + 4 * i));
    }
    return r;
}

// Builds the frames of the application protocol by hand and feeds them to DDC as if from the test
// peers, on top of the link fixture.
class DdcAppSideTest : public DdcLinkTest {
protected:
    void SetUp() override {
        DdcLinkTest::SetUp();
        // The ports are copied, one is changed and the set is put back, so the others stay as the
        // base fixture left them.
        DdcPorts p = ddc_->ports();
        p.mac_status = recording_mac_status;
        ddc_->SetPorts(p);
        memset(&g_status, 0, sizeof(g_status));
        g_asked.clear();
    }
    void App(uint8_t cmd, const Bytes& payload) { From(app_.Port(), cmd, payload); }
    // Port 0 means app's own; a test passes another port to send the same answer from a stranger.
    void CaSetupRsp(uint16_t seq, uint8_t type, uint32_t boot, uint16_t port = 0) {
        From(port != 0 ? port : app_.Port(), GWAPP_CA_SETUP_RSP,
             cat({be16(seq), {type, 0}, be32(boot)}));
    }
    void EchoRsp(uint16_t seq, uint32_t boot) {
        App(GWAPP_ECHO_RSP, cat({be16(seq), {0, 0}, be32(boot)}));
    }
    // The set-up request DDC sends next, answered: the link is up with identifier type.
    void Connect(uint8_t type, uint32_t boot) {
        // The sequence index has to be read from the request itself, because an answer with
        // another index is ignored. A failed ASSERT here leaves just this helper, and the calling
        // test goes on.
        ddc_->m_appInterface->sndCASetupReq("127.0.0.1", app_.Port());
        Bytes p;
        ASSERT_EQ(app_.RecvFrame(&p), GWAPP_CA_SETUP_REQ);
        CaSetupRsp(ddc_get_u16(p.data()), type, boot);
        ASSERT_EQ(ddc_->is_gw_app_connected, 1);
    }
    // The same eight bytes serve as payload for REG_RSP and DEREG_RSP.
    static Bytes RegRsp(uint32_t device_id) { return cat({be32(device_id), {0, 0, 0, 0}}); }
    // Device id, sequence index, service id and a 16-bit length come before the data; service 0 is
    // the master application.
    static Bytes DataReq(uint32_t device_id, uint8_t seq, const Bytes& data, uint8_t svc = 0) {
        return cat({be32(device_id), {seq, svc}, be16(static_cast<uint16_t>(data.size())), data});
    }
    // The count stands in the last header byte and the ids follow from offset 8. Three ids take 6
    // bytes and are padded to 8, making a payload of 16.
    static Bytes ParamReq(uint32_t device_id, const std::vector<uint16_t>& ids) {
        Bytes b = cat({be32(device_id), {0, 0, 0, static_cast<uint8_t>(ids.size())}});
        for (uint16_t id : ids) {
            const Bytes v = be16(id);
            b.insert(b.end(), v.begin(), v.end());
        }
        b.resize(8 + ddc_pad4(2 * ids.size()));
        return b;
    }
    // The PDCP data requests recorded, released: their sequence indexes.
    std::vector<int> Downlinks() {
        // Empties the recording task, so each call returns what was sent since the previous one.
        // report_msg_type holds the sequence index on top of 0x500: 0x501 is read as 1. Messages
        // of other kinds are released too but not listed.
        std::vector<int> v;
        for (MwMsgBlock* m : pdcp_.TakeAll()) {
            if (m->GetMsgID() == DDC_PDCP_DATA_REQ)
                v.push_back(static_cast<ddc_pdcp_data_req_t*>(m->GetParam())->report_msg_type -
                            0x500);
            m->Release();
        }
        return v;
    }
    // A device without an entry reads as NONE, so a removed registration and an unused one look
    // the same to the tests.
    uint8_t state_of(uint16_t rnti) {
        const ddc_rnti_reg_info_t* e = ddc_->GetRntiInfo(rnti);
        return e != nullptr ? e->state : static_cast<uint8_t>(REG_STATE__NONE);
    }
};

// The cases that name devices on the link, under each naming.
class DdcAppSideNamingTest : public DdcNamed<DdcAppSideTest> {};
DDC_NAMING_CASES(DdcAppSideNamingTest);

// Follows a set-up from the request to data flow: a stale answer is ignored, the right one brings
// the link up and resets the registrations, and the device must be confirmed again before data
// passes.
TEST_F(DdcAppSideTest, CaSetupOfTheLastRequestConnectsAndAnnouncesEveryDeviceAgain) {
    Register(0x31, 0xE0000031);
    Register(0x32, 0xE0000032);
    // One device is left waiting for deregistration, to show that a new connection removes it
    // instead of announcing it.
    ASSERT_EQ(ddc_->DeregTrigRntiRegInfo(0x32), 0);
    ddc_->m_appInterface->sndCASetupReq("127.0.0.1", app_.Port());
    Bytes p;
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_CA_SETUP_REQ);
    const uint16_t seq = ddc_get_u16(p.data());
    // An answer to an earlier request changes nothing.
    DdcOutputCapture out;
    // One less than the index just sent, so it looks like the answer to the request before.
    CaSetupRsp(static_cast<uint16_t>(seq - 1), 1, 0xA1);
    EXPECT_TRUE(out.Contains("req_seq_index=" + std::to_string(seq))) << out.Text();
    EXPECT_EQ(ddc_->is_gw_app_connected, 0);
    // Set-up must still be going on: its timer runs and the echo timer has not been started.
    EXPECT_NE(ddc_->T_CA_SETUP_timer, nullptr);
    EXPECT_EQ(ddc_->TECHO_timer, nullptr);
    EXPECT_EQ(state_of(0x31), REG_STATE__REG_CPLT);

    // The matching answer swaps the timers: set-up stops, echo starts, and T3450 starts because a
    // device now waits to be announced.
    CaSetupRsp(seq, 1, 0xA1);
    EXPECT_EQ(ddc_->is_gw_app_connected, 1);
    EXPECT_EQ(ddc_->app_boot_time, 0xA1u);
    EXPECT_EQ(ddc_->device_identifier_type, 1);
    EXPECT_EQ(ddc_->T_CA_SETUP_timer, nullptr);
    EXPECT_NE(ddc_->TECHO_timer, nullptr);
    EXPECT_NE(ddc_->T3450_timer, nullptr);
    // A completed registration goes back to REG_TRIG, since the newly connected application has
    // not confirmed it yet.
    EXPECT_EQ(state_of(0x31), REG_STATE__REG_TRIG);
    EXPECT_EQ(state_of(0x32), REG_STATE__NONE);

    // Announced again by T3450, by equipment id; no data until app answers again.
    Ticks(60);
    ServeAll();
    // This indication is sent by T3450's expiry, so the frame shows that the timer was really
    // running.
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_REG_IND);
    EXPECT_EQ(ddc_get_u32(p.data()), 0xE0000031u);
    // Dropped because the device is in REG_TRIG; the identical request is sent again below once it
    // is confirmed.
    App(GWAPP_DATA_REQ, DataReq(0xE0000031, 0, {1, 2, 3}));
    EXPECT_TRUE(Downlinks().empty());
    App(GWAPP_REG_RSP, RegRsp(0x31));  // the C-RNTI no longer names it
    EXPECT_EQ(state_of(0x31), REG_STATE__REG_TRIG);
    App(GWAPP_REG_RSP, RegRsp(0xE0000031));
    EXPECT_EQ(state_of(0x31), REG_STATE__REG_CPLT);
    App(GWAPP_DATA_REQ, DataReq(0xE0000031, 0, {1, 2, 3}));
    EXPECT_EQ(Downlinks(), std::vector<int>{0});
    // One, not two: the request dropped earlier was not counted.
    EXPECT_EQ(ddc_->GetRegCpltRntiInfo(0x31)->data_req_cnt, 1u);
}

// The boot time, not the sequence index, decides whether the application is still the same one.
TEST_F(DdcAppSideTest, EchoWithAnotherBootTimeDropsTheLinkAndSetUpResumes) {
    Connect(0, 0xB0);
    ddc_->m_appInterface->sndEchoReq("127.0.0.1", app_.Port());
    Bytes p;
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_ECHO_REQ);
    // Out of sequence but the known boot time: the link stays.
    DdcOutputCapture out;
    // Seven ahead of the last request: it is logged and still counted as an echo response.
    EchoRsp(static_cast<uint16_t>(ddc_->req_seq_index + 7), 0xB0);
    EXPECT_TRUE(out.Contains("rcv_app_ddc_echo_rsp] req_seq_index=")) << out.Text();
    EXPECT_EQ(ddc_->is_gw_app_connected, 1);
    EXPECT_EQ(ddc_->echo_rsp_cnt, 1u);
    EXPECT_NE(ddc_->TECHO_timer, nullptr);

    // Noted before the link drops, to show below that the set-up numbering goes on and does not
    // start over.
    const uint16_t last_setup = ddc_->ca_setup_req__seq_index;
    // The index is right this time, so the changed boot time alone must cause the drop.
    EchoRsp(ddc_->req_seq_index, 0xB1);
    EXPECT_TRUE(out.Contains("app_boot_time diff prev=0x000000b0 rcv=0x000000b1")) << out.Text();
    EXPECT_EQ(ddc_->is_gw_app_connected, 0);
    // Forgetting the boot time belongs to the drop, together with stopping the echo timer and
    // starting the set-up timer.
    EXPECT_EQ(ddc_->app_boot_time, 0u);
    EXPECT_EQ(ddc_->TECHO_timer, nullptr);
    ASSERT_NE(ddc_->T_CA_SETUP_timer, nullptr);
    // Lets the set-up timer run out; its expiry handler sends the request read below, with no call
    // from the test.
    Ticks(100);
    ServeAll();
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_CA_SETUP_REQ);
    EXPECT_EQ(ddc_get_u16(p.data()), static_cast<uint16_t>(last_setup + 1));
}

// A right sequence index and a right device id are not enough: the frames come from another port
// than app's, and none may take effect.
TEST_P(DdcAppSideNamingTest, MasterCommandsFromAStrangerChangeNothing) {
    // The last argument leaves the device in REG_TRIG, unlike the two-argument form, which
    // completes the registration.
    Register(0x33, 0xE0000033, false);
    ddc_->m_appInterface->sndCASetupReq("127.0.0.1", app_.Port());
    Bytes p;
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_CA_SETUP_REQ);
    UdpPeer stranger;
    DdcOutputCapture out;
    // Carries the index of the pending request, so the sender's address is the one thing wrong
    // with it.
    CaSetupRsp(ddc_get_u16(p.data()), 0, 0xC0, stranger.Port());
    From(stranger.Port(), GWAPP_REG_RSP, RegRsp(Id(0x33, 0xE0000033)));
    // Completed by hand, so that the data request below is refused for its sender and not for the
    // device's state.
    ASSERT_EQ(ddc_->SetRegCplt_rnti_reg_info(0x33, __func__, __LINE__), 0);
    From(stranger.Port(), GWAPP_DATA_REQ, DataReq(Id(0x33, 0xE0000033), 0, {9}));
    EXPECT_TRUE(out.Contains("is not app")) << out.Text();
    EXPECT_EQ(ddc_->is_gw_app_connected, 0);
    EXPECT_TRUE(Downlinks().empty());
    EXPECT_EQ(ddc_->GetRegCpltRntiInfo(0x33)->data_req_cnt, 0u);
}

// Three outcomes of a data request: refused with an answer, dropped with a log line, or passed on
// to PDCP.
TEST_P(DdcAppSideNamingTest, DataRequestsAreSentCountedOrRefused) {
    Register(0x34, 0xE0000034);
    // Over 2048 bytes: refused to app's configured address with result 1, nothing sent.
    const uint32_t id = Id(0x34, 0xE0000034);
    // Its sequence index 9 and the device id must come back in the confirmation, so app can tell
    // which request failed.
    App(GWAPP_DATA_REQ, DataReq(id, 9, Bytes(3000, 0x5A)));
    Bytes p;
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_DATA_CNF);
    EXPECT_EQ(ddc_get_u32(p.data()), id);
    EXPECT_EQ(p[4], 9);
    EXPECT_EQ(p[5], 1);
    EXPECT_TRUE(Downlinks().empty());
    // Unknown device, or a sequence index SendData refuses: logged, no answer.
    DdcOutputCapture out;
    App(GWAPP_DATA_REQ, DataReq(0x99, 0, {1}));
    EXPECT_TRUE(out.Contains("rcv_app_ddc_data_req] dev_type=" + std::to_string(GetParam()) +
                             " device_id=0x99 not exist"))
        << out.Text();
    // Indexes 0 and 1 are accepted after the refused 9, so the oversized request has not moved the
    // expected sequence.
    App(GWAPP_DATA_REQ, DataReq(id, 0, {1, 2}));
    App(GWAPP_DATA_REQ, DataReq(id, 1, {3, 4}));
    EXPECT_EQ(Downlinks(), (std::vector<int>{0, 1}));
    // The oversized request is missing from both counters, the registration's and the equipment's.
    EXPECT_EQ(ddc_->GetRegCpltRntiInfo(0x34)->data_req_cnt, 2u);
    EXPECT_EQ(ddc_->EquipInfoOf(0x34)->ond_req_cnt, 2u);
    // An accepted request gets no answer at this point, and the unknown device got none either.
    EXPECT_TRUE(app_.Quiet(50));
}

// Checks how parameter ids map to fields of the MAC's status, how signed values are carried and
// which failures spoil the whole answer.
TEST_P(DdcAppSideNamingTest, ParameterRequestsReadTheMacStatus) {
    Register(0x35, 0xE0000035);
    g_status.result = 0;
    g_status.dl_bler = 250;
    g_status.dl_snr = -7;
    g_status.ul_mcs = -2;
    g_status.phr = -12;
    g_status.ul_rssi = -95;
    g_status.n0 = -110;
    g_status.dl_tx_num = 42;
    struct Case {
        std::vector<uint16_t> ids;
        uint8_t result;
        std::vector<uint8_t> results;
        std::vector<uint32_t> values;
    };
    // An unknown id, 99, costs its own entry result 11 and value 0 while the overall result stays
    // 0. Negative values are widened to 32 bits, so dl_snr -7 becomes 0xFFFFFFF9, but ids 12 and
    // 13 are given as magnitudes: -95 and -110 are sent as 95 and 110.
    const Case cases[] = {
        {{1, 99, 16}, 0, {0, 11, 0}, {250, 0, 42}},
        {{3, 6, 11, 12, 13}, 0, {0, 0, 0, 0, 0}, {0xFFFFFFF9u, 0xFFFFFFFEu, 0xFFFFFFF4u, 95, 110}},
    };
    for (const Case& c : cases) {
        App(GWAPP_GET_PARAM_REQ, ParamReq(Id(0x35, 0xE0000035), c.ids));
        Bytes p;
        ASSERT_EQ(app_.RecvFrame(&p), GWAPP_GET_PARAM_RSP);
        const ParamRsp r = param_rsp_of(p);
        EXPECT_EQ(r.device_id, Id(0x35, 0xE0000035));
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.ids, c.ids);
        EXPECT_EQ(r.results, c.results);
        EXPECT_EQ(r.values, c.values);
    }
    // One question to the MAC for each request, however many parameters it names: two requests,
    // two entries.
    EXPECT_EQ(g_asked, (std::vector<uint16_t>{0x35, 0x35}));

    // A value 0xFFFFFFFF ends the reading: 0 in its place, overall 20, nothing further read.
    g_status.ul_tx_num = 0xFFFFFFFFu;
    // Id 17 reads the value just set. Id 1 follows it to show that the reading stops: its dl_bler
    // of 250 is not delivered and 0 stands in its place.
    App(GWAPP_GET_PARAM_REQ, ParamReq(Id(0x35, 0xE0000035), {17, 1}));
    Bytes p;
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_GET_PARAM_RSP);
    ParamRsp r = param_rsp_of(p);
    EXPECT_EQ(r.result, 20);
    EXPECT_EQ(r.values, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(r.results[1], 20);

    // Unknown to DDC, or to the MAC: overall 20, every parameter 20 with value 0.
    g_status.result = 1;
    // Both failures look alike to app, so g_asked tells them apart: the MAC is asked once for the
    // registered device and not at all for 0x77, which DDC rejects by itself.
    for (uint32_t device : {Id(0x35, 0xE0000035), 0x77u}) {
        g_asked.clear();
        App(GWAPP_GET_PARAM_REQ, ParamReq(device, {1, 2}));
        ASSERT_EQ(app_.RecvFrame(&p), GWAPP_GET_PARAM_RSP);
        r = param_rsp_of(p);
        EXPECT_EQ(r.device_id, device);
        EXPECT_EQ(r.result, 20);
        EXPECT_EQ(r.results, (std::vector<uint8_t>{20, 20}));
        EXPECT_EQ(r.values, (std::vector<uint32_t>{0, 0}));
        EXPECT_EQ(g_asked.size(), device != 0x77u ? 1u : 0u);
    }
}

// The request is made with another peer's address, and the answer must still arrive at app.
TEST_P(DdcAppSideNamingTest, ParameterAnswerGoesToAppWhateverTheSenderAndNeedsAMac) {
    Register(0x36, 0xE0000036);
    // An empty set of ports leaves no status function to call; the request is then answered with
    // result 20 rather than dropped.
    ddc_->SetPorts(DdcPorts{});  // no MAC in the build
    UdpPeer other;
    const Bytes ids = be16(1);
    ddc_->m_appInterface->snd_app_ddc_gw_parameter_req(Id(0x36, 0xE0000036), 1, ids.data(),
                                                       kLoopback, other.Port());
    ServeAll();
    EXPECT_TRUE(other.Quiet(50));
    Bytes p;
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_GET_PARAM_RSP);
    EXPECT_EQ(param_rsp_of(p).result, 20);
}

// Walks a device through inquiry, release and deregistration, each request naming it in the way
// under test.
TEST_P(DdcAppSideNamingTest, DeviceInformationReleaseAndDeregistration) {
    Register(0x37, 0xE0000037);
    Register(0x38, 0xE0000038, false);
    UdpPeer asker;
    // Three requests are sent before an answer is read: a completed device, one still waiting and
    // an unknown one. The answers come in that order, and the third request gets none.
    for (uint32_t device : {Id(0x37, 0xE0000037), Id(0x38, 0xE0000038), 0x99u})
        From(asker.Port(), GWAPP_DEVICE_INFO_REQ, cat({{4, 0, 0, 0}, be32(device)}));
    Bytes p;
    ASSERT_EQ(asker.RecvFrame(&p), GWAPP_DEVICE_INFO_RSP);
    EXPECT_EQ(p[0], 4);
    EXPECT_EQ(p[1], 0);
    // Whatever naming the request used, the answer holds the id as asked at 4, the C-RNTI at 8 and
    // the equipment id at 12.
    EXPECT_EQ(ddc_get_u32(p.data() + 4), Id(0x37, 0xE0000037));
    EXPECT_EQ(ddc_get_u32(p.data() + 8), 0x37u);
    EXPECT_EQ(ddc_get_u32(p.data() + 12), 0xE0000037u);
    ASSERT_EQ(asker.RecvFrame(&p), GWAPP_DEVICE_INFO_RSP);  // still REG_TRIG
    // An unfinished registration is answered, but with result 20 and zeroed ids, so no identity is
    // given away before completion.
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(ddc_get_u32(p.data() + 4), 0u);
    EXPECT_EQ(ddc_get_u32(p.data() + 12), 0u);
    EXPECT_TRUE(asker.Quiet(50));  // unknown device: nothing

    App(GWAPP_RELEASE_REQ, be32(Id(0x37, 0xE0000037)));
    std::vector<MwMsgBlock*> got = rrc_.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->GetMsgID(), DDC_RRC_RELEASE_REQ);
    // RRC is addressed by C-RNTI under both namings, so DDC has to translate an equipment id
    // first.
    EXPECT_EQ(static_cast<ddc_rrc_release_req_t*>(got[0]->GetParam())->rnti, 0x37);
    got[0]->Release();

    // DEREG_RSP finds the device in DEREG_TRIG only.
    App(GWAPP_DEREG_RSP, RegRsp(Id(0x37, 0xE0000037)));
    // The device is still completed here, so an unasked-for deregistration response must leave it
    // alone.
    EXPECT_EQ(state_of(0x37), REG_STATE__REG_CPLT);
    ASSERT_EQ(ddc_->DeregTrigRntiRegInfo(0x37), 0);
    App(GWAPP_DEREG_RSP, RegRsp(Id(0x37, 0xE0000037)));
    EXPECT_EQ(ddc_->GetRntiInfo(0x37), nullptr);
}

// Sends one frame of each kind and compares the period counters with the totals, which must move
// together until the period ends.
TEST_P(DdcAppSideNamingTest, FramesWithAppCountInThePeriodAndInTheTotals) {
    Connect(GetParam(), 0xB0);  // set-up request and response
    ddc_->m_appInterface->sndEchoReq("127.0.0.1", app_.Port());
    Bytes p;
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_ECHO_REQ);
    EchoRsp(ddc_->req_seq_index, 0xB0);
    Register(0x42, 0xE0000042, false);
    App(GWAPP_REG_RSP, RegRsp(Id(0x42, 0xE0000042)));
    App(GWAPP_REG_RSP, RegRsp(0x99));  // unknown: not counted
    App(GWAPP_DATA_REQ, DataReq(Id(0x42, 0xE0000042), 0, {1, 2}));
    App(GWAPP_DATA_REQ, DataReq(0x99, 1, {3}));  // unknown: not counted
    // Called for its side effect: it releases the recorded blocks. The list is not needed here.
    Downlinks();
    ASSERT_EQ(ddc_->DeregTrigRntiRegInfo(0x42), 0);
    App(GWAPP_DEREG_RSP, RegRsp(Id(0x42, 0xE0000042)));
    uint8_t data[2] = {7, 8};
    // One success and one failure: data_cnf_cnt counts both and data_cnf_fail_cnt the second,
    // hence 2 and 1 in the table.
    ddc_->m_appInterface->cbDataCnf(0, 3, 0, VOREL_E_SUCCESS);
    ddc_->m_appInterface->cbDataCnf(0, 3, 0, 1);
    ddc_->m_appInterface->cbDataInd(0, data, sizeof(data));

    DdcTimer* t = ddc_->m_timerInterface;
    const ddc_time_line_stat_t& s = t->tl_stat_ddc;
    // The rows copy the counters when the table is built, so all frames must have been handled
    // before this point.
    struct Row {
        const char* name;
        uint32_t period, total, want;
    } const rows[] = {
        {"ca_setup_req", s.app_tx.ca_setup_req_cnt, s.app_tx_total.ca_setup_req_cnt, 1},
        {"echo_req", s.app_tx.echo_req_cnt, s.app_tx_total.echo_req_cnt, 1},
        {"data_cnf", s.app_tx.data_cnf_cnt, s.app_tx_total.data_cnf_cnt, 2},
        {"data_cnf_fail", s.app_tx.data_cnf_fail_cnt, s.app_tx_total.data_cnf_fail_cnt, 1},
        {"data_ind", s.app_tx.data_ind_cnt, s.app_tx_total.data_ind_cnt, 1},
        {"ca_setup_rsp", s.app_rx.ca_setup_rsp_cnt, s.app_rx_total.ca_setup_rsp_cnt, 1},
        {"echo_rsp", s.app_rx.echo_rsp_cnt, s.app_rx_total.echo_rsp_cnt, 1},
        {"reg_rsp", s.app_rx.reg_rsp_cnt, s.app_rx_total.reg_rsp_cnt, 1},
        {"dereg_rsp", s.app_rx.dereg_rsp_cnt, s.app_rx_total.dereg_rsp_cnt, 1},
        {"data_req", s.app_rx.data_req_cnt, s.app_rx_total.data_req_cnt, 1},
        {"data_req_succ", s.app_rx.data_req_succ_cnt, s.app_rx_total.data_req_succ_cnt, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.period, r.want) << r.name;
        EXPECT_EQ(r.total, r.want) << r.name;
    }
    // A period ends: the totals stay.
    t->init_time_line_stat_info();
    // Read through the reference s, not from the rows, so this sees the values after the reset.
    EXPECT_EQ(s.app_rx.data_req_cnt, 0u);
    EXPECT_EQ(s.app_tx.data_cnf_cnt, 0u);
    EXPECT_EQ(s.app_rx_total.data_req_cnt, 1u);
    EXPECT_EQ(s.app_tx_total.data_cnf_cnt, 2u);
}

// Covers the life of a service application: registration, echo both ways, data and deregistration,
// with a second peer trying each step from the wrong address.
TEST_P(DdcAppSideNamingTest, ServiceApplicationsRegisterOnceEchoAndSendOnlyFromTheirAddress) {
    // The three devices stand in REG_TRIG, completed and DEREG_TRIG, to show which of them the
    // registration answer lists.
    Register(0x40, 0xE40, false);
    Register(0x41, 0xE41);
    Register(0x42, 0xE42);
    ASSERT_EQ(ddc_->DeregTrigRntiRegInfo(0x42), 0);
    UdpPeer svc, svc2;
    From(svc.Port(), GWAPP_SVC_REG_REQ, {6, 0, 0, 0});
    Bytes p;
    ASSERT_EQ(svc.RecvFrame(&p), GWAPP_SVC_REG_RSP);
    EXPECT_EQ(p[1], 0);
    // Two of the three: the device being deregistered is left out, the one not yet completed is
    // included. Entries are eight bytes long from offset 8 with the id in their second half, so
    // the ids are at 12 and 20.
    ASSERT_EQ(ddc_get_u16(p.data() + 6), 2);
    EXPECT_EQ(p[2], GetParam());
    EXPECT_EQ(ddc_get_u32(p.data() + 12), Id(0x40, 0xE40));
    EXPECT_EQ(ddc_get_u32(p.data() + 20), Id(0x41, 0xE41));
    DdcSvcAppInfo* s = ddc_->isSvcAppInfo(6, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->TECHO_timer, nullptr);
    // A second registration of the id keeps the first address; id 0 is app's own.
    From(svc2.Port(), GWAPP_SVC_REG_REQ, {6, 0, 0, 0});
    // The refusal goes to the peer that asked, with result 1, and the first holder stays
    // registered.
    ASSERT_EQ(svc2.RecvFrame(&p), GWAPP_SVC_REG_RSP);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(ddc_->isSvcAppInfo(6, 0)->_peer_port, svc.Port());
    From(svc2.Port(), GWAPP_SVC_REG_REQ, {0, 0, 0, 0});
    ASSERT_EQ(svc2.RecvFrame(&p), GWAPP_SVC_REG_RSP);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(ddc_->isSvcAppInfo(0, 0), nullptr);

    // Echo requests are answered at once, only for an application DDC holds and from its
    // address: one dropped, or never registered, hears nothing and registers again.
    {
        DdcOutputCapture said;
        // Service 9 was not registered by anyone, while 6 below exists but belongs to svc. Both
        // stay unanswered, with different log lines.
        From(svc2.Port(), GWAPP_SVC_ECHO_REQ, cat({{9, 0}, be16(77), be32(1)}));
        EXPECT_TRUE(svc2.Quiet(50));
        EXPECT_TRUE(said.Contains("svc_id=0x9 not registered: echo not confirmed")) << said.Text();
        From(svc2.Port(), GWAPP_SVC_ECHO_REQ, cat({{6, 0}, be16(78), be32(1)}));
        EXPECT_TRUE(svc2.Quiet(50));
        EXPECT_TRUE(said.Contains("is not its application")) << said.Text();
    }
    From(svc.Port(), GWAPP_SVC_ECHO_REQ, cat({{6, 0}, be16(77), be32(1)}));
    ASSERT_EQ(svc.RecvFrame(&p), GWAPP_SVC_ECHO_RSP);
    EXPECT_EQ(p[0], 6);
    // The response repeats the request's index, 77, which is how the application matches the two.
    EXPECT_EQ(ddc_get_u16(p.data() + 2), 77);
    // Echo responses and data count only from the registered address.
    DdcOutputCapture out;
    // Sent with a valid index from the wrong port: if it counted, a stranger could keep a dead
    // application registered.
    From(svc2.Port(), GWAPP_SVC_ECHO_RSP, cat({{6, 0}, be16(1), be32(1)}));
    EXPECT_EQ(s->echo_rsp_cnt, 0u);
    From(svc.Port(), GWAPP_SVC_ECHO_RSP, cat({{6, 0}, be16(1), be32(1)}));
    EXPECT_EQ(s->echo_rsp_cnt, 1u);
    EXPECT_EQ(s->rsp_seq_index, 1);
    // svc2 was said to be not service 6's application above: now it is counted.
    const uint64_t refused = ddc_->m_appInterface->m_refusals.total();
    From(svc2.Port(), GWAPP_SVC_DATA_REQ, DataReq(Id(0x41, 0xE41), 0, {1, 2}, 6));
    EXPECT_FALSE(out.Contains("is not its application")) << out.Text();
    EXPECT_GT(ddc_->m_appInterface->m_refusals.total(), refused);
    EXPECT_TRUE(Downlinks().empty());
    // Index 0 is accepted now, so the refused request with the same index did not use it up.
    From(svc.Port(), GWAPP_SVC_DATA_REQ, DataReq(Id(0x41, 0xE41), 0, {1, 2}, 6));
    EXPECT_EQ(Downlinks(), std::vector<int>{0});
    // The sender and device are known but service 7 is not, and that alone stops the request.
    From(svc.Port(), GWAPP_SVC_DATA_REQ, DataReq(Id(0x41, 0xE41), 1, {1, 2}, 7));
    EXPECT_TRUE(out.Contains("rcv_app_ddc_svc_data_req] svc_id=0x7 not exist")) << out.Text();
    EXPECT_TRUE(Downlinks().empty());

    // Deregistration needs the id, the address and the port.
    From(svc2.Port(), GWAPP_SVC_DEREG_REQ, {6, 0, 0, 0});
    EXPECT_NE(ddc_->isSvcAppInfo(6, 0), nullptr);
    From(svc.Port(), GWAPP_SVC_DEREG_REQ, {6, 0, 0, 0});
    EXPECT_EQ(ddc_->isSvcAppInfo(6, 0), nullptr);
    // A successful deregistration is not answered; its effect shows in the lookup alone.
    EXPECT_TRUE(svc.Quiet(50));
}

}  // namespace
