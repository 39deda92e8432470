// AppTimer: the actions taken when the App timers expire, in the "app" thread.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"
#include "mw_timer.h"

class App;

class AppTimer {
public:
    explicit AppTimer(App* app) : m_app(app) {}
    virtual ~AppTimer() {}

    // One expiry (its block's read position is the timer's handle); the block is released.
    void ReceiveHandler(MwMsgBlock* mb);

private:
    // Clears handle (and its start stamp) when it is the expired timer's.
    static void clear_one_shot(MwMsgBlock* mb, MwTimerData*& handle, uint32_t* start_time);
    void rcv_svc_echo(MwMsgBlock* mb);
    void rcv_svc_reg_req(MwMsgBlock* mb, bool wait);
    void rcv_return_data(MwMsgBlock* mb);
    void rcv_test_data(MwMsgBlock* mb);
    void rcv_get_param(MwMsgBlock* mb);
    void rcv_device_release(MwMsgBlock* mb);
    // The walk of the used entries in table order: the entry of rnti gets the request and ends
    // the walk; with rnti 0 every entry gets one (and one whose stack id is still 0 a second).
    void for_devices(uint32_t rnti, bool release);

    App* m_app;
};
