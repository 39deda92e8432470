// Windows of frames on the radio time line: a start (hyperframe, frame) and a number of frames,
// counted across the wrap of the 2-bit hyperframe number.
#pragma once

#include <stdint.h>

// Hyperframes counted before the hyperframe number wraps.
constexpr uint32_t RRC_HYPERFRAMES = 4;

// Whether the moment (hfn, sfn) lies within the num frames from (start_hfn, start_sfn) on, with
// num_fr frames to a hyperframe: the frames elapsed since the start, taken modulo the frames of
// all hyperframes of a wrap, are fewer than num. Without frames to a hyperframe (num_fr 0) there
// is no time line to measure and every moment is within.
bool rrc_in_frame_window(uint32_t hfn, uint32_t sfn, uint32_t start_hfn, uint32_t start_sfn,
                         uint32_t num, uint32_t num_fr);
