/* The stack API used from C: the header compiles as C and the functions link by their C names. */
#include "vorel_api.h"

#include <stddef.h>

static uint8_t c_last_result = 0xFF;

static void c_resp(uint8_t result) {
    c_last_result = result;
}

int vorel_api_c_get_param(uint8_t type) {
    VorelGetParamRequest(type, NULL, c_resp);
    return (int)sizeof(vorel_meter_eb_id_item_t) + (int)VOREL_E_VORELRUNNING + (int)c_last_result;
}
