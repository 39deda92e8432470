// The node's equipment identity, kept by the MAC (set by the gateway application's start).
#pragma once

#include <stdint.h>

void SetEquipmentID(uint32_t id);
uint32_t GetEquipmentID();
