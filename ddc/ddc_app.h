// DdcApp: the DDC task's application side: the messages the socket task builds from the frames
// of app and service applications, and the frames DDC sends back.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"

class Ddc;

class DdcApp {
public:
    explicit DdcApp(Ddc* ddc) : m_ddcInstance(ddc) {}
    virtual ~DdcApp() {}

    void ReceiveHandler(MwMsgBlock* mblk);
    // GWAPP_REPORT_IND of a registered device to ip:port; 0 when sent, -1 when not.
    int sndReportInd(uint16_t rnti, uint8_t report_type, uint32_t value, const char* ip,
                     uint32_t port);

    Ddc* m_ddcInstance;
};
