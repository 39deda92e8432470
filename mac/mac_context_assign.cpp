#include "mac_context_assign.h"

#include "mac_print.h"
#include "mw_print_defer.h"

MacContext* mac_assign_context(MacContextPool& pool, MwMutex& context_mutex, uint8_t context_type,
                               uint16_t rnti, uint16_t delegate_rnti) {
    mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "Assign Context T=%d rnti[%03x D=%03x]\n", context_type,
             rnti, delegate_rnti);
    MacContext* ctx = nullptr;
    int error_line = 0;
    {
        MwLockGuard lock(context_mutex);
        if (context_type == MAC_CTXT_TYPE_GW) {
            ctx = pool.Assign(MAC_CTXT_TYPE_GW);
        } else if (context_type == MAC_CTXT_TYPE_GW_CHILD) {
            MacContext* delegate = pool.Get(delegate_rnti);
            // A device behind a relay's child is carried by that relay; a delegate that
            // carries no common part (its relay gone) carries nobody.
            MacContext* relay = delegate ? delegate->CommonOwner() : nullptr;
            if (relay) {
                // Whole before the PHY thread can find it.
                ctx = pool.AssignChild(*relay);
            } else {
                error_line = __LINE__;
            }
        } else {
            error_line = __LINE__;
        }
    }
    if (error_line) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s:%d\n", "AssignContext", error_line);
    }
    return ctx;
}

int mac_release_context(MacContextPool& pool, MwMutex& context_mutex, uint16_t rnti) {
    return mac_release_context(pool, context_mutex, rnti, nullptr, nullptr);
}

int mac_release_context(MacContextPool& pool, MwMutex& context_mutex, uint16_t rnti,
                        void (*before)(void* arg, uint16_t rnti), void* arg) {
    if (rnti == 0) {
        return 0;
    }
    int result;
    {
        // The PHY thread takes the context mutex at every random access: what the release
        // prints while it is held (the devices behind a relay) goes out after it.
        MwPrintDefer defer;
        MwLockGuard lock(context_mutex);
        if (before != nullptr && pool.Get(rnti) != nullptr)
            before(arg, rnti);
        result = pool.Release(rnti);
    }
    mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "!Release Context rnti=%03x\n", rnti);
    return result;
}
