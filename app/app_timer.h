// AppTimer: the actions taken when the App timers expire, in the "app" thread.
#pragma once

#include <stdint.h>

#include "app_types.h"
#include "mw_msg_block.h"
#include "mw_timer.h"

class App;

class AppTimer {
public:
    explicit AppTimer(App* app) : m_app(app) {}
    virtual ~AppTimer() {}

    // One expiry (its block's read position is the timer's handle), or a test-traffic request
    // of the console's; the block is released.
    void ReceiveHandler(MwMsgBlock* mb);
    // Puts a test-traffic request (app_test_req_id_t) to the App task: false, with a line, when
    // it cannot.
    static bool put_test_req(App* app, uint16_t id, const app_test_req_t& req);

private:
    // Clears handle (and its start stamp) when it is the expired timer's.
    static void clear_one_shot(MwMsgBlock* mb, MwTimerData*& handle, uint32_t* start_time);
    void rcv_svc_echo(MwMsgBlock* mb);
    void rcv_svc_reg_req(MwMsgBlock* mb, bool wait);
    void rcv_return_data(MwMsgBlock* mb);
    void rcv_test_data(MwMsgBlock* mb);
    void rcv_get_param(MwMsgBlock* mb);
    void rcv_device_release(MwMsgBlock* mb);
    // The console's test-traffic requests (app_test_req_id_t).
    void rcv_test_req(MwMsgBlock* mb);
    // Up to APP_TEST_RETURN_STEP_NUM of the payloads "ad" asked for; the rest follows as a
    // message of its own behind those queued meanwhile.
    void send_test_return();
    // The walk of the used entries in table order: the entry of rnti gets the request and ends
    // the walk; with rnti 0 every entry gets one (and one whose stack id is still 0 a second).
    void for_devices(uint32_t rnti, bool release);

    App* m_app;
};
