/*
 * Shell entry points, with two of them acting on the global gDdc. Both test it for null before
 * calling in. The establishment command first turns its text arguments into numbers, echoes them,
 * and only then hands them on, so a typing error never reaches the session.
 */
#include "ddc_device_shell.h"

#include <stdlib.h>

#include "ddc_print.h"
#include "ddc_task.h"
#include "mw_number.h"
#include "mw_print.h"

void ddc_timer_test_cmd(void*, int, char**) {
    if (gDdc != nullptr)
        gDdc->StartTimer(0, 1000, nullptr, 10);
}

int ddc_start_cmd(void*, int argc, char** argv) {
    mw_printf("usage: ddc_start [equip_id] [svc] [num_of_meter] (ex ddc_start [0x20] [0] [0])\n");
    // Each value is parsed as a long long, wide enough for the UINT32_MAX bound, and narrowed only
    // in the final call.
    long long equip_id = 0x20, svc_type = 0, num_of_meter = 0;
    // An equipment id of 32 bits, a service and a count of meters of one byte each (the request
    // itself refuses more meters than allowed).
    if (!mw_cmd_arg("ddc_start", nullptr, "equip_id", argc, argv, 0, 16, 0, UINT32_MAX, 0x20,
                    &equip_id) ||
        !mw_cmd_arg("ddc_start", nullptr, "svc", argc, argv, 1, 10, 0, UINT8_MAX, 0, &svc_type) ||
        !mw_cmd_arg("ddc_start", nullptr, "num_of_meter", argc, argv, 2, 10, 0, UINT8_MAX, 0,
                    &num_of_meter))
        return -1;
    mw_printf("ddc_start equip_id=0x%x svc_type=%d num_of_meter=%d\n",
              static_cast<uint32_t>(equip_id), static_cast<int>(svc_type),
              static_cast<int>(num_of_meter));
    // Tested after the echo, so the parsed values are shown even when there is no session to use
    // them.
    if (gDdc == nullptr)
        return -1;
    return gDdc->EstablishRequest(static_cast<uint32_t>(equip_id), static_cast<uint8_t>(svc_type),
                                  static_cast<uint8_t>(num_of_meter));
}

void ddc_test_print() {
    mw_printf(" [%s][%d]\n", __func__, __LINE__);
}
