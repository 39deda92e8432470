/*
 * Decodes AMD PDUs into header fields and data elements, and builds such PDUs from elements. The
 * parser reads the fixed header, then the segment part if RF is set, then the E/LI chain, and only
 * then knows where the data field starts. A broken rule ends it with an error text and ok still
 * false, with the fields read so far left in the result.
 */
#include "amd_pdu_parser.h"

#include <stddef.h>

namespace {

// Reads width bits from position bit, highest first, without a bounds check, so callers compare
// against the PDU size beforehand. Position 6 with width 10 joins the low two bits of byte 0 to
// byte 1.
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
        // Checked before each pair is read: a 3-byte PDU with E set would need 16 + 12 = 28 bits
        // and has 24.
        if (bit + 12 > pdu.size() * 8) {
            r.error = "E/LI part runs past the PDU";
            return r;
        }
        e = bits_at(pdu, bit, 1);
        r.lis.push_back(static_cast<uint16_t>(bits_at(pdu, bit + 1, 11)));
        bit += 12;
    }
    // An odd number of 12-bit pairs ends in the middle of a byte, one pair at bit 28 for instance,
    // and the four bits left must be 0.
    if (bit % 8 != 0 && bits_at(pdu, bit, 4) != 0) {
        r.error = "padding bits not 0";
        return r;
    }
    r.header_len = static_cast<int>((bit + 7) / 8);
    r.data.assign(pdu.begin() + r.header_len, pdu.end());
    size_t pos = 0;
    for (uint16_t li : r.lis) {
        // Equality is refused too, because the last element has no LI and needs at least one byte:
        // LIs 4 and 6 over 10 data bytes fail at the second.
        if (li == 0 || pos + li >= r.data.size()) {
            r.error = "LI beyond the data field";
            return r;
        }
        r.elems.emplace_back(r.data.begin() + static_cast<std::ptrdiff_t>(pos),
                             r.data.begin() + static_cast<std::ptrdiff_t>(pos + li));
        pos += li;
    }
    // After the check above, this can only be true for a PDU without LIs and without data.
    if (pos >= r.data.size()) {
        r.error = "empty last element";
        return r;
    }
    r.elems.emplace_back(r.data.begin() + static_cast<std::ptrdiff_t>(pos), r.data.end());
    r.ok = true;
    return r;
}

std::vector<uint8_t> build_amd_pdu(uint16_t sn, uint8_t fi, uint8_t p,
                                   const std::vector<std::vector<uint8_t>>& elems, uint8_t rf,
                                   uint16_t so, uint8_t lsf) {
    std::vector<uint8_t> out;
    const size_t lis = elems.empty() ? 0 : elems.size() - 1;
    // fi and sn are masked to their fields, but rf and p are shifted in as they are and must be 0
    // or 1.
    out.push_back(static_cast<uint8_t>(0x80 | (rf << 6) | (p << 5) | ((fi & 3) << 3) |
                                       ((lis > 0 ? 1 : 0) << 2) | ((sn >> 8) & 3)));
    out.push_back(static_cast<uint8_t>(sn & 0xFF));
    if (rf) {
        out.push_back(static_cast<uint8_t>((lsf << 7) | ((so >> 8) & 0x7F)));
        out.push_back(static_cast<uint8_t>(so & 0xFF));
    }
    // 12-bit E/LI pairs packed back to back, padded to a byte.
    std::vector<uint8_t> bits;
    for (size_t i = 0; i < lis; i++) {
        // E is set on each pair but the last. The size keeps 11 bits, so an element with an LI can
        // have at most 2047 bytes.
        const uint16_t v =
            static_cast<uint16_t>(((i + 1 < lis ? 1 : 0) << 11) | (elems[i].size() & 0x7FF));
        for (int b = 11; b >= 0; b--)
            bits.push_back(static_cast<uint8_t>((v >> b) & 1));
    }
    while (bits.size() % 8 != 0)
        bits.push_back(0);
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t b = 0; b < 8; b++)
            byte = static_cast<uint8_t>((byte << 1) | bits[i + b]);
        out.push_back(byte);
    }
    for (const std::vector<uint8_t>& e : elems)
        out.insert(out.end(), e.begin(), e.end());
    return out;
}
