// The device role's handlers of what it hears from the air and from its MAC: a connection
// configuration (M6) of its own or of a child passing through it as a relay, a meter register
// response (M8) of its own or of a child with the SPS slots it grants, the gateway's MIB of a
// main sync, a candidate relay's system information and a relay sync's answer. The role is made
// afresh for each input between recording neighbours; its contexts, records and timers go with
// it, and the pools and the booked memory are whole again after each input. Every slot an own
// M8 granted inside the SPS period is found again by the role's SPS query.
//
// Input: [kind][setting][rest]. kind % 7: 0 own M6 on the common channel, 1 a child's M6 on the
// signalling bearer of a connected relay, 2 own M8, 3 a child's M8, 4 MAC_RRC_SYNC_CNF with the
// MIB as data, 5 MAC_RRC_SIB_CNF (record of 8 bytes, then the system information), 6
// MAC_RRC_RSYNC_CNF (its record, then the relay MIB byte). setting: bit 0 the state is made to
// fit the message (the own equipment id, C-RNTI and meter count, the child's record and
// contexts), bits 1-2 the relay sync mode, bit 3 auto sync, bits 4-7 the tier wanted.
#include <string.h>

#include <vector>

#include "device_rrc.h"
#include "fuzz_support.h"
#include "kesa_device_param.h"
#include "mac_msg.h"
#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "rrc_msg.h"

namespace {

constexpr uint16_t kOwn = 0x21;
constexpr uint32_t kEquip = 0x1234;
constexpr uint16_t kTcrnti = 0x3F0;

int update_new_rnti(uint16_t, uint16_t rnti) {
    return rnti;
}
int assign_context(uint8_t, uint16_t rnti, uint16_t) {
    return rnti;
}

class DeviceFuzzStack {
public:
    DeviceFuzzStack()
        : start_(FuzzPoolCounts::Now()),
          semi_(mw_alloc_outstanding(MW_ALLOC_SEMI)),
          dyn_(mw_alloc_outstanding(MW_ALLOC_DYNAMIC)) {
        Rrc** slot = DeviceRrc::Instance();
        FUZZ_CHECK(slot != nullptr && *slot != nullptr && (*slot)->device_role() != nullptr,
                   "device_rrc: no device role");
        rrc_ = (*slot)->device_role();
        // The role's lines are written as in service: they print what arrived.
        rrc_->RegisterPrintMask();
        RrcPorts ports;
        ports.mac_task = &mac_;
        ports.rlc_task = &rlc_;
        ports.pdcp_task = &pdcp_;
        ports.ddc_task = &ddc_;
        ports.time_line = &tl_;
        ports.device_param = &param_;
        ports.mac_update_new_rnti = update_new_rnti;
        ports.mac_assign_context = assign_context;
        rrc_->SetPorts(ports);
    }
    ~DeviceFuzzStack() {
        while (rrc_->Service() == 0) {
        }
        DeviceRrc::ReleaseInstance();
        mac_.Drain();
        rlc_.Drain();
        pdcp_.Drain();
        ddc_.Drain();
        fuzz_expect_pools(start_, "device_rrc");
        FUZZ_CHECK(mw_alloc_outstanding(MW_ALLOC_SEMI) == semi_ &&
                       mw_alloc_outstanding(MW_ALLOC_DYNAMIC) == dyn_,
                   "device_rrc: booked memory not given back (semi %u->%u, dynamic %u->%u)",
                   static_cast<unsigned>(semi_),
                   static_cast<unsigned>(mw_alloc_outstanding(MW_ALLOC_SEMI)),
                   static_cast<unsigned>(dyn_),
                   static_cast<unsigned>(mw_alloc_outstanding(MW_ALLOC_DYNAMIC)));
    }
    DeviceFuzzStack(const DeviceFuzzStack&) = delete;
    DeviceFuzzStack& operator=(const DeviceFuzzStack&) = delete;

    DeviceRrc* rrc() { return rrc_; }

    RrcContext* Own(uint8_t state) {
        RrcContext* c = rrc_->AllocOwnContext();
        FUZZ_CHECK(c != nullptr, "device_rrc: no own context");
        c->m_crnti = kOwn;
        c->m_link = 1;
        c->m_equipmentId = kEquip;
        c->m_state = state;
        return c;
    }
    // A block with id, a record of rec_size bytes from rec (the area cleared whole first) and
    // data, handed to the role as its thread would.
    void Send(uint16_t id, const void* rec, size_t rec_size, const std::vector<uint8_t>& data) {
        MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(
            __func__, __LINE__, MDB_ALLOC, static_cast<int32_t>(data.size() + 4), true);
        FUZZ_CHECK(mblk != nullptr, "device_rrc: no block");
        if (!data.empty())
            memcpy(mblk->wr_ptr(), data.data(), data.size());
        mblk->wr_ptr(static_cast<int32_t>(data.size()));
        mblk->SetMsgID(id);
        void* p = mblk->AllocParam(static_cast<int32_t>(rec_size), __func__, __LINE__);
        FUZZ_CHECK(p != nullptr, "device_rrc: no record");
        memset(p, 0, static_cast<size_t>(mblk->GetParamSize()));
        memcpy(p, rec, rec_size);
        rrc_->ProcessMblk(mblk);
    }
    // Whether pdu is the gateway's reboot request for this device, which ends the process as it
    // must: such an input is not handed over.
    bool Reboots(const std::vector<uint8_t>& pdu) const {
        RrcConnectionConfiguration m6;
        const RrcContext* own = rrc_->m_ctxt;
        return !pdu.empty() && pdu[0] == RRC_MSG_TYPE_CONN_CONFIGURATION && own != nullptr &&
               own->m_state != RRC_CONNECTED && rrc_decode_pdu(m6, pdu.data(), pdu.size()) > 0 &&
               m6.m_deviceConfig.m_reboot_request && m6.m_equipmentId == own->m_equipmentId;
    }
    void Common(uint16_t rnti, const std::vector<uint8_t>& pdu) {
        if (Reboots(pdu))
            return;
        rlc_rrc_pdu_ind_t ind{};
        ind.rnti = rnti;
        ind.lc_type = 1;
        ind.pdu_leng = static_cast<uint16_t>(pdu.size());
        Send(RLC_RRC_PDU_IND, &ind, sizeof(ind), pdu);
    }
    void Dedicated(uint16_t rnti, const std::vector<uint8_t>& pdu) {
        if (Reboots(pdu))
            return;
        pdcp_rrc_pdu_ind_t ind{};
        ind.rnti = rnti;
        ind.link = 1;
        ind.lc_id = 1;
        ind.pdu_leng = static_cast<uint32_t>(pdu.size());
        Send(PDCP_RRC_PDU_IND, &ind, sizeof(ind), pdu);
    }

private:
    FuzzPoolCounts start_;
    uint32_t semi_, dyn_;
    FuzzRecordingTask mac_, rlc_, pdcp_, ddc_;
    rrc_time_line_stat_t tl_ = {};
    Kesa_device_param_t param_ = {};
    DeviceRrc* rrc_ = nullptr;
};

// Every slot group of the own context inside the SPS period is answered by the SPS query with
// an entry of the own C-RNTI.
void expect_own_slots_found(DeviceRrc* rrc) {
    RrcContext* own = rrc->m_ctxt;
    if (own == nullptr || rrc->_sps_period == 0)
        return;
    // A grant on a carrier the MAC does not have is never answered, and may hide a slot of the
    // same context behind it.
    for (RadioBearer* rb : own->m_radioBearer)
        for (int g = 0; rb != nullptr && g < rb->m_numOfSlotGroup && g < RRC_MAX_SLOT_GROUP; ++g)
            if ((rb->m_rsc_block[g].sf_slot_ca & 7) >= MAC_MAX_CARRIER)
                return;
    for (RadioBearer* rb : own->m_radioBearer) {
        if (rb == nullptr)
            continue;
        for (int g = 0; g < rb->m_numOfSlotGroup && g < RRC_MAX_SLOT_GROUP; ++g) {
            const rsc_block_t& b = rb->m_rsc_block[g];
            if (b.frame >= rrc->_sps_period || b.num_of_slot == 0 || (b.sf_slot_ca >> 4) > 9)
                continue;
            mac_rrc_get_sps_resource_req_t req{};
            req.frame = b.frame;
            req.subframe = static_cast<uint8_t>(b.sf_slot_ca >> 4);
            req.slot = static_cast<uint8_t>((b.sf_slot_ca >> 3) & 1);
            rrc_mac_get_sps_resource_rsp_t rsp{};
            rrc->GetSpsResource(&req, &rsp);
            bool found = false;
            for (const auto& e : rsp.info)
                found = found || (e.isPresent && e.rnti == own->m_crnti);
            FUZZ_CHECK(found, "device_rrc: own slot (%u/%u/%u) not found by the SPS query",
                       static_cast<unsigned>(b.frame), static_cast<unsigned>(b.sf_slot_ca >> 4),
                       static_cast<unsigned>((b.sf_slot_ca >> 3) & 1));
        }
    }
}

void own_m6(DeviceFuzzStack& s, bool fit, const std::vector<uint8_t>& pdu) {
    RrcContext* own = s.Own(RRC_IDLE);
    RrcConnectionConfiguration m6;
    const bool decoded = rrc_decode_pdu(m6, pdu.data(), pdu.size()) > 0;
    if (fit && decoded) {
        own->m_equipmentId = m6.m_equipmentId;
        own->m_crnti = m6.m_deviceConfig.m_return_rnti;
    }
    s.rrc()->start_T300();
    s.Common(own->m_crnti, pdu);
}

void child_m6(DeviceFuzzStack& s, bool fit, const std::vector<uint8_t>& pdu) {
    s.Own(RRC_CONNECTED);
    if (fit) {
        RrcConnectionConfiguration m6;
        if (rrc_decode_pdu(m6, pdu.data(), pdu.size()) > 0) {
            RrcConnectionReq req(RRC_MSG_TYPE_CONN_REQ);
            req.m_equipmentId = m6.m_equipmentId;
            s.rrc()->putTcrntiCtxt(kTcrnti, 3, &req);
        }
    }
    s.Dedicated(kOwn, pdu);
}

void own_m8(DeviceFuzzStack& s, bool fit, const std::vector<uint8_t>& pdu) {
    RrcContext* own = s.Own(RRC_IDLE);
    if (fit) {
        MeterRegisterResponse m8;
        if (rrc_decode_pdu(m8, pdu.data(), pdu.size()) > 0) {
            own->m_crnti = m8.m_end_dev_rnti;
            own->m_num_of_reg_meter = static_cast<uint8_t>(m8.m_numOfSuccMeter);
        }
    }
    s.Dedicated(own->m_crnti, pdu);
    expect_own_slots_found(s.rrc());
}

void child_m8(DeviceFuzzStack& s, bool fit, const std::vector<uint8_t>& pdu) {
    s.Own(RRC_CONNECTED);
    if (fit) {
        MeterRegisterResponse m8;
        if (rrc_decode_pdu(m8, pdu.data(), pdu.size()) > 0 && m8.m_end_dev_rnti != kOwn) {
            RrcContext* master = s.rrc()->AllocRrcContext(m8.m_end_dev_rnti, 0);
            RrcContext* slave = s.rrc()->AllocRrcContext(m8.m_end_dev_rnti, 1);
            FUZZ_CHECK(master != nullptr && slave != nullptr, "device_rrc: no child context");
            master->m_num_of_reg_meter = static_cast<uint8_t>(m8.m_numOfSuccMeter);
            slave->m_num_of_reg_meter = master->m_num_of_reg_meter;
        }
    }
    s.Dedicated(kOwn, pdu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const uint8_t kind = in.u8() % 7;
    const uint8_t setting = in.u8();
    const bool fit = (setting & 1) != 0;
    DeviceFuzzStack s;
    DeviceRrc* rrc = s.rrc();
    rrc->m_rsync_mode = (setting >> 1) & 3;
    rrc->m_devDB.m_auto_sync = (setting >> 3) & 1;
    rrc->m_devDB.m_tier = setting >> 4;
    switch (kind) {
        case 0:
            own_m6(s, fit, in.bytes(in.remaining()));
            break;
        case 1:
            child_m6(s, fit, in.bytes(in.remaining()));
            break;
        case 2:
            own_m8(s, fit, in.bytes(in.remaining()));
            break;
        case 3:
            child_m8(s, fit, in.bytes(in.remaining()));
            break;
        case 4: {
            s.Own(RRC_IDLE);
            mac_rrc_sync_cnf_t cnf{};
            s.Send(MAC_RRC_SYNC_CNF, &cnf, sizeof(cnf), in.bytes(in.remaining()));
            break;
        }
        case 5: {
            s.Own(RRC_IDLE);
            const std::vector<uint8_t> rec = in.bytes(sizeof(mac_rrc_sib_cnf_t));
            mac_rrc_sib_cnf_t cnf{};
            if (!rec.empty())
                memcpy(&cnf, rec.data(), rec.size());
            rrc->m_det_num = 2;
            rrc->m_relay_dev_candi_list[0] = {0x70, 0, 20};
            rrc->m_relay_dev_candi_list[1] = {0x71, 1, 18};
            rrc->start_sib_timer();
            s.Send(MAC_RRC_SIB_CNF, &cnf, sizeof(cnf), in.bytes(in.remaining()));
            break;
        }
        default: {
            if (fit)
                s.Own(RRC_IDLE);
            const std::vector<uint8_t> rec = in.bytes(sizeof(mac_rrc_rsync_cnf_t));
            mac_rrc_rsync_cnf_t cnf{};
            if (!rec.empty())
                memcpy(&cnf, rec.data(), rec.size());
            s.Send(MAC_RRC_RSYNC_CNF, &cnf, sizeof(cnf), in.bytes(in.remaining()));
            break;
        }
    }
    return 0;
}
