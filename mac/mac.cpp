/*
 * Runs the MAC task's message loop and holds the common helpers for device contexts, answers to
 * RRC and RLC, queries and shell commands. Service takes a message from the queue, locks the PHY
 * mutex and lets ProcessMblk pass it to the handler of its source. Answers either reuse the
 * request's block through FillAnswer or get a new one through NewAnswer, and Send then hands the
 * block on or releases it. Two mutexes matter: the PHY mutex guards message handling, renumbering
 * and status, while the context mutex guards the making, release and channel report of contexts.
 */
#include "mac.h"

#include <string.h>

#include "mac_context_assign.h"
#include "mac_print.h"
#include "mac_queries.h"
#include "mac_shell.h"
#include "mac_tb_size.h"
#include "mw_block_pool.h"
#include "mw_debug.h"
#include "mw_print.h"
#include "mw_print_defer.h"
#include "phy_global.h"
#include "phy_mutex.h"

// Stays null until something stores an object through the address that Instance() returns.
Mac* Mac::_instance = nullptr;

namespace {

// Sources of a message id (its top nibble).
enum : uint16_t {
    SRC_PHY = 0,
    SRC_RLC = 2,
    SRC_RRC = 4,
    SRC_TIMER = 6,
};

// The size of a new block's buffer.
constexpr int32_t MAC_NEW_BLOCK_SIZE = 32;

}  // namespace

// Gives the address of the pointer, not the object, so the same call serves to install the
// instance and to read it. A reader must allow for null, as GetSpsTBSize does.
Mac** Mac::Instance() {
    return &_instance;
}

Mac::Mac() : MwTask(MW_STYLE_QUEUE) {}

Mac::~Mac() {}

// Sets up the MAC's print masks and registers the base commands; it takes no lock and always
// reports success.
int Mac::Create() {
    MwPrintMask::EnableBlk(
        MAC_PRINT_BLK, MW_MASK_ERR | MW_MASK_ABN | MW_MASK_SGN | MW_MASK_PRI | MW_MASK_TMR, "MAC");
    MwPrintMask::InitUserMaskStr(
        MAC_PRINT_BLK, "MAC", MW_MASK_ERR | MW_MASK_ABN | MW_MASK_SGN | MW_MASK_PRI | MW_MASK_TMR,
        MW_USER_MASK_NUM, mac_user_mask_names);
    MwPrintMask::SetBlkMask(MAC_PRINT_BLK, 1);
    for (const MacCommandInfo& c : mac_base_commands) {
        RegisterCommand(c.id, c.command, c.comment);
    }
    return 0;
}

// Handles one message per call, and returns -1 with nothing locked when the queue gives none. The
// message is taken before the lock, so the PHY mutex is not held while the queue is read.
int Mac::Service() {
    MwMsgBlock* mblk = nullptr;
    if (Getq(mblk) < 0 || !mblk)
        return -1;
    // The PHY step waits on this mutex: what the handlers print while it is held goes out after
    // it is let go.
    MwPrintDefer defer;
    // Declared after the print deferral on purpose: locals are destroyed in reverse order, so the
    // mutex is let go first and the held lines are printed afterwards.
    MwLockGuard lock(g_qphy_mutex);
    ProcessMblk(mblk);
    return 0;
}

// Passes the block on to one handler, which then has charge of it. The result is 0 in every case,
// so a caller cannot learn from it whether the message was understood.
int Mac::ProcessMblk(MwMsgBlock* mblk) {
    if (!mblk)
        return 0;
    switch (mblk->GetSourceID()) {
        case SRC_PHY:
            PhyMacHandler(mblk);
            break;
        case SRC_RLC:
            RlcMacHandler(mblk);
            break;
        case SRC_RRC:
            RrcMacHandler(mblk);
            break;
        case SRC_TIMER:
            TimerMacHandler(mblk);
            break;
        default:
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "MAC Service Unknown src=%08x\n",
                     mblk->GetMsgID());
            // No handler takes a block of unknown source, so it has to be released here or it
            // would be lost to the pool.
            mblk->Release();
            break;
    }
    return 0;
}

// Handles a message at once in the caller's thread. Unlike Service it neither takes the PHY mutex
// nor defers printing, so both are left to the caller.
int Mac::Func(MwMsgBlock* mblk) {
    return ProcessMblk(mblk);
}

// ---------------------------------------------------------------------------------------------
// Device contexts.
// ---------------------------------------------------------------------------------------------

MacContext* Mac::GetContext(uint16_t rnti) {
    // Null before a pool is set as well as for a number it does not find, so callers need only one
    // check.
    return contextPool ? contextPool->Get(rnti) : nullptr;
}

MacContext* Mac::GetContext() {
    return contextPool ? contextPool->Head() : nullptr;
}

// The context mutex is handed on to mac_assign_context and not locked here. Without a pool the
// result is null.
MacContext* Mac::AssignContext(uint8_t context_type, uint16_t rnti, uint16_t delegate_rnti) {
    if (!contextPool)
        return nullptr;
    return mac_assign_context(*contextPool, context_mutex, context_type, rnti, delegate_rnti);
}

// Without a pool, releasing rnti 0 still counts as done, while any other number gives -1.
int Mac::ReleaseContext(uint16_t rnti) {
    if (!contextPool)
        return rnti == 0 ? 0 : -1;
    // The devices behind it are told and the context released in one hold of the context
    // mutex, under which RRC's thread makes a device behind a relay: none joins in between, to
    // be left with no common part and never told.
    return mac_release_context(
        *contextPool, context_mutex, rnti,
        [](void* mac, uint16_t r) { static_cast<Mac*>(mac)->OnContextRelease(r); }, this);
}

// Only the number is read from the context and the release then goes by that number, so the
// pointer must still be valid on entry and should not be used afterwards.
int Mac::ReleaseContext(MacContext* context) {
    return context ? ReleaseContext(context->rnti) : -1;
}

// Renumbers a context in place under the PHY mutex, so no message handled by Service sees it half
// changed. An unknown temporary number is only logged, and null is returned.
MacContext* Mac::UpdateNewRNTI(uint16_t temp_crnti, uint16_t rnti) {
    MwPrintDefer defer;
    MwLockGuard lock(g_qphy_mutex);
    MacContext* ctx = GetContext(temp_crnti);
    if (ctx) {
        // The context carries the new number from here on, and the temporary one is kept beside it
        // in temp_crnti.
        ctx->rnti = rnti;
        ctx->temp_crnti = temp_crnti;
        mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "Update! rnti[%03x T=%03x] ctxt=%08x\n", rnti,
                 temp_crnti, static_cast<unsigned>(reinterpret_cast<uintptr_t>(ctx)));
    } else {
        mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "* Update rnti[%03x T=%03x]\n", rnti, temp_crnti);
    }
    return ctx;
}

// ---------------------------------------------------------------------------------------------
// Blocks and sending.
// ---------------------------------------------------------------------------------------------

int Mac::Fail(const char* where, int line) {
    // Returns -1 so that a caller can log the error and fail in one statement.
    MwDebug::Instance()->ErrorInsert(where, line, nullptr);
    return -1;
}

// Gives a block with a zeroed parameter area of the wanted size and the message id set. The caller
// owns the block until it passes it to Send. On failure the result is null, nothing is left
// allocated and *param is not written.
MwMsgBlock* Mac::NewBlock(uint16_t msg_id, int32_t size, void** param, const char* where) {
    MwMsgBlock* mblk =
        MwMsgBlockPool::Instance()->Assign(where, __LINE__, MDB_ALLOC, MAC_NEW_BLOCK_SIZE, true);
    if (!mblk) {
        // The two failures here log different line numbers, which tells an empty block pool from a
        // missing parameter area.
        Fail(where, __LINE__);
        return nullptr;
    }
    void* p = ReplaceParam(mblk, size);
    if (!p) {
        // The block is of no use without its parameter, and the caller gets only null, so it must
        // be released here.
        mblk->Release();
        Fail(where, __LINE__);
        return nullptr;
    }
    mblk->SetMsgID(msg_id);
    *param = p;
    return mblk;
}

void* Mac::ReplaceParam(MwMsgBlock* mblk, int32_t size) {
    // From the block pool's parameter areas: the slot work takes one for every grant,
    // transmission and ARQ answer, and must not go to the heap for it.
    void* p = mblk->AllocPooledParam(size, __func__, __LINE__);
    // Zeroed so that a field the caller does not set goes out as 0 and not as what the pooled area
    // held before.
    if (p)
        memset(p, 0, static_cast<size_t>(size));
    return p;
}

// Takes over the block whatever happens: it is queued, or released when there is no task or the
// queue refuses it. Callers must not touch or release it afterwards, even when the result is -1.
int Mac::Send(MwTask* task, MwMsgBlock* mblk, const char* where) {
    if (!task || task->Put(mblk) < 0) {
        mblk->Release();
        return Fail(where, __LINE__);
    }
    return 0;
}

// Turns a request's own block into its answer, so no second block is needed. T must have the
// fields rnti, link and result. When null is returned a block that was passed in has already been
// released, so the senders below simply return -1.
template <typename T>
T* Mac::FillAnswer(MwMsgBlock* mblk, uint16_t msg_id, uint16_t rnti, uint8_t link, uint8_t result,
                   const char* where) {
    if (!mblk) {
        Fail(where, __LINE__);
        return nullptr;
    }
    T* rsp = static_cast<T*>(ReplaceParam(mblk, sizeof(T)));
    if (!rsp) {
        mblk->Release();
        Fail(where, __LINE__);
        return nullptr;
    }
    rsp->rnti = rnti;
    rsp->link = link;
    rsp->result = result;
    mblk->SetMsgID(msg_id);
    return rsp;
}

// Used where the sender is given no request block to reuse. The fields are filled through rsp,
// which points into the returned block, and the caller passes that block to Send.
template <typename T>
MwMsgBlock* Mac::NewAnswer(uint16_t msg_id, uint16_t rnti, uint8_t link, uint8_t result,
                           const char* where) {
    T* rsp = nullptr;
    MwMsgBlock* mblk = NewBlock(msg_id, sizeof(T), reinterpret_cast<void**>(&rsp), where);
    if (!mblk)
        return nullptr;
    rsp->rnti = rnti;
    rsp->link = link;
    rsp->result = result;
    return mblk;
}

// Consumes msgBlock on every path, in FillAnswer or in Send, so the caller must be done with the
// request before calling. This holds as well for the release, common and link configuration
// answers below.
int Mac::TxMacRrcDedicatedConfigRsp(MwMsgBlock* msgBlock, uint16_t rnti, uint8_t link,
                                    uint8_t result) {
    if (!FillAnswer<mac_rrc_dedicated_config_rsp_t>(msgBlock, MAC_RRC_DEDICATED_CONFIG_RSP, rnti,
                                                    link, result, __func__))
        return -1;
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI,
             "-> MAC_RRC_DEDICATED_CONFIG_RSP result=%03x rnti=%03x link=%d\n", result, rnti, link);
    return Send(m_ports.rrc_task, msgBlock, __func__);
}

int Mac::TxMacRrcReleaseRsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result) {
    if (!FillAnswer<mac_rrc_release_rsp_t>(mblk, MAC_RRC_RELEASE_RSP, rnti, link, result, __func__))
        return -1;
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI, "-> MAC_RRC_RELEASE_RSP Rnti=%03x\n", rnti);
    return Send(m_ports.rrc_task, mblk, __func__);
}

int Mac::TxMacRrcCommonConfigRsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result) {
    if (!FillAnswer<mac_rrc_common_config_rsp_t>(mblk, MAC_RRC_COMMON_CONFIG_RSP, rnti, link,
                                                 result, __func__))
        return -1;
    return Send(m_ports.rrc_task, mblk, __func__);
}

int Mac::TxMacRrcLinkConfigRsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result) {
    if (!FillAnswer<mac_rrc_link_config_rsp_t>(mblk, MAC_RRC_LINK_CONFIG_RSP, rnti, link, result,
                                               __func__))
        return -1;
    return Send(m_ports.rrc_task, mblk, __func__);
}

// Takes no request block, so a failure here loses only the answer; the same goes for the resume
// answer.
int Mac::TxMacRrcSuspendRsp(uint16_t rnti, uint8_t link, uint8_t result) {
    MwMsgBlock* mblk =
        NewAnswer<mac_rrc_suspend_rsp_t>(MAC_RRC_SUSPEND_RSP, rnti, link, result, __func__);
    if (!mblk)
        return -1;
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI | MAC_MASK_RES,
             "-> MAC_RRC_SUSPEND_RSP rnti=%03x,result=%d\n", rnti, result);
    return Send(m_ports.rrc_task, mblk, __func__);
}

int Mac::TxMacRrcResumeRsp(uint16_t rnti, uint8_t link, uint8_t result) {
    MwMsgBlock* mblk =
        NewAnswer<mac_rrc_resume_rsp_t>(MAC_RRC_RESUME_RSP, rnti, link, result, __func__);
    if (!mblk)
        return -1;
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI | MAC_MASK_RES,
             "-> MAC_RRC_RESUME_RSP Rnti=%03x link=%d result=%d\n", rnti, link, result);
    return Send(m_ports.rrc_task, mblk, __func__);
}

// An indication sent without a request, carrying a cause in place of a result.
int Mac::TxMacRrcReportInd(uint16_t rnti, uint8_t link, uint8_t cause) {
    mac_rrc_report_ind_t* ind = nullptr;
    MwMsgBlock* mblk =
        NewBlock(MAC_RRC_REPORT_IND, sizeof(*ind), reinterpret_cast<void**>(&ind), __func__);
    if (!mblk)
        return -1;
    ind->rnti = rnti;
    ind->link = link;
    ind->cause = cause;
    // Only the printed text is chosen here: any cause other than the three tested shows as
    // CqiOver, while the message carries the number unchanged.
    const char* text = cause == In_Sync       ? "InSync"
                       : cause == Out_Of_Sync ? "OutOfSync"
                       : cause == Sr_Failure  ? "SrFail"
                                              : "CqiOver";
    mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "-> MAC_RRC_REPORT_IND Rnti=%03x, cause=%s\n", rnti, text);
    return Send(m_ports.rrc_task, mblk, __func__);
}

int Mac::TxMacRrcFrameInd(uint16_t hf, uint16_t frame, uint16_t subframe) {
    mac_rrc_frame_info_ind_t* ind = nullptr;
    MwMsgBlock* mblk =
        NewBlock(MAC_RRC_FRAME_INFO_IND, sizeof(*ind), reinterpret_cast<void**>(&ind), __func__);
    if (!mblk)
        return -1;
    ind->hf = hf;
    ind->frame = frame;
    ind->subframe = subframe;
    mw_print(MAC_PRINT_BLK, MW_MASK_ESS, "-> FRAME_INFO %d.%d.%d\n", hf, frame, subframe);
    return Send(m_ports.rrc_task, mblk, __func__);
}

// Goes to the RLC task, unlike the other senders here, which all address RRC.
int Mac::TxMacRlcArqResult(uint16_t rnti, uint8_t link, uint8_t result) {
    MwMsgBlock* mblk =
        NewAnswer<mac_rlc_arq_result_t>(MAC_RLC_ARQ_RESULT, rnti, link, result, __func__);
    if (!mblk)
        return -1;
    mw_print(MAC_PRINT_BLK, MW_MASK_PRI, "-> MAC_RLC_ARQ_RESULT rnti=%03x link=%d res=%s\n", rnti,
             link, result == mac_rlc_result_success ? "succ" : "fail");
    return Send(m_ports.rlc_task, mblk, __func__);
}

// ---------------------------------------------------------------------------------------------
// Queries.
// ---------------------------------------------------------------------------------------------

void Mac::GetRrcMacChannelReport(rrc_mac_channel_report_req_t* req,
                                 mac_rrc_channel_report_rsp_t* rsp) {
    // With a null argument or no pool the answer is left untouched, so the caller should set it up
    // beforehand.
    if (!req || !rsp || !contextPool)
        return;
    // RRC's thread: the MAC and PHY threads release contexts under the context mutex, and the
    // fields read are published whole without it (MacCommonContext). The answer is copied under
    // the mutex and its line printed after it, so that a slow console never holds the PHY
    // thread's random access behind RRC.
    {
        MwLockGuard lock(context_mutex);
        mac_channel_report(*contextPool, req, rsp);
    }
    mac_channel_report_print(req, rsp);
}

// Unlike the channel report this holds the PHY mutex, so the status is gathered between messages
// and not in the middle of one. With a null argument or no pool the answer stays as it was.
void Mac::GetMacStatus(ddc_mac_status_req_t* req, mac_ddc_status_rsp_t* rsp) {
    if (!req || !rsp || !contextPool)
        return;
    MwLockGuard lock(g_qphy_mutex);
    mac_status(*contextPool, req, rsp, phy_global().g_qphy_nos0);
}

int32_t Mac::GetTBSizeByte(int size_car, int size_rb, int mcs) {
    return mac_tb_size_byte(size_car, size_rb, mcs, m_config.size_pre);
}

int32_t Mac::GetTBSizeByte(int size_car, int size_rb, int m, int c) {
    return mac_tb_size_byte(size_car, size_rb, m, c, m_config.size_pre);
}

// Reads the configuration through the installed instance and not through this object, and falls
// back to MAC_DEFAULT_SIZE_PRE while none is installed. The size is for one carrier.
int32_t Mac::GetSpsTBSize(int size_rb, int mcs) {
    Mac* mac = *Instance();
    const int size_pre = mac ? mac->m_config.size_pre : MAC_DEFAULT_SIZE_PRE;
    return mac_tb_size_byte(1, size_rb, mcs, size_pre);
}

int Mac::GetMCS(int snr) {
    return mac_get_mcs(snr);
}

int32_t Mac::GetRelayDLCCH_TBSizeByte() {
    return MAC_RELAY_DLCCH_TB_SIZE_BYTE;
}

// Hands the shell functions pointers to this object's live members, so a change made by a command
// takes effect at once; the error rate is one example. The result must not outlive the object, and
// it is built anew for each command so that it has the current pool.
MacShellEnv Mac::ShellEnv() {
    MacShellEnv env{};
    env.pool = contextPool;
    env.params = &link_params;
    env.mac_pdu_error_rate = &mac_pdu_error_rate;
    env.context_mutex = &context_mutex;
    return env;
}

// A positive argc with a null argv is turned away with 0, while argc 0 needs no argv. The channel
// report and the clear go through their own members and all other ids go to mac_on_command.
int Mac::OnCommand(int commandId, int argc, char** argv) {
    if (argc < 0 || (argc > 0 && !argv))
        return 0;
    if (commandId == MAC_CMD_CH_RPT)
        return OnCommand_ChannelReport(argc, argv);
    if (commandId == MAC_CMD_MAC_CLEAR)
        return OnCommand_MacClear(argc, argv);
    MacShellEnv env = ShellEnv();
    return mac_on_command(env, commandId, argc, argv);
}

// The argument check is repeated so that it also holds for a call that does not come through
// OnCommand.
int Mac::OnCommand_ChannelReport(int argc, char** argv) {
    if (argc < 0 || (argc > 0 && !argv))
        return 0;
    MacShellEnv env = ShellEnv();
    return mac_command_channel_report(env, argc, argv);
}

int Mac::OnCommand_MacClear(int argc, char** argv) {
    if (argc < 0 || (argc > 0 && !argv))
        return 0;
    MacShellEnv env = ShellEnv();
    return mac_command_mac_clear(env, argc, argv);
}
