// Uplink shared-channel reception: the reception requests of the current slot, and the PHY's
// indication of each received segment, assembled into a transport block (combined with the
// held data of an earlier failed attempt), settled in the device's uplink ARQ, acknowledged on
// the next control channel and decoded into RLC PDUs and control elements. PHY thread, PHY
// mutex held.
#include <stdlib.h>
#include <string.h>

#include "gateway_mac.h"
#include "mac_print.h"
#include "mac_sch_parts.h"
#include "mcs_table.h"
#include "mw_debug.h"
#include "mw_print.h"
#include "phy_global.h"
#include "phy_helpers.h"
#include "real_phy.h"

namespace {

const char* const kPhySource = "mac/mac_gw_phy";
constexpr int kRxErrCode = 716;
constexpr int kTpcNeutral = 5;
// Bounds for the power command chosen when a process is given up: at most one index either side of
// the neutral 5.
constexpr int kTpcLow = 4;
constexpr int kTpcHigh = 6;

const char* crc_text(uint8_t crc) {
    return crc == 0 ? "\033[1;32mGood\033[0m" : "\033[1;31m CRC\033[0m";
}

// Results 0, 1 and 2 index the text directly and anything larger shares the dash, so an unexpected
// value cannot read past it.
char seg_char(uint8_t r) {
    static const char mac_crc_ch[] = "OX -";
    return mac_crc_ch[r < 3 ? r : 3];
}

// Copies one data segment of bytes bytes between two transport blocks, within both.
void copy_segment(uint8_t* to, int32_t to_len, const uint8_t* from, int32_t from_len, int seg,
                  int bytes) {
    // The whole segment must fit both blocks or nothing is copied: segment 2 of 100 bytes starts
    // at 200 and needs both lengths to be at least 300.
    const int32_t at = static_cast<int32_t>(seg) * bytes;
    if (bytes <= 0 || at + bytes > to_len || at + bytes > from_len)
        return;
    memcpy(to + at, from + at, static_cast<size_t>(bytes));
}

}  // namespace

// In AMI mode nothing is granted or requested from the relay subframe on, nor in the last slot of
// the frame. Otherwise the tick fills the receive buffer of a coming slot and then starts the
// receptions that an earlier tick reserved for this one.
void GatewayMac::ULSCH_Process() {
    if (m_config.service_mode == AMI_Mode && (_subframe >= m_config.start_relay_subfr ||
                                              (_subframe == m_config.num_subfr - 1 && _slot == 1)))
        return;
    GrantUplink();
    RequestReceptions(_subframe, _slot);
}

// Turns each reservation of the slot into PHY requests. Only blocks still in SCH_STATE_RESERVATION
// are taken, so a second call for the same slot does not ask twice.
void GatewayMac::RequestReceptions(int subframe, int slot) {
    RealPhy* phy = RealPhy::Instance();
    for (MwMsgBlock* m = macTxRxBuff[subframe][slot].rx_mblk; m; m = m->GetCont()) {
        MacSchBuff* s = static_cast<MacSchBuff*>(m->GetParam());
        if (!s || s->state != SCH_STATE_RESERVATION)
            continue;
        s->state = SCH_STATE_RXR;
        const uint32_t scramble = s->rnti;
        mw_print(MAC_PRINT_BLK, MAC_MASK_RXR,
                 "<- RXSCH_REQ(%d.%d)(%d.%d.%d.%d) H=%08x rnti=%03x, mcs=%d scramble=%x\n",
                 s->subfr, s->slot, s->sptr_car, s->size_car, s->sptr_rb, s->size_rb,
                 static_cast<unsigned>(s->handle), s->rnti, s->mcs, scramble);
        // One request serves all parts: the fields common to the block are set once, and the loop
        // replaces only the RB range, size and target buffer.
        rxsch_req_t req = mac_rxsch_req(*s);
        bool refused = false;
        MacSchPart parts[MAC_NUM_RB];
        const int n = mac_sch_parts(*s, parts);
        for (int i = 0; i < n; i++) {
            req.sptr_rb = parts[i].sptr_rb;
            req.size_rb = parts[i].size_rb;
            req.size_tb8 = parts[i].size;
            req.ptr_tb8 = parts[i].ptr;
            if (phy->RxSCH_req(&req) != 0)
                refused = true;
        }
        // A reception the PHY will never indicate is a failed attempt now.
        if (refused) {
            // One refused part fails the whole block. Indications that still come for the accepted
            // parts find it in SCH_STATE_RXI and are ignored.
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] RxSCH_req refused H=%08x rnti=%03x\n",
                     "ULSCH_Process", static_cast<unsigned>(s->handle), s->rnti);
            FailReception(m);
        }
    }
}

// Settles a reception as failed by feeding a CRC error through RxSCH_ind, so ARQ, statistics and
// acknowledgement take the same path as a real failure. A block already complete is left alone.
void GatewayMac::FailReception(MwMsgBlock* m) {
    MacSchBuff* s = static_cast<MacSchBuff*>(m->GetParam());
    if (!s || s->state == SCH_STATE_RXI)
        return;
    // The device's last recorded powers stand in for a measurement, so RxDataSCH writes the same
    // values back. Without a context both are 0.
    int sig = 0, nos = 0;
    MacContext* ctx = GetContext(s->rnti);
    if (ctx && ctx->master_common) {
        sig = ctx->master_common->sch__pow_sig_db;
        nos = ctx->master_common->sch__pow_nos_db;
    }
    const int segs = s->seg_num > 0 ? s->seg_num : 1;
    // The count jumps to the last segment so that one indication completes the block. With four
    // segments and one received it goes from 1 to 3, the indication makes it 4, and the two
    // skipped segments keep the failed result that GrantUplink preset.
    if (s->rx_seg_cnt < segs - 1)
        s->rx_seg_cnt = static_cast<uint8_t>(segs - 1);
    // The size is that of one segment, because ProcessRxSch multiplies it by the segment count
    // again for on-demand blocks.
    RxSCH_ind(s->handle, 1, static_cast<uint16_t>(s->tb_size / segs), sig, nos);
}

// Walking the chain while settling its blocks is possible because CombineSegments puts back the
// link it takes off.
void GatewayMac::FailPendingReceptions(MacTxRxBuff& buff) {
    for (MwMsgBlock* m = buff.rx_mblk; m; m = m->GetCont())
        FailReception(m);
}

MwMsgBlock* GatewayMac::ReceiveBlockOf(uintptr_t handle) {
    // The handle comes back from the PHY: it is compared with the blocks the MAC holds, never
    // followed first.
    for (auto& row : macTxRxBuff)
        for (MacTxRxBuff& b : row)
            for (MwMsgBlock* m = b.rx_mblk; m; m = m->GetCont())
                if (reinterpret_cast<uintptr_t>(m) == handle)
                    return m;
    return nullptr;
}

void GatewayMac::RxSCH_ind(uintptr_t handle, uint8_t crc_out, uint16_t size_tb, int pow_sig_db,
                           int pow_nos_db) {
    ProcessRxSch(handle, crc_out, size_tb, pow_sig_db, pow_nos_db);
}

// Returns -1 for a handle that matches no held block or one without a full parameter, and 0
// otherwise, also when the indication is ignored or more segments are awaited.
int GatewayMac::ProcessRxSch(uintptr_t handle, uint8_t crc, uint16_t size, int sig, int nos) {
    // Simulated errors, in percent and drawn for each indication rather than each block: at 10, a
    // block of four segments is hit about 34 times in 100.
    if (mac_pdu_error_rate > 0 && rand() % 100 < mac_pdu_error_rate)
        crc = 1;
    MwMsgBlock* m = ReceiveBlockOf(handle);
    if (!m) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] unknown handle=%08x\n", "RxSCH_ind",
                 static_cast<unsigned>(handle));
        return -1;
    }
    MacSchBuff* s = static_cast<MacSchBuff*>(m->GetParam());
    if (!s || m->GetParamSize() < static_cast<int32_t>(sizeof(MacSchBuff))) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] mblk=%x param=%x\n", "RxSCH_ind",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(m)),
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(s)));
        return -1;
    }
    const int segs = s->seg_num > 0 ? s->seg_num : 1;
    // A late or repeated indication of a reception already complete changes nothing.
    // Only on-demand blocks keep per-RB results (an SPS reception may sit on the fifth RB).
    if (s->state == SCH_STATE_RXI || s->rx_seg_cnt >= segs ||
        (s->type == SCH_ON_DEMAND && s->sptr_rb + segs > MAC_NUM_RB)) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "%s] H=%08x state=%d cnt=%d/%d ignored\n", "RxSCH_ind",
                 static_cast<unsigned>(handle), s->state, s->rx_seg_cnt, segs);
        return 0;
    }
    const int snr = sig - nos;
    int32_t length = size;
    if (s->type == SCH_ON_DEMAND) {
        // Segments are told apart only by their order of arrival, so the PHY has to indicate them
        // in the order requested. A block of three from RB 1 fills entries 1, 2 and 3.
        s->seg_result[s->sptr_rb + s->rx_seg_cnt] = crc ? 1 : 0;
        s->rx_seg_cnt++;
        // GrantUplink starts the minimum at 30 and the maximum at 0, so the recorded minimum is
        // never above 30 and the maximum never below 0.
        if (snr < s->min_snr)
            s->min_snr = static_cast<int16_t>(snr);
        if (snr > s->max_snr)
            s->max_snr = static_cast<int16_t>(snr);
        mw_print(MAC_PRINT_BLK, MW_MASK_DBG, "cnt=%d state=%d cur=%s SNR=%d[S=%d N=%d]\n",
                 s->rx_seg_cnt, s->state, crc_text(crc), snr, sig, nos);
        // A failure sticks: once one segment is bad the state stays SCH_STATE_RXI_02_FAIL, even if
        // the later ones are good.
        const bool failed = s->state == SCH_STATE_RXI_02_FAIL || crc != 0;
        if (s->rx_seg_cnt < segs) {
            s->state = failed ? SCH_STATE_RXI_02_FAIL : SCH_STATE_RXI_02_SUCCESS;
            return 0;
        }
        // From here crc speaks for the whole block, after mending from earlier attempts, and the
        // length grows from one segment to all: three of 50 bytes make 150.
        crc = CombineSegments(m, *s, failed) ? 1 : 0;
        length = static_cast<int32_t>(size) * segs;
    }
    // Set before the handlers run, so that any further indication for this block is ignored.
    s->state = SCH_STATE_RXI;
    if (length > s->tb_size)
        length = s->tb_size;
    if (s->type == SCH_RACH)
        RxRachSCH(s, crc, s->buff_ptr, length, sig, nos);
    else if (s->type == SCH_ON_DEMAND || s->type == SCH_SPS)
        RxDataSCH(*s, crc, length, sig, nos);
    return 0;
}

// Returns true while some data segment has not been received intact in this or an earlier attempt.
// The held copy and the new block mend each other, so good segments add up over the attempts.
bool GatewayMac::CombineSegments(MwMsgBlock* m, MacSchBuff& s, bool failed) {
    const int segs = s.seg_num > 0 ? s.seg_num : 1;
    uint8_t bad[MAC_NUM_RB] = {};
    bool any_bad = false;
    for (int i = 0; i < segs; i++) {
        // With sv 1, which GrantUplink sets on odd re-transmission counts, the segments are
        // rotated by one: of three, the results received as 0, 1, 2 belong to data segments 1, 2,
        // 0. From here on bad is indexed by data segment, as the copies below are.
        const int j = s.sv == 1 ? (i + 1) % segs : i;
        bad[j] = s.seg_result[s.sptr_rb + i] ? 1 : 0;
        any_bad = any_bad || bad[j];
    }
    if (!failed)
        return false;
    MacContext* ctx = GetContext(s.rnti);
    mac_arq_info_t* arq = ctx && ctx->master ? ctx->master->rx_arq.GetArqInfo(s.pid) : nullptr;
    if (!arq)
        return true;
    if (!arq->arq_mblk) {
        // The first failed attempt is held whole; later attempts mend it segment by segment.
        MwMsgBlock* cont = m->GetCont();
        // The link is taken off so that Duplicate sees this block alone, and put back because the
        // slot's receive chain continues through it.
        m->SetCont(nullptr);
        arq->arq_mblk = m->Duplicate();
        m->SetCont(cont);
        // Entries beyond the block's segments are marked bad, so none of them passes for held
        // data.
        for (int j = 0; j < MAC_NUM_RB; j++)
            arq->seg_pdu_result[j] = j < segs ? bad[j] : 1;
        return true;
    }
    const int bytes = s.tb_size / segs;
    uint8_t* held = arq->arq_mblk->rd_ptr();
    const int32_t held_len = arq->arq_mblk->Length();
    any_bad = false;
    for (int j = 0; j < segs; j++) {
        // If the held copy lacks segment 1 and this attempt lacks segment 0, segment 0 is copied
        // out of the held block and segment 1 into it, and the block is now good. A segment bad in
        // both stays bad for the next attempt.
        if (!arq->seg_pdu_result[j] && bad[j]) {
            copy_segment(s.buff_ptr, s.tb_size, held, held_len, j, bytes);
            bad[j] = 0;
        } else if (arq->seg_pdu_result[j] && !bad[j]) {
            copy_segment(held, held_len, s.buff_ptr, s.tb_size, j, bytes);
            arq->seg_pdu_result[j] = 0;
        }
        any_bad = any_bad || bad[j];
    }
    return any_bad;
}

// Settles a complete data reception: link measurements first, then the ARQ process or the SPS
// counters, then the decode if the CRC is good. For on-demand blocks the MCS follows the weakest
// segment's SNR, and the MCS offset and acknowledgement come last, once it is known whether the
// process was given up.
void GatewayMac::RxDataSCH(MacSchBuff& s, uint8_t crc, int32_t length, int sig, int nos) {
    const bool sps = s.type == SCH_SPS;
    const int snr = sig - nos;
    const uint32_t equip = RrcEquipment(s.rnti);
    int32_t mask = MAC_MASK_RXI | (sps ? MAC_MASK_SPS : 0) | (crc ? MAC_MASK_CRC : 0);
    mw_mix_print(MAC_PRINT_BLK, mask,
                 "<- RXSCH_IND(%d.%d,%d.%d) e=%x r=%x %s(%c%c%c%c) mcs=%x pns(%d/%d/%d) "
                 "SNR(%d,%d,S=%d,N=%d)",
                 s.buff_ptr, length, s.subfr, s.slot, s.sptr_car, s.sptr_rb, equip, s.rnti,
                 crc ? "CRC" : "Good", seg_char(s.seg_result[0]), seg_char(s.seg_result[1]),
                 seg_char(s.seg_result[2]), seg_char(s.seg_result[3]), s.mcs, s.pid, s.ndi, s.sv,
                 s.min_snr, s.max_snr, sig, nos);
    MacContext* ctx = GetContext(s.rnti);
    if (!ctx || !ctx->master || !ctx->master_common) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] Not Found Context!(%03x)\n", "RxSCH_ind", s.rnti);
        return;
    }
    MacMasterContext* mm = ctx->master;
    MacCommonContext* c = ctx->master_common;
    // A suspended device's reception ends here, with its ARQ process, counters and acknowledgement
    // left as they were.
    if (c->isSuspend) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "Suspend (%d.%d) e=%x r=%x\n", s.subfr, s.slot, equip,
                 s.rnti);
        return;
    }
    if (!sps) {
        resource_log.Add_ULSCH(ResourceLogFrame(), s.subfr, s.slot, equip, s.mcs, crc, s.tpc);
    }
    // RRC's channel report reads the published fields without a lock (MacCommonContext).
    if (!sps)
        c->SetULMCS(s.min_snr);
    c->rxSigPower = static_cast<int8_t>(sig);
    c->sch__pow_sig_db = static_cast<int16_t>(sig);
    c->sch__pow_nos_db = static_cast<int16_t>(nos);
    // The power command waits in the context until GrantUplink sends it with a grant and sets it
    // back to neutral.
    if (crc == 0) {
        c->tpc = static_cast<uint8_t>(Get_TPC(sig));
        if (mm->state == MAC_STATE_M6)
            mm->state = MAC_STATE_CONNECTED;
    }
    bool gave_up = false;
    if (crc == 0) {
        if (!sps) {
            if (mm->rx_arq.IsRun(s.pid))
                mm->rx_arq.RxACK(s.pid);
            // Tested after RxACK, since the process just acknowledged would otherwise still count
            // as running and keep the device in the uplink queue.
            if (mm->_rxRemainedLength == 0 && !mm->rx_arq.IsRun())
                RemoveScheduling(MAC_SCH_UL, s.rnti);
        } else {
            c->statistics.UpdateSpsInfo(1, s.tb_size);
        }
        MacPduDecode(ctx, length, s.buff_ptr, sps ? 1 : 0);
    } else if (!sps) {
        mac_arq_info_t* arq = mm->rx_arq.GetArqInfo(s.pid);
        if (!arq) {
            MwDebug::Instance()->WarningInsert(kPhySource, kRxErrCode, "RxErr");
        } else {
            // The results of every attempt, for the line printed when the process gives up.
            char attempts[10 * 5 + 1] = {};
            // Row 0 is the first transmission and ten rows are kept; later attempts overwrite the
            // last. The row is written before RxNACK, which may end the process. Each row prints
            // four marks and a slash, so three attempts could read OXOO/OOXO/OXOO/.
            const int n = arq->re_tx_count < 10 ? arq->re_tx_count : 9;
            memcpy(arq->result[n], s.seg_result, sizeof(arq->result[n]));
            int k = 0;
            for (int a = 0; a <= n; a++) {
                for (int i = 0; i < 4; i++)
                    attempts[k++] = arq->result[a][i] ? 'X' : 'O';
                attempts[k++] = '/';
            }
            mm->rx_arq.RxNACK(s.pid);
            // A process that no longer runs after the NACK has used up its attempts.
            gave_up = !mm->rx_arq.IsRun(s.pid);
            if (gave_up) {
                // Below 0 dB the pending command stays as it is. Otherwise it is held to 4..6: a
                // Get_TPC result of 2 would become 4, and 9 would become 6.
                if (snr >= 0) {
                    const int tpc = Get_TPC(sig);
                    c->tpc = static_cast<uint8_t>(
                        tpc < kTpcLow ? kTpcLow : (tpc > kTpcHigh ? kTpcHigh : tpc));
                }
                c->statistics.UpdateRxInfo(2, s.tb_size);
                mw_print(MAC_PRINT_BLK, MW_MASK_ERR,
                         "\033[1;32m* Rx ARQ Fail, e=%x r=%03x pid=%d mcs=%d (%s) ttl_fail=%d "
                         "SNR=%d[S=%d,N=%d] tpc=%d\n\033[0m",
                         equip, s.rnti, s.pid, s.mcs, attempts, c->statistics.rxFailCount, snr, sig,
                         nos, tpc_table[c->tpc & 0xF]);
                // Giving up can end the last running process just as an ACK can, so the queue is
                // checked here too.
                if (mm->_rxRemainedLength == 0 && !mm->rx_arq.IsRun())
                    RemoveScheduling(MAC_SCH_UL, s.rnti);
            }
        }
    } else {
        c->statistics.UpdateSpsInfo(2, s.tb_size);
    }
    if (!sps) {
        // Semi-persistent receptions get neither an MCS offset update nor an acknowledgement
        // entry.
        c->UpdateULMCS_Offset(crc == 0, gave_up);
        AckReception(s, crc);
    }
}

// Files the result in the buffer of the slot after the reception: (3,0) is answered in (3,1) and
// (3,1) in (4,0). In AMI mode the first relay slot is replaced by subframe 0, the same shift
// GrantUplink makes.
void GatewayMac::AckReception(const MacSchBuff& s, uint8_t crc) {
    int subframe = s.slot == 1 ? (s.subfr + 1) % MAC_NUM_SUBFRAME : s.subfr;
    const int slot = s.slot == 1 ? 0 : 1;
    if (m_config.service_mode == AMI_Mode && subframe == m_config.start_relay_subfr && slot == 0)
        subframe = 0;
    MacTxRxBuff& b = macTxRxBuff[subframe][slot];
    const int n = b.num_cqi_ack < MAC_MAX_CQI_ACK ? b.num_cqi_ack : MAC_MAX_CQI_ACK;
    for (int i = 0; i < n; i++) {
        // A device that also has a CQI entry in that slot goes back to the neutral command, which
        // LowerHeadroom skips.
        if (b.cqi_ack[i].dev_id != s.rnti)
            continue;
        MacContext* ctx = GetContext(s.rnti);
        if (ctx && ctx->master_common)
            ctx->master_common->tpc = kTpcNeutral;
    }
    // The position was given out by GrantUplink as a running number within the slot, so devices
    // granted together do not share an entry. One beyond the buffer is dropped.
    if (s.ack_pos_index >= MAC_MAX_ACK_BUFF)
        return;
    MacAckBuff& e = b.txAck[s.ack_pos_index];
    e.isEnable = 1;
    // The sense is reversed here: CRC 0 means good, while result 1 means acknowledged.
    e.result = crc == 0 ? 1 : 0;
    e.rnti = s.rnti;
    e.subfr = static_cast<uint8_t>(subframe);
    e.slot = static_cast<uint8_t>(slot);
}
