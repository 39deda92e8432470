// The datagrams that lead a link end's reassembly to each of its outcomes, with the line each
// outcome writes, for the tests of both ends (DDC's and app's).
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "ddc_frame.h"

struct DdcReassemblyCase {
    std::vector<std::vector<uint8_t>> datagrams;  // handed to the end one after the other
    std::string line;                             // the line written, behind the time text
};

// What the lines of an end look like: its block's name ("[DDC]") and the names of the
// categories it writes held bytes, errors and overflows in ("[RXS]"), and the colour of the
// LENGTH ERROR line.
struct DdcReassemblyLines {
    std::string blk, held, error, full, error_on, error_off;
};

// The cases for a good 19-byte frame f, which an end holding capacity bytes receives.
inline std::vector<DdcReassemblyCase> ddc_reassembly_cases(const std::vector<uint8_t>& f,
                                                           uint32_t capacity,
                                                           const DdcReassemblyLines& l) {
    typedef std::vector<uint8_t> Bytes;
    Bytes stx = f;
    stx[3] = 0x17;
    Bytes len = f;
    len[7] = 3;
    Bytes etx = f;
    etx[18] = 0;
    Bytes crc = f;
    crc[10] ^= 0xFF;
    Bytes two = f;
    two.insert(two.end(), f.begin(), f.end());
    char text[128];
    snprintf(text, sizeof(text), "recv_proc] CRC ERROR cal=0x%04x rcv=0x%02x 0x%02x\n",
             ddc_frame_crc16(crc.data() + 4, 12), crc[16], crc[17]);
    const std::string crc_line = text;
    snprintf(text, sizeof(text), "recv_proc] LENGTH ERROR length=3 (6~%u)\n", capacity - 5);
    const std::string len_line = l.error_on + text + l.error_off;
    snprintf(text, sizeof(text), "recv_proc] rcv_buff_total_leng=5 rcv_leng=%u max=%u\n",
             capacity - 2, capacity);
    const std::string full_line = text;
    const Bytes head5(f.begin(), f.begin() + 5);
    Bytes never_ends(f.begin(), f.begin() + 8);  // length 8187: a frame of 8192 bytes begun
    never_ends[6] = 0x1F;
    never_ends[7] = 0xFB;
    never_ends.resize(20);
    const std::string held = l.blk + l.held + " ";
    const std::string error = l.blk + l.error + " ";
    return {
        {{head5}, held + "recv_proc] rcv_buff_total_leng=5 sizeof(vorel_socket_hdr_t)=8\n"},
        {{Bytes(f.begin(), f.begin() + 10)},
         held + "recv_proc] rcv_buff_total_leng=10 (STX_LEN=4 body_leng=14 TAIL_LEN=1)\n"},
        {{stx}, error + "STX ERROR"},
        {{len}, error + len_line},
        {{etx}, error + "ETX ERROR val=0x00\n"},
        {{crc}, error + crc_line},
        {{two}, held + "rcv_buff_total_leng=19 frame_leng=19\n"},
        {{head5, Bytes(capacity - 2)}, l.blk + l.full + " " + full_line},
        {{head5, Bytes(capacity - 2)},
         error + "recv_proc] 5 bytes held dropped: the datagram of " +
             std::to_string(capacity - 2) + " bytes does not go on with them\n"},
        {{never_ends, f},
         error + "recv_proc] 20 bytes held dropped: the datagram of 19 bytes does not go on "
                 "with them\n"},
    };
}
