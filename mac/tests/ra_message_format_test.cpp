// The device's side of the random-access messages against the bit layouts the gateway writes.
#include <gtest/gtest.h>

#include <vector>

#include "mw_bit_operation.h"
#include "ra_message_format.h"

namespace {

// A response of entries (shift, session) as the gateway writes it.
std::vector<uint8_t> response(const std::vector<RaResponseEntry>& entries, size_t bytes) {
    // An entry takes 1 + 7 + 3 + 5 = 16 bits, so entry i starts at byte 2 * i and bytes after the
    // last one stay zero.
    std::vector<uint8_t> b(bytes, 0);
    BitOperation bits(b.data(), b.size(), 0);
    for (size_t i = 0; i < entries.size(); i++) {
        // The more bit is set on every entry but the last; with it clear, the reader stops before
        // the zero bytes that follow.
        bits.Pack(i + 1 < entries.size() ? 1 : 0, 1);
        bits.Pack(entries[i].shift, 7);
        bits.Pack(0, 3);
        bits.Pack(entries[i].session, 5);
    }
    return b;
}

}  // namespace

TEST(RaMessageFormat, ResponseEntriesUpToTheLastMoreBit) {
    std::vector<uint8_t> b = response({{48, 0}, {7, 1}, {100, 23}}, 12);
    RaResponseEntry e[RA_MAX_ENTRIES];
    // Three entries fill 6 of the 12 bytes, so the count comes from the more bits and not from the
    // size. With 5 bytes the third entry is cut in half.
    ASSERT_EQ(ra_read_response(b.data(), b.size(), e, RA_MAX_ENTRIES), 3);
    EXPECT_EQ(e[0].shift, 48);
    EXPECT_EQ(e[1].session, 1);
    EXPECT_EQ(e[2].shift, 100);
    EXPECT_EQ(e[2].session, 23);
    // Cut inside the third entry, or no room to keep them: refused or bounded.
    EXPECT_EQ(ra_read_response(b.data(), 5, e, RA_MAX_ENTRIES), -1);
    // A full output array is no error: the reader returns the entries that fit.
    EXPECT_EQ(ra_read_response(b.data(), b.size(), e, 2), 2);
    EXPECT_EQ(ra_read_response(nullptr, 4, e, 1), -1);
}

TEST(RaMessageFormat, ResolutionOfAConnectionAndARestablishment) {
    // Each entry is 48 bits, so 12 bytes hold two. There is no more bit here.
    std::vector<uint8_t> b(12, 0);
    BitOperation bits(b.data(), b.size(), 0);
    bits.Pack(1, 1);  // connection, session 5, 32-bit id, low 24 bits echoed
    bits.Pack(5, 5);
    bits.Pack(0, 1);
    bits.Pack(1, 1);
    bits.Pack(0x345678, 24);
    bits.Pack(0x2A1, 10);
    bits.Pack(9, 4);
    bits.Pack(0, 2);
    bits.Pack(0, 1);  // re-establishment of session 6, rejected
    bits.Pack(6, 5);
    bits.Pack(1, 1);
    bits.Pack(1, 1);
    // A re-establishment has no id echo, so the RNTI follows the flags directly; the 26 bits at
    // the end fill the entry to 48.
    bits.Pack(0x011, 10);
    bits.Pack(3, 4);
    bits.Pack(0, 26);
    RaResolutionEntry e[RA_MAX_ENTRIES];
    ASSERT_EQ(ra_read_resolution(b.data(), b.size(), e, RA_MAX_ENTRIES), 2);
    EXPECT_EQ(e[0].session, 5);
    EXPECT_EQ(e[0].conn_type, 0);
    EXPECT_EQ(e[0].flag, 1);
    EXPECT_EQ(e[0].id24, 0x345678u);
    EXPECT_EQ(e[0].rnti, 0x2A1);
    EXPECT_EQ(e[0].tpc, 9);
    EXPECT_EQ(e[1].session, 6);
    EXPECT_EQ(e[1].conn_type, 1);
    EXPECT_EQ(e[1].flag, 1);
    EXPECT_EQ(e[1].rnti, 0x011);
    // One byte short of the second entry, the whole message is refused, the intact first entry
    // included.
    EXPECT_EQ(ra_read_resolution(b.data(), 11, e, RA_MAX_ENTRIES), -1);
}

TEST(RaMessageFormat, RequestsInTheirLayoutsWithinTheBlock) {
    uint8_t tb[8];
    RaRequest conn;
    conn.id = 0x12345678u;
    ASSERT_EQ(ra_write_request(conn, tb, sizeof(tb)), 5);
    // 0x40 is the bit for a 32-bit id, which follows in bytes 1 to 4. tb starts uninitialised, so
    // the zeros at the end show that the writer clears the rest of the block.
    const uint8_t want[8] = {0x40, 0x12, 0x34, 0x56, 0x78, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(tb, tb + 8), std::vector<uint8_t>(want, want + 8));
    conn.id_type = 0;
    ASSERT_EQ(ra_write_request(conn, tb, sizeof(tb)), 4);
    EXPECT_EQ(tb[0], 0x00);
    // The short form keeps the low 24 bits of the id, so 0x12 is dropped and the first id byte is
    // 0x34.
    EXPECT_EQ(tb[1], 0x34);
    RaRequest re;
    re.conn_type = 1;
    re.cause = 5;
    re.rnti = 0x3FF;
    re.equipment_id = 0xA0B0C0D0u;
    // 1 + 2 + 3 + 10 + 32 bits make 48, exactly 6 bytes; a block of 5 is refused.
    ASSERT_EQ(ra_write_request(re, tb, sizeof(tb)), 6);
    BitOperation bits(static_cast<const uint8_t*>(tb), sizeof(tb), 0);
    EXPECT_EQ(bits.Unpack(1), 1u);
    bits.Unpack(2);
    EXPECT_EQ(bits.Unpack(3), 5u);
    EXPECT_EQ(bits.Unpack(10), 0x3FFu);
    EXPECT_EQ(bits.Unpack(32), 0xA0B0C0D0u);
    EXPECT_EQ(ra_write_request(re, tb, 5), -1);
}
