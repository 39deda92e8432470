/*
 * Counts the PDUs and bytes waiting on a logical channel, split into control, retransmission and
 * new data, and mirrors them in the group the channel is attached to. A booking on a channel locks
 * it, adjusts its counters in _increase or _decrease and passes the amounts really booked to the
 * group, which takes its own lock. The waiting counters stop at their largest value and at zero,
 * while the running totals may wrap. For planning, assign copies a group into a scratch object
 * that can be counted down without touching the real figures.
 */
#include "rlc_buffer_stat.h"

#include "mw_alloc.h"
#include "rlc_print.h"
#include "rlc_text.h"
#include "rlc_types.h"

namespace {

// Additions stop at the counter's largest value instead of wrapping to a small one.
template <typename T>
void add_sat(T& counter, uint32_t n) {
    // The complement of a narrow type is computed as int, so the outer cast brings it back to the
    // width of T: 65535 for uint16_t.
    const uint32_t max = static_cast<T>(~static_cast<T>(0));
    const uint32_t v = static_cast<uint32_t>(counter);
    // Comparing n with the room left, not v + n with max, keeps the test itself from overflowing.
    // A uint16_t at 65530 asked to add 10 finds 10 > 5 and becomes 65535.
    counter = static_cast<T>(n > max - v ? max : v + n);
}

// Subtracts at most the counter's value; returns the amount actually taken.
template <typename T>
uint32_t sub_floor(T& counter, uint32_t n) {
    const uint32_t v = static_cast<uint32_t>(counter);
    // Taking 50 from a counter of 30 leaves 0 and returns 30, so the caller can book the same 30
    // elsewhere.
    const uint32_t taken = n > v ? v : n;
    counter = static_cast<T>(v - taken);
    return taken;
}

// Stats totals are running counters that may wrap.
template <typename T>
void add_wrap(T& counter, uint32_t n) {
    // The cast reduces the sum to the width of T: a uint16_t at 65535 plus 2 becomes 1.
    counter = static_cast<T>(counter + n);
}

}  // namespace

// ---- group ----

RlcLcgBufferStat::RlcLcgBufferStat()
    : control_cnt(0),
      control_size(0),
      sdu_cnt(0),
      mpdu_type(0),
      rsvd(0),
      sdu_size(0),
      mutex(new MwMutex) {
    s_new(mutex, sizeof(MwMutex), __func__, __LINE__);
}

RlcLcgBufferStat::~RlcLcgBufferStat() {
    // s_delete is given the pointer while it is still valid, so it comes before the delete, as
    // s_new comes after the new.
    s_delete(mutex, sizeof(MwMutex), __func__, __LINE__);
    delete mutex;
}

// A type other than control is booked as SDU data, so new and retransmitted SDUs share one pair of
// counters in the group.
void RlcLcgBufferStat::increase(uint8_t data_type, uint32_t cnt, uint32_t size, int32_t PNT_LEVEL,
                                const char* func, int line) {
    MwLockGuard hold(*mutex);
    // The totals before the change serve only the trace below, but they must be read under the
    // lock and ahead of the booking to match it.
    const uint32_t be_cnt = static_cast<uint32_t>(control_cnt) + sdu_cnt;
    const uint32_t be_size = static_cast<uint32_t>(control_size) + sdu_size;
    if (data_type == rlc_pdu__data_type_control) {
        add_sat(control_cnt, cnt);
        add_sat(control_size, size);
    } else {
        add_sat(sdu_cnt, cnt);
        add_sat(sdu_size, size);
    }
    rlc_print(PNT_LEVEL,
              "%s    lcg    type=%s cnt=%d size=%3d [be=%d %d(%d %d) af=%d %d(%d %d)] (%s:%d)\n%s",
              cnt != 0 ? RLC_YELLOW : "", get_rlc_pdu__data_type(data_type), cnt, size, be_cnt,
              be_size, 0, 0, control_cnt + sdu_cnt, control_size + sdu_size, control_size, sdu_size,
              func, line, cnt != 0 ? RLC_COLOR_END : "");
}

// A request above what is booked is traced with MW_MASK_ABN and then cut to what is there, so a
// counter ends at 0 instead of wrapping to a huge value. Count and size are tested separately,
// because one can fall short while the other does not.
void RlcLcgBufferStat::decrease(uint8_t data_type, uint32_t cnt, uint32_t size, int32_t PNT_LEVEL,
                                const char* func, int line) {
    MwLockGuard hold(*mutex);
    const uint32_t be_cnt = static_cast<uint32_t>(control_cnt) + sdu_cnt;
    const uint32_t be_size = static_cast<uint32_t>(control_size) + sdu_size;
    if (data_type == rlc_pdu__data_type_control) {
        if (cnt > control_cnt)
            rlc_print(PNT_LEVEL | MW_MASK_ABN,
                      "    lcg    +++ ctrl cnt=%d decrease cnt=%d (%s:%d)\n", control_cnt, cnt,
                      func, line);
        if (size > control_size)
            rlc_print(PNT_LEVEL | MW_MASK_ABN,
                      "    lcg    +++ ctrl size=%d decrease size=%d (%s:%d)\n", control_size, size,
                      func, line);
        sub_floor(control_cnt, cnt);
        sub_floor(control_size, size);
    } else {
        if (cnt > sdu_cnt)
            rlc_print(PNT_LEVEL | MW_MASK_ABN,
                      "    lcg    +++ %s cnt=%d(s=%d) decrease cnt=%d(s=%d) (%s:%d)\n",
                      get_rlc_pdu__data_type(data_type), sdu_cnt, sdu_size, cnt, size, func, line);
        if (size > sdu_size)
            rlc_print(PNT_LEVEL | MW_MASK_ABN,
                      "    lcg    +++ %s size=%d(c=%d) decrease size=%d(c=%d) (%s:%d)\n",
                      get_rlc_pdu__data_type(data_type), sdu_size, sdu_cnt, size, cnt, func, line);
        sub_floor(sdu_cnt, cnt);
        sub_floor(sdu_size, size);
    }
    // The trace is green once the count of control PDUs and SDUs together is zero; the bytes have
    // no part in this.
    const bool empty = control_cnt + sdu_cnt == 0;
    rlc_print(PNT_LEVEL,
              "%s    lcg    type=%s cnt=%d size=%3d [be=%d %d(%d %d) af=%d %d(%d %d)] "
              "(%s:%d)\n" RLC_COLOR_END,
              empty ? RLC_GREEN : RLC_BLUE, get_rlc_pdu__data_type(data_type), cnt, size, be_cnt,
              be_size, 0, 0, control_cnt + sdu_cnt, control_size + sdu_size, control_size, sdu_size,
              func, line);
}

uint32_t RlcLcgBufferStat::get_count() {
    MwLockGuard hold(*mutex);
    return static_cast<uint32_t>(control_cnt) + sdu_cnt;
}

// Both parts are read under one hold of the lock, so the sum belongs to a single moment.
uint32_t RlcLcgBufferStat::get_size() {
    MwLockGuard hold(*mutex);
    return static_cast<uint32_t>(control_size) + sdu_size;
}

// Copies the counters in one hold of the lock, so they fit together. tmp must not be null, and
// bookings made afterwards do not reach the copy.
void RlcLcgBufferStat::assign(RlcLcgBufferStatTmp* tmp) {
    MwLockGuard hold(*mutex);
    tmp->control_cnt = control_cnt;
    tmp->control_size = control_size;
    tmp->sdu_cnt = sdu_cnt;
    tmp->mpdu_type = mpdu_type;
    tmp->rsvd = rsvd;
    tmp->sdu_size = sdu_size;
}

void RlcLcgBufferStat::show_info_title(const char* indent) {
    mw_printf("%s [%8s] %3s %3s |%5s %5s %8s\n", indent, "", "ctl", "sdu", "ctrl", "sdu", "mutex");
}

void RlcLcgBufferStat::show_info(const char* label, const char* indent) {
    mw_printf("%s [%8s] %3d %3d |%5d %5d %p\n", indent, label, control_cnt, sdu_cnt, control_size,
              static_cast<int>(sdu_size), static_cast<void*>(mutex));
}

// ---- scratch copy ----

void RlcLcgBufferStatTmp::decrease(uint8_t data_type, uint32_t cnt, uint32_t size,
                                   int32_t PNT_LEVEL, const char* func, int line, const char* title,
                                   int seq) {
    // No lock is taken, so the copy has to stay with one thread. An excess is cut to what is left,
    // as in the group, but without the abnormal trace.
    const uint32_t be_cnt = static_cast<uint32_t>(control_cnt) + sdu_cnt;
    const uint32_t be_size = static_cast<uint32_t>(control_size) + sdu_size;
    if (data_type == rlc_pdu__data_type_control) {
        sub_floor(control_cnt, cnt);
        sub_floor(control_size, size);
    } else {
        sub_floor(sdu_cnt, cnt);
        sub_floor(sdu_size, size);
    }
    // Only the step with seq 0 carries the "cal" tag; the later ones get blanks of the same width
    // and line up under it.
    rlc_print(PNT_LEVEL,
              "%s %s dec lcg type=%s cnt=%d size=%3d [be=%d %d(%d %4d) af=%d %d(%d %4d)] (%s:%d)\n",
              seq == 0 ? "cal" : "   ", title, get_rlc_pdu__data_type(data_type), cnt, size, be_cnt,
              be_size, 0, 0, control_cnt + sdu_cnt, control_size + sdu_size, control_size, sdu_size,
              func, line);
}

// ---- channel ----

RlcLcidBufferStat::RlcLcidBufferStat()
    : lc_id(0),
      control_pdu_size(0),
      control_pdu_size__decrease(0),
      rsvd(0),
      retx_sdu_cnt(0),
      tx_data_sdu_cnt(0),
      retx_sdu_size(0),
      tx_data_sdu_size(0),
      all_cnt(0),
      all_size(0),
      mutex(new MwMutex),
      lcg(nullptr),
      _stat_total_inc_control_pdu_cnt(0),
      _stat_total_inc_retx_sdu_cnt(0),
      _stat_total_inc_tx_data_sdu_cnt(0),
      _stat_total_inc_control_pdu_size(0),
      _stat_total_inc_retx_sdu_size(0),
      _stat_total_inc_tx_data_sdu_size(0),
      _stat_total_dec_control_pdu_cnt(0),
      _stat_total_dec_retx_sdu_cnt(0),
      _stat_total_dec_tx_data_sdu_cnt(0),
      _stat_total_dec_control_pdu_size(0),
      _stat_total_dec_retx_sdu_size(0),
      _stat_total_dec_tx_data_sdu_size(0) {
    s_new(mutex, sizeof(MwMutex), __func__, __LINE__);
}

// The channel owns its mutex but not the group, which it only points to and which must therefore
// stay valid while bookings are made.
RlcLcidBufferStat::~RlcLcidBufferStat() {
    s_delete(mutex, sizeof(MwMutex), __func__, __LINE__);
    delete mutex;
}

void RlcLcidBufferStat::_increase(uint8_t data_type, uint16_t cnt, uint32_t size,
                                  uint32_t* booked_cnt, int32_t PNT_LEVEL, const char* func,
                                  int line) {
    *booked_cnt = cnt;
    // Runs with the channel's lock already held by increase. It books the channel's side and
    // reports the count through booked_cnt; the caller then books the group.
    switch (data_type) {
        case rlc_pdu__data_type_control: {
            // At most one control PDU: a pending one is replaced (taken out here, in the group
            // too), so the group's control count stays and its size moves by the difference.
            if (control_pdu_size != 0) {
                // With 10 bytes pending and a new PDU of 14, all_size loses 10 here and gains 14
                // below. The group loses 10 here and gets its 14 from increase.
                const uint32_t old = control_pdu_size;
                sub_floor(all_cnt, 1);
                sub_floor(all_size, old);
                if (lcg != nullptr)
                    lcg->decrease(rlc_pdu__data_type_control, 1, old, PNT_LEVEL, func, line);
                // The running totals take the replaced PDU back as well, so a control PDU that was
                // overwritten before it left is not counted as added.
                _stat_total_inc_control_pdu_cnt =
                    static_cast<uint16_t>(_stat_total_inc_control_pdu_cnt - 1);
                _stat_total_inc_control_pdu_size =
                    static_cast<uint16_t>(_stat_total_inc_control_pdu_size - old);
            }
            // The field has 8 bits, so a size of 300 is kept as 255. Without the cut the cast
            // would keep only the low byte, 44.
            if (size > 0xFF) {
                rlc_print(MW_MASK_ABN, "%s] lcid=%d control size=%d kept as %d (%s:%d)\n", __func__,
                          lc_id, size, 0xFF, func, line);
            }
            // The cnt argument has no effect for control. A size of 0 means that nothing is
            // pending, so such a call only removes the earlier PDU and books a count of 0.
            control_pdu_size = static_cast<uint8_t>(size > 0xFF ? 0xFF : size);
            *booked_cnt = control_pdu_size != 0 ? 1 : 0;
            // A newly booked control PDU makes the size remembered from the last one taken out
            // obsolete.
            control_pdu_size__decrease = 0;
            add_wrap(_stat_total_inc_control_pdu_cnt, *booked_cnt);
            add_wrap(_stat_total_inc_control_pdu_size, control_pdu_size);
            add_sat(all_size, control_pdu_size);
            break;
        }
        // The per-type counters and the all_ totals must move by the same amounts, because
        // _decrease later takes from both.
        case rlc_pdu__data_type_newtx:
            add_sat(tx_data_sdu_cnt, cnt);
            add_sat(tx_data_sdu_size, size);
            add_wrap(_stat_total_inc_tx_data_sdu_cnt, cnt);
            add_wrap(_stat_total_inc_tx_data_sdu_size, size);
            add_sat(all_size, size);
            break;
        case rlc_pdu__data_type_retx:
            add_sat(retx_sdu_cnt, cnt);
            add_sat(retx_sdu_size, size);
            add_wrap(_stat_total_inc_retx_sdu_cnt, cnt);
            add_wrap(_stat_total_inc_retx_sdu_size, size);
            add_sat(all_size, size);
            break;
        // Not reached through increase, which filters the types first; a booked count of 0 keeps
        // the result defined.
        default:
            *booked_cnt = 0;
            return;
    }
    add_sat(all_cnt, *booked_cnt);
}

void RlcLcidBufferStat::increase(uint8_t data_type, uint16_t cnt, uint32_t size, int32_t PNT_LEVEL,
                                 const char* func, int line) {
    // The range test counts on control being the lowest accepted value and newtx the highest.
    // Other types return before the lock and change nothing.
    if (data_type < rlc_pdu__data_type_control || data_type > rlc_pdu__data_type_newtx)
        return;
    MwLockGuard hold(*mutex);
    uint32_t booked_cnt = 0;
    _increase(data_type, cnt, size, &booked_cnt, PNT_LEVEL, func, line);
    // Read after _increase, since a control size may have been cut to 255 there and the group must
    // get the figure the channel kept.
    const uint32_t booked_size = data_type == rlc_pdu__data_type_control ? control_pdu_size : size;
    // The channel's lock is still held here, so the order is channel first, then group. Code that
    // took the two the other way round could deadlock. Without a group only the channel is booked.
    if (lcg != nullptr)
        lcg->increase(data_type, booked_cnt, booked_size, PNT_LEVEL, func, line);
}

void RlcLcidBufferStat::_decrease(uint8_t data_type, uint16_t cnt, uint32_t size,
                                  uint32_t* booked_cnt, uint32_t* booked_size, int32_t PNT_LEVEL,
                                  const char* func, int line) {
    // c and s collect what really leaves, not what was asked; the totals and the group are reduced
    // by these two values.
    uint32_t c = 0;
    uint32_t s = 0;
    switch (data_type) {
        case rlc_pdu__data_type_control:
            // Whatever size is asked, the pending control PDU is what leaves.
            s = control_pdu_size;
            c = s != 0 ? 1 : 0;
            // The size is remembered for get_control_pdu_size_retry. A second control decrease
            // with nothing pending overwrites it with 0, so a caller that needs it must read it
            // before that.
            control_pdu_size__decrease = control_pdu_size;
            control_pdu_size = 0;
            add_wrap(_stat_total_dec_control_pdu_cnt, c);
            add_wrap(_stat_total_dec_control_pdu_size, s);
            break;
        case rlc_pdu__data_type_newtx:
            if (cnt > tx_data_sdu_cnt)
                rlc_print(PNT_LEVEL | MW_MASK_ABN, "%s] tx_data_cnt=%d decrease cnt=%d (%s:%d)\n",
                          __func__, tx_data_sdu_cnt, cnt, func, line);
            if (size > tx_data_sdu_size)
                rlc_print(PNT_LEVEL | MW_MASK_ABN, "%s] tx_data_size=%d decrease size=%d (%s:%d)\n",
                          __func__, tx_data_sdu_size, size, func, line);
            // Count and bytes are taken independently. With 2 SDUs and 100 bytes booked, a request
            // for 3 and 120 gives c = 2 and s = 100, while a request for 0 and 40 takes bytes
            // only.
            c = sub_floor(tx_data_sdu_cnt, cnt);
            s = sub_floor(tx_data_sdu_size, size);
            add_wrap(_stat_total_dec_tx_data_sdu_cnt, c);
            add_wrap(_stat_total_dec_tx_data_sdu_size, s);
            break;
        case rlc_pdu__data_type_retx:
            if (cnt > retx_sdu_cnt)
                rlc_print(PNT_LEVEL | MW_MASK_ABN,
                          "%s] lcid=%d retx_data_cnt=%d decrease cnt=%d (%s:%d)\n", __func__, lc_id,
                          retx_sdu_cnt, cnt, func, line);
            if (size > retx_sdu_size)
                rlc_print(PNT_LEVEL | MW_MASK_ABN,
                          "%s] lcid=%d retx_data_size=%d decrease size=%d (%s:%d)\n", __func__,
                          lc_id, retx_sdu_size, size, func, line);
            c = sub_floor(retx_sdu_cnt, cnt);
            s = sub_floor(retx_sdu_size, size);
            add_wrap(_stat_total_dec_retx_sdu_cnt, c);
            add_wrap(_stat_total_dec_retx_sdu_size, s);
            break;
        default:
            break;
    }
    // c and s were already limited by the counters of their type, so a value above the total means
    // that the totals and the per-type counters have drifted apart.
    if (c > all_cnt)
        rlc_print(PNT_LEVEL | MW_MASK_ABN,
                  "%s] lcid=%d all_cnt=%d(s=%d) dec cnt=%d(s=%d) (%s:%d)\n", __func__, lc_id,
                  all_cnt, all_size, c, s, func, line);
    if (s > all_size)
        rlc_print(PNT_LEVEL | MW_MASK_ABN, "%s] lcid=%d all_size=%d dec_size=%d (%s:%d)\n",
                  __func__, lc_id, all_size, s, func, line);
    sub_floor(all_cnt, c);
    sub_floor(all_size, s);
    *booked_cnt = c;
    *booked_size = s;
}

void RlcLcidBufferStat::decrease(uint8_t data_type, uint16_t cnt, uint32_t size, int32_t PNT_LEVEL,
                                 const char* func, int line) {
    // The same filter as in increase, so a type that cannot be booked cannot be taken out either.
    if (data_type < rlc_pdu__data_type_control || data_type > rlc_pdu__data_type_newtx)
        return;
    MwLockGuard hold(*mutex);
    uint32_t c = 0;
    uint32_t s = 0;
    _decrease(data_type, cnt, size, &c, &s, PNT_LEVEL, func, line);
    // The group loses exactly what left the channel, so it stays the sum of its channels.
    if (lcg != nullptr)
        lcg->decrease(data_type, c, s, PNT_LEVEL, func, line);
}

// Forms the whole body of a getter: the value is read before the guard's destructor unlocks. It
// declares a variable and returns, so it can stand only once in a function and nothing may follow
// it.
#define RLC_LOCKED_READ(expr) \
    MwLockGuard hold(*mutex); \
    return (expr)

// No count is stored for control; a nonzero size is the one PDU that can be pending.
uint32_t RlcLcidBufferStat::get_control_pdu_count() {
    RLC_LOCKED_READ(control_pdu_size != 0 ? 1u : 0u);
}
uint32_t RlcLcidBufferStat::get_retx_sdu_count() {
    RLC_LOCKED_READ(retx_sdu_cnt);
}
uint32_t RlcLcidBufferStat::get_newtx_sdu_count() {
    RLC_LOCKED_READ(tx_data_sdu_cnt);
}
uint32_t RlcLcidBufferStat::get_control_pdu_size() {
    RLC_LOCKED_READ(control_pdu_size);
}
// Gives the size of the control PDU last taken out. It holds until it is zeroed, a new control PDU
// is booked or another control decrease runs.
uint32_t RlcLcidBufferStat::get_control_pdu_size_retry() {
    RLC_LOCKED_READ(control_pdu_size__decrease);
}
void RlcLcidBufferStat::zero_control_pdu_size_retry() {
    MwLockGuard hold(*mutex);
    control_pdu_size__decrease = 0;
}
uint32_t RlcLcidBufferStat::get_retx_sdu_size() {
    RLC_LOCKED_READ(retx_sdu_size);
}
uint32_t RlcLcidBufferStat::get_newtx_sdu_size() {
    RLC_LOCKED_READ(tx_data_sdu_size);
}
uint32_t RlcLcidBufferStat::get_all_sdu_count() {
    RLC_LOCKED_READ(all_cnt);
}
uint32_t RlcLcidBufferStat::get_all_sdu_size() {
    RLC_LOCKED_READ(all_size);
}

#undef RLC_LOCKED_READ

void RlcLcidBufferStat::show_info_title(const char* indent) {
    mw_printf(
        "%s [ ] %4s %4s |%2s %2s %2s |%4s %4s %4s |%10s %10s |%2s %2s %2s |%5s %5s %5s |%2s "
        "%2s %2s |%5s %5s %5s\n",
        indent, "cnt", "size", "ct", "re", "tx", "ctrl", "retx", "tx", "mutex", "lcg", "ct", "re",
        "tx", "ctl+", "retx+", "tx+", "ct", "re", "tx", "ctl-", "retx-", "tx-");
}

void RlcLcidBufferStat::show_info(uint8_t lcid, const char* indent) {
    // The fields are read directly under one lock, which keeps the row consistent; the getters
    // would each lock the same mutex again.
    MwLockGuard hold(*mutex);
    mw_printf(
        "%s [%d] %4d %4d |%2d %2d %2d |%4d %4d %4d |%p %p |%2d %2d %2d |%5d %5d %5d |%2d %2d "
        "%2d |%5d %5d %5d\n",
        indent, lcid, static_cast<int>(all_cnt), static_cast<int>(all_size),
        control_pdu_size != 0 ? 1 : 0, retx_sdu_cnt, tx_data_sdu_cnt, control_pdu_size,
        static_cast<int>(retx_sdu_size), static_cast<int>(tx_data_sdu_size),
        static_cast<void*>(mutex), static_cast<void*>(lcg), _stat_total_inc_control_pdu_cnt,
        _stat_total_inc_retx_sdu_cnt, _stat_total_inc_tx_data_sdu_cnt,
        _stat_total_inc_control_pdu_size, static_cast<int>(_stat_total_inc_retx_sdu_size),
        static_cast<int>(_stat_total_inc_tx_data_sdu_size), _stat_total_dec_control_pdu_cnt,
        _stat_total_dec_retx_sdu_cnt, _stat_total_dec_tx_data_sdu_cnt,
        _stat_total_dec_control_pdu_size, static_cast<int>(_stat_total_dec_retx_sdu_size),
        static_cast<int>(_stat_total_dec_tx_data_sdu_size));
}
