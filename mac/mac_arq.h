// One ARQ entity of a device link: two processes, each holding what a re-transmission needs.
#pragma once

#include <stdint.h>

#include "mac_text.h"

class MwMsgBlock;

// One process.
struct mac_arq_info_t {
    uint8_t pid;          // process id (its index)
    uint8_t ndi;          // new-data indicator, toggled at each new transmission
    uint8_t en_re_tx;     // a re-transmission is due
    uint8_t re_tx_count;  // NACKs received so far
    uint8_t seg_num;      // segments (channels) the transport block was sent in
    uint8_t size_rb;
    uint8_t size_car;
    uint8_t mcs;
    uint8_t rsc_table_idx;      // downlink resource pattern used
    MwMsgBlock* arq_mblk;       // the transmitted MAC PDU, held for re-transmission (downlink)
    uint8_t seg_pdu_result[4];  // per-segment results; all 1 when reset
    uint8_t result[10][4];      // segment results of each failed uplink attempt
};

class MacARQ {
public:
    static constexpr int max_arq_buff_size = 2;
    static constexpr uint8_t default_re_tx_count = 6;

    MacARQ();
    ~MacARQ();
    MacARQ(const MacARQ&) = delete;
    MacARQ& operator=(const MacARQ&) = delete;

    // Takes a free process for a new transmission (the downlink hands over the PDU's block,
    // which the ARQ then owns); null when both run or seg_num is 0 (the block stays the caller's).
    mac_arq_info_t* Run(uint8_t size_car, uint8_t size_rb, uint8_t mcs, uint8_t seg_num,
                        MwMsgBlock* mblk);
    void RxACK(int pid);
    void RxNACK(int pid);
    // True when new data may be sent: no process waits for a re-transmission and one is free.
    // With both processes running it also leaves an "ArqErr" record.
    bool IsTxNewData();
    // The same answer without any record: the schedulers ask it of every device they reach,
    // and a device with both processes running is normal there.
    bool MayTxNewData() const;
    // The first running process with a re-transmission due, or null.
    mac_arq_info_t* GetReTxInfo();
    // The process if it runs, else null.
    mac_arq_info_t* GetArqInfo(int pid);
    bool IsRun() const;
    bool IsRun(int pid) const;
    // Drops every running process (releasing held blocks); the counters stay.
    void Clear(const char* file, int line);
    void Show(const char* file, int line) const;
    void Show(const char* file, int line, MacText& out) const;

    mac_arq_info_t buff[max_arq_buff_size];
    uint8_t max_arq_re_tx_count;  // NACKs after which a process fails
    uint8_t is_run[max_arq_buff_size];
    uint8_t next_pid;  // process tried first by the next new transmission
    uint32_t arq_fail_count;
    uint32_t arq_succ_count;

private:
    static bool ValidPid(int pid);
    void Reset(int pid);
};
