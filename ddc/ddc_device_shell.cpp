#include "ddc_device_shell.h"

#include <stdlib.h>

#include "ddc_print.h"
#include "ddc_task.h"
#include "mw_print.h"

void ddc_timer_test_cmd(void*, int, char**) {
    if (gDdc != nullptr)
        gDdc->StartTimer(0, 1000, nullptr, 10);
}

int ddc_start_cmd(void*, int argc, char** argv) {
    mw_printf("usage: ddc_start [equip_id] [svc] [num_of_meter] (ex ddc_start [0x20] [0] [0])\n");
    uint32_t equip_id = 0x20;
    uint8_t svc_type = 0;
    uint8_t num_of_meter = 0;
    if (argc > 0 && argv != nullptr && argv[0] != nullptr)
        equip_id = static_cast<uint32_t>(strtoul(argv[0], nullptr, 16));
    if (argc > 1 && argv != nullptr && argv[1] != nullptr)
        svc_type = static_cast<uint8_t>(strtoul(argv[1], nullptr, 10));
    if (argc > 2 && argv != nullptr && argv[2] != nullptr) {
        // A count past a byte stays past the 30 meters allowed rather than wrapping below.
        const unsigned long n = strtoul(argv[2], nullptr, 10);
        num_of_meter = static_cast<uint8_t>(n > 255 ? 255 : n);
    }
    mw_printf("ddc_start equip_id=0x%x svc_type=%d num_of_meter=%d\n", equip_id, svc_type,
              num_of_meter);
    if (gDdc == nullptr)
        return -1;
    return gDdc->EstablishRequest(equip_id, svc_type, num_of_meter);
}

void ddc_test_print() {
    mw_printf(" [%s][%d]\n", __func__, __LINE__);
}
