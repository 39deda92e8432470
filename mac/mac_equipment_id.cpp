/*
 * Keeps one atomic identity for the process, 0 until set.
 */
#include "mac_equipment_id.h"

#include <atomic>

namespace {
std::atomic<uint32_t> equipment_id{0};
}

void SetEquipmentID(uint32_t id) {
    equipment_id.store(id);
}

uint32_t GetEquipmentID() {
    return equipment_id.load();
}
