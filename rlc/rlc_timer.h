// RlcTimer: receives the expiries of every RLC timer and routes each to its owner.
#pragma once

#include "mw_msg_block.h"

class Rlc;

class RlcTimer {
public:
    explicit RlcTimer(Rlc* rlc) : m_rlcInstance(rlc) {}
    virtual ~RlcTimer() {}

    // Routes the expiry by timer id and releases the block in every case.
    void ReceiveHandler(MwMsgBlock* mblk);
    // The periodic one-second SDU discard tick of the task.
    void start_discard_timer();

    Rlc* m_rlcInstance;
    // Expiries of the PHY register poll (nothing starts it).
    uint32_t phy_reg_cnt = 0;
};
