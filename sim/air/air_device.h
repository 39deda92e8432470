// A simulated device on the chip model's air port: a scripted peer of the gateway. Slot by slot
// it hears what the gateway sent (broadcast, control channel, shared channels) and answers with
// what it sends in the slot after: it takes the cell from the broadcast's master information
// block, sends a preamble on a random shift in a random-access frame, reads its session from the
// response, sends its request (Msg3) with its 32-bit equipment id on the session's block, takes
// its RNTI from the contention resolution that echoes the id's low 24 bits, and sends its
// connection request (M5) there. A step that finds no answer fails the attempt: the device
// waits a random number of random-access frames and tries again on a new random shift.
// Once it has its RNTI it decodes every control channel, rebuilds each downlink PDU its DCI1
// assigns (the segments in data order, `sv` rotating them by one) and answers each in the next
// slot with an ACK at the DCI1's rank, or a NACK when a segment is missing or the script of
// answers says so. A DCI0 for it grants the next slot: new data (ndi changed) takes the next
// queued MAC PDU (or a padding PDU), one segment per block; the same ndi repeats the process's
// held data in its segments, `sv` rotating them by one. The RLC PDUs of each downlink PDU are
// kept by logical channel; on the common channel (0, transparent) the device reads the RRC's
// connection configuration (M6) and answers it with M7 on the signalling bearer. From then on it
// reports its channel quality on the CQI
// resource M6 gives it, every period, and asks for a grant on its SR resource while MAC PDUs
// wait to be sent. The device keeps its own acknowledged-mode RLC entities on the signalling
// bearer (logical channel 1) and the data bearer (3): an RRC message or a data SDU gets PDCP's
// sequence number and goes to its entity, and each new grant takes, within its size, the
// entities' STATUS PDUs, retransmissions and new AMD PDUs (or segments) in one MAC PDU, with a
// short buffer status report while more waits. The AM PDUs of the gateway on 1 and 3 go to
// the entities, which answer its polls and hand up the SDUs rebuilt. In a metering cell a grant
// heard in the last slot before the semi-persistent subframes is for the first slot of the next
// frame, where the gateway listens for it.
// The meter register response (M8) on the signalling bearer grants each meter its SPS slots:
// from then on, in every period, each meter sends one reading (test data behind DDC's header
// with the meter bearer's next 2-bit sequence number) in its slots, without grant, from its
// first slot on: up to five one-block MAC PDUs per slot, each one UMD PDU of the device's
// meter channel (logical channel 5); blocks past the reading's end stay silent. Deregistering
// its meters silences their slots; the gateway's complete takes the meters it lists away.
#pragma once

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "air_am.h"
#include "air_port.h"
#include "air_random.h"
#include "air_sps.h"
#include "cch_format.h"
#include "rrc_messages.h"

// An uplink block the device sent on a grant: new data, or the held data of the grant's process
// repeated (same ndi).
struct AirUplinkBlock {
    int frame, subframe, slot;
    _dci0 dci;
    bool repeat;
    std::vector<uint8_t> bytes;
};

// Data DDC sent on the data bearer: DDC's header and its payload.
struct AirData {
    uint8_t eb_id, sn, svc_id;
    std::vector<uint8_t> payload;
};

// An RLC PDU of a downlink MAC PDU, by its logical channel.
struct AirSdu {
    uint8_t lcid;
    std::vector<uint8_t> bytes;
};

// A downlink MAC PDU the device rebuilt from the segments its DCI1 names.
struct AirDownlinkPdu {
    int frame, subframe, slot;
    _dci1 dci;
    std::vector<uint8_t> bytes;
};

struct AirDeviceSettings {
    uint32_t equipment_id = 0;
    uint32_t seed = 1;     // the device's random draws: shifts and back-offs
    int first_shift = -1;  // the first attempt's preamble shift (0-48), else a random one
    int max_backoff = 4;   // random-access frames waited after a failed attempt: 1 to this
    double level_db = 60.0;
    double snr_db = 20.0;
    uint8_t service_type = 0;  // of the connection request
    int num_frame = 900;       // frames of the chip's timer before it wraps
    int cqi = 40;              // the channel quality it reports on its CQI resource
    // The first semi-persistent subframe of a metering cell, as the cell is configured (10 less
    // its relay subframes); 0: a cell without them; -1: the cell of the gateway configured in
    // this process (air_gateway_sps_subframe).
    int sps_subframe = -1;
    // Meters it lists in M7 (0: an IoT device without meters), at most kMaxMeters.
    int meters = 0;
    // Its acknowledged-mode entities (poll timer in slots heard).
    AirAmConfig am;
    // Frames a connecting device waits for its connection configuration (M6) before it starts
    // again; 0: it waits for ever.
    int m6_wait_frames = 0;
    // The payload of a meter reading (test data, at least its 16-byte header); 0: as much as
    // the meter's SPS slots carry.
    int reading_bytes = 0;
    // Of each record of what it heard and sent (downlink PDUs, answers, RLC PDUs, uplink blocks,
    // the messages and data received) the last so many are kept, the older ones dropped as new
    // ones come, for a device that runs for hours; 0: every one. The readings and the SPS
    // results (one a period) and the counts are kept whole.
    size_t records = 0;
};

// A slot on the chip's timer, and how often the timer had wrapped before it as the device
// counts (from the first slot it heard): the same position comes round every wrap.
struct AirSlotAt {
    int frame, subframe, slot;
    int wraps = 0;
    bool operator==(const AirSlotAt& o) const {
        return frame == o.frame && subframe == o.subframe && slot == o.slot && wraps == o.wraps;
    }
};

// A meter reading the device sent in its SPS slots: the meter (index into the M8 meters), its
// DDC header's bearer and sequence number, the slots that carried its bytes, and whether all
// of them went out (a reading cut short never reaches DDC).
struct AirReading {
    int meter;
    uint8_t eb_id;
    uint8_t sn;
    std::vector<AirSlotAt> slots;
    bool complete;
};

enum class AirDeviceStep : uint8_t {
    kSearching,     // no master information block heard yet
    kIdle,          // waits for the next random-access frame
    kPreambleSent,  // waits for the response (M2) in its frame
    kRequestSent,   // Msg3 sent, waits for the contention resolution (M4)
    kConnecting,    // M5 sent on the RNTI the gateway gave (and M6 received, once it came)
    kBackoff,       // an attempt failed: waits before the next
    kLeft,          // left the cell: hears and sends nothing more
};

const char* air_device_step_name(AirDeviceStep step);

class AirDevice {
public:
    // Preamble candidates the gateway's detection reports.
    static constexpr int kShifts = 49;
    static constexpr size_t kMaxSignallingBytes = 256;
    static constexpr int kMaxMeters = 30;

    explicit AirDevice(const AirDeviceSettings& settings);

    // One slot the gateway sent: what the device sends in the slot after it is added to out.
    void Hear(const AirSlot& slot, std::vector<AirRxItem>* out);

    AirDeviceStep Step() const { return step_; }
    uint32_t EquipmentId() const { return settings_.equipment_id; }
    bool HasMib() const { return has_mib_; }
    const RrcMasterInformationBlock& Mib() const { return mib_; }
    // Frames between random-access opportunities, from the MIB's operation mode.
    int RachFrames() const { return rach_frames_; }
    uint16_t Rnti() const { return rnti_; }
    int Shift() const { return shift_; }
    int Session() const { return session_; }
    int Attempts() const { return attempts_; }
    int Failures() const { return failures_; }
    // The random-access frame of the last preamble.
    int RaFrame() const { return ra_frame_; }
    // Downlink PDUs received in order, and the answers given (1 ACK, 0 NACK) (of these records,
    // and of those below, the last settings' `records` when it bounds them).
    const std::vector<AirDownlinkPdu>& Downlink() const { return downlink_; }
    const std::vector<int>& Answers() const { return answers_; }
    // RLC PDUs received, in order; PDUs that broke the MAC PDU layout.
    const std::vector<AirSdu>& Sdus() const { return sdus_; }
    int BadPdus() const { return bad_pdus_; }
    // The connection configuration (M6) received on the common channel, or null.
    const RrcConnectionConfiguration* M6() const { return m6_.get(); }
    // CQI reports and scheduling requests sent.
    int CqiSent() const { return cqi_sent_; }
    int SrSent() const { return sr_sent_; }
    // Queues the RRC message (encoded by its codec, at most kMaxSignallingBytes) for the
    // signalling bearer: false when it cannot be encoded.
    template <typename M>
    bool SendSignalling(M& msg) {
        std::vector<uint8_t> rrc(kMaxSignallingBytes, 0);
        const int bits = rrc_encode_pdu(msg, rrc.data(), rrc.size());
        if (bits < 0)
            return false;
        rrc.resize(static_cast<size_t>(rrc_pdu_length(bits)));
        return QueueSignalling(rrc);
    }
    // An SDU for the data bearer (logical channel 3): PDCP's sequence number goes before it.
    void SendData(const std::vector<uint8_t>& sdu);
    // Data for DDC (and app behind it) on the data bearer: DDC's header, with the bearer's
    // next 2-bit sequence number, then the payload.
    void SendDdcData(const std::vector<uint8_t>& payload, uint8_t eb_id = 1, uint8_t svc_id = 0);
    // Log text for app on the data bearer: the log payload (its 4-byte header, the device's
    // C-RNTI as its stack id, two reserved bytes, the text and a 0 byte), as SendDdcData.
    void SendDdcLog(const std::string& text);
    // The id of meter i (0 to meters - 1) and its meter bearer.
    uint32_t MeterId(int i) const {
        return (settings_.equipment_id << 5) | static_cast<uint32_t>(i);
    }
    static uint8_t MeterBearer(int i) { return static_cast<uint8_t>(3 + i); }
    // The RRC messages the gateway sent on the signalling bearer, rebuilt by its entity with
    // PDCP's header taken off, in order; the data DDC sent on the data bearer, in order; data
    // SDUs too short for DDC's header. Test data that asks for its return (is_return) goes back
    // at once, unchanged, on the bearer it came on.
    const std::vector<std::vector<uint8_t>>& SignallingReceived() const { return srb_rx_; }
    const std::vector<AirData>& DdcReceived() const { return ddc_rx_; }
    int BadData() const { return bad_data_; }
    int Returned() const { return returned_; }
    // The entities of the signalling and data bearers.
    const AirAm& Srb() const { return srb_; }
    const AirAm& Drb() const { return drb_; }
    // Asks the gateway to release the connection (RrcReleaseRequest with the cause, on the
    // signalling bearer): false when it has no RNTI or the message cannot be queued.
    bool SendReleaseRequest(uint8_t cause);
    // Deregisters every meter of the last M8 (MeterDeregisterRequest on the signalling bearer):
    // their readings stop at once, and the gateway's MeterDeregisterComplete takes the meters
    // it lists off SpsMeters(). False when it has no RNTI or no meters, or the message cannot be
    // queued.
    bool SendMeterDeregistration();
    // The gateway's MeterDeregisterComplete messages taken, its MeterDeregisterCommand messages
    // (each answered with a MeterDeregisterComplete of the meters the device had of those it
    // lists, which are taken off SpsMeters()), and the meters deregistered either way.
    int DeregCompletes() const { return dereg_completes_; }
    int DeregCommands() const { return dereg_commands_; }
    int MetersDeregistered() const { return meters_deregistered_; }
    // Forgets what it keeps of what it heard and sent (downlink and uplink records, RLC PDUs,
    // answers, the messages and data received, SPS results; the readings once none is under
    // way), for a device that runs for as long as its process: its state and counts stay.
    void ForgetRecords();
    // Leaves the cell: from now on the device hears and sends nothing.
    void Leave() { step_ = AirDeviceStep::kLeft; }
    // The meters of the last M8 with their SPS slots (none before it), the SPS period (frames)
    // of M6, and the readings sent, in order.
    const std::vector<AirSpsMeter>& SpsMeters() const { return sps_meters_; }
    int SpsPeriod() const { return sps_period_; }
    int M8Received() const { return m8_received_; }
    const std::vector<AirReading>& Readings() const { return readings_; }
    // The slot at a position the device sends in (the slot after the one it heard last, or
    // that one).
    AirSlotAt SentAt(int frame, int subframe, int slot) const {
        return AirSlotAt{frame, subframe, slot, wraps_ + (frame < heard_frame_ ? 1 : 0)};
    }
    // The gateway's SPS results of the device (one a period): bit i set when no reading of
    // the meter on bearer 3 + i reached it.
    const std::vector<uint32_t>& SpsResults() const { return sps_results_; }
    // Readings on (the default) or off: off, the SPS slots go silent at once and a reading
    // under way is cut short; on again, each meter starts anew at its first slot.
    void SetReadings(bool on) { readings_on_ = on; }
    // MAC PDUs to send on the next grants, each padded with zeros to its block (one that does
    // not fit a grant waits for a larger one).
    void QueueUplink(std::vector<uint8_t> pdu) { queued_.push_back(std::move(pdu)); }
    // MAC PDUs queued, and SDUs of the bearers not yet wholly sent.
    size_t UplinkQueued() const { return queued_.size() + srb_.SdusWaiting() + drb_.SdusWaiting(); }
    const std::vector<AirUplinkBlock>& Uplink() const { return uplink_; }
    // The fates of the next uplink segments sent (0: it arrives spoiled); then each arrives.
    void ScriptUplink(std::initializer_list<int> fates) {
        ul_script_.insert(ul_script_.end(), fates);
    }
    // The answers to give to the next downlink blocks (0: the block is taken as not decoded and
    // NACKed); then each block is ACKed when all its segments came.
    void ScriptAnswers(std::initializer_list<int> answers) {
        script_.insert(script_.end(), answers);
    }

private:
    struct Position {
        int frame, subframe, slot;
    };
    Position After(const AirSlot& slot) const;
    // The slot a grant heard in the slot before `next` is for.
    Position GrantedSlot(const Position& next) const;
    void HearBroadcast(const AirChannel& bch);
    void Fail();
    // The shared channels of the slot scrambled with the gateway id (its random-access messages).
    std::vector<const AirChannel*> RaChannels(const AirSlot& slot) const;
    void SendPreamble(const Position& at, std::vector<AirRxItem>* out);
    void ReadResponse(const AirSlot& slot, const Position& at, std::vector<AirRxItem>* out);
    void ReadResolution(const AirSlot& slot, const Position& at, std::vector<AirRxItem>* out);
    void ReadControl(const AirSlot& slot, const Position& at, std::vector<AirRxItem>* out);
    void AnswerDownlink(const AirSlot& slot, const MainlinkCCH& cch, int rank, const Position& at,
                        std::vector<AirRxItem>* out);
    void SendOnGrant(const _dci0& dci, const Position& at, std::vector<AirRxItem>* out);
    void Deliver(const std::vector<uint8_t>& pdu);
    bool QueueSignalling(const std::vector<uint8_t>& rrc);
    // Fills a new grant's bytes with the entities' PDUs: false when they had nothing to send.
    bool BuildUplink(std::vector<uint8_t>& bytes);
    // The entity of an RLC PDU received on lcid 1 or 3 and the SDUs it completed.
    void DeliverAm(uint8_t lcid, const uint8_t* pdu, int len);
    void HearData(const std::vector<uint8_t>& sdu);
    // The CQI report and scheduling request M6 places in the slot at.
    void SendControl(const Position& at, std::vector<AirRxItem>* out);
    void HearCommon(const std::vector<uint8_t>& rrc);
    void HearSignalling(const std::vector<uint8_t>& rrc);
    // The meters' SPS transmissions of the slot at.
    void SendReadings(const Position& at, std::vector<AirRxItem>* out);
    // Takes the meters msg lists off the SPS meters, adding each to dropped when given.
    void DropMeters(const MeterDeregisterMessage& msg, MeterDeregisterMessage* dropped);
    // A new reading of meter m: false when its slots carry none.
    bool StartReading(size_t m);
    // An item of the device in the slot at.
    AirRxItem Item(AirRxKind kind, const Position& at) const;
    // A burst of the bytes on one carrier, num_rb blocks from first_rb, at mcs, scrambled with
    // seed.
    AirRxItem Burst(const Position& at, int carrier, int first_rb, int num_rb, int mcs,
                    uint32_t seed, std::vector<uint8_t> bytes) const;
    int BlockBytes() const;
    // Adds to a record, the oldest entry dropped first when the record is full (the settings'
    // `records`).
    template <typename T>
    void Record(std::vector<T>& record, T entry) {
        if (settings_.records > 0 && record.size() >= settings_.records)
            record.erase(record.begin(),
                         record.begin() +
                             static_cast<std::ptrdiff_t>(record.size() - settings_.records + 1));
        record.push_back(std::move(entry));
    }

    AirDeviceSettings settings_;
    AirRandom rng_;
    AirDeviceStep step_ = AirDeviceStep::kSearching;
    RrcMasterInformationBlock mib_;
    bool has_mib_ = false;
    int gw_id_ = 0;
    int num_ch_ = 1;
    int size_pre_ = 0;
    int rach_frames_ = 10;
    int backoff_ = 0;
    int shift_ = -1;
    int session_ = -1;
    int ra_frame_ = -1;
    // The frame of the last slot heard, and the timer's wraps seen.
    int heard_frame_ = -1;
    int wraps_ = 0;
    uint16_t rnti_ = 0;
    int attempts_ = 0;
    int failures_ = 0;
    std::vector<AirDownlinkPdu> downlink_;
    std::vector<AirSdu> sdus_;
    int bad_pdus_ = 0;
    std::unique_ptr<RrcConnectionConfiguration> m6_;
    uint8_t srb_pdcp_sn_ = 0;  // the bearers' next PDCP sequence numbers
    uint8_t drb_pdcp_sn_ = 0;
    AirAm srb_;
    AirAm drb_;
    std::vector<std::vector<uint8_t>> srb_rx_;
    std::vector<AirData> ddc_rx_;
    uint8_t ddc_sn_[64] = {};  // by bearer
    int bad_data_ = 0;
    int returned_ = 0;
    int cqi_sent_ = 0;
    int sr_sent_ = 0;
    std::vector<int> answers_;
    std::deque<int> script_;
    std::deque<std::vector<uint8_t>> queued_;
    std::vector<AirUplinkBlock> uplink_;
    std::deque<int> ul_script_;
    // SPS: the meters granted, the period, and per meter the reading under way.
    std::vector<AirSpsMeter> sps_meters_;
    int sps_period_ = 0;
    int m8_received_ = 0;
    int dereg_completes_ = 0;
    int dereg_commands_ = 0;
    int meters_deregistered_ = 0;
    bool readings_on_ = true;
    struct MeterRun {
        bool open = false;
        size_t next = 0;  // the meter's slot the reading goes on in
        uint32_t sent = 0;
        size_t reading = 0;  // in readings_
        std::vector<uint8_t> sdu;
    };
    std::vector<MeterRun> runs_;
    std::vector<AirReading> readings_;
    std::vector<uint32_t> sps_results_;
    uint8_t um_sn_ = 0;  // VT(US) of the meter channel
    uint8_t sps_pdcp_sn_ = 0;
    uint8_t reading_seq_ = 0;
    // The data of each uplink process, kept for a repeat.
    struct Held {
        bool valid = false;
        uint8_t ndi = 0;
        uint8_t size_rb = 0;
        uint8_t mcs = 0;
        int seg_num = 0;
        std::vector<uint8_t> bytes;
    };
    Held held_[2];
};
