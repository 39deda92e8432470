// The MAC's layer tests at the PHY boundary: the real PHY request tables between the MAC and a
// stand-in of the devices on the air. The stand-in is the PHY's chain set: at each slot's
// interval-0 preparation it takes the slot's control channel and shared-channel entries, decodes
// the channel as a device would, rebuilds each downlink PDU from its DCI1 and segments, checks
// the assignment rules, and disarms; at receive processing it answers each armed ACK detection
// by script. RLC is a recording stand-in behind the MAC's port.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "cch_format.h"
#include "gateway_mac.h"
#include "mac_cell_config.h"
#include "mac_tb_size.h"
#include "mac_test_support.h"
#include "mw_bit_operation.h"
#include "phy_chains.h"
#include "phy_global.h"
#include "phy_mutex.h"
#include "phy_request_tables.h"
#include "phy_time_base.h"
#include "ra_message_format.h"
#include "real_phy.h"

// A downlink PDU as a device rebuilt it.
struct AirPdu {
    int frame, subframe, slot;
    int rank;  // among the DCI1 entries of its slot
    _dci1 dci;
    std::vector<uint8_t> bytes;
};

// A random-access message as the devices read it from an unnamed shared channel: M2 from RB 0
// of (1, 0), M4 from RBs 0-1 or 2-3 of (2, 0).
struct AirRaMessage {
    int frame, subframe, slot, rb;
    uint32_t scramble;
    std::vector<uint8_t> bytes;
};

// One scripted device in random access. It sends its preamble in the next random-access frame,
// finds its session in M2 by its shift, sends Msg3 on the session's carrier and RB, reads its
// RNTI (or its re-establishment result) from M4 and sends M5 there.
struct AirRaDevice {
    uint8_t shift = 0;
    // Msg3: a new connection with a 24-bit (id_type 0) or 32-bit id, or a re-establishment.
    uint8_t id_type = 0;
    uint32_t id = 0;
    bool reestablish = false;
    uint8_t cause = 0;
    uint16_t old_rnti = 0;
    uint32_t equip_id = 0;
    std::vector<uint8_t> m5_pdu;  // the common-control PDU sent in M5
    // Faults: a step missed (nothing sent: the PHY indicates a failed CRC) or sent corrupt.
    bool miss_msg3 = false, msg3_crc = false, miss_m5 = false, m5_crc = false;
    int sig = -60, nos = -80;
    // What the device learned.
    bool preamble_sent = false;
    int session = -1, carrier = -1, rb = -1;
    bool got_m4 = false;
    uint16_t rnti = 0;
    uint8_t m4_id_type = 0, m4_result = 0, m4_tpc = 0;
    uint32_t m4_id24 = 0;
    bool msg3_sent = false, m5_sent = false;
};

// One uplink segment of a scripted device: the CRC the PHY reports and the bytes it received.
struct AirUlSegment {
    uint8_t crc;
    std::vector<uint8_t> bytes;
    int sig = -60, nos = -80;
};

// Answers of the stand-in devices to an ACK detection.
enum AirAnswer : int { AIR_NACK = 0, AIR_ACK = 1, AIR_SILENT = 2 };

class AirDevices : public PhyChains {
public:
    void rx_proc(int hf, int frame, int subframe, int slot, int sel) override {
        (void)hf;
        // As the PHY does: at interval 1 the receptions on blocks 0-1 of the slot; at interval 0
        // (the slot before) also those over the control-channel region, on blocks 2-3; the
        // semi-persistent subframes have a fifth block.
        const int sps_rb = subframe >= phy_global().PHY_SysInfo.sptr_relay ? 1 : 0;
        ReceiveShared(frame, subframe, slot, (sel == 1 ? 2 : 4) + sps_rb);
        if (sel == 1 && subframe == 0 && slot == 1)
            SendPreambles(frame);
        QPHY_RX_INFO& rx = phy_global().PHY_RxInfo[table_entry(subframe, slot)];
        for (int k = 0; k < kNumAck; k++) {
            QPHY_ACK_PARA& a = rx.ack_para[k];
            if (!a.en_ack)
                continue;
            a.en_ack = 0;
            // In metering mode a device answers the last slot before the semi-persistent
            // subframes at (0, 0) of the next frame, never inside them.
            if (relay_subfr > 0 && subframe >= relay_subfr) {
                Violation(frame, subframe, slot,
                          "ACK asked in a semi-persistent subframe, where no device answers");
                continue;
            }
            const int loc = a.loc_x / 49;
            // The transmission answered was in the slot before (in metering mode the last slot
            // before the semi-persistent subframes when the ACK is at (0, 0)).
            int tsf = slot == 0 ? (subframe + 9) % 10 : subframe;
            int tsl = slot == 0 ? 1 : 0;
            if (relay_subfr > 0 && subframe == 0 && slot == 0)
                tsf = relay_subfr - 1;
            const std::vector<uint16_t>& ranks = dci1_rnti[tsf][tsl];
            if (loc != k || loc >= static_cast<int>(ranks.size())) {
                Violation(
                    frame, subframe, slot,
                    "ACK position " + std::to_string(loc) + " is no DCI1 rank of the slot before");
                continue;
            }
            const uint16_t rnti = ranks[loc];
            int answer = AIR_ACK;
            std::deque<int>& script = answers[rnti];
            if (!script.empty()) {
                answer = script.front();
                script.pop_front();
            }
            acks_asked.push_back(rnti);
            if (answer == AIR_SILENT)
                continue;
            rxack_ind_t ind{};
            ind.handle = a.handle;
            ind.ack = static_cast<uint8_t>(answer);
            RxACK_ind(ind);
        }
        AnswerCqi(rx);
        AnswerSr(rx);
    }

    // The scheduling requests asked for in the slot received: a record whose shifts are
    // scripted reports them detected.
    void AnswerSr(QPHY_RX_INFO& rx) {
        for (QPHY_SR_PARA& q : rx.sr_para) {
            if (!q.en_sr)
                continue;
            q.en_sr = 0;
            auto it = sr_shifts.find(q.handle);
            if (it == sr_shifts.end())
                continue;
            RxSR_ind(q.handle, static_cast<uint8_t>(it->second.size()), it->second.data());
        }
    }

    // The CQI reports asked for in the slot received: each device whose report is scripted
    // answers it (a value, a timing direction, its powers).
    void AnswerCqi(QPHY_RX_INFO& rx) {
        for (QPHY_CQI_PARA& q : rx.cqi_para) {
            if (!q.en_cqi)
                continue;
            q.en_cqi = 0;
            auto it = cqi_reports.find(static_cast<uint16_t>(q.handle));
            if (it == cqi_reports.end())
                continue;
            int str[3] = {1, 2, 3};
            RxCQI_ind(q.handle, it->second.cqi, it->second.time_dir, str, it->second.sig,
                      it->second.nos);
        }
    }

    void tx_proc(int hf, int frame, int subframe, int slot, int sel) override {
        (void)hf;
        if (sel != 0)
            return;
        QPHY_TX_INFO& tx = phy_global().PHY_TxInfo[table_entry(subframe, slot)];
        MainlinkCCH cch;
        std::vector<uint16_t>& ranks = dci1_rnti[subframe][slot];
        ranks.clear();
        if (tx.dcch_para.en_cch) {
            cch_sent++;
            if (cch.Decode(reinterpret_cast<const uint8_t*>(tx.dcch_para.cch_dat.dat), 0, num_ch,
                           cch_bytes) != 0)
                Violation(frame, subframe, slot, "control channel does not decode");
            last_cch = cch;
            for (int i = 0; i < cch.num_cqi_ack; i++)
                cqi_acks.push_back(
                    {frame, subframe, slot, cch.cqi_ack[i].idx, cch.cqi_ack[i].ta_tpc});
        }
        bool named[kNumDsch] = {};
        for (int d = 0; d < cch.num_dci1; d++) {
            const _dci1& dci = cch.dci1[d];
            for (uint16_t other : ranks)
                if (other == dci.rnti)
                    Violation(frame, subframe, slot, "two transmissions to one device");
            ranks.push_back(dci.rnti);
            AirPdu pdu{frame, subframe, slot, d, dci, {}};
            const int n = dci.size_rb;
            std::vector<std::vector<uint8_t>> segs(static_cast<size_t>(n));
            bool whole = n > 0 && dci.start_rb + n <= kNumDsch;
            for (int i = 0; whole && i < n; i++) {
                QPHY_DSCH_PARA& p = tx.dsch_para[dci.start_rb + i];
                named[dci.start_rb + i] = true;
                if (!p.en_sch || p.size_rb != 1 || p.sptr_car != dci.start_car ||
                    p.size_car != dci.size_car || !p.ptr_pdu8) {
                    whole = false;
                    break;
                }
                const int j = dci.sv ? (i + 1) % n : i;
                segs[static_cast<size_t>(j)].assign(p.ptr_pdu8, p.ptr_pdu8 + p.size_pdu8);
            }
            if (!whole) {
                Violation(frame, subframe, slot, "DCI1 without its segments");
                continue;
            }
            for (auto& s : segs)
                pdu.bytes.insert(pdu.bytes.end(), s.begin(), s.end());
            pdus.push_back(pdu);
        }
        for (int r = 0; r < kNumDsch; r++) {
            QPHY_DSCH_PARA& p = tx.dsch_para[r];
            if (!p.en_sch || named[r])
                continue;
            const bool m2 = subframe == 1 && slot == 0 && r == 0 && p.size_rb == 1;
            const bool m4 = subframe == 2 && slot == 0 && (r == 0 || r == 2) && p.size_rb == 2;
            if ((m2 || m4) && p.ptr_pdu8 && p.sptr_car == 0 && p.size_car == num_ch) {
                ra_msgs.push_back({frame, subframe, slot, r, static_cast<uint32_t>(p.cinit_scr),
                                   std::vector<uint8_t>(p.ptr_pdu8, p.ptr_pdu8 + p.size_pdu8)});
                if (m2)
                    ReadM2(ra_msgs.back().bytes);
                else
                    ReadM4(ra_msgs.back().bytes);
                continue;
            }
            Violation(frame, subframe, slot,
                      "DSCH on RB " + std::to_string(r) + " that no DCI1 names");
        }
        disarm_tx_entry(tx);
    }

    // Preambles of the devices not yet in a session, in a random-access frame.
    void SendPreambles(int frame) {
        const int dur = phy_global().PHY_SysInfo.rach_dur;
        if (dur <= 0 || frame % dur != 0)
            return;
        std::vector<uint8_t> shifts;
        for (AirRaDevice& d : ra) {
            if (d.preamble_sent)
                continue;
            d.preamble_sent = true;
            shifts.push_back(d.shift);
        }
        for (uint8_t x : extra_preambles)
            shifts.push_back(x);
        extra_preambles.clear();
        if (!shifts.empty())
            RxRACH_ind(0, 1, static_cast<uint8_t>(shifts.size()), shifts.data());
    }
    void ReadM2(const std::vector<uint8_t>& b) {
        RaResponseEntry e[RA_MAX_ENTRIES];
        const int n = ra_read_response(b.data(), b.size(), e, RA_MAX_ENTRIES);
        for (int k = 0; k < n; k++) {
            for (AirRaDevice& d : ra) {
                if (d.preamble_sent && d.session < 0 && d.shift == e[k].shift) {
                    d.session = e[k].session;
                    d.carrier = e[k].session % num_ch;
                    d.rb = e[k].session / num_ch;
                    break;
                }
            }
        }
    }
    void ReadM4(const std::vector<uint8_t>& b) {
        RaResolutionEntry e[RA_MAX_ENTRIES];
        const int n = ra_read_resolution(b.data(), b.size(), e, RA_MAX_ENTRIES);
        for (int k = 0; k < n; k++) {
            for (AirRaDevice& d : ra) {
                if (d.session != e[k].session || d.got_m4 || !d.msg3_sent)
                    continue;
                const bool conn = e[k].conn_type == 0;
                if (conn && (d.reestablish || e[k].id24 != (d.id & 0xFFFFFFu)))
                    continue;
                d.got_m4 = true;
                d.rnti = e[k].rnti;
                d.m4_tpc = e[k].tpc;
                d.m4_id24 = e[k].id24;
                if (conn)
                    d.m4_id_type = e[k].flag;
                else
                    d.m4_result = e[k].flag;
            }
        }
    }
    // The armed receptions of the slot on blocks below num_rb: Msg3 and M5 of the random-access
    // devices, scripted segments of the others; what nobody sends is indicated as a failed CRC, as
    // the PHY does.
    void ReceiveShared(int frame, int subframe, int slot, int num_rb) {
        QPHY_RX_INFO& rx = phy_global().PHY_RxInfo[table_entry(subframe, slot)];
        for (int k = 0; k < kNumUsch; k++) {
            QPHY_USCH_PARA& u = rx.usch_para[k];
            if (!u.en_sch || u.sptr_rb + u.size_rb > num_rb)
                continue;
            u.en_sch = 0;
            const int bytes = u.size_tb / 8;
            usch_seen.push_back(u);
            uint8_t crc = 1;
            int sig = -90, nos = -90;
            std::vector<uint8_t> data;
            AirRaDevice* d = RaDeviceAt(u.sptr_car, u.sptr_rb);
            std::deque<AirUlSegment>* script = nullptr;
            auto it = ul_script.find(static_cast<uint16_t>(u.cinit_scr));
            if (it != ul_script.end() && !it->second.empty())
                script = &it->second;
            if (d && !d->msg3_sent && subframe == 1 && slot == 1) {
                d->msg3_sent = true;
                if (static_cast<uint32_t>(u.cinit_scr) != gateway_id)
                    Violation(frame, subframe, slot, "Msg3 not scrambled with the gateway id");
                if (!d->miss_msg3) {
                    data = Msg3Of(*d);
                    crc = d->msg3_crc ? 1 : 0;
                    sig = d->sig;
                    nos = d->nos;
                }
            } else if (d && d->got_m4 && !d->m5_sent && subframe == 2 && slot == 1) {
                d->m5_sent = true;
                if (static_cast<uint32_t>(u.cinit_scr) != d->rnti)
                    Violation(frame, subframe, slot, "M5 not scrambled with the new RNTI");
                if (!d->miss_m5) {
                    data = d->m5_pdu;
                    crc = d->m5_crc ? 1 : 0;
                    sig = d->sig;
                    nos = d->nos;
                }
            } else if (script) {
                AirUlSegment seg = script->front();
                script->pop_front();
                data = seg.bytes;
                crc = seg.crc;
                sig = seg.sig;
                nos = seg.nos;
            }
            if (u.ptr_tb8 && bytes > 0) {
                memset(u.ptr_tb8, 0, static_cast<size_t>(bytes));
                if (!data.empty())
                    memcpy(u.ptr_tb8, data.data(), std::min<size_t>(data.size(), bytes));
            }
            RxSCH_ind(u.handle, crc, static_cast<uint16_t>(bytes), sig, nos);
        }
    }
    AirRaDevice* RaDeviceAt(int carrier, int rb) {
        for (AirRaDevice& d : ra)
            if (d.session >= 0 && d.carrier == carrier && d.rb == rb && !d.m5_sent)
                return &d;
        return nullptr;
    }
    static std::vector<uint8_t> Msg3Of(const AirRaDevice& d) {
        RaRequest req;
        req.conn_type = d.reestablish ? 1 : 0;
        req.id_type = d.id_type;
        req.id = d.id;
        req.cause = d.cause;
        req.rnti = d.old_rnti;
        req.equipment_id = d.equip_id;
        std::vector<uint8_t> b(8, 0);
        ra_write_request(req, b.data(), b.size());
        return b;
    }

    void clear_tx_buffers() override {}
    void set_rf_init_ch(int, int, int) override {}
    uint32_t gen_rf_txgain(int) override { return 0; }
    uint32_t gen_rf_rxgain(int) override { return 0; }
    void set_rf_rtgain(int, uint32_t) override {}

    void Violation(int frame, int subframe, int slot, const std::string& what) {
        violations.push_back(std::to_string(frame) + "." + std::to_string(subframe) + "." +
                             std::to_string(slot) + ": " + what);
    }
    // The PDUs received by rnti, in order.
    std::vector<AirPdu> PdusOf(uint16_t rnti) const {
        std::vector<AirPdu> out;
        for (const AirPdu& p : pdus)
            if (p.dci.rnti == rnti)
                out.push_back(p);
        return out;
    }

    int num_ch = 1;
    int cch_bytes = 64;
    int relay_subfr = 0;  // start_relay_subfr in metering mode, else 0
    std::map<uint16_t, std::deque<int>> answers;
    std::vector<uint16_t> dci1_rnti[10][2];
    std::vector<AirPdu> pdus;
    std::vector<uint16_t> acks_asked;
    struct CqiReport {
        uint8_t cqi = 10;
        int time_dir = 0;
        int sig = -60, nos = -80;
    };
    std::map<uint16_t, CqiReport> cqi_reports;            // the devices that answer CQI requests
    std::map<uintptr_t, std::vector<uint8_t>> sr_shifts;  // SR records that report shifts
    struct CqiAck {
        int frame, subframe, slot, idx, ta_tpc;
    };
    std::vector<CqiAck> cqi_acks;  // CQI acknowledgements of the control channels sent
    std::vector<std::string> violations;
    MainlinkCCH last_cch;
    int cch_sent = 0;
    // Random access and uplink data.
    uint32_t gateway_id = 0;
    std::vector<AirRaDevice> ra;
    std::vector<uint8_t> extra_preambles;  // reported with the next preambles
    std::vector<AirRaMessage> ra_msgs;
    std::map<uint16_t, std::deque<AirUlSegment>> ul_script;  // by scrambling RNTI
    std::vector<QPHY_USCH_PARA> usch_seen;
};

// RLC behind the MAC's port: builds PDUs of a scripted length (byte k of device r is
// (r + k) & 0xFF), dirties the rest of the buffer as stale memory would be, counts what it
// built off the bytes waiting, and records what it was asked.
struct RlcStandIn {
    struct Request {
        uint16_t rnti;
        uint16_t tb_size;
        uint16_t buff_len;
        uint8_t lc_id;
        uint8_t mpdu_type;
    };
    std::map<uint16_t, std::deque<int>> lengths;  // per device; an empty script builds nothing
    std::map<uint16_t, uint32_t> remained;
    std::vector<Request> requests;
    // A faulty RLC: claims one byte more than the buffer holds.
    bool overrun = false;
    // The uplink PDUs the MAC handed over.
    struct UlPdu {
        uint8_t lc_type;
        uint16_t rnti;
        uint8_t link;
        uint8_t lc_id;
        std::vector<uint8_t> bytes;
    };
    std::vector<UlPdu> ul;
    static int PduInd(uint8_t lc_type, uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t* pdu,
                      uint16_t len) {
        RlcStandIn* self = Current();
        if (!self)
            return -1;
        self->ul.push_back({lc_type, rnti, link, lc_id, std::vector<uint8_t>(pdu, pdu + len)});
        return 0;
    }
    static RlcStandIn*& Current() {
        static RlcStandIn* current = nullptr;
        return current;
    }
    static int16_t GetMacPdu(mac_rlc_get_mpdu_req_t* req, uint8_t* buff, uint16_t buff_len,
                             uint32_t* remained_lcg_leng) {
        RlcStandIn* self = Current();
        if (!self)
            return -1;
        self->requests.push_back(
            {req->rnti, req->tb_size, buff_len, static_cast<uint8_t>(req->lc_id), req->mpdu_type});
        std::deque<int>& script = self->lengths[req->rnti];
        int len = 0;
        if (!script.empty()) {
            len = script.front();
            script.pop_front();
        }
        if (len > buff_len)
            len = buff_len;
        for (int k = 0; k < buff_len; k++)
            buff[k] = k < len ? static_cast<uint8_t>(req->rnti + k) : 0xEE;
        // What waits goes down by what was built.
        uint32_t& waiting = self->remained[req->rnti];
        waiting = waiting > static_cast<uint32_t>(len) ? waiting - static_cast<uint32_t>(len) : 0;
        *remained_lcg_leng = waiting;
        return static_cast<int16_t>(self->overrun ? buff_len + 1 : len);
    }
};

// A neighbour task that keeps the blocks it is given.
class KeepingTask : public MwTask {
public:
    KeepingTask() : MwTask(0) {}
    ~KeepingTask() override { Drain(); }
    int Put(MwMsgBlock* mblk) override {
        blocks.push_back(mblk);
        return 0;
    }
    void Drain() {
        for (MwMsgBlock* b : blocks)
            b->Release();
        blocks.clear();
    }
    // The records of the blocks with id, in order.
    template <typename T>
    std::vector<T> Records(uint16_t id) const {
        std::vector<T> out;
        for (MwMsgBlock* b : blocks) {
            if (b->GetMsgID() != id)
                continue;
            T rec{};
            memcpy(&rec, b->GetParam(), sizeof(T));
            out.push_back(rec);
        }
        return out;
    }
    std::vector<MwMsgBlock*> blocks;
};

// The PHY's slot indication goes to RealPhy, which hands it to the MAC.
class MacLoopHooks : public PhyLoopHooks {
public:
    void slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot,
                  uint8_t sel) override {
        RealPhy::Instance()->Slot_ind(hf, frame, subframe, slot, sel);
    }
};

inline uint32_t air_equipment(uint16_t rnti) {
    return 0xE0000u + rnti;
}

// The gateway MAC configured by RRC's system configuration (which starts the real PHY), ticked
// by the PHY's main step with chip timer values, the stand-in devices on the chains.
class MacAirFixture : public GatewayMacFixture<KeepingTask> {
protected:
    void SetUp() override {
        reset_phy_global();
        GatewayMacFixture<KeepingTask>::SetUp();
        RlcStandIn::Current() = &rlc_pdus;
        phy_set_chains(&air);
        phy_set_loop_hooks(&hooks);
        MacPorts p = mac->ports();
        p.rrc_equipment = air_equipment;
        p.get_mac_pdu = RlcStandIn::GetMacPdu;
        p.rlc_pdu_ind = RlcStandIn::PduInd;
        mac->SetPorts(p);
        MwLockGuard lock(g_qphy_mutex);
        RealPhy::Instance()->SetMac(mac);
    }
    void TearDown() override {
        {
            MwLockGuard lock(g_qphy_mutex);
            RealPhy::Instance()->SetMac(nullptr);
        }
        phy_set_chains(nullptr);
        phy_set_loop_hooks(nullptr);
        RlcStandIn::Current() = nullptr;
        GatewayMacFixture<KeepingTask>::TearDown();
        reset_phy_global();
    }

    // System configuration 0x410D through the MAC's queue; the PHY is started by it.
    void Configure(int num_ch, uint8_t service_mode = PEXO_Mode) {
        rrc_mac_system_config_req_t r = mac_test_cell_config(num_ch, service_mode);
        const uint8_t mib[10] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA};
        ASSERT_GE(mac->Putq(request(RRC_MAC_SYSTEM_CONFIG_REQ, r, mib, 10)), 0);
        ASSERT_EQ(mac->Service(), 0);
        ASSERT_EQ(phy_global().System_State, PHY_STATE_STARTED);
        air.num_ch = num_ch;
        air.cch_bytes = 4 * (static_cast<int>(mac->GetTBSizeByte(num_ch, 1, 0) + 1) / 4);
        if (air.cch_bytes > 64)
            air.cch_bytes = 64;
        air.relay_subfr = service_mode == AMI_Mode ? mac->m_config.start_relay_subfr : 0;
        air.gateway_id = mac->m_config.gateway_id;
        rrc.Drain();
        // The loop's first poll, inside slot 0 after interval 0's window: interval 1 comes first.
        expect_first_interval(TIMING{0, 0, 500});
    }
    // One poll of the PHY loop at the interval (sel) of (frame, subframe, slot).
    void Poll(int frame, int subframe, int slot, int sel) {
        TIMING t{frame * 10 + subframe, 0, slot * 1000 + (sel ? 800 : 100)};
        main_loop_step(t);
    }
    // Polls every interval from the cursor on for n intervals.
    void Run(int n) {
        for (int i = 0; i < n; i++) {
            Poll(frame_, subframe_, slot_, sel_);
            if (++sel_ == 2) {
                sel_ = 0;
                if (++slot_ == 2) {
                    slot_ = 0;
                    if (++subframe_ == 10) {
                        subframe_ = 0;
                        frame_ = (frame_ + 1) % 900;
                    }
                }
            }
        }
    }
    // Runs until the cursor reaches (subframe, slot, sel), that position not yet polled.
    void RunTo(int subframe, int slot, int sel) {
        for (int i = 0; i < 40 && !(subframe_ == subframe && slot_ == slot && sel_ == sel); i++)
            Run(1);
    }
    // A device in state, with bytes waiting in RLC, queued for the downlink.
    uint16_t Device(uint8_t state = MAC_STATE_CONNECTED, int32_t waiting = 100, int dl_mcs = 5) {
        MacContext* c = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
        EXPECT_NE(c, nullptr);
        if (!c)
            return 0;
        MwLockGuard lock(g_qphy_mutex);
        c->master->state = state;
        c->master_common->fixed_dl_mcs_mode = 1;
        c->master_common->fixed_dl_mcs = static_cast<uint8_t>(dl_mcs);
        if (waiting > 0) {
            EXPECT_EQ(mac->AppendScheduling(MAC_SCH_DL, c->rnti, waiting), 0);
        }
        return c->rnti;
    }
    int32_t TB(int size_car, int size_rb, int mcs) {
        return mac->GetTBSizeByte(size_car, size_rb, mcs);
    }

    AirDevices air;
    RlcStandIn rlc_pdus;
    MacLoopHooks hooks;
    // The cursor: the PHY loop starts at interval 1 of the first slot.
    int frame_ = 0, subframe_ = 0, slot_ = 0, sel_ = 1;
};
