/*
 * Counts errors and warnings in one shared record, keeps the last comment of each and logs it.
 */
#include "mac_debug_record.h"

#include <stdio.h>

#include "mac_print.h"

MacDebugRecords& mac_debug_records() {
    static MacDebugRecords records = {};
    return records;
}

void mac_error_record(const char* file, int line, const char* comment) {
    MacDebugRecords& r = mac_debug_records();
    r.error_count++;
    // A null comment becomes empty text, and a long one is cut to 31 characters in the log too.
    snprintf(r.last_error, sizeof(r.last_error), "%s", comment ? comment : "");
    mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s:%d - %s\n", file, line, r.last_error);
}

void mac_warning_record(const char* file, int line, const char* comment) {
    MacDebugRecords& r = mac_debug_records();
    r.warning_count++;
    snprintf(r.last_warning, sizeof(r.last_warning), "%s", comment ? comment : "");
    mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "%s:%d - %s\n", file, line, r.last_warning);
}
