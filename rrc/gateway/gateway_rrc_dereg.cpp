// Meter deregistration in both directions (the device's request and complete, the gateway's
// command and complete), the per-period SPS result report of a device, the release of devices
// that stopped sending SPS data, and the two messages the gateway program never starts.
#include "gateway_rrc.h"
#include "rrc_downlink.h"
#include "rrc_print.h"
#include "rrc_text.h"

#define RRC_RED "\033[1;31m"
#define RRC_GREEN "\033[1;32m"
#define RRC_RESET "\033[0m"

namespace {

// These sizes go to rrc_dcch_pdu with the line it prints when an encoded message is larger. A
// message that gains fields may need a larger value here, or the senders below get no block and
// return without sending.
constexpr int32_t RRC_DEREG_SIZE = 268;
constexpr int32_t RRC_DEVICE_SPS_RESULT_SIZE = 32;
constexpr int32_t RRC_SPS_RESULT_SIZE = 28;
constexpr int32_t RRC_METER_REJECT_SIZE = 24;
// The release test is "greater than", so three counted silent periods are tolerated and the fourth
// releases the device.
constexpr int RRC_MAX_SPS_ZERO_CNT = 3;
// The placeholders are a function name, the size and the maximum, in that order. The texts passed
// inline to rrc_dcch_pdu elsewhere here use the same three, so a new one must keep their types and
// order.
const char* const SIZE_OVER = RRC_DL_RED "%s] size=%d max=%d\n" RRC_DL_RESET;

// Shared by the two received deregistration messages. On false the error line is already printed
// and msg may be only partly filled, so the caller returns without reading it.
template <typename M>
bool decode_dereg(M& msg, const RrcPdu& pdu, const char* error_line) {
    if (rrc_decode_pdu(msg, pdu.data, static_cast<size_t>(pdu.len)) >= 0)
        return true;
    mw_print(RRC_PRINT_BLK, MW_MASK_ERR | MW_MASK_ABN, "%s", error_line);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Deregistration.
// ---------------------------------------------------------------------------------------------

bool GatewayRrc::mark_meters_deleted(RrcContext* ctxt, const MeterDeregisterMessage& msg,
                                     uint8_t link, const char* func) {
    // The count comes from the received message, so it is capped at RRC_MAX_METER before it is
    // used to index m_meter. Entries beyond the cap are ignored.
    const uint32_t n = msg.m_numOfMeter < static_cast<uint32_t>(RRC_MAX_METER)
                           ? msg.m_numOfMeter
                           : static_cast<uint32_t>(RRC_MAX_METER);
    // The whole list is checked before any bearer changes: an unknown meter changes nothing,
    // and neither does one whose registration has not been answered yet (its M8 answers it;
    // the device may deregister it after that).
    for (uint32_t i = 0; i < n; ++i) {
        // Bearers are found by meter id; the eb_id in the list is not consulted. Since this pass
        // returns on a null bearer, the marking loop below can use the same look-up without
        // checking again.
        const RadioBearer* rb = ctxt->GetRadioBearer(_opt_meter_id, msg.m_meter[i].meterId);
        if (rb == nullptr) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                     RRC_RED "%s,%d]bearer_ctxt is NULL(rnti=0x%03x meter_id=0x%03x)\n" RRC_RESET,
                     func, __LINE__, ctxt->m_crnti, msg.m_meter[i].meterId);
            return false;
        }
        if (rb->m_state == _normal) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     "%s] r=0x%x meter=0x%x is being registered (no M8 yet), dropped\n", func,
                     ctxt->m_crnti, msg.m_meter[i].meterId);
            return false;
        }
    }
    // A deletion already running takes the newly listed meters too; one complete answers all.
    bool running = false;
    // This must be settled before the marking loop, whose own _delete states would otherwise look
    // like a deletion already in progress and keep the delete request from being sent.
    for (int lcid = RRC_FIRST_METER_LCID; lcid < RRC_MAX_RADIO_BEARER && !running; ++lcid)
        running =
            ctxt->m_radioBearer[lcid] != nullptr && ctxt->m_radioBearer[lcid]->m_state == _delete;
    RadioBearer* first = nullptr;
    uint8_t marked = 0;
    for (uint32_t i = 0; i < n; ++i) {
        RadioBearer* rb = ctxt->GetRadioBearer(_opt_meter_id, msg.m_meter[i].meterId);
        // A meter listed twice, or being deleted already, is one bearer to delete.
        if (rb->m_state == _delete)
            continue;
        // Only the first newly marked bearer is remembered. Its channel id goes into the single
        // delete request, and a null value after the loop means nothing new was marked.
        if (first == nullptr)
            first = rb;
        // The state is what carries the list onward: sndMeterDeregisterComplete collects the
        // bearers found in _delete, not the entries of this message.
        rb->m_state = _delete;
        rb->m_delState = 0;
        ++marked;
    }
    // With two meters being deleted and one newly marked, the count becomes 3. With no deletion
    // running it starts again from this message's own marks, dropping whatever an earlier run
    // left. An empty list with no deletion running gives 0 and a false return, so the caller
    // restores its flag.
    ctxt->m_num_of_dereg_meter =
        static_cast<uint8_t>(running ? ctxt->m_num_of_dereg_meter + marked : marked);
    // Meters all being deleted already: the message joins the deletion that deletes them.
    if (first == nullptr)
        return running;
    if (running) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x meters=%d join the deletion in progress\n",
                 func, ctxt->m_crnti, marked);
        return true;
    }
    // Reached only when no deletion was running, so a run of deletions starts with one request;
    // lists that join later send none.
    snd_rrc_pdcp_meter_delete_req(ctxt->m_crnti, link, first->m_lcid);
    return true;
}

// The context is the one the message names in m_endDevRnti, which can differ from the rnti the PDU
// arrived on. That is why from_its_path is given both before any bearer is touched.
void GatewayRrc::rcvMeterDeregisterRequest(const RrcPdu& pdu) {
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- Rrc_Meter_Deregister_Req, Rnti=0x%03x", pdu.data,
                 pdu.len, pdu.rnti);
    MeterDeregisterRequest msg;
    if (!decode_dereg(msg, pdu, "MeterDeregisterRequest Decoding Error, ret=-1\n"))
        return;
    RrcContext* ctxt = GetRrcContext(msg.m_endDevRnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || is_releasing(ctxt, __func__) || !from_its_path(ctxt, pdu.rnti, __func__))
        return;
    // The flag is set before the call because mark_meters_deleted may already send the delete
    // request. A refused list puts back the old value instead of 0: if an earlier request had set
    // it to 1 and its deletion is still running, it stays 1.
    const uint8_t was = ctxt->m_recvDeregisterReqFlag;
    ctxt->m_recvDeregisterReqFlag = 1;
    if (!mark_meters_deleted(ctxt, msg, pdu.link, __func__))
        ctxt->m_recvDeregisterReqFlag = was;
}

// Closes the exchange opened by MakeMeterDeregisterCommand. The bearers are marked only now, from
// the list the device sends back, not when the command goes out.
void GatewayRrc::rcvMeterDeregisterComplete(const RrcPdu& pdu) {
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- Rrc_Meter_Deregister_Comlete, Rnti=0x%03x",
                 pdu.data, pdu.len, pdu.rnti);
    MeterDeregisterComplete msg;
    if (!decode_dereg(msg, pdu, "MeterDeregisterComplete Decoding Error, ret=-1\n"))
        return;
    RrcContext* ctxt = GetRrcContext(pdu.rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || is_releasing(ctxt, __func__))
        return;
    // The device has answered the command: it is supervised no more, whether its list is taken
    // or refused (one naming a meter whose registration is not answered yet).
    stop_dereg_cmd_timer(ctxt);
    const uint8_t was = ctxt->m_recvDeregisterCmpltFlag;
    ctxt->m_recvDeregisterCmpltFlag = 1;
    if (!mark_meters_deleted(ctxt, msg, pdu.link, __func__))
        ctxt->m_recvDeregisterCmpltFlag = was;
}

// Turns bearer ids into the meter ids the device knows and sends them as a command. No bearer
// changes state here, so a command that is lost or never answered leaves the meters registered.
void GatewayRrc::MakeMeterDeregisterCommand(uint16_t rnti, uint8_t num_of_meter,
                                            const uint8_t* eb_id) {
    RrcContext* ctxt = GetRrcContext(rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || eb_id == nullptr)
        return;
    MeterDeregisterCommand msg;
    msg.m_rrcTransactionIdentifier = 0;
    msg.m_endDevRnti = rnti;
    // Two limits apply: i walks the ids given, while m_numOfMeter counts those accepted. Skipped
    // ids therefore take no room in the list.
    for (int i = 0; i < num_of_meter && msg.m_numOfMeter < static_cast<uint32_t>(RRC_MAX_METER);
         ++i) {
        const RadioBearer* rb = ctxt->GetRadioBearer(_opt_eb_id, eb_id[i]);
        // Bearers below RRC_FIRST_METER_LCID do not belong to meters and are refused in the same
        // way as an unknown id.
        if (rb == nullptr || rb->m_lcid < RRC_FIRST_METER_LCID) {
            mw_printf(RRC_RED "Meter Id is not existed(eb_id=0x%x)\n" RRC_RESET, eb_id[i]);
            continue;
        }
        // Repeated ids are listed once: eb ids 3, 3 and 5, each with its own meter, give two
        // entries.
        bool listed = false;
        for (uint32_t k = 0; k < msg.m_numOfMeter; ++k)
            listed = listed || msg.m_meter[k].meterId == rb->m_meterID;
        if (listed)
            continue;
        MeterList& m = msg.m_meter[msg.m_numOfMeter++];
        m.meterId = rb->m_meterID;
        m.meterType = 0;
        m.eb_id = rb->m_ebid;
    }
    MwMsgBlock* mblk = rrc_dcch_pdu(
        msg, RRC_DEREG_SIZE, rnti, T_RRC_none,
        RRC_DL_RED "%s] MeterDeregisterCommand size(%d) is over Mblk size(%d)\n" RRC_DL_RESET,
        __func__);
    if (mblk == nullptr)
        return;
    if (printing(RRC_MASK_MSG)) {
        mw_printf("MeterDeregisterCommand bitSize=%d bits\n", mblk->Length() * 8);
        msg.Show();
    }
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "-> Rrc_Meter_Deregister_Command, Rnti=0x%03x",
                 mblk->rd_ptr(), mblk->Length(), rnti);
    // The timer starts only if the send succeeded and the list names a meter. When every id was
    // skipped, the empty command still goes out but no answer is awaited.
    // rcvMeterDeregisterComplete stops the timer.
    if (send_to(m_ports.pdcp_task, mblk, __func__) == 0 && msg.m_numOfMeter > 0)
        start_dereg_cmd_timer(ctxt);
}

// Deletes the marked bearers and reports them in one pass. The deletion does not depend on the
// message: if the PDU cannot be built, the meters are gone from the context all the same.
void GatewayRrc::sndMeterDeregisterComplete(uint16_t rnti) {
    RrcContext* ctxt = GetRrcContext(rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    MeterDeregisterComplete msg;
    msg.m_rrcTransactionIdentifier = 0;
    msg.m_endDevRnti = rnti;
    for (int lcid = RRC_FIRST_METER_LCID; lcid < RRC_MAX_RADIO_BEARER; ++lcid) {
        const RadioBearer* rb = ctxt->m_radioBearer[lcid];
        if (rb == nullptr || rb->m_state != _delete)
            continue;
        // The ids are copied before DeleteRadioBearer below, after which rb must not be used. The
        // SPS resource is likewise released while its record still exists. Records are indexed
        // from the first meter channel, so channel RRC_FIRST_METER_LCID + 2 owns record 2.
        MeterList& m = msg.m_meter[msg.m_numOfMeter++];
        m.meterId = rb->m_meterID;
        m.meterType = 0;
        m.eb_id = rb->m_ebid;
        // The record goes with the meter: its channel's record is free for the next one.
        release_sps_resource__with_lcid(ctxt, ctxt->m_meterSPS[lcid - RRC_FIRST_METER_LCID], 0);
        ctxt->DeleteMeterSPS(lcid - RRC_FIRST_METER_LCID);
        ctxt->DeleteRadioBearer(_opt_lc_id, static_cast<uint32_t>(lcid));
        if (ctxt->m_num_of_total_meter > 0)
            ctxt->m_num_of_total_meter--;
    }
    // The deletion is finished, so the next one counts from zero. The two calls that follow depend
    // on the loop being done, because they must see the context without the deleted bearers.
    ctxt->m_num_of_dereg_meter = 0;
    set_first_sps_frame(ctxt);
    mark_last_meter_bearer(ctxt);
    MwMsgBlock* mblk = rrc_dcch_pdu(
        msg, RRC_DEREG_SIZE, rnti, T_RRC_none,
        RRC_DL_RED "%s] MeterDeregisterComplete size(%d) is over Mblk size(%d)\n" RRC_DL_RESET,
        __func__);
    if (mblk == nullptr)
        return;
    if (printing(RRC_MASK_MSG)) {
        mw_printf("MeterDeregisterComplete bitSize=%d bits\n", mblk->Length() * 8);
        msg.Show();
    }
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "-> MeterDeregisterComplete r=0x%x", mblk->rd_ptr(),
                 mblk->Length(), rnti);
    send_to(m_ports.pdcp_task, mblk, __func__);
}

// ---------------------------------------------------------------------------------------------
// SPS results and silent devices.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::sndDeviceSpsResultInformation(RrcContext* ctxt) {
    // Each bearer with a nonzero result sets bit ebid - 3. Results on ebids 3 and 5 give 0x1 | 0x4
    // = 0x5, and ebid 32 lands on bit 29. The range test keeps the shift within the 32-bit word.
    if (__chk_rrc_ctxt_null_f(ctxt, 0xFFFF, __func__) != 0)
        return;
    uint32_t result = 0;
    for (const RadioBearer* rb : ctxt->m_radioBearer)
        if (rb != nullptr && rb->m_ebid >= 3 && rb->m_ebid <= 32 && rb->m_sps_result != 0)
            result |= 1u << (rb->m_ebid - 3);
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] result=0x%x\n", __func__, result);
    RrcDeviceSpsResultInformation msg;
    msg.m_trid = 0;
    msg.m_crnti = ctxt->m_crnti;
    msg.m_sps_sn = ctxt->m_sps_sn;
    msg.m_result = result;
    // The sequence number runs 0, 1, 2, 3, 0. It advances before the PDU is built, so a report
    // that fails to build still uses up its number.
    ctxt->m_sps_sn = static_cast<uint8_t>((ctxt->m_sps_sn + 1) % 4);
    MwMsgBlock* mblk = rrc_dcch_pdu(msg, RRC_DEVICE_SPS_RESULT_SIZE, ctxt->m_crnti, T_RRC_none,
                                    SIZE_OVER, __func__);
    if (mblk == nullptr)
        return;
    if (printing(RRC_MASK_MSG))
        msg.Show();
    // The two texts differ only in colour and must keep the same placeholders, since one argument
    // list serves both.
    const char* line = result != 0 ? RRC_RED
                           "-> Device SPS Result Information r=0x%x rbid=%d {r=0x%x sn=%d "
                           "ret=0x%08x}" RRC_RESET
                                   : RRC_GREEN
                           "-> Device SPS Result Information r=0x%x rbid=%d {r=0x%x sn=%d "
                           "ret=0x%08x}" RRC_RESET;
    mw_mix_print(RRC_PRINT_BLK, result != 0 ? (MW_MASK_SGN | MW_MASK_ABN) : MW_MASK_SGN, line,
                 mblk->rd_ptr(), mblk->Length(), ctxt->m_crnti, 1, ctxt->m_crnti, msg.m_sps_sn,
                 result);
    send_to(m_ports.pdcp_task, mblk, __func__);
}

// Gives the number proc_check_sps_rcv_zero_count compares with the slots actually heard. The 0
// returned for a device behind a relay means missed slots never excuse it there, so its silent
// periods are counted.
int GatewayRrc::sps_slots_listened_for(const RrcContext& ctxt) {
    // A device behind a relay sends in its relay's slots: the MAC hears the relay.
    if (ctxt.m_tier_depth > 0)
        return 0;
    int slots = 0;
    for (int lcid = RRC_FIRST_METER_LCID; lcid < RRC_MAX_RADIO_BEARER; ++lcid) {
        const RadioBearer* rb = ctxt.m_radioBearer[lcid];
        // Slot counts add up over the meter bearers that have slot groups: bearers of 4 and 2
        // slots give 6.
        if (rb != nullptr && rb->m_ebid >= 3 && rb->m_ebid <= 32 && rb->m_numOfSlotGroup > 0)
            slots += rb->m_total_num_slot;
    }
    return slots;
}

// Judges each device once per SPS period, in the frame where its first SPS slot falls. With a
// period of 100, sfn 250 gives 50, so devices whose m_first_sps_frame is 50 are checked. A zero
// period returns early, as the modulo needs a divisor, and 0xFFFF takes a device out of the check.
void GatewayRrc::proc_check_sps_rcv_zero_count(int sfn) {
    if (_sps_period == 0)
        return;
    const uint32_t now = static_cast<uint32_t>(sfn) % _sps_period;
    for (std::atomic<RrcContext*>& slot : m_rrcContext) {
        RrcContext* ctxt = slot.load(std::memory_order_acquire);
        if (ctxt == nullptr || ctxt->m_first_sps_frame == 0xFFFF || ctxt->m_first_sps_frame != now)
            continue;
        // The slots the MAC listened to in the period just ended: one it missed (the PHY lost
        // the interval that asks for it) may have carried the reading the period lacks.
        const int heard = ctxt->m_sps_slots_heard.exchange(0, std::memory_order_relaxed);
        const int slots = sps_slots_listened_for(*ctxt);
        // The first check after m_check_sps_zero_cnt was 0 only starts the supervision, as no full
        // period has been watched yet. Later, any reception clears the silence count. A period
        // with 5 of 6 slots heard leaves the count unchanged, neither raised nor cleared, so
        // silent periods on either side of it still add up.
        if (ctxt->m_check_sps_zero_cnt == 0 || ctxt->m_sps_rcv_cnt_for_sps_period != 0) {
            ctxt->m_sps_rcv_cnt_for_sps_period = 0;
            ctxt->m_num_of_sps_zero_cnt = 0;
        } else if (heard < slots) {
            // Not silence the device is to blame for: the period is not counted.
            mw_print(RRC_PRINT_BLK, MW_MASK_TST,
                     "%s] r=0x%x cnt=%d: the MAC listened to %d of its %d SPS slots, period not "
                     "counted\n",
                     __func__, ctxt->m_crnti, ctxt->m_num_of_sps_zero_cnt, heard, slots);
        } else {
            ctxt->m_num_of_sps_zero_cnt++;
        }
        ctxt->m_check_sps_zero_cnt = 1;
        mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] cnt=%d max=%d\n", __func__,
                 ctxt->m_num_of_sps_zero_cnt, RRC_MAX_SPS_ZERO_CNT);
        if (ctxt->m_num_of_sps_zero_cnt > RRC_MAX_SPS_ZERO_CNT) {
            mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] cnt=%d max=%d\n", __func__,
                     ctxt->m_num_of_sps_zero_cnt, RRC_MAX_SPS_ZERO_CNT);
            // The release may end the context, so ctxt is not used after this call.
            proc_rrc_pdcp_rnti_release_req(ctxt->m_crnti, 0);
        }
    }
}

// Reports the result of one bearer. The statistics are updated before the context look-up, so they
// also include results for which no message is sent.
void GatewayRrc::sndSpsResultInformation(uint16_t rnti, uint8_t eb_id, uint8_t sn, uint8_t result) {
    if (result == 1) {
        ++time_line()->tx_message.info_fail_cnt;
        ++time_line()->total_tx_message.info_fail_cnt;
    } else {
        ++time_line()->tx_message.info_succ_cnt;
        ++time_line()->total_tx_message.info_succ_cnt;
    }
    RrcContext* ctxt = GetRrcContext(rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    RrcSpsResultInformation msg;
    msg.m_trid = 0;
    msg.m_crnti = rnti;
    msg.m_ebId = eb_id;
    msg.m_spsSN = sn;
    msg.m_result = result;
    MwMsgBlock* mblk =
        rrc_dcch_pdu(msg, RRC_SPS_RESULT_SIZE, rnti, T_RRC_none, SIZE_OVER, __func__);
    if (mblk == nullptr)
        return;
    mw_mix_print(RRC_PRINT_BLK, result != 0 ? (MW_MASK_SGN | MW_MASK_ABN) : MW_MASK_SGN,
                 result != 0 ? RRC_RED
                     "-> SPS Result Information r=0x%x rbid=%d {r=0x%x ebid=%d "
                     "ret=%d}" RRC_RESET
                             : "-> SPS Result Information r=0x%x rbid=%d {r=0x%x ebid=%d ret=%d}",
                 mblk->rd_ptr(), mblk->Length(), rnti, 1, rnti, eb_id, result);
    send_to(m_ports.pdcp_task, mblk, __func__);
}

// Needs no context, only the rnti to address, so it can answer a device that has none. Unlike the
// other messages here it passes its own type to rrc_dcch_pdu instead of T_RRC_none.
void GatewayRrc::MakeMeterRegisterReject(uint16_t rnti) {
    MeterRegisterReject msg;
    msg.m_rrcTransactionIdentifier = 0;
    msg.m_cause = 1;
    MwMsgBlock* mblk =
        rrc_dcch_pdu(msg, RRC_METER_REJECT_SIZE, rnti, T_RRC_rrcMeterRegisterReject,
                     RRC_DL_RED "%s] size=%d is over max=%d\n" RRC_DL_RESET, __func__);
    if (mblk == nullptr)
        return;
    if (printing(RRC_MASK_MSG)) {
        mw_printf("MeterRegisterReject bitSize=%d bits\n", mblk->Length() * 8);
        msg.Show();
    }
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "-> Meter_Register_Reject, Rnti=0x%03x",
                 mblk->rd_ptr(), mblk->Length(), rnti);
    send_to(m_ports.pdcp_task, mblk, __func__);
}
