// Radio time: the tick tuple (hyperframe, frame, subframe, slot, interval), its two packed
// 32-bit forms and its text form.
//
// Two packed forms are in use and must not be mixed:
//  - the tick count (GetPackTimeInfo): 144000 x hour + 36000 x hf + 40 x frame + 4 x subframe
//    + 2 x slot + sel; the middleware's debug records store this one;
//  - the sample time (GetPackSampleTime): hf (low two bits) in bits 31-30, frame in bits 29-20,
//    subframe in bits 19-16 and the chip's sample within the subframe in bits 15-0; the RRC
//    stores timer start times in this one.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr int kNumHyperframe = 4;
constexpr int kNumFrame = 900;
constexpr int kNumSubframe = 10;
constexpr uint32_t kTicksPerHour = 144000;
constexpr uint32_t kTicksPerHyperframe = 36000;

// One position on the air.
struct RadioTime {
    int32_t hf;
    int32_t frame;
    int32_t subframe;
    int32_t slot;
    int32_t sel;
};

bool operator==(const RadioTime& a, const RadioTime& b);
inline bool operator!=(const RadioTime& a, const RadioTime& b) {
    return !(a == b);
}

// The slot before / after the position's slot; the interval is kept as it is. Frames and
// hyperframes wrap (frame 0 -> 899 with hyperframe - 1, frame 899 -> 0 with hyperframe + 1).
RadioTime radio_time_prev_slot(const RadioTime& t);
RadioTime radio_time_next_slot(const RadioTime& t);

// Tick-count form.
struct unpack_time_info_t {
    int32_t hour;
    uint8_t type;
    uint8_t hf;
    uint16_t frame;
    uint8_t subframe;
    uint8_t slot;
    uint8_t sel_int;
    uint8_t rsvd;
};

uint32_t pack_tick_time(int32_t hour, const RadioTime& t);
// The current position (the PHY's time-base state) in tick-count form.
uint32_t GetPackTimeInfo();
uint32_t GetPackTimeInfo(int32_t offset);
// Fills every field but `type` and `rsvd`.
void GetUnPackTimeInfo(uint32_t packed, unpack_time_info_t* out);

// Sample-time form.
struct SampleTime {
    int32_t hf;
    int32_t frame;
    int32_t subframe;
    int32_t sample;
};
uint32_t pack_sample_time(const SampleTime& t);
SampleTime unpack_sample_time(uint32_t packed);
// The current hyperframe, frame and subframe with the chip's current sample.
uint32_t GetPackSampleTime();

// Text form "%1d.%03d%d.%04d" (hf, frame, subframe, sample) into buf; returns buf.
char* format_radio_time(char* buf, size_t len, int32_t hf, int32_t frame, int32_t subframe,
                        int32_t sample);
