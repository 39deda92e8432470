// Error and warning records of the MAC (the middleware's debug lists). Until the middleware's
// debug lists are in the build, the records are counted here and written to the MAC's log.
#pragma once

#include <stdint.h>

struct MacDebugRecords {
    uint32_t error_count;
    uint32_t warning_count;
    char last_error[32];
    char last_warning[32];
};

void mac_error_record(const char* file, int line, const char* comment);
void mac_warning_record(const char* file, int line, const char* comment);
// The counts and last comments (for inspection and tests).
MacDebugRecords& mac_debug_records();
