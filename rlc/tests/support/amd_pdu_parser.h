// A small decoder of AMD PDUs and AMD PDU segments for the tests, written apart from the
// entity's own codec: the header fields, the LI fields and the data-field elements.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct ParsedAmdPdu {
    bool ok = false;
    std::string error;
    uint8_t dc = 0, rf = 0, p = 0, fi = 0, e = 0, lsf = 0;
    uint16_t sn = 0, so = 0;
    int header_len = 0;  // fixed header, segment part and E/LI part
    std::vector<uint16_t> lis;
    std::vector<uint8_t> data;                // the whole data field
    std::vector<std::vector<uint8_t>> elems;  // the data field split by the LIs
};

ParsedAmdPdu parse_amd_pdu(const std::vector<uint8_t>& pdu);

// An AMD PDU (rf 0) or AMD PDU segment (rf 1, with so and lsf) of the elements given: an LI for
// each but the last.
std::vector<uint8_t> build_amd_pdu(uint16_t sn, uint8_t fi, uint8_t p,
                                   const std::vector<std::vector<uint8_t>>& elems, uint8_t rf = 0,
                                   uint16_t so = 0, uint8_t lsf = 0);
