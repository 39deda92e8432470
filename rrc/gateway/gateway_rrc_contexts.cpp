// The context table of the gateway RRC: contexts by C-RNTI, created and destroyed on the gw_rrc
// thread and read from the PHY, MAC and shell threads.
//
// A reader on another thread holds the table (ReaderHold) for as long as it reads a context;
// the PHY thread's readers hold the PHY mutex instead. A removal empties the slot under the
// PHY mutex, then waits until no held reader is left before it destroys the context: no reader
// can meet a context or bearer being freed, and the readers never wait.
#include <sched.h>

#include <new>

#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mw_alloc.h"
#include "mw_mutex.h"
#include "mw_print.h"
#include "rrc_print.h"
#include "rrc_text.h"

#define RRC_RED "\033[1;31m"
#define RRC_GREEN "\033[1;32m"
#define RRC_RESET "\033[0m"

namespace {

bool in_table(uint32_t rnti) {
    return rnti < static_cast<uint32_t>(RRC_MAX_CONTEXT);
}

const char* link_text(uint8_t link) {
    return link == 0 ? "mst" : (link == 1 ? "slv" : "unknown");
}

}  // namespace

GatewayRrc::ReaderHold::ReaderHold(const GatewayRrc& rrc) : rrc_(rrc) {
    rrc_.m_ctxt_readers.fetch_add(1, std::memory_order_seq_cst);
}

GatewayRrc::ReaderHold::~ReaderHold() {
    rrc_.m_ctxt_readers.fetch_sub(1, std::memory_order_seq_cst);
}

// ---------------------------------------------------------------------------------------------
// Base: no contexts; delegate look-ups.
// ---------------------------------------------------------------------------------------------

RrcContext* Rrc::GetRrcContext(uint16_t, int, const char*, int) {
    mw_printf(" [%s][%d]\n", __func__, __LINE__);
    return nullptr;
}

RrcContext* Rrc::GetRrcContext(uint16_t, uint8_t, int, const char*, int) {
    mw_printf(" [%s][%d]\n", __func__, __LINE__);
    return nullptr;
}

RrcContext* Rrc::get_delegate_ctxt(RrcContext* ctxt, uint8_t is_print, const char* func, int line) {
    if (ctxt == nullptr) {
        if (is_print)
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null (%s:%d)\n", __func__, func, line);
        return nullptr;
    }
    // A relay chain is at most one hop per tier: a longer one is a loop and ends there.
    RrcContext* top = ctxt;
    for (int hops = 0; top->m_relay_parent_ctxt != nullptr && hops < RRC_MAX_TIER; ++hops)
        top = top->m_relay_parent_ctxt;
    return top;
}

uint16_t Rrc::get_delegate_rnti(RrcContext* ctxt) {
    RrcContext* top = get_delegate_ctxt(ctxt, 0, __func__, __LINE__);
    return top != nullptr ? top->m_crnti : 0;
}

RrcContext* Rrc::get_delegate_ctxt(uint16_t rnti, uint8_t link, uint8_t is_print, const char* func,
                                   int line) {
    RrcContext* ctxt = GetRrcContext(rnti, link, is_print, func, line);
    return ctxt != nullptr ? get_delegate_ctxt(ctxt, is_print, func, line) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Checks.
// ---------------------------------------------------------------------------------------------

int __chk_rrc_ctxt_null(const RrcContext* ctxt, uint16_t rnti) {
    if (ctxt != nullptr)
        return 0;
    mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "ctxt null r=0x%x\n" RRC_RESET, rnti);
    return -1;
}

int __chk_rrc_ctxt_null_f(const RrcContext* ctxt, uint16_t rnti, const char* function) {
    if (ctxt != nullptr)
        return 0;
    mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] ctxt null r=0x%x\n" RRC_RESET, function,
             rnti);
    return -1;
}

int __chk_rrc_ctxt_connected_f(const RrcContext* ctxt, const char* function) {
    // No context is no connected device: the null check's line, no dereference.
    if (ctxt == nullptr)
        return __chk_rrc_ctxt_null_f(ctxt, 0xFFFF, function);
    if (ctxt->m_state == RRC_CONNECTED)
        return 0;
    mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] r=0x%x not connected \n" RRC_RESET, function,
             ctxt->m_crnti);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The table.
// ---------------------------------------------------------------------------------------------

RrcContext* GatewayRrc::GetRrcContext(uint16_t rnti, int print, const char* file, int line) {
    RrcContext* ctxt =
        in_table(rnti) ? m_rrcContext[rnti].load(std::memory_order_acquire) : nullptr;
    if (ctxt == nullptr && print)
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null r=0x%x (%s:%d)\n", "GetRrcContext",
                 rnti, file, line);
    return ctxt;
}

RrcContext* GatewayRrc::GetRrcContext(uint16_t rnti, uint8_t, int print, const char* file,
                                      int line) {
    return GetRrcContext(rnti, print, file, line);
}

RrcContext* GatewayRrc::AllocRrcContext(uint16_t rnti, uint32_t equip_id) {
    if (!in_table(rnti)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x no such slot\n", __func__, rnti);
        return nullptr;
    }
    if (m_rrcContext[rnti].load(std::memory_order_acquire) != nullptr)
        return nullptr;
    RrcContext* ctxt = new (std::nothrow) RrcContext();
    if (__chk_new_null(ctxt, __func__) != 0)
        return nullptr;
    s_new(ctxt, sizeof(RrcContext), "AllocRrcContext", __LINE__);
    ctxt->m_crnti = rnti;
    ctxt->m_equipmentId = equip_id;
    // Stamps name contexts made since start; 0 names none.
    if (++m_last_made == 0)
        ++m_last_made;
    ctxt->m_made = m_last_made;
    m_rrcContext[rnti].store(ctxt, std::memory_order_release);
    return ctxt;
}

void GatewayRrc::RemoveRrcContext(uint16_t rnti, uint8_t, const char*, int) {
    if (!in_table(rnti))
        return;
    RrcContext* ctxt = m_rrcContext[rnti].load(std::memory_order_acquire);
    if (ctxt == nullptr)
        return;
    // No device is left behind a relay that is gone: its parent becomes none. A relay child
    // leaves its parent's list of children, which would otherwise keep it once freed.
    auto take_out = [&] {
        m_rrcContext[rnti].store(nullptr, std::memory_order_seq_cst);
        if (RrcContext* parent = ctxt->m_relay_parent_ctxt) {
            MwQueue<RrcContext>& children = parent->m_childQueue;
            for (RrcContext* c = children.first(); c != nullptr;
                 c = MwQueue<RrcContext>::next_of(c)) {
                if (c == ctxt) {
                    children.remove(c);
                    break;
                }
            }
            ctxt->m_relay_parent_ctxt = nullptr;
        }
        for (std::atomic<RrcContext*>& slot : m_rrcContext) {
            RrcContext* c = slot.load(std::memory_order_acquire);
            if (c != nullptr && c->m_relay_parent_ctxt == ctxt)
                c->m_relay_parent_ctxt = nullptr;
        }
    };
    {
        MwOptionalLockGuard phy(m_ports.phy_mutex);
        take_out();
    }
    // Readers that found the context before the slot was emptied finish with it first.
    while (m_ctxt_readers.load(std::memory_order_seq_cst) != 0)
        sched_yield();
    s_delete(ctxt, sizeof(RrcContext), __func__, __LINE__);
    delete ctxt;
}

RrcContext* GatewayRrc::IsRrcContext(uint32_t equipId) const {
    for (const std::atomic<RrcContext*>& slot : m_rrcContext) {
        RrcContext* ctxt = slot.load(std::memory_order_acquire);
        if (ctxt != nullptr && ctxt->m_equipmentId == equipId)
            return ctxt;
    }
    return nullptr;
}

bool GatewayRrc::IsPresentRrcContext(uint16_t rnti) const {
    return in_table(rnti) && m_rrcContext[rnti].load(std::memory_order_acquire) != nullptr;
}

uint32_t GatewayRrc::GetRrcContextEquipment(uint16_t rnti) const {
    if (!in_table(rnti))
        return 0;
    ReaderHold hold(*this);
    const RrcContext* ctxt = m_rrcContext[rnti].load(std::memory_order_seq_cst);
    return ctxt != nullptr ? ctxt->m_equipmentId : 0;
}

void GatewayRrc::set_state_fl(RrcContext* ctxt, uint8_t state, const char* text) {
    if (__chk_rrc_ctxt_null_f(ctxt, 0xFFFF, __func__) != 0)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_NOR, RRC_GREEN "%s] r=0x%x l=%s state=%s (%s)\n" RRC_RESET,
             __func__, ctxt->m_crnti, link_text(ctxt->m_link), get_rrc_conn_state(state),
             text != nullptr ? text : "");
    ctxt->m_state = state;
}

void GatewayRrc::Show(uint16_t rnti, uint8_t level) {
    const char* frame = "==========================\n";
    mw_printf("%s rrc info\n%s", frame, frame);
    mw_printf("_instance   =0x%08x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    mw_printf("sps_period  =%d\n", _sps_period);
    mw_printf("sps_data_size  =%d(%d)\n", m_sps_data_size, m_sps_data_margin_size);
    mw_printf("sps_alloc_time_offset =%d/%d\n", m_sps_alloc_time_offset__mainlink,
              m_sps_alloc_time_offset__relaylink);
    mw_printf("sps_mcs_adjust_level  =%d\nm_num_of_multi_session=%d\n", m_sps_mcs_adjust_level,
              m_num_of_multi_session);
    mw_printf("num_of_relay_device   =%d\n",
              m_default_m6 != nullptr ? m_default_m6->m_deviceConfig.m_num_of_relay_device : -1);
    mw_printf("mib ---------------------------------------\n");
    _mib.Show();
    mw_printf("db  ----------------------------------------------------------\n");
    gatewaySystemDB.Show();
    int shown = 0;
    // The shell thread reads the contexts: held, so that none is destroyed under the listing.
    ReaderHold hold(*this);
    for (const std::atomic<RrcContext*>& slot : m_rrcContext) {
        RrcContext* ctxt = slot.load(std::memory_order_seq_cst);
        if (ctxt == nullptr || (rnti != 0xFFFF && ctxt->m_crnti != rnti))
            continue;
        ctxt->Show(level);
        ++shown;
    }
    mw_printf(" rrc context[%d]\n", shown);
}
