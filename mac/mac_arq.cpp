/*
 * Tracks up to two MAC PDUs in flight on a device link until they are acknowledged or given up.
 * Run claims a process, stores the grant and takes the PDU block; RxACK and RxNACK settle it by
 * process id, and GetReTxInfo finds a process whose NACK made a repeat due. is_run marks a live
 * process, while ndi carries over from one PDU to the next. An ACK, the last permitted NACK and
 * Clear all end a process through Reset, which releases the block. No method takes a lock, so
 * callers must serialise access.
 */
#include "mac_arq.h"

#include <string.h>

#include "mac_print.h"
#include "mw_debug.h"
#include "mw_msg_block.h"

MacARQ::MacARQ()
    : max_arq_re_tx_count(default_re_tx_count), next_pid(0), arq_fail_count(0), arq_succ_count(0) {
    memset(buff, 0, sizeof(buff));
    for (int i = 0; i < max_arq_buff_size; i++) {
        buff[i].pid = static_cast<uint8_t>(i);
        // The first Run on a process flips this, so its first PDU goes out with ndi 0.
        buff[i].ndi = 1;
        memset(buff[i].seg_pdu_result, 1, sizeof(buff[i].seg_pdu_result));
        is_run[i] = 0;
    }
}

MacARQ::~MacARQ() {
    for (int i = 0; i < max_arq_buff_size; i++) {
        if (buff[i].arq_mblk) {
            buff[i].arq_mblk->Release();
            buff[i].arq_mblk = nullptr;
        }
    }
}

bool MacARQ::ValidPid(int pid) {
    // The literal 2 has to match max_arq_buff_size, as do the fixed indices 0 and 1 in
    // MayTxNewData and IsRun.
    if ((pid < 2) && (pid >= 0)) {
        return true;
    }
    mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "MacARQ] (pid<2) && (pid>=0) pid=%d\n", pid);
    return false;
}

// Ends a process: no re-transmission count, all segments good, held block released.
void MacARQ::Reset(int pid) {
    mac_arq_info_t& p = buff[pid];
    p.re_tx_count = 0;
    memset(p.seg_pdu_result, 1, sizeof(p.seg_pdu_result));
    if (p.arq_mblk) {
        p.arq_mblk->Release();
        p.arq_mblk = nullptr;
    }
    is_run[pid] = 0;
}

mac_arq_info_t* MacARQ::Run(uint8_t size_car, uint8_t size_rb, uint8_t mcs, uint8_t seg_num,
                            MwMsgBlock* mblk) {
    if (seg_num == 0) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "MacARQ::Run] seg_num=0\n");
        return nullptr;
    }
    // Tries the process after the last one claimed, then the other: with next_pid 1 and process 1
    // running, pid becomes 0. Both null returns come before any field changes, so the caller still
    // owns its block.
    int pid = next_pid % max_arq_buff_size;
    if (is_run[pid]) {
        pid = (pid + 1) % max_arq_buff_size;
        if (is_run[pid]) {
            return nullptr;
        }
    }
    mac_arq_info_t& p = buff[pid];
    p.re_tx_count = 0;
    // Reset leaves this flag as RxNACK set it, so without this line a reused process would start
    // out as due for re-transmission.
    p.en_re_tx = 0;
    p.ndi = p.ndi ? 0 : 1;
    p.seg_num = seg_num;
    p.size_car = size_car;
    p.size_rb = size_rb;
    p.mcs = mcs;
    p.arq_mblk = mblk;
    is_run[pid] = 1;
    next_pid = static_cast<uint8_t>((pid + 1) % max_arq_buff_size);
    return &p;
}

void MacARQ::RxACK(int pid) {
    if (!ValidPid(pid)) {
        return;
    }
    // A repeated ACK finds the process already reset, so it leaves a warning and is not counted as
    // a second success.
    if (!is_run[pid]) {
        MwDebug::Instance()->WarningInsert(__FILE__, __LINE__, "RxACK");
        return;
    }
    arq_succ_count++;
    Reset(pid);
}

void MacARQ::RxNACK(int pid) {
    if (!ValidPid(pid)) {
        return;
    }
    if (!is_run[pid]) {
        MwDebug::Instance()->WarningInsert(__FILE__, __LINE__, "RxNACK");
        return;
    }
    mac_arq_info_t& p = buff[pid];
    p.en_re_tx = 1;
    // With the default limit of 6, NACKs one to five leave the process due and the sixth ends it.
    // The caller gets no return value; failure shows in arq_fail_count and in the process no
    // longer running.
    p.re_tx_count++;
    // A limit of 0 fails at the first NACK rather than never.
    if (p.re_tx_count >= max_arq_re_tx_count) {
        arq_fail_count++;
        Reset(pid);
    }
}

bool MacARQ::IsTxNewData() {
    if (MayTxNewData()) {
        return true;
    }
    if (!GetReTxInfo()) {
        // Both processes run.
        MwDebug::Instance()->ErrorInsert(__FILE__, __LINE__, "ArqErr");
    }
    return false;
}

// A due re-transmission blocks new data even when the other process is free, so repeats go first.
bool MacARQ::MayTxNewData() const {
    for (int i = 0; i < max_arq_buff_size; i++) {
        if (is_run[i] && buff[i].en_re_tx) {
            return false;
        }
    }
    return !(is_run[0] && is_run[1]);
}

mac_arq_info_t* MacARQ::GetReTxInfo() {
    for (int i = 0; i < max_arq_buff_size; i++) {
        // The lowest index wins, not the oldest PDU. en_re_tx stays set on return, and while it
        // does the process is found again and new data stays blocked.
        if (is_run[i] && buff[i].en_re_tx) {
            return &buff[i];
        }
    }
    return nullptr;
}

mac_arq_info_t* MacARQ::GetArqInfo(int pid) {
    if (!ValidPid(pid)) {
        return nullptr;
    }
    return is_run[pid] ? &buff[pid] : nullptr;
}

bool MacARQ::IsRun() const {
    return is_run[0] || is_run[1];
}

bool MacARQ::IsRun(int pid) const {
    if (!ValidPid(pid)) {
        return false;
    }
    return is_run[pid] != 0;
}

void MacARQ::Clear(const char* file, int line) {
    bool any = false;
    for (int i = 0; i < max_arq_buff_size; i++) {
        if (!is_run[i]) {
            continue;
        }
        // The dump comes before the first Reset, while the counts are still intact, and any limits
        // it to one per call.
        if (!any && is_print_enabled(MAC_PRINT_BLK, MW_MASK_ABN)) {
            Show(file, line);
        }
        any = true;
        Reset(i);
    }
    if (any) {
        if (file) {
            mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "\033[1;35m\t[%s:%d] MAC ARQ Clear()\n\033[0m",
                     file, line);
        } else {
            mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "\033[1;35m\t MAC ARQ Clear()\n\033[0m");
        }
    }
}

void MacARQ::Show(const char* file, int line, MacText& out) const {
    out.Add("\033[1;33m");
    if (file) {
        out.Add("\t=== %s:%d ===\n", file, line);
    }
    for (int i = 0; i < max_arq_buff_size; i++) {
        const mac_arq_info_t& p = buff[i];
        out.Add("\t\t%d] isRun=%d ndi=%d retx=%d en_re_tx=%d mcs=%d rsc(%d,%d)\n", i, is_run[i],
                p.ndi, p.re_tx_count, p.en_re_tx, p.mcs, p.size_rb, p.size_car);
    }
    out.Add("\033[0m");
}

void MacARQ::Show(const char* file, int line) const {
    MacText out;
    Show(file, line, out);
    out.Print();
}
