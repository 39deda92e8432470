// AppTimer: the actions taken when the App timers expire, in the "app" thread.
#pragma once

#include "mw_msg_block.h"

class App;

class AppTimer {
public:
    explicit AppTimer(App* app) : m_app(app) {}
    virtual ~AppTimer() {}

    // One expiry (its block's read position is the timer's handle); the block is released.
    void ReceiveHandler(MwMsgBlock* mb);

private:
    void rcv_svc_echo(MwMsgBlock* mb);
    void rcv_svc_reg_req(MwMsgBlock* mb, bool wait);
    void rcv_return_data(MwMsgBlock* mb);

    App* m_app;
};
