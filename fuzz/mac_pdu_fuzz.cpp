// The uplink MAC PDU layout: subheaders, L fields, control elements and payloads. What parses
// lies inside the PDU, element after element in subheader order, each with its length, and no
// more than 16 of them; what is refused says why with one of the known codes.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "mac_pdu_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFF)
        return 0;
    // A heap copy of exactly the bytes: a read past them is reported.
    const std::vector<uint8_t> pdu(data, data + size);
    mac_pdu_layout_t out;
    memset(&out, 0xA5, sizeof(out));
    const int rc = mac_pdu_parse(pdu.data(), static_cast<int>(pdu.size()), &out);
    if (rc != MAC_PDU_OK) {
        FUZZ_CHECK(rc == MAC_PDU_ERR_LENGTH || rc == MAC_PDU_ERR_ZERO_LENGTH ||
                       rc == MAC_PDU_ERR_LCID || rc == MAC_PDU_ERR_TRUNCATED ||
                       rc == MAC_PDU_ERR_SUBHEADERS,
                   "mac_pdu: unknown result %d", rc);
        return 0;
    }
    FUZZ_CHECK(out.count >= 0 && out.count <= MAC_PDU_MAX_SUBHEADERS, "mac_pdu: %d elements",
               out.count);
    uint32_t end = 0;
    bool bsr = false;
    for (int i = 0; i < out.count; i++) {
        const mac_pdu_element_t& e = out.elem[i];
        FUZZ_CHECK(e.offset >= end, "mac_pdu: element %d at %u overlaps the one before (to %u)", i,
                   e.offset, end);
        FUZZ_CHECK(static_cast<uint32_t>(e.offset) + e.length <= size,
                   "mac_pdu: element %d (%u+%u) runs past the %zu-byte PDU", i, e.offset, e.length,
                   size);
        end = static_cast<uint32_t>(e.offset) + e.length;
        bsr = bsr || e.lcid == LC_SHORT_BSR;
    }
    FUZZ_CHECK(bsr == out.has_bsr, "mac_pdu: has_bsr %d, a BSR element %d", out.has_bsr, bsr);
    return 0;
}
