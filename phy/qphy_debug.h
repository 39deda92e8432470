// Read-out of the modem chip's receive sample memory.
#pragma once

#include <stdint.h>

// Reads size words of bank sel_mem from sptr on; buf_out receives 2 * size values (first
// component, second component).
void RxMem2Buf(int32_t sel_mem, int32_t sptr, int32_t size, int16_t* buf_out);
