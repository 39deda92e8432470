// The MAC context of one device: its RNTI, the parts it is made of by type, and the checks
// the scheduler uses to decide whether the device may be served in a slot.
#pragma once

#include <stdint.h>

#include "mac_text.h"

#include "mac_common_context.h"
#include "mac_link_params.h"
#include "mac_master_context.h"
#include "mac_types.h"
#include "mw_queue.h"

class MacContext : public QueueElem {
public:
    // Builds the parts of context_type; when a part cannot be had none is kept (IsNewFail).
    // params: the MAC-wide settings; must outlive the context.
    MacContext(uint8_t context_type, const MacLinkParams* params);
    ~MacContext();
    MacContext(const MacContext&) = delete;
    MacContext& operator=(const MacContext&) = delete;

    // True when not one part exists (construction failed).
    bool IsNewFail() const;
    // Resets the parts the context owns.
    void Release();
    // Prints the context; equip_id is the identity RRC holds for the RNTI.
    void Show(uint32_t equip_id) const;
    // The same lines into out.
    void Show(uint32_t equip_id, MacText& out) const;

    // Whether the device may be given an uplink reception / a downlink transmission in
    // (frame, subframe, slot); delegate_context is the context carrying its traffic.
    bool IsUplinkTransmittableSlot(const MacContext* delegate_context, int frame, int subframe,
                                   int slot);
    bool IsDownlinkTransmittableSlot(const MacContext* delegate_context, int frame, int subframe,
                                     int slot);

    // The device's time-line columns of row line (0 to 3 titles, 4 data) within max_len bytes
    // at ptr: the characters placed; nothing in state SYNC. After the data row the period's
    // statistics start anew.
    int GetMasterTimeLine(int line, char* ptr, int max_len);

    // The devices behind a relay share its common part and are linked from the relay's
    // context, so that finding them walks no table. JoinRelay puts this context behind the
    // relay that carries relay's traffic (relay itself, or the relay relay sits behind: every
    // device sharing a common part is in its owner's list): its common part, the RNTI naming
    // it, a place in its list; false, nothing changed, when relay is this context or carries
    // no common part. LeaveRelay takes it out of the list (nothing for a context behind no
    // relay).
    bool JoinRelay(MacContext& relay);
    void LeaveRelay();
    // The context whose common part this one uses: itself when it owns one, its relay when it
    // shares one, else null.
    MacContext* CommonOwner();
    // A device behind no relay any more is given a common part of its own (false when it
    // cannot be had; nothing changed). Nothing for a context that owns one.
    bool OwnCommonPart();
    MacContext* FirstChild() const { return first_child_; }
    MacContext* NextChild() const { return next_child_; }

    uint8_t type;  // MAC_CONTEXT_TYPE
    uint8_t isCreateMasterCommon;
    uint8_t isCreateSlaveCommon;
    uint8_t cur_tier_depth;
    uint8_t isReleaseMaster;
    uint8_t isReleaseSlave;
    uint16_t rnti;
    uint16_t temp_crnti;
    uint16_t delegate_rnti;
    MacCommonContext* master_common;  // for a device behind a relay: the relay's
    MacCommonContext* slave_common;
    MacMasterContext* master;
    MacSlaveContext* slave;

private:
    void DestroyParts();
    const MacLinkParams* params_;
    MacContext* relay_ = nullptr;  // the relay this context sits behind
    MacContext* first_child_ = nullptr;
    MacContext* last_child_ = nullptr;
    MacContext* next_child_ = nullptr;
    MacContext* prev_child_ = nullptr;
};
