/*
 * Plays one device on a simulated air link: Hear takes each slot the gateway sent and appends to
 * its output the items the device transmits in answer, mostly in the slot after. Random access
 * moves step_ from searching through preamble and request to connecting, with a backoff after a
 * failure. Once rnti_ is set, grants, downlink blocks, periodic reports and semi-persistent meter
 * readings are served ahead of that state machine. Received PDUs go down through MAC and the two
 * acknowledged bearers to the message handlers, whose replies wait in those bearers until a grant
 * lets them out. Slots have to be heard in time order, because bearer ticks, answer windows and
 * frame wraps are all counted from them.
 */
#include "air_device.h"

#include <algorithm>

#include "air_gateway.h"
#include "app_payload_msg.h"
#include "ddc_data_header.h"
#include "ddc_frame.h"
#include "mac_pdu_format.h"
#include "mac_sch_parts.h"
#include "mac_tb_size.h"
#include "mcs_table.h"
#include "mw_bit_operation.h"
#include "pdcp_entity.h"
#include "ra_message_format.h"
#include "rlc_mac_pdu_format.h"
#include "rlc_umd_pdu_format.h"
#include "rrc_code_tables.h"
#include "vorel_app_payload.h"

namespace {

// Random-access messages and requests go at MCS 0 on one carrier and one block.
constexpr int kRaMcs = 0;
constexpr int kSubframes = 10;

// Frames between random-access opportunities of an operation mode (the gateway's random-access
// mode follows it).
int rach_frames_of(int op_mode) {
    // Any mode other than 1 or 2 falls to 10 frames. The result is never zero, which Hear relies
    // on when it takes a frame number modulo this value.
    return op_mode == 1 ? 2 : (op_mode == 2 ? 5 : 10);
}

}  // namespace

const char* air_device_step_name(AirDeviceStep step) {
    switch (step) {
        case AirDeviceStep::kSearching:
            return "searching";
        case AirDeviceStep::kIdle:
            return "idle";
        case AirDeviceStep::kPreambleSent:
            return "preamble sent";
        case AirDeviceStep::kRequestSent:
            return "request sent";
        case AirDeviceStep::kConnecting:
            return "connecting";
        case AirDeviceStep::kBackoff:
            return "backoff";
        case AirDeviceStep::kLeft:
            return "left";
    }
    return "?";
}

AirDevice::AirDevice(const AirDeviceSettings& settings)
    : settings_(settings), rng_(settings.seed), srb_(settings.am), drb_(settings.am) {
    // A negative setting means "use the gateway's subframe". Zero is kept as it is and turns off
    // the shift in GrantedSlot.
    if (settings_.sps_subframe < 0)
        settings_.sps_subframe = air_gateway_sps_subframe();
}

// Fills in what every sent item shares. Carrier 0 is only a starting value: bursts, CQI and
// scheduling requests overwrite it.
AirRxItem AirDevice::Item(AirRxKind kind, const Position& at) const {
    AirRxItem i;
    i.kind = kind;
    i.frame = at.frame;
    i.subframe = at.subframe;
    i.slot = at.slot;
    i.carrier = 0;
    i.level_db = settings_.level_db;
    i.snr_db = settings_.snr_db;
    i.gw_id = gw_id_;
    return i;
}

// Steps one slot on, with two slots to a subframe and ten subframes to a frame. Frame 5, subframe
// 9, slot 1 becomes (6, 0, 0), and the last frame, num_frame - 1, is followed by frame 0.
AirDevice::Position AirDevice::After(const AirSlot& slot) const {
    Position p{slot.frame, slot.subframe, slot.slot + 1};
    if (p.slot == 2) {
        p.slot = 0;
        if (++p.subframe == kSubframes) {
            p.subframe = 0;
            p.frame = (p.frame + 1) % settings_.num_frame;
        }
    }
    return p;
}

// Moves only a grant that would land on slot 0 of the semi-persistent subframe; other positions
// pass through unchanged. With sps_subframe 6, (12, 6, 0) becomes (13, 0, 0), while (12, 6, 1)
// stays.
AirDevice::Position AirDevice::GrantedSlot(const Position& next) const {
    // Over the semi-persistent subframes: the first slot of the next frame, where the gateway
    // listens for it.
    if (settings_.sps_subframe <= 0 || next.subframe != settings_.sps_subframe || next.slot != 0)
        return next;
    return Position{(next.frame + 1) % settings_.num_frame, 0, 0};
}

// Call once per slot. Items are appended to out, so what it already holds is kept.
void AirDevice::Hear(const AirSlot& slot, std::vector<AirRxItem>* out) {
    if (step_ == AirDeviceStep::kLeft)
        return;
    // A frame number lower than the last one heard can only mean that the numbering started over,
    // given slots in time order.
    if (slot.frame < heard_frame_)
        wraps_++;
    heard_frame_ = slot.frame;
    // Both bearers tick before this slot's PDUs reach them, and also in slots where the device
    // returns early below because it knows too little to send.
    srb_.Tick();
    drb_.Tick();
    if (const AirChannel* bch = slot.Broadcast())
        HearBroadcast(*bch);
    // The device learns size_pre_ from what it hears, and the last usable channel of the slot
    // wins. Every block size it computes depends on this value.
    for (const AirChannel& c : slot.channels) {
        if (c.kind != AirChannelKind::kBroadcast && !c.malformed && c.size_pre > 0)
            size_pre_ = c.size_pre;
    }
    // Sending needs both: the broadcast gives the gateway id, the carrier count and the
    // random-access period, and size_pre_ gives the block size.
    if (!has_mib_ || size_pre_ <= 0)
        return;
    const Position next = After(slot);
    // Control is read first, so a configuration or message taken from this slot can already cause
    // a report or scheduling request in the next one. An rnti_ assigned in the switch below takes
    // effect here from the following slot.
    if (rnti_ != 0) {
        ReadControl(slot, next, out);
        SendControl(next, out);
        SendReadings(next, out);
    }
    switch (step_) {
        case AirDeviceStep::kSearching:
            // The first slot heard with broadcast and block size known may already send a
            // preamble, hence the fall through.
            step_ = AirDeviceStep::kIdle;
            [[fallthrough]];
        case AirDeviceStep::kIdle:
        case AirDeviceStep::kBackoff:
            // The preamble goes in slot 1 of subframe 0 of a random-access frame.
            if (next.subframe == 0 && next.slot == 1 && next.frame % rach_frames_ == 0) {
                // Backoff counts random-access opportunities, not slots or frames. With backoff_
                // at 2 and an opportunity every 5 frames, the chances in frames 0 and 5 are passed
                // over and the preamble goes in frame 10.
                if (backoff_ > 0)
                    backoff_--;
                else
                    SendPreamble(next, out);
            }
            break;
        case AirDeviceStep::kPreambleSent:
        case AirDeviceStep::kRequestSent: {
            // The response comes in slot (1, 0) of the random-access frame, the resolution in
            // (2, 0); an answer not there by the end of the frame never comes.
            const bool response = step_ == AirDeviceStep::kPreambleSent;
            // The preamble left in subframe 0 of ra_frame_, so both answers fall in that same
            // frame. If the expected slot is not heard at all, the first slot heard from another
            // frame ends the attempt.
            if (slot.frame != ra_frame_)
                Fail();
            else if (slot.subframe == (response ? 1 : 2) && slot.slot == 0)
                response ? ReadResponse(slot, next, out) : ReadResolution(slot, next, out);
            break;
        }
        case AirDeviceStep::kLeft:
            break;
        case AirDeviceStep::kConnecting:
            // No connection configuration within the wait: the gateway lost the request.
            if (m6_ == nullptr && settings_.m6_wait_frames > 0 && slot.subframe == 0 &&
                slot.slot == 0 &&
                (slot.frame - ra_frame_ + settings_.num_frame) % settings_.num_frame >=
                    settings_.m6_wait_frames) {
                // The wait is measured modulo num_frame: with 1024 frames, a request in frame 1020
                // looked at in frame 4 is 8 frames old. rnti_ must be cleared here because Fail
                // leaves it alone, and a nonzero value would keep the device answering control for
                // a lost connection.
                rnti_ = 0;
                Fail();
            }
            break;
    }
}

// Runs on every broadcast, so a changed block takes effect at once, while one that fails to decode
// leaves the earlier values standing. A carrier count below 1 is refused because sessions are
// later divided by it.
void AirDevice::HearBroadcast(const AirChannel& bch) {
    if (bch.malformed || bch.payload.empty())
        return;
    RrcMasterInformationBlock mib;
    BitOperation bits(bch.payload.data(), bch.payload.size(), 0);
    if (mib.Decode(bits) < 0 || mib.m_num_ch < 1)
        return;
    mib_ = mib;
    has_mib_ = true;
    gw_id_ = mib.m_cell_id;
    num_ch_ = mib.m_num_ch;
    rach_frames_ = rach_frames_of(mib.m_op_mode);
}

// Ends the current attempt and schedules another. The added 1 means at least one opportunity is
// skipped, and the bound passed to Below is kept at 1 or more even when max_backoff is zero or
// negative.
void AirDevice::Fail() {
    failures_++;
    session_ = -1;
    backoff_ = 1 + static_cast<int>(rng_.Below(static_cast<uint32_t>(
                       settings_.max_backoff > 0 ? settings_.max_backoff : 1)));
    step_ = AirDeviceStep::kBackoff;
}

void AirDevice::SendPreamble(const Position& at, std::vector<AirRxItem>* out) {
    // The configured shift applies to the very first attempt only. Later attempts draw at random,
    // so devices that collided on one shift can separate.
    if (attempts_ == 0 && settings_.first_shift >= 0 && settings_.first_shift < kShifts)
        shift_ = settings_.first_shift;
    else
        shift_ = static_cast<int>(rng_.Below(kShifts));
    attempts_++;
    // This frame is the reference for the response, for the resolution and for the wait for the
    // connection configuration.
    ra_frame_ = at.frame;
    AirRxItem p = Item(AirRxKind::kPreamble, at);
    p.candidate = shift_;
    p.timing = 0;
    out->push_back(p);
    step_ = AirDeviceStep::kPreambleSent;
}

// Random-access channels are told apart by their seed, the gateway's id, where bursts of a
// connected device use its rnti_. The result holds pointers, not copies, so use it only while the
// slot is alive.
std::vector<const AirChannel*> AirDevice::RaChannels(const AirSlot& slot) const {
    std::vector<const AirChannel*> out;
    for (const AirChannel* c : slot.Shared()) {
        if (!c->malformed && c->seed == static_cast<uint32_t>(gw_id_))
            out.push_back(c);
    }
    return out;
}

// Looks for the entry that echoes this device's shift and answers with its equipment id. A
// negative count from the reader skips the entry loop, and without a match on any channel the
// attempt fails.
void AirDevice::ReadResponse(const AirSlot& slot, const Position& at, std::vector<AirRxItem>* out) {
    for (const AirChannel* c : RaChannels(slot)) {
        if (c->first_rb != 0)
            continue;
        RaResponseEntry e[RA_MAX_ENTRIES];
        const int n = ra_read_response(c->payload.data(), c->payload.size(), e, RA_MAX_ENTRIES);
        for (int k = 0; k < n; k++) {
            if (e[k].shift != shift_)
                continue;
            session_ = e[k].session;
            RaRequest req;
            req.conn_type = 0;
            req.id_type = 1;
            req.id = settings_.equipment_id;
            std::vector<uint8_t> bytes(static_cast<size_t>(BlockBytes()), 0);
            if (ra_write_request(req, bytes.data(), bytes.size()) < 0)
                break;
            // The session number picks the place of the burst: carrier is the remainder and block
            // the quotient. With 3 carriers, session 5 goes on carrier 2, block 1.
            out->push_back(Burst(at, session_ % num_ch_, session_ / num_ch_, 1, kRaMcs,
                                 static_cast<uint32_t>(gw_id_), bytes));
            step_ = AirDeviceStep::kRequestSent;
            return;
        }
    }
    Fail();
}

// Devices that sent the same shift took the same session from the response, so the session alone
// does not tell who won. The low 24 bits of the equipment id decide: id 0x12345678 matches
// 0x345678.
void AirDevice::ReadResolution(const AirSlot& slot, const Position& at,
                               std::vector<AirRxItem>* out) {
    for (const AirChannel* c : RaChannels(slot)) {
        RaResolutionEntry e[RA_MAX_ENTRIES];
        const int n = ra_read_resolution(c->payload.data(), c->payload.size(), e, RA_MAX_ENTRIES);
        for (int k = 0; k < n; k++) {
            if (e[k].session != session_ || e[k].conn_type != 0 ||
                e[k].id24 != (settings_.equipment_id & 0xFFFFFFu))
                continue;
            rnti_ = e[k].rnti;
            // A new connection: fresh bearers.
            srb_ = AirAm(settings_.am);
            // Sequence numbers and partly sent data of an earlier connection must not carry over,
            // so bearers, PDCP counters, meters and their runs all restart together.
            drb_ = AirAm(settings_.am);
            srb_pdcp_sn_ = drb_pdcp_sn_ = 0;
            sps_meters_.clear();
            runs_.clear();
            um_sn_ = sps_pdcp_sn_ = 0;
            RrcConnectionReq req;
            req.u.m_crnti = rnti_;
            req.m_equipmentId = settings_.equipment_id;
            req.m_serviceType = settings_.service_type;
            // Clamped before the cast to 0..63, so 70 is reported as 63 and -3 as 0 instead of
            // wrapping.
            req.m_dl_snr = static_cast<uint8_t>(settings_.snr_db > 63  ? 63
                                                : settings_.snr_db < 0 ? 0
                                                                       : settings_.snr_db);
            std::vector<uint8_t> bytes(static_cast<size_t>(BlockBytes()), 0);
            if (rrc_encode_pdu(req, bytes.data(), bytes.size()) < 0)
                break;
            // Same carrier and block as the random-access request, but the seed is now rnti_
            // instead of the gateway's id.
            out->push_back(
                Burst(at, session_ % num_ch_, session_ / num_ch_, 1, kRaMcs, rnti_, bytes));
            step_ = AirDeviceStep::kConnecting;
            return;
        }
    }
    Fail();
}

// Handles uplink grants before downlink blocks, so replies to what arrives in this slot wait for a
// later grant. Only grants go through GrantedSlot; downlink answers keep the plain next slot.
void AirDevice::ReadControl(const AirSlot& slot, const Position& at, std::vector<AirRxItem>* out) {
    const AirChannel* c = slot.Control();
    MainlinkCCH cch;
    if (c == nullptr || c->malformed ||
        cch.Decode(c->payload.data(), 0, num_ch_, static_cast<int>(c->payload.size())) != 0)
        return;
    for (int k = 0; k < cch.num_dci0; k++) {
        if (cch.dci0[k].rnti == rnti_)
            SendOnGrant(cch.dci0[k], GrantedSlot(at), out);
    }
    for (int rank = 0; rank < cch.num_dci1; rank++) {
        if (cch.dci1[rank].rnti == rnti_)
            AnswerDownlink(slot, cch, rank, at, out);
    }
}

// Gathers the blocks of one downlink assignment, passes the PDU up if it is whole, and sends an
// answer either way. The answer's position is the assignment's rank in the control channel.
void AirDevice::AnswerDownlink(const AirSlot& slot, const MainlinkCCH& cch, int rank,
                               const Position& at, std::vector<AirRxItem>* out) {
    const _dci1& dci = cch.dci1[rank];
    const int n = dci.size_rb;
    // One entry per data segment, filled in whatever order the channels come. With n = 3 and
    // dci.sv set, blocks 0, 1 and 2 hold segments 1, 2 and 0, and joining the entries in index
    // order restores the PDU.
    std::vector<std::vector<uint8_t>> segs(static_cast<size_t>(n > 0 ? n : 0));
    int found = 0;
    for (const AirChannel* s : slot.Shared()) {
        const int i = s->first_rb - dci.start_rb;
        if (s->malformed || i < 0 || i >= n || s->first_carrier != dci.start_car ||
            s->num_carriers != dci.size_car)
            continue;
        // The block at position i carries data segment i, or (i + 1) mod n when rotated.
        segs[static_cast<size_t>(dci.sv ? (i + 1) % n : i)] = s->payload;
        found++;
    }
    // A scripted NACK stands for a block the device could not decode.
    int answer = found == n && n > 0 ? 1 : 0;
    if (!script_.empty()) {
        // The script can turn an ACK into a NACK but not the reverse. One entry is used up per
        // assignment, even when blocks were missing anyway.
        answer = answer && script_.front() != 0 ? 1 : 0;
        script_.pop_front();
    }
    if (answer == 1) {
        AirDownlinkPdu pdu{slot.frame, slot.subframe, slot.slot, dci, {}};
        for (const std::vector<uint8_t>& seg : segs)
            pdu.bytes.insert(pdu.bytes.end(), seg.begin(), seg.end());
        Record(downlink_, pdu);
        // Reached only with an ACK: a refused PDU leaves no downlink record and does not touch the
        // bearers.
        Deliver(pdu.bytes);
    }
    Record(answers_, answer);
    AirRxItem a = Item(AirRxKind::kAck, at);
    a.position = rank;
    a.ack = answer;
    out->push_back(a);
}

// Splits a MAC PDU and routes its parts by logical channel: 0 to the common handler, 1 to the
// signalling bearer, 3 to the data bearer. Other channels up to the RLC limit are only recorded.
// If the header does not parse, the whole PDU is dropped and counted.
void AirDevice::Deliver(const std::vector<uint8_t>& pdu) {
    rlc_mac_pdu_elem_t e[RLC_MAC_MAX_CE + RLC_MAC_MAX_SDU];
    const int n = rlc_mac_pdu_read(pdu.data(), static_cast<int>(pdu.size()), e,
                                   RLC_MAC_MAX_CE + RLC_MAC_MAX_SDU);
    if (n < 0) {
        bad_pdus_++;
        return;
    }
    for (int k = 0; k < n; k++) {
        if (e[k].lcid > RLC_MAC_MAX_RLC_LCID)
            continue;
        const uint8_t* b = pdu.data() + e[k].offset;
        Record(sdus_, AirSdu{e[k].lcid, std::vector<uint8_t>(b, b + e[k].leng)});
        // The handler works through a reference into sdus_, so nothing it calls may remove that
        // entry.
        if (e[k].lcid == 0)
            HearCommon(sdus_.back().bytes);
        else if (e[k].lcid == 1 || e[k].lcid == 3)
            DeliverAm(e[k].lcid, b, e[k].leng);
    }
}

// Sends the periodic reports laid down by the connection configuration, and stays silent until one
// has arrived.
void AirDevice::SendControl(const Position& at, std::vector<AirRxItem>* out) {
    if (m6_ == nullptr)
        return;
    const RadioResourceConfigDedicated& rr = m6_->m_radioResourceConfigDedicated;
    if (rr.m.cqi_ConfigPresent) {
        const CqiConfig& c = rr.cqi_Config;
        const int period = tbl_cqi_period[c.cqi_period & 7];
        // Both frame numbers are reduced by the period, so an offset beyond it still works: period
        // 8 with fr 11 reports in frames 3, 11, 19 and so on.
        if (at.frame % period == c.fr % period && at.subframe == c.sf && at.slot == c.slot) {
            AirRxItem q = Item(AirRxKind::kCqi, at);
            q.carrier = c.carrier;
            q.position = c.location;
            q.cqi = settings_.cqi;
            q.timing = 0;
            out->push_back(q);
            cqi_sent_++;
        }
    }
    // A request is made only while something waits to be sent, and it is repeated at every
    // opportunity until grants have drained the queue and both bearers.
    if (rr.m.schedulingRequest_ConfigPresent &&
        (!queued_.empty() || srb_.HasData() || drb_.HasData())) {
        const SchedulingRequestConfig& r = rr.schedulingRequest_Config;
        const int period = tbl_sr_period[r.sr_period & 3];
        // The period here counts subframes within a frame: period 5 with sf 2 gives subframes 2
        // and 7.
        if (at.subframe % period == r.sf && at.slot == r.slot) {
            AirRxItem q = Item(AirRxKind::kSr, at);
            q.carrier = r.carrier;
            q.position = r.location;
            q.candidate = r.shift;
            out->push_back(q);
            sr_sent_++;
        }
    }
}

void AirDevice::ForgetRecords() {
    answers_.clear();
    downlink_.clear();
    uplink_.clear();
    sdus_.clear();
    srb_rx_.clear();
    ddc_rx_.clear();
    sps_results_.clear();
    // An open run holds an index into readings_, which SendReadings uses in later slots. Clearing
    // the list under it would leave that index past the end, so readings stay until no run is
    // open.
    bool open = false;
    for (const MeterRun& run : runs_)
        open = open || run.open;
    if (!open)
        readings_.clear();
}

// Only queues the message, which leaves on a later grant. rnti_ and step_ do not change here, so
// the device goes on acting as connected.
bool AirDevice::SendReleaseRequest(uint8_t cause) {
    if (rnti_ == 0)
        return false;
    RrcReleaseRequest req;
    req.m_rrcTransactionIdentifier = 0;
    req.m_crnti = rnti_;
    req.m_cause = cause;
    return SendSignalling(req);
}

// Lists the device's meters, up to RRC_MAX_METER. They stay in sps_meters_ until the gateway's
// completion arrives and DropMeters removes them.
bool AirDevice::SendMeterDeregistration() {
    if (rnti_ == 0 || sps_meters_.empty())
        return false;
    MeterDeregisterRequest req;
    req.m_rrcTransactionIdentifier = 0;
    req.m_endDevRnti = rnti_;
    for (const AirSpsMeter& meter : sps_meters_) {
        if (req.m_numOfMeter >= static_cast<uint32_t>(RRC_MAX_METER))
            break;
        MeterList& m = req.m_meter[req.m_numOfMeter++];
        m.meterId = meter.meter_id;
        m.meterType = 0;
        m.eb_id = meter.eb_id;
    }
    if (!SendSignalling(req))
        return false;
    // Readings stop as soon as the request is queued, without waiting for the gateway. If encoding
    // or queueing failed, they continue.
    readings_on_ = false;
    return true;
}

// The message then waits in srb_ until BuildUplink pulls it for a grant.
bool AirDevice::QueueSignalling(const std::vector<uint8_t>& rrc) {
    // PDCP's sequence number, then the message.
    std::vector<uint8_t> sdu(PDCP_HEADER_LEN, srb_pdcp_sn_++);
    sdu.insert(sdu.end(), rrc.begin(), rrc.end());
    srb_.Send(std::move(sdu));
    return true;
}

void AirDevice::SendData(const std::vector<uint8_t>& data) {
    // Data counts its PDCP numbers apart from signalling and from the semi-persistent readings.
    // The parentheses matter: they make PDCP_HEADER_LEN bytes holding the number, where braces
    // would make a two-byte list.
    std::vector<uint8_t> sdu(PDCP_HEADER_LEN, drb_pdcp_sn_++);
    sdu.insert(sdu.end(), data.begin(), data.end());
    drb_.Send(std::move(sdu));
}

// One received PDU may complete no SDU or several, so all that the bearer has ready are taken. The
// PDCP header is cut off without looking at its number, and an SDU shorter than that header is
// dropped.
void AirDevice::DeliverAm(uint8_t lcid, const uint8_t* pdu, int len) {
    AirAm& am = lcid == 1 ? srb_ : drb_;
    am.Receive(pdu, len);
    for (std::vector<uint8_t>& sdu : am.TakeSdus()) {
        if (sdu.size() < PDCP_HEADER_LEN)
            continue;
        sdu.erase(sdu.begin(), sdu.begin() + PDCP_HEADER_LEN);
        if (lcid == 1) {
            Record(srb_rx_, std::move(sdu));
            HearSignalling(srb_rx_.back());
        } else
            HearData(sdu);
    }
}

void AirDevice::SendDdcData(const std::vector<uint8_t>& payload, uint8_t eb_id, uint8_t svc_id) {
    std::vector<uint8_t> sdu(DDC_DATA_HEADER_LEN, 0);
    // Numbers are counted per bearer id, reduced to 0..63, so id 65 would share the counter of id
    // 1. StartReading draws on the same counters.
    ddc_write_data_header(sdu.data(), ddc_data_header_t{eb_id, ddc_sn_[eb_id & 63]++, svc_id});
    sdu.insert(sdu.end(), payload.begin(), payload.end());
    SendData(sdu);
}

void AirDevice::SendDdcLog(const std::string& text) {
    // An 8-byte header, the text and a closing zero byte. For "abc" that makes 12 bytes, and 12 is
    // the length written at offset 2.
    std::vector<uint8_t> p(8 + text.size() + 1, 0);
    p[0] = app_msg_id__LOG_DATA;
    ddc_put_u16(&p[2], static_cast<uint16_t>(p.size()));
    ddc_put_u16(&p[4], rnti_);
    text.copy(reinterpret_cast<char*>(&p[8]), text.size());
    SendDdcData(p);
}

// Records every data SDU that has a full header, and sends back those test payloads that ask to be
// returned.
void AirDevice::HearData(const std::vector<uint8_t>& sdu) {
    if (sdu.size() < DDC_DATA_HEADER_LEN) {
        bad_data_++;
        return;
    }
    const ddc_data_header_t h = ddc_read_data_header(sdu.data());
    Record(ddc_rx_, AirData{h.eb_id, h.sn, h.svc_id,
                            std::vector<uint8_t>(sdu.begin() + DDC_DATA_HEADER_LEN, sdu.end())});
    const std::vector<uint8_t>& payload = ddc_rx_.back().payload;
    app_dummy_data_t test{};
    // A payload the device started itself (its dev byte set) that app returned ends here.
    if (app_read_dummy_header(payload.data(), payload.size(), &test) == APP_PAYLOAD_OK &&
        test.is_return && test.dev == 0) {
        // The payload goes back unchanged on the same bearer id and service id, but under the
        // device's own next sequence number.
        SendDdcData(payload, h.eb_id, h.svc_id);
        returned_++;
    }
}

// Fills one uplink block from the bearers in this order: header, optional buffer status byte, then
// RLC PDUs. Returns false when there is nothing to carry, and SendOnGrant then writes a block of
// padding.
bool AirDevice::BuildUplink(std::vector<uint8_t>& bytes) {
    const int room = static_cast<int>(bytes.size());
    // Room kept for a short buffer status report (subheader and byte) and a padding subheader;
    // each RLC PDU costs its subheader and an L field of at most 2 bytes besides its bytes.
    constexpr int kBsr = 2;
    constexpr int kPerPdu = 3;
    // A block of 100 bytes leaves a budget of 97, so the first pull may take 94 bytes. If it
    // returns 50, then 53 are charged and 44 remain.
    int budget = room - kBsr - 1;
    rlc_mac_pdu_hdr_t hdr{};
    std::vector<std::vector<uint8_t>> pdus;
    // Signalling is pulled before data, so data gets only the room that signalling leaves.
    for (uint8_t lcid : {1, 3}) {
        AirAm& am = lcid == 1 ? srb_ : drb_;
        while (hdr.sdu_num < RLC_MAC_MAX_SDU && budget > kPerPdu) {
            std::vector<uint8_t> pdu = am.Pull(budget - kPerPdu);
            if (pdu.empty())
                break;
            budget -= kPerPdu + static_cast<int>(pdu.size());
            hdr.sdu[hdr.sdu_num++] = {lcid, static_cast<uint16_t>(pdu.size())};
            pdus.push_back(std::move(pdu));
        }
    }
    // Counted after the pulls, so the report tells the gateway what is still waiting once this
    // block has gone.
    const uint32_t pending = srb_.PendingBytes() + drb_.PendingBytes();
    if (pdus.empty() && pending == 0)
        return false;
    uint8_t bsr = 0;
    if (pending > 0) {
        // Picks the first table entry that covers the pending bytes, so an amount between two
        // entries is reported as the larger one. Index 63 also stands for anything beyond the
        // table.
        while (bsr < 63 && BSR_Table[bsr] < static_cast<int32_t>(pending))
            bsr++;
        hdr.ce_lcid[hdr.ce_num++] = ul_sch_lcid_type__short_bsr;
    }
    // The status byte is not part of any SDU, so it is given separately to the planner; otherwise
    // the padding would come out one byte too long.
    rlc_mac_pdu_set_padding(&hdr, room - rlc_mac_pdu_planned_bytes(&hdr, hdr.ce_num > 0 ? 1 : 0));
    std::fill(bytes.begin(), bytes.end(), 0);
    int at = rlc_mac_pdu_hdr_write(&hdr, bytes.data(), room);
    if (at < 0)
        return false;
    if (hdr.ce_num > 0)
        bytes[static_cast<size_t>(at++)] = bsr;
    // pdus was filled in step with hdr.sdu, so writing in the same order keeps each body matched
    // to its subheader.
    for (const std::vector<uint8_t>& pdu : pdus) {
        std::copy(pdu.begin(), pdu.end(), bytes.begin() + at);
        at += static_cast<int>(pdu.size());
    }
    return true;
}

// Takes the connection configuration, which is matched by equipment id. Setting m6_ also ends the
// wait in Hear and switches on SendControl.
void AirDevice::HearCommon(const std::vector<uint8_t>& rrc) {
    if (rrc.empty() || rrc[0] != RRC_MSG_TYPE_CONN_CONFIGURATION)
        return;
    auto m6 = std::make_unique<RrcConnectionConfiguration>();
    if (rrc_decode_pdu(*m6, rrc.data(), rrc.size()) < 0 || m6->m_equipmentId != EquipmentId())
        return;
    // Must be read before the move below. A repeated configuration replaces the stored one and the
    // period, but the completion is queued only for the first.
    const bool first = m6_ == nullptr;
    m6_ = std::move(m6);
    sps_period_ = rrc_code(tbl_sps_period, m6_->m_deviceConfig.m_sps_period);
    if (!first)
        return;
    // The configuration taken: the device completes it (M7) on its signalling bearer.
    RrcConnectionConfigurationComplete m7;
    m7.m_tr_id = m6_->m_tr_id;
    m7.m_rnti = rnti_;
    m7.m_ul_snr = static_cast<uint8_t>(settings_.snr_db > 63  ? 63
                                       : settings_.snr_db < 0 ? 0
                                                              : settings_.snr_db);
    const int meters = std::min(std::max(settings_.meters, 0), kMaxMeters);
    m7.m_numOfMeter = static_cast<uint8_t>(meters);
    for (int i = 0; i < meters; i++) {
        m7.m_meter[i].meterId = MeterId(i);
        m7.m_meter[i].meterType = 0;
    }
    SendSignalling(m7);
}

// Dispatches on the message type in the first byte. Each message is used only if it decodes and
// carries this device's rnti_, and an empty one is ignored.
void AirDevice::HearSignalling(const std::vector<uint8_t>& rrc) {
    if (!rrc.empty() && rrc[0] == RRC_MSG_TYPE_DEVICE_SPS_RESULT) {
        RrcDeviceSpsResultInformation result;
        if (rrc_decode_pdu(result, rrc.data(), rrc.size()) >= 0 && result.m_crnti == rnti_)
            sps_results_.push_back(result.m_result);
        return;
    }
    if (!rrc.empty() && rrc[0] == RRC_MSG_TYPE_METER_DEREGISTER_CPLT) {
        MeterDeregisterComplete done;
        if (rrc_decode_pdu(done, rrc.data(), rrc.size()) < 0 || done.m_endDevRnti != rnti_)
            return;
        dereg_completes_++;
        DropMeters(done, nullptr);
        return;
    }
    if (!rrc.empty() && rrc[0] == RRC_MSG_TYPE_METER_DEREGISTER_COMMAND) {
        // The gateway takes meters away: the device answers with the meters it had of them.
        MeterDeregisterCommand cmd;
        if (rrc_decode_pdu(cmd, rrc.data(), rrc.size()) < 0 || cmd.m_endDevRnti != rnti_)
            return;
        dereg_commands_++;
        MeterDeregisterComplete done;
        // The command's transaction id is echoed so the gateway can pair the answer with it.
        // DropMeters then fills in the meters, and the answer goes out even if none of those named
        // was held.
        done.m_rrcTransactionIdentifier = cmd.m_rrcTransactionIdentifier;
        done.m_endDevRnti = rnti_;
        DropMeters(cmd, &done);
        SendSignalling(done);
        return;
    }
    if (rrc.empty() || rrc[0] != RRC_MSG_TYPE_METER_REGISTER_RSP)
        return;
    MeterRegisterResponse m8;
    std::vector<AirSpsMeter> meters;
    if (rrc_decode_pdu(m8, rrc.data(), rrc.size()) < 0 || m8.m_end_dev_rnti != rnti_ ||
        !air_sps_meters_of(m8, rnti_, kSubframes, &meters))
        return;
    m8_received_++;
    // The new set was built in a local list, so a response that cannot be used leaves the old
    // meters in place. runs_ pairs with sps_meters_ by index and must be resized with it.
    sps_meters_ = std::move(meters);
    runs_.assign(sps_meters_.size(), MeterRun{});
}

// Removes the meters named in msg and, if dropped is given, lists there those the device really
// held, with its own eb_id for each. The count in a message is capped at RRC_MAX_METER so the loop
// stays within the array.
void AirDevice::DropMeters(const MeterDeregisterMessage& msg, MeterDeregisterMessage* dropped) {
    std::vector<AirSpsMeter> kept;
    for (const AirSpsMeter& meter : sps_meters_) {
        bool listed = false;
        for (uint32_t k = 0; k < msg.m_numOfMeter && k < static_cast<uint32_t>(RRC_MAX_METER); k++)
            listed = listed || msg.m_meter[k].meterId == meter.meter_id;
        if (!listed) {
            kept.push_back(meter);
            continue;
        }
        meters_deregistered_++;
        if (dropped != nullptr && dropped->m_numOfMeter < static_cast<uint32_t>(RRC_MAX_METER)) {
            MeterList& m = dropped->m_meter[dropped->m_numOfMeter++];
            m.meterId = meter.meter_id;
            m.meterType = 0;
            m.eb_id = meter.eb_id;
        }
    }
    // The others keep their slots, each anew from its first.
    sps_meters_ = std::move(kept);
    // Removal shifts the indices: without meter 0, meters 1 and 2 become 0 and 1. Keeping old runs
    // would tie them to the wrong meters, so a reading under way is given up, even for a meter
    // that stays.
    runs_.assign(sps_meters_.size(), MeterRun{});
}

// Builds the complete SDU of one reading up front; SendReadings then cuts it into blocks. The room
// is what all the meter's slots in one period can carry, less the two headers: 20 bytes a block
// and 3 slots give 60 times AIR_SPS_BLOCKS before that.
bool AirDevice::StartReading(size_t m) {
    const AirSpsMeter& meter = sps_meters_[m];
    const int tb = mac_tb_size_byte(1, 1, meter.mcs, size_pre_);
    const int room = air_sps_room(tb) * AIR_SPS_BLOCKS * static_cast<int>(meter.slots.size()) -
                     PDCP_HEADER_LEN - DDC_DATA_HEADER_LEN;
    // A configured size of zero or less means filling the whole room, and a larger one than fits
    // is cut down to it.
    int len = settings_.reading_bytes > 0 ? std::min(settings_.reading_bytes, room) : room;
    len = std::min(len, APP_PAYLOAD_MAX);
    // Too small even for the payload's own header. Leaving here uses up no sequence number and
    // adds no record.
    if (len < APP_DUMMY_HDR_LEN)
        return false;
    MeterRun& run = runs_[m];
    run.sdu.assign(static_cast<size_t>(PDCP_HEADER_LEN + DDC_DATA_HEADER_LEN + len), 0);
    run.sdu[0] = sps_pdcp_sn_++;
    // Only the low two bits are kept, in the header and the record alike: a count of 5 appears as
    // 1.
    const uint8_t sn = ddc_sn_[meter.eb_id & 63]++ & 3;
    ddc_write_data_header(run.sdu.data() + PDCP_HEADER_LEN, ddc_data_header_t{meter.eb_id, sn, 0});
    app_make_dummy_payload(run.sdu.data() + PDCP_HEADER_LEN + DDC_DATA_HEADER_LEN,
                           static_cast<uint16_t>(len), reading_seq_++,
                           static_cast<int8_t>(meter.eb_id), 0, 0, 0, 0, 0);
    run.open = true;
    run.next = 0;
    run.sent = 0;
    // Taken before the push, so it is the index of the entry added next.
    run.reading = readings_.size();
    readings_.push_back(AirReading{static_cast<int>(m), meter.eb_id, sn, {}, false});
    return true;
}

// Sends, for every meter that owns the coming slot, the next piece of its reading. A meter's slots
// are told apart by frame within the period, subframe and slot: with period 8, frame 21 counts as
// 5.
void AirDevice::SendReadings(const Position& at, std::vector<AirRxItem>* out) {
    if (sps_period_ <= 0 || sps_meters_.empty())
        return;
    // Switching readings off closes the runs instead of pausing them, so after switching on again
    // each meter waits for its first slot.
    if (!readings_on_) {
        for (MeterRun& run : runs_)
            run.open = false;
        return;
    }
    const int sps_frame = at.frame % sps_period_;
    for (size_t m = 0; m < sps_meters_.size(); m++) {
        const AirSpsMeter& meter = sps_meters_[m];
        size_t k = 0;
        while (k < meter.slots.size() &&
               !(meter.slots[k].sps_frame == sps_frame && meter.slots[k].subframe == at.subframe &&
                 meter.slots[k].slot == at.slot))
            k++;
        if (k == meter.slots.size())
            continue;
        // Slot 0 starts a new reading even if the last one is still open, and that one then stays
        // incomplete in readings_.
        MeterRun& run = runs_[m];
        // A reading starts at the meter's first slot and goes on slot after slot: one whose
        // next slot passed unheard is over.
        if (k == 0 && !StartReading(m))
            run.open = false;
        if (!run.open || run.next != k) {
            run.open = false;
            continue;
        }
        // Moves on before the size check, so the slot counts as used even if nothing could be sent
        // in it.
        run.next = k + 1;
        const int tb = mac_tb_size_byte(1, 1, meter.mcs, size_pre_);
        if (tb <= 0)
            continue;
        // Blocks past the reading's end stay silent: every SPS burst carries reading bytes.
        bool carried = false;
        for (int rb = 0; rb < AIR_SPS_BLOCKS && run.sent < run.sdu.size(); rb++) {
            std::vector<uint8_t> bytes(static_cast<size_t>(tb), 0);
            const int n = air_sps_write_mac_pdu(run.sdu, run.sent, um_sn_, bytes.data(), tb);
            if (n <= 0)
                break;
            run.sent += static_cast<uint32_t>(n);
            // One counter serves the blocks of all meters, and the mask wraps it back to zero.
            um_sn_ = static_cast<uint8_t>((um_sn_ + 1) & RLC_UMD_SN_MASK);
            carried = true;
            AirRxItem b =
                Burst(at, meter.slots[k].carrier, rb, 1, meter.mcs, rnti_, std::move(bytes));
            b.sps = true;
            out->push_back(b);
        }
        // Looked up only now, because StartReading may have grown readings_ and moved its entries.
        AirReading& r = readings_[run.reading];
        if (carried)
            r.slots.push_back(SentAt(at.frame, at.subframe, at.slot));
        // sent is a byte offset into the SDU, so reaching its size means the last piece is out,
        // perhaps before the meter's last slot.
        if (run.sent == run.sdu.size()) {
            r.complete = true;
            run.open = false;
        }
    }
}

// Answers a grant with new data or with the data held for that process. Bytes pulled from the
// bearers are kept in held_, so a repeat sends exactly the same block.
void AirDevice::SendOnGrant(const _dci0& dci, const Position& at, std::vector<AirRxItem>* out) {
    Held& h = held_[dci.pid & 1];
    // The same ndi repeats the held data only on a grant of its blocks and MCS: after a process
    // the device never heard (its grant and every repeat missed), the ndi comes round to the
    // held one again on new data, which may be laid out otherwise.
    const bool repeat = h.valid && dci.ndi == h.ndi && dci.size_rb == h.size_rb && dci.mcs == h.mcs;
    if (!repeat) {
        const int32_t seg = mac_tb_size_byte(1, 1, dci.mcs, size_pre_);
        if (seg <= 0 || dci.size_rb < 1)
            return;
        h.valid = true;
        h.ndi = dci.ndi;
        h.size_rb = dci.size_rb;
        h.mcs = dci.mcs;
        h.seg_num = dci.size_rb;
        h.bytes.assign(static_cast<size_t>(seg) * dci.size_rb, 0);
        // A ready-made PDU goes ahead of the bearers, but only if it fits whole. One that is too
        // large stays at the front, and this grant is filled from the bearers instead.
        if (!queued_.empty() && queued_.front().size() <= h.bytes.size()) {
            const std::vector<uint8_t>& pdu = queued_.front();
            std::copy(pdu.begin(), pdu.end(), h.bytes.begin());
            queued_.pop_front();
        } else if (!BuildUplink(h.bytes)) {
            // Nothing to send: a PDU of padding.
            rlc_mac_pdu_hdr_t hdr{};
            rlc_mac_pdu_set_padding(&hdr, static_cast<int>(h.bytes.size()));
            rlc_mac_pdu_hdr_write(&hdr, h.bytes.data(), static_cast<int>(h.bytes.size()));
        }
    }
    const int n = h.seg_num;
    // The bound on n keeps the parts within the fixed array below, and the divisions must come out
    // even for all segments to have equal size.
    if (n < 1 || n > MAC_NUM_RB || dci.size_rb % n != 0 ||
        h.bytes.size() % static_cast<size_t>(n) != 0)
        return;
    // The segments as the gateway's MAC receives an on-demand block.
    MacSchBuff sch{};
    sch.type = SCH_ON_DEMAND;
    sch.sptr_rb = dci.start_rb;
    sch.size_rb = dci.size_rb;
    sch.sv = dci.sv;
    sch.seg_num = static_cast<uint8_t>(n);
    sch.tb_size = static_cast<uint16_t>(h.bytes.size());
    // Points into the held bytes without copying. They must not be resized before the loop below
    // has copied each part into its burst.
    sch.buff_ptr = h.bytes.data();
    MacSchPart parts[MAC_NUM_RB];
    const int count = mac_sch_parts(sch, parts);
    for (int i = 0; i < count; i++) {
        const MacSchPart& part = parts[i];
        AirRxItem b = Burst(at, dci.start_car, part.sptr_rb, part.size_rb, dci.mcs, rnti_,
                            std::vector<uint8_t>(part.ptr, part.ptr + part.size));
        // The script has one entry per burst, not per grant, so a grant split into three parts
        // uses up three. A zero marks that burst as failing its CRC.
        if (!ul_script_.empty()) {
            b.crc_fail = ul_script_.front() == 0;
            ul_script_.pop_front();
        }
        out->push_back(b);
    }
    Record(uplink_, AirUplinkBlock{at.frame, at.subframe, at.slot, dci, repeat, h.bytes});
}

// Size of one block at the random-access MCS. It is kept from going negative because callers cast
// it to an unsigned vector size.
int AirDevice::BlockBytes() const {
    const int32_t bytes = mac_tb_size_byte(1, 1, kRaMcs, size_pre_);
    return bytes > 0 ? static_cast<int>(bytes) : 0;
}

AirRxItem AirDevice::Burst(const Position& at, int carrier, int first_rb, int num_rb, int mcs,
                           uint32_t seed, std::vector<uint8_t> bytes) const {
    AirRxItem b = Item(AirRxKind::kBurst, at);
    b.carrier = carrier;
    b.num_carriers = 1;
    b.first_rb = first_rb;
    b.num_rb = num_rb;
    // Derived from the table's m: 0 gives 2 bits per symbol, 1 gives 4 and 2 gives 6.
    b.bits_per_symbol = 2 * (mcs_table[mcs % MCS_TABLE_SIZE].m + 1);
    b.seed = seed;
    b.size_pre = size_pre_;
    b.bytes = std::move(bytes);
    return b;
}
