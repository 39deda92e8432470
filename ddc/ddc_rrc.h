// DdcRrc: the DDC task's side towards RRC: registrations and deregistrations of devices in.
#pragma once

#include "mw_msg_block.h"

class Ddc;

class DdcRrc {
public:
    explicit DdcRrc(Ddc* ddc) : m_ddcInstance(ddc) {}
    virtual ~DdcRrc() {}

    void ReceiveHandler(MwMsgBlock* mblk);

    Ddc* m_ddcInstance;
};
