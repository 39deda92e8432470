// Capacity tables of the resource map: SR entities to place, CQI entities per frame and
// devices served, by selector, CQI period code and carrier count.
#pragma once

#include <stdint.h>

constexpr int RMAP_CQI_PERIODS = 8;
constexpr int RMAP_SELECTORS = 3;  // SR period codes below one frame; 2 for one frame

// Main link, SR period of one frame: [selector = m_rmap_mode][CQI period][carriers - 1].
extern const uint32_t sr_block_per_fa__full[2][RMAP_CQI_PERIODS][6];
extern const uint32_t cqi_block_per_fa__full[2][RMAP_CQI_PERIODS][6];
extern const uint32_t main_max_device_per_fa__full[2][RMAP_CQI_PERIODS][6];
extern const uint32_t sr_block_per_fa__half[2][RMAP_CQI_PERIODS][6];
extern const uint32_t cqi_block_per_fa__half[2][RMAP_CQI_PERIODS][6];
extern const uint32_t main_max_device_per_fa__half[2][RMAP_CQI_PERIODS][6];

// Main link, SR period below one frame: [selector = SR period code][CQI period][carriers - 1].
// Half and full duplex share them.
extern const uint32_t sr_block_per_fa__less_1frame__full[RMAP_SELECTORS][RMAP_CQI_PERIODS][6];
extern const uint32_t cqi_block_per_fa__sr_less_1frame__full[RMAP_SELECTORS][RMAP_CQI_PERIODS][6];
extern const uint32_t main_max_device_per_fa__sr_less_1frame__full[RMAP_SELECTORS][RMAP_CQI_PERIODS]
                                                                  [6];
// Relay link: [CQI period][carriers - 1].
extern const uint32_t relay_sr_block_per_fa[RMAP_CQI_PERIODS][6];
extern const uint32_t relay_cqi_block_per_fa[RMAP_CQI_PERIODS][6];
extern const uint32_t relay_max_device_per_fa[RMAP_CQI_PERIODS][6];

// TDD: [carriers - 1].
extern const uint32_t sr_block_per_fa_TDD[6];
extern const uint32_t cqi_block_per_fa_TDD[6];
extern const uint32_t main_max_device_per_fa_TDD[6];
