/*
 * Turns one console command into one message for the DDC task. ddc_sim_command parses the words
 * into numbers, then put takes a message block, lets the command's lambda fill its zeroed record,
 * copies the data in and queues it. Parsing ends before a block is taken, so a mistyped command
 * allocates no message and ends in the usage text. The block belongs to put until the queue has
 * accepted it.
 */
#include "ddc_sim_harness.h"

#if DDC_SIM_HARNESS

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "ddc_msg.h"
#include "ddc_task.h"
#include "mw_block_pool.h"
#include "mw_print.h"

namespace {

const char kUsage[] =
    "usage: sim_ddc reg RNTI EQUIP [TIER] [SVC] | dereg RNTI | ul RNTI HEX [RB] | "
    "cnf RNTI SEQ RESULT [SVC] (numbers in hex)\n";

// A hex number of at most max: true and *out, or false.
bool hex_of(const char* s, uint32_t max, uint32_t* out) {
    // strtoul would skip leading blanks and accept a sign, turning "-1" into a huge value, so both
    // are refused first. A "0x" prefix still passes in base 16.
    if (s == nullptr || *s == '\0' || *s == '-' || *s == '+' ||
        isspace(static_cast<unsigned char>(*s)))
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = strtoul(s, &end, 16);
    // *end catches a tail such as the "g" of "1g", and also text without a digit, where end stays
    // at s. On failure *out keeps its old value.
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Two digits make one byte: "1400" gives 0x14 and 0x00. Empty text gives no bytes and true. When a
// pair is bad, the bytes before it are already in out, so out counts only on true.
bool bytes_of(const char* s, std::vector<uint8_t>* out) {
    const size_t n = strlen(s);
    if (n % 2 != 0 || n / 2 > 2048)
        return false;
    char two[3] = {0, 0, 0};
    uint32_t v = 0;
    for (size_t i = 0; i < n; i += 2) {
        two[0] = s[i];
        two[1] = s[i + 1];
        if (!hex_of(two, 0xFF, &v))
            return false;
        out->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// A message of id with a zeroed record T and the data, put into the DDC queue.
template <typename T, typename F>
int put(Ddc* ddc, uint16_t id, const std::vector<uint8_t>& data, F fill) {
    const int32_t size = static_cast<int32_t>(data.size());
    MwMsgBlock* m =
        MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, size, size > 0);
    if (m == nullptr) {
        mw_printf("sim_ddc] mblk err\n");
        return -1;
    }
    T* r = static_cast<T*>(m->AllocParam(sizeof(T), __func__, __LINE__));
    if (r == nullptr) {
        mw_printf("sim_ddc] param err\n");
        m->Release();
        return -1;
    }
    memset(r, 0, sizeof(T));
    // Must follow the memset, which would wipe the values that fill sets.
    fill(r);
    if (size > 0) {
        memcpy(m->wr_ptr(), data.data(), data.size());
        m->wr_ptr(size);
    }
    m->SetMsgID(id);
    // Once accepted, the block is the queue's and must not be touched here. A refused one is still
    // ours to release.
    if (ddc->Put(m) < 0) {
        mw_printf("sim_ddc] DDC queue refused msgId=0x%x\n", id);
        m->Release();
        return -1;
    }
    mw_printf("sim_ddc] msgId=0x%x queued\n", id);
    return 0;
}

}  // namespace

int ddc_sim_command(Ddc* ddc, int argc, char** argv) {
    const char* what = (argv != nullptr && argc > 0) ? argv[0] : "";
    auto arg = [&](int i) { return i < argc ? argv[i] : nullptr; };
    uint32_t rnti = 0;
    // The RNTI is parsed before the command word is looked at, since all four commands carry it.
    // Later numbers that fail to parse fall through to the usage at the end, while a failed put
    // prints its own line.
    if (ddc == nullptr || !hex_of(arg(1), 0xFFFF, &rnti)) {
        mw_printf("%s", kUsage);
        return -1;
    }
    const std::vector<uint8_t> none;
    if (strcmp(what, "reg") == 0 && argc >= 3 && argc <= 5) {
        uint32_t equip = 0, tier = 0, svc = 0;
        if (hex_of(arg(2), 0xFFFFFFFFu, &equip) && (argc < 4 || hex_of(arg(3), 0xFF, &tier)) &&
            (argc < 5 || hex_of(arg(4), 0xFF, &svc)))
            return put<rrc_ddc_reg_ind_t>(ddc, RRC_DDC_REG_IND, none, [&](rrc_ddc_reg_ind_t* r) {
                r->rnti = static_cast<uint16_t>(rnti);
                r->equip_id = equip;
                r->tier_depth = static_cast<uint8_t>(tier);
                r->svc_type = static_cast<uint8_t>(svc);
            });
    } else if (strcmp(what, "dereg") == 0 && argc == 2) {
        return put<rrc_ddc_dereg_ind_t>(ddc, RRC_DDC_DEREG_IND, none, [&](rrc_ddc_dereg_ind_t* r) {
            r->rnti = static_cast<uint16_t>(rnti);
        });
    } else if (strcmp(what, "ul") == 0 && (argc == 3 || argc == 4)) {
        std::vector<uint8_t> sdu;
        uint32_t rb = 0;
        if (bytes_of(arg(2), &sdu) && (argc < 4 || hex_of(arg(3), 0xFF, &rb))) {
            // By default a meter's SDU comes on its own bearer, any other on bearer 1.
            if (argc < 4) {
                // The first byte 0x14 gives 5 and so bearer 5. 0x08 gives 2 and 0x84 gives 33,
                // both outside 3 to 32, so they go to bearer 1.
                const uint32_t eb = sdu.empty() ? 0 : sdu[0] >> 2;
                rb = (eb >= 3 && eb <= 32) ? eb : 1;
            }
            return put<pdcp_ddc_data_ind_t>(ddc, PDCP_DDC_DATA_IND, sdu,
                                            [&](pdcp_ddc_data_ind_t* r) {
                                                r->rnti = static_cast<uint16_t>(rnti);
                                                r->rb_id = static_cast<uint8_t>(rb);
                                                r->data_leng = static_cast<uint16_t>(sdu.size());
                                            });
        }
    } else if (strcmp(what, "cnf") == 0 && (argc == 4 || argc == 5)) {
        uint32_t seq = 0, result = 0, svc = 0;
        if (hex_of(arg(2), 0xFF, &seq) && hex_of(arg(3), 0xFF, &result) &&
            (argc < 5 || hex_of(arg(4), 0xFF, &svc)))
            return put<pdcp_ddc_report_cnf_t>(
                ddc, PDCP_DDC_REPORT_CNF, none, [&](pdcp_ddc_report_cnf_t* r) {
                    r->rnti = static_cast<uint16_t>(rnti);
                    r->eb_id = 1;
                    r->msg_type = static_cast<uint8_t>(seq);
                    // The step through uint8_t lets a negative result be typed as its byte: FF
                    // becomes -1.
                    r->result = static_cast<int8_t>(static_cast<uint8_t>(result));
                    r->svc_id = static_cast<uint8_t>(svc);
                });
    }
    mw_printf("%s", kUsage);
    return -1;
}

#endif
