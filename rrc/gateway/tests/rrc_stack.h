// The gateway RRC over stand-in MAC, RLC, PDCP and DDC tasks that answer what they are asked:
// each request gets its response (a success, a failure, or none at all when the stand-in is
// silent for that request), downlink air messages are kept with their bytes and may be
// confirmed as delivered, and DDC's indications are kept. Uplink air messages go in through
// the codec; timers run by tick walks.
#pragma once

#include <functional>
#include <map>

#include "ddc_msg.h"
#include "mac_msg.h"
#include "mw_timer.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_downlink.h"
#include "rrc_msg.h"
#include "rrc_neighbours.h"

// A downlink air message as the stand-ins took it.
struct AirPdu {
    uint16_t msg_id;  // RRC_RLC_PDU_REQ or RRC_PDCP_PDU_REQ
    uint16_t rnti;
    uint16_t report;
    std::vector<uint8_t> bytes;
};

// held: the stand-in keeps the request and answers it (as asked) only at answer_held();
// twice: it answers a success and then the same again.
enum class Answer { ok, fail, silent, held, twice };

inline uint16_t g_next_mac_rnti = 0x300;
inline void stack_channel_report(rrc_mac_channel_report_req_t* req,
                                 mac_rrc_channel_report_rsp_t* rsp) {
    rsp->rnti = req->rnti;
    rsp->result = 0;
    rsp->ul_snr = 20;
    rsp->dl_snr = 18;
    rsp->tpc = 3;
    rsp->rxSignalPower = -80;
}
// SPS slots are sized as the MAC would: MCS 20 at any SNR, 100 bytes a resource block.
inline int stack_get_mcs(int) {
    return 20;
}
inline int32_t stack_sps_tb_size(int size_rb, int) {
    return 100 * size_rb;
}
inline int stack_assign_context(uint8_t, uint16_t, uint16_t) {
    return g_next_mac_rnti < 0x3FF ? g_next_mac_rnti++ : -1;
}

class RrcStackTest : public RrcNeighboursTest {
protected:
    void SetUp() override {
        RrcNeighboursTest::SetUp();
        RrcPorts ports = rrc.ports();
        ports.channel_report = stack_channel_report;
        ports.assign_context = stack_assign_context;
        ports.get_mcs = stack_get_mcs;
        ports.get_sps_tb_size = stack_sps_tb_size;
        rrc.SetPorts(ports);
        g_next_mac_rnti = 0x300;
        layout(1);
    }
    // The default system configuration of service mode (1 IoT, 0 metering with relay
    // subframes), with the resource map laid out for it.
    void layout(uint8_t service_mode) {
        out_of([&] {
            gatewaySystemDB = GatewaySystemDB();
            gatewaySystemDB.m_service_mode = service_mode;
            gatewaySystemDB.Read("/nonexistent/system.conf");
            rrc.InitConfig();
        });
    }
    void TearDown() override {
        // Expiries still queued are served before the contexts go.
        out_of([&] { drain(); });
        for (MwMsgBlock* b : held)
            b->Release();
        held.clear();
        RrcNeighboursTest::TearDown();
    }

    // Each request of id (any device) gets this answer from now on.
    void answer(uint16_t req_id, Answer a) { answers[req_id] = a; }
    // Each request of id for rnti gets this answer from now on, whatever answer() says.
    void answer(uint16_t req_id, uint16_t rnti, Answer a) { device_answers[{req_id, rnti}] = a; }

    // Lets the requests the neighbours never answered end, as their frames run out.
    void age_out() {
        out_of([&] {
            for (int i = 0; i < RRC_ASKED_MAX_AGE; ++i)
                rrc.age_asked();
        });
    }
    // Serves what the RRC's own queue holds (timer expiries).
    void drain() {
        while (rrc.Service() == 0) {
        }
    }
    // Walks ms of timer ticks and serves the expiries.
    void walk(uint32_t ms) {
        out_of([&] {
            for (uint32_t i = 0; i < MwTimer::TicksOf(ms); ++i)
                MwTimer::Instance()->Tick();
            drain();
            pump();
        });
    }

    // Answers every request until the neighbours hold nothing more; the RRC's answers to the
    // answers are served as they come. Prints go to the captured output of the caller.
    void pump() {
        for (int guard = 0; guard < 100000; ++guard) {
            RecordingTask* q = !rlc.blocks.empty()    ? &rlc
                               : !pdcp.blocks.empty() ? &pdcp
                               : !mac.blocks.empty()  ? &mac
                               : !ddc.blocks.empty()  ? &ddc
                                                      : nullptr;
            if (q == nullptr)
                return;
            MwMsgBlock* b = q->blocks.front();
            q->blocks.erase(q->blocks.begin());
            if (!respond(b))
                b->Release();
        }
        ADD_FAILURE() << "the neighbours never went quiet";
    }
    // Answers the requests held so far (in the order they came, each as a), late; what the
    // answers start is served as well.
    std::string answer_held(Answer a = Answer::ok) {
        std::vector<MwMsgBlock*> late;
        late.swap(held);
        return run([&] {
            for (MwMsgBlock* b : late) {
                forced = &a;
                respond(b);
                forced = nullptr;
                b->Release();
            }
        });
    }
    // Requests of id held, of any device.
    size_t held_of(uint16_t id) const {
        size_t n = 0;
        for (MwMsgBlock* b : held)
            n += b->GetMsgID() == id ? 1 : 0;
        return n;
    }
    std::string run(std::function<void()> f) {
        return out_of([&] {
            f();
            pump();
        });
    }

    // Uplink air messages.
    template <typename M>
    std::vector<uint8_t> encode(M& msg) {
        std::vector<uint8_t> buf(1024, 0);
        const int bits = rrc_encode_pdu(msg, buf.data(), buf.size());
        EXPECT_GT(bits, 0);
        buf.resize(static_cast<size_t>(rrc_pdu_length(bits > 0 ? bits : 8)));
        return buf;
    }
    template <typename M>
    std::string common(uint16_t rnti, M& msg) {
        const std::vector<uint8_t> pdu = encode(msg);
        rlc_rrc_pdu_ind_t ind{};
        ind.rnti = rnti;
        ind.pdu_leng = static_cast<uint16_t>(pdu.size());
        return run([&] {
            rrc.ProcessMblk(rrc_test_block(RLC_RRC_PDU_IND, &ind, sizeof(ind), pdu.data(),
                                           static_cast<int32_t>(pdu.size())));
        });
    }
    template <typename M>
    std::string dedicated(uint16_t rnti, M& msg) {
        const std::vector<uint8_t> pdu = encode(msg);
        pdcp_rrc_pdu_ind_t ind{};
        ind.rnti = rnti;
        ind.lc_id = 1;
        ind.pdu_leng = static_cast<uint32_t>(pdu.size());
        return run([&] {
            rrc.ProcessMblk(rrc_test_block(PDCP_RRC_PDU_IND, &ind, sizeof(ind), pdu.data(),
                                           static_cast<int32_t>(pdu.size())));
        });
    }
    static RrcConnectionReq m5(uint16_t rnti, uint32_t equip, uint8_t attach = 0) {
        RrcConnectionReq r(RRC_MSG_TYPE_CONN_REQ);
        r.u.m_crnti = rnti;
        r.m_equipmentId = equip;
        r.m_dl_snr = 30;
        r.m_vorel_attach = attach & 1;
        return r;
    }
    static RrcConnectionReq m5r(uint16_t relay, uint32_t equip) {
        RrcConnectionReq r(RRC_MSG_TYPE_RELAY_CONN_REQ);
        r.u.m_relay_node_rnti = relay;
        r.m_equipmentId = equip;
        r.m_dl_snr = 25;
        r.m_ul_snr = 22;
        return r;
    }
    static RrcConnectionConfigurationComplete m7(uint16_t rnti, int meters,
                                                 uint32_t first_id = 0x100, bool relayed = false) {
        RrcConnectionConfigurationComplete c;
        c.Init(relayed ? RRC_MSG_TYPE_RELAY_CONN_CONFIGURATION_CPLT
                       : RRC_MSG_TYPE_CONN_CONFIGURATION_CPLT);
        c.m_rnti = rnti;
        c.m_ul_snr = 21;
        c.m_numOfMeter = static_cast<uint8_t>(meters);
        for (int i = 0; i < meters; ++i)
            c.m_meter[i].meterId = first_id + static_cast<uint32_t>(i);
        return c;
    }
    // A direct device through M5, the chain and M6 (not yet M7).
    std::string attach(uint16_t rnti, uint32_t equip) {
        RrcConnectionReq r = m5(rnti, equip);
        return common(rnti, r);
    }
    // A direct device connected with n meters.
    void connect(uint16_t rnti, uint32_t equip, int n = 0, uint32_t first_id = 0x100) {
        attach(rnti, equip);
        RrcConnectionConfigurationComplete c = m7(rnti, n, first_id);
        dedicated(rnti, c);
    }

    // The air messages of report type report, in order.
    std::vector<AirPdu> sent(uint16_t report) const {
        std::vector<AirPdu> out;
        for (const AirPdu& p : air)
            if (p.report == report)
                out.push_back(p);
        return out;
    }
    size_t count_ddc(uint16_t id) const {
        size_t n = 0;
        for (uint16_t i : ddc_seen)
            n += i == id ? 1 : 0;
        return n;
    }
    size_t contexts() const {
        size_t n = 0;
        for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
            n += rrc.IsPresentRrcContext(static_cast<uint16_t>(r)) ? 1 : 0;
        return n;
    }
    RrcContext* ctxt(uint16_t rnti) { return rrc.GetRrcContext(rnti, 0, __FILE__, __LINE__); }
    // No meter gets SPS slots (the MAC's sizing is not wired).
    void no_sps() {
        RrcPorts ports = rrc.ports();
        ports.get_mcs = nullptr;
        rrc.SetPorts(ports);
    }
    // Used items of owner (and of meter, when not 0) in the main-link map.
    int items_of(uint16_t owner, uint32_t meter = 0) {
        GatewayResourceMap& map = rrc.resource_map();
        int n = 0;
        for (int f = 0; f < map.sps_period(); ++f)
            for (int i = 0; i < map.main_subframes(); ++i)
                for (int s = 0; s < 2; ++s)
                    for (int c = 0; c < map.carriers(); ++c) {
                        const GatewaySlotItem& it = map.main()[f][i][s][c];
                        n += it.m_used && it.m_crnti == owner &&
                                     (meter == 0 || it.m_meterId == meter)
                                 ? 1
                                 : 0;
                    }
        return n;
    }
    // Checks that every slot of the main hop of meter record ms is a map item of owner and the
    // meter; the number of slots.
    int slots_in_map(uint16_t owner, const MeterSPSInfo& ms) {
        const TierSPSInfo* t = ms.m_tier_num > 0 ? ms.tier_info[ms.m_tier_num - 1] : nullptr;
        if (t == nullptr) {
            ADD_FAILURE() << "meter 0x" << std::hex << ms.m_meterID << " has no main hop";
            return 0;
        }
        int n = 0;
        for (int g = 0; g < t->m_num_of_slot_block && g < RRC_MAX_SLOT_GROUP; ++g) {
            const rsc_block_t& b = t->m_slot_block[g];
            int sf = b.sf_slot_ca >> 4;
            const int slot0 = (b.sf_slot_ca >> 3) & 1;
            const uint8_t car = b.sf_slot_ca & 7;
            for (int j = 0; j < b.num_of_slot; ++j) {
                const int slot = (slot0 + j) % 2;
                if (j > 0 && slot == 0)
                    ++sf;
                const GatewaySlotItem* it =
                    rrc.resource_map().get_mainlink_sps_item(b.frame, sf, slot, car);
                EXPECT_TRUE(it->m_used && it->m_crnti == owner && it->m_meterId == ms.m_meterID)
                    << "meter 0x" << std::hex << ms.m_meterID << " frame " << std::dec << b.frame
                    << " sf " << sf << " slot " << slot;
                ++n;
            }
        }
        return n;
    }
    // Used items of both maps.
    int items_used() {
        GatewayResourceMap& map = rrc.resource_map();
        int n = 0;
        for (int f = 0; f < SPS_MAX_FRAMES; ++f)
            for (int s = 0; s < 2; ++s)
                for (int c = 0; c < SPS_CARRIERS; ++c) {
                    for (int i = 0; i < SPS_MAIN_SUBFRAMES; ++i)
                        n += map.main()[f][i][s][c].m_used ? 1 : 0;
                    for (int i = 0; i < SPS_RELAY_SUBFRAMES; ++i)
                        n += map.relay()[f][i][s][c].m_used ? 1 : 0;
                }
        return n;
    }

    std::map<uint16_t, Answer> answers;
    std::map<std::pair<uint16_t, uint16_t>, Answer> device_answers;
    // Downlink air messages get a delivery confirmation.
    bool confirm_delivery = true;
    std::vector<AirPdu> air;
    std::vector<uint16_t> ddc_seen;
    rrc_ddc_reg_ind_t last_reg{};
    // Requests seen by the stand-ins, in order.
    std::vector<uint16_t> requests;
    // Requests kept for a late answer.
    std::vector<MwMsgBlock*> held;
    // Requests with a record seen by the stand-ins, with the C-RNTI they name, in order.
    std::vector<std::pair<uint16_t, uint16_t>> asked;
    // When set, the answer of each request no answer() names, chosen as it comes.
    std::function<Answer(uint16_t id, uint16_t rnti)> choose;

    // When set and true for a delivery confirmation of the air message b, the confirmation is
    // not sent now (the caller keeps it for later).
    std::function<bool(MwMsgBlock* b, const rlc_rrc_report_cnf_t&)> hold_cnf;
    // Serves one record to the RRC as its task would.
    void give(uint16_t id, const void* rec, int32_t size) {
        MwMsgBlock* const was = replying;
        replying = nullptr;  // it answers no request being served now
        reply(id, rec, size);
        replying = was;
    }

    // A stand-in takes a request (before it answers it, late or not at all); what a walk
    // keeps of its peers' tables follows it here.
    virtual void taken(MwMsgBlock* b) { (void)b; }
    // The RRC has served the answer answer_id (or a delivery confirmation) of the request b.
    virtual void replied(MwMsgBlock* b, uint16_t answer_id) {
        (void)b;
        (void)answer_id;
    }
    // Answers one request as a (a held one late: the caller releases it).
    void answer_block(MwMsgBlock* b, Answer a) {
        const Answer* was = forced;
        forced = &a;
        respond(b);
        forced = was;
    }

private:
    Answer answer_of(uint16_t id, uint16_t rnti = 0) const {
        auto it = answers.find(id);
        return it != answers.end() ? it->second : choose ? choose(id, rnti) : Answer::ok;
    }
    void reply(uint16_t id, const void* rec, int32_t size) {
        MwMsgBlock* request = replying;
        rrc.ProcessMblk(rrc_test_block(id, rec, size));
        if (request != nullptr)
            replied(request, id);
    }
    // {rnti, link, lc_id} replies with the result at byte 4, {rnti, link, result} at byte 3.
    void reply_lc(uint16_t id, uint16_t rnti, uint8_t link, uint8_t lc, uint8_t result) {
        struct {
            uint16_t rnti;
            uint8_t link;
            uint8_t lc_id;
            uint32_t result;
        } r{rnti, link, lc, result};
        reply(id, &r, sizeof(r));
    }
    void reply_link(uint16_t id, uint16_t rnti, uint8_t link, uint8_t result) {
        struct {
            uint16_t rnti;
            uint8_t link;
            uint8_t result;
        } r{rnti, link, result};
        reply(id, &r, sizeof(r));
    }
    void reply_meter(uint16_t id, uint16_t rnti, uint8_t link, uint8_t lc, uint8_t result) {
        rlc_rrc_meter_rsp_t r{rnti, link, lc, result, {}};
        reply(id, &r, sizeof(r));
    }
    // True when the block is kept for a late answer.
    bool respond(MwMsgBlock* b) {
        MwMsgBlock* const was = replying;
        replying = b;
        const bool kept = respond_to(b);
        replying = was;
        return kept;
    }
    bool respond_to(MwMsgBlock* b) {
        const uint16_t id = b->GetMsgID();
        if (forced == nullptr)
            requests.push_back(id);
        const uint8_t* p = static_cast<const uint8_t*>(b->GetParam());
        if (p == nullptr)
            return false;
        uint16_t rnti;
        memcpy(&rnti, p, sizeof(rnti));
        if (forced == nullptr) {
            asked.push_back({id, rnti});
            taken(b);
        }
        const uint8_t link = p[2];
        const uint8_t lc3 = p[3];
        if (id == RRC_DDC_REG_IND || id == RRC_DDC_DEREG_IND) {
            ddc_seen.push_back(id);
            if (id == RRC_DDC_REG_IND)
                memcpy(&last_reg, p, sizeof(last_reg));
            return false;
        }
        if (id == RRC_RLC_PDU_REQ || id == RRC_PDCP_PDU_REQ) {
            AirPdu a;
            a.msg_id = id;
            if (id == RRC_RLC_PDU_REQ) {
                const auto* r = static_cast<const rrc_rlc_pdu_req_t*>(b->GetParam());
                a.rnti = r->rnti;
                a.report = r->report_msg_type;
            } else {
                const auto* r = static_cast<const rrc_pdcp_pdu_req_t*>(b->GetParam());
                a.rnti = r->rnti;
                a.report = r->report_msg_type;
            }
            a.bytes.assign(b->rd_ptr(), b->rd_ptr() + b->Length());
            air.push_back(a);
            if (confirm_delivery && answer_of(id) != Answer::silent) {
                rlc_rrc_report_cnf_t cnf{a.rnti,
                                         0,
                                         0,
                                         static_cast<uint8_t>(a.report & 0xFF),
                                         answer_of(id) == Answer::fail ? int8_t(1) : int8_t(0),
                                         {}};
                // A release command's confirmation comes from the relay it went to.
                if (!(hold_cnf && hold_cnf(b, cnf)))
                    reply(RLC_RRC_REPORT_CNF, &cnf, sizeof(cnf));
            }
            return false;
        }
        auto own = device_answers.find({id, rnti});
        const Answer a = forced != nullptr             ? *forced
                         : own != device_answers.end() ? own->second
                                                       : answer_of(id, rnti);
        if (a == Answer::silent)
            return false;
        if (a == Answer::held) {
            held.push_back(b);
            return true;
        }
        if (a == Answer::twice) {
            answer_block(b, Answer::ok);
            answer_block(b, Answer::ok);
            return false;
        }
        const uint8_t res = a == Answer::fail ? 1 : 0;
        switch (id) {
            case RRC_RLC_CONFIG_REQ:
                reply_lc(RLC_RRC_CONFIG_RSP, rnti, link, lc3, res);
                return false;
            case RRC_PDCP_CONFIG_REQ: {
                const auto* r = static_cast<const rrc_pdcp_config_req_t*>(b->GetParam());
                reply_lc(PDCP_RRC_CONFIG_RSP, rnti, link, r->lc_id, res);
                return false;
            }
            case RRC_PDCP_METER_ADD_REQ: {
                const auto* r = static_cast<const rrc_pdcp_meter_add_req_t*>(b->GetParam());
                reply_lc(PDCP_RRC_METER_ADD_RSP, rnti, link, r->lc_id, res);
                return false;
            }
            case RRC_RLC_METER_ADD_REQ:
                reply_meter(RLC_RRC_METER_ADD_RSP, rnti, link, lc3, res);
                return false;
            case RRC_PDCP_METER_DEL_REQ: {
                const auto* r = static_cast<const rrc_pdcp_meter_del_req_t*>(b->GetParam());
                reply_lc(PDCP_RRC_METER_DEL_RSP, rnti, link, r->lc_id, res);
                return false;
            }
            case RRC_RLC_METER_DEL_REQ:
                reply_meter(RLC_RRC_METER_DEL_RSP, rnti, link, lc3, res);
                return false;
            default:
                break;
        }
        // The requests answered {rnti, link, result}.
        static const uint16_t link_pairs[][2] = {
            {RRC_PDCP_METER_INFO_REQ, PDCP_RRC_METER_INFO_RSP},
            {RRC_RLC_METER_INFO_REQ, RLC_RRC_METER_INFO_RSP},
            {RRC_MAC_DEDICATED_CONFIG_REQ, MAC_RRC_DEDICATED_CONFIG_RSP},
            {RRC_PDCP_RNTI_RELEASE_REQ, PDCP_RRC_RNTI_RELEASE_RSP},
            {RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP},
            {RRC_MAC_RELEASE_REQ, MAC_RRC_RELEASE_RSP},
            {RRC_PDCP_SUSPEND_REQ, PDCP_RRC_SUSPEND_RSP},
            {RRC_RLC_SUSPEND_REQ, RLC_RRC_SUSPEND_RSP},
            {RRC_MAC_SUSPEND_REQ, MAC_RRC_SUSPEND_RSP},
            {RRC_PDCP_REESTABLISH_REQ, PDCP_RRC_REESTABLISH_RSP},
            {RRC_RLC_REESTABLISH_REQ, RLC_RRC_REESTABLISH_RSP},
            {RRC_PDCP_RESUME_REQ, PDCP_RRC_RESUME_RSP},
            {RRC_RLC_RESUME_REQ, RLC_RRC_RESUME_RSP},
            {RRC_MAC_RESUME_REQ, MAC_RRC_RESUME_RSP},
        };
        for (const auto& pair : link_pairs)
            if (pair[0] == id)
                reply_link(pair[1], rnti, link, res);
        return false;
    }
    const Answer* forced = nullptr;
    MwMsgBlock* replying = nullptr;  // the request whose answer goes now
};
