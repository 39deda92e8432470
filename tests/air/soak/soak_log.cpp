/*
 * Follows the gateway's growing log and turns its text into registrations, release causes, loss
 * counts and a short SPS history per C-RNTI. Poll joins the text into lines, Line splits those
 * where several log lines ran together, and OneLine sorts each part by the words it holds. Only
 * the loss counts wait for counting_; the rest is gathered from any line. SpsPeriods later
 * combines the kept events, the kept lost frames and the caller's sent readings to tell why a
 * period was reported missed.
 */
#include "soak_log.h"

#include <stdio.h>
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
constexpr const char kDdcTag[] = "][DDC][";
// RRC's lines kept to find the cause of a release among lines of other threads.
constexpr size_t kRrcLinesKept = 16;
constexpr int kFramesPerHyperframe = 900;
constexpr const char kReleaseLine[] = "proc_rrc_pdcp_rnti_release_req] r=";
constexpr const char kSilentLine[] = "proc_check_sps_rcv_zero_count] ";

// The text of an RRC line after its block and mask, without colour escapes.
std::string rrc_text(const std::string& line, size_t tag) {
    // The search starts at the end of the tag, so the "] " found closes what follows the tag and
    // not the tag itself.
    size_t from = line.find("] ", tag + sizeof(kRrcTag) - 1);
    from = from == std::string::npos ? tag : from + 2;
    std::string out;
    for (size_t i = from; i < line.size(); i++) {
        if (line[i] == '\033') {
            const size_t m = line.find('m', i);
            // An escape that never ends swallows the rest of the line, so what was gathered before
            // it is the text.
            if (m == std::string::npos)
                break;
            i = m;
            continue;
        }
        out += line[i];
    }
    return out;
}

// The radio frame of a log line, hyperframe * 900 + frame, from its time field "[h.FFFs.ssss]"
// (after a colour's end left over from the line before); false when the line has none.
bool radio_frame(const std::string& line, int64_t* frame) {
    size_t open = 0;
    while (open < line.size() && line[open] == '\033') {
        open = line.find('m', open);
        open = open == std::string::npos ? line.size() : open + 1;
    }
    if (open >= line.size() || line[open] != '[')
        return false;
    int hf = 0, fs = 0, sample = 0;
    // %d reads decimal even with leading zeros, which field() would take for octal.
    // "[2.0345.0000]" gives hf = 2 and fs = 345; the last digit of fs is dropped, so the frame is
    // 2 * 900 + 34 = 1834.
    if (sscanf(line.c_str() + open, "[%d.%d.%d]", &hf, &fs, &sample) != 3 || hf < 0 || fs < 0)
        return false;
    *frame = static_cast<int64_t>(hf) * kFramesPerHyperframe + fs / 10;
    return true;
}

// The C-RNTI an RRC line names ("r=0x..", "rnti=..", "Rnti=0x.." as a word of its own), or -1.
long named_rnti(const std::string& text) {
    // The C-RNTI named first in the text wins, whichever key finds it. Starting at npos lets any
    // first hit through.
    size_t best = std::string::npos;
    long rnti = -1;
    for (const char* key : {"r=0x", "rnti=", "Rnti="}) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            const char before = at > 0 ? text[at - 1] : ' ';
            // A key inside a longer word is passed over: "crnti=5" does not count as "rnti=5".
            if (before != ' ' && before != '{' && before != '(' && before != ',')
                continue;
            if (at >= best)
                break;
            const bool hex = key[0] == 'r' && key[1] == '=';
            // The "0x" belongs to the "r=0x" key, so the start steps back over it; without that
            // strtol would read "r=0x12" as decimal 12 and not 18.
            const char* start = text.c_str() + at + strlen(key) - (hex ? 2 : 0);
            char* end = nullptr;
            const long v = strtol(start, &end, 0);
            if (end != start) {
                best = at;
                rnti = v;
            }
            break;
        }
    }
    return rnti;
}

// Writes a frame back as hyperframe and frame, without the last digit the log has: 1834 becomes
// "2.034".
std::string frame_text(int64_t frame) {
    char text[32];
    snprintf(text, sizeof(text), "%lld.%03lld",
             static_cast<long long>(frame / kFramesPerHyperframe),
             static_cast<long long>(frame % kFramesPerHyperframe));
    return text;
}

}  // namespace

// A line may arrive in pieces over several calls. What follows the last newline stays in partial_
// and the next call appends to it, so Line gets whole lines only.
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

// Whether a log line's time field "[h.FFFs.ssss][" begins at `at`.
bool time_field_at(const std::string& line, size_t at) {
    // Each '0' of the shape stands for any digit; the other characters must match as they are. The
    // closing "][" keeps a bare bracketed number from passing for a time field.
    static const char kShape[] = "[0.0000.0000][";
    if (at + sizeof(kShape) - 1 > line.size())
        return false;
    for (size_t i = 0; i + 1 < sizeof(kShape); i++) {
        const char want = kShape[i], got = line[at + i];
        if (want == '0' ? (got < '0' || got > '9') : got != want)
            return false;
    }
    return true;
}

void SoakLog::Line(const std::string& line) {
    size_t from = 0;
    // The search begins at 1 because a time field at the very start opens the first part and is no
    // place to cut.
    for (size_t at = line.find('[', 1); at != std::string::npos; at = line.find('[', at + 1)) {
        if (!time_field_at(line, at))
            continue;
        // A colour's end left over from the part before goes with it.
        size_t cut = at;
        // The escape is 4 characters long. The bound on from keeps the cut from reaching back into
        // a part already handed on.
        while (cut >= from + 4 && line.compare(cut - 4, 4, "\033[0m") == 0)
            cut -= 4;
        // When only colour ends stand before the time field, cut falls back to from; nothing is
        // handed on, and they stay at the head of the next part, where radio_frame skips them.
        if (cut > from) {
            OneLine(line.substr(from, cut - from));
            from = cut;
        }
    }
    OneLine(from == 0 ? line : line.substr(from));
}

void SoakLog::OneLine(const std::string& line) {
    // RRC asks for a release right after the line that says why (one thread prints both); the
    // lines other threads print meanwhile name other devices, or none: the cause is the last
    // line that names this device or none.
    const size_t tag = line.find(kRrcTag);
    if (tag != std::string::npos && line.find(kReleaseLine) != std::string::npos) {
        const long rnti = field(line, " r=");
        if (rnti > 0) {
            // Searched from the newest line back. The request itself is never a candidate, since
            // this branch returns before the line could be added to last_rrc_. A later release on
            // the same C-RNTI overwrites the cause.
            for (auto it = last_rrc_.rbegin(); it != last_rrc_.rend(); ++it) {
                if (it->rnti == rnti || it->rnti < 0) {
                    release_cause_[static_cast<uint16_t>(rnti)] = it->text;
                    break;
                }
            }
        }
        return;
    }
    if (tag != std::string::npos) {
        const std::string text = rrc_text(line, tag);
        last_rrc_.push_back(RrcLine{text, named_rnti(text)});
        if (last_rrc_.size() > kRrcLinesKept)
            last_rrc_.pop_front();
    }
    // This must come before the returns below: a data indication is both an SPS event here and, on
    // the data bearer, a line that am_ consumes.
    SpsLine(line);
    if (line.find("Device Register Complete r=") != std::string::npos ||
        line.find("Device Reattach Complete r=") != std::string::npos) {
        const long rnti = field(line, " r=");
        const long equip = field(line, " equip=");
        // Only positive C-RNTIs are stored, which lets Registered return 0 for an unknown device.
        // A device that registers again replaces its old entry.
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
    // Registrations, causes, SPS events and the AM count are handled above, so they go on while
    // counting is off.
    if (!counting_)
        return;
    if (line.find("lost int=") != std::string::npos) {
        // An interval counts even when its line has no readable time; only its frame is then
        // missing from lost_frames_, which keeps the newest kLostFramesKept.
        lost_intervals_++;
        int64_t frame = 0;
        if (radio_frame(line, &frame)) {
            lost_frames_.push_back(frame);
            if (lost_frames_.size() > kLostFramesKept)
                lost_frames_.pop_front();
        }
        return;
    }
    // DDC's meter loss: the sequence numbers skipped, as it counts them (a repeat is a
    // duplicate, no loss; before a meter's first reception, prev_sn=-1, it expects 0).
    if (line.find("checkMeterLossCnt_EquipInfo]") != std::string::npos &&
        line.find(" prev_sn=") != std::string::npos) {
        const long sn = field(line, " sn=");
        const long prev = field(line, " prev_sn=");
        if (sn >= 0 && prev >= -1 && sn != prev) {
            // Sequence numbers run modulo 4. With prev = 1 and sn = 0 the expected number is 2,
            // and (0 - 2) & 3 = 2 were skipped: 2 and 3. With prev = -1 and sn = 2 the expected
            // number is 0, so again 2. When sn is the expected number, n is 0.
            const uint64_t n = static_cast<uint64_t>((sn - ((prev + 1) & 3)) & 3);
            meter_losses_ += n;
            const long rnti = field(line, " r=");
            const long eb = field(line, " ebid=");
            if (rnti > 0 && eb >= 0)
                meter_losses_of_[{static_cast<uint16_t>(rnti), static_cast<int>(eb)}] += n;
        }
    }
}

// Recognises three kinds of line and files each as an event under its C-RNTI in log order, the
// order SpsPeriods relies on. An event without a C-RNTI or a readable time is dropped, as it could
// not be placed in a period.
void SoakLog::SpsLine(const std::string& line) {
    SoakSpsEvent e{};
    long rnti = -1;
    if (line.find(kDdcTag) != std::string::npos &&
        line.find("<- PDCP_DDC_DATA_IND rnti=") != std::string::npos) {
        e.kind = SoakSpsEvent::kTaken;
        rnti = field(line, " rnti=");
        e.eb_id = static_cast<int>(field(line, " ebid="));
        e.sn = -1;
        // Bearers below 3 have no bit in the SPS result, as SpsPeriods reads it. A line without an
        // ebid gives -1 and is dropped too.
        if (e.eb_id < 3)
            return;
    } else if (line.find(kRrcTag) != std::string::npos &&
               line.find("<- DDC_RRC_SPS_RX_NOTIFY r=") != std::string::npos) {
        e.kind = SoakSpsEvent::kNotice;
        rnti = field(line, " r=");
        e.eb_id = static_cast<int>(field(line, " ebid="));
        e.sn = static_cast<int>(field(line, " sps_sn="));
    } else if (line.find(kRrcTag) != std::string::npos &&
               line.find("-> Device SPS Result Information r=") != std::string::npos) {
        e.kind = SoakSpsEvent::kResult;
        rnti = field(line, " r=");
        e.sn = static_cast<int>(field(line, " sn="));
        e.bits = static_cast<uint32_t>(field(line, " ret="));
    } else {
        return;
    }
    if (rnti <= 0 || !radio_frame(line, &e.frame))
        return;
    std::deque<SoakSpsEvent>& events = sps_events_[static_cast<uint16_t>(rnti)];
    events.push_back(e);
    // The oldest event goes first, so a long run keeps only the recent periods of each C-RNTI.
    if (events.size() > kSpsEventsKept)
        events.pop_front();
}

const std::deque<SoakSpsEvent>& SoakLog::SpsEvents(uint16_t rnti) const {
    // A static empty deque, so that the returned reference stays valid for a C-RNTI with no
    // events.
    static const std::deque<SoakSpsEvent> none;
    auto it = sps_events_.find(rnti);
    return it != sps_events_.end() ? it->second : none;
}

// Describes the last results of one bearer, oldest first. Each result closes a period: the events
// between it and the result before say what arrived, and if nothing did, the readings the device
// sent say how far the reading got.
std::string SoakLog::SpsPeriods(uint16_t rnti, int eb_id,
                                const std::vector<SoakSentReading>& readings, int period,
                                int num_fr, size_t last) const {
    const std::deque<SoakSpsEvent>& events = SpsEvents(rnti);
    std::vector<size_t> results;
    for (size_t i = 0; i < events.size(); i++)
        if (events[i].kind == SoakSpsEvent::kResult)
            results.push_back(i);
    // results keeps every result, not just those printed, so the first one printed can still find
    // where its period began through results[k - 1].
    const size_t from = results.size() > last ? results.size() - last : 0;
    num_fr = num_fr > 0 ? num_fr : kFramesPerHyperframe;
    std::string out;
    for (size_t k = from; k < results.size(); k++) {
        const SoakSpsEvent& r = events[results[k]];
        // Bit 0 stands for bearer 3 and a set bit means missed: bits = 0x2 reports bearer 4 missed
        // and bearer 3 received.
        const bool missed = eb_id >= 3 && ((r.bits >> (eb_id - 3)) & 1u) != 0;
        out += " @" + frame_text(r.frame) + " sn=" + std::to_string(r.sn);
        if (!missed) {
            out += " ok;";
            continue;
        }
        // What reached DDC and RRC since the result before.
        const size_t begin = k > 0 ? results[k - 1] + 1 : 0;
        int64_t taken = -1, noticed = -1;
        for (size_t i = begin; i < results[k]; i++) {
            if (events[i].eb_id != eb_id)
                continue;
            if (events[i].kind == SoakSpsEvent::kTaken)
                taken = events[i].frame;
            if (events[i].kind == SoakSpsEvent::kNotice)
                noticed = events[i].frame;
        }
        if (taken >= 0 || noticed >= 0) {
            out += " missed, yet DDC took a reading";
            if (taken >= 0)
                out += " @" + frame_text(taken);
            out += noticed >= 0 ? " and RRC its notice @" + frame_text(noticed) + ";"
                                : ", RRC no notice;";
            continue;
        }
        // Else the device's reading of the period: the last sent at least 2 frames before the
        // result and within a period of it.
        const SoakSentReading* sent = nullptr;
        // One more than the largest distance accepted below, so the first reading that fits is
        // always taken.
        int best = period + 3;
        const int at = static_cast<int>(r.frame % num_fr);
        for (const SoakSentReading& s : readings) {
            if (s.frame < 0)
                continue;
            // Frames back from the result to the reading, wrapped into 0 to num_fr - 1. With
            // num_fr = 900, at = 2 and s.frame = 898, the remainder is -896 and d becomes 4. The
            // smallest d is the latest reading.
            const int d = ((at - s.frame) % num_fr + num_fr) % num_fr;
            if (d >= 2 && d < period + 2 && d < best) {
                best = d;
                sent = &s;
            }
        }
        if (sent == nullptr) {
            out += " missed: the device sent no reading;";
            continue;
        }
        out += " missed: reading sn=" + std::to_string(sent->sn) + " @" +
               std::to_string(sent->frame) +
               (sent->fate == SoakSentReading::kAirLost    ? " lost on the air;"
                : sent->fate == SoakSentReading::kCutShort ? " cut short;"
                                                           : " sent whole, DDC took none");
        if (sent->fate != SoakSentReading::kWhole)
            continue;
        // The PHY's lost intervals in the reading's frame, since the result before.
        const int64_t after = k > 0 ? events[results[k - 1]].frame : r.frame - period - 2;
        int lost = 0;
        for (int64_t f : lost_frames_)
            lost += f > after && f <= r.frame && f % num_fr == sent->frame ? 1 : 0;
        out += lost > 0 ? ", the PHY lost " + std::to_string(lost) + " interval" +
                              (lost > 1 ? "s" : "") + " in its frame;"
                        : ";";
    }
    return out;
}

uint64_t SoakLog::MeterLossesOf(uint16_t rnti, int eb_id) const {
    auto it = meter_losses_of_.find({rnti, eb_id});
    return it != meter_losses_of_.end() ? it->second : 0;
}

void SoakLog::ForgetMeters(uint16_t rnti) {
    // The keys sort by C-RNTI and then bearer, and no bearer below 0 is stored, so this C-RNTI's
    // entries are one run starting here. erase returns the next entry, which keeps the loop valid.
    for (auto it = meter_losses_of_.lower_bound({rnti, 0});
         it != meter_losses_of_.end() && it->first.first == rnti;)
        it = meter_losses_of_.erase(it);
    // Clearing the events as well keeps a later device on this C-RNTI from inheriting the old
    // one's periods.
    sps_events_.erase(rnti);
}

uint16_t SoakLog::Registered(uint32_t equipment_id) const {
    auto it = registered_.find(equipment_id);
    return it != registered_.end() ? it->second : 0;
}

// On false, neither output is touched. Otherwise line gets the whole text, and name the part
// before the first ']' ("abc] r=0x10" gives "abc"), or the whole text if it has none.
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
