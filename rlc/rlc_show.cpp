// The RLC task's displays: the version banner, the status display, the build switches and the
// sizes of the types.
#include "mw_mutex.h"
#include "mw_print.h"
#include "mw_semaphore.h"
#include "mw_shell.h"
#include "mw_task.h"
#include "mw_timer.h"
#include "rlc.h"
#include "rlc_am.h"
#include "rlc_rnti_context.h"
#include "rlc_tm.h"
#include "rlc_um.h"

namespace {

// Printed with four digits, as 0077.
constexpr int kRlcBuildNumber = 77;
const char kRule[] = "=============================================================\n";

}  // namespace

// The date and time are those at which this source was compiled, so a build that does not
// recompile it keeps the earlier stamp. The number in brackets after the build number is fixed
// text.
void Rlc::show_version() {
    mw_mon_print("\n%s", kRule);
    mw_mon_print("\tGateway ");
    mw_mon_print(" DATE=%s[%s] Build=%04d(20200123)\n", __DATE__, __TIME__, kRlcBuildNumber);
    mw_mon_print("%s", kRule);
}

// Prints the task's counters, then its pools, then a summary of each context, and last the full
// display of the context matching rnti and link. Only the walk over the contexts runs under the
// two mutexes; the counters and pools are printed before either is taken.
void Rlc::show_info(uint16_t rnti, uint8_t link, uint8_t detail) {
    mw_printf("==========================\n");
    mw_printf(" rlc info\n");
    mw_printf("==========================\n");
    mw_printf("tl_rlc_bitmap   =0x%08x\n", tl_rlc_func_bitmap);
    // Only the low 32 bits of the address are shown, so on a 64-bit host this is a label and not a
    // usable pointer.
    mw_printf("m_rnti_q        =0x%08x\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(&m_rnti_q)));
    mw_printf("re_establish_cnt=%d\n", re_establish_cnt);
    mw_printf("release_cnt     =%d\nmax_pdu_ind_len =%d\n", release_cnt,
              static_cast<int>(max_pdu_ind_len.load()));
    m_iPoolRntiSrList->show_info("iRlcRntiSr");
    m_iPoolRlcLengList->show_info("iRlcLengList");
    m_ipool_amd_pdu_param->show_info("iamd_pdu_param");
    m_ipool_amd_retx_pdu->show_info("iamd_retx_pdu");
    m_ipool_am_retx_pdu_seg->show_info("iretx_pdu_seg");
    m_pool_tx_pdu_seg->show_info("tx_pdu_seg");
    m_pool_rx_pdu_seg->show_info("rx_pdu_seg");
    m_rx_pdu_chunk_pool->show_info("rx_pdu_chunk");

    // The RLC thread changes the entities under the PHY mutex: hold it while reading them.
    MwMutex* phy_mutex = m_ports.phy_mutex;
    // The PHY mutex comes from the task's ports and may be absent; the list is then guarded by its
    // own mutex alone.
    if (phy_mutex != nullptr)
        phy_mutex->Lock();
    // Taken second, in the same order as the RLC thread. The reverse order could leave the two
    // threads waiting for each other.
    mutex_rnti_q->Lock();
    const char* indent = "    ";
    mw_printf("%s size=%d\n", indent, static_cast<int>(m_rnti_q.size));
    // The match is only remembered during the walk, so its long display follows the complete list
    // of summaries.
    RlcRntiContext* found = nullptr;
    for (rlc_rnti_context_t* e = m_rnti_q.first(); e != nullptr;
         e = MwQueue<rlc_rnti_context_t>::next_of(e)) {
        RlcRntiContext* ctxt = e->rnti_ctxt;
        if (ctxt == nullptr)
            continue;
        ctxt->show_info__summary(4);
        // An rnti of 0 matches nothing, so it gives the summaries alone. If two entries matched,
        // the later one would be shown.
        if (rnti != 0 && ctxt->rnti == rnti && ctxt->link == link)
            found = ctxt;
    }
    // Must stay before the unlocks: found points into a context that is protected only while the
    // mutexes are held.
    if (found != nullptr)
        found->show_info(detail);
    mutex_rnti_q->UnLock();
    if (phy_mutex != nullptr)
        phy_mutex->UnLock();
}

// Every value is written out here and none is read from the macro it names, so a changed build
// switch shows up only after its line is edited too.
void Rlc::show_define() {
    mw_printf("\n");
    mw_printf("%s", kRule);
    mw_printf("\t TYPE                         = GATEWAY\n");
    mw_printf("\t DUPLEX_MODE                  = %s\n", "Full");
    mw_printf("\t _D_WITHOUT_GW_APP            = 0\n");
    mw_printf("\t _D_DEBUG_RLC_PRINT           = 1\n");
    mw_printf("\t _D_STAT_RLC_TBS              = 1\n");
    mw_printf("\t _D_STAT_RLC_TIMER            = 1\n");
    mw_printf("\t _D_RLC_MEMPOOL_DEBUG         = 1\n");
    mw_printf("\t _D_METER_FULL_CONTEXT_MODE   = 0\n");
    mw_printf("\t _SW_TIMER                    = 0\n");
    mw_printf("\t _D_MEM_ALLOC_FREE_MONITOR    = 1\n");
    static const char* const malloc_stats[] = {"APP", "DDC", "RRC", "PDCP",
                                               "RLC", "MAC", "PHY", "MW"};
    for (const char* name : malloc_stats) {
        char label[32];
        // The prefix has 15 characters and the longest name 4, so 19 and the terminator fit in the
        // 32 bytes. A longer name would be cut by snprintf, not written past the end.
        snprintf(label, sizeof(label), "_D_MALLOC_STAT_%s", name);
        // Padding to 29 columns puts the equals sign under those of the fixed lines:
        // "_D_MALLOC_STAT_PDCP" gets 10 blanks.
        mw_printf("\t %-29s= %d\n", label, 1);
    }
    mw_printf("\t MAX_RLC_UM_SDU_NUM           = %d\n", 30);
    mw_printf("\t _D_MEM_ALLOC_FREE_MONITOR    = 0\n");
    mw_printf("\t EN_COMPACT                   = 0\n");
    mw_printf("\t PA_AUTO_ON_OFF               = %d\n", 0);
    mw_printf("\t _USE_AMI_BASE_BOARD          = undef\n");
    mw_printf("\t _D_SPS_MODE                  = %d\n", 2);
    mw_printf("\t SPS_OPTION__RETAIN_SPS_INCASE_FAIL= %d\n", 0);
    mw_printf("\t _SR_CQI_RESOURCE_TIME_ALIGN  = %d\n", 1);
    mw_printf("\t _D_MON_DATA_TYPE             = FILE\n");
    mw_printf("\t _TOLMEX_METER_APP            = %d\n", 1);
    mw_printf("\t _TOLMEX_MON_APP              = %d\n", 1);
    mw_printf("\t MAX_VOREL_DATA_REQ_LEN       = %d\n", 2048);
    mw_printf("\t _USE_RLC_AM_PDU_BUFF__MALLOC = %d\n", 1);
    mw_printf("\t MAX_RLC_AM_SN                = %d\n", 64);
    mw_printf("\t _USE_GW_MODULE               = DM\n");
    mw_printf("%s", kRule);
}

// Prints sizes from two sources: sizeof for the types this source includes, and the type_size
// table of the diagnostic data for those of other layers. The table lets the RLC show those sizes
// without including their headers; its numbers are printed as found, with no check here that an
// entry was filled in.
void Rlc::show_sizeof() {
    const uint32_t* ft = m_diag.type_size;
    // Both helpers convert to int because %d reads an int from the variable arguments, while
    // sizeof gives a size_t, which is wider on 64-bit hosts.
    auto size = [](size_t n) { return static_cast<int>(n); };
    auto other = [ft](RlcForeignType t) { return static_cast<int>(ft[t]); };
    mw_printf("\n");
    mw_printf("%s", kRule);
    mw_printf("char=%d\n", size(sizeof(char)));
    mw_printf("short int=%d\n", size(sizeof(short int)));
    mw_printf("int=%d\n", size(sizeof(int)));
    mw_printf("long int=%d\n", size(sizeof(long int)));
    mw_printf("%s", kRule);
    mw_printf("RrcContext    =%d\n", other(rlc_ft_RrcContext));
    mw_printf("RlcRntiContext=%d\n", size(sizeof(RlcRntiContext)));
    mw_printf("RlcEntity     =%d\n", size(sizeof(RlcEntity)));
    mw_printf("RlcTm         =%d\n", size(sizeof(RlcTm)));
    mw_printf("RlcAm         =%d\n", size(sizeof(RlcAm)));
    mw_printf("RlcUm         =%d\n", size(sizeof(RlcUm)));
    mw_printf("%s", kRule);
    mw_printf("CMeterApp     =%d\n", other(rlc_ft_CMeterApp));
    mw_printf("CMonApp       =%d\n", other(rlc_ft_CMonApp));
    mw_printf("Ddc           =%d\n", other(rlc_ft_Ddc));
    mw_printf("Rrc           =%d\n", other(rlc_ft_Rrc));
    mw_printf("DeviceRrc     =%d\n", other(rlc_ft_DeviceRrc));
    mw_printf("Pdcp          =%d\n", other(rlc_ft_Pdcp));
    mw_printf("Rlc           =%d\n", size(sizeof(Rlc)));
    mw_printf("Mac           =%d\n", other(rlc_ft_Mac));
    mw_printf("DeviceMac     =%d\n", other(rlc_ft_DeviceMac));
    mw_printf("Phy           =%d\n", other(rlc_ft_Phy));
    mw_printf("MwTimer       =%d\n", size(sizeof(MwTimer)));
    mw_printf("MwShell       =%d\n", size(sizeof(MwShell)));
    mw_printf("%s", kRule);
    mw_printf("MwSemaphore           =%d\n", size(sizeof(MwSemaphore)));
    mw_printf("MwMutex               =%d\n", size(sizeof(MwMutex)));
    mw_printf("MwTask                =%d\n", size(sizeof(MwTask)));
    // Pairs each line's format with its index into type_size. The format is handed to mw_printf as
    // it stands, so each one needs exactly one %d and no other conversion.
    static const struct {
        const char* format;
        RlcForeignType type;
    } messages[] = {
        {"RadioResourceConfigDedicated =%d\n", rlc_ft_RadioResourceConfigDedicated},
        {"RrcMasterInformationBlock    =%d\n", rlc_ft_RrcMasterInformationBlock},
        {"RrcConnectionReq(m5)         =%d\n", rlc_ft_RrcConnectionReq},
        {"RrcReleaseRequest            =%d\n", rlc_ft_RrcReleaseRequest},
        {"MeterDeregisterComplete      =%d\n", rlc_ft_MeterDeregisterComplete},
        {"RrcReestablsihmentComplete   =%d\n", rlc_ft_RrcReestablsihmentComplete},
        {"MeterRegisterReject          =%d\n", rlc_ft_MeterRegisterReject},
        {"MeterDeregisterCommand       =%d\n", rlc_ft_MeterDeregisterCommand},
        {"RrcSpsResultInformation      = %d\n", rlc_ft_RrcSpsResultInformation},
        {"RrcConnectionRelease         = %d\n", rlc_ft_RrcConnectionRelease},
        {"RrcConnectionConfiguration   =%d\n", rlc_ft_RrcConnectionConfiguration},
        {"RrcConnectionConfigurationComplete =%d\n", rlc_ft_RrcConnectionConfigurationComplete},
        {"MeterRegisterRequest         =%d\n", rlc_ft_MeterRegisterRequest},
        {"MeterRegisterResponse        =%d\n", rlc_ft_MeterRegisterResponse},
        {"MeterDeregisterRequest       =%d\n", rlc_ft_MeterDeregisterRequest},
        {"PowerMeterInfo        =%d\n", rlc_ft_PowerMeterInfo},
        {"LinkRscInfo           =%d\n", rlc_ft_LinkRscInfo},
        {"ResourceBlockInfo     =%d\n", rlc_ft_ResourceBlockInfo},
    };
    // Prints in table order. A further message type needs a row above and an entry in type_size
    // under the same index.
    for (const auto& m : messages)
        mw_printf(m.format, other(m.type));
    mw_printf("%s", kRule);
}
