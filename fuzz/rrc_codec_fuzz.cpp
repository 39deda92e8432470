// RRC air messages and broadcast blocks: the first input byte picks the class, the rest is the
// PDU. Whatever decodes must encode again, and that encoding must decode to the same bits and
// encode to the same bytes; a decode reads nothing past the PDU (it is a heap copy of exactly
// its bytes) and the records a decode allocates are freed with the message (LeakSanitizer).
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "rrc_messages.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kEncodeRoom = 40000;

template <typename M>
int encode(M& msg, Bytes& out) {
    out.assign(kEncodeRoom, 0);
    const int bits = rrc_encode_pdu(msg, out.data(), out.size());
    if (bits >= 0)
        out.resize(static_cast<size_t>(rrc_pdu_length(bits)));
    return bits;
}

template <typename M>
void round_trip(const uint8_t* pdu, size_t len, const char* name) {
    const Bytes exact(pdu, pdu + len);
    M x;
    const int read = rrc_decode_pdu(x, exact.data(), exact.size());
    if (read < 0)
        return;
    FUZZ_CHECK(static_cast<size_t>(rrc_pdu_length(read)) <= len,
               "rrc_codec: %s read %d bits of a %zu-byte PDU", name, read, len);
    Bytes first;
    const int bits = encode(x, first);
    FUZZ_CHECK(bits >= 0, "rrc_codec: %s decoded but does not encode", name);
    M y;
    const int again = rrc_decode_pdu(y, first.data(), first.size());
    FUZZ_CHECK(again == bits, "rrc_codec: %s encoded %d bits, decoded %d", name, bits, again);
    Bytes second;
    FUZZ_CHECK(encode(y, second) == bits, "rrc_codec: %s re-encoding changed length", name);
    FUZZ_CHECK(first == second, "rrc_codec: %s re-encoding changed the bits", name);
}

struct Codec {
    const char* name;
    void (*run)(const uint8_t*, size_t, const char*);
};

#define KESA_RRC_CODEC(M) \
    { #M, &round_trip < M> }
const Codec kCodecs[] = {
    KESA_RRC_CODEC(RrcConnectionReq),
    KESA_RRC_CODEC(RrcConnectionConfiguration),
    KESA_RRC_CODEC(RrcConnectionConfigurationComplete),
    KESA_RRC_CODEC(MeterRegisterRequest),
    KESA_RRC_CODEC(MeterRegisterResponse),
    KESA_RRC_CODEC(MeterRegisterReject),
    KESA_RRC_CODEC(RrcReestablsihmentComplete),
    KESA_RRC_CODEC(RrcMeasurementReport),
    KESA_RRC_CODEC(RrcDeviceReleaseRequired),
    KESA_RRC_CODEC(RrcDeviceReleaseCommand),
    KESA_RRC_CODEC(RrcConnectionRelease),
    KESA_RRC_CODEC(RrcReleaseRequest),
    KESA_RRC_CODEC(RrcConnectionReject),
    KESA_RRC_CODEC(MeterDeregisterRequest),
    KESA_RRC_CODEC(MeterDeregisterCommand),
    KESA_RRC_CODEC(MeterDeregisterComplete),
    KESA_RRC_CODEC(RrcResourceAllocRequest),
    KESA_RRC_CODEC(RrcSpsResultInformation),
    KESA_RRC_CODEC(RrcCellChangeReuqest),
    KESA_RRC_CODEC(RelayLinkRscReq),
    KESA_RRC_CODEC(RelayLinkRscCmd),
    KESA_RRC_CODEC(RelayLinkRscEnd),
    KESA_RRC_CODEC(RrcDeviceSpsResultInformation),
    KESA_RRC_CODEC(RrcMasterInformationBlock),
    KESA_RRC_CODEC(RrcRelayMasterInformationBlock),
    KESA_RRC_CODEC(RrcSystemInformationBlock),
};
#undef KESA_RRC_CODEC

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const Codec& codec = kCodecs[data[0] % (sizeof(kCodecs) / sizeof(kCodecs[0]))];
    codec.run(data + 1, size - 1, codec.name);
    return 0;
}
