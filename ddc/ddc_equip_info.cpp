/*
 * Keeps the running statistics of one equipment and prints them. Registration moves the record to
 * the registered state and sets up a queue of per-service counters, which the record owns and
 * clears when destroyed. Receptions then update arrays indexed by meter bearer, counted from the
 * lowest meter bearer id. A non-zero vorel_attach on a re-registration keeps the counters and the
 * sequence tracking as they were.
 */
#include "ddc_equip_info.h"

#include <stdio.h>
#include <string.h>

#include "ddc_booked.h"
#include "ddc_print.h"

namespace {

// Guards the array index ebid - DDC_METER_EB_ID_MIN: an id below the range would give a negative
// index.
bool is_meter_eb(int eb_id) {
    return eb_id >= DDC_METER_EB_ID_MIN && eb_id <= DDC_METER_EB_ID_MAX;
}

}  // namespace

DdcEquipInfo::DdcEquipInfo()
    : QueueElem(),
      _equip_id(0),
      _rnti(0),
      rsvd(0),
      rsvd1(0),
      _state(EQUIP_STATE__NONE),
      attach_count(0),
      detach_count(0),
      ond_req_cnt(0),
      ond_cnf_cnt(0),
      meter_rx_cnt(),
      meter_rx_ond_cnt(),
      ond_ind_cnt(),
      meter_rx_sn(),
      rsvd2(),
      meter_loss_cnt(),
      meter_duplicate_cnt() {
    prev = nullptr;
    next = nullptr;
    base = nullptr;
    key = 0;
    // Filling with bytes of -1 sets each int8_t entry to -1, which makes 0 the first sequence
    // number expected: (-1 + 1) & 3 = 0.
    memset(meter_rx_sn, -1, sizeof(meter_rx_sn));
}

DdcEquipInfo::~DdcEquipInfo() {
    ddc_seq_info_clear(m_seqInfoQueue);
}

void DdcEquipInfo::reg(uint16_t rnti, uint32_t equip_id, uint8_t vorel_attach) {
    // Only the first registration allocates, so the queue does not grow on later ones. For
    // equip_id 0x1234 the services are 0 and 0x34. As the second follows from the id, a record
    // must be re-registered only with the same equip_id.
    if (_state == EQUIP_STATE__NONE) {
        allocSeqInfo(0);
        allocSeqInfo(static_cast<uint8_t>(equip_id & 0xFF));
    } else if (vorel_attach == 0) {
        for (DdcSeqInfo* s = m_seqInfoQueue.first(); s != nullptr;
             s = MwQueue<DdcSeqInfo>::next_of(s))
            s->init_cnt();
    }
    _equip_id = equip_id;
    _rnti = rnti;
    _state = EQUIP_STATE__REG;
    attach_count++;
}

void DdcEquipInfo::init_meter_rx(uint8_t vorel_attach) {
    // The loss and duplicate counts are not part of this reset and run on across registrations.
    if (vorel_attach != 0)
        return;
    ond_req_cnt = 0;
    ond_cnf_cnt = 0;
    memset(meter_rx_cnt, 0, sizeof(meter_rx_cnt));
    memset(meter_rx_ond_cnt, 0, sizeof(meter_rx_ond_cnt));
    memset(ond_ind_cnt, 0, sizeof(ond_ind_cnt));
}

void DdcEquipInfo::init_rx_sn(uint8_t vorel_attach) {
    if (vorel_attach == 0)
        memset(meter_rx_sn, -1, sizeof(meter_rx_sn));
}

void DdcEquipInfo::meterIndCnt(int ebid) {
    if (is_meter_eb(ebid))
        meter_rx_cnt[ebid - DDC_METER_EB_ID_MIN]++;
    else
        ddc_print(MW_MASK_ABN, "%s] ebid=%d\n", __func__, ebid);
}

void DdcEquipInfo::meterIndOndCnt(int ebid) {
    if (is_meter_eb(ebid))
        meter_rx_ond_cnt[ebid - DDC_METER_EB_ID_MIN]++;
    else
        ddc_print(MW_MASK_ABN, "%s] ebid=%d\n", __func__, ebid);
}

void DdcEquipInfo::ondIndCnt(int eb_id) {
    // Bearers 1 and 2 use entries 0 and 1; other ids are ignored without a line.
    if (eb_id == 1 || eb_id == 2)
        ond_ind_cnt[eb_id - 1]++;
}

DdcSeqInfo* DdcEquipInfo::allocSeqInfo(uint8_t svc_id) {
    DdcSeqInfo* s = ddc_booked_new<DdcSeqInfo>(__func__, __LINE__, svc_id);
    // On a failed allocation the queue stays as it was. reg() does not look at the result, so
    // receptions for that service later end in the "not exist" line of seqInfo__rcv_cnt.
    if (s != nullptr)
        m_seqInfoQueue.fifo_put(s);
    return s;
}

void DdcEquipInfo::seqInfo__rcv_cnt(uint8_t svc_id, uint8_t seq_idx) {
    DdcSeqInfo* s = ddc_seq_info_of(m_seqInfoQueue, svc_id);
    if (s == nullptr) {
        mw_printf("%s] svc_id=0x%x seq=%d not exist\n", __func__, svc_id, seq_idx);
        return;
    }
    s->cnf_cnt(seq_idx);
}

// Does not check eb_id: the caller must pass a meter bearer and an sn of 0 to 3, as
// Ddc::checkMeterLossCnt_EquipInfo does.
void DdcEquipInfo::checkMeterLoss(int eb_id, int rb_id, uint8_t sn) {
    const int i = eb_id - DDC_METER_EB_ID_MIN;
    const int prev_sn = meter_rx_sn[i];
    // The number wraps after 3: with prev_sn 3, expected is (3 + 1) & 3 = 0.
    const int expected = (prev_sn + 1) & 3;
    if (sn != expected) {
        ddc_print(MW_MASK_ABN,
                  DDC_RED "%s] r=0x%x rbid=%d ebid=%d sn=%d prev_sn=%d\n" DDC_COLOR_END,
                  "checkMeterLossCnt_EquipInfo", _rnti, rb_id, eb_id, sn, prev_sn);
        // A repeated number counts as one duplicate. Otherwise the distance from the expected
        // number is the loss: prev_sn 2 expects 3, and an sn of 1 gives (1 - 3) & 3 = 2, for the
        // missing 3 and 0. With two bits, exactly three losses in a row look the same as a
        // duplicate.
        if (sn == prev_sn)
            meter_duplicate_cnt[i]++;
        else
            meter_loss_cnt[i] = static_cast<uint16_t>(meter_loss_cnt[i] + ((sn - expected) & 3));
    }
    // Stored after a mismatch too, so one gap is counted once and the next comparison starts from
    // the number just received.
    meter_rx_sn[i] = static_cast<int8_t>(sn);
}

void DdcEquipInfo::show() const {
    mw_printf("   equip_id=0x%08x r=0x%03x attach=%d detach=%d ondemand[ind=%u req=%u/%u\n",
              _equip_id, _rnti, attach_count, detach_count, ond_ind_cnt[0], ond_req_cnt,
              ond_cnf_cnt);
    // Comes to 402 bytes: the label part takes 22, thirty 32-bit counters at most 11 each with
    // their space, which leaves room for the sum.
    char row[16 + 2 * 5 + DDC_METER_NUM * 12 + 16];
    auto start = [&](const char* label) {
        return snprintf(row, sizeof(row), "%12s%4s %4s ", label, "", "");
    };
    // snprintf returns the length it wanted, so n can pass the end of row. The test then stops
    // further writes, and the size subtraction cannot wrap.
    auto add = [&](int n, const char* fmt, unsigned long v) {
        if (n > 0 && static_cast<size_t>(n) < sizeof(row))
            n += snprintf(row + n, sizeof(row) - static_cast<size_t>(n), fmt, v);
        return n;
    };
    const uint32_t* u32rows[] = {meter_rx_cnt, meter_rx_ond_cnt};
    const char* u32labels[] = {"meter_rx=", "ondemand_rx="};
    for (int r = 0; r < 2; r++) {
        int n = start(u32labels[r]);
        unsigned long sum = 0;
        for (int i = 0; i < DDC_METER_NUM; i++) {
            n = add(n, "%4lu ", u32rows[r][i]);
            sum += u32rows[r][i];
        }
        add(n, "%6lu", sum);
        mw_printf("%s\n", row);
    }
    const uint16_t* u16rows[] = {meter_duplicate_cnt, meter_loss_cnt};
    const char* u16labels[] = {"duplicated=", "loss="};
    for (int r = 0; r < 2; r++) {
        int n = start(u16labels[r]);
        unsigned long sum = 0;
        for (int i = 0; i < DDC_METER_NUM; i++) {
            n = add(n, "%4lu ", u16rows[r][i]);
            sum += u16rows[r][i];
        }
        add(n, "%6lu", sum);
        mw_printf("%s\n", row);
    }
    // Printed signed and outside add(), which takes unsigned values: -1 marks a bearer with no
    // number received since the last reset.
    int n = start("rx_sn=");
    for (int i = 0; i < DDC_METER_NUM; i++) {
        if (n > 0 && static_cast<size_t>(n) < sizeof(row))
            n += snprintf(row + n, sizeof(row) - static_cast<size_t>(n), "%4d ", meter_rx_sn[i]);
    }
    mw_printf("%s\n", row);
    mw_printf("----------------------------------------------------------\n");
}

void DdcEquipInfo::show_seq_info() const {
    char line[104];
    memset(line, '-', 102);
    line[102] = '\0';
    mw_printf("%s\n", line);
    mw_printf("rnti=0x%x equip=0x%08x\n", _rnti, _equip_id);
    for (DdcSeqInfo* s = m_seqInfoQueue.first(); s != nullptr; s = MwQueue<DdcSeqInfo>::next_of(s))
        s->show();
}
