/*
 * Turns the mode into two tables of key and value strings and passes their lines to the road,
 * which must not have started yet.
 */
#include "air_stress_cell.h"

#include "air_road.h"

namespace {

struct Line {
    const char* key;
    const char* value;
};

constexpr Line kIotSystem[] = {{"service_mode", "1"}, {"num_ch", "3"}};
constexpr Line kMeteringSystem[] = {{"service_mode", "0"}, {"num_ch", "4"}};
// Periods are codes, not durations: cqi.period 5 means 30 frames, 6 means 60.
constexpr Line kIotMsg6[] = {{"sr.period", "3"}, {"cqi.period", "5"}};
constexpr Line kMeteringMsg6[] = {{"sr.period", "3"}, {"cqi.period", "6"}};

}  // namespace

void air_stress_cell(AirRoad& road, AirStressMode mode) {
    // Any mode other than kIot gets the metering tables, so a third mode needs its own choice
    // here.
    const bool iot = mode == AirStressMode::kIot;
    for (const Line& l : iot ? kIotSystem : kMeteringSystem)
        road.SystemSetting(l.key, l.value);
    for (const Line& l : iot ? kIotMsg6 : kMeteringMsg6)
        road.Msg6Setting(l.key, l.value);
}
