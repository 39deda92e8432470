#include "gateway_mac.h"

#include <new>

#include "mac_print.h"
#include "mw_alloc.h"
#include "mw_print.h"
#include "phy_helpers.h"
#include "phy_mutex.h"
#include "real_phy.h"

namespace {

constexpr int MAC_STACK_SIZE = 0x20000;
constexpr int MAC_PRIORITY = 90;

}  // namespace

Mac** GatewayMac::Instance() {
    if (_instance == nullptr) {
        GatewayMac* mac = new (std::nothrow) GatewayMac();
        if (mac) {
            i_new(mac, sizeof(GatewayMac), __FILE__, __func__, __LINE__);
            _instance = mac;
        }
    }
    return &_instance;
}

void GatewayMac::ReleaseInstance() {
    if (_instance == nullptr)
        return;
    if (_instance->IsThreadRun())
        _instance->DestoryThread();
    // The PHY loop reads the MAC it indicates to under the PHY mutex.
    MwLockGuard lock(g_qphy_mutex);
    RealPhy* phy = RealPhy::Instance();
    if (phy && phy->GetMac() == _instance)
        phy->SetMac(nullptr);
    i_delete(_instance, sizeof(GatewayMac), __func__, __LINE__);
    delete _instance;
    _instance = nullptr;
}

namespace {

MacContextPool* new_pool(const MacLinkParams* params) {
    GatewayMacContextPool* pool = new (std::nothrow) GatewayMacContextPool(params);
    if (pool)
        i_new(pool, sizeof(GatewayMacContextPool), __FILE__, __func__, __LINE__);
    return pool;
}

}  // namespace

// The pool exists before the queues that look devices up in it.
GatewayMac::GatewayMac() : sched((contextPool = new_pool(&link_params))), shell_port_(this) {
    link_params.device_duplex_mode = Full_Duplex;
}

GatewayMac::~GatewayMac() {
    // The queues go with their elements before the contexts they name.
    while (SR_QueueElem* e = sched.ul_sr_q.fifo_get())
        SR_QueueElem::Free(e);
    while (SR_QueueElem* e = sched.dl_sr_q.fifo_get())
        SR_QueueElem::Free(e);
    if (contextPool) {
        i_delete(contextPool, sizeof(GatewayMacContextPool), __func__, __LINE__);
        delete contextPool;
        contextPool = nullptr;
    }
}

int GatewayMac::Create() {
    RegisterCommand();
    Mac::Create();
    {
        MwLockGuard lock(g_qphy_mutex);
        RealPhy::Instance()->SetMac(this);
    }
    if (CreateThread("MAC", MAC_STACK_SIZE, MAC_PRIORITY, -1) == MW_THREAD_FAIL) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] MAC thread failed\n", __func__);
        return -1;
    }
    return 0;
}

void GatewayMac::RegisterCommand() {
    for (const MacCommandInfo& c : gateway_mac_commands) {
        MwTask::RegisterCommand(c.id, c.command, c.comment);
    }
}

MacShellEnv GatewayMac::ShellEnv() {
    MacShellEnv env{};
    env.pool = contextPool;
    env.params = &link_params;
    env.queues = &sched;
    env.mac_pdu_error_rate = &mac_pdu_error_rate;
    env.maxScheduledRB = &maxScheduledRB;
    env.isReestReject = &isReestReject;
    env.port = &shell_port_;
    env.context_mutex = &context_mutex;
    return env;
}

int GatewayMac::OnCommand(int commandId, int argc, char** argv) {
    Mac::OnCommand(commandId, argc, argv);
    MacShellEnv env = ShellEnv();
    return gateway_mac_own_command(env, commandId, argc, argv);
}

void GatewayMac::Show() {
    MacText out;
    Show(out);
    out.Print();
}

void GatewayMac::Show(MacText& out) {
    out.Add("======= GatewayMac =======\nDL] ");
    out.Add("fixed(ul=%d/%d dl=%d/%d)\n", link_params.is_fixed_ul_mcs_mode,
            link_params.mac_fixed_ul_mcs, link_params.is_fixed_dl_mcs_mode,
            link_params.mac_fixed_dl_mcs);
    for (SR_QueueElem* e = sched.dl_sr_q.first(); e; e = MwQueue<SR_QueueElem>::next_of(e))
        out.Add("rnti=%03x ", e->rnti);
    out.Add("\nUL] ");
    for (SR_QueueElem* e = sched.ul_sr_q.first(); e; e = MwQueue<SR_QueueElem>::next_of(e))
        out.Add("rnti=%03x ", e->rnti);
    out.Add("\n==========================\n");
}

int GatewayMac::TimerMacHandler(MwMsgBlock* mblk) {
    mw_printf(" [%s][%d]\n", "TimerMacHandler", __LINE__);
    if (mblk)
        mblk->Release();
    return 0;
}

int GatewayMac::PhyMacHandler(MwMsgBlock* mblk) {
    if (!mblk)
        return -1;
    mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "PhyMacHandler Unknown Msg Type, type=%08x\n",
             mblk->GetMsgID());
    mblk->Release();
    return -1;
}

int GatewayMac::AppendScheduling(int sch_index, uint16_t rnti, int32_t size) {
    return sched.AppendScheduling(sch_index, rnti, size);
}

int GatewayMac::RemoveScheduling(int sch_index, uint16_t rnti) {
    return sched.RemoveScheduling(sch_index, rnti);
}

MacContext* GatewayMac::ChildrenOf(uint16_t rnti) {
    MacContext* relay = GetContext(rnti);
    return relay ? relay->FirstChild() : nullptr;
}

void GatewayMac::OnContextRelease(uint16_t rnti) {
    // The devices behind a relay lose their link with it: they leave the queues while the
    // relay's common part still counts them, and RRC hears that they are out of sync. The
    // list of children is only changed under the context mutex, which the caller holds until
    // the relay's context is gone (the lines are printed after it: mac_release_context).
    for (MacContext* c = ChildrenOf(rnti); c; c = c->NextChild()) {
        const uint16_t child = c->rnti;
        RemoveScheduling(MAC_SCH_DL, child);
        RemoveScheduling(MAC_SCH_UL, child);
        mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "%s] rnti=%03x behind released relay %03x\n",
                 "OnContextRelease", child, rnti);
        TxMacRrcReportInd(child, 0, Out_Of_Sync);
    }
    RemoveScheduling(MAC_SCH_DL, rnti);
    RemoveScheduling(MAC_SCH_UL, rnti);
    // The pool may hand the RNTI out at once: nothing the slots still hold for this device
    // may reach the next one.
    int retired = 0;
    for (auto& row : macTxRxBuff)
        for (MacTxRxBuff& b : row)
            retired += b.Retire(rnti);
    // Nor a CQI report the PHY still holds armed for it.
    for (auto& row : cqi_polled_)
        for (auto& polled : row)
            for (uint16_t& r : polled)
                if (r == rnti) {
                    r = 0;
                    retired++;
                }
    if (retired)
        mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "%s] rnti=%03x %d slot entries retired\n",
                 "OnContextRelease", rnti, retired);
}

uint32_t GatewayMac::RrcEquipment(uint16_t rnti) const {
    return m_ports.rrc_equipment ? m_ports.rrc_equipment(rnti) : 0;
}

// ---------------------------------------------------------------------------------------------
// The device-role indications of the PHY have no meaning for the gateway.
// ---------------------------------------------------------------------------------------------

void GatewayMac::RxRBCH_ind(uint8_t*) {}
void GatewayMac::Sync_ind(uint8_t*) {}
void GatewayMac::RxBCH_ind(uint8_t*) {}
void GatewayMac::RxCCH_ind(uint8_t*) {}
void GatewayMac::RSync_ind(uint8_t*) {}

// ---------------------------------------------------------------------------------------------
// What the shell commands reach.
// ---------------------------------------------------------------------------------------------

void GatewayMac::ShellPort::ShowMac(MacText& out) {
    mac_->Show(out);
}

uint32_t GatewayMac::ShellPort::GetEquipment(uint16_t rnti) {
    return mac_->RrcEquipment(rnti);
}

int GatewayMac::ShellPort::SendReportInd(uint16_t rnti, uint8_t link, uint8_t cause) {
    return mac_->TxMacRrcReportInd(rnti, link, cause);
}

void GatewayMac::ShellPort::SetPhyTimeline(int argc, char** argv) {
    qphy_set_timeline(argc, argv);
}

void GatewayMac::ShellPort::LockPhy() {
    g_qphy_mutex.Lock();
}

void GatewayMac::ShellPort::UnlockPhy() {
    g_qphy_mutex.UnLock();
}
