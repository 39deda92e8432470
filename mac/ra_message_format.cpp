/*
 * Decodes the response and contention-resolution lists and encodes a request, each through a
 * BitOperation that starts at the first bit of the block. Both readers take whole entries until a
 * clear more-bit, the entry limit or the end of the data stops them.
 */
#include "ra_message_format.h"

#include <string.h>

#include "mw_bit_operation.h"

namespace {

int limit_of(int max) {
    return max < RA_MAX_ENTRIES ? max : RA_MAX_ENTRIES;
}

}  // namespace

int ra_read_response(const uint8_t* tb, size_t len, RaResponseEntry* out, int max) {
    if (tb == nullptr || out == nullptr)
        return -1;
    BitOperation bits(tb, len, 0);
    const int limit = limit_of(max);
    for (int n = 0; n < limit;) {
        const uint32_t more = bits.Unpack(1);
        const uint8_t shift = static_cast<uint8_t>(bits.Unpack(7));
        bits.Unpack(3);
        const uint8_t session = static_cast<uint8_t>(bits.Unpack(5));
        // Checked before the entry is stored, so a cut entry never reaches out; entries read
        // earlier stay there although the result is -1.
        if (bits.Overflow())
            return -1;
        out[n++] = RaResponseEntry{shift, session};
        if (!more)
            return n;
    }
    return limit;
}

int ra_read_resolution(const uint8_t* tb, size_t len, RaResolutionEntry* out, int max) {
    if (tb == nullptr || out == nullptr)
        return -1;
    BitOperation bits(tb, len, 0);
    const int limit = limit_of(max);
    for (int n = 0; n < limit;) {
        RaResolutionEntry e{};
        const uint32_t more = bits.Unpack(1);
        e.session = static_cast<uint8_t>(bits.Unpack(5));
        e.conn_type = static_cast<uint8_t>(bits.Unpack(1));
        e.flag = static_cast<uint8_t>(bits.Unpack(1));
        if (e.conn_type == 0)
            e.id24 = bits.Unpack(24);
        e.rnti = static_cast<uint16_t>(bits.Unpack(10));
        e.tpc = static_cast<uint8_t>(bits.Unpack(4));
        // Padding brings both forms to 48 bits: 8 + 24 + 10 + 4 + 2 for a connection, 8 + 10 + 4 +
        // 26 for a re-establishment, so the next entry starts in the right place.
        bits.Unpack(e.conn_type == 0 ? 2 : 26);
        if (bits.Overflow())
            return -1;
        out[n++] = e;
        if (!more)
            return n;
    }
    return limit;
}

int ra_write_request(const RaRequest& req, uint8_t* tb, size_t len) {
    // A connection takes 5 bytes with a 32-bit id and 4 with a 24-bit one; a re-establishment
    // takes 48 bits, so 6 bytes.
    const size_t bits_needed =
        req.conn_type == 0 ? 8u + (req.id_type ? 32u : 24u) : 1u + 2u + 3u + 10u + 32u;
    const size_t bytes = (bits_needed + 7) / 8;
    if (tb == nullptr || len < bytes)
        return -1;
    memset(tb, 0, len);
    BitOperation bits(tb, len, 0);
    if (req.conn_type == 0) {
        bits.Pack(0, 1);
        bits.Pack(req.id_type ? 1 : 0, 1);
        bits.Pack(0, 6);
        bits.Pack(req.id_type ? req.id : req.id & 0xFFFFFFu, req.id_type ? 32 : 24);
    } else {
        bits.Pack(1, 1);
        bits.Pack(0, 2);
        bits.Pack(req.cause & 7u, 3);
        bits.Pack(req.rnti & 0x3FFu, 10);
        bits.Pack(req.equipment_id, 32);
    }
    return static_cast<int>(bytes);
}
