// MSB-first bit packing into byte buffers (bit position p is bit 7 - p % 8 of byte p / 8).
//
// The fields are laid out as in a buffer of big-endian 32-bit words: a field may cross a word
// boundary and every bit outside the field keeps its value. Only the bytes that hold bits of the
// field are read or written.
//
// The bounded forms take the buffer's length in bytes and refuse a field that does not lie wholly
// inside it; decoders of received messages use them so that a short or lying message can never
// make them read or write past the buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Writes the low len bits (0 to 32) of val at bit position pos. len above 32 writes nothing.
void pack32(uint32_t val, uint8_t* data_arg, uint32_t pos, int len);
// Reads len bits (0 to 32) at pos, right-aligned; 0 for len 0 and for len above 32.
uint32_t unpack32(const uint8_t* data_arg, uint32_t pos, int len);

// Bounded forms: 0, or -1 (nothing written or read) when len is outside 0..32 or the field does
// not lie inside the size bytes of the buffer.
int pack32_bounded(uint32_t val, uint8_t* data, size_t size, uint32_t pos, int len);
int unpack32_bounded(const uint8_t* data, size_t size, uint32_t pos, int len, uint32_t* out);

// A bit cursor over a byte buffer. The bounded form (with a byte length) sets its overflow flag
// instead of touching anything outside the buffer; once set, the flag stays set, further packs
// write nothing and further unpacks return 0, so a decoder checks Overflow() once at the end.
class BitOperation {
public:
    // Unbounded: the caller guarantees the buffer holds every field.
    BitOperation(uint8_t* pdu, int pos);
    // Bounded to byte_len bytes; a start outside the buffer sets the overflow flag at once.
    BitOperation(uint8_t* pdu, size_t byte_len, int pos);
    // Bounded and read-only: any Pack sets the overflow flag.
    BitOperation(const uint8_t* pdu, size_t byte_len, int pos);

    void Pack(uint32_t val, int len);
    uint32_t Unpack(int len);
    // Skips pos bits (spare bits).
    void Next(int pos);
    // Moves back pos bits.
    void Prev(int pos);
    int GetPos() const { return m_pos; }
    bool Overflow() const { return m_overflow; }
    // Bits left before the end of a bounded buffer (0 when overflowed; large when unbounded).
    int64_t Remaining() const;

private:
    void Move(int64_t bits);

    uint8_t* m_ptr;
    int32_t m_pos;
    size_t m_len;
    bool m_bounded;
    bool m_readonly;
    bool m_overflow;
};
