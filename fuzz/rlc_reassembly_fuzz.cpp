// RLC reassembly: the data-field elements of in-order RLC PDUs, each with its framing info,
// into RlcEntity::reassemble_rx_pdu_segment. What PDCP receives must be exactly the SDUs a plain
// model of the framing rules completes: whole, in order, never twice, never longer than the
// channel's limit; a lost or overlong element drops the SDU it belonged to.
//
// Input: [channel][element]... Channel bit 0: the signalling channel (lcid 1) or data (lcid 3).
// Element: [flags][li: 2 bytes] then, unless flags bit 3 is set, up to li bytes of data (li is
// what was there); with bit 3 the li bytes are a pattern, so long elements cost no input.
// Flags bits 0-1: framing info, bit 2: re-establishment.
#include <fuzzer/FuzzedDataProvider.h>

#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "pdcp_msg.h"
#include "rlc_fuzz_stack.h"

namespace {

// Bytes 0 to 255 twice: a run of up to 256 pattern bytes from any start.
struct PatternTable {
    uint8_t b[512];
    PatternTable() {
        for (int i = 0; i < 512; i++)
            b[i] = static_cast<uint8_t>(i);
    }
};
const PatternTable kPatternTable;
const uint8_t* const kPattern = kPatternTable.b;

struct Sdu {
    std::vector<uint8_t> data;
    uint8_t is_reest;
};

// The framing rules: fi 0 a whole SDU, 1 its first element, 3 a middle one, 2 its last.
class ReassemblyModel {
public:
    explicit ReassemblyModel(uint8_t lcid) : lcid_(lcid) {}
    void Element(uint8_t fi, const std::vector<uint8_t>& e, uint8_t is_reest) {
        const size_t limit = lcid_ == RLC_SRB1_LCID ? RLC_MAX_SRB_SDU_LEN : RLC_MAX_SDU_LEN;
        if (e.size() > RLC_MAX_SDU_LEN && lcid_ != RLC_SRB1_LCID) {
            busy_ = false;
            return;
        }
        if (fi == 0 || fi == 1) {
            busy_ = false;
            if (e.size() > limit)
                return;
            held_ = e;
            busy_ = true;
        } else {
            if (!busy_)
                return;
            if (held_.size() + e.size() > limit) {
                busy_ = false;
                return;
            }
            held_.insert(held_.end(), e.begin(), e.end());
        }
        if (fi == 0 || fi == 2) {
            sdus.push_back(Sdu{held_, is_reest});
            busy_ = false;
        }
    }
    bool busy() const { return busy_; }
    std::vector<Sdu> sdus;

private:
    uint8_t lcid_;
    bool busy_ = false;
    std::vector<uint8_t> held_;
};

void check_delivered(FuzzRecordingTask& pdcp, const ReassemblyModel& model, uint8_t lcid) {
    std::vector<MwMsgBlock*> got = pdcp.TakeAll();
    FUZZ_CHECK(got.size() == model.sdus.size(), "rlc_reassembly: %zu SDUs delivered, %zu made",
               got.size(), model.sdus.size());
    for (size_t i = 0; i < got.size(); i++) {
        MwMsgBlock* m = got[i];
        const Sdu& want = model.sdus[i];
        auto* ind = static_cast<rlc_pdcp_pdu_ind_t*>(m->GetParam());
        FUZZ_CHECK(m->GetMsgID() == RLC_PDCP_PDU_IND && ind != nullptr,
                   "rlc_reassembly: SDU %zu is no PDCP indication", i);
        FUZZ_CHECK(ind->lc_id == lcid && ind->is_reest == want.is_reest &&
                       ind->pdu_leng == want.data.size(),
                   "rlc_reassembly: SDU %zu record lcid=%d is_reest=%d len=%d, want %d/%d/%zu", i,
                   ind->lc_id, ind->is_reest, ind->pdu_leng, lcid, want.is_reest, want.data.size());
        FUZZ_CHECK(
            static_cast<size_t>(m->Length()) == want.data.size() &&
                (want.data.empty() || memcmp(m->rd_ptr(), want.data.data(), want.data.size()) == 0),
            "rlc_reassembly: SDU %zu of %zu bytes differs from what was sent", i, want.data.size());
        m->Release();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t lcid = (in.ConsumeIntegral<uint8_t>() & 1) ? RLC_SRB1_LCID : 3;
    RlcFuzzStack stack("rlc_reassembly");
    RlcRntiContext* ctxt = stack.AddContext(0x123, 0);
    RlcEntity* entity = stack.AddEntity<RlcEntity>(ctxt, lcid, rlc_config_type_am);
    ReassemblyModel model(lcid);
    uint8_t pattern = 0;
    while (in.remaining_bytes() > 0) {
        const uint8_t flags = in.ConsumeIntegral<uint8_t>();
        const uint16_t li = in.ConsumeIntegral<uint16_t>();
        std::vector<uint8_t> e;
        if (flags & 8) {
            // Copied from a table 256 bytes at a time: a loop of this file per byte would cost
            // a coverage callback per byte of a long element.
            e.resize(li);
            for (size_t off = 0; off < e.size(); off += 256) {
                const size_t n = e.size() - off < 256 ? e.size() - off : 256;
                memcpy(e.data() + off, kPattern + pattern, n);
                pattern = static_cast<uint8_t>(pattern + n);
            }
        } else {
            e = in.ConsumeBytes<uint8_t>(li);
        }
        const uint8_t fi = flags & 3;
        const uint8_t is_reest = (flags >> 2) & 1;
        // The element stands in a PDU of its own, as in the MAC's buffer (never at null).
        std::vector<uint8_t> pdu;
        pdu.reserve(e.size() + 1);
        pdu.assign(e.begin(), e.end());
        entity->reassemble_rx_pdu_segment(static_cast<int8_t>(fi),
                                          static_cast<uint16_t>(pdu.size()), pdu.data(), is_reest);
        model.Element(fi, e, is_reest);
        FUZZ_CHECK((entity->reassembleBlock != nullptr) == model.busy(),
                   "rlc_reassembly: entity %s an SDU in progress, the model %s",
                   entity->reassembleBlock != nullptr ? "holds" : "has no",
                   model.busy() ? "does" : "does not");
    }
    check_delivered(stack.pdcp(), model, lcid);
    return 0;
}
