// The device parameter store kept in the text file config/device.conf under the program's
// directory.
#pragma once

#include <string>

#include "vorel_flash.h"

class VorelFlash_Linux : public VorelFlash {
public:
    VorelFlash_Linux();
    ~VorelFlash_Linux() override {}

    // The file is replaced whole: the new text goes into a new file in config/, which is
    // synced and then renamed over config/device.conf. On any failure the old file stays,
    // the new one is removed and a red line says so; -1.
    int Write() override;
    // Lines holding "#" and lines without a key are skipped, a key without a usable value is
    // reported and skipped. A missing or unreadable file is reported in red and the record is
    // kept; -1.
    int Read() override;

    // gExecPath + "config/device.conf".
    static std::string Path();
};
