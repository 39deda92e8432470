/*
 * Carries slots between the gateway's port and the simulated devices, with scripted or random
 * faults on the way. Serve takes each sent slot, lets the devices hear it in turn and gathers
 * their answers; DropSps and Deliver then decide what is lost, spoiled or in collision before the
 * rest is injected into the port. Run lengths and counts are kept per device, keyed by its
 * address. The random faults share one generator, so adding or reordering a draw changes every
 * later one.
 */
#include "air_medium.h"

#include <algorithm>

namespace {

bool same_slot(const AirRxItem& a, const AirRxItem& b) {
    return a.frame == b.frame && a.subframe == b.subframe && a.slot == b.slot;
}

// Ranges are half open: blocks 0 to 3 (first 0, num 4) and a burst from 4 do not overlap, as 4 < 4
// fails.
bool overlap(int first_a, int num_a, int first_b, int num_b) {
    return first_a < first_b + num_b && first_b < first_a + num_a;
}

bool bursts_collide(const AirRxItem& a, const AirRxItem& b) {
    return a.kind == AirRxKind::kBurst && b.kind == AirRxKind::kBurst && same_slot(a, b) &&
           overlap(a.carrier, a.num_carriers, b.carrier, b.num_carriers) &&
           overlap(a.first_rb, a.num_rb, b.first_rb, b.num_rb);
}

bool same_preamble(const AirRxItem& a, const AirRxItem& b) {
    return a.kind == AirRxKind::kPreamble && b.kind == AirRxKind::kPreamble && same_slot(a, b) &&
           a.candidate == b.candidate && a.timing == b.timing;
}

}  // namespace

// Devices are held by pointer, so the reference returned and the key in loss_ stay good while the
// vector grows. Removing a device moves the indexes of those after it down by one.
AirDevice& AirMedium::Add(const AirDeviceSettings& settings) {
    devices_.push_back(std::make_unique<AirDevice>(settings));
    loss_[devices_.back().get()] = Loss{};
    return *devices_.back();
}

bool AirMedium::Remove(const AirDevice* device) {
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const std::unique_ptr<AirDevice>& d) { return d.get() == device; });
    if (it == devices_.end())
        return false;
    loss_.erase(device);
    devices_.erase(it);
    return true;
}

void AirMedium::SetFaults(const AirFaults& faults) {
    faults_ = faults;
    rng_ = AirRandom(faults.seed);
}

// pct is the chance that a run starts, not the share of slots lost. With burst_slots 4, a hit
// returns true and leaves 3, so the next three calls are true without a draw and the fifth draws
// again.
bool AirMedium::InRun(int* left, int pct) {
    if (*left > 0) {
        (*left)--;
        return true;
    }
    if (!rng_.Percent(pct))
        return false;
    *left = faults_.burst_slots > 1 ? faults_.burst_slots - 1 : 0;
    return true;
}

int AirMedium::Serve() {
    int served = 0;
    AirSlot slot;
    while (port_.PopSent(&slot)) {
        std::vector<AirRxItem> items;
        std::vector<bool> spoiled;
        std::vector<size_t> owner;
        for (size_t i = 0; i < devices_.size(); i++) {
            Loss& l = loss_[devices_[i].get()];
            // A device that misses the slot is not called at all, so it sends nothing and its
            // uplink run does not advance.
            if (InRun(&l.dl_left, faults_.dl_miss_pct)) {
                missed_++;
                l.dl_missed++;
                continue;
            }
            const size_t before = items.size();
            if (faults_.dl_block_loss_pct > 0) {
                // Each device gets its own copy, so a block lost to one can still reach another.
                AirSlot heard = slot;
                for (AirChannel& c : heard.channels) {
                    if (c.kind == AirChannelKind::kShared && !c.malformed &&
                        rng_.Percent(faults_.dl_block_loss_pct)) {
                        c.malformed = true;
                        blocks_lost_++;
                    }
                }
                devices_[i]->Hear(heard, &items);
            } else {
                devices_[i]->Hear(slot, &items);
            }
            for (size_t k = before; k < items.size(); k++) {
                if (items[k].kind == AirRxKind::kAck && items[k].ack == 0 &&
                    rng_.Percent(faults_.nack_as_ack_pct)) {
                    items[k].ack = 1;
                    nacks_as_acks_++;
                }
            }
            // Comes before the resizes below, because it erases items, and spoiled and owner must
            // stay parallel to them.
            DropSps(i, before, &items);
            const bool lost = InRun(&l.ul_left, faults_.ul_burst_pct);
            bool any = false;
            for (size_t k = before; k < items.size(); k++)
                any = any || items[k].kind == AirRxKind::kBurst;
            // Counts only slots in which the device sent a burst; its preambles and answers pass
            // through a lost run unspoiled.
            if (lost && any)
                l.ul_lost++;
            // resize fills only the new entries: after 2 items of device 0, 3 more from device 1
            // set entries 2 to 4 and leave 0 and 1 alone.
            spoiled.resize(items.size(), lost);
            owner.resize(items.size(), i);
        }
        Deliver(items, spoiled, owner);
        served++;
        slots_++;
    }
    return served;
}

AirMedium::Loss* AirMedium::LossOf(size_t device) {
    if (device >= devices_.size() || devices_[device] == nullptr)
        return nullptr;
    return &loss_[devices_[device].get()];
}

const AirMedium::Loss* AirMedium::LossOf(size_t device) const {
    if (device >= devices_.size() || devices_[device] == nullptr)
        return nullptr;
    auto it = loss_.find(devices_[device].get());
    return it != loss_.end() ? &it->second : nullptr;
}

uint64_t AirMedium::SlotsMissedBy(size_t device) const {
    const Loss* l = LossOf(device);
    return l != nullptr ? l->dl_missed : 0;
}

uint64_t AirMedium::UplinkSlotsLostBy(size_t device) const {
    const Loss* l = LossOf(device);
    return l != nullptr ? l->ul_lost : 0;
}

uint64_t AirMedium::SpsSlotsDroppedBy(size_t device) const {
    const Loss* l = LossOf(device);
    return l != nullptr ? l->sps_dropped : 0;
}

const std::vector<AirSlotAt>& AirMedium::SpsSlotsLostBy(size_t device) const {
    static const std::vector<AirSlotAt> none;
    const Loss* l = LossOf(device);
    return l != nullptr ? l->sps_lost : none;
}

void AirMedium::ScriptSpsLoss(size_t device, std::function<bool(const AirSlotAt&)> lose) {
    if (Loss* l = LossOf(device))
        l->sps_script = std::move(lose);
}

// One decision covers all the device's SPS items of the slot: they go together or stay together.
// Only items from index from on are looked at, as the earlier ones belong to other devices. A
// script, when set, replaces the random draw.
void AirMedium::DropSps(size_t device, size_t from, std::vector<AirRxItem>* items) {
    auto first = std::find_if(items->begin() + static_cast<std::ptrdiff_t>(from), items->end(),
                              [](const AirRxItem& it) { return it.sps; });
    if (first == items->end())
        return;
    Loss& l = *LossOf(device);
    const std::function<bool(const AirSlotAt&)>& script = l.sps_script;
    const bool lost =
        script ? script(devices_[device]->SentAt(first->frame, first->subframe, first->slot))
               : rng_.Percent(faults_.sps_slot_loss_pct);
    if (!lost)
        return;
    // Must come before the erase, which moves other items over *first.
    RecordSpsLoss(device, *first);
    l.sps_dropped++;
    sps_dropped_++;
    items->erase(std::remove_if(first, items->end(), [](const AirRxItem& it) { return it.sps; }),
                 items->end());
}

// Several blocks lost in one slot give one entry, since only a position different from the last is
// added.
void AirMedium::RecordSpsLoss(size_t device, const AirRxItem& item) {
    std::vector<AirSlotAt>& lost = LossOf(device)->sps_lost;
    const AirSlotAt at = devices_[device]->SentAt(item.frame, item.subframe, item.slot);
    if (lost.empty() || !(lost.back() == at))
        lost.push_back(at);
}

void AirMedium::Deliver(std::vector<AirRxItem>& items, const std::vector<bool>& spoiled,
                        const std::vector<size_t>& owner) {
    std::vector<bool> dropped(items.size(), false);
    for (size_t i = 0; i < items.size(); i++) {
        for (size_t j = i + 1; j < items.size(); j++) {
            if (bursts_collide(items[i], items[j])) {
                // A pair counts only if it spoils something new: three bursts that all overlap
                // count 2, as the last pair has both failed already.
                if (!items[i].crc_fail || !items[j].crc_fail)
                    collisions_++;
                items[i].crc_fail = true;
                items[j].crc_fail = true;
            } else if (!dropped[j] && same_preamble(items[i], items[j])) {
                // The gateway gets equal preambles as one, the first; those that differ in timing
                // are both kept.
                dropped[j] = true;
            }
        }
    }
    for (size_t i = 0; i < items.size(); i++) {
        if (dropped[i])
            continue;
        AirRxItem& it = items[i];
        if (it.kind == AirRxKind::kPreamble && rng_.Percent(faults_.preamble_loss_pct)) {
            preambles_lost_++;
            continue;
        }
        if (it.kind == AirRxKind::kAck && rng_.Percent(faults_.ack_loss_pct)) {
            acks_lost_++;
            continue;
        }
        // A burst already failed by a collision is not counted as spoiled and takes no draw. A
        // spoiled burst is still injected, marked as failed, unlike a lost preamble or answer.
        if (it.kind == AirRxKind::kBurst && !it.crc_fail &&
            (spoiled[i] || rng_.Percent(faults_.ul_spoil_pct))) {
            spoiled_++;
            it.crc_fail = true;
        }
        // Joins the slots DropSps recorded in the same list, but sps_dropped does not count it.
        if (it.kind == AirRxKind::kBurst && it.sps && it.crc_fail)
            RecordSpsLoss(owner[i], it);
        port_.Inject(it);
    }
}
