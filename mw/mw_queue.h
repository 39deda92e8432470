// Intrusive lists: a list head QueueBase and an element header QueueElem that records derive
// from, the C-style list functions and the typed front MwQueue<T>. Nothing here locks: the
// owner of a list serialises access to it.
#pragma once

#include <stddef.h>

typedef struct QueueElem QELEM;
typedef struct QueueBase QBASE;

struct QueueElem {
    QELEM* prev;
    QELEM* next;
    unsigned long key;
    QBASE* base;  // the list the element stands in, null when in none
};

struct QueueBase {
    QELEM* head;
    QELEM* tail;
    unsigned long size;
};

// Empties the list head.
void q_base_init(QBASE* b);
// Append; take the first element (null when empty); unlink an element.
QELEM* q_fifo_put_fl(QBASE* b, QELEM* e);
QELEM* q_fifo_get_fl(QBASE* b);
QELEM* q_fifo_del_fl(QBASE* b, QELEM* e);
// Link e behind aft (at the head for a null aft) / in front of bef (at the tail for a null
// bef); unlink e. Each returns e, or null when refused: e already in a list, the anchor not in
// b, or e not in b. A refusal prints a line and changes neither list.
QELEM* _q_insert_after_fl(QBASE* b, QELEM* aft, QELEM* e);
QELEM* _q_insert_before_fl(QBASE* b, QELEM* bef, QELEM* e);
QELEM* _q_remove_fl(QBASE* b, QELEM* e);

// A list of records of type T, which derives from QueueElem (anywhere among its bases).
template <typename T>
class MwQueue : public QueueBase {
public:
    MwQueue() { q_base_init(this); }
    ~MwQueue() {}

    T* fifo_put(T* e) { return to_t(q_fifo_put_fl(this, to_elem(e))); }
    T* fifo_get() { return to_t(q_fifo_get_fl(this)); }
    T* fifo_del(T* e) { return to_t(q_fifo_del_fl(this, to_elem(e))); }
    T* remove(T* e) { return to_t(_q_remove_fl(this, to_elem(e))); }

    // Walking: the first element, and the element that follows e (null at the end).
    T* first() const { return to_t(head); }
    static T* next_of(const T* e) { return e ? to_t(static_cast<const QELEM*>(e)->next) : nullptr; }
    unsigned long count() const { return size; }

    static T* to_t(QELEM* e) { return static_cast<T*>(e); }
    static QELEM* to_elem(T* e) { return static_cast<QELEM*>(e); }
};
