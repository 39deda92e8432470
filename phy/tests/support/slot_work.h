// A slot's worth of work for the whole PHY step on the chip model: what a MAC arms for the next
// slot (the control channel, two downlink shared channels sent, two uplink bursts decoded, two
// ACK, two SR and one CQI opportunity), what the devices send in a slot of the chip's timer (a
// preamble detection in each random-access frame among it), and when each interval event falls.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "air_port.h"
#include "phy_global.h"
#include "phy_helpers.h"
#include "phy_primitives.h"
#include "phy_time_base.h"
#include "qphy_tx_chain.h"

namespace slot_work {

constexpr uint64_t kNsPerSample = 50000;
constexpr int kSlotSamples = 1000;
constexpr int kRbUl = 2;
constexpr int kCRate = 16;

// The PHY started on one carrier, with random access every other frame.
inline void start_phy(int gw_id) {
    PhyGlobal& g = phy_global();
    g.PHY_SysInfo.gw_id = gw_id;
    g.PHY_SysInfo.num_car = 1;
    g.PHY_SysInfo.size_pre = 8;
    g.PHY_SysInfo.sptr_relay = 10;
    g.PHY_SysInfo.scale_tx = 1024;
    g.PHY_SysInfo.rach_en = 1;
    g.PHY_SysInfo.rach_dur = 2;
    g.System_State = PHY_STATE_STARTED;
    GenSyncSeq();
}

// The time of interval event `event`: two a slot, at samples 100 and 800.
inline uint64_t event_ns(uint64_t event) {
    uint64_t slot_index = event / 2;
    uint64_t p = event % 2 == 0 ? 100 : 800;
    return (slot_index * kSlotSamples + p) * kNsPerSample;
}

// The blocks a MAC arms each slot with.
class Arming {
public:
    // The blocks' sizes follow the configuration: called once it is made.
    void Size() {
        for (int i = 0; i < 2; i++) {
            dl_[i].assign(static_cast<size_t>(GetTBSize(2, 1, 1 - i, 20, 24) / 8), 0x5A);
            ul_[i].assign(static_cast<size_t>(GetTBSize(kRbUl, 1, 0, kCRate, 24) / 8), 0);
        }
        cch_.assign(64, 0x11);
    }
    // At interval 1 of a slot: the next slot's work armed through the PHY's primitives.
    void Arm(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot, uint8_t sel) {
        if (sel != 1)
            return;
        RadioTime next = radio_time_next_slot(RadioTime{hf, frame, subframe, slot, sel});
        uint8_t sf = static_cast<uint8_t>(next.subframe);
        uint8_t sl = static_cast<uint8_t>(next.slot);
        TxCCH_req(sf, sl, 0, 1, 0, 0, cch_.data(), static_cast<uint16_t>(cch_.size()));
        for (int i = 0; i < 2; i++) {
            txsch_req_t t{};
            t.subfr_tx = sf;
            t.slot_tx = sl;
            t.c_rate = 20;
            t.size_car = 1;
            t.sptr_rb = static_cast<uint8_t>(2 * i);
            t.size_rb = 2;
            t.morder = static_cast<uint8_t>(1 - i);  // 16-QAM, then QPSK
            t.scramble_id = 33;
            t.ptr_pdu8 = dl_[i].data();
            t.size_pdu8 = static_cast<uint16_t>(dl_[i].size());
            TxSCH_req(t);
            rxsch_req_t r{};
            r.handle = reinterpret_cast<uintptr_t>(&ul_[i]);
            r.subfr_rx = sf;
            r.slot_rx = sl;
            r.c_rate = kCRate;
            r.size_car = 1;
            r.sptr_rb = static_cast<uint8_t>(kRbUl * i);
            r.size_rb = kRbUl;
            r.morder = 0;
            r.size_tb8 = static_cast<uint16_t>(ul_[i].size());
            r.ptr_tb8 = ul_[i].data();
            r.scramble_id = 44;
            RxSCH_req(r);
            RxACK_req(reinterpret_cast<uintptr_t>(this), sf, sl, static_cast<uint8_t>(i), 0);
            RxSR_req(reinterpret_cast<uintptr_t>(this), sf, sl, static_cast<uint8_t>(i), 0, 0);
        }
        RxCQI_req(reinterpret_cast<uintptr_t>(this), sf, sl, 1, 0);
    }

private:
    std::vector<uint8_t> dl_[2], ul_[2], cch_;
};

// What the devices send in slot `slot_index` of the chip's timer.
inline void inject_slot(AirPort& air, uint64_t slot_index, int gw_id) {
    uint32_t cnt = static_cast<uint32_t>(slot_index / 2);
    int frame = static_cast<int>(cnt / 10);
    int subframe = static_cast<int>(cnt % 10);
    int slot = static_cast<int>(slot_index & 1);
    auto item = [&](AirRxKind kind) {
        AirRxItem i;
        i.kind = kind;
        i.frame = frame;
        i.subframe = subframe;
        i.slot = slot;
        i.gw_id = gw_id;
        i.level_db = 50;
        i.foffset = 700;
        return i;
    };
    for (int b = 0; b < 2; b++) {
        AirRxItem s = item(AirRxKind::kBurst);
        s.first_rb = kRbUl * b;
        s.num_rb = kRbUl;
        s.seed = 44;
        s.bytes.assign(static_cast<size_t>(GetTBSize(kRbUl, 1, 0, kCRate, 24) / 8), 0xA5);
        air.Inject(s);
        AirRxItem a = item(AirRxKind::kAck);
        a.position = b;
        a.ack = 1;
        air.Inject(a);
        AirRxItem r = item(AirRxKind::kSr);
        r.position = b;
        r.candidate = 3 + b;
        air.Inject(r);
    }
    AirRxItem c = item(AirRxKind::kCqi);
    c.position = 1;
    c.cqi = 17;
    air.Inject(c);
    if (subframe == 0 && slot == 1 && frame % 2 == 0) {
        AirRxItem p = item(AirRxKind::kPreamble);
        p.candidate = 9;
        air.Inject(p);
    }
}

}  // namespace slot_work
