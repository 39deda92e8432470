/*
 * Carries out the MAC's requests to the PHY: cell configuration, state changes and the arming of
 * transmissions and receptions. The normal order is SysConfig_req, LinkConfig_req, Start_req, and
 * the channel requests after that. A channel request checks its position, fills the table element
 * of its slot and sets the enable flag only while started; otherwise it returns 1 with the element
 * filled but not armed. Refused requests leave the element as it was. No lock is taken here, so
 * callers must hold the PHY mutex.
 */
#include "phy_primitives.h"

#include <math.h>
#include <string.h>

#include "phy_chains.h"
#include "phy_global.h"
#include "phy_helpers.h"
#include "phy_log.h"

namespace {

bool started() {
    return phy_global().System_State == PHY_STATE_STARTED;
}

// A carrier count outside 1..6 takes the value for one carrier.
int scale_tx_of(int num_car) {
    static const int kScale[6] = {1024, 588, 425, 337, 282, 244};
    return (num_car >= 1 && num_car <= 6) ? kScale[num_car - 1] : 1024;
}

// Carrier count as the logarithms below take it (a count of 0 or less counts as 1).
int car_count(int num_car) {
    return num_car > 0 ? num_car : 1;
}

// True means refused, with the reason already logged. Callers test this before table_entry, so
// that the element is picked from a position in range.
bool bad_slot(const char* fn, int subfr, int slot) {
    if (subfr >= 0 && subfr <= 9 && slot >= 0 && slot <= 1)
        return false;
    phy_print(PHY_ERR, "%s] bad position subfr=%d slot=%d\n", fn, subfr, slot);
    return true;
}

bool bad_index(const char* fn, const char* what, int value, int limit) {
    if (value >= 0 && value < limit)
        return false;
    phy_print(PHY_ERR, "%s] %s=%d out of range (0..%d)\n", fn, what, value, limit - 1);
    return true;
}

// The resources of a shared-channel request, as the transmit and the receive table hold them.
template <typename Para, typename Req>
void fill_sch(Para& p, const Req& req) {
    p.sptr_car = req.sptr_car;
    p.size_car = req.size_car;
    p.sptr_rb = req.sptr_rb;
    p.size_rb = req.size_rb;
    // The element holds bits per symbol and not the request's code: 0, 1, 2 become 2, 4, 6. The
    // size below is computed from the code, since GetTBSize does this conversion itself.
    p.morder = 2 * (req.morder + 1);
    p.cinit_scr = static_cast<int32_t>(req.scramble_id);
    p.size_tb = GetTBSize(req.size_rb, req.size_car, req.morder, req.c_rate, 24);
}

// The move between two PHY states: 0 when the state was `from`, else 1 and the state stays.
int move_state(int from, int to) {
    if (phy_system_state() != from)
        return 1;
    phy_set_system_state(to);
    return 0;
}

}  // namespace

// For a valid gw_id the settings and RF channels are applied whatever the state is; the move from
// idle decides the result and whether g.cell keeps the request.
int SysConfig_req(sys_config_req_t& req) {
    PhyGlobal& g = phy_global();
    QPHY_SYS_INFO& s = g.PHY_SysInfo;
    // The random-access root 197 - gw_id and the SR root 97 - (gw_id & 63) must be proper roots.
    if (!phy_gw_id_valid(req.gw_id)) {
        phy_print(PHY_ERR,
                  "SysConfig_req] gw_id=%d refused: no random-access or SR root (1..196, low six "
                  "bits not 0)\n",
                  static_cast<int>(req.gw_id));
        return PHY_REQ_BAD_INDEX;
    }
    s.gw_id = req.gw_id;
    s.num_car = req.rf_num_ch;
    s.scale_tx = scale_tx_of(s.num_car);
    s.num_frame = req.num_frame;
    s.num_subfr = req.num_subfr;
    // With num_subfr 10 and num_relay_subfr 2 this is 8: RxSCH_req accepts block 4 from that
    // subframe on.
    s.sptr_relay = req.num_subfr - req.num_relay_subfr;
    s.size_pre = req.size_pre;
    // The carrier count in dB, rounded to a whole number: 4 carriers give 6.02, so 6, and a
    // txp_offset of 10 becomes offset_txp 4. LinkConfig_req subtracts that offset from the
    // transmit power.
    int car_term =
        static_cast<int>(floor(10.0 * log10(static_cast<double>(car_count(s.num_car))) + 0.5));
    g.RF_Info.offset_txp = req.txp_offset - car_term;
    g.RF_Info.offset_rxp = req.rxp_offset;
    phy_chains().set_rf_init_ch(g.RF_Info.band, req.rf_sptr_ch, req.rf_num_ch);
    phy_print(PHY_ESS, "SysConfig!!!!!!!!!!!!!!!!!!!!!!!!! num_car=%d, offset_txp(%d,%d)\n",
              s.num_car, g.RF_Info.offset_txp, car_term);
    int r = move_state(PHY_STATE_IDLE, PHY_STATE_CONFIGURED);
    if (r == 0) {
        g.cell.configured = 1;
        // A new system configuration voids the recorded link settings until LinkConfig_req accepts
        // them again.
        g.cell.linked = 0;
        g.cell.sys = req;
    }
    return r;
}

// Needs SysConfig_req first, as the gains build on offset_txp and the carrier count. Settings and
// gains are applied before the state is checked; a return of 1 means that the state was not
// configured and g.cell did not take them.
int LinkConfig_req(int tx_pow, int rx_pow, uint8_t rach_mode, uint8_t* bch_data) {
    PhyGlobal& g = phy_global();
    QPHY_SYS_INFO& s = g.PHY_SysInfo;
    s.tx_power = tx_pow;
    s.rx_power = rx_pow;
    s.rach_mode = rach_mode;
    s.rach_en = rach_mode != 0 ? 1 : 0;
    s.rach_dur = rach_mode == 1 ? 2 : (rach_mode == 2 ? 5 : 10);
    if (bch_data != nullptr) {
        // 10 bytes go into a 12-byte array, so the last two bytes of the third word keep their
        // value. Without data the earlier broadcast content stays.
        memcpy(s.bch_data, bch_data, 10);
    } else {
        phy_print(PHY_ERR, "LinkConfig_req] no bch data\n");
    }
    phy_print(PHY_ESS, "LINK BCH: %08X %08X %08X \r\n", s.bch_data[0], s.bch_data[1],
              s.bch_data[2]);

    int tx_gain = s.tx_power - g.RF_Info.offset_txp;
    if (tx_gain > 62)
        tx_gain = 62;
    int rx_gain =
        -20 - s.rx_power - static_cast<int>(ceil(log10(static_cast<double>(car_count(s.num_car)))));
    phy_store(g.RF_Info.tx_gain, tx_gain);
    phy_store(g.RF_Info.rx_gain, rx_gain);
    PhyChains& c = phy_chains();
    c.set_rf_rtgain(0, c.gen_rf_txgain(tx_gain) & 0x3FFFFF);
    uint32_t w = c.gen_rf_rxgain(rx_gain) & 0x7FFFF;
    // The 19-bit word is repacked: bits 12..18 move down to 10..16, bits 0..9 stay, and bits 10
    // and 11 are left out. 0x51234 becomes 0x14400 | 0x234 = 0x14634.
    c.set_rf_rtgain(1, ((w >> 12) << 10) | (w & 0x3FF));
    if (g.System_State != PHY_STATE_CONFIGURED)
        return 1;
    g.cell.linked = 1;
    g.cell.tx_pow = tx_pow;
    g.cell.rx_pow = rx_pow;
    g.cell.rach_mode = rach_mode;
    memcpy(g.cell.bch, s.bch_data, sizeof(g.cell.bch));
    return 0;
}

// Replays the recorded configuration, each step only if the one before returned 0. SysConfig_req
// returns 0 only from idle, so the state must be idle on entry.
int phy_restart_cell() {
    PhyGlobal& g = phy_global();
    if (!g.cell.configured)
        return 1;
    // The copy is needed because SysConfig_req clears g.cell.linked, which would hide that a link
    // configuration is still to be replayed.
    PhyCellConfig cell = g.cell;
    int r = SysConfig_req(cell.sys);
    if (r == 0 && cell.linked)
        r = LinkConfig_req(cell.tx_pow, cell.rx_pow, cell.rach_mode, cell.bch);
    if (r == 0)
        r = Start_req();
    return r;
}

int Start_req() {
    return move_state(PHY_STATE_CONFIGURED, PHY_STATE_STARTED);
}

int Stop_req() {
    // The buffers are cleared in any state, even when the move below then returns 1.
    phy_chains().clear_tx_buffers();
    return move_state(PHY_STATE_STARTED, PHY_STATE_CONFIGURED);
}

int Reset_req() {
    return move_state(PHY_STATE_CONFIGURED, PHY_STATE_IDLE);
}

int UpdateBCH_req(uint8_t* bch) {
    if (bch == nullptr) {
        phy_print(PHY_ERR, "UpdateBCH_req] no bch data\n");
        return 0;
    }
    // Replaces 8 of the 10 bytes that LinkConfig_req sets; bytes 8 and 9 stay.
    memcpy(phy_global().PHY_SysInfo.bch_data, bch, 8);
    return 0;
}

int TxSCH_req(txsch_req_t& req) {
    if (bad_slot("TxSCH_req", req.subfr_tx, req.slot_tx) ||
        bad_index("TxSCH_req", "sptr_rb", req.sptr_rb, kNumDsch))
        return PHY_REQ_BAD_INDEX;
    PhyGlobal& g = phy_global();
    // Resources off the grid would wrap the chip's carrier fields and leave the rate matcher
    // no capacity: refused before the element is touched.
    int size_tb = GetTBSize(req.size_rb, req.size_car, req.morder, req.c_rate, 24);
    if (!tx_resources_on_grid(req.sptr_car, req.size_car, req.sptr_rb, req.size_rb,
                              g.PHY_SysInfo.num_car) ||
        req.morder > 2 || size_tb <= 0) {
        phy_print(PHY_ERR,
                  "TxSCH_req] resources off the grid: car %d+%d of %d, rb %d+%d, morder %d, "
                  "tb %d\n",
                  req.sptr_car, req.size_car, g.PHY_SysInfo.num_car, req.sptr_rb, req.size_rb,
                  req.morder, size_tb);
        return PHY_REQ_BAD_INDEX;
    }
    // The first resource block picks the element, so a second request for the same slot and first
    // block overwrites the first.
    QPHY_DSCH_PARA& p = g.PHY_TxInfo[table_entry(req.subfr_tx, req.slot_tx)].dsch_para[req.sptr_rb];
    fill_sch(p, req);
    // Just the pointer is kept, so the payload must stay valid until the element has been served.
    p.ptr_pdu8 = req.ptr_pdu8;
    p.size_pdu8 = req.size_pdu8;
    g.dl_morder = req.morder;
    g.dl_c_rate = req.c_rate;
    if (!started())
        return 1;
    p.en_sch = 1;
    return 0;
}

int TxCCH_req(uint8_t subfr_tx, uint8_t slot_tx, uint8_t sptr_car, uint8_t size_car, uint8_t morder,
              uint8_t c_rate, uint8_t* ptr_pdu8, uint16_t size_pdu8) {
    (void)sptr_car;
    (void)size_car;
    (void)morder;
    (void)c_rate;
    if (bad_slot("TxCCH_req", subfr_tx, slot_tx))
        return PHY_REQ_BAD_INDEX;
    if (ptr_pdu8 == nullptr) {
        phy_print(PHY_ERR, "TxCCH_req] no payload\n");
        return PHY_REQ_BAD_INDEX;
    }
    QPHY_DCCH_PARA& c = phy_global().PHY_TxInfo[table_entry(subfr_tx, slot_tx)].dcch_para;
    int words = size_pdu8 / 4;
    if (words > kCchWords) {
        phy_print(PHY_ERR, "TxCCH_req] size_pdu8=%d cut to %d bytes\n", size_pdu8, kCchWords * 4);
        words = kCchWords;
    }
    // Unlike in TxSCH_req the payload itself is copied, in whole 32-bit words, so the caller's
    // buffer is not needed after the return.
    memcpy(c.cch_dat.dat, ptr_pdu8, static_cast<size_t>(words) * 4);
    if (!started())
        return 1;
    c.en_cch = 1;
    return 0;
}

int TxCCH_req(uint8_t subfr_tx, uint8_t slot_tx, uint32_t cch_dat) {
    if (bad_slot("TxCCH_req", subfr_tx, slot_tx))
        return PHY_REQ_BAD_INDEX;
    QPHY_DCCH_PARA& c = phy_global().PHY_TxInfo[table_entry(subfr_tx, slot_tx)].dcch_para;
    int n = c.cch_dat.bits.num_dci;
    if (n >= kCchMaxDci) {
        phy_print(PHY_ERR, "TxCCH_req] DCI list full (%d)\n", n);
        return PHY_REQ_BAD_INDEX;
    }
    // The entry goes behind those already listed, but num_dci grows only while started; before
    // that the next call writes the same place again. With 2 entries listed, this one gets index 2
    // and the count becomes 3.
    memcpy(&c.cch_dat.bits.dat_dci[n], &cch_dat, sizeof(cch_dat));
    if (!started())
        return 1;
    c.en_cch = 1;
    c.cch_dat.bits.num_dci = static_cast<uint8_t>((n + 1) & 0xF);
    return 0;
}

int TxACK_req(uint8_t subfr_tx, uint8_t slot_tx, uint8_t loc, uint8_t ack) {
    if (bad_slot("TxACK_req", subfr_tx, slot_tx) || bad_index("TxACK_req", "loc", loc, kNumAck))
        return PHY_REQ_BAD_INDEX;
    QPHY_DCCH_PARA& c = phy_global().PHY_TxInfo[table_entry(subfr_tx, slot_tx)].dcch_para;
    uint8_t v = ack & 1;
    switch (loc) {
        case 0:
            c.cch_dat.bits.ack0 = v;
            break;
        case 1:
            c.cch_dat.bits.ack1 = v;
            break;
        case 2:
            c.cch_dat.bits.ack2 = v;
            break;
        default:
            c.cch_dat.bits.ack3 = v;
            break;
    }
    if (!started())
        return 1;
    // This is the flag TxCCH_req sets too, so an acknowledgement alone arms the control channel.
    c.en_cch = 1;
    return 0;
}

// The order of the checks matters: carrier and blocks are bounded before the index is formed from
// them. The buffer size must equal the computed size in bytes exactly, for example size_tb8 21 for
// 168 bits; otherwise the result is 2.
int RxSCH_req(rxsch_req_t& req) {
    PhyGlobal& g = phy_global();
    if (bad_slot("RxSCH_req", req.subfr_rx, req.slot_rx))
        return PHY_REQ_BAD_INDEX;
    // A carrier outside the configured ones would alias another carrier's element.
    if (bad_index("RxSCH_req", "sptr_car", req.sptr_car, g.PHY_SysInfo.num_car))
        return PHY_REQ_BAD_INDEX;
    // Only what the receive work of its slot serves: blocks 0 to 3 (4 in the semi-persistent
    // subframes) on the configured carriers. Anything else would stay armed and be served in a
    // later slot, into the buffer of this one.
    const int last_rb = req.sptr_rb + req.size_rb - 1;
    // Blocks count from 0: a request for 3+2 ends at block 4 and passes only from subframe
    // sptr_relay on.
    const int max_rb = req.subfr_rx >= g.PHY_SysInfo.sptr_relay ? 4 : 3;
    if (req.size_rb < 1 || last_rb > max_rb) {
        phy_print(PHY_ERR, "RxSCH_req] blocks %d+%d not received in subframe %d (last block %d)\n",
                  req.sptr_rb, req.size_rb, req.subfr_rx, max_rb);
        return PHY_REQ_BAD_INDEX;
    }
    if (req.size_car < 1 || req.sptr_car + req.size_car > g.PHY_SysInfo.num_car) {
        phy_print(PHY_ERR, "RxSCH_req] carriers %d+%d beyond the %d configured\n", req.sptr_car,
                  req.size_car, g.PHY_SysInfo.num_car);
        return PHY_REQ_BAD_INDEX;
    }
    // Elements run carrier first: with 4 carriers, carrier 1 and block 2 give 1 + 4 * 2 = 9.
    int idx = req.sptr_car + g.PHY_SysInfo.num_car * req.sptr_rb;
    if (bad_index("RxSCH_req", "index", idx, kNumUsch))
        return PHY_REQ_BAD_INDEX;
    // A buffer that does not hold the transport block is refused before the element is
    // touched: the element keeps what it held.
    if (GetTBSize(req.size_rb, req.size_car, req.morder, req.c_rate, 24) / 8 != req.size_tb8)
        return 2;
    QPHY_USCH_PARA& p = g.PHY_RxInfo[table_entry(req.subfr_rx, req.slot_rx)].usch_para[idx];
    // Skipped slots are disarmed as the time base passes them: an element still armed belongs
    // to another request of this slot, which keeps it.
    if (p.en_sch && p.handle != req.handle) {
        phy_print(PHY_ERR,
                  "RxSCH_req] (%d.%d) element %d still armed for H=%08lx: H=%08lx refused\n",
                  req.subfr_rx, req.slot_rx, idx, static_cast<unsigned long>(p.handle),
                  static_cast<unsigned long>(req.handle));
        return PHY_REQ_BUSY;
    }
    // A repeat with the same handle gets past the check above and renews the armed element in
    // place.
    fill_sch(p, req);
    p.handle = req.handle;
    p.ptr_tb8 = req.ptr_tb8;
    p.size_tb8 = req.size_tb8;
    g.ul_morder = req.morder;
    g.ul_c_rate = req.c_rate;
    if (!started())
        return 1;
    p.en_sch = 1;
    return 0;
}

int RxACK_req(uintptr_t handle, uint8_t subfr_rx, uint8_t slot_rx, uint8_t loc_x, uint8_t loc_y) {
    if (bad_slot("RxACK_req", subfr_rx, slot_rx) ||
        bad_index("RxACK_req", "loc_x", loc_x, kNumAck) ||
        bad_index("RxACK_req", "loc_y", loc_y, kNumCarriers))
        return PHY_REQ_BAD_INDEX;
    QPHY_ACK_PARA& p = phy_global().PHY_RxInfo[table_entry(subfr_rx, slot_rx)].ack_para[loc_x];
    p.handle = handle;
    // Positions lie 49 apart: loc_x 0, 1, 2 give 0, 49, 98.
    p.loc_x = 49 * loc_x;
    p.loc_y = loc_y;
    if (!started())
        return 1;
    p.en_ack = 1;
    return 0;
}

int RxSR_req(uintptr_t handle, uint8_t subfr_rx, uint8_t slot_rx, uint8_t loc_x, uint8_t loc_y,
             uint8_t grp_idx) {
    (void)grp_idx;
    if (bad_slot("RxSR_req", subfr_rx, slot_rx) || bad_index("RxSR_req", "loc_x", loc_x, 2) ||
        bad_index("RxSR_req", "loc_y", loc_y, kNumSr / 2))
        return PHY_REQ_BAD_INDEX;
    PhyGlobal& g = phy_global();
    // Each loc_y has two neighbouring elements, one per loc_x: loc_y 3 with loc_x 1 is element 7,
    // at position 99.
    QPHY_SR_PARA& p = g.PHY_RxInfo[table_entry(subfr_rx, slot_rx)].sr_para[2 * loc_y + loc_x];
    p.handle = handle;
    p.loc_x = 99 * loc_x;
    p.loc_y = loc_y;
    // The threshold is fixed per request, so a change reaches only requests made after it.
    p.threshold = phy_load(g.sr_threshold_det);  // the shell may change it meanwhile
    if (!started())
        return 1;
    p.en_sr = 1;
    return 0;
}

int RxCQI_req(uintptr_t handle, uint8_t subfr_rx, uint8_t slot_rx, uint8_t loc_x, uint8_t loc_y) {
    if (bad_slot("RxCQI_req", subfr_rx, slot_rx) || bad_index("RxCQI_req", "loc_x", loc_x, 2) ||
        bad_index("RxCQI_req", "loc_y", loc_y, kNumCqi / 2))
        return PHY_REQ_BAD_INDEX;
    QPHY_CQI_PARA& p =
        phy_global().PHY_RxInfo[table_entry(subfr_rx, slot_rx)].cqi_para[2 * loc_y + loc_x];
    // An armed element belongs to its handle: the same handle may renew the request, another is
    // refused while en_cqi is set.
    if (p.en_cqi && p.handle != handle) {
        phy_print(PHY_ERR, "RxCQI_req] (%d.%d) element %d still armed for %lx: %lx refused\n",
                  subfr_rx, slot_rx, 2 * loc_y + loc_x, static_cast<unsigned long>(p.handle),
                  static_cast<unsigned long>(handle));
        return PHY_REQ_BUSY;
    }
    p.handle = handle;
    p.loc_x = 99 * loc_x;
    p.loc_y = loc_y;
    if (!started())
        return 1;
    p.en_cqi = 1;
    return 0;
}
