// Random access: the preambles the PHY detects become sessions, and each random-access cycle
// answers them with the response (M2), receives their Msg3, answers those with contention
// resolution (M4) and receives M5, which connects the device (or completes its
// re-establishment). PHY thread, PHY mutex held.
#include <string.h>

#include "gateway_mac.h"
#include "mac_print.h"
#include "mac_sch_parts.h"
#include "mw_bit_operation.h"
#include "mw_block_pool.h"
#include "mw_debug.h"
#include "mw_print.h"
#include "phy_helpers.h"
#include "real_phy.h"
#include "rlc_types.h"

namespace {

constexpr uint16_t MAC_RA_RSP_MSG_ID = 0x1001;
constexpr uint16_t MAC_RA_CR_MSG_ID = 0x1003;
constexpr uint16_t MAC_RA_RX_MSG_ID = 0x1004;
// Bytes allocated behind the transport block; NewSchBlock zeroes them together with it.
constexpr int32_t kBlockSpare = 12;
// One session per resource block, on blocks 0-3 of a carrier; each contention-resolution batch
// covers two of them.
constexpr int kSessionsPerCarrier = 4;
constexpr int kShiftBits = 7;
constexpr int kMaxShift = (1 << kShiftBits) - 1;
const char* const kRaSource = "mac/GatewayMac";
// The place of an allocation failure, as the error records name it.
enum RaAllocPlace : int {
    RA_ALLOC_M2 = 842,
    RA_ALLOC_MSG3 = 869,
    RA_ALLOC_M4_FIRST = 953,
    RA_ALLOC_M5_FIRST = 1017,
    RA_ALLOC_M4_SECOND = 1100,
    RA_ALLOC_M5_SECOND = 1152,
};

// Clamps the configured count to 1..MAC_MAX_CARRIER. It is never zero, which the divisions by
// num_ch in the session placement rely on.
int active_carriers(const MacConfig& c) {
    return c.num_ch < 1 ? 1 : (c.num_ch > MAC_MAX_CARRIER ? MAC_MAX_CARRIER : c.num_ch);
}

void alloc_error(int place) {
    MwDebug::Instance()->ErrorInsert(kRaSource, place, "RACH alloc");
}

// A random-access message on slot 0 of subframe over every active carrier, at MCS 0.
void rach_tx_place(MacSchBuff& s, int subframe, int num_ch, int sptr_rb, int size_rb) {
    s.state = SCH_STATE_TX;
    s.type = SCH_RACH;
    s.link_type = Main_Downlink;
    s.subfr = static_cast<uint8_t>(subframe);
    s.slot = 0;
    s.sptr_car = 0;
    s.size_car = static_cast<uint8_t>(num_ch);
    s.sptr_rb = static_cast<uint8_t>(sptr_rb);
    s.size_rb = static_cast<uint8_t>(size_rb);
    s.mcs = 0;
    s.pid = 0;
}

// Skips null entries and nulls the released ones, so an array that is only partly filled can be
// passed whole.
void release_all(MwMsgBlock** blocks, int n) {
    for (int i = 0; i < n; i++) {
        if (blocks[i])
            blocks[i]->Release();
        blocks[i] = nullptr;
    }
}

}  // namespace

// Builds a zeroed message block whose parameter area holds its MacSchBuff. On any failure it
// returns null with *sch null and keeps no block. On success the caller must either put the block
// into a slot's list or release it.
MwMsgBlock* GatewayMac::NewSchBlock(uint16_t msg_id, int32_t tb_size, MacSchBuff** sch) {
    *sch = nullptr;
    if (tb_size <= 0)
        return nullptr;
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC,
                                                          tb_size + kBlockSpare, true);
    if (!mblk)
        return nullptr;
    mblk->SetMsgID(msg_id);
    MacSchBuff* s = static_cast<MacSchBuff*>(ReplaceParam(mblk, sizeof(MacSchBuff)));
    if (!s || mblk->wr_ptr(tb_size) != 0) {
        mblk->Release();
        return nullptr;
    }
    // The bytes behind the last field of a message go out as zeros.
    memset(mblk->rd_ptr(), 0, static_cast<size_t>(tb_size + kBlockSpare));
    s->tb_size = static_cast<uint16_t>(tb_size);
    s->seg_num = 1;
    // Leads from the descriptor back to the block that contains it.
    s->handle = reinterpret_cast<uintptr_t>(mblk);
    s->buff_ptr = mblk->rd_ptr();
    *sch = s;
    return mblk;
}

// Msg3 and M5 receptions share this form: one block on one carrier at MCS 0, at the place the
// session was given. They differ in slot and RNTI: Msg3 is taken at 1.1 under the gateway id, M5
// at 2.1 under the device's RNTI.
MwMsgBlock* GatewayMac::NewRachRxBlock(const MacRachSession& ss, int subframe, int slot,
                                       uint16_t rnti) {
    MacSchBuff* s = nullptr;
    MwMsgBlock* mblk = NewSchBlock(MAC_RA_RX_MSG_ID, GetTBSizeByte(1, 1, 0), &s);
    if (!mblk)
        return nullptr;
    s->state = SCH_STATE_RESERVATION;
    s->type = SCH_RACH;
    s->link_type = Main_Uplink;
    s->rnti = rnti;
    // RxRachSCH finds the session again by this index; the RNTI cannot tell Msg3 receptions apart,
    // as they all carry the gateway id.
    s->rach_index = static_cast<uint8_t>(ss.rach_session_idx);
    s->subfr = static_cast<uint8_t>(subframe);
    s->slot = static_cast<uint8_t>(slot);
    s->sptr_car = static_cast<uint8_t>(ss.start_carrier);
    s->size_car = 1;
    s->sptr_rb = static_cast<uint8_t>(ss.start_rb);
    s->size_rb = 1;
    s->mcs = 0;
    s->pid = 0;
    s->rx_seg_cnt = 0;
    memset(s->seg_result, 1, sizeof(s->seg_result));
    s->min_snr = 30;
    return mblk;
}

// Addressing and modulation come from mac_txsch_req; the block range, size and buffer are filled
// in from the descriptor. The request points into the block's own buffer.
void GatewayMac::SendRachBlock(MwMsgBlock* mblk) {
    const MacSchBuff* s = static_cast<const MacSchBuff*>(mblk->GetParam());
    txsch_req_t req = mac_txsch_req(*s, m_config.gateway_id);
    req.sptr_rb = s->sptr_rb;
    req.size_rb = s->size_rb;
    req.size_pdu8 = s->tb_size;
    req.ptr_pdu8 = s->buff_ptr;
    RealPhy::Instance()->TxSCH_req(&req);
}

void GatewayMac::RxRACH_ind(uint8_t num_det, uint8_t* seq_det) {
    // A report without its shift indexes reports nothing.
    if (!seq_det)
        num_det = 0;
    // Logged before the state check, so a report that is then dropped still shows up in the
    // resource log.
    resource_log.rach[_frame % MAC_RES_LOG_FRAMES] = num_det;
    // Once the response has gone out the sessions belong to their devices (a Msg3 may already
    // hold a context): a further report of the same cycle must not write over them.
    if (m_rach.state == MAC_STATE_M2 || m_rach.state == MAC_STATE_M4) {
        if (num_det > 0)
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] cycle in M%d, %d preambles dropped\n",
                     "RxRACH_ind", m_rach.state == MAC_STATE_M2 ? 2 : 4, num_det);
        return;
    }
    const int num_ch = active_carriers(m_config);
    const int max_sessions = kSessionsPerCarrier * num_ch;
    int n = 0;
    // k walks the report and n the accepted preambles, so an index skipped as out of range leaves
    // no gap among the sessions. Detections beyond four per carrier are ignored.
    for (int k = 0; k < num_det && n < max_sessions; k++) {
        // The response carries 7 bits of shift: a larger index can be answered to no device.
        if (seq_det[k] > kMaxShift) {
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] shift=%d out of range\n", "RxRACH_ind",
                     seq_det[k]);
            continue;
        }
        MacRachSession& s = m_rach.session[n];
        s.state = MAC_STATE_M1;
        s.raShiftIndex = static_cast<char>(seq_det[k]);
        // Sessions fill the carriers first and then the next block. With 3 carriers, session 4
        // gets block 4 / 3 = 1 on carrier 4 % 3 = 1. Msg3 and M5 are both received at this place.
        s.start_rb = static_cast<char>(n / num_ch);
        s.start_carrier = static_cast<char>(n % num_ch);
        s.rach_session_idx = static_cast<char>(n);
        if (m_rach.numOfRaDevice < max_sessions)
            m_rach.numOfRaDevice++;
        mw_print(MAC_PRINT_BLK, MW_MASK_SGN, "<- M1(RACH_req) shift=%d, idx=%d, rcs(%d/%d)\n",
                 seq_det[k], n, s.start_carrier, s.start_rb);
        n++;
    }
    if (n > 0)
        m_rach.state = MAC_STATE_M1;
}

// The cycle is driven by the tick position (subframe.slot.sel): M2 at 0.1.1, the first M4 batch at
// 1.1.1, the second at 2.0.0 and the end at 3.0.0. The first two prepare the slot that follows;
// the second batch is sent in its own slot.
void GatewayMac::RACH_Process() {
    const int sf = _subframe, sl = _slot, sel = _sel;
    const int num_ch = active_carriers(m_config);
    if (sf == 0 && sl == 1 && sel == 1) {
        if (m_rach.numOfRaDevice != 0)
            TxRachResponse();
    } else if (sf == 1 && sl == 1 && sel == 1) {
        if (m_rach.numOfRaDevice != 0)
            TxContentionResolution(0);
    } else if (sf == 2 && sl == 0 && sel == 0) {
        // The first batch covers two sessions per carrier, so a second is needed only beyond that.
        // With 2 carriers, 4 devices fit in one batch and a fifth needs the other.
        if (m_rach.numOfRaDevice > 2 * num_ch)
            TxContentionResolution(1);
    } else if (sf == 3 && sl == 0 && sel == 0) {
        EndRachCycle();
    }
}

// Sends M2 and sets up one Msg3 reception per session. If a block cannot be had, it returns with
// sessions and cycle state as they were and nothing queued.
void GatewayMac::TxRachResponse() {
    const int num_ch = active_carriers(m_config);
    if (m_rach.numOfRaDevice > kSessionsPerCarrier * num_ch)
        m_rach.numOfRaDevice = static_cast<char>(kSessionsPerCarrier * num_ch);
    const int n = m_rach.numOfRaDevice;
    // Blocks needed per carrier, rounded up: 5 devices on 3 carriers need (5 + 2) / 3 = 2. Those
    // blocks are then marked on every carrier of slot 1.1, even where the last row is only partly
    // used.
    const int rbs = (n + num_ch - 1) / num_ch;
    for (int c = 0; c < num_ch; c++) {
        RB_Info* r = rbTable.GetRB_Info(1, 1, c);
        for (int rb = 0; r && rb < rbs && rb < MAC_NUM_RB; rb++)
            r->ulRB[rb] = 1;
    }
    MacSchBuff* rsp = nullptr;
    MwMsgBlock* m2 = NewSchBlock(MAC_RA_RSP_MSG_ID, GetTBSizeByte(num_ch, 1, 0), &rsp);
    if (!m2) {
        alloc_error(RA_ALLOC_M2);
        return;
    }
    BitOperation bits(rsp->buff_ptr, rsp->tb_size, 0);
    for (int i = 0; i < n; i++) {
        // Each entry is 16 bits: a flag that another follows, the 7-bit shift that tells a device
        // the entry is its own, three zero bits and the 5-bit session index.
        bits.Pack(i < n - 1 ? 1 : 0, 1);
        bits.Pack(static_cast<uint8_t>(m_rach.session[i].raShiftIndex), kShiftBits);
        bits.Pack(0, 3);
        bits.Pack(static_cast<uint32_t>(i), 5);
    }
    // Every Msg3 reception is taken before anything is committed.
    MwMsgBlock* msg3[MAC_MAX_RACH_SESSION] = {};
    for (int i = 0; i < n; i++) {
        msg3[i] = NewRachRxBlock(m_rach.session[i], 1, 1, m_config.gateway_id);
        // The packing overflow is tested here too, so a response that did not fit its transport
        // block is dropped before any session changes state.
        if (!msg3[i] || bits.Overflow()) {
            alloc_error(RA_ALLOC_MSG3);
            release_all(msg3, i + 1);
            m2->Release();
            return;
        }
    }
    for (int i = 0; i < n; i++) {
        m_rach.session[i].state = MAC_STATE_M2;
        macTxRxBuff[1][1].RxBuffPut(msg3[i]);
    }
    rach_tx_place(*rsp, 1, num_ch, 0, 1);
    // From here on RxRACH_ind drops further reports, and a session in M2 is one that waits for its
    // Msg3.
    m_rach.state = MAC_STATE_M2;
    mw_mix_print(MAC_PRINT_BLK, MW_MASK_SGN, "-> M2(%d.%d) ptr=%08x, DeviceNum=%d", rsp->buff_ptr,
                 rsp->tb_size, rsp->subfr, rsp->slot,
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(rsp->buff_ptr)), n);
    macTxRxBuff[1][0].TxBuffPut(m2);
    SendRachBlock(m2);
}

// Answers the sessions in M3 with one M4 and sets up their M5 receptions. Batch 0 takes the first
// 2 * num_ch sessions and batch 1 the rest: with 2 carriers and 7 devices, sessions 0-3 and then
// 4-6.
void GatewayMac::TxContentionResolution(int batch) {
    const int num_ch = active_carriers(m_config);
    const int n = m_rach.numOfRaDevice;
    const int first = batch == 0 ? 0 : 2 * num_ch;
    const int end = batch == 0 ? (n < 2 * num_ch ? n : 2 * num_ch) : n;
    // The first batch marks the M5 blocks in slot 2.1 for both batches: blocks 0 and 1 on each
    // carrier, and 2 and 3 once the count reaches 2 * num_ch. The second batch marks nothing
    // itself.
    if (batch == 0) {
        for (int c = 0; c < num_ch; c++) {
            RB_Info* r = rbTable.GetRB_Info(2, 1, c);
            if (!r)
                continue;
            r->ulRB[0] = r->ulRB[1] = 1;
            if (n >= 2 * num_ch)
                r->ulRB[2] = r->ulRB[3] = 1;
        }
    }
    MacSchBuff* cr = nullptr;
    MwMsgBlock* m4 = NewSchBlock(MAC_RA_CR_MSG_ID, GetTBSizeByte(num_ch, 2, 0), &cr);
    if (!m4) {
        alloc_error(batch == 0 ? RA_ALLOC_M4_FIRST : RA_ALLOC_M4_SECOND);
        return;
    }
    // The M5 receptions are all taken before any session moves on.
    MwMsgBlock* m5[MAC_MAX_RACH_SESSION] = {};
    for (int i = first; i < end; i++) {
        const MacRachSession& s = m_rach.session[i];
        // A rejected re-establishment is still told so in M4, but no M5 is expected from it. Its
        // m5 entry stays null, which the packing loop below uses to recognise the rejection.
        if (s.state != MAC_STATE_M3 || (s.conn_type == 1 && s.reestablish_result == 1))
            continue;
        m5[i] = NewRachRxBlock(s, 2, 1, s.rnti);
        if (!m5[i]) {
            alloc_error(batch == 0 ? RA_ALLOC_M5_FIRST : RA_ALLOC_M5_SECOND);
            release_all(m5, MAC_MAX_RACH_SESSION);
            m4->Release();
            return;
        }
    }
    BitOperation bits(cr->buff_ptr, cr->tb_size, 0);
    int entries = 0;
    for (int i = first; i < end; i++) {
        MacRachSession& s = m_rach.session[i];
        if (s.state != MAC_STATE_M3)
            continue;
        bool more = false;
        // Sessions whose Msg3 failed leave gaps, so the flag must look ahead for a later one in
        // M3. If only sessions 0 and 2 of a batch are in M3, session 0 packs 1 and session 2 packs
        // 0.
        for (int j = i + 1; j < end && !more; j++)
            more = m_rach.session[j].state == MAC_STATE_M3;
        bits.Pack(more ? 1 : 0, 1);
        bits.Pack(static_cast<uint32_t>(i), 5);
        bits.Pack(static_cast<uint8_t>(s.conn_type), 1);
        // Both forms must stay equally long: a new connection takes 1+5+1+1+24+10+4+2 and a
        // re-establishment 1+5+1+1+10+4+26, each 48 bits.
        if (s.conn_type == 0) {
            bits.Pack(static_cast<uint8_t>(s.id_type), 1);
            // Only the low 24 bits of the identity are echoed, even when Msg3 carried 32.
            bits.Pack(s.id & 0xFFFFFFu, 24);
            bits.Pack(s.rnti, 10);
            bits.Pack(static_cast<uint8_t>(s.tpc) & 0xF, 4);
            bits.Pack(0, 2);
        } else {
            bits.Pack(static_cast<uint8_t>(s.reestablish_result) & 1, 1);
            bits.Pack(s.rnti, 10);
            bits.Pack(static_cast<uint8_t>(s.tpc) & 0xF, 4);
            bits.Pack(0, 26);
        }
        s.state = MAC_STATE_M4;
        entries++;
        if (m5[i]) {
            macTxRxBuff[2][1].RxBuffPut(m5[i]);
            // Ownership has passed to the slot's receive list, so the local pointer is dropped.
            m5[i] = nullptr;
        } else {
            mw_print(MAC_PRINT_BLK, MW_MASK_SGN, "Reestablish Reject! rnti=0x%03x\n", s.rnti);
        }
    }
    // No session of this batch got as far as M3: nothing is sent and the cycle state stays as it
    // was. No M5 block can be left over, since each one belongs to a session that would have been
    // counted.
    if (entries == 0) {
        m4->Release();
        return;
    }
    // Both batches go out in slot 2.0, the first on blocks 0-1 and the second on blocks 2-3, so
    // they do not overlap.
    rach_tx_place(*cr, 2, num_ch, batch == 0 ? 0 : 2, 2);
    m_rach.state = MAC_STATE_M4;
    if (batch == 0)
        mw_mix_print(MAC_PRINT_BLK, MW_MASK_SGN, "-> M4 numOfRaDevice=%d", cr->buff_ptr,
                     cr->tb_size, n);
    else
        mw_mix_print(MAC_PRINT_BLK, MW_MASK_SGN, "-> M4 num=%d", cr->buff_ptr, cr->tb_size,
                     end - first);
    macTxRxBuff[2][0].TxBuffPut(m4);
    SendRachBlock(m4);
}

// Runs at 3.0.0, or from the tick replay when that tick was missed. Contexts of re-establishing
// devices are left alone. The RNTI is read from the session, so the context must be released
// before the session is.
void GatewayMac::EndRachCycle() {
    for (int i = 0; i < MAC_MAX_RACH_SESSION; i++) {
        MacRachSession& s = m_rach.session[i];
        if (s.state == 0)
            continue;
        // A new connection past Msg3 holds the context assigned there; without M5 it never
        // connects, so its RNTI goes back to the pool.
        if (s.conn_type == 0 && (s.state == MAC_STATE_M3 || s.state == MAC_STATE_M4) && s.rnti)
            ReleaseContext(s.rnti);
        m_rach.Release(i);
    }
    m_rach.Clear();
}

// Takes the result of both Msg3 and M5 receptions; the session's state, not the message, tells
// which of the two it is. A nonzero crc means the reception failed.
void GatewayMac::RxRachSCH(MacSchBuff* s, uint8_t crc, uint8_t* pdu, int length, int sig, int nos) {
    const int idx = s->rach_index;
    if (idx >= MAC_MAX_RACH_SESSION) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] rach_index=%d\n", "RxSCH_ind", idx);
        return;
    }
    MacRachSession& ss = m_rach.session[idx];
    const int snr = sig - nos;
    // Msg3 on blocks 2-3 is received over the control-channel region: the PHY indicates it at
    // interval 0 of the next slot, after the first contention-resolution batch moved the cycle
    // to M4. A session still in M2 is waiting for its Msg3 in either phase; the second batch
    // answers it.
    const bool msg3 =
        ss.state == MAC_STATE_M2 && (m_rach.state == MAC_STATE_M2 || m_rach.state == MAC_STATE_M4);
    if (crc != 0) {
        if (msg3) {
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR | MW_MASK_ABN,
                     "\033[1;35mM3 Fail! shift=%d SNR=%d(S=%d N=%d)\n\033[0m", ss.raShiftIndex, snr,
                     sig, nos);
        } else if (m_rach.state == MAC_STATE_M4) {
            // The range check comes first because a re-establishing device supplies its own 10-bit
            // RNTI, which may lie beyond MAC_MAX_RNTI.
            MacContext* ctx = ss.rnti <= MAC_MAX_RNTI ? GetContext(ss.rnti) : nullptr;
            if (!ctx) {
                mw_print(MAC_PRINT_BLK, MW_MASK_ERR | MW_MASK_ABN,
                         "\033[1;35m%s] Not Found ctxt(M5) rnti=0x%03x\n\033[0m", "RxSCH_ind",
                         ss.rnti);
            } else if (!ctx->master || ss.conn_type != 0 || ctx->master->isReestablishEnable) {
                // A re-establishing device's context is RRC's to keep or release; only the
                // context a connection request made here goes with its failed M5.
                mw_print(MAC_PRINT_BLK, MW_MASK_ERR | MW_MASK_ABN,
                         "\033[1;35mM5(Reest) Fail! rnti=0x%03x sig=%d nos=%d\n\033[0m", ss.rnti,
                         sig, nos);
            } else {
                mw_print(MAC_PRINT_BLK, MW_MASK_ERR | MW_MASK_ABN,
                         "\033[1;35mM5(Conn) Fail! rnti=0x%03x SNR=%d(S=%d N=%d)\n\033[0m", ss.rnti,
                         snr, sig, nos);
                ReleaseContext(ctx);
            }
        }
        // A failed Msg3 needs no more than this, as a new device gets its context only once its
        // Msg3 has been decoded.
        m_rach.Release(idx);
        return;
    }
    if (msg3) {
        RxMsg3(ss, pdu, length, sig, nos);
        return;
    }
    // Both the cycle and the session must have reached M4, meaning this device has been answered;
    // anything else falls through to the log line at the end and changes nothing.
    if (m_rach.state == MAC_STATE_M4 && ss.state == MAC_STATE_M4) {
        MacContext* ctx = ss.rnti <= MAC_MAX_RNTI ? GetContext(ss.rnti) : nullptr;
        if (ctx && ctx->master && ctx->master_common) {
            MacCommonContext* c = ctx->master_common;
            c->sch__pow_sig_db = static_cast<int16_t>(sig);
            c->sch__pow_nos_db = static_cast<int16_t>(nos);
            ctx->master->state = MAC_STATE_M5;
            // The device's first uplink MCS as a connected device follows from the SNR measured on
            // M5, and its power control from the signal level alone.
            c->SetULMCS(snr);
            c->rxSigPower = static_cast<int8_t>(sig);
            c->tpc = static_cast<uint8_t>(Get_TPC(sig));
            mw_print(MAC_PRINT_BLK, MW_MASK_SGN, "<- M5(%s) e=0x%x r=0x%x SNR=%d(S=%d N=%d)\n",
                     ctx->master->isReestablishEnable ? "Reest" : "Conn", RrcEquipment(ss.rnti),
                     ss.rnti, snr, sig, nos);
        }
        // Must come before the release, since the RNTI is read from the session.
        ToRlc(lc_type_ccch, ss.rnti, 0, pdu, length);
        m_rach.Release(idx);
        return;
    }
    mw_print(MAC_PRINT_BLK, MW_MASK_ERR,
             "\033[1;31mRACH State(M%d), RACH Session State(M%d), ConnType=%d\n\033[0m",
             m_rach.state, ss.state, ss.conn_type);
}

// The first bit selects the form: 0 is a connection request, 1 a re-establishment. Either way all
// fields are read and checked for overflow before the session is changed or a context assigned, so
// a short message has nothing to undo but the session.
void GatewayMac::RxMsg3(MacRachSession& ss, uint8_t* pdu, int length, int sig, int nos) {
    const int idx = ss.rach_session_idx;
    const int snr = sig - nos;
    BitOperation bits(static_cast<const uint8_t*>(pdu), static_cast<size_t>(length), 0);
    const uint8_t conn_type = static_cast<uint8_t>(bits.Unpack(1));
    if (conn_type == 0) {
        const uint8_t id_type = static_cast<uint8_t>(bits.Unpack(1));
        // Brings the identity to a byte boundary after 1 + 1 + 6 bits. A request with a 24-bit
        // identity thus needs 4 bytes and one with 32 bits needs 5.
        bits.Next(6);
        const uint32_t id = bits.Unpack(id_type ? 32 : 24);
        if (bits.Overflow()) {
            Msg3TooShort(ss, length);
            return;
        }
        ss.conn_type = 0;
        ss.tpc = static_cast<char>(Get_M4_TPC(sig));
        MacContext* ctx = AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
        if (!ctx || !ctx->master || !ctx->master_common) {
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] MacContext Assign Fail\n", "RxSCH_ind");
            // A context that came without its master parts is of no use here and is given back at
            // once, so its RNTI is not lost.
            if (ctx)
                ReleaseContext(ctx);
            m_rach.Release(idx);
            return;
        }
        ss.rnti = ctx->rnti;
        ss.id_type = static_cast<char>(id_type);
        ss.id = id;
        // This state makes TxContentionResolution answer the session; one that never gets here is
        // passed over.
        ss.state = MAC_STATE_M3;
        ctx->master->state = MAC_STATE_M3;
        ctx->master_common->sch__pow_sig_db = static_cast<int16_t>(sig);
        ctx->master_common->sch__pow_nos_db = static_cast<int16_t>(nos);
        mw_print(MAC_PRINT_BLK, MW_MASK_SGN, "<- M3(Connection) ra=%x r=0x%x SNR=%d(S=%d,N=%d)\n",
                 ss.raShiftIndex, ss.rnti, snr, sig, nos);
        return;
    }
    // The re-establishment form is 1 + 2 + 3 + 10 + 32 = 48 bits, so it needs at least 6 bytes.
    bits.Next(2);
    const uint8_t cause = static_cast<uint8_t>(bits.Unpack(3));
    const uint16_t rnti = static_cast<uint16_t>(bits.Unpack(10));
    const uint32_t eid = bits.Unpack(32);
    if (bits.Overflow()) {
        Msg3TooShort(ss, length);
        return;
    }
    ss.conn_type = 1;
    ss.tpc = static_cast<char>(Get_M4_TPC(sig));
    MacContext* ctx = rnti <= MAC_MAX_RNTI ? GetContext(rnti) : nullptr;
    // RRC's answer decides; without one a device with a context is accepted.
    ss.reestablish_result = ctx ? 0 : 1;
    if (ctx && ctx->master_common) {
        ctx->master_common->sch__pow_sig_db = static_cast<int16_t>(sig);
        ctx->master_common->sch__pow_nos_db = static_cast<int16_t>(nos);
    }
    ss.id = eid;
    ss.rnti = rnti;
    ss.state = MAC_STATE_M3;
    mw_print(MAC_PRINT_BLK, MAC_MASK_RES | MW_MASK_SGN,
             "<- M3(ReestablishmentReq) ra=%d eid=0x%x r=0x%x cause=%d SNR=%d[S=%d N=%d]\n",
             ss.raShiftIndex, eid, rnti, cause, snr, sig, nos);
    // Comes last on purpose: the default result and the session fields must be in place before RRC
    // hears of the request, or they would overwrite its answer.
    TxMacRrcReestablishInd(eid, rnti, 0, cause, ctx ? 1 : 0);
}

void GatewayMac::Msg3TooShort(MacRachSession& ss, int length) {
    mw_print(MAC_PRINT_BLK, MW_MASK_ERR | MW_MASK_ABN,
             "\033[1;35mM3 Fail! shift=%d length=%d\n\033[0m", ss.raShiftIndex, length);
    m_rach.Release(ss.rach_session_idx);
}
