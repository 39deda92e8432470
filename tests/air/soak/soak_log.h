// The gateway's log as the soak reads it: the stack's log file followed from where the last read
// ended, into the next day's file at midnight, each whole line counted as it comes (nothing of it
// is kept): the PHY's lost intervals, DDC's meter
// losses by its per-meter 2-bit sequence, the registrations of equipment ids at DDC, and why RRC
// released each C-RNTI (the line RRC printed before it asked for the release: the silent-device
// check, a timer, a report of a lower layer); DDC's data indications go to the AM data count it
// follows. For each C-RNTI it keeps the last SPS events the log shows of its meters: the readings
// DDC took, the notices RRC took of them and the SPS results RRC sent, each at its radio frame.
#pragma once

#include <stdint.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gateway_log_follow.h"

class SoakAm;

// One SPS event of a device's meters as the gateway logged it, at its radio frame (hyperframe *
// 900 + frame).
struct SoakSpsEvent {
    enum Kind : uint8_t {
        kTaken,   // DDC took a reading of the meter (bearer eb_id)
        kNotice,  // RRC took DDC's notice of a reading (bearer eb_id, its 2-bit sn)
        kResult,  // RRC sent the device's SPS result (sn, bits: a bit per meter missed)
    };
    Kind kind;
    int64_t frame;
    int eb_id;
    int sn;
    uint32_t bits;
};

// A reading as the device sent it: its DDC sequence number, the radio frame (0-899) of its first
// slot (-1 when it took none), and what became of it on the air.
struct SoakSentReading {
    enum Fate : uint8_t { kWhole, kAirLost, kCutShort };
    int sn;
    int frame;
    Fate fate;
};

class SoakLog {
public:
    SoakLog() = default;
    SoakLog(const SoakLog&) = delete;
    SoakLog& operator=(const SoakLog&) = delete;

    // Reads what was written since the last call.
    void Poll();
    // The stack's log files read, oldest first.
    const std::vector<std::string>& Files() const { return follow_.Files(); }
    // Counting of lost intervals and meter losses starts (registrations are always taken).
    void StartCounting() { counting_ = true; }
    // DDC's data indications are counted by am from now on.
    void Follow(SoakAm* am) { am_ = am; }

    uint64_t LostIntervals() const { return lost_intervals_; }
    uint64_t MeterLosses() const { return meter_losses_; }
    // DDC's meter losses of the meter on bearer eb_id of rnti since ForgetMeters(rnti).
    uint64_t MeterLossesOf(uint16_t rnti, int eb_id) const;
    void ForgetMeters(uint16_t rnti);
    // The C-RNTI the equipment id registered (or reattached) on last, 0 when none since Forget.
    uint16_t Registered(uint32_t equipment_id) const;
    void Forget(uint32_t equipment_id) { registered_.erase(equipment_id); }
    // Why RRC released rnti last (its cause's short name and the line it printed), false when no
    // release of it was logged since ForgetRelease(rnti).
    bool ReleaseCause(uint16_t rnti, std::string* name, std::string* line) const;
    void ForgetRelease(uint16_t rnti) { release_cause_.erase(rnti); }

    // The SPS events of rnti's meters since ForgetMeters(rnti), the last kSpsEventsKept.
    const std::deque<SoakSpsEvent>& SpsEvents(uint16_t rnti) const;
    static constexpr size_t kSpsEventsKept = 48;
    // The gateway's SPS results to rnti for the meter on bearer eb_id, the last `last` of them,
    // each with why it was marked missed: what reached DDC and RRC in its period, or else what
    // became of the reading the device sent in it (readings: the device's, oldest first).
    // period: the SPS period in frames, num_fr the frames of a hyperframe.
    std::string SpsPeriods(uint16_t rnti, int eb_id, const std::vector<SoakSentReading>& readings,
                           int period, int num_fr, size_t last) const;

    // One line of the log, as Poll takes it. A line of another thread that came into the middle
    // of it (a line printed in two writes) is taken apart from it, at its time field.
    void Line(const std::string& line);

private:
    GatewayLogFollow follow_;
    std::string partial_;
    bool counting_ = false;
    SoakAm* am_ = nullptr;
    uint64_t lost_intervals_ = 0;
    uint64_t meter_losses_ = 0;
    std::map<uint32_t, uint16_t> registered_;
    void OneLine(const std::string& line);
    void SpsLine(const std::string& line);

    // RRC's last lines (their text after the block and mask, and the C-RNTI each names, -1 for
    // none), newest last, and the line that gave each C-RNTI's release its cause.
    struct RrcLine {
        std::string text;
        long rnti;
    };
    std::deque<RrcLine> last_rrc_;
    std::map<uint16_t, std::string> release_cause_;
    std::map<uint16_t, std::deque<SoakSpsEvent>> sps_events_;
    // The radio frames of the PHY's last lost intervals (of the soak round).
    static constexpr size_t kLostFramesKept = 256;
    std::deque<int64_t> lost_frames_;
    std::map<std::pair<uint16_t, int>, uint64_t> meter_losses_of_;
};
