// Intrusive lists.
#include "mw_queue.h"

#include <stdint.h>

#include "mw_core_log.h"

namespace {

void qbase_check_line(const void* e, const void* eb, const void* b) {
    mw_core_printf("QBASE Check at(e=0x%lx e->base=0x%lx b=0x%lx)\n",
                   static_cast<unsigned long>(reinterpret_cast<uintptr_t>(e)),
                   static_cast<unsigned long>(reinterpret_cast<uintptr_t>(eb)),
                   static_cast<unsigned long>(reinterpret_cast<uintptr_t>(b)));
}

// The refusals both insertions share: an element already in a list, or an anchor of another
// list, is reported and nothing changes.
bool may_insert(QBASE* b, QELEM* anchor, QELEM* e) {
    if (!b || !e)
        return false;
    // base is the membership mark, so a new element needs a null base before its first insertion;
    // prev and next are not looked at.
    if (e->base) {
        qbase_check_line(e, e->base, nullptr);
        return false;
    }
    if (anchor && anchor->base != b) {
        qbase_check_line(anchor, anchor->base, b);
        return false;
    }
    return true;
}

}  // namespace

void q_base_init(QBASE* b) {
    if (!b)
        return;
    b->head = nullptr;
    b->tail = nullptr;
    b->size = 0;
}

QELEM* q_fifo_put_fl(QBASE* b, QELEM* e) {
    // On an empty list tail is null, and a null anchor inserts at the head, which is then also the
    // end.
    return b ? _q_insert_after_fl(b, b->tail, e) : nullptr;
}

QELEM* q_fifo_get_fl(QBASE* b) {
    return b ? _q_remove_fl(b, b->head) : nullptr;
}

QELEM* q_fifo_del_fl(QBASE* b, QELEM* e) {
    return _q_remove_fl(b, e);
}

QELEM* _q_insert_after_fl(QBASE* b, QELEM* aft, QELEM* e) {
    if (!may_insert(b, aft, e))
        return nullptr;
    e->base = b;
    b->size++;
    e->prev = aft;
    if (!aft) {
        e->next = b->head;
        if (b->head) {
            b->head->prev = e;
        } else {
            b->tail = e;
        }
        b->head = e;
    } else {
        // Putting e behind A in A, C: e->next becomes C, C->prev becomes e, and A->next is
        // overwritten last because the steps before still read it.
        e->next = aft->next;
        if (aft->next) {
            aft->next->prev = e;
        } else {
            b->tail = e;
        }
        aft->next = e;
    }
    return e;
}

QELEM* _q_insert_before_fl(QBASE* b, QELEM* bef, QELEM* e) {
    if (!may_insert(b, bef, e))
        return nullptr;
    e->base = b;
    b->size++;
    e->next = bef;
    if (!bef) {
        e->prev = b->tail;
        if (b->tail) {
            b->tail->next = e;
        } else {
            b->head = e;
        }
        b->tail = e;
    } else {
        e->prev = bef->prev;
        if (bef->prev) {
            bef->prev->next = e;
        } else {
            b->head = e;
        }
        bef->prev = e;
    }
    return e;
}

QELEM* _q_remove_fl(QBASE* b, QELEM* e) {
    if (!b || !e)
        return nullptr;
    // Unlinking through the wrong head would corrupt that head's size, head and tail.
    if (e->base != b) {
        qbase_check_line(e, e->base, b);
        return nullptr;
    }
    // The null base lets e be inserted again. Its own prev and next keep their old values and mean
    // nothing once it is out.
    e->base = nullptr;
    b->size--;
    // For a sole element both neighbours are null, so head and tail both end up null.
    if (e->prev) {
        e->prev->next = e->next;
    } else {
        b->head = e->next;
    }
    if (e->next) {
        e->next->prev = e->prev;
    } else {
        b->tail = e->prev;
    }
    return e;
}
