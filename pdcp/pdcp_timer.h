// PdcpTimer: PDCP starts no timers; an expiry that reaches it is released.
#pragma once

#include "mw_msg_block.h"

class Pdcp;

class PdcpTimer {
public:
    explicit PdcpTimer(Pdcp* pdcp) : m_pdcpInstance(pdcp) {}
    virtual ~PdcpTimer() {}

    void ReceiveHandler(MwMsgBlock* msgBlock);

    Pdcp* m_pdcpInstance;
};
