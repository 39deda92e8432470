// DdcMcb: a message handler of the DDC task kept beside its interface objects; nothing in the
// program creates one.
#pragma once

#include "mw_msg_block.h"

class Ddc;

class DdcMcb {
public:
    explicit DdcMcb(Ddc* ddc) : m_ddcInstance(ddc) {}
    virtual ~DdcMcb() {}

    // Logs and releases every message but id 1, which it leaves to its sender.
    void ReceiveHandler(MwMsgBlock* mblk);

    Ddc* m_ddcInstance;
};
