// The stress cell: system.conf and msg6.conf values whose resource map serves more than 1,001
// devices, for the roads and the soak that fill a gateway. The shipped configuration stays as
// it is (its map serves 24 devices in IoT mode, 18 in metering mode).
//
// Both cells take the 10-subframe SR period (code 3). IoT mode: 3 carriers and a CQI period of
// 30 frames (code 5), 1,056 devices by the map's table, 1,024 placed. Metering mode: 4 carriers
// and a CQI period of 60 frames (code 6), 1,020 devices.
#pragma once

class AirRoad;

enum class AirStressMode { kIot, kMetering };

// Sets the stress cell's lines on the road (before its Start).
void air_stress_cell(AirRoad& road, AirStressMode mode);
