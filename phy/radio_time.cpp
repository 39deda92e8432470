/*
 * Steps a radio position by one slot and converts positions between tuple, packed and text forms.
 * Stepping carries or borrows from slot up to hyperframe, stopping at the first field that does
 * not wrap. The functions for the current time load the position from the PHY's global state, and
 * the sample-time one adds the chip's sample counter.
 */
#include "radio_time.h"

#include <stdio.h>

#include "phy_board.h"
#include "phy_global.h"

bool operator==(const RadioTime& a, const RadioTime& b) {
    return a.hf == b.hf && a.frame == b.frame && a.subframe == b.subframe && a.slot == b.slot &&
           a.sel == b.sel;
}

// The very first slot (hf 0, frame 0, subframe 0, slot 0) borrows through every field and becomes
// hf 3, frame 899, subframe 9, slot 1.
RadioTime radio_time_prev_slot(const RadioTime& t) {
    RadioTime r = t;
    if (r.slot == 1) {
        r.slot = 0;
        return r;
    }
    r.slot = 1;
    if (--r.subframe >= 0)
        return r;
    r.subframe = kNumSubframe - 1;
    if (--r.frame >= 0)
        return r;
    r.frame = kNumFrame - 1;
    // Adding 3 instead of subtracting 1 keeps the operand of % from going negative.
    r.hf = (r.hf + kNumHyperframe - 1) % kNumHyperframe;
    return r;
}

RadioTime radio_time_next_slot(const RadioTime& t) {
    RadioTime r = t;
    if (r.slot == 0) {
        r.slot = 1;
        return r;
    }
    r.slot = 0;
    if (++r.subframe < kNumSubframe)
        return r;
    r.subframe = 0;
    if (++r.frame < kNumFrame)
        return r;
    r.frame = 0;
    r.hf = (r.hf + 1) % kNumHyperframe;
    return r;
}

// Each weight equals the full range of the fields below it, so in-range positions get distinct,
// consecutive counts. Hour 1, hf 2, frame 10, subframe 3, slot 1, sel 1 gives 144000 + 72000 + 400
// + 12 + 2 + 1 = 216415.
uint32_t pack_tick_time(int32_t hour, const RadioTime& t) {
    return kTicksPerHour * static_cast<uint32_t>(hour) +
           kTicksPerHyperframe * static_cast<uint32_t>(t.hf) +
           40u * static_cast<uint32_t>(t.frame) + 4u * static_cast<uint32_t>(t.subframe) +
           2u * static_cast<uint32_t>(t.slot) + static_cast<uint32_t>(t.sel);
}

uint32_t GetPackTimeInfo() {
    const PhyGlobal& g = phy_global();
    return pack_tick_time(g.g_hour,
                          RadioTime{phy_load(g.g_hframe), phy_load(g.g_frame), phy_load(g.g_subfr),
                                    phy_load(g.g_slot), phy_load(g.g_int)});
}

uint32_t GetPackTimeInfo(int32_t offset) {
    // A negative offset works through unsigned wrap-around and moves back that many ticks.
    return GetPackTimeInfo() + static_cast<uint32_t>(offset);
}

void GetUnPackTimeInfo(uint32_t packed, unpack_time_info_t* out) {
    if (out == nullptr)
        return;
    out->hour = static_cast<int32_t>(packed / kTicksPerHour);
    // An hour is exactly four hyperframes, so the low two bits of the quotient are hf: 216415 /
    // 36000 = 6, and 6 & 3 = 2.
    out->hf = static_cast<uint8_t>((packed / kTicksPerHyperframe) & 3);
    out->frame = static_cast<uint16_t>((packed / 40) % kNumFrame);
    out->subframe = static_cast<uint8_t>((packed >> 2) % kNumSubframe);
    // The larger weights are all multiples of 4, which leaves the low two bits to slot and
    // interval.
    out->slot = static_cast<uint8_t>((packed & 2) >> 1);
    out->sel_int = static_cast<uint8_t>(packed & 1);
}

uint32_t pack_sample_time(const SampleTime& t) {
    // Masking keeps an oversized field from spilling into its neighbour.
    return (static_cast<uint32_t>(t.hf & 3) << 30) |
           ((static_cast<uint32_t>(t.frame) & 0x3FF) << 20) |
           ((static_cast<uint32_t>(t.subframe) & 0xF) << 16) |
           (static_cast<uint32_t>(t.sample) & 0xFFFF);
}

SampleTime unpack_sample_time(uint32_t packed) {
    return SampleTime{
        static_cast<int32_t>(packed >> 30), static_cast<int32_t>((packed >> 20) & 0x3FF),
        static_cast<int32_t>((packed >> 16) & 0xF), static_cast<int32_t>(packed & 0xFFFF)};
}

uint32_t GetPackSampleTime() {
    const PhyGlobal& g = phy_global();
    TIMING t = phy_read_rxtime();
    return pack_sample_time(
        SampleTime{phy_load(g.g_hframe), phy_load(g.g_frame), phy_load(g.g_subfr), t.sample});
}

char* format_radio_time(char* buf, size_t len, int32_t hf, int32_t frame, int32_t subframe,
                        int32_t sample) {
    if (buf == nullptr || len == 0)
        return buf;
    // Frame and subframe run together: hf 2, frame 15, subframe 7, sample 42 prints as
    // "2.0157.0042". Longer text is cut to len, terminator included.
    snprintf(buf, len, "%1d.%03d%d.%04d", static_cast<int>(hf), static_cast<int>(frame),
             static_cast<int>(subframe), static_cast<int>(sample));
    return buf;
}
