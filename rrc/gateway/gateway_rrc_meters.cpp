// Meter registration on the gateway: the meters of a configuration complete or of a meter
// register request get their SPS slots, bearers and PDCP and RLC entities, and the device gets
// the meter register response M8; the first M8 connects the device.
//
// A registration adds to what the device has: each meter's SPS record sits at the index of its
// logical channel less 5, the total grows by the meters added, and an M8 lists the meters of
// its own registration. A failed registration frees only the slots it took.
#include <new>

#include "gateway_rrc.h"
#include "mw_alloc.h"
#include "rrc_downlink.h"
#include "rrc_print.h"
#include "rrc_text.h"

#define RRC_RED "\033[1;31m"
#define RRC_GREEN "\033[1;32m"
#define RRC_RESET "\033[0m"

namespace {

constexpr int32_t RRC_M8_MAX = 8192;

}  // namespace

void GatewayRrc::set_first_sps_frame(RrcContext* ctxt) {
    uint16_t frame = 0xFFFF;
    for (int lcid = RRC_FIRST_METER_LCID; lcid < RRC_MAX_RADIO_BEARER; ++lcid) {
        const RadioBearer* rb = ctxt->m_radioBearer[lcid];
        if (rb != nullptr && rb->m_numOfSlotGroup > 0) {
            frame = rb->m_rsc_block[0].frame;
            break;
        }
    }
    if (frame == ctxt->m_first_sps_frame)
        return;
    ctxt->m_first_sps_frame = frame;
    ctxt->m_check_sps_zero_cnt = 0;
    ctxt->m_num_of_sps_zero_cnt = 0;
}

RadioBearer* GatewayRrc::meter_bearer(const RrcContext* ctxt, uint32_t meter_id) {
    for (int lcid = RRC_FIRST_METER_LCID; lcid < RRC_MAX_RADIO_BEARER; ++lcid) {
        RadioBearer* rb = ctxt->m_radioBearer[lcid];
        if (rb != nullptr && rb->m_meterID == meter_id)
            return rb;
    }
    return nullptr;
}

bool GatewayRrc::registration_in_progress(const RrcContext* ctxt) {
    for (int lcid = RRC_FIRST_METER_LCID; lcid < RRC_MAX_RADIO_BEARER; ++lcid) {
        const RadioBearer* rb = ctxt->m_radioBearer[lcid];
        if (rb != nullptr && rb->m_state == _normal)
            return true;
    }
    return false;
}

void GatewayRrc::mark_last_meter_bearer(RrcContext* ctxt) const {
    const int period = _sps_period > 0 ? static_cast<int>(_sps_period) : 1;
    const int first = ctxt->m_first_sps_frame == 0xFFFF ? 0 : ctxt->m_first_sps_frame;
    RadioBearer* last = nullptr;
    int last_dist = -1;
    for (int lcid = RRC_FIRST_METER_LCID; lcid < RRC_MAX_RADIO_BEARER; ++lcid) {
        RadioBearer* rb = ctxt->m_radioBearer[lcid];
        if (rb == nullptr)
            continue;
        rb->m_last_meter_bearer = 0;
        // A meter being added has no answer yet; one without slots sends nothing.
        if (rb->m_state == _normal || rb->m_last_sps_frame < 0 || rb->m_ebid < 3 || rb->m_ebid > 32)
            continue;
        const int dist = ((rb->m_last_sps_frame - first) % period + period) % period;
        if (dist >= last_dist) {
            last = rb;
            last_dist = dist;
        }
    }
    if (last != nullptr)
        last->m_last_meter_bearer = 1;
}

uint8_t GatewayRrc::sort_out_meters(RrcContext* ctxt, int n, const MeterList* list,
                                    MeterList* fresh, uint8_t* again, const char* func) {
    uint8_t n_fresh = 0;
    *again = 0;
    for (int i = 0; i < n && i < RRC_MAX_METER; ++i) {
        const uint32_t id = list[i].meterId;
        bool listed = false;
        for (int j = 0; j < i && !listed; ++j)
            listed = list[j].meterId == id;
        if (listed) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x meter=0x%x listed twice, dropped\n",
                     func, ctxt->m_crnti, id);
            continue;
        }
        RadioBearer* rb = meter_bearer(ctxt, id);
        if (rb == nullptr) {
            fresh[n_fresh++] = list[i];
        } else if (rb->m_state == _completely_register) {
            // Listed in the next M8 (which takes the mark off) and nowhere else.
            rb->m_addState = _rlc_config;
            ++*again;
        } else {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     "%s] r=0x%x meter=0x%x is being added or deleted\n", func, ctxt->m_crnti, id);
        }
    }
    if (*again > 0)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x meters registered already=%d\n", func,
                 ctxt->m_crnti, *again);
    return n_fresh;
}

void GatewayRrc::register_meters(RrcContext* ctxt, uint8_t n, const MeterList* list, int trig_sfn,
                                 bool first) {
    if (n > RRC_MAX_METER)
        n = RRC_MAX_METER;
    // Meters asked for while others are still being added join that registration: its chain
    // adds them too and its one M8 answers them all.
    const bool joining = registration_in_progress(ctxt);
    // Meter i takes the i-th free meter SPS record: the one of the logical channel its bearer
    // gets, so registered meters keep theirs.
    if (_alloc_device_sps_info(ctxt->m_crnti, static_cast<int16_t>(trig_sfn), n, list) < 0) {
        if (first)
            mw_print(RRC_PRINT_BLK, RRC_MASK_SPS, "%s] sps fail so release sps resource r=0x%x\n",
                     __func__, ctxt->m_crnti);
        else
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] release sps resource r=0x%x\n", __func__,
                     ctxt->m_crnti);
        // The failed call took back its own slots and records; a device's first meters leave
        // nothing behind at all.
        if (first)
            release_sps_resource__with_rnti(ctxt->m_crnti, 0);
        ctxt->m_numOfFailMeter = static_cast<uint8_t>(joining ? ctxt->m_numOfFailMeter + n : n);
        if (!joining)
            ctxt->m_num_of_reg_meter = 0;
        mw_print(RRC_PRINT_BLK, RRC_MASK_SPS, "m_numOfFailMeter=%d num_of_reg_meter=%d\n",
                 ctxt->m_numOfFailMeter, ctxt->m_num_of_reg_meter);
        for (int i = 0; i < n; ++i)
            if (Meter_RegistrationFailed* fm = ctxt->AddFailMeter())
                fm->m_meterID = list[i].meterId;
        if (joining) {
            // Reported failed in the M8 of the registration they joined.
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     "%s] r=0x%x meters=%d failed, answered with the "
                     "registration in progress\n",
                     __func__, ctxt->m_crnti, n);
            return;
        }
        if (first)
            ctxt->DeleteAllMeterSPS();
        const char* eq =
            "==========================================================================="
            "\n";
        mw_printf(RRC_RED "%s" RRC_RESET, eq);
        mw_printf(RRC_RED "PERIODIC RESOURCE not enough equip=0x%x r=0x%x\n" RRC_RESET,
                  ctxt->m_equipmentId, ctxt->m_crnti);
        mw_printf(RRC_RED "%s" RRC_RESET, eq);
        sndMeterRegisterResponse(ctxt);
        return;
    }

    uint8_t added = 0;
    int first_lcid = -1;
    for (int i = 0; i < n; ++i) {
        const uint8_t eb = ctxt->Alloc_ebId();
        const uint8_t rbid = ctxt->Alloc_rbId();
        const uint8_t lc = ctxt->Alloc_lcId();
        const int idx = lc == RRC_NO_FREE_ID ? -1 : lc - RRC_FIRST_METER_LCID;
        MeterSPSInfo* ms = idx >= 0 && idx < RRC_MAX_METER ? ctxt->m_meterSPS[idx] : nullptr;
        RadioBearer* rb = ms != nullptr && ms->m_meterID == list[i].meterId
                              ? ctxt->AddRadioBearer(lc, __func__, __LINE__)
                              : nullptr;
        if (rb == nullptr) {
            // The meter's record is not where its channel is: its slots go back and it is
            // reported failed.
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x meter=0x%x lcid=%d no record\n",
                     __func__, ctxt->m_crnti, list[i].meterId, lc);
            for (int k = 0; k < RRC_MAX_METER; ++k) {
                MeterSPSInfo* m = ctxt->m_meterSPS[k];
                if (m != nullptr && m->m_meterID == list[i].meterId && m->m_lcid == 0) {
                    release_sps_resource__with_lcid(ctxt, m, 0);
                    ctxt->DeleteMeterSPS(k);
                }
            }
            if (Meter_RegistrationFailed* fm = ctxt->AddFailMeter())
                fm->m_meterID = list[i].meterId;
            ctxt->m_numOfFailMeter++;
            continue;
        }
        rb->m_state = _normal;
        rb->m_addState = 0;
        rb->m_meterID = list[i].meterId;
        rb->m_ebid = eb;
        rb->m_rbid = rbid;
        rb->m_lcid = lc;
        ms->m_ebid = eb;
        ms->m_rbid = rbid;
        ms->m_lcid = lc;
        set_bearer_sps_info(rb, *ms);
        if (!first)
            mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "%s] m_radioBearer[%d]=0x%x\n", __func__, lc,
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(rb)));
        if (first_lcid < 0)
            first_lcid = lc;
        ++added;
    }
    ctxt->m_num_of_reg_meter =
        static_cast<uint8_t>(joining ? ctxt->m_num_of_reg_meter + added : added);
    ctxt->m_num_of_total_meter = static_cast<uint8_t>(ctxt->m_num_of_total_meter + added);
    set_first_sps_frame(ctxt);
    if (joining) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x meters=%d join the registration in progress (%d)\n", __func__,
                 ctxt->m_crnti, added, ctxt->m_num_of_reg_meter);
        if (ctxt->m_state == RRC_CONNECTED && added > 0)
            start_WF_M7_timer(ctxt->m_crnti);
        return;
    }
    if (added == 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] All meter is failed to alloc new_attach r=0x%x\n",
                 __func__, ctxt->m_crnti);
        sndMeterRegisterResponse(ctxt);
        return;
    }
    // A connected device's registration is supervised until its M8 as the first one is: an
    // answer that never comes refuses it.
    if (ctxt->m_state == RRC_CONNECTED)
        start_WF_M7_timer(ctxt->m_crnti);
    ask_meter_add(ctxt, static_cast<uint8_t>(first_lcid));
}

void GatewayRrc::rcvMeterRegisterRequest(const RrcPdu& pdu) {
    MeterRegisterRequest req;
    if (!rrc_decode_uplink(req, pdu, __func__))
        return;
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- RrcMeterRegisterReq rnti=0x%03x msg.rnti=0x%03x\n",
                 pdu.data, pdu.len, pdu.rnti, req.m_crnti);
    RrcContext* ctxt = GetRrcContext(req.m_crnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || is_releasing(ctxt, __func__) || !from_its_path(ctxt, pdu.rnti, __func__))
        return;
    if (ctxt->m_state != RRC_CONNECTED) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "rx RrcMeterRegisterReq rnti=0x%03x state=%s\n",
                 req.m_crnti, get_rrc_conn_state(ctxt->m_state));
        return;
    }
    release_sps_re_attach_items(ctxt->m_equipmentId);
    // A repeated request (the device lost its M8) lists meters the device has: they keep
    // their slots and bearers and are listed in the M8 again.
    MeterList fresh[RRC_MAX_METER];
    uint8_t again = 0;
    const uint8_t n_fresh =
        sort_out_meters(ctxt, req.m_numOfMeter & 0xFF, req.m_meter, fresh, &again, __func__);
    if (n_fresh == 0) {
        // Registered meters asked for again are listed in the next M8: the one of the
        // registration in progress, or one now.
        if (again > 0 && !registration_in_progress(ctxt))
            proc_makeMeterRegisterResponse(ctxt);
        return;
    }
    register_meters(ctxt, n_fresh, fresh, -1, false);
}

void GatewayRrc::sndMeterRegisterResponse(RrcContext* ctxt) {
    MeterRegisterResponse* rsp = new (std::nothrow) MeterRegisterResponse();
    if (__chk_new_null(rsp, __func__) != 0)
        return;
    rsp->m_trid = 0;
    rsp->m_end_dev_rnti = ctxt->m_crnti;
    rsp->m_sps_trig_sfn = static_cast<uint16_t>(ctxt->m_sps_trig_sfn);
    int idx = 0;
    for (int lcid = RRC_FIRST_METER_LCID; lcid < RRC_MAX_RADIO_BEARER; ++lcid) {
        RadioBearer* rb = ctxt->m_radioBearer[lcid];
        // The meters of this registration that PDCP and RLC both took, and registered ones a
        // repeated M7 listed again.
        if (rb == nullptr || rb->m_addState != _rlc_config ||
            (rb->m_state != _normal && rb->m_state != _completely_register))
            continue;
        if (rb->m_state == _completely_register)
            rb->m_addState = 0;
        if (idx >= RRC_MAX_METER) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR | MW_MASK_ABN,
                     "%s] index of powerMeterInfo is error(%d)\n", __func__, idx);
            break;
        }
        const MeterSPSInfo* ms = ctxt->m_meterSPS[lcid - RRC_FIRST_METER_LCID];
        PowerMeterInfo* pm = new (std::nothrow) PowerMeterInfo();
        if (__chk_new_null(pm, __func__) != 0)
            break;
        rsp->m_powerMeter[idx++] = pm;
        pm->meterId = rb->m_meterID;
        pm->ebId = rb->m_ebid;
        pm->rbId = rb->m_rbid;
        pm->lcId = rb->m_lcid;
        pm->numOfTier = static_cast<uint8_t>(ctxt->m_tier_depth + 1);
        for (int j = 0; j < pm->numOfTier && j < RRC_MAX_TIER; ++j) {
            LinkRscInfo* l = new (std::nothrow) LinkRscInfo();
            if (__chk_new_null(l, __func__) != 0)
                break;
            pm->tier_sps_rsc[j] = l;
            const TierSPSInfo* t = ms != nullptr ? ms->tier_info[j] : nullptr;
            if (t == nullptr)
                continue;
            l->dev_rnti = t->m_dev_rnti;
            l->sps_mcs = t->m_sps_mcs;
            l->numOfSlotGroup = t->m_num_of_slot_block;
            for (int g = 0; g < t->m_num_of_slot_block && g < RRC_MAX_SLOT_GROUP; ++g) {
                l->resourceBlock[g].frame = t->m_slot_block[g].frame;
                l->resourceBlock[g].sum_sf_slot_ca = t->m_slot_block[g].sf_slot_ca;
                l->resourceBlock[g].num_Of_Slot = t->m_slot_block[g].num_of_slot;
            }
        }
    }
    rsp->m_numOfSuccMeter = static_cast<uint16_t>(idx);
    int failed = 0;
    for (const Meter_RegistrationFailed* fm : ctxt->m_fail_meter) {
        if (fm == nullptr)
            continue;
        rsp->m_fail_meter[failed].meterId = fm->m_meterID;
        rsp->m_fail_meter[failed].cause = 1;
        ++failed;
        rsp->m_result = 1;
    }
    rsp->m_numOfFailMeter = static_cast<uint16_t>(failed);
    ctxt->m_M8_result = rsp->m_result & 1;
    ctxt->DeleteFailMeter();

    MwMsgBlock* mblk = rrc_dcch_pdu(*rsp, RRC_M8_MAX, ctxt->m_crnti, T_RRC_rrcMeterRegisterResponse,
                                    RRC_DL_RED "%s] size=%d max=%d\n" RRC_DL_RESET, __func__);
    if (mblk != nullptr) {
        if (printing(RRC_MASK_MSG | MW_MASK_TST))
            rsp->Show();
        mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "-> M8 r=0x%x equip_id=0x%x succ=%d fail=%d",
                     mblk->rd_ptr(), mblk->Length(), ctxt->m_crnti, ctxt->m_equipmentId,
                     rsp->m_numOfSuccMeter, rsp->m_numOfFailMeter);
        ++time_line()->tx_message.m8_cnt;
        ++time_line()->total_tx_message.m8_cnt;
        send_to(m_ports.pdcp_task, mblk, __func__);
    }
    delete rsp;
}

void GatewayRrc::proc_makeMeterRegisterResponse(RrcContext* ctxt) {
    sndMeterRegisterResponse(ctxt);
    if (ctxt->m_state == RRC_CONNECTED && ctxt->m_timer_WF_M7 != nullptr)
        stop_WF_M7_timer(ctxt);
    if (ctxt->m_state == RRC_IDLE) {
        stop_WF_M7_timer(ctxt);
        set_state_fl(ctxt, RRC_CONNECTED, __func__);
        if (printing(RRC_MASK_PRO)) {
            mw_print(RRC_PRINT_BLK, RRC_MASK_PRO,
                     RRC_GREEN
                     "\n===============================================================\n");
            mw_print(RRC_PRINT_BLK, RRC_MASK_PRO,
                     "=====  Device Register Complete r=0x%x equip=0x%08x    =====\n",
                     ctxt->m_crnti, ctxt->m_equipmentId);
            mw_print(
                RRC_PRINT_BLK, RRC_MASK_PRO,
                "===============================================================\n\n" RRC_RESET);
        }
        snd_rrc_ddc_reg_ind(ctxt->m_crnti);
    }
    bool changed = false;
    for (RadioBearer* rb : ctxt->m_radioBearer) {
        if (rb == nullptr || rb->m_state != _normal || rb->m_addState != _rlc_config)
            continue;
        rb->m_state = _completely_register;
        rb->m_addState = 0;
        changed = true;
    }
    if (changed) {
        ctxt->m_num_of_reg_meter = 0;
        ctxt->m_numOfFailMeter = 0;
    }
    mark_last_meter_bearer(ctxt);
}
