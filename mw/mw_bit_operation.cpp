// MSB-first bit packing.
#include "mw_bit_operation.h"

namespace {

// The low len bits set, for len 0 to 32 (no shift by 32).
inline uint32_t low_mask(int len) {
    // The shift is done on an unsigned 1, so len 31 is well defined too; len 3 gives 7, len 0
    // gives 0.
    return len >= 32 ? 0xFFFFFFFFu : ((1u << len) - 1u);
}

// Byte-wise write of a field of 1 to 32 bits; touches only the bytes holding its bits.
void put_bits(uint8_t* data, uint32_t pos, int len, uint32_t val) {
    // The field is cut at byte borders, highest bits first. With pos 6, len 4 and val 1011 binary,
    // the first round has room 2 and puts 10 into the low two bits of byte 0. The second starts at
    // pos 8 with shift 6 and puts 11 into the top two bits of byte 1.
    val &= low_mask(len);
    while (len > 0) {
        uint32_t byte = pos >> 3;
        int bit = static_cast<int>(pos & 7);  // bits already used in this byte, from the top
        int room = 8 - bit;
        int take = len < room ? len : room;
        int shift = room - take;  // position of the chunk's lowest bit in the byte
        uint8_t chunk = static_cast<uint8_t>((val >> (len - take)) & low_mask(take));
        uint8_t mask = static_cast<uint8_t>(low_mask(take) << shift);
        // Read, modify, write: the bits outside mask belong to neighbouring fields and must
        // survive.
        data[byte] = static_cast<uint8_t>((data[byte] & ~mask) | (chunk << shift));
        len -= take;
        pos += static_cast<uint32_t>(take);
    }
}

// Mirror of put_bits: the same cuts at byte borders, so what one wrote the other reads back.
uint32_t get_bits(const uint8_t* data, uint32_t pos, int len) {
    uint32_t val = 0;
    while (len > 0) {
        uint32_t byte = pos >> 3;
        int bit = static_cast<int>(pos & 7);
        int room = 8 - bit;
        int take = len < room ? len : room;
        int shift = room - take;
        uint32_t chunk = (static_cast<uint32_t>(data[byte]) >> shift) & low_mask(take);
        // Earlier chunks move up to make room, so the first byte read ends as the most significant
        // part: 10, then 11, gives 1011.
        val = (take >= 32 ? 0 : (val << take)) | chunk;
        len -= take;
        pos += static_cast<uint32_t>(take);
    }
    return val;
}

// The end is summed in 64 bits, since a pos near the 32-bit limit would wrap and seem to fit. For
// 2 bytes, pos 12 with len 4 ends at 16 and fits; len 5 does not.
bool fits(size_t size, uint32_t pos, int len) {
    if (len < 0 || len > 32)
        return false;
    uint64_t end = static_cast<uint64_t>(pos) + static_cast<uint64_t>(len);
    return end <= static_cast<uint64_t>(size) * 8u;
}

}  // namespace

void pack32(uint32_t val, uint8_t* data_arg, uint32_t pos, int len) {
    if (!data_arg || len <= 0 || len > 32)
        return;
    put_bits(data_arg, pos, len, val);
}

uint32_t unpack32(const uint8_t* data_arg, uint32_t pos, int len) {
    if (!data_arg || len <= 0 || len > 32)
        return 0;
    return get_bits(data_arg, pos, len);
}

int pack32_bounded(uint32_t val, uint8_t* data, size_t size, uint32_t pos, int len) {
    if (!data || !fits(size, pos, len))
        return -1;
    if (len > 0)
        put_bits(data, pos, len, val);
    return 0;
}

// A null out makes this a pure range check.
int unpack32_bounded(const uint8_t* data, size_t size, uint32_t pos, int len, uint32_t* out) {
    // Cleared before the checks, so a refused read leaves 0 and not a stale value.
    if (out)
        *out = 0;
    if (!data || !fits(size, pos, len))
        return -1;
    if (out && len > 0)
        *out = get_bits(data, pos, len);
    return 0;
}

BitOperation::BitOperation(uint8_t* pdu, int pos)
    : m_ptr(pdu),
      m_pos(pos),
      m_len(0),
      m_bounded(false),
      m_readonly(false),
      m_overflow(pdu == nullptr || pos < 0) {}

// A start exactly at the end is accepted; only a later field of at least one bit overflows.
BitOperation::BitOperation(uint8_t* pdu, size_t byte_len, int pos)
    : m_ptr(pdu),
      m_pos(pos),
      m_len(byte_len),
      m_bounded(true),
      m_readonly(false),
      m_overflow(pdu == nullptr || pos < 0 ||
                 static_cast<uint64_t>(pos) > static_cast<uint64_t>(byte_len) * 8u) {}

// The const is cast away only to share m_ptr with the writable form; m_readonly makes Pack refuse
// before it reaches the buffer.
BitOperation::BitOperation(const uint8_t* pdu, size_t byte_len, int pos)
    : m_ptr(const_cast<uint8_t*>(pdu)),
      m_pos(pos),
      m_len(byte_len),
      m_bounded(true),
      m_readonly(true),
      m_overflow(pdu == nullptr || pos < 0 ||
                 static_cast<uint64_t>(pos) > static_cast<uint64_t>(byte_len) * 8u) {}

void BitOperation::Pack(uint32_t val, int len) {
    if (m_overflow || m_readonly || len < 0 || len > 32) {
        m_overflow = true;
        return;
    }
    uint32_t pos = static_cast<uint32_t>(m_pos);
    if (m_bounded) {
        if (pack32_bounded(val, m_ptr, m_len, pos, len) != 0) {
            m_overflow = true;
            return;
        }
    } else {
        pack32(val, m_ptr, pos, len);
    }
    // Reached only on success, so after an overflow the position still marks the field that
    // failed.
    m_pos += len;
}

uint32_t BitOperation::Unpack(int len) {
    if (m_overflow || len < 0 || len > 32) {
        m_overflow = true;
        return 0;
    }
    uint32_t pos = static_cast<uint32_t>(m_pos);
    uint32_t val = 0;
    if (m_bounded) {
        if (unpack32_bounded(m_ptr, m_len, pos, len, &val) != 0) {
            m_overflow = true;
            return 0;
        }
    } else {
        val = unpack32(m_ptr, pos, len);
    }
    m_pos += len;
    return val;
}

void BitOperation::Next(int pos) {
    Move(pos);
}

// Computed in 64 bits, so that neither a large step nor a negated one can wrap before the range
// check. Landing exactly on the end is allowed.
void BitOperation::Move(int64_t bits) {
    if (m_overflow)
        return;
    int64_t next = static_cast<int64_t>(m_pos) + bits;
    if (next < 0 || next > INT32_MAX ||
        (m_bounded && static_cast<uint64_t>(next) > static_cast<uint64_t>(m_len) * 8u)) {
        m_overflow = true;
        return;
    }
    m_pos = static_cast<int32_t>(next);
}

void BitOperation::Prev(int pos) {
    Move(-static_cast<int64_t>(pos));  // INT_MIN moves forward, past any end
}

int64_t BitOperation::Remaining() const {
    if (m_overflow)
        return 0;
    if (!m_bounded)
        return INT64_MAX;
    return static_cast<int64_t>(m_len) * 8 - m_pos;
}
