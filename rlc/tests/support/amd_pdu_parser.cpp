#include "amd_pdu_parser.h"

#include <stddef.h>

namespace {

uint32_t bits_at(const std::vector<uint8_t>& b, size_t bit, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; i++, bit++)
        v = (v << 1) | ((b[bit / 8] >> (7 - bit % 8)) & 1u);
    return v;
}

}  // namespace

ParsedAmdPdu parse_amd_pdu(const std::vector<uint8_t>& pdu) {
    ParsedAmdPdu r;
    if (pdu.size() < 2) {
        r.error = "shorter than the fixed header";
        return r;
    }
    r.dc = static_cast<uint8_t>(bits_at(pdu, 0, 1));
    r.rf = static_cast<uint8_t>(bits_at(pdu, 1, 1));
    r.p = static_cast<uint8_t>(bits_at(pdu, 2, 1));
    r.fi = static_cast<uint8_t>(bits_at(pdu, 3, 2));
    r.e = static_cast<uint8_t>(bits_at(pdu, 5, 1));
    r.sn = static_cast<uint16_t>(bits_at(pdu, 6, 10));
    size_t bit = 16;
    if (r.rf) {
        if (pdu.size() < 4) {
            r.error = "shorter than the segment header";
            return r;
        }
        r.lsf = static_cast<uint8_t>(bits_at(pdu, 16, 1));
        r.so = static_cast<uint16_t>(bits_at(pdu, 17, 15));
        bit = 32;
    }
    uint32_t e = r.e;
    while (e) {
        if (bit + 12 > pdu.size() * 8) {
            r.error = "E/LI part runs past the PDU";
            return r;
        }
        e = bits_at(pdu, bit, 1);
        r.lis.push_back(static_cast<uint16_t>(bits_at(pdu, bit + 1, 11)));
        bit += 12;
    }
    if (bit % 8 != 0 && bits_at(pdu, bit, 4) != 0) {
        r.error = "padding bits not 0";
        return r;
    }
    r.header_len = static_cast<int>((bit + 7) / 8);
    r.data.assign(pdu.begin() + r.header_len, pdu.end());
    size_t pos = 0;
    for (uint16_t li : r.lis) {
        if (li == 0 || pos + li >= r.data.size()) {
            r.error = "LI beyond the data field";
            return r;
        }
        r.elems.emplace_back(r.data.begin() + static_cast<std::ptrdiff_t>(pos),
                             r.data.begin() + static_cast<std::ptrdiff_t>(pos + li));
        pos += li;
    }
    if (pos >= r.data.size()) {
        r.error = "empty last element";
        return r;
    }
    r.elems.emplace_back(r.data.begin() + static_cast<std::ptrdiff_t>(pos), r.data.end());
    r.ok = true;
    return r;
}
