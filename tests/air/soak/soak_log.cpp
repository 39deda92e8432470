#include "soak_log.h"

#include <stdlib.h>
#include <string.h>

#include "soak_am.h"

namespace {

// The number after key in line (base 0: 0x for hex), or -1 when key is not there.
long field(const std::string& line, const char* key) {
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return -1;
    const char* start = line.c_str() + at + strlen(key);
    char* end = nullptr;
    const long v = strtol(start, &end, 0);
    return end == start ? -1 : v;
}

}  // namespace

void SoakLog::Poll() {
    std::string text;
    follow_.Read(&text);
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
        partial_.append(text, from, nl - from);
        Line(partial_);
        partial_.clear();
    }
    partial_.append(text, from, std::string::npos);
}

void SoakLog::Line(const std::string& line) {
    if (line.find("Device Register Complete r=") != std::string::npos ||
        line.find("Device Reattach Complete r=") != std::string::npos) {
        const long rnti = field(line, " r=");
        const long equip = field(line, " equip=");
        if (rnti > 0 && equip >= 0)
            registered_[static_cast<uint32_t>(equip)] = static_cast<uint16_t>(rnti);
        return;
    }
    // A device with meters registers with the meter register response, whose banner RRC
    // prints only under a mask that is off.
    if (line.find("-> M8 r=") != std::string::npos && line.find(" fail=0") != std::string::npos) {
        const long rnti = field(line, " r=");
        const long equip = field(line, " equip_id=");
        if (rnti > 0 && equip >= 0)
            registered_[static_cast<uint32_t>(equip)] = static_cast<uint16_t>(rnti);
        return;
    }
    if (am_ != nullptr && am_->Line(line))
        return;
    if (!counting_)
        return;
    if (line.find("lost int=") != std::string::npos) {
        lost_intervals_++;
        return;
    }
    // DDC's meter loss: the sequence numbers skipped, as it counts them (a repeat is a
    // duplicate, no loss; before a meter's first reception, prev_sn=-1, it expects 0).
    if (line.find("checkMeterLossCnt_EquipInfo]") != std::string::npos &&
        line.find(" prev_sn=") != std::string::npos) {
        const long sn = field(line, " sn=");
        const long prev = field(line, " prev_sn=");
        if (sn >= 0 && prev >= -1 && sn != prev) {
            const uint64_t n = static_cast<uint64_t>((sn - ((prev + 1) & 3)) & 3);
            meter_losses_ += n;
            const long rnti = field(line, " r=");
            const long eb = field(line, " ebid=");
            if (rnti > 0 && eb >= 0)
                meter_losses_of_[{static_cast<uint16_t>(rnti), static_cast<int>(eb)}] += n;
        }
    }
}

uint64_t SoakLog::MeterLossesOf(uint16_t rnti, int eb_id) const {
    auto it = meter_losses_of_.find({rnti, eb_id});
    return it != meter_losses_of_.end() ? it->second : 0;
}

void SoakLog::ForgetMeters(uint16_t rnti) {
    for (auto it = meter_losses_of_.lower_bound({rnti, 0});
         it != meter_losses_of_.end() && it->first.first == rnti;)
        it = meter_losses_of_.erase(it);
}

uint16_t SoakLog::Registered(uint32_t equipment_id) const {
    auto it = registered_.find(equipment_id);
    return it != registered_.end() ? it->second : 0;
}
