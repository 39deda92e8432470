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

constexpr const char kRrcTag[] = "][RRC][";
constexpr const char kReleaseLine[] = "proc_rrc_pdcp_rnti_release_req] r=";
constexpr const char kSilentLine[] = "proc_check_sps_rcv_zero_count] ";

// The text of an RRC line after its block and mask, without colour escapes.
std::string rrc_text(const std::string& line, size_t tag) {
    size_t from = line.find("] ", tag + sizeof(kRrcTag) - 1);
    from = from == std::string::npos ? tag : from + 2;
    std::string out;
    for (size_t i = from; i < line.size(); i++) {
        if (line[i] == '\033') {
            const size_t m = line.find('m', i);
            if (m == std::string::npos)
                break;
            i = m;
            continue;
        }
        out += line[i];
    }
    return out;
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
    // RRC asks for a release right after the line that says why (one thread prints both).
    const size_t tag = line.find(kRrcTag);
    if (tag != std::string::npos && line.find(kReleaseLine) != std::string::npos) {
        const long rnti = field(line, " r=");
        if (rnti > 0)
            release_cause_[static_cast<uint16_t>(rnti)] = last_rrc_;
        return;
    }
    if (tag != std::string::npos)
        last_rrc_ = rrc_text(line, tag);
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

bool SoakLog::ReleaseCause(uint16_t rnti, std::string* name, std::string* line) const {
    auto it = release_cause_.find(rnti);
    if (it == release_cause_.end())
        return false;
    *line = it->second;
    if (it->second.find(kSilentLine) != std::string::npos) {
        *name = "silent device (no SPS data for more than 3 periods)";
    } else {
        const size_t end = it->second.find(']');
        *name = end != std::string::npos ? it->second.substr(0, end) : it->second;
    }
    return true;
}
