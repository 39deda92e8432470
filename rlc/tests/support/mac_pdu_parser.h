// A small parser of downlink MAC PDUs for the tests: the elements a receiver would find, in
// order, with their bytes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct ParsedMacElem {
    uint8_t lcid;
    std::vector<uint8_t> bytes;
};

struct ParsedMacPdu {
    bool ok = false;
    std::string error;
    int head_pad = 0;
    bool tail_pad = false;
    std::vector<ParsedMacElem> ces;   // control elements
    std::vector<ParsedMacElem> sdus;  // RLC PDUs (lcid 0-42)
};

// Parses the len bytes of a MAC PDU as its receiver does.
ParsedMacPdu parse_mac_pdu(const uint8_t* pdu, int len);
