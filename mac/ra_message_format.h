// The device's side of the random-access messages: reading the response (M2) and the contention
// resolution (M4) the gateway sends, and writing the request (Msg3) a device sends on its
// session's block. Fields are read and written most significant bit first from the first byte
// of the transport block, in the order the gateway's random access uses.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr int RA_MAX_ENTRIES = 24;

// One 16-bit response entry: the detected preamble and the session it was given.
struct RaResponseEntry {
    uint8_t shift;
    uint8_t session;
};

// One 48-bit contention-resolution entry. For a connection (conn_type 0) flag is the id type and
// id24 the low 24 bits of the id the device sent; for a re-establishment (conn_type 1) flag is
// the result (0 accepted) and id24 is 0.
struct RaResolutionEntry {
    uint8_t session;
    uint8_t conn_type;
    uint8_t flag;
    uint32_t id24;
    uint16_t rnti;
    uint8_t tpc;
};

// What a device asks in Msg3: a new connection with a 24-bit random id (id_type 0) or its 32-bit
// equipment id (id_type 1), or the re-establishment of rnti with a cause.
struct RaRequest {
    uint8_t conn_type = 0;
    uint8_t id_type = 1;
    uint32_t id = 0;
    uint8_t cause = 0;
    uint16_t rnti = 0;
    uint32_t equipment_id = 0;
};

// The entries of the len bytes at tb, up to the one whose more-bit is clear, at most max (and
// RA_MAX_ENTRIES): their count, or -1 for a null block or one that ends inside an entry.
int ra_read_response(const uint8_t* tb, size_t len, RaResponseEntry* out, int max);
int ra_read_resolution(const uint8_t* tb, size_t len, RaResolutionEntry* out, int max);

// Writes the request into the len bytes at tb (the rest zeroed): the bytes the request takes, or
// -1 (nothing written) when it does not fit or tb is null.
int ra_write_request(const RaRequest& req, uint8_t* tb, size_t len);
