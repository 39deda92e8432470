// MwCRC: byte-wise table CRCs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mw_build.h"

class MwCRC {
public:
    // Creates the singleton once, building the CRC-32 table.
    static MwCRC* Init();
    static MwCRC* Instance() { return Init(); }

    // CRC-16/XMODEM: polynomial 0x1021, initial 0, not reflected, no final XOR.
    static uint16_t CRC16(const void* buf, size_t len);
    // CRC-32/ISO-HDLC: reflected 0xEDB88320, initial and final XOR 0xFFFFFFFF.
    static uint32_t CRC32(const void* buf, size_t len);
#if !MW_IS_APP
    // CRC-8: polynomial 0x07, initial 0, not reflected, no final XOR.
    static uint8_t CRC8(const void* buf, size_t len);
    static const uint8_t* const crc8_table;  // 256 entries
#endif

    static const uint16_t* const crc16_table;  // 256 entries
    static uint32_t crc32_table[256];

    virtual ~MwCRC() {}

private:
    MwCRC();
};
