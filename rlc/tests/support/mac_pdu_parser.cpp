/*
 * Splits a downlink MAC PDU into control elements and RLC PDUs, refusing layouts that break its
 * rules. A first pass walks the subheaders and notes the length of each element; a second cuts the
 * payloads, which follow in the same order. The two passes share one read position, so the
 * payloads start where the subheaders end.
 */
#include "mac_pdu_parser.h"

namespace {

struct Sub {
    uint8_t lcid;
    int leng;  // -1: runs to the end
};

int ce_size(uint8_t lcid) {
    switch (lcid) {
        case 53:
        case 54:
        case 61:
            return 1;
        case 57:
            return 2;
        case 63:
            return 0;
        default:
            return -1;
    }
}

// Starts from a fresh result, so a refused PDU hands back none of the elements already gathered.
ParsedMacPdu fail(const std::string& why) {
    ParsedMacPdu p;
    p.error = why;
    return p;
}

}  // namespace

ParsedMacPdu parse_mac_pdu(const uint8_t* pdu, int len) {
    ParsedMacPdu out;
    std::vector<Sub> subs;
    int pos = 0;
    bool more = true;
    bool seen_sdu = false;
    while (more) {
        if (pos >= len)
            return fail("header runs past the PDU");
        const uint8_t b = pdu[pos++];
        if (b & 0x80)
            return fail("R bit set");
        more = (b & 0x40) != 0;
        const uint8_t lcid = b & 0x3F;
        if (lcid <= 42) {
            seen_sdu = true;
            int l = -1;
            // The last subheader carries no L field; its length stays -1 and the second pass gives
            // it the rest of the PDU.
            if (more) {
                if (pos >= len)
                    return fail("L field runs past the PDU");
                const uint8_t f = pdu[pos++];
                if (f & 0x80) {
                    if (pos >= len)
                        return fail("long L field runs past the PDU");
                    // The long form has 15 bits: 0x81 0x2C reads as 300.
                    l = ((f & 0x7F) << 8) | pdu[pos++];
                } else {
                    l = f;
                }
            }
            subs.push_back({lcid, l});
        } else {
            const int size = ce_size(lcid);
            if (size < 0)
                return fail("unknown lcid " + std::to_string(lcid));
            if (lcid == 63) {
                // Padding with another subheader behind it may only stand at the front, alone or
                // repeated.
                if (more && (seen_sdu || !out.ces.empty() || subs.size() > 0))
                    return fail("padding subheader in the middle");
                if (more)
                    out.head_pad++;
                else
                    out.tail_pad = true;
                continue;
            }
            if (seen_sdu)
                return fail("control element behind an RLC PDU");
            subs.push_back({lcid, size});
        }
    }
    for (const Sub& s : subs) {
        int l = s.leng;
        if (l < 0)
            l = len - pos;
        if (l < 0 || pos + l > len)
            return fail("element runs past the PDU");
        ParsedMacElem e{s.lcid, std::vector<uint8_t>(pdu + pos, pdu + pos + l)};
        pos += l;
        if (s.lcid <= 42)
            out.sdus.push_back(e);
        else
            out.ces.push_back(e);
    }
    // Tail padding fills the transport block behind the returned length.
    if (pos != len && !out.tail_pad)
        return fail("bytes left over without tail padding");
    // Applies with tail padding as well: len must end at the last element, not at the end of the
    // transport block.
    if (pos != len)
        return fail("bytes behind the last element within the written length");
    out.ok = true;
    return out;
}
