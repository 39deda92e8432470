// The gateway's log as the soak reads it: the stack's log file followed from where the last read
// ended, into the next day's file at midnight, each whole line counted as it comes (nothing of it
// is kept): the PHY's lost intervals, DDC's meter
// losses by its per-meter 2-bit sequence, the registrations of equipment ids at DDC, and why RRC
// released each C-RNTI (the line RRC printed before it asked for the release: the silent-device
// check, a timer, a report of a lower layer); DDC's data indications go to the AM data count it
// follows.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gateway_log_follow.h"

class SoakAm;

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

    // One line of the log, as Poll takes it.
    void Line(const std::string& line);

private:
    GatewayLogFollow follow_;
    std::string partial_;
    bool counting_ = false;
    SoakAm* am_ = nullptr;
    uint64_t lost_intervals_ = 0;
    uint64_t meter_losses_ = 0;
    std::map<uint32_t, uint16_t> registered_;
    // RRC's last line before the current one (its text after the block and mask), and the
    // line that came before each C-RNTI's release.
    std::string last_rrc_;
    std::map<uint16_t, std::string> release_cause_;
    std::map<std::pair<uint16_t, int>, uint64_t> meter_losses_of_;
};
