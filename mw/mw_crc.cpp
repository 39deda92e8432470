// Byte-wise table CRCs. The CRC-16 and CRC-8 tables are constant data built by the compiler; the
// CRC-32 table is built once when the singleton is created.
#include "mw_crc.h"

#include <mutex>
#include <new>

#include "mw_alloc.h"

namespace {

template <typename T, int N>
struct Table {
    T v[N];
};

constexpr Table<uint16_t, 256> make_crc16_table() {
    Table<uint16_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        // The byte starts in the top half and leaves through bit 15 in eight steps. For i = 1,
        // seven shifts give 0x8000 and the eighth applies the polynomial, so entry 1 is 0x1021.
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; b++) {
            c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
        }
        t.v[i] = c;
    }
    return t;
}

// app's build has no CRC-8 table.
#if !MW_IS_APP
constexpr Table<uint8_t, 256> make_crc8_table() {
    Table<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        uint8_t c = static_cast<uint8_t>(i);
        for (int b = 0; b < 8; b++) {
            // The cast drops the bit shifted out above bit 7; entry 1 ends as 0x07.
            c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x07 : (c << 1));
        }
        t.v[i] = c;
    }
    return t;
}

constexpr Table<uint8_t, 256> kCrc8 = make_crc8_table();
#endif

constexpr Table<uint16_t, 256> kCrc16 = make_crc16_table();

MwCRC* g_crc = nullptr;
std::once_flag g_crc_once;

}  // namespace

const uint16_t* const MwCRC::crc16_table = kCrc16.v;
#if !MW_IS_APP
const uint8_t* const MwCRC::crc8_table = kCrc8.v;
#endif
uint32_t MwCRC::crc32_table[256];

MwCRC::MwCRC() {
    // Reflected form: bits leave at the low end, so entry 128 is the one that equals the
    // polynomial.
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int b = 0; b < 8; b++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        crc32_table[i] = c;
    }
}

MwCRC* MwCRC::Init() {
    // Threads that arrive together wait here until the constructor has filled the table.
    std::call_once(g_crc_once, [] {
        g_crc = new (std::nothrow) MwCRC();
        i_new(g_crc, sizeof(MwCRC), __FILE__, "MwCRC::Init", __LINE__);
    });
    return g_crc;
}

uint16_t MwCRC::CRC16(const void* buf, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    uint16_t crc = 0;
    if (!p)
        return 0;
    for (size_t i = 0; i < len; i++) {
        // The register's top byte picks the entry; from 0, a first byte 0x01 gives 0x1021.
        crc = static_cast<uint16_t>(crc16_table[(p[i] ^ (crc >> 8)) & 0xFF] ^ (crc << 8));
    }
    return crc;
}

uint32_t MwCRC::CRC32(const void* buf, size_t len) {
    // The table is filled by the constructor, so it must have run before the first lookup.
    Init();
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    uint32_t crc = 0xFFFFFFFFu;
    // A null buf skips the loop and gives 0, the same as a length of 0.
    for (size_t i = 0; p && i < len; i++)
        crc = crc32_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

#if !MW_IS_APP
uint8_t MwCRC::CRC8(const void* buf, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    uint8_t crc = 0;
    // The register is one byte wide, so the XOR is already an index in 0..255 and no shifted rest
    // remains.
    for (size_t i = 0; p && i < len; i++)
        crc = crc8_table[crc ^ p[i]];
    return crc;
}
#endif
