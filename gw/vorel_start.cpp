#include "vorel_start.h"

#include <stdio.h>

#include <string>

#include "gateway_system_db.h"
#include "gw_board.h"
#include "gw_commands.h"
#include "gw_config_files.h"
#include "gw_exit.h"
#include "gw_layers.h"
#include "gw_modem.h"
#include "gw_stop_signals.h"
#include "mw_conf_line.h"
#include "mw_hooks.h"
#include "mw_init.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "mw_timer.h"
#include "vorel_event_timer.h"
#include "vorel_flash.h"
#include "vorel_system_init.h"

#include "phy_mutex.h"
#include "radio_time.h"

#include "ddc_text.h"
#include "ddc_timer.h"

int g_is_background = 0;
uint8_t is_vorel_main = 0;
uint8_t g_service_type = 0;

namespace {

// How long start-up waits for DDC's sockets to be bound (the threads bind them at once; the
// sanitizer builds are slow).
constexpr int kLinkOpenWaitMs = 10000;

GatewayRrc* gateway_rrc() {
    return static_cast<GatewayRrc*>(*GatewayRrc::Instance());
}

// The log lines' time field: formatted into the printing thread's own buffer, as any thread
// may print while another does.
const char* phy_time_text(char* buf, size_t size) {
    RealPhy::GetTime(buf, size);
    return buf;
}

// The radio time the middleware's debug records carry.
uint32_t pack_radio_time() {
    return GetPackTimeInfo(0);
}
void unpack_radio_time(uint32_t packed, MwUnpackTime* out) {
    unpack_time_info_t t;
    GetUnPackTimeInfo(packed, &t);
    out->hour = t.hour;
    out->hyperframe = t.hf;
    out->frame = t.frame;
    out->subframe = t.subframe;
    out->slot = t.slot;
    out->interval = t.sel_int;
}

DdcTimer* ddc_timer() {
    Ddc* ddc = Ddc::Instance();
    return ddc != nullptr ? ddc->m_timerInterface : nullptr;
}

// What the RLC's console commands reach outside the RLC.
RlcDiagPorts rlc_diag_ports() {
    RlcDiagPorts diag;
    diag.tl_blk_bitmap = [] {
        DdcTimer* t = ddc_timer();
        return t != nullptr ? static_cast<uint32_t>(t->tl_blk_bitmap) : 0u;
    };
    diag.set_tl_blk_bitmap = [](uint32_t bitmap) {
        if (DdcTimer* t = ddc_timer())
            t->tl_blk_bitmap = bitmap;
    };
    diag.tl_stat_period = [] {
        DdcTimer* t = ddc_timer();
        return t != nullptr ? static_cast<int>(t->tl_stat_period) : 1;
    };
    diag.start_time_line_stat = [](int period) {
        if (DdcTimer* t = ddc_timer())
            t->start_time_line_stat(static_cast<uint32_t>(period));
    };
    diag.type_size[rlc_ft_Ddc] = sizeof(Ddc);
    diag.bps_to_unit = cvt_bps_to_unit;
    diag.factory_reset = VorelResetFactoryFlash;
    diag.type_size[rlc_ft_Pdcp] = sizeof(Pdcp);
    diag.type_size[rlc_ft_Mac] = sizeof(GatewayMac);
    diag.type_size[rlc_ft_Rrc] = sizeof(GatewayRrc);
    return diag;
}

// The RLC reaches its neighbours through its ports: wire them, then start it.
void start_rlc_task() {
    Rlc* rlc = *Rlc::Instance();
    RlcPorts ports = rlc->ports();
    ports.phy_mutex = &g_qphy_mutex;
    ports.sample_time = GetPackSampleTime;
    ports.pdcp_task = Pdcp::Instance();
    ports.mac_task = *GatewayMac::Instance();
    ports.rrc_task = *GatewayRrc::Instance();
    rlc->SetPorts(ports);
    rlc->SetDiagPorts(rlc_diag_ports());
    rlc->Create();
}

// PDCP reaches its neighbours through its ports: wire them, then start it. PDCP counts in the
// time line's record of DDC's timer and takes its column groups from there.
void start_pdcp_task() {
    Pdcp* pdcp = Pdcp::Instance();
    PdcpPorts ports = pdcp->ports();
    ports.rlc_task = *Rlc::Instance();
    ports.rrc_task = *GatewayRrc::Instance();
    ports.ddc_task = Ddc::Instance();
    ports.tl_stat = &Ddc::Instance()->m_timerInterface->tl_stat_pdcp;
    ports.tl_func_bitmap = &Ddc::Instance()->m_timerInterface->tl_pdcp_func_bitmap;
    pdcp->SetPorts(ports);
    pdcp->Create();
}

// RLC builds each downlink MAC PDU straight into the MAC's transmit block (PHY thread).
int16_t mac_get_mac_pdu(mac_rlc_get_mpdu_req_t* req, uint8_t* buff, uint16_t buff_len,
                        uint32_t* remained_lcg_leng) {
    Rlc* rlc = *Rlc::Instance();
    return rlc ? rlc->GetMacPDU(req, buff, buff_len, remained_lcg_leng) : -1;
}
// Each received uplink PDU is copied and queued to the RLC task (PHY thread).
int mac_rlc_pdu_ind(uint8_t lc_type, uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t* pdu,
                    uint16_t len) {
    Rlc* rlc = *Rlc::Instance();
    return rlc ? rlc->snd_mac_rlc_pdu_ind(lc_type, rnti, link, lc_id, pdu, len) : -1;
}
// RRC encodes the master information block the PHY broadcasts (PHY thread).
int mac_get_mib(uint8_t busy, uint8_t* buffer) {
    return gateway_rrc()->GetMIB(busy, buffer, MAC_BCH_DATA_SIZE);
}
// The equipment identity RRC holds for a device, for the MAC's logs.
uint32_t mac_rrc_equipment(uint16_t rnti) {
    return gateway_rrc()->GetRrcContextEquipment(rnti);
}
// Whether RRC still has a context of a C-RNTI: the MAC hands it out again only once it has not
// (PHY and RRC threads).
bool mac_rrc_holds(uint16_t rnti) {
    return gateway_rrc()->IsPresentRrcContext(rnti);
}
// RRC answers a device's re-establishment request before the MAC goes on (PHY thread).
void mac_rrc_reestablish_ind(MwMsgBlock* mblk) {
    gateway_rrc()->rcv_mac_rrc_reestablish_ind(mblk);
}

// The MAC polls the CQI and SR records and asks the SPS slots of the RRC's resource map (PHY
// thread, PHY mutex held).
CqiResource* mac_search_start_cqi_resource(int frame, int subframe, int slot) {
    return gateway_rrc()->resource_map().SearchStartCqiResource(frame, subframe, slot);
}
SrResource* mac_search_start_sr_resource(int subframe, int slot) {
    return gateway_rrc()->resource_map().SearchStartSrResource(subframe, slot);
}
void mac_get_sps_resource(mac_rrc_get_sps_resource_req_t* request,
                          rrc_mac_get_sps_resource_rsp_t* answer) {
    gateway_rrc()->GetSpsResource(request, answer);
}

// The MAC reaches the layers above through its ports: wire them, then start it.
void start_mac_task() {
    Mac* mac = *GatewayMac::Instance();
    MacPorts ports = mac->ports();
    vorel_mac_ports(&ports);
    mac->SetPorts(ports);
    mac->Create();
}

int ddc_rf_band() {
    return gatewaySystemDB.m_rf_band;
}

void pdcp_time_line(int type, char* buf, int* total_len) {
    Pdcp::Instance()->print_time_line(type, buf, total_len);
}

// RRC's columns over the record and the groups DDC's timer keeps for it.
void rrc_time_line(int type, char* buf, int* total_len) {
    const DdcTimer* timer = Ddc::Instance()->m_timerInterface;
    GatewayRrc::print_time_line(timer->tl_stat_rrc, timer->tl_rrc_func_bitmap, type, buf,
                                total_len);
}

// The columns of the time-line report of every layer, and the frame of its rows.
void wire_time_line(DdcTimer* timer) {
    DdcTimeLinePorts ports = timer->time_line_ports();
    ports.pdcp_print = pdcp_time_line;
    ports.rrc_print = rrc_time_line;
    ports.rrc_frame = [](int* hfn, int* frame) {
        const GatewayRrc* rrc = gateway_rrc();
        *hfn = rrc->m_hfn;
        *frame = rrc->m_frame;
    };
    ports.mac_time_line = [](int row, char* buf, int room) {
        Mac* mac = *Mac::Instance();
        return mac != nullptr ? mac->GetTimeLine(row, buf, room) : 0;
    };
    ports.rlc_print = [](int type, char* buf, int* total_len) {
        if (Rlc* rlc = *Rlc::Instance())
            rlc->print_time_line(type, buf, total_len);
    };
    ports.rlc_init = [] {
        if (Rlc* rlc = *Rlc::Instance())
            rlc->init_time_line_stat_info_rlc();
    };
    timer->SetTimeLinePorts(ports);
}

void ddc_mac_status(ddc_mac_status_req_t* req, mac_ddc_status_rsp_t* rsp) {
    (*GatewayMac::Instance())->GetMacStatus(req, rsp);
}

// DDC reaches PDCP and RRC through its ports: wire them, then start it.
void start_ddc_task() {
    Ddc* ddc = Ddc::Instance();
    DdcPorts ports = ddc->ports();
    ports.phy_mutex = &g_qphy_mutex;
    ports.modem_init = gw_modem_reinit;
    ports.rf_band = ddc_rf_band;
    ports.mac_status = ddc_mac_status;
    ports.pdcp_task = Pdcp::Instance();
    ports.rrc_task = *GatewayRrc::Instance();
    ddc->SetPorts(ports);
    wire_time_line(ddc->m_timerInterface);
    ddc->Create();
}

// The MAC takes the RRC's re-establishment answer on the caller's thread.
int rrc_mac_func(MwMsgBlock* mblk) {
    return (*GatewayMac::Instance())->Func(mblk);
}
// The MAC's measurements of a device, for its connection configuration (gw_rrc thread).
void rrc_mac_channel_report(rrc_mac_channel_report_req_t* req, mac_rrc_channel_report_rsp_t* rsp) {
    (*GatewayMac::Instance())->GetRrcMacChannelReport(req, rsp);
}
// A MAC context behind a relay for a relayed device's connection request (gw_rrc thread).
int rrc_mac_assign_context(uint8_t type, uint16_t rnti, uint16_t delegate_rnti) {
    MacContext* ctxt = (*GatewayMac::Instance())->AssignContext(type, rnti, delegate_rnti);
    return ctxt != nullptr ? ctxt->rnti : -1;
}

// The RRC reaches its neighbours through its ports: wire them, then start it.
void start_rrc_task() {
    GatewayRrc* rrc = gateway_rrc();
    RrcPorts ports = rrc->ports();
    vorel_rrc_ports(&ports);
    rrc->SetPorts(ports);
    rrc->Create();
}

}  // namespace

void vorel_mac_ports(MacPorts* ports) {
    ports->rlc_task = *Rlc::Instance();
    ports->get_mac_pdu = mac_get_mac_pdu;
    ports->rlc_pdu_ind = mac_rlc_pdu_ind;
    ports->rrc_task = *GatewayRrc::Instance();
    ports->get_mib = mac_get_mib;
    ports->rrc_equipment = mac_rrc_equipment;
    ports->rrc_holds = mac_rrc_holds;
    ports->reestablish_ind = mac_rrc_reestablish_ind;
    ports->search_start_cqi_resource = mac_search_start_cqi_resource;
    ports->search_start_sr_resource = mac_search_start_sr_resource;
    ports->get_sps_resource = mac_get_sps_resource;
    // The MAC's time-line columns read DDC's option word, period and PHY-loop counters.
    DdcTimer* timer = Ddc::Instance()->m_timerInterface;
    ports->tl_func_bitmap = &timer->tl_mac_func_bitmap;
    ports->tl_stat_period = &timer->tl_stat_period;
    ports->tl_phy = &timer->tl_stat_mac.phy;
    ports->tl_total_phy = &timer->tl_stat_mac.total_phy;
}

void vorel_rrc_ports(RrcPorts* ports) {
    ports->phy_mutex = &g_qphy_mutex;
    ports->sample_time = GetPackSampleTime;
    ports->mac_task = *GatewayMac::Instance();
    ports->mac_func = rrc_mac_func;
    ports->channel_report = rrc_mac_channel_report;
    ports->assign_context = rrc_mac_assign_context;
    // SPS slots are sized with the MAC's MCS and transport-block tables.
    ports->get_mcs = Mac::GetMCS;
    ports->get_sps_tb_size = Mac::GetSpsTBSize;
    ports->rlc_task = *Rlc::Instance();
    ports->pdcp_task = Pdcp::Instance();
    ports->ddc_task = Ddc::Instance();
    // RRC counts its re-establishment causes in DDC's time line.
    ports->time_line = &Ddc::Instance()->m_timerInterface->tl_stat_rrc;
    // The console's "use_app_crc" reaches DDC's flag.
    ports->ddc_use_app_crc = [](int set, int value) {
        Ddc* ddc = Ddc::Instance();
        if (set)
            ddc->m_use_app_crc = static_cast<uint8_t>(value & 1);
        return static_cast<int>(ddc->m_use_app_crc);
    };
}

uint8_t VorelMain(uint8_t service_type) {
    if (is_vorel_main != 0) {
        mw_printf("Vorel is already running\n");
        return VOREL_E_VORELRUNNING;
    }
    is_vorel_main = 1;
    mw_printf("%s]\n", __func__);
    return static_cast<uint8_t>(VorelStart(service_type));
}

int VorelStart(uint8_t service_type) {
    MwInit::Instance();
    if (MwTimer::Instance()->Create("TMR", 0x10000, 95, -1) != 0) {
        mw_printf("\033[1;31m%s] TMR thread failed\n\033[0m", __func__);
    }
    MwShell::Instance()->SetCommandStr("GW> ");

    gw_say_missing_config();
    gatewaySystemDB.Read();
    gatewaySystemDB.Show();
    if (gatewaySystemDB.Check() != 0)
        gw_exit(-1);
    // The other settings are read here too, before the board is touched and before the prompt:
    // a value refused (said with its file and line) ends the start.
    gateway_rrc()->load_start_config();
    const int ddc_refused = Ddc::Instance()->ReadDdcConfig();
    if (ddc_refused > 0) {
        mw_printf(
            "\033[1;31mkesagw ends: mend the setting%s of %sconfig/ddc.conf named above and "
            "start again\n\033[0m",
            ddc_refused > 1 ? "s" : "", gExecPath != nullptr ? gExecPath : "");
        gw_exit(1);
    }

    vorel_system_init();
    // A modem whose RF calibration measured nothing would send with unknown DC codes.
    if (gw_modem_init(gatewaySystemDB.m_rf_band) != 0) {
        mw_printf(
            "\033[1;31mkesagw ends: modem initialisation failed: the RF calibration measured "
            "nothing\n\033[0m");
        gw_exit(1);
    }
    Vorel_logo();
    g_service_type = service_type;

    Ddc::Instance();
    gw_attach_phy_hooks();
    // The PHY loop counts in the time line's MAC/PHY record.
    RealPhy::Instance()->SetTimeLineStat(&Ddc::Instance()->m_timerInterface->tl_stat_mac.phy,
                                         &Ddc::Instance()->m_timerInterface->tl_stat_mac.total_phy);
    RealPhy::Instance()->Create();
    start_rlc_task();
    start_pdcp_task();
    start_mac_task();
    start_rrc_task();
    start_ddc_task();
    // Without its ports the gateway would run on with no link to app or no log link: start-up
    // ends instead, naming them.
    if (Ddc::Instance()->CheckLinksOpen(kLinkOpenWaitMs) != 0) {
        mw_printf(
            "\033[1;31mkesagw ends: free the port (is another kesagw running?) and start "
            "again\n\033[0m");
        gw_exit(1);
    }
    gw_register_commands();
    // From here a signal stops the program as the console's "quit" would.
    gw_stop_signals_started();

    if (g_is_background == 0) {
        // The console's end stops the program as "quit" does.
        MwShell::Instance()->SetConsoleEnd(gw_console_end);
        if (MwShell::Instance()->CreateThread("SHELL", 0x10000, 50, -1) == MW_THREAD_FAIL) {
            mw_printf("\033[1;31m%s] SHELL thread failed\n\033[0m", __func__);
        }
    }
    VorelEventTimer* evt = VorelEventTimer::Instance();
    if (evt == nullptr || evt->Create() < 0) {
        mw_printf("\033[1;31m%s] evt thread failed\n\033[0m", __func__);
    }
    Vorel_print_mask();
    Vorel_command();
    gateway_rrc()->start_system();
    return 0;
}

void Vorel_logo() {
    uint32_t ver = gw_chip_version_word();
    mw_printf("[     FPGA : %02X%02X-%02X-%02X           ]\n", (ver >> 24) & 0xFF,
              (ver >> 16) & 0xFF, (ver >> 8) & 0xFF, ver & 0xFF);
    int drv = gw_driver_version();
    if (drv == 6) {
        mw_printf("[ QSPI DRV : %d                    ]\n", drv);
    } else {
        mw_printf("\033[1;31mCheck QSPI Driver current=%d want=%d\n\033[0m", drv, 6);
        mw_printf("\033[1;31mkesagw ends: load the pinwire module of version %d\n\033[0m", 6);
        gw_exit(1);
    }
}

void Vorel_print_mask() {
    MwPrintMask::SetTimeStr(phy_time_text);
    mw_attach_radio_time(pack_radio_time, unpack_radio_time);
    MwPrintMask::EnableBlk(0, 0x00000003, "PHY");
    MwPrintMask::EnableBlk(1, 0x0000400B, "MAC");
    MwPrintMask::EnableBlk(2, 0x0000A003, "RLC");
    MwPrintMask::EnableBlk(3, 0x00008003, "PDCP");
    MwPrintMask::EnableBlk(4, 0x0800000F, "RRC");
    MwPrintMask::EnableBlk(5, 0x08000003, "DDC");
    MwPrintMask::EnableBlk(7, 0x00000003, "APP");
    MwPrintMask::SetBlkMask(0, 1);
    MwPrintMask::SetBlkMask(2, 1);
    MwPrintMask::SetBlkMask(3, 1);
    MwPrintMask::SetBlkMask(4, 1);
}

void Vorel_command() {
    MwShell::InputCommandProc("tl_prd 1\n");
    MwShell::InputCommandProc("lt sdu\n");
    MwShell::InputCommandProc("mt\n");
    MwShell::InputCommandProc("mt sched child\n");
    gateway_rrc()->read_config__shell_command();
    MwShell::InputCommandProc("rt reest\n");
}
