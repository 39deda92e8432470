/*
 * Builds a device's context from the parts its type calls for, links devices behind a relay to the
 * relay's common part, and decides whether a device may be served in a slot. The two isCreate
 * flags record which common parts the context owns: only those are reset, printed and destroyed
 * here, while a borrowed master_common is left to its owner. The slot checks read and stamp the
 * common part, so a relay and the devices behind it share one set of times and wait counts.
 */
#include "mac_context.h"

#include <new>

#include "mac_print.h"
#include "mw_alloc.h"

namespace {

// Passes a null on to the caller instead of throwing; the arguments are copied. Each s_new here is
// matched by the s_delete in destroy_part, with the same size.
template <typename T, typename... A>
T* make_part(A... args) {
    T* p = new (std::nothrow) T(args...);
    if (p) {
        s_new(p, sizeof(T), __func__, __LINE__);
    }
    return p;
}

// Takes the pointer by reference and nulls it, so a second call for the same part does nothing.
template <typename T>
void destroy_part(T*& p) {
    if (p) {
        s_delete(p, sizeof(T), __func__, __LINE__);
        delete p;
        p = nullptr;
    }
}

}  // namespace

MacContext::MacContext(uint8_t context_type, const MacLinkParams* params)
    : QueueElem(),
      type(context_type),
      isCreateMasterCommon(0),
      isCreateSlaveCommon(0),
      cur_tier_depth(0),
      isReleaseMaster(0),
      isReleaseSlave(0),
      rnti(0),
      temp_crnti(0),
      delegate_rnti(0),
      master_common(nullptr),
      slave_common(nullptr),
      master(nullptr),
      slave(nullptr),
      params_(params) {
    bool want_master_common = false, want_master = false;
    bool want_slave_common = false, want_slave = false;
    switch (context_type) {
        case MAC_CTXT_TYPE_GW:
            want_master_common = want_master = true;
            // The release flag of a side this type does not have starts at 1; a relay type has
            // both sides and leaves both flags at 0.
            isReleaseSlave = 1;
            break;
        case MAC_CTXT_TYPE_GW_CHILD:
            // No common part is built here: master_common stays null until JoinRelay lends one or
            // OwnCommonPart makes one.
            want_master = true;
            isReleaseSlave = 1;
            break;
        case MAC_CTXT_TYPE_DEV:
            want_slave_common = want_slave = true;
            isReleaseMaster = 1;
            break;
        case MAC_CTXT_TYPE_DEV_RELAY:
            want_master_common = want_master = want_slave = true;
            break;
        case MAC_CTXT_TYPE_DEV_RELAY_CHILD:
            want_master = want_slave = true;
            break;
        default:
            // An unknown type builds nothing, which IsNewFail then reports as a failed
            // construction.
            break;
    }
    bool ok = true;
    if (want_master_common) {
        master_common = make_part<MacCommonContext>(params);
        ok = ok && master_common;
        isCreateMasterCommon = master_common ? 1 : 0;
    }
    if (ok && want_master) {
        master = make_part<MacMasterContext>();
        ok = master != nullptr;
    }
    if (ok && want_slave_common) {
        slave_common = make_part<MacCommonContext>(params);
        ok = slave_common != nullptr;
        isCreateSlaveCommon = slave_common ? 1 : 0;
    }
    if (ok && want_slave) {
        slave = make_part<MacSlaveContext>();
        ok = slave != nullptr;
    }
    if (!ok) {
        // A half-built context is emptied completely, because IsNewFail recognises failure by the
        // absence of all four parts.
        DestroyParts();
    }
}

MacContext::~MacContext() {
    // Must run before DestroyParts, which nulls the pointers that Release works through.
    Release();
    DestroyParts();
}

bool MacContext::JoinRelay(MacContext& to) {
    MacContext* owner = to.CommonOwner();
    // Refuses a context joining itself or a device that sits behind it, since both resolve to this
    // context as owner.
    if (!owner || owner == this)
        return false;
    MacContext& relay = *owner;
    // Comes after the refusal, so a failed join keeps the old link, and before the linking, so the
    // context is never in two lists. It also leaves next_child_ null, as the tail of the list
    // needs.
    LeaveRelay();
    master_common = relay.master_common;
    delegate_rnti = relay.rnti;
    relay_ = &relay;
    // In the order the devices joined.
    prev_child_ = relay.last_child_;
    // With A and B already behind the relay, C gets prev_child_ = B, B gets next_child_ = C, and
    // last_child_ becomes C; in an empty list C becomes first and last.
    if (prev_child_)
        prev_child_->next_child_ = this;
    else
        relay.first_child_ = this;
    relay.last_child_ = this;
    return true;
}

MacContext* MacContext::CommonOwner() {
    if (isCreateMasterCommon && master_common)
        return this;
    // One step is enough: JoinRelay links to the owner itself, so relays do not form chains.
    if (relay_ && relay_->isCreateMasterCommon && relay_->master_common)
        return relay_;
    return nullptr;
}

bool MacContext::OwnCommonPart() {
    if (isCreateMasterCommon && master_common)
        return true;
    // Made before anything is unlinked, so that running out of memory leaves the device behind its
    // relay as it was.
    MacCommonContext* own = make_part<MacCommonContext>(params_);
    if (!own)
        return false;
    LeaveRelay();
    master_common = own;
    isCreateMasterCommon = 1;
    delegate_rnti = rnti;
    return true;
}

// Only unlinks: master_common and delegate_rnti still name the relay afterwards, and the callers
// in this file replace or clear them.
void MacContext::LeaveRelay() {
    if (!relay_)
        return;
    if (prev_child_)
        prev_child_->next_child_ = next_child_;
    else
        relay_->first_child_ = next_child_;
    if (next_child_)
        next_child_->prev_child_ = prev_child_;
    else
        relay_->last_child_ = prev_child_;
    relay_ = next_child_ = prev_child_ = nullptr;
}

void MacContext::DestroyParts() {
    // The devices behind a relay that goes must not keep pointing at its common part.
    LeaveRelay();
    // LeaveRelay moves first_child_ on to the next device, which is what ends the loop.
    while (MacContext* child = first_child_) {
        child->LeaveRelay();
        // Without a common part the slot checks refuse the child until it joins another relay or
        // gets a part of its own.
        child->master_common = nullptr;
        child->delegate_rnti = child->rnti;
    }
    // A context that shares its delegate's common part never destroys it.
    if (isCreateMasterCommon) {
        destroy_part(master_common);
    }
    if (isCreateSlaveCommon) {
        destroy_part(slave_common);
    }
    // Also drops a borrowed pointer, which destroy_part was not called for.
    master_common = nullptr;
    slave_common = nullptr;
    isCreateMasterCommon = isCreateSlaveCommon = 0;
    destroy_part(master);
    destroy_part(slave);
}

bool MacContext::IsNewFail() const {
    return !master_common && !slave_common && !master && !slave;
}

// Keeps the parts allocated and the relay links in place. A shared common part is skipped, since
// resetting it would wipe the state of the relay and its other devices.
void MacContext::Release() {
    if (isCreateMasterCommon && master_common) {
        master_common->Release();
    }
    if (isCreateSlaveCommon && slave_common) {
        slave_common->Release();
    }
    if (master) {
        master->Release();
    }
    if (slave) {
        slave->Release();
    }
}

void MacContext::Show(uint32_t equip_id, MacText& out) const {
    out.Add("\n[MacCtxt] e=0x%08x r=0x%03X T=0x%03x D=0x%03X tier=%d\n", equip_id, rnti, temp_crnti,
            delegate_rnti, cur_tier_depth);
    if (isCreateMasterCommon && master_common) {
        master_common->Show(out);
        master_common->statistics.Show(out);
    }
    if (isCreateSlaveCommon && slave_common) {
        slave_common->Show(out);
        slave_common->statistics.Show(out);
    }
    if (master) {
        master->Show(out);
    }
    if (slave) {
        slave->Show(out);
    }
}

void MacContext::Show(uint32_t equip_id) const {
    MacText out;
    Show(equip_id, out);
    out.Print();
}

namespace {

// The common part a slot check works on, or null (logged) without a delegate or common part.
MacCommonContext* slot_check_common(const MacContext& ctx, const MacContext* delegate_context,
                                    const char* who) {
    if (!delegate_context) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] delegate_context=NULL rnti=%03x\n", who,
                 ctx.rnti);
        return nullptr;
    }
    if (!ctx.master_common) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] no common context rnti=%03x\n", who, ctx.rnti);
        return nullptr;
    }
    return ctx.master_common;
}

// The steps both directions share: a suspended device, or one already examined or served in
// slot t, is refused (-1); otherwise the examination is stamped and a pending wait consumed
// (1 when the device had to wait, else 0).
int slot_check_start(const MacCommonContext& c, int t, int16_t& sched_time, int16_t served_time,
                     uint8_t& wait_count) {
    // With wait_count 2, the first slot examined returns 1 and leaves 1, a repeat in that slot
    // returns -1 and uses up nothing, the next slot returns 1 and leaves 0, and the one after
    // returns 0.
    if (c.isSuspend || sched_time == t || served_time == t) {
        return -1;
    }
    sched_time = static_cast<int16_t>(t);
    if (wait_count > 0) {
        wait_count--;
        return 1;
    }
    return 0;
}

}  // namespace

// Asking changes state: the slot is stamped as examined and a wait may be consumed, so a second
// call for the same slot answers false.
bool MacContext::IsDownlinkTransmittableSlot(const MacContext* delegate_context, int frame,
                                             int subframe, int slot) {
    MacCommonContext* c = slot_check_common(*this, delegate_context, "IsDownlinkTransmittableSlot");
    if (!c) {
        return false;
    }
    const int t = mac_slot_index(frame, subframe, slot);
    const int wait = slot_check_start(*c, t, c->dl_sched_time, c->dl_tx_time, c->dl_wait_count);
    if (wait < 0) {
        return false;
    }
    // Without params the device is treated as full duplex, where only the wait count can still
    // hold it back.
    if (!params_ || params_->device_duplex_mode == Full_Duplex) {
        return !wait;
    }
    int a = 0, b = t;
    const MacMasterContext* dm = delegate_context->master;
    // A present SR resource without a period gives no SR slot to keep clear.
    if (dm && dm->ul_sr.isPresent && dm->ul_sr.sr_period > 0) {
        // Doubling turns subframes into slots, two to a subframe. With sr_period 10, subframe 3
        // and slot 1, period is 20 and a is 7, so t = 47 gives b = 7 and is refused.
        const int period = 2 * dm->ul_sr.sr_period;
        a = (2 * dm->ul_sr.subframe + dm->ul_sr.slot) % period;
        b = t % period;
    }
    // Refuses the slot right after the last downlink, a slot with an uplink reception and the SR
    // slot. The modulo makes index 0 follow the highest index.
    if ((c->dl_tx_time + 1) % MAC_SLOT_INDEX_NUM == t || c->ul_rx_time == t || a == b) {
        return false;
    }
    return !wait;
}

bool MacContext::IsUplinkTransmittableSlot(const MacContext* delegate_context, int frame,
                                           int subframe, int slot) {
    MacCommonContext* c = slot_check_common(*this, delegate_context, "IsUplinkTransmittableSlot");
    if (!c) {
        return false;
    }
    const int t = mac_slot_index(frame, subframe, slot);
    const int wait = slot_check_start(*c, t, c->ul_sched_time, c->ul_rx_time, c->ul_wait_count);
    if (wait < 0) {
        return false;
    }
    if (!params_ || params_->device_duplex_mode == Full_Duplex) {
        return !wait;
    }
    // Half duplex refuses the slot right after the last uplink reception; the downlink times are
    // not looked at here.
    if ((c->ul_rx_time + 1) % MAC_SLOT_INDEX_NUM == t) {
        return false;
    }
    return !wait;
}
