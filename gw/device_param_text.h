// The texts of the device parameter record: its factory values, the lines of
// config/device.conf, the console's "spa" keys and the record's report.
#pragma once

#include <stddef.h>

#include <string>

#include "kesa_device_param.h"

// Factory values into every field but the reserved words and rf_cal_table, which keep theirs.
void device_param_set_factory(Kesa_device_param_t* p);

// Result of one line of config/device.conf or of the console's "spa".
enum DeviceParamLine {
    DEVICE_PARAM_LINE_NO_KEY = 0,  // no key in the line: ignored
    DEVICE_PARAM_LINE_TAKEN = 1,   // its key's field set
    DEVICE_PARAM_LINE_BAD = -1,    // a key without a usable value: *why says what, p unchanged
};
// Applies one line (a comment line is the caller's to skip): the first key found anywhere in the
// line decides.
DeviceParamLine device_param_read_line(Kesa_device_param_t* p, const char* line, std::string* why);

// The text of config/device.conf for p, one line per field.
std::string device_param_file_text(const Kesa_device_param_t& p);

// The record's report, formatted into buf (at most size bytes with the NUL); the length of the
// whole report, as snprintf gives it.
int device_param_show_text(const Kesa_device_param_t& p, char* buf, size_t size);

// The console's "spa key value": stores the value in the key's field and gives the
// confirmation line (TAKEN). The value is read whole: a value that is not one number of 32 bits
// in the key's base leaves the field as it is and gives the line that says so and the value kept
// (BAD). NO_KEY for an unknown key. p is changed only when TAKEN.
DeviceParamLine device_param_set(Kesa_device_param_t* p, const char* key, const char* value,
                                 std::string* confirmation);
